#version 300 es
// Alpha-only 9-tap line kernel, taps an odd number of half texels apart on a source of the
// canvas size: the taps at even steps are texels, fetched with the coordinate clamped to the
// edge (what a linear read at the texel's centre gives); those at odd steps fall between two
// texels and are read linearly. Weighted and summed in the order of the nine-tap kernel,
// colour written as 0. u_texel_step: the texels between taps two steps apart. Compacted
// names: j s_texture, ba u_cur_weight, be u_neighbor_weight.
precision highp float;
precision highp sampler2D;
in vec2 v_tap_m1;
in vec2 v_tap_m3;
in vec2 v_tap_p1;
in vec2 v_tap_p3;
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
  a[0] = texelFetch(j, clamp(p - 2 * d, ivec2(0), last), 0).a;
  a[1] = texture(j, v_tap_m3).a;
  a[2] = texelFetch(j, clamp(p - d, ivec2(0), last), 0).a;
  a[3] = texture(j, v_tap_m1).a;
  a[4] = texelFetch(j, p, 0).a;
  a[5] = texture(j, v_tap_p1).a;
  a[6] = texelFetch(j, clamp(p + d, ivec2(0), last), 0).a;
  a[7] = texture(j, v_tap_p3).a;
  a[8] = texelFetch(j, clamp(p + 2 * d, ivec2(0), last), 0).a;
  float sum = a[4] * ba;
  for (int k = 0; k < 4; ++k) {
    sum += a[k] * be[k];
    sum += a[k + 5] * be[k + 4];
  }
  o = vec4(0.0, 0.0, 0.0, sum);
}
