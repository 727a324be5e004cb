/*
 * Blends a smoothed copy of the frame, made at the processing size, back over the frame by the
 * cell's degree. Render settles the size, takes the working buffers, runs the base's two blur
 * passes and then the mix filter, and returns the buffers at the end. The cell needs both the
 * bilateral and the mix filter, and Render tests for them on each call. Reading, writing and
 * initialising go through the shared part-cell helpers.
 */
#include "effect/smoothing/EffectRetouchGaussBilateralSimpleCell.h"

#include "config/log/Log.h"
#include "effect/engine/CellConfigSupport.h"
#include "effect/engine/DegreeParam.h"
#include "effect/retouch/GLGaussBilateral1DFilter.h"
#include "effect/smoothing/GLMixNormalFilter.h"
#include "effect/smoothing/WholeFrameDraw.h"
#include "service/core/ServiceContext.h"
#include "service/gl/GLDoubleBuffer.h"
#include "service/gl/GLFrameBufferObject.h"

namespace EffectEngine {

namespace {

// Below this strength the blend would not change an 8-bit frame visibly.
constexpr float kMinDegree = 0.01f;

}  // namespace

EffectRetouchGaussBilateralSimpleCell::EffectRetouchGaussBilateralSimpleCell() {
  m_strType = "Simple";
  // BilateralBlur does nothing with fewer than two buffers.
  m_nProcessTextureCount = 2;
}

EffectRetouchGaussBilateralSimpleCell::~EffectRetouchGaussBilateralSimpleCell() = default;

void EffectRetouchGaussBilateralSimpleCell::Read(const LVCore::lv_json& json,
                                                 const std::string& directory) {
  ReadSimplePartCell(*this, json, directory);
}

void EffectRetouchGaussBilateralSimpleCell::Write(LVCore::lv_json& json,
                                                  const std::string& outputDirectory) {
  WriteSimplePartCell(*this, json, outputDirectory);
}

bool EffectRetouchGaussBilateralSimpleCell::Initialize() { return InitializeSimplePartCell(*this); }

bool EffectRetouchGaussBilateralSimpleCell::InitializeFilters() {
  // The base goes first; if it fails, the mix filter is not touched and the cell counts as not
  // ready.
  if (!EffectRetouchGaussBilateralBaseCell::InitializeFilters()) return false;
  m_pProcessFilter = std::make_shared<ServiceEngine::GLMixNormalFilter>();
  m_pProcessFilter->m_pServiceContextRef = m_pServiceContextRef;
  m_pProcessFilter->SetForceDisableFBOFetch(m_bForceDisableFBOFetch);
  if (!m_pProcessFilter->Initialize()) {
    m_pProcessFilter.reset();
    LV_LOGE(LV_TAG_EFFECT,
            "EffectRetouchGaussBilateralSimpleCell::%s:: failed to init m_pProcessFilter.",
            "InitializeFilters");
  }
  return m_pProcessFilter != nullptr;
}

void EffectRetouchGaussBilateralSimpleCell::Render(ServiceEngine::GLDoubleBuffer* doubleBuffer) {
  if (doubleBuffer == nullptr || !m_bIsInit || !HasActiveDegree()) return;
  // A failed rebuild by the fetch switch leaves the cell without filters.
  if (!m_pBilateralFilter || !m_pProcessFilter || m_pDegreeParam == nullptr) return;
  const float degree = m_pDegreeParam->GetDegree();
  // Leaves before any buffer is taken: a degree of 0.005 costs no blur at all, while exactly 0.01
  // still draws.
  if (degree < kMinDegree) return;
  // The size must be updated before the allocation, and a failed update skips the allocation
  // altogether.
  if (!m_stScaleOpt.UpdateProcessSize(doubleBuffer->m_nWidth, doubleBuffer->m_nHeight) ||
      !m_stScaleOpt.AllocProcessTextures(m_pServiceContextRef, m_nProcessTextureCount,
                                         m_vecProcessFbos)) {
    return;
  }
  // The frame is read from the front buffer only while that buffer is bound; otherwise the blur is
  // handed a null input.
  ServiceEngine::GLTexture* input = doubleBuffer->m_bFrontBound && doubleBuffer->m_pFrontFBO
                                        ? doubleBuffer->m_pFrontFBO->GetTexture()
                                        : nullptr;
  BilateralBlur(input);

  ServiceEngine::GLMixNormalFilter& mix = *m_pProcessFilter;
  mix.SetCanvasSize(m_stScaleOpt.m_nCachedWidth, m_stScaleOpt.m_nCachedHeight);
  // Slot 1 takes buffer 0, where the second blur pass leaves the finished copy.
  mix.BindSource(m_vecProcessFbos[0]->GetTexture(), 1);
  mix.m_fDegree = degree;
  DrawWholeFrame(mix, *doubleBuffer);
  // Neither texture may outlive the frame in the filter: one goes back to the pool, the other
  // is the caller's.
  mix.BindSource(nullptr, 0);
  mix.BindSource(nullptr, 1);

  // Comes after the mix draw, which still samples buffer 0, and after slot 1 has let go of it.
  ProcessSizeOption::RecycleProcessTextures(m_pServiceContextRef, m_vecProcessFbos);
}

void EffectRetouchGaussBilateralSimpleCell::GenerateParamControls() {
  // The part's controls are added ahead of the base's, which sets their order in the list.
  GeneratePartParamControls();
  EffectBaseCell::GenerateParamControls();
}

}  // namespace EffectEngine
