// The shipped eye-shadow packets through the capture renderer: on a skin-coloured NV21 frame
// with the synthetic face, each upper lid the packet dresses gets darker and nothing changes
// away from those eyes (the single-eye packet dresses only the image-left eye); the eye-shadow
// flag at 0 leaves the frame as it was.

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

constexpr float kScale = 0.22f;
constexpr float kSkin[3] = {204, 160, 136};

// One eye's landmarks in the 194-point layout: its brow, its outer corner, upper lid (three
// points) and inner corner, and its lower lid.
struct EyeMarks {
  int browFirst;
  int lidFirst;  // the outer corner; the inner corner is lidFirst + 4
  int lowerFirst;
};
constexpr EyeMarks kImageLeftEye = {0, 18, 23};
constexpr EyeMarks kImageRightEye = {9, 36, 41};

// The eye's box: from the top of its brow down to its lower lid, between its corners, grown by
// 3 pixels.
Box EyeBox(const std::vector<IPoint_<float>>& points, const EyeMarks& eye) {
  Box box{1e9f, 1e9f, -1e9f, -1e9f};
  for (int i = eye.browFirst; i < eye.browFirst + 9; ++i) box.y0 = std::min(box.y0, points[i].y);
  for (int i = eye.lidFirst; i <= eye.lidFirst + 4; ++i) {
    box.x0 = std::min(box.x0, points[i].x);
    box.x1 = std::max(box.x1, points[i].x);
  }
  for (int i = eye.lowerFirst; i < eye.lowerFirst + 3; ++i) box.y1 = std::max(box.y1, points[i].y);
  return {box.x0 - 3.0f, box.y0 - 3.0f, box.x1 + 3.0f, box.y1 + 3.0f};
}

// The upper-lid band of an eye: pixels whose centre lies 1 to 4 pixels above the lid line
// (outer corner, upper lid, inner corner), over the middle 60 % of the eye.
std::vector<std::pair<int, int>> LidBand(const std::vector<IPoint_<float>>& points,
                                         const EyeMarks& eye) {
  std::vector<IPoint_<float>> lid(points.begin() + eye.lidFirst, points.begin() + eye.lidFirst + 5);
  std::sort(lid.begin(), lid.end(), [](const auto& a, const auto& b) { return a.x < b.x; });
  const float left = lid.front().x, right = lid.back().x;
  const float margin = 0.2f * (right - left);
  std::vector<std::pair<int, int>> band;
  for (int y = 0; y < kSize; ++y) {
    for (int x = 0; x < kSize; ++x) {
      const float px = x + 0.5f, py = y + 0.5f;
      if (px < left + margin || px > right - margin) continue;
      for (std::size_t k = 0; k + 1 < lid.size(); ++k) {
        if (px < lid[k].x || px > lid[k + 1].x) continue;
        const float lidY =
            lid[k].y + (px - lid[k].x) * (lid[k + 1].y - lid[k].y) / (lid[k + 1].x - lid[k].x);
        const float above = lidY - py;
        if (above >= 1.0f && above <= 4.0f) band.push_back({x, y});
        break;
      }
    }
  }
  return band;
}

// The mean luma change over `band`, in levels.
double MeanLumaChange(const Image& before, const Image& after,
                      const std::vector<std::pair<int, int>>& band) {
  double sum = 0.0;
  for (const auto& [x, y] : band) {
    sum += static_cast<double>(before.plane0[y * before.stride0 + x]) -
           after.plane0[y * after.stride0 + x];
  }
  return band.empty() ? 0.0 : sum / band.size();
}

class EyeShadowPacketTest : public MakeupPacketTest {
 protected:
  EyeShadowPacketTest() : MakeupPacketTest("lv_eye_shadow_") {}
  // The single-eye packet dresses the image-left eye alone; the group packets both.
  bool DressesBothEyes() const { return std::string(GetParam()).find("single") == std::string::npos; }
};

TEST_P(EyeShadowPacketTest, TheDressedLidsDarkenAndNothingElseChanges) {
  const std::vector<IPoint_<float>> points = PlacedFace(kScale);
  const Image input = FlatNV21(kSkin);
  Image shaded(kSize, kSize, Image::kImageFormat_NV21, 1);
  Image plain(kSize, kSize, Image::kImageFormat_NV21, 1);
  ASSERT_NO_FATAL_FAILURE(
      RunPacket(kParameterFlag_EyeShadowMakeup, points, input, shaded, plain));

  std::vector<Box> dressed = {EyeBox(points, kImageLeftEye)};
  if (DressesBothEyes()) dressed.push_back(EyeBox(points, kImageRightEye));
  int worstOutside = 0, worstPlain = 0, outsideCount = 0;
  for (int y = 0; y < kSize; ++y) {
    for (int x = 0; x < kSize; ++x) {
      worstPlain = std::max(worstPlain, LevelsApart(plain, input, x, y));
      bool outside = true;
      for (const Box& box : dressed) outside = outside && BlockOutside(box, x, y);
      if (!outside) continue;
      ++outsideCount;
      worstOutside = std::max(worstOutside, LevelsApart(shaded, input, x, y));
    }
  }
  EXPECT_GT(outsideCount, kSize * kSize / 2);
  EXPECT_LE(worstOutside, 2);
  EXPECT_LE(worstPlain, 2);

  const std::vector<std::pair<int, int>> leftBand = LidBand(points, kImageLeftEye);
  const std::vector<std::pair<int, int>> rightBand = LidBand(points, kImageRightEye);
  ASSERT_GT(leftBand.size(), 20u);
  ASSERT_GT(rightBand.size(), 20u);
  EXPECT_GE(MeanLumaChange(input, shaded, leftBand), 10.0);
  if (DressesBothEyes()) {
    EXPECT_GE(MeanLumaChange(input, shaded, rightBand), 10.0);
  } else {
    EXPECT_LE(std::abs(MeanLumaChange(input, shaded, rightBand)), 1.0);
  }
}

INSTANTIATE_TEST_SUITE_P(Packets, EyeShadowPacketTest,
                         ::testing::Values("eye_shadow_group_lut.json",
                                           "eye_shadow_group_image.json",
                                           "eye_shadow_single_image.json"));

}  // namespace
}  // namespace makeuptest
}  // namespace Lucernova
