/*
 * Packs each face's parsing planes into an RGBA image on the CPU, uploads it as a texture and
 * warps that texture onto canvas-size frame buffers. Update drives the work: it readies the shared
 * all-in-one targets, runs UpdateFace for the items that carry planes, then drops the entries of
 * absent faces. The CPU image and the region texture are scratch space for all faces and both
 * layouts, so one kind must be drawn before the next is filled. The valid flags gate the texture
 * getters. Reset has to come before a frame's Update, or the all-in-one targets keep the faces
 * drawn earlier.
 */
#include "service/face/FaceParsingDataInfo.h"

#include <GLES3/gl32.h>

#include <algorithm>
#include <cstring>
#include <opencv2/core.hpp>
#include <set>

#include "config/log/Log.h"
#include "service/core/Face2DService.h"
#include "service/core/FaceDataObj.h"
#include "service/core/RequireDataService.h"
#include "service/core/ServiceContext.h"
#include "service/face/FacePartPointInfo.h"
#include "service/face/LipMaskTextureInfo.h"
#include "service/filter/GLAffineIncrementalWarpFilter.h"
#include "service/filter/GLAffineWarpFilter.h"
#include "service/gl/GLFrameBufferObject.h"
#include "service/gl/GLResourceService.h"
#include "service/gl/GLTexture.h"
#include "service/image/Image.h"

