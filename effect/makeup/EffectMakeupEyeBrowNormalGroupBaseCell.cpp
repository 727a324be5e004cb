/*
 * Draws the left and then the right brow or lash of each face, each side with its own mesh,
 * occlusion factor and filter hand-over. A variant must fill the two mesh pointers and m_aSideDraw
 * before it calls RenderFaces, because RenderSide reads them and turns away a side without a mesh.
 * RenderFaces asks for a face's degree once and passes it by value, so occlusion on one side does
 * not weaken the other. The eyebrow class at the end reaches the same RenderSide through entries
 * that take pointers.
 */
#include "effect/makeup/EffectMakeupEyeBrowNormalGroupBaseCell.h"

#include "effect/engine/DegreeParam.h"
#include "effect/engine/ParamControl.h"
#include "effect/makeup/MakeupCellSupport.h"
#include "service/core/Face2DService.h"
#include "service/core/ServiceContext.h"
#include "service/face/Face2DInfo.h"
#include "service/face/FacePartMeshBufferInfo.h"
#include "service/face/FacePartPointInfo.h"
#include "service/gl/GLDoubleBuffer.h"

namespace EffectEngine {

namespace {

ServiceEngine::Face2DService* FacesOf(ServiceEngine::ServiceContext* context) {
  return context == nullptr ? nullptr : context->GetFace2DService();
}

}  // namespace

// The base is built before m_pPartKind is set, so its strings are taken from the parameter. The
// field keeps only the address, and the table entry must outlive the cell.
EffectMakeupBrowPartGroupBaseCell::EffectMakeupBrowPartGroupBaseCell(const BrowPartKind& kind,
                                                                     const char* leftItem,
                                                                     const char* rightItem)
    : EffectMakeupSidePairBaseCell(SidePairCellKind{kind.groupClassName,
                                                    kind.materialType,
                                                    {leftItem, rightItem},
                                                    "ReadMaterialInfo",
                                                    false}),
      m_pPartKind(&kind) {}

EffectMakeupBrowPartGroupBaseCell::~EffectMakeupBrowPartGroupBaseCell() = default;

bool EffectMakeupBrowPartGroupBaseCell::CheckSideMeshes(ServiceEngine::Face2DService& faces) {
  return CheckBrowPartMeshes(faces, *m_pPartKind, GetClassName(), {true, false});
}

void EffectMakeupBrowPartGroupBaseCell::RenderFaces(ServiceEngine::GLDoubleBuffer& target) {
  ServiceEngine::Face2DService* faces = FacesOf(m_pServiceContextRef);
  if (faces == nullptr || m_pDegreeParam == nullptr) return;
  const int32_t count = faces->m_nFaceCount;
  for (int32_t i = 0; i < count; ++i) {
    ServiceEngine::Face2DInfo* face = faces->GetFace2DInfo(i);
    if (face == nullptr) continue;
    const float degree = m_pDegreeParam->GetFaceDegree(face);
    // The negated form skips a NaN degree as well. The finer limit, kMakeupMinStrength, is left to
    // RenderSide because opacity and occlusion differ from the plain degree and are applied there.
    if (!(degree > 0.0f)) continue;
    // The result is not used: a left side that is skipped must not keep the right one from being
    // drawn.
    RenderSide(target, *face, degree, true);
    RenderSide(target, *face, degree, false);
  }
}

bool EffectMakeupBrowPartGroupBaseCell::RenderSide(ServiceEngine::GLDoubleBuffer& target,
                                                   ServiceEngine::Face2DInfo& face, float degree,
                                                   bool isLeft) {
  ServiceEngine::Face2DService* faces = FacesOf(m_pServiceContextRef);
  const ServiceEngine::FacePartMeshBufferInfo* mesh = isLeft ? m_pLeftMeshBuf : m_pRightMeshBuf;
  if (faces == nullptr || mesh == nullptr) return false;
  if (isLeft ? m_bUseLeftShelter : m_bUseRightShelter) {
    // Changes this call's own copy of the degree. With degree 0.8, opacity 0.5 and a left factor
    // of 0.5, the left side gets 0.2, while a right side without smoothing gets 0.4.
    degree *= isLeft ? GetLeftShelterFactor(face.m_nFaceId) : GetRightShelterFactor(face.m_nFaceId);
  }
  const float strength = m_fOpacity * degree;
  if (!(strength >= kMakeupMinStrength)) return false;
  // Updating comes before fetching, so that the region below is built from this frame's points.
  if (!m_pPartKind->updatePoints(face, isLeft)) return false;
  const ServiceEngine::FacePartPointInfo* points = m_pPartKind->getPoints(face, isLeft);
  if (points == nullptr || !points->m_bValid) return false;
  const LVCore::Rect_<float> region(points->m_aRoi[0], points->m_aRoi[1], points->m_aRoi[2],
                                    points->m_aRoi[3]);
  // Index 0 is the left side and 1 the right; a variant has to fill m_aSideDraw in that order.
  return DrawBrowPart(m_aSideDraw[isLeft ? 0 : 1], *faces, face, strength, *points, *mesh, 0,
                      region, target);
}

void EffectMakeupBrowPartGroupBaseCell::AddPartControls(const char* processLabel,
                                                        int32_t& blendType) {
  AddMakeupComboControl(*this, "妆容部位", "MakeUpPart", {{0, m_pPartKind->pairLabel}}, 0,
                        nullptr)
      ->SetEnabled(false);
  AddMakeupComboControl(*this, "处理类型", "ProcessType", {{0, processLabel}}, 0, nullptr)
      ->SetEnabled(false);
  // The control keeps this pointer after the method returns, so blendType has to be a field of the
  // variant rather than a local.
  int32_t* stored = &blendType;
  AddMakeupBlendTypeControl(*this, blendType, [this, stored](int32_t value) {
    *stored = value;
    // InitFilter reads the blend type just stored, and its result decides whether the cell still
    // counts as initialised.
    m_bIsInit = InitFilter();
  });
}

EffectMakeupEyeBrowNormalGroupBaseCell::EffectMakeupEyeBrowNormalGroupBaseCell()
    : EffectMakeupBrowPartGroupBaseCell(kEyeBrowPart, "左眉毛", "右眉毛") {}

EffectMakeupEyeBrowNormalGroupBaseCell::~EffectMakeupEyeBrowNormalGroupBaseCell() = default;

// The null tests come first because RenderSide takes references. The degree is the plain one of
// the face: RenderSide itself applies opacity and occlusion, and a caller that did so too would
// apply them twice.
bool EffectMakeupEyeBrowNormalGroupBaseCell::RenderLeftEyeBrow(
    ServiceEngine::GLDoubleBuffer* doubleBuffer, ServiceEngine::Face2DInfo* face, float degree) {
  return doubleBuffer != nullptr && face != nullptr &&
         RenderSide(*doubleBuffer, *face, degree, true);
}

bool EffectMakeupEyeBrowNormalGroupBaseCell::RenderRightEyeBrow(
    ServiceEngine::GLDoubleBuffer* doubleBuffer, ServiceEngine::Face2DInfo* face, float degree) {
  return doubleBuffer != nullptr && face != nullptr &&
         RenderSide(*doubleBuffer, *face, degree, false);
}

}  // namespace EffectEngine
