#pragma once
// "FilterLutNormal": the whole frame through a colour look-up image, mixed in by the opacity
// times the cell's degree. Keys "Path" (the look-up image, joined to the effect folder) and
// "Opacity" (percent).

#include <memory>
#include <string>

#include "effect/engine/EffectBaseCell.h"

namespace ServiceEngine {
class GLNormalLutFilter;
class GLTexture;
}  // namespace ServiceEngine

namespace EffectEngine {

class EffectFilterLutNormalCell : public EffectBaseCell {
 public:
  EffectFilterLutNormalCell();
  ~EffectFilterLutNormalCell() override;

  void Read(const LVCore::lv_json& json, const std::string& directory) override;
  // "EffectName", "Path" (the bare name; the look-up image read back and saved under it),
  // "Opacity", then the base keys.
  void Write(LVCore::lv_json& json, const std::string& outputDirectory) override;
  using EffectBaseCell::Write;
  // Loads the look-up image and makes the filter; initialised only with both. Logs through
  // InitFilter whenever the image is missing.
  bool Initialize() override;
  void Render(ServiceEngine::GLDoubleBuffer* doubleBuffer) override;
  void GenerateParamControls() override;

  // A new filter for the look-up image's layout; false, logged, without the image.
  bool InitFilter();

  std::shared_ptr<ServiceEngine::GLNormalLutFilter> m_pLutFilter;
  std::string m_strLutPath;
  std::shared_ptr<ServiceEngine::GLTexture> m_pLutTexture;
  float m_fOpacity = 0.0f;
};

}  // namespace EffectEngine
