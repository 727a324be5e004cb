// 3 x 3 median per channel by forgetful selection: six taps are sorted just far enough to drop
// their minimum and maximum, then each remaining tap joins and the extremes are dropped again,
// so the middle value of the nine is left. Alpha is 1. Compacted names: j s_texture,
// fsA u_hor_interval, fsB u_ver_interval.
#ifdef GL_FRAGMENT_PRECISION_HIGH
precision highp float;
precision highp sampler2D;
#else
precision mediump float;
precision mediump sampler2D;
#endif
varying vec2 v_texcoord;
uniform sampler2D j;
uniform float fsA;
uniform float fsB;
#define s2(a, b) t = a; a = min(t, b); b = max(t, b);
#define mn3(a, b, c) s2(a, b) s2(a, c)
#define mx3(a, b, c) s2(b, c) s2(a, c)
#define mnmx3(a, b, c) mx3(a, b, c) s2(a, b)
#define mnmx4(a, b, c, d) s2(a, b) s2(c, d) s2(a, c) s2(b, d)
#define mnmx5(a, b, c, d, e) s2(a, b) s2(c, d) mn3(a, c, e) mx3(b, d, e)
#define mnmx6(a, b, c, d, e, f) s2(a, d) s2(b, e) s2(c, f) mn3(a, b, c) mx3(d, e, f)
void main() {
  vec2 h = vec2(fsA, 0.0);
  vec2 w = vec2(0.0, fsB);
  vec2 p = v_texcoord;
  vec3 t;
  vec3 v0 = texture2D(j, p - h - w).rgb;
  vec3 v1 = texture2D(j, p - w).rgb;
  vec3 v2 = texture2D(j, p + h - w).rgb;
  vec3 v3 = texture2D(j, p - h).rgb;
  vec3 v4 = texture2D(j, p).rgb;
  vec3 v5 = texture2D(j, p + h).rgb;
  mnmx6(v0, v1, v2, v3, v4, v5)
  v5 = texture2D(j, p - h + w).rgb;
  mnmx5(v1, v2, v3, v4, v5)
  v5 = texture2D(j, p + w).rgb;
  mnmx4(v2, v3, v4, v5)
  v5 = texture2D(j, p + h + w).rgb;
  mnmx3(v3, v4, v5)
  gl_FragColor = vec4(v4, 1.0);
}
