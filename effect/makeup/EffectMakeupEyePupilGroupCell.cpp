/*
 * Tints both irises of each detected face with one shared lens image, while each eye has its own
 * opening material and occlusion list. Read creates the two side records and gives them their type
 * by model version; Initialize loads the lens and both records and sets up the warp and blend
 * filters. Render then either warps each eye's opening into one borrowed square buffer and draws
 * that eye before the other, or draws both eyes through a face-parsing mask. The tuning controls
 * write into the same records and settings, and lower or raise the init flag that Render tests
 * first.
 */
#include "effect/makeup/EffectMakeupEyePupilGroupCell.h"

#include <GLES3/gl32.h>

#include <algorithm>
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
#include "effect/makeup/FaceMaterialInfo.h"
#include "effect/makeup/MakeupCellSupport.h"
#include "effect/makeup/SideMaterialRecord.h"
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

constexpr const char kClassName[] = "EffectMakeupEyePupilGroupCell";

// Null without a context, which callers have to test for.
ServiceEngine::Face2DService* FacesOf(ServiceEngine::ServiceContext* context) {
  return context == nullptr ? nullptr : context->GetFace2DService();
}

}  // namespace

EffectMakeupEyePupilGroupCell::EffectMakeupEyePupilGroupCell() = default;

// The pooled buffer is held by a raw pointer and has to be returned by hand; the rest are shared
// pointers that let go of their objects.
EffectMakeupEyePupilGroupCell::~EffectMakeupEyePupilGroupCell() {
  RecycleRoiFbo();
  m_pLeftMaterialInfo.reset();
  m_pRightMaterialInfo.reset();
  m_pBlendFilter.reset();
  m_pWarpFilter.reset();
  m_pPupilTexture.reset();
}

// Index 0 of the mesh kind's types is the left eye and index 1 the right. A model version without
// a mesh kind sets both records to MATERIAL_NONE. It has to run again whenever m_nModelVersion
// changes, as the records keep their type until then.
void EffectMakeupEyePupilGroupCell::ApplyMaterialTypes() {
  FaceMaterialType left = MATERIAL_NONE;
  FaceMaterialType right = MATERIAL_NONE;
  if (const EyeShadowMeshKind* kind = PupilMeshKind(m_nModelVersion)) {
    left = static_cast<FaceMaterialType>(kind->materialType[0]);
    right = static_cast<FaceMaterialType>(kind->materialType[1]);
  }
  if (m_pLeftMaterialInfo != nullptr) m_pLeftMaterialInfo->SetType(left);
  if (m_pRightMaterialInfo != nullptr) m_pRightMaterialInfo->SetType(right);
}

