// Networks of the crop key-point tests, written at test time: points from the crop's channel
// means, and an echo of the whole input.
#pragma once

#include <cstdint>
#include <string>
#include <utility>
#include <vector>

#include "face/detectors/landmark/CropLandmarkDetector.h"
#include "face/net/OnnxModels.h"

namespace lvtest {

// Input "3070435246" of 1 x channels x side x width (width 0: side); output "2297057593" of
// 1 x count x 1 x 1, stated as 1 x declaredCount x 1 x 1 when that is not 0: a 1 x 1
// convolution of the channel means, so zero weights echo the bias as points. The bias is
// zero-filled to count, the weights ([count, channels]) likewise.
inline std::string CropPointModel(int side, int count, std::vector<float> bias,
                                  std::vector<float> weights = {}, int channels = 3,
                                  int declaredCount = 0, int width = 0) {
  OnnxGraph g;
  const std::string input = std::to_string(LVAI::kCropLandmarkInput);
  const std::string output = std::to_string(LVAI::kCropLandmarkOutput);
  g.inputs.push_back({input, {1, channels, side, width > 0 ? width : side}});
  g.nodes.push_back({"GlobalAveragePool", {input}, {"pool"}, {}});
  OnnxInitializer w{"w", {count, channels, 1, 1}, std::move(weights)};
  w.values.resize(static_cast<std::size_t>(count) * channels, 0.0f);
  OnnxInitializer b{"b", {count}, std::move(bias)};
  b.values.resize(static_cast<std::size_t>(count), 0.0f);
  g.initializers = {w, b};
  g.nodes.push_back({"Conv", {"pool", "w", "b"}, {output}, {{"kernel_shape", {1, 1}}}});
  g.outputs.push_back({output, {1, declaredCount > 0 ? declaredCount : count, 1, 1}});
  return OnnxModelBytes(g);
}

// Input "3070435246" of 1 x channels x side x side; the output is the input flattened in
// plane order, so the detector's points carry the input values two by two.
inline std::string CropInputEchoModel(int side, int channels) {
  OnnxGraph g;
  const std::string input = std::to_string(LVAI::kCropLandmarkInput);
  const std::string output = std::to_string(LVAI::kCropLandmarkOutput);
  g.inputs.push_back({input, {1, channels, side, side}});
  g.nodes.push_back({"Flatten", {input}, {output}, {}});
  g.outputs.push_back({output, {1, channels * side * side}});
  return OnnxModelBytes(g);
}

}  // namespace lvtest
