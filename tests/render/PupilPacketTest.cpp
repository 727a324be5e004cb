// The shipped coloured-lens packets through the capture renderer: on a skin-coloured NV21
// frame with the synthetic face, the irises take the lens colour and nothing beyond their
// landmarks' boxes changes; the single-eye packet dresses the image-left eye only, and the
// pupil flag at 0 leaves the frame as it was.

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

// The iris ring and centre of each eye in the 194-point layout, image-left first.
constexpr int kIris[2][9] = {{27, 28, 29, 30, 31, 32, 33, 34, 35},
                             {45, 46, 47, 48, 49, 50, 51, 52, 53}};

// The box of one iris's landmarks grown by 3 pixels.
Box IrisBox(const std::vector<IPoint_<float>>& points, int eye) {
  Box box{1e9f, 1e9f, -1e9f, -1e9f};
  for (int id : kIris[eye]) {
    const IPoint_<float>& p = points[static_cast<std::size_t>(id)];
    box = {std::min(box.x0, p.x), std::min(box.y0, p.y), std::max(box.x1, p.x),
           std::max(box.y1, p.y)};
  }
  return {box.x0 - 3.0f, box.y0 - 3.0f, box.x1 + 3.0f, box.y1 + 3.0f};
}

// The pixels whose centre lies within 0.8 of the iris radius of its centre: well inside the
// eye opening of the synthetic face.
std::vector<std::pair<int, int>> IrisCore(const std::vector<IPoint_<float>>& points, int eye) {
  const IPoint_<float>& c = points[static_cast<std::size_t>(kIris[eye][8])];
  const IPoint_<float>& ring = points[static_cast<std::size_t>(kIris[eye][0])];
  const float radius = 0.8f * std::hypot(ring.x - c.x, ring.y - c.y);
  std::vector<std::pair<int, int>> core;
  for (int y = 0; y < kSize; ++y) {
    for (int x = 0; x < kSize; ++x) {
      if (std::hypot(x + 0.5f - c.x, y + 0.5f - c.y) <= radius) core.push_back({x, y});
    }
  }
  return core;
}

double MeanLumaChange(const Image& before, const Image& after,
                      const std::vector<std::pair<int, int>>& pixels) {
  double sum = 0.0;
  for (const auto& [x, y] : pixels) {
    sum += std::abs(static_cast<double>(before.plane0[y * before.stride0 + x]) -
                    after.plane0[y * after.stride0 + x]);
  }
  return pixels.empty() ? 0.0 : sum / pixels.size();
}

struct PupilPacket {
  const char* name;
  bool dressed[2];  // image-left, image-right
};

constexpr PupilPacket kPackets[] = {{"pupil_group.json", {true, true}},
                                    {"pupil_single.json", {true, false}}};

class PupilPacketTest : public MakeupPacketTest {
 protected:
  PupilPacketTest() : MakeupPacketTest("lv_pupil_") {}

  static const PupilPacket& Packet() {
    for (const PupilPacket& packet : kPackets) {
      if (std::string(packet.name) == GetParam()) return packet;
    }
    ADD_FAILURE() << "no expectation for " << GetParam();
    return kPackets[0];
  }
};

TEST_P(PupilPacketTest, TheDressedIrisesTakeTheLensAndNothingElseChanges) {
  const PupilPacket& packet = Packet();
  const std::vector<IPoint_<float>> points = PlacedFace(kScale);
  const Image input = FlatNV21(kSkin);
  Image dressed(kSize, kSize, Image::kImageFormat_NV21, 1);
  Image plain(kSize, kSize, Image::kImageFormat_NV21, 1);
  ASSERT_NO_FATAL_FAILURE(RunPacket(kParameterFlag_EyePupil, points, input, dressed, plain));

  // Only the dressed irises' boxes may change.
  std::vector<Box> boxes;
  for (int eye = 0; eye < 2; ++eye) {
    if (packet.dressed[eye]) boxes.push_back(IrisBox(points, eye));
  }
  int worstOutside = 0, worstPlain = 0, outsideCount = 0;
  for (int y = 0; y < kSize; ++y) {
    for (int x = 0; x < kSize; ++x) {
      worstPlain = std::max(worstPlain, LevelsApart(plain, input, x, y));
      if (!std::all_of(boxes.begin(), boxes.end(),
                       [x, y](const Box& box) { return BlockOutside(box, x, y); })) {
        continue;
      }
      ++outsideCount;
      worstOutside = std::max(worstOutside, LevelsApart(dressed, input, x, y));
    }
  }
  EXPECT_GT(outsideCount, kSize * kSize / 2);
  EXPECT_LE(worstOutside, 2);
  EXPECT_LE(worstPlain, 2);

  for (int eye = 0; eye < 2; ++eye) {
    if (!packet.dressed[eye]) continue;
    const std::vector<std::pair<int, int>> core = IrisCore(points, eye);
    ASSERT_GT(core.size(), 40u);
    EXPECT_GE(MeanLumaChange(input, dressed, core), 8.0) << "eye " << eye;
  }
}

INSTANTIATE_TEST_SUITE_P(Packets, PupilPacketTest,
                         ::testing::Values("pupil_group.json", "pupil_single.json"));

}  // namespace
}  // namespace makeuptest
}  // namespace Lucernova
