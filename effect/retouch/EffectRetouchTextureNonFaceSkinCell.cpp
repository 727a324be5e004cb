/*
 * Retouches skin over the whole frame in one draw, combining a strength map with a skin mask and a
 * mole mask. Initialize must have made the face index buffer and both filters before Render will
 * draw. Render looks for the skin mask first, then takes the work buffers, builds the guide data,
 * and reuses the half buffer for the strength map before the process filter runs. Read, Write and
 * the parameter controls share the two fields from which ComputeNonFaceLevel gets the strength
 * outside the faces.
 */
#include "effect/retouch/EffectRetouchTextureNonFaceSkinCell.h"

#include <utility>

#include "effect/engine/CellConfigSupport.h"
#include "effect/engine/DegreeParam.h"
#include "effect/engine/ParamControl.h"
#include "effect/retouch/EffectRetouchTextureStrengthMap.h"
#include "effect/retouch/GLRetouchTextureProcessWithTwoMaskFilter.h"
#include "effect/smoothing/WholeFrameDraw.h"
#include "service/core/SegmentMaskService.h"
#include "service/core/ServiceContext.h"
#include "service/filter/GLSingleLabelFilter.h"
#include "service/gl/GLDoubleBuffer.h"
#include "service/gl/GLElementBuffer.h"
#include "service/gl/GLFrameBufferObject.h"
#include "service/gl/GLResourceService.h"

