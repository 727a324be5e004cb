/*
 * Retouches the texture of the whole frame in one draw whose strength varies from pixel to pixel.
 * Initialize has to succeed first, because Render returns without drawing while the face index
 * buffer or a filter is absent. Render then takes the work buffers, builds the guide data from the
 * front image, overwrites the half buffer with the strength map, and runs the process filter with
 * that map and the mole mask bound. The work buffers are held for one Render call, so these steps
 * must stay between AllocWorkBuffers and RecycleWorkBuffers.
 */
#include "effect/retouch/EffectRetouchTextureFaceMaskCell.h"

#include <utility>

#include "effect/engine/CellConfigSupport.h"
#include "effect/engine/DegreeParam.h"
#include "effect/engine/ParamControl.h"
#include "effect/retouch/EffectRetouchFoggyAdvanceCell.h"
#include "effect/retouch/EffectRetouchTextureStrengthMap.h"
#include "effect/retouch/GLRetouchTextureProcessWithMaskFilter.h"
#include "effect/smoothing/WholeFrameDraw.h"
#include "service/core/Face2DService.h"
#include "service/core/SegmentMaskService.h"
#include "service/core/ServiceContext.h"
#include "service/filter/GLSingleLabelFilter.h"
#include "service/gl/GLDoubleBuffer.h"
#include "service/gl/GLElementBuffer.h"
#include "service/gl/GLFrameBufferObject.h"
#include "service/gl/GLResourceService.h"