void EffectMakeupEyePupilGroupCell::Read(const LVCore::lv_json& json,
                                         const std::string& directory) {
  EffectBaseCell::Read(json, directory);
  // New records on each Read, so nothing of an earlier configuration stays in them. The occlusion
  // lists are kept in the cell itself, not in the records.
  m_pLeftMaterialInfo = std::make_shared<FaceMaterialInfo>();
  m_pLeftMaterialInfo->SetServiceContext(m_pServiceContextRef);
  m_pRightMaterialInfo = std::make_shared<FaceMaterialInfo>();
  m_pRightMaterialInfo->SetServiceContext(m_pServiceContextRef);
  ReadJsonInt(json, "BlendType", m_nBlendType);
  ReadJsonInt(json, "ModelVersion", m_nModelVersion);
  // Needs the records created above and the model version just read.
  ApplyMaterialTypes();
  if (const LVCore::lv_json* path = LVCore::JsonFind(json, "Path")) {
    // The two strings are joined as they are, so the directory has to bring its own separator:
    // "fx/" and "lens.png" give "fx/lens.png".
    m_strPupilPath = directory + path->get<std::string>();
  }
  if (const LVCore::lv_json* left = LVCore::JsonFind(json, "Left")) {
    ReadSideMaterialRecord(*left, directory, *m_pLeftMaterialInfo, m_vecLeftShelterList,
                           kClassName, "ReadMaterialInfo");
  }
  if (const LVCore::lv_json* right = LVCore::JsonFind(json, "Right")) {
    ReadSideMaterialRecord(*right, directory, *m_pRightMaterialInfo, m_vecRightShelterList,
                           kClassName, "ReadMaterialInfo");
  }
  ReadMakeupOpacity(json, m_fOpacity);
  ReadJsonInt(json, "RoiSize", m_nRoiSize);
  // The occlusion lists come from the two side objects, so only the mask choice is read here.
  if (const LVCore::lv_json* typeOpt = LVCore::JsonFind(json, "TypeOpt")) {
    ReadJsonInt(*typeOpt, "Mask", m_nMask);
    ReadJsonInt(*typeOpt, "FaceParsingMaskType", m_nFaceParsingMaskType);
  }
  if (const LVCore::lv_json* switchOpt = LVCore::JsonFind(json, "SwitchOpt")) {
    ReadJsonBool(*switchOpt, "ForceUseShelter", m_bForceUseShelter);
  }
  // Follows the reads of both lists, the mask and the force switch, all of which it combines.
  UpdateShelterFlags();
  FinishCellRead(*this);
}

