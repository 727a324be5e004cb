// High/low-frequency retouch over the whole canvas: the blur layers and the skin mask are
// sampled at the canvas's normalised coordinate (reduced layers are stretched), the frame is
// read through framebuffer fetch when the GPU offers it, else from the source texture.
// Compacted names: dF s_src_texture, hfA s_gauss_texture, hfB s_median_texture,
// fgF s_skinmask_texture (and those of the shared core).
#include "FragmentFetch_include.glsl"
varying vec2 v_texcoord;
#ifndef FRAMEBUFFER_FETCH
uniform sampler2D dF;
#endif
uniform sampler2D hfA;
uniform sampler2D hfB;
uniform sampler2D fgF;
#include "RetouchHLFreqProcess_include.glsl"
void main() {
#ifdef FRAMEBUFFER_FETCH
  vec4 src = LAST_FRAG_COLOR;
#else
  vec4 src = texture2D(dF, v_texcoord);
#endif
  float k = texture2D(fgF, v_texcoord).r;
  if (k <= 0.001) {
    gl_FragColor = src;
    return;
  }
  vec3 M = texture2D(hfB, v_texcoord).rgb;
  vec3 G = texture2D(hfA, v_texcoord).rgb;
  vec3 R = RetouchHLFreq(src.rgb, M, G, k);
  gl_FragColor = vec4(mix(src.rgb, R, k), 1.0);
}
