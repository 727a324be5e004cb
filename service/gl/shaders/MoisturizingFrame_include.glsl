// Shared prologue of the moisturising programs: the current pixel, fetched from the target
// when the GPU offers it, else sampled from the source. Compacted names: j s_texture.
#include "FragmentFetch_include.glsl"
varying vec2 v_texcoord;
#ifndef FRAMEBUFFER_FETCH
uniform sampler2D j;
#endif
vec4 MoisturizingFrameColor() {
#ifdef FRAMEBUFFER_FETCH
  return LAST_FRAG_COLOR;
#else
  return texture2D(j, v_texcoord);
#endif
}
