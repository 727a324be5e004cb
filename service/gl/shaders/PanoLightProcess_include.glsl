// The lighting of both relighting programs. From the frame colour d and the decoded normal e
// (2 * texel - 1, not renormalised): the diffuse sum L of the DIRECTIONAL_LIGHT_COUNT lights
// (with ENABLE_DIRECTIONAL_LIGHT), the shadow ratio v = smoothstep(min, max, luma(L)) floored
// by the threshold, the light colour B = L + base colour, t = BlendLayer(d * v, B) by the blend
// mode define, and mix(d, t, strength); the DEBUG_ defines show e, B or v instead. Compacted
// names: f s_src_texture, i u_dir_light_pos, j u_dir_light_color, k u_base_color, l u_degree,
// m u_shadow_min_val, n u_shadow_max_val, o u_shadow_threshold.
#include "FragmentFetch_include.glsl"
varying vec2 v_texcoord;
#ifndef FRAMEBUFFER_FETCH
uniform sampler2D f;
#endif
#ifdef ENABLE_DIRECTIONAL_LIGHT
uniform vec3 i[DIRECTIONAL_LIGHT_COUNT];
uniform vec3 j[DIRECTIONAL_LIGHT_COUNT];
#endif
uniform vec3 k;
uniform float l;
uniform float m;
uniform float n;
uniform float o;

#include "BlendModes_include.glsl"

vec4 PanoLightFrameColor() {
#ifdef FRAMEBUFFER_FETCH
  return LAST_FRAG_COLOR;
#else
  return texture2D(f, v_texcoord);
#endif
}

vec3 PanoLightResult(vec3 d, vec3 e, float strength) {
  vec3 diffuse = vec3(0.0);
#ifdef ENABLE_DIRECTIONAL_LIGHT
  for (int idx = 0; idx < DIRECTIONAL_LIGHT_COUNT; ++idx) {
    diffuse += max(dot(e, i[idx]), 0.0) * j[idx];
  }
#endif
  float v = smoothstep(m, n, dot(diffuse, vec3(0.299, 0.587, 0.114)));
  v = v * (1.0 - o) + o;
  vec3 light = diffuse + k;
  vec3 result = mix(d, BlendLayer(d * v, light), strength);
#if defined(DEBUG_NORMAL)
  result = e;
#elif defined(DEBUG_DIFF_COLOR)
  result = light;
#elif defined(DEBUG_SHADOW_RATIO)
  result = vec3(v);
#endif
  return result;
}
