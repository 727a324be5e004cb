// Spotless process limited to skin-coloured pixels by their hue and value.
#include "SpotlessProcess_include.glsl"

// Skin likelihood of a colour: reds and oranges bright enough, with 0.02-wide shoulders at
// both hue limits and a ramp over value 0.2 to 0.3.
float SkinWeight(vec3 c) {
  vec4 k = vec4(0.0, -1.0 / 3.0, 2.0 / 3.0, -1.0);
  vec4 p = mix(vec4(c.bg, k.wz), vec4(c.gb, k.xy), step(c.b, c.g));
  vec4 q = mix(vec4(p.xyw, c.r), vec4(c.r, p.yzx), step(p.x, c.r));
  float d = q.x - min(q.w, q.y);
  float hue = abs(q.z + (q.w - q.y) / (6.0 * d + 1.0e-10));
  float value = q.x;
  if ((hue >= 0.18 && hue <= 0.89) || value <= 0.2) return 0.0;
  if (hue > 0.16 && hue < 0.18) return (0.18 - hue) * 50.0;
  if (hue > 0.89 && hue < 0.91) return 1.0 - (0.91 - hue) * 50.0;
  if (value > 0.2 && hue < 0.3) return min(1.0, 1.0 - (0.3 - value) * 10.0);
  return 1.0;
}

void main() {
  vec3 m = SpotlessCurrentPixel();
  vec3 out_color = m;
  float f = texture2D(fgG, v_texcoord).r;
  if (f > 0.0) {
    float w = clamp(f * SkinWeight(m) * wG, 0.0, 1.0);
    if (w > 0.0) out_color = SpotlessProcess(m, texture2D(tB, v_texcoord).rgb, w);
  }
  gl_FragColor = vec4(out_color, 1.0);
}
