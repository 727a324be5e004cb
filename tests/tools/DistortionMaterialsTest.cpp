// The face masks of the finishing packets (written by tools/gen_filter_materials.py, which the
// filter materials test compares byte for byte) have the shape the packets rely on: full over
// the middle of the face, the cheeks, the jaw and the chin, nothing over the forehead above the
// brows, the hat or the template's corners.

#include <Lucernova/Lucernova.h>
#include <gtest/gtest.h>

#include <string>
#include <utility>

namespace {

using Lucernova::Image;
using Lucernova::ImageCodecs;

const char* const kMasks[] = {"distortion_correction_mask.png", "dispersion_face_mask.png"};

TEST(DistortionMaterialsTest, MasksAreFullOverTheFaceBelowTheBrowsAndEmptyAboveAndAtTheCorners) {
  for (const char* name : kMasks) {
    SCOPED_TRACE(name);
    const Image decoded = ImageCodecs::DecodeFromFile(
        (std::string(LV_RESOURCES_DIR) + "/render/Effect/finishing/" + name).c_str());
    Image rgba;
    ASSERT_FALSE(decoded.empty());
    ASSERT_EQ(Lucernova::ImageUtils::convertToRGBA(decoded, rgba), 0);
    ASSERT_EQ(rgba.width, 250);
    ASSERT_EQ(rgba.height, 375);
    const auto at = [&rgba](int x, int y) {
      return rgba.plane0 + static_cast<size_t>(rgba.stride0) * y + 4 * x;
    };
    const bool green = std::string(name).find("distortion") == 0;
    // Mask pixels over the 1000 x 1500 model image (4 model pixels each): the nose, a cheek,
    // the jaw's side and the chin are full; the forehead above the brows (whose top is at
    // model y 440), the hat above it and the corners are empty.
    const std::pair<int, int> full[] = {{125, 160}, {85, 170}, {75, 200}, {125, 237}};
    for (const auto& p : full) {
      SCOPED_TRACE(testing::Message() << "full at " << p.first << "," << p.second);
      EXPECT_EQ(at(p.first, p.second)[1], 255);
      EXPECT_EQ(at(p.first, p.second)[0], green ? 0 : 255);
      EXPECT_EQ(at(p.first, p.second)[3], 255);
    }
    const std::pair<int, int> empty[] = {{125, 100}, {90, 90}, {160, 90}, {125, 50}, {125, 20},
                                         {0, 0}, {249, 374}};
    for (const auto& p : empty) {
      SCOPED_TRACE(testing::Message() << "empty at " << p.first << "," << p.second);
      EXPECT_EQ(at(p.first, p.second)[0], 0);
      EXPECT_EQ(at(p.first, p.second)[1], 0);
      EXPECT_EQ(at(p.first, p.second)[2], 0);
      EXPECT_EQ(at(p.first, p.second)[3], 255);
    }
    // Down the middle from the chin past the jaw's bottom the mask fades rather than cuts off.
    int between = 0;
    for (int y = 237; y < 262; ++y) {
      EXPECT_LE(at(125, y + 1)[1], at(125, y)[1]) << "y " << y;
      between += at(125, y)[1] > 0 && at(125, y)[1] < 255;
    }
    EXPECT_GE(between, 2);
    EXPECT_EQ(at(125, 262)[1], 0);
  }
}

}  // namespace
