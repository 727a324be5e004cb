/*
 * Tints the iris of one eye on each detected face, keeping the lens image off the lids with a
 * mask. Render picks one of two paths by m_nMask: with 0 it borrows a square buffer, warps the
 * eye-opening texture into it for a face and draws the lens through it at once; with a
 * face-parsing mask it draws through a parsing texture and needs no buffer. The rectangle check
 * has to run before the textures are loaded, since its two flags decide whether and how the
 * opening is cut. The tuning controls repeat just those steps that depend on the changed value.
 */
#include "effect/makeup/EffectMakeupEyePupilCell.h"

#include <GLES3/gl32.h>

#include <array>
#include <utility>

#include "config/log/Log.h"
#include "effect/brighten/EffectBrightEyeCellSupport.h"
#include "effect/engine/CellConfigSupport.h"
#include "effect/engine/CellFilterSupport.h"
#include "effect/engine/DegreeParam.h"
#include "effect/engine/ParamControl.h"
#include "effect/makeup/EffectMakeupEyePupilSupport.h"
#include "effect/makeup/EyeShadowCellSupport.h"
#include "effect/makeup/MakeupCellSupport.h"
#include "service/core/Face2DService.h"
#include "service/core/ServiceContext.h"
#include "service/face/EyeMeshInfo.h"
#include "service/face/EyePupilMeshInfo.h"
#include "service/face/Face2DInfo.h"
#include "service/face/FaceParsingDataInfo.h"
#include "service/filter/GLBlendImageLayerFilter.h"
#include "service/filter/GLNormalWarpFilter.h"
#include "service/gl/GLDoubleBuffer.h"
#include "service/gl/GLFrameBufferObject.h"
#include "service/gl/GLResourceService.h"
#include "service/gl/GLTexture.h"

