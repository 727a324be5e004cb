// The body of the image-based-light fragment stages: a physically based material (base
// colour, roughness, metallic, occlusion, reflectance, bump) lit by a prefiltered environment
// panorama with a split-sum DFG table and spherical-harmonic or mapped irradiance, optionally
// by direction lights with a clear coat, with a glitter layer and an opacity texture. Colours
// are taken to linear light with a power of 2.2 and back at the end.
// The including stage defines IBL_DIRECTION_LIGHTS (the lit forms) and IBL_MULTI_SCATTER (the
// multi-scatter specular with its energy compensation); the define list selects the rest.
// Compacted names: D s_bump_texture, i s_prefiltered_env_map, Q s_dfg_texture,
// c s_diffuse_texture, O u_paramTexture, R s_roughness_texture, h s_metallic_texture,
// I s_ao_texture, H s_irradiance_map, W s_rainbow_texture, X s_glittermask_texture,
// C s_opacity_texture, G u_bumpTextureAlpha, A u_baseColor, a u_roughness, F u_matallic,
// l u_ao, L u_aoTextureAlpha, S u_reflectance, J u_iblSH, E u_envMapRotate,
// K u_fIBLLuminance, T u_directionLight, U u_directionColor, V u_light_specular_alpha,
// B u_clearCoatRoughness, e u_clearCoat, Y u_glitterScale, Z u_glitterDepth,
// _ u_glitterIntensity, b u_viewPos.
#include "FragmentFetch_include.glsl"

#ifndef IBL_DIRECTION_LIGHTS
#undef CLEAR_COAT
#endif

const float kPi = 3.1415926;

varying vec3 v_world_position;
varying vec2 v_texcoord;
varying vec3 v_normal;
varying vec3 v_tangent;
varying vec3 v_binormal;

uniform sampler2D D;
uniform sampler2D i;
uniform sampler2D Q;
#ifdef DIFFUSE_TEX
uniform sampler2D c;
#else
uniform vec4 A;
#endif
#ifdef PBR_TEX
uniform sampler2D O;
#else
#ifdef ROUGHNESS_TEX
uniform sampler2D R;
#else
uniform float a;
#endif
#ifdef METALLIC_TEX
uniform sampler2D h;
#else
uniform float F;
#endif
uniform float l;
#ifdef AO_TEX
uniform sampler2D I;
uniform float L;
#endif
#endif
#ifdef NEED_IRRADIANCE
uniform sampler2D H;
#else
uniform vec3 J[9];
#endif
#ifdef NEED_GLITTER
uniform sampler2D W;
uniform sampler2D X;
uniform vec3 Y;
uniform vec3 Z;
uniform float _;
#endif
#ifdef OPACITY_TEX
uniform sampler2D C;
#endif
uniform float G;
uniform float S;
uniform float E;
uniform float K;
uniform vec3 b;
#ifdef IBL_DIRECTION_LIGHTS
#ifndef DIRECTION_LIGHT_NUM
#define DIRECTION_LIGHT_NUM 1
#endif
uniform vec3 T[DIRECTION_LIGHT_NUM];
uniform vec4 U[DIRECTION_LIGHT_NUM];
uniform float V;
#ifdef CLEAR_COAT
uniform float B;
uniform float e;
#endif
#endif

#ifdef NEED_GLITTER
#include "ImageBasedLightNoise_include.glsl"
#endif

// The panorama coordinate of a direction: longitude over [0, 1) turned by the environment
// rotation (degrees), latitude from the top. The direction is taken as unit length.
vec2 PanoramaCoord(vec3 direction) {
  vec3 d = normalize(direction);
  float horizontal = max(sqrt(d.x * d.x + d.z * d.z), 1e-20);
  float longitude = sign(d.x) * acos(clamp(-d.z / horizontal, -1.0, 1.0));
  float u = (longitude - 0.5 * kPi) / (2.0 * kPi);
  float v = acos(clamp(d.y, -1.0, 1.0)) / kPi;
#ifdef FLIP_PANO_TEXCOORD
  v = 1.0 - v;
#endif
  return vec2(fract(u + E / 360.0), v);
}

#ifdef IBL_DIRECTION_LIGHTS
float Distribution(float noh, float alpha) {
  float alpha2 = alpha * alpha;
  float d = (noh * alpha2 - noh) * noh + 1.0;
  return alpha2 / (kPi * d * d);
}
#endif

#ifdef NEED_GLITTER
float GlitterLayer(vec3 point, vec3 view, float scale, float depth, float lo, float hi) {
  vec3 scaled = point * 10.0 * scale;
  return smoothstep(lo, hi, SimplexNoise(scaled + view * depth) * SimplexNoise(scaled));
}
#endif

