/*
 * Turns the lipstick keys into the state both variants share and draws the lips face by face. Read
 * fills the fields, UpdateSwitchState derives two mask flags from m_nMaskOption, and those flags
 * then steer the declared data, the per-frame check and the mask picked for each face.
 * GetRefineRoiRect has to run before LoadMaterial, which relies on its rectangle and flags. Each
 * frame ShouldRender gates RenderLipFaces, which calls back into the variant's prepare and
 * drawMesh steps. The tuning controls edit the same fields and rerun the setup steps that depend
 * on them.
 */
#include "effect/makeup/EffectMakeupLipStickNormalBaseCell.h"

#include <GLES3/gl32.h>

#include <array>
#include <functional>
#include <utility>

#include "config/log/Log.h"
#include "effect/engine/CellConfigSupport.h"
#include "effect/engine/DegreeParam.h"
#include "effect/engine/ParamControl.h"
#include "effect/brighten/EffectBrightEyeCellSupport.h"
#include "effect/makeup/MakeupCellSupport.h"
#include "service/core/Face2DService.h"
#include "service/core/ServiceContext.h"
#include "service/face/Face2DInfo.h"
#include "service/face/FaceParsingDataInfo.h"
#include "service/face/LipMaskTextureInfo.h"
#include "service/face/LipMeshInfo.h"
#include "service/face/ModelFace2D.h"
#include "service/filter/GLBaseFilter.h"
#include "service/gl/GLDoubleBuffer.h"
#include "service/gl/GLFrameBufferObject.h"
#include "service/gl/GLResourceService.h"
#include "service/gl/GLTexture.h"

