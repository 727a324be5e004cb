/*
 * Retouches the whole frame with a single degree, with no face data involved. Render sizes and
 * takes the scratch buffers, has the base compute the mean and variance from the front texture,
 * then hands both to the process filter for one full-frame draw. Initialize must have succeeded
 * first, and the scratch buffers are held only within one Render call.
 */
#include "effect/retouch/EffectRetouchFoggySimpleCell.h"

#include "effect/engine/CellConfigSupport.h"
#include "effect/engine/DegreeParam.h"
#include "effect/retouch/GLRetouchFoggyBaseProcessFilter.h"
#include "effect/retouch/ScopedTextureSampling.h"
#include "effect/smoothing/WholeFrameDraw.h"
#include "service/core/ServiceContext.h"
#include "service/gl/GLDoubleBuffer.h"
#include "service/gl/GLFrameBufferObject.h"

namespace EffectEngine {

EffectRetouchFoggySimpleCell::EffectRetouchFoggySimpleCell() {
  m_strType = "Simple";
  m_nWorkFboCount = 3;
}

EffectRetouchFoggySimpleCell::~EffectRetouchFoggySimpleCell() = default;

void EffectRetouchFoggySimpleCell::Read(const LVCore::lv_json& json, const std::string& directory) {
  EffectRetouchFoggyBaseCell::Read(json, directory);
  // Runs after the base has read its keys, so that the tuning controls start from the loaded
  // values.
  FinishCellRead(*this);
}

void EffectRetouchFoggySimpleCell::Write(LVCore::lv_json& json,
                                         const std::string& outputDirectory) {
  if (!m_bEnable) return;
  json["EffectName"] = GetEffectName();
  json["Type"] = m_strType;
  EffectRetouchFoggyBaseCell::Write(json, outputDirectory);
}

bool EffectRetouchFoggySimpleCell::Initialize() {
  if (m_bIsInit) return true;
  // Without a degree parameter the test stops before InitFilter, so no filter is made. Once the
  // flag is set, further calls return early and keep the filters.
  if (m_pDegreeParam != nullptr && InitFilter()) m_bIsInit = true;
  return m_bIsInit;
}

void EffectRetouchFoggySimpleCell::Render(ServiceEngine::GLDoubleBuffer* doubleBuffer) {
  if (doubleBuffer == nullptr || !m_bIsInit || !HasActiveDegree()) return;
  if (m_pDegreeParam == nullptr || m_pProcessFilter == nullptr) return;
  const float degree = m_pDegreeParam->GetDegree();
  // A degree of 0.009 leaves the frame alone and 0.01 draws; the negated form also turns away NaN.
  // The test stands before the allocation, so a skipped frame takes no buffers.
  if (!(degree >= kMinDegree)) return;
  if (!ComputeProcessSize(doubleBuffer->m_nWidth, doubleBuffer->m_nHeight) || !AllocWorkFbos()) {
    return;
  }
  // Runs before the sampling scope below opens, so the downscaled statistics are not computed
  // under its nearest sampling.
  ComputeMeanAndVariance(FrontTexture(doubleBuffer));

  GLRetouchFoggyBaseProcessFilter& process = *m_pProcessFilter;
  process.SetCanvasSize(doubleBuffer->m_nWidth, doubleBuffer->m_nHeight);
  process.m_fDegree = degree;
  process.m_fSharpnessAlpha = SharpnessAlpha(degree);
  // Slot 1 takes the mean and slot 2 the variance, the same places the face-by-face cell uses, as
  // both drive the same process filter type.
  process.BindSource(m_vecWorkFbos[0]->GetTexture(), 1);
  process.BindSource(m_vecWorkFbos[1]->GetTexture(), 2);
  {
    // The frame is read at its own texels, which nearest sampling gives exactly.
    const ScopedTextureSampling frameTexels(FrameTextureName(*doubleBuffer), GL_NEAREST,
                                            GL_CLAMP_TO_EDGE);
    // Swaps only after a draw that ran, so an invalid front never turns the back into the
    // frame.
    DrawWholeFrame(process, *doubleBuffer);
  }
  ClearFilterTextures();
  RecycleWorkFbos();
}

}  // namespace EffectEngine
