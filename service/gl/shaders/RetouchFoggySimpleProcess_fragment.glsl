// Foggy process over the whole frame: each pixel pulled towards its local mean by the
// flatness, the gate and the degree, then optionally sharpened; alpha 1.
// Compacted names: wG u_degree, fgA s_meanblur_texture, fgB s_var_texture, fgL u_sharpness_alpha,
// fgN u_weight_mix_alpha.
#include "RetouchFoggyProcess_include.glsl"
uniform float wG;
void main() {
  vec3 p = FoggyDestination().rgb;
  vec3 m = texture2D(fgA, v_texcoord).rgb;
  vec3 v = texture2D(fgB, v_texcoord).rgb;
  float w = mix(1.0, FoggyFlatness(v), fgN) * FoggyGate(p, m) * wG;
  vec3 x = mix(p, m, w);
  if (fgL > 0.0) x = FoggySharpen(x, p, m, fgL);
  gl_FragColor = vec4(x, 1.0);
}
