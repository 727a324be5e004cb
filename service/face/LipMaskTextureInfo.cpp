/*
 * Prepares per-frame lip mask textures on the GPU from face items, in two independent ways. The
 * first class composes the lips of all faces into one frame buffer: each item goes either through
 * an affine warp of its network mask or through a mesh warp of a built-in material. The second
 * keeps one uploaded mask and one matrix per face id and draws nothing. Both need the service
 * context set before Initialize, and both use a per-frame flag, cleared by Reset, that turns
 * repeated Update calls into early returns. MakeNormalisedInverse gives both the matrix from the
 * frame into the mask.
 */
#include "service/face/LipMaskTextureInfo.h"

#include <GLES3/gl32.h>

#include <algorithm>
#include <opencv2/core.hpp>
#include <set>

#include "config/log/Log.h"
#include "service/core/Face2DService.h"
#include "service/core/FaceDataObj.h"
#include "service/core/GlobalStateService.h"
#include "service/core/MakeIdPairKey.h"
#include "service/core/ServiceContext.h"
#include "service/face/Face2DInfo.h"
#include "service/face/FacePartPointInfo.h"
#include "service/face/ModelFace2D.h"
#include "service/face/WholeFaceRoiMeshBufferInfo.h"
#include "service/filter/GLAffineWarpFilter.h"
#include "service/filter/GLNormalWarpFilter.h"
#include "service/gl/GLFrameBufferObject.h"
#include "service/gl/GLResourceService.h"
#include "service/gl/GLTexture.h"

