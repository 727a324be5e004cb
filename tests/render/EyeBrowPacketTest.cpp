// The shipped eyebrow and 2D eyelash packets through the capture renderer: on a skin-coloured
// NV21 frame with the synthetic face, each brow (each upper lash line) gets darker and nothing
// changes away from the brows (the eyes); with the packet's flag at 0 the frame stays as it
// was.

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
// How far beyond a part's landmarks the packet may change the frame.
constexpr float kGrowth = 8.0f;

// One packet: its file, its flag and the landmarks of the parts it dresses, a part per side.
struct Packet {
  const char* file;
  ParameterFlag flag;
  bool lashes;
};

// The landmarks of a part in the 194-point layout: a brow's closed outline (outer end, upper
// edge, inner end, lower edge back), or an eye's contour (outer corner, upper lid, inner
// corner, lower lid).
std::vector<int> PartMarks(bool lashes, bool imageLeft) {
  const int first = lashes ? (imageLeft ? 18 : 36) : (imageLeft ? 0 : 9);
  const int count = lashes ? 8 : 9;
  std::vector<int> marks;
  for (int i = first; i < first + count; ++i) marks.push_back(i);
  return marks;
}

Box GrownBox(const std::vector<IPoint_<float>>& points, const std::vector<int>& marks) {
  Box box{1e9f, 1e9f, -1e9f, -1e9f};
  for (int i : marks) {
    box.x0 = std::min(box.x0, points[i].x);
    box.y0 = std::min(box.y0, points[i].y);
    box.x1 = std::max(box.x1, points[i].x);
    box.y1 = std::max(box.y1, points[i].y);
  }
  return {box.x0 - kGrowth, box.y0 - kGrowth, box.x1 + kGrowth, box.y1 + kGrowth};
}

bool InsidePolygon(const std::vector<IPoint_<float>>& polygon, float x, float y) {
  bool inside = false;
  for (std::size_t i = 0, j = polygon.size() - 1; i < polygon.size(); j = i++) {
    const IPoint_<float>& a = polygon[i];
    const IPoint_<float>& b = polygon[j];
    if ((a.y > y) != (b.y > y) && x < (b.x - a.x) * (y - a.y) / (b.y - a.y) + a.x) inside = !inside;
  }
  return inside;
}

// The pixels a part is expected to darken: a brow's pixels inside its outline; for lashes the
// pixels whose centre lies 0.5 to 2 pixels above the upper lid line, over the middle 60 % of
// the eye.
std::vector<std::pair<int, int>> DressedPixels(const std::vector<IPoint_<float>>& points,
                                               bool lashes, bool imageLeft) {
  const std::vector<int> marks = PartMarks(lashes, imageLeft);
  std::vector<std::pair<int, int>> pixels;
  if (!lashes) {
    std::vector<IPoint_<float>> outline;
    for (int i : marks) outline.push_back(points[i]);
    for (int y = 0; y < kSize; ++y) {
      for (int x = 0; x < kSize; ++x) {
        if (InsidePolygon(outline, x + 0.5f, y + 0.5f)) pixels.push_back({x, y});
      }
    }
    return pixels;
  }
  std::vector<IPoint_<float>> lid;
  for (int k = 0; k < 5; ++k) lid.push_back(points[marks[k]]);
  std::sort(lid.begin(), lid.end(), [](const auto& a, const auto& b) { return a.x < b.x; });
  const float left = lid.front().x, right = lid.back().x;
  const float margin = 0.2f * (right - left);
  for (int y = 0; y < kSize; ++y) {
    for (int x = 0; x < kSize; ++x) {
      const float px = x + 0.5f, py = y + 0.5f;
      if (px < left + margin || px > right - margin) continue;
      for (std::size_t k = 0; k + 1 < lid.size(); ++k) {
        if (px < lid[k].x || px > lid[k + 1].x) continue;
        const float lidY =
            lid[k].y + (px - lid[k].x) * (lid[k + 1].y - lid[k].y) / (lid[k + 1].x - lid[k].x);
        const float above = lidY - py;
        if (above >= 0.5f && above <= 2.0f) pixels.push_back({x, y});
        break;
      }
    }
  }
  return pixels;
}

// The mean luma change over `pixels`, in levels.
double MeanLumaChange(const Image& before, const Image& after,
                      const std::vector<std::pair<int, int>>& pixels) {
  double sum = 0.0;
  for (const auto& [x, y] : pixels) {
    sum += static_cast<double>(before.plane0[y * before.stride0 + x]) -
           after.plane0[y * after.stride0 + x];
  }
  return pixels.empty() ? 0.0 : sum / pixels.size();
}

const std::vector<Packet>& Packets() {
  static const std::vector<Packet> packets = {
      {"eyebrow_group_color.json", kParameterFlag_EyebrowMakeup, false},
      {"eyebrow_symmetry_image.json", kParameterFlag_EyebrowMakeup, false},
      {"eyelash_group_image.json", kParameterFlag_EyelashMakeup, true},
  };
  return packets;
}

class EyeBrowPacketTest : public MakeupPacketTest {
 protected:
  EyeBrowPacketTest() : MakeupPacketTest("lv_eyebrow_") {}
  const Packet& Current() const {
    for (const Packet& packet : Packets()) {
      if (std::string(packet.file) == GetParam()) return packet;
    }
    ADD_FAILURE() << "no packet " << GetParam();
    return Packets().front();
  }
};

TEST_P(EyeBrowPacketTest, BothPartsDarkenAndNothingElseChanges) {
  ASSERT_FALSE(Packets().empty());
  const Packet& packet = Current();
  const std::vector<IPoint_<float>> points = PlacedFace(kScale);
  const Image input = FlatNV21(kSkin);
  Image dressed(kSize, kSize, Image::kImageFormat_NV21, 1);
  Image plain(kSize, kSize, Image::kImageFormat_NV21, 1);
  ASSERT_NO_FATAL_FAILURE(RunPacket(packet.flag, points, input, dressed, plain));

  const Box boxes[2] = {GrownBox(points, PartMarks(packet.lashes, true)),
                        GrownBox(points, PartMarks(packet.lashes, false))};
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

  for (const bool imageLeft : {true, false}) {
    SCOPED_TRACE(imageLeft ? "image-left" : "image-right");
    const std::vector<std::pair<int, int>> pixels =
        DressedPixels(points, packet.lashes, imageLeft);
    ASSERT_GT(pixels.size(), 20u);
    EXPECT_GE(MeanLumaChange(input, dressed, pixels), 10.0);
  }
}

INSTANTIATE_TEST_SUITE_P(Packets, EyeBrowPacketTest,
                         ::testing::Values("eyebrow_group_color.json",
                                           "eyebrow_symmetry_image.json",
                                           "eyelash_group_image.json"));

}  // namespace
}  // namespace makeuptest
}  // namespace Lucernova
