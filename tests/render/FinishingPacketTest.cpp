// The shipped distortion correction and dispersion packets through the capture renderer: on an
// NV21 frame with the synthetic face the correction pulls the cheek outline inward and leaves
// the frame beyond the face, the radial dispersion fringes a checkerboard's corners and keeps
// its centre, the glitch-band dispersion smears stripes on the ground and keeps the face's
// smooth interior below the brows; each flag at 0 leaves the frame as it was.

#include <gtest/gtest.h>

#include <algorithm>
#include <cmath>
#include <cstdint>
#include <string>
#include <vector>

#include "Lucernova/Image.h"
#include "MakeupPacketTestSupport.h"

namespace Lucernova {
namespace makeuptest {
namespace {

constexpr float kScale = 0.2f;
constexpr float kGround[3] = {128, 128, 128};
constexpr float kFace[3] = {230, 200, 180};
constexpr float kOutline[3] = {30, 30, 30};

// The ellipse through the box of the placed landmarks, and the top of the brows.
struct Ellipse {
  float cx, cy, a, b;
  float browTop = 0.0f;
  float Radius(float x, float y) const { return std::hypot((x - cx) / a, (y - cy) / b); }
};

Ellipse FaceEllipse(const std::vector<IPoint_<float>>& points) {
  float x0 = 1e9f, y0 = 1e9f, x1 = -1e9f, y1 = -1e9f;
  for (const auto& p : points) {
    x0 = std::min(x0, p.x), x1 = std::max(x1, p.x);
    y0 = std::min(y0, p.y), y1 = std::max(y1, p.y);
  }
  Ellipse e{(x0 + x1) / 2, (y0 + y1) / 2, (x1 - x0) / 2, (y1 - y0) / 2};
  e.browTop = 1e9f;
  for (size_t i = 0; i < 18 && i < points.size(); ++i) e.browTop = std::min(e.browTop, points[i].y);
  return e;
}

class FinishingPacketTest : public MakeupPacketTest {
 protected:
  FinishingPacketTest() : MakeupPacketTest("lv_finishing_packet_") {}

  // The packet `name` loaded into `slot`, then `input` captured with `flag` at 1 into `on` and
  // at 0 into `off`.
  void Run(const std::string& name, int slot, ParameterFlag flag, const Image& input, Image& on,
           Image& off) {
    RunPacketIn(Resources() + "render/Effect/finishing/" + name, static_cast<EffectIndex>(slot), flag,
                m_points, input, on, off);
  }

  static int WorstApart(const Image& a, const Image& b, bool (*keep)(int, int, const Ellipse&),
                        const Ellipse& face, int* count = nullptr) {
    int worst = 0, n = 0;
    for (int y = 0; y < kSize; ++y)
      for (int x = 0; x < kSize; ++x) {
        if (!keep(x, y, face)) continue;
        worst = std::max(worst, LevelsApart(a, b, x, y));
        ++n;
      }
    if (count != nullptr) *count = n;
    return worst;
  }

