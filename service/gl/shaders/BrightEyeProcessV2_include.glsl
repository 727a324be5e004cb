// Second bright-eye fragment: where the eye mask's red exceeds 0.01 (and the extra value is
// above 0) each channel goes through the eye curve (256 x 1, read at (x, 0.5)), mixed in by
// the luma; with BRIGHT_EYE_PUPIL the pupil mask blends towards the pupil curve. A 3 x 3
// Gaussian high-pass, cut by the threshold, then sharpens. Compacted names:
// beA u_eye_bright_alpha, beG u_width_offset, beH u_height_offset, beI u_sharpeness_alpha,
// beJ u_sharpeness_threshold, beK u_sharpeness_factor, beL s_lut_texture,
// beM s_pupil_mask_texture, beN s_pupil_lut_texture.
#include "BrightEyeProcessFrame_include.glsl"
uniform sampler2D beL;
uniform float beA;
uniform float beG;
uniform float beH;
uniform float beI;
uniform float beJ;
uniform float beK;
#ifdef BRIGHT_EYE_PUPIL
uniform sampler2D beM;
uniform sampler2D beN;
#endif
vec3 Curve(sampler2D lut, vec3 c) {
  return vec3(texture2D(lut, vec2(c.r, 0.5)).r, texture2D(lut, vec2(c.g, 0.5)).g,
              texture2D(lut, vec2(c.b, 0.5)).b);
}
void main() {
  vec3 c = texture2D(dF, v_texcoord).rgb;
  vec3 m = texture2D(aa, v_mask_texcoord).rgb;
  float e = ExtraMaskValue();
  vec3 s = c;
  if (m.r > 0.01 && e > 0.0) {
    float y = dot(c, vec3(0.298912, 0.586611, 0.114478));
#ifdef BRIGHT_EYE_PUPIL
    float p = texture2D(beM, v_mask_texcoord).r;
    s = mix(mix(c, Curve(beL, c), y), mix(c, Curve(beN, c), y), p);
    s = mix(c, s, beA * m.g * e);
    float sharpWeight = beI * m.r * p * e;
#else
    s = mix(c, Curve(beL, c), y);
    s = mix(c, s, beA * m.r * e);
    float sharpWeight = beI * m.r * e;
#endif
    if (beI > 0.0) {
      vec2 dx = vec2(beG, 0.0);
      vec2 dy = vec2(0.0, beH);
      vec3 edges = FrameAt(-dx) + FrameAt(dx) + FrameAt(-dy) + FrameAt(dy);
      vec3 corners = FrameAt(-dx - dy) + FrameAt(dx - dy) + FrameAt(-dx + dy) + FrameAt(dx + dy);
      vec3 d = c - (c * 0.25 + edges * 0.125 + corners * 0.0625);
      d = max(d - beJ, 0.0) - max(-d - beJ, 0.0);
      s = mix(s, clamp(s + beK * d, 0.0, 1.0), sharpWeight);
    }
  }
  gl_FragColor = vec4(s, 1.0);
}
