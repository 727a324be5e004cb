#include "face/capture/CaptureModelSession.h"

#include <gtest/gtest.h>

#include <cmath>
#include <cstring>
#include <limits>
#include <string>
#include <vector>

#include "core/LvaiError.h"
#include "face/capture/CaptureTestModels.h"
#include "face/image/ImageOps.h"

namespace LVAI {
namespace {

using lv_capture_test::ConstantModel;
using lv_capture_test::ConvModel;

std::shared_ptr<CaptureModelSession> Loaded(const std::vector<uint8_t>& model) {
  auto session = std::make_shared<CaptureModelSession>();
  EXPECT_EQ(session->loadBuffer(model.data(), model.size()), 0);
  return session;
}

// An RGB image whose pixel (x, y) is (r, g, b) of the pattern below.
Image PatternRgb(int width, int height, int orientation = 1) {
  Image image(width, height, RGB, orientation);
  for (int y = 0; y < height; ++y) {
    for (int x = 0; x < width; ++x) {
      unsigned char* p = image.plane0 + y * image.stride0 + 3 * x;
      p[0] = static_cast<unsigned char>((x * 53 + y * 31) % 256);
      p[1] = static_cast<unsigned char>((x * 17 + y * 89) % 256);
      p[2] = static_cast<unsigned char>((x * 7 + y * 11) % 256);
    }
  }
  return image;
}

// The mask byte of out = 0.5 * red + 0.5 with red normalised to -1..1, as the holder
// computes it.
unsigned char HalfRedMask(unsigned char red) {
  const float x = (static_cast<float>(red) - 127.5f) * 0x1.010102p-7f;
  const float out = 0.5f * x + 0.5f;
  const float scaled = out * 255.0f;
  return scaled > 0.0f ? static_cast<unsigned char>(static_cast<unsigned>(scaled)) : 0;
}

TEST(CaptureModelSession, HoldsTheFixedConfiguration) {
  CaptureModelSession session;
  EXPECT_EQ(session.inputName, "2987570319");
  EXPECT_EQ(session.outputName, "1228729426");
  EXPECT_EQ(session.backendConfig.precision, MNN::BackendConfig::Precision_Low);
  EXPECT_EQ(session.backendConfig.memory, MNN::BackendConfig::Memory_Normal);
  EXPECT_EQ(session.backendConfig.power, MNN::BackendConfig::Power_Normal);
  EXPECT_EQ(session.backendConfig.sharedContext, nullptr);
  EXPECT_EQ(session.scheduleConfig.numThread, 2);
  EXPECT_EQ(session.scheduleConfig.type, MNN_FORWARD_CPU);
  EXPECT_EQ(session.scheduleConfig.backupType, MNN_FORWARD_CPU);
  EXPECT_TRUE(session.scheduleConfig.path.outputs.empty());
  EXPECT_TRUE(session.scheduleConfig.saveTensors.empty());
  EXPECT_EQ(session.scheduleConfig.backendConfig, &session.backendConfig);
  EXPECT_EQ(session.interpreter, nullptr);
  EXPECT_EQ(session.session, nullptr);
  EXPECT_TRUE(session.getInputShape().empty());
  EXPECT_TRUE(session.run(PatternRgb(4, 4)).empty());
}

TEST(CaptureModelSession, LoadCodesAndReplacement) {
  const std::vector<uint8_t> model = ConstantModel(4, 6, 0.5f);
  CaptureModelSession session;
  ASSERT_EQ(session.loadBuffer(model.data(), model.size()), 0);
  EXPECT_EQ(session.getInputShape(), (std::vector<int>{1, 3, 4, 6}));

  const std::vector<uint8_t> other = ConstantModel(2, 2, 0.5f);
  ASSERT_EQ(session.loadBuffer(other.data(), other.size()), 0);
  EXPECT_EQ(session.getInputShape(), (std::vector<int>{1, 3, 2, 2}));

  const uint8_t garbage[] = {0x42, 0x42, 0x42, 0x42, 0x42, 0x42, 0x42, 0x42};
  EXPECT_EQ(session.loadBuffer(garbage, sizeof(garbage)), -1);
  EXPECT_EQ(session.interpreter, nullptr);
  EXPECT_TRUE(session.getInputShape().empty());
  EXPECT_EQ(session.loadFile("/nonexistent/model/2722133617"), -1);
  EXPECT_TRUE(session.run(PatternRgb(2, 2)).empty());
}

struct MaskCase {
  float output;
  unsigned char mask;
};

TEST(CaptureModelSession, OutputValuesBecomeMaskBytes) {
  const float nan = std::numeric_limits<float>::quiet_NaN();
  const float inf = std::numeric_limits<float>::infinity();
  const std::vector<MaskCase> cases = {
      {1.0f, 255}, {0.5f, 127}, {-1.0f, 0}, {0.0f, 0}, {0.25f, 63}, {-0.001f, 0},
      // Past the byte's range the mask stays full, and NaN counts as nothing.
      {1.5f, 255}, {1e9f, 255}, {inf, 255}, {-inf, 0}, {nan, 0},
  };
  ASSERT_FALSE(cases.empty());
  for (const MaskCase& c : cases) {
    SCOPED_TRACE(c.output);
    auto session = Loaded(ConstantModel(3, 5, c.output));
    const Image mask = session->run(PatternRgb(5, 3, 6));
    ASSERT_FALSE(mask.empty());
    EXPECT_EQ(mask.format, GRAY);
    EXPECT_EQ(mask.width, 5);
    EXPECT_EQ(mask.height, 3);
    EXPECT_EQ(mask.orientation, 6);
    for (int y = 0; y < 3; ++y)
      for (int x = 0; x < 5; ++x) EXPECT_EQ(mask.plane0[y * mask.stride0 + x], c.mask) << x << "," << y;
  }
}

TEST(CaptureModelSession, InputOfTheNetworkSizeIsUsedAsItIs) {
  // A 5 x 3 network (width 5, height 3): out = 0.5 * red + 0.5.
  auto half = Loaded(ConvModel(3, 5, {0.5f, 0.0f, 0.0f}, 0.5f));
  const Image input = PatternRgb(5, 3);
  const Image mask = half->run(input);
  ASSERT_EQ(mask.width, 5);
  ASSERT_EQ(mask.height, 3);
  for (int y = 0; y < 3; ++y)
    for (int x = 0; x < 5; ++x)
      EXPECT_EQ(mask.plane0[y * mask.stride0 + x], HalfRedMask(input.plane0[y * input.stride0 + 3 * x]))
          << x << "," << y;
  // Other sizes are resized to the network's first.
  const Image large = PatternRgb(11, 7);
  const Image resized = resize(large, 5, 3);
  const Image fromLarge = half->run(large);
  ASSERT_EQ(fromLarge.width, 5);
  ASSERT_EQ(fromLarge.height, 3);
  for (int y = 0; y < 3; ++y)
    for (int x = 0; x < 5; ++x)
      EXPECT_EQ(fromLarge.plane0[y * fromLarge.stride0 + x],
                HalfRedMask(resized.plane0[y * resized.stride0 + 3 * x]));
  // The same pixels in BGRA order give the same mask.
  Image bgra = cvtColor(input, BGRA);
  const Image fromBgra = half->run(bgra);
  ASSERT_FALSE(fromBgra.empty());
  EXPECT_EQ(std::memcmp(fromBgra.plane0, mask.plane0, 15), 0);
}

TEST(CaptureModelSession, OutputImageChoices) {
  auto session = Loaded(ConstantModel(4, 4, 0.5f));
  const Image input = PatternRgb(4, 4, 3);

  // An output with pixels takes the mask; the result shares them.
  Image given(4, 4, GRAY, 1);
  std::memset(given.plane0, 9, static_cast<size_t>(given.byteSize()));
  const Image shared = session->run(input, &given);
  EXPECT_EQ(shared.plane0, given.plane0);
  for (int i = 0; i < 16; ++i) EXPECT_EQ(given.plane0[i], 127);

  // An empty output is created with the output's size and the input's orientation.
  Image empty;
  const Image created = session->run(input, &empty);
  ASSERT_FALSE(empty.empty());
  EXPECT_EQ(created.plane0, empty.plane0);
  EXPECT_EQ(empty.width, 4);
  EXPECT_EQ(empty.height, 4);
  EXPECT_EQ(empty.format, GRAY);
  EXPECT_EQ(empty.orientation, 3);

  // An output smaller than the network's output is refused, its pixels untouched.
  Image small(2, 2, GRAY, 1);
  std::memset(small.plane0, 9, static_cast<size_t>(small.byteSize()));
  EXPECT_THROW(session->run(input, &small), Exception);
  EXPECT_EQ(small.plane0[0], 9);
  // Exactly the output's size in bytes is enough, whatever its shape.
  unsigned char bytes[16] = {};
  Image line = Image::Wrap(16, 1, GRAY, 1, bytes, 16);
  ASSERT_FALSE(session->run(input, &line).empty());
  EXPECT_EQ(bytes[15], 127);
}

TEST(CaptureModelSession, ShapesItCannotUseGiveAnEmptyMask) {
  const Image input = PatternRgb(4, 4);
  {
    // Fewer than four output dimensions.
    const std::vector<uint8_t> model = lv_capture_test::FlatOutputModel(4, 4);
    CaptureModelSession session;
    ASSERT_EQ(session.loadBuffer(model.data(), model.size()), 0);
    Image output(4, 4, GRAY, 1);
    std::memset(output.plane0, 9, 16);
    EXPECT_TRUE(session.run(input, &output).empty());
    EXPECT_EQ(output.plane0[0], 9);
  }
  {
    // Fewer than four input dimensions.
    const std::vector<uint8_t> model = lv_capture_test::ThreeDimensionalModel(16);
    CaptureModelSession session;
    ASSERT_EQ(session.loadBuffer(model.data(), model.size()), 0);
    EXPECT_EQ(session.getInputShape(), (std::vector<int>{1, 3, 16}));
    EXPECT_TRUE(session.run(input).empty());
  }
  {
    // The input under another name: no shape, no run, and resizing it does nothing.
    const std::vector<uint8_t> model = ConvModel(4, 4, {1.0f, 0.0f, 0.0f}, 0.0f, "image");
    CaptureModelSession session;
    ASSERT_EQ(session.loadBuffer(model.data(), model.size()), 0);
    EXPECT_TRUE(session.getInputShape().empty());
    session.resizeInput({1, 3, 8, 8});
    EXPECT_TRUE(session.getInputShape().empty());
    EXPECT_TRUE(session.run(input).empty());
  }
  {
    // An input without pixels.
    auto session = Loaded(ConstantModel(4, 4, 1.0f));
    EXPECT_TRUE(session->run(Image()).empty());
  }
}

TEST(CaptureModelSession, ResizedInputSetsTheMaskSize) {
  auto session = Loaded(ConstantModel(4, 4, 1.0f));
  session->resizeInput({1, 3, 6, 10});
  EXPECT_EQ(session->getInputShape(), (std::vector<int>{1, 3, 6, 10}));
  const Image mask = session->run(PatternRgb(4, 4));
  ASSERT_FALSE(mask.empty());
  EXPECT_EQ(mask.width, 10);
  EXPECT_EQ(mask.height, 6);
  for (int y = 0; y < 6; ++y)
    for (int x = 0; x < 10; ++x) EXPECT_EQ(mask.plane0[y * mask.stride0 + x], 255);
}

}  // namespace
}  // namespace LVAI
