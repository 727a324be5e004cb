// First bright-eye fragment: where the eye mask's green exceeds 0.01 (and the extra value is
// above 0) the frame is lifted towards its 5 x 5 mean with the detail scaled by the diff
// factor (never darker), then two quadratic curves are mixed in by the mask's blue and red.
// The extra-mask programs use fixed factors. Compacted names: fsA u_hor_interval,
// fsB u_ver_interval, beA u_eye_bright_alpha, beB u_eye_shadow_alpha, fsL u_diff_factor,
// beC u_bright_square_factor, beD u_bright_factor, beE u_shadow_square_factor,
// beF u_shadow_factor.
#include "BrightEyeProcessFrame_include.glsl"
uniform float fsA;
uniform float fsB;
uniform float beA;
uniform float beB;
#ifdef BRIGHT_EYE_EXTRA_MASK
#define DIFF_FACTOR 3.0
#define BRIGHT_SQUARE_FACTOR (-0.3543)
#define BRIGHT_FACTOR 1.354
#define SHADOW_SQUARE_FACTOR 0.3401
#define SHADOW_FACTOR 0.6599
#else
uniform float fsL;
uniform float beC;
uniform float beD;
uniform float beE;
uniform float beF;
#define DIFF_FACTOR fsL
#define BRIGHT_SQUARE_FACTOR beC
#define BRIGHT_FACTOR beD
#define SHADOW_SQUARE_FACTOR beE
#define SHADOW_FACTOR beF
#endif
void main() {
  vec3 c = texture2D(dF, v_texcoord).rgb;
  vec3 m = texture2D(aa, v_mask_texcoord).rgb;
  float e = ExtraMaskValue();
  vec3 result = c;
  if (m.g > 0.01 && e > 0.0) {
    vec3 sum = vec3(0.0);
    for (int j = -2; j <= 2; ++j) {
      for (int i = -2; i <= 2; ++i) sum += FrameAt(vec2(float(i) * fsA, float(j) * fsB));
    }
    vec3 l = sum * 0.04;
    l = clamp(l + (c - l) * DIFF_FACTOR, 0.0, 1.0);
    l = max(c, l);
    vec3 c1 = mix(c, l, beA * m.g * e);
    vec3 c2 = mix(c1, clamp(c1 * c1 * BRIGHT_SQUARE_FACTOR + c1 * BRIGHT_FACTOR, 0.0, 1.0),
                  m.b * beB * e);
    result = mix(c2, clamp(c1 * c1 * SHADOW_SQUARE_FACTOR + c1 * SHADOW_FACTOR, 0.0, 1.0),
                 m.r * beB * e);
  }
  gl_FragColor = vec4(result, 1.0);
}
