// The skin filter's fragment stage: 1 for a red-to-orange hue that is not too dark, with
// linear fades at the edges of the hue and value ranges. Compacted names: j s_texture,
// co u_gamma.
#ifdef GL_FRAGMENT_PRECISION_HIGH
precision highp float;
// Samplers default to low precision, which some drivers read at half-float resolution.
precision highp sampler2D;
#else
precision mediump float;
#endif
varying vec2 v_texcoord;
uniform sampler2D j;
#ifdef ENABLE_GAMMA
uniform float co;
#endif

void main() {
  vec3 c = texture2D(j, v_texcoord).rgb;
#ifdef ENABLE_GAMMA
  c = pow(c, vec3(co));
#endif
  // Hue and value without branches: P orders g and b, Q then brings the largest channel to x.
  vec4 p = c.g < c.b ? vec4(c.b, c.g, -1.0, 2.0 / 3.0) : vec4(c.g, c.b, 0.0, -1.0 / 3.0);
  vec4 q = c.r < p.x ? vec4(p.x, p.y, p.w, c.r) : vec4(c.r, p.y, p.z, p.x);
  float hue = abs(q.z + (q.w - q.y) / (6.0 * (q.x - min(q.w, q.y)) + 0.0000000001));
  float value = q.x;

  float m = 1.0;
  if ((hue >= 0.18 && hue <= 0.89) || value <= 0.2) {
    m = 0.0;
  } else if (hue > 0.16 && hue < 0.18) {
    m = (0.18 - hue) * 50.0;
  } else if (hue > 0.89 && hue < 0.91) {
    m = 1.0 - (0.91 - hue) * 50.0;
  } else if (value > 0.2 && value < 0.3) {
    m = 1.0 - (0.3 - value) * 10.0;
  }
  gl_FragColor = vec4(m, m, m, 1.0);
}
