// Fragment stage of the sticker's occlusion pass: one constant colour; the pass blends it away
// and keeps only the depth. Compacted names: Z u_color.
precision mediump float;
uniform vec4 Z;
void main() { gl_FragColor = Z; }
