// What the alignment tests share: networks of 1 x 1 convolutions over the crop's channel
// means, face records from a box, solid and patterned frames, the distance of two point
// sets, and a fixture that resets the inference stand-in.
#pragma once

#include <gtest/gtest.h>
#include <lv_platform/MnnStandInTest.h>

#include <algorithm>
#include <cmath>
#include <cstdint>
#include <random>
#include <string>
#include <utility>
#include <vector>

#include "core/FaceFeaturesInternal.h"
#include "face/net/ModelRegistry.h"
#include "face/net/OnnxModels.h"

namespace lvtest {

struct AlignOutput {
  uint32_t id;
  int count;
  std::vector<float> bias;     // zero-filled to `count`
  std::vector<float> weights;  // [count, 3], zero-filled
};

// Input "3597708705" of 1 x 3 x side x side; every output is a 1 x 1 convolution of the
// channel means, so a zero weight gives fixed values (a template echo) and unit weights a
// probe of the input's channels.
inline std::string AlignModel(int side, const std::vector<AlignOutput>& outputs) {
  OnnxGraph g;
  const std::string input = "3597708705";
  g.inputs.push_back({input, {1, 3, side, side}});
  g.nodes.push_back({"GlobalAveragePool", {input}, {"pool"}, {}});
  for (const AlignOutput& o : outputs) {
    const std::string name = std::to_string(o.id);
    OnnxInitializer w{name + "_w", {o.count, 3, 1, 1}, o.weights};
    w.values.resize(static_cast<std::size_t>(o.count) * 3, 0.0f);
    OnnxInitializer b{name + "_b", {o.count}, o.bias};
    b.values.resize(static_cast<std::size_t>(o.count), 0.0f);
    g.initializers.push_back(w);
    g.initializers.push_back(b);
    g.nodes.push_back({"Conv", {"pool", w.name, b.name}, {name}, {{"kernel_shape", {1, 1}}}});
    g.outputs.push_back({name, {1, o.count, 1, 1}});
  }
  return OnnxModelBytes(g);
}

inline LVAI::FaceInternal BoxFace(const LVAI::Box4f& box, float roll = 0.0f) {
  LVAI::FaceInternal face;
  face.faceBox() = box;
  face.rollRadian() = roll;
  face.processFlags() = 1;
  return face;
}

// A frame of one BGR colour.
inline LVAI::Image SolidBgr(uint8_t b, uint8_t g, uint8_t r, int width = 320, int height = 320) {
  LVAI::Image image(width, height, LVAI::BGR, 1);
  for (int y = 0; y < height; ++y)
    for (int x = 0; x < width; ++x) {
      uint8_t* p = image.plane0 + static_cast<int64_t>(y) * image.stride0 + 3 * x;
      p[0] = b;
      p[1] = g;
      p[2] = r;
    }
  return image;
}

// A gradient under noise, so that crops of different places differ in their means.
inline LVAI::Image PatternFrame(int format, uint32_t seed, int width = 640, int height = 480) {
  LVAI::Image image(width, height, format, 1);
  std::mt19937 rng(seed);
  const int64_t bytes = image.total();
  for (int64_t k = 0; k < bytes; ++k)
    image.plane0[k] = static_cast<uint8_t>((k % 997) / 4 + rng() % 8);
  return image;
}

// The largest distance between corresponding points of two sets of (x, y) rows; 1e30 for sets
// of different sizes or other than two columns.
inline float MaxDistance(const LVAI::PointMatrix& a, const LVAI::PointMatrix& b) {
  if (a.rows() != b.rows() || a.cols() != 2 || b.cols() != 2) return 1e30f;
  float worst = 0.0f;
  for (Eigen::Index k = 0; k < a.rows(); ++k)
    worst = std::max(worst, std::hypot(a(k, 0) - b(k, 0), a(k, 1) - b(k, 1)));
  return worst;
}

class StandInTest : public ::testing::Test {
 protected:
  void SetUp() override { lv_platform::ResetMnnStandInTestState(); }
  void TearDown() override { lv_platform::ResetMnnStandInTestState(); }

  static LVAI::ModelRegistry Registry(const std::vector<std::pair<int32_t, std::string>>& models) {
    LVAI::ModelRegistry registry;
    for (const auto& m : models)
      EXPECT_EQ(registry.appendFromBuffer(m.first, m.second.data(), m.second.size(), true), 0);
    return registry;
  }
};

}  // namespace lvtest
