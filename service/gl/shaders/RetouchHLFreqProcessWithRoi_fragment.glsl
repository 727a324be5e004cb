// High/low-frequency retouch of one face's rectangle. The blur layers and masks are at region
// size: the face mask's red says where to retouch and its green how much spot removal
// applies; the mole mask (whole-frame coordinate) protects from both.
// Compacted names: dF s_src_texture, hsH s_roi_facemask_texture, fsD s_roi_skinmask_texture,
// hfD s_roi_gauss_texture, hfE s_roi_median_texture, fgC s_indianmolemask_texture (and those
// of the shared core).
#include "FragmentFetch_include.glsl"
varying vec2 v_texcoord;
varying vec2 v_roi_texcoord;
uniform sampler2D dF;
uniform sampler2D hsH;
uniform sampler2D fsD;
uniform sampler2D hfD;
uniform sampler2D hfE;
uniform sampler2D fgC;
#include "RetouchHLFreqProcess_include.glsl"
void main() {
  vec4 src = texture2D(dF, v_texcoord);
  vec3 F = texture2D(hsH, v_roi_texcoord).rgb * texture2D(fgC, v_texcoord).r;
  if (F.r <= 0.001) {
    gl_FragColor = src;
    return;
  }
  vec3 M = texture2D(hfE, v_roi_texcoord).rgb;
  vec3 G = texture2D(hfD, v_roi_texcoord).rgb;
  vec3 R = RetouchHLFreq(src.rgb, M, G, F.g);
  float k = texture2D(fsD, v_roi_texcoord).r * F.r;
  gl_FragColor = vec4(mix(src.rgb, R, k), 1.0);
}
