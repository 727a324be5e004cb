// The shipped 3D eyelash packet through the capture renderer: on a skin-coloured NV21 frame
// with the synthetic face the rendered lash model darkens the band just above each upper lid
// and changes nothing away from the eyes; with the eyelash flag at 0 the frame stays as it
// was.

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

constexpr float kScale = 0.22f;
constexpr float kSkin[3] = {204, 160, 136};
// How far beyond an eye's landmarks the lashes may change the frame.
constexpr float kGrowth = 10.0f;
// The rows above the upper lid that count as its band.
constexpr float kBandDepth = 4.0f;

// An eye's landmarks in the 194-point layout: outer corner, upper lid, inner corner, lower lid.
Box GrownEyeBox(const std::vector<IPoint_<float>>& points, int first) {
  Box box{1e9f, 1e9f, -1e9f, -1e9f};
  for (int i = first; i < first + 8; ++i) {
    box.x0 = std::min(box.x0, points[i].x);
    box.y0 = std::min(box.y0, points[i].y);
    box.x1 = std::max(box.x1, points[i].x);
    box.y1 = std::max(box.y1, points[i].y);
  }
  return {box.x0 - kGrowth, box.y0 - kGrowth, box.x1 + kGrowth, box.y1 + kGrowth};
}

// The upper lid's height at column `x` (the polyline from the outer corner over the upper lid
// to the inner corner), or NaN beyond the corners.
float UpperLidAt(const std::vector<IPoint_<float>>& points, int first, float x) {
  for (int i = first; i < first + 4; ++i) {
    const IPoint_<float>& a = points[i];
    const IPoint_<float>& b = points[i + 1];
    const float lo = std::min(a.x, b.x), hi = std::max(a.x, b.x);
    if (x < lo || x > hi || hi - lo < 1e-3f) continue;
    return a.y + (b.y - a.y) * (x - a.x) / (b.x - a.x);
  }
  return NAN;
}

class EyeLash3DPacketTest : public MakeupPacketTest {
 protected:
  EyeLash3DPacketTest() : MakeupPacketTest("lv_eyelash_3d_") {}
};

TEST_P(EyeLash3DPacketTest, UpperLidsDarkenAndNothingElseChanges) {
  const std::vector<IPoint_<float>> points = PlacedFace(kScale);
  const Image input = FlatNV21(kSkin);
  Image painted(kSize, kSize, Image::kImageFormat_NV21, 1);
  Image plain(kSize, kSize, Image::kImageFormat_NV21, 1);
  ASSERT_NO_FATAL_FAILURE(
      RunPacket(kParameterFlag_EyelashMakeup, points, input, painted, plain));

  const int eyes[2] = {18, 36};
  const Box boxes[2] = {GrownEyeBox(points, eyes[0]), GrownEyeBox(points, eyes[1])};
  int worstOutside = 0, worstPlain = 0, outsideCount = 0;
  for (int y = 0; y < kSize; ++y) {
    for (int x = 0; x < kSize; ++x) {
      worstPlain = std::max(worstPlain, LevelsApart(plain, input, x, y));
      if (BlockOutside(boxes[0], x, y) && BlockOutside(boxes[1], x, y)) {
        ++outsideCount;
        worstOutside = std::max(worstOutside, LevelsApart(painted, input, x, y));
      }
    }
  }
  EXPECT_GT(outsideCount, kSize * kSize / 2);
  EXPECT_LE(worstOutside, 2);
  EXPECT_LE(worstPlain, 2);

  for (int eye : eyes) {
    int bandCount = 0;
    double darkening = 0.0;
    for (int x = 0; x < kSize; ++x) {
      const float lid = UpperLidAt(points, eye, x + 0.5f);
      if (!std::isfinite(lid)) continue;
      for (int y = static_cast<int>(std::floor(lid - kBandDepth)); y < static_cast<int>(lid); ++y) {
        if (y < 0 || y >= kSize) continue;
        ++bandCount;
        darkening += input.plane0[y * input.stride0 + x] - painted.plane0[y * painted.stride0 + x];
      }
    }
    ASSERT_GT(bandCount, 20) << "eye " << eye;
    EXPECT_GE(darkening / bandCount, 8.0) << "eye " << eye;
  }
}

INSTANTIATE_TEST_SUITE_P(Packets, EyeLash3DPacketTest, ::testing::Values("eyelash_3d.json"));

}  // namespace
}  // namespace makeuptest
}  // namespace Lucernova
