// Foggy process driven by masks and a per-pixel degree map: the skin-weighted mean smooths
// skin by the face mask's green channel (raised to a floor that falls with the degree), the
// face mask's blue channel excludes areas, its red channel pulls feature regions towards the
// plain mean; the skin and protection masks limit all of it; alpha 1.
// Compacted names: fgA s_meanblur_texture, fgB s_var_texture, fgC s_indianmolemask_texture, fgD
// s_meanblur_withmask_texture, fgE s_degree_texture, fgF s_skinmask_texture, fgG
// s_facemask_texture, fgL u_sharpness_alpha, fgN u_weight_mix_alpha, fgO u_degree_factor, fgP
// u_degree_padding_val, fgQ u_feature_region_factor.
#include "RetouchFoggyProcess_include.glsl"
uniform sampler2D fgD;
uniform sampler2D fgE;
uniform sampler2D fgF;
uniform sampler2D fgG;
uniform sampler2D fgC;
uniform float fgO;
uniform float fgP;
uniform float fgQ;
void main() {
  vec3 p = FoggyDestination().rgb;
  float k = texture2D(fgF, v_texcoord).r *
            texture2D(fgC, v_texcoord).r;
  if (k <= 0.0) {
    gl_FragColor = vec4(p, 1.0);
    return;
  }
  vec3 m = texture2D(fgA, v_texcoord).rgb;
  float degree = texture2D(fgE, v_texcoord).r;
  vec3 x = p;
  if (degree > 0.0) {
    vec3 mm = texture2D(fgD, v_texcoord).rgb;
    vec3 v = texture2D(fgB, v_texcoord).rgb;
    vec4 q = texture2D(fgG, v_texcoord);
    float i = min(max(q.g, k * (fgO * degree + fgP)), k);
    float l = max(i, FoggyGate(p, mm));
    float n = mix(i, FoggyFlatness(v), fgN);
    x = mix(p, mm, n * l * degree * (1.0 - q.b));
    x = mix(x, m, q.r * fgQ * degree);
    x = mix(p, x, k);
  }
  float r = fgL * degree * k;
  if (r > 0.0) x = FoggySharpen(x, p, m, r);
  gl_FragColor = vec4(x, 1.0);
}
