// The face masks of the finishing packets (written by tools/gen_filter_materials.py, which the
// filter materials test compares byte for byte) have the shape the packets rely on: full over
// the middle of the face and a cheek, nothing at the template's corners.

#include <Lucernova/Lucernova.h>
#include <gtest/gtest.h>

#include <string>
#include <utility>

namespace {

using Lucernova::Image;
using Lucernova::ImageCodecs;

const char* const kMasks[] = {"distortion_correction_mask.png", "dispersion_face_mask.png"};

TEST(DistortionMaterialsTest, MasksAreFullOverTheFaceAndEmptyAtTheCorners) {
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
    // The middle of the face (about the nose) and a cheek are full, the corners empty.
    for (const auto& p : {std::pair<int, int>{125, 160}, std::pair<int, int>{85, 170}}) {
      EXPECT_EQ(at(p.first, p.second)[1], 255);
      EXPECT_EQ(at(p.first, p.second)[0], green ? 0 : 255);
      EXPECT_EQ(at(p.first, p.second)[3], 255);
    }
    for (const auto& p : {std::pair<int, int>{0, 0}, std::pair<int, int>{249, 374}}) {
      EXPECT_EQ(at(p.first, p.second)[1], 0);
      EXPECT_EQ(at(p.first, p.second)[3], 255);
    }
  }
}

}  // namespace
