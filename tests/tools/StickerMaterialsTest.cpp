// The sticker packet's materials as tools/gen_filter_materials.py writes them (the script's
// every file is compared byte for byte by the filter materials test): the crown image has a
// transparent ground and an opaque crown in its lower half, and the head model is a closed
// ellipsoid of triangles in the head-pose model's frame, behind the face's front.

#include <Lucernova/Lucernova.h>
#include <gtest/gtest.h>

#include <algorithm>
#include <array>
#include <cmath>
#include <fstream>
#include <map>
#include <sstream>
#include <string>
#include <vector>

namespace {

const std::string kFolder = std::string(LV_RESOURCES_DIR) + "/render/Effect/finishing/";

TEST(StickerMaterialsTest, TheCrownIsOpaqueInItsLowerHalfOnATransparentGround) {
  const Lucernova::Image decoded =
      Lucernova::ImageCodecs::DecodeFromFile((kFolder + "sticker_crown.png").c_str());
  Lucernova::Image rgba;
  ASSERT_FALSE(decoded.empty());
  ASSERT_EQ(Lucernova::ImageUtils::convertToRGBA(decoded, rgba), 0);
  ASSERT_EQ(rgba.width, 256);
  ASSERT_EQ(rgba.height, 256);
  int opaqueTop = 0, opaqueBottom = 0, clear = 0, other = 0;
  for (int y = 0; y < 256; ++y)
    for (int x = 0; x < 256; ++x) {
      const unsigned char a = rgba.plane0[static_cast<size_t>(rgba.stride0) * y + 4 * x + 3];
      if (a == 0) {
        ++clear;
      } else if (a == 255) {
        ++(y < 110 ? opaqueTop : opaqueBottom);
      } else {
        ++other;
      }
    }
  EXPECT_EQ(opaqueTop, 0);
  EXPECT_GT(opaqueBottom, 8000);
  EXPECT_GT(clear, 40000);
  EXPECT_EQ(other, 0);
}

TEST(StickerMaterialsTest, TheHeadModelIsAClosedEllipsoidBehindTheFace) {
  std::ifstream in(kFolder + "head_occluder.obj");
  ASSERT_TRUE(in.good());
  std::vector<std::array<double, 3>> vertices;
  std::vector<std::array<int, 3>> faces;
  std::string line;
  while (std::getline(in, line)) {
    std::istringstream fields(line);
    std::string kind;
    fields >> kind;
    if (kind == "v") {
      std::array<double, 3> v{};
      fields >> v[0] >> v[1] >> v[2];
      vertices.push_back(v);
    } else if (kind == "f") {
      std::array<int, 3> f{};
      fields >> f[0] >> f[1] >> f[2];
      faces.push_back(f);
    }
  }
  ASSERT_GT(vertices.size(), 100u);
  ASSERT_LT(vertices.size(), 65536u);  // 16-bit indices
  // Each edge of a closed triangle surface is shared by exactly two triangles.
  std::map<std::pair<int, int>, int> edges;
  for (const auto& f : faces) {
    for (int k = 0; k < 3; ++k) {
      ASSERT_GE(f[k], 1);
      ASSERT_LE(f[k], static_cast<int>(vertices.size()));
      const int a = f[k], b = f[(k + 1) % 3];
      ++edges[{std::min(a, b), std::max(a, b)}];
    }
  }
  for (const auto& e : edges) ASSERT_EQ(e.second, 2) << e.first.first << "-" << e.first.second;
  double zMin = 1e9;
  for (const auto& v : vertices) {
    const double r = std::pow((v[0] + 0.3) / 80.0, 2) + std::pow((v[1] + 30.0) / 115.0, 2) +
                     std::pow((v[2] - 75.0) / 85.0, 2);
    ASSERT_NEAR(r, 1.0, 1e-3);
    zMin = std::min(zMin, v[2]);
  }
  // Its front lies behind the nose tip (z -25 in the pose model) and before the eyes (z 16).
  EXPECT_GT(zMin, -25.0);
  EXPECT_LT(zMin, 16.0);
}

}  // namespace
