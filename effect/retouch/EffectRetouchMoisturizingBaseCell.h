#pragma once
// The moisturising retouch family: the luma of skin-coloured pixels is mapped through a tone
// curve read from the beauty-map image, more strongly where a pixel is darker than its
// neighbourhood. A weight texture (red: skin likelihood, green: detail weight) is built at
// the processing size ("ScaleOpt") from the luma-to-alpha copy of the frame and its blurred
// luma; the cells then run one full-size process filter over the frame.

#include <cstdint>
#include <memory>
#include <string>
#include <vector>

#include "core/Json.h"
#include "effect/engine/EffectBaseCell.h"
#include "effect/smoothing/ProcessSizeOption.h"

namespace ServiceEngine {
class GLDoubleBuffer;
class GLFixGaussKernel1DFilter;
class GLFrameBufferObject;
class GLLumaToAlphaFilter;
class GLTexture;
}  // namespace ServiceEngine

namespace EffectEngine {

class GLMoisturizingLumaBlurFilter;
class GLMoisturizingProcessBaseFilter;
class GLMoisturizingWeightDataFilter;
class GLMoisturizingWeightGatherFilter;

class EffectRetouchMoisturizingBaseCell : public EffectBaseCell {
 public:
  // Below this frame degree the cell leaves the frame as it is.
  static constexpr float kMinDegree = 0.01f;
  static constexpr int32_t kWorkingBufferCount = 3;

  EffectRetouchMoisturizingBaseCell();
  // Gives back any working buffer still held.
  ~EffectRetouchMoisturizingBaseCell() override;

  // Only at the most verbose log level: "Effect:<name>(<type>) isInit: <flag>." and the degree.
  void Dump() override;
  // Rebuilds the filters and textures, as the fetch switch of the tuning panel asks.
  bool ReInitialize() override;
  // Filters, then the inner textures; a failed Initialize is tried again on the next call.
  bool Initialize() override;
  // The cell's keys and, with `outputDirectory` not empty and the beauty map loaded, the
  // beauty-map image saved into it under its file name.
  using EffectBaseCell::Write;
  void Write(LVCore::lv_json& json, const std::string& outputDirectory) override;

  // The luma-to-alpha, blur and weight filters, each given the context and the fetch switch;
  // true only when all three initialise ("...::InitializeFilters::return false." otherwise).
  virtual bool InitializeFilters();
  // The beauty map from its path, the hard-light map and the filled skin map; false, logged,
  // unless all three exist.
  bool InitInnerTexture();

  // "BeautyMap" (the Read directory followed by the value), "SampleInterval", "ScaleOpt".
  void ReadPartConfig(const LVCore::lv_json& json, const std::string& directory);
  // "BeautyMap" (its file name), "SampleInterval", "ScaleOpt"; saves the beauty map into
  // `outputDirectory` when that is not empty.
  void WritePartConfig(LVCore::lv_json& json, const std::string& outputDirectory) const;
  // The path, "SampleInterval", "EnableFixedScaleSize", "ScaleFactor" and "SizeList" controls.
  void GeneratePartParamControls();

  // Whether this frame's draws use framebuffer fetch: not forced off and offered by the GPU.
  bool UseFetch() const;
  // The processing size of the frame and the working buffers, then the source copy and the
  // weight texture drawn into the weight output; false, with nothing drawn and no buffer
  // held, when the frame is skipped.
  bool BuildWeights(ServiceEngine::GLDoubleBuffer& frame);
  // Sets the process filter's canvas (the frame), its weight and beauty-map inputs and the
  // strength.
  void PrepareProcessFilter(GLMoisturizingProcessBaseFilter& filter, float degree) const;
  // Clears the roles and gives every working buffer back.
  void ReleaseWorkBuffers();

  // A filter of type Filter given the context and the fetch switch, set up by `configure`
  // and initialised; null when it cannot initialise.
  template <class Filter, class Configure>
  std::shared_ptr<Filter> MakeFilter(Configure&& configure) const;
  template <class Filter>
  std::shared_ptr<Filter> MakeFilter() const {
    return MakeFilter<Filter>([](Filter&) {});
  }

  std::shared_ptr<ServiceEngine::GLLumaToAlphaFilter> m_pLumaFilter;
  std::shared_ptr<ServiceEngine::GLFixGaussKernel1DFilter> m_pBlurFilter;
  std::shared_ptr<GLMoisturizingWeightDataFilter> m_pWeightFilter;
  // The last blur pass with the weights beside it (OpenGL ES 3.2, no framebuffer fetch); null
  // where it cannot be made.
  std::shared_ptr<GLMoisturizingWeightGatherFilter> m_pWeightGatherFilter;
  // The three luma blur passes before the last drawn four pixels a texel where the weights
  // are drawn by the last pass and the interval is a whole number of half texels; null where
  // it cannot be made. The blurred luma and the weights are the same either way.
  std::shared_ptr<GLMoisturizingLumaBlurFilter> m_pLumaBlurFilter;
  // Whether the last BuildWeights drew those passes four pixels a texel; the blurred luma is
  // then in the weight output's alpha, not in buffer 1.
  bool m_bPackedLumaBlur = false;
  // Whether the weights are drawn by the last blur pass where that filter exists; the
  // weights and the blurred luma are the same either way.
  bool m_bWeightsWithBlur = true;
  std::string m_strType;
  float m_fSampleInterval = 1.5f;  // processing pixels between blur taps
  std::string m_strBeautyMapPath;
  int32_t m_nSkinPivotRed = 128;
  int32_t m_nSkinPivotBlue = 128;
  ProcessSizeOption m_stScaleOpt;
  int32_t m_nProcessTextureCount = kWorkingBufferCount;
  std::vector<ServiceEngine::GLFrameBufferObject*> m_vecProcessFbos;  // held during a Render
  // Roles of the working buffers during one Render.
  ServiceEngine::GLFrameBufferObject* m_pSourceCopyFbo = nullptr;
  ServiceEngine::GLFrameBufferObject* m_pBuffer0 = nullptr;
  ServiceEngine::GLFrameBufferObject* m_pBuffer1 = nullptr;
  ServiceEngine::GLFrameBufferObject* m_pBuffer2 = nullptr;
  ServiceEngine::GLFrameBufferObject* m_pWeightOutputFbo = nullptr;
  std::shared_ptr<ServiceEngine::GLTexture> m_pBeautyMapTexture;
  std::shared_ptr<ServiceEngine::GLTexture> m_pSkinMapTexture;       // 256 x 256 luminance
  std::shared_ptr<ServiceEngine::GLTexture> m_pHardLightMapTexture;  // 256 x 1 luminance

 protected:
  // Whether the filters and the three textures are all there.
  bool HasGLObjects() const;
  // The process filter of the variant cell, or null.
  virtual GLMoisturizingProcessBaseFilter* ProcessFilter() const = 0;
  // "<cellName>::InitializeFilters:: failed to init m_pProcessFilter." when `filter` is null.
  static void LogProcessFilter(const void* filter, const char* cellName);
  // The Read tail of both cells: the face data, then the controls when the switch is on.
  void FinishRead();
};

template <class Filter, class Configure>
std::shared_ptr<Filter> EffectRetouchMoisturizingBaseCell::MakeFilter(Configure&& configure) const {
  auto filter = std::make_shared<Filter>();
  filter->m_pServiceContextRef = m_pServiceContextRef;
  filter->SetForceDisableFBOFetch(m_bForceDisableFBOFetch);
  configure(*filter);
  if (!filter->Initialize()) return nullptr;
  return filter;
}

}  // namespace EffectEngine
