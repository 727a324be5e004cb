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

// Per channel: b of the frame, s of the layer.
float ColorBurn(float b, float s) { return s == 0.0 ? 0.0 : max(1.0 - (1.0 - b) / s, 0.0); }
vec3 ColorBurn(vec3 b, vec3 s) {
  return vec3(ColorBurn(b.r, s.r), ColorBurn(b.g, s.g), ColorBurn(b.b, s.b));
}
float ColorDodge(float b, float s) { return s == 1.0 ? 1.0 : min(b / (1.0 - s), 1.0); }
vec3 ColorDodge(vec3 b, vec3 s) {
  return vec3(ColorDodge(b.r, s.r), ColorDodge(b.g, s.g), ColorDodge(b.b, s.b));
}
float VividLight(float b, float s) {
  return s < 0.5 ? ColorBurn(b, 2.0 * s) : ColorDodge(b, 2.0 * (s - 0.5));
}
float SoftLight(float b, float s) {
  return s < 0.5 ? 2.0 * b * s + b * b * (1.0 - 2.0 * s)
                 : sqrt(b) * (2.0 * s - 1.0) + 2.0 * b * (1.0 - s);
}
float Overlay(float b, float s) {
  return b < 0.5 ? 2.0 * b * s : 1.0 - 2.0 * (1.0 - b) * (1.0 - s);
}
float LinearLight(float b, float s) {
  return s < 0.5 ? max(b + 2.0 * s - 1.0, 0.0) : min(b + 2.0 * (s - 0.5), 1.0);
}

// HSL of the COLOR mode. x hue, y saturation, z lightness.
vec3 RGBToHSL(vec3 c) {
  vec4 p = c.g < c.b ? vec4(c.b, c.g, -1.0, 2.0 / 3.0) : vec4(c.g, c.b, 0.0, -1.0 / 3.0);
  vec4 q = c.r < p.x ? vec4(p.x, p.y, p.w, c.r) : vec4(c.r, p.y, p.z, p.x);
  float chroma = q.x - min(q.w, q.y);
  float hue = abs((q.w - q.y) / (6.0 * chroma + 1e-7) + q.z);
  float lightness = q.x - chroma * 0.5;
  float saturation = chroma / (1.0 - abs(2.0 * lightness - 1.0) + 1e-7);
  return vec3(hue, saturation, lightness);
}
vec3 HueToRGB(float h) {
  return clamp(vec3(abs(6.0 * h - 3.0) - 1.0, 2.0 - abs(6.0 * h - 2.0), 2.0 - abs(6.0 * h - 4.0)),
               0.0, 1.0);
}
vec3 HSLToRGB(vec3 hsl) {
  return (HueToRGB(hsl.x) - 0.5) * ((1.0 - abs(2.0 * hsl.z - 1.0)) * hsl.y) + hsl.z;
}

vec3 BlendLayer(vec3 b, vec3 s) {
#if defined(MULTIPLY)
  return b * s;
#elif defined(SOFT_LIGHT)
  return vec3(SoftLight(b.r, s.r), SoftLight(b.g, s.g), SoftLight(b.b, s.b));
#elif defined(LIGHTEN)
  return max(s, b);
#elif defined(SCREEN)
  return 1.0 - (1.0 - b) * (1.0 - s);
#elif defined(OVERLAY)
  return vec3(Overlay(b.r, s.r), Overlay(b.g, s.g), Overlay(b.b, s.b));
#elif defined(COLOR_BURN)
  return ColorBurn(b, s);
#elif defined(VIVID_LIGHT)
  return vec3(VividLight(b.r, s.r), VividLight(b.g, s.g), VividLight(b.b, s.b));
#elif defined(DARKEN)
  return min(s, b);
#elif defined(HARD_LIGHT)
  return vec3(Overlay(s.r, b.r), Overlay(s.g, b.g), Overlay(s.b, b.b));
#elif defined(COLOR_DODGE)
  return ColorDodge(b, s);
#elif defined(COLOR)
  vec3 layer = RGBToHSL(s);
  return HSLToRGB(vec3(layer.x, layer.y, RGBToHSL(b).z));
#elif defined(LINEAR_LIGHT)
  return vec3(LinearLight(b.r, s.r), LinearLight(b.g, s.g), LinearLight(b.b, s.b));
#elif defined(ADD)
  return min(b + s, 1.0);
#else
  // NORMAL, and no mode at all.
  return s;
#endif
}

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
