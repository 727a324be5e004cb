// The shipped blush packets through the capture renderer: a flat skin-coloured NV21 frame
// with the synthetic face gets blush on both cheeks and nowhere else, and the blush flag at 0
// leaves the frame as it was.

#include <gtest/gtest.h>

#include <algorithm>
#include <cmath>
#include <cstdint>
#include <vector>

#include "Lucernova/Image.h"
#include "MakeupPacketTestSupport.h"

namespace Lucernova {
namespace makeuptest {
namespace {

constexpr float kScale = 0.2f;
constexpr int kSkin[3] = {204, 160, 136};

// A flat NV21 frame of the skin colour (full-range BT.601).
Image SkinNV21() {
  Image nv21(kSize, kSize, Image::kImageFormat_NV21, 1);
  const float r = kSkin[0], g = kSkin[1], b = kSkin[2];
  const uint8_t y = Level(0.299f * r + 0.587f * g + 0.114f * b);
  const uint8_t v = Level(0.5f * r - 0.418688f * g - 0.081312f * b + 128.0f);
  const uint8_t u = Level(-0.168736f * r - 0.331264f * g + 0.5f * b + 128.0f);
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

class MakeupBlusherPacketTest : public MakeupPacketTest {
 protected:
  MakeupBlusherPacketTest() : MakeupPacketTest("lv_blusher_") {}
};

TEST_P(MakeupBlusherPacketTest, BlushLandsOnTheCheeksAndNowhereElse) {
  const std::vector<IPoint_<float>> points = PlacedFace(kScale);
  const Image input = SkinNV21();
  Image blushed(kSize, kSize, Image::kImageFormat_NV21, 1);
  Image plain(kSize, kSize, Image::kImageFormat_NV21, 1);
  // A packet loaded now starts every flag at 0: the beauty cells draw nothing, the blush
  // draws once its flag is set.
  ASSERT_NO_FATAL_FAILURE(RunPacket(kParameterFlag_BlusherMakeup, points, input, blushed, plain));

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
}  // namespace makeuptest
}  // namespace Lucernova
