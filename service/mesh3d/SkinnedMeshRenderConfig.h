#pragma once
// What the skinned mesh renderer draws and how it shades it: the model files, lighting,
// specular, reflection and Fresnel terms, normal mapping, per-mesh blend modes, culling,
// transparency and rotation limits. Mesh numbers are indices in the model's mesh order.
// Copied by value: the renderer keeps its own copy.

#include <array>
#include <cstdint>
#include <map>
#include <string>
#include <vector>

#include "core/Json.h"

namespace ServiceEngine {

struct SkinnedMeshDirectLight {
  std::array<float, 4> m_fColor = {0.0f, 0.0f, 0.0f, 0.0f};  // red, green, blue, intensity
  std::array<float, 3> m_fDirection = {0.0f, 0.0f, 0.0f};    // where the light travels, view space
};

struct SkinnedMeshRenderConfig {
  std::string m_strPath;       // the model drawn (OBJ or FBX)
  std::string m_strBasicPath;  // a model drawn into depth only, as an occluder; empty for none
  std::string m_strMatCapTexturePath;
  // Exactly six when set: right, left, top, bottom, front, back.
  std::vector<std::string> m_vEMTexturePaths;
  std::string m_strReflectionTexturePath;          // 2D reflection image, used without a cube map
  std::vector<int32_t> m_vTransparentMeshIndices;  // drawn last without depth writes; ascending
  // [1 or 0 for enabled, smoothness, colour components...]; empty is off.
  std::vector<float> m_vFresnelParams;
  // Camera position in view space; a configuration that never gives one reads (0, 0, 0).
  std::array<float, 3> m_fViewPosition = {0.0f, 0.0f, 0.0f};
  bool m_bIsCook = false;
  std::vector<int32_t> m_vCullFaceIndices;  // drawn with front faces culled
  bool m_bHalfLambert = false;
  std::vector<int32_t> m_vDisRenderIndices;  // write depth but no colour
  std::array<float, 3> m_fAmbientColor = {0.0f, 0.0f, 0.0f};
  bool m_bEnableLighting = false;
  bool m_bEnableSkinning = false;
  bool m_bEnableBumping = false;
  bool m_bEnableReflection = false;
  bool m_bEnableSpecular = true;  // takes effect only with lighting
  bool m_bEnableFresnelEffect = false;
  // GL blend factors: source alpha, destination alpha, source colour, destination colour.
  std::array<int32_t, 4> m_nBlendFunc = {770, 771, 770, 771};
  int32_t m_nDepthIndex = 1073741823;  // draw positions below it write depth
  int32_t m_nReflectionMode = 0;       // 0 mixes the reflection in, any other value adds it
  bool m_bEnableMSAA = false;
  bool m_bMSAADepthClear = true;
  std::vector<SkinnedMeshDirectLight> m_vDirectLights;
  std::map<int32_t, float> m_mapReflectionEachMesh;
  std::map<int32_t, float> m_mapSpecularIntensityEachMesh;
  std::map<int32_t, std::array<float, 4>> m_mapSpecularColorEachMesh;  // red, green, blue, strength
  std::map<int32_t, bool> m_mapLightingEachMesh;
  std::vector<int32_t> m_vUseSourceTextureMeshIDs;
  std::map<int32_t, std::string> m_mapBlendModeEachMesh;  // blend-mode define of the mesh
  // Highlight colour, then the reflectance at normal incidence.
  std::array<float, 6> m_fFresnelEffectColor = {1.0f, 1.0f, 1.0f, 0.04f, 0.04f, 0.04f};
  std::vector<int32_t> m_vDrawOrder;  // made by the renderer from the transparent meshes
  // Per entry: three axis factors, then the pivot.
  std::vector<std::vector<float>> m_vLimitRotateParams;
  // Per entry: the entry's own number, then its meshes.
  std::vector<std::vector<int32_t>> m_vLimitRotateMeshIndices;
};

// Fills `config` from `json`, visiting its keys in order. Each path is `baseDir` (the
// configuration file's directory with its trailing separator) followed by the value. Map
// entries replace, list entries append. A missing required key raises the JSON reader's
// out-of-range error and a value of the wrong kind its type error; the fields read before stay.
void ReadSkinnedMeshRenderConfig(SkinnedMeshRenderConfig& config, const LVCore::lv_json& json,
                                 const std::string& baseDir);

// Writes `config` into `json` and copies the model files into `outDir` (ending with a
// separator). The cube-map directory, the reflection image and the rotation limits are not
// written; a disabled block is left out.
void WriteSkinnedMeshRenderConfig(const SkinnedMeshRenderConfig& config, LVCore::lv_json& json,
                                  const std::string& outDir);

// Copies the model file into `outDir` and, for an OBJ file, its first material library and
// that library's first diffuse texture. Files that cannot be opened end the copies quietly.
void CopyModelFiles(const std::string& modelPath, const std::string& outDir);

}  // namespace ServiceEngine
