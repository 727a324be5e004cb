// Radial colour dispersion: outside a central disc of radius R each pixel is rebuilt from 4, 8
// or 16 samples along its direction from the frame centre (turned a quarter under DIR_TYPE_VER,
// mirrored horizontally under DIR_TYPE_INV_HOR), tinted blue, cyan, yellow and red so that the
// tints of each set add up to white; mixed with the pixel by the degree. Compacted names:
// j s_texture, dpE u_range_radius, slA u_dist_factor, wG u_degree.
#ifdef GL_FRAGMENT_PRECISION_HIGH
precision highp float;
precision highp sampler2D;
#else
precision mediump float;
#endif
varying vec2 v_texcoord;
uniform sampler2D j;
uniform float dpE;
uniform float slA;
uniform float wG;
vec3 Tinted(vec2 f, float a, vec2 d, float k, vec3 tint) {
  return tint * texture2D(j, f - a * ((1.0 + k) * (1.0 + k) - 2.3) * d).rgb;
}
void main() {
  vec2 f = v_texcoord;
  vec2 v = f - vec2(0.5);
  float m = length(v);
  vec4 p = texture2D(j, f);
  if (m < dpE) {
    gl_FragColor = p;
    return;
  }
  // m >= dpE > 0 unless the disc is empty: then the centre pixel has no direction.
  vec2 d = m > 0.0 ? v / m : vec2(0.0);
#ifdef DIR_TYPE_VER
  d = vec2(-d.y, d.x);
#elif defined(DIR_TYPE_INV_HOR)
  d = vec2(-d.x, d.y);
#endif
  float a = (m - dpE) * slA;
  float s = 3.0 * a;
  const vec3 kBlue = vec3(0.0, 0.0, 1.0);
  const vec3 kCyan = vec3(0.0, 1.0, 1.0);
  const vec3 kYellow = vec3(1.0, 1.0, 0.0);
  const vec3 kRed = vec3(1.0, 0.0, 0.0);
  vec3 sum = vec3(0.0);
  if (s < 0.01) {
    sum += Tinted(f, a, d, 0.0, kBlue);
    sum += Tinted(f, a, d, 0.25, kCyan);
    sum += Tinted(f, a, d, 0.5, kYellow);
    sum += Tinted(f, a, d, 0.75, kRed);
    sum *= 0.5;
  } else if (s < 0.04) {
    for (int i = 0; i < 8; ++i) {
      vec3 tint = i < 2 ? kBlue : (i < 4 ? kCyan : (i < 6 ? kYellow : kRed));
      sum += Tinted(f, a, d, float(i) * 0.125, tint);
    }
    sum *= 0.25;
  } else {
    for (int i = 0; i < 16; ++i) {
      vec3 tint = i < 4 ? kBlue : (i < 8 ? kCyan : (i < 12 ? kYellow : kRed));
      sum += Tinted(f, a, d, float(i) * 0.0625, tint);
    }
    sum *= 0.125;
  }
  gl_FragColor = vec4(mix(p.rgb, sum, wG), 1.0);
}
