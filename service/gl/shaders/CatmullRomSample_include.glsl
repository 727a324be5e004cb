// Catmull-Rom resampling on a texel grid of bw x bh, for fragment stages that include this
// file after their precision statements. Compacted names: bw u_Width, bh u_Height.
#ifdef DEF_CATMULL_ROM
uniform float bw;
uniform float bh;

// Nine bilinear taps: the two middle weights of each axis share one tap placed between
// their texels, so each axis needs three lookups instead of four.
vec4 SampleCatmullRom(sampler2D source, vec2 coord) {
  vec2 size = vec2(bw, bh);
  vec2 c = coord * size;
  vec2 p = floor(c - 0.5) + 0.5;
  vec2 f = c - p;
  vec2 w0 = f * (-0.5 + f * (1.0 - 0.5 * f));
  vec2 w1 = 1.0 + f * f * (-2.5 + 1.5 * f);
  vec2 w2 = f * (0.5 + f * (2.0 - 1.5 * f));
  vec2 w3 = f * f * (-0.5 + 0.5 * f);
  vec2 w12 = w1 + w2;
  vec2 t0 = (p - 1.0) / size;
  vec2 t12 = (p + w2 / w12) / size;
  vec2 t3 = (p + 2.0) / size;
  vec4 result = vec4(0.0);
  result += texture2D(source, vec2(t0.x, t0.y)) * w0.x * w0.y;
  result += texture2D(source, vec2(t12.x, t0.y)) * w12.x * w0.y;
  result += texture2D(source, vec2(t3.x, t0.y)) * w3.x * w0.y;
  result += texture2D(source, vec2(t0.x, t12.y)) * w0.x * w12.y;
  result += texture2D(source, vec2(t12.x, t12.y)) * w12.x * w12.y;
  result += texture2D(source, vec2(t3.x, t12.y)) * w3.x * w12.y;
  result += texture2D(source, vec2(t0.x, t3.y)) * w0.x * w3.y;
  result += texture2D(source, vec2(t12.x, t3.y)) * w12.x * w3.y;
  result += texture2D(source, vec2(t3.x, t3.y)) * w3.x * w3.y;
  return result;
}
#endif
