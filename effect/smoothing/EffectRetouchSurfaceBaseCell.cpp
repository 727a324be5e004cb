/*
 * Blurs by passing the picture back and forth between two pooled buffers, so that each finished
 * stage ends in buffer 0. A derived cell calls UpdateProcessSize, AllocProcessTextures and
 * SurfaceBlur, then GaussBlur if wanted, and reads buffer 0 before RecycleProcessTextures. Both
 * blurs return without drawing while fewer than two buffers are held. Radius, threshold, offset
 * and algorithm are read from the members at each blur, so a slider change shows in the next frame
 * without rebuilding a filter.
 */
#include "effect/smoothing/EffectRetouchSurfaceBaseCell.h"

#include <utility>

#include "config/log/Log.h"
#include "effect/engine/CellConfigSupport.h"
#include "effect/engine/DegreeParam.h"
#include "effect/engine/ParamControl.h"
#include "effect/smoothing/GLSurfaceBlurBasicFilter.h"
#include "effect/smoothing/GLSurfaceBlurFilter.h"
#include "service/filter/GLFixGaussKernel1DFilter.h"
#include "service/gl/GLFrameBufferObject.h"

namespace EffectEngine {

namespace {

// One pass of a line filter from `source` into `target` along (dx, dy) texture units.
template <class Filter>
void LinePass(Filter& filter, ServiceEngine::GLTexture* source,
              ServiceEngine::GLFrameBufferObject* target, float dx, float dy) {
  // Source and target must be different buffers: sampling a texture while drawing into it is
  // undefined in OpenGL ES. The offset is set at every pass because one filter object serves both
  // directions.
  filter.BindSource(source, 0);
  target->Bind();
  filter.m_fCoordOffset[0] = dx;
  filter.m_fCoordOffset[1] = dy;
  filter.FilterWholeCanvasToFBO();
}

}  // namespace

EffectRetouchSurfaceBaseCell::EffectRetouchSurfaceBaseCell() = default;

EffectRetouchSurfaceBaseCell::~EffectRetouchSurfaceBaseCell() { RecycleProcessTextures(); }

void EffectRetouchSurfaceBaseCell::Dump() { DumpTypedCell(*this, m_strType); }

bool EffectRetouchSurfaceBaseCell::ReInitialize() {
  if (m_pDegreeParam == nullptr) return false;
  // The call is virtual, so a derived cell's own filters are rebuilt in the same round. m_bIsInit
  // is left as it was.
  return InitializeFilters();
}

bool EffectRetouchSurfaceBaseCell::InitializeFilters() {
  m_pSurfaceBlurBasicFilter = MakeFilter<ServiceEngine::GLSurfaceBlurBasicFilter>();
  if (m_pSurfaceBlurBasicFilter) m_pSurfaceBlurBasicFilter->m_fThreshold = m_fThreshold;
  m_pSurfaceBlurFilter = MakeFilter<ServiceEngine::GLSurfaceBlurFilter>();
  if (m_pSurfaceBlurFilter) m_pSurfaceBlurFilter->m_fThreshold = m_fThreshold;
  m_pGaussFilter = MakeFilter<ServiceEngine::GLFixGaussKernel1DFilter>();
  // All three are attempted before this check, so after a failure the filters that did initialise
  // stay in their members and the failed one is null.
  if (m_pSurfaceBlurBasicFilter && m_pSurfaceBlurFilter && m_pGaussFilter) return true;
  LV_LOGE(LV_TAG_SERVICE, "EffectRetouchSurfaceBaseCell::%s::return false.", "InitializeFilters");
  return false;
}

void EffectRetouchSurfaceBaseCell::ReadPartConfig(const LVCore::lv_json& json) {
  if (const LVCore::lv_json* algo = LVCore::JsonFind(json, "AlgoOpt")) {
    ReadJsonInt(*algo, "AlgoType", m_nAlgoType);
    ReadJsonFloat(*algo, "Radius", m_fRadius);
    ReadJsonFloat(*algo, "Threshold", m_fThreshold);
    ReadJsonFloat(*algo, "GaussOffset", m_fGaussOffset);
  }
  // Gets the whole cell object, not the "AlgoOpt" part, and is read even when "AlgoOpt" is
  // missing.
  m_stScaleOpt.Read(json);
}

void EffectRetouchSurfaceBaseCell::WritePartConfig(LVCore::lv_json& json) const {
  LVCore::lv_json algo = LVCore::lv_json::object();
  algo["AlgoType"] = m_nAlgoType;
  algo["Radius"] = m_fRadius;
  algo["Threshold"] = m_fThreshold;
  algo["GaussOffset"] = m_fGaussOffset;
  json["AlgoOpt"] = std::move(algo);
  m_stScaleOpt.Write(json);
}

void EffectRetouchSurfaceBaseCell::GeneratePartParamControls() {
  auto combo = std::make_unique<ParamComboBoxControl>();
  ParamComboBoxControl* algo = combo.get();
  algo->SetLabel("算法类型");
  algo->AddItem(0, "表面模糊-基础版");
  algo->AddItem(1, "表面模糊-通用版");
  // Any type other than 0 shows as item 1, matching the choice in SurfaceBlur. A type of 3 read
  // from JSON stays 3 until the user picks an item.
  algo->SetDefaultIndex(m_nAlgoType == 0 ? 0 : 1);
  algo->SetDispatchFunction([this, algo]() { m_nAlgoType = algo->GetCurrentIndex(); });
  AddParamControl(std::move(combo));

  struct SliderRow {
    const char* pLabel;
    const char* pKey;
    float fMin;
    float fMax;
    float* pValue;
  };
  const SliderRow sliders[] = {
      {"采样半径", "Radius", 0.1f, 15.0f, &m_fRadius},
      {"阈值", "Threshold", 0.0f, 255.0f, &m_fThreshold},
      {"高斯采样间隔", "SampleInterval", 0.0f, 15.0f, &m_fGaussOffset},
  };
  for (const SliderRow& row : sliders) {
    // The callback keeps this copy of the member's address, since the row table is gone by the
    // time a slider moves.
    float* value = row.pValue;
    AddSliderControl(*this, row.pLabel, row.pKey, row.fMin, row.fMax, *value,
                     [value](float v) { *value = v; });
  }
  m_stScaleOpt.GenerateParamControls(*this);
}

bool EffectRetouchSurfaceBaseCell::UpdateProcessSize(int32_t width, int32_t height) {
  return m_stScaleOpt.UpdateProcessSize(width, height);
}

bool EffectRetouchSurfaceBaseCell::AllocProcessTextures() {
  return m_stScaleOpt.AllocProcessTextures(m_pServiceContextRef, m_nProcessTextureCount,
                                           m_vecProcessFbos);
}

void EffectRetouchSurfaceBaseCell::RecycleProcessTextures() {
  ProcessSizeOption::RecycleProcessTextures(m_pServiceContextRef, m_vecProcessFbos);
}

void EffectRetouchSurfaceBaseCell::SurfaceBlur(ServiceEngine::GLTexture* input) {
  // The cast gives both branches the common base type; two unrelated derived pointers would not
  // compile here.
  ServiceEngine::GLSurfaceBlurBaseFilter* filter =
      m_nAlgoType == 0
          ? static_cast<ServiceEngine::GLSurfaceBlurBaseFilter*>(m_pSurfaceBlurBasicFilter.get())
          : m_pSurfaceBlurFilter.get();
  if (filter == nullptr || m_vecProcessFbos.size() < 2) return;
  ServiceEngine::GLFrameBufferObject* first = m_vecProcessFbos[0];
  ServiceEngine::GLFrameBufferObject* second = m_vecProcessFbos[1];
  const float width = static_cast<float>(first->m_nWidth);
  const float height = static_cast<float>(first->m_nHeight);
  filter->m_bExternalFBO = true;
  filter->SetCanvasSize(first->m_nWidth, first->m_nHeight);
  filter->m_fThreshold = m_fThreshold;
  // Tap spacing goes from pixels to texture units: a radius of 1.5 on a 300 pixel wide buffer
  // gives 0.005. The first pass writes buffer 1 and the second buffer 0, so `input` is only read.
  LinePass(*filter, input, second, m_fRadius / width, 0.0f);
  LinePass(*filter, second->GetTexture(), first, 0.0f, m_fRadius / height);
  filter->BindSource(nullptr, 0);
}

void EffectRetouchSurfaceBaseCell::GaussBlur() {
  if (m_pGaussFilter == nullptr || m_vecProcessFbos.size() < 2) return;
  ServiceEngine::GLFrameBufferObject* first = m_vecProcessFbos[0];
  ServiceEngine::GLFrameBufferObject* second = m_vecProcessFbos[1];
  const int32_t width = m_stScaleOpt.m_nProcessWidth;
  const int32_t height = m_stScaleOpt.m_nProcessHeight;
  m_pGaussFilter->m_bExternalFBO = true;
  m_pGaussFilter->SetCanvasSize(width, height);
  // Starts from buffer 0 and ends there, so the caller reads the same buffer whether or not this
  // step ran.
  LinePass(*m_pGaussFilter, first->GetTexture(), second, m_fGaussOffset / static_cast<float>(width),
           0.0f);
  LinePass(*m_pGaussFilter, second->GetTexture(), first, 0.0f,
           m_fGaussOffset / static_cast<float>(height));
  m_pGaussFilter->BindSource(nullptr, 0);
}

}  // namespace EffectEngine
