// The shipped offset-map reshape cell through the capture renderer: on a bright face shape over
// a dark ground, the small-face flag pulls the jaw edge inward, less at half strength, nothing
// changes beyond the face, and strength 0 leaves the frame.

#include <gtest/gtest.h>

#include <algorithm>
#include <cmath>
#include <memory>
#include <vector>

#include "ReshapePacketTestSupport.h"

namespace Lucernova {
namespace makeuptest {
namespace {

constexpr int kJawLandmark = 119;

// The box of the face's landmarks. (The refine mesh's own box spans the frame: its outer rings
// reach far beyond the face, where the offsets are zero.)
Box FaceBox(const std::vector<IPoint_<float>>& points) {
  Box box{INFINITY, INFINITY, -INFINITY, -INFINITY};
  for (const IPoint_<float>& p : points) {
    Extend(box, p.x, p.y);
  }
  return box;
}

class FacialRefineV2PacketTest : public JawFacePacketTest {
 protected:
  FacialRefineV2PacketTest() : JawFacePacketTest("lv_facial_refine_v2_") {}

  std::unique_ptr<PrismoraImage> MakeCapture() {
    std::unique_ptr<PrismoraImage> capture = LoadedCapture();
    // The packet's other cells stay at the values the load resets their flags to, where they
    // leave the face alone.
    return capture;
  }

  Image Run(PrismoraImage& capture, float strength) {
    return Capture(capture, kParameterFlag_FacialRefine_SmallFace, strength);
  }
};

TEST_P(FacialRefineV2PacketTest, TheSmallFaceFlagPullsTheJawInwardAndNothingBeyondTheFace) {
  std::unique_ptr<PrismoraImage> capture = MakeCapture();
  const Image full = Run(*capture, 1.0f);
  const Image half = Run(*capture, 0.5f);
  const Image off = Run(*capture, 0.0f);

  const int row = static_cast<int>(std::lround(m_points[kJawLandmark].y));
  const float before = LeftEdge(m_input, row);
  const float movedFull = LeftEdge(full, row) - before;
  const float movedHalf = LeftEdge(half, row) - before;
  EXPECT_GE(movedFull, 2.0f);
  EXPECT_LT(movedHalf, movedFull);
  EXPECT_GT(movedHalf, 0.25f);

  const Box box = FaceBox(m_points);
  ASSERT_LT(box.x0, box.x1);
  const Box grown{box.x0 - 4.0f, box.y0 - 4.0f, box.x1 + 4.0f, box.y1 + 4.0f};
  int outside = 0, worstOutside = 0, worstOff = 0;
  for (int y = 0; y < kSize; ++y) {
    for (int x = 0; x < kSize; ++x) {
      worstOff = std::max(worstOff, LevelsApart(off, m_input, x, y));
      if (!BlockOutside(grown, x, y)) continue;
      ++outside;
      worstOutside = std::max(worstOutside, LevelsApart(full, m_input, x, y));
    }
  }
  EXPECT_GT(outside, kSize * kSize / 4);
  EXPECT_LE(worstOutside, 2);
  EXPECT_LE(worstOff, 2);
}

INSTANTIATE_TEST_SUITE_P(Packets, FacialRefineV2PacketTest, ::testing::Values("face_reshape.json"));

}  // namespace
}  // namespace makeuptest
}  // namespace Lucernova
