/*
 * Prepares the meshes, material textures and mask choice of a blush layer and draws it onto the
 * detected faces, leaving the blend filter and the actual mesh draw to a derived class. Set-up
 * first cuts the material rectangle to the model face, because both the meshes and the textures
 * depend on the result. Flags derived from the mask choice steer the data declaration, the
 * per-frame check and the mask binding, so they have to be recomputed whenever that choice
 * changes. While rendering, degree, occlusion and opacity are multiplied into one weight per face,
 * and a face with too little weight is skipped. The tuning controls write the same fields through
 * their callbacks.
 */
#include "effect/makeup/EffectMakeupBlusherNormalBaseCell.h"

#include <array>
#include <utility>

#include "config/log/Log.h"
#include "effect/engine/CellConfigSupport.h"
#include "effect/engine/DegreeParam.h"
#include "effect/engine/ParamControl.h"
#include "effect/makeup/MakeupCellSupport.h"
#include "service/core/Face2DService.h"
#include "service/core/GlobalStateService.h"
#include "service/core/SegmentMaskService.h"
#include "service/core/ServiceContext.h"
#include "service/face/Face2DInfo.h"
#include "service/face/FaceParsingDataInfo.h"
#include "service/face/ModelFace2D.h"
#include "service/face/WholeFaceRoiMeshBufferInfo.h"
#include "service/filter/GLBaseFilter.h"
#include "service/gl/GLDoubleBuffer.h"
#include "service/gl/GLResourceService.h"
#include "service/gl/GLTexture.h"

