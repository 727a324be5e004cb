// The asynchronous preview's draw forms refuse an orientation outside EXIF 1..8 with -3003
// before anything is copied or dispatched, ahead of the renderer's own status.

#include <android/hardware_buffer.h>
#include <gtest/gtest.h>

#include <cstring>
#include <iterator>
#include <string>

#include "core/HardwareBufferUtils.h"
#include "render/fusion/PrismoraPreviewFusionStd.h"
#include "support/GLTestEnvironment.h"
#include "support/LogCapture.h"

namespace Lucernova {
namespace {

// The refusal code does double duty: it is the result expected from each form, and in the loop it
// picks the cases whose output and log are checked as well.
constexpr int kResultNoInput = -3003;

class PrismoraPreviewFusionDrawTest : public lvtest::GLTest {};

TEST_F(PrismoraPreviewFusionDrawTest, AnOrientationOutsideOneToEightIsRefusedByEveryForm) {
  // Not initialised: a frame that passes the checks gets the renderer's status instead.
  PrismoraPreviewFusionStd renderer;
  // One pair of buffers serves all four cases and is released after the loop.
  LVCore::HardwareBufferInfo in = LVCore::createAHardwareBuffer(kTextureType_NV21, 8, 8);
  LVCore::HardwareBufferInfo out = LVCore::createAHardwareBuffer(kTextureType_NV21, 8, 8);
  ASSERT_NE(in.buffer, nullptr);
  ASSERT_NE(out.buffer, nullptr);
  // The output baseline holds 9 in both planes while the input luma is 200, so a copied frame
  // would show. An 8 x 8 NV21 frame has 8 luma rows and 4 chroma rows, hence the two factors.
  Image outputBefore(8, 8, Image::kImageFormat_NV21, 1);
  std::memset(outputBefore.plane0, 9, static_cast<size_t>(outputBefore.stride0) * 8);
  std::memset(outputBefore.plane1, 9, static_cast<size_t>(outputBefore.stride1) * 4);

  struct Case {
    int orientation;
    int expected;
  };
  // 0 and 9 are the nearest values on either side of the range and -2 covers a negative one.
  // Orientation 1 passes the check and reaches the status of a renderer that was not initialised,
  // -1.
  const Case cases[] = {{0, kResultNoInput}, {9, kResultNoInput}, {-2, kResultNoInput}, {1, -1}};
  ASSERT_GT(std::size(cases), 0u);
  for (const Case& c : cases) {
    SCOPED_TRACE(c.orientation);
    Image input(8, 8, Image::kImageFormat_NV21, c.orientation);
    std::memset(input.plane0, 200, static_cast<size_t>(input.stride0) * 8);
    std::memset(input.plane1, 128, static_cast<size_t>(input.stride1) * 4);
    Image output = outputBefore.clone();
    FaceFeatures faces;
    lvtest::LogCapture log;
    EXPECT_EQ(renderer.DrawTexture(&input, &output, &faces), c.expected);
    // The test makes no textures for the names 3 and 5, since both expected results come back
    // before anything is drawn.
    EXPECT_EQ(renderer.DrawTexture(3, kTextureType_RGBA, 0, 5, kTextureType_RGBA, 0, 8, 8, 8, 8,
                                   c.orientation, &faces, nullptr),
              c.expected);
    EXPECT_EQ(renderer.DrawTexture(in.buffer, in.desc, kTextureType_NV21, out.buffer, out.desc,
                                   kTextureType_NV21, c.orientation, &faces, nullptr),
              c.expected);
    if (c.expected == kResultNoInput) {
      EXPECT_EQ(std::memcmp(output.plane0, outputBefore.plane0,
                            static_cast<size_t>(output.stride0) * 8),
                0);
      int lines = 0;
      for (const lvtest::LogEntry& entry : log.Entries()) {
        // Each comparison adds 0 or 1. The capture is created anew for each case, so the total of
        // 3 is one line from each of the three forms.
        lines += entry.text.find("], Orientation " + std::to_string(c.orientation) +
                                 " Is Not An EXIF Orientation 1..8!") != std::string::npos;
      }
      EXPECT_EQ(lines, 3);
    }
  }
  AHardwareBuffer_release(in.buffer);
  AHardwareBuffer_release(out.buffer);
}

}  // namespace
}  // namespace Lucernova
