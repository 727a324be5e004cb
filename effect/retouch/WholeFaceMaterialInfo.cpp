/*
 * Keeps the texture, region and mesh choice needed to draw a template image onto faces, and reads,
 * writes and edits that setup for a cell. Initialize clips the ROI, builds the mesh from the
 * result, then loads the matching part of the image; the Reset methods repeat just the steps their
 * value affects and recompute m_bIsInit. The neck option switches the record over to the service's
 * face-and-neck mesh, where the ROI and its mesh play no part. For a face, CheckData comes before
 * the getters, since with the neck option it updates the point info they read.
 */
#include "effect/retouch/WholeFaceMaterialInfo.h"

#include <GLES3/gl32.h>

#include <algorithm>
#include <cmath>
#include <limits>
#include <utility>

#include "config/log/Log.h"
#include "effect/engine/CellConfigSupport.h"
#include "effect/engine/EffectBaseCell.h"
#include "effect/engine/ParamControl.h"
#include "service/core/Face2DService.h"
#include "service/core/FileManager.h"
#include "service/core/GlobalStateService.h"
#include "service/core/PathService.h"
#include "service/core/ServiceContext.h"
#include "service/face/Face2DInfo.h"
#include "service/face/FaceNeckMeshInfo.h"
#include "service/face/ModelFace2D.h"
#include "service/face/WholeFaceRoiMeshBufferInfo.h"
#include "service/gl/GLResourceService.h"
#include "service/gl/GLTexture.h"
#include "service/gl/GLUtils.h"
#include "service/image/Image.h"

