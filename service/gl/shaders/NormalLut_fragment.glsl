// The fragment stage of the colour look-up programs: the frame's colour c becomes
// mix(c.rgb, LUT(c.rgb), w), alpha kept, with w the strength times the mask values. The
// program's text defines before this one LUT_LAYOUT 0..3 (64 x 64, 512 x 512, 256 x 16,
// 1024 x 32), LUT_MASK_COUNT 0..2, LUT_MAP_EXTRA_MASK and the mask selectors
// LUT_MASK_VALUE(t) and LUT_EXTRA_MASK_VALUE(t); the define list picks the selectors and the
// framebuffer-fetch form.
// Compacted names: dF s_src_texture, beL s_lut_texture, aa s_mask_texture,
// dH s_extra_mask_texture, dE u_alpha.
#include "FragmentFetch_include.glsl"

#ifndef FRAMEBUFFER_FETCH
varying vec2 v_canvas_coord;
uniform sampler2D dF;
#endif
uniform sampler2D beL;
#if LUT_MASK_COUNT >= 1
varying vec2 v_mask_coord;
uniform sampler2D aa;
#endif
#if LUT_MASK_COUNT >= 2
varying vec2 v_extra_mask_coord;
uniform sampler2D dH;
#endif
#ifdef LUT_MAP_EXTRA_MASK
varying float v_extra_mask_weight;
#endif
uniform float dE;

#if LUT_LAYOUT == 0
// 4 x 4 tiles of 16 x 16; slice n at column n mod 4, row n div 4. Red and green run between
// the first and the last texel centre of a tile.
mediump vec2 LutPoint(mediump float slice, mediump vec2 rg) {
  mediump float row = clamp(floor(slice * 0.25), 0.0, 4.0);
  mediump float column = clamp(slice - row * 4.0, 0.0, 4.0);
  return vec2(column * 0.25 + 0.0078125 + 0.234375 * rg.r,
              row * 0.25 + 0.0078125 + 0.234375 * rg.g);
}
lowp vec3 LutColor(vec3 c) {
  mediump float m = c.b * 15.0;
  lowp vec3 lower = texture2D(beL, LutPoint(floor(m), c.rg)).rgb;
  lowp vec3 upper = texture2D(beL, LutPoint(ceil(m), c.rg)).rgb;
  return mix(lower, upper, fract(m));
}
#elif LUT_LAYOUT == 1
// 8 x 8 tiles of 64 x 64.
highp vec2 LutPoint(highp float slice, highp vec2 rg) {
  highp float row = floor(slice / 8.0);
  highp float column = slice - row * 8.0;
  return vec2(column * 0.125 + 0.0009765625 + 0.123046875 * rg.r,
              row * 0.125 + 0.0009765625 + 0.123046875 * rg.g);
}
highp vec3 LutColor(highp vec3 c) {
  highp float m = c.b * 63.0;
  highp vec3 lower = clamp(texture2D(beL, LutPoint(floor(m), c.rg)).rgb, 0.0, 1.0);
  highp vec3 upper = clamp(texture2D(beL, LutPoint(ceil(m), c.rg)).rgb, 0.0, 1.0);
  return clamp(mix(lower, upper, fract(m)), 0.0, 1.0);
}
#else
// One row of LUT_LEVELS tiles of LUT_LEVELS x LUT_LEVELS.
#if LUT_LAYOUT == 2
#define LUT_LEVELS 16.0
#else
#define LUT_LEVELS 32.0
#endif
highp vec2 LutPoint(highp float slice, highp vec2 rg) {
  return vec2((rg.r * (LUT_LEVELS - 1.0) + slice * LUT_LEVELS + 0.5) / (LUT_LEVELS * LUT_LEVELS),
              (rg.g * (LUT_LEVELS - 1.0) + 0.5) / LUT_LEVELS);
}
highp vec3 LutColor(highp vec3 c) {
  highp float m = c.b * (LUT_LEVELS - 1.0);
  highp float lo = floor(m);
  highp float hi = min(LUT_LEVELS - 1.0, lo + 1.0);
  highp vec3 lower = texture2D(beL, LutPoint(lo, c.rg)).rgb;
  highp vec3 upper = texture2D(beL, LutPoint(hi, c.rg)).rgb;
  return mix(lower, upper, m - lo);
}
#endif

void main() {
#ifdef FRAMEBUFFER_FETCH
  vec4 c = LAST_FRAG_COLOR;
#else
  vec4 c = texture2D(dF, v_canvas_coord);
#endif
  float w = dE;
#if LUT_MASK_COUNT >= 1
  w *= LUT_MASK_VALUE(texture2D(aa, v_mask_coord));
#endif
#if LUT_MASK_COUNT >= 2
  float extra = LUT_EXTRA_MASK_VALUE(texture2D(dH, v_extra_mask_coord));
#ifdef LUT_MAP_EXTRA_MASK
  extra *= v_extra_mask_weight;
#endif
  w *= extra;
#endif
  gl_FragColor = vec4(mix(c.rgb, LutColor(c.rgb), w), c.a);
}