namespace EffectEngine {

namespace {

constexpr int32_t kMoleMask = 19;

}  // namespace

EffectRetouchTextureFaceMaskCell::EffectRetouchTextureFaceMaskCell() { m_strType = "FaceMask"; }

EffectRetouchTextureFaceMaskCell::~EffectRetouchTextureFaceMaskCell() = default;

void EffectRetouchTextureFaceMaskCell::Read(const LVCore::lv_json& json,
                                            const std::string& directory) {
  EffectRetouchTextureBaseCell::Read(json, directory);
  ReadJsonInt(json, "NonFaceFactorType", m_nNonFaceFactorType);
  ReadJsonFloat(json, "NonFaceRefFactor", m_fNonFaceRefFactor);
  ReadJsonBool(json, "EnableFixFactor", m_bEnableFixFactor);
  FinishCellRead(*this);
}

void EffectRetouchTextureFaceMaskCell::Write(LVCore::lv_json& json,
                                             const std::string& outputDirectory) {
  // A disabled cell adds no keys, the base's included, so json comes back unchanged.
  if (!m_bEnable) return;
  json["EffectName"] = GetEffectName();
  json["Type"] = m_strType;
  json["NonFaceFactorType"] = m_nNonFaceFactorType;
  if (m_nNonFaceFactorType == 0) {
    json["NonFaceRefFactor"] = m_fNonFaceRefFactor;
    json["EnableFixFactor"] = m_bEnableFixFactor;
  }
  EffectRetouchTextureBaseCell::Write(json, outputDirectory);
}

void EffectRetouchTextureFaceMaskCell::DeclareRequireData() {
  // Starts from an empty list, so indices added before this call do not survive it.
  m_vecRequireDataIndex.clear();
  for (int32_t item : {0, 2, 1, 45}) AddUniqueIndex(item);
}

bool EffectRetouchTextureFaceMaskCell::Initialize() {
  if (m_bIsInit) return true;
  // A buffer made by an earlier attempt is kept, so a retry after a filter failure does not build
  // it again.
  if (m_pFaceIndexBuffer == nullptr)
    m_pFaceIndexBuffer = MakeFaceFanIndexBuffer(m_pServiceContextRef);
  // m_bIsInit stays false while the degree or the buffer is absent or a filter fails, so a later
  // call tries again.
  if (m_pDegreeParam != nullptr && m_pFaceIndexBuffer != nullptr) m_bIsInit = InitializeFilters();
  return m_bIsInit;
}

bool EffectRetouchTextureFaceMaskCell::InitializeFilters() {
  if (!EffectRetouchTextureBaseCell::InitializeFilters()) return false;
  m_pProcessFilter = MakeFilter<GLRetouchTextureProcessWithMaskFilter>();
  m_pLabelFilter = MakeFilter<ServiceEngine::GLSingleLabelFilter>();
  return m_pProcessFilter != nullptr && m_pLabelFilter != nullptr;
}

float EffectRetouchTextureFaceMaskCell::ComputeNonFaceLevel(float frameDegree) const {
  // NonFaceDegreeLevel takes the parameter by reference, so null has to be answered here.
  if (m_pDegreeParam == nullptr) return 0.0f;
  return NonFaceDegreeLevel(m_nNonFaceFactorType, m_bEnableFixFactor, m_fNonFaceRefFactor,
                            frameDegree, *m_pDegreeParam);
}

void EffectRetouchTextureFaceMaskCell::DrawStrengthMap(float frameDegree) {
  if (m_pHalfFbo == nullptr || m_pLabelFilter == nullptr || m_pFaceIndexBuffer == nullptr ||
      m_pDegreeParam == nullptr) {
    return;
  }
  DrawFaceStrengthMap(m_pServiceContextRef, *m_pLabelFilter, *m_pFaceIndexBuffer, *m_pDegreeParam,
                      *m_pHalfFbo, m_nFrameWidth, m_nFrameHeight, ComputeNonFaceLevel(frameDegree),
                      true);
}

void EffectRetouchTextureFaceMaskCell::Render(ServiceEngine::GLDoubleBuffer* doubleBuffer) {
  if (doubleBuffer == nullptr || !m_bEnable || !HasActiveDegree()) return;
  if (!m_bIsInit || m_pDegreeParam == nullptr || m_pProcessFilter == nullptr ||
      m_pLabelFilter == nullptr || m_pFaceIndexBuffer == nullptr) {
    return;
  }
  const float degree = m_pDegreeParam->GetDegree();
  ServiceEngine::Face2DService* faces = m_pServiceContextRef->GetFace2DService();
  ServiceEngine::GLResourceService* resources = m_pServiceContextRef->GetGLResourceService();
  // With no face the frame is left as it is, the area outside the faces included. The resource
  // service is required even when a mole mask exists, since it supplies the fallback texture.
  if (faces == nullptr || faces->m_nFaceCount <= 0 || resources == nullptr) return;
  // Tested before the work buffers are taken, so this return has nothing to give back.
  if (degree < kMinDegree) return;
  if (!SetProcessSize(doubleBuffer->m_nWidth, doubleBuffer->m_nHeight) || !AllocWorkBuffers()) {
    return;
  }
  // Has to come before DrawStrengthMap, which overwrites the half buffer these steps work from. A
  // front buffer that is not bound is passed as null.
  BuildGuideData(doubleBuffer->m_bFrontBound ? doubleBuffer->m_pFrontFBO : nullptr);
  // The half buffer's luma is used up by the box step; it now holds the strength.
  DrawStrengthMap(degree);
  const ServiceEngine::SegmentMaskService* masks = m_pServiceContextRef->GetSegmentMaskService();
  ServiceEngine::GLTexture* mole = masks != nullptr ? masks->GetTexture(kMoleMask) : nullptr;
  // White stands in for an absent mole mask, so slot 1 does not depend on the segmentation having
  // run.
  if (mole == nullptr) mole = resources->GetWhiteTexture();
  // The strength map carries the degree.
  PrepareProcessFilter(*m_pProcessFilter, 1.0f, degree);
  m_pProcessFilter->BindMask(m_pHalfFbo->GetTexture(), 0);
  m_pProcessFilter->BindMask(mole, 1);
  DrawWholeFrame(*m_pProcessFilter, *doubleBuffer);
  // The slots are emptied before RecycleWorkBuffers, so the filter keeps no pointer to a buffer
  // that has been given back.
  for (int slot = 0; slot < 3; ++slot) m_pProcessFilter->BindSource(nullptr, slot);
  m_pProcessFilter->BindMask(nullptr, 0);
  m_pProcessFilter->BindMask(nullptr, 1);
  RecycleWorkBuffers();
}

void EffectRetouchTextureFaceMaskCell::GenerateParamControls() {
  GenerateNonFaceDegreeControls(*this, &m_nNonFaceFactorType, &m_fNonFaceRefFactor,
                                &m_bEnableFixFactor);
  EffectRetouchTextureBaseCell::GenerateParamControls();
}

}  // namespace EffectEngine
