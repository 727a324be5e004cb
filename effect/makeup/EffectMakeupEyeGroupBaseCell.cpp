/*
 * Draws eye shadow on both eyes of the faces in a frame and adds the upper-contour switch to the
 * pair base's keys and controls. The eye-mesh kind given at construction names the cell and picks
 * its meshes, so one body serves both groups. A variant binds its two filters, looks up the two
 * meshes and calls DrawGroupEyes, which works out a strength per eye and leaves the drawing to
 * DrawEyeShadowEye.
 */
#include "effect/makeup/EffectMakeupEyeGroupBaseCell.h"

#include "effect/brighten/EffectBrightEyeCellSupport.h"
#include "effect/engine/CellConfigSupport.h"
#include "effect/engine/DegreeParam.h"
#include "service/core/Face2DService.h"
#include "service/core/ServiceContext.h"
#include "service/face/Face2DInfo.h"

namespace EffectEngine {

namespace {

ServiceEngine::Face2DService* FacesOf(ServiceEngine::ServiceContext* context) {
  return context == nullptr ? nullptr : context->GetFace2DService();
}

}  // namespace

// m_kind is kept as a reference, so the kind passed in must outlive the cell. The base is built
// from the parameter because m_kind is not bound until the base constructor has finished.
EffectMakeupEyeGroupBaseCell::EffectMakeupEyeGroupBaseCell(const EyeShadowMeshKind& kind)
    : EffectMakeupSidePairBaseCell(SidePairCellKind{kind.groupClassName,
                                                    kind.materialType,
                                                    {"左眼睛", "右眼睛"},
                                                    "ReadMaterial",
                                                    true}),
      m_kind(kind) {}

EffectMakeupEyeGroupBaseCell::~EffectMakeupEyeGroupBaseCell() = default;

void EffectMakeupEyeGroupBaseCell::ReadLeadingKeys(const LVCore::lv_json& json) {
  ReadJsonBool(json, "IsOnlyFitUpper", m_bIsOnlyFitUpper);
}

void EffectMakeupEyeGroupBaseCell::WriteLeadingKeys(LVCore::lv_json& json) const {
  json["IsOnlyFitUpper"] = m_bIsOnlyFitUpper;
}

void EffectMakeupEyeGroupBaseCell::AddLeadingControls() {
  AddBrightEyeBool(*this, "只拟合上轮廓", "OnlyFitUpper", m_bIsOnlyFitUpper,
                   [this](bool value) { m_bIsOnlyFitUpper = value; })
      ->SetChanged(true);
}

bool EffectMakeupEyeGroupBaseCell::CheckSideMeshes(ServiceEngine::Face2DService& faces) {
  return CheckEyeShadowMeshes(faces, m_kind, m_kind.groupClassName, {true, false});
}

void EffectMakeupEyeGroupBaseCell::DrawGroupEyes(ServiceEngine::GLDoubleBuffer& frame,
                                                 const EyeShadowDraw& left,
                                                 const EyeShadowDraw& right,
                                                 const ServiceEngine::EyeMeshBufferInfo& leftMesh,
                                                 const ServiceEngine::EyeMeshBufferInfo& rightMesh) {
  ServiceEngine::Face2DService* faces = FacesOf(m_pServiceContextRef);
  if (faces == nullptr || m_pDegreeParam == nullptr) return;
  const int32_t count = faces->m_nFaceCount;
  for (int32_t i = 0; i < count; ++i) {
    ServiceEngine::Face2DInfo* face = faces->GetFace2DInfo(i);
    if (face == nullptr) continue;
    const float degree = m_pDegreeParam->GetFaceDegree(face);
    // The negated test also skips a NaN degree, along with zero and negative ones.
    if (!(degree > 0.0f)) continue;
    // With opacity 0.8, degree 0.5 and a left factor of 0.5 the left eye is drawn at 0.8 * 0.25 =
    // 0.2; with the left switch off it is 0.8 * 0.5 = 0.4. The right eye starts again from degree,
    // so one covered eye does not weaken the other.
    const float leftDegree =
        m_bUseLeftShelter ? degree * GetLeftShelterFactor(face->m_nFaceId) : degree;
    DrawEyeShadowEye(m_kind, left, *faces, *face, true, m_bIsOnlyFitUpper,
                     m_fOpacity * leftDegree, leftMesh, frame);
    const float rightDegree =
        m_bUseRightShelter ? degree * GetRightShelterFactor(face->m_nFaceId) : degree;
    DrawEyeShadowEye(m_kind, right, *faces, *face, false, m_bIsOnlyFitUpper,
                     m_fOpacity * rightDegree, rightMesh, frame);
  }
}

}  // namespace EffectEngine
