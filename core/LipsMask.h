#pragma once
// The working state of a lip-mask generator: the lip box of the last face, its lip points
// in mask coordinates and the size of the mask, and the steps that build the masks.

#include <array>
#include <cstddef>
#include <cstdint>
#include <functional>
#include <vector>

#include "Lucernova/FaceFeatures.h"
#include "Lucernova/IPoint.h"
#include "Lucernova/Image.h"

namespace LVCore {

class FaceFeaturesImpl;

// Positions in the reduced 118-point landmark order.
namespace LipPoint {
constexpr int kFirst = 86;         // first lip point
constexpr int kLast = 113;         // last lip point
constexpr int kBoxLast = 105;      // the lip box spans points 86 to 105
}  // namespace LipPoint

constexpr int kLipPointCount = LipPoint::kLast - LipPoint::kFirst + 1;  // 28
constexpr int kLowerLipCurveSteps = 6;
constexpr int kLowerLipCurveCount = 6 * kLowerLipCurveSteps + 1;         // 37
constexpr int kLipMaskBaseSize = 130;  // target mask side before the margins

// The record behind `features` (null without one), open for the per-face lip history.
FaceFeaturesImpl* RecordOf(const Lucernova::FaceFeatures& features);

// Margin in frame pixels around a raw lip box whose larger side is `side`.
int LipBoxMargin(int64_t side);

// Luma weight of the adjusted masks, indexed by luma.
extern const std::array<uint8_t, 256> kLipLumaWeights;
// A mask byte weighted by the luma weight: (m t + ((m t) >> 8)) >> 8.
inline uint8_t WeightLipMask(uint8_t mask, uint8_t weight) {
  const unsigned p = static_cast<unsigned>(mask) * weight;
  return static_cast<uint8_t>((p + (p >> 8)) >> 8);
}

class LipsMaskImpl {
 public:
  using Point = Lucernova::IPoint_<float>;

  // Lip box, lip points and mask size from landmarks in the reduced order (`count` points,
  // x, y pairs, frame pixels). `mouthClosed` is asked only once everything before it has
  // succeeded. False, with the state marked invalid, when there are too few points or the
  // box or the mask would be empty.
  bool ComputeGeometry(const float* points, std::size_t count, int frameWidth,
                       int frameHeight, int frameOrientation,
                       const std::function<bool()>& mouthClosed);
  // The same from face `faceIndex` of a record: checks the record, the confidence filter
  // and the index, and reduces a copy of the face's landmarks.
  bool ComputeGeometry(const Lucernova::FaceFeatures& features, int faceIndex);

  // (1 / scale, 0, box min x, 0, 1 / scale, box min y).
  void PlacementMatrix(float* matrix) const;

  // The landmark mask of the current geometry: lips 255, the rest 0, edges anti-aliased.
  Lucernova::Image DrawLandmarkMask() const;
  // Fills the six polygons that cover the mouth inside the outer lip edge into a
  // mask-sized buffer (rows of mask width bytes) with `value`.
  void FillOuterLips(uint8_t* buffer, uint8_t value) const;

  Lucernova::Image GenerateByLandmark(const Lucernova::FaceFeatures& features, int faceIndex,
                                      float* matrix);
  // Cut by the face's mouth mask, then smoothed: radius 7 (V1) or, after the eroded cut,
  // radius 9 (V2).
  Lucernova::Image GenerateRefined(const Lucernova::FaceFeatures& features, int faceIndex,
                                   float* matrix, bool secondVersion);
  // The V1 mask weighted by the luma of `image` under the lip box.
  Lucernova::Image GenerateAdjusted(const Lucernova::FaceFeatures& features,
                                    const Lucernova::Image& image, int faceIndex,
                                    float* matrix);

  // Cuts `mask` down by a mouth mask (w x h bytes, rows of w) placed in the frame by
  // `transform`: V1 takes the minimum with the warped mouth mask; V2 first limits the
  // warped mouth mask by its eroded version inside the eroded outer lips.
  void CutByMouthMask(uint8_t* mask, const uint8_t* mouthMask, int mouthWidth,
                      int mouthHeight, const float* transform, bool secondVersion) const;
  // The luma under the lip box, scaled to the mask size; empty when the image's format
  // carries no 8-bit luma or the box misses the image.
  std::vector<uint8_t> LumaUnderBox(const Lucernova::Image& image) const;

  const Point& LipPointAt(int landmark) const { return m_aLipPoints[landmark - LipPoint::kFirst]; }

  int32_t m_nFrameWidth = 0;
  int32_t m_nFrameHeight = 0;
  int32_t m_nFrameOrientation = 1;
  int32_t m_nBoxMinX = 0;
  int32_t m_nBoxMinY = 0;
  int32_t m_nBoxMaxX = 0;
  int32_t m_nBoxMaxY = 0;
  int32_t m_nBoxWidth = 0;
  int32_t m_nBoxHeight = 0;
  uint8_t m_bValid = 0;
  std::array<Point, kLipPointCount> m_aLipPoints{};
  std::vector<Point> m_vLowerLipCurve;
  int32_t m_nMaskWidth = 0;
  int32_t m_nMaskHeight = 0;
  float m_fScale = 1.0f;
};

// transition(from, to) rewrite of a placement matrix; codes outside 1..8 count as 1.
int RotatePlacementMatrix(float* matrix, int width, int height, int fromOrientation,
                          int toOrientation);

}  // namespace LVCore
