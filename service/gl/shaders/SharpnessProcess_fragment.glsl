// Unsharp mask with a noise threshold: the detail of the reduced copy (copy minus its blur),
// shrunk toward zero by the threshold and amplified, is added to the frame and mixed in by the
// strength; alpha 1. Both reduced textures are read at the frame's normalised coordinate.
// Compacted names: j s_texture, tA s_base_texture, tB s_blur_texture, dE u_alpha,
// bD u_threshold, tC u_factor.
#include "FragmentFetch_include.glsl"
varying vec2 v_texcoord;
uniform sampler2D tA;
uniform sampler2D tB;
uniform float dE;
uniform float bD;
uniform float tC;
#ifndef FRAMEBUFFER_FETCH
uniform sampler2D j;
#endif
void main() {
#ifdef FRAMEBUFFER_FETCH
  vec4 c = LAST_FRAG_COLOR;
#else
  vec4 c = texture2D(j, v_texcoord);
#endif
  vec3 detail = texture2D(tA, v_texcoord).rgb - texture2D(tB, v_texcoord).rgb;
  detail = max(detail - bD, 0.0) - max(-detail - bD, 0.0);
  vec3 sharpened = clamp(c.rgb + tC * detail, 0.0, 1.0);
  gl_FragColor = vec4(mix(c.rgb, sharpened, dE), 1.0);
}
