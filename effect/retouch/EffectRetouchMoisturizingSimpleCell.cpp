#include "effect/retouch/EffectRetouchMoisturizingSimpleCell.h"

#include "effect/engine/DegreeParam.h"
#include "effect/retouch/GLMoisturizingProcessNormalFilter.h"
#include "effect/retouch/ScopedTextureSampling.h"
#include "effect/smoothing/WholeFrameDraw.h"
#include "service/gl/GLDoubleBuffer.h"

namespace EffectEngine {

EffectRetouchMoisturizingSimpleCell::EffectRetouchMoisturizingSimpleCell() {
  m_strType = "Simple";
  m_nProcessTextureCount = kWorkingBufferCount;
}

EffectRetouchMoisturizingSimpleCell::~EffectRetouchMoisturizingSimpleCell() = default;

void EffectRetouchMoisturizingSimpleCell::Read(const LVCore::lv_json& json,
                                               const std::string& directory) {
  EffectBaseCell::Read(json, directory);
  ReadPartConfig(json, directory);
  FinishRead();
}

bool EffectRetouchMoisturizingSimpleCell::InitializeFilters() {
  if (!EffectRetouchMoisturizingBaseCell::InitializeFilters()) return false;
  m_pProcessFilter = MakeFilter<GLMoisturizingProcessNormalFilter>();
  LogProcessFilter(m_pProcessFilter.get(), "EffectRetouchMoisturizingSimpleCell");
  return m_pProcessFilter != nullptr;
}

GLMoisturizingProcessBaseFilter* EffectRetouchMoisturizingSimpleCell::ProcessFilter() const {
  return m_pProcessFilter.get();
}

void EffectRetouchMoisturizingSimpleCell::GenerateParamControls() {
  GeneratePartParamControls();
  EffectBaseCell::GenerateParamControls();
}

void EffectRetouchMoisturizingSimpleCell::Render(ServiceEngine::GLDoubleBuffer* doubleBuffer) {
  if (doubleBuffer == nullptr || !m_bIsInit || !HasActiveDegree()) return;
  // A failed rebuild by the fetch switch leaves the cell without filters.
  if (m_pProcessFilter == nullptr || m_pDegreeParam == nullptr) return;
  const float degree = m_pDegreeParam->GetDegree();
  if (degree < kMinDegree) return;
  if (!BuildWeights(*doubleBuffer)) return;
  GLMoisturizingProcessNormalFilter& process = *m_pProcessFilter;
  PrepareProcessFilter(process, degree);
  {
    // The frame is read at its own texels, which nearest sampling gives exactly.
    const ScopedTextureSampling frameTexels(FrameTextureName(*doubleBuffer), GL_NEAREST,
                                            GL_CLAMP_TO_EDGE);
    DrawWholeFrame(process, *doubleBuffer);
  }
  // Neither texture may outlive the frame in the filter: one goes back to the pool, the other
  // is the caller's.
  process.BindSource(nullptr, 0);
  process.BindSource(nullptr, 1);
  ReleaseWorkBuffers();
}

}  // namespace EffectEngine
