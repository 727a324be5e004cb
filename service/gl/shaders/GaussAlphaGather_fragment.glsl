#version 310 es
// Alpha-only 9-tap line kernel by gathers, fragment stage: five gathers of the alpha channel
// between texels 2k and 2k + 1 (k = -2 .. 2) give the nine texels' exact values; they are
// weighted and summed in the order of the nine-tap kernel, so the result is that kernel's.
// u_second_texel picks the gather component of texel 2k + 1 (z along rows, x along columns;
// texel 2k is always w). Compacted names: j s_texture, bf u_coord_offset (one texel along the
// line), ba u_cur_weight, be u_neighbor_weight.
precision highp float;
precision highp sampler2D;
in vec2 v_texcoord;
uniform sampler2D j;
uniform vec2 bf;
uniform float ba;
uniform float be[8];
uniform vec4 u_second_texel;
out vec4 o;
void main() {
  vec4 g0 = textureGather(j, v_texcoord - 3.5 * bf, 3);
  vec4 g1 = textureGather(j, v_texcoord - 1.5 * bf, 3);
  vec4 g2 = textureGather(j, v_texcoord + 0.5 * bf, 3);
  vec4 g3 = textureGather(j, v_texcoord + 2.5 * bf, 3);
  vec4 g4 = textureGather(j, v_texcoord + 4.5 * bf, 3);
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
}
