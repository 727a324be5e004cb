/*
 * Declares a texture retouch cell that adds one process filter of its own to the shared base cell
 * and overrides its reading, writing, setup and drawing. The filter type is only forward-declared
 * here, so code that includes this header does not pull in the filter's definition.
 */
#pragma once
// Skin texture retouch of the whole frame at the frame degree ("RetouchTexture" / "Simple").

#include <memory>
#include <string>

#include "effect/retouch/EffectRetouchTextureBaseCell.h"

namespace EffectEngine {

class GLRetouchTextureProcessNormalFilter;

class EffectRetouchTextureSimpleCell : public EffectRetouchTextureBaseCell {
 public:
  EffectRetouchTextureSimpleCell();
  ~EffectRetouchTextureSimpleCell() override;

  void Read(const LVCore::lv_json& json, const std::string& directory) override;
  using EffectBaseCell::Write;
  void Write(LVCore::lv_json& json, const std::string& outputDirectory) override;
  bool Initialize() override;
  void Render(ServiceEngine::GLDoubleBuffer* doubleBuffer) override;
  bool InitializeFilters() override;

  std::shared_ptr<GLRetouchTextureProcessNormalFilter> m_pProcessFilter;
};

}  // namespace EffectEngine
