// Warps the source through a packed offset texture: the pixel at r samples at r + offset(r).
// In UV-map mode the source is an offset map and the pixel stores its offset at the sample
// point plus its own, packed again. Compacted names: dF s_src_texture, g s_offset_texture,
// uA u_inv_expand_factor, fgJ u_expand_factor, bB u_edge_suppression_factor.
#ifdef GL_FRAGMENT_PRECISION_HIGH
precision highp float;
precision highp sampler2D;
#else
precision mediump float;
#endif
varying vec2 v_texcoord;
uniform sampler2D dF;
uniform sampler2D g;
uniform float uA;
#ifdef ENABLE_EG_SUPPRESSION
uniform float bB;
#endif
#ifdef ENABLE_UVMAP
uniform float fgJ;
#endif
#include "ReshapeOffset_include.glsl"
#include "CatmullRomSample_include.glsl"
#include "ReshapeWarpSample_include.glsl"
void main() {
  vec2 r = v_texcoord;
  vec2 offset = DecodeReshapeOffset(texture2D(g, r), uA);
#ifdef ENABLE_EG_SUPPRESSION
  // Full offset from 1/e inside the border, none on it.
  offset *= EdgeSuppressionFade(r, bB);
#endif
  vec2 q = r + offset;
  gl_FragColor = WarpedPixel(dF, q, offset);
}
