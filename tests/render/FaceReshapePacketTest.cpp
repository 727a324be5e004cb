// The shipped face reshaping packet as a whole through the capture renderer, on a bright face
// with dark brows, eyes and mouth and a grey nose over a dark ground: loaded with every flag
// at the value the renderer resets it to, the packet leaves the frame as it came; each slider
// moved from that value reshapes the face (a two-way slider at both ends, one way at each),
// and the frame comes back when the slider returns.

#include <gtest/gtest.h>

#include <algorithm>
#include <cmath>
#include <initializer_list>
#include <memory>
#include <set>
#include <utility>
#include <vector>

#include "ReshapePacketTestSupport.h"
#include "render/common/EffectSlotParams.h"

namespace Lucernova {
namespace makeuptest {
namespace {

constexpr float kScale = 0.2f;
constexpr float kFaceLevel = 220.0f;
constexpr float kNoseLevel = 150.0f;
constexpr float kMouthLevel = 90.0f;
constexpr float kBrowLevel = 70.0f;
constexpr float kEyeLevel = 40.0f;
constexpr float kGroundLevel = 30.0f;
// A pixel counts as changed beyond this many levels, and a slider has moved the face once
// this many pixels have changed.
constexpr int kChangedLevels = 10;
constexpr int kChangedPixels = 8;

std::vector<IPoint_<float>> Polygon(const std::vector<IPoint_<float>>& points,
                                    std::initializer_list<int> indices) {
  std::vector<IPoint_<float>> polygon;
  for (int i : indices) polygon.push_back(points[static_cast<std::size_t>(i)]);
  return polygon;
}

std::vector<IPoint_<float>> Span(const std::vector<IPoint_<float>>& points, int first, int last) {
  std::vector<IPoint_<float>> polygon;
  for (int i = first; i <= last; ++i) polygon.push_back(points[static_cast<std::size_t>(i)]);
  return polygon;
}

// The face inside its outline (landmarks 109 to 164); on it the brows, the eyes (their
// corners and lids), the nose (both sides from the bridge to the nostrils) and the lips.
Image FaceNV21(const std::vector<IPoint_<float>>& points) {
  const std::vector<IPoint_<float>> outline = Span(points, 109, 164);
  const std::vector<IPoint_<float>> brows[2] = {Span(points, 0, 8), Span(points, 9, 17)};
  const std::vector<IPoint_<float>> eyes[2] = {Span(points, 18, 25), Span(points, 36, 43)};
  const std::vector<IPoint_<float>> nose =
      Polygon(points, {59, 60, 61, 62, 63, 64, 65, 72, 71, 70, 69, 68, 67, 66});
  const std::vector<IPoint_<float>> mouth = Span(points, 73, 94);
  const float face[3] = {kFaceLevel, kFaceLevel, kFaceLevel};
  const float noseLevel[3] = {kNoseLevel, kNoseLevel, kNoseLevel};
  const float mouthLevel[3] = {kMouthLevel, kMouthLevel, kMouthLevel};
  const float brow[3] = {kBrowLevel, kBrowLevel, kBrowLevel};
  const float eye[3] = {kEyeLevel, kEyeLevel, kEyeLevel};
  const float ground[3] = {kGroundLevel, kGroundLevel, kGroundLevel};
  return PaintNV21([&](int x, int y) -> const float* {
    const float px = x + 0.5f, py = y + 0.5f;
    if (!InsidePolygon(outline, px, py)) return ground;
    for (int side = 0; side < 2; ++side) {
      if (InsidePolygon(eyes[side], px, py)) return eye;
      if (InsidePolygon(brows[side], px, py)) return brow;
    }
    if (InsidePolygon(nose, px, py)) return noseLevel;
    if (InsidePolygon(mouth, px, py)) return mouthLevel;
    return face;
  });
}

struct FlagReset {
  int flag;
  float reset;
};

// The file's flags with the values the renderer resets them to after a load.
std::vector<FlagReset> FileFlags() {
  std::vector<int> found;
  CollectFlags(ShippedEffects(), found);
  // Every slider flag, whatever cell and block holds it; -1 marks a degree with no slider.
  std::set<int> flags;
  for (int flag : found) {
    if (flag != -1) flags.insert(flag);
  }
  std::vector<FlagReset> resets;
  for (int flag : flags) {
    const auto* found = std::find_if(std::begin(kDefaultEffectParams), std::end(kDefaultEffectParams),
                                     [flag](const std::pair<int, float>& p) { return p.first == flag; });
    if (found == std::end(kDefaultEffectParams)) {
      ADD_FAILURE() << "flag " << flag << " has no reset value";
      continue;
    }
    resets.push_back({flag, found->second});
  }
  return resets;
}

// The pixels of `a` more than kChangedLevels apart from `b`.
int ChangedPixels(const Image& a, const Image& b) {
  int changed = 0;
  for (int y = 0; y < kSize; ++y) {
    for (int x = 0; x < kSize; ++x) changed += LevelsApart(a, b, x, y) > kChangedLevels ? 1 : 0;
  }
  return changed;
}

int WorstApart(const Image& a, const Image& b) {
  int worst = 0;
  for (int y = 0; y < kSize; ++y) {
    for (int x = 0; x < kSize; ++x) worst = std::max(worst, LevelsApart(a, b, x, y));
  }
  return worst;
}

class FaceReshapePacketTest : public ReshapePacketTest {
 protected:
  FaceReshapePacketTest() : ReshapePacketTest("lv_face_reshape_") {}

