#version 320 es
// The last luma blur pass of the moisturising weights with the weights beside it, from the
// luma blurred across stored four pixels a texel (texel (X, y) holds pixels 4X .. 4X + 3 in
// red .. alpha) and the reduced frame with its luma in alpha. One target: red the skin
// likelihood looked up at (blue, red) of the reduced frame, green one minus the hard-light
// curve of the local contrast, blue 0, alpha the blurred luma (the 9-tap line kernel one texel
// apart down the canvas, the nine texels of the pixel's column summed in the nine-tap order).
// The weights are those the weight pass gives from the 8-bit buffers: the frame's colour and
// luma are read at the pixel's own texel, and the blurred luma is rounded as an 8-bit alpha
// holds it. Compacted names: j s_texture, dF s_src_texture.
precision highp float;
precision highp int;
precision highp sampler2D;
uniform sampler2D j;
uniform sampler2D dF;
uniform sampler2D s_skin_map_texture;
uniform sampler2D s_hardlight_map_texture;
uniform float u_cur_weight;
uniform float u_neighbor_weight[8];
layout(location = 0) out vec4 o;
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

  vec4 c = texelFetch(dF, p, 0);
  float luma = c.a;
  float skin = texture(s_skin_map_texture, vec2(c.b, c.r)).r;
  vec4 weight = vec4(skin, 0.0, 0.0, sum);
  if (skin > 0.0) {
    float blurred = Stored(sum);
    float t = clamp(luma + 2.0 * (1.0 - blurred) - 1.0, 0.0, 1.0);
    t = (t + luma) * 0.5;
    weight.g = 1.0 - texture(s_hardlight_map_texture, vec2(t, 0.5)).r;
  }
  o = weight;
}
