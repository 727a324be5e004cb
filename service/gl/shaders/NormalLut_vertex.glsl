// The vertex stage of the colour look-up programs. The program's text defines before this
// one LUT_MASK_COUNT 0..2 and, for a face-parsing extra mask, LUT_MAP_EXTRA_MASK: the extra
// coordinate is then p.xy / p.z with p = u_mvpMaskMatrix * (u, v, 1), and a vertex whose p.z
// is 0 gives the extra mask no weight.
// Compacted names: P a_position, aj a_mask_texcoord, dB a_extra_mask_texcoord, _ u_mvpMatrix,
// dC u_mvpMaskMatrix.
#if defined(FRAMEBUFFER_FETCH_ADRENO) || defined(FRAMEBUFFER_FETCH_MALI)
#define FRAMEBUFFER_FETCH
#endif

attribute vec2 P;
uniform mat4 _;
#ifndef FRAMEBUFFER_FETCH
varying vec2 v_canvas_coord;
#endif
#if LUT_MASK_COUNT >= 1
attribute vec2 aj;
varying vec2 v_mask_coord;
#endif
#if LUT_MASK_COUNT >= 2
attribute vec2 dB;
varying vec2 v_extra_mask_coord;
#endif
#ifdef LUT_MAP_EXTRA_MASK
uniform mat3 dC;
varying float v_extra_mask_weight;
#endif

void main() {
  gl_Position = _ * vec4(P, 0.0, 1.0);
#ifndef FRAMEBUFFER_FETCH
  // The frame is read at the texel under the fragment.
  v_canvas_coord = (gl_Position.xy + 1.0) * 0.5;
#endif
#if LUT_MASK_COUNT >= 1
  v_mask_coord = aj;
#endif
#if LUT_MASK_COUNT >= 2
#ifdef LUT_MAP_EXTRA_MASK
  vec3 p = dC * vec3(dB, 1.0);
  if (abs(p.z) < 1e-6) {
    v_extra_mask_coord = vec2(0.0);
    v_extra_mask_weight = 0.0;
  } else {
    v_extra_mask_coord = p.xy / p.z;
    v_extra_mask_weight = 1.0;
  }
#else
  v_extra_mask_coord = dB;
#endif
#endif
}
