// The shared part of the foggy process passes: the destination pixel (framebuffer fetch in
// the form the GPU offers, else the source texture), the gate on one colour channel, the
// flatness from the local variance and the clamped green-channel detail.
// Compacted names: dF s_src_texture, fgA s_meanblur_texture, fgB s_var_texture, fgH
// u_blur_padding_val, fgI u_padding_val, fgJ u_expand_factor, fgK u_var_padding_factor, fgL
// u_sharpness_alpha, fgM u_sharpness_factor, fgN u_weight_mix_alpha, fsJ u_diff_minthreshold, fsK
// u_diff_maxthreshold.
#include "FragmentFetch_include.glsl"
#if defined(CHANNEL_B)
#define FOGGY_CHANNEL(c) ((c).b)
#elif defined(CHANNEL_G)
#define FOGGY_CHANNEL(c) ((c).g)
#else
#define FOGGY_CHANNEL(c) ((c).r)
#endif
varying vec2 v_texcoord;
#ifndef FRAMEBUFFER_FETCH
uniform sampler2D dF;
#endif
uniform sampler2D fgA;
uniform sampler2D fgB;
uniform float fgH;
uniform float fgI;
uniform float fgJ;
uniform float fgK;
uniform float fgN;
uniform float fgM;
uniform float fgL;
uniform float fsJ;
uniform float fsK;

vec4 FoggyDestination() {
#ifdef FRAMEBUFFER_FETCH
  return LAST_FRAG_COLOR;
#else
  return texture2D(dF, v_texcoord);
#endif
}

// 0 for dark pixels, rising to 1 as the channel brightens, capped by the reference's channel.
float FoggyGate(vec3 p, vec3 q) {
  return clamp((min(FOGGY_CHANNEL(p), FOGGY_CHANNEL(q) + fgH) + fgI) *
                   fgJ,
               0.0, 1.0);
}

// 1 where the local variance is 0, falling towards 0 as it grows.
float FoggyFlatness(vec3 v) {
  float t = (v.r + v.g + v.b) * 0.3333;
  return 1.0 - t / (t + fgK);
}

// x with the green detail of p against q added, mixed in by `alpha`.
vec3 FoggySharpen(vec3 x, vec3 p, vec3 q, float alpha) {
  float u = clamp(fgM * (p.g - q.g), fsJ, fsK);
  return mix(x, clamp(x + vec3(u), 0.0, 1.0), alpha);
}
