#pragma once
// Pseudo-3D relighting of the faces ("PanoLightPseudo3D", "Type" "Normal"): every face's face
// normal image ("Paths", second image, in the pseudo-3D mesh's texture space) is turned by the
// head pose and blended by depth over the whole-frame normal image (first image) at the
// processing size; the frame is lit from the mix of that and the whole-frame normals.

#include <memory>
#include <string>
#include <vector>

#include "effect/finishing/EffectPanoLightPseudo3DBaseCell.h"

namespace ServiceEngine {
class GLTexture;
}

namespace EffectEngine {

class GLPanoLightFaceNormalPseudo3DFilter;

class EffectPanoLightPseudo3DNormalCell : public EffectPanoLightPseudo3DBaseCell {
 public:
  EffectPanoLightPseudo3DNormalCell();
  ~EffectPanoLightPseudo3DNormalCell() override;

  // The shared keys, "Paths" (each joined to the directory, replacing the list), the face
  // data it needs and, with the tuning panel on, the controls.
  void Read(const LVCore::lv_json& json, const std::string& directory) override;
  // Nothing for a disabled cell; else "EffectName", "Type", "Paths" (bare names, the files
  // copied into `outputDirectory`) once both materials are loaded, then the shared keys.
  using EffectPanoLightPseudo3DBaseCell::Write;
  void Write(LVCore::lv_json& json, const std::string& outputDirectory) override;
  void Render(ServiceEngine::GLDoubleBuffer* doubleBuffer) override;
  // The two path controls, then the shared controls.
  void GenerateParamControls() override;
  bool InitializeFilters() override;
  bool HasMaterials() const override {
    return m_pNormalTexture != nullptr && m_pFaceNormalTexture != nullptr;
  }
  // Both normal images; false, logged, when either does not load or there is only one path
  // (silently without a path).
  bool LoadMaterial() override;

  std::shared_ptr<GLPanoLightFaceNormalPseudo3DFilter> m_pMeshFilter;
  std::vector<std::string> m_vecMaterialPaths;
  std::shared_ptr<ServiceEngine::GLTexture> m_pNormalTexture;
  std::shared_ptr<ServiceEngine::GLTexture> m_pFaceNormalTexture;
};

}  // namespace EffectEngine
