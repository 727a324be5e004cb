#pragma once
// Skin texture retouch of the whole frame limited by the skin mask ("RetouchTexture" /
// "SkinMask"): the skin mask with the facial features filled when "EnableFillFacial" is set,
// else the plain one, protecting the mole mask.

#include <memory>
#include <string>

#include "effect/retouch/EffectRetouchTextureBaseCell.h"

namespace EffectEngine {

class GLRetouchTextureProcessWithMaskFilter;

class EffectRetouchTextureSkinMaskCell : public EffectRetouchTextureBaseCell {
 public:
  EffectRetouchTextureSkinMaskCell();
  ~EffectRetouchTextureSkinMaskCell() override;

  void Read(const LVCore::lv_json& json, const std::string& directory) override;
  using EffectBaseCell::Write;
  void Write(LVCore::lv_json& json, const std::string& outputDirectory) override;
  bool Initialize() override;
  void Render(ServiceEngine::GLDoubleBuffer* doubleBuffer) override;
  // "EnableFillFacial", then the base's.
  void GenerateParamControls() override;
  // 0, 2, 1, 45, then 41 with "EnableFillFacial", else 19.
  void DeclareRequireData() override;
  bool InitializeFilters() override;

  std::shared_ptr<GLRetouchTextureProcessWithMaskFilter> m_pProcessFilter;
  bool m_bEnableFillFacial = false;
};

}  // namespace EffectEngine
