#pragma once
// What the makeup packet tests share: the synthetic face placed on a square NV21 frame, the
// full-range BT.601 levels and colours of a pixel, a fixture that copies the resources into a
// scratch folder, and one packet run through the capture renderer with its flag on and off.

#include <gtest/gtest.h>

#include <algorithm>
#include <cmath>
#include <cstdint>
#include <cstdlib>
#include <filesystem>
#include <string>
#include <vector>

#include "Lucernova/FaceFeatures.h"
#include "Lucernova/Image.h"
#include "Lucernova/PrismoraImage.h"
#include "config/DebugConfig.h"
#include "service/face/SyntheticFace.h"
#include "support/DetectedFace.h"
#include "support/GLTestEnvironment.h"

namespace Lucernova {
namespace makeuptest {

constexpr int kSize = 256;

struct Rgb {
  float r, g, b;
};

// The synthetic face scaled by `scale` about its centre (500, 650) and centred on the frame.
inline std::vector<IPoint_<float>> PlacedFace(float scale) {
  const lvtest::FaceLandmarks face = lvtest::SyntheticFrontalFace();
  std::vector<IPoint_<float>> points;
  for (const LVCore::Vector2& p : face) {
    points.push_back({kSize / 2.0f + scale * (p.x - 500.0f), kSize / 2.0f + scale * (p.y - 650.0f)});
  }
  return points;
}

inline uint8_t Level(float v) { return static_cast<uint8_t>(std::clamp(std::lround(v), 0L, 255L)); }

// The largest difference of pixel (x, y)'s luma and its chroma pair between two frames.
inline int LevelsApart(const Image& a, const Image& b, int x, int y) {
  int worst = std::abs(a.plane0[y * a.stride0 + x] - b.plane0[y * b.stride0 + x]);
  const int offset = (x / 2) * 2;
  for (int k = 0; k < 2; ++k) {
    worst = std::max(worst, std::abs(a.plane1[(y / 2) * a.stride1 + offset + k] -
                                     b.plane1[(y / 2) * b.stride1 + offset + k]));
  }
  return worst;
}

// The full-range BT.601 levels of an RGB colour (0..255): luma, V and U.
inline float LumaOf(const float* c) { return 0.299f * c[0] + 0.587f * c[1] + 0.114f * c[2]; }
inline float VOf(const float* c) {
  return 0.5f * c[0] - 0.418688f * c[1] - 0.081312f * c[2] + 128.0f;
}
inline float UOf(const float* c) {
  return -0.168736f * c[0] - 0.331264f * c[1] + 0.5f * c[2] + 128.0f;
}

// A frame of kSize in NV21 of the one colour `c` (RGB 0..255).
inline Image FlatNV21(const float* c) {
  Image nv21(kSize, kSize, Image::kImageFormat_NV21, 1);
  const uint8_t luma = Level(LumaOf(c));
  const uint8_t v = Level(VOf(c));
  const uint8_t u = Level(UOf(c));
  for (int j = 0; j < kSize; ++j) {
    for (int i = 0; i < kSize; ++i) nv21.plane0[j * nv21.stride0 + i] = luma;
  }
  for (int j = 0; j < kSize / 2; ++j) {
    for (int i = 0; i < kSize / 2; ++i) {
      nv21.plane1[j * nv21.stride1 + 2 * i] = v;
      nv21.plane1[j * nv21.stride1 + 2 * i + 1] = u;
    }
  }
  return nv21;
}

// A frame of kSize in NV21 whose pixel (x, y) has the colour `colour(x, y)` (RGB 0..255, as a
// pointer to three values); each chroma sample the mean of its four pixels.
template <class Colour>
Image PaintNV21(Colour colour) {
  Image nv21(kSize, kSize, Image::kImageFormat_NV21, 1);
  for (int j = 0; j < kSize; ++j) {
    for (int i = 0; i < kSize; ++i) nv21.plane0[j * nv21.stride0 + i] = Level(LumaOf(colour(i, j)));
  }
  for (int j = 0; j < kSize / 2; ++j) {
    for (int i = 0; i < kSize / 2; ++i) {
      float v = 0.0f, u = 0.0f;
      for (int k = 0; k < 4; ++k) {
        const float* c = colour(2 * i + k % 2, 2 * j + k / 2);
        v += 0.25f * VOf(c);
        u += 0.25f * UOf(c);
      }
      nv21.plane1[j * nv21.stride1 + 2 * i] = Level(v);
      nv21.plane1[j * nv21.stride1 + 2 * i + 1] = Level(u);
    }
  }
  return nv21;
}

// A rectangle of frame pixels.
struct Box {
  float x0, y0, x1, y1;
};

// Whether the 2 x 2 block of pixel (x, y) (one chroma sample) lies outside `box`.
inline bool BlockOutside(const Box& box, int x, int y) {
  const float bx0 = (x / 2) * 2.0f, by0 = (y / 2) * 2.0f;
  return bx0 + 2.0f <= box.x0 || bx0 >= box.x1 || by0 + 2.0f <= box.y0 || by0 >= box.y1;
}

inline Rgb PixelOf(const Image& nv21, int x, int y) {
  const float luma = nv21.plane0[y * nv21.stride0 + x];
  const uint8_t* vu = nv21.plane1 + (y / 2) * nv21.stride1 + (x / 2) * 2;
  const float v = vu[0] - 128.0f, u = vu[1] - 128.0f;
  return {luma + 1.402f * v, luma - 0.344136f * u - 0.714136f * v, luma + 1.772f * u};
}

// The disc frames of the colour-tone packets: a skin-coloured disc of kDiscRadius at the
// frame's centre over a saturated blue ground.
constexpr float kDiscSkin[3] = {224, 172, 140};
constexpr float kBlueGround[3] = {30, 60, 200};
constexpr float kDiscRadius = 70.0f;

inline float DistanceFromCentre(int x, int y) {
  return std::hypot(static_cast<float>(x) - kSize / 2.0f, static_cast<float>(y) - kSize / 2.0f);
}

// Whether the 2 x 2 block of (x, y) lies in the disc: whole blocks, so that no chroma sample
// mixes skin and ground (such a block holds colours outside the RGB cube, which the NV21 round
// trip clamps).
inline bool InDisc(int x, int y) {
  return DistanceFromCentre(x / 2 * 2 + 1, y / 2 * 2 + 1) <= kDiscRadius;
}

// A GL test over the packet named by its parameter, with the resources copied to a scratch
// folder named after `prefix`, the seed and the test.
class MakeupPacketTest : public lvtest::GLTest, public ::testing::WithParamInterface<const char*> {
 protected:
  explicit MakeupPacketTest(const char* prefix) : m_prefix(prefix) {}

