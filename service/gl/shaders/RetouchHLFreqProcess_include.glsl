// The per-pixel core of the high/low-frequency retouch. P is the source colour, M its 3 x 3
// median layer, G the Gaussian layer of that median; spotWeight scales the spot strength by
// the mask of the caller. The detail H = P - M is tone-mapped through the adjust curve to
// find spots (strong detail or a very dark pixel), whose detail is damped and whose base is
// pulled towards G; then flat, bright skin is mixed towards G with a share of the detail
// added back. The change per channel is clamped to the diff range.
// Compacted names: hfC s_adjust_lut_texture, hfF u_spotless_degree, hfG u_retouch_degree,
// hfH u_spotless_acne_threshold, hfI u_spotless_high_freq_factor,
// hfJ u_spotless_low_freq_alpha, hfK u_retouch_high_freq_factor, hfL u_diff_max_range,
// hfM u_diff_min_range.
uniform sampler2D hfC;
uniform float hfF;
uniform float hfG;
uniform float hfH;
uniform float hfI;
uniform float hfJ;
uniform float hfK;
uniform float hfL;
uniform float hfM;
vec3 RetouchHLFreq(vec3 P, vec3 M, vec3 G, float spotWeight) {
  vec3 H = P - M;
  vec3 D = H;
  vec3 R = P;
  if (hfF > 0.0) {
    vec3 u = H * 0.5 + 0.5;
    u.r = texture2D(hfC, vec2(u.r, 0.5)).r;
    u.g = texture2D(hfC, vec2(u.g, 0.5)).g;
    u.b = texture2D(hfC, vec2(u.b, 0.5)).b;
    u = (u - 0.5) * 2.0;
    float e = length(u) * 0.577350259;
    float m = min(P.r, min(P.g, P.b));
    if (e > hfH || m < 0.01) {
      float w = hfF * spotWeight;
      D = mix(H, H * hfI, w);
      float a = min(hfJ + 0.2, 1.0);
      R = mix(M, G, a * w) + D;
    }
  }
  if (hfG > 0.0) {
    vec3 v = D * 7.07;
    v = min(v * v, vec3(1.0));
    float E = (v.r + v.g + v.b) / 3.0;
    float f = 1.0 - E / (E + 0.1);
    f = mix(1.0, f, 0.9);
    float b = clamp((min(P.r, G.r - 0.1) - 0.2) * 4.0, 0.0, 1.0);
    R = mix(R, G, f * b * hfG) + D * hfK;
  }
  return P + clamp(R - P, vec3(hfM), vec3(hfL));
}
