// The committed relighting normal images are what tools/gen_filter_materials.py writes beside
// its filter folder, byte for byte, and code the normals the relighting packets are made for.

#include <Lucernova/Lucernova.h>
#include <gtest/gtest.h>
#include <stdlib.h>

#include <array>
#include <cmath>
#include <cstdlib>
#include <filesystem>
#include <string>
#include <vector>

#include "MaterialsScriptTestSupport.h"

namespace {

using Lucernova::Image;
using Lucernova::ImageCodecs;

const char* const kNormalImages[] = {"relight_whole_normal.png", "relight_face_normal.png"};

// The script run with its filter folder inside a new scratch folder; that scratch folder.
std::string RunInto() {
  std::string pattern = ::testing::TempDir() + "relight-XXXXXX";
  std::vector<char> buffer(pattern.begin(), pattern.end());
  buffer.push_back('\0');
  if (mkdtemp(buffer.data()) == nullptr) return std::string();
  const std::string base = buffer.data();
  const std::string command = "/usr/bin/python3 '" + std::string(LV_RESOURCES_DIR) +
                              "/../tools/gen_filter_materials.py' --output '" + base +
                              "/filter' > /dev/null";
  EXPECT_EQ(std::system(command.c_str()), 0) << command;
  return base;
}

TEST(RelightMaterialsTest, TheCommittedNormalImagesAreWhatTheScriptWrites) {
  const std::string first = RunInto(), second = RunInto();
  ASSERT_FALSE(first.empty());
  ASSERT_FALSE(second.empty());
  for (const char* name : kNormalImages) {
    SCOPED_TRACE(name);
    const std::string written = MaterialsScriptTest::Bytes(first + "/finishing/" + name);
    ASSERT_FALSE(written.empty());
    EXPECT_TRUE(written == MaterialsScriptTest::Bytes(second + "/finishing/" + name));
    EXPECT_TRUE(written == MaterialsScriptTest::Bytes(std::string(LV_RESOURCES_DIR) +
                                                      "/render/Effect/finishing/" + name))
        << "run tools/gen_filter_materials.py again";
  }
  std::error_code ignored;
  std::filesystem::remove_all(first, ignored);
  std::filesystem::remove_all(second, ignored);
}

// A decoded normal image as unit-length vectors.
struct NormalImage {
  Image rgba;
  std::array<float, 3> At(int x, int y) const {
    const unsigned char* p = rgba.plane0 + static_cast<size_t>(rgba.stride0) * y + 4 * x;
    return {p[0] / 127.5f - 1.0f, p[1] / 127.5f - 1.0f, p[2] / 127.5f - 1.0f};
  }
};

bool Load(const char* name, NormalImage& image) {
  const Image decoded = ImageCodecs::DecodeFromFile(
      (std::string(LV_RESOURCES_DIR) + "/render/Effect/finishing/" + name).c_str());
  return !decoded.empty() && Lucernova::ImageUtils::convertToRGBA(decoded, image.rgba) == 0 &&
         image.rgba.width == 256 && image.rgba.height == 256;
}

TEST(RelightMaterialsTest, NormalsAreUnitAndTheDomesBulgeOutwards) {
  for (const char* name : kNormalImages) {
    SCOPED_TRACE(name);
    NormalImage image;
    ASSERT_TRUE(Load(name, image));
    for (int y = 0; y < 256; y += 5)
      for (int x = 0; x < 256; x += 5) {
        const auto n = image.At(x, y);
        EXPECT_NEAR(std::sqrt(n[0] * n[0] + n[1] * n[1] + n[2] * n[2]), 1.0f, 0.02f);
        EXPECT_GT(n[2], 0.0f);
        EXPECT_EQ(image.rgba.plane0[static_cast<size_t>(image.rgba.stride0) * y + 4 * x + 3], 255);
      }
    // Left of the middle the normal leans left, right of it right; above up, below down.
    EXPECT_LT(image.At(100, 128)[0], -0.01f);
    EXPECT_GT(image.At(156, 128)[0], 0.01f);
  }
  NormalImage whole, face;
  ASSERT_TRUE(Load("relight_whole_normal.png", whole));
  ASSERT_TRUE(Load("relight_face_normal.png", face));
  // The whole-frame dome is gentle: nearly flat in the middle, a small lean at the edges.
  EXPECT_GT(whole.At(128, 128)[2], 0.999f);
  EXPECT_GT(whole.At(0, 128)[2], 0.97f);
  EXPECT_LT(whole.At(0, 128)[0], -0.1f);
  EXPECT_LT(whole.At(128, 0)[1], -0.1f);
  // The face dome leans far part-way out, comes back to nearly flat at its rim (the face's
  // edge, where the mesh's fading rings begin) and leaves the corners of the texture space
  // flat.
  EXPECT_LT(face.At(80, 128)[0], -0.5f);
  int rim = 0;
  while (rim < 128 && std::fabs(face.At(rim, 128)[0]) < 0.01f) ++rim;
  ASSERT_LT(rim, 100);
  EXPECT_LT(std::fabs(face.At(rim, 128)[0]), 0.3f) << rim;
  float steepest = 0.0f;
  int steepestAt = rim;
  for (int x = rim; x < 128; ++x)
    if (std::fabs(face.At(x, 128)[0]) > steepest) {
      steepest = std::fabs(face.At(x, 128)[0]);
      steepestAt = x;
    }
  EXPECT_GT(steepest, 0.6f);
  EXPECT_GE(steepestAt - rim, 10);
  EXPECT_GT(face.At(4, 4)[2], 0.999f);
  EXPECT_GT(face.At(251, 251)[2], 0.999f);
}

}  // namespace