  void SetUp() override {
    lvtest::GLTest::SetUp();
    LVCore::DebugConfig::GetInstance().ResetForTesting();
    m_root = std::filesystem::temp_directory_path() /
             (m_prefix + std::to_string(::testing::UnitTest::GetInstance()->random_seed()) + "_" +
              ::testing::UnitTest::GetInstance()->current_test_info()->name());
    std::filesystem::remove_all(m_root);
    std::filesystem::create_directories(m_root);
    std::filesystem::copy(LV_RESOURCES_DIR, m_root / "res", std::filesystem::copy_options::recursive);
  }
  void TearDown() override {
    std::filesystem::remove_all(m_root);
    LVCore::DebugConfig::GetInstance().ResetForTesting();
    lvtest::GLTest::TearDown();
  }
  std::string Resources() const { return (m_root / "res").string() + "/"; }

  // The packet of the parameter loaded as the makeup effect (every flag starts at 0), then
  // `input` with the face at `points` captured with `flag` at 1 into `on` and at 0 into `off`
  // (both NV21 frames of kSize).
  void RunPacket(ParameterFlag flag, const std::vector<IPoint_<float>>& points, const Image& input,
                 Image& on, Image& off) {
    RunPacketIn(Resources() + "render/Effect/makeup/" + GetParam(), kEffectIndex_Makeup, flag, points,
                input, on, off);
  }

  // The packet at `packet` loaded into `slot`, then `input` with the face at `points` (no face
  // when there are none) captured with `flag` at 1 into `on` and at 0 into `off`.
  void RunPacketIn(const std::string& packet, EffectIndex slot, ParameterFlag flag,
                   const std::vector<IPoint_<float>>& points, const Image& input, Image& on,
                   Image& off) {
    PrismoraImage capture;
    capture.SetResourcesPath(Resources().c_str()).SetUseInnerSkinDetect(false);
    ASSERT_EQ(capture.Initialize(), 0);
    ASSERT_EQ(capture.LoadEffectConfig(slot, packet.c_str()), 0);
    capture.RefreshEffectConfig();

    FaceFeatures faces;
    faces.setFaceCount(points.empty() ? 0 : 1);
    if (!points.empty()) lvtest::SetDetectedFace(faces, 0, points);
    faces.setDetectionShape(kSize, kSize, 1);

    ASSERT_EQ(capture.SetEffectParamsValue(flag, 1.0f), 0);
    Image in = input.clone();
    ASSERT_EQ(capture.RunCaptureImage(&in, &on, &faces, nullptr), 0);

    ASSERT_EQ(capture.SetEffectParamsValue(flag, 0.0f), 0);
    in = input.clone();
    ASSERT_EQ(capture.RunCaptureImage(&in, &off, &faces, nullptr), 0);
  }

  std::string m_prefix;
  std::filesystem::path m_root;
};

}  // namespace makeuptest
}  // namespace Lucernova
