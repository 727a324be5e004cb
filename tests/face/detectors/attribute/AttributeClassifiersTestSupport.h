#pragma once
// What the attribute classifier tests share: networks written at test time that echo fixed
// values or report what their input holds, a frame whose every pixel tells where it is, and
// faces placed on the frame by a known similarity.

#include <cmath>
#include <string>
#include <vector>

#include "core/FaceFeaturesInternal.h"
#include "core/LvaiImage.h"
#include "face/net/ModelRegistry.h"
#include "face/detectors/attribute/AlignedCropTestSupport.h"
#include "face/net/OnnxModels.h"

namespace lvtest {

// Input of 1 x 3 x side x side; output 1 x values.size() x 1 x 1 holding the values whatever
// the input (a 1 x 1 convolution of zero weights over the channel means).
inline std::string ConstantModel(const std::string& input, int side, const std::string& output,
                                 const std::vector<float>& values) {
  OnnxGraph g;
  const int64_t k = static_cast<int64_t>(values.size());
  OnnxInitializer w{"w", {k, 3, 1, 1}, std::vector<float>(static_cast<std::size_t>(k) * 3, 0.0f)};
  OnnxInitializer b{"b", {k}, values};
  g.initializers = {w, b};
  g.nodes.push_back({"GlobalAveragePool", {input}, {"m"}, {}});
  g.nodes.push_back({"Conv", {"m", "w", "b"}, {output}, {{"kernel_shape", {1, 1}}}});
  g.inputs.push_back({input, {1, 3, side, side}});
  g.outputs.push_back({output, {1, k, 1, 1}});
  return OnnxModelBytes(g);
}

// The probe's canvas point, as (x, y) pixel indices.
constexpr int kProbeX = 20;
constexpr int kProbeY = 31;

// What a probe can report: feature f < 3 is the mean of input channel f, feature 3 + c the
// value of channel c at (kProbeX, kProbeY).
constexpr int kProbeFeatures = 6;

// Input of 1 x 3 x side x side; output 1 x picks.size() x 1 x 1, value k being feature
// picks[k] (one convolution over the whole canvas).
inline std::string ProbeModel(const std::string& input, int side, const std::string& output,
                              const std::vector<int>& picks = {0, 1, 2, 3, 4, 5}) {
  OnnxGraph g;
  const std::size_t plane = static_cast<std::size_t>(side) * side;
  const int64_t n = static_cast<int64_t>(picks.size());
  OnnxInitializer w{"w", {n, 3, side, side}, std::vector<float>(picks.size() * 3 * plane, 0.0f)};
  for (std::size_t k = 0; k < picks.size(); ++k) {
    const std::size_t c = static_cast<std::size_t>(picks[k] % 3);
    float* weights = &w.values[(k * 3 + c) * plane];
    if (picks[k] < 3) {
      for (std::size_t i = 0; i < plane; ++i) weights[i] = 1.0f / static_cast<float>(plane);
    } else {
      weights[static_cast<std::size_t>(kProbeY * side + kProbeX)] = 1.0f;
    }
  }
  OnnxInitializer b{"b", {n}, std::vector<float>(picks.size(), 0.0f)};
  g.initializers = {w, b};
  g.nodes.push_back({"Conv", {input, "w", "b"}, {output}, {{"kernel_shape", {side, side}}}});
  g.inputs.push_back({input, {1, 3, side, side}});
  g.outputs.push_back({output, {1, n, 1, 1}});
  return OnnxModelBytes(g);
}

inline LVAI::ModelRegistry RegistryOf(int32_t id, const std::string& bytes) {
  LVAI::ModelRegistry registry;
  registry.appendFromBuffer(id, bytes.data(), bytes.size(), true);
  return registry;
}

// Frame samples: blue = x, green = y, red = kFrameRed, so that a bilinear sample tells the
// frame point it was taken at.
constexpr int kFrameSide = 256;
constexpr float kFrameRed = 200.0f;

// The gradient frame in BGR, RGB or RGBA.
inline LVAI::Image GradientFrame(LVAI::PixelFormat format = LVAI::BGR) {
  LVAI::Image image(kFrameSide, kFrameSide, format, 1);
  const int channels = format == LVAI::RGBA ? 4 : 3;
  const bool blueFirst = format == LVAI::BGR;
  for (int y = 0; y < kFrameSide; ++y) {
    unsigned char* row = image.plane0 + static_cast<std::ptrdiff_t>(y) * image.stride0;
    for (int x = 0; x < kFrameSide; ++x) {
      unsigned char* p = row + x * channels;
      p[blueFirst ? 0 : 2] = static_cast<unsigned char>(x);
      p[1] = static_cast<unsigned char>(y);
      p[blueFirst ? 2 : 0] = static_cast<unsigned char>(kFrameRed);
      if (channels == 4) p[3] = 255;
    }
  }
  return image;
}

}  // namespace lvtest
