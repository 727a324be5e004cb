#include "face/geometry/LandmarkConversion.h"

#include <algorithm>
#include <cmath>

namespace LVAI {
namespace {

constexpr float kReferenceFaceShape[142 * 2] = {
#include "face/geometry/ReferenceFaceShape.inc"
};

// Appends first, first + step, ... (count entries) to the source table.
void AppendRun(std::vector<int32_t>& table, int32_t first, int32_t count, int32_t step = 1) {
  for (int32_t k = 0; k < count; ++k) table.push_back(first + k * step);
}

void AddSegment(LandmarkConversion& conv, std::vector<int32_t> points, int64_t from, int64_t to) {
  conv.m_vecSegments.push_back(InterpolationSegment{std::move(points), from, to});
}

LandmarkConversion BuildFaceConversion() {
  LandmarkConversion c;
  std::vector<int32_t>& t = c.m_vecSourceIndex;
  t.reserve(142);
  AppendRun(t, 33, 9);           // 0-8
  AppendRun(t, 46, 5, -1);       // 9-13
  AppendRun(t, 50, 4, -1);       // 14-17
  AppendRun(t, 51, 8);           // 18-25
  t.insert(t.end(), {60, 114, 118, 119, 120, 115, 121, 122, 123, 59});  // 26-35
  AppendRun(t, 65, 5, -1);       // 36-40
  AppendRun(t, 68, 3, -1);       // 41-43
  t.insert(t.end(), {70, 117, 126, 125, 124, 116, 129, 128, 127, 69});  // 44-53
  AppendRun(t, 71, 4);           // 54-57
  t.insert(t.end(), {80, 75, -1, -1});  // 58-61
  AppendRun(t, 76, 4);           // 62-65
  t.insert(t.end(), {85, -1, -1});      // 66-68
  AppendRun(t, 84, 4, -1);       // 69-72
  t.insert(t.end(), {86, 110, 87, 111, 88, 89, 90, 112, 91, 113, 92});  // 73-83
  t.insert(t.end(), {-1, 93, -1, 94, -1, 95, -1, 96, -1, 97, -1});      // 84-94
  t.insert(t.end(), {98, 99, 106, 100, 107, 101, 102, 103, 109, 104, 108, 105});  // 95-106
  t.insert(t.end(), {-1, -1});   // 107-108
  AppendRun(t, 0, 33);           // 109-141
  AddSegment(c, {60, 61}, 59, 62);
  AddSegment(c, {67, 68}, 66, 69);
  AddSegment(c, {84}, 83, 85);
  AddSegment(c, {86}, 85, 87);
  AddSegment(c, {88}, 87, 89);
  AddSegment(c, {90}, 89, 91);
  AddSegment(c, {92}, 91, 93);
  AddSegment(c, {94}, 73, 93);
  AddSegment(c, {107, 108}, 89, 125);
  return c;
}

LandmarkConversion BuildLipConversion() {
  LandmarkConversion c;
  c.m_vecSourceIndex = {0,  24, 1,  25, 2,  3,  4,  26, 5,  27, 6,  -1, 7,  -1, 8,  -1, 9,
                        -1, 10, -1, 11, -1, 12, 13, 20, 14, 21, 15, 16, 17, 23, 18, 22, 19};
  // The face conversion's lower-lip segments, moved down by 73.
  AddSegment(c, {11}, 10, 12);
  AddSegment(c, {13}, 12, 14);
  AddSegment(c, {15}, 14, 16);
  AddSegment(c, {17}, 16, 18);
  AddSegment(c, {19}, 18, 20);
  AddSegment(c, {21}, 0, 20);
  return c;
}

LandmarkConversion BuildForeheadConversion() {
  LandmarkConversion c;
  std::vector<int32_t>& t = c.m_vecSourceIndex;
  t.reserve(52);
  AppendRun(t, 23, 23, -1);  // 0-22
  for (int32_t j = 0; j < 13; ++j) {
    t.push_back(27 + j);  // 23, 25, ..., 47
    if (j < 12) t.push_back(-1);
  }
  t.insert(t.end(), {25, -1, 26, -1});  // 48-51
  for (int64_t j = 0; j < 12; ++j)
    AddSegment(c, {static_cast<int32_t>(24 + 2 * j)}, 23 + 2 * j, 25 + 2 * j);
  AddSegment(c, {49}, 48, 50);
  AddSegment(c, {51}, 50, 11);
  return c;
}

// Row k of n between a and b: a + ((b - a) * k) * step, the last two steps fused.
inline float Step(float a, float b, int k, float step) {
  return std::fma((b - a) * static_cast<float>(k), step, a);
}

}  // namespace

int64_t LandmarkConversion::SourceRowsNeeded() const {
  int64_t rows = 0;
  for (int32_t s : m_vecSourceIndex) rows = std::max<int64_t>(rows, int64_t(s) + 1);
  return rows;
}

int64_t LandmarkConversion::TargetRowsNeeded() const {
  int64_t rows = 0;
  for (const InterpolationSegment& seg : m_vecSegments) {
    if (seg.m_vecPoints.empty()) continue;
    rows = std::max({rows, seg.m_nFrom + 1, seg.m_nTo + 1});
    for (int32_t p : seg.m_vecPoints) rows = std::max<int64_t>(rows, int64_t(p) + 1);
  }
  return rows;
}

void LandmarkConversion::Remap(const PointMatrix& source, PointMatrix& target) const {
  constexpr Eigen::Index kColumns = 2;
  if (source.rows() < SourceRowsNeeded() || source.cols() < kColumns) {
    target.resize(0, kColumns);
    return;
  }
  const PointMatrix copy = source;  // source and target may be one matrix
  const Eigen::Index n = static_cast<Eigen::Index>(m_vecSourceIndex.size());
  target.resize(n, kColumns);
  for (Eigen::Index i = 0; i < n; ++i) {
    const int32_t s = m_vecSourceIndex[static_cast<size_t>(i)];
    if (s < 0) continue;
    target.row(i) = copy.row(s).head(kColumns);
  }
  FillPoints(target);
}

void LandmarkConversion::FillPoints(PointMatrix& points) const {
  if (points.rows() < TargetRowsNeeded()) return;
  for (const InterpolationSegment& seg : m_vecSegments) {
    if (seg.m_vecPoints.empty()) continue;
    const float step = 1.0f / static_cast<float>(seg.m_vecPoints.size() + 1);
    for (size_t k = 0; k < seg.m_vecPoints.size(); ++k)
      for (Eigen::Index c = 0; c < points.cols(); ++c)
        points(seg.m_vecPoints[k], c) = Step(points(seg.m_nFrom, c), points(seg.m_nTo, c),
                                             static_cast<int>(k + 1), step);
  }
}

void LandmarkConversion::FillValues(FloatVector& values) const {
  if (values.size() < TargetRowsNeeded()) return;
  for (const InterpolationSegment& seg : m_vecSegments) {
    if (seg.m_vecPoints.empty()) continue;
    const float step = 1.0f / static_cast<float>(seg.m_vecPoints.size() + 1);
    for (size_t k = 0; k < seg.m_vecPoints.size(); ++k)
      values(seg.m_vecPoints[k]) =
          Step(values(seg.m_nFrom), values(seg.m_nTo), static_cast<int>(k + 1), step);
  }
}

void LandmarkConversionSet::FillLipPoints(PointMatrix& points) const {
  m_convLips.FillPoints(points);
}

void LandmarkConversionSet::FillForeheadPoints(PointMatrix& points) const {
  m_convForehead.FillPoints(points);
}

const PointMatrix& GetReferenceFaceShape() {
  static const PointMatrix shape = Eigen::Map<const PointMatrix>(kReferenceFaceShape, 142, 2);
  return shape;
}

const LandmarkConversionSet& GetLandmarkConversions() {
  static const LandmarkConversionSet set{BuildFaceConversion(), BuildLipConversion(),
                                         BuildForeheadConversion()};
  return set;
}

}  // namespace LVAI
