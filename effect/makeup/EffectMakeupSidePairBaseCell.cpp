/*
 * Holds what cells with one makeup material per side share: reading and writing the settings,
 * loading both materials, deciding whether a frame is drawn, and building the tuning controls.
 * Read makes the materials and fills the options, and UpdateMaskAndShelterFlags turns those
 * options into the switches that DeclareRequireData and CheckData test. InitializeGroup then
 * builds filters and materials and sets m_bIsInit, which ShouldRender requires before it looks at
 * the frame's data. The control callbacks change the same members on a live cell, so they must
 * also refresh whatever was derived from them.
 */
#include "effect/makeup/EffectMakeupSidePairBaseCell.h"

#include <array>
#include <functional>
#include <utility>

#include "config/log/Log.h"
#include "effect/brighten/EffectBrightEyeCellSupport.h"
#include "effect/engine/CellConfigSupport.h"
#include "effect/engine/DegreeParam.h"
#include "effect/engine/ParamControl.h"
#include "effect/makeup/EyeBrowCellSupport.h"
#include "effect/makeup/MakeupCellSupport.h"
#include "effect/makeup/SideMaterialRecord.h"
#include "service/core/Face2DService.h"
#include "service/core/ServiceContext.h"

namespace EffectEngine {

namespace {

ServiceEngine::Face2DService* FacesOf(ServiceEngine::ServiceContext* context) {
  return context == nullptr ? nullptr : context->GetFace2DService();
}

// The context and the type are set before the record is handed out, so a side's JSON record is
// read into a material that already knows both.
std::shared_ptr<FaceMaterialInfo> NewMaterial(ServiceEngine::ServiceContext* context,
                                              int32_t type) {
  auto material = std::make_shared<FaceMaterialInfo>();
  material->SetServiceContext(context);
  material->SetType(static_cast<FaceMaterialType>(type));
  return material;
}

// Marks a control as changed when the kind asks for it.
template <typename Control>
Control* MarkChanged(Control* control, bool mark) {
  // A null control passes straight through, and the same pointer comes back, so the call can wrap
  // a control's creation.
  if (mark && control != nullptr) control->SetChanged(true);
  return control;
}

}  // namespace

// The copy of the kind is shallow: the strings and the two-entry type table it points at must
// outlive the cell.
EffectMakeupSidePairBaseCell::EffectMakeupSidePairBaseCell(const SidePairCellKind& kind)
    : m_pairKind(kind) {}

EffectMakeupSidePairBaseCell::~EffectMakeupSidePairBaseCell() {
  m_pLeftMaterialInfo.reset();
  m_pRightMaterialInfo.reset();
}

void EffectMakeupSidePairBaseCell::ReadLeadingKeys(const LVCore::lv_json& /*json*/) {}

void EffectMakeupSidePairBaseCell::WriteLeadingKeys(LVCore::lv_json& /*json*/) const {}

void EffectMakeupSidePairBaseCell::AddLeadingControls() {}

void EffectMakeupSidePairBaseCell::Read(const LVCore::lv_json& json,
                                        const std::string& directory) {
  // The base reads first, then both materials are replaced by new ones, so a second Read keeps
  // nothing of the old records. The mask and occlusion switches are not derived here and stay as
  // they were until UpdateMaskAndShelterFlags runs.
  EffectBaseCell::Read(json, directory);
  m_pLeftMaterialInfo = NewMaterial(m_pServiceContextRef, m_pairKind.materialType[0]);
  m_pRightMaterialInfo = NewMaterial(m_pServiceContextRef, m_pairKind.materialType[1]);
  ReadLeadingKeys(json);
  // Without a "Left" or "Right" object that side keeps its new, unfilled material and its present
  // occlusion list.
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

void EffectMakeupSidePairBaseCell::ReadMaterialInfo(const LVCore::lv_json& record, bool isLeft) {
  FaceMaterialInfo* material = (isLeft ? m_pLeftMaterialInfo : m_pRightMaterialInfo).get();
  // The materials exist only after Read has made them; before that a record is ignored.
  if (material == nullptr) return;
  ReadSideMaterialRecord(record, m_strDirectory, *material,
                         isLeft ? m_vecLeftShelterList : m_vecRightShelterList, GetClassName(),
                         m_pairKind.readStep);
}

void EffectMakeupSidePairBaseCell::Write(LVCore::lv_json& json,
                                         const std::string& outputDirectory) {
  // A disabled cell leaves the JSON untouched, without even the base's keys.
  if (!m_bEnable) return;
  WriteLeadingKeys(json);
  LVCore::lv_json left = LVCore::lv_json::object();
  WriteMaterialInfo(left, outputDirectory, true);
  json["Left"] = std::move(left);
  LVCore::lv_json right = LVCore::lv_json::object();
  WriteMaterialInfo(right, outputDirectory, false);
  json["Right"] = std::move(right);
  // The opacity is converted on its way out, as ReadMakeupOpacity converts it on its way in: the
  // member's full strength is 1, the key's is 100.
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

void EffectMakeupSidePairBaseCell::WriteMaterialInfo(LVCore::lv_json& record,
                                                     const std::string& outputDirectory,
                                                     bool isLeft) const {
  WriteSideMaterialRecord(record, outputDirectory,
                          (isLeft ? m_pLeftMaterialInfo : m_pRightMaterialInfo).get(),
                          isLeft ? m_vecLeftShelterList : m_vecRightShelterList, m_bSaveOrgData);
}

void EffectMakeupSidePairBaseCell::Dump() { DumpMakeupCell(*this, m_strType); }

void EffectMakeupSidePairBaseCell::DeclareRequireData() {
  EffectBaseCell::DeclareRequireData();
  AddUniqueIndex(0);
  AddUniqueIndex(1);
  AddUniqueIndex(2);
  // The unsigned cast turns a negative form into a huge number, so one comparison rejects both
  // ends. Forms 0, 1 and 2 give indices 9, 10 and 11; form -1 or 3 adds none. m_bUseMask has to be
  // up to date before this runs.
  if (m_bUseMask && static_cast<uint32_t>(m_nFaceParsingMaskType) <= 2u) {
    AddUniqueIndex(9 + m_nFaceParsingMaskType);
  }
}

bool EffectMakeupSidePairBaseCell::InitMaterial() {
  if (m_pLeftMaterialInfo == nullptr || m_pRightMaterialInfo == nullptr) {
    LV_LOGE(LV_TAG_EFFECT, "%s::%s::Left Material Info Obj %p, Right Material Info Obj %p",
            GetClassName(), "InitMaterial", static_cast<void*>(m_pLeftMaterialInfo.get()),
            static_cast<void*>(m_pRightMaterialInfo.get()));
    return false;
  }
  // The && stops at a failing left material, so the right one is then not initialised at all.
  if (m_pLeftMaterialInfo->Initialize() && m_pRightMaterialInfo->Initialize()) return true;
  LV_LOGE(LV_TAG_EFFECT, "%s::%s::return false", GetClassName(), "InitMaterial");
  return false;
}

void EffectMakeupSidePairBaseCell::UpdateMaskAndShelterFlags() {
  m_bUseMask = m_nMask != -1;
  // A chosen mask switches the occlusion lists off unless they are forced. With mask 3 and a
  // filled left list, m_bUseLeftShelter is false; with m_bForceUseShelter set it becomes true. The
  // results are stored, so any change to the mask, a list or the force switch has to be followed
  // by this call.
  const bool shelterAllowed = m_nMask == -1 || m_bForceUseShelter;
  m_bUseLeftShelter = !m_vecLeftShelterList.empty() && shelterAllowed;
  m_bUseRightShelter = !m_vecRightShelterList.empty() && shelterAllowed;
}

bool EffectMakeupSidePairBaseCell::CheckData() {
  ServiceEngine::Face2DService* faces = FacesOf(m_pServiceContextRef);
  // The tests run from cheap to costly and each guards the next: no faces ends the check before
  // face parsing or meshes are asked for, and face parsing matters only with a mask.
  if (faces == nullptr || faces->m_nFaceCount <= 0) return false;
  if (m_bUseMask && !CheckMakeupFaceParsing(*faces, m_nFaceParsingMaskType, GetClassName())) {
    return false;
  }
  return CheckSideMeshes(*faces);
}

float EffectMakeupSidePairBaseCell::GetLeftShelterFactor(int32_t faceId) const {
  const ServiceEngine::Face2DService* faces = FacesOf(m_pServiceContextRef);
  // Without a face service the factor is 1, which leaves a strength multiplied by it unchanged.
  // m_bUseLeftShelter is not consulted here.
  return faces == nullptr ? 1.0f : MakeupShelterFactor(*faces, faceId, m_vecLeftShelterList);
}

float EffectMakeupSidePairBaseCell::GetRightShelterFactor(int32_t faceId) const {
  const ServiceEngine::Face2DService* faces = FacesOf(m_pServiceContextRef);
  return faces == nullptr ? 1.0f : MakeupShelterFactor(*faces, faceId, m_vecRightShelterList);
}

bool EffectMakeupSidePairBaseCell::InitializeGroup() {
  // Filters come before materials, and the flag is set only when both succeed. After a failure it
  // stays false, so a later call tries everything again.
  if (!m_bIsInit && m_pDegreeParam != nullptr && InitFilter() && InitMaterial()) {
    m_bIsInit = true;
  }
  return m_bIsInit;
}

bool EffectMakeupSidePairBaseCell::ShouldRender(ServiceEngine::GLDoubleBuffer* target,
                                                bool hasFilters) {
  // CheckData stands last because it logs its misses; a cell that is uninitialised or has no
  // active degree ends before it and logs nothing.
  return target != nullptr && m_bIsInit && hasFilters && HasActiveDegree() && CheckData();
}

void EffectMakeupSidePairBaseCell::RefreshRequireData() {
  // DeclareRequireData reads m_bUseMask and the form, so both must hold their new values before
  // this is called.
  UnregisterRequireData();
  DeclareRequireData();
  RegisterRequireData();
}

void EffectMakeupSidePairBaseCell::GenerateParamControls() {
  AddLeadingControls();
  const bool mark = m_pairKind.markControlsChanged;
  // Left path, rectangle and occlusion, then the right's: the part option shows one trio.
  auto trios = std::make_shared<std::array<ParamControlBase*, 6>>();
  // The option is created before the six controls it switches. Its callback therefore shares
  // ownership of the array, which is filled further down and has to outlive this function.
  AddMakeupComboControl(*this, "部位选项", nullptr,
                        {{0, m_pairKind.sideItem[0]}, {1, m_pairKind.sideItem[1]}}, 0,
                        [trios](int32_t value) {
                          for (std::size_t i = 0; i < trios->size(); ++i) {
                            ParamControlBase* control = (*trios)[i];
                            // Value 0 shows entries 0 to 2 and hides 3 to 5; any other value does
                            // the reverse.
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
          // The cell takes over the material's state, so one side's material left uninitialised
          // stops the drawing of both sides through ShouldRender.
          m_bIsInit = material->m_bIsInit;
        });
    // The fixed rectangle only gives the control something to show when there is no material; its
    // callback then does nothing.
    const LVCore::Rect_<int> rect =
        material == nullptr ? LVCore::Rect_<int>(0, 0, 1000, 1500) : material->m_orgRoiRect;
    (*trios)[first + 1] = MarkChanged(
        AddBrightEyeRoiRect(*this, "素材Roi框", rect,
                            [this, material](const float* v) {
                              if (material == nullptr) return;
                              material->UpdateRoiRect(v[0], v[1], v[2], v[3]);
                              m_bIsInit = material->m_bIsInit;
                            }),
        mark);
    ParamSelectItemControl* shelter = AddMakeupShelterControl(
        *this, left ? m_vecLeftShelterList : m_vecRightShelterList,
        [this, left](const std::vector<int32_t>& parts) {
          (left ? m_vecLeftShelterList : m_vecRightShelterList) = parts;
          // The switches depend on whether a list is empty, so clearing or filling one has to
          // refresh them.
          UpdateMaskAndShelterFlags();
        });
    // Both sides' controls come from the same helper; the key name tells them apart.
    shelter->SetKeyName(left ? "LeftShelterType" : "RightShelterType");
    (*trios)[first + 2] = shelter;
  }
  // Matches the part option's starting value 0, whose callback has not run at this point.
  for (std::size_t i = 3; i < trios->size(); ++i) (*trios)[i]->SetVisible(false);
  AddMakeupSaveOrgDataControl(*this, m_bSaveOrgData,
                              [this](bool value) { m_bSaveOrgData = value; });
  MarkChanged(
      AddMakeupOpacityControl(*this, m_fOpacity, [this](float value) { m_fOpacity = value; }),
      mark);
  MarkChanged(AddBrightEyeBool(*this, "强制使用遮挡", nullptr, m_bForceUseShelter,
                               [this](bool value) {
                                 m_bForceUseShelter = value;
                                 UpdateMaskAndShelterFlags();
                               }),
              mark);
  // The first callback refreshes the switches. The second declares the required data again and
  // rebuilds the filters, and a failed rebuild clears m_bIsInit, so ShouldRender refuses further
  // frames.
  AddBrowMaskChoiceControls(
      *this, m_nMask, m_nFaceParsingMaskType, [this] { UpdateMaskAndShelterFlags(); },
      [this] {
        RefreshRequireData();
        m_bIsInit = InitFilter();
      });
  EffectBaseCell::GenerateParamControls();
}

}  // namespace EffectEngine
