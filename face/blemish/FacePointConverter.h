#pragma once
// The face points of the blemish stages: the outline, brows, eyes, nose and mouth of a
// landmark record rearranged into one list, with a forehead arc read from the extended
// outline points or estimated from the eye line and the nose.

#include <cstdint>
#include <vector>

#include "core/Vector2.h"

namespace ManualSpotless {

class FacePointConverter {
 public:
  // Points written by Convert: outline 0-32, brows 33-50, eyes 51-72, nose 73-86,
  // mouth 87-106, forehead 107-123.
  static constexpr int kOutputPoints = 124;
  // Landmarks the conversion reads: the 142-point face, and the upper outline 142-164 of the
  // extended layout.
  static constexpr int kFaceLandmarks = 142;
  static constexpr int kExtendedLandmarks = 165;

  FacePointConverter() = default;
  virtual ~FacePointConverter() = default;

  // Writes kOutputPoints (x, y) pairs to `out` and their number to `outCount`: 0. The
  // forehead comes from the upper outline when `extended` is set and there are at least
  // kExtendedLandmarks landmarks, and is estimated otherwise. -1, with nothing written, for
  // null landmarks or output, or fewer than kFaceLandmarks landmarks.
  int32_t Convert(const float* landmarks, int count, bool extended, float* out, int32_t& outCount);

  // Whether the face's layout is too skewed for the eye-line forehead estimate: the face is
  // neither level nor upright and its outline, nose or mouth points cross each other, or the
  // outline's ends lie unevenly about the eye line (a stricter ratio above limit 70).
  // Reads kFaceLandmarks landmarks.
  static bool IsLayoutSkewed(const float* landmarks, int limit);

  // n points along the chord from the first to the last input point, across it the Lagrange
  // polynomial through all the points; the first and last are on the inputs. Empty for an
  // empty input or n < 1.
  static std::vector<LVCore::Vector2> ResampleCurve(const std::vector<LVCore::Vector2>& points,
                                                    int n);

 private:
  const float* m_pLandmarks = nullptr;
  int m_nCount = 0;
  bool m_bExtended = false;
};

}  // namespace ManualSpotless
