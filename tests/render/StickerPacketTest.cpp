// The shipped sticker packet through the capture renderer, loaded into the makeup slot on a flat
// blue-grey frame with the synthetic face scaled by 0.2 and centred: at flag 400 set to 1 the
// crown is painted above the forehead inside the square the head pose carries, every pixel
// outside that square stays, and at 0 nothing changes.

#include <gtest/gtest.h>

#include <algorithm>
#include <array>
#include <cmath>
#include <string>
#include <vector>

#include "Lucernova/Image.h"
#include "MakeupPacketTestSupport.h"
#include "service/face/PoseEstimator.h"

namespace Lucernova {
namespace makeuptest {
namespace {

constexpr float kGround[3] = {90, 110, 140};
constexpr float kFaceScale = 0.2f;
constexpr ParameterFlag kStickerFlag = static_cast<ParameterFlag>(400);

// The box on the frame of the packet's square (position (0, -175, 0), scale 0.6, no turn)
// carried by the head pose of `face`, by a CPU projection: P F V M with the focal length of the
// frame side, far = tz + 1500 and near 1.
bool SquareBox(const std::vector<IPoint_<float>>& face, Box& box) {
  std::vector<LVCore::Vector2> points;
  for (const auto& p : face) points.push_back({p.x, p.y});
  ServiceEngine::PosEstimatorData pose;
  if (ServiceEngine::EstimatePose16(points.data(), kSize, kSize, pose) != 1) return false;
  const float* v = pose.m_fValues;
  const double t = std::sqrt(double(v[3]) * v[3] + double(v[4]) * v[4] + double(v[5]) * v[5]);
  double r[9] = {1, 0, 0, 0, 1, 0, 0, 0, 1};
  if (t > 0) {
    const double k[3] = {v[3] / t, v[4] / t, v[5] / t};
    const double c = std::cos(t), s = std::sin(t), q = 1 - c;
    const double m[9] = {c + k[0] * k[0] * q,        k[0] * k[1] * q - k[2] * s, k[0] * k[2] * q + k[1] * s,
                         k[1] * k[0] * q + k[2] * s, c + k[1] * k[1] * q,        k[1] * k[2] * q - k[0] * s,
                         k[2] * k[0] * q - k[1] * s, k[2] * k[1] * q + k[0] * s, c + k[2] * k[2] * q};
    std::copy(m, m + 9, r);
  }
  box = {1e9f, 1e9f, -1e9f, -1e9f};
  for (const auto& corner : std::array<std::array<double, 2>, 4>{{{-60, -235}, {60, -235}, {-60, -115}, {60, -115}}}) {
    // Camera coordinates (y down, z away); the flip and the perspective then give the window.
    double cam[3];
    for (int i = 0; i < 3; ++i) cam[i] = r[3 * i] * corner[0] + r[3 * i + 1] * corner[1] + v[i];
    if (cam[2] <= 0) return false;
    const float x = static_cast<float>(kSize / 2.0 + kSize * cam[0] / cam[2]);
    const float y = static_cast<float>(kSize / 2.0 + kSize * cam[1] / cam[2]);
    box.x0 = std::min(box.x0, x);
    box.y0 = std::min(box.y0, y);
    box.x1 = std::max(box.x1, x);
    box.y1 = std::max(box.y1, y);
  }
  return true;
}

class StickerPacketTest : public MakeupPacketTest {
 protected:
  StickerPacketTest() : MakeupPacketTest("lv_sticker_packet_") {}
};

TEST_P(StickerPacketTest, TheCrownSitsAboveTheForeheadInsideTheSquareAndNothingElseMoves) {
  const std::vector<IPoint_<float>> face = PlacedFace(kFaceScale);
  const Image input = FlatNV21(kGround);
  Image on(kSize, kSize, Image::kImageFormat_NV21, 1);
  Image off(kSize, kSize, Image::kImageFormat_NV21, 1);
  ASSERT_NO_FATAL_FAILURE(RunPacket(kStickerFlag, face, input, on, off));

  Box square{};
  ASSERT_TRUE(SquareBox(face, square));
  float browY = 1e9f;  // the brows' upper edge: landmarks 0 to 39 hold brows and eyes
  for (int i = 0; i < 40; ++i) browY = std::min(browY, face[i].y);
  ASSERT_LT(square.y1, browY + 10.0f);  // the square ends about the brows
  // Its pixels, grown by a pixel for rounding; the chroma blocks outside stay.
  const Box grown = {square.x0 - 1, square.y0 - 1, square.x1 + 1, square.y1 + 1};
  int worstOutside = 0, crown = 0, worstOff = 0;
  for (int y = 0; y < kSize; ++y)
    for (int x = 0; x < kSize; ++x) {
      worstOff = std::max(worstOff, LevelsApart(off, input, x, y));
      if (BlockOutside(grown, x, y)) {
        worstOutside = std::max(worstOutside, LevelsApart(on, input, x, y));
        continue;
      }
      // Gold: red well above blue, far from the blue-grey ground.
      const Rgb c = PixelOf(on, x, y);
      if (y < browY && c.r > c.b + 80.0f && c.r > 150.0f) ++crown;
    }
  EXPECT_LE(worstOutside, 2);
  EXPECT_GT(crown, 300) << "box " << square.x0 << "," << square.y0 << " " << square.x1 << ","
                        << square.y1;
  EXPECT_LE(worstOff, 2);
}

INSTANTIATE_TEST_SUITE_P(Packets, StickerPacketTest, ::testing::Values("../finishing/sticker.json"));

}  // namespace
}  // namespace makeuptest
}  // namespace Lucernova
