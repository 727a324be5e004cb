// Foggy process of one face: as the whole-frame pass, weighted by the face mask's green
// channel times the protection mask's red channel; pixels of weight 0 stay as they are.
// Compacted names: wG u_degree, aa s_mask_texture, fgA s_meanblur_texture, fgB s_var_texture, fgC
// s_indianmolemask_texture, fgL u_sharpness_alpha, fgN u_weight_mix_alpha.
#include "RetouchFoggyProcess_include.glsl"
uniform float wG;
uniform sampler2D aa;
uniform sampler2D fgC;
void main() {
  vec3 p = FoggyDestination().rgb;
  float k = texture2D(aa, v_texcoord).g * texture2D(fgC, v_texcoord).r;
  if (k <= 0.0) {
    gl_FragColor = vec4(p, 1.0);
    return;
  }
  vec3 m = texture2D(fgA, v_texcoord).rgb;
  vec3 v = texture2D(fgB, v_texcoord).rgb;
  float w = mix(1.0, FoggyFlatness(v), fgN) * FoggyGate(p, m) * wG * k;
  vec3 x = mix(p, m, w);
  if (fgL > 0.0) x = FoggySharpen(x, p, m, fgL * k);
  gl_FragColor = vec4(x, 1.0);
}
