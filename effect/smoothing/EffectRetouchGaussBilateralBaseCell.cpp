/*
 * Smooths an image with one bilateral filter run twice, first along rows and then along columns,
 * between two working buffers. InitializeFilters makes the filter, and BilateralBlur leaves its
 * result in buffer 0 for the derived cell to blend. The derived cell must fill m_vecProcessFbos
 * before the blur and recycle it afterwards. The step between taps is read at each blur, whereas
 * the distance factor is stored in the filter and has to be passed on when it changes.
 */
#include "effect/smoothing/EffectRetouchGaussBilateralBaseCell.h"

#include "config/log/Log.h"
#include "effect/engine/CellConfigSupport.h"
#include "effect/engine/DegreeParam.h"
#include "effect/engine/ParamControl.h"
#include "effect/retouch/GLGaussBilateral1DFilter.h"
#include "service/gl/GLFrameBufferObject.h"

namespace EffectEngine {

EffectRetouchGaussBilateralBaseCell::EffectRetouchGaussBilateralBaseCell() = default;

// Gives back buffers that are still held when the cell is destroyed.
EffectRetouchGaussBilateralBaseCell::~EffectRetouchGaussBilateralBaseCell() {
  ProcessSizeOption::RecycleProcessTextures(m_pServiceContextRef, m_vecProcessFbos);
}

void EffectRetouchGaussBilateralBaseCell::Dump() { DumpTypedCell(*this, m_strType); }

// Leaves m_bIsInit as it was, so after a failed rebuild a draw has to test the filter pointers as
// well.
bool EffectRetouchGaussBilateralBaseCell::ReInitialize() {
  if (m_pDegreeParam == nullptr) return false;
  return InitializeFilters();
}

bool EffectRetouchGaussBilateralBaseCell::InitializeFilters() {
  m_pBilateralFilter = std::make_shared<ServiceEngine::GLGaussBilateral1DFilter>();
  m_pBilateralFilter->m_pServiceContextRef = m_pServiceContextRef;
  m_pBilateralFilter->SetForceDisableFBOFetch(m_bForceDisableFBOFetch);
  if (!m_pBilateralFilter->Initialize()) {
    m_pBilateralFilter.reset();
    LV_LOGE(LV_TAG_SERVICE, "EffectRetouchGaussBilateralBaseCell::%s::return false.",
            "InitializeFilters");
    return false;
  }
  m_pBilateralFilter->m_fColorDistFactor = m_fDistFactor;
  return true;
}

void EffectRetouchGaussBilateralBaseCell::ReadPartConfig(const LVCore::lv_json& json) {
  if (const LVCore::lv_json* block = LVCore::JsonFind(json, "AlgoOpt")) {
    ReadJsonFloat(*block, "Offset", m_fOffset);
    ReadJsonFloat(*block, "DistFactor", m_fDistFactor);
  }
  m_stScaleOpt.Read(json);
}

void EffectRetouchGaussBilateralBaseCell::WritePartConfig(LVCore::lv_json& json) const {
  LVCore::lv_json block = LVCore::lv_json::object();
  block["Offset"] = m_fOffset;
  block["DistFactor"] = m_fDistFactor;
  json["AlgoOpt"] = std::move(block);
  m_stScaleOpt.Write(json);
}

void EffectRetouchGaussBilateralBaseCell::GeneratePartParamControls() {
  auto interval = std::make_unique<ParamSliderControl>();
  // The raw pointer stays valid after the move below, because moving a unique_ptr does not move
  // the control itself.
  ParamSliderControl* offset = interval.get();
  offset->SetLabel("采样间隔");
  offset->SetKeyName("SampleInterval");
  offset->SetRange(0.5f, 15.0f);
  offset->SetDefaultValue(m_fOffset);
  offset->SetValue(m_fOffset);
  offset->SetDispatchFunction([this, offset]() { m_fOffset = offset->GetValue(); });
  AddParamControl(std::move(interval));

  auto distance = std::make_unique<ParamSliderControl>();
  ParamSliderControl* factor = distance.get();
  factor->SetLabel("距离系数");
  factor->SetKeyName("BlurDistFactor");
  factor->SetRange(0.01f, 60.0f);
  factor->SetDefaultValue(m_fDistFactor);
  factor->SetValue(m_fDistFactor);
  factor->SetDispatchFunction([this, factor]() {
    m_fDistFactor = factor->GetValue();
    // Without a filter the value waits in m_fDistFactor until InitializeFilters hands it over.
    if (m_pBilateralFilter) m_pBilateralFilter->m_fColorDistFactor = m_fDistFactor;
  });
  AddParamControl(std::move(distance));

  m_stScaleOpt.GenerateParamControls(*this);
}

void EffectRetouchGaussBilateralBaseCell::BilateralBlur(ServiceEngine::GLTexture* input) {
  if (!m_pBilateralFilter || m_vecProcessFbos.size() < 2) return;
  ServiceEngine::GLGaussBilateral1DFilter& filter = *m_pBilateralFilter;
  ServiceEngine::GLFrameBufferObject* first = m_vecProcessFbos[0];
  ServiceEngine::GLFrameBufferObject* second = m_vecProcessFbos[1];
  const int32_t width = first->m_nWidth;
  const int32_t height = first->m_nHeight;
  filter.SetCanvasSize(width, height);
  // The filter draws into whatever frame buffer is bound, so each pass binds its target before it
  // runs.
  filter.m_bExternalFBO = true;

  filter.BindSource(input, 0);
  second->Bind();
  // Converts processing pixels to texture coordinates: an offset of 3.5 at width 700 gives a step
  // of 0.005.
  filter.m_fCoordOffset[0] = m_fOffset / static_cast<float>(width);
  filter.m_fCoordOffset[1] = 0.0f;
  filter.FilterWholeCanvasToFBO();

  // Reads buffer 1 and writes buffer 0, so no texture is sampled while it is being drawn to.
  filter.BindSource(second->GetTexture(), 0);
  first->Bind();
  filter.m_fCoordOffset[0] = 0.0f;
  filter.m_fCoordOffset[1] = m_fOffset / static_cast<float>(height);
  filter.FilterWholeCanvasToFBO();
  // The frame buffers go back to the pool; the filter must not keep a texture of theirs.
  filter.BindSource(nullptr, 0);
}

}  // namespace EffectEngine
