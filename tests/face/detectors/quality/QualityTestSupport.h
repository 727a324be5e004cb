#pragma once
// What the quality tests share: a face of the mean shape on a frame, and quality networks
// written at test time.

#include <string>
#include <vector>

#include "core/FaceFeaturesInternal.h"
#include "face/geometry/LandmarkConversion.h"
#include "face/net/OnnxModels.h"

namespace lvtest {

// Input "3597708705" of 1 x 3 x 120 x 120; output "211247000" of 1 x values.size() x 1 x 1
// holding `values` whatever the crop (a convolution of zero weights and these biases).
inline std::string QualityScoreModel(const std::vector<float>& values) {
  OnnxGraph g;
  const int64_t n = static_cast<int64_t>(values.size());
  OnnxInitializer w{"w", {n, 3, 120, 120},
                    std::vector<float>(static_cast<size_t>(n) * 3 * 120 * 120, 0.0f)};
  OnnxInitializer b{"b", {n}, values};
  g.initializers = {w, b};
  g.nodes.push_back({"Conv", {"3597708705", "w", "b"}, {"211247000"}, {{"kernel_shape", {120, 120}}}});
  g.inputs.push_back({"3597708705", {1, 3, 120, 120}});
  g.outputs.push_back({"211247000", {1, n, 1, 1}});
  return OnnxModelBytes(g);
}

// A face of `rows` points (142, or 130 / 15 taken from it) on the mean shape scaled by 100
// about (78, 78), upright, every point visible, on its sixth track frame.
inline LVAI::FaceInternal MeanShapeFace(int rows = 142) {
  LVAI::FaceInternal face;
  LVAI::PointMatrix points = LVAI::MeanFace142() * 100.0f;
  points.col(0).array() += 78.0f;
  points.col(1).array() += 78.0f;
  face.landmarks = points.topRows(rows);
  face.landmarkVisibility() = LVAI::FloatVector::Ones(rows < 130 ? 142 : rows);
  face.pitchRadian() = 0.0f;
  face.yawRadian() = 0.0f;
  face.rollRadian() = 0.0f;
  face.trackCount() = 6;
  return face;
}

}  // namespace lvtest