namespace ServiceEngine {

namespace {

// The parsing planes of an item that the layouts read: P1 .. P5 are planes 1 to 5 (plane 0,
// the background class, is not read).
constexpr int kFirstPlane = 1;
// Loops count k from 0 to 4, so local index k stands for P(k + 1): planes[0] is P1 and planes[4]
// is P5.
constexpr int kPlaneCount = 5;
static_assert(kFirstPlane + kPlaneCount <= kFaceParsingPlaneCount, "the item holds the planes");

const FaceParsingDataInfo::Matrix3 kIdentity = {1.0f, 0.0f, 0.0f, 0.0f, 1.0f,
                                                0.0f, 0.0f, 0.0f, 1.0f};

GLResourceService* ResourcesOf(ServiceContext* context) {
  return context != nullptr ? context->GetGLResourceService() : nullptr;
}

template <typename Filter>
std::shared_ptr<Filter> MakeFilter(ServiceContext* context) {
  auto filter = std::make_shared<Filter>();
  filter->m_pServiceContextRef = context;
  if (!filter->Initialize()) return nullptr;
  // The owner binds the target itself.
  filter->m_bExternalFBO = true;
  return filter;
}

// FillRoiImage wraps the plane pointers without testing them, so a face must pass here first. One
// null plane among P1 to P5 rejects the whole face.
bool HasParsing(const FaceDataItem& item) {
  if (item.m_bHasFaceParsing == 0) return false;
  for (int k = 0; k < kPlaneCount; ++k) {
    if (item.m_arrFaceParsingPlanes[kFirstPlane + k] == nullptr) return false;
  }
  return true;
}

// Parsing regions are sampled as (0, 0, 0, 0) outside their texels.
void SetBorderSampling(GLTexture& texture) {
  // The wrapper's own record is kept equal to the GL state set below.
  texture.m_nWrapS = GL_CLAMP_TO_BORDER;
  texture.m_nWrapT = GL_CLAMP_TO_BORDER;
  const GLfloat border[4] = {0.0f, 0.0f, 0.0f, 0.0f};
  glBindTexture(GL_TEXTURE_2D, texture.m_nTextureId);
  glTexParameteri(GL_TEXTURE_2D, GL_TEXTURE_WRAP_S, GL_CLAMP_TO_BORDER);
  glTexParameteri(GL_TEXTURE_2D, GL_TEXTURE_WRAP_T, GL_CLAMP_TO_BORDER);
  glTexParameterfv(GL_TEXTURE_2D, GL_TEXTURE_BORDER_COLOR, border);
  glBindTexture(GL_TEXTURE_2D, 0);
}

// Acts on whatever frame buffer is bound, so Bind must have succeeded. glClear ignores the
// viewport but obeys the scissor test, which must be off for the whole canvas to be cleared.
void ClearBound(int32_t width, int32_t height) {
  glViewport(0, 0, width, height);
  glClearColor(0.0f, 0.0f, 0.0f, 0.0f);
  glClear(GL_COLOR_BUFFER_BIT);
}

}  // namespace

FaceParsingDataInfo::FaceParsingDataInfo() = default;
FaceParsingDataInfo::~FaceParsingDataInfo() = default;

// With a null context this lets go of the filters, textures, frame buffers and map entries and
// lowers the flags, so a later call with a context starts from new filters.
bool FaceParsingDataInfo::Initialize() {
  if (m_pServiceContextRef == nullptr) {
    m_pAffineWarpFilter.reset();
    m_pIncrementalWarpFilter.reset();
    m_pRoiTexture.reset();
    m_pRoiImage.reset();
    m_pAllInOneNormal.reset();
    m_pAllInOneFeature.reset();
    m_pAuxiliary.reset();
    m_mapIsolateNormal.clear();
    m_mapIsolateFeature.clear();
    m_mapNoWarp.clear();
    m_mapMatrix.clear();
    m_bAllInOneNormalValid = m_bAllInOneFeatureValid = false;
    m_bIsolateNormalValid = m_bIsolateFeatureValid = false;
    m_bNoWarpNormalValid = m_bNoWarpFeatureValid = false;
    m_bInit = false;
    LV_LOGE(LV_TAG_SERVICE, "FaceParsingDataInfo::%s:: m_pServiceContextRef is nullptr!",
            "Initialize");
    return false;
  }
  if (m_bInit) return true;
  // Each filter is tested on its own: if one failed to initialise, the next call makes just the
  // missing one.
  if (m_pAffineWarpFilter == nullptr) {
    m_pAffineWarpFilter = MakeFilter<GLAffineWarpFilter>(m_pServiceContextRef);
  }
  if (m_pIncrementalWarpFilter == nullptr) {
    m_pIncrementalWarpFilter = MakeFilter<GLAffineIncrementalWarpFilter>(m_pServiceContextRef);
  }
  m_bInit = m_pAffineWarpFilter != nullptr && m_pIncrementalWarpFilter != nullptr;
  return m_bInit;
}

// Resizes nothing itself. EnsureCanvasFbo compares sizes when a frame buffer is next needed and
// replaces it then.
void FaceParsingDataInfo::SetCanvasSize(int32_t width, int32_t height) {
  if (!m_bInit) return;
  m_nCanvasWidth = width;
  m_nCanvasHeight = height;
}

// Touches no GL object, so the buffers are reused in the next frame. Lowering the all-in-one flags
// is what makes PrepareAllInOne clear its target again.
void FaceParsingDataInfo::Reset() {
  m_bAllInOneNormalValid = false;
  m_bAllInOneFeatureValid = false;
  m_bIsolateNormalValid = false;
  m_bIsolateFeatureValid = false;
}

// Needs a non-null context. A missing require service reads as nothing required.
bool FaceParsingDataInfo::IsRequired(int32_t type) const {
  const RequireDataService* require = m_pServiceContextRef->GetRequireDataService();
  return require != nullptr && require->IsRequire(type);
}

bool FaceParsingDataInfo::Update(const std::vector<FaceDataItem>& items, int32_t count) {
  // A count of 5 with 3 items handles 3. With no faces the call ends before RemoveLostFaces, so
  // the maps keep their entries.
  const int32_t n = std::min(count, static_cast<int32_t>(items.size()));
  if (!m_bInit || n < 1) return false;
  if (m_nCanvasWidth <= kMinSize || m_nCanvasHeight <= kMinSize) return false;
  const RequireDataService* require = m_pServiceContextRef->GetRequireDataService();
  // True says that the input was usable, not that a texture was built.
  if (require == nullptr || !require->m_bRequireFacePartData) return true;

  // Clearing comes before the face loop because each face is warped onto a target that already
  // holds the earlier ones; a clear inside the loop would wipe them.
  if (IsRequired(kAllInOneNormal)) PrepareAllInOne(m_pAllInOneNormal, m_bAllInOneNormalValid);
  if (IsRequired(kAllInOneFeature)) PrepareAllInOne(m_pAllInOneFeature, m_bAllInOneFeatureValid);

  const Face2DService* faces = m_pServiceContextRef->GetFace2DService();
  const int32_t detectWidth = faces != nullptr ? faces->m_nDetectWidth : 0;
  const int32_t detectHeight = faces != nullptr ? faces->m_nDetectHeight : 0;
  for (int32_t i = 0; i < n; ++i) {
    const FaceDataItem& item = items[static_cast<std::size_t>(i)];
    if (HasParsing(item)) UpdateFace(item, detectWidth, detectHeight);
  }
  // Leaves a fixed state, scissor off and default frame buffer bound, rather than restoring what
  // the caller had.
  glDisable(GL_SCISSOR_TEST);
  glBindFramebuffer(GL_FRAMEBUFFER, 0);
  RemoveLostFaces(items, n);
  return true;
}

// Does not raise the flag: UpdateFace does that once a face reaches the target, so a frame without
// a usable face leaves the getter returning null.
void FaceParsingDataInfo::PrepareAllInOne(std::shared_ptr<GLFrameBufferObject>& target,
                                          bool& valid) {
  if (valid) return;
  if (!EnsureCanvasFbo(target)) return;
  if (target->Bind()) ClearBound(m_nCanvasWidth, m_nCanvasHeight);
  glBindFramebuffer(GL_FRAMEBUFFER, 0);
  // DrawIncremental gives up without this copy target, so it is made ahead of the first face. It
  // needs no clear, as the face's rectangle is copied into it before each read.
  if (!m_pIncrementalWarpFilter->m_bUseFBOFetch) EnsureCanvasFbo(m_pAuxiliary);
}

// Callers clear the buffer themselves. When a new one cannot be made, the slot ends up null and
// the old buffer of the wrong size is released.
bool FaceParsingDataInfo::EnsureCanvasFbo(std::shared_ptr<GLFrameBufferObject>& slot) {
  if (slot != nullptr && slot->m_nWidth == m_nCanvasWidth && slot->m_nHeight == m_nCanvasHeight) {
    return true;
  }
  GLResourceService* resources = ResourcesOf(m_pServiceContextRef);
  slot = resources != nullptr
             ? resources->GenIsolateFboAsSharedPtr(m_nCanvasWidth, m_nCanvasHeight, GL_RGBA)
             : nullptr;
  return slot != nullptr;
}

void FaceParsingDataInfo::UpdateFace(const FaceDataItem& item, int32_t detectWidth,
                                     int32_t detectHeight) {
  const int32_t id = item.m_nFaceId;
  const int32_t pw = item.m_nFaceParsingWidth;
  const int32_t ph = item.m_nFaceParsingHeight;
  // The descriptor holds the 2 x 3 mapping of parsing pixels to detection pixels.
  float mapping[6];
  std::memcpy(mapping, item.m_arrFaceParsingDescriptor, sizeof(mapping));
  Matrix3 normalised;
  // Without an inverse the face gets nothing drawn, and a matrix stored for its id earlier stays
  // in the map.
  if (!MakeNormalisedInverse(mapping, detectWidth, detectHeight, pw, ph, normalised.data())) {
    return;
  }
  // Stored ahead of the size test further down, so GetMatrix also answers for a face whose region
  // is too small to draw.
  m_mapMatrix[id] = normalised;

  // The region's bounds on the canvas, cut to the canvas for the scissor.
  const float toNormalised[6] = {
      mapping[0] / static_cast<float>(detectWidth),  mapping[1] / static_cast<float>(detectWidth),
      mapping[2] / static_cast<float>(detectWidth),  mapping[3] / static_cast<float>(detectHeight),
      mapping[4] / static_cast<float>(detectHeight), mapping[5] / static_cast<float>(detectHeight)};
  // Example in x: a scale of 2 and an offset of 64 on a 512 wide detection frame give 2/512 and
  // 0.125. A 128 wide region then spans 0.125 to 0.625, which on a 1024 wide canvas is x = 128
  // with width 512.
  const LVCore::Rect_<int> bounds =
      TransformRectBounds(LVCore::Rect_<int>(0, 0, pw, ph), toNormalised,
                          static_cast<float>(m_nCanvasWidth), static_cast<float>(m_nCanvasHeight));
  CanvasRect rect;
  rect.x = std::max(bounds.x, 0);
  rect.y = std::max(bounds.y, 0);
  // Edges are summed in 64 bits because the bounds can be saturated at the int limits. Bounds of x
  // = -30 and width 200 give rect.x = 0, a right edge of 170 and so a width of 170.
  rect.width = static_cast<int32_t>(std::min<int64_t>(static_cast<int64_t>(bounds.x) + bounds.width,
                                                      m_nCanvasWidth)) -
               rect.x;
  rect.height = static_cast<int32_t>(std::min<int64_t>(
                    static_cast<int64_t>(bounds.y) + bounds.height, m_nCanvasHeight)) -
                rect.y;
  // A region wholly off the canvas comes out negative: x = 1200 on a 1000 wide canvas gives 1000 -
  // 1200 = -200. It is raised to 0, which the draw methods take as nothing to draw; glScissor
  // would reject a negative size.
  rect.width = std::max(rect.width, 0);
  rect.height = std::max(rect.height, 0);

  if (pw <= kMinSize || ph <= kMinSize) return;

  struct KindTypes {
    Layout layout;
    Type allInOne, isolate, noWarp;
  };
  // The feature kind comes last, so that it is the layout the shared no-warp map keeps.
  const KindTypes kinds[2] = {
      {Layout::kNormal, kAllInOneNormal, kIsolateNormal, kIsolateNormalNoWarp},
      {Layout::kFeature, kAllInOneFeature, kIsolateFeature, kIsolateFeatureNoWarp}};
  for (const KindTypes& kind : kinds) {
    const bool allInOne = IsRequired(kind.allInOne);
    const bool isolate = IsRequired(kind.isolate);
    const bool noWarp = IsRequired(kind.noWarp);
    if (!allInOne && !isolate && !noWarp) continue;
    // One fill per kind serves the canvas draws and the no-warp upload alike.
    if (!FillRoiImage(item, kind.layout)) continue;
    const bool normal = kind.layout == Layout::kNormal;
    // The region texture is overwritten by the next kind and face. GL executes commands in order,
    // so the draws issued here still sample this upload.
    if ((allInOne || isolate) && UploadRoiImage(m_pRoiTexture)) {
      std::shared_ptr<GLFrameBufferObject>& target =
          normal ? m_pAllInOneNormal : m_pAllInOneFeature;
      // The target is null when PrepareAllInOne could not make it. A face off the canvas still
      // raises the flag, and the texture then simply shows nothing for it.
      if (allInOne && target != nullptr) {
        DrawIncremental(*target, normalised, rect);
        (normal ? m_bAllInOneNormalValid : m_bAllInOneFeatureValid) = true;
      }
      if (isolate) {
        // operator[] adds an empty slot for a new face, which DrawIsolate fills through
        // EnsureCanvasFbo.
        auto& slot = normal ? m_mapIsolateNormal[id] : m_mapIsolateFeature[id];
        DrawIsolate(slot, normalised, rect);
        (normal ? m_bIsolateNormalValid : m_bIsolateFeatureValid) = true;
      }
    }
    // Uploaded again into a texture of the face's own, since the shared region texture will not
    // survive the next face.
    if (noWarp && UploadRoiImage(m_mapNoWarp[id])) {
      (normal ? m_bNoWarpNormalValid : m_bNoWarpFeatureValid) = true;
    }
  }
}

bool FaceParsingDataInfo::FillRoiImage(const FaceDataItem& item, Layout layout) {
  const int32_t pw = item.m_nFaceParsingWidth;
  const int32_t ph = item.m_nFaceParsingHeight;
  if (m_pRoiImage == nullptr || m_pRoiImage->m_nWidth != pw || m_pRoiImage->m_nHeight != ph) {
    m_pRoiImage = std::make_shared<Image>(pw, ph, ImageFormat::RGBA, 1);
  }
  // Dropping an unusable image makes UploadRoiImage fail on null and the next fill try a new one.
  if (!m_pRoiImage->IsValid()) {
    m_pRoiImage.reset();
    return false;
  }
  cv::Mat planes[kPlaneCount];
  for (int k = 0; k < kPlaneCount; ++k) {
    // Wraps the item's memory without a copy. No step is passed, so the rows are taken as packed,
    // pw bytes each. The cast is there because cv::Mat takes a non-const pointer; the planes are
    // only read.
    planes[k] = cv::Mat(ph, pw, CV_8UC1,
                        const_cast<uint8_t*>(item.m_arrFaceParsingPlanes[kFirstPlane + k]));
  }
  // Wraps the image's own memory with its stride. cv::merge writes in place only because size and
  // type already match; otherwise it would allocate new memory and leave the image unchanged.
  cv::Mat rgba(ph, pw, CV_8UC4, m_pRoiImage->m_pPlane[0],
               static_cast<std::size_t>(m_pRoiImage->m_nStride[0]));
  if (layout == Layout::kNormal) {
    // P3 goes to green and P2 to blue: P1 to P4 of 10, 20, 30, 40 become the texel (10, 30, 20,
    // 40).
    const cv::Mat channels[4] = {planes[0], planes[2], planes[1], planes[3]};
    cv::merge(channels, 4, rgba);
  } else {
    // Saturating sums: min(255, P1 + ... + P5).
    cv::Mat sum;
    // Nothing is negative, so clipping after each addition gives the same result as clipping the
    // full sum once.
    cv::add(planes[0], planes[1], sum);
    for (int k = 2; k < kPlaneCount; ++k) cv::add(sum, planes[k], sum);
    // P1 to P5 of 100, 0, 90, 80, 20 add up to 290, clipped to 255, and give the texel (255, 20,
    // 80, 255).
    const cv::Mat channels[4] = {sum, planes[4], planes[3], sum};
    cv::merge(channels, 4, rgba);
  }
  return true;
}

bool FaceParsingDataInfo::UploadRoiImage(std::shared_ptr<GLTexture>& texture) {
  if (m_pRoiImage == nullptr) return false;
  const int32_t w = m_pRoiImage->m_nWidth;
  const int32_t h = m_pRoiImage->m_nHeight;
  bool uploaded = false;
  if (texture != nullptr && texture->m_nWidth == w && texture->m_nHeight == h &&
      texture->m_nFormat == GL_RGBA) {
    uploaded = texture->ReloadTexture(w, h, m_pRoiImage->m_pPlane[0], GL_RGBA);
  } else {
    GLResourceService* resources = ResourcesOf(m_pServiceContextRef);
    texture = resources != nullptr
                  ? resources->GenIsolateTextureAsSharedPtr(w, h, m_pRoiImage->m_pPlane[0], GL_RGBA)
                  : nullptr;
    uploaded = texture != nullptr && texture->m_bIsValid;
  }
  if (!uploaded) {
    glBindTexture(GL_TEXTURE_2D, 0);
    return false;
  }
  // The scissor is the region's bounding box, so for a rotated face the corners of the box lie
  // outside the region. The zero border keeps them empty where GL_REPEAT would tile the face into
  // them.
  SetBorderSampling(*texture);
  return true;
}

void FaceParsingDataInfo::DrawIncremental(GLFrameBufferObject& target, const Matrix3& mapping,
                                          const CanvasRect& rect) {
  if (rect.width < 1 || rect.height < 1) return;
  GLAffineIncrementalWarpFilter& filter = *m_pIncrementalWarpFilter;
  filter.SetCanvasSize(m_nCanvasWidth, m_nCanvasHeight);
  filter.BindMaterial(m_pRoiTexture.get(), 0);
  filter.SetInvTrans(mapping.data());
  if (!filter.m_bUseFBOFetch) {
    // The shader reads the target's face rectangle from the copy.
    GLResourceService* resources = ResourcesOf(m_pServiceContextRef);
    if (resources == nullptr || m_pAuxiliary == nullptr) return;
    // Copied anew for each face: a copy made once per frame would lack the faces drawn since. Only
    // the rectangle about to be drawn is needed.
    resources->CopyFboRegion(
        &target, m_pAuxiliary.get(),
        LVCore::Rect_<float>(static_cast<float>(rect.x), static_cast<float>(rect.y),
                             static_cast<float>(rect.width), static_cast<float>(rect.height)));
    filter.BindSource(m_pAuxiliary->GetTexture(), 0);
  }
  if (target.Bind()) {
    // Outside this rectangle the auxiliary copy may hold old content, so the warp must not write
    // there.
    glEnable(GL_SCISSOR_TEST);
    glScissor(rect.x, rect.y, rect.width, rect.height);
    filter.Warp();
    glDisable(GL_SCISSOR_TEST);
  }
  glBindFramebuffer(GL_FRAMEBUFFER, 0);
  // The filter was given raw pointers to textures owned here, which may be replaced when a size
  // changes, so they are taken back after the draw.
  filter.BindSource(nullptr, 0);
  filter.BindMaterial(nullptr, 0);
}

// The buffer is reused from frame to frame, so the whole canvas is cleared first, even when the
// rectangle is empty; otherwise the face's last position would remain.
void FaceParsingDataInfo::DrawIsolate(std::shared_ptr<GLFrameBufferObject>& target,
                                      const Matrix3& mapping, const CanvasRect& rect) {
  if (!EnsureCanvasFbo(target)) return;
  if (target->Bind()) {
    ClearBound(m_nCanvasWidth, m_nCanvasHeight);
    if (rect.width > 0 && rect.height > 0) {
      GLAffineWarpFilter& filter = *m_pAffineWarpFilter;
      filter.SetCanvasSize(m_nCanvasWidth, m_nCanvasHeight);
      filter.BindMaterial(m_pRoiTexture.get(), 0);
      filter.SetInvTrans(mapping.data());
      // Enabled after the clear, which it would otherwise confine to the rectangle.
      glEnable(GL_SCISSOR_TEST);
      glScissor(rect.x, rect.y, rect.width, rect.height);
      filter.Warp();
      glDisable(GL_SCISSOR_TEST);
      filter.BindMaterial(nullptr, 0);
    }
  }
  glBindFramebuffer(GL_FRAMEBUFFER, 0);
}

// Ids are taken from all counted items, including those without parsing planes, so a face keeps
// its textures and matrix while it is still tracked.
void FaceParsingDataInfo::RemoveLostFaces(const std::vector<FaceDataItem>& items, int32_t count) {
  std::set<int32_t> present;
  for (int32_t i = 0; i < count; ++i) present.insert(items[static_cast<std::size_t>(i)].m_nFaceId);
  const auto prune = [&present](auto& map) {
    for (auto it = map.begin(); it != map.end();) {
      // erase returns the next iterator, as the erased one may no longer be advanced.
      it = present.count(it->first) != 0 ? std::next(it) : map.erase(it);
    }
  };
  prune(m_mapIsolateNormal);
  prune(m_mapIsolateFeature);
  prune(m_mapNoWarp);
  prune(m_mapMatrix);
}

GLTexture* FaceParsingDataInfo::GetAllInOneNormalTexture() const {
  return m_bAllInOneNormalValid && m_pAllInOneNormal != nullptr ? m_pAllInOneNormal->GetTexture()
                                                                : nullptr;
}

GLTexture* FaceParsingDataInfo::GetAllInOneFeatureTexture() const {
  return m_bAllInOneFeatureValid && m_pAllInOneFeature != nullptr ? m_pAllInOneFeature->GetTexture()
                                                                  : nullptr;
}

GLTexture* FaceParsingDataInfo::GetIsolateNormalTexture(int32_t faceId) {
  if (!m_bIsolateNormalValid) return nullptr;
  // operator[] may insert, which is why this getter is not const. RemoveLostFaces later prunes an
  // entry whose id is not among the faces.
  const std::shared_ptr<GLFrameBufferObject>& fbo = m_mapIsolateNormal[faceId];
  return fbo != nullptr ? fbo->GetTexture() : nullptr;
}

GLTexture* FaceParsingDataInfo::GetIsolateFeatureTexture(int32_t faceId) {
  if (!m_bIsolateFeatureValid) return nullptr;
  const std::shared_ptr<GLFrameBufferObject>& fbo = m_mapIsolateFeature[faceId];
  return fbo != nullptr ? fbo->GetTexture() : nullptr;
}

GLTexture* FaceParsingDataInfo::GetNoWarpTexture(int32_t faceId) {
  // Both kinds write to one map, so either flag is enough.
  if (!m_bNoWarpNormalValid && !m_bNoWarpFeatureValid) return nullptr;
  return m_mapNoWarp[faceId].get();
}

FaceParsingDataInfo::Matrix3 FaceParsingDataInfo::GetMatrix(int32_t faceId) const {
  // find, unlike operator[], adds no entry and keeps the method const.
  const auto found = m_mapMatrix.find(faceId);
  return found != m_mapMatrix.end() ? found->second : kIdentity;
}

}  // namespace ServiceEngine
