// The fragment stage of the colour-layer and image-layer blend programs: a colour or a
// material texel laid over the frame with a blend mode and a coverage. The program's text
// defines before this one BLEND_IMAGE_LAYER (a material image instead of a colour),
// BLEND_MASK_COUNT 0..2 and the mask selectors LV_MASK_VALUE(t) and LV_EXTRA_MASK_VALUE(t).
// The define list picks the blend mode, the channel selectors, REFINE_MATERIAL_COLOR,
// BLEND_ALPHA and the framebuffer-fetch form.
// Compacted names: dF s_src_texture, dG s_material_texture, aa s_mask_texture,
// dH s_extra_mask_texture, dD u_mix_color, dE u_alpha.
#if defined(FRAMEBUFFER_FETCH_ADRENO) || defined(FRAMEBUFFER_FETCH_MALI)
#define FRAMEBUFFER_FETCH
#endif
#ifdef FRAMEBUFFER_FETCH_ADRENO
#extension GL_EXT_shader_framebuffer_fetch : require
#endif
#ifdef FRAMEBUFFER_FETCH_MALI
#extension GL_ARM_shader_framebuffer_fetch : enable
#endif

#ifdef GL_FRAGMENT_PRECISION_HIGH
precision highp float;
// Samplers default to low precision, which some drivers read at half-float resolution.
precision highp sampler2D;
#else
precision mediump float;
#endif

#ifndef FRAMEBUFFER_FETCH
varying vec2 v_canvas_coord;
uniform sampler2D dF;
#endif
#ifdef BLEND_IMAGE_LAYER
varying vec2 v_material_coord;
uniform sampler2D dG;
#else
uniform vec3 dD;
#endif
#if BLEND_MASK_COUNT >= 1
varying vec2 v_mask_coord;
uniform sampler2D aa;
#endif
#if BLEND_MASK_COUNT >= 2
varying vec2 v_extra_mask_coord;
uniform sampler2D dH;
#endif
uniform float dE;

#include "BlendModes_include.glsl"

void main() {
#if defined(FRAMEBUFFER_FETCH_ADRENO)
  vec4 base = gl_LastFragData[0];
#elif defined(FRAMEBUFFER_FETCH_MALI)
  vec4 base = gl_LastFragColorARM;
#else
  vec4 base = texture2D(dF, v_canvas_coord);
#endif

#ifdef BLEND_IMAGE_LAYER
  vec4 texel = texture2D(dG, v_material_coord);
#ifdef REFINE_MATERIAL_COLOR
  // Undo premultiplied alpha.
  if (texel.a > 0.0) texel.rgb /= texel.a;
#endif
  vec3 layer = texel.rgb;
  float coverage = texel.a * dE;
#else
  vec3 layer = dD;
  float coverage = dE;
#endif
#if BLEND_MASK_COUNT >= 1
  coverage *= LV_MASK_VALUE(texture2D(aa, v_mask_coord));
#endif
#if BLEND_MASK_COUNT >= 2
  coverage *= LV_EXTRA_MASK_VALUE(texture2D(dH, v_extra_mask_coord));
#endif

  // One write at the end: with an early return, Mesa stores the output at half precision.
  vec4 result = base;
#if defined(BLEND_IMAGE_LAYER) || BLEND_MASK_COUNT >= 1
  // Nearly transparent coverage keeps the frame as it is, alpha included.
  if (coverage > 0.01) {
#endif
    vec3 blended = BlendLayer(base.rgb, layer);
#ifdef BLEND_ALPHA
    result = vec4(blended, coverage * base.a);
#else
    result = vec4(base.rgb + (blended - base.rgb) * coverage, base.a);
#endif
#if defined(BLEND_IMAGE_LAYER) || BLEND_MASK_COUNT >= 1
  }
#endif
  gl_FragColor = result;
}
