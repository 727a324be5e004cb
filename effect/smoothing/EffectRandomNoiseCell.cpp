/*
 * Draws grain over each frame through one noise filter, with the degree as density and a running
 * frame count as the changing input. Initialize builds the filter and Render does nothing until
 * that has succeeded. ReInitialize clears the flag first, since Initialize otherwise keeps the
 * existing filter.
 */
#include "effect/smoothing/EffectRandomNoiseCell.h"

#include "effect/engine/DegreeParam.h"
#include "effect/smoothing/GLRandomNoiseFilterCollection.h"
#include "effect/smoothing/WholeFrameDraw.h"
#include "service/gl/GLDoubleBuffer.h"

namespace EffectEngine {

EffectRandomNoiseCell::EffectRandomNoiseCell() = default;

EffectRandomNoiseCell::~EffectRandomNoiseCell() = default;

void EffectRandomNoiseCell::Read(const LVCore::lv_json& json, const std::string& directory) {
  EffectBaseCell::Read(json, directory);
}

void EffectRandomNoiseCell::Write(LVCore::lv_json& json, const std::string& outputDirectory) {
  EffectBaseCell::Write(json, outputDirectory);
}

bool EffectRandomNoiseCell::Initialize() {
  if (!m_bIsInit) {
    m_pNoiseFilter = std::make_shared<GLRandomNoiseFilterCollection>();
    m_pNoiseFilter->m_pServiceContextRef = m_pServiceContextRef;
    m_pNoiseFilter->SetForceDisableFBOFetch(m_bForceDisableFBOFetch);
    // A filter that fails is dropped, so m_bIsInit stays false and the next Initialize call tries
    // again.
    if (!m_pNoiseFilter->Initialize()) m_pNoiseFilter.reset();
    m_bIsInit = m_pNoiseFilter != nullptr && m_pDegreeParam != nullptr;
  }
  return m_bIsInit;
}

bool EffectRandomNoiseCell::ReInitialize() {
  m_bIsInit = false;
  return Initialize();
}

void EffectRandomNoiseCell::Render(ServiceEngine::GLDoubleBuffer* doubleBuffer) {
  if (doubleBuffer == nullptr || !m_bIsInit) return;
  if (m_pNoiseFilter == nullptr || m_pDegreeParam == nullptr) return;
  m_pNoiseFilter->SetCanvasSize(doubleBuffer->m_nWidth, doubleBuffer->m_nHeight);
  // Counted before use, so the first drawn frame has number 1; skipped calls do not advance it.
  m_fFrameCount += 1.0f;
  m_pNoiseFilter->m_fFrameNumber = m_fFrameCount;
  m_pNoiseFilter->m_fDensity = m_pDegreeParam->GetDegree();
  DrawWholeFrame(*m_pNoiseFilter, *doubleBuffer);
  m_pNoiseFilter->BindSource(nullptr, 0);
}

}  // namespace EffectEngine
