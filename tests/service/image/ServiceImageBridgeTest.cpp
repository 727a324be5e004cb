/*
 * Checks how Lucernova::Image::toServiceImage hands an image to the service library, as a holder
 * the caller owns with a service image inside. Formats that both sides know are passed as a view
 * of the source planes, so the source has to outlive the holder. Other formats are converted
 * first, and the holder then keeps the pixels, which the tests prove by destroying the source
 * before reading. An image without pixels still gives a holder, whose service image reports itself
 * invalid.
 */
#include <gtest/gtest.h>

#include <cstdint>
#include <memory>
#include <string>
#include <vector>

#include "Lucernova/Image.h"
#include "Lucernova/ImageUtils.h"
#include "service/image/Image.h"
#include "support/ImagePattern.h"

namespace {

using Lucernova::Image;
using Lucernova::ImageUtils;
using Fmt = Image::ImageFormat;
using ServiceEngine::ImageDataInterface;
using ServiceFormat = ServiceEngine::ImageFormat;
using lvtest::PatternImage;
using lvtest::PlaneBytes;

// planes is the number of planes the format uses; the pointers and strides beyond it are not
// compared.
struct DirectCase {
  const char* name;
  Fmt format;
  ServiceFormat code;
  int planes;
};

TEST(ServiceImageBridge, DirectFormatsViewTheSamePlanes) {
  // clang-format off
  const DirectCase cases[] = {
      {"Gray", Image::kImageFormat_GRAY, ServiceFormat::GRAY, 1},
      {"Rgba", Image::kImageFormat_RGBA, ServiceFormat::RGBA, 1},
      {"Bgra", Image::kImageFormat_BGRA, ServiceFormat::BGRA, 1},
      {"Nv12", Image::kImageFormat_NV12, ServiceFormat::NV12, 2},
      {"Nv21", Image::kImageFormat_NV21, ServiceFormat::NV21, 2},
      {"I420", Image::kImageFormat_I420, ServiceFormat::I420, 3},
  };
  // clang-format on
  for (const DirectCase& c : cases) {
    SCOPED_TRACE(c.name);
    const Image image = PatternImage(c.format, 16, 4, 5);
    // The holder is declared after the image and so destroyed before it, which keeps the viewed
    // planes alive for as long as the holder exists.
    std::unique_ptr<ImageDataInterface> holder(image.toServiceImage());
    ASSERT_NE(holder, nullptr);
    ASSERT_NE(holder->m_pImage, nullptr);
    const ServiceEngine::Image& view = *holder->m_pImage;
    EXPECT_TRUE(view.IsValid());
    EXPECT_EQ(view.m_eFormat, c.code);
    EXPECT_EQ(view.m_nWidth, 16);
    EXPECT_EQ(view.m_nHeight, 4);
    EXPECT_EQ(view.m_nExtra, 5);
    const unsigned char* planes[3] = {image.plane0, image.plane1, image.plane2};
    const int strides[3] = {image.stride0, image.stride1, image.stride2};
    for (int i = 0; i < c.planes; ++i) {
      // Equal pointers, not equal bytes, are what show that no copy was made.
      EXPECT_EQ(view.m_pPlane[i], planes[i]) << "plane " << i;
      EXPECT_EQ(view.m_nStride[i], strides[i]) << "plane " << i;
    }
  }
}

TEST(ServiceImageBridge, OtherFormatsBecomeRgbaThatTheHolderKeeps) {
  const Fmt formats[] = {Image::kImageFormat_BGR,    Image::kImageFormat_RGB,
                         Image::kImageFormat_YV12,   Image::kImageFormat_I422,
                         Image::kImageFormat_YUY2,   Image::kImageFormat_BGR10A2,
                         Image::kImageFormat_RGB10A2};
  for (Fmt format : formats) {
    SCOPED_TRACE(static_cast<int>(format));
    std::unique_ptr<ImageDataInterface> holder;
    // Both the holder and the expected pixels are declared outside the inner block, so they remain
    // when the source image is destroyed at its end.
    Image expected;
    {
      const Image image = PatternImage(format, 10, 4, 7);
      ASSERT_EQ(ImageUtils::convert(image, expected, Image::kImageFormat_RGBA), 0);
      holder.reset(image.toServiceImage());
      ASSERT_NE(holder, nullptr);
      ASSERT_NE(holder->m_pImage, nullptr);
      EXPECT_NE(holder->m_pImage->m_pPlane[0], image.plane0) << "not over the source bytes";
    }
    // The source is gone; the converted pixels live in the holder (checked by ASan).
    const ServiceEngine::Image& view = *holder->m_pImage;
    EXPECT_TRUE(view.IsValid());
    EXPECT_EQ(view.m_eFormat, ServiceFormat::RGBA);
    EXPECT_EQ(view.m_nExtra, 7);
    // The size is asserted before the pixels are read, since the comparison takes 4 rows of 40
    // bytes, 10 pixels of 4 bytes, from the view.
    ASSERT_EQ(view.m_nWidth, 10);
    ASSERT_EQ(view.m_nHeight, 4);
    EXPECT_EQ(PlaneBytes(view.m_pPlane[0], view.m_nStride[0], 40, 4),
              PlaneBytes(expected.plane0, expected.stride0, 40, 4));
  }
}

TEST(ServiceImageBridge, P010BecomesNv12ThatOutlivesTheSource) {
  std::unique_ptr<ImageDataInterface> holder;
  Image expected;
  {
    const Image image = PatternImage(Image::kImageFormat_P010, 12, 6, 2);
    ASSERT_EQ(ImageUtils::convertToNV12(image, expected), 0);
    holder.reset(image.toServiceImage());
  }
  ASSERT_NE(holder, nullptr);
  const ServiceEngine::Image& view = *holder->m_pImage;
  EXPECT_TRUE(view.IsValid());
  EXPECT_EQ(view.m_eFormat, ServiceFormat::NV12);
  EXPECT_EQ(view.m_nExtra, 2);
  // Each side passes its own stride, so the two buffers may pad their rows differently.
  EXPECT_EQ(PlaneBytes(view.m_pPlane[0], view.m_nStride[0], 12, 6),
            PlaneBytes(expected.plane0, expected.stride0, 12, 6));
  // NV12 chroma has half the rows but the same bytes per row: 6 interleaved pairs make 12 bytes,
  // in 6 / 2 = 3 rows.
  EXPECT_EQ(PlaneBytes(view.m_pPlane[1], view.m_nStride[1], 12, 3),
            PlaneBytes(expected.plane1, expected.stride1, 12, 3));
}

TEST(ServiceImageBridge, NothingToShowGivesAnInvalidImageNotNull) {
  Image broken = PatternImage(Image::kImageFormat_BGR, 4, 2);
  // The size and format stay set, so this covers an image that looks complete but has no pixels to
  // convert, next to the default image in the loop.
  broken.plane0 = nullptr;
  for (const Image& image : {Image(), broken}) {
    std::unique_ptr<ImageDataInterface> holder(image.toServiceImage());
    ASSERT_NE(holder, nullptr);
    ASSERT_NE(holder->m_pImage, nullptr);
    // Callers can therefore use the holder without a null check but have to ask IsValid before
    // touching planes.
    EXPECT_FALSE(holder->m_pImage->IsValid());
    EXPECT_EQ(holder->m_pImage->m_pPlane[0], nullptr);
  }
}

}  // namespace
