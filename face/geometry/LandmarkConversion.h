#pragma once
// The 142-point reference face shape and the conversions between landmark schemes: which
// target point copies which source point, and which points are synthesised by even linear
// steps between two anchors. Both are built once, on first use, and never change.

#include <cstdint>
#include <vector>

#include "core/FaceFeaturesInternal.h"

namespace LVAI {

// One run of synthesised points, placed evenly between the anchor rows m_nFrom and m_nTo.
struct InterpolationSegment {
  std::vector<int32_t> m_vecPoints;
  int64_t m_nFrom = 0;
  int64_t m_nTo = 0;
};

struct LandmarkConversion {
  // One entry per target point: the source row it copies, or -1 for a synthesised point.
  std::vector<int32_t> m_vecSourceIndex;
  std::vector<InterpolationSegment> m_vecSegments;

  // target = the source rows in the target order (first two columns), then FillPoints.
  // Source and target may be one matrix. A source without every row the table reads
  // leaves the target empty.
  void Remap(const PointMatrix& source, PointMatrix& target) const;
  // Recomputes every synthesised row in place, in all columns. A matrix without every row
  // the segments name is left unchanged.
  void FillPoints(PointMatrix& points) const;
  // The same on one value per point.
  void FillValues(FloatVector& values) const;

  // The rows a matrix needs for Remap's source and for the fills.
  int64_t SourceRowsNeeded() const;
  int64_t TargetRowsNeeded() const;
};

struct LandmarkConversionSet {
  LandmarkConversion m_convFace;      // 130 -> 142 face points
  LandmarkConversion m_convLips;      // 28 -> 34 lip points
  LandmarkConversion m_convForehead;  // 40 -> 52 forehead points

  void FillLipPoints(PointMatrix& points) const;
  void FillForeheadPoints(PointMatrix& points) const;
};

// The 142 x 2 mean face in normalised coordinates: x from 0 (row 110) to 1 (row 140), y from
// 0.010069 (row 11) to 0.989931 (row 125), growing downwards.
const PointMatrix& GetReferenceFaceShape();
const LandmarkConversionSet& GetLandmarkConversions();

// Other names of the reference face shape: one table.
inline const PointMatrix& meanFaceTemplate142() { return GetReferenceFaceShape(); }
inline const PointMatrix& MeanFace142() { return GetReferenceFaceShape(); }
inline const PointMatrix& referenceFaceShape() { return GetReferenceFaceShape(); }

}  // namespace LVAI
