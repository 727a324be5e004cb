#pragma once
// Pseudo-3D relighting outside the faces ("PanoLightPseudo3D", "Type" "FaceMask"): the frame
// is lit from a whole-frame normal image ("Paths", one image) at a strength lowered by a face
// mask, the largest depth-ramp weight of every face's pseudo-3D mesh, drawn and blurred at the
// processing size. "ShowMask" (tuning only) shows the blurred mask instead.

#include <memory>
#include <string>
#include <vector>

#include "effect/finishing/EffectPanoLightPseudo3DBaseCell.h"

namespace ServiceEngine {
class GLTexture;
}

namespace EffectEngine {

class GLPanoLightFaceMaskFilter;

class EffectPanoLightPseudo3DFaceMaskCell : public EffectPanoLightPseudo3DBaseCell {
 public:
  EffectPanoLightPseudo3DFaceMaskCell();
  ~EffectPanoLightPseudo3DFaceMaskCell() override;

  // The shared keys, "Paths" (each joined to the directory, replacing the list), the face
  // data it needs and, with the tuning panel on, the controls.
  void Read(const LVCore::lv_json& json, const std::string& directory) override;
  // Nothing for a disabled cell; else "EffectName", "Type", "Paths" (bare names, the files
  // copied into `outputDirectory`) once the material is loaded, then the shared keys.
  using EffectPanoLightPseudo3DBaseCell::Write;
  void Write(LVCore::lv_json& json, const std::string& outputDirectory) override;
  void Render(ServiceEngine::GLDoubleBuffer* doubleBuffer) override;
  // The path control, the shared controls, then "ShowMask".
  void GenerateParamControls() override;
  bool InitializeFilters() override;
  bool HasMaterials() const override { return m_pNormalTexture != nullptr; }
  // The whole-frame normal image; false, logged, when it does not load (silently without a
  // path).
  bool LoadMaterial() override;

  std::shared_ptr<GLPanoLightFaceMaskFilter> m_pMeshFilter;
  std::vector<std::string> m_vecMaterialPaths;
  std::shared_ptr<ServiceEngine::GLTexture> m_pNormalTexture;
  bool m_bShowMask = false;
};

}  // namespace EffectEngine
