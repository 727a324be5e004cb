#pragma once
// The surface-blur smoothing family: an edge-preserving surface blur of a reduced copy of the
// whole frame, two passes (across, then down), softened by a small Gaussian when its offset
// is above 0. The family's cells blend the result over the frame; this base holds the
// settings ("AlgoOpt", "ScaleOpt"), the blur filters, the working buffers and the controls.

#include <cstdint>
#include <memory>
#include <string>
#include <vector>

#include "core/Json.h"
#include "effect/engine/EffectBaseCell.h"
#include "effect/smoothing/ProcessSizeOption.h"

namespace ServiceEngine {
class GLFixGaussKernel1DFilter;
class GLFrameBufferObject;
class GLSurfaceBlurBasicFilter;
class GLSurfaceBlurFilter;
class GLTexture;
}  // namespace ServiceEngine

namespace EffectEngine {

class EffectRetouchSurfaceBaseCell : public EffectBaseCell {
 public:
  EffectRetouchSurfaceBaseCell();
  // Gives back any working buffer still held; the filters go with the cell.
  ~EffectRetouchSurfaceBaseCell() override;

  // Only at the most verbose log level: "Effect:<name>(<type>) isInit: <flag>." and the degree.
  void Dump() override;
  // Rebuilds the filters, as the fetch switch of the tuning panel asks.
  bool ReInitialize() override;

  // The basic and the full surface filter and the Gaussian filter, each given the context
  // and the fetch switch; false, logged, unless all three initialise.
  virtual bool InitializeFilters();

  // "AlgoOpt" ("AlgoType", "Radius", "Threshold", "GaussOffset") and "ScaleOpt"; missing keys
  // keep their values, a wrong JSON type raises the reader's type error.
  void ReadPartConfig(const LVCore::lv_json& json);
  void WritePartConfig(LVCore::lv_json& json) const;
  // The algorithm list, "Radius", "Threshold", "SampleInterval" and the processing-size controls.
  void GeneratePartParamControls();

  bool UpdateProcessSize(int32_t width, int32_t height);
  // m_nProcessTextureCount buffers of processing size; false, with none held, when they
  // cannot all be had or the size is too small.
  bool AllocProcessTextures();
  void RecycleProcessTextures();

  // Buffer 0 ends up holding the blurred copy of `input`; buffer 1 is scratch.
  void SurfaceBlur(ServiceEngine::GLTexture* input);
  // Softens buffer 0 in place (through buffer 1).
  void GaussBlur();

  std::shared_ptr<ServiceEngine::GLSurfaceBlurBasicFilter> m_pSurfaceBlurBasicFilter;
  std::shared_ptr<ServiceEngine::GLSurfaceBlurFilter> m_pSurfaceBlurFilter;
  std::shared_ptr<ServiceEngine::GLFixGaussKernel1DFilter> m_pGaussFilter;
  std::string m_strType;
  float m_fRadius = 1.5f;       // tap spacing of the surface blur, processing pixels
  float m_fThreshold = 30.0f;   // colour threshold, 0-255 levels
  float m_fGaussOffset = 0.5f;  // tap spacing of the Gaussian, processing pixels; 0 skips it
  int32_t m_nAlgoType = 0;      // 0 the basic filter, anything else the full one
  ProcessSizeOption m_stScaleOpt;
  int32_t m_nProcessTextureCount = 0;
  std::vector<ServiceEngine::GLFrameBufferObject*> m_vecProcessFbos;

 protected:
  // A filter of type Filter given the context and the fetch switch and initialised; null
  // when it cannot initialise.
  template <class Filter>
  std::shared_ptr<Filter> MakeFilter() const;
};

template <class Filter>
std::shared_ptr<Filter> EffectRetouchSurfaceBaseCell::MakeFilter() const {
  auto filter = std::make_shared<Filter>();
  filter->m_pServiceContextRef = m_pServiceContextRef;
  filter->SetForceDisableFBOFetch(m_bForceDisableFBOFetch);
  if (!filter->Initialize()) return nullptr;
  return filter;
}

}  // namespace EffectEngine
