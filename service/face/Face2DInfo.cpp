/*
 * Turns one detected face into image-pixel landmarks, dense points, cached measures and the vertex
 * data of the face parts. Update takes the detector's item, scales it and derives the dense
 * points; getters compute their measures on first request and remember them under a kind in
 * m_mapValid. The part infos are also made on first request, and their m_bUpdated flag keeps them
 * from being computed twice. Update clears neither kind of flag, so Reset has to run before each
 * new frame, or results of the previous face are taken as current. Most results depend on the
 * landmarks being valid.
 */
#include "service/face/Face2DInfo.h"

#include <GLES3/gl32.h>

#include <algorithm>
#include <cmath>
#include <cstring>
#include <new>
#include <string>
#include <opencv2/core.hpp>
#include <opencv2/imgproc.hpp>

#include "config/log/Log.h"
#include "service/core/Face2DService.h"
#include "service/core/FaceDataObj.h"
#include "service/core/GlobalStateService.h"
#include "service/core/RequireDataService.h"
#include "service/core/ServiceContext.h"
#include "service/face/CurveSampling.h"
#include "service/face/FaceFeatureShelterSmooth.h"
#include "service/face/FaceMeasures.h"
#include "service/face/PlanarGeometry.h"
#include "service/image/Image.h"

namespace ServiceEngine {

namespace {

using LVCore::Vector2;

// Required-data kinds this info reads (not the kinds of its validity map).
constexpr int kRequireLandmarks = 0;
constexpr int kRequireGender = 1;
constexpr int kRequireAge = 2;
constexpr int kRequireMouthMask = 7;

// Below this many points the layout the forehead rebuild and the dense set read (up to
// P141) is incomplete.
constexpr int kMinLandmarkCount = 142;
// Dense points below this index do not count towards the dense box and its area ratio.
constexpr int kDenseBoxFirst = 358;
// Both ends are included, which leaves 11 inner samples per arc, as many as the slots 142-152 and
// 154-164 hold.
constexpr int kForeheadCurveSamples = 13;

Vector2 Add(const Vector2& a, const Vector2& b) { return {a.x + b.x, a.y + b.y}; }
Vector2 Sub(const Vector2& a, const Vector2& b) { return {a.x - b.x, a.y - b.y}; }
Vector2 Scale(const Vector2& a, float s) { return {a.x * s, a.y * s}; }
float Distance(const Vector2& a, const Vector2& b) { return std::hypot(a.x - b.x, a.y - b.y); }

LineCoefficients LineThrough(const Vector2& a, const Vector2& b) {
  // u x + v y + w = 0 through both points.
  const float u = b.y - a.y;
  // For a = (0, 0) and b = (2, 1) the line is x - 2y = 0. Two equal points give three zeros, which
  // describe no line.
  const float v = a.x - b.x;
  return {u, v, -(u * a.x + v * a.y)};
}

template <typename T, typename... Args>
std::shared_ptr<T> MakeInfo(Args&&... args) {
  // Running out of memory becomes a null pointer, which the update functions log and report as
  // false; other exceptions pass through.
  try {
    return std::make_shared<T>(std::forward<Args>(args)...);
  } catch (const std::bad_alloc&) {
    return nullptr;
  }
}

Face2DService* ServiceOf(ServiceContext* context) {
  return context != nullptr ? context->GetFace2DService() : nullptr;
}

// Null when the context, the service or the template is absent. The pointer is borrowed, and the
// service keeps ownership.
ModelFace2D* TemplateOf(ServiceContext* context) {
  Face2DService* service = ServiceOf(context);
  return service != nullptr ? service->m_pModelFace2D.get() : nullptr;
}

}  // namespace

Face2DInfo::Face2DInfo() {
  m_stHeadPose16.m_fValues[3] = m_stHeadPose16.m_fValues[4] = m_stHeadPose16.m_fValues[5] =
      kHeadPoseDefault;
  m_stHeadPose19.m_fValues[3] = m_stHeadPose19.m_fValues[4] = m_stHeadPose19.m_fValues[5] =
      kHeadPoseDefault;
  // Points count as visible until an item says otherwise.
  std::fill(std::begin(m_aVisibility), std::end(m_aVisibility), 1.0f);
}

Face2DInfo::~Face2DInfo() = default;

// Creates only the buffers that do not exist yet, so it can be called again. A buffer that exists
// but is invalid is not replaced and keeps the result false.
bool Face2DInfo::CreateVertexBuffers() {
  GLResourceService* resources = Resources();
  if (!m_pDensePointBuffer) {
    m_pDensePointBuffer = MakeFacePartVertexBuffer(resources, kDensePositionLayout);
  }
  if (!m_pDenseNormalizedBuffer) {
    m_pDenseNormalizedBuffer = MakeFacePartVertexBuffer(resources, kDenseNormalizedLayout);
  }
  return m_pDensePointBuffer && m_pDensePointBuffer->m_bIsValid && m_pDenseNormalizedBuffer &&
         m_pDenseNormalizedBuffer->m_bIsValid;
}

// Prepares the object for the next frame by clearing flags, not data: landmarks, dense points and
// measures keep their old values and are guarded only by IsValid. The part infos stay allocated
// too, so only their m_bUpdated flag has to fall for them to be computed again.
void Face2DInfo::Reset() {
  // Entries are cleared, not erased, so a frame refills the map without allocating.
  for (auto& entry : m_mapValid) entry.second = false;
  // Without this, GetHeadPose would not solve the pose again after the first frame.
  m_bHeadPoseTried[0] = m_bHeadPoseTried[1] = false;
  m_nImageWidth = 0;
  m_nImageHeight = 0;
  m_bSameSize = false;
  FacePartPointInfo* infos[] = {
      m_pNormalLipInfo.get(),        m_pSideFaceLipInfo.get(),     m_pNormalEyeBrowInfo[0].get(),
      m_pNormalEyeBrowInfo[1].get(), m_pSymEyeBrowInfo.get(),      m_pNormalEyeInfo[0][0].get(),
      m_pNormalEyeInfo[0][1].get(),  m_pNormalEyeInfo[1][0].get(), m_pNormalEyeInfo[1][1].get(),
      m_pSymEyeInfo[0][0].get(),     m_pSymEyeInfo[0][1].get(),    m_pSymEyeInfo[1][0].get(),
      m_pSymEyeInfo[1][1].get(),     m_pEyeLashInfo[0].get(),      m_pEyeLashInfo[1].get(),
      m_pEyePupilInfo[0].get(),      m_pEyePupilInfo[1].get(),     m_pFaceNeckInfo.get(),
      m_pFacialRefineV2Info.get()};
  for (FacePartPointInfo* info : infos) {
    if (info != nullptr) info->m_bUpdated = false;
  }
  for (PosEstimatorData* pose : {&m_stHeadPose16, &m_stHeadPose19}) {
    pose->m_fValues[3] = pose->m_fValues[4] = pose->m_fValues[5] = kHeadPoseDefault;
  }
}

bool Face2DInfo::IsValid(int32_t kind) const {
  // A kind that was never set has no entry and counts as invalid.
  const auto it = m_mapValid.find(kind);
  return it != m_mapValid.end() && it->second;
}

// Without a context or its service nothing is required, so Update then takes no landmarks, gender,
// age or lip mask.
bool Face2DInfo::IsRequired(int32_t kind) const {
  RequireDataService* require =
      m_pServiceContextRef != nullptr ? m_pServiceContextRef->GetRequireDataService() : nullptr;
  return require != nullptr && require->IsRequire(kind);
}

// One block serves the dense upload and the part updates, which start writing at its beginning, so
// its contents last only until the next of these steps. Null without a context or global state.
uint8_t* Face2DInfo::Scratch() const {
  GlobalStateService* global =
      m_pServiceContextRef != nullptr ? m_pServiceContextRef->GetGlobalStateService() : nullptr;
  return global != nullptr ? global->GetScratchBlock() : nullptr;
}

GLResourceService* Face2DInfo::Resources() const {
  return m_pServiceContextRef != nullptr ? m_pServiceContextRef->GetGLResourceService() : nullptr;
}

// Expects Reset to have run. Without it UpdateDensePoints returns early on the old flag, leaving
// the previous frame's points in place while the count has already been set to -1.
bool Face2DInfo::Update(const FaceDataItem& item, int32_t detectWidth, int32_t detectHeight,
                        int32_t imageWidth, int32_t imageHeight) {
  m_nImageWidth = imageWidth;
  m_nImageHeight = imageHeight;
  m_bSameSize = imageWidth == detectWidth && imageHeight == detectHeight;
  if (m_bSameSize || detectWidth <= 0 || detectHeight <= 0) {
    m_fScaleX = 1.0f;
    m_fScaleY = 1.0f;
  } else {
    // Detector pixels times this give image pixels: detection at 640 x 360 for an image of 1280 x
    // 720 gives 2 and 2. An unusable detection size falls back to 1 above, which also avoids
    // dividing by zero.
    m_fScaleX = static_cast<float>(imageWidth) / static_cast<float>(detectWidth);
    m_fScaleY = static_cast<float>(imageHeight) / static_cast<float>(detectHeight);
  }

  m_nFaceId = item.m_bHasFaceId ? item.m_nFaceId : -1;

  if (item.m_bHasFaceBox) {
    for (int i = 0; i < 4; ++i) m_aFaceBox[i] = item.m_arrFaceBox[i];
    if (!m_bSameSize) {
      m_aFaceBox[0] *= m_fScaleX;
      m_aFaceBox[1] *= m_fScaleY;
      m_aFaceBox[2] *= m_fScaleX;
      m_aFaceBox[3] *= m_fScaleY;
    }
    SetValid(kFace2DFaceBox, true);
  }

  // Stays -1 when landmarks are not required or not accepted. The scale factors have to be set
  // before UpdateLandmarks, which applies them.
  m_nLandmarkCount = -1;
  if (IsRequired(kRequireLandmarks)) UpdateLandmarks(item);

  if (IsValid(kFace2DLandmarks)) {
    // Values the item does not have count as visible.
    std::fill(std::begin(m_aVisibility), std::end(m_aVisibility), 1.0f);
    if (item.m_bHasVisibility && item.m_pVisibility != nullptr) {
      // A negative count becomes 0 and a longer list is cut to the array; the entries after n keep
      // the 1 filled in above.
      const int n = std::min(std::max(item.m_nVisibilityCount, 0), kVisibilityCount);
      std::copy(item.m_pVisibility, item.m_pVisibility + n, m_aVisibility);
    }
  }

  // 0 stands for unknown: values other than 1 and 2 are not taken over.
  m_nGender = 0;
  if (IsRequired(kRequireGender) && item.m_bHasGender &&
      (item.m_nGender == 1 || item.m_nGender == 2)) {
    m_nGender = static_cast<int32_t>(item.m_nGender);
  }
  // Used whenever age is not required or the item has none.
  m_nAge = 30;
  if (IsRequired(kRequireAge) && item.m_bHasAge) m_nAge = static_cast<int32_t>(item.m_nAge);

  // Records that the item came with a mask, even if the image below is not required or cannot be
  // made; kFace2DLipMaskImage tells whether the image is ready.
  m_bHasLipMask = item.m_bHasLipMask != 0;
  UpdateLipMaskImage(item, detectWidth, detectHeight);

  for (int i = 0; i < 3; ++i) m_aCarriedValues[i] = item.m_arrCarriedValues[i];

  // Until dense points exist the box is the whole image with ratio 1, so code that reads it after
  // a failure still gets a usable area.
  m_nDensePointCount = -1;
  m_aDenseBox[0] = 0.0f;
  m_aDenseBox[1] = 0.0f;
  m_aDenseBox[2] = static_cast<float>(imageWidth);
  m_aDenseBox[3] = static_cast<float>(imageHeight);
  m_fDenseBoxAreaRatio = 1.0f;
  // The result is ignored on purpose of the return value: a face without dense points is still a
  // completed update, and the getters that need them try again.
  UpdateDensePoints();
  return true;
}

void Face2DInfo::UpdateLandmarks(const FaceDataItem& item) {
  if (!item.m_bHasLandmarks || item.m_pLandmarks == nullptr) return;
  // The item may carry more points than the set holds; a short set leaves the layout the
  // forehead rebuild and the dense set read incomplete, so it is not taken at all.
  if (item.m_nLandmarkCount < kMinLandmarkCount) return;
  // Between 142 and kLandmarkCount points are copied. Entries past n still hold old values until
  // RebuildForehead overwrites them.
  const int n = std::min(item.m_nLandmarkCount, kLandmarkCount);
  for (int i = 0; i < n; ++i) {
    Vector2 p = item.m_pLandmarks[i];
    if (!m_bSameSize) {
      p.x *= m_fScaleX;
      p.y *= m_fScaleY;
    }
    m_aLandmarks[i] = p;
  }
  // The full count holds for a short set as well, because the rebuild writes every index from 142
  // to 193.
  m_nLandmarkCount = kLandmarkCount;
  // Has to come before RebuildForehead, whose IsBeyondYaw test is false while the landmarks are
  // not marked valid; set later, the branch for turned faces would never be taken.
  SetValid(kFace2DLandmarks, true);
  // The forehead points of the item are kept only if the set is complete. kFace2DForehead thus
  // means detected, not rebuilt, forehead points.
  if (item.m_bHasForeheadLandmarks && n == kLandmarkCount) {
    SetValid(kFace2DForehead, true);
  } else {
    RebuildForehead();
    SetValid(kFace2DForehead, false);
  }
}

// Derives points 142 to 193 from points below 142, which it only reads. The top of the forehead is
// estimated first; the middle line, the upper outline and the outer arc then all follow from it.
void Face2DInfo::RebuildForehead() {
  Vector2* p = m_aLandmarks;
  const Vector2 p54 = p[54];
  Vector2 top;
  if (IsBeyondYaw(75.0f)) {
    // A turned face has no reliable nose line; go up from the chin through the brows.
    const Vector2 d = Sub(p54, p[125]);
    // With P125 = (100, 300) and P54 = (100, 200), d is (0, -100) and the top lands on (100, 120).
    top = {p[125].x + 2.0f * d.x, p[125].y + 1.8f * d.y};
  } else {
    // Extends the line from P58 to P54 by 1.55 times its length: P58 = (100, 140) and P54 = (100,
    // 100) put the top at (100, 38).
    top = Add(p54, Scale(Sub(p54, p[58]), 1.55f));
  }
  const Vector2 up = Sub(top, p54);

  // Points 190-193 sit at 0.2, 0.4, 0.6 and 0.8 of the way from P54 to the top; with up = (0, -62)
  // their offsets are -12.4, -24.8, -37.2 and -49.6.
  for (int k = 0; k < 4; ++k) {
    p[190 + k] = Add(p54, Scale(up, 0.2f * static_cast<float>(k + 1)));
  }

  // Upper outline: two arcs from the jaw ends at eye height over the top, each through a
  // middle point 0.73 of the way out from P54 and pushed up by 0.6 of the top's height.
  auto arc = [&](const Vector2& end, Vector2* out) {
    // With P54 = (100, 100), up = (0, -62) and end = (180, 110), the middle point is (158.4, 107.3
    // - 37.2) = (158.4, 70.1).
    const Vector2 middle = Add(Add(Scale(end, 0.73f), Scale(p54, 0.27f)), Scale(up, 0.6f));
    const Vector2 control[3] = {end, middle, top};
    SplineResample(control, 3, out, kForeheadCurveSamples);
  };
  Vector2 right[kForeheadCurveSamples];  // P141 .. top
  Vector2 left[kForeheadCurveSamples];   // P109 .. top
  arc(p[141], right);
  arc(p[109], left);
  // 142-152 from the image-right side up, 153 the top, 154-164 down to the image-left side.
  for (int j = 1; j <= 11; ++j) {
    p[141 + j] = right[j];
    // The left arc was sampled from the jaw end upwards but is stored downwards, hence the
    // reversed index: 154 takes left[11] and 164 takes left[1].
    p[153 + j] = left[12 - j];
  }
  p[153] = top;

  // Outer arc, image-right end (165) over the top (177) to the image-left end (189): the
  // upper arcs pushed by 0.18 of the top's height away from the middle of the jaw ends, so
  // the ends move out sideways and the top moves up.
  const float push = 0.18f * std::hypot(up.x, up.y);
  const Vector2 base = Scale(Add(p[109], p[141]), 0.5f);
  auto outward = [&](const Vector2& q) {
    const Vector2 d = Sub(q, base);
    const float len = std::hypot(d.x, d.y);
    // A point lying on the base has no direction and would divide by zero, so it moves along up.
    // The negated test also catches a length that is not a number.
    if (!(len > 0.0f)) return Add(q, Scale(up, 0.18f));
    return Add(q, Scale(d, push / len));
  };
  for (int j = 0; j <= 12; ++j) {
    // The last step uses the exact top instead of a curve sample. Index 177 belongs to both halves
    // and is written once, which is why the left half starts at j = 1.
    p[165 + j] = outward(j == 12 ? top : right[j]);
    if (j > 0) p[177 + j] = outward(left[12 - j]);
  }
}

void Face2DInfo::UpdateLipMaskImage(const FaceDataItem& item, int32_t detectWidth,
                                    int32_t detectHeight) {
  // An image already made since the last Reset is kept.
  if (!IsRequired(kRequireMouthMask) || !item.m_bHasLipMask || IsValid(kFace2DLipMaskImage)) {
    return;
  }
  if (item.m_pLipMaskData == nullptr || item.m_nLipMaskWidth <= 0 || item.m_nLipMaskHeight <= 0 ||
      detectWidth <= 0 || detectHeight <= 0) {
    return;
  }
  Face2DService* service = ServiceOf(m_pServiceContextRef);
  if (service == nullptr) return;
  const int width = service->m_nLipMaskWidth;
  const int height = service->m_nLipMaskHeight;
  if (width <= 0 || height <= 0) return;
  // The image is reused between frames while its size still matches the service's, which saves an
  // allocation per frame.
  if (!m_pLipMaskImage || m_pLipMaskImage->m_nWidth != width ||
      m_pLipMaskImage->m_nHeight != height || !m_pLipMaskImage->IsValid()) {
    m_pLipMaskImage = std::make_shared<Image>(width, height, ImageFormat::GRAY, 1);
    if (!m_pLipMaskImage->IsValid()) {
      m_pLipMaskImage.reset();
      return;
    }
  }
  // Wraps the image plane without copying, so the warp writes straight into m_pLipMaskImage. This
  // works because the size and type requested from warpAffine match, and OpenCV then does not
  // allocate a new matrix.
  cv::Mat target(height, width, CV_8UC1, m_pLipMaskImage->m_pPlane[0],
                 static_cast<size_t>(m_pLipMaskImage->m_nStride[0]));
  target.setTo(0);
  // No row step is given, so the mask rows must follow each other without padding. The cast only
  // satisfies the constructor; the source is just read.
  const cv::Mat source(item.m_nLipMaskHeight, item.m_nLipMaskWidth, CV_8UC1,
                       const_cast<uint8_t*>(item.m_pLipMaskData));
  // Mask pixels to detection pixels, then to lip-mask pixels.
  const double sx = static_cast<double>(width) / detectWidth;
  const double sy = static_cast<double>(height) / detectHeight;
  const float* m = item.m_arrLipMaskTransform;
  const cv::Mat transform =
      (cv::Mat_<double>(2, 3) << m[0] * sx, m[1] * sx, m[2] * sx, m[3] * sy, m[4] * sy, m[5] * sy);
  for (int i = 0; i < 6; ++i) {
    // Leaves before the valid flag is set; the image has already been cleared to 0 at this point.
    if (!std::isfinite(m[i])) return;
  }
  // The matrix maps source to target, and warpAffine inverts it itself as long as WARP_INVERSE_MAP
  // is not passed.
  cv::warpAffine(source, target, transform, target.size(), cv::INTER_LINEAR, cv::BORDER_CONSTANT,
                 cv::Scalar(0));
  SetValid(kFace2DLipMaskImage, true);
}

// Computes the dense points at most once per frame, then their box, area ratio and buffers.
// Getters call it freely because a finished result returns at once, while a failed one is
// attempted again on each call.
bool Face2DInfo::UpdateDensePoints() {
  if (IsValid(kFace2DDensePoints)) return true;
  if (!IsRequired(kRequireLandmarks) || !IsValid(kFace2DLandmarks)) return false;
  FacePointExtender extender;
  extender.Reset();
  extender.m_pOwner = this;
  int count = 0;
  const bool generated =
      extender.GenerateMeshPoints(m_aLandmarks, kLandmarkCount, m_aDensePoints, count, 0.0f);
  // Cleared before the result is examined, so the failure path drops the link to this object as
  // well.
  extender.ClearOwner();
  if (!generated || count != kDensePointCount) return false;
  // Stored only for a complete set; after a failure the count remains the -1 from Update.
  m_nDensePointCount = count;

  float minX = m_aDensePoints[kDenseBoxFirst].x, maxX = minX;
  float minY = m_aDensePoints[kDenseBoxFirst].y, maxY = minY;
  auto extend = [&](const Vector2& q) {
    minX = std::min(minX, q.x);
    maxX = std::max(maxX, q.x);
    minY = std::min(minY, q.y);
    maxY = std::max(maxY, q.y);
  };
  for (int i = kDenseBoxFirst; i < kDensePointCount; ++i) extend(m_aDensePoints[i]);
  // The landmarks widen the box only when this measure is exactly 0. They are valid here, so the
  // -1 for missing landmarks cannot occur.
  if (GetBoundaryMeasure() == 0.0f) {
    for (int i = 0; i < kLandmarkCount; ++i) extend(m_aLandmarks[i]);
  }
  // The box is in whole pixels with both edges counted: minX = 10.2 and maxX = 20.2 give x = 9 and
  // a width of 20 - 9 + 1 = 12.
  const float x = std::trunc(minX - 0.5f);
  const float y = std::trunc(minY - 0.5f);
  m_aDenseBox[0] = x;
  m_aDenseBox[1] = y;
  m_aDenseBox[2] = std::trunc(maxX + 0.5f) - x + 1.0f;
  m_aDenseBox[3] = std::trunc(maxY + 0.5f) - y + 1.0f;
  if (m_nImageWidth > 0 && m_nImageHeight > 0) {
    // The box is not clipped to the image, so the ratio can exceed 1.
    m_fDenseBoxAreaRatio = m_aDenseBox[2] * m_aDenseBox[3] /
                           (static_cast<float>(m_nImageWidth) * static_cast<float>(m_nImageHeight));
  }

  // May be null; the uploads are then skipped, but the points in memory still count as valid.
  Vector2* staging = ScratchPoints(Scratch(), 0, count);
  const int64_t bytes = static_cast<int64_t>(count) * static_cast<int64_t>(sizeof(Vector2));
  // A buffer filled before with the same layout keeps its storage; only its bytes change.
  auto upload = [&](GLVertexBufferObject& buffer) {
    if (buffer.m_bIsFilled && buffer.m_nSize == bytes && buffer.m_nWidth == count &&
        buffer.m_nStride == static_cast<int32_t>(sizeof(Vector2)) && buffer.m_nHeight == 1) {
      buffer.UpdateData(0, staging, bytes);
    } else {
      buffer.FillData(bytes, staging, sizeof(Vector2), count, 1, GL_DYNAMIC_DRAW);
    }
  };
  if (staging != nullptr && m_nImageWidth > 0 && m_nImageHeight > 0) {
    if (m_pDensePointBuffer && m_pDensePointBuffer->m_bIsValid) {
      // Both uploads share the staging block, so the pixel positions have to be uploaded before
      // the normalized ones overwrite them.
      std::memcpy(staging, m_aDensePoints, static_cast<size_t>(bytes));
      upload(*m_pDensePointBuffer);
    }
    if (m_pDenseNormalizedBuffer && m_pDenseNormalizedBuffer->m_bIsValid) {
      const float w = static_cast<float>(m_nImageWidth);
      const float h = static_cast<float>(m_nImageHeight);
      for (int i = 0; i < count; ++i)
        staging[i] = {m_aDensePoints[i].x / w, m_aDensePoints[i].y / h};
      upload(*m_pDenseNormalizedBuffer);
    }
  }
  // Promises the points in memory, not filled buffers: missing buffers or a null staging block do
  // not prevent it.
  SetValid(kFace2DDensePoints, true);
  return true;
}

// Variant 1 is kept under the 16 names and variant 0 under the 19 names. The result points into
// this object, so Reset and the next solve change what it shows.
const PosEstimatorData* Face2DInfo::GetHeadPose(int variant) {
  if (variant != 0 && variant != 1) return nullptr;
  const int32_t kind = variant == 1 ? kFace2DHeadPose16 : kFace2DHeadPose19;
  PosEstimatorData& pose = variant == 1 ? m_stHeadPose16 : m_stHeadPose19;
  bool& tried = m_bHeadPoseTried[variant];
  if (!tried && IsValid(kFace2DLandmarks)) {
    // Marks the attempt, not the success, so a pose that cannot be solved is not tried again on
    // each call in the frame. Without landmarks the attempt stays open.
    tried = true;
    const int solved = variant == 1
                           ? EstimatePose16(m_aLandmarks, m_nImageWidth, m_nImageHeight, pose)
                           : EstimatePose19(m_aLandmarks, m_nImageWidth, m_nImageHeight, pose);
    SetValid(kind, solved != 0);
  }
  return IsValid(kind) ? &pose : nullptr;
}

void Face2DInfo::RawSmoothKeyPoints(Vector2& a, Vector2& b) const {
  const Vector2* p = m_aLandmarks;
  const float base = Distance(p[112], p[35]);
  a = p[112];
  // P111 replaces P112 if it is more than 0.8 times as far from P35: with P112 at 100 pixels, 85
  // selects P111 and 75 keeps P112. A zero base keeps P112, avoiding the division. The second pair
  // follows the same rule, also measured from P35.
  if (base != 0.0f && Distance(p[111], p[35]) / base > 0.8f) a = p[111];
  const float baseB = Distance(p[138], p[35]);
  b = p[138];
  if (baseB != 0.0f && Distance(p[139], p[35]) / baseB > 0.8f) b = p[139];
}

// Points stored with SetSmoothKeyPoints win over the raw ones until Reset. On false, a and b are
// left untouched.
bool Face2DInfo::GetSmoothKeyPoints(Vector2& a, Vector2& b) const {
  if (!IsValid(kFace2DLandmarks)) return false;
  if (IsValid(kFace2DSmoothKeyPoints)) {
    a = m_stSmoothKeyPointA;
    b = m_stSmoothKeyPointB;
    return true;
  }
  RawSmoothKeyPoints(a, b);
  return true;
}

void Face2DInfo::SetSmoothKeyPoints(const Vector2& a, const Vector2& b) {
  m_stSmoothKeyPointA = a;
  m_stSmoothKeyPointB = b;
  SetValid(kFace2DSmoothKeyPoints, true);
}

float Face2DInfo::GetEyeOpenness(bool isLeft) const {
  if (!IsValid(kFace2DLandmarks)) return 1.0f;
  const Vector2* p = m_aLandmarks;
  const float d = isLeft ? Distance(p[20], p[24]) : Distance(p[38], p[42]);
  const float e = isLeft ? Distance(p[31], p[27]) : Distance(p[45], p[49]);
  // An iris without width gives no ratio; such an eye counts as open.
  if (!(e > 0.0f)) return 1.0f;
  // Maps lid distance over iris width linearly to openness: a ratio of 0.224 gives 0, 0.4 gives
  // about 0.52 and 0.56 gives 1; beyond these ends the clamp holds.
  const float value = 2.9761899f * d / e - 0.6666667f;
  return std::min(std::max(value, 0.0f), 1.0f);
}

float Face2DInfo::GetHalfFaceMeasure(bool isLeft) {
  // One flag covers both sides, so both are computed together whichever is asked for. A return of
  // -1 without dense points is not cached.
  if (!IsValid(kFace2DHalfFaceMeasure)) {
    if (!UpdateDensePoints()) return -1.0f;
    // The namespace is needed because the member of the same name hides the free function.
    m_fHalfFaceMeasure[0] =
        ServiceEngine::GetHalfFaceMeasure(m_aDensePoints, m_nDensePointCount, true);
    m_fHalfFaceMeasure[1] =
        ServiceEngine::GetHalfFaceMeasure(m_aDensePoints, m_nDensePointCount, false);
    SetValid(kFace2DHalfFaceMeasure, true);
  }
  return m_fHalfFaceMeasure[isLeft ? 0 : 1];
}

int32_t Face2DInfo::GetFaceSide() {
  if (!IsValid(kFace2DFaceSide)) {
    if (!UpdateDensePoints()) return -1;
    const float left = GetHalfFaceMeasure(true);
    const float right = GetHalfFaceMeasure(false);
    m_nFaceSide = 1;
    // One half has to exceed 2.5 times the other: 50 against 15 gives 3, 15 against 50 gives 2,
    // and 20 against 15 stays 1. Without dense points the method returns -1 before this.
    if (left > 2.5f * right) {
      m_nFaceSide = 3;
    } else if (right > 2.5f * left) {
      m_nFaceSide = 2;
    }
    SetValid(kFace2DFaceSide, true);
  }
  return m_nFaceSide;
}

float Face2DInfo::GetEyeVisibilityMean(bool isLeft) {
  if (!IsValid(kFace2DEyeVisibilityMean)) {
    if (!IsValid(kFace2DLandmarks)) return 1.0f;
    // Each right-eye index is the left one plus 18, so both means cover matching points.
    static const int kEye[2][12] = {{18, 19, 20, 21, 22, 23, 24, 25, 26, 27, 31, 35},
                                    {36, 37, 38, 39, 40, 41, 42, 43, 44, 45, 49, 53}};
    for (int side = 0; side < 2; ++side) {
      float sum = 0.0f;
      for (int index : kEye[side]) sum += m_aVisibility[index];
      // The factor is 1/12 for the twelve points: a single hidden point with value 0 among visible
      // ones gives about 0.917.
      m_fEyeVisibilityMean[side] = sum * 0.083333336f;
    }
    SetValid(kFace2DEyeVisibilityMean, true);
  }
  return m_fEyeVisibilityMean[isLeft ? 0 : 1];
}

float Face2DInfo::GetBoundaryMeasure() {
  if (!IsValid(kFace2DBoundaryMeasure)) {
    // The -1 is not cached, so a later call with landmarks still computes the measure.
    if (!IsValid(kFace2DLandmarks)) return -1.0f;
    m_fBoundaryMeasure = GetBoundaryFactor(m_aLandmarks, kLandmarkCount, 2.5f, 3.5f);
    SetValid(kFace2DBoundaryMeasure, true);
  }
  return m_fBoundaryMeasure;
}

bool Face2DInfo::UpdateEyeFitUpper() {
  if (IsValid(kFace2DEyeFitUpper)) return true;
  if (!UpdateDensePoints()) return false;
  for (int side = 0; side < 2; ++side) {
    // Stores whether the lids were found irregular, which goes to the eye and lash updates as
    // contourFlag. It is separate from the bIsFitUpper argument, which selects one of the eye
    // infos.
    m_bEyeFitUpper[side] = IsEyeContourIrregular(m_aLandmarks, kLandmarkCount, m_aDensePoints,
                                                 m_nDensePointCount, side == 0);
  }
  SetValid(kFace2DEyeFitUpper, true);
  return true;
}

bool Face2DInfo::GetEyeFitUpper(bool isLeft) {
  // False can therefore also mean that the dense points are missing.
  if (!UpdateEyeFitUpper()) return false;
  return m_bEyeFitUpper[isLeft ? 0 : 1];
}

// Missing landmarks read as not turned, the same answer as for a frontal face.
bool Face2DInfo::IsBeyondYaw(float degrees) const {
  return IsValid(kFace2DLandmarks) && IsSideFace(m_aLandmarks, kLandmarkCount, degrees);
}

bool Face2DInfo::IsMouthOpen(float threshold) const {
  return IsValid(kFace2DLandmarks) &&
         ServiceEngine::IsMouthOpen(m_aLandmarks, kLandmarkCount, threshold);
}

int32_t Face2DInfo::CountLandmarksOutside() const {
  if (!IsValid(kFace2DLandmarks)) return 0;
  const float w = static_cast<float>(m_nImageWidth);
  const float h = static_cast<float>(m_nImageHeight);
  int32_t count = 0;
  for (int i = 0; i < m_nLandmarkCount; ++i) {
    const Vector2& q = m_aLandmarks[i];
    // Points exactly on the border, such as x equal to the width, count as inside.
    if (q.x < 0.0f || q.x > w || q.y < 0.0f || q.y > h) ++count;
  }
  return count;
}

int32_t Face2DInfo::CountEyeBrowOccluded(bool isLeft, float threshold) const {
  // Update refreshes m_aVisibility only for valid landmarks, so without them the array may still
  // describe an earlier face. The other occlusion counts return 0 for the same reason.
  if (!IsValid(kFace2DLandmarks)) return 0;
  return ShelterCounter::CountEyeBrow(m_aVisibility, kVisibilityCount, isLeft, threshold);
}

int32_t Face2DInfo::CountEyeOccluded(bool isLeft, float threshold) const {
  if (!IsValid(kFace2DLandmarks)) return 0;
  return ShelterCounter::CountEye(m_aVisibility, kVisibilityCount, isLeft, threshold);
}

int32_t Face2DInfo::CountNoseOccluded(float threshold) const {
  if (!IsValid(kFace2DLandmarks)) return 0;
  return ShelterCounter::CountNose(m_aVisibility, kVisibilityCount, threshold);
}

int32_t Face2DInfo::CountLipOccluded(float threshold) const {
  if (!IsValid(kFace2DLandmarks)) return 0;
  return ShelterCounter::CountLip(m_aVisibility, kVisibilityCount, threshold);
}

int32_t Face2DInfo::CountSpecialLipOccluded(float threshold) const {
  if (!IsValid(kFace2DLandmarks)) return 0;
  return ShelterCounter::CountSpecialLip(m_aVisibility, kVisibilityCount, threshold);
}

// Uses the same side numbers as GetFaceSide. Landmarks are read without a validity check;
// UpdateSideFaceLipInfoObj calls it once the dense points, and with them the landmarks, are ready.
int32_t Face2DInfo::GetSideFaceLipMode() {
  if (IsBeyondYaw(75.0f)) {
    const int32_t side = GetFaceSide();
    // An undecided side (1) or an unknown one (-1) falls through to the lip geometry.
    if (side != 1 && side != -1) return side;
  }
  const Vector2* p = m_aLandmarks;
  Vector2 crossing;
  float w = 1.0f;
  // The crossing divides the line P73-P83, and w compares its two parts: 40 against 10 pixels
  // gives 4 and mode 3, 10 against 40 gives 0.25 and mode 2, equal parts give mode 1. Without a
  // crossing w stays 1, hence mode 1.
  if (IntersectLines(LineThrough(p[73], p[83]), LineThrough(p[78], p[89]), crossing)) {
    const float divisor = Distance(crossing, p[83]);
    w = divisor != 0.0f ? Distance(crossing, p[73]) / divisor : 1.0f;
  }
  if (w > 3.0f) return 3;
  if (w >= 0.33f) return 1;
  return 2;
}

namespace {

// Names a point-info update in its log lines: the function and, for a per-side info, its side
// and fit; formatted only when a line is written.
struct InfoUpdateName {
  // Filled in by each caller, because __FUNCTION__ inside the shared helper would name the helper.
  const char* function;
  // -1 leaves the part out of the text; a bool arrives as 0 or 1, giving for example
  // UpdateNormalEyeInfoObj(IsLeft:1, bIsFitUpper:0).
  int isLeft = -1;
  int fitUpper = -1;