  void SetUp() override {
    ReshapePacketTest::SetUp();
    PlaceFace(kScale);
    m_input = FaceNV21(m_points);
  }

  // The capture renderer with the packet just loaded: no flag set since.
  std::unique_ptr<PrismoraImage> MakeCapture() { return LoadedCapture(); }
};

TEST_P(FaceReshapePacketTest, AtTheResetValuesTheFaceIsLeftAlone) {
  const std::vector<FlagReset> flags = FileFlags();
  ASSERT_FALSE(flags.empty());
  std::unique_ptr<PrismoraImage> capture = MakeCapture();
  for (const FlagReset& f : flags) {
    EXPECT_FLOAT_EQ(capture->GetEffectParamsValue(static_cast<ParameterFlag>(f.flag)), f.reset)
        << "flag " << f.flag;
  }
  EXPECT_LE(WorstApart(Capture(*capture), m_input), 2);

  // The same values set by the caller, as a host restoring its sliders would.
  for (const FlagReset& f : flags) {
    EXPECT_EQ(capture->SetEffectParamsValue(static_cast<ParameterFlag>(f.flag), f.reset), 0);
  }
  EXPECT_LE(WorstApart(Capture(*capture), m_input), 2);
}

TEST_P(FaceReshapePacketTest, EachSliderReshapesAwayFromItsResetValueAndComesBack) {
  const std::vector<FlagReset> flags = FileFlags();
  ASSERT_FALSE(flags.empty());
  int twoWay = 0;
  std::unique_ptr<PrismoraImage> capture = MakeCapture();
  for (const FlagReset& f : flags) {
    SCOPED_TRACE("flag " + std::to_string(f.flag));
    // A one-way slider rests at 0 and acts up to 1; a two-way one rests midway and acts
    // toward both ends.
    ASSERT_TRUE(f.reset == 0.0f || f.reset == 0.5f) << f.reset;
    const Image high = Capture(*capture, f.flag, 1.0f);
    EXPECT_GE(ChangedPixels(high, m_input), kChangedPixels);
    if (f.reset == 0.5f) {
      ++twoWay;
      const Image low = Capture(*capture, f.flag, 0.0f);
      const int lowChanged = ChangedPixels(low, m_input);
      const int highChanged = ChangedPixels(high, m_input);
      EXPECT_GE(lowChanged, kChangedPixels);
      // Moved the other way, an edge changes the pixels on its other side: the two ends then
      // differ from each other in more pixels than either from the input. Ends moving the same
      // way, by whatever amounts, differ from each other in fewer.
      EXPECT_GT(ChangedPixels(low, high), std::max(lowChanged, highChanged));
    }
    EXPECT_LE(WorstApart(Capture(*capture, f.flag, f.reset), m_input), 2);
  }
  EXPECT_GT(twoWay, 0);
}

INSTANTIATE_TEST_SUITE_P(Packets, FaceReshapePacketTest, ::testing::Values("face_reshape.json"));

}  // namespace
}  // namespace makeuptest
}  // namespace Lucernova
