#include <gtest/gtest.h>

#include <cstdint>
#include <cstring>
#include <ostream>
#include <vector>

#include "Lucernova/Image.h"
#include "Lucernova/ImageUtils.h"
#include "core/FaceFeaturesInternal.h"
#include "support/ImagePattern.h"

namespace {

using Lucernova::Image;
using Lucernova::ImageUtils;
using Fmt = Image::ImageFormat;
using lvtest::PatternImage;
using lvtest::PlaneBytes;

struct DirectCase {
  const char* name;
  Fmt format;
  int code;
};

std::ostream& operator<<(std::ostream& os, const DirectCase& c) { return os << c.name; }

class DirectFormatTest : public ::testing::TestWithParam<DirectCase> {};

TEST_P(DirectFormatTest, ViewsThePlanesWithTheFaceAnalysisCode) {
  const DirectCase& c = GetParam();
  const Image image = PatternImage(c.format, 16, 6, 6);
  LVAI::Image out;
  ASSERT_EQ(image.toFaceAnalysisImage(out), 0);
  EXPECT_EQ(out.format, c.code);
  EXPECT_EQ(out.width, 16);
  EXPECT_EQ(out.height, 6);
  EXPECT_EQ(out.orientation, 6);
  EXPECT_EQ(out.plane0, image.plane0);
  EXPECT_EQ(out.stride0, image.stride0);
  // Packed formats carry no chroma planes.
  if (c.code < LVCore::PIX_BGR888) {
    EXPECT_EQ(out.plane1, image.plane1);
    EXPECT_EQ(out.plane2, image.plane2);
    EXPECT_EQ(out.stride1, image.stride1);
    EXPECT_EQ(out.stride2, image.stride2);
  }
  EXPECT_EQ(out.useCount(), 0) << "a view owns nothing";
}

// clang-format off
const DirectCase kDirectCases[] = {
    {"Gray", Image::kImageFormat_GRAY, LVCore::PIX_GRAY8},
    {"Rgba", Image::kImageFormat_RGBA, LVCore::PIX_RGBA8888},
    {"Bgra", Image::kImageFormat_BGRA, LVCore::PIX_BGRA8888},
    {"Bgr", Image::kImageFormat_BGR, LVCore::PIX_BGR888},
    {"Rgb", Image::kImageFormat_RGB, LVCore::PIX_RGB888},
    {"Nv12", Image::kImageFormat_NV12, LVCore::PIX_NV12},
    {"Nv21", Image::kImageFormat_NV21, LVCore::PIX_NV21},
    {"I420", Image::kImageFormat_I420, LVCore::PIX_I420},
    // I420 plane order under another label: plane1 stays U, plane2 V.
    {"Yv12", Image::kImageFormat_YV12, LVCore::PIX_I420},
};
// clang-format on
INSTANTIATE_TEST_SUITE_P(ImageBridge, DirectFormatTest, ::testing::ValuesIn(kDirectCases),
                         [](const auto& info) { return std::string(info.param.name); });

TEST(ImageBridgeTest, CallerMemoryNv21KeepsItsPointersAndStrides) {
  std::vector<unsigned char> luma(20 * 4, 50);
  std::vector<unsigned char> chroma(24 * 2, 120);
  const Image image = Image::create_nv21(18, 4, luma.data(), chroma.data(), 1, 20, 24);
  LVAI::Image out;
  ASSERT_EQ(image.toFaceAnalysisImage(out), 0);
  EXPECT_EQ(out.format, 257);
  EXPECT_EQ(out.plane0, luma.data());
  EXPECT_EQ(out.plane1, chroma.data());
  EXPECT_EQ(out.stride0, 20);
  EXPECT_EQ(out.stride1, 24);
}

TEST(ImageBridgeTest, PackedYuvBecomesOwnedBgraEqualToTheConversion) {
  for (Fmt format : {Image::kImageFormat_YUY2, Image::kImageFormat_I422}) {
    SCOPED_TRACE(static_cast<int>(format));
    const Image image = PatternImage(format, 10, 4, 3);
    Image expected;
    ASSERT_EQ(ImageUtils::convertToBGRA(image, expected), 0);

    LVAI::Image out;
    ASSERT_EQ(image.toFaceAnalysisImage(out), 0);
    EXPECT_EQ(out.format, LVCore::PIX_BGRA8888);
    EXPECT_EQ(out.width, 10);
    EXPECT_EQ(out.height, 4);
    EXPECT_EQ(out.orientation, 3);
    EXPECT_EQ(out.stride0, 40);
    EXPECT_GT(out.useCount(), 0) << "the converted pixels belong to the result";
    EXPECT_EQ(PlaneBytes(out.plane0, out.stride0, 40, 4),
              PlaneBytes(expected.plane0, expected.stride0, 40, 4));
  }
}

TEST(ImageBridgeTest, P010PixelsOutliveTheSourceAndTheConversion) {
  LVAI::Image out;
  Image expected;
  {
    const Image image = PatternImage(Image::kImageFormat_P010, 12, 6, 8);
    ASSERT_EQ(ImageUtils::convertToNV12(image, expected), 0);
    ASSERT_EQ(image.toFaceAnalysisImage(out), 0);
  }
  // A copy that outlives `out` too: the converted block is shared, not borrowed.
  LVAI::Image kept = out;
  out = LVAI::Image();
  EXPECT_EQ(kept.format, LVCore::PIX_NV12);
  EXPECT_EQ(kept.orientation, 8);
  ASSERT_EQ(kept.width, 12);
  ASSERT_EQ(kept.height, 6);
  // Read under AddressSanitizer: freed pixels would fail here.
  EXPECT_EQ(PlaneBytes(kept.plane0, kept.stride0, 12, 6),
            PlaneBytes(expected.plane0, expected.stride0, 12, 6));
  EXPECT_EQ(PlaneBytes(kept.plane1, kept.stride1, 12, 3),
            PlaneBytes(expected.plane1, expected.stride1, 12, 3));
}

TEST(ImageBridgeTest, UnsupportedFormatsFailAndLeaveTheOutputAlone) {
  std::vector<unsigned char> kept(8 * 2, 7);
  for (Fmt format : {Image::kImageFormat_BGR10A2, Image::kImageFormat_RGB10A2}) {
    SCOPED_TRACE(static_cast<int>(format));
    const Image image = PatternImage(format, 8, 2);
    LVAI::Image out = LVAI::Image::Wrap(8, 2, LVAI::GRAY, 1, kept.data(), 8);
    EXPECT_EQ(image.toFaceAnalysisImage(out), -1);
    EXPECT_EQ(out.plane0, kept.data());
    EXPECT_EQ(out.format, LVCore::PIX_GRAY8);
  }
  LVAI::Image out = LVAI::Image::Wrap(8, 2, LVAI::GRAY, 1, kept.data(), 8);
  EXPECT_EQ(Image().toFaceAnalysisImage(out), -1);
  EXPECT_EQ(out.plane0, kept.data());
}

TEST(ImageBridgeTest, FailedConversionIsAnErrorNotAnImage) {
  // A YUY2 image without pixels cannot be converted.
  Image broken = PatternImage(Image::kImageFormat_YUY2, 8, 2);
  broken.plane0 = nullptr;
  std::vector<unsigned char> kept(8 * 2, 7);
  LVAI::Image out = LVAI::Image::Wrap(8, 2, LVAI::GRAY, 1, kept.data(), 8);
  EXPECT_EQ(broken.toFaceAnalysisImage(out), -1);
  EXPECT_EQ(out.plane0, kept.data());
}

}  // namespace
