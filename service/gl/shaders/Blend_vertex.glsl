// The vertex stage of the colour-layer and image-layer blend programs. The program's text
// defines before this one which inputs it has:
//   BLEND_IMAGE_LAYER        a material coordinate
//   BLEND_MASK_COUNT 0..2    mask and extra-mask coordinates
//   BLEND_MASK_MAP, BLEND_EXTRA_MASK_MAP  0 passed through, 1 affine, 2 projective by the ROI
//                            matrix
// Compacted names: P a_position, dA a_material_texcoord, aj a_mask_texcoord,
// dB a_extra_mask_texcoord, _ u_mvpMatrix, dC u_mvpMaskMatrix.
#if defined(FRAMEBUFFER_FETCH_ADRENO) || defined(FRAMEBUFFER_FETCH_MALI)
#define FRAMEBUFFER_FETCH
#endif

attribute vec3 P;
uniform mat4 _;
#ifndef FRAMEBUFFER_FETCH
varying vec2 v_canvas_coord;
#endif
#ifdef BLEND_IMAGE_LAYER
attribute vec2 dA;
varying vec2 v_material_coord;
#endif
#if BLEND_MASK_COUNT >= 1
attribute vec2 aj;
varying vec2 v_mask_coord;
#endif
#if BLEND_MASK_COUNT >= 2
attribute vec2 dB;
varying vec2 v_extra_mask_coord;
#endif
#if BLEND_MASK_MAP != 0 || BLEND_EXTRA_MASK_MAP != 0
uniform mat3 dC;

vec2 MapMaskCoord(vec2 coord, int mapping) {
  vec3 p = dC * vec3(coord, 1.0);
  return mapping == 2 ? p.xy / p.z : p.xy;
}
#endif

void main() {
  gl_Position = _ * vec4(P.xy, 0.0, 1.0);
#ifndef FRAMEBUFFER_FETCH
  // The frame under the layer is read at the texel under the fragment.
  v_canvas_coord = (gl_Position.xy + 1.0) * 0.5;
#endif
#ifdef BLEND_IMAGE_LAYER
  v_material_coord = dA;
#endif
#if BLEND_MASK_COUNT >= 1
#if BLEND_MASK_MAP != 0
  v_mask_coord = MapMaskCoord(aj, BLEND_MASK_MAP);
#else
  v_mask_coord = aj;
#endif
#endif
#if BLEND_MASK_COUNT >= 2
#if BLEND_EXTRA_MASK_MAP != 0
  v_extra_mask_coord = MapMaskCoord(dB, BLEND_EXTRA_MASK_MAP);
#else
  v_extra_mask_coord = dB;
#endif
#endif
}
