// Colour dispersion with glitch bands, shared by the plain and the masked programs: ten samples
// at growing horizontal steps, each weighted by a spectrum colour (red for the first, through
// green, to blue for the last) and normalised by the summed weights, all moved up or down by a
// random jitter per horizontal band; mixed with the frame by the degree. For fragment stages
// that declare j s_texture, dpA u_glitch, dpB u_time, dpC u_hor_offset_factor,
// dpD u_num_levels and wG u_degree.

float DispersionRand(float a, float b) {
  return fract(sin(12.9898 * a + 78.233 * b) * 43758.5453);
}

vec3 DispersionSpectrum(float t) {
  float k = clamp((t - 1.0 / 6.0) / (5.0 / 6.0 - 1.0 / 6.0), 0.0, 1.0);
  float v = clamp(1.0 - abs(2.0 * k - 1.0), 0.0, 1.0);
  float s = 1.0 - v;
  vec3 colour = t <= 0.5 ? vec3(s, v, 0.0) : vec3(0.0, v, s);
  return pow(colour, vec3(1.0 / 2.2));
}

// The output at f, the horizontal steps scaled by `smear` (1 over the whole frame).
vec4 DispersedPixel(vec2 f, float smear) {
  float band = DispersionRand(floor(f.y * dpD) / dpD, dpB);
  float spread = DispersionRand(f.x + dpB, f.y + dpB);
  float jitter = 1.0 - clamp(band + 0.8, 0.0, 1.0) - 0.1;
  float step = dpA * dpC * (1.0 + 0.5 * spread);
  vec2 q = vec2(f.x, f.y + 0.1 * jitter * dpA);
  vec3 sum = vec3(0.0);
  vec3 weight = vec3(0.0);
  for (int i = 0; i < 10; ++i) {
    float t = float(i) / 10.0;
    q.x = clamp(q.x + step * t * smear, 0.0, 1.0);
    vec3 tint = DispersionSpectrum(t);
    sum += texture2D(j, q).rgb * tint;
    weight += tint;
  }
  return vec4(mix(texture2D(j, f).rgb, sum / weight, wG), 1.0);
}
