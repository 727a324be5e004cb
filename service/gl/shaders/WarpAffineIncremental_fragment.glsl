// Incremental affine warp: per channel the maximum of what the target holds and the warped
// reference, so that warped pieces accumulate. The target is read through framebuffer fetch
// in the form the GPU offers, else from the source texture. Compacted names: wA u_inv_trans,
// wB u_default_color, wC s_ref_texture, j s_texture.
#include "FragmentFetch_include.glsl"
varying vec2 v_texcoord;
uniform mat3 wA;
uniform vec4 wB;
uniform sampler2D wC;
#ifndef FRAMEBUFFER_FETCH
uniform sampler2D j;
#endif
void main() {
  vec3 b = wA * vec3(v_texcoord, 1.0);
  vec2 m = b.xy / b.z;
  bool inside = m.x >= 0.0 && m.x <= 1.0 && m.y >= 0.0 && m.y <= 1.0;
  vec4 warped = inside ? texture2D(wC, m) : wB;
#ifdef FRAMEBUFFER_FETCH
  vec4 current = LAST_FRAG_COLOR;
#else
  vec4 current = texture2D(j, v_texcoord);
#endif
  gl_FragColor = max(current, warped);
}
