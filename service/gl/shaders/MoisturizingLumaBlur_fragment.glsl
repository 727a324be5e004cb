#version 320 es
// The moisturising luma blur on four pixels a texel: texel (X, y) of the target holds the
// blurred luma of pixels 4X .. 4X + 3 of row y in red .. alpha, so a pass draws a quarter of
// the pixels and a fetch brings four along the row. Each pixel is the nine-tap line kernel
// exactly as one pass over the luma in alpha gives it (taps read the same way, summed in the
// same order), so every result is that pass's to the bit once stored in 8 bits. Pixels past
// the last column take the last column's value, as a clamped read would.
// LV_ACROSS_INTERVAL: across at the sample interval from the luma in alpha of j (one pixel a
// texel). LV_DOWN_INTERVAL: down at the sample interval from j of four pixels a texel.
// LV_ACROSS_ONE: across one pixel apart from j of four pixels a texel. With LV_HALF the
// interval is an odd number of half texels: the taps at even steps are texels u_step apart
// two steps, those at odd steps linear reads; otherwise all taps are texels u_step apart.
// u_offset: one step in texture units; u_width: the pixels of a row. Compacted names: j
// s_texture.
precision highp float;
precision highp int;
precision highp sampler2D;
uniform sampler2D j;
uniform float u_cur_weight;
uniform float u_neighbor_weight[8];
uniform int u_step;
uniform vec2 u_offset;
uniform int u_width;
out vec4 o;
float Sum(float a[9]) {
  float sum = a[4] * u_cur_weight;
  for (int k = 0; k < 4; ++k) {
    sum += a[k] * u_neighbor_weight[k];
    sum += a[k + 5] * u_neighbor_weight[k + 4];
  }
  return sum;
}
vec4 Sum4(vec4 a[9]) {
  vec4 sum = a[4] * u_cur_weight;
  for (int k = 0; k < 4; ++k) {
    sum += a[k] * u_neighbor_weight[k];
    sum += a[k + 5] * u_neighbor_weight[k + 4];
  }
  return sum;
}
void main() {
  ivec2 p = ivec2(gl_FragCoord.xy);
  ivec2 size = textureSize(j, 0);
#if defined(LV_ACROSS_INTERVAL)
  vec4 result;
  float v = (float(p.y) + 0.5) / float(size.y);
  for (int c = 0; c < 4; ++c) {
    int x = min(4 * p.x + c, u_width - 1);
    float a[9];
#ifdef LV_HALF
    for (int m = 0; m < 5; ++m) {
      a[2 * m] = texelFetch(j, ivec2(clamp(x + (m - 2) * u_step, 0, size.x - 1), p.y), 0).a;
    }
    float u = (float(x) + 0.5) / float(size.x);
    for (int m = 0; m < 4; ++m) {
      a[2 * m + 1] = textureLod(j, vec2(u + float(2 * m - 3) * u_offset.x, v), 0.0).a;
    }
#else
    for (int k = 0; k < 9; ++k) {
      a[k] = texelFetch(j, ivec2(clamp(x + (k - 4) * u_step, 0, size.x - 1), p.y), 0).a;
    }
#endif
    result[c] = Sum(a);
  }
  o = result;
#elif defined(LV_DOWN_INTERVAL)
  vec4 a[9];
#ifdef LV_HALF
  for (int m = 0; m < 5; ++m) {
    a[2 * m] = texelFetch(j, ivec2(p.x, clamp(p.y + (m - 2) * u_step, 0, size.y - 1)), 0);
  }
  vec2 t = (vec2(p) + 0.5) / vec2(size);
  for (int m = 0; m < 4; ++m) {
    a[2 * m + 1] = textureLod(j, vec2(t.x, t.y + float(2 * m - 3) * u_offset.y), 0.0);
  }
#else
  for (int k = 0; k < 9; ++k) {
    a[k] = texelFetch(j, ivec2(p.x, clamp(p.y + (k - 4) * u_step, 0, size.y - 1)), 0);
  }
#endif
  o = Sum4(a);
#else
  // Pixels -4 .. +7 around the texel's first: before pixel 0 its value, past the last texel
  // the last column's, which the last texel's alpha holds.
  int last = (u_width + 3) / 4 - 1;
  vec4 m = texelFetch(j, p, 0);
  vec4 l = p.x == 0 ? vec4(m.x) : texelFetch(j, ivec2(p.x - 1, p.y), 0);
  vec4 r = p.x >= last ? vec4(m.w) : texelFetch(j, ivec2(p.x + 1, p.y), 0);
  float w[12] = float[12](l.x, l.y, l.z, l.w, m.x, m.y, m.z, m.w, r.x, r.y, r.z, r.w);
  vec4 result;
  for (int c = 0; c < 4; ++c) {
    float a[9];
    for (int k = 0; k < 9; ++k) a[k] = w[c + k];
    result[c] = Sum(a);
  }
  o = result;
#endif
}
