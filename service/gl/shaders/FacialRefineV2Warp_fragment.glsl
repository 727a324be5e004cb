// Warps the image through the face's offset map: the offset read at the offset-map
// coordinate, scaled per axis by the face scales and turned into frame units by the
// transform (a row vector times the matrix), is added to the frame coordinate. In UV-map
// mode the image is an offset map and the pixel stores its offset at the sample point plus
// its own, packed. Compacted names: vI s_image_texture, g s_offset_texture,
// F u_transform_matrix, uA u_inv_expand_factor, bB u_edge_suppression_factor,
// fgJ u_expand_factor.
#ifdef GL_FRAGMENT_PRECISION_HIGH
precision highp float;
precision highp sampler2D;
#else
precision mediump float;
#endif
varying vec2 v_texcoord;
varying vec2 v_offset_texcoord;
varying vec2 v_face_scales;
uniform sampler2D vI;
uniform sampler2D g;
uniform mat2 F;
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
  vec2 offset = DecodeReshapeOffset(texture2D(g, v_offset_texcoord), uA) * v_face_scales;
  offset = offset * F;
#ifdef ENABLE_EG_SUPPRESSION
  // Full offset from 1/factor inside the frame's border, none on it.
  offset *= EdgeSuppressionFade(v_texcoord, bB);
#endif
  vec2 target = v_texcoord + offset;
  gl_FragColor = WarpedPixel(vI, target, offset);
}
