/*
 * Builds a grey mask of one face's lips from its landmarks, with a 2 x 3 matrix that places the
 * mask in the frame. The public generators run through a guard that turns a missing state or a
 * standard exception into an empty image. Geometry comes first: it fixes the lip box, the mask
 * size and scale, the lip points in mask coordinates and the lower lip curve, which drawing and
 * placement then read from the shared state. Each generation overwrites that state, so calls on
 * one generator must not overlap. Rotating a matrix to another orientation needs none of it.
 */
#include "core/LipsMask.h"

#include <algorithm>
#include <cmath>
#include <cstring>
#include <exception>

#include <opencv2/imgproc.hpp>

#include "Lucernova/LipsMask.h"
#include "config/log/Log.h"
#include "core/CurveGeometry.h"
#include "core/FaceFeaturesImpl.h"
#include "core/MouthState.h"
#include "core/Orientation.h"
#include "core/ReduceLandmarks.h"

namespace LVCore {

namespace {

// Vertices of the mask polygons carry four fractional bits.
constexpr int kFixedShift = 4;
// Must stay 2 to the power kFixedShift, because fillPoly divides the vertices by that power. With
// the coordinate limit below, a vertex reaches at most 32768 * 16 = 524288 in size.
constexpr float kFixedScale = 16.0f;
// Mask coordinates are limited to this many pixels either side before they become fixed
// point, so wild landmarks cannot overflow the vertex integers.
constexpr float kCoordinateLimit = 32768.0f;

// Steps are a sixteenth of a pixel: 10.55 becomes 168, which is drawn at 10.5. NaN is caught
// before the clamp because converting it to int is undefined.
cv::Point ToFixed(const LipsMaskImpl::Point& p) {
  auto fixed = [](float v) {
    if (std::isnan(v)) return 0;
    v = std::min(std::max(v, -kCoordinateLimit), kCoordinateLimit);
    return static_cast<int>(v * kFixedScale);  // truncated toward zero
  };
  return cv::Point(fixed(p.x), fixed(p.y));
}

}  // namespace

FaceFeaturesImpl* RecordOf(const Lucernova::FaceFeatures& features) {
  // The generators update the record's per-face lip history, which the record owns for them.
  return const_cast<FaceFeaturesImpl*>(FaceFeaturesImpl::Of(features));
}

// The integer division makes this a test for side < 130, so the margin jumps there: 129 gives 15,
// 130 gives 18 (3.46 + 15, truncated) and 300 gives 22.
int LipBoxMargin(int64_t side) {
  if (side / kLipMaskBaseSize < 1) return 15;
  const double margin = static_cast<double>(side) * 0.02662722 + 15.0;
  // A side too long for any frame still gives a margin that fits.
  return margin >= 1e9 ? 1000000000 : static_cast<int>(margin);
}

bool LipsMaskImpl::ComputeGeometry(const float* points, std::size_t count, int frameWidth,
                                   int frameHeight, int frameOrientation,
                                   const std::function<bool()>& mouthClosed) {
  // Cleared before any check, so every early return leaves the state invalid even though some
  // fields already belong to the new face.
  m_bValid = 0;
  m_nFrameWidth = frameWidth;
  m_nFrameHeight = frameHeight;
  m_nFrameOrientation = frameOrientation;
  // The box reads points up to 105, the lip points up to 113.
  if (points == nullptr || count < static_cast<std::size_t>(LipPoint::kLast) + 1) return false;

  // The inner edge points 106 to 113 do not widen the box, although they are converted with the
  // others below.
  Point boxPoints[LipPoint::kBoxLast - LipPoint::kFirst + 1];
  for (int k = LipPoint::kFirst; k <= LipPoint::kBoxLast; ++k)
    boxPoints[k - LipPoint::kFirst] = Point(points[2 * k], points[2 * k + 1]);
  int rawMinX = 0, rawMinY = 0, rawMaxX = 0, rawMaxY = 0;
  PointsBoundingBox(boxPoints, LipPoint::kBoxLast - LipPoint::kFirst + 1, rawMinX, rawMinY,
                    rawMaxX, rawMaxY);

  // The subtraction is done in 64 bits because the distance between two extreme int bounds can
  // overflow an int.
  const int64_t side = std::max(static_cast<int64_t>(rawMaxX) - rawMinX,
                                static_cast<int64_t>(rawMaxY) - rawMinY);
  const int64_t margin = LipBoxMargin(side);
  // Each bound is first limited to the last column or row, then raised to 0.
  auto place = [](int64_t v, int size) {
    // The order matters for an empty frame: with size 0 the upper limit is -1 and the final raise
    // makes it 0, so both bounds meet and the box is refused below.
    return static_cast<int32_t>(std::max<int64_t>(std::min<int64_t>(v, int64_t{size} - 1), 0));
  };
  m_nBoxMinX = place(rawMinX - margin, frameWidth);
  m_nBoxMinY = place(rawMinY - margin, frameHeight);
  m_nBoxMaxX = place(rawMaxX + margin, frameWidth);
  m_nBoxMaxY = place(rawMaxY + margin, frameHeight);
  m_nBoxWidth = m_nBoxMaxX - m_nBoxMinX;
  m_nBoxHeight = m_nBoxMaxY - m_nBoxMinY;
  // Lips wholly beyond one frame edge have both bounds limited to the same column or row, which
  // ends here.
  if (m_nBoxWidth <= 0 || m_nBoxHeight <= 0) return false;

  // Masks only ever shrink: the long axis of the frame's upright view is held to T.
  const int64_t target = 2 * margin + kLipMaskBaseSize;
  // Reset on each call, since the previous face may have left a smaller scale behind.
  m_fScale = 1.0f;
  m_nMaskWidth = m_nBoxWidth;
  m_nMaskHeight = m_nBoxHeight;
  if (frameOrientation <= 4 && m_nBoxWidth > target) {
    // For example, a raw box 300 wide and 120 high has margin 22. Away from the frame edges the
    // box is 344 x 164 and the target 174, so the scale is 0.506 and the mask 174 x 83.
    m_fScale = static_cast<float>(target) / static_cast<float>(m_nBoxWidth);
    m_nMaskWidth = static_cast<int32_t>(target);
    m_nMaskHeight = static_cast<int32_t>(std::lround(m_fScale * static_cast<float>(m_nBoxHeight)));
  } else if (frameOrientation >= 5 && m_nBoxHeight > target) {
    // Orientations from 5 up swap the axes, so the frame's height is the upright width and is the
    // side compared with the target.
    m_fScale = static_cast<float>(target) / static_cast<float>(m_nBoxHeight);
    m_nMaskHeight = static_cast<int32_t>(target);
    m_nMaskWidth = static_cast<int32_t>(std::lround(m_fScale * static_cast<float>(m_nBoxWidth)));
  }
  // A box clipped to a thin strip at the frame edge can round to zero after scaling: one row at
  // scale 0.4 gives 0.
  if (m_nMaskWidth <= 0 || m_nMaskHeight <= 0) return false;

  for (int k = LipPoint::kFirst; k <= LipPoint::kLast; ++k) {
    // Points are moved to the box corner before scaling. With box min x 178 and scale 174/344,
    // frame x 350 becomes 87. Points outside the box fall outside the mask and are not clamped
    // here.
    m_aLipPoints[k - LipPoint::kFirst] =
        Point((points[2 * k] - static_cast<float>(m_nBoxMinX)) * m_fScale,
              (points[2 * k + 1] - static_cast<float>(m_nBoxMinY)) * m_fScale);
  }

  // A closed mouth moves the upper inner edge onto the lower one, so the opening cut out
  // below shrinks to a sliver next to points 98 and 99.
  if (mouthClosed && mouthClosed()) {
    // Each pair is {destination, source}. No source is also a destination, so the order of the
    // moves does not matter.
    static const int kMoves[][2] = {{100, 105}, {101, 104}, {102, 103}, {106, 108}, {107, 109}};
    for (const auto& move : kMoves)
      m_aLipPoints[move[0] - LipPoint::kFirst] = m_aLipPoints[move[1] - LipPoint::kFirst];
  }

  // The lower outer edge from 86 to 92. Seven controls make six spans of six steps, plus the end
  // point: 37 curve points. Changing the list means changing kLowerLipCurveCount and the middle
  // index used in FillOuterLips.
  const int controls[] = {86, 97, 96, 95, 94, 93, 92};
  Point controlPoints[7];
  for (int c = 0; c < 7; ++c) controlPoints[c] = LipPointAt(controls[c]);
  m_vLowerLipCurve.assign(kLowerLipCurveCount, Point(0.0f, 0.0f));
  CatmullRomCurve(m_vLowerLipCurve.data(), controlPoints, 7, kLowerLipCurveSteps, 0.5f);

  m_bValid = 1;
  return true;
}

bool LipsMaskImpl::ComputeGeometry(const Lucernova::FaceFeatures& features, int faceIndex) {
  m_bValid = 0;
  FaceFeaturesImpl* record = RecordOf(features);
  if (record == nullptr || faceIndex < 0) return false;
  const LVAI::FaceFeaturesInternal* faces = record->m_pInternal.get();
  if (faces == nullptr) return false;
  const std::size_t index = static_cast<std::size_t>(faceIndex);
  // Written as a negated >= so that a NaN confidence is refused too.
  if (record->m_bConfidenceGate &&
      !(LVAI::GetConfidence(faces, index) >= record->m_fConfidenceThreshold))
    return false;
  if (index >= faces->faces.size()) return false;

  // Only this face's points are converted, on a private copy.
  LVAI::FaceFeaturesInternal copy;
  copy.faces.resize(1);
  copy.faces[0].landmarks = faces->faces[index].landmarks;
  copy.faces[0].visibility = faces->faces[index].visibility;
  ReduceLandmarks(copy, true);
  const LVAI::PointMatrix& landmarks = copy.faces[0].landmarks;
  // The other overload steps through the data as x, y pairs, so any other column count would be
  // misread.
  if (landmarks.cols() != 2) return false;

  // The mouth test gets the record itself and the face's own index, not index 0 of the reduced
  // copy.
  return ComputeGeometry(landmarks.data(), static_cast<std::size_t>(landmarks.rows()),
                         record->m_nWidth, record->m_nHeight, record->m_nOrientation,
                         [&]() { return IsMouthClosed(*record, index); });
}

// Maps mask to frame coordinates, undoing the scale and then the box offset: mask x 87 at scale
// 174/344 with box min x 178 gives 172 + 178 = 350.
void LipsMaskImpl::PlacementMatrix(float* matrix) const {
  matrix[0] = 1.0f / m_fScale;
  matrix[1] = 0.0f;
  matrix[2] = static_cast<float>(m_nBoxMinX);
  matrix[3] = 0.0f;
  matrix[4] = 1.0f / m_fScale;
  matrix[5] = static_cast<float>(m_nBoxMinY);
}

// Needs a successful ComputeGeometry, which fills the curve indexed here. The Mat wraps the
// caller's buffer without copying, so the buffer must hold mask width times mask height bytes.
void LipsMaskImpl::FillOuterLips(uint8_t* buffer, uint8_t value) const {
  cv::Mat target(m_nMaskHeight, m_nMaskWidth, CV_8UC1, buffer,
                 static_cast<std::size_t>(m_nMaskWidth));
  auto p = [this](int landmark) { return ToFixed(LipPointAt(landmark)); };
  auto c = [this](int i) { return ToFixed(m_vLowerLipCurve[static_cast<std::size_t>(i)]); };
  constexpr int kMiddle = kLowerLipCurveCount / 2;  // curve point 18 is point 95
  std::vector<std::vector<cv::Point>> polygons;
  // The mouth is split along the line from 89 to 95 into two halves, each made of an upper part, a
  // triangle and a curved piece. One fillPoly call fills by the even-odd rule, so an area covered
  // by two polygons would stay empty: neighbours should share edges, not overlap.
  polygons.push_back({p(86), p(110), p(87), p(111), p(88), p(89), p(86)});
  polygons.push_back({p(86), p(89), c(kMiddle), p(86)});
  std::vector<cv::Point> left;
  for (int i = 0; i <= kMiddle; ++i) left.push_back(c(i));
  left.push_back(c(kMiddle));
  // The closing edge back to the first curve point is the chord from 95 to 86, shared with the
  // triangle above.
  polygons.push_back(left);
  polygons.push_back({p(92), p(113), p(91), p(112), p(90), p(89), p(92)});
  polygons.push_back({p(92), p(89), c(kMiddle), p(92)});
  std::vector<cv::Point> right;
  for (int i = kMiddle; i < kLowerLipCurveCount; ++i) right.push_back(c(i));
  right.push_back(c(kMiddle));
  polygons.push_back(right);
  cv::fillPoly(target, polygons, cv::Scalar(value), cv::LINE_AA, kFixedShift);
}

Lucernova::Image LipsMaskImpl::DrawLandmarkMask() const {
  Lucernova::Image mask(m_nMaskWidth, m_nMaskHeight, Lucernova::Image::kImageFormat_GRAY, 1,
                        m_nMaskWidth, 0, 0);
  // The drawing code uses the mask width as its row step, so an image with padded rows is turned
  // down.
  if (mask.plane0 == nullptr || mask.stride0 != m_nMaskWidth) return Lucernova::Image();
  std::memset(mask.plane0, 0, static_cast<std::size_t>(m_nMaskWidth) * m_nMaskHeight);
  FillOuterLips(mask.plane0, 255);

  auto p = [this](int landmark) { return ToFixed(LipPointAt(landmark)); };
  // Painted with 0 after the lips, so the order of the two fills matters. The two halves of the
  // opening share the edge from 100 to 104.
  const std::vector<std::vector<cv::Point>> opening = {
      {p(98), p(99), p(106), p(100), p(104), p(108), p(105), p(98)},
      {p(102), p(101), p(107), p(100), p(104), p(109), p(103), p(102)},
  };
  cv::Mat target(m_nMaskHeight, m_nMaskWidth, CV_8UC1, mask.plane0,
                 static_cast<std::size_t>(m_nMaskWidth));
  cv::fillPoly(target, opening, cv::Scalar(0), cv::LINE_AA, kFixedShift);
  return mask;
}

// The matrix is written only along with a non-empty mask and otherwise keeps its content; null
// skips it.
Lucernova::Image LipsMaskImpl::GenerateByLandmark(const Lucernova::FaceFeatures& features,
                                                  int faceIndex, float* matrix) {
  if (!ComputeGeometry(features, faceIndex)) return Lucernova::Image();
  Lucernova::Image mask = DrawLandmarkMask();
  if (!mask.empty() && matrix != nullptr) PlacementMatrix(matrix);
  return mask;
}

// Width and height describe the frame before the change. The transition code is returned even for
// a null matrix. Example for code 6 with width 640: rows (2, 0, 100) and (0, 2, 50) become (0, 2,
// 50) and (-2, 0, 540), so mask point (10, 20) moves from frame (120, 90) to (90, 520).
int RotatePlacementMatrix(float* matrix, int width, int height, int fromOrientation,
                          int toOrientation) {
  const int from = IsValidOrientation(fromOrientation) ? fromOrientation : 1;
  const int to = IsValidOrientation(toOrientation) ? toOrientation : 1;
  const int t = OrientationTransition(from, to);
  if (matrix == nullptr) return t;
  const float r0[3] = {matrix[0], matrix[1], matrix[2]};
  const float r1[3] = {matrix[3], matrix[4], matrix[5]};
  const float w = static_cast<float>(width);
  const float h = static_cast<float>(height);
  // Mirroring replaces x by width - x, which negates the whole row and then adds the width to its
  // offset.
  const float flippedX[3] = {-r0[0], -r0[1], w - r0[2]};
  const float flippedY[3] = {-r1[0], -r1[1], h - r1[2]};
  const float* rows[2] = {r0, r1};
  switch (t) {
    case 2: rows[0] = flippedX; rows[1] = r1; break;
    case 3: rows[0] = flippedX; rows[1] = flippedY; break;
    case 4: rows[0] = r0; rows[1] = flippedY; break;
    case 5: rows[0] = r1; rows[1] = r0; break;
    case 6: rows[0] = r1; rows[1] = flippedX; break;
    case 7: rows[0] = flippedY; rows[1] = flippedX; break;
    case 8: rows[0] = flippedY; rows[1] = r0; break;
    default: break;
  }
  float result[6] = {rows[0][0], rows[0][1], rows[0][2], rows[1][0], rows[1][1], rows[1][2]};
  std::memcpy(matrix, result, sizeof(result));
  return t;
}

}  // namespace LVCore

