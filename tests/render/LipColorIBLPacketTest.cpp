// The shipped lip-colour packet through the capture renderer: the lit lip model's colour
// lands on the lips of a skin-coloured NV21 frame and nowhere beyond the lip landmarks' box;
// the lip flag at 0 leaves the frame as it was.

#include <gtest/gtest.h>

#include <algorithm>
#include <cstdint>
#include <vector>

#include "Lucernova/Image.h"
#include "MakeupPacketTestSupport.h"

namespace Lucernova {
namespace makeuptest {
namespace {

constexpr float kScale = 0.22f;
constexpr float kSkin[3] = {204, 160, 136};
constexpr float kPink[3] = {190, 128, 140};

bool InsideLips(const std::vector<IPoint_<float>>& points, float x, float y) {
  bool inside = false;
  for (int i = 73, j = 94; i <= 94; j = i++) {
    const IPoint_<float>& a = points[i];
    const IPoint_<float>& b = points[j];
    if ((a.y > y) != (b.y > y) && x < (b.x - a.x) * (y - a.y) / (b.y - a.y) + a.x) inside = !inside;
  }
  return inside;
}

// The frame in NV21: skin, the lips pink.
Image PaintedNV21(const std::vector<IPoint_<float>>& points) {
  return PaintNV21([&](int x, int y) {
    return InsideLips(points, x + 0.5f, y + 0.5f) ? kPink : kSkin;
  });
}

class LipColorIBLPacketTest : public MakeupPacketTest {
 protected:
  LipColorIBLPacketTest() : MakeupPacketTest("lv_lip_ibl_") {}
};

TEST_P(LipColorIBLPacketTest, LipsTakeTheLitColourAndNothingElseChanges) {
  const std::vector<IPoint_<float>> points = PlacedFace(kScale);
  const Image input = PaintedNV21(points);
  Image painted(kSize, kSize, Image::kImageFormat_NV21, 1);
  Image plain(kSize, kSize, Image::kImageFormat_NV21, 1);
  ASSERT_NO_FATAL_FAILURE(RunPacket(kParameterFlag_LipMakeup, points, input, painted, plain));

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
  double lipChange = 0.0;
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
        lipChange += LevelsApart(painted, input, x, y);
      }
    }
  }
  ASSERT_GT(lipCount, 200);
  EXPECT_GT(outsideCount, kSize * kSize / 2);
  EXPECT_LE(worstOutside, 2);
  EXPECT_GE(lipChange / lipCount, 10.0);
  EXPECT_LE(worstPlain, 2);
}

INSTANTIATE_TEST_SUITE_P(Packets, LipColorIBLPacketTest, ::testing::Values("lip_color_ibl.json"));

}  // namespace
}  // namespace makeuptest
}  // namespace Lucernova
