#include "effect/makeup/EffectMakeupEyeBrowNormalGroupBaseCell.h"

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

std::shared_ptr<FaceMaterialInfo> NewMaterial(ServiceEngine::ServiceContext* context,
                                              int32_t type) {
  auto material = std::make_shared<FaceMaterialInfo>();
  material->SetServiceContext(context);
  material->SetType(static_cast<FaceMaterialType>(type));
  return material;
}

}  // namespace

EffectMakeupBrowPartGroupBaseCell::EffectMakeupBrowPartGroupBaseCell(const BrowPartKind& kind,
                                                                     const char* leftItem,
                                                                     const char* rightItem)
    : m_pPartKind(&kind), m_aSideItem{leftItem, rightItem} {}

EffectMakeupBrowPartGroupBaseCell::~EffectMakeupBrowPartGroupBaseCell() {
  m_pLeftMaterialInfo.reset();
  m_pRightMaterialInfo.reset();
}

void EffectMakeupBrowPartGroupBaseCell::Read(const LVCore::lv_json& json,
                                             const std::string& directory) {
  EffectBaseCell::Read(json, directory);
  m_pLeftMaterialInfo = NewMaterial(m_pServiceContextRef, m_pPartKind->materialType[0]);
  m_pRightMaterialInfo = NewMaterial(m_pServiceContextRef, m_pPartKind->materialType[1]);
  if (const LVCore::lv_json* left = LVCore::JsonFind(json, "Left")) ReadMaterialInfo(*left, true);
  if (const LVCore::lv_json* right = LVCore::JsonFind(json, "Right")) {
    ReadMaterialInfo(*right, false);
  }
  ReadMakeupOpacity(json, m_fOpacity);
  if (const LVCore::lv_json* typeOpt = LVCore::JsonFind(json, "TypeOpt")) {
    ReadJsonInt(*typeOpt, "Mask", m_nMask);
    ReadJsonInt(*typeOpt, "FaceParsingMaskType", m_nFaceParsingMaskType);
  }
  if (const LVCore::lv_json* switchOpt = LVCore::JsonFind(json, "SwitchOpt")) {
    ReadJsonBool(*switchOpt, "ForceUseShelter", m_bForceUseShelter);
  }
}

void EffectMakeupBrowPartGroupBaseCell::ReadMaterialInfo(const LVCore::lv_json& record,
                                                         bool isLeft) {
  FaceMaterialInfo* material = (isLeft ? m_pLeftMaterialInfo : m_pRightMaterialInfo).get();
  if (material == nullptr) return;
  ReadSideMaterialRecord(record, m_strDirectory, *material,
                         isLeft ? m_vecLeftShelterList : m_vecRightShelterList, GetClassName(),
                         "ReadMaterialInfo");
}

