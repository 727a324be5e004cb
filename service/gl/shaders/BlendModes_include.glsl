// The blend modes of the layer programs, by the define of the mode's name: BlendLayer(b, s)
// of the base colour b (the frame) and the layer colour s, per channel except COLOR, which
// takes hue and saturation of s and lightness of b. NORMAL, and no mode define, give s.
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