namespace EffectEngine {

namespace {

// The template canvas the ROI is clipped to, in template pixels.
const LVCore::Rect_<int> kTemplateBounds(
    0, 0, static_cast<int>(ServiceEngine::ModelFace2D::kCanvasWidth),
    static_cast<int>(ServiceEngine::ModelFace2D::kCanvasHeight));

// Toward zero, and held to the int range so that no value a tuning control passes is an
// undefined conversion (NaN gives 0).
int TruncatedSide(float value) {
  // NaN fails both comparisons below and would otherwise reach the cast.
  if (std::isnan(value)) return 0;
  // 2147483648 is exact as a float, while the largest int is not, so the test is >=. The next
  // float below it, 2147483520, converts as it stands.
  if (value >= 2147483648.0f) return std::numeric_limits<int>::max();
  if (value <= -2147483648.0f) return std::numeric_limits<int>::min();
  return static_cast<int>(value);
}

LVCore::Rect_<int> TruncatedRect(float x, float y, float width, float height) {
  return LVCore::Rect_<int>(TruncatedSide(x), TruncatedSide(y), TruncatedSide(width),
                            TruncatedSide(height));
}

ServiceEngine::Face2DService* FaceServiceOf(ServiceEngine::ServiceContext* context) {
  return context == nullptr ? nullptr : context->GetFace2DService();
}

}  // namespace

WholeFaceMaterialInfo::WholeFaceMaterialInfo() = default;

WholeFaceMaterialInfo::~WholeFaceMaterialInfo() = default;

// The setters test m_bIsInit and only store, so their values take effect at the next Initialize.
// The Reset methods test m_bInitializeRun instead and rebuild at once.
void WholeFaceMaterialInfo::SetMaterialPath(const std::string& path) {
  if (!m_bIsInit) m_strMaterialPath = path;
}

void WholeFaceMaterialInfo::SetRoiRect(float x, float y, float width, float height) {
  if (!m_bIsInit) m_OrgRoiRect = TruncatedRect(x, y, width, height);
}

void WholeFaceMaterialInfo::SetModelVersion(int32_t version) {
  if (!m_bIsInit) m_nModelVersion = version;
}

void WholeFaceMaterialInfo::SetContainNeck(bool containNeck) {
  if (!m_bIsInit) m_bContainNeck = containNeck;
}

bool WholeFaceMaterialInfo::Initialize() {
  if (m_bIsInit) return true;
  // Set before the path check, so that the Reset methods are let through after a failed run as
  // well.
  m_bInitializeRun = true;
  if (m_strMaterialPath.empty()) {
    LV_LOGE(LV_TAG_EFFECT, "WholeFaceMaterialInfo::%s:: Material path is empty", "Initialize");
    return false;
  }
  m_bRoiClipped = false;
  // The order is fixed: the mesh is built from m_RefineRoiRect and the texture load also looks at
  // m_bRoiClipped, and both come from the clip. With the neck option m_bRoiClipped stays false, so
  // the whole image is loaded.
  if (!m_bContainNeck) ClipRoiRect();
  UpdateRoiMeshBuffer();
  UpdateMaterialTexture();
  m_bIsInit = ComputeIsInit();
  return m_bIsInit;
}

// m_RefineRoiRect starts as a copy of the configured ROI and is replaced only by a cut at least
// one pixel wide and high. A ROI wholly to the left of or above the canvas therefore stays as
// configured and is not marked clipped.
void WholeFaceMaterialInfo::ClipRoiRect() {
  m_bRoiClipped = false;
  m_RefineRoiRect = m_OrgRoiRect;
  const LVCore::Rect_<int>& roi = m_OrgRoiRect;
  const LVCore::Rect_<int>& bounds = kTemplateBounds;
  // 64-bit sums: a configured ROI is outside input.
  const int64_t right = static_cast<int64_t>(roi.x) + roi.width - 1;
  const int64_t bottom = static_cast<int64_t>(roi.y) + roi.height - 1;
  const int64_t boundsRight = static_cast<int64_t>(bounds.x) + bounds.width;
  const int64_t boundsBottom = static_cast<int64_t>(bounds.y) + bounds.height;
  if (roi.x >= bounds.x && roi.y >= bounds.y && right <= boundsRight && bottom <= boundsBottom) {
    return;
  }
  // right and bottom name the last pixel inside the ROI, so w and h are one less than the sides,
  // which is why 1 is added at the end. An x of -10 and a width of 100 give right = 89, x = 0 and
  // w = 89, so on a canvas wider than that the cut is 90 wide, pixels 0 to 89.
  const int64_t x = std::max(roi.x, bounds.x);
  const int64_t w = std::min(right, boundsRight) - x;
  if (w < 0) return;
  const int64_t y = std::max(roi.y, bounds.y);
  const int64_t h = std::min(bottom, boundsBottom) - y;
  if (h < 0) return;
  m_RefineRoiRect = LVCore::Rect_<int>(static_cast<int>(x), static_cast<int>(y),
                                       static_cast<int>(w + 1), static_cast<int>(h + 1));
  m_bRoiClipped = true;
}

// A fresh buffer info replaces the old one before the template is checked, so a mesh of an earlier
// ROI or version does not linger. Without the face template the new one is left unbuilt, and
// ComputeIsInit asks IsBuilt.
void WholeFaceMaterialInfo::UpdateRoiMeshBuffer() {
  if (m_bContainNeck) return;
  ServiceEngine::Face2DService* faces = FaceServiceOf(m_pServiceContextRef);
  ServiceEngine::GLResourceService* resources =
      m_pServiceContextRef == nullptr ? nullptr : m_pServiceContextRef->GetGLResourceService();
  m_pRoiMeshBufferInfo = std::make_shared<ServiceEngine::WholeFaceRoiMeshBufferInfo>(resources);
  ServiceEngine::GlobalStateService* state =
      m_pServiceContextRef == nullptr ? nullptr : m_pServiceContextRef->GetGlobalStateService();
  if (faces == nullptr || faces->m_pModelFace2D == nullptr || state == nullptr) {
    LV_LOGE(LV_TAG_EFFECT, "WholeFaceMaterialInfo::%s:: face template is not available",
            "UpdateRoiMeshBuffer");
    return;
  }
  // The template model belongs to the face service and is shared, so its mode has to be set right
  // before each Build; another record may have left its own version there.
  faces->m_pModelFace2D->m_nMode = m_nModelVersion;
  const LVCore::Rect_<float> roi(
      static_cast<float>(m_RefineRoiRect.x), static_cast<float>(m_RefineRoiRect.y),
      static_cast<float>(m_RefineRoiRect.width), static_cast<float>(m_RefineRoiRect.height));
  m_pRoiMeshBufferInfo->Build(faces->m_pModelFace2D.get(), roi, state->GetScratchBlock(), false,
                              ServiceEngine::WholeFaceRoiMeshBufferInfo::kWholeRect);
}

void WholeFaceMaterialInfo::UpdateMaterialTexture() {
  // The old texture goes first, so that a failed load leaves none rather than one of an earlier
  // path or ROI.
  m_pMaterialTexture.reset();
  ServiceEngine::GLResourceService* resources =
      m_pServiceContextRef == nullptr ? nullptr : m_pServiceContextRef->GetGLResourceService();
  if (resources == nullptr || m_strMaterialPath.empty()) return;
  // A clipped ROI hands over both rectangles, the one the whole image stands for and the part of
  // it to keep, so that the texture matches the mesh built from m_RefineRoiRect.
  m_pMaterialTexture = m_bRoiClipped
                           ? resources->GenMaterialTextureAsSharedPtr(m_strMaterialPath,
                                                                      m_OrgRoiRect, m_RefineRoiRect)
                           : resources->GenMaterialTextureAsSharedPtr(m_strMaterialPath, false);
}

// The rule behind m_bIsInit, applied after each rebuild. With the neck option the ROI mesh is not
// asked about, since one from before the switch may still be held.
bool WholeFaceMaterialInfo::ComputeIsInit() const {
  const bool hasTexture = m_pMaterialTexture != nullptr && m_pMaterialTexture->m_bIsValid;
  if (m_bContainNeck) return hasTexture;
  return hasTexture && m_pRoiMeshBufferInfo != nullptr && m_pRoiMeshBufferInfo->IsBuilt();
}

void WholeFaceMaterialInfo::ResetMaterialPath(const std::string& path) {
  if (!m_bInitializeRun || path.empty()) return;
  m_strMaterialPath = path;
  UpdateMaterialTexture();
  m_bIsInit = ComputeIsInit();
}

void WholeFaceMaterialInfo::ResetRoiRect(float x, float y, float width, float height) {
  if (!m_bInitializeRun || m_bContainNeck) return;
  m_OrgRoiRect = TruncatedRect(x, y, width, height);
  ClipRoiRect();
  UpdateRoiMeshBuffer();
  UpdateMaterialTexture();
  m_bIsInit = ComputeIsInit();
}

// The texture does not depend on the version. With the neck option nothing is rebuilt either,
// because the mesh getters pass m_nModelVersion to the face service on each call.
void WholeFaceMaterialInfo::ResetModelVersion(int32_t version) {
  if (!m_bInitializeRun) return;
  m_nModelVersion = version;
  if (!m_bContainNeck) UpdateRoiMeshBuffer();
  m_bIsInit = ComputeIsInit();
}

void WholeFaceMaterialInfo::ResetContainNeck(bool containNeck) {
  if (!m_bInitializeRun) return;
  // Cleared first, because ClipRoiRect, which works it out again, is skipped with the neck option,
  // and a leftover true would load only the cut part. The texture is reloaded below because the
  // two modes can need different parts of the image.
  m_bRoiClipped = false;
  m_bContainNeck = containNeck;
  if (!m_bContainNeck) ClipRoiRect();
  UpdateRoiMeshBuffer();
  UpdateMaterialTexture();
  m_bIsInit = ComputeIsInit();
}

// With the neck option this call has an effect: it has the face update the point info that
// GetFaceRoiRect and GetFaceVertexBuffer then fetch. Otherwise it only tests for the dense point
// buffer and its valid flag.
bool WholeFaceMaterialInfo::CheckData(ServiceEngine::Face2DInfo* face) const {
  if (face == nullptr) return false;
  if (m_bContainNeck) return face->UpdateFaceNeckPointInfo();
  return face->GetDensePointBuffer() != nullptr && face->IsValid(ServiceEngine::kFace2DDensePoints);
}

LVCore::Rect_<float> WholeFaceMaterialInfo::GetFaceRoiRect(ServiceEngine::Face2DInfo* face) const {
  if (face == nullptr) return LVCore::Rect_<float>();
  if (m_bContainNeck) {
    const ServiceEngine::FaceNeckPointInfo* neck = face->GetFaceNeckPointInfo();
    if (neck == nullptr) return LVCore::Rect_<float>();
    return LVCore::Rect_<float>(neck->m_aRoi[0], neck->m_aRoi[1], neck->m_aRoi[2], neck->m_aRoi[3]);
  }
  if (m_pRoiMeshBufferInfo == nullptr) return LVCore::Rect_<float>();
  return m_pRoiMeshBufferInfo->GetRoiRect(face);
}

ServiceEngine::GLVertexBufferObject* WholeFaceMaterialInfo::GetFaceVertexBuffer(
    ServiceEngine::Face2DInfo* face) const {
  if (face == nullptr) return nullptr;
  if (m_bContainNeck) {
    const ServiceEngine::FaceNeckPointInfo* neck = face->GetFaceNeckPointInfo();
    return neck == nullptr ? nullptr : neck->GetPositionBuffer();
  }
  return face->GetDensePointBuffer();
}

// Coordinates and indices must describe the same mesh, so this method and GetMaterialIndexBuffer
// branch alike: the service's neck mesh for the version, or this record's own ROI mesh.
ServiceEngine::GLVertexBufferObject* WholeFaceMaterialInfo::GetMaterialCoordBuffer() const {
  if (m_bContainNeck) {
    ServiceEngine::Face2DService* faces = FaceServiceOf(m_pServiceContextRef);
    ServiceEngine::FaceNeckMeshBufferInfo* neck =
        faces == nullptr ? nullptr : faces->GetFaceNeckMeshBuf(m_nModelVersion);
    return neck == nullptr ? nullptr : neck->GetTexCoordBuffer();
  }
  return m_pRoiMeshBufferInfo == nullptr ? nullptr : m_pRoiMeshBufferInfo->GetVertexBuffer();
}

ServiceEngine::GLElementBuffer* WholeFaceMaterialInfo::GetMaterialIndexBuffer() const {
  if (m_bContainNeck) {
    ServiceEngine::Face2DService* faces = FaceServiceOf(m_pServiceContextRef);
    ServiceEngine::FaceNeckMeshBufferInfo* neck =
        faces == nullptr ? nullptr : faces->GetFaceNeckMeshBuf(m_nModelVersion);
    return neck == nullptr ? nullptr : neck->GetIndexBuffer(0);
  }
  return m_pRoiMeshBufferInfo == nullptr ? nullptr : m_pRoiMeshBufferInfo->GetElementBuffer();
}

std::shared_ptr<WholeFaceMaterialInfo> ReadWholeFaceMaterial(const LVCore::lv_json& json,
                                                             const std::string& directory,
                                                             ServiceEngine::ServiceContext* context,
                                                             const WholeFaceMaterialForm& form) {
  const uint32_t keys = form.nKeys;
  auto material = std::make_shared<WholeFaceMaterialInfo>();
  material->SetServiceContext(context);
  if (const LVCore::lv_json* path = LVCore::JsonFind(json, form.szPathKey)) {
    // Joined without a separator, so the directory has to end in a slash.
    material->SetMaterialPath(directory + path->get<std::string>());
  }
  if (const LVCore::lv_json* roi = LVCore::JsonFind(json, "RoiRect")) {
    const LVCore::lv_json::array_t& values = roi->get_ref<const LVCore::lv_json::array_t&>();
    if (values.size() < 4) {
      LV_LOGW(LV_TAG_EFFECT,
              "WholeFaceMaterialInfo::%s:: RoiRect has %d values, 4 needed; the ROI is kept",
              "Read", static_cast<int>(values.size()));
    } else {
      // Each number is truncated toward zero; one beyond the int range is refused.
      int32_t sides[4];
      for (int i = 0; i < 4; ++i) sides[i] = LVCore::JsonToCheckedInt32(values.at(i), true);
      // The values pass through float on the way, which holds whole numbers exactly up to
      // 16777216.
      material->SetRoiRect(static_cast<float>(sides[0]), static_cast<float>(sides[1]),
                           static_cast<float>(sides[2]), static_cast<float>(sides[3]));
    }
  }
  // A key the form leaves out is not read even when the entry has it, and the member keeps its
  // default.
  if ((keys & kMaterialKeyModelVersion) != 0) {
    if (const LVCore::lv_json* version = LVCore::JsonFind(json, "ModelVersion")) {
      material->SetModelVersion(LVCore::JsonToCheckedInt32(*version));
    }
  }
  if ((keys & kMaterialKeyContainNeck) != 0) {
    if (const LVCore::lv_json* neck = LVCore::JsonFind(json, "ContainNeck")) {
      material->SetContainNeck(neck->get<bool>());
    }
  }
  return material;
}

// Image and rectangle go out as a pair. The source file goes with m_OrgRoiRect; the texture's
// pixels, already cut when the ROI was clipped, go with m_RefineRoiRect, so the two still match
// when they are read back.
void WriteWholeFaceMaterial(const WholeFaceMaterialInfo& material, LVCore::lv_json& json,
                            const std::string& outputDirectory, const WholeFaceMaterialForm& form) {
  const uint32_t keys = form.nKeys;
  const std::string name =
      ServiceEngine::FileManager::GetFileNameFromPath(material.m_strMaterialPath);
  json[form.szPathKey] = name;
  // The neck mesh uses the whole image, which has no clipped ROI: its file goes out as read.
  const bool keepOriginal = material.m_bSaveOrgData || material.m_bContainNeck;
  const bool hasTexture =
      material.m_pMaterialTexture != nullptr && material.m_pMaterialTexture->m_bIsValid;
  if (!outputDirectory.empty() && !name.empty()) {
    const std::string target =
        ServiceEngine::FileManager::WithTrailingSlash(outputDirectory) + name;
    if (keepOriginal) {
      const std::string source =
          ResolveMaterialFile(material.m_pServiceContextRef, material.m_strMaterialPath);
      if (!source.empty()) ServiceEngine::FileManager::CopyFile(source, target);
    } else if (hasTexture) {
      const ServiceEngine::GLTexture& texture = *material.m_pMaterialTexture;
      // The unique_ptr takes over the image that was read back; when that is null, no file is
      // saved. The read needs the texture's GL context to be current.
      std::unique_ptr<ServiceEngine::Image> pixels(ServiceEngine::GLUtils::ReadPixelFull(
          texture.m_nTextureId, GL_RGBA, texture.m_nWidth, texture.m_nHeight));
      if (pixels != nullptr) pixels->Save(target.c_str());
    }
  }
  if (keepOriginal || hasTexture || form.bRoiWithoutTexture) {
    const LVCore::Rect_<int>& roi =
        keepOriginal ? material.m_OrgRoiRect : material.m_RefineRoiRect;
    json["RoiRect"] = {roi.x, roi.y, roi.width, roi.height};
  }
  if ((keys & kMaterialKeyModelVersion) != 0) json["ModelVersion"] = material.m_nModelVersion;
  if ((keys & kMaterialKeyContainNeck) != 0) json["ContainNeck"] = material.m_bContainNeck;
}

void GenerateWholeFaceMaterialControls(EffectBaseCell& cell,
                                       const std::shared_ptr<WholeFaceMaterialInfo>& material,
                                       const WholeFaceMaterialForm& form,
                                       std::function<bool()> cellReady) {
  if (material == nullptr) return;
  const uint32_t keys = form.nKeys;
  EffectBaseCell* owner = &cell;
  // Has to run after a Reset, as it reads the flag that the Reset has just recomputed.
  const auto updateInit = [owner, material, cellReady]() {
    owner->m_bIsInit = material->m_bIsInit && (!cellReady || cellReady());
  };

  auto pathOwned = std::make_unique<ParamPathControl>();
  // The raw pointer stays valid after the move into the cell, since only the ownership moves, and
  // the callback that captures it is held by the control itself.
  ParamPathControl* path = pathOwned.get();
  path->SetLabel("素材路径");
  path->SetPath(material->m_strMaterialPath);
  path->SetDispatchFunction([material, path, updateInit]() {
    material->ResetMaterialPath(path->GetPath());
    updateInit();
  });
  cell.AddParamControl(std::move(pathOwned));

  auto roiOwned = std::make_unique<ParamRoiRectControl>();
  ParamRoiRectControl* roi = roiOwned.get();
  roi->SetLabel(form.szRoiLabel);
  // The configured ROI is shown, not the cut one, so that an edit starts from the values
  // ResetRoiRect takes.
  const float values[4] = {static_cast<float>(material->m_OrgRoiRect.x),
                           static_cast<float>(material->m_OrgRoiRect.y),
                           static_cast<float>(material->m_OrgRoiRect.width),
                           static_cast<float>(material->m_OrgRoiRect.height)};
  roi->SetDefaultValue(values, 4);
  roi->SetValue(values, 4);
  roi->SetChanged(false);
  roi->SetDispatchFunction([material, roi, updateInit]() {
    const float* v = roi->GetValue();
    material->ResetRoiRect(v[0], v[1], v[2], v[3]);
    updateInit();
  });
  cell.AddParamControl(std::move(roiOwned));

  if ((keys & kMaterialKeyContainNeck) != 0) {
    auto neckOwned = std::make_unique<ParamBoolControl>();
    ParamBoolControl* neck = neckOwned.get();
    neck->SetLabel(form.szNeckLabel);
    neck->SetKeyName("ContainNeck");
    neck->SetDefaultValue(material->m_bContainNeck);
    neck->SetValue(material->m_bContainNeck);
    neck->SetDispatchFunction([owner, material, neck, updateInit]() {
      material->ResetContainNeck(neck->GetValue());
      updateInit();
      // The neck mesh needs other face data, so the cell counts its data again.
      owner->UnregisterRequireData();
      // The list is declared anew only after the old registration is withdrawn, so that what is
      // released is what was taken; a disabled cell stays unregistered.
      owner->DeclareRequireData();
      if (owner->m_bEnable) owner->RegisterRequireData();
    });
    cell.AddParamControl(std::move(neckOwned));
  }

  if ((keys & kMaterialKeySaveOrgData) != 0) {
    auto saveOwned = std::make_unique<ParamBoolControl>();
    ParamBoolControl* save = saveOwned.get();
    save->SetLabel(form.szSaveLabel);
    save->SetKeyName("SaveOrgData");
    save->SetDefaultValue(material->m_bSaveOrgData);
    save->SetValue(material->m_bSaveOrgData);
    // The flag alters what WriteWholeFaceMaterial puts out but not whether the record can draw, so
    // updateInit is not run.
    save->SetDispatchFunction([material, save]() { material->m_bSaveOrgData = save->GetValue(); });
    cell.AddParamControl(std::move(saveOwned));
  }

  if ((keys & kMaterialKeyModelVersion) != 0) {
    auto versionOwned = std::make_unique<ParamComboBoxControl>();
    ParamComboBoxControl* version = versionOwned.get();
    version->SetLabel(form.szVersionLabel);
    if (form.szVersionKey != nullptr && *form.szVersionKey != '\0') {
      version->SetKeyName(form.szVersionKey);
    }
    // The item ids are the version numbers themselves and go straight into ResetModelVersion.
    version->AddItem(1, form.szVersionItems[0]);
    version->AddItem(2, form.szVersionItems[1]);
    version->SetDefaultValue(material->m_nModelVersion);
    version->SetDispatchFunction([material, version, updateInit]() {
      material->ResetModelVersion(version->GetCurrentValue());
      updateInit();
    });
    cell.AddParamControl(std::move(versionOwned));
  }
}

}  // namespace EffectEngine
