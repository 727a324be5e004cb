#pragma once
// "FilterLutMTMask": each face through a colour look-up image inside the face's rectangle,
// weighted by a mask image painted on the face template ("MaskPath", "RoiRect",
// "ModelVersion", "ContainNeck") and warped onto the face. Keys "Path" and "Opacity"
// (percent). Every Read makes a new mask record, so absent mask keys take their defaults.

#include <memory>
#include <string>

#include "effect/engine/EffectBaseCell.h"

namespace ServiceEngine {
class GLNormalLutWithMaskFilter;
class GLNormalWarpFilter;
class GLTexture;
}  // namespace ServiceEngine

namespace EffectEngine {

class WholeFaceMaterialInfo;

class EffectFilterLutMaterialMaskCell : public EffectBaseCell {
 public:
  EffectFilterLutMaterialMaskCell();
  ~EffectFilterLutMaterialMaskCell() override;

  void Read(const LVCore::lv_json& json, const std::string& directory) override;
  // "EffectName", "Path" (the bare name; the look-up image read back and saved under it), the
  // mask keys with the mask file, "Opacity", then the base keys.
  void Write(LVCore::lv_json& json, const std::string& outputDirectory) override;
  using EffectBaseCell::Write;
  // Loads the look-up image; initialised when it is there and InitFilter succeeds.
  bool Initialize() override;
  void Render(ServiceEngine::GLDoubleBuffer* doubleBuffer) override;
  void GenerateParamControls() override;
  // The base's, then the face data the mask is warped by.
  void DeclareRequireData() override;

  // Prepares the mask record, then makes the masked look-up filter and the warp filter;
  // false, without a line, when the look-up image is missing.
  bool InitFilter();

  std::shared_ptr<WholeFaceMaterialInfo> m_pMaterialInfo;
  std::shared_ptr<ServiceEngine::GLNormalLutWithMaskFilter> m_pLutFilter;
  std::shared_ptr<ServiceEngine::GLNormalWarpFilter> m_pWarpFilter;
  std::string m_strLutPath;
  std::shared_ptr<ServiceEngine::GLTexture> m_pLutTexture;
  float m_fOpacity = 0.0f;
};

}  // namespace EffectEngine
