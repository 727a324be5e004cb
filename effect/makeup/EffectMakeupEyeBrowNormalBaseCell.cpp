/*
 * Takes one brow or lash side of each face from its JSON keys to the draw, reading what differs
 * between the parts from a BrowPartKind table. Set-up has a fixed order: the template rectangle
 * decides whether the material rectangle is usable, that decides whether textures load, and
 * textures, filter and degree together decide whether the cell is initialised. Each frame a
 * variant asks ShouldRender and then lets RenderParts loop over the faces. The controls edit the
 * same fields live, so their callbacks rerun the steps that depend on the changed field.
 */
#include "effect/makeup/EffectMakeupEyeBrowNormalBaseCell.h"

#include <array>
#include <string>
#include <utility>

#include "config/log/Log.h"
#include "effect/brighten/EffectBrightEyeCellSupport.h"
#include "effect/engine/CellConfigSupport.h"
#include "effect/engine/DegreeParam.h"
#include "effect/engine/ParamControl.h"
#include "effect/makeup/MakeupCellSupport.h"
#include "service/core/Face2DService.h"
#include "service/core/ServiceContext.h"
#include "service/face/Face2DInfo.h"
#include "service/face/FacePartMeshBufferInfo.h"
#include "service/face/FacePartPointInfo.h"
#include "service/gl/GLDoubleBuffer.h"
#include "service/gl/GLResourceService.h"
#include "service/gl/GLTexture.h"

