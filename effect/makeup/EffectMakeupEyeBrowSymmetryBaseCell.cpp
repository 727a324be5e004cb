/*
 * Shared base for symmetric eyebrow makeup, where one material covers both brows and each brow is
 * drawn with its own strength. Initialisation runs from the rectangle to the materials to the
 * filter, which a derived cell makes in InitFilter. Per frame, the derived cell asks ShouldRender,
 * prepares a draw and calls RenderFaces, which works out the strengths and calls RenderSymEyeBrow
 * for each brow. The controls change the same fields and must redo the steps that depend on them:
 * flags, required data, materials or filter.
 */
#include "effect/makeup/EffectMakeupEyeBrowSymmetryBaseCell.h"

#include <array>
#include <string>
#include <utility>

#include "config/log/Log.h"
#include "effect/brighten/EffectBrightEyeCellSupport.h"
#include "effect/engine/CellConfigSupport.h"
#include "effect/engine/DegreeParam.h"
#include "effect/engine/ParamControl.h"
#include "effect/makeup/EyeBrowCellSupport.h"
#include "effect/makeup/MakeupCellSupport.h"
#include "service/core/Face2DService.h"
#include "service/core/ServiceContext.h"
#include "service/face/EyeBrowMeshInfo.h"
#include "service/face/Face2DInfo.h"
#include "service/face/FaceParsingDataInfo.h"
#include "service/face/ModelFace2D.h"
#include "service/filter/GLBaseFilter.h"
#include "service/gl/GLDoubleBuffer.h"
#include "service/gl/GLResourceService.h"
#include "service/gl/GLTexture.h"

