// Facial smoothing, last step: the frame mixed towards smoothed base + own detail by the
// region mask (red: dark circles, blue: general smoothing) times the skin weight, the change
// per channel clamped to the detail range. Compacted names: fsH u_legal_alpha,
// fsI u_dark_circle_alpha, fsJ u_diff_minthreshold, fsK u_diff_maxthreshold,
// fsL u_diff_factor, fsM u_diff_padding_val, fsN u_mix_alpha, fsO u_high_freq_minthreshold,
// fsP u_high_freq_maxthreshold.
#include "FacialSmoothProcess_include.glsl"
uniform float fsH;
uniform float fsI;
uniform float fsJ;
uniform float fsK;
uniform float fsL;
uniform float fsM;
uniform float fsN;
uniform float fsO;
uniform float fsP;
void main() {
  vec4 d = FrameColor();
  vec3 n = texture2D(fsE, v_roi_texcoord).rgb;
  float skin = texture2D(fsD, v_roi_texcoord).r;
  vec3 base = texture2D(fsG, v_roi_texcoord).rgb;
  vec3 blurred = texture2D(fsF, v_roi_texcoord).rgb;
  float strength = max(max(fsI * n.r, fsH * n.b), 0.0);
  vec3 m = d.rgb;
  if (strength * skin > 0.0) {
    vec3 r = blurred + (d.rgb - base);
    float u = clamp(fsL * (r.r - d.r) + fsM, fsJ, fsK);
    strength = mix(strength, strength * u, fsN);
    m = mix(d.rgb, r, strength * skin);
    m = d.rgb + clamp(m - d.rgb, fsO, fsP);
  }
  gl_FragColor = vec4(m, 1.0);
}
