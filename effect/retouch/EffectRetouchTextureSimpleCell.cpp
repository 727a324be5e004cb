/*
 * Retouches the whole frame at one uniform degree, with no mask and no need for face data in its
 * own steps. Once Initialize has made the filters, Render takes the work buffers, builds the guide
 * data from the front image and draws the process filter over the frame.
 */
#include "effect/retouch/EffectRetouchTextureSimpleCell.h"

#include "effect/engine/CellConfigSupport.h"
#include "effect/engine/DegreeParam.h"
#include "effect/retouch/GLRetouchTextureProcessNormalFilter.h"
#include "effect/smoothing/WholeFrameDraw.h"
#include "service/core/ServiceContext.h"
#include "service/gl/GLDoubleBuffer.h"

namespace EffectEngine {

EffectRetouchTextureSimpleCell::EffectRetouchTextureSimpleCell() { m_strType = "Simple"; }

EffectRetouchTextureSimpleCell::~EffectRetouchTextureSimpleCell() = default;

void EffectRetouchTextureSimpleCell::Read(const LVCore::lv_json& json,
                                          const std::string& directory) {
  EffectRetouchTextureBaseCell::Read(json, directory);
  FinishCellRead(*this);
}

void EffectRetouchTextureSimpleCell::Write(LVCore::lv_json& json,
                                           const std::string& outputDirectory) {
  // Nothing is written for a disabled cell, not even its type.
  if (!m_bEnable) return;
  json["EffectName"] = GetEffectName();
  json["Type"] = m_strType;
  EffectRetouchTextureBaseCell::Write(json, outputDirectory);
}

bool EffectRetouchTextureSimpleCell::Initialize() {
  // Without a degree parameter no filter is made, and the flag stays false so that a later call
  // can try again.
  if (!m_bIsInit && m_pDegreeParam != nullptr) m_bIsInit = InitializeFilters();
  return m_bIsInit;
}

bool EffectRetouchTextureSimpleCell::InitializeFilters() {
  if (!EffectRetouchTextureBaseCell::InitializeFilters()) return false;
  m_pProcessFilter = MakeFilter<GLRetouchTextureProcessNormalFilter>();
  return m_pProcessFilter != nullptr;
}

void EffectRetouchTextureSimpleCell::Render(ServiceEngine::GLDoubleBuffer* doubleBuffer) {
  if (doubleBuffer == nullptr || !m_bEnable || !HasActiveDegree()) return;
  if (!m_bIsInit || m_pDegreeParam == nullptr || m_pProcessFilter == nullptr) return;
  const float degree = m_pDegreeParam->GetDegree();
  // Leaves before work buffers are taken, so there is nothing to recycle on this path.
  if (degree < kMinDegree) return;
  if (!SetProcessSize(doubleBuffer->m_nWidth, doubleBuffer->m_nHeight) || !AllocWorkBuffers()) {
    return;
  }
  BuildGuideData(doubleBuffer->m_bFrontBound ? doubleBuffer->m_pFrontFBO : nullptr);
  // No strength map is bound here, so the frame degree itself is passed as the strength. At degree
  // 0.6 both arguments are 0.6.
  PrepareProcessFilter(*m_pProcessFilter, degree, degree);
  DrawWholeFrame(*m_pProcessFilter, *doubleBuffer);
  // No texture of this frame stays in a slot once its buffer is back in the pool.
  for (int slot = 0; slot < 3; ++slot) m_pProcessFilter->BindSource(nullptr, slot);
  RecycleWorkBuffers();
}

}  // namespace EffectEngine
