/*
 * Publishes the frame's segmentation masks as GL textures, looked up by output index. Images
 * handed in by pointer are uploaded when Update walks the output table for the required types;
 * some outputs are derived instead, by thresholding and blurring, by painting face landmarks over
 * the skin mask, or from landmarks alone. A builder returns at once when its output is already
 * published, so repeated calls within a frame cost little. ResetFrameData withdraws the outputs
 * and must run before new data can replace them, while uploaded textures, frame buffers and
 * filters are kept for reuse.
 */
#include "service/core/SegmentMaskService.h"

#include <GLES3/gl32.h>

#include <algorithm>
#include <cmath>
#include <cstring>

#include "config/log/Log.h"
#include "core/Vector2.h"
#include "service/core/Face2DService.h"
#include "service/core/RequireDataService.h"
#include "service/core/ServiceContext.h"
#include "service/face/Face2DInfo.h"
#include "service/filter/GLGaussTwoPassFilter.h"
#include "service/filter/GLMaskThresholdFilter.h"
#include "service/filter/GLSingleLabelFilter.h"
#include "service/filter/GLSkinMaskHSVFilter.h"
#include "service/gl/GLFrameBufferObject.h"
#include "service/gl/GLResourceService.h"
#include "service/gl/GLTexture.h"
#include "service/image/Image.h"

