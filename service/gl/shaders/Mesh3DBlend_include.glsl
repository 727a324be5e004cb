// Blend of the mesh colour over the background by the BLEND_MODE_ define given, if any:
// Mesh3DBlend(base, blend) with base the background and blend the mesh colour.
// MESH3D_BLEND_MODE: one of the modes is given.
#if defined(BLEND_MODE_NORMAL) || defined(BLEND_MODE_LIGHTEN) || defined(BLEND_MODE_DARKEN) || defined(BLEND_MODE_MULTIPLY) || defined(BLEND_MODE_AVERAGE) || defined(BLEND_MODE_ADD) || defined(BLEND_MODE_SUBTRACT) || defined(BLEND_MODE_DIFFERENCE) || defined(BLEND_MODE_NEGATION) || defined(BLEND_MODE_EXCLUSION) || defined(BLEND_MODE_SCREEN) || defined(BLEND_MODE_OVERLAY) || defined(BLEND_MODE_SOFT_LIGHT) || defined(BLEND_MODE_HARD_LIGHT) || defined(BLEND_MODE_COLOR_DODGE) || defined(BLEND_MODE_COLOR_BURN) || defined(BLEND_MODE_LINEAR_LIGHT) || defined(BLEND_MODE_VIVID_LIGHT) || defined(BLEND_MODE_PIN_LIGHT) || defined(BLEND_MODE_HARD_MIX) || defined(BLEND_MODE_HARD_REFLECT) || defined(BLEND_MODE_HARD_GLOW) || defined(BLEND_MODE_HARD_PHOENIX) || defined(BLEND_MODE_HUE) || defined(BLEND_MODE_SATURATION) || defined(BLEND_MODE_COLOR) || defined(BLEND_MODE_LUMINOSITY)
#define MESH3D_BLEND_MODE
#endif
float Mesh3DColorBurn(float base, float blend) {
  return blend <= 0.0 ? blend : max(1.0 - (1.0 - base) / blend, 0.0);
}
float Mesh3DColorDodge(float base, float blend) {
  return blend >= 1.0 ? blend : min(base / (1.0 - blend), 1.0);
}
float Mesh3DVividLight(float base, float blend) {
  return blend < 0.5 ? Mesh3DColorBurn(base, 2.0 * blend)
                     : Mesh3DColorDodge(base, 2.0 * (blend - 0.5));
}
float Mesh3DOverlay(float base, float blend) {
  return base < 0.5 ? 2.0 * base * blend : 1.0 - 2.0 * (1.0 - base) * (1.0 - blend);
}
float Mesh3DReflect(float base, float blend) {
  return blend >= 1.0 ? blend : min(base * base / (1.0 - blend), 1.0);
}

// Per channel: `low` where the mesh colour is below one half, else `high`.
vec3 Mesh3DSplit(vec3 blend, vec3 low, vec3 high) {
  return vec3(blend.r < 0.5 ? low.r : high.r, blend.g < 0.5 ? low.g : high.g,
              blend.b < 0.5 ? low.b : high.b);
}

// The non-separable modes: luminosity weights 0.3, 0.59, 0.11, clipped back into the gamut.
float Mesh3DLum(vec3 color) { return dot(color, vec3(0.3, 0.59, 0.11)); }
vec3 Mesh3DClipColor(vec3 color) {
  float lum = Mesh3DLum(color);
  float low = min(min(color.r, color.g), color.b);
  float high = max(max(color.r, color.g), color.b);
  if (low < 0.0) color = lum + (color - lum) * lum / max(lum - low, 1e-6);
  if (high > 1.0) color = lum + (color - lum) * (1.0 - lum) / max(high - lum, 1e-6);
  return color;
}
vec3 Mesh3DSetLum(vec3 color, float lum) { return Mesh3DClipColor(color + (lum - Mesh3DLum(color))); }
float Mesh3DSat(vec3 color) {
  return max(max(color.r, color.g), color.b) - min(min(color.r, color.g), color.b);
}
vec3 Mesh3DSetSat(vec3 color, float sat) {
  float low = min(min(color.r, color.g), color.b);
  float high = max(max(color.r, color.g), color.b);
  return high > low ? (color - low) * sat / (high - low) : vec3(0.0);
}

