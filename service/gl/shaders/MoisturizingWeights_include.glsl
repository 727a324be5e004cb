// The moisturising weights of one pixel of the reduced frame, as the weight pass gives them
// from the 8-bit buffers (OpenGL ES 3.0 and later): red the skin likelihood looked up at
// (blue, red), green one minus the hard-light curve of the local contrast, from the pixel's
// luma as an 8-bit alpha holds it and its blurred luma, rounded likewise here.
uniform sampler2D s_skin_map_texture;
uniform sampler2D s_hardlight_map_texture;
// x as an 8-bit target stores it: scaled by 255/256, then rounded to a 256th by adding
// 2^15 (where the float's step is 1/256), the way llvmpipe and others convert; kept unfused.
float Stored(float x) {
  precise float scaled = clamp(x, 0.0, 1.0) * (255.0 / 256.0);
  precise float biased = scaled + 32768.0;
  return (biased - 32768.0) * 256.0 / 255.0;
}
// (skin, detail) of colour c with the stored luma `luma` and the unrounded blurred luma.
vec2 MoisturizingWeights(vec3 c, float luma, float blurredSum) {
  float skin = texture(s_skin_map_texture, vec2(c.b, c.r)).r;
  float detail = 0.0;
  if (skin > 0.0) {
    float blurred = Stored(blurredSum);
    float t = clamp(luma + 2.0 * (1.0 - blurred) - 1.0, 0.0, 1.0);
    t = (t + luma) * 0.5;
    detail = 1.0 - texture(s_hardlight_map_texture, vec2(t, 0.5)).r;
  }
  return vec2(skin, detail);
}