void EffectMakeupEyePupilGroupCell::Write(LVCore::lv_json& json,
                                          const std::string& outputDirectory) {
  if (!m_bEnable) return;
  json["EffectName"] = GetEffectName();
  json["BlendType"] = m_nBlendType;
  json["ModelVersion"] = m_nModelVersion;
  // The lens is always saved as the texture holds it.
  LVCore::lv_json lens = LVCore::lv_json::object();
  // The helper fills a scratch object that is then dropped; the cell's own "Path" entry is written
  // separately below, as a single string.
  WriteMakeupMaterials({m_strPupilPath}, {m_pPupilTexture}, false, lens, outputDirectory);
  const std::size_t slash = m_strPupilPath.find_last_of('/');
  // Keeps what follows the last slash, so "fx/eye/lens.png" is saved as "lens.png"; a path without
  // a slash is kept whole. Read puts the directory in front again.
  json["Path"] = slash == std::string::npos ? m_strPupilPath : m_strPupilPath.substr(slash + 1);
  LVCore::lv_json left = LVCore::lv_json::object();
  // The save switch reaches the two side materials only; the lens above is written with a fixed
  // false.
  WriteSideMaterialRecord(left, outputDirectory, m_pLeftMaterialInfo.get(), m_vecLeftShelterList,
                          m_bSaveOrgData);
  json["Left"] = std::move(left);
  LVCore::lv_json right = LVCore::lv_json::object();
  WriteSideMaterialRecord(right, outputDirectory, m_pRightMaterialInfo.get(),
                          m_vecRightShelterList, m_bSaveOrgData);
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

// Mask and force switch are common to both eyes, the lists are not. With mask 0, a left list of
// {2} and an empty right list, only the left flag is set; with mask 4 and no force switch neither
// is. RenderMesh reads the flags, so they must be renewed after each change of an input.
void EffectMakeupEyePupilGroupCell::UpdateShelterFlags() {
  const bool allowed = m_bForceUseShelter || m_nMask == 0;
  m_bUseLeftShelter = allowed && !m_vecLeftShelterList.empty();
  m_bUseRightShelter = allowed && !m_vecRightShelterList.empty();
}

void EffectMakeupEyePupilGroupCell::DeclareRequireData() {
  EffectBaseCell::DeclareRequireData();
  AddUniqueIndex(0);
  AddUniqueIndex(1);
  AddUniqueIndex(2);
  AddUniqueIndex(15);
  // A negative type turns into a large unsigned number and fails the test along with 3 and above;
  // type 2 adds index 11.
  if (m_nMask != 0 && static_cast<uint32_t>(m_nFaceParsingMaskType) <= 2u) {
    AddUniqueIndex(9 + m_nFaceParsingMaskType);
  }
}

void EffectMakeupEyePupilGroupCell::RefreshRequireData() {
  // Goes first so that the old needs are withdrawn before the list takes up those of the new mask
  // choice.
  UnregisterRequireData();
  DeclareRequireData();
  RegisterRequireData();
}

// Loads the lens and both openings whatever the mask is, so a side record that cannot be
// initialised stops the cell in face-parsing mode too. The records are null until Read has run,
// which is reported apart from a failed load.
bool EffectMakeupEyePupilGroupCell::InitMaterial() {
  if (m_pLeftMaterialInfo == nullptr || m_pRightMaterialInfo == nullptr) {
    LV_LOGE(LV_TAG_SERVICE, "%s::%s::Left Material Info Obj %p, Right Material Info Obj %p",
            kClassName, "InitMaterial", static_cast<void*>(m_pLeftMaterialInfo.get()),
            static_cast<void*>(m_pRightMaterialInfo.get()));
    return false;
  }
  ServiceEngine::GLResourceService* resources = ResourceServiceOf(m_pServiceContextRef);
  m_pPupilTexture = resources == nullptr
                        ? nullptr
                        : resources->GenMaterialTextureAsSharedPtr(m_strPupilPath, false);
  // Evaluated from left to right: without the lens no record is initialised, and a failure on the
  // left leaves the right one untried.
  if (m_pPupilTexture == nullptr || !m_pLeftMaterialInfo->Initialize() ||
      !m_pRightMaterialInfo->Initialize()) {
    LV_LOGE(LV_TAG_SERVICE, "%s::%s::return false", kClassName, "InitMaterial");
    return false;
  }
  return true;
}

bool EffectMakeupEyePupilGroupCell::InitBlendFilter() {
  return SetUpPupilBlendFilter(m_pBlendFilter, m_pServiceContextRef, m_bForceDisableFBOFetch,
                               m_nMask, m_nFaceParsingMaskType, m_nBlendType);
}

// Does nothing once it has succeeded. After a failure the flag stays false and the next call makes
// a new warp filter and loads the materials again; the blend filter is set up only when everything
// before it worked.
bool EffectMakeupEyePupilGroupCell::Initialize() {
  if (m_bIsInit) return true;
  m_pWarpFilter = MakeInitializedFilter<ServiceEngine::GLNormalWarpFilter>(
      m_pServiceContextRef, m_bForceDisableFBOFetch,
      [](ServiceEngine::GLNormalWarpFilter& f) { f.m_bWarpToRoi = true; });
  m_bIsInit = m_pDegreeParam != nullptr && m_pWarpFilter != nullptr && InitMaterial() &&
              InitBlendFilter();
  return m_bIsInit;
}

bool EffectMakeupEyePupilGroupCell::CheckData() {
  // Asks for both eyes, left and then right.
  return CheckPupilFaceData(FacesOf(m_pServiceContextRef), m_nMask, m_nFaceParsingMaskType,
                            m_nModelVersion, {true, false}, kClassName);
}

void EffectMakeupEyePupilGroupCell::RecycleRoiFbo() {
  RecycleFbos(ResourceServiceOf(m_pServiceContextRef), {&m_pRoiFbo}, FboPool::kPlain);
}

// The face-parsing path returns before any buffer is taken. For mask 0 the square buffer is
// borrowed, used by RenderMesh and returned within the same call; other mask values draw nothing.
void EffectMakeupEyePupilGroupCell::Render(ServiceEngine::GLDoubleBuffer* doubleBuffer) {
  if (doubleBuffer == nullptr || !m_bIsInit || !HasActiveDegree() || !CheckData()) return;
  if (m_pBlendFilter == nullptr || doubleBuffer->m_nWidth < 1 || doubleBuffer->m_nHeight < 1) {
    return;
  }
  if (IsPupilFaceParsingMask(m_nMask)) {
    RenderFaceParsing(*doubleBuffer);
    return;
  }
  if (m_nMask != 0) return;
  ServiceEngine::GLResourceService* resources = ResourceServiceOf(m_pServiceContextRef);
  if (resources == nullptr || m_nRoiSize < 1) return;
  // The pointer is about to be overwritten, so a buffer it still holds goes back to the pool
  // first.
  RecycleRoiFbo();
  m_pRoiFbo = resources->AllocFbo(m_nRoiSize, m_nRoiSize, GL_RGBA);
  // An allocation that failed, or a version without a mesh, skips the drawing but still reaches
  // the return of the buffer below.
  if (m_pRoiFbo != nullptr && m_pRoiFbo->IsValid() && PupilMeshKind(m_nModelVersion) != nullptr) {
    RenderMesh(*doubleBuffer);
  }
  RecycleRoiFbo();
}

// Warps and draws one eye at a time through a single buffer. It relies on Render for a valid
// m_pRoiFbo and a non-null blend filter and tests neither again.
void EffectMakeupEyePupilGroupCell::RenderMesh(ServiceEngine::GLDoubleBuffer& frame) {
  ServiceEngine::Face2DService* faces = FacesOf(m_pServiceContextRef);
  const EyeShadowMeshKind* kind = PupilMeshKind(m_nModelVersion);
  if (faces == nullptr || kind == nullptr || m_pWarpFilter == nullptr ||
      m_pDegreeParam == nullptr || m_pLeftMaterialInfo == nullptr ||
      m_pRightMaterialInfo == nullptr) {
    return;
  }
  // In this array and the two that go with it, index 0 is the left eye and index 1 the right.
  const ServiceEngine::EyeMeshBufferInfo* meshes[2] = {(faces->*kind->getMesh)(true),
                                                       (faces->*kind->getMesh)(false)};
  const FaceMaterialInfo* materials[2] = {m_pLeftMaterialInfo.get(), m_pRightMaterialInfo.get()};
  ServiceEngine::GLBlendImageLayerBaseFilter& filter = *m_pBlendFilter;
  filter.SetCanvasSize(frame.m_nWidth, frame.m_nHeight);
  filter.BindMaterial(m_pPupilTexture.get(), 0);
  // Both eyes of all faces share this texture. Each warp replaces its content, so a lens has to be
  // drawn before the next eye is warped.
  filter.BindMask(m_pRoiFbo->GetTexture(), 0);
  m_pWarpFilter->SetCanvasSize(m_nRoiSize, m_nRoiSize);

  for (int32_t i = 0; i < faces->m_nFaceCount; ++i) {
    ServiceEngine::Face2DInfo* face = faces->GetFace2DInfo(i);
    if (face == nullptr) continue;
    const float d = m_fOpacity * m_pDegreeParam->GetFaceDegree(face);
    // The face degree is common to both eyes while occlusion is weighed for each: opacity 0.8 and
    // degree 0.5 give 0.4, a left factor of 0.5 lowers the left eye to 0.2, and a right eye
    // without occlusion stays at 0.4.
    const float strengths[2] = {
        m_bUseLeftShelter ? d * MakeupShelterFactor(*faces, face->m_nFaceId, m_vecLeftShelterList)
                          : d,
        m_bUseRightShelter
            ? d * MakeupShelterFactor(*faces, face->m_nFaceId, m_vecRightShelterList)
            : d};
    for (int side = 0; side < 2; ++side) {
      const bool isLeft = side == 0;
      // One eye can drop out while the other is still drawn. The negated test skips a NaN strength
      // as well as zero and negative ones.
      if (!(strengths[side] > 0.0f) || meshes[side] == nullptr) continue;
      // Refreshes the eye and pupil points that the getters below hand out; if either update
      // fails, only this eye is skipped.
      if (!(face->*kind->updateEye)(isLeft, false) || !face->UpdateEyePupilInfoObj(isLeft)) {
        continue;
      }
      const ServiceEngine::EyePointInfo* eye = (face->*kind->getEye)(isLeft, false);
      const ServiceEngine::EyePupilPointInfo* pupil = face->GetEyePupilPointInfo(isLeft);
      if (eye == nullptr || !eye->m_bValid || pupil == nullptr) continue;
      // Fills the shared buffer with this eye's opening; when that fails the lens is not drawn, as
      // the buffer would not hold this eye's mask.
      if (!WarpPupilOpening(*m_pWarpFilter, filter, materials[side]->m_pMaterialTexture.get(),
                            *eye, *meshes[side], m_nRoiSize, m_pRoiFbo, frame.m_nWidth,
                            frame.m_nHeight)) {
        continue;
      }
      DrawPupilLens(filter, *faces, *pupil, strengths[side], frame);
    }
  }
  // Releases the filter's hold on the lens and on the buffer's texture, which Render returns to
  // the pool next.
  filter.BindSource(nullptr, 0);
  filter.BindMaterial(nullptr, 0);
  filter.BindMask(nullptr, 0);
}

void EffectMakeupEyePupilGroupCell::RenderFaceParsing(ServiceEngine::GLDoubleBuffer& frame) {
  ServiceEngine::Face2DService* faces = FacesOf(m_pServiceContextRef);
  if (faces == nullptr || m_pDegreeParam == nullptr) return;
  ServiceEngine::FaceParsingDataInfo* parsing = faces->m_pFaceParsingDataInfo.get();
  ServiceEngine::GLBlendImageLayerBaseFilter& filter = *m_pBlendFilter;
  filter.SetCanvasSize(frame.m_nWidth, frame.m_nHeight);
  filter.BindMaterial(m_pPupilTexture.get(), 0);
  // Type 0 uses one texture for all faces, so it is bound before the loop; missing parsing data
  // binds null.
  if (m_nFaceParsingMaskType == 0) {
    filter.BindMask(parsing == nullptr ? nullptr : parsing->GetAllInOneNormalTexture(), 0);
  }
  for (int32_t i = 0; i < faces->m_nFaceCount; ++i) {
    ServiceEngine::Face2DInfo* face = faces->GetFace2DInfo(i);
    if (face == nullptr) continue;
    const float x = m_fOpacity * m_pDegreeParam->GetFaceDegree(face);
    // The strength is common to both eyes here, so a face that is too weak, or whose strength is
    // NaN, is skipped as a whole.
    if (!(x >= kMakeupMinStrength)) continue;
    // Both pupils are required: if one cannot be updated, neither lens is drawn on this face,
    // unlike in RenderMesh where the eyes stand alone.
    if (!face->UpdateEyePupilInfoObj(true) || !face->UpdateEyePupilInfoObj(false)) continue;
    const ServiceEngine::EyePupilPointInfo* left = face->GetEyePupilPointInfo(true);
    const ServiceEngine::EyePupilPointInfo* right = face->GetEyePupilPointInfo(false);
    if (left == nullptr || right == nullptr) continue;
    // Bound once for the face and then used by both lens draws.
    if (!BindPupilFaceParsingMask(filter, parsing, m_nFaceParsingMaskType, face->m_nFaceId)) {
      continue;
    }
    DrawPupilLens(filter, *faces, *left, x, frame);
    DrawPupilLens(filter, *faces, *right, x, frame);
  }
  filter.BindSource(nullptr, 0);
  filter.BindMaterial(nullptr, 0);
  filter.BindMask(nullptr, 0);
}

void EffectMakeupEyePupilGroupCell::Dump() {
  // Spares the gathering of message arguments when verbose output is off.
  if (LVCore::g_nLogLevel.load() > LVCore::kLogVerbose) return;
  const ServiceEngine::Face2DService* faces = FacesOf(m_pServiceContextRef);
  LV_LOGV(LV_TAG_SERVICE, "Effect:%s isInit: %d, faceCount: %d.", GetEffectName().c_str(),
          m_bIsInit ? 1 : 0, faces == nullptr ? 0 : faces->m_nFaceCount);
  if (m_pDegreeParam != nullptr) m_pDegreeParam->LogDegree(GetEffectName());
}

void EffectMakeupEyePupilGroupCell::GenerateParamControls() {
  // Which controls a mask choice and a side choice show: the side choice, the model version
  // and the save switch with the eye opening (mask 0), one side's path, rectangle and
  // occlusion list at a time, and the forced occlusion with face parsing.
  struct Visibility {
    ParamControlBase* side = nullptr;
    std::array<ParamControlBase*, 6> trios{};  // left path, rectangle, list; then the right's
    ParamControlBase* version = nullptr;
    ParamControlBase* save = nullptr;
    ParamControlBase* force = nullptr;
    int32_t chosenSide = 0;
  };
  // Shared by the handlers below, which run long after this method has returned. The pointers
  // start as null and are filled in as the controls are created, hence the null tests in the
  // function that applies them.
  auto shown = std::make_shared<Visibility>();
  const auto apply = [this, shown]() {
    const bool opening = m_nMask == 0;
    if (shown->side != nullptr) shown->side->SetVisible(opening);
    if (shown->version != nullptr) shown->version->SetVisible(opening);
    if (shown->save != nullptr) shown->save->SetVisible(opening);
    for (std::size_t i = 0; i < shown->trios.size(); ++i) {
      if (shown->trios[i] != nullptr) {
        // Entries 0 to 2 belong to the left eye and 3 to 5 to the right. With the right side
        // chosen, entry 4 gives false == false and is shown, while entry 1 gives true == false and
        // is hidden; another mask than 0 hides all six.
        shown->trios[i]->SetVisible(opening && (i < 3) == (shown->chosenSide == 0));
      }
    }
    if (shown->force != nullptr) shown->force->SetVisible(m_nMask >= 1 && m_nMask <= 15);
  };

  AddMakeupComboControl(*this, "妆容部位", "MakeUpPart", {{0, "通用-左&右眼瞳妆容"}}, 0, nullptr)
      ->SetEnabled(false);
  AddMakeupBlendTypeControl(*this, m_nBlendType, [this](int32_t value) {
    m_nBlendType = value;
    m_bIsInit = InitBlendFilter();
  });
  // An empty path is ignored. The old texture is released before the new one is loaded; if that
  // fails, m_strPupilPath keeps its old value and the init flag is cleared, so drawing stops and a
  // later Initialize loads from the old path again.
  AddBrightEyePath(*this, "美瞳素材路径", m_strPupilPath, [this](const std::string& path) {
    if (path.empty()) return;
    ServiceEngine::GLResourceService* resources = ResourceServiceOf(m_pServiceContextRef);
    m_pPupilTexture.reset();
    m_pPupilTexture =
        resources == nullptr ? nullptr : resources->GenMaterialTextureAsSharedPtr(path, false);
    if (m_pPupilTexture != nullptr) {
      m_strPupilPath = path;
    } else {
      m_bIsInit = false;
    }
  });
  AddPupilMaskControl(*this, m_nMask, [this, apply](int32_t value) {
    // Stored first, because the visibility, the occlusion flags, the face data and the filter
    // below are all worked out from m_nMask.
    m_nMask = value;
    apply();
    UpdateShelterFlags();
    RefreshRequireData();
    m_bIsInit = InitBlendFilter();
  });
  AddMakeupFaceParsingFormControl(*this, m_nFaceParsingMaskType, [this](int32_t value) {
    // The type changes the declared face data and the filter but not the occlusion flags, which do
    // not depend on it.
    m_nFaceParsingMaskType = value;
    RefreshRequireData();
    m_bIsInit = InitBlendFilter();
  });
  shown->side = AddMakeupComboControl(*this, "部位选项", nullptr, {{0, "左眼睛"}, {1, "右眼睛"}}, 0,
                                      [shown, apply](int32_t value) {
                                        // Must be set before the visibility is applied, which
                                        // reads it to pick the trio.
                                        shown->chosenSide = value;
                                        apply();
                                      });
  // Builds path, rectangle and occlusion list for the left eye, then for the right. The handlers
  // hold their own shared pointer to the record, which keeps it alive for as long as the controls
  // exist.
  for (const bool left : {true, false}) {
    std::shared_ptr<FaceMaterialInfo> material = left ? m_pLeftMaterialInfo : m_pRightMaterialInfo;
    const std::size_t first = left ? 0 : 3;
    shown->trios[first] = AddBrightEyePath(
        *this, "素材路径", material == nullptr ? std::string() : material->m_strPath,
        [this, material](const std::string& path) {
          if (material == nullptr) return;
          material->UpdatePath(path);
          m_bIsInit = material->m_bIsInit;
        });
    // Without a record the control starts from a rectangle of 1000 by 1500 at the origin, and its
    // handler then does nothing.
    const LVCore::Rect_<int> rect =
        material == nullptr ? LVCore::Rect_<int>(0, 0, 1000, 1500) : material->m_orgRoiRect;
    shown->trios[first + 1] =
        AddBrightEyeRoiRect(*this, "素材Roi框", rect, [this, material](const float* v) {
          if (material == nullptr) return;
          material->UpdateRoiRect(v[0], v[1], v[2], v[3]);
          m_bIsInit = material->m_bIsInit;
        });
    ParamSelectItemControl* shelter = AddMakeupShelterControl(
        *this, left ? m_vecLeftShelterList : m_vecRightShelterList,
        [this, left](const std::vector<int32_t>& parts) {
          (left ? m_vecLeftShelterList : m_vecRightShelterList) = parts;
          UpdateShelterFlags();
        });
    // Both lists come from the same helper, so each gets a key of its own to be told apart.
    shelter->SetKeyName(left ? "LeftShelterType" : "RightShelterType");
    shown->trios[first + 2] = shelter;
  }
  shown->version = AddPupilModelVersionControl(*this, m_nModelVersion, [this](int32_t value) {
    m_nModelVersion = value;
    // The records' init flags are read only after the new types have been passed on to them.
    ApplyMaterialTypes();
    m_bIsInit = m_pLeftMaterialInfo != nullptr && m_pRightMaterialInfo != nullptr &&
                m_pLeftMaterialInfo->m_bIsInit && m_pRightMaterialInfo->m_bIsInit;
  });
  shown->save = AddMakeupSaveOrgDataControl(*this, m_bSaveOrgData,
                                            [this](bool value) { m_bSaveOrgData = value; });
  AddMakeupOpacityControl(*this, m_fOpacity, [this](float value) { m_fOpacity = value; });
  shown->force = AddBrightEyeBool(*this, "强制使用遮挡", nullptr, m_bForceUseShelter,
                                  [this](bool value) {
                                    m_bForceUseShelter = value;
                                    UpdateShelterFlags();
                                  });
  // As created: the side choice, the left trio and the version with the eye opening only.
  const bool opening = m_nMask == 0;
  shown->side->SetVisible(opening);
  shown->version->SetVisible(opening);
  // The chosen side starts at 0, so the left eye's trio is the one to show at first.
  for (std::size_t i = 0; i < shown->trios.size(); ++i) {
    shown->trios[i]->SetVisible(opening && i < 3);
  }
  EffectBaseCell::GenerateParamControls();
}

}  // namespace EffectEngine
