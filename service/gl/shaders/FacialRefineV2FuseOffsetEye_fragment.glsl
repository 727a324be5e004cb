// The sum so far plus the part image times the strength and the scale of its eye: the left
// scale below 0.505 across the image, the right one from there on. Compacted names:
// dF s_src_texture, E s_roi_texture, fgJ u_expand_factor, uA u_inv_expand_factor,
// wG u_degree, vL u_left_scale, C u_right_scale.
#ifdef GL_FRAGMENT_PRECISION_HIGH
precision highp float;
precision highp sampler2D;
#else
precision mediump float;
#endif
varying vec2 v_texcoord;
varying vec2 v_roi_texcoord;
uniform sampler2D dF;
uniform sampler2D E;
uniform float fgJ;
uniform float uA;
uniform float wG;
uniform float vL;
uniform float C;
#include "ReshapeOffset_include.glsl"
void main() {
  float scale = v_roi_texcoord.x < 0.505 ? vL : C;
  vec2 sum = DecodeReshapeOffset(texture2D(dF, v_texcoord), uA);
  vec2 part = DecodeReshapeOffset(texture2D(E, v_roi_texcoord), uA);
  gl_FragColor = EncodeReshapeOffset(sum + part * scale * wG, fgJ);
}
