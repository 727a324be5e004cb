// The occluder's fragment stage: one flat colour. Compacted name: AI u_color.
precision mediump float;
uniform vec4 AI;
void main() { gl_FragColor = AI; }
