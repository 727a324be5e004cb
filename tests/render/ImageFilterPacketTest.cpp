// The shipped image-layer packets through the capture renderer, loaded into the colour-tone
// slot: the skin overlay changes only a skin-coloured disc on a blue ground, the anchored mark
// only its rectangle in the lower right corner, the face layer only the face's mask rectangle
// and there only the face from the brows down (not the forehead or what is worn above it), and
// the filter flag at 0 leaves the frame as it was.

#include <gtest/gtest.h>

#include <algorithm>
#include <cmath>
#include <iterator>
#include <string>
#include <utility>
#include <vector>

#include "Lucernova/Image.h"
#include "MakeupPacketTestSupport.h"

namespace Lucernova {
namespace makeuptest {
namespace {

Image DiscFrame() {
  return PaintNV21([](int x, int y) { return InDisc(x, y) ? kDiscSkin : kBlueGround; });
}

class ImageFilterPacketTest : public MakeupPacketTest {
 protected:
  ImageFilterPacketTest() : MakeupPacketTest("lv_image_filter_packet_") {}

  // The packet `name` in the colour-tone slot; `input` captured with the filter flag at 1 into
  // `on` and at 0 into `off`, with the face at `points` when there are any.
  void Run(const std::string& name, const std::vector<IPoint_<float>>& points, const Image& input,
           Image& on, Image& off) {
    RunPacketIn(Resources() + "render/Effect/filter/" + name, kEffectIndex_ColorTone,
                kParameterFlag_FilterAlpha, points, input, on, off);
  }

  // The most any pixel of `on` (outside `inside`) and of `off` moved from `input`, and the
  // pixels inside that moved more than 4 levels.
  template <class Inside>
  static void Measure(const Image& input, const Image& on, const Image& off, Inside inside,
                      int& worstOutside, int& worstOff, int& movedInside) {
    worstOutside = worstOff = movedInside = 0;
    for (int y = 0; y < kSize; ++y) {
      for (int x = 0; x < kSize; ++x) {
        worstOff = std::max(worstOff, LevelsApart(off, input, x, y));
        const int moved = LevelsApart(on, input, x, y);
        if (inside(x, y)) {
          movedInside += moved > 4 ? 1 : 0;
        } else {
          worstOutside = std::max(worstOutside, moved);
        }
      }
    }
  }
};

TEST_F(ImageFilterPacketTest, TheSkinOverlayChangesOnlyTheSkinDisc) {
  const Image input = DiscFrame();
  Image on(kSize, kSize, Image::kImageFormat_NV21, 1);
  Image off(kSize, kSize, Image::kImageFormat_NV21, 1);
  ASSERT_NO_FATAL_FAILURE(Run("image_skin.json", {}, input, on, off));
  int outside = 0, offMoved = 0, inside = 0;
  Measure(
      input, on, off, [](int x, int y) { return DistanceFromCentre(x, y) <= kDiscRadius + 4; },
      outside, offMoved, inside);
  EXPECT_LE(outside, 2);
  EXPECT_LE(offMoved, 2);
  EXPECT_GT(inside, 10000);
}

TEST_F(ImageFilterPacketTest, TheMarkChangesOnlyItsRectangleInTheLowerRightCorner) {
  const Image input = DiscFrame();
  Image on(kSize, kSize, Image::kImageFormat_NV21, 1);
  Image off(kSize, kSize, Image::kImageFormat_NV21, 1);
  ASSERT_NO_FATAL_FAILURE(Run("anchor_mark.json", {}, input, on, off));
  // 256 x 64 at 1080 wide is 60 x 15 at 256, its lower right corner at 95 % of the frame.
  const float right = 0.95f * kSize, bottom = 0.95f * kSize;
  const Box mark{right - 60.0f, bottom - 15.0f, right, bottom};
  int outside = 0, offMoved = 0, inside = 0;
  Measure(
      input, on, off, [&](int x, int y) { return !BlockOutside(mark, x, y); }, outside, offMoved,
      inside);
  EXPECT_LE(outside, 2);
  EXPECT_LE(offMoved, 2);
  EXPECT_GT(inside, 300);
}

TEST_F(ImageFilterPacketTest, TheFaceLayerChangesOnlyTheFaceMaskRectangle) {
  constexpr float kScale = 0.2f;
  const std::vector<IPoint_<float>> points = PlacedFace(kScale);
  const Image input = PaintNV21([](int, int) { return kDiscSkin; });
  Image on(kSize, kSize, Image::kImageFormat_NV21, 1);
  Image off(kSize, kSize, Image::kImageFormat_NV21, 1);
  ASSERT_NO_FATAL_FAILURE(Run("image_face.json", points, input, on, off));
  // The mask covers the whole face-model image: 1000 x 1500 around the face's (500, 650).
  const Box face{kSize / 2.0f - kScale * 500.0f, kSize / 2.0f - kScale * 650.0f,
                 kSize / 2.0f + kScale * 500.0f, kSize / 2.0f + kScale * 850.0f};
  int outside = 0, offMoved = 0, inside = 0;
  Measure(
      input, on, off, [&](int x, int y) { return !BlockOutside(face, x, y); }, outside, offMoved,
      inside);
  EXPECT_LE(outside, 2);
  EXPECT_LE(offMoved, 2);
  EXPECT_GT(inside, 2000);
  // The face's middle moves, the frame's left and right edges do not.
  EXPECT_GT(LevelsApart(on, input, kSize / 2, kSize / 2), 4);
}

// The mask lies over the face between the brows and the jaw: the cheeks and the chin take the
// tint, the forehead above the brows (where hair or a hat sits on a photo) keeps its colour.
TEST_F(ImageFilterPacketTest, TheFaceLayerTintsTheFaceBelowTheBrowsAndNotTheForehead) {
  constexpr float kScale = 0.2f;
  const Image input = PaintNV21([](int, int) { return kDiscSkin; });
  Image on(kSize, kSize, Image::kImageFormat_NV21, 1);
  Image off(kSize, kSize, Image::kImageFormat_NV21, 1);
  ASSERT_NO_FATAL_FAILURE(Run("image_face.json", PlacedFace(kScale), input, on, off));
  // Face points to frame pixels as PlacedFace places them.
  const auto frame = [&](float x, float y) {
    return std::pair<int, int>(std::lround(kSize / 2.0f + kScale * (x - 500.0f)),
                               std::lround(kSize / 2.0f + kScale * (y - 650.0f)));
  };
  // The brows' top is at 522 and the forehead's outline at 200 on the placed face.
  int forehead = 0;
  const auto [fx0, fy0] = frame(420.0f, 300.0f);
  const auto [fx1, fy1] = frame(580.0f, 440.0f);
  for (int y = fy0; y <= fy1; ++y) {
    for (int x = fx0; x <= fx1; ++x) forehead = std::max(forehead, LevelsApart(on, input, x, y));
  }
  EXPECT_LE(forehead, 2);
  const struct {
    const char* name;
    float x, y;
  } kTinted[] = {{"left cheek", 380, 780}, {"right cheek", 620, 780}, {"nose", 500, 700},
                 {"chin", 500, 1010}, {"between the eyes", 500, 600}};
  ASSERT_GT(std::size(kTinted), 0u);
  for (const auto& point : kTinted) {
    const auto [x, y] = frame(point.x, point.y);
    EXPECT_GT(LevelsApart(on, input, x, y), 4) << point.name;
  }
}

}  // namespace
}  // namespace makeuptest
}  // namespace Lucernova
