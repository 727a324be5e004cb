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
#include "MoisturizingWeights_include.glsl"
uniform sampler2D j;
uniform sampler2D dF;
uniform float u_cur_weight;
uniform float u_neighbor_weight[8];
layout(location = 0) out vec4 o;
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
  vec2 w = MoisturizingWeights(c.rgb, c.a, sum);
  o = vec4(w, 0.0, sum);
}
