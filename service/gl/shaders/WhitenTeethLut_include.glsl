// The colour step through a 512 x 512 look-up image of 8 x 8 tiles, one tile per blue level
// of 64; red and green address the 64 x 64 cells of a tile, between the first and the last
// cell centre. The two tiles around the blue level are mixed.
// Compacted names: wtD s_cc_texture.
uniform sampler2D wtD;
vec2 WhitenTeethLutPoint(float tile, vec3 c) {
  float row = floor(tile / 8.0);
  float column = tile - 8.0 * row;
  return vec2(column * 0.125 + 0.0009765625 + 0.123046875 * c.r,
              row * 0.125 + 0.0009765625 + 0.123046875 * c.g);
}
vec3 WhitenTeethRecolour(vec3 c) {
  float b = c.b * 63.0;
  vec4 lower = texture2D(wtD, WhitenTeethLutPoint(floor(b), c));
  vec4 upper = texture2D(wtD, WhitenTeethLutPoint(ceil(b), c));
  return mix(lower, upper, fract(b)).rgb;
}