namespace EffectEngine {

namespace {

// A null context gives a null service, so callers have one result to test.
ServiceEngine::Face2DService* FacesOf(ServiceEngine::ServiceContext* context) {
  return context == nullptr ? nullptr : context->GetFace2DService();
}

}  // namespace

// Only the address of kind is kept, so the table entry must outlive the cell.
EffectMakeupBrowPartBaseCell::EffectMakeupBrowPartBaseCell(const BrowPartKind& kind)
    : m_pPartKind(&kind) {}

EffectMakeupBrowPartBaseCell::~EffectMakeupBrowPartBaseCell() = default;

// The mask and shelter flags are not derived here. A variant has to call UpdateMaskAndShelterFlags
// after this returns and before the required data is declared, since DeclareRequireData tests
// m_bUseMask.
void EffectMakeupBrowPartBaseCell::Read(const LVCore::lv_json& json,
                                        const std::string& directory) {
  EffectBaseCell::Read(json, directory);
  ReadJsonBool(json, m_pPartKind->sideKey, m_bIsLeft);
  ReadMakeupPaths(json, directory, m_vecPaths);
  ReadMakeupOpacity(json, m_fOpacity);
  ReadMakeupRoiRect(json, GetClassName(), m_orgRoiRect);
  if (const LVCore::lv_json* typeOpt = LVCore::JsonFind(json, "TypeOpt")) {
    ReadMakeupMaskTypeOpt(*typeOpt, m_vecShelterList, m_nMask, m_nFaceParsingMaskType);
  }
  if (const LVCore::lv_json* switchOpt = LVCore::JsonFind(json, "SwitchOpt")) {
    ReadJsonBool(*switchOpt, "ForceUseShelter", m_bForceUseShelter);
  }
}

void EffectMakeupBrowPartBaseCell::Write(LVCore::lv_json& json,
                                         const std::string& outputDirectory) {
  if (!m_bEnable) return;
  json[m_pPartKind->sideKey] = m_bIsLeft;
  WriteMakeupMaterials(m_vecPaths, m_vecMaterialTextures, m_bSaveOrgData, json,
                       outputDirectory);
  // The saved first material is the cut one unless the source is copied.
  json["RoiRect"] = MakeupRoiRectJson(m_bSaveOrgData ? m_orgRoiRect : m_refineRoiRect);
  json["Opacity"] = MakeupOpacityJson(m_fOpacity);
  json["TypeOpt"] = MakeupMaskTypeOptJson(m_vecShelterList, m_nMask, m_nFaceParsingMaskType);
  LVCore::lv_json switchOpt = LVCore::lv_json::object();
  switchOpt["ForceUseShelter"] = m_bForceUseShelter;
  json["SwitchOpt"] = std::move(switchOpt);
  EffectBaseCell::Write(json, outputDirectory);
}

void EffectMakeupBrowPartBaseCell::Dump() { DumpMakeupCell(*this, m_strType); }

void EffectMakeupBrowPartBaseCell::UpdateMaskAndShelterFlags() {
  m_bUseMask = m_nMask != -1;
  // With parts listed and no mask (-1), smoothing is on. With mask 3 it is off unless
  // m_bForceUseShelter is set, and with an empty list it is off whatever the other two say.
  m_bUseShelter = !m_vecShelterList.empty() && (m_nMask == -1 || m_bForceUseShelter);
}

void EffectMakeupBrowPartBaseCell::DeclareRequireData() {
  EffectBaseCell::DeclareRequireData();
  AddUniqueIndex(0);
  AddUniqueIndex(1);
  AddUniqueIndex(2);
  if (m_pPartKind->needsRobustEyes) AddUniqueIndex(15);
  // The unsigned cast rejects negative forms in the same test: -1 becomes 4294967295 and fails,
  // while form 2 passes and adds index 11.
  if (m_bUseMask && static_cast<uint32_t>(m_nFaceParsingMaskType) <= 2u) {
    AddUniqueIndex(9 + m_nFaceParsingMaskType);
  }
}

void EffectMakeupBrowPartBaseCell::GetRefineRoiRect() {
  // Both flags are cleared before the rectangles are compared, so the verdict on an earlier
  // rectangle is not carried over.
  m_bNeedRefineRoi = false;
  m_bIsRoiValid = false;
  GetBrowPartTemplateRect(FacesOf(m_pServiceContextRef), *m_pPartKind, m_bIsLeft,
                          m_refineRoiRect);
  const LVCore::Rect_<int>& org = m_orgRoiRect;
  const LVCore::Rect_<int>& frame = m_refineRoiRect;
  SettleMakeupMaterialFrame(org, frame, BrowMaterialRectHolds(org, frame), GetClassName(),
                            m_bIsRoiValid, m_bNeedRefineRoi);
}

void EffectMakeupBrowPartBaseCell::LoadMaterialTextures() {
  // Cleared before the early return, so an unusable rectangle leaves an empty list rather than the
  // old textures. InitializePart and ShouldRender both take an empty list as nothing to draw.
  m_vecMaterialTextures.clear();
  if (m_vecPaths.empty() || !m_bIsRoiValid) return;
  // The pool scales the first material to the material rectangle and cuts the side's frame
  // out of it; it refuses a rectangle that does not start at the canvas origin.
  LoadMakeupMaterials(
      m_pServiceContextRef == nullptr ? nullptr : m_pServiceContextRef->GetGLResourceService(),
      m_vecPaths, m_bNeedRefineRoi, m_orgRoiRect, m_refineRoiRect, m_vecMaterialTextures);
}

bool EffectMakeupBrowPartBaseCell::CheckData() {
  ServiceEngine::Face2DService* faces = FacesOf(m_pServiceContextRef);
  if (faces == nullptr || faces->m_nFaceCount <= 0) return false;
  if (m_bUseMask && !CheckMakeupFaceParsing(*faces, m_nFaceParsingMaskType, GetClassName())) {
    return false;
  }
  // Only the cell's own side is asked for, so a missing mesh on the other side does not stop this
  // one.
  return CheckBrowPartMeshes(*faces, *m_pPartKind, GetClassName(), {m_bIsLeft});
}

float EffectMakeupBrowPartBaseCell::GetShelterFactor(int32_t faceId) const {
  const ServiceEngine::Face2DService* faces = FacesOf(m_pServiceContextRef);
  // A factor of 1 leaves the strength as it is when there is no face service to ask.
  if (faces == nullptr) return 1.0f;
  return MakeupShelterFactor(*faces, faceId, m_vecShelterList);
}

bool EffectMakeupBrowPartBaseCell::InitializePart() {
  if (m_bIsInit) return true;
  // The rectangle has to be settled first, because LoadMaterialTextures loads nothing while
  // m_bIsRoiValid is false. If any part of the set-up fails, m_bIsInit stays false and the next
  // call goes through all the steps again.
  GetRefineRoiRect();
  LoadMaterialTextures();
  const bool filterMade = InitFilter();
  // An entry whose file did not load still counts: the filter refuses to draw with it.
  m_bIsInit = m_pDegreeParam != nullptr && filterMade && !m_vecMaterialTextures.empty();
  return m_bIsInit;
}

// The tests run left to right and stop at the first failure. CheckData logs what it misses, so it
// comes after the target, initialisation and degree tests, and a cell that is idle for those
// reasons logs nothing here.
bool EffectMakeupBrowPartBaseCell::ShouldRender(ServiceEngine::GLDoubleBuffer* target,
                                                bool hasFilter) {
  // The material controls can reload the materials while the cell stays initialised.
  return target != nullptr && m_bIsInit && HasActiveDegree() && CheckData() && hasFilter &&
         !m_vecMaterialTextures.empty();
}

void EffectMakeupBrowPartBaseCell::RenderParts(ServiceEngine::GLDoubleBuffer& target,
                                               const EyeShadowDraw& draw) {
  ServiceEngine::Face2DService* faces = FacesOf(m_pServiceContextRef);
  if (faces == nullptr || draw.filter == nullptr || m_pDegreeParam == nullptr) return;
  // Looked up each frame: the face service owns the mesh.
  const ServiceEngine::FacePartMeshBufferInfo* mesh = m_pPartKind->getMesh(*faces, m_bIsLeft);
  if (mesh == nullptr) return;
  // Bound once before the loop, as the frame mask does not depend on the single face.
  BindEyeShadowFrameMask(draw, *faces);
  const int32_t count = faces->m_nFaceCount;
  for (int32_t i = 0; i < count; ++i) {
    ServiceEngine::Face2DInfo* face = faces->GetFace2DInfo(i);
    if (face == nullptr) continue;
    float degree = m_pDegreeParam->GetFaceDegree(face);
    // The factors multiply: a degree of 0.5 with an occlusion factor of 0.5 gives 0.25, and an
    // opacity of 0.8 then makes the strength 0.2.
    if (m_bUseShelter) degree *= GetShelterFactor(face->m_nFaceId);
    const float strength = m_fOpacity * degree;
    // Written as a negated comparison so that a NaN strength is skipped too; a plain less-than
    // test would let it through.
    if (!(strength >= kMakeupMinStrength)) continue;
    // The points must be brought up to date before they are fetched below. A face that fails here
    // is skipped and the loop goes on with the next.
    if (!m_pPartKind->updatePoints(*face, m_bIsLeft)) continue;
    const ServiceEngine::FacePartPointInfo* points = m_pPartKind->getPoints(*face, m_bIsLeft);
    if (points == nullptr || !points->m_bValid) continue;
    const LVCore::Rect_<float> region(points->m_aRoi[0], points->m_aRoi[1], points->m_aRoi[2],
                                      points->m_aRoi[3]);
    DrawBrowPart(draw, *faces, *face, strength, *points, *mesh, 0, region, target);
  }
}

void EffectMakeupBrowPartBaseCell::RefreshRequireData() {
  // Unregistering comes before DeclareRequireData touches the index list, so that what is released
  // matches what was registered.
  UnregisterRequireData();
  DeclareRequireData();
  RegisterRequireData();
}

void EffectMakeupBrowPartBaseCell::AddPartControls(const char* processLabel,
                                                   int32_t& blendType) {
  AddMakeupComboControl(*this, "妆容部位", "MakeUpPart",
                        {{0, m_pPartKind->sideLabel[m_bIsLeft ? 0 : 1]}}, 0, nullptr)
      ->SetEnabled(false);
  AddMakeupComboControl(*this, "处理类型", "ProcessType", {{0, processLabel}}, 0, nullptr)
      ->SetEnabled(false);
  // The callback runs long after this method has returned, so blendType must refer to storage that
  // lives as long as the control, such as a field of the variant, and not to a local.
  int32_t* stored = &blendType;
  AddMakeupBlendTypeControl(*this, blendType, [this, stored](int32_t value) {
    *stored = value;
    // A filter that cannot be made clears m_bIsInit, and ShouldRender then holds back the drawing.
    m_bIsInit = InitFilter();
  });
}

void EffectMakeupBrowPartBaseCell::GenerateParamControls() {
  if (!m_vecPaths.empty()) {
    // The rectangle and save controls belong to the first material: the path list shows them
    // only while it is selected.
    auto firstOnly = std::make_shared<std::array<ParamControlBase*, 2>>();
    // The path callback is made before the two controls it shows and hides, so it shares a small
    // array with this method. The entries start as null and are filled in below, hence the null
    // test in the callback.
    AddMakeupPathListControl(
        *this, m_vecPaths, [this, firstOnly](int32_t index, const std::string& path) {
          m_vecPaths[static_cast<std::size_t>(index)] = path;
          // A change to one path loads the whole list again, not just that entry.
          LoadMaterialTextures();
          for (ParamControlBase* control : *firstOnly) {
            if (control != nullptr) control->SetVisible(index == 0);
          }
        });
    (*firstOnly)[0] =
        AddMakeupRoiRectControl(*this, m_orgRoiRect, [this](const LVCore::Rect_<int>& rect) {
          m_orgRoiRect = rect;
          // The new rectangle must be compared with the side's frame before loading, because both
          // the validity test and the cut depend on the outcome. A rectangle that fails empties
          // the textures, and drawing pauses until a usable one is entered.
          GetRefineRoiRect();
          LoadMaterialTextures();
        });
    (*firstOnly)[1] = AddMakeupSaveOrgDataControl(
        *this, m_bSaveOrgData, [this](bool value) { m_bSaveOrgData = value; });
  }
  AddMakeupOpacityControl(*this, m_fOpacity, [this](float value) { m_fOpacity = value; });
  AddBrightEyeBool(*this, "强制使用遮挡", nullptr, m_bForceUseShelter, [this](bool value) {
    m_bForceUseShelter = value;
    // m_bUseShelter is a derived flag that RenderParts reads, so changing the switch alone would
    // have no effect on the drawing.
    UpdateMaskAndShelterFlags();
  });
  AddMakeupShelterControl(*this, m_vecShelterList, [this](const std::vector<int32_t>& parts) {
    m_vecShelterList = parts;
    UpdateMaskAndShelterFlags();
  });
  // The first callback only derives the flags again; the second renews the required data and the
  // filter. The flags must be current by the time the second runs, as DeclareRequireData tests
  // m_bUseMask.
  AddBrowMaskChoiceControls(
      *this, m_nMask, m_nFaceParsingMaskType, [this] { UpdateMaskAndShelterFlags(); },
      [this] {
        RefreshRequireData();
        m_bIsInit = InitFilter();
      });
  EffectBaseCell::GenerateParamControls();
}

EffectMakeupEyeBrowNormalBaseCell::EffectMakeupEyeBrowNormalBaseCell()
    : EffectMakeupBrowPartBaseCell(kEyeBrowPart) {}

EffectMakeupEyeBrowNormalBaseCell::~EffectMakeupEyeBrowNormalBaseCell() = default;

}  // namespace EffectEngine
