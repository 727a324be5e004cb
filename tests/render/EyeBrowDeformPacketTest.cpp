// The shipped brow-shape packet through the capture renderer: on a skin-coloured NV21 frame
// with the synthetic face's brows painted dark, the brows change shape and nothing outside
// their neighbourhood changes; the brow-shape flag at 0 leaves the frame as it was.

#include <gtest/gtest.h>

#include <algorithm>
#include <cmath>
#include <cstdint>
#include <vector>

#include "Lucernova/Image.h"
#include "MakeupPacketTestSupport.h"
#include "core/Vector2.h"

namespace Lucernova {
namespace makeuptest {
namespace {

constexpr float kScale = 0.25f;
constexpr float kSkin[3] = {204.0f, 160.0f, 136.0f};
constexpr float kBrowColour[3] = {58.0f, 44.0f, 38.0f};
// How far beyond the brow landmarks' boxes the warp may reach.
constexpr float kBrowMargin = 12.0f;

bool InsidePolygon(const std::vector<IPoint_<float>>& polygon, float x, float y) {
  bool inside = false;
  for (std::size_t i = 0, j = polygon.size() - 1; i < polygon.size(); j = i++) {
    const IPoint_<float>& a = polygon[i];
    const IPoint_<float>& b = polygon[j];
    if ((a.y > y) != (b.y > y) && x < (b.x - a.x) * (y - a.y) / (b.y - a.y) + a.x) inside = !inside;
  }
  return inside;
}

std::vector<IPoint_<float>> BrowOutline(const std::vector<IPoint_<float>>& points, int first) {
  return std::vector<IPoint_<float>>(points.begin() + first, points.begin() + first + 9);
}

// The skin frame with both brows (the outlines of landmarks 0-8 and 9-17) painted dark, as
// full-range BT.601 NV21 with each chroma pair the mean of its 2 x 2 block.
Image BrowNV21(const std::vector<IPoint_<float>>& points) {
  const std::vector<IPoint_<float>> brows[2] = {BrowOutline(points, 0), BrowOutline(points, 9)};
  std::vector<float> rgb(static_cast<std::size_t>(3 * kSize * kSize));
  for (int y = 0; y < kSize; ++y) {
    for (int x = 0; x < kSize; ++x) {
      const bool brow = InsidePolygon(brows[0], x + 0.5f, y + 0.5f) ||
                        InsidePolygon(brows[1], x + 0.5f, y + 0.5f);
      for (int c = 0; c < 3; ++c) rgb[3 * (y * kSize + x) + c] = brow ? kBrowColour[c] : kSkin[c];
    }
  }
  Image nv21(kSize, kSize, Image::kImageFormat_NV21, 1);
  for (int y = 0; y < kSize; ++y) {
    for (int x = 0; x < kSize; ++x) {
      const float* p = &rgb[3 * (y * kSize + x)];
      nv21.plane0[y * nv21.stride0 + x] = Level(0.299f * p[0] + 0.587f * p[1] + 0.114f * p[2]);
    }
  }
  for (int y = 0; y < kSize; y += 2) {
    for (int x = 0; x < kSize; x += 2) {
      float r = 0, g = 0, b = 0;
      for (int k = 0; k < 4; ++k) {
        const float* p = &rgb[3 * ((y + k / 2) * kSize + x + k % 2)];
        r += p[0] / 4;
        g += p[1] / 4;
        b += p[2] / 4;
      }
      nv21.plane1[(y / 2) * nv21.stride1 + x] = Level(0.5f * r - 0.418688f * g - 0.081312f * b + 128.0f);
      nv21.plane1[(y / 2) * nv21.stride1 + x + 1] =
          Level(-0.168736f * r - 0.331264f * g + 0.5f * b + 128.0f);
    }
  }
  return nv21;
}

class EyeBrowDeformPacketTest : public MakeupPacketTest {
 protected:
  EyeBrowDeformPacketTest() : MakeupPacketTest("lv_brow_deform_") {}
};

TEST_P(EyeBrowDeformPacketTest, BrowsChangeShapeAndNothingElseChanges) {
  const std::vector<IPoint_<float>> points = PlacedFace(kScale);
  const Image input = BrowNV21(points);
  Image shaped(kSize, kSize, Image::kImageFormat_NV21, 1);
  Image plain(kSize, kSize, Image::kImageFormat_NV21, 1);
  ASSERT_NO_FATAL_FAILURE(
      RunPacket(kParameterFlag_FacialRefine_EyeBrowShape, points, input, shaped, plain));

  // Each brow's landmark box, grown by the margin.
  float box[2][4];
  for (int side = 0; side < 2; ++side) {
    float* b = box[side];
    b[0] = b[1] = 1e9f;
    b[2] = b[3] = -1e9f;
    for (int i = 9 * side; i < 9 * side + 9; ++i) {
      b[0] = std::min(b[0], points[i].x);
      b[1] = std::min(b[1], points[i].y);
      b[2] = std::max(b[2], points[i].x);
      b[3] = std::max(b[3], points[i].y);
    }
    b[0] -= kBrowMargin;
    b[1] -= kBrowMargin;
    b[2] += kBrowMargin;
    b[3] += kBrowMargin;
  }
  int worstOutside = 0, worstPlain = 0, outsideCount = 0;
  int moved[2] = {0, 0};
  for (int y = 0; y < kSize; ++y) {
    for (int x = 0; x < kSize; ++x) {
      worstPlain = std::max(worstPlain, LevelsApart(plain, input, x, y));
      // A chroma sample covers a 2 x 2 block: a block touching a box counts as inside it.
      const float bx0 = (x / 2) * 2.0f, by0 = (y / 2) * 2.0f;
      int inside = -1;
      for (int side = 0; side < 2; ++side) {
        const float* b = box[side];
        if (bx0 + 2.0f > b[0] && bx0 < b[2] && by0 + 2.0f > b[1] && by0 < b[3]) inside = side;
      }
      if (inside < 0) {
        ++outsideCount;
        worstOutside = std::max(worstOutside, LevelsApart(shaped, input, x, y));
        continue;
      }
      const int luma = std::abs(shaped.plane0[y * shaped.stride0 + x] - input.plane0[y * input.stride0 + x]);
      if (luma > 20) ++moved[inside];
    }
  }
  EXPECT_GT(outsideCount, kSize * kSize / 2);
  EXPECT_LE(worstOutside, 2);
  EXPECT_GE(moved[0], 10);
  EXPECT_GE(moved[1], 10);
  EXPECT_LE(worstPlain, 2);
}

INSTANTIATE_TEST_SUITE_P(Packets, EyeBrowDeformPacketTest, ::testing::Values("eyebrow_deform.json"));

}  // namespace
}  // namespace makeuptest
}  // namespace Lucernova
