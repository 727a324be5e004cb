/*
 * Smooths skin over a whole frame with one pair of strengths. Read supplies the settings and
 * degrees that Initialize needs, and Initialize builds the filters and the curve that Render
 * needs. Render then sizes the work, borrows four buffers, takes or draws a skin mask, runs the
 * median and after it the Gaussian at working size, and lets the process filter combine the
 * results at frame size. The mask pointer and the buffers belong to a single Render call, so both
 * are dropped at its end.
 */
#include "effect/smoothing/EffectRetouchHLFreqSimpleCell.h"

#include "config/log/Log.h"
#include "effect/engine/DegreeParam.h"
#include "effect/smoothing/GLRetouchHLFreqProcessSimpleFilter.h"
#include "effect/smoothing/WholeFrameDraw.h"
#include "service/core/GlobalStateService.h"
#include "service/core/ServiceContext.h"
#include "service/filter/GLSkinMaskHSVFilter.h"
#include "service/gl/GLDoubleBuffer.h"
#include "service/gl/GLFrameBufferObject.h"
#include "service/gl/GLTexture.h"

namespace EffectEngine {

EffectRetouchHLFreqSimpleCell::EffectRetouchHLFreqSimpleCell() { m_strType = "Simple"; }

EffectRetouchHLFreqSimpleCell::~EffectRetouchHLFreqSimpleCell() {
  ProcessSizeOption::RecycleProcessTextures(m_pServiceContextRef, m_vecFbos);
}

void EffectRetouchHLFreqSimpleCell::Read(const LVCore::lv_json& json,
                                         const std::string& directory) {
  EffectBaseCell::Read(json, directory);
  ReadPart(json);
  m_stScaleOpt.Read(json);
  DeclareRequireData();
  const ServiceEngine::GlobalStateService* state =
      m_pServiceContextRef == nullptr ? nullptr : m_pServiceContextRef->GetGlobalStateService();
  if (state != nullptr && state->m_bParamControl) GenerateParamControls();
}

void EffectRetouchHLFreqSimpleCell::Write(LVCore::lv_json& json,
                                          const std::string& outputDirectory) {
  if (!m_bEnable) return;
  json["EffectName"] = GetEffectName();
  json["Type"] = m_strType;
  WritePart(json);
  m_stScaleOpt.Write(json);
  EffectBaseCell::Write(json, outputDirectory);
}

bool EffectRetouchHLFreqSimpleCell::Initialize() {
  if (m_bIsInit) return true;
  // The degrees come out of ReadPart, so Read has to run before this can succeed.
  if (m_pSpotDegree == nullptr || m_pRetouchDegree == nullptr) return false;
  // Both steps run even when the first fails, and a later call repeats both, because the flag is
  // set only if both succeed.
  const bool filters = InitializeFilters();
  const bool lut = InitAdjustLut();
  m_bIsInit = filters && lut;
  return m_bIsInit;
}

bool EffectRetouchHLFreqSimpleCell::InitializeFilters() {
  const bool part = EffectRetouchHLFreqBaseCell::InitializeFilters();
  m_pProcessFilter = MakeHLFreqFilter<GLRetouchHLFreqProcessSimpleFilter>(*this);
  if (part && m_pProcessFilter != nullptr) return true;
  LV_LOGE(LV_TAG_SERVICE, "EffectRetouchHLFreqSimpleCell::%s::return false.", "InitializeFilters");
  return false;
}

bool EffectRetouchHLFreqSimpleCell::UpdateCanvasSize(int width, int height) {
  // The base call is made for the mask and its ratio. Its result is not used, so a frame without a
  // ready mask goes on and Render draws one; only the working size decides success.
  EffectRetouchHLFreqBaseCell::UpdateCanvasSize(width, height);
  return m_stScaleOpt.UpdateProcessSize(width, height);
}

bool EffectRetouchHLFreqSimpleCell::AllocFbos() {
  // Uses the size that UpdateProcessSize worked out, so UpdateCanvasSize must come first, as it
  // does in Render.
  return m_stScaleOpt.AllocProcessTextures(m_pServiceContextRef, kFboCount, m_vecFbos);
}

void EffectRetouchHLFreqSimpleCell::Render(ServiceEngine::GLDoubleBuffer* doubleBuffer) {
  if (doubleBuffer == nullptr || !m_bIsInit || !HasActiveDegree()) return;
  // A failed rebuild by the fetch switch leaves the cell without filters.
  if (!HasPartResources() || m_pProcessFilter == nullptr) return;
  const int width = doubleBuffer->m_nWidth;
  const int height = doubleBuffer->m_nHeight;
  if (!UpdateCanvasSize(width, height) || !AllocFbos()) return;
  const float spot = m_pSpotDegree->GetDegree();
  const float retouch = m_pRetouchDegree->GetDegree();
  const int workWidth = m_stScaleOpt.m_nProcessWidth;
  const int workHeight = m_stScaleOpt.m_nProcessHeight;
  // f0 holds the median, f1 the finished Gaussian, f2 the Gaussian's first pass, and f3 the HSV
  // skin mask, which is drawn only when the frame brings no mask of its own.
  ServiceEngine::GLFrameBufferObject* f0 = m_vecFbos[0];
  ServiceEngine::GLFrameBufferObject* f1 = m_vecFbos[1];
  ServiceEngine::GLFrameBufferObject* f2 = m_vecFbos[2];
  ServiceEngine::GLFrameBufferObject* f3 = m_vecFbos[3];
  ServiceEngine::GLTexture* front = doubleBuffer->m_bFrontBound && doubleBuffer->m_pFrontFBO
                                        ? doubleBuffer->m_pFrontFBO->GetTexture()
                                        : nullptr;

  ServiceEngine::GLTexture* skinMask = m_pSkinMask;
  if (skinMask == nullptr) {
    ServiceEngine::GLSkinMaskHSVFilter& hsv = *m_pSkinMaskFilter;
    hsv.SetCanvasSize(f3->m_nWidth, f3->m_nHeight);
    hsv.BindSource(front, 0);
    f3->Bind();
    hsv.m_bExternalFBO = true;
    hsv.FilterWholeCanvasToFBO();
    hsv.BindSource(nullptr, 0);
    skinMask = f3->GetTexture();
  }
  MedianBlurPass(front, f0, workWidth, workHeight);
  // Blurs the median rather than the frame, so f0 must be filled by now; it must also stay intact
  // afterwards, because the process filter reads it as well.
  GaussBlurPass(f0->GetTexture(), skinMask, f1, f2, workWidth, workHeight);

  GLRetouchHLFreqProcessSimpleFilter& process = *m_pProcessFilter;
  // The canvas is the full frame although f0 and f1 have the working size; they are sampled by the
  // filter, so the sizes need not match.
  process.SetCanvasSize(width, height);
  process.BindSource(f1->GetTexture(), 1);
  process.BindSource(f0->GetTexture(), 2);
  process.BindMask(skinMask, 0);
  process.BindMaterial(m_pAdjustLut.get(), 0);
  ApplyProcessSettings(process);
  process.SetDegree(false, spot);
  process.SetDegree(true, retouch);
  DrawWholeFrame(process, *doubleBuffer);
  // No texture may outlive the frame in the filter: the pool's go back, the frame is the
  // caller's.
  for (int slot = 0; slot < 3; ++slot) process.BindSource(nullptr, slot);
  process.BindMask(nullptr, 0);
  m_pSkinMask = nullptr;

  ProcessSizeOption::RecycleProcessTextures(m_pServiceContextRef, m_vecFbos);
}

void EffectRetouchHLFreqSimpleCell::GenerateParamControls() {
  GeneratePartParamControls();
  m_stScaleOpt.GenerateParamControls(*this);
  EffectBaseCell::GenerateParamControls();
}

}  // namespace EffectEngine
