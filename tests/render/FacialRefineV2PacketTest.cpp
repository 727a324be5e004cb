// The shipped offset-map reshape cell through the capture renderer: on a bright face shape over
// a dark ground, the small-face flag pulls the jaw edge inward, less at half strength, nothing
// changes beyond the face, and strength 0 leaves the frame.

#include <gtest/gtest.h>

#include <algorithm>
#include <cmath>
#include <memory>
#include <string>
#include <vector>

#include "Lucernova/Image.h"
#include "MakeupPacketTestSupport.h"

namespace Lucernova {
namespace makeuptest {
namespace {

constexpr float kScale = 0.2f;
constexpr float kFaceLevel = 220.0f;
constexpr float kGroundLevel = 30.0f;
constexpr int kJawLandmark = 119;

bool InsidePolygon(const std::vector<IPoint_<float>>& polygon, float x, float y) {
  bool inside = false;
  for (std::size_t i = 0, j = polygon.size() - 1; i < polygon.size(); j = i++) {
    const IPoint_<float>& a = polygon[i];
    const IPoint_<float>& b = polygon[j];
    if ((a.y > y) != (b.y > y) && x < (b.x - a.x) * (y - a.y) / (b.y - a.y) + a.x) inside = !inside;
  }
  return inside;
}

// Inside the jaw contour (landmarks 109 to 141) and the half ellipse over its ends bright grey,
// the rest dark grey.
Image FaceNV21(const std::vector<IPoint_<float>>& points) {
  const std::vector<IPoint_<float>> jaw(points.begin() + 109, points.begin() + 142);
  const IPoint_<float> a = points[109], b = points[141];
  const float cx = 0.5f * (a.x + b.x), cy = 0.5f * (a.y + b.y);
  const float rx = 0.5f * std::hypot(b.x - a.x, b.y - a.y), ry = 1.2f * rx;
  const float level[3] = {kFaceLevel, kFaceLevel, kFaceLevel};
  const float ground[3] = {kGroundLevel, kGroundLevel, kGroundLevel};
  return PaintNV21([&](int x, int y) -> const float* {
    const float px = x + 0.5f, py = y + 0.5f;
    const float ex = (px - cx) / rx, ey = (py - cy) / ry;
    const bool forehead = py <= cy && ex * ex + ey * ey <= 1.0f;
    return InsidePolygon(jaw, px, py) || forehead ? level : ground;
  });
}

// Where the luma of row `y` first rises through the middle level from the left, interpolated.
float LeftEdge(const Image& nv21, int y) {
  const float middle = 0.5f * (kFaceLevel + kGroundLevel);
  const uint8_t* row = nv21.plane0 + y * nv21.stride0;
  for (int x = 0; x + 1 < kSize / 2; ++x) {
    const float l0 = row[x], l1 = row[x + 1];
    if (l0 < middle && l1 >= middle) return x + 0.5f + (middle - l0) / (l1 - l0);
  }
  ADD_FAILURE() << "no edge on row " << y;
  return 0.0f;
}

// The box of the face's landmarks. (The refine mesh's own box spans the frame: its outer rings
// reach far beyond the face, where the offsets are zero.)
Box FaceBox(const std::vector<IPoint_<float>>& points) {
  Box box{INFINITY, INFINITY, -INFINITY, -INFINITY};
  for (const IPoint_<float>& p : points) {
    box.x0 = std::min(box.x0, p.x);
    box.y0 = std::min(box.y0, p.y);
    box.x1 = std::max(box.x1, p.x);
    box.y1 = std::max(box.y1, p.y);
  }
  return box;
}

class FacialRefineV2PacketTest : public MakeupPacketTest {
 protected:
  FacialRefineV2PacketTest() : MakeupPacketTest("lv_facial_refine_v2_") {}

  void SetUp() override {
    MakeupPacketTest::SetUp();
    m_points = PlacedFace(kScale);
    m_input = FaceNV21(m_points);
    m_faces.setFaceCount(1);
    lvtest::SetDetectedFace(m_faces, 0, m_points);
    m_faces.setDetectionShape(kSize, kSize, 1);
  }

  std::unique_ptr<PrismoraImage> MakeCapture() {
    auto capture = std::make_unique<PrismoraImage>();
    capture->SetResourcesPath(Resources().c_str()).SetUseInnerSkinDetect(false);
    EXPECT_EQ(capture->Initialize(), 0);
    const std::string packet = Resources() + "render/Effect/" + GetParam();
    EXPECT_EQ(capture->LoadEffectConfig(kEffectIndex_FacialRefine, packet.c_str()), 0);
    capture->RefreshEffectConfig();
    // The packet's other cells stay at the values the load resets their flags to, where they
    // leave the face alone.
    return capture;
  }

  Image Run(PrismoraImage& capture, float strength) {
    EXPECT_EQ(capture.SetEffectParamsValue(kParameterFlag_FacialRefine_SmallFace, strength), 0);
    Image in = m_input.clone();
    Image out(kSize, kSize, Image::kImageFormat_NV21, 1);
    EXPECT_EQ(capture.RunCaptureImage(&in, &out, &m_faces, nullptr), 0);
    return out;
  }

  std::vector<IPoint_<float>> m_points;
  Image m_input;
  FaceFeatures m_faces;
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