namespace ServiceEngine {

namespace {

// The two built-in lip materials: mouth closed, mouth open.
constexpr int32_t kMaterialId = 1166466556;
constexpr int32_t kMaterialClosedSubId = -269821819;
constexpr int32_t kMaterialOpenSubId = -1723710003;

// The template variant the lip materials are painted on.
constexpr int32_t kLipTemplateMode = 1;

// Passes a null context through as a null result, so callers have a single pointer to test whether
// the context or the service is absent.
GLResourceService* ResourcesOf(ServiceContext* context) {
  return context != nullptr ? context->GetGLResourceService() : nullptr;
}

Face2DService* FacesOf(ServiceContext* context) {
  return context != nullptr ? context->GetFace2DService() : nullptr;
}

// Fills just the slots that are still empty, so a repeated Initialize asks again for the material
// that failed and keeps the one it already has. Failure shows only as a slot left null, which the
// callers check.
void LoadMaterials(ServiceContext* context, std::shared_ptr<GLTexture>& closed,
                   std::shared_ptr<GLTexture>& open) {
  GLResourceService* resources = ResourcesOf(context);
  if (resources == nullptr) return;
  if (closed == nullptr) {
    closed = resources->GenMaterialTextureAsSharedPtr(
        MakeBuiltInResourceName(kMaterialId, kMaterialClosedSubId), false);
  }
  if (open == nullptr) {
    open = resources->GenMaterialTextureAsSharedPtr(
        MakeBuiltInResourceName(kMaterialId, kMaterialOpenSubId), false);
  }
}

// Returns null rather than a filter that failed to initialise, so a non-null filter member is
// ready to use and a null one is tried again at the next Initialize. The context has to be
// assigned before the filter's own Initialize runs.
template <typename Filter>
std::shared_ptr<Filter> MakeFilter(ServiceContext* context) {
  auto filter = std::make_shared<Filter>();
  filter->m_pServiceContextRef = context;
  if (!filter->Initialize()) return nullptr;
  // The owner binds the target itself.
  filter->m_bExternalFBO = true;
  return filter;
}

// The template mesh cut to the lip rectangle; null while the 2D face service has no template.
std::shared_ptr<WholeFaceRoiMeshBufferInfo> BuildLipRegionMesh(ServiceContext* context,
                                                               const LVCore::Rect_<float>& roi) {
  Face2DService* faces = FacesOf(context);
  ModelFace2D* model = faces != nullptr ? faces->m_pModelFace2D.get() : nullptr;
  GlobalStateService* state = context != nullptr ? context->GetGlobalStateService() : nullptr;
  uint8_t* scratch = state != nullptr ? state->GetScratchBlock() : nullptr;
  if (model == nullptr || scratch == nullptr) return nullptr;
  // The mode must be set before Build reads the template, so that the mesh matches the variant the
  // materials are painted on. It stays set on the face service's model after this function
  // returns.
  model->m_nMode = kLipTemplateMode;
  auto mesh = std::make_shared<WholeFaceRoiMeshBufferInfo>(ResourcesOf(context));
  if (!mesh->Build(model, roi, scratch, false, WholeFaceRoiMeshBufferInfo::kWholeRect)) {
    return nullptr;
  }
  return mesh;
}

// A mask the item can be drawn from: pixels and a positive size.
bool HasMouthMask(const FaceDataItem& item) {
  // Both classes rely on this check before touching the pixels or dividing by the size. A false
  // result sends the item to the material path in LipMaskTextureInfo and skips the upload in
  // LipMaskRoiTextureInfo.
  return item.m_bHasLipMask != 0 && item.m_pLipMaskData != nullptr && item.m_nLipMaskWidth > 0 &&
         item.m_nLipMaskHeight > 0;
}

}  // namespace

// Example: mapping {2, 0, 100, 0, 2, 50}, detection 400 x 200, region 50 x 25. The forward matrix
// has rows (0.005, 0, 0.25) and (0, 0.01, 0.25), its inverse (200, 0, -50) and (0, 100, -25), and
// dividing by 50 and 25 gives (4, 0, -1) and (0, 4, -1). Frame position 0.25, which is pixel 100
// across, lands on 0, the region's left edge, and 0.5 lands on 1, its right edge.
bool MakeNormalisedInverse(const float mapping[6], int32_t detectWidth, int32_t detectHeight,
                           int32_t regionWidth, int32_t regionHeight, float out[9]) {
  if (detectWidth < 1 || detectHeight < 1 || regionWidth < 1 || regionHeight < 1) return false;
  const float w = static_cast<float>(detectWidth);
  const float h = static_cast<float>(detectHeight);
  const cv::Matx33f forward(mapping[0] / w, mapping[1] / w, mapping[2] / w, mapping[3] / h,
                            mapping[4] / h, mapping[5] / h, 0.0f, 0.0f, 1.0f);
  cv::Matx33f inverse;
  // cv::invert with DECOMP_LU returns 0 for a singular matrix. Leaving here, before the first
  // write to out, keeps the caller's array as it was.
  if (cv::invert(forward, inverse, cv::DECOMP_LU) == 0.0) return false;
  for (int c = 0; c < 3; ++c) {
    out[c] = inverse(0, c) / static_cast<float>(regionWidth);
    out[3 + c] = inverse(1, c) / static_cast<float>(regionHeight);
  }
  // The inverse of an affine matrix is affine too, so the last row is written as constants, free
  // of rounding.
  out[6] = 0.0f;
  out[7] = 0.0f;
  out[8] = 1.0f;
  return true;
}

// ---- LipMaskTextureInfo ----------------------------------------------------------------------

LipMaskTextureInfo::LipMaskTextureInfo() = default;
LipMaskTextureInfo::~LipMaskTextureInfo() = default;

// Each part is made only while its pointer is null, so after a failed call the next one retries
// just what is missing. The region mesh does not count towards success: it depends on the face
// template, which may arrive later, and DrawMaterial builds it then.
bool LipMaskTextureInfo::Initialize() {
  if (m_pServiceContextRef == nullptr) {
    LV_LOGE(LV_TAG_SERVICE, "LipMaskTextureInfo::%s:: m_pServiceContextRef is nullptr!",
            "Initialize");
    return false;
  }
  if (m_bInit) return true;
  if (m_pAffineWarpFilter == nullptr) {
    m_pAffineWarpFilter = MakeFilter<GLAffineWarpFilter>(m_pServiceContextRef);
    if (m_pAffineWarpFilter != nullptr) {
      // The same colour Update clears to, so pixels the filter fills with its default colour look
      // like background.
      const float opaqueBlack[4] = {0.0f, 0.0f, 0.0f, 1.0f};
      std::copy(opaqueBlack, opaqueBlack + 4, m_pAffineWarpFilter->m_fDefaultColor);
    }
  }
  if (m_pRoiMeshBufferInfo == nullptr) {
    m_pRoiMeshBufferInfo =
        BuildLipRegionMesh(m_pServiceContextRef, {kRoiX, kRoiY, kRoiWidth, kRoiHeight});
  }
  LoadMaterials(m_pServiceContextRef, m_pMaterialClosed, m_pMaterialOpen);
  if (m_pNormalWarpFilter == nullptr) {
    m_pNormalWarpFilter = MakeFilter<GLNormalWarpFilter>(m_pServiceContextRef);
  }
  m_bMaterialReady =
      m_pMaterialClosed != nullptr && m_pMaterialOpen != nullptr && m_pNormalWarpFilter != nullptr;
  if (!m_bMaterialReady) {
    LV_LOGE(LV_TAG_SERVICE,
            "LipMaskTextureInfo::%s:: inner material or normal warp filter is nullptr!",
            "Initialize");
  }
  m_bInit = m_pAffineWarpFilter != nullptr && m_bMaterialReady;
  m_bRendered = false;
  return m_bInit;
}

// Needs a successful Initialize first. An unchanged size keeps the buffer and the drawn flag; a
// failed allocation leaves the pointer null, so the next call tries again even with the same size.
void LipMaskTextureInfo::SetSize(int32_t width, int32_t height) {
  if (!m_bInit) return;
  if (m_pOutputFbo != nullptr && width == m_nWidth && height == m_nHeight) return;
  m_nWidth = width;
  m_nHeight = height;
  m_pOutputFbo.reset();
  // A new buffer holds no lips yet, so GetTexture must return null until Update has drawn into it.
  m_bRendered = false;
  GLResourceService* resources = ResourcesOf(m_pServiceContextRef);
  if (resources == nullptr || width < 1 || height < 1) return;
  m_pOutputFbo = resources->GenIsolateFboAsSharedPtr(width, height, GL_RGBA);
  // The bind is a trial: a buffer that fails it is released at once, and Update then stops at its
  // null test. Framebuffer 0 is bound again afterwards.
  if (m_pOutputFbo != nullptr && !m_pOutputFbo->Bind()) m_pOutputFbo.reset();
  glBindFramebuffer(GL_FRAMEBUFFER, 0);
}

// The early failures leave m_bRendered false, so a later call in the same frame can still draw.
// Once the loop has run the frame counts as drawn, even if single faces were skipped; their area
// simply stays black.
bool LipMaskTextureInfo::Update(const std::vector<FaceDataItem>& items, int32_t count) {
  if (!m_bInit) return false;
  if (m_bRendered) return true;
  // Bounds the loop by the real vector size; a zero or negative count ends in the test below.
  const int32_t n = std::min(count, static_cast<int32_t>(items.size()));
  if (n < 1 || m_pOutputFbo == nullptr) return false;
  if (!m_pOutputFbo->Bind()) {
    glBindFramebuffer(GL_FRAMEBUFFER, 0);
    return false;
  }
  glViewport(0, 0, m_nWidth, m_nHeight);
  glClearColor(0.0f, 0.0f, 0.0f, 1.0f);
  glClear(GL_COLOR_BUFFER_BIT);
  for (int32_t i = 0; i < n; ++i) {
    const FaceDataItem& item = items[static_cast<std::size_t>(i)];
    if (HasMouthMask(item)) {
      DrawNetworkMask(item);
    } else {
      DrawMaterial(item, i);
    }
  }
  glBindFramebuffer(GL_FRAMEBUFFER, 0);
  m_bRendered = true;
  return true;
}

// Works in two coordinate systems: the matrix for sampling uses normalised positions, while the
// scissor box uses output pixels. A face that fails any check adds nothing to the output and does
// not stop the others.
void LipMaskTextureInfo::DrawNetworkMask(const FaceDataItem& item) {
  GLResourceService* resources = ResourcesOf(m_pServiceContextRef);
  Face2DService* faces = FacesOf(m_pServiceContextRef);
  if (resources == nullptr || faces == nullptr) return;
  const int32_t w = item.m_nLipMaskWidth;
  const int32_t h = item.m_nLipMaskHeight;
  float mapping[9];
  if (!MakeNormalisedInverse(item.m_arrLipMaskTransform, faces->m_nDetectWidth,
                             faces->m_nDetectHeight, w, h, mapping)) {
    return;
  }
  // The pool texture keeps its storage size, so a new mask size takes a new texture.
  if (m_pMaskTexture == nullptr || m_pMaskTexture->m_nWidth != w ||
      m_pMaskTexture->m_nHeight != h) {
    // The const_cast is there because this call takes a non-const pointer, whereas ReloadTexture
    // below accepts the const data directly.
    m_pMaskTexture = resources->GenIsolateTextureAsSharedPtr(
        w, h, const_cast<uint8_t*>(item.m_pLipMaskData), GL_LUMINANCE);
  } else {
    m_pMaskTexture->ReloadTexture(w, h, item.m_pLipMaskData, GL_LUMINANCE);
  }
  glBindTexture(GL_TEXTURE_2D, 0);
  if (m_pMaskTexture == nullptr || !m_pMaskTexture->m_bIsValid) {
    // Dropping an invalid texture makes the next masked face allocate a fresh one instead of
    // reloading this one.
    m_pMaskTexture.reset();
    return;
  }

  // The mask's bounds in output pixels, cut to the output.
  const float sx = static_cast<float>(m_nWidth) / static_cast<float>(faces->m_nDetectWidth);
  // Neither division can meet a zero, because MakeNormalisedInverse has already refused detection
  // sizes below 1. With a detection width of 400 and an output width of 200, sx is 0.5.
  const float sy = static_cast<float>(m_nHeight) / static_cast<float>(faces->m_nDetectHeight);
  const LVCore::Rect_<int> bounds =
      TransformRectBounds(LVCore::Rect_<int>(0, 0, w, h), item.m_arrLipMaskTransform, sx, sy);
  // Clips the box to the output. A box at x = -10 with width 60 becomes x0 = 0 and x1 = 50. The
  // right and bottom edges are summed in 64 bits so that a large offset plus a width cannot
  // overflow an int.
  const int x0 = std::max(bounds.x, 0);
  const int y0 = std::max(bounds.y, 0);
  const int x1 =
      static_cast<int>(std::min<int64_t>(static_cast<int64_t>(bounds.x) + bounds.width, m_nWidth));
  const int y1 = static_cast<int>(
      std::min<int64_t>(static_cast<int64_t>(bounds.y) + bounds.height, m_nHeight));
  // A mask wholly outside the output ends here, which also keeps negative sizes away from
  // glScissor.
  if (x1 <= x0 || y1 <= y0) return;

  GLAffineWarpFilter& filter = *m_pAffineWarpFilter;
  filter.SetCanvasSize(m_nWidth, m_nHeight);
  filter.BindMaterial(m_pMaskTexture.get(), 0);
  filter.SetInvTrans(mapping);
  m_pOutputFbo->Bind();
  // All faces share one output texture, so the scissor confines this warp to its own box and
  // leaves pixels outside it, such as lips drawn earlier, untouched. It must be switched off
  // again, since it would also cut later draws and clears.
  glEnable(GL_SCISSOR_TEST);
  glScissor(x0, y0, x1 - x0, y1 - y0);
  filter.Warp();
  glDisable(GL_SCISSOR_TEST);
  // The filter was given a raw pointer, and m_pMaskTexture may be replaced for the next face, so
  // the slot is emptied after the draw.
  filter.BindMaterial(nullptr, 0);
}

// Fallback for an item without a usable mask: the template's lip region is drawn at the face's own
// dense points. The index is the item's position in the vector and matters only when the item
// carries no face id.
void LipMaskTextureInfo::DrawMaterial(const FaceDataItem& item, int32_t index) {
  Face2DService* faces = FacesOf(m_pServiceContextRef);
  if (faces == nullptr || m_pNormalWarpFilter == nullptr) return;
  // Items without an id are matched by position: the infos follow the item order.
  Face2DInfo* info = item.m_bHasFaceId != 0 ? faces->GetFace2DInfoByFaceId(item.m_nFaceId)
                                            : faces->GetFace2DInfo(index);
  // The dense points must be brought up to date before their buffer is fetched on the next line.
  if (info == nullptr || !info->UpdateDensePoints()) return;
  GLVertexBufferObject* positions = info->GetDensePointBuffer();
  if (positions == nullptr || info->m_nImageWidth < 1 || info->m_nImageHeight < 1) return;
  // A template that was not there at Initialize may be there now.
  if (m_pRoiMeshBufferInfo == nullptr) {
    m_pRoiMeshBufferInfo =
        BuildLipRegionMesh(m_pServiceContextRef, {kRoiX, kRoiY, kRoiWidth, kRoiHeight});
    if (m_pRoiMeshBufferInfo == nullptr) return;
  }
  GLTexture* material =
      info->IsMouthOpen(kMouthOpenThreshold) ? m_pMaterialOpen.get() : m_pMaterialClosed.get();
  GLNormalWarpFilter& filter = *m_pNormalWarpFilter;
  filter.SetCanvasSize(m_nWidth, m_nHeight);
  // The face's points are image pixels; the output is the lip-mask size.
  filter.SetProjectionSize(info->m_nImageWidth, info->m_nImageHeight);
  filter.BindMaterial(material, 0);
  m_pOutputFbo->Bind();
  // One element buffer indexes both vertex buffers, so the face's dense points and the template
  // mesh's vertices must keep the same order.
  filter.Warp(positions, m_pRoiMeshBufferInfo->GetVertexBuffer(),
              m_pRoiMeshBufferInfo->GetElementBuffer());
  filter.BindMaterial(nullptr, 0);
}

GLTexture* LipMaskTextureInfo::GetTexture() const {
  if (!m_bRendered || m_pOutputFbo == nullptr) return nullptr;
  return m_pOutputFbo->GetTexture();
}

// ---- LipMaskRoiTextureInfo -------------------------------------------------------------------

LipMaskRoiTextureInfo::LipMaskRoiTextureInfo() = default;
LipMaskRoiTextureInfo::~LipMaskRoiTextureInfo() = default;

bool LipMaskRoiTextureInfo::Initialize() {
  if (m_pServiceContextRef == nullptr) {
    LV_LOGE(LV_TAG_SERVICE, "LipMaskTextureInfo::%s:: m_pServiceContextRef is nullptr!",
            "Initialize");
    return false;
  }
  if (m_bInit) return true;
  if (m_pRoiMeshBufferInfo == nullptr) {
    m_pRoiMeshBufferInfo =
        BuildLipRegionMesh(m_pServiceContextRef, {kRoiX, kRoiY, kRoiWidth, kRoiHeight});
  }
  LoadMaterials(m_pServiceContextRef, m_pMaterialClosed, m_pMaterialOpen);
  if (m_pNormalWarpFilter == nullptr) {
    m_pNormalWarpFilter = MakeFilter<GLNormalWarpFilter>(m_pServiceContextRef);
  }
  m_bInit =
      m_pMaterialClosed != nullptr && m_pMaterialOpen != nullptr && m_pNormalWarpFilter != nullptr;
  if (!m_bInit) {
    LV_LOGE(LV_TAG_SERVICE,
            "LipMaskTextureInfo::%s:: inner material or normal warp filter is nullptr!",
            "Initialize");
  }
  m_bUpdated = false;
  return m_bInit;
}

// The return value tells whether this call uploaded a mask, whereas the flag records only that the
// frame was handled. So a first call without masks returns false and a second one in the same
// frame returns true.
bool LipMaskRoiTextureInfo::Update(const std::vector<FaceDataItem>& items, int32_t count) {
  if (!m_bInit) return false;
  if (m_bUpdated) return true;
  Face2DService* faces = FacesOf(m_pServiceContextRef);
  // Without a face service the sizes become 0, MakeNormalisedInverse refuses them and no face is
  // processed, but the clean-up below still runs.
  const int32_t detectWidth = faces != nullptr ? faces->m_nDetectWidth : 0;
  const int32_t detectHeight = faces != nullptr ? faces->m_nDetectHeight : 0;
  // The lower clamp lets an empty or negative count through as zero faces, so both maps are then
  // emptied.
  const int32_t n = std::max(0, std::min(count, static_cast<int32_t>(items.size())));
  std::set<int32_t> present;
  bool processed = false;
  for (int32_t i = 0; i < n; ++i) {
    const FaceDataItem& item = items[static_cast<std::size_t>(i)];
    // The id is noted whether or not the item has a mask, so a face that is present without one
    // keeps its last texture and matrix.
    present.insert(item.m_nFaceId);
    if (item.m_bHasLipMask != 0 && UpdateFace(item, detectWidth, detectHeight)) processed = true;
  }
  for (auto it = m_mapTexture.begin(); it != m_mapTexture.end();) {
    // Erasing invalidates the current iterator, so the loop continues from the one erase returns.
    // This also removes empty entries that GetTexture added for ids not in the items.
    it = present.count(it->first) != 0 ? std::next(it) : m_mapTexture.erase(it);
  }
  for (auto it = m_mapMatrix.begin(); it != m_mapMatrix.end();) {
    it = present.count(it->first) != 0 ? std::next(it) : m_mapMatrix.erase(it);
  }
  m_bUpdated = true;
  return processed;
}

// The matrix is computed first, so a bad size or singular mapping returns before either map is
// touched. It is stored last, after a successful upload, so a failed upload does not replace the
// earlier matrix.
bool LipMaskRoiTextureInfo::UpdateFace(const FaceDataItem& item, int32_t detectWidth,
                                       int32_t detectHeight) {
  GLResourceService* resources = ResourcesOf(m_pServiceContextRef);
  if (resources == nullptr || !HasMouthMask(item)) return false;
  const int32_t w = item.m_nLipMaskWidth;
  const int32_t h = item.m_nLipMaskHeight;
  Matrix3 mapping;
  if (!MakeNormalisedInverse(item.m_arrLipMaskTransform, detectWidth, detectHeight, w, h,
                             mapping.data())) {
    return false;
  }

  // A reference into the map: assigning or resetting it changes the stored entry. On failure the
  // entry stays but is null, so GetTexture returns null and the next frame allocates again.
  std::shared_ptr<GLTexture>& texture = m_mapTexture[item.m_nFaceId];
  if (texture == nullptr) {
    // Allocated without pixels; when the new texture has the requested size, the reload branch
    // below fills it.
    texture =
        resources->GenIsolateTextureAsSharedPtr(w, h, static_cast<void*>(nullptr), GL_LUMINANCE);
  }
  if (texture == nullptr || !texture->m_bIsValid) {
    texture.reset();
    return false;
  }
  bool uploaded = false;
  if (texture->m_nWidth != w || texture->m_nHeight != h) {
    // New storage for the same texture object, with its sampling kept.
    uploaded = GLTexture::UploadTexture(
        texture->m_nTextureId, texture->m_nFormat, w, h, item.m_pLipMaskData, texture->m_bMipmap,
        texture->m_nWrapS, texture->m_nWrapT, texture->m_nMinFilter, texture->m_nMagFilter);
    // The recorded size changes only with a successful upload, so after a failure the mismatch
    // remains and the next frame tries again.
    if (uploaded) {
      texture->m_nWidth = w;
      texture->m_nHeight = h;
    }
  } else {
    uploaded = texture->ReloadTexture(w, h, item.m_pLipMaskData, texture->m_nFormat);
  }
  glBindTexture(GL_TEXTURE_2D, 0);
  if (!uploaded) return false;
  m_mapMatrix[item.m_nFaceId] = mapping;
  return true;
}

// The map keeps ownership. The pointer must not be held beyond an Update that may drop the face
// id.
GLTexture* LipMaskRoiTextureInfo::GetTexture(int32_t faceId) { return m_mapTexture[faceId].get(); }

// Returns a copy, so callers are unaffected by later updates. A stored identity lasts until
// UpdateFace overwrites it or Update finds the id absent.
LipMaskRoiTextureInfo::Matrix3 LipMaskRoiTextureInfo::GetMatrix(int32_t faceId) {
  const auto found = m_mapMatrix.find(faceId);
  if (found != m_mapMatrix.end()) return found->second;
  const Matrix3 identity = {1.0f, 0.0f, 0.0f, 0.0f, 1.0f, 0.0f, 0.0f, 0.0f, 1.0f};
  m_mapMatrix.emplace(faceId, identity);
  return identity;
}

}  // namespace ServiceEngine
