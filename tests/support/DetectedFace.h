#pragma once
// Faces put into a face record as a detector gives them.

#include <algorithm>
#include <cstddef>
#include <vector>

#include "Lucernova/FaceFeatures.h"
#include "core/FaceFeaturesImpl.h"

namespace lvtest {

// Face `f` of `record` from `points`: the 142 face points in the internal order (stored in
// the exported order, all visible), then the forehead points. Its id is f + 1, its
// confidence 1, its box the face points' bounds, gender (0.1, 0.9) and age 30.
inline void SetDetectedFace(Lucernova::FaceFeatures& record, size_t f,
                            const std::vector<Lucernova::IPoint_<float>>& points) {
  Lucernova::IVector<Lucernova::IPoint_<float>> exported;
  Lucernova::IVector<float> visibility;
  float x0 = 1e9f, y0 = 1e9f, x1 = -1e9f, y1 = -1e9f;
  for (int j = 0; j < 142; ++j) {
    const Lucernova::IPoint_<float>& p =
        points[static_cast<size_t>(LVCore::kLandmarkExportOrder[j])];
    exported.push_back(p);
    visibility.push_back(1.0f);
    x0 = std::min(x0, p.x), x1 = std::max(x1, p.x);
    y0 = std::min(y0, p.y), y1 = std::max(y1, p.y);
  }
  record.setFaceID(f, static_cast<int>(f) + 1);
  record.setFaceConfidence(f, 1.0f);
  record.setFaceLandmark2D(f, &exported);
  record.setFaceLandmark2DVisable(f, &visibility);
  Lucernova::Rect_<float> box(x0, y0, x1 - x0, y1 - y0);
  record.setFaceBox(f, box);
  record.setGender(f, 0.1f, 0.9f);
  record.setAge(f, 30.0f);
  std::vector<float> forehead;
  for (size_t j = 142; j < points.size(); ++j) {
    forehead.push_back(points[j].x);
    forehead.push_back(points[j].y);
  }
  record.setForeheadLandmark2D(f, forehead.data(), forehead.size() / 2);
}

}  // namespace lvtest