namespace ServiceEngine {

namespace {

using LVCore::Vector2;

// Required type -> output index, in the order Update builds them. Type 45 (output 19) has
// no output here.
struct OutputEntry {
  int nType;
  int nIndex;
};
// The order is not a dependency: outputs built on the skin mask fetch it themselves, which matters
// for type 44, since a requirement for it does not imply type 19.
constexpr OutputEntry kOutputTable[] = {
    {19, 0}, {22, 1}, {24, 2}, {26, 3},  {28, 4},  {32, 5},  {34, 6},
    {36, 7}, {38, 8}, {40, 9}, {41, 14}, {42, 15}, {43, 16}, {44, 18},
};

constexpr float kThreshold = 80.0f / 255.0f;
constexpr float kThresholdSigma = 2.0f;
constexpr float kThresholdStep = 1.0f;
constexpr float kFaceSigma = 4.0f;
constexpr float kFaceStep = 1.5f;

// Landmark runs of the 194-point set.
constexpr int kJawFirst = 109;  // 33 points to 141
constexpr int kJawCount = 33;
constexpr int kLipFirst = 73;  // 34 points to 106: outer upper, outer lower, inner
constexpr int kLipCount = 34;
constexpr int kOutlineFirst = 109;  // the closed outline, 56 points to 164
constexpr int kOutlineCount = 56;
constexpr int kOutlineSampleCount = 20;

constexpr float kEyeScale = 1.2f;
constexpr float kBrowScaleAlong = 1.1f;
constexpr float kBrowScaleAcross = 1.3f;

// Bytes per pixel of plane 0 of the 8-bit formats; 0 for the others.
int PixelBytes(ImageFormat format) {
  switch (format) {
    case ImageFormat::GRAY:
    case ImageFormat::NV12:
    case ImageFormat::NV21:
    case ImageFormat::I420:
    case ImageFormat::I444:
      // Plane 0 of the YUV formats holds only luma, so their uploaded mask is the Y plane and
      // chroma is ignored.
      return 1;
    case ImageFormat::RGB:
    case ImageFormat::BGR:
      return 3;
    case ImageFormat::RGBA:
    case ImageFormat::BGRA:
      return 4;
    default:
      return 0;
  }
}

uint8_t FloatToByte(float value) {
  if (!(value > 0.0f)) return 0;  // also NaN
  if (value >= 1.0f) return 255;
  // Adding 0.5 before the truncating cast rounds to the nearest step: 0.5 gives 127.5 + 0.5 = 128.
  // The returns above keep the result within 0..255.
  return static_cast<uint8_t>(value * 255.0f + 0.5f);
}

// Plane 0 of `image` as tight rows for the upload: RGBA as it is, any other format as one
// byte per pixel, its first channel. Points into the image when no repacking is needed,
// else into `packed`; null when the format has no such plane or a row does not fit its pitch.
const uint8_t* PackPlane(const Image& image, bool rgba, std::vector<uint8_t>& packed) {
  const int width = image.m_nWidth;
  const int height = image.m_nHeight;
  const uint8_t* plane = image.m_pPlane[0];
  if (plane == nullptr || width < 1 || height < 1) return nullptr;
  const std::size_t w = static_cast<std::size_t>(width);
  const std::size_t h = static_cast<std::size_t>(height);
  // A zero or negative stride becomes 0 here, instead of wrapping to a huge unsigned value, and
  // then fails the row checks below because the width is at least 1.
  const std::size_t pitch =
      image.m_nStride[0] > 0 ? static_cast<std::size_t>(image.m_nStride[0]) : 0;

  const bool floats =
      image.m_eFormat == ImageFormat::GRAY_Float || image.m_eFormat == ImageFormat::RGBA_Float;
  // Float planes are reduced to one byte per pixel. A 100 pixel wide RGBA_Float row needs a pitch
  // of at least 400 floats and yields 100 bytes taken from its first channel.
  if (floats) {
    const std::size_t channels = image.m_eFormat == ImageFormat::RGBA_Float ? 4 : 1;
    if (pitch < w * channels) return nullptr;  // pitch in floats
    packed.resize(w * h);
    const float* rows = reinterpret_cast<const float*>(plane);
    for (std::size_t y = 0; y < h; ++y) {
      const float* row = rows + y * pitch;
      for (std::size_t x = 0; x < w; ++x) packed[y * w + x] = FloatToByte(row[x * channels]);
    }
    return packed.data();
  }

  const std::size_t pixelBytes = static_cast<std::size_t>(PixelBytes(image.m_eFormat));
  if (pixelBytes == 0 || pitch < w * pixelBytes) return nullptr;
  const std::size_t outBytes = rgba ? 4 : 1;
  // The upload calls receive a width and height but no pitch, so padded rows must be closed up
  // first. A 100 pixel GRAY row with a stride of 128 is copied into 100 bytes; with a stride of
  // 100 the plane is passed on without a copy.
  if (pixelBytes == outBytes && pitch == w * pixelBytes) return plane;
  packed.resize(w * h * outBytes);
  for (std::size_t y = 0; y < h; ++y) {
    const uint8_t* row = plane + y * pitch;
    uint8_t* out = packed.data() + y * w * outBytes;
    if (rgba) {
      std::memcpy(out, row, w * 4);
    } else {
      for (std::size_t x = 0; x < w; ++x) out[x] = row[x * pixelBytes];
    }
  }
  return packed.data();
}

// Needs at least one point, otherwise it divides 0 by 0. FillAroundMean checks for three points
// first, and ScaledShape is called with runs of 8 and 9.
Vector2 Mean(const std::vector<Vector2>& points) {
  float x = 0.0f;
  float y = 0.0f;
  for (const Vector2& p : points) {
    x += p.x;
    y += p.y;
  }
  const float n = static_cast<float>(points.size());
  return Vector2(x / n, y / n);
}

// Fills the closed polygon `points` as a fan around their mean, which covers any polygon
// star-shaped around it: outlines, eyes, brows and lips.
void FillAroundMean(GLSingleLabelFilter* label, const std::vector<Vector2>& points) {
  if (points.size() < 3) return;
  std::vector<Vector2> fan;
  fan.reserve(points.size() + 2);
  fan.push_back(Mean(points));
  fan.insert(fan.end(), points.begin(), points.end());
  // Repeating the first point closes the fan: n outline points become n + 2 vertices and n
  // triangles, so the 20 samples of the face outline give 22 vertices.
  fan.push_back(points.front());
  label->FilterToFBO(fan.data(), static_cast<int32_t>(fan.size()));
}

// Does no range check. It relies on faces from DrawableFaces, which have the full landmark set,
// and on runs that end inside it.
std::vector<Vector2> Run(const Face2DInfo& face, int first, int count) {
  return std::vector<Vector2>(face.m_aLandmarks + first, face.m_aLandmarks + first + count);
}

// `points` scaled about their mean by `along` in the direction from landmark `from` to
// landmark `to` and by `across` perpendicular to it.
std::vector<Vector2> ScaledShape(const Face2DInfo& face, int first, int count, int from, int to,
                                 float along, float across) {
  std::vector<Vector2> points = Run(face, first, count);
  const Vector2 centre = Mean(points);
  float ux = face.m_aLandmarks[to].x - face.m_aLandmarks[from].x;
  float uy = face.m_aLandmarks[to].y - face.m_aLandmarks[from].y;
  const float length = std::sqrt(ux * ux + uy * uy);
  // Coinciding axis landmarks would cause a division by zero, so the horizontal axis is used in
  // their place.
  if (length > 0.0f) {
    ux /= length;
    uy /= length;
  } else {
    ux = 1.0f;
    uy = 0.0f;
  }
  for (Vector2& p : points) {
    const float dx = p.x - centre.x;
    const float dy = p.y - centre.y;
    // Splits the offset from the centre into its parts along and across the unit axis, scales
    // each, and turns them back into x and y. With a horizontal axis and factors 1.1 and 1.3, an
    // offset of (10, 4) becomes (11, 5.2).
    const float a = (dx * ux + dy * uy) * along;
    const float b = (-dx * uy + dy * ux) * across;
    p = Vector2(centre.x + a * ux - b * uy, centre.y + a * uy + b * ux);
  }
  return points;
}

// The faces of the frame whose landmarks can be drawn.
std::vector<Face2DInfo*> DrawableFaces(ServiceContext* context) {
  // The pointers are borrowed from the face service and used only within the current build. Faces
  // without a positive image size are left out because SetUpLabel takes that size as the
  // coordinate range of the landmarks.
  std::vector<Face2DInfo*> faces;
  Face2DService* face2D = context != nullptr ? context->GetFace2DService() : nullptr;
  if (face2D == nullptr) return faces;
  for (int i = 0; i < face2D->m_nFaceCount; ++i) {
    Face2DInfo* face = face2D->GetFace2DInfo(i);
    if (face != nullptr && face->IsValid(kFace2DLandmarks) &&
        face->m_nLandmarkCount >= Face2DInfo::kLandmarkCount && face->m_nImageWidth > 0 &&
        face->m_nImageHeight > 0) {
      faces.push_back(face);
    }
  }
  return faces;
}

// White, accumulating into the bound frame buffer of `width` x `height`, points in the
// face's image pixels.
void SetUpLabel(GLSingleLabelFilter* label, int width, int height, const Face2DInfo& face) {
  // Runs again for each face, since each one carries its own image size. Canvas and projection are
  // set apart so that landmarks given in, say, a 1280 x 720 image can be drawn into a smaller mask
  // without rescaling the points. Clearing is off because it would wipe the skin copy or the faces
  // drawn before.
  label->m_bExternalFBO = true;
  label->m_bClearTarget = false;
  for (float& channel : label->m_fColor) channel = 1.0f;
  label->SetCanvasSize(width, height);
  label->SetProjectionSize(face.m_nImageWidth, face.m_nImageHeight);
}

void DrawSkinFillFace(GLSingleLabelFilter* label, const Face2DInfo& face) {
  std::vector<Vector2> outline;
  outline.reserve(kOutlineSampleCount);
  for (int i = 0; i < kOutlineSampleCount; ++i) {
    // Integer division spreads 20 samples over the 56 outline points: the offsets run 0, 2, 5, 8,
    // 11 and so on up to 53, so the last landmark read is 162.
    outline.push_back(face.m_aLandmarks[kOutlineFirst + i * kOutlineCount / kOutlineSampleCount]);
  }
  FillAroundMean(label, outline);
}

void DrawEyesAndBrows(GLSingleLabelFilter* label, const Face2DInfo& face) {
  // Both factors are equal for the eyes, so their axis has no influence on the result. The brows
  // below grow more across their axis than along it, which makes the axis landmarks matter there.
  FillAroundMean(label, ScaledShape(face, 18, 8, 18, 22, kEyeScale, kEyeScale));
  FillAroundMean(label, ScaledShape(face, 36, 8, 36, 40, kEyeScale, kEyeScale));
  FillAroundMean(label, ScaledShape(face, 0, 9, 0, 4, kBrowScaleAlong, kBrowScaleAcross));
  FillAroundMean(label, ScaledShape(face, 9, 9, 9, 13, kBrowScaleAlong, kBrowScaleAcross));
}

// Only constructs the object and hands it the context. Initialize is left to InitializeOnce, so
// Prepare can run on a requirement change without initialising any filter.
template <typename Filter>
Filter* MakeFilter(std::shared_ptr<Filter>& slot, ServiceContext* context) {
  if (slot == nullptr) {
    slot = std::make_shared<Filter>();
    slot->m_pServiceContextRef = context;
  }
  return slot.get();
}

// Initialises a filter made by MakeFilter on its first use; a failure drops it.
template <typename Filter>
Filter* InitializeOnce(std::shared_ptr<Filter>& slot) {
  if (slot == nullptr) return nullptr;
  // A missing program marks a filter that is not initialised yet. Because a failed one is dropped,
  // the next Ready call constructs a new filter and tries again.
  if (slot->m_pRefProgram == nullptr && !slot->Initialize()) {
    slot.reset();
    return nullptr;
  }
  return slot.get();
}

}  // namespace

SegmentMaskService::SegmentMaskService() = default;

SegmentMaskService::~SegmentMaskService() = default;

void SegmentMaskService::ResetFrameData() {
  // The image and output maps hold plain pointers, so they must be emptied before the caller's
  // images go away and together with the raw textures. The copied instance masks stay in memory
  // but are marked invalid.
  m_mapImageData.clear();
  m_mapRawTexture.clear();
  m_mapOutputTexture.clear();
  m_bInsSkinMaskValid = false;
}

bool SegmentMaskService::IsRequired(int type) const {
  if (m_pServiceContextRef == nullptr) return false;
  const RequireDataService* require = m_pServiceContextRef->GetRequireDataService();
  return require != nullptr && require->IsRequire(type);
}

// Can be repeated for the same type: an existing filter is kept and its sigma is set to the same
// value again. Types 41 and 44 share one label filter and one blur, as their outputs are built one
// after the other.
void SegmentMaskService::CreateFilters(int type) {
  switch (type) {
    case 34:
      MakeFilter(m_pMaskThresholdFilter, m_pServiceContextRef);
      MakeFilter(m_pThresholdGaussFilter, m_pServiceContextRef)->m_fSigma = kThresholdSigma;
      break;
    case 41:
    case 44:
      MakeFilter(m_pSingleLabelFilter, m_pServiceContextRef);
      MakeFilter(m_pFaceGaussFilter, m_pServiceContextRef)->m_fSigma = kFaceSigma;
      break;
    case 42:
    case 43:
      MakeFilter(m_pSingleLabelFilter, m_pServiceContextRef);
      break;
    case kSkinHSVRequireType:
      MakeFilter(m_pSkinMaskHSVFilter, m_pServiceContextRef);
      break;
    default:
      break;
  }
}

void SegmentMaskService::Prepare() {
  for (const OutputEntry& entry : kOutputTable) {
    if (IsRequired(entry.nType)) CreateFilters(entry.nType);
  }
  // This type is absent from the output table because its mask is made by UpdateSkinMaskHSV from a
  // texture the caller passes, not by Update.
  if (IsRequired(kSkinHSVRequireType)) CreateFilters(kSkinHSVRequireType);
}

GLGaussTwoPassFilter* SegmentMaskService::ReadyGauss(std::shared_ptr<GLGaussTwoPassFilter>& slot,
                                                     float sigma) {
  // Covers a filter that Prepare never made or that was dropped after a failed Initialize; the new
  // one gets its sigma before it is initialised.
  if (slot == nullptr) MakeFilter(slot, m_pServiceContextRef)->m_fSigma = sigma;
  return InitializeOnce(slot);
}

GLMaskThresholdFilter* SegmentMaskService::ReadyThreshold() {
  MakeFilter(m_pMaskThresholdFilter, m_pServiceContextRef);
  return InitializeOnce(m_pMaskThresholdFilter);
}

GLSingleLabelFilter* SegmentMaskService::ReadyLabel() {
  MakeFilter(m_pSingleLabelFilter, m_pServiceContextRef);
  return InitializeOnce(m_pSingleLabelFilter);
}

GLSkinMaskHSVFilter* SegmentMaskService::ReadyHSV() {
  MakeFilter(m_pSkinMaskHSVFilter, m_pServiceContextRef);
  return InitializeOnce(m_pSkinMaskHSVFilter);
}

bool SegmentMaskService::SetImageData(int index, Image* image) {
  if (image == nullptr || !image->IsValid()) return false;
  // Keeps the pointer without copying, so the image must outlive the Update that uploads it. An
  // image set after its output was published has no effect until ResetFrameData.
  m_mapImageData[index] = image;
  return true;
}

// Expects width * height bytes, one per pixel. The texture is published directly, so for this
// index it takes precedence over an image from SetImageData: the builders find the output present
// and return.
bool SegmentMaskService::SetTextureData(int index, const uint8_t* data, int width, int height) {
  if (data == nullptr || width < 1 || height < 1 || m_pServiceContextRef == nullptr) return false;
  GLResourceService* resources = m_pServiceContextRef->GetGLResourceService();
  if (resources == nullptr) return false;
  std::shared_ptr<GLTexture> texture = resources->GenIsolateTextureAsSharedPtr(
      width, height, static_cast<void*>(const_cast<uint8_t*>(data)), GL_LUMINANCE);
  if (texture == nullptr || !texture->m_bIsValid) return false;
  // The plain pointer has to be taken before the move below, which leaves the local pointer empty.
  m_mapOutputTexture[index] = texture.get();
  m_mapRawTexture[index] = std::move(texture);
  return true;
}

bool SegmentMaskService::SetInsSkinMaskData(const std::vector<const uint8_t*>& buffers,
                                            const std::vector<int32_t>& instanceIds, int width,
                                            int height) {
  const bool listsValid =
      !buffers.empty() && buffers.size() == instanceIds.size() &&
      std::none_of(buffers.begin(), buffers.end(), [](const uint8_t* b) { return b == nullptr; });
  // Both sides must exceed 10, so 10 x 200 is refused and 11 x 200 accepted. A refused call leaves
  // the earlier masks and their valid flag as they were.
  if (!listsValid || width <= 10 || height <= 10) {
    LV_LOGW(LV_TAG_SERVICE, "SegmentMaskService::%s::Invalid param", "SetInsSkinMaskData");
    return false;
  }
  const std::size_t bytes = static_cast<std::size_t>(width) * static_cast<std::size_t>(height);
  std::map<int32_t, std::vector<uint8_t>> masks;
  for (std::size_t i = 0; i < buffers.size(); ++i) {
    // Copies width * height bytes, so each buffer must hold that many and may be released after
    // the call. When an id occurs twice, the later buffer replaces the earlier one.
    masks[instanceIds[i]].assign(buffers[i], buffers[i] + bytes);
  }
  m_mapInsSkinMask = std::move(masks);
  m_nInsSkinMaskWidth = width;
  m_nInsSkinMaskHeight = height;
  m_bInsSkinMaskValid = true;
  return true;
}

// Null means the output has not been built since the last reset, which is how the builders decide
// whether there is work to do. The returned texture stays owned by this service's own maps.
GLTexture* SegmentMaskService::GetTexture(int index) const {
  const auto it = m_mapOutputTexture.find(index);
  return it != m_mapOutputTexture.end() ? it->second : nullptr;
}

// The builders' results are ignored on purpose of independence: one missing image does not hold
// back the other outputs, and a failed output is tried again at the next Update.
void SegmentMaskService::Update() {
  if (m_pServiceContextRef == nullptr) return;
  for (const OutputEntry& entry : kOutputTable) {
    if (!IsRequired(entry.nType)) continue;
    switch (entry.nIndex) {
      case kThresholdMaskIndex:
        UpdateThresholdTexture();
        break;
      case kSkinFillFaceIndex:
        UpdateSkinFillFaceTexture();
        break;
      case kFaceShapeIndex:
      case kMouthShapeIndex:
        UpdateFaceShapeTexture(entry.nIndex);
        break;
      case kSkinFillEyeAndEyebrowIndex:
        UpdateSkinFillEyeAndEyebrowTexture();
        break;
      default:
        UpdateTextureFromImageData(entry.nIndex);
        break;
    }
  }
}

GLFrameBufferObject* SegmentMaskService::DerivedFbo(int index, int width, int height) {
  std::shared_ptr<GLFrameBufferObject>& slot = m_mapFbo[index];
  // Replacing the frame buffer also gives up its texture. The builders get here only while the
  // index has no published output, so no entry of the output map still points to it.
  if (slot != nullptr && (slot->m_nWidth != width || slot->m_nHeight != height)) slot.reset();
  if (slot == nullptr) {
    GLResourceService* resources = m_pServiceContextRef->GetGLResourceService();
    if (resources != nullptr) slot = resources->GenIsolateFboAsSharedPtr(width, height, GL_RGBA);
  }
  GLFrameBufferObject* fbo = slot.get();
  // The lookup above inserted an empty slot, which is removed on failure. The slot reference is
  // invalid from here on, hence the separate pointer.
  if (fbo == nullptr) m_mapFbo.erase(index);
  return fbo;
}

// Uploads without publishing. The threshold builder depends on this, since its input image and its
// finished mask share one index and the raw upload must not pass for the output.
GLTexture* SegmentMaskService::TextureFromImage(int index) {
  const auto found = m_mapImageData.find(index);
  const Image* image = found != m_mapImageData.end() ? found->second : nullptr;
  if (image == nullptr || !image->IsValid()) {
    LV_LOGW(LV_TAG_SERVICE, "SegmentMaskService::%s::(SegmentMaskType)%d Image Data is nullptr",
            "UpdateTextureFromImageData", index);
    return nullptr;
  }
  const bool rgba = image->m_eFormat == ImageFormat::RGBA;
  const int format = rgba ? GL_RGBA : GL_LUMINANCE;
  // Has to live until the upload is done, because the returned pixel pointer may point into it.
  std::vector<uint8_t> packed;
  const uint8_t* pixels = PackPlane(*image, rgba, packed);
  if (pixels == nullptr) {
    LV_LOGW(LV_TAG_SERVICE,
            "SegmentMaskService::%s::(SegmentMaskType)%d Image format %d with pitch %d cannot be "
            "uploaded",
            "UpdateTextureFromImageData", index, static_cast<int>(image->m_eFormat),
            image->m_nStride[0]);
    return nullptr;
  }
  const int width = image->m_nWidth;
  const int height = image->m_nHeight;
  std::shared_ptr<GLTexture>& slot = m_mapImageTexture[index];
  // With the same size and format as before, the pixels are loaded into the existing texture, so a
  // steady stream of masks allocates no new one each frame.
  if (slot != nullptr && slot->m_bIsValid && slot->m_nWidth == width && slot->m_nHeight == height &&
      slot->m_nFormat == format) {
    return slot->ReloadTexture(width, height, pixels, format) ? slot.get() : nullptr;
  }
  GLResourceService* resources = m_pServiceContextRef->GetGLResourceService();
  slot = resources != nullptr
             ? resources->GenIsolateTextureAsSharedPtr(
                   width, height, static_cast<void*>(const_cast<uint8_t*>(pixels)), format)
             : nullptr;
  if (slot == nullptr || !slot->m_bIsValid) {
    m_mapImageTexture.erase(index);
    return nullptr;
  }
  return slot.get();
}

bool SegmentMaskService::UpdateTextureFromImageData(int index) {
  if (GetTexture(index) != nullptr) return true;
  GLTexture* texture = TextureFromImage(index);
  if (texture == nullptr) return false;
  m_mapOutputTexture[index] = texture;
  return true;
}

bool SegmentMaskService::UpdateThresholdTexture() {
  if (GetTexture(kThresholdMaskIndex) != nullptr) return true;
  GLTexture* source = TextureFromImage(kThresholdMaskIndex);
  if (source == nullptr) return false;
  GLMaskThresholdFilter* threshold = ReadyThreshold();
  GLGaussTwoPassFilter* gauss = ReadyGauss(m_pThresholdGaussFilter, kThresholdSigma);
  GLResourceService* resources = m_pServiceContextRef->GetGLResourceService();
  // Everything that can be missing is checked before the shared frame buffer is taken, so this
  // return has nothing to give back.
  if (threshold == nullptr || gauss == nullptr || resources == nullptr) return false;
  const int width = source->m_nWidth;
  const int height = source->m_nHeight;
  GLFrameBufferObject* target = DerivedFbo(kThresholdMaskIndex, width, height);
  // Two passes need two surfaces: the thresholded mask goes into this borrowed buffer and the blur
  // reads it while drawing into the target. Blurring in place would sample the texture being
  // written.
  GLFrameBufferObject* work = resources->AllocSharedFbo(width, height, GL_RGBA);
  bool built = false;
  if (target != nullptr && work != nullptr && work->Bind()) {
    threshold->m_bExternalFBO = true;
    threshold->SetCanvasSize(width, height);
    threshold->m_fThreshold = kThreshold;
    threshold->BindSource(source, 0);
    threshold->FilterWholeCanvasToFBO();
    threshold->BindSource(nullptr, 0);
    if (target->Bind()) {
      gauss->m_bExternalFBO = true;
      gauss->SetCanvasSize(width, height);
      gauss->m_fSampleStep = kThresholdStep;
      gauss->BindSource(work->GetTexture(), 0);
      gauss->FilterWholeCanvasToFBO();
      gauss->BindSource(nullptr, 0);
      m_mapOutputTexture[kThresholdMaskIndex] = target->GetTexture();
      built = true;
    }
  }
  glBindFramebuffer(GL_FRAMEBUFFER, 0);
  // Reached whether or not the passes ran, so the borrowed buffer goes back to the pool on failure
  // too.
  if (work != nullptr) resources->RecycleSharedFbo(work);
  return built;
}

// Expects the caller to have published the skin mask already. Copies it into a borrowed buffer,
// lets drawShapes paint white shapes over the copy for each face, and blurs the result into the
// output's own buffer. Working on a copy keeps the plain skin mask unchanged for its other users.
template <typename DrawShapes>
bool SegmentMaskService::BlurSkinWithShapes(int index, DrawShapes drawShapes) {
  GLTexture* skin = GetTexture(kSkinMaskIndex);
  GLGaussTwoPassFilter* gauss = ReadyGauss(m_pFaceGaussFilter, kFaceSigma);
  GLResourceService* resources = m_pServiceContextRef->GetGLResourceService();
  if (skin == nullptr || gauss == nullptr || resources == nullptr) return false;
  const std::vector<Face2DInfo*> faces = DrawableFaces(m_pServiceContextRef);
  // A frame without drawable faces needs no label filter and still succeeds, giving just the
  // blurred skin mask. With faces present, a missing label filter fails the build instead of
  // leaving the shapes out.
  GLSingleLabelFilter* label = faces.empty() ? nullptr : ReadyLabel();
  if (!faces.empty() && label == nullptr) return false;

  const int width = skin->m_nWidth;
  const int height = skin->m_nHeight;
  GLFrameBufferObject* target = DerivedFbo(index, width, height);
  GLFrameBufferObject* work = resources->AllocSharedFbo(width, height, GL_RGBA);
  bool built = false;
  if (target != nullptr && work != nullptr) {
    resources->DrawTextureToFbo(skin, work);
    if (label != nullptr && work->Bind()) {
      for (Face2DInfo* face : faces) {
        SetUpLabel(label, width, height, *face);
        drawShapes(label, *face);
      }
    }
    if (target->Bind()) {
      gauss->m_bExternalFBO = true;
      gauss->SetCanvasSize(width, height);
      gauss->m_fSampleStep = kFaceStep;
      gauss->BindSource(work->GetTexture(), 0);
      gauss->FilterWholeCanvasToFBO();
      gauss->BindSource(nullptr, 0);
      m_mapOutputTexture[index] = target->GetTexture();
      built = true;
    }
  }
  glBindFramebuffer(GL_FRAMEBUFFER, 0);
  if (work != nullptr) resources->RecycleSharedFbo(work);
  return built;
}

bool SegmentMaskService::UpdateSkinFillFaceTexture() {
  if (GetTexture(kSkinFillFaceIndex) != nullptr) return true;
  // Publishes the skin mask as an output of its own, even when nobody required it, because
  // BlurSkinWithShapes reads it through GetTexture.
  if (!UpdateTextureFromImageData(kSkinMaskIndex)) return false;
  return BlurSkinWithShapes(kSkinFillFaceIndex, DrawSkinFillFace);
}

bool SegmentMaskService::UpdateSkinFillEyeAndEyebrowTexture() {
  if (GetTexture(kSkinFillEyeAndEyebrowIndex) != nullptr) return true;
  // A skin mask given through SetTextureData has no image entry, so both sources are checked
  // before reporting missing data.
  if (GetTexture(kSkinMaskIndex) == nullptr && m_mapImageData.count(kSkinMaskIndex) == 0) {
    LV_LOGW(LV_TAG_SERVICE, "SegmentMaskService::%s::Skin Image Data is nullptr",
            "UpdateSkinFillEyeAndEyebrowTexture");
    return false;
  }
  if (!UpdateTextureFromImageData(kSkinMaskIndex)) return false;
  return BlurSkinWithShapes(kSkinFillEyeAndEyebrowIndex, DrawEyesAndBrows);
}

bool SegmentMaskService::UpdateFaceShapeTexture(int index) {
  if (GetTexture(index) != nullptr) return true;
  const bool face = index == kFaceShapeIndex;
  const int width = face ? m_nFaceShapeWidth : m_nMouthShapeWidth;
  const int height = face ? m_nFaceShapeHeight : m_nMouthShapeHeight;
  GLFrameBufferObject* target = DerivedFbo(index, width, height);
  if (target == nullptr || !target->Bind()) {
    glBindFramebuffer(GL_FRAMEBUFFER, 0);
    return false;
  }
  // The frame buffer is kept between frames and the label filter does not clear, so without this
  // the shapes of earlier frames would remain. With no drawable face the cleared, black mask is
  // still published as a valid result.
  glClearColor(0.0f, 0.0f, 0.0f, 1.0f);
  glClear(GL_COLOR_BUFFER_BIT);
  const std::vector<Face2DInfo*> faces = DrawableFaces(m_pServiceContextRef);
  GLSingleLabelFilter* label = faces.empty() ? nullptr : ReadyLabel();
  if (!faces.empty() && label == nullptr) {
    glBindFramebuffer(GL_FRAMEBUFFER, 0);
    return false;
  }
  // The label filter binds its program; the target stays bound.
  for (Face2DInfo* info : faces) {
    SetUpLabel(label, width, height, *info);
    // The jaw run is an open curve; the fan closes it with a straight edge from landmark 141 back
    // to 109. The lips are drawn for both shapes, so the face shape is the union of the two areas.
    if (face) FillAroundMean(label, Run(*info, kJawFirst, kJawCount));
    FillAroundMean(label, Run(*info, kLipFirst, kLipCount));
  }
  glBindFramebuffer(GL_FRAMEBUFFER, 0);
  m_mapOutputTexture[index] = target->GetTexture();
  return true;
}

bool SegmentMaskService::UpdateSkinMaskHSV(GLTexture* texture) {
  if (!IsRequired(kSkinHSVRequireType)) return false;
  // The first successful call of a frame decides the mask: later calls return true without looking
  // at the texture they are given.
  if (GetTexture(kSkinHSVIndex) != nullptr) return true;
  if (texture == nullptr || !texture->m_bIsValid || texture->m_nWidth < 1 ||
      texture->m_nHeight < 1) {
    LV_LOGW(LV_TAG_SERVICE, "SegmentMaskService::%s::Image Texture is invalid.",
            "UpdateSkinMaskHSV");
    return false;
  }
  GLSkinMaskHSVFilter* hsv = ReadyHSV();
  if (hsv == nullptr) return false;
  const int width = texture->m_nWidth;
  const int height = texture->m_nHeight;
  GLFrameBufferObject* target = DerivedFbo(kSkinHSVIndex, width, height);
  bool built = false;
  if (target != nullptr && target->Bind()) {
    hsv->m_bExternalFBO = true;
    hsv->SetCanvasSize(width, height);
    hsv->BindSource(texture, 0);
    hsv->FilterWholeCanvasToFBO();
    hsv->BindSource(nullptr, 0);
    m_mapOutputTexture[kSkinHSVIndex] = target->GetTexture();
    built = true;
  }
  glBindFramebuffer(GL_FRAMEBUFFER, 0);
  return built;
}

}  // namespace ServiceEngine
