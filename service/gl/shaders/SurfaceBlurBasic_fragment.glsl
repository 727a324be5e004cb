// Surface blur, basic weighting: each tap weighs 1 - smoothstep(0, edge, |tap - centre|) by
// the Euclidean RGB distance, the centre weighs 1; opaque. Taps in the order -1, +1, -2, +2,
// -3, +3, -4, +4. Compacted names: j s_texture, bD u_threshold (the distance edge).
#ifdef GL_FRAGMENT_PRECISION_HIGH
precision highp float;
precision highp sampler2D;
#define HIGH_PRECISION highp
#else
precision mediump float;
precision mediump sampler2D;
#define HIGH_PRECISION mediump
#endif
varying HIGH_PRECISION vec2 v_texcoord;
varying HIGH_PRECISION vec4 v_taps[4];
uniform sampler2D j;
uniform HIGH_PRECISION float bD;
void main() {
  HIGH_PRECISION vec3 d = texture2D(j, v_texcoord).rgb;
  vec3 sum = d;
  float total = 1.0;
  for (int k = 0; k < 4; ++k) {
    vec3 m = texture2D(j, v_taps[k].xy).rgb;
    float a = 1.0 - smoothstep(0.0, bD, distance(m, d));
    sum += m * a;
    total += a;
    m = texture2D(j, v_taps[k].zw).rgb;
    a = 1.0 - smoothstep(0.0, bD, distance(m, d));
    sum += m * a;
    total += a;
  }
  gl_FragColor = vec4(sum / total, 1.0);
}
