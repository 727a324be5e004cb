// The warp mesh's fragment stage: the source sampled at the interpolated source coordinate,
// or, on an offset map, the map's offset there plus the mesh's own displacement, packed again.
// Compacted names: j s_texture, bB u_edge_suppression_factor, fgJ u_expand_factor,
// uA u_inv_expand_factor.
#ifdef GL_FRAGMENT_PRECISION_HIGH
precision highp float;
precision highp sampler2D;
#else
precision mediump float;
#endif
varying vec2 v_texcoord;
varying vec2 v_dst_texcoord;
uniform sampler2D j;
#ifdef ENABLE_EG_SUPPRESSION
uniform float bB;
#endif
#ifdef ENABLE_UVMAP
uniform float fgJ;
uniform float uA;
#endif
#include "ReshapeOffset_include.glsl"
#include "CatmullRomSample_include.glsl"
#include "ReshapeWarpSample_include.glsl"
void main() {
  vec2 src = v_texcoord;
  vec2 dst = v_dst_texcoord;
#ifdef ENABLE_EG_SUPPRESSION
  // Full warp from 1/e inside the border, none on it.
  src = dst + (src - dst) * EdgeSuppressionFade(src, bB);
#endif
  gl_FragColor = WarpedPixel(j, src, src - dst);
}
