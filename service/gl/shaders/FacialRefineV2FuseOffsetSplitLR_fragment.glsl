// The sum so far plus the part image times the strength of its half: the left one
// (wG[0]) below the image's middle, the right one (wG[1]) from the middle on. Compacted
// names: dF s_src_texture, E s_roi_texture, fgJ u_expand_factor, uA u_inv_expand_factor,
// wG u_degree.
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
uniform float wG[2];
#include "ReshapeOffset_include.glsl"
void main() {
  float weight = v_roi_texcoord.x >= 0.5 ? wG[1] : wG[0];
  vec2 sum = DecodeReshapeOffset(texture2D(dF, v_texcoord), uA);
  vec2 part = DecodeReshapeOffset(texture2D(E, v_roi_texcoord), uA);
  gl_FragColor = EncodeReshapeOffset(sum + part * weight, fgJ);
}