namespace EffectEngine {

namespace {

constexpr const char* kClassName = "EffectMakeupLipStickNormalBaseCell";
// The lip-mask lines keep the name the mask's users have always logged under.
constexpr const char* kLipMaskClassName = "EffectLipStickNormalMixImageCell";

ServiceEngine::Face2DService* FacesOf(ServiceEngine::ServiceContext* context) {
  return context == nullptr ? nullptr : context->GetFace2DService();
}

// Draws `mesh` into the bound front of `target` colouring each pixel once. The lip outline of
// a face folds where its landmarks cross (an inner mouth corner beyond the outer lip), and
// then two triangles of the lip mesh cover one pixel; a filter that reads the frame through
// framebuffer fetch would colour such a pixel once per triangle. The front's depth buffer
// keeps the first: every fragment lies at depth 0 against a buffer cleared to 1, and a
// fragment passes only nearer than what is stored. A front that takes no depth buffer is
// drawn without the guard.
void DrawEachPixelOnce(ServiceEngine::GLDoubleBuffer& target, const std::function<void()>& mesh) {
  // Remembered so that a front which already had depth keeps it, and one which had none is put
  // back as it was.
  const bool hadDepth = target.m_pFrontFBO != nullptr && target.m_pFrontFBO->m_bUseDepth;
  target.EnableFrontDepth(true);
  // Asking for depth can leave the front unbound. The earlier setting is then restored, and the
  // mesh is drawn only if that bound the front again.
  if (!target.m_bFrontBound) {
    target.EnableFrontDepth(hadDepth);
    if (target.m_bFrontBound) mesh();
    return;
  }
  // glClear leaves the depth buffer untouched while depth writes are masked off, so the mask must
  // be opened before the clear.
  glDepthMask(GL_TRUE);
  glClearDepthf(1.0f);
  glClear(GL_DEPTH_BUFFER_BIT);
  // Collapsing the range to 0..0 gives every fragment depth 0 whatever its z. The first one on a
  // pixel passes because 0 < 1 and stores 0; a second one fails because 0 < 0 is false.
  glDepthRangef(0.0f, 0.0f);
  glDepthFunc(GL_LESS);
  glEnable(GL_DEPTH_TEST);
  mesh();
  // The test and the range go back to the GL defaults, so later draws are not rejected or
  // flattened. GL_LESS is itself the default comparison and needs no reset.
  glDisable(GL_DEPTH_TEST);
  glDepthRangef(0.0f, 1.0f);
  if (!hadDepth) target.EnableFrontDepth(false);
}

}  // namespace

EffectMakeupLipStickNormalBaseCell::EffectMakeupLipStickNormalBaseCell() = default;

EffectMakeupLipStickNormalBaseCell::~EffectMakeupLipStickNormalBaseCell() = default;

// The mask flags are not derived here. A variant has to call UpdateSwitchState after this returns
// and before it finishes its own read.
void EffectMakeupLipStickNormalBaseCell::Read(const LVCore::lv_json& json,
                                              const std::string& directory) {
  EffectBaseCell::Read(json, directory);
  ReadMakeupPaths(json, directory, m_vecPaths);
  ReadMakeupOpacity(json, m_fOpacity);
  ReadMakeupRoiRect(json, kClassName, m_orgRoiRect);
  // Without this object the occlusion list, mask option and mask form keep the values they already
  // hold.
  if (const LVCore::lv_json* typeOpt = LVCore::JsonFind(json, "TypeOpt")) {
    ReadMakeupMaskTypeOpt(*typeOpt, m_vecShelterList, m_nMaskOption, m_nFaceParsingMaskType);
  }
  if (const LVCore::lv_json* switchOpt = LVCore::JsonFind(json, "SwitchOpt")) {
    ReadJsonBool(*switchOpt, "SideFace", m_bSideFace);
  }
}

void EffectMakeupLipStickNormalBaseCell::Write(LVCore::lv_json& json,
                                               const std::string& outputDirectory) {
  if (!m_bEnable) return;
  WriteMakeupMaterials(m_vecPaths, m_vecMaterialTextures, m_bSaveOrgData, json,
                       outputDirectory);
  json["Opacity"] = MakeupOpacityJson(m_fOpacity);
  // The rectangle follows the same flag that WriteMakeupMaterials receives, so the choice between
  // original and refined data has to stay the same in both calls.
  json["RoiRect"] = MakeupRoiRectJson(m_bSaveOrgData ? m_orgRoiRect : m_refineRoiRect);
  json["TypeOpt"] =
      MakeupMaskTypeOptJson(m_vecShelterList, m_nMaskOption, m_nFaceParsingMaskType);
  LVCore::lv_json switchOpt = LVCore::lv_json::object();
  switchOpt["SideFace"] = m_bSideFace;
  json["SwitchOpt"] = std::move(switchOpt);
  EffectBaseCell::Write(json, outputDirectory);
}

void EffectMakeupLipStickNormalBaseCell::Dump() { DumpMakeupCell(*this, m_strType); }

void EffectMakeupLipStickNormalBaseCell::UpdateSwitchState() {
  m_bUseLipMask = m_nMaskOption == 3;
  // One unsigned comparison covers both ends of 4 to 18. Option 4 gives 0 and 18 gives 14, which
  // pass; 19 gives 15 and fails; 3 gives -1, which wraps to 4294967295 and fails too. The two
  // flags are therefore never both set.
  m_bUseFaceParsingMask = static_cast<uint32_t>(m_nMaskOption - 4) <= 14u;
}

// Options 1 to 4 share code 0, and later ones count up from there: 5 gives 1, 7 gives 3 and 18
// gives 14. Option 0 and values above 18 give -1.
int32_t EffectMakeupLipStickNormalBaseCell::GetMaskRegionCode() const {
  if (m_nMaskOption < 1 || m_nMaskOption > 18) return -1;
  return m_nMaskOption <= 4 ? 0 : m_nMaskOption - 4;
}

void EffectMakeupLipStickNormalBaseCell::GetRefineRoiRect() {
  // Both flags are cleared first, so the logged failure path at the end leaves them false without
  // setting them itself.
  m_bNeedRefineRoi = false;
  m_bIsRoiValid = false;
  const ServiceEngine::Face2DService* faces = FacesOf(m_pServiceContextRef);
  // Without a model face the previous m_refineRoiRect stays in place and is what the comparison
  // below uses.
  if (faces != nullptr && faces->m_pModelFace2D != nullptr) {
    const ServiceEngine::ModelFace2D::RegionRect& lips =
        faces->m_pModelFace2D->m_aRegionRects[ServiceEngine::kLipStickRegionRect];
    m_refineRoiRect = LVCore::Rect_<int>(lips.x, lips.y, lips.width, lips.height);
  }
  const LVCore::Rect_<int>& org = m_orgRoiRect;
  const LVCore::Rect_<int>& lips = m_refineRoiRect;
  if (org.x <= lips.x && org.y <= lips.y && org.width >= lips.width &&
      org.height >= lips.height) {
    m_bIsRoiValid = true;
    // Equal rectangles mean the material already has the lip frame's extent, so LoadMaterial is
    // told that no cut is needed.
    m_bNeedRefineRoi = !(org.x == lips.x && org.y == lips.y && org.width == lips.width &&
                         org.height == lips.height);
    return;
  }
  LV_LOGE(LV_TAG_EFFECT, "%s::%s:: OrgRoi = [%d, %d, %d, %d] is invalid!", kClassName,
          "GetRefineRoiRect", org.x, org.y, org.width, org.height);
}

bool EffectMakeupLipStickNormalBaseCell::LoadMaterial() {
  // Dropping the old textures keeps a material fitted to an earlier rectangle from being reused.
  // The controls store the false result in m_bIsInit, which makes ShouldRender refuse to draw.
  if (!m_bIsRoiValid) {
    m_vecMaterialTextures.clear();
    return false;
  }
  // The first material covers the material rectangle: it is scaled to that rectangle's size
  // and the lip frame cut from it in the rectangle's own coordinates.
  const LVCore::Rect_<int> canvas(0, 0, m_orgRoiRect.width, m_orgRoiRect.height);
  // Moves the lip frame from model-face coordinates into the material's own. With the material at
  // (100, 200) sized 400x300 and the lips at (150, 220) sized 200x120, the canvas is (0, 0, 400,
  // 300) and the region (50, 20, 200, 120).
  const LVCore::Rect_<int> region(m_refineRoiRect.x - m_orgRoiRect.x,
                                  m_refineRoiRect.y - m_orgRoiRect.y, m_refineRoiRect.width,
                                  m_refineRoiRect.height);
  return LoadMakeupMaterials(
      m_pServiceContextRef == nullptr ? nullptr : m_pServiceContextRef->GetGLResourceService(),
      m_vecPaths, m_bNeedRefineRoi, canvas, region, m_vecMaterialTextures);
}

bool EffectMakeupLipStickNormalBaseCell::CheckData() {
  ServiceEngine::Face2DService* faces = FacesOf(m_pServiceContextRef);
  // A frame without faces is an ordinary case, so it returns false without logging.
  if (faces == nullptr || faces->m_nFaceCount <= 0) return false;
  if (m_bUseLipMask) {
    if (m_nFaceParsingMaskType == 0 || m_nFaceParsingMaskType == 1) {
      const ServiceEngine::LipMaskTextureInfo* info = faces->m_pLipMaskTexInfo.get();
      const ServiceEngine::GLTexture* texture = info == nullptr ? nullptr : info->GetTexture();
      if (texture == nullptr || !texture->m_bIsValid) {
        LV_LOGE(LV_TAG_EFFECT, "%s::%s::LipMaskTextureInfo is invalid!", kLipMaskClassName,
                "CheckData");
        return false;
      }
    } else if (m_nFaceParsingMaskType == 2) {
      const ServiceEngine::LipMaskRoiTextureInfo* info = faces->m_pLipMaskRoiTexInfo.get();
      if (info == nullptr || !info->IsInitialized()) {
        LV_LOGE(LV_TAG_EFFECT, "%s::%s::LipMaskTextureRoiInfo is invalid!", kLipMaskClassName,
                "CheckData");
        return false;
      }
    }
  }
  if (m_bUseFaceParsingMask &&
      !CheckMakeupFaceParsing(*faces, m_nFaceParsingMaskType, kClassName)) {
    return false;
  }
  // Needed whatever the mask choice, because RenderLipFaces takes its template coordinates and
  // index lists from this mesh.
  if (!faces->CheckLipStickMeshBuf()) {
    LV_LOGE(LV_TAG_EFFECT, "%s::%s::LipStickMeshBufInfo is invalid!", kClassName, "CheckData");
    return false;
  }
  return true;
}

float EffectMakeupLipStickNormalBaseCell::GetShelterFactor(
    const ServiceEngine::Face2DInfo& face) const {
  // Face parsing and a carried mouth mask already cut away what covers the lips.
  if (m_bUseFaceParsingMask || (m_bUseLipMask && face.m_bHasLipMask)) return 1.0f;
  // In lip-mask mode this is still reached for a face that carried no mask, so faces in one frame
  // can take different routes. Without the face service the factor is 1, which leaves the strength
  // unchanged.
  const ServiceEngine::Face2DService* faces = FacesOf(m_pServiceContextRef);
  if (faces == nullptr) return 1.0f;
  return MakeupShelterFactor(*faces, face.m_nFaceId, m_vecShelterList);
}

void EffectMakeupLipStickNormalBaseCell::DeclareRequireData() {
  EffectBaseCell::DeclareRequireData();
  AddUniqueIndex(0);
  AddUniqueIndex(1);
  AddUniqueIndex(2);
  // These branches read the derived flags, not m_nMaskOption, so UpdateSwitchState must already
  // have run for the current option.
  if (m_bUseLipMask) {
    if (m_nFaceParsingMaskType == 0 || m_nFaceParsingMaskType == 1) {
      AddUniqueIndex(5);
    } else if (m_nFaceParsingMaskType == 2) {
      AddUniqueIndex(6);
    }
  } else if (m_bUseFaceParsingMask && static_cast<uint32_t>(m_nFaceParsingMaskType) <= 2u) {
    // Forms 0, 1 and 2 become indices 9, 10 and 11. The unsigned cast in the condition rejects
    // negative forms together with those above 2.
    AddUniqueIndex(9 + m_nFaceParsingMaskType);
  }
  AddUniqueIndex(16);
}

int32_t EffectMakeupLipStickNormalBaseCell::FilterRegionCode() const {
  // GetMaskRegionCode would turn options 1 and 2 into region 0, which asks for a mask. They are
  // sent to -1 here, while options 3 and 4 keep 0.
  return m_nMaskOption == 1 || m_nMaskOption == 2 ? -1 : GetMaskRegionCode();
}

void EffectMakeupLipStickNormalBaseCell::RenderLipFaces(ServiceEngine::GLDoubleBuffer& target,
                                                        const LipDraw& draw) {
  ServiceEngine::Face2DService* faces = FacesOf(m_pServiceContextRef);
  if (faces == nullptr || draw.filter == nullptr || m_pDegreeParam == nullptr) return;
  const ServiceEngine::LipStickMeshBufferInfo* mesh = faces->m_pLipStickMeshBufferInfo.get();
  if (mesh == nullptr) return;
  ServiceEngine::FaceParsingDataInfo* parsing = faces->m_pFaceParsingDataInfo.get();
  const int32_t count = faces->m_nFaceCount;
  for (int32_t i = 0; i < count; ++i) {
    ServiceEngine::Face2DInfo* face = faces->GetFace2DInfo(i);
    if (face == nullptr) continue;
    // The three factors multiply, so any one of them at zero hides the lipstick. A degree of 0.8,
    // an occlusion factor of 0.5 and an opacity of 1.0 give 0.4.
    const float strength = m_pDegreeParam->GetFaceDegree(face) * GetShelterFactor(*face) *
                           m_fOpacity;
    // Written as a negated >= so that a NaN strength is skipped as well; a plain < test would let
    // it through.
    if (!(strength >= kMakeupMinStrength)) continue;
    ServiceEngine::LipPointInfo* lips = nullptr;
    // The outline is updated before its pointer is fetched, and only the kind the switch selects
    // is touched.
    if (m_bSideFace) {
      face->UpdateSideFaceLipInfoObj();
      lips = face->GetSideFaceLipPointInfo();
    } else {
      face->UpdateNormalLipInfoObj();
      lips = face->GetNormalLipPointInfo();
    }
    if (lips == nullptr || !lips->m_bValid) continue;

    // Set again for every face: the mouth and the mask differ between faces.
    LipFace item;
    item.face = face;
    item.lips = lips;
    item.templateCoords = mesh->GetTexCoordBuffer();
    // Index list 0 serves an open mouth and list 1 a closed one, decided per face against the
    // shared threshold.
    item.elements = mesh->GetIndexBuffer(
        face->IsMouthOpen(ServiceEngine::LipMaskTextureInfo::kMouthOpenThreshold) ? 0 : 1);
    if (m_bUseLipMask) {
      if (m_nFaceParsingMaskType == 0 || m_nFaceParsingMaskType == 1) {
        item.mask = faces->m_pLipMaskTexInfo == nullptr ? nullptr
                                                        : faces->m_pLipMaskTexInfo->GetTexture();
      } else if (faces->m_pLipMaskRoiTexInfo != nullptr) {
        // In this form both the texture and the matrix belong to one face and are looked up by
        // face id, not by the loop index. The matrix is copied into the item, and hasMatrix tells
        // the variant's prepare step to hand it on.
        item.mask = faces->m_pLipMaskRoiTexInfo->GetTexture(face->m_nFaceId);
        const ServiceEngine::LipMaskRoiTextureInfo::Matrix3 matrix =
            faces->m_pLipMaskRoiTexInfo->GetMatrix(face->m_nFaceId);
        for (std::size_t k = 0; k < matrix.size(); ++k) item.matrix[k] = matrix[k];
        item.hasMatrix = true;
      }
      item.maskCoords = lips->GetNormalizedPositionBuffer();
    } else if (m_bUseFaceParsingMask) {
      int32_t form = m_nFaceParsingMaskType;
      // A form outside 0 to 2 becomes 2 when the variant asks for that. Otherwise it becomes -1,
      // which matches no branch below and leaves the mask null while the mask coordinates are
      // still set.
      if (form < 0 || form > 2) form = draw.unknownFormAsNoWarp ? 2 : -1;
      if (parsing != nullptr && form == 0) {
        item.mask = parsing->GetAllInOneNormalTexture();
      } else if (parsing != nullptr && form == 1) {
        item.mask = parsing->GetIsolateNormalTexture(face->m_nFaceId);
      } else if (parsing != nullptr && form == 2) {
        item.mask = parsing->GetNoWarpTexture(face->m_nFaceId);
        const ServiceEngine::FaceParsingDataInfo::Matrix3 matrix =
            parsing->GetMatrix(face->m_nFaceId);
        for (std::size_t k = 0; k < matrix.size(); ++k) item.matrix[k] = matrix[k];
        item.hasMatrix = true;
      }
      item.maskCoords = lips->GetNormalizedPositionBuffer();
    }
    // These borrowed pointers are updated before prepare runs, so the members and the item
    // describe the same face during the callbacks.
    m_pElementBuffer = item.elements;
    m_pExtraMaskCoordVbo = item.maskCoords;
    // Runs before DrawMakeupFace because the filter has to hold this face's mask, matrix and alpha
    // by the time its mesh is drawn.
    if (draw.prepare) draw.prepare(item, strength);
    const LVCore::Rect_<float> region(lips->m_aRoi[0], lips->m_aRoi[1], lips->m_aRoi[2],
                                      lips->m_aRoi[3]);
    DrawMakeupFace(*draw.filter, target, region, [&]() {
      if (!draw.drawMesh) return;
      // The region copy reads the copied frame: a pixel drawn twice takes the same colour.
      if (draw.filter->m_bUseFBOFetch) {
        DrawEachPixelOnce(target, [&]() { draw.drawMesh(item); });
      } else {
        draw.drawMesh(item);
      }
    });
  }
}

bool EffectMakeupLipStickNormalBaseCell::ShouldRender(ServiceEngine::GLDoubleBuffer* target) {
  // The tests short-circuit from left to right. CheckData comes last because it logs missing data,
  // so an uninitialised cell or one with no active degree adds nothing to the log.
  return target != nullptr && m_bIsInit && HasActiveDegree() && CheckData();
}

void EffectMakeupLipStickNormalBaseCell::RefreshRequireData() {
  // Unregistering first releases what was declared under the old options. Only then is the set
  // declared from the current flags and registered, so callers that change the mask option must
  // update the flags beforehand.
  UnregisterRequireData();
  DeclareRequireData();
  RegisterRequireData();
}

void EffectMakeupLipStickNormalBaseCell::GenerateParamControls() {
  if (!m_vecPaths.empty()) {
    // The rectangle and save controls belong to the first material: the path list shows them
    // only while it is selected.
    auto firstOnly = std::make_shared<std::array<ParamControlBase*, 2>>();
    AddMakeupPathListControl(
        *this, m_vecPaths, [this, firstOnly](int32_t index, const std::string& path) {
          m_vecPaths[static_cast<std::size_t>(index)] = path;
          m_bIsInit = LoadMaterial();
          // The array is shared with this callback and filled only after the path list exists, so
          // its entries can still be null here.
          for (ParamControlBase* control : *firstOnly) {
            if (control != nullptr) control->SetVisible(index == 0);
          }
          // The LUT's size picks the filter's layout.
          if (m_strType == "Lut" && index == 1) m_bIsInit = InitFilter();
        });
    (*firstOnly)[0] =
        AddMakeupRoiRectControl(*this, m_orgRoiRect, [this](const LVCore::Rect_<int>& rect) {
          m_orgRoiRect = rect;
          // The refined rectangle and its flags depend on the new value, and LoadMaterial reads
          // them, so this order must be kept.
          GetRefineRoiRect();
          m_bIsInit = LoadMaterial();
        });
    (*firstOnly)[1] = AddMakeupSaveOrgDataControl(
        *this, m_bSaveOrgData, [this](bool value) { m_bSaveOrgData = value; });
  }
  // Opacity is read afresh for each face drawn, so a change needs no reload and no new filter.
  AddMakeupOpacityControl(*this, m_fOpacity, [this](float value) { m_fOpacity = value; });
  AddBrightEyeBool(*this, "支持侧脸", "EnableSideFace", m_bSideFace, [this](bool value) {
    m_bSideFace = value;
    RefreshRequireData();
  });
  AddMakeupShelterControl(*this, m_vecShelterList, [this](const std::vector<int32_t>& parts) {
    m_vecShelterList = parts;
    UpdateSwitchState();
  });
  // The mask combo's callback needs a control that is created after it. A shared slot, null for
  // now, is captured and filled once the form control exists.
  auto formControl = std::make_shared<ParamControlBase*>(nullptr);
  AddMakeupComboControl(*this, "蒙版选项", "MaskType",
                        {{0, "不需要"},
                         {1, "普通(人脸点填充)"},
                         {2, "牙齿(人脸点填充)"},
                         {3, "DL识别"},
                         {4, "五官分割:面部皮肤"},
                         {5, "五官分割:眼睛区域"},
                         {6, "五官分割:眉毛区域"},
                         {7, "五官分割:嘴巴区域"},
                         {8, "五官分割:面部+眼睛"},
                         {9, "五官分割:面部+眉毛"},
                         {10, "五官分割:面部+嘴巴"},
                         {11, "五官分割:眼睛+眉毛"},
                         {12, "五官分割:眼睛+嘴巴"},
                         {13, "五官分割:眉毛+嘴巴"},
                         {14, "五官分割:面部+眼睛+眉毛"},
                         {15, "五官分割:面部+眼睛+嘴巴"},
                         {16, "五官分割:面部+眉毛+嘴巴"},
                         {17, "五官分割:眼睛+眉毛+嘴巴"},
                         {18, "五官分割:面部+眼睛+眉毛+嘴巴"}},
                        m_nMaskOption, [this, formControl](int32_t value) {
                          m_nMaskOption = value;
                          if (*formControl != nullptr) {
                            (*formControl)->SetVisible(value >= 4 && value <= 18);
                          }
                          // The order matters: the flags come from the new option, the required
                          // data from the flags, and the filter is then chosen for the same
                          // option.
                          UpdateSwitchState();
                          RefreshRequireData();
                          m_bIsInit = InitFilter();
                        });
  *formControl = AddMakeupFaceParsingFormControl(*this, m_nFaceParsingMaskType,
                                                 [this](int32_t value) {
                                                   // The form decides both which face data is required
                                                   // and which filter is made, so both are redone.
                                                   m_nFaceParsingMaskType = value;
                                                   RefreshRequireData();
                                                   m_bIsInit = InitFilter();
                                                 });
  (*formControl)->SetVisible(m_nMaskOption >= 4 && m_nMaskOption <= 18);
  EffectBaseCell::GenerateParamControls();
}

}  // namespace EffectEngine
