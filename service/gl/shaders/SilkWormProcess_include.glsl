// Fragment stage of the silkworm programs. From the frame colour F (framebuffer fetch or the
// frame copy) and the material mask texel N: kn = N[normal channel] * u_alpha * t and
// kg = N[gamma channel] * u_alpha * t, t the extra mask's value by EXTRA_MASK_VALUE (defined
// before this text) with SILK_WORM_EXTRA_MASK, else 1. Above 0.01 each mixes in F scaled by
// the normal factor, then F raised to the gamma factor; the frame's alpha is kept. Compacted
// names: d s_src_texture, m s_mask_texture, q s_extra_mask_texture, c u_alpha,
// s u_normal_factor, v u_gamma_factor.
#include "FragmentFetch_include.glsl"
#ifndef EXTRA_MASK_VALUE
#define EXTRA_MASK_VALUE(x) ((x).r)
#endif
#if defined(NORMAL_ENHANCE_CHANNEL_A)
#define NORMAL_ENHANCE_VALUE(x) ((x).a)
#elif defined(NORMAL_ENHANCE_CHANNEL_B)
#define NORMAL_ENHANCE_VALUE(x) ((x).b)
#elif defined(NORMAL_ENHANCE_CHANNEL_G)
#define NORMAL_ENHANCE_VALUE(x) ((x).g)
#else
#define NORMAL_ENHANCE_VALUE(x) ((x).r)
#endif
#if defined(GAMMA_ENHANCE_CHANNEL_A)
#define GAMMA_ENHANCE_VALUE(x) ((x).a)
#elif defined(GAMMA_ENHANCE_CHANNEL_B)
#define GAMMA_ENHANCE_VALUE(x) ((x).b)
#elif defined(GAMMA_ENHANCE_CHANNEL_G)
#define GAMMA_ENHANCE_VALUE(x) ((x).g)
#else
#define GAMMA_ENHANCE_VALUE(x) ((x).r)
#endif
varying vec2 v_mask_texcoord;
#ifndef FRAMEBUFFER_FETCH
varying vec2 v_texcoord;
uniform sampler2D d;
#endif
uniform sampler2D m;
#ifdef SILK_WORM_EXTRA_MASK
varying vec2 v_extra_mask_texcoord;
uniform sampler2D q;
#endif
uniform float c;
uniform float s;
uniform vec3 v;
void main() {
#ifdef FRAMEBUFFER_FETCH
  vec4 frame = LAST_FRAG_COLOR;
#else
  vec4 frame = texture2D(d, v_texcoord);
#endif
  vec4 mask = texture2D(m, v_mask_texcoord);
#ifdef SILK_WORM_EXTRA_MASK
  float extra = EXTRA_MASK_VALUE(texture2D(q, v_extra_mask_texcoord));
#else
  float extra = 1.0;
#endif
  float kn = NORMAL_ENHANCE_VALUE(mask) * c * extra;
  float kg = GAMMA_ENHANCE_VALUE(mask) * c * extra;
  vec4 result = frame;
  if (kn > 0.01) result.rgb = mix(result.rgb, frame.rgb * s, kn);
  if (kg > 0.01) result.rgb = mix(result.rgb, pow(max(frame.rgb, vec3(0.0)), v), kg);
  gl_FragColor = result;
}
