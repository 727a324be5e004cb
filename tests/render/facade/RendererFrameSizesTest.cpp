// The image forms of both exported renderers at every width around a multiple of 4 and at odd
// sizes, on the shipped neutral effects: a frame comes back as it went in, within the round
// trip of its format, whatever the padding of the destination's rows.

#include <gtest/gtest.h>

#include <algorithm>
#include <cstdlib>
#include <cstring>
#include <string>
#include <vector>

#include "Lucernova/ImageUtils.h"
#include "Lucernova/PrismoraImage.h"
#include "Lucernova/PrismoraPreview.h"
#include "support/GLTestEnvironment.h"
#include "support/LogCapture.h"
#include "support/NeutralResources.h"
#include "support/NV21Compare.h"

namespace Lucernova {
namespace {


struct FrameSize {
  int width;
  int height;
};

// Widths 33..48 (every residue of 4 and of 16) at heights 1, 2, 23, 47, and a few odd shapes.
std::vector<FrameSize> SweepSizes() {
  std::vector<FrameSize> sizes;
  for (int width = 33; width <= 48; ++width) {
    for (int height : {1, 2, 23, 47}) sizes.push_back({width, height});
  }
  for (FrameSize odd : {FrameSize{63, 48}, FrameSize{64, 47}, FrameSize{65, 49}, FrameSize{3, 3}}) {
    sizes.push_back(odd);
  }
  return sizes;
}

// RGBA that differs from pixel to pixel and row to row, opaque.
Image PatternRGBA(int width, int height) {
  Image image(width, height, Image::kImageFormat_RGBA, 1);
  for (int y = 0; y < height; ++y) {
    uint8_t* row = image.plane0 + static_cast<size_t>(y) * image.stride0;
    for (int x = 0; x < width; ++x) {
      row[4 * x + 0] = static_cast<uint8_t>(20 + (x * 7 + y * 3) % 215);
      row[4 * x + 1] = static_cast<uint8_t>(20 + (x * 3 + y * 11) % 215);
      row[4 * x + 2] = static_cast<uint8_t>(20 + (x * 13 + y * 5) % 215);
      row[4 * x + 3] = 255;
    }
  }
  return image;
}

// NV21 with a luma of its own per pixel and every chroma sample set, the last column and row
// of an odd size included; the values stay where a YUV to RGBA round trip does not clip.
Image PatternNV21(int width, int height) {
  Image image(width, height, Image::kImageFormat_NV21, 1);
  for (int y = 0; y < height; ++y) {
    for (int x = 0; x < width; ++x) {
      image.plane0[static_cast<size_t>(y) * image.stride0 + x] =
          static_cast<uint8_t>(70 + (x * 7 + y * 13) % 110);
    }
  }
  for (int y = 0; y < (height + 1) / 2; ++y) {
    uint8_t* row = image.plane1 + static_cast<size_t>(y) * image.stride1;
    for (int x = 0; x < (width + 1) / 2; ++x) {
      row[2 * x] = static_cast<uint8_t>(116 + (x * 5 + y * 3) % 24);      // V
      row[2 * x + 1] = static_cast<uint8_t>(116 + (x * 3 + y * 7) % 24);  // U
    }
  }
  return image;
}

// A destination of the format in owned storage of default strides, filled with `fill`.
Image Destination(int width, int height, Image::ImageFormat format, uint8_t fill) {
  Image image(width, height, format, 1);
  const int rows = format == Image::kImageFormat_RGBA ? height : height + (height + 1) / 2;
  std::memset(image.plane0, fill, static_cast<size_t>(image.stride0) * height);
  if (image.plane1 != nullptr) {
    std::memset(image.plane1, fill, static_cast<size_t>(image.stride1) * (rows - height));
  }
  return image;
}

int MaxDifferenceRGBA(const Image& a, const Image& b) {
  int worst = 0;
  for (int y = 0; y < a.height; ++y) {
    const uint8_t* ra = a.plane0 + static_cast<size_t>(y) * a.stride0;
    const uint8_t* rb = b.plane0 + static_cast<size_t>(y) * b.stride0;
    for (int i = 0; i < 4 * a.width; ++i) worst = std::max(worst, std::abs(ra[i] - rb[i]));
  }
  return worst;
}

using lvtest::MaxDifferenceNV21;

Image Converted(const Image& source, Image::ImageFormat format) {
  Image converted;
  EXPECT_EQ(ImageUtils::convert(source, converted, format), 0);
  return converted;
}

// One road of a frame: the source format, the destination format, what the output should
// equal and within how many levels.
struct Road {
  const char* name;
  bool capture;
  Image::ImageFormat from;
  Image::ImageFormat to;
  int tolerance;
};

class RendererFrameSizesTest : public lvtest::GLTest {};

TEST_F(RendererFrameSizesTest, ImageFormsGiveANeutralFrameBackAtEverySize) {
  const Road roads[] = {
      {"preview RGBA to RGBA", false, Image::kImageFormat_RGBA, Image::kImageFormat_RGBA, 1},
      {"preview RGBA to NV21", false, Image::kImageFormat_RGBA, Image::kImageFormat_NV21, 2},
      {"preview NV21 to NV21", false, Image::kImageFormat_NV21, Image::kImageFormat_NV21, 2},
      {"capture RGBA to RGBA", true, Image::kImageFormat_RGBA, Image::kImageFormat_RGBA, 1},
      {"capture RGBA to NV21", true, Image::kImageFormat_RGBA, Image::kImageFormat_NV21, 2},
      {"capture NV21 to NV21", true, Image::kImageFormat_NV21, Image::kImageFormat_NV21, 2},
  };
  const std::vector<FrameSize> sizes = SweepSizes();
  ASSERT_EQ(sizes.size(), 68u);
  lvtest::LogCapture quiet;
  for (const Road& road : roads) {
    SCOPED_TRACE(road.name);
    // One renderer per road, reused across the sizes.
    PrismoraPreview preview;
    PrismoraImage capture;
    if (road.capture) {
      capture.SetResourcesPath(lvtest::NeutralResources().c_str()).SetUseInnerEGLEnv(false);
      ASSERT_EQ(capture.Initialize(), 0);
    } else {
      preview.SetResourcesPath(lvtest::NeutralResources().c_str())
          .SetUseInnerEGLEnv(false)
          .SetEnableStandaloneThread(false);
      ASSERT_EQ(preview.Initialize(), 0);
    }
    // The sizes whose output is off, with the largest difference of each.
    std::string off;
    for (const FrameSize& size : sizes) {
      const std::string name = std::to_string(size.width) + " x " + std::to_string(size.height);
      SCOPED_TRACE(name);
      // The capture works on a 4:2:0 buffer whatever the caller's format, so its RGBA frame
      // shares one chroma per 2 x 2 block and inside the gamut, and carries the chroma round
      // trip; the preview keeps any RGBA as it is.
      Image input;
      Image expected;
      if (road.from == Image::kImageFormat_NV21) {
        input = PatternNV21(size.width, size.height);
        expected = input;
      } else if (road.capture) {
        input = Converted(PatternNV21(size.width, size.height), Image::kImageFormat_RGBA);
        expected = Converted(Converted(input, Image::kImageFormat_NV12), Image::kImageFormat_RGBA);
      } else {
        input = PatternRGBA(size.width, size.height);
        expected = input;
      }
      if (road.to != road.from) expected = Converted(expected, road.to);
      Image output = Destination(size.width, size.height, road.to, 3);
      FaceFeatures faces;
      const int result = road.capture ? capture.RunCaptureImage(&input, &output, &faces, nullptr)
                                      : preview.DrawTexture(&input, &output, &faces);
      ASSERT_EQ(result, 0);
      const int worst = road.to == Image::kImageFormat_RGBA ? MaxDifferenceRGBA(expected, output)
                                                            : MaxDifferenceNV21(expected, output);
      if (worst > road.tolerance) off += " " + name + ": " + std::to_string(worst) + ";";
    }
    EXPECT_TRUE(off.empty()) << "beyond " << road.tolerance << " levels at" << off;
  }
}

}  // namespace
}  // namespace Lucernova
