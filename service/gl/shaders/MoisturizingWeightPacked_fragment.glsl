#version 320 es
// The last luma blur pass of the moisturising weights with the weights beside it, from the
// luma blurred across stored four pixels a texel (texel (X, y) holds pixels 4X .. 4X + 3 in
// red .. alpha). First target: the 9-tap line kernel one texel apart down the canvas, the
// nine texels of the pixel's column summed in the nine-tap order, colour 0. Second target:
// the weights as the weight pass gives them from the 8-bit buffers, the reduced frame read
// from the frame (its linear read at the pixel's centre) with its luma rounded as an 8-bit
// alpha holds it and the blurred luma rounded likewise: red the skin likelihood looked up at
// (blue, red), green one minus the hard-light curve of the local contrast. Compacted names:
// j s_texture, dF s_src_texture.
precision highp float;
precision highp int;
precision highp sampler2D;
in vec2 v_texcoord;
uniform sampler2D j;
uniform sampler2D dF;
uniform sampler2D s_skin_map_texture;
uniform sampler2D s_hardlight_map_texture;
uniform float u_cur_weight;
uniform float u_neighbor_weight[8];
layout(location = 0) out vec4 o;
layout(location = 1) out vec4 o1;
// x as an 8-bit target stores it: scaled by 255/256, then rounded to a 256th by adding
// 2^15 (where the float's step is 1/256), the way llvmpipe and others convert; kept unfused.
float Stored(float x) {
  precise float scaled = clamp(x, 0.0, 1.0) * (255.0 / 256.0);
  precise float biased = scaled + 32768.0;
  return (biased - 32768.0) * 256.0 / 255.0;
}
void main() {
  ivec2 p = ivec2(gl_FragCoord.xy);
  int last = textureSize(j, 0).y - 1;
  vec4 pick = vec4(equal(ivec4(p.x % 4), ivec4(0, 1, 2, 3)));
  float a[9];
  for (int k = 0; k < 9; ++k) {
    a[k] = dot(texelFetch(j, ivec2(p.x / 4, clamp(p.y + k - 4, 0, last)), 0), pick);
  }
  float sum = a[4] * u_cur_weight;
  for (int k = 0; k < 4; ++k) {
    sum += a[k] * u_neighbor_weight[k];
    sum += a[k + 5] * u_neighbor_weight[k + 4];
  }
  o = vec4(0.0, 0.0, 0.0, sum);

  vec4 c = texture(dF, v_texcoord);
  float luma = Stored(0.2989 * c.r + 0.587 * c.g + 0.114 * c.b);
  float skin = texture(s_skin_map_texture, vec2(c.b, c.r)).r;
  vec4 weight = vec4(skin, 0.0, 0.0, 1.0);
  if (skin > 0.0) {
    float blurred = Stored(sum);
    float t = clamp(luma + 2.0 * (1.0 - blurred) - 1.0, 0.0, 1.0);
    t = (t + luma) * 0.5;
    weight.g = 1.0 - texture(s_hardlight_map_texture, vec2(t, 0.5)).r;
  }
  o1 = weight;
}