void main() {
  vec2 uv = v_texcoord;
  // 1. Base colour, to linear light.
#ifdef DIFFUSE_TEX
  vec4 base = texture2D(c, uv);
#else
  vec4 base = A;
#endif
  base.rgb = pow(max(base.rgb, vec3(0.0)), vec3(2.2));

  // 2. Roughness, metallic and occlusion.
#ifdef PBR_TEX
  vec3 params = texture2D(O, uv).rgb;
  float roughness = params.r;
  float metallic = params.g;
  float occlusion = params.b;
#else
#ifdef ROUGHNESS_TEX
  float roughness = texture2D(R, uv).r;
#else
  float roughness = a;
#endif
#ifdef METALLIC_TEX
  float metallic = texture2D(h, uv).r;
#else
  float metallic = F;
#endif
  float occlusion = l;
#ifdef AO_TEX
  occlusion = l * (1.0 - L) + L * texture2D(I, uv).r;
#endif
#endif
  roughness = clamp(roughness, 0.089, 1.0);

  // 3. Diffuse and specular colours.
  vec3 diffuseColor = (1.0 - metallic) * base.rgb;
  vec3 f0 = 0.16 * S * S * (1.0 - metallic) + base.rgb * metallic;

  // 4. View vector; 5. the bump-mapped normal.
  vec3 position = v_world_position;
  vec3 viewDir = normalize(b - position);
  viewDir.y = -viewDir.y;
  vec3 geometric = normalize(v_normal);
  mat3 tangentFrame = mat3(normalize(v_tangent), normalize(v_binormal), geometric);
  vec3 bumped = tangentFrame * (2.0 * texture2D(D, uv).rgb - 1.0);
  vec3 normal = mix(geometric, bumped, G);
  normal.y = -normal.y;

  // 6. The split-sum table; 7. energy compensation.
  float nov = abs(dot(normal, viewDir)) + 0.00001;
  vec2 dfg = texture2D(Q, vec2(nov, roughness)).rg;
#ifdef IBL_MULTI_SCATTER
  vec3 energy = 1.0 + f0 * (1.0 / dfg.y - 1.0);
#else
  vec3 energy = vec3(1.0);
#endif

  vec3 color = vec3(0.0);
  // 8. Direction lights.
#ifdef IBL_DIRECTION_LIGHTS
  float alpha = roughness * roughness;
  vec3 direct = vec3(0.0);
  for (int k = 0; k < DIRECTION_LIGHT_NUM; ++k) {
    vec3 lightDir = normalize(-T[k]);
    float nol = clamp(dot(normal, lightDir), 0.0, 1.0);
    vec3 halfDir = normalize(viewDir + lightDir);
    float noh = clamp(dot(normal, halfDir), 0.0, 1.0);
    float loh = clamp(dot(lightDir, halfDir), 0.0, 1.0);
    float distribution = Distribution(noh, alpha);
    vec3 fresnel = f0 + (1.0 - f0) * pow(1.0 - loh, 5.0);
    float visibility = 0.5 / mix(2.0 * nol * nov, nol + nov, alpha);
    vec3 specular = distribution * visibility * fresnel * V;
    vec3 diffuse = diffuseColor / kPi;
#ifdef CLEAR_COAT
    float coatRoughness = mix(0.089, 0.6, B);
    float coatFresnel = (0.04 + 0.96 * pow(1.0 - loh, 5.0)) * e;
    float coat = Distribution(noh, coatRoughness * coatRoughness) * 0.25 / (loh * loh) *
                 coatFresnel * V;
    vec3 lit = (diffuse + specular * energy * (1.0 - coatFresnel)) * (1.0 - coatFresnel) + coat;
#else
    vec3 lit = diffuse + specular * energy;
#endif
    direct += lit * (U[k].rgb * U[k].a) * nol;
  }
  color += occlusion * direct;
#endif

  // 9. Image-based light.
  vec3 reflected = reflect(-viewDir, normal);
  float a2 = roughness * roughness;
  vec3 lookup = mix(normal, reflected, (1.0 - a2) * (sqrt(1.0 - a2) + a2));
  float specularOcclusion =
      clamp(pow(nov + occlusion, exp2(-16.0 * roughness - 1.0)) - 1.0 + occlusion, 0.0, 1.0);
#ifdef NEED_IRRADIANCE
  vec3 irradiance = texture2D(H, PanoramaCoord(normal)).rgb;
#else
  float x = normal.x;
  float y = normal.y;
  float z = normal.z;
  vec3 irradiance = max(J[0] + J[1] * y + J[2] * z + J[3] * x + J[4] * (x * y) +
                            J[5] * (y * z) + J[6] * (3.0 * z * z - 1.0) + J[7] * (x * z) +
                            J[8] * (x * x - y * y),
                        vec3(0.0));
#endif
  vec3 radiance = texture2D(i, PanoramaCoord(lookup)).rgb;
#ifdef IBL_MULTI_SCATTER
  vec3 specularIbl = (dfg.x + (dfg.y - dfg.x) * f0) * radiance;
#else
  vec3 specularIbl = (f0 * dfg.x + dfg.y) * radiance;
#endif
  specularIbl *= specularOcclusion * energy;
  // 10.
  color += (diffuseColor * irradiance * occlusion + specularIbl) * K;

  // 11. Glitter, screened over the colour where the mask is.
#ifdef NEED_GLITTER
  vec3 glitterView = normalize(viewDir - position);
  vec3 glitterPoint = position * vec3(0.01, 0.02, 0.01);
  float layerA = GlitterLayer(glitterPoint, glitterView, Y.y, Z.y, 0.2, 0.8);
  float layerB = GlitterLayer(glitterPoint, glitterView, Y.z, Z.z, 0.3, 0.7);
  vec3 sparkle = (2.5 * layerA + 5.0 * layerB) *
                 texture2D(W, 0.5 * reflect(-glitterView, normal).xy + 0.5).rgb;
  vec3 glitter = _ * occlusion * sparkle;
  vec3 screen = 1.0 - (1.0 - color) * (1.0 - glitter);
  color = mix(color, screen, texture2D(X, uv).r);
#endif

  // 12. Back from linear light; the alpha of the base colour and the opacity texture.
  float alphaOut = base.a;
#ifdef OPACITY_TEX
  alphaOut *= texture2D(C, uv).r;
#endif
  gl_FragColor = vec4(pow(max(color, vec3(0.0)), vec3(1.0 / 2.2)), alphaOut);
}
