// Simple facial smoothing, last step: where the face-region mask (its channel chosen by the
// channel-type define, read through SIMPLE_MASK_VALUE defined before this text) exceeds 0.01,
// the frame moves towards the blurred base plus the scaled detail over the median base,
// weighted by the degree, the region mask and the skin mask. Compacted names: wG u_degree.
#include "FacialSmoothProcess_include.glsl"
#ifndef SIMPLE_MASK_VALUE
#define SIMPLE_MASK_VALUE(t) ((t).r)
#endif
uniform float wG;
uniform float u_highfreq_factor;
void main() {
  vec4 c = FrameColor();
  vec3 m = c.rgb;
  float region = SIMPLE_MASK_VALUE(texture2D(fsE, v_roi_texcoord));
  if (region > 0.01) {
    vec3 detail = (c.rgb - texture2D(fsG, v_roi_texcoord).rgb) * u_highfreq_factor;
    vec3 target = clamp(texture2D(fsF, v_roi_texcoord).rgb + detail, 0.0, 1.0);
    m = mix(c.rgb, target, wG * region * texture2D(fsD, v_roi_texcoord).r);
  }
  gl_FragColor = vec4(m, 1.0);
}