void EffectMakeupBrowPartGroupBaseCell::Write(LVCore::lv_json& json,
                                              const std::string& outputDirectory) {
  if (!m_bEnable) return;
  LVCore::lv_json left = LVCore::lv_json::object();
  WriteMaterialInfo(left, outputDirectory, true);
  json["Left"] = std::move(left);
  LVCore::lv_json right = LVCore::lv_json::object();
  WriteMaterialInfo(right, outputDirectory, false);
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

void EffectMakeupBrowPartGroupBaseCell::WriteMaterialInfo(LVCore::lv_json& record,
                                                          const std::string& outputDirectory,
                                                          bool isLeft) const {
  WriteSideMaterialRecord(record, outputDirectory,
                          (isLeft ? m_pLeftMaterialInfo : m_pRightMaterialInfo).get(),
                          isLeft ? m_vecLeftShelterList : m_vecRightShelterList, m_bSaveOrgData);
}

void EffectMakeupBrowPartGroupBaseCell::Dump() {
  if (LVCore::g_nLogLevel.load() > LVCore::kLogVerbose) return;
  const std::string name = GetEffectName() + "(" + m_strType + ")";
  LV_LOGV(LV_TAG_EFFECT, "Effect:%s isInit: %d.", name.c_str(), m_bIsInit ? 1 : 0);
  if (m_pDegreeParam != nullptr) m_pDegreeParam->LogDegree(name);
}

void EffectMakeupBrowPartGroupBaseCell::DeclareRequireData() {
  EffectBaseCell::DeclareRequireData();
  AddUniqueIndex(0);
  AddUniqueIndex(1);
  AddUniqueIndex(2);
  if (m_bUseMask && static_cast<uint32_t>(m_nFaceParsingMaskType) <= 2u) {
    AddUniqueIndex(9 + m_nFaceParsingMaskType);
  }
}

bool EffectMakeupBrowPartGroupBaseCell::InitMaterial() {
  if (m_pLeftMaterialInfo == nullptr || m_pRightMaterialInfo == nullptr) {
    LV_LOGE(LV_TAG_EFFECT, "%s::%s::Left Material Info Obj %p, Right Material Info Obj %p",
            GetClassName(), "InitMaterial", static_cast<void*>(m_pLeftMaterialInfo.get()),
            static_cast<void*>(m_pRightMaterialInfo.get()));
    return false;
  }
  if (m_pLeftMaterialInfo->Initialize() && m_pRightMaterialInfo->Initialize()) return true;
  LV_LOGE(LV_TAG_EFFECT, "%s::%s::return false", GetClassName(), "InitMaterial");
  return false;
}

void EffectMakeupBrowPartGroupBaseCell::UpdateMaskAndShelterFlags() {
  m_bUseMask = m_nMask != -1;
  const bool shelterAllowed = m_nMask == -1 || m_bForceUseShelter;
  m_bUseLeftShelter = !m_vecLeftShelterList.empty() && shelterAllowed;
  m_bUseRightShelter = !m_vecRightShelterList.empty() && shelterAllowed;
}

bool EffectMakeupBrowPartGroupBaseCell::CheckData() {
  ServiceEngine::Face2DService* faces = FacesOf(m_pServiceContextRef);
  if (faces == nullptr || faces->m_nFaceCount <= 0) return false;
  if (m_bUseMask && !CheckMakeupFaceParsing(*faces, m_nFaceParsingMaskType, GetClassName())) {
    return false;
  }
  return CheckBrowPartMeshes(*faces, *m_pPartKind, GetClassName(), {true, false});
}

float EffectMakeupBrowPartGroupBaseCell::GetLeftShelterFactor(int32_t faceId) const {
  const ServiceEngine::Face2DService* faces = FacesOf(m_pServiceContextRef);
  return faces == nullptr ? 1.0f : MakeupShelterFactor(*faces, faceId, m_vecLeftShelterList);
}

float EffectMakeupBrowPartGroupBaseCell::GetRightShelterFactor(int32_t faceId) const {
  const ServiceEngine::Face2DService* faces = FacesOf(m_pServiceContextRef);
  return faces == nullptr ? 1.0f : MakeupShelterFactor(*faces, faceId, m_vecRightShelterList);
}

bool EffectMakeupBrowPartGroupBaseCell::InitializeGroup() {
  if (!m_bIsInit && m_pDegreeParam != nullptr && InitFilter() && InitMaterial()) {
    m_bIsInit = true;
  }
  return m_bIsInit;
}

bool EffectMakeupBrowPartGroupBaseCell::ShouldRender(ServiceEngine::GLDoubleBuffer* target,
                                                     bool hasFilters) {
  return target != nullptr && m_bIsInit && hasFilters && HasActiveDegree() && CheckData();
}

void EffectMakeupBrowPartGroupBaseCell::RenderFaces(ServiceEngine::GLDoubleBuffer& target) {
  ServiceEngine::Face2DService* faces = FacesOf(m_pServiceContextRef);
  if (faces == nullptr || m_pDegreeParam == nullptr) return;
  const int32_t count = faces->m_nFaceCount;
  for (int32_t i = 0; i < count; ++i) {
    ServiceEngine::Face2DInfo* face = faces->GetFace2DInfo(i);
    if (face == nullptr) continue;
    const float degree = m_pDegreeParam->GetFaceDegree(face);
    if (!(degree > 0.0f)) continue;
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
    degree *= isLeft ? GetLeftShelterFactor(face.m_nFaceId) : GetRightShelterFactor(face.m_nFaceId);
  }
  const float strength = m_fOpacity * degree;
  if (!(strength >= kMakeupMinStrength)) return false;
  if (!m_pPartKind->updatePoints(face, isLeft)) return false;
  const ServiceEngine::FacePartPointInfo* points = m_pPartKind->getPoints(face, isLeft);
  if (points == nullptr || !points->m_bValid) return false;
  const LVCore::Rect_<float> region(points->m_aRoi[0], points->m_aRoi[1], points->m_aRoi[2],
                                    points->m_aRoi[3]);
  return DrawBrowPart(m_aSideDraw[isLeft ? 0 : 1], *faces, face, strength, *points, *mesh, 0,
                      region, target);
}

void EffectMakeupBrowPartGroupBaseCell::RefreshRequireData() {
  UnregisterRequireData();
  DeclareRequireData();
  RegisterRequireData();
}

void EffectMakeupBrowPartGroupBaseCell::AddPartControls(const char* processLabel,
                                                        int32_t& blendType) {
  AddMakeupComboControl(*this, "妆容部位", "MakeUpPart", {{0, m_pPartKind->pairLabel}}, 0,
                        nullptr)
      ->SetEnabled(false);
  AddMakeupComboControl(*this, "处理类型", "ProcessType", {{0, processLabel}}, 0, nullptr)
      ->SetEnabled(false);
  int32_t* stored = &blendType;
  AddMakeupBlendTypeControl(*this, blendType, [this, stored](int32_t value) {
    *stored = value;
    m_bIsInit = InitFilter();
  });
}

void EffectMakeupBrowPartGroupBaseCell::GenerateParamControls() {
  // Left path, rectangle and occlusion, then the right's: the part option shows one trio.
  auto trios = std::make_shared<std::array<ParamControlBase*, 6>>();
  AddMakeupComboControl(*this, "部位选项", nullptr, {{0, m_aSideItem[0]}, {1, m_aSideItem[1]}},
                        0, [trios](int32_t value) {
                          for (std::size_t i = 0; i < trios->size(); ++i) {
                            ParamControlBase* control = (*trios)[i];
                            if (control != nullptr) control->SetVisible((i < 3) == (value == 0));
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
    (*trios)[first + 1] =
        AddBrightEyeRoiRect(*this, "素材Roi框", rect, [this, material](const float* v) {
          if (material == nullptr) return;
          material->UpdateRoiRect(v[0], v[1], v[2], v[3]);
          m_bIsInit = material->m_bIsInit;
        });
    ParamSelectItemControl* shelter = AddMakeupShelterControl(
        *this, left ? m_vecLeftShelterList : m_vecRightShelterList,
        [this, left](const std::vector<int32_t>& parts) {
          (left ? m_vecLeftShelterList : m_vecRightShelterList) = parts;
          UpdateMaskAndShelterFlags();
        });
    shelter->SetKeyName(left ? "LeftShelterType" : "RightShelterType");
    (*trios)[first + 2] = shelter;
  }
  for (std::size_t i = 3; i < trios->size(); ++i) (*trios)[i]->SetVisible(false);
  AddMakeupSaveOrgDataControl(*this, m_bSaveOrgData,
                              [this](bool value) { m_bSaveOrgData = value; });
  AddMakeupOpacityControl(*this, m_fOpacity, [this](float value) { m_fOpacity = value; });
  AddBrightEyeBool(*this, "强制使用遮挡", nullptr, m_bForceUseShelter, [this](bool value) {
    m_bForceUseShelter = value;
    UpdateMaskAndShelterFlags();
  });
  AddBrowMaskControl(*this, m_nMask, [this](int32_t value) {
    m_nMask = value;
    UpdateMaskAndShelterFlags();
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

EffectMakeupEyeBrowNormalGroupBaseCell::EffectMakeupEyeBrowNormalGroupBaseCell()
    : EffectMakeupBrowPartGroupBaseCell(kEyeBrowPart, "左眉毛", "右眉毛") {}

EffectMakeupEyeBrowNormalGroupBaseCell::~EffectMakeupEyeBrowNormalGroupBaseCell() = default;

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
