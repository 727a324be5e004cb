#pragma once
// "FilterLutDLMask": the whole frame through a colour look-up image, weighted by a
// segmentation or face-parsing mask chosen by "MaskType" (the colour-lookup numbering, with
// the inverted skin masks 3 and 4). Keys "Path", "Opacity" (percent) and "MaskType"; without a
// mask type the cell never initialises, and a frame whose mask is missing is left as it is.

#include <cstdint>
#include <memory>
#include <string>

#include "effect/engine/EffectBaseCell.h"
#include "effect/filters/FilterCellMasks.h"

namespace ServiceEngine {
class GLFrameBufferObject;
class GLImageInvertFilter;
class GLNormalLutWithMaskFilter;
class GLTexture;
}  // namespace ServiceEngine

namespace EffectEngine {

class EffectFilterLutDLMaskCell : public EffectBaseCell {
 public:
  EffectFilterLutDLMaskCell();
  ~EffectFilterLutDLMaskCell() override;

  void Read(const LVCore::lv_json& json, const std::string& directory) override;
  // "EffectName", "Path" (the bare name; the look-up image read back and saved under it),
  // "Opacity", "MaskType", then the base keys.
  void Write(LVCore::lv_json& json, const std::string& outputDirectory) override;
  using EffectBaseCell::Write;
  // Loads the look-up image; initialised when it is there and InitFilter succeeds.
  bool Initialize() override;
  void Render(ServiceEngine::GLDoubleBuffer* doubleBuffer) override;
  void GenerateParamControls() override;
  // The base's, then the face-data kind of the mask type.
  void DeclareRequireData() override;

  // A new masked filter for the look-up image's layout reading the mask type's channels,
  // and for the inverted masks a new invert filter. False, logged, without the look-up image
  // or a mask type.
  bool InitFilter();
  // This frame's mask of the mask type; null, logged by the source, when it has none.
  ServiceEngine::GLTexture* GetMaskTexture();

  std::shared_ptr<ServiceEngine::GLNormalLutWithMaskFilter> m_pLutFilter;
  std::shared_ptr<ServiceEngine::GLImageInvertFilter> m_pInvertFilter;
  std::string m_strLutPath;
  std::shared_ptr<ServiceEngine::GLTexture> m_pLutTexture;
  int32_t m_nMaskType = kMaskType_None;
  float m_fOpacity = 0.0f;
  std::shared_ptr<ServiceEngine::GLFrameBufferObject> m_pInvertedMask;
};

}  // namespace EffectEngine
