// The common start of the bright-eye fragments: the frame colour, the eye mask and, with
// BRIGHT_EYE_EXTRA_MASK, the extra mask's value (its channel chosen by EXTRA_MASK_VALUE,
// defined before this text; red without it). Compacted names: dF s_src_texture,
// aa s_mask_texture, dH s_extra_mask_texture.
#include "FragmentFetch_include.glsl"
#ifndef EXTRA_MASK_VALUE
#define EXTRA_MASK_VALUE(t) ((t).r)
#endif
varying vec2 v_texcoord;
varying vec2 v_mask_texcoord;
uniform sampler2D dF;
uniform sampler2D aa;
#ifdef BRIGHT_EYE_EXTRA_MASK
varying vec2 v_extra_mask_texcoord;
uniform sampler2D dH;
float ExtraMaskValue() { return EXTRA_MASK_VALUE(texture2D(dH, v_extra_mask_texcoord)); }
#else
float ExtraMaskValue() { return 1.0; }
#endif
vec3 FrameAt(vec2 offset) { return texture2D(dF, v_texcoord + offset).rgb; }
