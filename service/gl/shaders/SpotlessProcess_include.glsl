// Spot removal against a blurred copy, shared by the two spotless process programs. The
// current pixel comes through framebuffer fetch in the form the GPU offers, else from
// s_texture. A pixel darker than its surroundings by more than the distance threshold is
// lifted by the per-channel difference (capped), a brighter one keeps only part of its excess.
// Compacted names: j s_texture, tB s_blur_texture, fgG s_facemask_texture, wG u_degree,
// slA u_dist_factor, slB u_dist_threshold, slC u_dark_diff_min_threshold,
// slD u_dark_diff_max_threshold, slE u_white_diff_factor.
#include "FragmentFetch_include.glsl"
varying vec2 v_texcoord;
#ifndef FRAMEBUFFER_FETCH
uniform sampler2D j;
#endif
uniform sampler2D tB;
uniform sampler2D fgG;
uniform float wG;
uniform float slA;
uniform float slB;
uniform float slC;
uniform float slD;
uniform float slE;

vec3 SpotlessCurrentPixel() {
#ifdef FRAMEBUFFER_FETCH
  return LAST_FRAG_COLOR.rgb;
#else
  return texture2D(j, v_texcoord).rgb;
#endif
}

// m: the pixel, h: its blurred surroundings, w: the weight in (0, 1].
vec3 SpotlessProcess(vec3 m, vec3 h, float w) {
  float dark = length(max(h - m, 0.0)) * slA;
  if (dark > slB) {
    vec3 lifted = min(m + clamp(h - m, slC, slD), 1.0);
    return mix(m, lifted, w);
  }
  float bright = length(max(m - h, 0.0)) * slA;
  if (bright > slB) {
    return mix(m, h + (m - h) * slE, w);
  }
  return m;
}
