// Luma to alpha: the colour kept, its BT.601 luma written into alpha (the input alpha is
// dropped). The colour is fetched from the target when the GPU offers it, else sampled.
// Compacted names: j s_texture.
#include "FragmentFetch_include.glsl"
#ifdef FRAMEBUFFER_FETCH
void main() {
  vec4 c = LAST_FRAG_COLOR;
  gl_FragColor = vec4(c.rgb, 0.2989 * c.r + 0.587 * c.g + 0.114 * c.b);
}
#else
varying vec2 v_texcoord;
uniform sampler2D j;
void main() {
  vec4 c = texture2D(j, v_texcoord);
  gl_FragColor = vec4(c.rgb, 0.2989 * c.r + 0.587 * c.g + 0.114 * c.b);
}
#endif
