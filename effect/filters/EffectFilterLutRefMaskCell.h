#pragma once
// "FilterLutRefMask": the whole frame through a colour look-up image, weighted by the red
// channel of a reference mask that the cell's owner hands over (SetRefMask) and the cell
// neither owns nor loads. Keys "Path" and "Opacity" (percent); without a reference mask each
// frame is logged and left as it is.

#include <memory>
#include <string>

#include "effect/engine/EffectBaseCell.h"

namespace ServiceEngine {
class GLNormalLutWithMaskFilter;
class GLTexture;
}  // namespace ServiceEngine

namespace EffectEngine {

class EffectFilterLutRefMaskCell : public EffectBaseCell {
 public:
  EffectFilterLutRefMaskCell();
  ~EffectFilterLutRefMaskCell() override;

  void Read(const LVCore::lv_json& json, const std::string& directory) override;
  // "EffectName", "Path" (the bare name; the look-up image read back and saved under it),
  // "Opacity", then the base keys.
  void Write(LVCore::lv_json& json, const std::string& outputDirectory) override;
  using EffectBaseCell::Write;
  // Loads the look-up image; initialised when it is there and InitFilter succeeds.
  bool Initialize() override;
  void Render(ServiceEngine::GLDoubleBuffer* doubleBuffer) override;
  void GenerateParamControls() override;

  // A new masked filter for the look-up image's layout; false, logged, without the image.
  bool InitFilter();
  // The mask of the next frames (a texture the caller keeps alive while it is set); null
  // takes it away.
  void SetRefMask(ServiceEngine::GLTexture* mask) { m_pRefMask = mask; }

  std::shared_ptr<ServiceEngine::GLNormalLutWithMaskFilter> m_pLutFilter;
  std::string m_strLutPath;
  std::shared_ptr<ServiceEngine::GLTexture> m_pLutTexture;
  float m_fOpacity = 0.0f;
  ServiceEngine::GLTexture* m_pRefMask = nullptr;  // not owned
};

}  // namespace EffectEngine
