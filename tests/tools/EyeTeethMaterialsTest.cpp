// The committed eye and teeth materials are what tools/gen_eye_teeth_materials.py writes:
// the script runs again into a scratch folder and every image decodes to the same pixels.

#include <Lucernova/Lucernova.h>
#include <gtest/gtest.h>
#include <stdlib.h>

#include <cstdlib>
#include <cstring>
#include <filesystem>
#include <string>
#include <vector>

namespace {

using Lucernova::Image;
using Lucernova::ImageCodecs;

const char* const kMaterials[] = {"bright_eye_left.png", "bright_eye_right.png",
                                  "whiten_teeth_mask.png", "whiten_teeth_lut.png"};

// The RGBA rows of an image, packed; empty when it does not decode.
std::vector<unsigned char> Pixels(const std::string& path, int& width, int& height) {
  const Image decoded = ImageCodecs::DecodeFromFile(path.c_str());
  Image rgba;
  if (decoded.empty() || Lucernova::ImageUtils::convertToRGBA(decoded, rgba) != 0) return {};
  width = rgba.width;
  height = rgba.height;
  std::vector<unsigned char> pixels;
  for (int y = 0; y < rgba.height; ++y) {
    const unsigned char* row = rgba.plane0 + static_cast<size_t>(rgba.stride0) * y;
    pixels.insert(pixels.end(), row, row + 4 * rgba.width);
  }
  return pixels;
}

TEST(EyeTeethMaterialsTest, TheCommittedMaterialsAreWhatTheScriptWrites) {
  std::string pattern = ::testing::TempDir() + "eye-teeth-materials-XXXXXX";
  std::vector<char> buffer(pattern.begin(), pattern.end());
  buffer.push_back('\0');
  ASSERT_NE(mkdtemp(buffer.data()), nullptr);
  const std::string out = buffer.data();
  const std::string root = std::string(LV_RESOURCES_DIR) + "/..";
  const std::string command = "/usr/bin/python3 '" + root +
                              "/tools/gen_eye_teeth_materials.py' --output '" + out +
                              "' > /dev/null";
  ASSERT_EQ(std::system(command.c_str()), 0) << command;

  ASSERT_GT(std::size(kMaterials), 0u);
  for (const char* name : kMaterials) {
    SCOPED_TRACE(name);
    int width = 0, height = 0, committedWidth = 0, committedHeight = 0;
    const std::vector<unsigned char> written = Pixels(out + "/" + name, width, height);
    const std::vector<unsigned char> committed =
        Pixels(root + "/resources/render/Effect/" + name, committedWidth, committedHeight);
    ASSERT_FALSE(written.empty());
    ASSERT_FALSE(committed.empty());
    EXPECT_EQ(width, committedWidth);
    EXPECT_EQ(height, committedHeight);
    EXPECT_TRUE(written == committed) << "run tools/gen_eye_teeth_materials.py again";
  }
  std::error_code ignored;
  std::filesystem::remove_all(out, ignored);
}

// What the cells rely on: the look-up image is 512 x 512 and maps each of its own cells' colour
// to a colour no darker and no more saturated, and the masks are black at their corners with
// white inside.
TEST(EyeTeethMaterialsTest, TheLookUpImageWhitensAndTheMasksAreBlackAroundTheirShape) {
  const std::string dir = std::string(LV_RESOURCES_DIR) + "/render/Effect/";
  int width = 0, height = 0;
  const std::vector<unsigned char> lut = Pixels(dir + "whiten_teeth_lut.png", width, height);
  ASSERT_EQ(width, 512);
  ASSERT_EQ(height, 512);
  // A yellowish tooth colour (224, 200, 136) -> cell of red 56, green 50 in blue tile 34.
  const int r = 56, g = 50, b = 34;
  const int x = (b % 8) * 64 + r, y = (b / 8) * 64 + g;
  const unsigned char* p = &lut[(static_cast<size_t>(y) * 512 + x) * 4];
  const int inR = r * 255 / 63, inG = g * 255 / 63, inB = b * 255 / 63;
  EXPECT_GE(p[2], inB + 20) << "blue rises towards grey";
  EXPECT_LT(p[0] - p[2], inR - inB) << "the yellow cast shrinks";
  EXPECT_GE(299 * p[0] + 587 * p[1] + 114 * p[2], 299 * inR + 587 * inG + 114 * inB);

  for (const char* name : {"bright_eye_left.png", "bright_eye_right.png", "whiten_teeth_mask.png"}) {
    SCOPED_TRACE(name);
    const std::vector<unsigned char> mask = Pixels(dir + name, width, height);
    ASSERT_FALSE(mask.empty());
    auto at = [&](int px, int py) { return mask[(static_cast<size_t>(py) * width + px) * 4]; };
    EXPECT_EQ(at(0, 0), 0);
    EXPECT_EQ(at(width - 1, height - 1), 0);
    int white = 0;
    for (int py = 0; py < height; ++py)
      for (int px = 0; px < width; ++px) white += at(px, py) == 255;
    EXPECT_GT(white, width * height / 50);
  }
}

}  // namespace
