// Surface blur, per-channel weighting: each tap weighs max(0, 1 - |centre - tap| x factor)
// in each channel separately, the centre 1; opaque. Taps in the order -1, +1, -2, +2, -3,
// +3, -4, +4. Compacted names: j s_texture, bD u_threshold (the factor, 102 / threshold).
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
  HIGH_PRECISION vec3 sum = d;
  HIGH_PRECISION vec3 total = vec3(1.0);
  for (int k = 0; k < 4; ++k) {
    HIGH_PRECISION vec3 p = texture2D(j, v_taps[k].xy).rgb;
    mediump vec3 w = max(vec3(0.0), 1.0 - abs(d - p) * bD);
    sum += w * p;
    total += w;
    p = texture2D(j, v_taps[k].zw).rgb;
    w = max(vec3(0.0), 1.0 - abs(d - p) * bD);
    sum += w * p;
    total += w;
  }
  gl_FragColor = vec4(sum / total, 1.0);
}
