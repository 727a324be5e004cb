#pragma once
// What the tests of the aligned-crop detectors share: networks written at test time that
// report chosen input samples or echo their input, a frame whose samples tell where they were
// taken, and faces placed on it by a known similarity.

#include <cmath>
#include <cstddef>
#include <string>
#include <vector>

#include "core/FaceFeaturesInternal.h"
#include "core/LvaiImage.h"
#include "face/net/ModelRegistry.h"
#include "face/net/OnnxModels.h"

namespace lvtest {

// One reported input value: channel c at pixel (x, y), or the mean of channel c when x < 0.
struct Pick {
  int channel;
  int x;
  int y;
};

// Input 1 x channels x height x width; output 1 x picks.size() x 1 x 1 (one convolution over
// the whole input).
inline std::string PickModel(const std::string& input, int channels, int height, int width,
                             const std::string& output, const std::vector<Pick>& picks) {
  OnnxGraph g;
  const std::size_t plane = static_cast<std::size_t>(height) * width;
  const std::size_t per = static_cast<std::size_t>(channels) * plane;
  const int64_t n = static_cast<int64_t>(picks.size());
  OnnxInitializer w{"w", {n, channels, height, width},
                    std::vector<float>(picks.size() * per, 0.0f)};
  for (std::size_t k = 0; k < picks.size(); ++k) {
    float* weights = &w.values[k * per + static_cast<std::size_t>(picks[k].channel) * plane];
    if (picks[k].x < 0) {
      for (std::size_t i = 0; i < plane; ++i) weights[i] = 1.0f / static_cast<float>(plane);
    } else {
      weights[static_cast<std::size_t>(picks[k].y) * width + picks[k].x] = 1.0f;
    }
  }
  OnnxInitializer b{"b", {n}, std::vector<float>(picks.size(), 0.0f)};
  g.initializers = {w, b};
  g.nodes.push_back({"Conv", {input, "w", "b"}, {output}, {{"kernel_shape", {height, width}}}});
  g.inputs.push_back({input, {1, channels, height, width}});
  g.outputs.push_back({output, {1, n, 1, 1}});
  return OnnxModelBytes(g);
}

// Input 1 x channels x height x width given back unchanged as the output.
inline std::string EchoModel(const std::string& input, int channels, int height, int width,
                             const std::string& output) {
  OnnxGraph g;
  g.nodes.push_back({"Identity", {input}, {output}, {}});
  g.inputs.push_back({input, {1, channels, height, width}});
  g.outputs.push_back({output, {1, channels, height, width}});
  return OnnxModelBytes(g);
}

inline LVAI::ModelRegistry RegistryWith(int32_t id, const std::string& bytes) {
  LVAI::ModelRegistry registry;
  registry.appendFromBuffer(id, bytes.data(), bytes.size(), true);
  return registry;
}

// A BGR frame of side x side: blue = x, green = y, red = `red` everywhere, so no pixel is 0
// in all channels and a bilinear sample tells the point it was taken at.
inline LVAI::Image GradientBgr(int side = 256, int red = 200) {
  LVAI::Image image(side, side, LVAI::BGR, 1);
  for (int y = 0; y < side; ++y) {
    unsigned char* row = image.plane0 + static_cast<std::ptrdiff_t>(y) * image.stride0;
    for (int x = 0; x < side; ++x) {
      row[3 * x] = static_cast<unsigned char>(x);
      row[3 * x + 1] = static_cast<unsigned char>(y);
      row[3 * x + 2] = static_cast<unsigned char>(red);
    }
  }
  return image;
}

// A template- or canvas-to-frame similarity: scale k, rotation a (radians), then translation (tx, ty).
struct Placement {
  float k;
  float a;
  float tx;
  float ty;

  void apply(double u, double v, double& x, double& y) const {
    x = k * (std::cos(a) * u - std::sin(a) * v) + tx;
    y = k * (std::sin(a) * u + std::cos(a) * v) + ty;
  }
  void apply(float u, float v, float& x, float& y) const {
    double dx = 0.0, dy = 0.0;
    apply(static_cast<double>(u), static_cast<double>(v), dx, dy);
    x = static_cast<float>(dx);
    y = static_cast<float>(dy);
  }
  LVAI::PointMatrix apply(const LVAI::PointMatrix& points) const {
    LVAI::PointMatrix out(points.rows(), 2);
    for (Eigen::Index r = 0; r < points.rows(); ++r) {
      double x = 0.0, y = 0.0;
      apply(points(r, 0), points(r, 1), x, y);
      out(r, 0) = static_cast<float>(x);
      out(r, 1) = static_cast<float>(y);
    }
    return out;
  }
};

// A normalised sample: (value - 127.5) * scale.
inline double Normalised(double value, double scale) { return (value - 127.5) * scale; }

}  // namespace lvtest
