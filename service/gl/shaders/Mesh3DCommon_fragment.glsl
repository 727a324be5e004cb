// The fragment stage of the 3D mesh program: the textured (or background) colour, lit by
// ambient and diffuse light, with Phong or Cook-Torrance specular, a Fresnel highlight, a
// cube-map or sphere-map reflection with its Fresnel mix, then a blend over the background.
// Compacted names: K u_cameraPosition, N u_directionalLightDirection,
// O u_directionalLightColor, P u_sourceTexture, Q u_diffuseTexture, R u_modelColor,
// S u_useSourceTexture, T u_textureSize, U u_fOpacity, V u_ambientColor,
// W u_reflectionFactor, X u_EMCubeTexture, Y u_newReflactionTexture, Z u_fresnelColor,
// AA u_fresnelTric, AB u_normalmapTexture, AC u_specularDegree, AD u_specularColor,
// AE u_fresnelEffectColor, AF u_f0, AG u_matcapTexture.
#ifdef LV_USE_GL_EXT_shader_framebuffer_fetch
#extension GL_EXT_shader_framebuffer_fetch : require
#endif
#ifdef GL_FRAGMENT_PRECISION_HIGH
precision highp float;
precision highp int;
#else
precision mediump float;
precision mediump int;
#endif
#include "Mesh3DSwitches_include.glsl"
#include "Mesh3DBlend_include.glsl"

#ifndef LV_USE_GL_EXT_shader_framebuffer_fetch
uniform sampler2D P;
#endif
uniform sampler2D Q;
uniform vec4 R;
uniform int S;
uniform vec2 T;
uniform float U;
#if defined(LIGHTING) && !defined(BUMPED)
uniform vec3 N[DIRECTIONAL_LIGHT_COUNT];
#endif
#ifdef LIGHTING
uniform vec4 O[DIRECTIONAL_LIGHT_COUNT];
uniform vec3 V;
#endif
#ifdef REFLECT
uniform float W;
#ifdef REFLECT_CUBE_MAP
uniform samplerCube X;
#else
uniform sampler2D Y;
#endif
#ifdef FRENSNEL
uniform vec3 Z;
uniform float AA;
#endif
#endif
#if defined(LIGHTING) && defined(BUMPED)
uniform sampler2D AB;
#endif
#if defined(LIGHTING) && defined(SPECULAR)
uniform float AC;
uniform vec3 AD;
#endif
#if defined(LIGHTING) && defined(FRENSNEL_EFFECT)
uniform vec3 AE;
uniform vec3 AF;
#endif
#ifdef MATCAP
uniform sampler2D AG;
#endif

#include "Mesh3DVaryings_include.glsl"

float Saturate(float value) { return clamp(value, 0.0, 1.0); }

#if defined(LIGHTING) && defined(SPECULAR) && defined(COOK_TORRANCE)
// Cook-Torrance with a Beckmann distribution of roughness `roughness`; `toEye` points from
// the surface to the eye.
float CookTorrance(vec3 normalDir, vec3 lightDir, vec3 toEye, float roughness) {
  if (roughness <= 0.0) return 0.0;
  vec3 halfDir = normalize(toEye + lightDir);
  float nDotL = max(dot(normalDir, lightDir), 0.0);
  float nDotE = max(dot(normalDir, toEye), 0.0);
  float nDotH = max(dot(normalDir, halfDir), 1e-7);
  float eDotH = max(dot(toEye, halfDir), 0.0);
  float geometry = min(1.0, 2.0 * nDotH / eDotH * min(nDotE, nDotL));
  float mh = roughness * roughness * nDotH * nDotH;
  float distribution = exp((nDotH * nDotH - 1.0) / mh) / mh / (4.0 * nDotH * nDotH);
  return min(1.0, 1.0 / (1.0 + nDotE) * geometry * distribution / (nDotE * nDotL + 1e-7));
}
#endif

#if defined(LIGHTING) && defined(FRENSNEL_EFFECT)
vec3 Schlick(float cosine, vec3 f0) { return f0 + (1.0 - f0) * pow(1.0 - cosine, 5.0); }
#endif

