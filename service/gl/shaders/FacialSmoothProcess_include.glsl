// The common start of the facial smoothing process fragments: the frame colour d (the last
// fragment colour with fetch, else the frame texture), and at the ROI coordinate the
// face-region mask n, the skin weight, the median layer and the smoothed layer. Compacted
// names: dF s_src_texture, fsD s_roi_skinmask_texture, fsE s_roi_mask_texture,
// fsF s_roi_new_baselayer_texture, fsG s_roi_baselayer_texture.
#include "FragmentFetch_include.glsl"
varying vec2 v_roi_texcoord;
#ifndef FRAMEBUFFER_FETCH
varying vec2 v_texcoord;
uniform sampler2D dF;
#endif
uniform sampler2D fsD;
uniform sampler2D fsE;
uniform sampler2D fsF;
uniform sampler2D fsG;
vec4 FrameColor() {
#ifdef FRAMEBUFFER_FETCH
  return LAST_FRAG_COLOR;
#else
  return texture2D(dF, v_texcoord);
#endif
}
