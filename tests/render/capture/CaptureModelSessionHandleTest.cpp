#include "render/capture/CaptureModelSession.h"

#include <gtest/gtest.h>

#include <cstdio>
#include <cstring>
#include <string>
#include <vector>

#include "core/LvaiError.h"
#include "face/capture/CaptureTestModels.h"

namespace Lucernova {
namespace {

using lv_capture_test::ConstantModel;
using lv_capture_test::ConvModel;

// A gray ramp in an RGBA image of the given size.
Image RgbaRamp(int width, int height, int orientation = 1) {
  Image image(width, height, Image::kImageFormat_RGBA, orientation);
  for (int y = 0; y < height; ++y)
    for (int x = 0; x < width; ++x) {
      unsigned char* p = image.plane0 + y * image.stride0 + 4 * x;
      p[0] = p[1] = p[2] = static_cast<unsigned char>(x * 255 / (width - 1));
      p[3] = 255;
    }
  return image;
}

TEST(CaptureModelSessionHandle, LoadsReplacesAndEmpties) {
  CaptureModelSessionHandle handle;
  EXPECT_TRUE(handle.getInputShape().empty());
  EXPECT_TRUE(handle.run(RgbaRamp(4, 4), nullptr).empty());

  const std::vector<uint8_t> model = ConstantModel(8, 6, 1.0f);
  ASSERT_TRUE(handle.loadFromBuffer(model.data(), model.size()));
  EXPECT_EQ(handle.getInputShape(), (std::vector<int>{1, 3, 8, 6}));

  const std::string path = ::testing::TempDir() + "capture_model_handle.onnx";
  const std::vector<uint8_t> other = ConstantModel(4, 4, 1.0f);
  FILE* file = std::fopen(path.c_str(), "wb");
  ASSERT_NE(file, nullptr);
  ASSERT_EQ(std::fwrite(other.data(), 1, other.size(), file), other.size());
  std::fclose(file);
  ASSERT_TRUE(handle.loadFromFile(path));
  EXPECT_EQ(handle.getInputShape(), (std::vector<int>{1, 3, 4, 4}));
  std::remove(path.c_str());

  // A failed load leaves the handle empty, not with the earlier network.
  const uint8_t garbage[] = {0x42, 0x42, 0x42, 0x42};
  EXPECT_FALSE(handle.loadFromBuffer(garbage, sizeof(garbage)));
  EXPECT_TRUE(handle.getInputShape().empty());
  EXPECT_TRUE(handle.run(RgbaRamp(4, 4), nullptr).empty());
  ASSERT_TRUE(handle.loadFromBuffer(model.data(), model.size()));
  EXPECT_FALSE(handle.loadFromFile(path));
  EXPECT_TRUE(handle.getInputShape().empty());
  EXPECT_FALSE(handle.loadFromBuffer(nullptr, 100));

  const std::vector<std::string> expected = {"buffer:" + std::to_string(model.size()),
                                             "file:" + path,
                                             "buffer:4",
                                             "buffer:" + std::to_string(model.size()),
                                             "file:" + path,
                                             "buffer:0"};
  EXPECT_EQ(handle.LoadRequests(), expected);
}

TEST(CaptureModelSessionHandle, RunWritesTheMaskOfAnExportedImage) {
  CaptureModelSessionHandle handle;
  // out = 0.5 * red + 0.5: a ramp from 0 to 255 gives a mask from 0 to 255.
  const std::vector<uint8_t> model = ConvModel(4, 8, {0.5f, 0.0f, 0.0f}, 0.5f);
  ASSERT_TRUE(handle.loadFromBuffer(model.data(), model.size()));
  handle.resizeInput({1, 3, 6, 10});
  ASSERT_EQ(handle.getInputShape(), (std::vector<int>{1, 3, 6, 10}));

  // The renderer's call: an input of the network's size and a GRAY output of that size.
  const Image input = RgbaRamp(10, 6);
  Image output(10, 6, Image::kImageFormat_GRAY, 1, 10, 0, 0);
  std::memset(output.plane0, 7, 60);
  const Image result = handle.run(input, &output);
  EXPECT_EQ(result.plane0, output.plane0);
  for (int y = 0; y < 6; ++y) {
    EXPECT_EQ(output.plane0[y * 10], 0) << y;
    EXPECT_EQ(output.plane0[y * 10 + 9], 255) << y;
    for (int x = 1; x < 10; ++x) EXPECT_GE(output.plane0[y * 10 + x], output.plane0[y * 10 + x - 1]);
  }

  // Without an output image, and with an empty one, the mask comes back GRAY at the
  // network's size with the input's orientation.
  const Image owned = handle.run(RgbaRamp(20, 12, 8), nullptr);
  ASSERT_FALSE(owned.empty());
  EXPECT_EQ(owned.format, Image::kImageFormat_GRAY);
  EXPECT_EQ(owned.width, 10);
  EXPECT_EQ(owned.height, 6);
  EXPECT_EQ(owned.orientation, 8);
  Image empty;
  const Image filled = handle.run(input, &empty);
  ASSERT_FALSE(empty.empty());
  EXPECT_EQ(filled.plane0, empty.plane0);
  EXPECT_EQ(std::memcmp(empty.plane0, output.plane0, 10), 0);

  // A too small output is refused; a format the face-analysis image cannot take runs nothing.
  Image small(4, 4, Image::kImageFormat_GRAY, 1, 4, 0, 0);
  EXPECT_THROW(handle.run(input, &small), LVAI::Exception);
  unsigned char packed[10 * 6 * 4] = {};
  const Image unsupported = Image::create_BGR10A2(10, 6, packed);
  EXPECT_TRUE(handle.run(unsupported, nullptr).empty());
}

}  // namespace
}  // namespace Lucernova
