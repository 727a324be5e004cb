#version 300 es
// Alpha-only 9-tap line kernel, taps a whole number of texels apart on a source of the canvas
// size: every tap is a texel, fetched with the coordinate clamped to the edge (what a linear
// read at the texel's centre gives); weighted and summed in the order of the nine-tap kernel,
// colour written as 0. u_texel_step: the texels between two taps. Compacted names: j
// s_texture, ba u_cur_weight, be u_neighbor_weight.
precision highp float;
precision highp sampler2D;
uniform sampler2D j;
uniform float ba;
uniform float be[8];
uniform vec2 u_texel_step;
out vec4 o;
void main() {
  ivec2 last = textureSize(j, 0) - 1;
  ivec2 p = ivec2(gl_FragCoord.xy);
  ivec2 d = ivec2(u_texel_step);
  float a[9];
  for (int k = 0; k < 9; ++k) {
    a[k] = texelFetch(j, clamp(p + (k - 4) * d, ivec2(0), last), 0).a;
  }
  float sum = a[4] * ba;
  for (int k = 0; k < 4; ++k) {
    sum += a[k] * be[k];
    sum += a[k + 5] * be[k + 4];
  }
  o = vec4(0.0, 0.0, 0.0, sum);
}