namespace EffectEngine {

namespace {

constexpr const char kClassName[] = "EffectMakeupEyePupilCell";

// Null without a context; callers test the result before they use it.
ServiceEngine::Face2DService* FacesOf(ServiceEngine::ServiceContext* context) {
  return context == nullptr ? nullptr : context->GetFace2DService();
}

// The template rectangles of the eyes, as the model face keeps them for both model versions.
constexpr int32_t kLeftEyeRect[4] = {200, 400, 300, 300};
// Order is x, y, width, height: this one spans 500 to 800 across and 400 to 700 down, so it meets
// the left eye's rectangle at x = 500.
constexpr int32_t kRightEyeRect[4] = {500, 400, 300, 300};

}  // namespace

EffectMakeupEyePupilCell::EffectMakeupEyePupilCell() = default;

// m_pRoiFbo is a raw pointer to a pooled buffer, so no smart pointer returns it; it has to be
// handed back explicitly.
EffectMakeupEyePupilCell::~EffectMakeupEyePupilCell() {
  RecycleRoiFbo();
  m_vecMaterialTextures.clear();
  m_pBlendFilter.reset();
  m_pWarpFilter.reset();
}

void EffectMakeupEyePupilCell::Read(const LVCore::lv_json& json, const std::string& directory) {
  EffectBaseCell::Read(json, directory);
  ReadJsonBool(json, "IsLeftEye", m_bIsLeftEye);
  ReadJsonInt(json, "BlendType", m_nBlendType);
  ReadMakeupPaths(json, directory, m_vecPaths);
  ReadMakeupOpacity(json, m_fOpacity);
  ReadMakeupRoiRect(json, kClassName, m_orgRoiRect);
  ReadJsonInt(json, "ModelVersion", m_nModelVersion);
  ReadJsonInt(json, "RoiSize", m_nRoiSize);
  // Without this object the defaults stay: no occlusion list, mask 0 and mask type 0.
  if (const LVCore::lv_json* typeOpt = LVCore::JsonFind(json, "TypeOpt")) {
    ReadMakeupMaskTypeOpt(*typeOpt, m_vecShelterList, m_nMask, m_nFaceParsingMaskType);
  }
  if (const LVCore::lv_json* switchOpt = LVCore::JsonFind(json, "SwitchOpt")) {
    ReadJsonBool(*switchOpt, "ForceUseShelter", m_bForceUseShelter);
  }
  // Derived from the list, the force switch and the mask, so it has to follow all three reads.
  UpdateShelterFlag();
  FinishCellRead(*this);
}

void EffectMakeupEyePupilCell::Write(LVCore::lv_json& json, const std::string& outputDirectory) {
  // A disabled cell leaves the JSON object untouched.
  if (!m_bEnable) return;
  json["EffectName"] = GetEffectName();
  json["IsLeftEye"] = m_bIsLeftEye;
  json["BlendType"] = m_nBlendType;
  WriteMakeupMaterials(m_vecPaths, m_vecMaterialTextures, m_bSaveOrgData, json,
                       outputDirectory);
  json["Opacity"] = MakeupOpacityJson(m_fOpacity);
  // A saved cut texture and the template rectangle describe the same image.
  json["RoiRect"] = MakeupRoiRectJson(m_bSaveOrgData ? m_orgRoiRect : m_refineRoiRect);
  json["ModelVersion"] = m_nModelVersion;
  json["TypeOpt"] = MakeupMaskTypeOptJson(m_vecShelterList, m_nMask, m_nFaceParsingMaskType);
  LVCore::lv_json switchOpt = LVCore::lv_json::object();
  switchOpt["ForceUseShelter"] = m_bForceUseShelter;
  json["SwitchOpt"] = std::move(switchOpt);
  EffectBaseCell::Write(json, outputDirectory);
}

// Occlusion counts only with a non-empty list, and then only for mask 0 or when forced. With the
// list {3} and mask 5 the flag is false; setting the force switch makes it true, while an empty
// list keeps it false in both cases. Call it after a change to any of the three inputs, because
// FaceStrength reads only the result.
void EffectMakeupEyePupilCell::UpdateShelterFlag() {
  m_bUseShelter = !m_vecShelterList.empty() && (m_bForceUseShelter || m_nMask == 0);
}

void EffectMakeupEyePupilCell::DeclareRequireData() {
  EffectBaseCell::DeclareRequireData();
  AddUniqueIndex(0);
  AddUniqueIndex(1);
  AddUniqueIndex(2);
  AddUniqueIndex(15);
  // The unsigned cast lets one comparison test both ends: -1 becomes 4294967295 and is refused,
  // while type 1 passes and adds index 10.
  if (m_nMask != 0 && static_cast<uint32_t>(m_nFaceParsingMaskType) <= 2u) {
    AddUniqueIndex(9 + m_nFaceParsingMaskType);
  }
}

void EffectMakeupEyePupilCell::RefreshRequireData() {
  // Withdraws the needs while the index list still describes the old choice, then declares and
  // registers those of the new one.
  UnregisterRequireData();
  DeclareRequireData();
  RegisterRequireData();
}

// Both flags are cleared first, so an early return leaves the rectangle marked as not valid and
// LoadMaterials then loads the lens alone. A model version without a mesh kind keeps the previous
// m_refineRoiRect, which starts as all zeros.
void EffectMakeupEyePupilCell::GetRefineRoiRect() {
  m_bNeedRefineRoi = false;
  m_bIsRoiValid = false;
  if (m_nMask != 0) return;
  if (const EyeShadowMeshKind* kind = PupilMeshKind(m_nModelVersion)) {
    int32_t eye[4];
    // The face service's template is preferred; the fixed rectangles step in when it cannot supply
    // one.
    if (!GetEyeShadowTemplateRect(FacesOf(m_pServiceContextRef), *kind, m_bIsLeftEye, eye)) {
      const int32_t* fixed = m_bIsLeftEye ? kLeftEyeRect : kRightEyeRect;
      for (int i = 0; i < 4; ++i) eye[i] = fixed[i];
    }
    m_refineRoiRect = LVCore::Rect_<int>(eye[0], eye[1], eye[2], eye[3]);
  }
  const LVCore::Rect_<int>& org = m_orgRoiRect;
  const LVCore::Rect_<int>& ref = m_refineRoiRect;
  // Compares the corner and the size. For the left eye's fixed rectangle [200, 400, 300, 300], a
  // material rectangle of [0, 0, 1000, 1500] passes (0 <= 200, 0 <= 400, 1000 >= 300, 1500 >= 300)
  // and, not being equal, also asks for a cut. An identical rectangle passes without one.
  if (org.x <= ref.x && org.y <= ref.y && org.width >= ref.width && org.height >= ref.height) {
    m_bIsRoiValid = true;
    m_bNeedRefineRoi = !(org.x == ref.x && org.y == ref.y && org.width == ref.width &&
                         org.height == ref.height);
    return;
  }
  LV_LOGE(LV_TAG_SERVICE, "%s::GetRefineRoiRect():: OrgRoi = [%d, %d, %d, %d] is invalid!",
          kClassName, org.x, org.y, org.width, org.height);
}

// Rebuilds the list from m_vecPaths, with the lens at index 0 and the opening at index 1. A load
// that fails still adds a null entry, so a texture keeps the index of its path; Write and the
// render paths count on that order. Run GetRefineRoiRect first when the mask, the rectangle or the
// model version has changed.
bool EffectMakeupEyePupilCell::LoadMaterials() {
  m_vecMaterialTextures.clear();
  ServiceEngine::GLResourceService* resources = ResourceServiceOf(m_pServiceContextRef);
  if (!m_vecPaths.empty()) {
    const auto load = [resources](const std::string& path) {
      return resources == nullptr ? nullptr : resources->GenMaterialTextureAsSharedPtr(path, false);
    };
    m_vecMaterialTextures.push_back(load(m_vecPaths[0]));
    // The flag is set only for mask 0, so with another mask the list ends after the lens.
    if (m_bIsRoiValid && m_vecPaths.size() >= 2) {
      // The pool scales the opening to the material rectangle and cuts the template
      // rectangle out of it; it refuses a cut that would read outside the scaled image.
      std::shared_ptr<ServiceEngine::GLTexture> opening;
      if (m_bNeedRefineRoi) {
        if (resources != nullptr) {
          opening = resources->GenMaterialTextureAsSharedPtr(m_vecPaths[1], m_orgRoiRect,
                                                             m_refineRoiRect);
        }
      } else {
        opening = load(m_vecPaths[1]);
      }
      m_vecMaterialTextures.push_back(std::move(opening));
      for (std::size_t i = 2; i < m_vecPaths.size(); ++i) {
        m_vecMaterialTextures.push_back(load(m_vecPaths[i]));
      }
    }
  }
  // Mask 0 needs the opening as well: two paths with a refused rectangle leave one entry, and the
  // result is false.
  return m_nMask == 0 ? m_vecMaterialTextures.size() >= 2 : !m_vecMaterialTextures.empty();
}

bool EffectMakeupEyePupilCell::InitBlendFilter() {
  return SetUpPupilBlendFilter(m_pBlendFilter, m_pServiceContextRef, m_bForceDisableFBOFetch,
                               m_nMask, m_nFaceParsingMaskType, m_nBlendType);
}

// The rectangle flags must be set before LoadMaterials reads them. The chain stops at its first
// failure, so the blend filter is not set up when the materials are missing, and a later call
// starts again from the top.
bool EffectMakeupEyePupilCell::Initialize() {
  if (m_bIsInit) return true;
  GetRefineRoiRect();
  m_pWarpFilter = MakeInitializedFilter<ServiceEngine::GLNormalWarpFilter>(
      m_pServiceContextRef, m_bForceDisableFBOFetch,
      [](ServiceEngine::GLNormalWarpFilter& f) { f.m_bWarpToRoi = true; });
  m_bIsInit = m_pDegreeParam != nullptr && m_pWarpFilter != nullptr && LoadMaterials() &&
              InitBlendFilter();
  return m_bIsInit;
}

bool EffectMakeupEyePupilCell::CheckData() {
  // Asks for the data of this cell's eye only.
  return CheckPupilFaceData(FacesOf(m_pServiceContextRef), m_nMask, m_nFaceParsingMaskType,
                            m_nModelVersion, {m_bIsLeftEye}, kClassName);
}

// Multiplies opacity, face degree and, when occlusion is in use, the occlusion factor: 0.8 * 0.5 *
// 0.5 gives 0.2. A missing face or degree gives 0. The service can be dereferenced further down
// because a non-null face implies a non-null service.
float EffectMakeupEyePupilCell::FaceStrength(int32_t index) const {
  ServiceEngine::Face2DService* faces = FacesOf(m_pServiceContextRef);
  ServiceEngine::Face2DInfo* face = faces == nullptr ? nullptr : faces->GetFace2DInfo(index);
  if (face == nullptr || m_pDegreeParam == nullptr) return 0.0f;
  float s = m_pDegreeParam->GetFaceDegree(face);
  if (m_bUseShelter) s *= MakeupShelterFactor(*faces, face->m_nFaceId, m_vecShelterList);
  return m_fOpacity * s;
}

// Runs before a new buffer is taken, after drawing and on destruction, so it is also reached while
// m_pRoiFbo is still null.
void EffectMakeupEyePupilCell::RecycleRoiFbo() {
  RecycleFbos(ResourceServiceOf(m_pServiceContextRef), {&m_pRoiFbo}, FboPool::kPlain);
}

void EffectMakeupEyePupilCell::Render(ServiceEngine::GLDoubleBuffer* doubleBuffer) {
  // The cheap tests come first, so the face data is examined only for a cell that could draw.
  if (doubleBuffer == nullptr || !m_bIsInit || !HasActiveDegree() || !CheckData()) return;
  if (m_pBlendFilter == nullptr || doubleBuffer->m_nWidth < 1 || doubleBuffer->m_nHeight < 1) {
    return;
  }
  if (IsPupilFaceParsingMask(m_nMask)) {
    RenderFaceParsing(*doubleBuffer);
    return;
  }
  // A non-zero mask that is not a face-parsing one draws nothing.
  if (m_nMask != 0) return;
  ServiceEngine::GLResourceService* resources = ResourceServiceOf(m_pServiceContextRef);
  if (resources == nullptr || m_nRoiSize < 1) return;
  // Hands back a buffer that is still held before the pointer is overwritten; otherwise the pool
  // would not get it back.
  RecycleRoiFbo();
  m_pRoiFbo = resources->AllocFbo(m_nRoiSize, m_nRoiSize, GL_RGBA);
  if (m_pRoiFbo != nullptr && m_pRoiFbo->IsValid() && PupilMeshKind(m_nModelVersion) != nullptr) {
    RenderMaterialMask(*doubleBuffer);
  }
  // Reached also when the allocated buffer was not valid or the model version has no mesh, so the
  // buffer is held only for the length of this call.
  RecycleRoiFbo();
}

// Draws through the warped eye opening. Render calls it only with a valid m_pRoiFbo, which is used
// here without a further test.
void EffectMakeupEyePupilCell::RenderMaterialMask(ServiceEngine::GLDoubleBuffer& frame) {
  ServiceEngine::Face2DService* faces = FacesOf(m_pServiceContextRef);
  const EyeShadowMeshKind* kind = PupilMeshKind(m_nModelVersion);
  if (faces == nullptr || kind == nullptr || m_pWarpFilter == nullptr ||
      m_vecMaterialTextures.size() < 2) {
    return;
  }
  // The mesh kind holds member function pointers, so one body serves both model versions.
  const ServiceEngine::EyeMeshBufferInfo* mesh = (faces->*kind->getMesh)(m_bIsLeftEye);
  if (mesh == nullptr) return;
  ServiceEngine::GLBlendImageLayerBaseFilter& filter = *m_pBlendFilter;
  filter.SetCanvasSize(frame.m_nWidth, frame.m_nHeight);
  filter.BindMaterial(m_vecMaterialTextures[0].get(), 0);
  // Bound once for all faces, yet its content changes with each of them: the warp fills the buffer
  // and the lens draw reads it straight after. Warping all faces first and drawing later would put
  // the last face's opening on every lens.
  filter.BindMask(m_pRoiFbo->GetTexture(), 0);
  m_pWarpFilter->SetCanvasSize(m_nRoiSize, m_nRoiSize);

  for (int32_t i = 0; i < faces->m_nFaceCount; ++i) {
    const float s = FaceStrength(i);
    // Written as a negated comparison so that a NaN strength is skipped too.
    if (!(s >= kMakeupMinStrength)) continue;
    ServiceEngine::Face2DInfo* face = faces->GetFace2DInfo(i);
    // The eye and pupil points are refreshed before they are fetched below; a face whose update
    // fails is left out and the loop goes on.
    if (face == nullptr || !(face->*kind->updateEye)(m_bIsLeftEye, false) ||
        !face->UpdateEyePupilInfoObj(m_bIsLeftEye)) {
      continue;
    }
    const ServiceEngine::EyePointInfo* eye = (face->*kind->getEye)(m_bIsLeftEye, false);
    const ServiceEngine::EyePupilPointInfo* pupil = face->GetEyePupilPointInfo(m_bIsLeftEye);
    if (eye == nullptr || !eye->m_bValid || pupil == nullptr) continue;
    if (!WarpPupilOpening(*m_pWarpFilter, filter, m_vecMaterialTextures[1].get(), *eye, *mesh,
                          m_nRoiSize, m_pRoiFbo, frame.m_nWidth, frame.m_nHeight)) {
      continue;
    }
    DrawPupilLens(filter, *faces, *pupil, s, frame);
  }
  // Drops the filter's bindings before Render gives the buffer back to the pool, so the filter is
  // not left pointing at a texture that others may reuse.
  filter.BindSource(nullptr, 0);
  filter.BindMaterial(nullptr, 0);
  filter.BindMask(nullptr, 0);
}

void EffectMakeupEyePupilCell::RenderFaceParsing(ServiceEngine::GLDoubleBuffer& frame) {
  ServiceEngine::Face2DService* faces = FacesOf(m_pServiceContextRef);
  // Only the lens is needed on this path, so one entry is enough.
  if (faces == nullptr || m_vecMaterialTextures.empty()) return;
  ServiceEngine::FaceParsingDataInfo* parsing = faces->m_pFaceParsingDataInfo.get();
  ServiceEngine::GLBlendImageLayerBaseFilter& filter = *m_pBlendFilter;
  filter.SetCanvasSize(frame.m_nWidth, frame.m_nHeight);
  filter.BindMaterial(m_vecMaterialTextures[0].get(), 0);
  // With type 0 one texture serves the whole frame and is bound once; without parsing data the
  // mask is bound as null.
  if (m_nFaceParsingMaskType == 0) {
    filter.BindMask(parsing == nullptr ? nullptr : parsing->GetAllInOneNormalTexture(), 0);
  }
  for (int32_t i = 0; i < faces->m_nFaceCount; ++i) {
    const float s = FaceStrength(i);
    if (!(s >= kMakeupMinStrength)) continue;
    ServiceEngine::Face2DInfo* face = faces->GetFace2DInfo(i);
    if (face == nullptr || !face->UpdateEyePupilInfoObj(m_bIsLeftEye)) continue;
    const ServiceEngine::EyePupilPointInfo* pupil = face->GetEyePupilPointInfo(m_bIsLeftEye);
    if (pupil == nullptr) continue;
    // Takes the face id, since the mask can differ from face to face; a face whose mask cannot be
    // bound is skipped.
    if (!BindPupilFaceParsingMask(filter, parsing, m_nFaceParsingMaskType, face->m_nFaceId)) {
      continue;
    }
    DrawPupilLens(filter, *faces, *pupil, s, frame);
  }
  filter.BindSource(nullptr, 0);
  filter.BindMaterial(nullptr, 0);
  filter.BindMask(nullptr, 0);
}

void EffectMakeupEyePupilCell::Dump() {
  // Leaves early at a higher log level, before any message arguments are gathered.
  if (LVCore::g_nLogLevel.load() > LVCore::kLogVerbose) return;
  const ServiceEngine::Face2DService* faces = FacesOf(m_pServiceContextRef);
  LV_LOGV(LV_TAG_SERVICE, "Effect:%s isInit: %d, faceCount: %d.", GetEffectName().c_str(),
          m_bIsInit ? 1 : 0, faces == nullptr ? 0 : faces->m_nFaceCount);
  if (m_pDegreeParam != nullptr) m_pDegreeParam->LogDegree(GetEffectName());
}

void EffectMakeupEyePupilCell::GenerateParamControls() {
  AddMakeupComboControl(*this, "妆容部位", "MakeUpPart",
                        {{0, m_bIsLeftEye ? "通用-左眼瞳妆容" : "通用-右眼瞳妆容"}}, 0, nullptr)
      ->SetEnabled(false);
  AddMakeupBlendTypeControl(*this, m_nBlendType, [this](int32_t value) {
    m_nBlendType = value;
    m_bIsInit = InitBlendFilter();
  });
  if (!m_vecPaths.empty()) {
    // The rectangle, version and save controls belong to the eye opening: the path list
    // shows them only while it is selected.
    auto openingOnly = std::make_shared<std::array<ParamControlBase*, 3>>();
    // This handler is created before the three controls it shows or hides, so it shares an array
    // whose null entries are filled in afterwards. The shared pointer keeps the array alive after
    // this method returns.
    AddMakeupPathListControl(
        *this, m_vecPaths, [this, openingOnly](int32_t index, const std::string& path) {
          m_vecPaths[static_cast<std::size_t>(index)] = path;
          LoadMaterials();
          for (ParamControlBase* control : *openingOnly) {
            if (control != nullptr) control->SetVisible(index == 1);
          }
        });
    (*openingOnly)[0] =
        AddMakeupRoiRectControl(*this, m_orgRoiRect, [this](const LVCore::Rect_<int>& rect) {
          // The cut depends on the rectangle, so it is checked again and the textures are loaded
          // anew; a refused rectangle clears the init flag and Render stops drawing.
          m_orgRoiRect = rect;
          GetRefineRoiRect();
          m_bIsInit = LoadMaterials();
        });
    (*openingOnly)[1] = AddPupilModelVersionControl(*this, m_nModelVersion, [this](int32_t value) {
      // Another version can have another template rectangle, so the opening is checked and cut
      // again.
      m_nModelVersion = value;
      GetRefineRoiRect();
      m_bIsInit = LoadMaterials();
      UpdateShelterFlag();
      RefreshRequireData();
    });
    (*openingOnly)[2] = AddMakeupSaveOrgDataControl(
        *this, m_bSaveOrgData, [this](bool value) { m_bSaveOrgData = value; });
    // Stay hidden until the path list reports index 1, the eye opening.
    for (ParamControlBase* control : *openingOnly) control->SetVisible(false);
  }
  AddMakeupOpacityControl(*this, m_fOpacity, [this](float value) { m_fOpacity = value; });
  AddBrightEyeBool(*this, "强制使用遮挡", nullptr, m_bForceUseShelter, [this](bool value) {
    m_bForceUseShelter = value;
    UpdateShelterFlag();
  });
  AddMakeupShelterControl(*this, m_vecShelterList, [this](const std::vector<int32_t>& parts) {
    m_vecShelterList = parts;
    UpdateShelterFlag();
  });
  // The mask decides whether occlusion applies, which face data is needed and which filter is
  // used, so all three are renewed.
  AddPupilMaskControl(*this, m_nMask, [this](int32_t value) {
    m_nMask = value;
    UpdateShelterFlag();
    RefreshRequireData();
    m_bIsInit = InitBlendFilter();
  });
  AddMakeupFaceParsingFormControl(*this, m_nFaceParsingMaskType, [this](int32_t value) {
    m_nFaceParsingMaskType = value;
    RefreshRequireData();
    m_bIsInit = InitBlendFilter();
  });
  EffectBaseCell::GenerateParamControls();
}

}  // namespace EffectEngine
