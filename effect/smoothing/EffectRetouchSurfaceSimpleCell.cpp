/*
 * Runs the base's blur steps once per frame and mixes buffer 0 over the frame, with the degree as
 * the mix filter's weight. Reading, writing and initialising go through helpers shared with other
 * cells, which are handed the cell itself. The working buffers are held only inside Render, so a
 * new exit placed after the allocation has to recycle them too.
 */
#include "effect/smoothing/EffectRetouchSurfaceSimpleCell.h"

#include "config/log/Log.h"
#include "effect/engine/CellConfigSupport.h"
#include "effect/engine/DegreeParam.h"
#include "effect/smoothing/GLMixNormalFilter.h"
#include "effect/smoothing/WholeFrameDraw.h"
#include "service/core/ServiceContext.h"
#include "service/gl/GLDoubleBuffer.h"
#include "service/gl/GLFrameBufferObject.h"

namespace EffectEngine {

EffectRetouchSurfaceSimpleCell::EffectRetouchSurfaceSimpleCell() {
  m_strType = "Simple";
  // Two is the least SurfaceBlur and GaussBlur accept; with fewer they return without drawing.
  m_nProcessTextureCount = 2;
}

EffectRetouchSurfaceSimpleCell::~EffectRetouchSurfaceSimpleCell() = default;

void EffectRetouchSurfaceSimpleCell::Read(const LVCore::lv_json& json,
                                          const std::string& directory) {
  ReadSimplePartCell(*this, json, directory);
}

void EffectRetouchSurfaceSimpleCell::Write(LVCore::lv_json& json,
                                           const std::string& outputDirectory) {
  WriteSimplePartCell(*this, json, outputDirectory);
}

bool EffectRetouchSurfaceSimpleCell::Initialize() { return InitializeSimplePartCell(*this); }

bool EffectRetouchSurfaceSimpleCell::InitializeFilters() {
  // When the base's filters fail, the mix filter is not attempted.
  if (!EffectRetouchSurfaceBaseCell::InitializeFilters()) return false;
  m_pProcessFilter = MakeFilter<ServiceEngine::GLMixNormalFilter>();
  if (m_pProcessFilter == nullptr) {
    LV_LOGE(LV_TAG_EFFECT, "EffectRetouchSurfaceSimpleCell::%s:: failed to init m_pProcessFilter.",
            "InitializeFilters");
  }
  return m_pProcessFilter != nullptr;
}

void EffectRetouchSurfaceSimpleCell::GenerateParamControls() {
  GeneratePartParamControls();
  EffectBaseCell::GenerateParamControls();
}

void EffectRetouchSurfaceSimpleCell::Render(ServiceEngine::GLDoubleBuffer* doubleBuffer) {
  if (doubleBuffer == nullptr || !m_bIsInit || !HasActiveDegree()) return;
  if (m_pDegreeParam == nullptr || m_pProcessFilter == nullptr) return;
  const float degree = m_pDegreeParam->GetDegree();
  if (degree < kMinDegree) return;
  // The size has to be settled first because the buffers are made to it. A failed allocation holds
  // nothing, so this exit has nothing to recycle. Standing after the degree check, it also spares
  // the pool when the strength is, say, 0.005.
  if (!UpdateProcessSize(doubleBuffer->m_nWidth, doubleBuffer->m_nHeight) ||
      !AllocProcessTextures()) {
    return;
  }
  ServiceEngine::GLTexture* input = doubleBuffer->m_bFrontBound && doubleBuffer->m_pFrontFBO
                                        ? doubleBuffer->m_pFrontFBO->GetTexture()
                                        : nullptr;
  SurfaceBlur(input);
  if (m_fGaussOffset > 0.0f) GaussBlur();

  // The mix covers the frame itself, so its canvas is the cached size and not the processing size
  // the blurs drew at.
  m_pProcessFilter->SetCanvasSize(m_stScaleOpt.m_nCachedWidth, m_stScaleOpt.m_nCachedHeight);
  m_pProcessFilter->BindSource(m_vecProcessFbos[0]->GetTexture(), 1);
  m_pProcessFilter->m_fDegree = degree;
  DrawWholeFrame(*m_pProcessFilter, *doubleBuffer);
  // No texture of this frame stays in a slot once its buffer is back in the pool.
  m_pProcessFilter->BindSource(nullptr, 0);
  m_pProcessFilter->BindSource(nullptr, 1);
  // Comes last because buffer 0 is still sampled by the draw above.
  RecycleProcessTextures();
}

}  // namespace EffectEngine