namespace EffectEngine {

namespace {

constexpr const char* kClassName = "EffectMakeupBlusherNormalBaseCell";

// Mask channel of the mask choices 1 to 16: face skin is the red channel, the combinations
// are channel sums.
constexpr int32_t kMaskRegionCodes[16] = {0, 0, 1, 2, 3, 4, 5, 6, 7, 8, 9, 10, 11, 12, 13, 14};

// Folds a missing context into a missing service, so callers test one pointer. A non-null result
// therefore also proves that the context is non-null, which CheckData and RenderBlushFaces rely on
// when they use the context directly.
ServiceEngine::Face2DService* FacesOf(ServiceEngine::ServiceContext* context) {
  return context == nullptr ? nullptr : context->GetFace2DService();
}

}  // namespace

EffectMakeupBlusherNormalBaseCell::EffectMakeupBlusherNormalBaseCell() = default;

EffectMakeupBlusherNormalBaseCell::~EffectMakeupBlusherNormalBaseCell() = default;

// Leaves the mask and occlusion flags untouched, since they depend on several keys at once. The
// derived read has to call UpdateSwitchState once this has returned.
void EffectMakeupBlusherNormalBaseCell::Read(const LVCore::lv_json& json,
                                             const std::string& directory) {
  EffectBaseCell::Read(json, directory);
  ReadMakeupPaths(json, directory, m_vecPaths);
  ReadMakeupRoiRect(json, kClassName, m_orgRoiRect);
  ReadJsonInt(json, "ModelVersion", m_nModelVersion);
  ReadMakeupOpacity(json, m_fOpacity);
  const LVCore::lv_json* typeOpt = LVCore::JsonFind(json, "TypeOpt");
  // "TypeOpt" is optional: without it the mask, mesh, form and occlusion members keep the values
  // they already hold.
  if (typeOpt == nullptr) return;
  ReadMakeupShelterList(*typeOpt, m_vecShelterList);
  ReadJsonInt(*typeOpt, "Mask", m_nMaskOption);
  ReadJsonInt(*typeOpt, "Mesh", m_nMeshType);
  ReadJsonInt(*typeOpt, "FaceParsingMaskType", m_nFaceParsingMaskType);
  ReadJsonBool(*typeOpt, "ForceUseShelter", m_bForceUseShelter);
}

void EffectMakeupBlusherNormalBaseCell::Write(LVCore::lv_json& json,
                                              const std::string& outputDirectory) {
  if (!m_bEnable) return;
  WriteMakeupMaterials(m_vecPaths, m_vecMaterialTextures, m_bSaveOrgData, json,
                       outputDirectory);
  // The rectangle follows the same flag that is passed to WriteMakeupMaterials above. With the
  // flag off the exported rectangle is the one cut to the model face, not the one that was read.
  json["RoiRect"] = MakeupRoiRectJson(m_bSaveOrgData ? m_orgRoiRect : m_refineRoiRect);
  json["ModelVersion"] = m_nModelVersion;
  json["Opacity"] = MakeupOpacityJson(m_fOpacity);
  LVCore::lv_json typeOpt = LVCore::lv_json::object();
  WriteMakeupShelterList(m_vecShelterList, typeOpt);
  typeOpt["Mask"] = m_nMaskOption;
  typeOpt["Mesh"] = m_nMeshType;
  typeOpt["FaceParsingMaskType"] = m_nFaceParsingMaskType;
  typeOpt["ForceUseShelter"] = m_bForceUseShelter;
  json["TypeOpt"] = std::move(typeOpt);
  EffectBaseCell::Write(json, outputDirectory);
}

void EffectMakeupBlusherNormalBaseCell::Dump() { DumpMakeupCell(*this, m_strType); }

// At most one of the two mask flags ends up set, and a choice outside 1 to 16 sets neither.
// Occlusion needs a non-empty list and gives way to a face-parsing mask unless it is forced. For
// example, choice 5 with a filled list gives face parsing without occlusion, and the force flag
// turns both on; choice 1 with the same list uses occlusion either way.
void EffectMakeupBlusherNormalBaseCell::UpdateSwitchState() {
  m_bUseSkinMask = false;
  m_bUseFaceParsingMask = false;
  if (m_nMaskOption == 1) {
    m_bUseSkinMask = true;
  } else if (m_nMaskOption >= 2 && m_nMaskOption <= 16) {
    m_bUseFaceParsingMask = true;
  }
  m_bUseShelter = !m_vecShelterList.empty() && (m_bForceUseShelter || !m_bUseFaceParsingMask);
}

// Has to run before BuildMeshBuffers and LoadMaterial, which read the refined rectangle;
// LoadMaterial also reads the flag set here.
void EffectMakeupBlusherNormalBaseCell::GetRefineRoiRect() {
  m_bNeedRefineRoi = RefineMakeupRoi(m_orgRoiRect, FacesOf(m_pServiceContextRef), m_refineRoiRect);
}

// Builds one mesh over the refined rectangle, for the whole of it or for the half asked for. Null
// means that a service or the model face is missing or that the build failed, so a caller never
// receives a partly built mesh.
std::shared_ptr<ServiceEngine::WholeFaceRoiMeshBufferInfo>
EffectMakeupBlusherNormalBaseCell::BuildMeshBuffer(int half) {
  ServiceEngine::Face2DService* faces = FacesOf(m_pServiceContextRef);
  ServiceEngine::GlobalStateService* state =
      m_pServiceContextRef == nullptr ? nullptr : m_pServiceContextRef->GetGlobalStateService();
  if (faces == nullptr || faces->m_pModelFace2D == nullptr || state == nullptr) return nullptr;
  auto mesh = std::make_shared<ServiceEngine::WholeFaceRoiMeshBufferInfo>(
      m_pServiceContextRef->GetGLResourceService());
  // The model face is shared by every cell: each build says which version it means.
  faces->m_pModelFace2D->m_nMode = m_nModelVersion;
  const LVCore::Rect_<float> roi(
      static_cast<float>(m_refineRoiRect.x), static_cast<float>(m_refineRoiRect.y),
      static_cast<float>(m_refineRoiRect.width), static_cast<float>(m_refineRoiRect.height));
  if (!mesh->Build(faces->m_pModelFace2D.get(), roi, state->GetScratchBlock(), false, half)) {
    return nullptr;
  }
  return mesh;
}

// The front mesh is built for whatever mesh type is set, as the fallback for faces that are not
// turned to a side. Side meshes are built for type 1 only; after a change to another type the old
// ones may stay in their members, but SelectMeshBuffer no longer returns them.
void EffectMakeupBlusherNormalBaseCell::BuildMeshBuffers() {
  m_bIsMeshValid = false;
  m_pFrontMeshBuf = BuildMeshBuffer(ServiceEngine::WholeFaceRoiMeshBufferInfo::kWholeRect);
  bool valid = false;
  switch (m_nMeshType) {
    case 0:
    case 2:
      valid = m_pFrontMeshBuf != nullptr;
      break;
    case 1:
      m_pLeftMeshBuf = BuildMeshBuffer(ServiceEngine::WholeFaceRoiMeshBufferInfo::kRightHalf);
      m_pRightMeshBuf = BuildMeshBuffer(ServiceEngine::WholeFaceRoiMeshBufferInfo::kLeftHalf);
      valid = m_pFrontMeshBuf != nullptr && m_pLeftMeshBuf != nullptr &&
              m_pRightMeshBuf != nullptr;
      break;
    // An unknown mesh type leaves the result false even though the front mesh may exist, which
    // keeps InitializeBlush from succeeding.
    default:
      break;
  }
  m_bIsMeshValid = valid;
}

// Type 1 uses the side meshes for face sides 2 and 3 and the front mesh for any other side value.
// Type 2 draws side 1 alone, so a turned face gets null and RenderBlushFaces passes over it. The
// result can also be null when the chosen mesh was not built.
std::shared_ptr<ServiceEngine::WholeFaceRoiMeshBufferInfo>
EffectMakeupBlusherNormalBaseCell::SelectMeshBuffer(ServiceEngine::Face2DInfo* face) const {
  if (face == nullptr) return nullptr;
  const int32_t side = face->GetFaceSide();
  switch (m_nMeshType) {
    case 0:
      return m_pFrontMeshBuf;
    case 1:
      if (side == 2) return m_pLeftMeshBuf;
      if (side == 3) return m_pRightMeshBuf;
      return m_pFrontMeshBuf;
    case 2:
      return side == 1 ? m_pFrontMeshBuf : nullptr;
    default:
      return nullptr;
  }
}

bool EffectMakeupBlusherNormalBaseCell::LoadMaterial() {
  return LoadMakeupMaterials(
      m_pServiceContextRef == nullptr ? nullptr : m_pServiceContextRef->GetGLResourceService(),
      m_vecPaths, m_bNeedRefineRoi, m_orgRoiRect, m_refineRoiRect, m_vecMaterialTextures);
}

// The table is indexed by the choice minus one. Choices 1 and 2 both give 0, the red channel, and
// from 2 upwards the code is the choice minus two: 3 gives 1 and 16 gives 14. The range test keeps
// the index inside the 16 entries.
int32_t EffectMakeupBlusherNormalBaseCell::GetMaskRegionCode() const {
  if (m_nMaskOption < 1 || m_nMaskOption > 16) return -1;
  return kMaskRegionCodes[m_nMaskOption - 1];
}

float EffectMakeupBlusherNormalBaseCell::GetShelterFactor(int32_t faceId) const {
  const ServiceEngine::Face2DService* faces = FacesOf(m_pServiceContextRef);
  // 1 is the neutral factor, so without the service the strength stays as it was.
  if (faces == nullptr) return 1.0f;
  return MakeupShelterFactor(*faces, faceId, m_vecShelterList);
}

// Runs for each frame because the faces and masks come from services whose content changes. The
// mask flags exclude each other, so no more than one mask is examined, and without a mask the
// presence of a face is enough.
bool EffectMakeupBlusherNormalBaseCell::CheckData() {
  ServiceEngine::Face2DService* faces = FacesOf(m_pServiceContextRef);
  if (faces == nullptr || faces->m_nFaceCount <= 0) return false;
  if (m_bUseSkinMask) {
    const ServiceEngine::SegmentMaskService* masks = m_pServiceContextRef->GetSegmentMaskService();
    const ServiceEngine::GLTexture* skin = masks == nullptr ? nullptr : masks->GetTexture(0);
    if (skin != nullptr && skin->m_bIsValid) return true;
    LV_LOGE(LV_TAG_EFFECT, "%s::%s::SkinMask Texture is invalid!", kClassName, "CheckData");
    return false;
  }
  if (m_bUseFaceParsingMask) {
    return CheckMakeupFaceParsing(*faces, m_nFaceParsingMaskType, kClassName);
  }
  return true;
}

// Reads the flags, so UpdateSwitchState must have run for the current mask choice. A face-parsing
// form of 2 asks for index 11, for example, while a form outside 0 to 2 adds no mask index.
void EffectMakeupBlusherNormalBaseCell::DeclareRequireData() {
  EffectBaseCell::DeclareRequireData();
  AddUniqueIndex(0);
  AddUniqueIndex(1);
  AddUniqueIndex(2);
  if (m_bUseSkinMask) {
    AddUniqueIndex(19);
  } else if (m_bUseFaceParsingMask && m_nFaceParsingMaskType >= 0 &&
             m_nFaceParsingMaskType <= 2) {
    AddUniqueIndex(9 + m_nFaceParsingMaskType);
  }
}

// Returns at once when already initialised. After a failure m_bIsInit stays false, so the next
// call goes through all the steps again.
bool EffectMakeupBlusherNormalBaseCell::InitializeBlush() {
  if (m_bIsInit) return true;
  GetRefineRoiRect();
  BuildMeshBuffers();
  LoadMaterial();
  // The tests stop at the first failure, so InitFilter is not called without a degree parameter.
  // It does run before the mesh and texture tests, so a filter may exist although initialisation
  // failed.
  m_bIsInit = m_pDegreeParam != nullptr && InitFilter() && m_bIsMeshValid &&
              !m_vecMaterialTextures.empty();
  return m_bIsInit;
}

bool EffectMakeupBlusherNormalBaseCell::ShouldRender(ServiceEngine::GLDoubleBuffer* target) {
  // CheckData comes last because it can log an error: a cell that is uninitialised or has no
  // active degree then does not report a missing mask on every frame.
  return target != nullptr && m_bIsInit && HasActiveDegree() && CheckData();
}

void EffectMakeupBlusherNormalBaseCell::RenderBlushFaces(ServiceEngine::GLDoubleBuffer& target,
                                                         const BlushDraw& draw) {
  ServiceEngine::Face2DService* faces = FacesOf(m_pServiceContextRef);
  if (faces == nullptr || draw.filter == nullptr) return;
  ServiceEngine::FaceParsingDataInfo* parsing = faces->m_pFaceParsingDataInfo.get();
  // The skin mask and the all-in-one face-parsing mask (form 0) cover the whole frame, so they are
  // bound once before the loop. Forms 1 and 2 have one texture per face and are bound inside it.
  if (m_bUseSkinMask) {
    const ServiceEngine::SegmentMaskService* masks = m_pServiceContextRef->GetSegmentMaskService();
    draw.filter->BindMask(masks == nullptr ? nullptr : masks->GetTexture(0), draw.maskSlot);
  } else if (m_bUseFaceParsingMask && m_nFaceParsingMaskType == 0) {
    draw.filter->BindMask(parsing == nullptr ? nullptr : parsing->GetAllInOneNormalTexture(),
                          draw.maskSlot);
  }
  const int32_t count = faces->m_nFaceCount;
  for (int32_t i = 0; i < count; ++i) {
    ServiceEngine::Face2DInfo* face = faces->GetFace2DInfo(i);
    if (face == nullptr || m_pDegreeParam == nullptr) continue;
    // The factors multiply: a degree of 0.8, an occlusion factor of 0.5 and an opacity of 0.5 give
    // a weight of 0.2.
    float strength = m_pDegreeParam->GetFaceDegree(face);
    if (m_bUseShelter) strength *= GetShelterFactor(face->m_nFaceId);
    const float weight = m_fOpacity * strength;
    // Written as a negated comparison so that a NaN weight is skipped too; a plain "less than"
    // test would let it through.
    if (!(weight >= kMakeupMinStrength)) continue;
    const std::shared_ptr<ServiceEngine::WholeFaceRoiMeshBufferInfo> mesh = SelectMeshBuffer(face);
    // The dense points are refreshed only for a face that has a mesh and enough weight. A failed
    // refresh skips the face, since its mesh would otherwise be drawn from points that do not
    // belong to this frame.
    if (mesh == nullptr || !face->UpdateDensePoints()) continue;
    if (m_bUseFaceParsingMask && m_nFaceParsingMaskType == 1) {
      draw.filter->BindMask(parsing == nullptr ? nullptr
                                               : parsing->GetIsolateNormalTexture(face->m_nFaceId),
                            draw.maskSlot);
    } else if (m_bUseFaceParsingMask && m_nFaceParsingMaskType == 2) {
      draw.filter->BindMask(
          parsing == nullptr ? nullptr : parsing->GetNoWarpTexture(face->m_nFaceId),
          draw.maskSlot);
      // The unwarped mask needs a matrix that belongs to this face, so it is copied before the
      // draw. A filter without a matrix passes null and skips the copy; otherwise the target must
      // have room for all nine values.
      if (draw.maskMatrix != nullptr && parsing != nullptr) {
        const ServiceEngine::FaceParsingDataInfo::Matrix3 matrix =
            parsing->GetMatrix(face->m_nFaceId);
        for (std::size_t k = 0; k < matrix.size(); ++k) draw.maskMatrix[k] = matrix[k];
      }
    }
    const LVCore::Rect_<float> region = mesh->GetRoiRect(face);
    // Set again for each face, because the one filter is shared by the whole loop and would keep
    // the previous face's weight.
    if (draw.setStrength) draw.setStrength(weight);
    DrawMakeupFace(*draw.filter, target, region, [&]() {
      if (draw.drawMesh) draw.drawMesh(*face, *mesh);
    });
  }
}

// The callers update the choice, and the flags where they depend on it, before this runs. Old
// requests are withdrawn before the index list is declared anew, and the filter is rebuilt because
// its class depends on the mask.
void EffectMakeupBlusherNormalBaseCell::RefreshMaskOptions() {
  UnregisterRequireData();
  DeclareRequireData();
  RegisterRequireData();
  RebuildFilter();
}

void EffectMakeupBlusherNormalBaseCell::GenerateParamControls() {
  if (!m_vecPaths.empty()) {
    // The rectangle, save and version controls belong to the first material: the path list
    // shows them only while it is selected.
    auto firstOnly = std::make_shared<std::array<ParamControlBase*, 3>>();
    // The callback shares ownership of the array, which outlives this function, and sees the
    // controls stored in it below. The entries start as null, hence the test before each use.
    AddMakeupPathListControl(*this, m_vecPaths,
                             [this, firstOnly](int32_t index, const std::string& path) {
                               m_vecPaths[static_cast<std::size_t>(index)] = path;
                               m_bIsInit = LoadMaterial();
                               for (ParamControlBase* control : *firstOnly) {
                                 if (control != nullptr) control->SetVisible(index == 0);
                               }
                             });
    (*firstOnly)[0] =
        AddMakeupRoiRectControl(*this, m_orgRoiRect, [this](const LVCore::Rect_<int>& rect) {
          m_orgRoiRect = rect;
          GetRefineRoiRect();
          m_bIsInit = LoadMaterial();
        });
    (*firstOnly)[1] = AddMakeupSaveOrgDataControl(
        *this, m_bSaveOrgData, [this](bool value) { m_bSaveOrgData = value; });
    (*firstOnly)[2] = AddMakeupComboControl(
        *this, "模特图版本", nullptr, {{1, "Ver01-原始模特图"}, {2, "Ver02-左右对称"}},
        m_nModelVersion, [this](int32_t value) {
          m_nModelVersion = value;
          BuildMeshBuffers();
          m_bIsInit = m_bIsMeshValid;
        });
  }
  // RenderBlushFaces reads the opacity on every frame, so storing the new value is enough.
  AddMakeupOpacityControl(*this, m_fOpacity, [this](float value) { m_fOpacity = value; });
  AddMakeupComboControl(*this, "网格类型", "MeshType",
                        {{0, "通用(正/侧脸使用同一组网格)"},
                         {1, "支持侧脸(正/左侧/右侧脸使用各自网格)"},
                         {2, "只支持正脸"}},
                        m_nMeshType, [this](int32_t value) {
                          m_nMeshType = value;
                          // Types 0 and 2 build no side meshes, so a switch to type 1 has to build
                          // them before a turned face can be drawn.
                          BuildMeshBuffers();
                          m_bIsInit = m_bIsMeshValid;
                        });
  // The list affects only the strength computed per face, so the flags are refreshed but the
  // filter and the declared data stay as they are.
  AddMakeupShelterControl(*this, m_vecShelterList, [this](const std::vector<int32_t>& parts) {
    m_vecShelterList = parts;
    UpdateSwitchState();
  });
  AddMakeupComboControl(*this, "蒙版选项", "MaskType",
                        {{0, "不需要"},
                         {1, "皮肤Mask"},
                         {2, "五官分割:面部皮肤"},
                         {3, "五官分割:眼睛区域"},
                         {4, "五官分割:眉毛区域"},
                         {5, "五官分割:嘴巴区域"},
                         {6, "五官分割:面部+眼睛"},
                         {7, "五官分割:面部+眉毛"},
                         {8, "五官分割:面部+嘴巴"},
                         {9, "五官分割:眼睛+眉毛"},
                         {10, "五官分割:眼睛+嘴巴"},
                         {11, "五官分割:眉毛+嘴巴"},
                         {12, "五官分割:面部+眼睛+眉毛"},
                         {13, "五官分割:面部+眼睛+嘴巴"},
                         {14, "五官分割:面部+眉毛+嘴巴"},
                         {15, "五官分割:眼睛+眉毛+嘴巴"},
                         {16, "五官分割:面部+眼睛+眉毛+嘴巴"}},
                        m_nMaskOption, [this](int32_t value) {
                          m_nMaskOption = value;
                          // The flags come first: RefreshMaskOptions declares the face data from
                          // them.
                          UpdateSwitchState();
                          RefreshMaskOptions();
                        });
  // The form does not enter the flags, so UpdateSwitchState is not needed here; the declared index
  // and the filter class do depend on it.
  AddMakeupFaceParsingFormControl(*this, m_nFaceParsingMaskType, [this](int32_t value) {
    m_nFaceParsingMaskType = value;
    RefreshMaskOptions();
  });
  EffectBaseCell::GenerateParamControls();
}

}  // namespace EffectEngine
