/*
 * Carries what the eye-shadow cells of one eye share: settings, the eye's frame in the material,
 * the checks on face data and the drawing of that eye on each face. Settings pass from Read
 * through UpdateSwitchState into the mask and shelter flags, which the data declaration, the
 * checks and the drawing consult. GetRefineRoiRect has to run before LoadMaterial, which depends
 * on its verdict and on both rectangles. A variant supplies the filter, asks ShouldRender each
 * frame and then hands RenderEyes a prepared draw. Control callbacks change the same fields and
 * repeat the steps that depend on them.
 */
#include "effect/makeup/EffectMakeupEyeNormalBaseCell.h"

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
#include "service/face/EyeMeshInfo.h"
#include "service/face/Face2DInfo.h"
#include "service/gl/GLDoubleBuffer.h"
#include "service/gl/GLResourceService.h"
#include "service/gl/GLTexture.h"

namespace EffectEngine {

namespace {

ServiceEngine::Face2DService* FacesOf(ServiceEngine::ServiceContext* context) {
  return context == nullptr ? nullptr : context->GetFace2DService();
}

}  // namespace

// Only the address of the mesh kind is kept, so the object passed in must outlive the cell.
EffectMakeupEyeBaseCell::EffectMakeupEyeBaseCell(const EyeShadowMeshKind& kind)
    : m_pMeshKind(&kind) {}

EffectMakeupEyeBaseCell::~EffectMakeupEyeBaseCell() = default;

// Leaves the mask and shelter flags untouched: the variant calls UpdateSwitchState once this
// returns. An absent "TypeOpt" or "SwitchOpt" keeps the values the cell already has.
void EffectMakeupEyeBaseCell::Read(const LVCore::lv_json& json, const std::string& directory) {
  EffectBaseCell::Read(json, directory);
  ReadJsonBool(json, "IsLeftEye", m_bIsLeftEye);
  ReadJsonBool(json, "IsOnlyFitUpper", m_bIsOnlyFitUpper);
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

void EffectMakeupEyeBaseCell::Write(LVCore::lv_json& json, const std::string& outputDirectory) {
  if (!m_bEnable) return;
  json["IsLeftEye"] = m_bIsLeftEye;
  json["IsOnlyFitUpper"] = m_bIsOnlyFitUpper;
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

void EffectMakeupEyeBaseCell::Dump() { DumpMakeupCell(*this, m_strType); }

// A mask of -1 means none. A chosen mask switches the shelter factor off unless it is forced: with
// a non-empty list and mask 4, the shelter flag is false, and ForceUseShelter turns it true while
// the mask stays in use.
void EffectMakeupEyeBaseCell::UpdateSwitchState() {
  m_bUseMask = m_nMask != -1;
  m_bUseShelter = !m_vecShelterList.empty() && (m_nMask == -1 || m_bForceUseShelter);
}

// Reads m_bUseMask, so UpdateSwitchState has to come first.
void EffectMakeupEyeBaseCell::DeclareRequireData() {
  EffectBaseCell::DeclareRequireData();
  AddUniqueIndex(0);
  AddUniqueIndex(1);
  AddUniqueIndex(2);
  AddUniqueIndex(15);
  // The unsigned cast turns a negative form into a huge number, so one comparison rejects both
  // ends of the range. Form 1 adds index 10; form 3 or -1 adds nothing.
  if (m_bUseMask && static_cast<uint32_t>(m_nFaceParsingMaskType) <= 2u) {
    AddUniqueIndex(9 + m_nFaceParsingMaskType);
  }
}

// Decides whether the material rectangle can be used and whether the eye's frame must be cut from
// it. When the template gives no rectangle for this eye, the frame from before stays in
// m_refineRoiRect and is compared instead.
void EffectMakeupEyeBaseCell::GetRefineRoiRect() {
  m_bNeedRefineRoi = false;
  m_bIsRoiValid = false;
  int32_t eye[4];
  if (GetEyeShadowTemplateRect(FacesOf(m_pServiceContextRef), *m_pMeshKind, m_bIsLeftEye, eye)) {
    m_refineRoiRect = LVCore::Rect_<int>(eye[0], eye[1], eye[2], eye[3]);
  }
  const LVCore::Rect_<int>& org = m_orgRoiRect;
  const LVCore::Rect_<int>& frame = m_refineRoiRect;
  // The material must start no later than the frame on both axes and be at least as large. A
  // material of {0, 0, 1000, 1500} holds a frame of {200, 500, 300, 150}; one starting at x = 250
  // does not.
  const bool holds = org.x <= frame.x && org.y <= frame.y && org.width >= frame.width &&
                     org.height >= frame.height;
  SettleMakeupMaterialFrame(org, frame, holds, GetClassName(), m_bIsRoiValid, m_bNeedRefineRoi);
}

// The list is emptied before the checks, so an invalid rectangle or an empty path list leaves no
// old textures behind. Callers detect that by the list's size.
void EffectMakeupEyeBaseCell::LoadMaterial() {
  m_vecMaterialTextures.clear();
  if (m_vecPaths.empty() || !m_bIsRoiValid) return;
  // The pool scales the first material to the material rectangle and cuts the eye's frame
  // out of it; it refuses a rectangle that does not start at the canvas origin or that the
  // frame reaches past.
  LoadMakeupMaterials(
      m_pServiceContextRef == nullptr ? nullptr : m_pServiceContextRef->GetGLResourceService(),
      m_vecPaths, m_bNeedRefineRoi, m_orgRoiRect, m_refineRoiRect, m_vecMaterialTextures);
}

// Needs at least one face and the meshes of this cell's eye only; face-parsing data is demanded
// just when a mask is in use.
bool EffectMakeupEyeBaseCell::CheckData() {
  ServiceEngine::Face2DService* faces = FacesOf(m_pServiceContextRef);
  if (faces == nullptr || faces->m_nFaceCount <= 0) return false;
  if (m_bUseMask && !CheckMakeupFaceParsing(*faces, m_nFaceParsingMaskType, GetClassName())) {
    return false;
  }
  return CheckEyeShadowMeshes(*faces, *m_pMeshKind, GetClassName(), {m_bIsLeftEye});
}

// Without a face service the factor is 1, which leaves the degree unchanged.
float EffectMakeupEyeBaseCell::GetShelterFactor(int32_t faceId) const {
  const ServiceEngine::Face2DService* faces = FacesOf(m_pServiceContextRef);
  if (faces == nullptr) return 1.0f;
  return MakeupShelterFactor(*faces, faceId, m_vecShelterList);
}

// The cheap tests stand first, so face data is examined only for an initialised cell with an
// active degree.
bool EffectMakeupEyeBaseCell::ShouldRender(ServiceEngine::GLDoubleBuffer* target) {
  return target != nullptr && m_bIsInit && HasActiveDegree() && CheckData();
}

void EffectMakeupEyeBaseCell::RenderEyes(ServiceEngine::GLDoubleBuffer& target,
                                         const EyeShadowDraw& draw) {
  ServiceEngine::Face2DService* faces = FacesOf(m_pServiceContextRef);
  // In the next statement "->" binds tighter than "->*", so the mesh kind's getMesh member pointer
  // is fetched first and then called on the face service.
  if (faces == nullptr || draw.filter == nullptr || m_pDegreeParam == nullptr) return;
  // Looked up each frame: the face service owns the mesh.
  const ServiceEngine::EyeMeshBufferInfo* mesh = (faces->*m_pMeshKind->getMesh)(m_bIsLeftEye);
  if (mesh == nullptr) return;
  // The mask is bound once, ahead of the loop, and serves all the faces of the frame.
  BindEyeShadowFrameMask(draw, *faces);
  const int32_t count = faces->m_nFaceCount;
  for (int32_t i = 0; i < count; ++i) {
    ServiceEngine::Face2DInfo* face = faces->GetFace2DInfo(i);
    if (face == nullptr) continue;
    // The strength is opacity times face degree times shelter factor: 0.8 x 0.5 x 0.5 draws at
    // 0.2. The shelter factor is looked up by face id, not by the loop index.
    float degree = m_pDegreeParam->GetFaceDegree(face);
    if (m_bUseShelter) degree *= GetShelterFactor(face->m_nFaceId);
    DrawEyeShadowEye(*m_pMeshKind, draw, *faces, *face, m_bIsLeftEye, m_bIsOnlyFitUpper,
                     m_fOpacity * degree, *mesh, target);
  }
}

// The old registration is withdrawn before the list of indices is declared again, so call this
// after the flags have been updated.
void EffectMakeupEyeBaseCell::RefreshRequireData() {
  UnregisterRequireData();
  DeclareRequireData();
  RegisterRequireData();
}

// The part control has a single entry and is disabled: it shows which eye the cell serves but
// offers no choice.
void EffectMakeupEyeBaseCell::AddEyePartControls() {
  const std::string part =
      std::string(m_pMeshKind->partPrefix) + (m_bIsLeftEye ? "左眼妆容" : "右眼妆容");
  AddMakeupComboControl(*this, "妆容部位", "MakeUpPart", {{0, part.c_str()}}, 0, nullptr)
      ->SetEnabled(false);
  AddBrightEyeCheck(*this, "只拟合上轮廓", "OnlyFitUpper", m_bIsOnlyFitUpper, [this](bool value) {
    m_bIsOnlyFitUpper = value;
    UpdateSwitchState();
    RefreshRequireData();
  })->SetChanged(true);
}

void EffectMakeupEyeBaseCell::GenerateParamControls() {
  if (!m_vecPaths.empty()) {
    // The rectangle and save controls belong to the first material: the path list shows them
    // only while it is selected.
    auto firstOnly = std::make_shared<std::array<ParamControlBase*, 2>>();
    AddMakeupPathListControl(
        *this, m_vecPaths, [this, firstOnly](int32_t index, const std::string& path) {
          m_vecPaths[static_cast<std::size_t>(index)] = path;
          LoadMaterial();
          for (ParamControlBase* control : *firstOnly) {
            if (control != nullptr) control->SetVisible(index == 0);
          }
          // The second material of a look-up cell is the look-up image: its size picks the
          // filter's layout.
          if (m_strType == "Lut" && index == 1) m_bIsInit = InitFilter();
        });
    (*firstOnly)[0] =
        AddMakeupRoiRectControl(*this, m_orgRoiRect, [this](const LVCore::Rect_<int>& rect) {
          // The frame has to be settled against the new rectangle before the reload, which reads
          // the validity and cut flags set there.
          m_orgRoiRect = rect;
          GetRefineRoiRect();
          LoadMaterial();
        });
    (*firstOnly)[0]->SetChanged(true);
    (*firstOnly)[1] = AddMakeupSaveOrgDataControl(
        *this, m_bSaveOrgData, [this](bool value) { m_bSaveOrgData = value; });
  }
  AddMakeupOpacityControl(*this, m_fOpacity, [this](float value) { m_fOpacity = value; })
      ->SetChanged(true);
  // Shelter changes update the flags only; the required data depends on the mask and its form, so
  // nothing is registered again.
  AddBrightEyeBool(*this, "强制使用遮挡", nullptr, m_bForceUseShelter, [this](bool value) {
    m_bForceUseShelter = value;
    UpdateSwitchState();
  })->SetChanged(true);
  AddMakeupShelterControl(*this, m_vecShelterList, [this](const std::vector<int32_t>& parts) {
    m_vecShelterList = parts;
    UpdateSwitchState();
  });
  AddMakeupComboControl(*this, "蒙版选项", "MaskType",
                        {{-1, "不需要"},
                         {0, "五官分割:面部皮肤"},
                         {1, "五官分割:眼睛区域"},
                         {2, "五官分割:眉毛区域"},
                         {3, "五官分割:嘴巴区域"},
                         {4, "五官分割:面部+眼睛"},
                         {5, "五官分割:面部+眉毛"},
                         {6, "五官分割:面部+嘴巴"},
                         {7, "五官分割:眼睛+眉毛"},
                         {8, "五官分割:眼睛+嘴巴"},
                         {9, "五官分割:眉毛+嘴巴"},
                         {10, "五官分割:面部+眼睛+眉毛"},
                         {11, "五官分割:面部+眼睛+嘴巴"},
                         {12, "五官分割:面部+眉毛+嘴巴"},
                         {13, "五官分割:眼睛+眉毛+嘴巴"},
                         {14, "五官分割:面部+眼睛+眉毛+嘴巴"}},
                        m_nMask, [this](int32_t value) {
                          // The order matters: the flags come from the mask, the required data
                          // from the flags, and the filter is built for the new mask. If building
                          // fails, m_bIsInit becomes false and ShouldRender stops the drawing.
                          m_nMask = value;
                          UpdateSwitchState();
                          RefreshRequireData();
                          m_bIsInit = InitFilter();
                        });
  AddMakeupFaceParsingFormControl(*this, m_nFaceParsingMaskType, [this](int32_t value) {
    // The flags do not depend on the form, so only the required data and the filter are renewed.
    m_nFaceParsingMaskType = value;
    RefreshRequireData();
    m_bIsInit = InitFilter();
  });
  EffectBaseCell::GenerateParamControls();
}

EffectMakeupEyeNormalBaseCell::EffectMakeupEyeNormalBaseCell()
    : EffectMakeupEyeBaseCell(kNormalEyeShadowMesh) {}

EffectMakeupEyeNormalBaseCell::~EffectMakeupEyeNormalBaseCell() = default;

}  // namespace EffectEngine
