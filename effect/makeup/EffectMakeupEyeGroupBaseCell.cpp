#include "effect/makeup/EffectMakeupEyeGroupBaseCell.h"

#include <array>
#include <functional>
#include <utility>

#include "config/log/Log.h"
#include "effect/brighten/EffectBrightEyeCellSupport.h"
#include "effect/engine/CellConfigSupport.h"
#include "effect/engine/DegreeParam.h"
#include "effect/engine/ParamControl.h"
#include "effect/makeup/MakeupCellSupport.h"
#include "effect/makeup/SideMaterialRecord.h"
#include "service/core/Face2DService.h"
#include "service/core/FileManager.h"
#include "service/core/ServiceContext.h"
#include "service/face/Face2DInfo.h"
#include "service/gl/GLTexture.h"

namespace EffectEngine {

namespace {

ServiceEngine::Face2DService* FacesOf(ServiceEngine::ServiceContext* context) {
  return context == nullptr ? nullptr : context->GetFace2DService();
}

// The mask-option items: no mask, then the face-parsing region combinations 0 to 14.
ParamComboBoxControl* AddEyeMaskControl(EffectBaseCell& cell, int32_t mask,
                                        std::function<void(int32_t)> apply) {
  return AddMakeupComboControl(cell, "蒙版选项", "MaskType",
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
                               mask, std::move(apply));
}

}  // namespace

EffectMakeupEyeGroupBaseCell::EffectMakeupEyeGroupBaseCell(const EyeShadowMeshKind& kind)
    : m_kind(kind) {}

EffectMakeupEyeGroupBaseCell::~EffectMakeupEyeGroupBaseCell() {
  m_pLeftMaterialInfo.reset();
  m_pRightMaterialInfo.reset();
}

void EffectMakeupEyeGroupBaseCell::Read(const LVCore::lv_json& json,
                                        const std::string& directory) {
  EffectBaseCell::Read(json, directory);
  m_pLeftMaterialInfo = std::make_shared<FaceMaterialInfo>();
  m_pLeftMaterialInfo->SetServiceContext(m_pServiceContextRef);
  m_pLeftMaterialInfo->SetType(static_cast<FaceMaterialType>(m_kind.materialType[0]));
  m_pRightMaterialInfo = std::make_shared<FaceMaterialInfo>();
  m_pRightMaterialInfo->SetServiceContext(m_pServiceContextRef);
  m_pRightMaterialInfo->SetType(static_cast<FaceMaterialType>(m_kind.materialType[1]));
  ReadJsonBool(json, "IsOnlyFitUpper", m_bIsOnlyFitUpper);
  if (const LVCore::lv_json* left = LVCore::JsonFind(json, "Left")) ReadMaterial(*left, true);
  if (const LVCore::lv_json* right = LVCore::JsonFind(json, "Right")) ReadMaterial(*right, false);
  ReadMakeupOpacity(json, m_fOpacity);
  if (const LVCore::lv_json* typeOpt = LVCore::JsonFind(json, "TypeOpt")) {
    ReadJsonInt(*typeOpt, "Mask", m_nMask);
    ReadJsonInt(*typeOpt, "FaceParsingMaskType", m_nFaceParsingMaskType);
  }
  if (const LVCore::lv_json* switchOpt = LVCore::JsonFind(json, "SwitchOpt")) {
    ReadJsonBool(*switchOpt, "ForceUseShelter", m_bForceUseShelter);
  }
}

void EffectMakeupEyeGroupBaseCell::ReadMaterial(const LVCore::lv_json& json, bool isLeft) {
  FaceMaterialInfo& material = *(isLeft ? m_pLeftMaterialInfo : m_pRightMaterialInfo);
  ReadSideMaterialRecord(json, m_strDirectory, material,
                         isLeft ? m_vecLeftShelterList : m_vecRightShelterList,
                         m_kind.groupClassName, "ReadMaterial");
}

void EffectMakeupEyeGroupBaseCell::Write(LVCore::lv_json& json,
                                         const std::string& outputDirectory) {
  if (!m_bEnable) return;
  json["IsOnlyFitUpper"] = m_bIsOnlyFitUpper;
  LVCore::lv_json left = LVCore::lv_json::object();
  WriteMaterial(left, outputDirectory, true);
  json["Left"] = std::move(left);
  LVCore::lv_json right = LVCore::lv_json::object();
  WriteMaterial(right, outputDirectory, false);
  json["Right"] = std::move(right);
  json["Opacity"] = MakeupOpacityJson(m_fOpacity);
  LVCore::lv_json typeOpt = LVCore::lv_json::object();
  typeOpt["Mask"] = m_nMask;
  typeOpt["FaceParsingMaskType"] = m_nFaceParsingMaskType;
  json["TypeOpt"] = std::move(typeOpt);
  LVCore::lv_json switchOpt = LVCore::lv_json::object();
  switchOpt["ForceUseShelter"] = m_bForceUseShelter;
  json["SwitchOpt"] = std::move(switchOpt);
  EffectBaseCell::Write(json, outputDirectory);
}

void EffectMakeupEyeGroupBaseCell::WriteMaterial(LVCore::lv_json& json,
                                                 const std::string& outputDirectory,
                                                 bool isLeft) const {
  WriteSideMaterialRecord(json, outputDirectory,
                          (isLeft ? m_pLeftMaterialInfo : m_pRightMaterialInfo).get(),
                          isLeft ? m_vecLeftShelterList : m_vecRightShelterList, m_bSaveOrgData);
}

void EffectMakeupEyeGroupBaseCell::Dump() {
  if (LVCore::g_nLogLevel.load() > LVCore::kLogVerbose) return;
  const std::string name = GetEffectName() + "(" + m_strType + ")";
  LV_LOGV(LV_TAG_EFFECT, "Effect:%s isInit: %d.", name.c_str(), m_bIsInit ? 1 : 0);
  if (m_pDegreeParam != nullptr) m_pDegreeParam->LogDegree(name);
}

void EffectMakeupEyeGroupBaseCell::DeclareRequireData() {
  EffectBaseCell::DeclareRequireData();
  AddUniqueIndex(0);
  AddUniqueIndex(1);
  AddUniqueIndex(2);
  if (m_bUseMask && static_cast<uint32_t>(m_nFaceParsingMaskType) <= 2u) {
    AddUniqueIndex(9 + m_nFaceParsingMaskType);
  }
}

bool EffectMakeupEyeGroupBaseCell::InitMaterial() {
  if (m_pLeftMaterialInfo == nullptr || m_pRightMaterialInfo == nullptr) {
    LV_LOGE(LV_TAG_EFFECT, "%s::%s::Left Material Info Obj %p, Right Material Info Obj %p",
            m_kind.groupClassName, "InitMaterial", static_cast<void*>(m_pLeftMaterialInfo.get()),
            static_cast<void*>(m_pRightMaterialInfo.get()));
    return false;
  }
  if (m_pLeftMaterialInfo->Initialize() && m_pRightMaterialInfo->Initialize()) return true;
  LV_LOGE(LV_TAG_EFFECT, "%s::%s::return false", m_kind.groupClassName, "InitMaterial");
  return false;
}

void EffectMakeupEyeGroupBaseCell::UpdateSwitchState() {
  m_bUseMask = m_nMask != -1;
  const bool shelterAllowed = m_nMask == -1 || m_bForceUseShelter;
  m_bUseLeftShelter = !m_vecLeftShelterList.empty() && shelterAllowed;
  m_bUseRightShelter = !m_vecRightShelterList.empty() && shelterAllowed;
}

bool EffectMakeupEyeGroupBaseCell::CheckData() {
  ServiceEngine::Face2DService* faces = FacesOf(m_pServiceContextRef);
  if (faces == nullptr || faces->m_nFaceCount <= 0) return false;
  if (m_bUseMask && !CheckMakeupFaceParsing(*faces, m_nFaceParsingMaskType, m_kind.groupClassName)) {
    return false;
  }
  return CheckEyeShadowMeshes(*faces, m_kind, m_kind.groupClassName, {true, false});
}

float EffectMakeupEyeGroupBaseCell::GetLeftShelterFactor(int32_t faceId) const {
  const ServiceEngine::Face2DService* faces = FacesOf(m_pServiceContextRef);
  return faces == nullptr ? 1.0f : MakeupShelterFactor(*faces, faceId, m_vecLeftShelterList);
}

float EffectMakeupEyeGroupBaseCell::GetRightShelterFactor(int32_t faceId) const {
  const ServiceEngine::Face2DService* faces = FacesOf(m_pServiceContextRef);
  return faces == nullptr ? 1.0f : MakeupShelterFactor(*faces, faceId, m_vecRightShelterList);
}

void EffectMakeupEyeGroupBaseCell::RefreshRequireData() {
  UnregisterRequireData();
  DeclareRequireData();
  RegisterRequireData();
}

bool EffectMakeupEyeGroupBaseCell::ShouldRender(ServiceEngine::GLDoubleBuffer* target) {
  return target != nullptr && m_bIsInit && HasActiveDegree() && CheckData();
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
    if (!(degree > 0.0f)) continue;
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

void EffectMakeupEyeGroupBaseCell::GenerateParamControls() {
  AddBrightEyeBool(*this, "只拟合上轮廓", "OnlyFitUpper", m_bIsOnlyFitUpper,
                   [this](bool value) { m_bIsOnlyFitUpper = value; })
      ->SetChanged(true);
  // Left path, rectangle and occlusion, then the right's: the part option shows one trio.
  auto trios = std::make_shared<std::array<ParamControlBase*, 6>>();
  AddMakeupComboControl(*this, "部位选项", nullptr, {{0, "左眼睛"}, {1, "右眼睛"}}, 0,
                        [trios](int32_t value) {
                          for (std::size_t i = 0; i < trios->size(); ++i) {
                            if ((*trios)[i] != nullptr) (*trios)[i]->SetVisible((i < 3) == (value == 0));
                          }
                        });
  for (const bool left : {true, false}) {
    std::shared_ptr<FaceMaterialInfo> material = left ? m_pLeftMaterialInfo : m_pRightMaterialInfo;
    const std::size_t first = left ? 0 : 3;
    (*trios)[first] = AddBrightEyePath(
        *this, "素材路径", material == nullptr ? std::string() : material->m_strPath,
        [this, material](const std::string& path) {
          if (material == nullptr) return;
          material->UpdatePath(path);
          m_bIsInit = material->m_bIsInit;
        });
    const LVCore::Rect_<int> rect =
        material == nullptr ? LVCore::Rect_<int>(0, 0, 1000, 1500) : material->m_orgRoiRect;
    ParamRoiRectControl* roi =
        AddBrightEyeRoiRect(*this, "素材Roi框", rect, [this, material](const float* v) {
          if (material == nullptr) return;
          material->UpdateRoiRect(v[0], v[1], v[2], v[3]);
          m_bIsInit = material->m_bIsInit;
        });
    roi->SetChanged(true);
    (*trios)[first + 1] = roi;
    ParamSelectItemControl* shelter = AddMakeupShelterControl(
        *this, left ? m_vecLeftShelterList : m_vecRightShelterList,
        [this, left](const std::vector<int32_t>& parts) {
          (left ? m_vecLeftShelterList : m_vecRightShelterList) = parts;
          UpdateSwitchState();
        });
    shelter->SetKeyName(left ? "LeftShelterType" : "RightShelterType");
    (*trios)[first + 2] = shelter;
  }
  for (std::size_t i = 3; i < trios->size(); ++i) (*trios)[i]->SetVisible(false);
  AddMakeupSaveOrgDataControl(*this, m_bSaveOrgData, [this](bool value) { m_bSaveOrgData = value; });
  AddMakeupOpacityControl(*this, m_fOpacity, [this](float value) { m_fOpacity = value; })
      ->SetChanged(true);
  AddBrightEyeBool(*this, "强制使用遮挡", nullptr, m_bForceUseShelter,
                   [this](bool value) {
                     m_bForceUseShelter = value;
                     UpdateSwitchState();
                   })
      ->SetChanged(true);
  AddEyeMaskControl(*this, m_nMask, [this](int32_t value) {
    m_nMask = value;
    UpdateSwitchState();
    RefreshRequireData();
    m_bIsInit = InitFilter();
  });
  AddMakeupFaceParsingFormControl(*this, m_nFaceParsingMaskType, [this](int32_t value) {
    m_nFaceParsingMaskType = value;
    RefreshRequireData();
    m_bIsInit = InitFilter();
  });
  EffectBaseCell::GenerateParamControls();
}

}  // namespace EffectEngine
