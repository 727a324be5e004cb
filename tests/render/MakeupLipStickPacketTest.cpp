// The shipped lipstick packets through the capture renderer: a skin-coloured NV21 frame whose
// lips (inside the outer lip contour of the synthetic face) are a muted pink gets redder lips
// and nothing changes away from them; the lip flag at 0 leaves the frame as it was.

#include <gtest/gtest.h>

#include <algorithm>
#include <cmath>
#include <cstdint>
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
namespace {

constexpr int kSize = 256;
constexpr float kScale = 0.22f;
constexpr float kSkin[3] = {204, 160, 136};
constexpr float kPink[3] = {190, 128, 140};

struct Rgb {
  float r, g, b;
};

// The synthetic face scaled by kScale about its centre (500, 650) and centred on the frame.
std::vector<IPoint_<float>> PlacedFace() {
  const lvtest::FaceLandmarks face = lvtest::SyntheticFrontalFace();
  std::vector<IPoint_<float>> points;
  for (const LVCore::Vector2& p : face) {
    points.push_back({kSize / 2.0f + kScale * (p.x - 500.0f), kSize / 2.0f + kScale * (p.y - 650.0f)});
  }
  return points;
}

bool InsideLips(const std::vector<IPoint_<float>>& points, float x, float y) {
  bool inside = false;
  for (int i = 73, j = 94; i <= 94; j = i++) {
    const IPoint_<float>& a = points[i];
    const IPoint_<float>& b = points[j];
    if ((a.y > y) != (b.y > y) && x < (b.x - a.x) * (y - a.y) / (b.y - a.y) + a.x) inside = !inside;
  }
  return inside;
}

uint8_t Level(float v) { return static_cast<uint8_t>(std::clamp(std::lround(v), 0L, 255L)); }

// The frame in NV21 (full-range BT.601): skin, the lips pink; each chroma sample the mean of
// its four pixels.
Image PaintedNV21(const std::vector<IPoint_<float>>& points) {
  Image nv21(kSize, kSize, Image::kImageFormat_NV21, 1);
  auto colour = [&](int x, int y) {
    return InsideLips(points, x + 0.5f, y + 0.5f) ? kPink : kSkin;
  };
  for (int j = 0; j < kSize; ++j) {
    for (int i = 0; i < kSize; ++i) {
      const float* c = colour(i, j);
      nv21.plane0[j * nv21.stride0 + i] = Level(0.299f * c[0] + 0.587f * c[1] + 0.114f * c[2]);
    }
  }
  for (int j = 0; j < kSize / 2; ++j) {
    for (int i = 0; i < kSize / 2; ++i) {
      float v = 0.0f, u = 0.0f;
      for (int k = 0; k < 4; ++k) {
        const float* c = colour(2 * i + k % 2, 2 * j + k / 2);
        v += 0.25f * (0.5f * c[0] - 0.418688f * c[1] - 0.081312f * c[2] + 128.0f);
        u += 0.25f * (-0.168736f * c[0] - 0.331264f * c[1] + 0.5f * c[2] + 128.0f);
      }
      nv21.plane1[j * nv21.stride1 + 2 * i] = Level(v);
      nv21.plane1[j * nv21.stride1 + 2 * i + 1] = Level(u);
    }
  }
  return nv21;
}

int LevelsApart(const Image& a, const Image& b, int x, int y) {
  int worst = std::abs(a.plane0[y * a.stride0 + x] - b.plane0[y * b.stride0 + x]);
  const int offset = (x / 2) * 2;
  for (int k = 0; k < 2; ++k) {
    worst = std::max(worst, std::abs(a.plane1[(y / 2) * a.stride1 + offset + k] -
                                     b.plane1[(y / 2) * b.stride1 + offset + k]));
  }
  return worst;
}

Rgb PixelOf(const Image& nv21, int x, int y) {
  const float luma = nv21.plane0[y * nv21.stride0 + x];
  const uint8_t* vu = nv21.plane1 + (y / 2) * nv21.stride1 + (x / 2) * 2;
  const float v = vu[0] - 128.0f, u = vu[1] - 128.0f;
  return {luma + 1.402f * v, luma - 0.344136f * u - 0.714136f * v, luma + 1.772f * u};
}

class MakeupLipStickPacketTest : public lvtest::GLTest,
                                 public ::testing::WithParamInterface<const char*> {
 protected:
  void SetUp() override {
    lvtest::GLTest::SetUp();
    LVCore::DebugConfig::GetInstance().ResetForTesting();
    m_root = std::filesystem::temp_directory_path() /
             ("lv_lipstick_" + std::to_string(::testing::UnitTest::GetInstance()->random_seed()) +
              "_" + ::testing::UnitTest::GetInstance()->current_test_info()->name());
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

  std::filesystem::path m_root;
};

TEST_P(MakeupLipStickPacketTest, LipsTurnRedderAndNothingElseChanges) {
  const std::string packet = Resources() + "render/Effect/makeup/" + GetParam();
  PrismoraImage capture;
  capture.SetResourcesPath(Resources().c_str()).SetUseInnerSkinDetect(false);
  ASSERT_EQ(capture.Initialize(), 0);
  ASSERT_EQ(capture.LoadEffectConfig(kEffectIndex_Makeup, packet.c_str()), 0);
  capture.RefreshEffectConfig();

  const std::vector<IPoint_<float>> points = PlacedFace();
  FaceFeatures faces;
  faces.setFaceCount(1);
  lvtest::SetDetectedFace(faces, 0, points);
  faces.setDetectionShape(kSize, kSize, 1);

  const Image input = PaintedNV21(points);
  ASSERT_EQ(capture.SetEffectParamsValue(kParameterFlag_LipMakeup, 1.0f), 0);
  Image in = input.clone();
  Image painted(kSize, kSize, Image::kImageFormat_NV21, 1);
  ASSERT_EQ(capture.RunCaptureImage(&in, &painted, &faces, nullptr), 0);

  ASSERT_EQ(capture.SetEffectParamsValue(kParameterFlag_LipMakeup, 0.0f), 0);
  in = input.clone();
  Image plain(kSize, kSize, Image::kImageFormat_NV21, 1);
  ASSERT_EQ(capture.RunCaptureImage(&in, &plain, &faces, nullptr), 0);

  // The box of the lip landmarks, grown by 3 pixels.
  float x0 = 1e9f, y0 = 1e9f, x1 = -1e9f, y1 = -1e9f;
  for (int i = 73; i <= 106; ++i) {
    x0 = std::min(x0, points[i].x);
    y0 = std::min(y0, points[i].y);
    x1 = std::max(x1, points[i].x);
    y1 = std::max(y1, points[i].y);
  }
  x0 -= 3.0f, y0 -= 3.0f, x1 += 3.0f, y1 += 3.0f;

  int worstOutside = 0, worstPlain = 0, outsideCount = 0, lipCount = 0;
  double redOverGreenBefore = 0.0, redOverGreenAfter = 0.0;
  for (int y = 0; y < kSize; ++y) {
    for (int x = 0; x < kSize; ++x) {
      worstPlain = std::max(worstPlain, LevelsApart(plain, input, x, y));
      // A chroma sample covers a 2 x 2 block: the block must lie outside the box.
      const float bx0 = (x / 2) * 2.0f, by0 = (y / 2) * 2.0f;
      if (bx0 + 2.0f <= x0 || bx0 >= x1 || by0 + 2.0f <= y0 || by0 >= y1) {
        ++outsideCount;
        worstOutside = std::max(worstOutside, LevelsApart(painted, input, x, y));
      }
      if (InsideLips(points, x + 0.5f, y + 0.5f)) {
        ++lipCount;
        const Rgb a = PixelOf(input, x, y), b = PixelOf(painted, x, y);
        redOverGreenBefore += a.r - a.g;
        redOverGreenAfter += b.r - b.g;
      }
    }
  }
  ASSERT_GT(lipCount, 200);
  EXPECT_GT(outsideCount, kSize * kSize / 2);
  EXPECT_LE(worstOutside, 2);
  EXPECT_GE((redOverGreenAfter - redOverGreenBefore) / lipCount, 15.0);
  EXPECT_LE(worstPlain, 2);
}

INSTANTIATE_TEST_SUITE_P(Packets, MakeupLipStickPacketTest,
                         ::testing::Values("lipstick_lut.json", "lipstick_image.json"));

}  // namespace
}  // namespace Lucernova