namespace EffectEngine {

namespace {

constexpr const char* kClassName = "EffectMakeupEyeBrowSymmetryBaseCell";
// The wide image-left brow frame of the model face that both brows' material covers.
constexpr int kSymmetricBrowRect = 2;

ServiceEngine::Face2DService* FacesOf(ServiceEngine::ServiceContext* context) {
  return context == nullptr ? nullptr : context->GetFace2DService();
}

// Builds a new list, so an empty json array gives an empty list and thereby clears the caller's
// old one. The value has to be an array, as get_ref does not convert.
std::vector<int32_t> ReadPartList(const LVCore::lv_json& value) {
  std::vector<int32_t> parts;
  for (const LVCore::lv_json& entry : value.get_ref<const LVCore::lv_json::array_t&>()) {
    parts.push_back(LVCore::JsonToCheckedInt32(entry));
  }
  return parts;
}

// The face's own face-parsing mask (forms 1 and 2, with its matrix for 2) into the draw's slot.
void BindFaceParsingMask(const EyeShadowDraw& draw, ServiceEngine::Face2DService& faces,
                         const ServiceEngine::Face2DInfo& face) {
  // Forms other than 1 and 2 fall through without a binding here; they have no mask per face.
  if (!draw.useMask || draw.filter == nullptr) return;
  ServiceEngine::FaceParsingDataInfo* parsing = faces.m_pFaceParsingDataInfo.get();
  if (draw.form == 1) {
    // Without parsing data null is bound, which replaces the mask of the face drawn before.
    draw.filter->BindMask(parsing == nullptr ? nullptr
                                             : parsing->GetIsolateNormalTexture(face.m_nFaceId),
                          draw.parsingMaskSlot);
  } else if (draw.form == 2) {
    draw.filter->BindMask(parsing == nullptr ? nullptr : parsing->GetNoWarpTexture(face.m_nFaceId),
                          draw.parsingMaskSlot);
    if (draw.maskMatrix != nullptr) {
      // Starts as the identity, so without parsing data the mask coordinates stay unchanged
      // instead of using the previous face's matrix.
      ServiceEngine::FaceParsingDataInfo::Matrix3 matrix = {1.0f, 0.0f, 0.0f, 0.0f, 1.0f,
                                                            0.0f, 0.0f, 0.0f, 1.0f};
      if (parsing != nullptr) matrix = parsing->GetMatrix(face.m_nFaceId);
      for (std::size_t k = 0; k < matrix.size(); ++k) draw.maskMatrix[k] = matrix[k];
    }
  }
}

}  // namespace

EffectMakeupEyeBrowSymmetryBaseCell::EffectMakeupEyeBrowSymmetryBaseCell() = default;

EffectMakeupEyeBrowSymmetryBaseCell::~EffectMakeupEyeBrowSymmetryBaseCell() = default;

void EffectMakeupEyeBrowSymmetryBaseCell::Read(const LVCore::lv_json& json,
                                               const std::string& directory) {
  EffectBaseCell::Read(json, directory);
  ReadMakeupPaths(json, directory, m_vecPaths);
  ReadMakeupOpacity(json, m_fOpacity);
  ReadMakeupRoiRect(json, kClassName, m_orgRoiRect);
  if (const LVCore::lv_json* typeOpt = LVCore::JsonFind(json, "TypeOpt")) {
    if (const LVCore::lv_json* shelters = LVCore::JsonFind(*typeOpt, "Shelters")) {
      // The older pair form gives one part per side: [3, 7] sets the left list to {3} and the
      // right list to {7}. Further numbers are ignored.
      const std::vector<int32_t> both = ReadPartList(*shelters);
      if (both.size() < 2) {
        LV_LOGE(LV_TAG_EFFECT, "%s::%s::Shelters holds %d numbers, 2 are needed; kept",
                kClassName, "Read", static_cast<int>(both.size()));
      } else {
        m_vecLeftShelterList.assign(1, both[0]);
        m_vecRightShelterList.assign(1, both[1]);
      }
    }
    // Read after "Shelters", so a list given for one side replaces the pair's value for that side
    // while the other side keeps it.
    if (const LVCore::lv_json* left = LVCore::JsonFind(*typeOpt, "LeftShelterList")) {
      m_vecLeftShelterList = ReadPartList(*left);
    }
    if (const LVCore::lv_json* right = LVCore::JsonFind(*typeOpt, "RightShelterList")) {
      m_vecRightShelterList = ReadPartList(*right);
    }
    ReadJsonInt(*typeOpt, "Mask", m_nMask);
    ReadJsonInt(*typeOpt, "FaceParsingMaskType", m_nFaceParsingMaskType);
  }
  if (const LVCore::lv_json* switchOpt = LVCore::JsonFind(json, "SwitchOpt")) {
    ReadJsonBool(*switchOpt, "ForceUseShelter", m_bForceUseShelter);
  }
}

void EffectMakeupEyeBrowSymmetryBaseCell::Write(LVCore::lv_json& json,
                                                const std::string& outputDirectory) {
  if (!m_bEnable) return;
  WriteMakeupMaterials(m_vecPaths, m_vecMaterialTextures, m_bSaveOrgData, json,
                       outputDirectory);
  // The saved first material is the cut one unless the source is copied.
  json["RoiRect"] = MakeupRoiRectJson(m_bSaveOrgData ? m_orgRoiRect : m_refineRoiRect);
  json["Opacity"] = MakeupOpacityJson(m_fOpacity);
  LVCore::lv_json typeOpt = LVCore::lv_json::object();
  // An empty list is left out, and Read then finds no key and keeps the list it has.
  if (!m_vecLeftShelterList.empty()) typeOpt["LeftShelterList"] = m_vecLeftShelterList;
  if (!m_vecRightShelterList.empty()) typeOpt["RightShelterList"] = m_vecRightShelterList;
  typeOpt["Mask"] = m_nMask;
  typeOpt["FaceParsingMaskType"] = m_nFaceParsingMaskType;
  json["TypeOpt"] = std::move(typeOpt);
  LVCore::lv_json switchOpt = LVCore::lv_json::object();
  switchOpt["ForceUseShelter"] = m_bForceUseShelter;
  json["SwitchOpt"] = std::move(switchOpt);
  EffectBaseCell::Write(json, outputDirectory);
}

void EffectMakeupEyeBrowSymmetryBaseCell::Dump() { DumpMakeupCell(*this, m_strType); }

void EffectMakeupEyeBrowSymmetryBaseCell::UpdateMaskAndShelterFlags() {
  // A mask choice of -1 means no mask; other values turn masking on.
  m_bUseMask = m_nMask != -1;
  // A mask normally switches shelter smoothing off, unless it is forced. With mask 1 and a left
  // list of {3}, the left side uses its shelter only when m_bForceUseShelter is set; with mask -1
  // it does so either way.
  const bool shelterAllowed = m_nMask == -1 || m_bForceUseShelter;
  m_bUseLeftShelter = shelterAllowed && !m_vecLeftShelterList.empty();
  m_bUseRightShelter = shelterAllowed && !m_vecRightShelterList.empty();
}

void EffectMakeupEyeBrowSymmetryBaseCell::DeclareRequireData() {
  EffectBaseCell::DeclareRequireData();
  AddUniqueIndex(0);
  AddUniqueIndex(1);
  AddUniqueIndex(2);
  // The cast turns negative forms into large numbers, so one comparison accepts just 0, 1 and 2.
  // These add index 9, 10 or 11; form -1 adds none.
  if (m_bUseMask && static_cast<uint32_t>(m_nFaceParsingMaskType) <= 2u) {
    AddUniqueIndex(9 + m_nFaceParsingMaskType);
  }
}

void EffectMakeupEyeBrowSymmetryBaseCell::GetRefineRoiRect() {
  // Both flags are cleared first so that a result from an earlier rectangle cannot survive this
  // call.
  m_bNeedRefineRoi = false;
  m_bIsRoiValid = false;
  const ServiceEngine::Face2DService* faces = FacesOf(m_pServiceContextRef);
  // Without a model face the frame keeps its earlier value, and the settling below works with
  // that.
  if (faces != nullptr && faces->m_pModelFace2D != nullptr) {
    const ServiceEngine::ModelFace2D::RegionRect& frame =
        faces->m_pModelFace2D->m_aRegionRects[kSymmetricBrowRect];
    m_refineRoiRect = LVCore::Rect_<int>(frame.x, frame.y, frame.width, frame.height);
  }
  const LVCore::Rect_<int>& org = m_orgRoiRect;
  const LVCore::Rect_<int>& frame = m_refineRoiRect;
  // Far edges included: a rectangle as large as the frame but placed short of it would make
  // the cut reach outside the material.
  SettleMakeupMaterialFrame(org, frame, BrowMaterialRectHolds(org, frame), kClassName,
                            m_bIsRoiValid, m_bNeedRefineRoi);
}

void EffectMakeupEyeBrowSymmetryBaseCell::LoadMaterialTextures() {
  // Cleared before the checks, so a reload that stops early leaves an empty list and ShouldRender
  // then refuses to draw, rather than showing the old material.
  m_vecMaterialTextures.clear();
  if (m_vecPaths.empty() || !m_bIsRoiValid) return;
  // The pool scales the first material to the material rectangle and cuts the brow frame out
  // of it; it refuses a rectangle that does not start at the canvas origin.
  LoadMakeupMaterials(
      m_pServiceContextRef == nullptr ? nullptr : m_pServiceContextRef->GetGLResourceService(),
      m_vecPaths, m_bNeedRefineRoi, m_orgRoiRect, m_refineRoiRect, m_vecMaterialTextures);
}

// Tells whether this frame has all the data for a draw: at least one face, usable parsing data if
// a mask is on, and the symmetric mesh. The face test comes first, so a frame without faces
// returns before the mesh error can be logged.
bool EffectMakeupEyeBrowSymmetryBaseCell::CheckData() {
  ServiceEngine::Face2DService* faces = FacesOf(m_pServiceContextRef);
  if (faces == nullptr || faces->m_nFaceCount <= 0) return false;
  if (m_bUseMask && !CheckMakeupFaceParsing(*faces, m_nFaceParsingMaskType, kClassName)) {
    return false;
  }
  if (!faces->CheckSymEyeBrowMeshBuf()) {
    LV_LOGE(LV_TAG_EFFECT, "%s::%s::SymEyeBrowMeshBuf is invalid!", kClassName, "CheckData");
    return false;
  }
  return true;
}

float EffectMakeupEyeBrowSymmetryBaseCell::GetLeftShelterFactor(int32_t faceId) const {
  const ServiceEngine::Face2DService* faces = FacesOf(m_pServiceContextRef);
  // With no face service the factor is 1, which leaves the strength as it is.
  return faces == nullptr ? 1.0f : MakeupShelterFactor(*faces, faceId, m_vecLeftShelterList);
}

float EffectMakeupEyeBrowSymmetryBaseCell::GetRightShelterFactor(int32_t faceId) const {
  const ServiceEngine::Face2DService* faces = FacesOf(m_pServiceContextRef);
  return faces == nullptr ? 1.0f : MakeupShelterFactor(*faces, faceId, m_vecRightShelterList);
}

// The order matters: the rectangle step sets m_bIsRoiValid and m_bNeedRefineRoi, which the loading
// step reads. After a failure the flag stays false, so the next call runs all the steps again.
bool EffectMakeupEyeBrowSymmetryBaseCell::InitializeSymmetry() {
  if (m_bIsInit) return true;
  GetRefineRoiRect();
  LoadMaterialTextures();
  const bool filterMade = InitFilter();
  // An entry whose file did not load still counts: the filter refuses to draw with it.
  m_bIsInit = m_pDegreeParam != nullptr && filterMade && !m_vecMaterialTextures.empty();
  return m_bIsInit;
}

bool EffectMakeupEyeBrowSymmetryBaseCell::ShouldRender(ServiceEngine::GLDoubleBuffer* target,
                                                       bool hasFilter) {
  // The material controls can reload the materials while the cell stays initialised.
  return target != nullptr && m_bIsInit && !m_vecMaterialTextures.empty() && HasActiveDegree() &&
         hasFilter && CheckData();
}

void EffectMakeupEyeBrowSymmetryBaseCell::RenderFaces(ServiceEngine::GLDoubleBuffer& target,
                                                      const EyeShadowDraw& draw) {
  ServiceEngine::Face2DService* faces = FacesOf(m_pServiceContextRef);
  if (faces == nullptr || draw.filter == nullptr || m_pDegreeParam == nullptr) return;
  // Looked up each frame: the face service owns the mesh.
  const ServiceEngine::SymEyeBrowMeshBufferInfo* mesh = faces->m_pSymEyeBrowMeshBufferInfo.get();
  if (mesh == nullptr) return;
  // The mask shared by the whole frame is bound once before the loop; masks that belong to one
  // face are bound inside it.
  BindEyeShadowFrameMask(draw, *faces);
  const int32_t count = faces->m_nFaceCount;
  for (int32_t i = 0; i < count; ++i) {
    ServiceEngine::Face2DInfo* face = faces->GetFace2DInfo(i);
    // The point data is refreshed before it is read. A face that fails is skipped, and the
    // remaining faces are still drawn.
    if (face == nullptr || !face->UpdateSymEyeBrowPointInfo()) continue;
    const ServiceEngine::SymEyeBrowPointInfo* points = face->GetSymEyeBrowPointInfo();
    if (points == nullptr || !points->m_bValid) continue;
    // Opacity and the face's degree give a common strength, which each side then scales by its own
    // shelter factor. With opacity 0.8, degree 0.5 and a left factor of 0.25, the common strength
    // is 0.4 and the left brow gets 0.1; a right brow without shelter stays at 0.4.
    const float strength = m_fOpacity * m_pDegreeParam->GetFaceDegree(face);
    const float left =
        m_bUseLeftShelter ? strength * GetLeftShelterFactor(face->m_nFaceId) : strength;
    const float right =
        m_bUseRightShelter ? strength * GetRightShelterFactor(face->m_nFaceId) : strength;
    // Looked up by face id, so it has to be repeated for each face and come before either brow is
    // drawn.
    BindFaceParsingMask(draw, *faces, *face);
    // Any strength above 0 draws; NaN does not.
    if (left > 0.0f) RenderSymEyeBrow(target, draw, *points, *mesh, true, left);
    if (right > 0.0f) RenderSymEyeBrow(target, draw, *points, *mesh, false, right);
  }
}

void EffectMakeupEyeBrowSymmetryBaseCell::RenderSymEyeBrow(
    ServiceEngine::GLDoubleBuffer& target, const EyeShadowDraw& draw,
    const ServiceEngine::SymEyeBrowPointInfo& points,
    const ServiceEngine::SymEyeBrowMeshBufferInfo& mesh, bool isLeft, float strength) {
  const int brow = isLeft ? 0 : 1;
  // Both brows share one draw, and alpha points at a single value, so it must be set right before
  // each brow; otherwise the right brow would use the left one's strength.
  if (draw.alpha != nullptr) *draw.alpha = strength;
  // The box of this brow alone, as four floats in the order the rectangle takes them, is the
  // region handed to the draw.
  const float* box = points.m_aBrowRoi[brow];
  const LVCore::Rect_<float> region(box[0], box[1], box[2], box[3]);
  DrawMakeupFace(*draw.filter, target, region, [&]() {
    if (draw.drawMesh) {
      // Positions and texture coordinates cover both brows together; the index buffer, 0 for left
      // and 1 for right, selects which one is drawn.
      draw.drawMesh(points.GetPositionBuffer(), mesh.GetTexCoordBuffer(),
                    points.GetNormalizedPositionBuffer(), mesh.GetIndexBuffer(brow));
    }
  });
}

void EffectMakeupEyeBrowSymmetryBaseCell::RefreshRequireData() {
  // The old registration is withdrawn before the list is declared again, because the mask choice
  // and form decide which indices belong in it.
  UnregisterRequireData();
  DeclareRequireData();
  RegisterRequireData();
}

void EffectMakeupEyeBrowSymmetryBaseCell::AddPartControls(const char* processLabel,
                                                          int32_t& blendType) {
  // A single choice in a disabled control: it shows what the cell is and cannot be changed.
  AddMakeupComboControl(*this, "妆容部位", "MakeUpPart", {{0, "对称-眉毛妆容"}}, 0, nullptr)
      ->SetEnabled(false);
  AddMakeupComboControl(*this, "处理类型", "ProcessType", {{0, processLabel}}, 0, nullptr)
      ->SetEnabled(false);
  // The callback keeps the address so that it writes to the caller's field. That field must
  // therefore live as long as the control, and a local variable must not be passed.
  int32_t* stored = &blendType;
  AddMakeupBlendTypeControl(*this, blendType, [this, stored](int32_t value) {
    *stored = value;
    // The blend type is an input to the filter, so the filter is made again. If that fails the
    // cell counts as uninitialised, and the next Initialize repeats the full set-up.
    m_bIsInit = InitFilter();
  });
}

void EffectMakeupEyeBrowSymmetryBaseCell::GenerateParamControls() {
  if (!m_vecPaths.empty()) {
    // The rectangle and save controls belong to the first material: the path list shows them
    // only while it is selected.
    auto firstOnly = std::make_shared<std::array<ParamControlBase*, 2>>();
    AddMakeupPathListControl(
        *this, m_vecPaths, [this, firstOnly](int32_t index, const std::string& path) {
          m_vecPaths[static_cast<std::size_t>(index)] = path;
          // Reloads the whole list, not just the changed entry, using the rectangle flags already
          // settled.
          LoadMaterialTextures();
          for (ParamControlBase* control : *firstOnly) {
            if (control != nullptr) control->SetVisible(index == 0);
          }
        });
    (*firstOnly)[0] =
        AddMakeupRoiRectControl(*this, m_orgRoiRect, [this](const LVCore::Rect_<int>& rect) {
          // The new rectangle must be stored and settled before loading, since the load depends on
          // the flags that GetRefineRoiRect sets.
          m_orgRoiRect = rect;
          GetRefineRoiRect();
          LoadMaterialTextures();
        });
    (*firstOnly)[1] = AddMakeupSaveOrgDataControl(
        *this, m_bSaveOrgData, [this](bool value) { m_bSaveOrgData = value; });
  }
  AddMakeupOpacityControl(*this, m_fOpacity, [this](float value) { m_fOpacity = value; });
  AddBrightEyeBool(*this, "强制使用遮挡", nullptr, m_bForceUseShelter, [this](bool value) {
    m_bForceUseShelter = value;
    // Only the flags depend on this switch; the filter and the required data stay as they are.
    UpdateMaskAndShelterFlags();
  });
  // One pass per side. The callback captures left by value, so each control goes on writing to its
  // own list after the loop ends.
  for (const bool left : {true, false}) {
    ParamSelectItemControl* shelter = AddMakeupShelterControl(
        *this, left ? m_vecLeftShelterList : m_vecRightShelterList,
        [this, left](const std::vector<int32_t>& parts) {
          (left ? m_vecLeftShelterList : m_vecRightShelterList) = parts;
          UpdateMaskAndShelterFlags();
        });
    shelter->SetLabel(left ? "遮挡平滑-左" : "遮挡平滑-右");
    shelter->SetKeyName(left ? "LeftShelterType" : "RightShelterType");
  }
  AddBrowMaskControl(*this, m_nMask, [this](int32_t value) {
    m_nMask = value;
    // The flags come first because DeclareRequireData, called by the refresh, reads m_bUseMask.
    // With the order reversed, turning a mask on would register the data for the unmasked state.
    UpdateMaskAndShelterFlags();
    RefreshRequireData();
    m_bIsInit = InitFilter();
  });
  AddMakeupFaceParsingFormControl(*this, m_nFaceParsingMaskType, [this](int32_t value) {
    // The form does not enter into the flags, so they need no update. It does decide the data
    // index and the kind of filter: going from form 0 to 2 changes the index from 9 to 11 while a
    // mask is on.
    m_nFaceParsingMaskType = value;
    RefreshRequireData();
    m_bIsInit = InitFilter();
  });
  EffectBaseCell::GenerateParamControls();
}

}  // namespace EffectEngine
