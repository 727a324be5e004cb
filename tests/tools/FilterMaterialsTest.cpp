// The committed filter materials are what tools/gen_filter_materials.py writes, byte for byte,
// and the look-up images hold the grades the filter packets are named after.

#include <Lucernova/Lucernova.h>

#include <string>
#include <vector>

#include "MaterialsScriptTestSupport.h"

namespace {

using Lucernova::Image;
using Lucernova::ImageCodecs;

TEST(FilterMaterialsTest, TheCommittedMaterialsAreWhatTheScriptWrites) {
  MaterialsScriptTest::ExpectCommittedMaterialsAreWhatTheScriptWrites(
      "gen_filter_materials.py", "filter", {"lut_warm_01.png", "lut_skin_01.png"});
}

// The RGBA bytes of one look-up image (512 x 512, 8 x 8 tiles of 64) at the entry of a
// colour whose channels are given in tile steps 0..63.
struct LutImage {
  Image rgba;
  const unsigned char* At(int r, int g, int b) const {
    const int x = (b % 8) * 64 + r, y = (b / 8) * 64 + g;
    return rgba.plane0 + static_cast<size_t>(rgba.stride0) * y + 4 * x;
  }
};

bool Load(const std::string& name, LutImage& lut) {
  const Image decoded = ImageCodecs::DecodeFromFile(
      (std::string(LV_RESOURCES_DIR) + "/render/Effect/filter/" + name).c_str());
  return !decoded.empty() && Lucernova::ImageUtils::convertToRGBA(decoded, lut.rgba) == 0 &&
         lut.rgba.width == 512 && lut.rgba.height == 512;
}

TEST(FilterMaterialsTest, TheWarmGradeTurnsGreyAmberAndKeepsBlackAndWhite) {
  LutImage lut;
  ASSERT_TRUE(Load("lut_warm_01.png", lut));
  const unsigned char* black = lut.At(0, 0, 0);
  const unsigned char* white = lut.At(63, 63, 63);
  for (int k = 0; k < 3; ++k) {
    EXPECT_EQ(black[k], 0) << k;
    EXPECT_EQ(white[k], 255) << k;
  }
  const unsigned char* grey = lut.At(32, 32, 32);
  const int level = 32 * 255 / 63;
  EXPECT_GE(grey[0], level + 15);
  EXPECT_LE(grey[2], level - 15);
  EXPECT_GT(grey[0], grey[1]);
  EXPECT_GT(grey[1], grey[2]);
  EXPECT_EQ(grey[3], 255);
}

// The skin grade moves a skin tone and a saturated blue alike towards its rose colour, so the
// packets that use it rely on the skin mask to keep the ground.
TEST(FilterMaterialsTest, TheSkinGradeMovesEveryColourTowardsItsRose) {
  LutImage lut;
  ASSERT_TRUE(Load("lut_skin_01.png", lut));
  const int rose[3] = {250, 196, 190};
  const int cases[][3] = {{56, 42, 34}, {10, 20, 60}, {0, 0, 0}, {63, 63, 63}};
  for (const auto& c : cases) {
    const unsigned char* out = lut.At(c[0], c[1], c[2]);
    for (int k = 0; k < 3; ++k) {
      const int in = (c[k] * 255 + 31) / 63;
      const int expected = in + static_cast<int>((rose[k] - in) * 0.45);
      EXPECT_NEAR(out[k], expected, 2) << c[0] << "," << c[1] << "," << c[2] << " channel " << k;
    }
  }
}

}  // namespace