void main() {
#ifdef LV_USE_GL_EXT_shader_framebuffer_fetch
  vec4 background = gl_LastFragData[0];
#else
  vec4 background = texture2D(P, gl_FragCoord.xy * T);
#endif
  vec4 base = (S > 0 ? background : texture2D(Q, v_texCoord)) * R;
#ifdef MATCAP
  base *= 2.0 * texture2D(AG, v_matcapCoord);
#endif
#ifdef GAMMA
  base.rgb = pow(base.rgb, vec3(GAMMA_CORRECTION));
#endif
  if (base.a == 0.0) discard;
  vec4 color = base;

#ifdef NEED_NORMAL
#ifdef BUMPED
  vec3 normalDir = normalize(texture2D(AB, v_texCoord).xyz * 2.0 - 1.0);
#else
  vec3 normalDir = normalize(v_normal);
#endif
#if defined(NEED_CAMERA_DIR) || defined(BUMPED)
  vec3 viewDir = normalize(v_cameraDir);
#endif
#endif

#ifdef LIGHTING
  vec3 specularSum = vec3(0.0);
  vec3 lightSum = V;
  vec3 fresnelSum = vec3(0.0);
  for (int light = 0; light < DIRECTIONAL_LIGHT_COUNT; ++light) {
    vec4 lightColor = O[light];
    if (lightColor.a <= 0.0) continue;
#ifdef BUMPED
    vec3 lightDir = normalize(-v_tangentLightDir[light]);
#else
    vec3 lightDir = normalize(-N[light]);
#endif
    float nDotL = dot(normalDir, lightDir);
#ifdef LIGHT_EFFECT_TEXTURE
#ifdef HALFLAMBER
    lightSum += lightColor.rgb * Saturate(dot(normalDir, normalize(lightDir - viewDir))) *
                    lightColor.a * 0.5 + 0.23;
#else
    lightSum += lightColor.rgb * max(0.0, nDotL) * lightColor.a;
#endif
#endif
#ifdef SPECULAR
#ifdef COOK_TORRANCE
    // Evaluated towards the eye: from the eye every surface that faces it would get none.
    specularSum += AD * lightColor.rgb * CookTorrance(normalDir, lightDir, viewDir, AC) *
                   lightColor.a;
#else
    float shininess = 15.0 * AC;
    float phong = max(0.0, dot(normalize(2.0 * normalDir * nDotL - lightDir), viewDir));
    // x to the power 0 is 1, also for x = 0, where pow is undefined.
    specularSum += AD * lightColor.rgb * (shininess > 0.0 ? pow(phong, shininess) : 1.0) *
                   lightColor.a;
#endif
#endif
#ifdef FRENSNEL_EFFECT
    // A light behind the surface, or a surface turned from the eye, adds no highlight instead
    // of an infinite one.
    float denominator = 4.0 * max(dot(normalDir, viewDir), 0.0) * max(nDotL, 0.0);
    if (denominator > 0.0) {
      fresnelSum += Schlick(Saturate(dot(normalize(viewDir + lightDir), viewDir)), AF) /
                    denominator * AE;
    }
#endif
  }
#ifdef LIGHT_EFFECT_TEXTURE
  color = vec4(lightSum * base.rgb, base.a);
#endif
#ifdef SPECULAR
  color.rgb += specularSum;
#ifdef GLASS
  color.a += length(specularSum);
#endif
#endif
#ifdef FRENSNEL_EFFECT
  color.rgb += fresnelSum;
#endif
#endif

#ifdef REFLECT
#ifdef REFLECT_CUBE_MAP
  vec4 reflection = textureCube(X, normalize(reflect(v_cameraDir, normalDir)));
#elif defined(BUMPED)
  vec4 reflection = texture2D(Y, SphereMapCoord(reflect(-v_cameraDir, normalDir)));
#else
  vec4 reflection = texture2D(Y, v_sphereCoord);
#endif
#ifdef FRENSNEL
  float fresnel = AA + (1.0 - AA) * pow(Saturate(dot(viewDir, normalDir)), 5.0);
  reflection.rgb = mix(reflection.rgb, Z, fresnel);
#endif
#ifdef REFLECT_MODE_ADD
  color.rgb += reflection.rgb * reflection.a * W;
#else
  color.rgb = mix(color.rgb, reflection.rgb, reflection.a * W);
#endif
#endif

#ifdef MESH3D_BLEND_MODE
  color.rgb = Mesh3DBlend(background.rgb, color.rgb);
#endif

#ifdef GAMMA
  color.rgb = pow(color.rgb, vec3(1.0 / GAMMA_CORRECTION));
#endif
  gl_FragColor = vec4(color.rgb, color.a * U);
}
