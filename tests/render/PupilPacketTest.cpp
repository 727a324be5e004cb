// The shipped coloured-lens packets through the capture renderer: on a skin-coloured NV21
// frame with the synthetic face, the irises take the lens colour and nothing beyond their
// landmarks' boxes changes; on painted eyes (sclera, iris and pupil) the lens colours the
// iris and nothing past its ring. The single-eye packet dresses the image-left eye only, and
// the pupil flag at 0 leaves the frame as it was.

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

// A painted eye: the synthetic face placed large, with skin around the eye openings, white
// sclera inside them and a brown iris with a dark pupil on each iris ring.
class PaintedEye {
 public:
  static constexpr float kScale = 0.7f;
  static constexpr float kSclera[3] = {236, 232, 228};
  static constexpr float kIrisColour[3] = {96, 64, 40};
  static constexpr float kPupilColour[3] = {24, 18, 16};

  explicit PaintedEye(const std::vector<IPoint_<float>>& points) {
    for (int eye = 0; eye < 2; ++eye) {
      const IPoint_<float>& c = points[static_cast<std::size_t>(kIris[eye][8])];
      const IPoint_<float>& ring = points[static_cast<std::size_t>(kIris[eye][0])];
      m_centre[eye][0] = c.x;
      m_centre[eye][1] = c.y;
      m_radius[eye] = std::hypot(ring.x - c.x, ring.y - c.y);
      for (int k = 0; k < 8; ++k) {
        const IPoint_<float>& q = points[static_cast<std::size_t>(18 + 18 * eye + k)];
        m_opening[eye].push_back({q.x, q.y});
      }
    }
  }

  float Distance(int eye, float x, float y) const {
    return std::hypot(x - m_centre[eye][0], y - m_centre[eye][1]);
  }
  float Radius(int eye) const { return m_radius[eye]; }
  // The distance to the nearest point of pixel (x, y)'s 2 x 2 block, which shares one chroma
  // sample.
  float BlockDistance(int eye, int x, int y) const {
    const float bx = (x / 2) * 2.0f, by = (y / 2) * 2.0f;
    return Distance(eye, std::clamp(m_centre[eye][0], bx, bx + 2.0f),
                    std::clamp(m_centre[eye][1], by, by + 2.0f));
  }

  bool InOpening(int eye, float x, float y) const {
    const std::vector<std::pair<float, float>>& poly = m_opening[eye];
    bool hit = false;
    for (std::size_t i = 0, j = poly.size() - 1; i < poly.size(); j = i++) {
      const auto& [ax, ay] = poly[i];
      const auto& [bx, by] = poly[j];
      if ((ay > y) != (by > y) && x < ax + (y - ay) * (bx - ax) / (by - ay)) hit = !hit;
    }
    return hit;
  }

  const float* Colour(int x, int y) const {
    const float px = x + 0.5f, py = y + 0.5f;
    for (int eye = 0; eye < 2; ++eye) {
      if (!InOpening(eye, px, py)) continue;
      const float d = Distance(eye, px, py);
      if (d <= 0.4f * m_radius[eye]) return kPupilColour;
      if (d <= m_radius[eye]) return kIrisColour;
      return kSclera;
    }
    return kSkin;
  }

 private:
  float m_centre[2][2] = {};
  float m_radius[2] = {};
  std::vector<std::pair<float, float>> m_opening[2];
};

// The lens stays on the iris: nothing more than a pixel and a half beyond the iris ring
// changes, while the iris between the pupil and its rim takes the lens's blue.
TEST_P(PupilPacketTest, TheLensStaysWithinTheIrisAndColoursIt) {
  const PupilPacket& packet = Packet();
  const std::vector<IPoint_<float>> points = PlacedFace(PaintedEye::kScale);
  const PaintedEye painted(points);
  const Image input = PaintNV21([&](int x, int y) { return painted.Colour(x, y); });
  Image dressed(kSize, kSize, Image::kImageFormat_NV21, 1);
  Image plain(kSize, kSize, Image::kImageFormat_NV21, 1);
  ASSERT_NO_FATAL_FAILURE(RunPacket(kParameterFlag_EyePupil, points, input, dressed, plain));

  constexpr float kMargin = 1.5f;
  int worstBeyond = 0;
  int beyondInOpening[2] = {0, 0};
  for (int y = 0; y < kSize; ++y) {
    for (int x = 0; x < kSize; ++x) {
      bool beyond = true;
      for (int eye = 0; eye < 2; ++eye) {
        beyond = beyond && painted.BlockDistance(eye, x, y) > painted.Radius(eye) + kMargin;
      }
      if (!beyond) continue;
      worstBeyond = std::max(worstBeyond, LevelsApart(dressed, input, x, y));
      for (int eye = 0; eye < 2; ++eye) {
        beyondInOpening[eye] += painted.InOpening(eye, x + 0.5f, y + 0.5f);
      }
    }
  }
  EXPECT_LE(worstBeyond, 3);

  for (int eye = 0; eye < 2; ++eye) {
    const float r = painted.Radius(eye);
    ASSERT_GT(r, 8.0f);
    // The sclera beside the iris is in the frame, so a lens reaching past the iris shows.
    EXPECT_GT(beyondInOpening[eye], 100) << "eye " << eye;
    double irisBlue = 0.0, irisLuma = 0.0;
    int irisCount = 0;
    for (int y = 0; y < kSize; ++y) {
      for (int x = 0; x < kSize; ++x) {
        const float d = painted.Distance(eye, x + 0.5f, y + 0.5f);
        if (d < 0.5f * r || d > 0.85f * r) continue;
        const Rgb before = PixelOf(input, x, y), after = PixelOf(dressed, x, y);
        irisBlue += (after.b - after.r) - (before.b - before.r);
        irisLuma += std::abs(static_cast<double>(dressed.plane0[y * dressed.stride0 + x]) -
                             input.plane0[y * input.stride0 + x]);
        ++irisCount;
      }
    }
    ASSERT_GT(irisCount, 60) << "eye " << eye;
    if (packet.dressed[eye]) {
      EXPECT_GE(irisBlue / irisCount, 80.0) << "eye " << eye;
    } else {
      EXPECT_LE(irisLuma / irisCount, 1.0) << "eye " << eye;
    }
  }
  int worstPlain = 0;
  for (int y = 0; y < kSize; ++y) {
    for (int x = 0; x < kSize; ++x) {
      worstPlain = std::max(worstPlain, LevelsApart(plain, input, x, y));
    }
  }
  EXPECT_LE(worstPlain, 2);
}

INSTANTIATE_TEST_SUITE_P(Packets, PupilPacketTest,
                         ::testing::Values("pupil_group.json", "pupil_single.json"));

}  // namespace
}  // namespace makeuptest
}  // namespace Lucernova
