// Packs the frame's colour and a mask into one texture: (source rgb, mask red).
// Compacted names: dF s_src_texture, aa s_mask_texture.
#ifdef GL_FRAGMENT_PRECISION_HIGH
precision highp float;
precision highp sampler2D;
#else
precision mediump float;
precision mediump sampler2D;
#endif
varying vec2 v_texcoord;
uniform sampler2D dF;
uniform sampler2D aa;
void main() {
  gl_FragColor = vec4(texture2D(dF, v_texcoord).rgb, texture2D(aa, v_texcoord).r);
}
