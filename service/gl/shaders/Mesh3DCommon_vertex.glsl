// The vertex stage of the 3D mesh program: view-space normal, camera direction, tangent-space
// lights, matcap and sphere-map coordinates, each computed only where a define needs it.
// Compacted names: A a_position, B a_texCoord, C a_blendWeights, D a_blendIndices,
// E a_normal, F a_tangent, G a_binormal, H u_worldViewProjectionMatrix, I u_fallbackMatrix,
// J u_boneMatrices, K u_cameraPosition, L u_worldViewMatrix,
// M u_inverseTransposeWorldViewMatrix, N u_directionalLightDirection.
#include "Mesh3DSwitches_include.glsl"

attribute vec3 A;
attribute vec2 B;
#ifdef SKINNING
attribute vec4 C;
attribute vec4 D;
uniform mat4 I;
uniform mat4 J[MAX_BONES];
#endif
#ifdef NEED_NORMAL_VS
attribute vec3 E;
#ifdef BUMPED
attribute vec3 F;
attribute vec3 G;
#endif
#endif
uniform mat4 H;
#if defined(NEED_CAMERA_DIR) || (defined(REFLECT) && !defined(REFLECT_CUBE_MAP) && !defined(BUMPED))
uniform vec3 K;
#endif
#if defined(MATCAP) || defined(BUMPED) || defined(REFLECT) || defined(SPECULAR) || defined(FRENSNEL_EFFECT) || defined(NEED_CAMERA_DIR)
uniform mat4 L;
#endif
#if defined(NEED_NORMAL_VS) || defined(MATCAP)
uniform mat3 M;
#endif
#if defined(BUMPED) && defined(LIGHTING)
uniform vec3 N[DIRECTIONAL_LIGHT_COUNT];
#endif

#include "Mesh3DVaryings_include.glsl"

void main() {
  vec4 position = vec4(A, 1.0);
#ifdef NEED_NORMAL_VS
  vec3 objectNormal = E;
#endif
#ifdef SKINNING
  mat4 skin = I;
  if (C.x != 0.0) {
    skin = J[int(D.x)] * C.x + J[int(D.y)] * C.y + J[int(D.z)] * C.z + J[int(D.w)] * C.w;
  }
  position = skin * vec4(A, 1.0);
#ifdef NEED_NORMAL_VS
  objectNormal = (skin * vec4(E, 0.0)).xyz;
#endif
#endif

#ifdef MATCAP
  // The centre of the matcap image unless lighting or reflection computes the coordinate.
  v_matcapCoord = vec2(0.5);
#endif
#if defined(NEED_CAMERA_DIR) || defined(BUMPED)
  v_cameraDir = vec3(0.0);
#endif
#if defined(REFLECT) && !defined(REFLECT_CUBE_MAP)
  v_sphereCoord = vec2(0.5);
#endif

#ifdef NEED_NORMAL_VS
  vec3 viewNormal = normalize(M * objectNormal);
#ifdef MATCAP
  vec3 matcapDir = reflect(normalize((L * position).xyz), normalize(M * objectNormal));
  v_matcapCoord = matcapDir.xy / (2.82842712474619 * sqrt(matcapDir.z + 1.0)) + 0.5;
#endif
#ifdef BUMPED
  vec3 tangentDir = normalize(M * F);
  vec3 binormalDir = normalize(M * G);
  // Rows tangent, binormal, normal: view space into tangent space.
  mat3 toTangent = mat3(tangentDir.x, binormalDir.x, viewNormal.x, tangentDir.y, binormalDir.y,
                        viewNormal.y, tangentDir.z, binormalDir.z, viewNormal.z);
#ifdef LIGHTING
  for (int light = 0; light < DIRECTIONAL_LIGHT_COUNT; ++light) {
    v_tangentLightDir[light] = toTangent * N[light];
  }
#endif
  v_cameraDir = toTangent * (-(L * position).xyz);
#else
  v_normal = viewNormal;
#ifdef NEED_CAMERA_DIR
  v_cameraDir = K - (L * position).xyz;
#endif
#if defined(REFLECT) && !defined(REFLECT_CUBE_MAP)
  v_sphereCoord = SphereMapCoord(reflect((L * position).xyz - K, viewNormal));
#endif
#endif
#endif

  gl_Position = H * position;
#ifdef DFACERECONSTRUCTOR
  vec4 clip = H * vec4(A, 1.0);
  v_texCoord = (clip.xy / clip.w + 1.0) * 0.5;
#else
  v_texCoord = B;
#endif
}