  std::string Text() const {
    std::string text = function;
    if (isLeft >= 0) {
      text += "(IsLeft:" + std::to_string(isLeft);
      if (fitUpper >= 0) text += ", bIsFitUpper:" + std::to_string(fitUpper);
      text += ")";
    }
    return text;
  }
};

// What a point info is computed from.
enum class InfoNeeds { kDensePoints, kLandmarks };

// The steps every point-info update shares: the info is made on first use and updated at most
// once a frame, once what it needs is valid; each failure is logged under `name`.
template <typename Info, typename Make, typename Run>
bool UpdatePointInfo(Face2DInfo& face, std::shared_ptr<Info>& info, const InfoUpdateName& name,
                     InfoNeeds needs, Make make, Run run) {
  // The info outlives the frame; a failed creation leaves it null and is tried again on the next
  // call.
  if (!info) info = make();
  if (!info) {
    LV_LOGE(LV_TAG_SERVICE, "Face2DInfo::%s::Info Obj is nullptr", name.Text().c_str());
    return false;
  }
  // Checked before the inputs, so repeated requests in a frame cost nothing.
  if (info->m_bUpdated) return true;
  const bool ready =
      needs == InfoNeeds::kDensePoints ? face.UpdateDensePoints() : face.IsValid(kFace2DLandmarks);
  if (!ready) {
    LV_LOGE(LV_TAG_SERVICE, "Face2DInfo::%s::Required Data are not valid, return false",
            name.Text().c_str());
    return false;
  }
  // run returns nothing; the info reports success through m_bUpdated, which stays false after a
  // failure, so the next call tries again.
  run(*info);
  if (!info->m_bUpdated) {
    LV_LOGE(LV_TAG_SERVICE, "Face2DInfo::%s::Info Obj Update return false", name.Text().c_str());
  }
  return info->m_bUpdated;
}

}  // namespace

bool Face2DInfo::UpdateNormalLipInfoObj() {
  return UpdatePointInfo(
      *this, m_pNormalLipInfo, {__FUNCTION__}, InfoNeeds::kDensePoints,
      [&] { return MakeInfo<LipPointInfo>(Resources()); },
      [&](LipPointInfo& info) {
        // The mode is fixed at 1 here; the side-face version passes GetSideFaceLipMode() in its
        // place and keeps its own info, so both can be current in one frame.
        info.Update(m_aLandmarks, kLandmarkCount, m_aDensePoints, m_nDensePointCount, m_nImageWidth,
                    m_nImageHeight, 1, Scratch());
      });
}

bool Face2DInfo::UpdateSideFaceLipInfoObj() {
  return UpdatePointInfo(
      *this, m_pSideFaceLipInfo, {__FUNCTION__}, InfoNeeds::kDensePoints,
      [&] { return MakeInfo<LipPointInfo>(Resources()); },
      [&](LipPointInfo& info) {
        info.Update(m_aLandmarks, kLandmarkCount, m_aDensePoints, m_nDensePointCount, m_nImageWidth,
                    m_nImageHeight, GetSideFaceLipMode(), Scratch());
      });
}

bool Face2DInfo::UpdateNormalEyeBrowInfoObj(bool isLeft) {
  return UpdatePointInfo(
      *this, m_pNormalEyeBrowInfo[isLeft ? 0 : 1], {__FUNCTION__, isLeft}, InfoNeeds::kDensePoints,
      [&] { return MakeInfo<NormalEyeBrowPointInfo>(isLeft, Resources()); },
      [&](NormalEyeBrowPointInfo& info) {
        Face2DService* service = ServiceOf(m_pServiceContextRef);
        // Without a service the mesh is null and is passed on as such; m_bUpdated then tells the
        // outcome.
        const NormalEyeBrowMeshBufferInfo* mesh =
            service != nullptr ? service->GetNormalEyeBrowMeshBuf(isLeft) : nullptr;
        info.Update(m_aLandmarks, kLandmarkCount, m_aDensePoints, m_nDensePointCount, m_nImageWidth,
                    m_nImageHeight, mesh, Scratch());
      });
}

// One info serves both brows, and it works with the template instead of a mesh buffer.
bool Face2DInfo::UpdateSymEyeBrowPointInfo() {
  return UpdatePointInfo(
      *this, m_pSymEyeBrowInfo, {__FUNCTION__}, InfoNeeds::kDensePoints,
      [&] { return MakeInfo<SymEyeBrowPointInfo>(Resources()); },
      [&](SymEyeBrowPointInfo& info) {
        info.Update(m_aLandmarks, kLandmarkCount, m_nImageWidth, m_nImageHeight,
                    TemplateOf(m_pServiceContextRef), Scratch());
      });
}

// Each side and fit has its own info, four in total, so requests for different fits do not
// overwrite each other. Version 1 has to go with the normal eye mesh, since EyePointInfo uploads
// nothing for a base of another version.
bool Face2DInfo::UpdateNormalEyeInfoObj(bool isLeft, bool bIsFitUpper) {
  return UpdatePointInfo(
      *this, m_pNormalEyeInfo[isLeft ? 0 : 1][bIsFitUpper ? 1 : 0],
      {__FUNCTION__, isLeft, bIsFitUpper}, InfoNeeds::kDensePoints,
      [&] { return MakeInfo<EyePointInfo>(isLeft, 1, bIsFitUpper, Resources()); },
      [&](EyePointInfo& info) {
        Face2DService* service = ServiceOf(m_pServiceContextRef);
        const EyeMeshBufferInfo* mesh =
            service != nullptr ? service->GetNormalEyeMeshBuf(isLeft) : nullptr;
        // GetEyeFitUpper runs before the body of Update. The dense points are already valid, so it
        // does not touch the scratch block that Update is about to fill.
        info.Update(m_aLandmarks, kLandmarkCount, m_nImageWidth, m_nImageHeight, mesh,
                    GetEyeFitUpper(isLeft), Scratch());
      });
}

// As the normal eye, with version 2 paired with the symmetric mesh.
bool Face2DInfo::UpdateSymEyeInfoObj(bool isLeft, bool bIsFitUpper) {
  return UpdatePointInfo(
      *this, m_pSymEyeInfo[isLeft ? 0 : 1][bIsFitUpper ? 1 : 0],
      {__FUNCTION__, isLeft, bIsFitUpper}, InfoNeeds::kDensePoints,
      [&] { return MakeInfo<EyePointInfo>(isLeft, 2, bIsFitUpper, Resources()); },
      [&](EyePointInfo& info) {
        Face2DService* service = ServiceOf(m_pServiceContextRef);
        const EyeMeshBufferInfo* mesh =
            service != nullptr ? service->GetSymEyeMeshBuf(isLeft) : nullptr;
        info.Update(m_aLandmarks, kLandmarkCount, m_nImageWidth, m_nImageHeight, mesh,
                    GetEyeFitUpper(isLeft), Scratch());
      });
}

// Lashes exist in version 1 only, without a choice of fit, so there is one info per side.
bool Face2DInfo::UpdateNormalEyeLashInfoObj(bool isLeft) {
  return UpdatePointInfo(
      *this, m_pEyeLashInfo[isLeft ? 0 : 1], {__FUNCTION__, isLeft}, InfoNeeds::kDensePoints,
      [&] { return MakeInfo<EyeLashPointInfo>(isLeft, 1, Resources()); },
      [&](EyeLashPointInfo& info) {
        Face2DService* service = ServiceOf(m_pServiceContextRef);
        const EyeLashMeshBufferInfo* mesh =
            service != nullptr ? service->GetNormalEyeLashMeshBuf(isLeft) : nullptr;
        info.Update(m_aLandmarks, kLandmarkCount, m_nImageWidth, m_nImageHeight, mesh,
                    GetEyeFitUpper(isLeft), Scratch());
      });
}

// Needs only the landmarks, so the pupil can still be updated when the dense points fail.
bool Face2DInfo::UpdateEyePupilInfoObj(bool isLeft) {
  return UpdatePointInfo(
      *this, m_pEyePupilInfo[isLeft ? 0 : 1], {__FUNCTION__, isLeft}, InfoNeeds::kLandmarks,
      [&] { return MakeInfo<EyePupilPointInfo>(isLeft, Resources()); },
      [&](EyePupilPointInfo& info) {
        info.Update(m_aLandmarks, kLandmarkCount, m_nImageWidth, m_nImageHeight, Scratch());
      });
}

bool Face2DInfo::UpdateFaceNeckPointInfo() {
  return UpdatePointInfo(
      *this, m_pFaceNeckInfo, {__FUNCTION__}, InfoNeeds::kLandmarks,
      [&] { return MakeInfo<FaceNeckPointInfo>(Resources()); },
      [&](FaceNeckPointInfo& info) {
        info.Update(m_aLandmarks, kLandmarkCount, m_nImageWidth, m_nImageHeight, Scratch());
      });
}

// Follows the steps of UpdatePointInfo without using it, so a change to those shared steps has to
// be repeated here. It depends on the landmarks, not on the dense points.
bool Face2DInfo::UpdateFacialRefineV2PointInfo() {
  if (!m_pFacialRefineV2Info)
    m_pFacialRefineV2Info = MakeInfo<FacialRefineV2PointInfo>(Resources());
  if (!m_pFacialRefineV2Info) {
    LV_LOGE(LV_TAG_SERVICE, "Face2DInfo::%s::Info Obj is nullptr", __FUNCTION__);
    return false;
  }
  if (m_pFacialRefineV2Info->m_bUpdated) return true;
  if (!IsValid(kFace2DLandmarks)) {
    LV_LOGE(LV_TAG_SERVICE, "Face2DInfo::%s::Required Data are not valid, return false",
            __FUNCTION__);
    return false;
  }
  Face2DService* service = ServiceOf(m_pServiceContextRef);
  const FacialRefineV2MeshBufferInfo* mesh =
      service != nullptr ? service->m_pFacialRefineV2MeshBufferInfo.get() : nullptr;
  m_pFacialRefineV2Info->Update(m_aLandmarks, kLandmarkCount, m_nImageWidth, m_nImageHeight, mesh,
                                Scratch());
  if (!m_pFacialRefineV2Info->m_bUpdated) {
    LV_LOGE(LV_TAG_SERVICE, "Face2DInfo::Face2DInfo::%s::Info Obj Update return false",
            __FUNCTION__);
  }
  return m_pFacialRefineV2Info->m_bUpdated;
}

}  // namespace ServiceEngine
