#pragma once
// The family base of the high/low-frequency skin retouch cells. The skin image is split into
// a low-frequency base (a 3 x 3 median, then a skin-masked two-pass Gaussian of that median)
// and its detail (source minus median); a process filter then removes spots, where the
// tone-mapped detail is strong or the pixel very dark, and smooths flat bright skin, with
// every change clamped to the diff range. The variant cells work on the whole frame at a
// reduced size (Simple) or on a square region per face (WithFace).
//
// Keys shared by the family: "BlurOpt" {"MedianInterval", "GaussInterval"}, "DiffRange"
// [minimum, maximum], "SpotParam" {"Threshold", "HighFreqFactor", "LowFreqAlpha",
// "DegreeParam"}, "RetouchParam" {"HighFreqFactor", "DegreeParam"}.

#include <memory>
#include <string>

#include "core/Json.h"
#include "effect/engine/EffectBaseCell.h"

namespace ServiceEngine {
class GLFixGaussKernelWithMask1DFilter;
class GLFrameBufferObject;
class GLMedianBlur3x3Filter;
class GLSkinMaskHSVFilter;
class GLTexture;
}  // namespace ServiceEngine

namespace EffectEngine {

class DegreeParam;
class GLRetouchHLFreqProcessBaseFilter;
class ParamControlBase;

class EffectRetouchHLFreqBaseCell : public EffectBaseCell {
 public:
  // The side of the adjust curve texture.
  static constexpr int kAdjustLutSize = 256;

  EffectRetouchHLFreqBaseCell();
  ~EffectRetouchHLFreqBaseCell() override;

  // Only at the most verbose log level: "<name>(<type>)" with the initialised flag and the
  // face count, then each degree parameter.
  void Dump() override;
  // Rebuilds the filters, as the fetch switch of the tuning panel asks.
  bool ReInitialize() override;

  // The median, Gauss and HSV skin filters; false, logged, unless all three initialise.
  virtual bool InitializeFilters();
  // This frame's skin mask (segmentation mask 0, else 17, else none) and the mask ratio.
  virtual bool UpdateCanvasSize(int width, int height);

  // Reads the family's keys; a missing key keeps its value, a "DiffRange" of fewer than two
  // numbers keeps the range with a log line, a wrong JSON type raises the reader's error.
  // Both degree references are cleared first.
  void ReadPart(const LVCore::lv_json& json);
  void WritePart(LVCore::lv_json& json) const;
  // The blur spacing sliders, the group list and the four process sliders.
  void GeneratePartParamControls();
  // The 256 x 1 luminance texture of the hard-light curve; false when it cannot be made.
  bool InitAdjustLut();

  // The median of `source` (null: nothing is drawn) into `target`, width x height.
  void MedianBlurPass(ServiceEngine::GLTexture* source, ServiceEngine::GLFrameBufferObject* target,
                      int width, int height);
  // The masked Gaussian of `source`, down into `temporary`, then across into `target`.
  void GaussBlurPass(ServiceEngine::GLTexture* source, ServiceEngine::GLTexture* mask,
                     ServiceEngine::GLFrameBufferObject* target,
                     ServiceEngine::GLFrameBufferObject* temporary, int width, int height);
  // The threshold, the detail factors, the base pull and the diff range of the cell.
  void ApplyProcessSettings(GLRetouchHLFreqProcessBaseFilter& filter) const;

  std::shared_ptr<ServiceEngine::GLMedianBlur3x3Filter> m_pMedianFilter;
  std::shared_ptr<ServiceEngine::GLFixGaussKernelWithMask1DFilter> m_pGaussFilter;
  std::shared_ptr<ServiceEngine::GLSkinMaskHSVFilter> m_pSkinMaskFilter;
  std::string m_strType;
  float m_fMedianInterval = 2.0f;  // texels
  float m_fGaussInterval = 1.5f;   // texels
  float m_fDiffMax = 0.3f;
  float m_fDiffMin = -0.3f;
  // Left out by an effect file, these four stay 0, the process filter's own start values.
  float m_fAcneThreshold = 0.0f;
  float m_fSpotHighFreqFactor = 0.0f;
  float m_fLowFreqAlpha = 0.0f;
  float m_fRetouchHighFreqFactor = 0.0f;
  std::shared_ptr<ServiceEngine::GLTexture> m_pAdjustLut;
  ServiceEngine::GLTexture* m_pSkinMask = nullptr;  // this frame's; not owned
  float m_aMaskRatio[2] = {0.0f, 0.0f};             // skin-mask size / canvas size
  DegreeParam* m_pSpotDegree = nullptr;             // owned through the degree list
  DegreeParam* m_pRetouchDegree = nullptr;          // owned through the degree list

  // The group list and the controls it shows and hides; owned by the cell.
  ParamControlBase* m_pGroupControl = nullptr;
  ParamControlBase* m_pSpotControls[3] = {nullptr, nullptr, nullptr};
  ParamControlBase* m_pRetouchControl = nullptr;

 protected:
  // Makes the nested degree block of `parent`/"DegreeParam" one of the cell's; null when absent.
  DegreeParam* ReadNestedDegree(const LVCore::lv_json& parent);
  // Both degrees, the three shared filters and the adjust curve are there.
  bool HasPartResources() const;
};

// Gives `filter` the context and the fetch switch and initialises it; null when that fails.
template <class Filter>
std::shared_ptr<Filter> MakeHLFreqFilter(EffectBaseCell& cell,
                                         const std::shared_ptr<Filter>& prepared = nullptr) {
  std::shared_ptr<Filter> filter = prepared ? prepared : std::make_shared<Filter>();
  filter->m_pServiceContextRef = cell.m_pServiceContextRef;
  filter->SetForceDisableFBOFetch(cell.m_bForceDisableFBOFetch);
  if (!filter->Initialize()) return nullptr;
  return filter;
}

}  // namespace EffectEngine