namespace EffectEngine {

namespace {

constexpr int32_t kSkinMask = 0;
constexpr int32_t kMoleMask = 19;

}  // namespace

EffectRetouchTextureNonFaceSkinCell::EffectRetouchTextureNonFaceSkinCell() {
  m_strType = "NonFaceSkin";
}

EffectRetouchTextureNonFaceSkinCell::~EffectRetouchTextureNonFaceSkinCell() = default;

void EffectRetouchTextureNonFaceSkinCell::Read(const LVCore::lv_json& json,
                                               const std::string& directory) {
  EffectRetouchTextureBaseCell::Read(json, directory);
  ReadJsonBool(json, "EnableFixFactor", m_bEnableFixFactor);
  // The stored key is "Factor", while the slider for the same field is registered as
  // "NonFaceFactor".
  ReadJsonFloat(json, "Factor", m_fNonFaceFactor);
  FinishCellRead(*this);
}

void EffectRetouchTextureNonFaceSkinCell::Write(LVCore::lv_json& json,
                                                const std::string& outputDirectory) {
  // Returns before any key is written, so a disabled cell leaves json as it was.
  if (!m_bEnable) return;
  json["EffectName"] = GetEffectName();
  json["Type"] = m_strType;
  json["EnableFixFactor"] = m_bEnableFixFactor;
  json["Factor"] = m_fNonFaceFactor;
  EffectRetouchTextureBaseCell::Write(json, outputDirectory);
}

void EffectRetouchTextureNonFaceSkinCell::DeclareRequireData() {
  m_vecRequireDataIndex.clear();
  for (int32_t item : {0, 2, 1, 19, 45}) AddUniqueIndex(item);
}

bool EffectRetouchTextureNonFaceSkinCell::Initialize() {
  if (m_bIsInit) return true;
  // Made once and kept, so a retry after a filter failure goes straight to the filters.
  if (m_pFaceIndexBuffer == nullptr) {
    m_pFaceIndexBuffer = MakeFaceFanIndexBuffer(m_pServiceContextRef);
  }
  if (m_pDegreeParam != nullptr && m_pFaceIndexBuffer != nullptr) m_bIsInit = InitializeFilters();
  return m_bIsInit;
}

bool EffectRetouchTextureNonFaceSkinCell::InitializeFilters() {
  // The base's filters produce the guide data, so there is no point in making the process filter
  // when they fail.
  if (!EffectRetouchTextureBaseCell::InitializeFilters()) return false;
  m_pProcessFilter = MakeFilter<GLRetouchTextureProcessWithTwoMaskFilter>();
  m_pLabelFilter = MakeFilter<ServiceEngine::GLSingleLabelFilter>();
  return m_pProcessFilter != nullptr && m_pLabelFilter != nullptr;
}

float EffectRetouchTextureNonFaceSkinCell::ComputeNonFaceLevel(float frameDegree) const {
  // With frame degree 0.5 and factor 0.8 the level is 0.4; with the fixed factor on it is 0.8
  // whatever the frame degree. Render still stops below kMinDegree, so a fixed level does not keep
  // the effect running at degree 0.
  return (m_bEnableFixFactor ? 1.0f : frameDegree) * m_fNonFaceFactor;
}

void EffectRetouchTextureNonFaceSkinCell::DrawStrengthMap(float frameDegree) {
  // The filter, index buffer, degree and half buffer are passed on by reference, so each must
  // exist. The half buffer is there only while the work buffers are held.
  if (m_pHalfFbo == nullptr || m_pLabelFilter == nullptr || m_pFaceIndexBuffer == nullptr ||
      m_pDegreeParam == nullptr) {
    return;
  }
  DrawFaceStrengthMap(m_pServiceContextRef, *m_pLabelFilter, *m_pFaceIndexBuffer, *m_pDegreeParam,
                      *m_pHalfFbo, m_nFrameWidth, m_nFrameHeight, ComputeNonFaceLevel(frameDegree),
                      false);
}

void EffectRetouchTextureNonFaceSkinCell::Render(ServiceEngine::GLDoubleBuffer* doubleBuffer) {
  if (doubleBuffer == nullptr || !m_bEnable || !HasActiveDegree()) return;
  if (!m_bIsInit || m_pDegreeParam == nullptr || m_pProcessFilter == nullptr ||
      m_pLabelFilter == nullptr || m_pFaceIndexBuffer == nullptr) {
    return;
  }
  const float degree = m_pDegreeParam->GetDegree();
  const ServiceEngine::SegmentMaskService* masks = m_pServiceContextRef->GetSegmentMaskService();
  ServiceEngine::GLResourceService* resources = m_pServiceContextRef->GetGLResourceService();
  ServiceEngine::GLTexture* skin = masks != nullptr ? masks->GetTexture(kSkinMask) : nullptr;
  // The skin mask has no fallback: without it nothing is drawn. Render does not test the face
  // count, so a frame without faces can still be retouched at the non-face level.
  if (skin == nullptr || resources == nullptr) return;
  if (degree < kMinDegree) return;
  if (!SetProcessSize(doubleBuffer->m_nWidth, doubleBuffer->m_nHeight) || !AllocWorkBuffers()) {
    return;
  }
  // Runs before DrawStrengthMap because the box step needs the luma in the half buffer, which the
  // strength map then replaces.
  BuildGuideData(doubleBuffer->m_bFrontBound ? doubleBuffer->m_pFrontFBO : nullptr);
  // The half buffer's luma is used up by the box step; it now holds the strength.
  DrawStrengthMap(degree);
  // masks cannot be null here, since a skin texture was obtained from it above.
  ServiceEngine::GLTexture* mole = masks->GetTexture(kMoleMask);
  if (mole == nullptr) mole = resources->GetWhiteTexture();
  // The strength map carries the degree.
  PrepareProcessFilter(*m_pProcessFilter, 1.0f, degree);
  // The slot order differs from a filter with two masks: skin sits in slot 1 and the mole mask
  // moves to slot 2.
  m_pProcessFilter->BindMask(m_pHalfFbo->GetTexture(), 0);
  m_pProcessFilter->BindMask(skin, 1);
  m_pProcessFilter->BindMask(mole, 2);
  DrawWholeFrame(*m_pProcessFilter, *doubleBuffer);
  // Three sources and three masks share the same slot numbers, so one loop empties both before the
  // buffers go back.
  for (int slot = 0; slot < 3; ++slot) {
    m_pProcessFilter->BindSource(nullptr, slot);
    m_pProcessFilter->BindMask(nullptr, slot);
  }
  RecycleWorkBuffers();
}

void EffectRetouchTextureNonFaceSkinCell::GenerateParamControls() {
  AddSliderControl(*this, "非人脸系数", "NonFaceFactor", 0.0f, 1.0f, m_fNonFaceFactor,
                   [this](float v) { m_fNonFaceFactor = v; });

  auto checkOwned = std::make_unique<ParamBoolControl>();
  // Kept for the dispatch function, because checkOwned is empty once the control has been moved
  // into the list.
  ParamBoolControl* fixed = checkOwned.get();
  fixed->SetLabel("是否固定系数");
  fixed->SetKeyName("EnableFixFactor");
  fixed->SetDefaultValue(m_bEnableFixFactor);
  // The shown value is set as well as the default, so the control starts from the current state of
  // the cell.
  fixed->SetValue(m_bEnableFixFactor);
  fixed->SetDispatchFunction([this, fixed]() { m_bEnableFixFactor = fixed->GetValue(); });
  AddParamControl(std::move(checkOwned));

  EffectRetouchTextureBaseCell::GenerateParamControls();
}

}  // namespace EffectEngine
