// Gaussian-bilateral line kernel, fragment stage: each neighbour's kernel weight shrinks
// linearly with its RGBA distance from the centre (to 0 at 1 / u_color_dist_factor); where too
// little weight survives the result falls back to the centre, linearly between the two
// thresholds. The centre weight always survives, so the weight sum is never 0.
// Compacted names: j s_texture, xA u_color_dist_factor, xB u_weight,
// xC u_min_weight_threshold, xD u_max_weight_threshold, xE u_weight_expand_factor.
#ifdef GL_FRAGMENT_PRECISION_HIGH
precision highp float;
precision highp sampler2D;
#else
precision mediump float;
#endif
varying vec2 v_taps[9];
uniform sampler2D j;
uniform float xA;
uniform float xB[9];
uniform float xC;
uniform float xD;
uniform float xE;
void main() {
  vec4 m = texture2D(j, v_taps[4]);
  float d = xB[4];
  vec4 s = m * xB[4];
  for (int i = 0; i < 9; ++i) {
    if (i == 4) continue;
    vec4 t = texture2D(j, v_taps[i]);
    float p = min(distance(m, t) * xA, 1.0);
    float b = xB[i] * (1.0 - p);
    d += b;
    s += t * b;
  }
  float w = clamp(d, xC, xD);
  gl_FragColor = mix(m, s / d, (w - xC) * xE);
}
