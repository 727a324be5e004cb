// The fuse mesh's fragment stage: the pixel at v whose content comes from t samples, after the
// earlier offsets, at t + prev(t); it stores that point minus v, packed. Compacted names:
// j s_texture, fgJ u_expand_factor, uA u_inv_expand_factor.
#ifdef GL_FRAGMENT_PRECISION_HIGH
precision highp float;
precision highp sampler2D;
#else
precision mediump float;
#endif
varying vec2 v_texcoord;
varying vec2 v_canvas_texcoord;
uniform sampler2D j;
uniform float fgJ;
uniform float uA;
#include "ReshapeOffset_include.glsl"
void main() {
  vec2 previous = DecodeReshapeOffset(texture2D(j, v_texcoord), uA);
  gl_FragColor = EncodeReshapeOffset(v_texcoord - v_canvas_texcoord + previous, fgJ);
}
