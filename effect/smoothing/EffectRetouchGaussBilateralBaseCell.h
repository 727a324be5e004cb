#pragma once
// The family base of the Gaussian-bilateral skin smoothing cells: the whole frame is smoothed by
// two Gaussian-bilateral line passes at a reduced processing size ("ScaleOpt"); the variant
// cells blend the result over the frame. No face data is needed.

#include <memory>
#include <string>
#include <vector>

#include "core/Json.h"
#include "effect/engine/EffectBaseCell.h"
#include "effect/smoothing/ProcessSizeOption.h"

namespace ServiceEngine {
class GLFrameBufferObject;
class GLGaussBilateral1DFilter;
class GLTexture;
}  // namespace ServiceEngine

namespace EffectEngine {

class EffectRetouchGaussBilateralBaseCell : public EffectBaseCell {
 public:
  EffectRetouchGaussBilateralBaseCell();
  ~EffectRetouchGaussBilateralBaseCell() override;

  // Only at the most verbose log level: "<name>(<type>)" with the initialised flag, then the
  // degree parameter.
  void Dump() override;
  // Rebuilds the filters, as the fetch switch of the tuning panel asks.
  bool ReInitialize() override;
  // Makes and initialises the bilateral filter and hands it the distance factor; false, logged,
  // when it cannot draw.
  virtual bool InitializeFilters();

  // "AlgoOpt" ("Offset", "DistFactor") and "ScaleOpt" of a cell entry.
  void ReadPartConfig(const LVCore::lv_json& json);
  void WritePartConfig(LVCore::lv_json& json) const;
  // "SampleInterval", "BlurDistFactor" and the processing-size controls.
  void GeneratePartParamControls();

  // The two line passes from `input` (null: the first pass refuses) through buffer 1 into
  // buffer 0; needs the two working buffers.
  void BilateralBlur(ServiceEngine::GLTexture* input);

  std::shared_ptr<ServiceEngine::GLGaussBilateral1DFilter> m_pBilateralFilter;
  std::string m_strType;
  float m_fOffset = 3.5f;       // step between taps, in processing pixels
  float m_fDistFactor = 5.24f;  // the filter's colour distance factor
  ProcessSizeOption m_stScaleOpt;
  int32_t m_nProcessTextureCount = 0;
  std::vector<ServiceEngine::GLFrameBufferObject*> m_vecProcessFbos;  // held during a Render
};

}  // namespace EffectEngine
