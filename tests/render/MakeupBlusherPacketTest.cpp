// The shipped blush packets through the capture renderer: a flat skin-coloured NV21 frame
// with the synthetic face gets blush on both cheeks and nowhere else, and the blush flag at 0
// leaves the frame as it was.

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
constexpr float kScale = 0.2f;
constexpr int kSkin[3] = {204, 160, 136};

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

// A flat NV21 frame of the skin colour (full-range BT.601).
Image SkinNV21() {
  Image nv21(kSize, kSize, Image::kImageFormat_NV21, 1);
  const float r = kSkin[0], g = kSkin[1], b = kSkin[2];
  const auto level = [](float v) { return static_cast<uint8_t>(std::clamp(std::lround(v), 0L, 255L)); };
  const uint8_t y = level(0.299f * r + 0.587f * g + 0.114f * b);
  const uint8_t v = level(0.5f * r - 0.418688f * g - 0.081312f * b + 128.0f);
  const uint8_t u = level(-0.168736f * r - 0.331264f * g + 0.5f * b + 128.0f);
  for (int j = 0; j < kSize; ++j) {
    for (int i = 0; i < kSize; ++i) nv21.plane0[j * nv21.stride0 + i] = y;
  }
  for (int j = 0; j < kSize / 2; ++j) {
    for (int i = 0; i < kSize; i += 2) {
      nv21.plane1[j * nv21.stride1 + i] = v;
      nv21.plane1[j * nv21.stride1 + i + 1] = u;
    }
  }
  return nv21;
}

// The largest difference of pixel (x, y)'s luma and its chroma pair between two frames.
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

class MakeupBlusherPacketTest : public lvtest::GLTest,
                                public ::testing::WithParamInterface<const char*> {
 protected:
  void SetUp() override {
    lvtest::GLTest::SetUp();
    LVCore::DebugConfig::GetInstance().ResetForTesting();
    m_root = std::filesystem::temp_directory_path() /
             ("lv_blusher_" + std::to_string(::testing::UnitTest::GetInstance()->random_seed()) +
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

TEST_P(MakeupBlusherPacketTest, BlushLandsOnTheCheeksAndNowhereElse) {
  const std::string packet = Resources() + "render/Effect/makeup/" + GetParam();
  PrismoraImage capture;
  capture.SetResourcesPath(Resources().c_str()).SetUseInnerSkinDetect(false);
  ASSERT_EQ(capture.Initialize(), 0);
  // A packet loaded now starts every flag at 0: the beauty cells draw nothing, the blush
  // draws once its flag is set.
  ASSERT_EQ(capture.LoadEffectConfig(kEffectIndex_Makeup, packet.c_str()), 0);
  capture.RefreshEffectConfig();

  const std::vector<IPoint_<float>> points = PlacedFace();
  FaceFeatures faces;
  faces.setFaceCount(1);
  lvtest::SetDetectedFace(faces, 0, points);
  faces.setDetectionShape(kSize, kSize, 1);

  const Image input = SkinNV21();
  ASSERT_EQ(capture.SetEffectParamsValue(kParameterFlag_BlusherMakeup, 1.0f), 0);
  Image in = input.clone();
  Image blushed(kSize, kSize, Image::kImageFormat_NV21, 1);
  ASSERT_EQ(capture.RunCaptureImage(&in, &blushed, &faces, nullptr), 0);

  ASSERT_EQ(capture.SetEffectParamsValue(kParameterFlag_BlusherMakeup, 0.0f), 0);
  in = input.clone();
  Image plain(kSize, kSize, Image::kImageFormat_NV21, 1);
  ASSERT_EQ(capture.RunCaptureImage(&in, &plain, &faces, nullptr), 0);

  // The cheeks' limits: below the lowest lower-lid point, above the mouth corners, inside
  // the outline (an ellipse of radii 300 x 450 about the face centre before scaling).
  float lidBottom = -1e9f;
  for (int i : {22, 23, 24, 25, 40, 41, 42, 43}) lidBottom = std::max(lidBottom, points[i].y);
  const float mouthCorners = std::min(points[73].y, points[83].y);
  const float cx = kSize / 2.0f, cy = kSize / 2.0f, rx = 300 * kScale, ry = 450 * kScale;
  // The blush colour of the packet's colour and image materials.
  const Rgb blush = {232, 112, 136};
  const Rgb skin = {static_cast<float>(kSkin[0]), static_cast<float>(kSkin[1]),
                    static_cast<float>(kSkin[2])};
  const Rgb towards = {blush.r - skin.r, blush.g - skin.g, blush.b - skin.b};
  const float length = std::sqrt(towards.r * towards.r + towards.g * towards.g + towards.b * towards.b);

  int worstOutside = 0, worstPlain = 0;
  float leftCheek = 0.0f, rightCheek = 0.0f;
  int outsideCount = 0;
  for (int y = 0; y < kSize; ++y) {
    for (int x = 0; x < kSize; ++x) {
      worstPlain = std::max(worstPlain, LevelsApart(plain, input, x, y));
      // A chroma sample covers two rows and two columns: test whole 2 x 2 blocks.
      const float bx0 = (x / 2) * 2.0f, by0 = (y / 2) * 2.0f, bx1 = bx0 + 2.0f, by1 = by0 + 2.0f;
      bool outside = by1 <= lidBottom || by0 >= mouthCorners;
      if (!outside) {
        outside = true;
        for (float qx : {bx0, bx1}) {
          for (float qy : {by0, by1}) {
            const float dx = (qx - cx) / rx, dy = (qy - cy) / ry;
            if (dx * dx + dy * dy < 1.0f) outside = false;
          }
        }
      }
      if (outside) {
        ++outsideCount;
        worstOutside = std::max(worstOutside, LevelsApart(blushed, input, x, y));
        continue;
      }
      const Rgb a = PixelOf(input, x, y), b = PixelOf(blushed, x, y);
      const float moved = ((b.r - a.r) * towards.r + (b.g - a.g) * towards.g + (b.b - a.b) * towards.b) / length;
      float& cheek = x < kSize / 2 ? leftCheek : rightCheek;
      cheek = std::max(cheek, moved);
    }
  }
  EXPECT_GT(outsideCount, kSize * kSize / 2);
  EXPECT_LE(worstOutside, 2);
  EXPECT_GE(leftCheek, 20.0f);
  EXPECT_GE(rightCheek, 20.0f);
  EXPECT_LE(worstPlain, 2);
}

INSTANTIATE_TEST_SUITE_P(Packets, MakeupBlusherPacketTest,
                         ::testing::Values("blusher.json", "blusher_image.json"));

}  // namespace
}  // namespace Lucernova
