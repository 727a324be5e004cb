// Shared part of the moisturising process programs: the luma of the frame colour mapped
// through the beauty-map curve (its middle row: position = input luma, red = output luma),
// blended in by the detail weight and the strength k; the chroma is kept. Compacted names:
// wG u_degree.
#include "MoisturizingFrame_include.glsl"
uniform sampler2D s_weight_texture;
uniform sampler2D s_beauty_map_texture;
uniform float wG;
vec3 Moisturize(vec3 c, float detail, float k) {
  if (k <= 0.0) return c;
  float y = 0.299 * c.r + 0.587 * c.g + 0.114 * c.b;
  float u = -0.169 * c.r - 0.331 * c.g + 0.5 * c.b;
  float v = 0.5 * c.r - 0.419 * c.g - 0.081 * c.b;
  float q = mix(y, texture2D(s_beauty_map_texture, vec2(y, 0.5)).r, detail);
  q = mix(y, q, k);
  return vec3(q - 0.00093 * u + 1.401687 * v, q - 0.3437 * u - 0.71417 * v,
              q + 1.77216 * u + 0.00099 * v);
}
