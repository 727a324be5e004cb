// The shipped face reshaping packet's eye refine entry through the capture renderer: on a
// bright face shape with dark eye ellipses over a dark ground, the eye zoom flag enlarges each
// eye's dark area, less at half strength, and leaves the frame beyond the eyes' circles as it
// came; at 0 the whole frame is left.

#include <gtest/gtest.h>

#include <algorithm>
#include <cmath>
#include <memory>
#include <string>
#include <vector>

#include "ReshapePacketTestSupport.h"

namespace Lucernova {
namespace makeuptest {
namespace {

// The face large enough that the zoom's steps show in whole pixels of the eye: the zoom's
// strength widens its circle while barely changing its pull near the eye's centre.
constexpr float kScale = 0.3f;
constexpr float kFaceLevel = 220.0f;
constexpr float kEyeLevel = 40.0f;
constexpr float kGroundLevel = 30.0f;

struct Ellipse {
  float cx, cy, rx, ry;
  bool Contains(float x, float y, float grow = 1.0f) const {
    const float ex = (x - cx) / (rx * grow), ey = (y - cy) / (ry * grow);
    return ex * ex + ey * ey <= 1.0f;
  }
};

// The eye of one side: centred on its pupil landmark, as wide as its corners and as high as
// its lids.
Ellipse EyeEllipse(const std::vector<IPoint_<float>>& p, bool imageLeft) {
  const int first = imageLeft ? 18 : 36;
  float x0 = INFINITY, x1 = -INFINITY, y0 = INFINITY, y1 = -INFINITY;
  for (int i = first; i < first + 8; ++i) {
    x0 = std::min(x0, p[i].x);
    x1 = std::max(x1, p[i].x);
    y0 = std::min(y0, p[i].y);
    y1 = std::max(y1, p[i].y);
  }
  return {0.5f * (x0 + x1), 0.5f * (y0 + y1), 0.5f * (x1 - x0), 0.5f * (y1 - y0)};
}

class EyeRefinePacketTest : public ReshapePacketTest {
 protected:
  EyeRefinePacketTest() : ReshapePacketTest("lv_eye_refine_") {}

  void SetUp() override {
    ReshapePacketTest::SetUp();
    PlaceFace(kScale);
    m_eyes[0] = EyeEllipse(m_points, true);
    m_eyes[1] = EyeEllipse(m_points, false);
    // The face: an ellipse over the face box; the eyes dark inside it.
    float x0 = INFINITY, x1 = -INFINITY, y0 = INFINITY, y1 = -INFINITY;
    for (const IPoint_<float>& q : m_points) {
      x0 = std::min(x0, q.x);
      x1 = std::max(x1, q.x);
      y0 = std::min(y0, q.y);
      y1 = std::max(y1, q.y);
    }
    const Ellipse face{0.5f * (x0 + x1), 0.5f * (y0 + y1), 0.5f * (x1 - x0), 0.5f * (y1 - y0)};
    const float bright[3] = {kFaceLevel, kFaceLevel, kFaceLevel};
    const float eye[3] = {kEyeLevel, kEyeLevel, kEyeLevel};
    const float ground[3] = {kGroundLevel, kGroundLevel, kGroundLevel};
    m_input = PaintNV21([&](int x, int y) -> const float* {
      const float px = x + 0.5f, py = y + 0.5f;
      if (m_eyes[0].Contains(px, py) || m_eyes[1].Contains(px, py)) return eye;
      return face.Contains(px, py) ? bright : ground;
    });
  }

  Image Run(PrismoraImage& capture, float strength) {
    return Capture(capture, kParameterFlag_FacialRefine_EyeZoom, strength);
  }

  // Dark pixels within three times the eye's ellipse.
  int DarkArea(const Image& nv21, const Ellipse& eye) const {
    const float middle = 0.5f * (kFaceLevel + kEyeLevel);
    int count = 0;
    for (int y = 0; y < kSize; ++y) {
      for (int x = 0; x < kSize; ++x) {
        if (!eye.Contains(x + 0.5f, y + 0.5f, 3.0f)) continue;
        if (nv21.plane0[y * nv21.stride0 + x] < middle) ++count;
      }
    }
    return count;
  }

  Ellipse m_eyes[2];
};

TEST_P(EyeRefinePacketTest, TheEyeZoomEnlargesEachEyeAndNothingElse) {
  PrismoraImage capture;
  capture.SetResourcesPath(Resources().c_str()).SetUseInnerSkinDetect(false);
  ASSERT_EQ(capture.Initialize(), 0);
  const std::string packet = Resources() + "render/Effect/" + GetParam();
  ASSERT_EQ(capture.LoadEffectConfig(kEffectIndex_FacialRefine, packet.c_str()), 0);
  capture.RefreshEffectConfig();

  const Image full = Run(capture, 1.0f);
  const Image half = Run(capture, 0.5f);
  const Image off = Run(capture, 0.0f);
  for (int e = 0; e < 2; ++e) {
    // The packet's other flags stay at the values the load resets them to, where their cells
    // leave the face alone: the input is the base.
    const int before = DarkArea(m_input, m_eyes[e]);
    ASSERT_GT(before, 20) << e;
    const int atFull = DarkArea(full, m_eyes[e]);
    const int atHalf = DarkArea(half, m_eyes[e]);
    EXPECT_GE(atFull, 1.1 * before) << "eye " << e << ": " << before << " -> " << atFull;
    EXPECT_GT(atHalf, before) << e;
    EXPECT_LT(atHalf, atFull) << e;
  }
  // Beyond each eye's liquify circle (1.5 eye distances over the frame diagonal, in units of
  // the frame side) plus 2 px the frame at 1 is the input.
  const float eyeDistance = std::hypot(m_eyes[1].cx - m_eyes[0].cx, m_eyes[1].cy - m_eyes[0].cy);
  const float radius = 1.5f * eyeDistance / (std::sqrt(2.0f) * kSize) * kSize + 2.0f;
  int outside = 0, worstOutside = 0, worstOff = 0;
  for (int y = 0; y < kSize; ++y) {
    for (int x = 0; x < kSize; ++x) {
      worstOff = std::max(worstOff, LevelsApart(off, m_input, x, y));
      bool near = false;
      for (const Ellipse& eye : m_eyes) {
        // A pixel's 2 x 2 chroma block counts with it.
        for (int dy = -1; dy <= 1; ++dy) {
          for (int dx = -1; dx <= 1; ++dx) {
            near = near || std::hypot(x + dx + 0.5f - eye.cx, y + dy + 0.5f - eye.cy) <= radius;
          }
        }
      }
      if (near) continue;
      ++outside;
      worstOutside = std::max(worstOutside, LevelsApart(full, m_input, x, y));
    }
  }
  EXPECT_GT(outside, kSize * kSize / 2);
  EXPECT_LE(worstOutside, 2);
  EXPECT_LE(worstOff, 2);
}

INSTANTIATE_TEST_SUITE_P(Packets, EyeRefinePacketTest, ::testing::Values("face_reshape.json"));

}  // namespace
}  // namespace makeuptest
}  // namespace Lucernova
