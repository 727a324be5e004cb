// The shipped under-eye (silkworm) packet through the capture renderer: on a skin-coloured
// NV21 frame with the synthetic face, the band below each lower lid changes and nothing else
// does; the silkworm flag at 0 leaves the frame as it was.

#include <gtest/gtest.h>

#include <algorithm>
#include <cmath>
#include <cstdint>
#include <string>
#include <utility>
#include <vector>

#include "Lucernova/Image.h"
#include "MakeupPacketTestSupport.h"

namespace Lucernova {
namespace makeuptest {
namespace {

constexpr float kScale = 0.4f;
constexpr float kSkin[3] = {204, 160, 136};
// How far below the lower lid the band reaches, in frame pixels, and the upper part of it the
// fold's mesh always covers at this scale (it ends about 22 pixels below the lid).
constexpr float kBandDepth = 30.0f;
constexpr float kFoldDepth = 15.0f;

// One eye's lower lid in the 194-point layout, outer corner first, inner corner last.
constexpr int kImageLeftLid[5] = {18, 25, 24, 23, 22};
constexpr int kImageRightLid[5] = {36, 43, 42, 41, 40};

std::vector<IPoint_<float>> Lid(const std::vector<IPoint_<float>>& points, const int (&ids)[5]) {
  std::vector<IPoint_<float>> lid;
  for (int id : ids) lid.push_back(points[static_cast<std::size_t>(id)]);
  std::sort(lid.begin(), lid.end(), [](const auto& a, const auto& b) { return a.x < b.x; });
  return lid;
}

// The band's box: between the eye corners, from the highest lid point to kBandDepth below the
// lowest, grown by 3 pixels.
Box BandBox(const std::vector<IPoint_<float>>& lid) {
  Box box{lid.front().x, 1e9f, lid.back().x, -1e9f};
  for (const auto& p : lid) {
    box.y0 = std::min(box.y0, p.y);
    box.y1 = std::max(box.y1, p.y);
  }
  return {box.x0 - 3.0f, box.y0 - 3.0f, box.x1 + 3.0f, box.y1 + kBandDepth + 3.0f};
}

// The pixels whose centre lies between the lid line and `depth` below it, between the corners.
std::vector<std::pair<int, int>> Band(const std::vector<IPoint_<float>>& lid, float depth) {
  std::vector<std::pair<int, int>> band;
  for (int y = 0; y < kSize; ++y) {
    for (int x = 0; x < kSize; ++x) {
      const float px = x + 0.5f, py = y + 0.5f;
      for (std::size_t k = 0; k + 1 < lid.size(); ++k) {
        if (px < lid[k].x || px > lid[k + 1].x || lid[k + 1].x <= lid[k].x) continue;
        const float lidY =
            lid[k].y + (px - lid[k].x) * (lid[k + 1].y - lid[k].y) / (lid[k + 1].x - lid[k].x);
        if (py >= lidY && py <= lidY + depth) band.push_back({x, y});
        break;
      }
    }
  }
  return band;
}

// The mean absolute luma change over `band`, in levels.
double MeanLumaChange(const Image& before, const Image& after,
                      const std::vector<std::pair<int, int>>& band) {
  double sum = 0.0;
  for (const auto& [x, y] : band) {
    sum += std::abs(static_cast<double>(before.plane0[y * before.stride0 + x]) -
                    after.plane0[y * after.stride0 + x]);
  }
  return band.empty() ? 0.0 : sum / band.size();
}

class SilkWormPacketTest : public MakeupPacketTest {
 protected:
  SilkWormPacketTest() : MakeupPacketTest("lv_silkworm_") {}
};

TEST_P(SilkWormPacketTest, TheBandUnderEachLowerLidChangesAndNothingElse) {
  const std::vector<IPoint_<float>> points = PlacedFace(kScale);
  const Image input = FlatNV21(kSkin);
  Image dressed(kSize, kSize, Image::kImageFormat_NV21, 1);
  Image plain(kSize, kSize, Image::kImageFormat_NV21, 1);
  ASSERT_NO_FATAL_FAILURE(RunPacket(kParameterFlag_SilkwormMakeup, points, input, dressed, plain));

  const std::vector<IPoint_<float>> leftLid = Lid(points, kImageLeftLid);
  const std::vector<IPoint_<float>> rightLid = Lid(points, kImageRightLid);
  const Box boxes[2] = {BandBox(leftLid), BandBox(rightLid)};
  int worstOutside = 0, worstPlain = 0, outsideCount = 0;
  for (int y = 0; y < kSize; ++y) {
    for (int x = 0; x < kSize; ++x) {
      worstPlain = std::max(worstPlain, LevelsApart(plain, input, x, y));
      if (!BlockOutside(boxes[0], x, y) || !BlockOutside(boxes[1], x, y)) continue;
      ++outsideCount;
      worstOutside = std::max(worstOutside, LevelsApart(dressed, input, x, y));
    }
  }
  EXPECT_GT(outsideCount, kSize * kSize / 2);
  EXPECT_LE(worstOutside, 2);
  EXPECT_LE(worstPlain, 2);

  const std::vector<std::pair<int, int>> leftBand = Band(leftLid, kFoldDepth);
  const std::vector<std::pair<int, int>> rightBand = Band(rightLid, kFoldDepth);
  ASSERT_GT(leftBand.size(), 200u);
  ASSERT_GT(rightBand.size(), 200u);
  EXPECT_GE(MeanLumaChange(input, dressed, leftBand), 8.0);
  EXPECT_GE(MeanLumaChange(input, dressed, rightBand), 8.0);
}

INSTANTIATE_TEST_SUITE_P(Packets, SilkWormPacketTest, ::testing::Values("silkworm.json"));

}  // namespace
}  // namespace makeuptest
}  // namespace Lucernova
