#pragma once
// High/low-frequency skin retouch over the whole frame. The median and the masked Gaussian
// run at a reduced working size ("ScaleOpt"); the process filter then works at frame size
// with the frame's skin mask (segmentation mask 0, else 17, else the HSV skin mask drawn from
// the frame). The same two strengths apply everywhere. Four working buffers are taken from
// the pool at the start of each Render and all go back before it returns.
//
// Keys: the family's, "ScaleOpt" and the base's.

#include <memory>
#include <string>
#include <vector>

#include "core/Json.h"
#include "effect/smoothing/EffectRetouchHLFreqBaseCell.h"
#include "effect/smoothing/ProcessSizeOption.h"

namespace EffectEngine {

class GLRetouchHLFreqProcessSimpleFilter;

class EffectRetouchHLFreqSimpleCell : public EffectRetouchHLFreqBaseCell {
 public:
  static constexpr int32_t kFboCount = 4;

  EffectRetouchHLFreqSimpleCell();
  // Gives back any working buffer still held.
  ~EffectRetouchHLFreqSimpleCell() override;

  void Read(const LVCore::lv_json& json, const std::string& directory) override;
  using EffectBaseCell::Write;
  void Write(LVCore::lv_json& json, const std::string& outputDirectory) override;
  // True once both degrees, every filter and the adjust curve are there; retried until then.
  bool Initialize() override;
  void Render(ServiceEngine::GLDoubleBuffer* doubleBuffer) override;
  // The family's controls, the working-size controls, then the base's.
  void GenerateParamControls() override;

  // The family's filters and the process filter; false, logged, unless all initialise.
  bool InitializeFilters() override;
  // The skin mask, then the working size for a new frame size.
  bool UpdateCanvasSize(int width, int height) override;
  // The four RGBA working buffers; false, with none held, when any is missing.
  bool AllocFbos();

  std::shared_ptr<GLRetouchHLFreqProcessSimpleFilter> m_pProcessFilter;
  ProcessSizeOption m_stScaleOpt;
  std::vector<ServiceEngine::GLFrameBufferObject*> m_vecFbos;  // held during a Render
};

}  // namespace EffectEngine