namespace Lucernova {

namespace {

// Catching std::exception also covers cv::Exception and std::bad_alloc, so callers see these
// failures as an empty image and a log line.
template <typename Fn>
Image Guarded(const char* operation, const std::shared_ptr<LVCore::LipsMaskImpl>& impl, Fn fn) {
  if (!impl) return Image();
  try {
    return fn(*impl);
  } catch (const std::exception& e) {
    LV_LOGE(LV_TAG_SDK, "LipsMask::%s failed with exceptions %s.", operation, e.what());
    return Image();
  }
}

}  // namespace

// A failed allocation leaves the pointer null instead of throwing; the methods below test for
// that.
LipsMask::LipsMask() {
  try {
    m_spImpl = std::make_shared<LVCore::LipsMaskImpl>();
  } catch (const std::exception&) {
    m_spImpl.reset();
  }
}

LipsMask::~LipsMask() = default;

// The mask comes from landmarks alone; the image is not read.
Image LipsMask::generateLipsMaskByLandmark(const FaceFeatures& features, const Image& image,
                                           int faceIndex, float* matrix) {
  (void)image;
  return Guarded("generateLipsMaskByLandmark", m_spImpl, [&](LVCore::LipsMaskImpl& impl) {
    return impl.GenerateByLandmark(features, faceIndex, matrix);
  });
}

Image LipsMask::generateLipsMaskRefinedV1(const FaceFeatures& features, const Image& image,
                                          int faceIndex, float* matrix) {
  (void)image;
  return Guarded("generateLipsMaskRefinedV1", m_spImpl, [&](LVCore::LipsMaskImpl& impl) {
    return impl.GenerateRefined(features, faceIndex, matrix, false);
  });
}

Image LipsMask::generateLipsMaskRefinedV2(const FaceFeatures& features, const Image& image,
                                          int faceIndex, float* matrix) {
  (void)image;
  return Guarded("generateLipsMaskRefinedV2", m_spImpl, [&](LVCore::LipsMaskImpl& impl) {
    return impl.GenerateRefined(features, faceIndex, matrix, true);
  });
}

Image LipsMask::generateLipsMaskRefinedV1Adjust(const FaceFeatures& features,
                                                const Image& image, int faceIndex,
                                                float* matrix) {
  return Guarded("generateLipsMaskRefinedV1Adjust", m_spImpl, [&](LVCore::LipsMaskImpl& impl) {
    return impl.GenerateAdjusted(features, image, faceIndex, matrix);
  });
}

Image LipsMask::generateLipsMaskRefinedV2Adjust(const FaceFeatures& features,
                                                const Image& image, int faceIndex,
                                                float* matrix) {
  // Both adjusted forms weight the same V1 refinement.
  return Guarded("generateLipsMaskRefinedV2Adjust", m_spImpl, [&](LVCore::LipsMaskImpl& impl) {
    return impl.GenerateAdjusted(features, image, faceIndex, matrix);
  });
}

int LipsMask::rotateMatrix(float* matrix, int width, int height, int fromOrientation,
                           int toOrientation) {
  // Without a state the result is 0 and the matrix stays as it was.
  if (!m_spImpl) return 0;
  return LVCore::RotatePlacementMatrix(matrix, width, height, fromOrientation, toOrientation);
}

}  // namespace Lucernova
