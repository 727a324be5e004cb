#version 320 es
// The last luma blur pass of the moisturising weights with the weights beside it. First
// target: the 9-tap line kernel of the blurred luma's alpha one texel apart down the canvas,
// by five gathers summed in the nine-tap order, colour 0. Second target: the weights as the
// weight pass gives them from the 8-bit buffers, the reduced frame read from the frame (its
// linear read at the pixel's centre) with its luma rounded as an 8-bit alpha holds it and
// the blurred luma rounded likewise: red the skin likelihood looked up at (blue, red), green
// one minus the hard-light curve of the local contrast. Compacted names: j s_texture, dF
// s_src_texture, bf u_coord_offset (one texel along the line), ba u_cur_weight, be
// u_neighbor_weight.
precision highp float;
precision highp sampler2D;
#include "MoisturizingWeights_include.glsl"
in vec2 v_texcoord;
in vec2 v_gather;
uniform sampler2D j;
uniform sampler2D dF;
uniform vec2 bf;
uniform float ba;
uniform float be[8];
uniform vec4 u_second_texel;
layout(location = 0) out vec4 o;
layout(location = 1) out vec4 o1;
void main() {
  vec4 g0 = textureGather(j, v_gather - 3.5 * bf, 3);
  vec4 g1 = textureGather(j, v_gather - 1.5 * bf, 3);
  vec4 g2 = textureGather(j, v_gather + 0.5 * bf, 3);
  vec4 g3 = textureGather(j, v_gather + 2.5 * bf, 3);
  vec4 g4 = textureGather(j, v_gather + 4.5 * bf, 3);
  float a[9];
  a[0] = g0.w;
  a[1] = dot(g0, u_second_texel);
  a[2] = g1.w;
  a[3] = dot(g1, u_second_texel);
  a[4] = g2.w;
  a[5] = dot(g2, u_second_texel);
  a[6] = g3.w;
  a[7] = dot(g3, u_second_texel);
  a[8] = g4.w;
  float sum = a[4] * ba;
  for (int k = 0; k < 4; ++k) {
    sum += a[k] * be[k];
    sum += a[k + 5] * be[k + 4];
  }
  o = vec4(0.0, 0.0, 0.0, sum);

  vec4 c = texture(dF, v_texcoord);
  vec2 w = MoisturizingWeights(c.rgb, Stored(0.2989 * c.r + 0.587 * c.g + 0.114 * c.b), sum);
  o1 = vec4(w, 0.0, 1.0);
}
