/*
 * Evens out the skin of one face after another, each by its own degree, straight in the front
 * buffer. Read fills the settings and the material record, Initialize makes the filters, and
 * Render refuses to run until both are there. Three scratch buffers carry the data: the mean in 0,
 * the variance in 1, and 2 first as a pass buffer, then as the face mask, so a face's statistics
 * must be finished before its mask is painted. Each face reads the front as the faces before it
 * left it.
 */
#include "effect/retouch/EffectRetouchFoggyFaceMaskCell.h"

#include <GLES3/gl32.h>

#include "config/log/Log.h"
#include "core/Rect.h"
#include "effect/engine/CellConfigSupport.h"
#include "effect/engine/DegreeParam.h"
#include "effect/retouch/GLRetouchFoggyBaseProcessFilter.h"
#include "effect/retouch/WholeFaceMaterialInfo.h"
#include "service/core/Face2DService.h"
#include "service/core/SegmentMaskService.h"
#include "service/core/ServiceContext.h"
#include "service/face/Face2DInfo.h"
#include "service/filter/GLNormalWarpFilter.h"
#include "service/gl/GLDoubleBuffer.h"
#include "service/gl/GLFrameBufferObject.h"
#include "service/gl/GLResourceService.h"

namespace EffectEngine {

namespace {

// Read, Write and the tuning controls all take this one set, so that they agree on which material
// keys the cell has.
constexpr uint32_t kMaterialKeys =
    kMaterialKeyModelVersion | kMaterialKeyContainNeck | kMaterialKeySaveOrgData;
constexpr int kProtectionMaskIndex = 19;

// A scissor box; a negative size becomes 0.
void Scissor(const std::array<int, 4>& box) {
  // glScissor rejects a negative width or height and keeps the previous box, so the draw would run
  // under stale limits; a size of 0 draws nothing instead.
  glScissor(box[0], box[1], box[2] < 0 ? 0 : box[2], box[3] < 0 ? 0 : box[3]);
}

}  // namespace

EffectRetouchFoggyFaceMaskCell::EffectRetouchFoggyFaceMaskCell() {
  m_strType = "FaceMask";
  m_nWorkFboCount = 3;
}

EffectRetouchFoggyFaceMaskCell::~EffectRetouchFoggyFaceMaskCell() = default;

// The margin is added before scaling, so it stays 10 frame pixels at any processing size: a
// rectangle at (100, 200) of 300 x 400 with sx = sy = 0.5 gives (45, 95, 160, 210). Truncation
// goes towards zero, so x = 5 gives -2.5 and then -2; glScissor accepts a negative origin.
std::array<int, 4> EffectRetouchFoggyFaceMaskCell::StatisticsScissor(
    const LVCore::Rect_<float>& rect, float sx, float sy) {
  return {static_cast<int>((rect.x - kStatisticsMargin) * sx),
          static_cast<int>((rect.y - kStatisticsMargin) * sy),
          static_cast<int>((rect.width + 2.0f * kStatisticsMargin) * sx),
          static_cast<int>((rect.height + 2.0f * kStatisticsMargin) * sy)};
}

void EffectRetouchFoggyFaceMaskCell::Read(const LVCore::lv_json& json,
                                          const std::string& directory) {
  EffectRetouchFoggyBaseCell::Read(json, directory);
  m_pMaterialInfo = ReadWholeFaceMaterial(json, directory, m_pServiceContextRef, kMaterialKeys);
  // Comes last because the tuning controls it may build start from the settings and the record
  // read above.
  FinishCellRead(*this);
}

void EffectRetouchFoggyFaceMaskCell::Write(LVCore::lv_json& json,
                                           const std::string& outputDirectory) {
  // Returns before the first key; the base's own check for a disabled cell would come too late for
  // "EffectName" and "Type".
  if (!m_bEnable) return;
  json["EffectName"] = GetEffectName();
  json["Type"] = m_strType;
  if (m_pMaterialInfo != nullptr) {
    WriteWholeFaceMaterial(*m_pMaterialInfo, json, outputDirectory, kMaterialKeys);
  }
  EffectRetouchFoggyBaseCell::Write(json, outputDirectory);
}

// Render asks this again on every frame, because a failed ReInitialize leaves a filter missing
// while m_bIsInit stays true.
bool EffectRetouchFoggyFaceMaskCell::IsReady() const {
  return m_pDegreeParam != nullptr && m_pMeanBlurFilter != nullptr &&
         m_pVarianceFilter != nullptr && m_pProcessFilter != nullptr &&
         m_pMaskWarpFilter != nullptr && m_pMaterialInfo != nullptr && m_pMaterialInfo->m_bIsInit;
}

bool EffectRetouchFoggyFaceMaskCell::Initialize() {
  if (m_bIsInit) return true;
  if (m_pMaterialInfo != nullptr) m_pMaterialInfo->Initialize();
  const bool filters = m_pDegreeParam != nullptr && InitFilter();
  m_bIsInit = filters && IsReady();
  return m_bIsInit;
}

bool EffectRetouchFoggyFaceMaskCell::ReInitialize() { return InitFilter() && IsReady(); }

bool EffectRetouchFoggyFaceMaskCell::InitFilter() {
  // Dropped first, so that a failure of the shared filters leaves no old warp filter behind.
  m_pMaskWarpFilter.reset();
  if (!EffectRetouchFoggyBaseCell::InitFilter()) return false;
  auto warp = std::make_shared<ServiceEngine::GLNormalWarpFilter>();
  // The mask is laid out over the whole frame, not fitted to the face rectangle, so that it lines
  // up with the mean and the variance.
  warp->m_bWarpToRoi = false;
  m_pMaskWarpFilter = SetUpFilter(std::move(warp));
  return m_pMaskWarpFilter != nullptr;
}

void EffectRetouchFoggyFaceMaskCell::DeclareRequireData() {
  EffectBaseCell::DeclareRequireData();
  AddUniqueIndex(0);
  AddUniqueIndex(2);
  AddUniqueIndex(1);
  AddUniqueIndex(45);
}

void EffectRetouchFoggyFaceMaskCell::GenerateParamControls() {
  GenerateWholeFaceMaterialControls(*this, m_pMaterialInfo, kMaterialKeys,
                                    [this]() { return IsReady(); });
  EffectRetouchFoggyBaseCell::GenerateParamControls();
}

void EffectRetouchFoggyFaceMaskCell::Render(ServiceEngine::GLDoubleBuffer* doubleBuffer) {
  if (doubleBuffer == nullptr || !m_bIsInit || !HasActiveDegree() || !IsReady()) return;
  ServiceEngine::Face2DService* faces = m_pServiceContextRef->GetFace2DService();
  if (faces == nullptr || faces->m_nFaceCount <= 0) return;
  if (m_pMaterialInfo->m_bContainNeck && !faces->CheckFaceNeckMeshBuf()) return;
  const int32_t frameWidth = doubleBuffer->m_nWidth;
  const int32_t frameHeight = doubleBuffer->m_nHeight;
  // Without a valid front there is nothing to read and nowhere to draw.
  ServiceEngine::GLTexture* src = FrontTexture(doubleBuffer);
  if (src == nullptr) return;
  // A failed allocation holds no buffer, so returning is fine up to here. Past this line the loop
  // may only skip a face with continue, since the cleanup stands at the end.
  if (!ComputeProcessSize(frameWidth, frameHeight) || !AllocWorkFbos()) return;
  ServiceEngine::GLFrameBufferObject* maskFbo = m_vecWorkFbos[2];

  m_pMaterialCoordBuffer = m_pMaterialInfo->GetMaterialCoordBuffer();
  m_pMaterialIndexBuffer = m_pMaterialInfo->GetMaterialIndexBuffer();
  const float sx = static_cast<float>(m_stScaleOpt.m_nProcessWidth) / frameWidth;
  const float sy = static_cast<float>(m_stScaleOpt.m_nProcessHeight) / frameHeight;
  const ServiceEngine::SegmentMaskService* masks = m_pServiceContextRef->GetSegmentMaskService();
  ServiceEngine::GLResourceService* resources = m_pServiceContextRef->GetGLResourceService();
  GLRetouchFoggyBaseProcessFilter& process = *m_pProcessFilter;

  for (int32_t i = 0; i < faces->m_nFaceCount; ++i) {
    ServiceEngine::Face2DInfo* face = faces->GetFace2DInfo(i);
    if (face == nullptr) continue;
    const float degree = m_pDegreeParam->GetFaceDegree(face);
    // The negated test also skips a NaN degree, which "degree <= 0" would let through.
    if (!(degree > 0.0f) || !m_pMaterialInfo->CheckData(face)) continue;
    const LVCore::Rect_<float> rect = m_pMaterialInfo->GetFaceRoiRect(face);

    glEnable(GL_SCISSOR_TEST);
    Scissor(StatisticsScissor(rect, sx, sy));
    ComputeMeanAndVariance(src);
    // glClear obeys the scissor test, so with the test still on, the mask of an earlier face would
    // survive outside the box.
    glDisable(GL_SCISSOR_TEST);

    maskFbo->Bind();
    glClearColor(0.0f, 0.0f, 0.0f, 1.0f);
    glClear(GL_COLOR_BUFFER_BIT);
    m_pMaskWarpFilter->SetCanvasSize(maskFbo->m_nWidth, maskFbo->m_nHeight);
    m_pMaskWarpFilter->SetProjectionSize(frameWidth, frameHeight);
    m_pMaskWarpFilter->BindMaterial(m_pMaterialInfo->m_pMaterialTexture.get(), 0);
    m_pMaskWarpFilter->m_bExternalFBO = true;
    m_pMaskWarpFilter->Warp(m_pMaterialInfo->GetFaceVertexBuffer(face), m_pMaterialCoordBuffer,
                            m_pMaterialIndexBuffer);
    m_pMaskWarpFilter->BindMaterial(nullptr, 0);

    ServiceEngine::GLTexture* protection =
        masks != nullptr ? masks->GetTexture(kProtectionMaskIndex) : nullptr;
    if (protection == nullptr && resources != nullptr) protection = resources->GetWhiteTexture();

    // Sampling a texture while drawing into it is undefined in OpenGL ES, so without framebuffer
    // fetch the face rectangle is copied to the back buffer and read there. Resetting the region
    // first keeps the rectangles of earlier faces out of the copy.
    if (!process.m_bUseFBOFetch) {
      doubleBuffer->ResetRegion();
      doubleBuffer->ExtendRegion(rect.x, rect.y, rect.x + rect.width, rect.y + rect.height,
                                 frameWidth, frameHeight);
      doubleBuffer->CopyRegionToBack();
      process.BindSource(
          doubleBuffer->m_pBackFBO != nullptr ? doubleBuffer->m_pBackFBO->GetTexture() : nullptr,
          0);
    }
    process.SetCanvasSize(frameWidth, frameHeight);
    process.m_fDegree = degree;
    process.m_fSharpnessAlpha = SharpnessAlpha(degree);
    process.BindSource(m_vecWorkFbos[0]->GetTexture(), 1);
    process.BindSource(m_vecWorkFbos[1]->GetTexture(), 2);
    process.BindMask(maskFbo->GetTexture(), 0);
    process.BindMask(protection, 1);

    glEnable(GL_SCISSOR_TEST);
    // The pass covers the whole canvas, so this box alone confines the change to the face
    // rectangle; the statistics margin is left out on purpose of that limit.
    Scissor({static_cast<int>(rect.x), static_cast<int>(rect.y), static_cast<int>(rect.width),
             static_cast<int>(rect.height)});
    if (doubleBuffer->BindFront()) {
      process.m_bExternalFBO = true;
      process.FilterWholeCanvasToFBO();
      doubleBuffer->UnbindFront();
    }
    glDisable(GL_SCISSOR_TEST);
  }
  m_pMaterialCoordBuffer = nullptr;
  m_pMaterialIndexBuffer = nullptr;
  // The filters let go of the scratch textures before the buffers are given back, so that none
  // keeps a texture the cell no longer holds.
  ClearFilterTextures();
  RecycleWorkFbos();
}

}  // namespace EffectEngine
