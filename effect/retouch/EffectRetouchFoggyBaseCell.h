#pragma once
// The foggy retouch family ("RetouchFoggy"): skin pulled towards its local mean, strongly in
// flat areas and weakly where the local variance is high, with an optional green-channel
// sharpening. The statistics (a two-pass 9-tap box mean, the squared difference against it
// and its box mean, the local variance) are computed at a reduced processing size ("ScaleOpt");
// the process pass runs at frame size. This base holds the shared keys, the processing size,
// the scratch frame buffers of one Render, the two-pass mean, the three filters every variant
// uses, the dump and the tuning controls.

#include <cstdint>
#include <memory>
#include <string>
#include <vector>

#include "core/Json.h"
#include "effect/engine/EffectBaseCell.h"
#include "effect/smoothing/ProcessSizeOption.h"

namespace ServiceEngine {
class GLFrameBufferObject;
class GLTexture;
}  // namespace ServiceEngine

namespace EffectEngine {

class GLRetouchFoggy1DMeanBlurFilter;
class GLRetouchFoggyBaseProcessFilter;
class GLRetouchFoggyVarianceFilter;

class EffectRetouchFoggyBaseCell : public EffectBaseCell {
 public:
  EffectRetouchFoggyBaseCell();
  // Gives back any scratch buffer still held; the filters go with the cell.
  ~EffectRetouchFoggyBaseCell() override;

  // The base keys, "SampleInterval", "VarDiffFactor", "ProcWeightFactor" (else
  // "ProcWeightMixAlpha"), "ScaleOpt" and "SharpOpt" when present. Missing keys keep their
  // values; a "DiffRange" of fewer than two numbers keeps the range with a log line; a wrong
  // JSON type raises the reader's type error.
  void Read(const LVCore::lv_json& json, const std::string& directory) override;
  // Nothing for a disabled cell; else the shared keys ("ProcWeightMixAlpha", never
  // "ProcWeightFactor"), "ScaleOpt", "SharpOpt", then the base keys.
  using EffectBaseCell::Write;
  void Write(LVCore::lv_json& json, const std::string& outputDirectory) override;
  // Only at the most verbose log level: "Effect:<name>(<type>) isInit: <flag>." and the degree.
  void Dump() override;
  // The ten foggy controls, then the base's.
  void GenerateParamControls() override;
  // Makes the filters again, as the fetch switch of the tuning panel asks.
  bool ReInitialize() override;

  // The mean blur, the variance filter and the process filter of the type name, each given
  // the context and the fetch switch; a filter that cannot initialise is dropped. True when
  // all three exist.
  virtual bool InitFilter();

  // False for a frame side of 0 or less; the processing size follows the frame size only.
  bool ComputeProcessSize(int32_t frameWidth, int32_t frameHeight);
  // The scratch count of processing-size RGBA buffers; false, with none held, when any is
  // missing or invalid or a processing side is 10 or less.
  bool AllocWorkFbos();
  void RecycleWorkFbos();
  // The box mean of `src` into `out` (through `tmp`): the vertical pass, then the horizontal
  // one, at `width` x `height` with taps `interval` pixels apart.
  void MeanBlurTwoPass(ServiceEngine::GLTexture* src, ServiceEngine::GLFrameBufferObject* out,
                       ServiceEngine::GLFrameBufferObject* tmp, int32_t width, int32_t height,
                       float interval);
  // The local mean of `src` into scratch 0 and its local variance into scratch 1 (scratch 2
  // as a pass buffer), at the processing size.
  void ComputeMeanAndVariance(ServiceEngine::GLTexture* src);
  // (fixed ? 1 : degree) x sharpening factor.
  float SharpnessAlpha(float degree) const;
  // The front texture, or null when the front is not valid.
  static ServiceEngine::GLTexture* FrontTexture(ServiceEngine::GLDoubleBuffer* frame);

  std::shared_ptr<GLRetouchFoggy1DMeanBlurFilter> m_pMeanBlurFilter;
  std::shared_ptr<GLRetouchFoggyVarianceFilter> m_pVarianceFilter;
  std::shared_ptr<GLRetouchFoggyBaseProcessFilter> m_pProcessFilter;
  std::string m_strType;
  float m_fSampleInterval = 1.5f;  // processing pixels between taps
  float m_fVarDiffFactor = 7.07f;
  float m_fProcWeightMixAlpha = 0.9f;
  float m_fSharpnessFactor = 0.0f;
  bool m_bFixedSharpnessFactor = false;
  float m_fSharpDiffMax = 1.0f;
  float m_fSharpDiffMin = -1.0f;
  ProcessSizeOption m_stScaleOpt;
  int32_t m_nWorkFboCount = 3;
  std::vector<ServiceEngine::GLFrameBufferObject*> m_vecWorkFbos;

 protected:
  // `filter` (its options set) given the context and the fetch switch and initialised; null
  // when it cannot initialise.
  template <class Filter>
  std::shared_ptr<Filter> SetUpFilter(std::shared_ptr<Filter> filter) const;
  // Drops every texture the filters hold, once the frame's buffers go back.
  void ClearFilterTextures();
  // Sets the difference range on the process filter when there is one.
  void ApplyProcessRange();
};

template <class Filter>
std::shared_ptr<Filter> EffectRetouchFoggyBaseCell::SetUpFilter(
    std::shared_ptr<Filter> filter) const {
  filter->m_pServiceContextRef = m_pServiceContextRef;
  filter->SetForceDisableFBOFetch(m_bForceDisableFBOFetch);
  if (!filter->Initialize()) return nullptr;
  return filter;
}

}  // namespace EffectEngine
