// Blob response of the luma over a 7 x 7 neighbourhood: the sums of the Gaussian
// second-derivative kernels give the Hessian, whose eigenvalues score how round and strong a
// spot is (red, with Dyy added); green is the 3 x 3 luma contrast. Luma is (R + 2G + B) / 4.
// Compacted names: j s_texture, hsA u_gxx, hsB u_gxy, hsC u_gyy, hsD u_eccentricity_ratio,
// hsE u_hor_step, hsF u_ver_step, hsG u_hessian_param.
#ifdef GL_FRAGMENT_PRECISION_HIGH
precision highp float;
precision highp sampler2D;
#else
precision mediump float;
precision mediump sampler2D;
#endif
varying vec2 v_texcoord;
uniform sampler2D j;
uniform float hsA[49];
uniform float hsB[49];
uniform float hsC[49];
uniform float hsD;
uniform float hsE;
uniform float hsF;
uniform float hsG;
void main() {
  float dxx = 0.0;
  float dxy = 0.0;
  float dyy = 0.0;
  float lo = 1.0;
  float hi = 0.0;
  for (int y = -3; y <= 3; ++y) {
    for (int x = -3; x <= 3; ++x) {
      vec2 c = v_texcoord + vec2(float(x) * hsE, float(y) * hsF);
      vec3 t = texture2D(j, c).rgb;
      float a = (t.r + 2.0 * t.g + t.b) * 0.25;
      if (x >= -1 && x <= 1 && y >= -1 && y <= 1) {
        lo = min(lo, a);
        hi = max(hi, a);
      }
      dxx += a * hsA[(y + 3) * 7 + (x + 3)];
      dxy += a * hsB[(y + 3) * 7 + (x + 3)];
      dyy += a * hsC[(y + 3) * 7 + (x + 3)];
    }
  }
  float scale = hsG * 255.0;
  dxx *= scale;
  dxy *= scale;
  dyy *= scale;
  float half_trace = (dxx + dyy) * 0.5;
  // Never negative in exact arithmetic; rounding must not make it so.
  float root = sqrt(max(half_trace * half_trace + dxy * dxy - dxx * dyy, 0.0));
  float l1 = half_trace + root;
  float l2 = half_trace - root;
  float blob = 0.0;
  if (l1 * l2 > 1.0) {
    float ls = abs(l1) < abs(l2) ? l1 : l2;
    float ll = abs(l1) < abs(l2) ? l2 : l1;
    float r = ls / ll * hsD;
    float f2 = ls * ls + ll * ll;
    blob = exp(-2.0 * r * r) * (1.0 - exp(-f2 * 0.5));
  }
  gl_FragColor = vec4(clamp(dyy + blob, 0.0, 1.0), clamp(hi - lo, 0.0, 1.0), 0.0, 1.0);
}