vec3 Mesh3DBlend(vec3 base, vec3 blend) {
#if defined(BLEND_MODE_NORMAL)
  return blend;
#elif defined(BLEND_MODE_LIGHTEN)
  return max(base, blend);
#elif defined(BLEND_MODE_DARKEN)
  return min(base, blend);
#elif defined(BLEND_MODE_MULTIPLY)
  return base * blend;
#elif defined(BLEND_MODE_AVERAGE)
  return (base + blend) * 0.5;
#elif defined(BLEND_MODE_ADD)
  return min(base + blend, vec3(1.0));
#elif defined(BLEND_MODE_SUBTRACT)
  return max(base + blend - 1.0, vec3(0.0));
#elif defined(BLEND_MODE_DIFFERENCE)
  return abs(base - blend);
#elif defined(BLEND_MODE_NEGATION)
  return 1.0 - abs(1.0 - base - blend);
#elif defined(BLEND_MODE_EXCLUSION)
  return base + blend - 2.0 * base * blend;
#elif defined(BLEND_MODE_SCREEN)
  return 1.0 - (1.0 - base) * (1.0 - blend);
#elif defined(BLEND_MODE_OVERLAY)
  return vec3(Mesh3DOverlay(base.r, blend.r), Mesh3DOverlay(base.g, blend.g),
              Mesh3DOverlay(base.b, blend.b));
#elif defined(BLEND_MODE_SOFT_LIGHT)
  vec3 low = 2.0 * base * blend + base * base * (1.0 - 2.0 * blend);
  vec3 high = sqrt(base) * (2.0 * blend - 1.0) + 2.0 * base * (1.0 - blend);
  return Mesh3DSplit(blend, low, high);
#elif defined(BLEND_MODE_HARD_LIGHT)
  return vec3(Mesh3DOverlay(blend.r, base.r), Mesh3DOverlay(blend.g, base.g),
              Mesh3DOverlay(blend.b, base.b));
#elif defined(BLEND_MODE_COLOR_DODGE)
  return vec3(Mesh3DColorDodge(base.r, blend.r), Mesh3DColorDodge(base.g, blend.g),
              Mesh3DColorDodge(base.b, blend.b));
#elif defined(BLEND_MODE_COLOR_BURN)
  return vec3(Mesh3DColorBurn(base.r, blend.r), Mesh3DColorBurn(base.g, blend.g),
              Mesh3DColorBurn(base.b, blend.b));
#elif defined(BLEND_MODE_LINEAR_LIGHT)
  vec3 low = max(base + 2.0 * blend - 1.0, vec3(0.0));
  vec3 high = min(base + 2.0 * (blend - 0.5), vec3(1.0));
  return Mesh3DSplit(blend, low, high);
#elif defined(BLEND_MODE_VIVID_LIGHT)
  return vec3(Mesh3DVividLight(base.r, blend.r), Mesh3DVividLight(base.g, blend.g),
              Mesh3DVividLight(base.b, blend.b));
#elif defined(BLEND_MODE_PIN_LIGHT)
  vec3 low = min(base, 2.0 * blend);
  vec3 high = max(base, 2.0 * (blend - 0.5));
  return Mesh3DSplit(blend, low, high);
#elif defined(BLEND_MODE_HARD_MIX)
  return vec3(Mesh3DVividLight(base.r, blend.r) < 0.5 ? 0.0 : 1.0,
              Mesh3DVividLight(base.g, blend.g) < 0.5 ? 0.0 : 1.0,
              Mesh3DVividLight(base.b, blend.b) < 0.5 ? 0.0 : 1.0);
#elif defined(BLEND_MODE_HARD_REFLECT)
  return vec3(Mesh3DReflect(base.r, blend.r), Mesh3DReflect(base.g, blend.g),
              Mesh3DReflect(base.b, blend.b));
#elif defined(BLEND_MODE_HARD_GLOW)
  return vec3(Mesh3DReflect(blend.r, base.r), Mesh3DReflect(blend.g, base.g),
              Mesh3DReflect(blend.b, base.b));
#elif defined(BLEND_MODE_HARD_PHOENIX)
  return min(base, blend) - max(base, blend) + 1.0;
#elif defined(BLEND_MODE_HUE)
  return Mesh3DSetLum(Mesh3DSetSat(blend, Mesh3DSat(base)), Mesh3DLum(base));
#elif defined(BLEND_MODE_SATURATION)
  return Mesh3DSetLum(Mesh3DSetSat(base, Mesh3DSat(blend)), Mesh3DLum(base));
#elif defined(BLEND_MODE_COLOR)
  return Mesh3DSetLum(blend, Mesh3DLum(base));
#elif defined(BLEND_MODE_LUMINOSITY)
  return Mesh3DSetLum(base, Mesh3DLum(blend));
#else
  return blend;
#endif
}
