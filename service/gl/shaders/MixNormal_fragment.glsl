// Strength mix: the frame blended with its smoothed copy by the degree, opaque. The frame is
// read through framebuffer fetch in the form the GPU offers, else from the source texture;
// the smoothed copy is sampled at the same normalised coordinate, so a smaller one is
// stretched over the canvas. Compacted names: j s_texture, wC s_ref_texture, wG u_degree.
#include "FragmentFetch_include.glsl"
varying vec2 v_texcoord;
uniform sampler2D wC;
uniform float wG;
#ifndef FRAMEBUFFER_FETCH
uniform sampler2D j;
#endif
void main() {
#ifdef FRAMEBUFFER_FETCH
  vec4 d = LAST_FRAG_COLOR;
#else
  vec4 d = texture2D(j, v_texcoord);
#endif
  vec4 r = texture2D(wC, v_texcoord);
  gl_FragColor = vec4(mix(d.rgb, r.rgb, wG), 1.0);
}
