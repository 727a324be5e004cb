/*
 * Prepares the textures of both eyes and the buffers that place them on a face. Initialize takes
 * the eye rectangles from the face template, builds a mesh for each and loads the images, cut to
 * those rectangles where needed. The Set calls for paths, rectangles, version and grid flag work
 * only before that, the Update calls only after it; a failed update drops the initialised flag and
 * so opens the Set calls again. For drawing, SetGridMeshInfo supplies the material side and
 * SetFaceVertexBuffer the face side, either from the eye grids or from the rectangle meshes.
 */
#include "effect/brighten/EyeMaterialInfo.h"

#include <algorithm>
#include <cmath>
#include <limits>

#include "config/log/Log.h"
#include "service/core/Face2DService.h"
#include "service/core/GlobalStateService.h"
#include "service/core/ServiceContext.h"
#include "service/face/EyeMeshInfo.h"
#include "service/face/Face2DInfo.h"
#include "service/face/ModelFace2D.h"
#include "service/face/WholeFaceRoiMeshBufferInfo.h"
#include "service/gl/GLResourceService.h"
#include "service/gl/GLTexture.h"

namespace EffectEngine {

namespace {

// The template's eye rectangles: normal left and right, symmetric left and right.
constexpr int kNormalEyeRegion[2] = {5, 6};
constexpr int kSymEyeRegion[2] = {7, 8};

// Dense points whose extent is an eye's box on the frame; 55 belongs to both.
constexpr int kLeftEyeBoxPoints[12] = {0, 5, 6, 7, 8, 9, 55, 172, 173, 174, 175, 176};
// EyeBox takes arrays of exactly twelve indices, so adding a point means changing its parameter
// and both lists together.
constexpr int kRightEyeBoxPoints[12] = {10, 15, 16, 17, 18, 19, 55, 192, 193, 194, 195, 196};

// Toward zero, held to the int range so that no value a tuning control passes is an
// undefined conversion (NaN gives 0).
int32_t TruncatedSide(float value) {
  if (std::isnan(value)) return 0;
  // The bound is 2^31, which a float holds exactly; the largest int does not fit a float and would
  // round up to this same value. The next smaller float, 2147483520, converts safely below.
  if (value >= 2147483648.0f) return std::numeric_limits<int32_t>::max();
  if (value <= -2147483648.0f) return std::numeric_limits<int32_t>::min();
  // 12.9 becomes 12 and -0.5 becomes 0.
  return static_cast<int32_t>(value);
}

// Reads four floats in the order x, y, width, height.
LVCore::Rect_<int> TruncatedRect(const float rect[4]) {
  return LVCore::Rect_<int>(TruncatedSide(rect[0]), TruncatedSide(rect[1]),
                            TruncatedSide(rect[2]), TruncatedSide(rect[3]));
}

ServiceEngine::Face2DService* FaceServiceOf(ServiceEngine::ServiceContext* context) {
  return context == nullptr ? nullptr : context->GetFace2DService();
}

ServiceEngine::GLResourceService* ResourcesOf(ServiceEngine::ServiceContext* context) {
  return context == nullptr ? nullptr : context->GetGLResourceService();
}

// The index is not checked here; it has to come from the region tables above.
LVCore::Rect_<int> RegionOf(const ServiceEngine::ModelFace2D& model, int index) {
  const ServiceEngine::ModelFace2D::RegionRect& r = model.m_aRegionRects[index];
  return LVCore::Rect_<int>(r.x, r.y, r.width, r.height);
}

// Whether `org` holds `refined` as the pool can cut it; `crop` tells whether a cut is needed.
// The cut needs the org ROI at the image origin, so one elsewhere is refused like one that
// is too small.
bool CheckEyeRoi(const LVCore::Rect_<int>& org, const LVCore::Rect_<int>& refined, bool& crop) {
  crop = false;
  if (org.x > refined.x || org.y > refined.y || org.width < refined.width ||
      org.height < refined.height) {
    return false;
  }
  // Equal rectangles need no cut and pass at any position. With org [0, 0, 512, 256] and refined
  // [100, 60, 120, 80] a cut is needed and accepted; org [10, 10, 400, 300] would need one too,
  // but is refused because it does not start at the origin.
  crop = org.x != refined.x || org.y != refined.y || org.width != refined.width ||
         org.height != refined.height;
  return !crop || (org.x == 0 && org.y == 0);
}

// Does not return null, even when the build fails; the caller has to ask IsBuilt.
std::shared_ptr<ServiceEngine::WholeFaceRoiMeshBufferInfo> BuildRoiMesh(
    ServiceEngine::GLResourceService* resources, ServiceEngine::ModelFace2D* model,
    uint8_t* meshData, const LVCore::Rect_<int>& roi) {
  auto mesh = std::make_shared<ServiceEngine::WholeFaceRoiMeshBufferInfo>(resources);
  const LVCore::Rect_<float> area(static_cast<float>(roi.x), static_cast<float>(roi.y),
                                  static_cast<float>(roi.width), static_cast<float>(roi.height));
  mesh->Build(model, area, meshData, false, ServiceEngine::WholeFaceRoiMeshBufferInfo::kWholeRect);
  return mesh;
}

void LoadEyeTexture(ServiceEngine::GLResourceService* resources, const std::string& path,
                    bool roiValid, bool crop, const LVCore::Rect_<int>& org,
                    const LVCore::Rect_<int>& refined,
                    std::shared_ptr<ServiceEngine::GLTexture>& texture) {
  // Without a path the texture held so far stays, which is null for an eye that has not had one.
  if (path.empty()) return;
  // A texture cut for another ROI would not match the mesh any more.
  if (!roiValid) {
    texture.reset();
    return;
  }
  if (resources == nullptr) {
    texture.reset();
    return;
  }
  // A valid ROI without a cut means both rectangles are equal, so the image is loaded whole.
  texture = crop ? resources->GenMaterialTextureAsSharedPtr(path, org, refined)
                 : resources->GenMaterialTextureAsSharedPtr(path, false);
}

bool HasTexture(const std::shared_ptr<ServiceEngine::GLTexture>& texture) {
  return texture != nullptr && texture->m_bIsValid;
}

LVCore::Rect_<float> EyeBox(const ServiceEngine::Face2DInfo* face, const int (&points)[12],
                            int width, int height) {
  // Positive sizes also keep the upper bounds below at 0 or more; std::clamp is undefined when the
  // upper bound is under the lower one.
  if (face == nullptr || width <= 0 || height <= 0 ||
      !face->IsValid(ServiceEngine::kFace2DDensePoints)) {
    return LVCore::Rect_<float>(0.0f, 0.0f, 0.0f, 0.0f);
  }
  // Starting from opposite infinities lets the first point set all four limits.
  float minX = std::numeric_limits<float>::infinity();
  float minY = minX;
  float maxX = -minX;
  float maxY = -minX;
  for (int index : points) {
    const LVCore::Vector2& p = face->m_aDensePoints[index];
    // One bad point voids the whole box. A NaN would lose the comparisons in std::min and
    // std::max, and the box would silently leave that point out.
    if (!std::isfinite(p.x) || !std::isfinite(p.y)) return LVCore::Rect_<float>(0, 0, 0, 0);
    minX = std::min(minX, p.x);
    maxX = std::max(maxX, p.x);
    minY = std::min(minY, p.y);
    maxY = std::max(maxY, p.y);
  }
  // std::round takes halves away from zero.
  const float right = static_cast<float>(width - 1);
  const float bottom = static_cast<float>(height - 1);
  // In a frame 720 wide, limits of -3.2 and 100.5 become 0 and 101, so the width is 101. It is the
  // distance between the edge pixels, not their count. A box wholly outside the frame shrinks to
  // zero size on its border.
  const float x0 = std::clamp(std::round(minX), 0.0f, right);
  const float x1 = std::clamp(std::round(maxX), 0.0f, right);
  const float y0 = std::clamp(std::round(minY), 0.0f, bottom);
  const float y1 = std::clamp(std::round(maxY), 0.0f, bottom);
  return LVCore::Rect_<float>(x0, y0, x1 - x0, y1 - y0);
}

}  // namespace

EyeMaterialInfo::EyeMaterialInfo() = default;

EyeMaterialInfo::~EyeMaterialInfo() = default;

// Ignored once initialised; UpdateMaterialPath takes over then. Returning the object lets the
// setters be chained in either case.
EyeMaterialInfo& EyeMaterialInfo::SetMaterialPath(const std::string& path, bool isLeft) {
  if (!m_bIsInit) (isLeft ? m_strLeftMaterialPath : m_strRightMaterialPath) = path;
  return *this;
}

// A null rectangle leaves the former one in place.
EyeMaterialInfo& EyeMaterialInfo::SetOrgRoiRect(const float rect[4], bool isLeft) {
  if (!m_bIsInit && rect != nullptr) {
    (isLeft ? m_LeftOrgRoiRect : m_RightOrgRoiRect) = TruncatedRect(rect);
  }
  return *this;
}

EyeMaterialInfo& EyeMaterialInfo::SetModelVersion(int32_t version) {
  if (!m_bIsInit) m_nModelVersion = version;
  return *this;
}

EyeMaterialInfo& EyeMaterialInfo::SetEnableEyeGridFlag(bool enable) {
  if (!m_bIsInit) m_bEnableEyeGrid = enable;
  return *this;
}

bool EyeMaterialInfo::Initialize() {
  if (m_bIsInit) return true;
  // Runs first because the meshes are built from the refined rectangles and the texture loading
  // needs the validity and cut flags. A refused ROI is not reported here; it surfaces as a
  // LoadMaterial failure, since that eye ends up without a texture.
  GetRefineRoiRect();
  if (!MeshInfoProcess()) {
    LV_LOGE(LV_TAG_SERVICE, "EyeMaterialInfo::%s::MeshInfoProcess return false", "Initialize");
    return false;
  }
  if (!LoadMaterial()) {
    LV_LOGE(LV_TAG_SERVICE, "EyeMaterialInfo::%s::LoadMaterial return false", "Initialize");
    return false;
  }
  m_bIsInit = true;
  return true;
}

void EyeMaterialInfo::UpdateMaterialPath(const std::string& path, bool isLeft) {
  if (!m_bIsInit || path.empty()) return;
  (isLeft ? m_strLeftMaterialPath : m_strRightMaterialPath) = path;
  // The rectangles and meshes do not depend on the path, so only the textures are loaded again,
  // for both eyes. On failure the flag drops and Initialize has to succeed before further updates
  // count.
  m_bIsInit = LoadMaterial();
}

void EyeMaterialInfo::UpdateOrgRoiRect(const float rect[4], bool isLeft) {
  if (!m_bIsInit || rect == nullptr) return;
  (isLeft ? m_LeftOrgRoiRect : m_RightOrgRoiRect) = TruncatedRect(rect);
  // A new source rectangle can change both whether it is accepted and whether the image must be
  // cut, so the textures have to be reloaded.
  RebuildAfterUpdate("UpdateOrgRoiRect");
}

void EyeMaterialInfo::UpdateModelVersion(int32_t version) {
  if (!m_bIsInit) return;
  m_nModelVersion = version;
  // The version selects the template rectangles, which affects meshes and cuts alike.
  RebuildAfterUpdate("UpdateModelVersion");
}

void EyeMaterialInfo::UpdateEnableEyeGridFlag(bool enable) {
  if (!m_bIsInit) return;
  m_bEnableEyeGrid = enable;
  // Switching the grid off needs the ROI meshes, which MeshInfoProcess does not build while it is
  // on.
  RebuildAfterUpdate("UpdateEnableEyeGridFlag");
}

// Repeats the steps of Initialize in the same order; `function` serves only to name the calling
// update in the log.
void EyeMaterialInfo::RebuildAfterUpdate(const char* function) {
  GetRefineRoiRect();
  if (!MeshInfoProcess()) {
    LV_LOGE(LV_TAG_SERVICE, "EyeMaterialInfo::%s::MeshInfoProcess return false", function);
    m_bIsInit = false;
    return;
  }
  if (!LoadMaterial()) {
    LV_LOGE(LV_TAG_SERVICE, "EyeMaterialInfo::%s::LoadMaterial return false", function);
    m_bIsInit = false;
  }
}

void EyeMaterialInfo::GetRefineRoiRect() {
  ServiceEngine::Face2DService* faces = FaceServiceOf(m_pServiceContextRef);
  const ServiceEngine::ModelFace2D* model =
      faces == nullptr ? nullptr : faces->m_pModelFace2D.get();
  if (model != nullptr) {
    // Version 1 takes regions 5 and 6, any other value 7 and 8. The grid paths are stricter and
    // accept just 1 and 2.
    const int* regions = m_nModelVersion == 1 ? kNormalEyeRegion : kSymEyeRegion;
    m_LeftRefineRoiRect = RegionOf(*model, regions[0]);
    m_RightRefineRoiRect = RegionOf(*model, regions[1]);
  }
  // Cleared before the model check, so that a missing model leaves both eyes invalid instead of
  // keeping the result of an earlier call.
  m_bLeftRoiValid = false;
  m_bLeftCrop = false;
  m_bRightRoiValid = false;
  m_bRightCrop = false;
  if (model == nullptr) {
    LV_LOGE(LV_TAG_SERVICE, "EyeMaterialInfo::%s:: face model is not available",
            "GetRefineRoiRect");
    return;
  }
  m_bLeftRoiValid = CheckEyeRoi(m_LeftOrgRoiRect, m_LeftRefineRoiRect, m_bLeftCrop);
  if (!m_bLeftRoiValid) {
    // CheckEyeRoi can refuse a rectangle with `crop` already true, when it does not start at the
    // origin; the reset keeps the cut flag tied to a valid ROI.
    m_bLeftCrop = false;
    LV_LOGE(LV_TAG_SERVICE, "EyeMaterialInfo::%s:: LeftOrgRoi = [%d, %d, %d, %d] is invalid!",
            "GetRefineRoiRect", m_LeftOrgRoiRect.x, m_LeftOrgRoiRect.y, m_LeftOrgRoiRect.width,
            m_LeftOrgRoiRect.height);
  }
  m_bRightRoiValid = CheckEyeRoi(m_RightOrgRoiRect, m_RightRefineRoiRect, m_bRightCrop);
  if (!m_bRightRoiValid) {
    m_bRightCrop = false;
    LV_LOGE(LV_TAG_SERVICE, "EyeMaterialInfo::%s:: RightOrgRoi = [%d, %d, %d, %d] is invalid!",
            "GetRefineRoiRect", m_RightOrgRoiRect.x, m_RightOrgRoiRect.y,
            m_RightOrgRoiRect.width, m_RightOrgRoiRect.height);
  }
}

bool EyeMaterialInfo::MeshInfoProcess() {
  // The eye grids come ready from the face service in SetGridMeshInfo, so there is nothing to
  // build.
  if (m_bEnableEyeGrid) return true;
  ServiceEngine::Face2DService* faces = FaceServiceOf(m_pServiceContextRef);
  ServiceEngine::GlobalStateService* state =
      m_pServiceContextRef == nullptr ? nullptr : m_pServiceContextRef->GetGlobalStateService();
  if (faces == nullptr || faces->m_pModelFace2D == nullptr || state == nullptr) return false;
  ServiceEngine::ModelFace2D* model = faces->m_pModelFace2D.get();
  // Set before both builds, on the model that the face service holds; the value stays there after
  // this call.
  model->m_nMode = m_nModelVersion;
  ServiceEngine::GLResourceService* resources = ResourcesOf(m_pServiceContextRef);
  m_pLeftRoiMeshBufferInfo =
      BuildRoiMesh(resources, model, state->GetScratchBlock(), m_LeftRefineRoiRect);
  m_pRightRoiMeshBufferInfo =
      BuildRoiMesh(resources, model, state->GetScratchBlock(), m_RightRefineRoiRect);
  // One failed eye fails the whole step, though both meshes have been replaced by then.
  return m_pLeftRoiMeshBufferInfo->IsBuilt() && m_pRightRoiMeshBufferInfo->IsBuilt();
}

bool EyeMaterialInfo::LoadMaterial() {
  ServiceEngine::GLResourceService* resources = ResourcesOf(m_pServiceContextRef);
  // Both eyes are loaded before the result is judged, so a failure on the left does not keep the
  // right one from being refreshed.
  LoadEyeTexture(resources, m_strLeftMaterialPath, m_bLeftRoiValid, m_bLeftCrop, m_LeftOrgRoiRect,
                 m_LeftRefineRoiRect, m_pLeftMaterialTexture);
  LoadEyeTexture(resources, m_strRightMaterialPath, m_bRightRoiValid, m_bRightCrop,
                 m_RightOrgRoiRect, m_RightRefineRoiRect, m_pRightMaterialTexture);
  return HasTexture(m_pLeftMaterialTexture) && HasTexture(m_pRightMaterialTexture);
}

bool EyeMaterialInfo::SetGridMeshInfo() {
  // Cleared first so that no pointer from an earlier call survives a failure. The buffers are
  // borrowed, so call this again after an update has rebuilt the meshes.
  m_pLeftMaterialVertexBuffer = nullptr;
  m_pLeftElementBuffer = nullptr;
  m_pRightMaterialVertexBuffer = nullptr;
  m_pRightElementBuffer = nullptr;
  if (m_bEnableEyeGrid) {
    // There is no eye grid for other versions, and the four pointers stay null.
    if (m_nModelVersion != 1 && m_nModelVersion != 2) return false;
    ServiceEngine::Face2DService* faces = FaceServiceOf(m_pServiceContextRef);
    if (faces == nullptr) return false;
    const bool sym = m_nModelVersion == 2;
    ServiceEngine::EyeMeshBufferInfo* left =
        sym ? faces->GetSymEyeMeshBuf(true) : faces->GetNormalEyeMeshBuf(true);
    ServiceEngine::EyeMeshBufferInfo* right =
        sym ? faces->GetSymEyeMeshBuf(false) : faces->GetNormalEyeMeshBuf(false);
    if (left != nullptr) {
      m_pLeftMaterialVertexBuffer = left->GetTexCoordBuffer();
      m_pLeftElementBuffer = left->GetIndexBuffer();
    }
    if (right != nullptr) {
      m_pRightMaterialVertexBuffer = right->GetTexCoordBuffer();
      m_pRightElementBuffer = right->GetIndexBuffer();
    }
  } else {
    // Outside grid mode the buffers come from the meshes MeshInfoProcess built for the refined
    // rectangles.
    if (m_pLeftRoiMeshBufferInfo != nullptr) {
      m_pLeftMaterialVertexBuffer = m_pLeftRoiMeshBufferInfo->GetVertexBuffer();
      m_pLeftElementBuffer = m_pLeftRoiMeshBufferInfo->GetElementBuffer();
    }
    if (m_pRightRoiMeshBufferInfo != nullptr) {
      m_pRightMaterialVertexBuffer = m_pRightRoiMeshBufferInfo->GetVertexBuffer();
      m_pRightElementBuffer = m_pRightRoiMeshBufferInfo->GetElementBuffer();
    }
  }
  // Drawing needs both eyes complete; on false some of the pointers may still be set, so go by the
  // result and not by a single pointer.
  return m_pLeftMaterialVertexBuffer != nullptr && m_pLeftElementBuffer != nullptr &&
         m_pRightMaterialVertexBuffer != nullptr && m_pRightElementBuffer != nullptr;
}

bool EyeMaterialInfo::UpdateEyeInfoObj(ServiceEngine::Face2DInfo* face) {
  if (face == nullptr) return false;
  if (m_bEnableEyeGrid) {
    if (m_nModelVersion == 2) {
      // Both results are stored before they are combined, because a direct && would skip the right
      // eye whenever the left one fails.
      const bool left = face->UpdateSymEyeInfoObj(true, false);
      const bool right = face->UpdateSymEyeInfoObj(false, false);
      return left && right;
    }
    if (m_nModelVersion == 1) {
      const bool left = face->UpdateNormalEyeInfoObj(true, false);
      const bool right = face->UpdateNormalEyeInfoObj(false, false);
      return left && right;
    }
    return false;
  }
  // The ROI meshes work on the dense points themselves, so nothing is updated here; the check is
  // that the points are valid and have a buffer.
  return face->GetDensePointBuffer() != nullptr &&
         face->IsValid(ServiceEngine::kFace2DDensePoints);
}

bool EyeMaterialInfo::SetFaceVertexBuffer(ServiceEngine::Face2DInfo* face) {
  // Cleared before the face is checked, so a null face cannot leave the previous face's buffers in
  // place.
  m_pLeftFaceVertexBuffer = nullptr;
  m_pRightFaceVertexBuffer = nullptr;
  if (face == nullptr) return false;
  if (m_bEnableEyeGrid) {
    if (m_nModelVersion != 1 && m_nModelVersion != 2) return false;
    const bool sym = m_nModelVersion == 2;
    ServiceEngine::EyePointInfo* left =
        sym ? face->GetSymEyePointInfo(true, false) : face->GetNormalEyePointInfo(true, false);
    ServiceEngine::EyePointInfo* right =
        sym ? face->GetSymEyePointInfo(false, false) : face->GetNormalEyePointInfo(false, false);
    // An eye without point info keeps its null pointer, which makes the final check fail.
    if (left != nullptr) m_pLeftFaceVertexBuffer = left->GetPositionBuffer();
    if (right != nullptr) m_pRightFaceVertexBuffer = right->GetPositionBuffer();
  } else {
    // Both eyes share the one dense point buffer; what tells them apart is the mesh buffers from
    // SetGridMeshInfo.
    m_pLeftFaceVertexBuffer = face->GetDensePointBuffer();
    m_pRightFaceVertexBuffer = face->GetDensePointBuffer();
  }
  return m_pLeftFaceVertexBuffer != nullptr && m_pRightFaceVertexBuffer != nullptr;
}

// Depends on the face and the frame size alone, so it works before Initialize and with any model
// version or grid setting.
LVCore::Rect_<float> EyeMaterialInfo::GetLeftEyeRect(const ServiceEngine::Face2DInfo* face,
                                                     int width, int height) const {
  return EyeBox(face, kLeftEyeBoxPoints, width, height);
}

LVCore::Rect_<float> EyeMaterialInfo::GetRightEyeRect(const ServiceEngine::Face2DInfo* face,
                                                      int width, int height) const {
  return EyeBox(face, kRightEyeBoxPoints, width, height);
}

}  // namespace EffectEngine