  std::vector<IPoint_<float>> m_points = PlacedFace(kScale);
  Ellipse m_face = FaceEllipse(m_points);
};

// The darkness-weighted centre of the outline along row y between x0 and x1.
float OutlineCentre(const Image& image, int y, int x0, int x1) {
  double sum = 0.0, weight = 0.0;
  for (int x = x0; x < x1; ++x) {
    const double dark = std::max(0.0, 120.0 - image.plane0[y * image.stride0 + x]);
    sum += dark * (x + 0.5);
    weight += dark;
  }
  return weight > 0.0 ? static_cast<float>(sum / weight) : -1.0f;
}

TEST_F(FinishingPacketTest, CorrectionPullsTheCheekOutlineInwardAndLeavesTheGround) {
  // A bright face ellipse with a dark outline at 0.75 of the landmark box, over grey.
  const Ellipse face = m_face;
  const Image input = PaintNV21([&face](int x, int y) {
    const float r = face.Radius(x + 0.5f, y + 0.5f);
    if (std::abs(r - 0.75f) < 0.03f) return kOutline;
    return r < 0.75f ? kFace : kGround;
  });
  Image on(kSize, kSize, Image::kImageFormat_NV21, 1);
  Image off(kSize, kSize, Image::kImageFormat_NV21, 1);
  ASSERT_NO_FATAL_FAILURE(
      Run("distortion_correction.json", 80, kParameterFlag_Reserved238, input, on, off));
  const int row = static_cast<int>(face.cy);
  const int mid = static_cast<int>(face.cx);
  const float leftBefore = OutlineCentre(input, row, 0, mid);
  const float rightBefore = OutlineCentre(input, row, mid, kSize);
  ASSERT_GT(leftBefore, 0.0f);
  ASSERT_GT(rightBefore, 0.0f);
  EXPECT_GE(OutlineCentre(on, row, 0, mid) - leftBefore, 1.0f);
  EXPECT_GE(rightBefore - OutlineCentre(on, row, mid, kSize), 1.0f);
  // Beyond the face box the frame stays; at 0 all of it does.
  EXPECT_LE(WorstApart(
                input, on,
                [](int x, int y, const Ellipse& e) {
                  return BlockOutside(
                      {e.cx - e.a - 4, e.cy - e.b - 4, e.cx + e.a + 4, e.cy + e.b + 4}, x, y);
                },
                face),
            2);
  EXPECT_LE(WorstApart(
                input, off, [](int, int, const Ellipse&) { return true; }, face),
            2);
}

TEST_F(FinishingPacketTest, RadialDispersionFringesTheCornersAndKeepsTheCentre) {
  const Image input = PaintNV21([](int x, int y) {
    static const float kLight[3] = {230, 230, 230}, kDark[3] = {25, 25, 25};
    return ((x / 16 + y / 16) % 2) != 0 ? kLight : kDark;
  });
  Image on(kSize, kSize, Image::kImageFormat_NV21, 1);
  Image off(kSize, kSize, Image::kImageFormat_NV21, 1);
  ASSERT_NO_FATAL_FAILURE(Run("dispersion_v2.json", kEffectIndex_ColorTone,
                              kParameterFlag_EnhanceEdit_Dispersion, input, on, off));
  const auto centre = [](int x, int y, const Ellipse&) {
    return std::hypot(x / 2 * 2 + 1.0f - kSize / 2.0f, y / 2 * 2 + 1.0f - kSize / 2.0f) <
           0.037f * kSize - 2.0f;
  };
  const auto corners = [](int x, int y, const Ellipse&) {
    return (x < 24 || x >= kSize - 24) && (y < 24 || y >= kSize - 24);
  };
  int n = 0;
  EXPECT_LE(WorstApart(input, on, centre, m_face, &n), 2);
  EXPECT_GT(n, 100);
  EXPECT_GE(WorstApart(input, on, corners, m_face), 20);
  EXPECT_LE(WorstApart(
                input, off, [](int, int, const Ellipse&) { return true; }, m_face),
            2);
}

TEST_F(FinishingPacketTest, GlitchDispersionSmearsTheGroundStripesAndKeepsTheFace) {
  const Ellipse face = m_face;
  const Image input = PaintNV21([&face](int x, int y) {
    static const float kStripe[3] = {40, 60, 200};
    if (face.Radius(x + 0.5f, y + 0.5f) < 0.9f) return kFace;
    return (x / 8) % 2 != 0 ? kStripe : kGround;
  });
  Image on(kSize, kSize, Image::kImageFormat_NV21, 1);
  Image off(kSize, kSize, Image::kImageFormat_NV21, 1);
  ASSERT_NO_FATAL_FAILURE(Run("dispersion.json", kEffectIndex_ColorTone,
                              kParameterFlag_EnhanceEdit_Dispersion, input, on, off));
  // The face mask holds the face from the jaw up to the brows' top, fading in just inside it;
  // the forehead above is left to the bands.
  const auto interior = [](int x, int y, const Ellipse& e) {
    return e.Radius(x / 2 * 2 + 1.0f, y / 2 * 2 + 1.0f) < 0.5f &&
           y / 2 * 2 > e.browTop + 0.15f * e.b;
  };
  const auto ground = [](int x, int y, const Ellipse& e) {
    return e.Radius(x / 2 * 2 + 1.0f, y / 2 * 2 + 1.0f) > 1.3f;
  };
  int n = 0;
  EXPECT_LE(WorstApart(input, on, interior, face, &n), 2);
  EXPECT_GT(n, 1000);
  EXPECT_GE(WorstApart(input, on, ground, face), 30);
  // At 0 the frame stays, but for blocks across the face's edge, whose chroma mixes two
  // colours beyond the RGB cube that the NV21 round trip clamps.
  const auto whole = [](int x, int y, const Ellipse& e) {
    return std::abs(e.Radius(x / 2 * 2 + 1.0f, y / 2 * 2 + 1.0f) - 0.9f) > 0.05f;
  };
  EXPECT_LE(WorstApart(input, off, whole, face), 2);
}

}  // namespace
}  // namespace makeuptest
}  // namespace Lucernova
