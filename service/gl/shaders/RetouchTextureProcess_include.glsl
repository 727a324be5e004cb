// Shared part of the texture retouch process programs: the frame colour (fetched from the
// target when the GPU offers it, else sampled), the guided smoothing by the averaged
// coefficients and the clamped unsharp term against the blurred copy. Compacted names:
// dF s_src_texture, wG u_degree, tF u_sharpen_degree, fsL u_diff_factor,
// fsJ u_diff_minthreshold, fsK u_diff_maxthreshold, ftD s_guideblur_texture,
// fgA s_meanblur_texture, ftE u_sharpen_coord_offset.
#include "FragmentFetch_include.glsl"
varying vec2 v_texcoord;
#ifndef FRAMEBUFFER_FETCH
uniform sampler2D dF;
#endif
uniform sampler2D ftD;
uniform sampler2D fgA;
uniform float wG;
uniform float tF;
uniform float fsL;
uniform vec2 ftE;
uniform float fsJ;
uniform float fsK;
vec4 TextureFrameColor() {
#ifdef FRAMEBUFFER_FETCH
  return LAST_FRAG_COLOR;
#else
  return texture2D(dF, v_texcoord);
#endif
}
// `c` smoothed and sharpened with the weight `m`; opaque.
vec4 TextureRetouch(vec3 c, float m) {
  vec4 k = texture2D(ftD, v_texcoord);
  vec3 smoothed = k.a * c + k.rgb;
  c = mix(c, smoothed, wG * m);
  if (tF > 0.0) {
    vec2 o = ftE;
    vec3 blurred = 0.25 * (texture2D(fgA, v_texcoord + vec2(-o.x, -o.y)).rgb +
                           texture2D(fgA, v_texcoord + vec2(o.x, -o.y)).rgb +
                           texture2D(fgA, v_texcoord + vec2(-o.x, o.y)).rgb +
                           texture2D(fgA, v_texcoord + vec2(o.x, o.y)).rgb);
    c += clamp(tF * m * fsL * (c - blurred), vec3(fsJ), vec3(fsK));
  }
  return vec4(c, 1.0);
}
