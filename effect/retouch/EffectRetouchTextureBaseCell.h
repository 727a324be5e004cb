#pragma once
// The texture retouch family: a self-guided filter on luma computed at reduced resolution
// (the frame reduced by "BlurOpt"."Interval"), applied to the full frame and followed by a
// small clamped sharpening against the reduced blurred copy. This base holds the blur and
// sharpen settings, the luma, box, guide and mean filters that build the reduced guide data,
// the working buffers and the shared tuning controls; the family's cells choose where and how
// strongly the result is applied.

#include <cstdint>
#include <memory>
#include <string>

#include "core/Json.h"
#include "effect/engine/EffectBaseCell.h"

namespace ServiceEngine {
class GLBox2x2Filter;
class GLFrameBufferObject;
class GLLumaToAlphaFilter;
class GLMeanFilter;
class GLTexture;
}  // namespace ServiceEngine

namespace EffectEngine {

class GLRetouchTextureGuideFilter;
class GLRetouchTextureProcessBaseFilter;

class EffectRetouchTextureBaseCell : public EffectBaseCell {
 public:
  static constexpr float kMinDegree = 0.01f;

  EffectRetouchTextureBaseCell();
  // Gives back any working buffer still held.
  ~EffectRetouchTextureBaseCell() override;

  // "BlurOpt" and "SharpOpt"; missing keys keep their values, nothing is clamped, a wrong
  // JSON type raises the reader's type error.
  void Read(const LVCore::lv_json& json, const std::string& directory) override;
  // "BlurOpt", "SharpOpt", then the base keys; the cells write theirs first.
  using EffectBaseCell::Write;
  void Write(LVCore::lv_json& json, const std::string& outputDirectory) override;
  // Only at the most verbose log level: "Effect:<name>(<type>) isInit: <flag>." and the degree.
  void Dump() override;
  // The seven blur and sharpen controls, then the base's.
  void GenerateParamControls() override;
  // Rebuilds the filters, as the fetch switch of the tuning panel asks.
  bool ReInitialize() override;

  // The luma, box, guide and mean filters, each given the context and the fetch switch;
  // true only when all four initialise.
  virtual bool InitializeFilters();

  // False for a non-positive side; keeps the reduced size of the cached frame size.
  bool SetProcessSize(int32_t width, int32_t height);
  // The half, reduced box, guide and mean buffers (and first the second half buffer, bound,
  // when m_bUseSecondHalfBuffer); false, with none held, unless all are valid.
  bool AllocWorkBuffers();
  void RecycleWorkBuffers();

  // Colour with luma in alpha, from `source` (none: nothing to read) into `target`.
  void LumaStep(ServiceEngine::GLFrameBufferObject* source,
                ServiceEngine::GLFrameBufferObject* target);
  void BoxStep(ServiceEngine::GLTexture* source, ServiceEngine::GLFrameBufferObject* target);
  void GuideStep(ServiceEngine::GLTexture* source, ServiceEngine::GLFrameBufferObject* target);
  void MeanStep(ServiceEngine::GLTexture* source, ServiceEngine::GLFrameBufferObject* target);
  // The four steps over the whole frame: front into the half buffer, then box, guide, mean.
  void BuildGuideData(ServiceEngine::GLFrameBufferObject* front);

  // Sets the process filter's canvas (the frame), sources 1 and 2 and the sharpen members;
  // `degree` is the frame degree that scales the sharpening unless it is fixed.
  void PrepareProcessFilter(GLRetouchTextureProcessBaseFilter& filter, float strength,
                            float degree) const;
  // A process filter of type Filter, given the context and the fetch switch and initialised;
  // null when it cannot initialise.
  template <class Filter>
  std::shared_ptr<Filter> MakeFilter() const;

  std::shared_ptr<ServiceEngine::GLLumaToAlphaFilter> m_pLumaFilter;
  std::shared_ptr<ServiceEngine::GLBox2x2Filter> m_pBoxFilter;
  std::shared_ptr<GLRetouchTextureGuideFilter> m_pGuideFilter;
  std::shared_ptr<ServiceEngine::GLMeanFilter> m_pMeanFilter;
  std::string m_strType;

  float m_fBoxBlurInterval = 2.0f;  // frame pixels
  int32_t m_nKernelSize = 15;       // frame pixels
  int32_t m_nInterval = 8;          // frame pixels, also the reduction factor
  float m_fGuideEpsilon = 0.019f;
  float m_fSharpFactor = 0.28f;
  bool m_bFixedSharpFactor = false;
  float m_fDiffMax = 1.0f;
  float m_fDiffMin = -1.0f;
  float m_fSharpInterval = 2.0f;  // frame pixels
  float m_fDiffFactor = 2.0f;

  int32_t m_nFrameWidth = 0;  // the cached frame size
  int32_t m_nFrameHeight = 0;
  int32_t m_nReducedWidth = 0;
  int32_t m_nReducedHeight = 0;

  ServiceEngine::GLFrameBufferObject* m_pHalfFbo = nullptr;
  ServiceEngine::GLFrameBufferObject* m_pBoxFbo = nullptr;
  ServiceEngine::GLFrameBufferObject* m_pGuideFbo = nullptr;
  ServiceEngine::GLFrameBufferObject* m_pMeanFbo = nullptr;
  ServiceEngine::GLFrameBufferObject* m_pSecondHalfFbo = nullptr;
  bool m_bUseSecondHalfBuffer = false;
};

template <class Filter>
std::shared_ptr<Filter> EffectRetouchTextureBaseCell::MakeFilter() const {
  auto filter = std::make_shared<Filter>();
  filter->m_pServiceContextRef = m_pServiceContextRef;
  filter->SetForceDisableFBOFetch(m_bForceDisableFBOFetch);
  if (!filter->Initialize()) return nullptr;
  return filter;
}

}  // namespace EffectEngine
