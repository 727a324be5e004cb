// The shipped lipstick packets through the capture renderer: a skin-coloured NV21 frame whose
// lips (inside the outer lip contour of the synthetic face) are a muted pink gets redder lips
// and nothing changes away from them; the lip flag at 0 leaves the frame as it was.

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

class MakeupLipStickPacketTest : public MakeupPacketTest {
 protected:
  MakeupLipStickPacketTest() : MakeupPacketTest("lv_lipstick_") {}
};

TEST_P(MakeupLipStickPacketTest, LipsTurnRedderAndNothingElseChanges) {
  const std::vector<IPoint_<float>> points = PlacedFace(kScale);
  // Skin, the lips pink.
  const Image input = PaintNV21([&](int x, int y) {
    return InsideLips(points, x + 0.5f, y + 0.5f) ? kPink : kSkin;
  });
  Image painted(kSize, kSize, Image::kImageFormat_NV21, 1);
  Image plain(kSize, kSize, Image::kImageFormat_NV21, 1);
  ASSERT_NO_FATAL_FAILURE(RunPacket(kParameterFlag_LipMakeup, points, input, painted, plain));

  // The box of the lip landmarks, grown by 3 pixels.
  Box lips{1e9f, 1e9f, -1e9f, -1e9f};
  for (int i = 73; i <= 106; ++i) {
    lips.x0 = std::min(lips.x0, points[i].x);
    lips.y0 = std::min(lips.y0, points[i].y);
    lips.x1 = std::max(lips.x1, points[i].x);
    lips.y1 = std::max(lips.y1, points[i].y);
  }
  lips = {lips.x0 - 3.0f, lips.y0 - 3.0f, lips.x1 + 3.0f, lips.y1 + 3.0f};

  int worstOutside = 0, worstPlain = 0, outsideCount = 0, lipCount = 0;
  double redOverGreenBefore = 0.0, redOverGreenAfter = 0.0;
  for (int y = 0; y < kSize; ++y) {
    for (int x = 0; x < kSize; ++x) {
      worstPlain = std::max(worstPlain, LevelsApart(plain, input, x, y));
      // A chroma sample covers a 2 x 2 block: the block must lie outside the box.
      if (BlockOutside(lips, x, y)) {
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
}  // namespace makeuptest
}  // namespace Lucernova
