// Facial smoothing V2, last step: the median layer raised by the clamped blur difference,
// capped by the (scaled) smoothed layer, plus the frame's own detail; mixed in by the region
// mask times the skin weight, the change per channel clamped to the detail range. Compacted
// names: fsH u_legal_alpha, fsI u_dark_circle_alpha, fsJ u_diff_minthreshold,
// fsK u_diff_maxthreshold, fsL u_diff_factor, fsQ u_diff_factor2, fsR u_color_thresh_factor,
// fsN u_mix_alpha, fsO u_high_freq_minthreshold, fsP u_high_freq_maxthreshold.
#include "FacialSmoothProcess_include.glsl"
uniform float fsH;
uniform float fsI;
uniform float fsJ;
uniform float fsK;
uniform float fsL;
uniform float fsQ;
uniform float fsR;
uniform float fsN;
uniform float fsO;
uniform float fsP;
void main() {
  vec4 d = FrameColor();
  vec3 n = texture2D(fsE, v_roi_texcoord).rgb;
  float skin = texture2D(fsD, v_roi_texcoord).r;
  vec3 base = texture2D(fsG, v_roi_texcoord).rgb;
  vec3 blurred = texture2D(fsF, v_roi_texcoord).rgb;
  float strength = max(max(fsI * n.r, fsH * n.b), 0.0) * skin;
  vec3 m = d.rgb;
  if (strength > 0.0) {
    vec3 detail = d.rgb - base;
    vec3 h = clamp((blurred - base) * fsL + blurred * fsQ, fsJ, fsK);
    vec3 ceiling = max(mix(blurred * fsR, blurred, fsN), base);
    vec3 i = clamp(base + h, vec3(0.0), ceiling) + detail;
    m = mix(d.rgb, i, strength);
    m = d.rgb + clamp(m - d.rgb, fsO, fsP);
  }
  gl_FragColor = vec4(m, 1.0);
}
