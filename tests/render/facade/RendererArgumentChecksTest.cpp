// Arguments the exported renderers must not take on trust: an image destination of another
// size than its source, texture names the caller's context does not hold, and orientations
// outside EXIF 1..8. Each is refused with -3003, leaves the caller's pixels as they were and
// no GL error behind.

#include <GLES3/gl32.h>
#include <android/hardware_buffer.h>
#include <gtest/gtest.h>

#include <algorithm>
#include <cstdlib>
#include <cstring>
#include <iterator>
#include <string>
#include <vector>

#include "Lucernova/PrismoraImage.h"
#include "Lucernova/PrismoraImageFusion.h"
#include "Lucernova/PrismoraPreview.h"
#include "core/HardwareBufferUtils.h"
#include "render/fusion/PrismoraImageFusionTestSupport.h"
#include "support/GLTextures.h"
#include "support/NV21Compare.h"

namespace Lucernova {
namespace {

using fusiontest::BlockNV21;
using fusiontest::FilledNV21;

// The result each refusal in these tests must give, whichever renderer and whichever argument is
// at fault.
constexpr int kResultNoInput = -3003;

class RendererArgumentChecksTest : public fusiontest::FusionTest {
 protected:
  // A preview without a thread of its own and a capture, both on the test's context.
  void Start(PrismoraPreview& preview, PrismoraImage& capture) {
    // A failed ASSERT in here leaves just this helper, so callers wrap it in
    // ASSERT_NO_FATAL_FAILURE to stop as well. The context is made current last, ready for the
    // test's own GL calls.
    preview.SetResourcesPath(m_strResources.c_str())
        .SetUseInnerEGLEnv(false)
        .SetEnableStandaloneThread(false);
    ASSERT_EQ(preview.Initialize(), 0);
    capture.SetResourcesPath(m_strResources.c_str()).SetUseInnerEGLEnv(false);
    ASSERT_EQ(capture.Initialize(), 0);
    ASSERT_TRUE(lvtest::GLTestEnvironment::Get().MakeCurrent());
  }
};

// Bytes of every plane row of an image, its padding included.
std::vector<uint8_t> Bytes(const Image& image) {
  std::vector<uint8_t> bytes;
  const bool yuv =
      image.format == Image::kImageFormat_NV21 || image.format == Image::kImageFormat_NV12;
  // Stride times height takes in the row padding, so a stray write there is noticed as well as one
  // to visible pixels.
  bytes.insert(bytes.end(), image.plane0,
               image.plane0 + static_cast<size_t>(image.stride0) * image.height);
  if (yuv) {
    // Chroma rows are rounded up for odd heights: 49 luma rows have 25 chroma rows. Formats other
    // than NV21 and NV12 contribute their first plane alone.
    bytes.insert(bytes.end(), image.plane1,
                 image.plane1 + static_cast<size_t>(image.stride1) * ((image.height + 1) / 2));
  }
  return bytes;
}

// Filled with `fill`, sampled NEAREST, with GL's default wrap.
GLuint MakeTexture(int width, int height, uint8_t fill) {
  // Four bytes per pixel, all equal, so alpha carries the fill value too.
  const std::vector<uint8_t> pixels(static_cast<size_t>(width) * height * 4, fill);
  return lvtest::MakeRgbaTexture(width, height, pixels, GL_NEAREST, GL_REPEAT);
}

// A name that was a texture once and is no longer.
GLuint DeletedName() {
  // Going through a real texture gives a name GL did issue, which is a different case from a
  // number it never handed out.
  GLuint texture = MakeTexture(2, 2, 0);
  glDeleteTextures(1, &texture);
  return texture;
}

using lvtest::MaxDifferenceNV21;

void ClearGLErrors() {
  // GL can hold several error flags and glGetError clears one per call, hence the loop. Without it
  // an earlier error would be blamed on the call under test.
  while (glGetError() != GL_NO_ERROR) {
  }
}

TEST_F(RendererArgumentChecksTest, AnImageDestinationOfAnotherSizeIsRefusedAndLeftAsItWas) {
  struct Case {
    const char* name;
    int width;
    int height;
    Image::ImageFormat format;
    bool view;  // over the caller's own buffer
  };
  // The source is 64 x 48. The rows go from clearly different sizes to a single column or row, and
  // the last has the same pixel count with its sides swapped, so comparing areas would not catch
  // it.
  const Case cases[] = {
      {"smaller view", 32, 24, Image::kImageFormat_NV21, true},
      {"larger view", 96, 72, Image::kImageFormat_NV21, true},
      {"one column short", 63, 48, Image::kImageFormat_NV21, false},
      {"one row more", 64, 49, Image::kImageFormat_NV21, false},
      {"sides swapped, RGBA", 48, 64, Image::kImageFormat_RGBA, false},
  };
  ASSERT_GT(std::size(cases), 0u);
  PrismoraImage capture;
  capture.SetResourcesPath(m_strResources.c_str()).SetUseInnerEGLEnv(false);
  ASSERT_EQ(capture.Initialize(), 0);
  PrismoraImageFusion fusion;
  fusion.SetResourcesPath(m_strResources.c_str()).SetConfigFile(WriteConfig("").c_str());
  ASSERT_EQ(fusion.Initialize(), 0);
  PrismoraPreview preview;
  preview.SetResourcesPath(m_strResources.c_str())
      .SetUseInnerEGLEnv(false)
      .SetEnableStandaloneThread(false);
  ASSERT_EQ(preview.Initialize(), 0);
  ASSERT_TRUE(lvtest::GLTestEnvironment::Get().MakeCurrent());

  const Image source = BlockNV21(64, 48);
  const char* const renderers[] = {"capture", "capture fusion", "preview"};
  for (const Case& c : cases) {
    for (int renderer = 0; renderer < 3; ++renderer) {
      SCOPED_TRACE(std::string(c.name) + ", " + renderers[renderer]);
      // One extra row is added behind the NV21 data: a 32 x 24 view uses 1152 of 1184 bytes. The
      // later comparison of the whole buffer thus also shows writes just past the view.
      std::vector<uint8_t> buffer(static_cast<size_t>(c.width) * c.height * 3 / 2 + c.width, 0x5a);
      Image destination;
      if (c.view) {
        // The chroma plane follows the luma directly and both strides equal the width, so the view
        // has no padding.
        destination = Image::create_nv21(c.width, c.height, buffer.data(),
                                         buffer.data() + static_cast<size_t>(c.width) * c.height,
                                         1, c.width, c.width);
      } else {
        destination = Image(c.width, c.height, c.format, 1);
        std::memset(destination.plane0, 0x5a, static_cast<size_t>(destination.stride0) * c.height);
        // RGBA has no second plane, so the pointer is tested before filling.
        if (destination.plane1 != nullptr) {
          std::memset(destination.plane1, 0x5a,
                      static_cast<size_t>(destination.stride1) * ((c.height + 1) / 2));
        }
      }
      ASSERT_FALSE(destination.empty());
      const std::vector<uint8_t> callerBytes = buffer;
      const std::vector<uint8_t> before = Bytes(destination);
      // Kept to detect a destination that was reallocated: equal bytes in new memory would pass
      // the content checks, but the caller's buffer would no longer be the target.
      unsigned char* const plane = destination.plane0;
      FaceFeatures faces;
      // A new log for each run, so the message checked below cannot come from an earlier case.
      lvtest::LogCapture log;
      Image input = source.clone();
      const int result =
          renderer == 0   ? capture.RunCaptureImage(&input, &destination, &faces, nullptr)
          : renderer == 1 ? fusion.RunCaptureImage(&input, &destination, &faces)
                          : preview.DrawTexture(&input, &destination, &faces);
      EXPECT_EQ(result, kResultNoInput);
      EXPECT_TRUE(log.Contains("Differs From Input 64 x 48!"));
      // Neither written nor re-made in new memory, by the run or by a fallback copy.
      EXPECT_EQ(destination.plane0, plane);
      EXPECT_EQ(destination.width, c.width);
      EXPECT_EQ(destination.height, c.height);
      EXPECT_TRUE(Bytes(destination) == before);
      EXPECT_TRUE(buffer == callerBytes);
      ASSERT_TRUE(lvtest::GLTestEnvironment::Get().MakeCurrent());
    }
  }

  // A destination of the source's size over the caller's buffer is written in place.
  std::vector<uint8_t> buffer(64 * 48 * 3 / 2, 0);
  Image view = Image::create_nv21(64, 48, buffer.data(), buffer.data() + 64 * 48, 1, 64, 64);
  Image input = source.clone();
  FaceFeatures faces;
  ASSERT_EQ(capture.RunCaptureImage(&input, &view, &faces, nullptr), 0);
  EXPECT_EQ(view.plane0, buffer.data());
  EXPECT_LE(MaxDifferenceNV21(view, source), 2);
}

// Texture names and orientations of one call of a texture form; -1 stands for the valid
// input or output texture.
struct TextureCall {
  // The names are wide signed numbers so that the negative markers and ordinary texture names fit
  // in one field.
  const char* name;
  long long input;
  long long output;
  int orientation;
};

// Markers that Resolve replaces with real names. Since -1 and -2 are taken, the negative-name case
// uses -5.
constexpr long long kValid = -1;
constexpr long long kDeleted = -2;
constexpr long long kNeverMade = 987654;

std::vector<TextureCall> RefusedTextureCalls() {
  // Each row has one bad argument and is otherwise valid, so a refusal can be put down to that
  // argument.
  return {
      {"input 0", 0, kValid, 1},
      {"output 0", kValid, 0, 1},
      {"negative input", -5, kValid, 1},
      {"deleted input", kDeleted, kValid, 1},
      {"deleted output", kValid, kDeleted, 1},
      {"input never made", kNeverMade, kValid, 1},
      {"output never made", kValid, kNeverMade, 1},
      {"orientation 0", kValid, kValid, 0},
      {"orientation 9", kValid, kValid, 9},
      {"orientation -1", kValid, kValid, -1},
  };
}

int Resolve(long long name, GLuint valid, GLuint deleted) {
  if (name == kValid) return static_cast<int>(valid);
  if (name == kDeleted) return static_cast<int>(deleted);
  // Any other number goes through unchanged, including 0 and -5. The result is an int because that
  // is what the texture forms are given.
  return static_cast<int>(name);
}

TEST_F(RendererArgumentChecksTest, TextureFormsRefuseNamesAndOrientationsTheyCannotUse) {
  constexpr int kWidth = 16;
  constexpr int kHeight = 8;
  PrismoraPreview preview;
  PrismoraImage capture;
  ASSERT_NO_FATAL_FAILURE(Start(preview, capture));

  const GLuint input = MakeTexture(kWidth, kHeight, 120);
  const GLuint output = MakeTexture(kWidth, kHeight, 7);
  // Made after input and output on purpose: GL may hand a deleted name out again, and a later
  // texture could have brought this one back to life.
  const GLuint deleted = DeletedName();
  ASSERT_EQ(glIsTexture(deleted), GL_FALSE);
  // The reference for the output's pixels, read before any call has had the texture.
  const std::vector<uint8_t> untouched = lvtest::ReadRgba(output, kWidth, kHeight);
  const std::vector<TextureCall> calls = RefusedTextureCalls();
  ASSERT_FALSE(calls.empty());
  for (const TextureCall& call : calls) {
    const int in = Resolve(call.input, input, deleted);
    const int out = Resolve(call.output, output, deleted);
    for (int form = 0; form < 3; ++form) {
      const char* forms[] = {"preview", "preview with frame buffers", "capture"};
      SCOPED_TRACE(std::string(call.name) + ", " + forms[form]);
      ClearGLErrors();
      FaceFeatures faces;
      lvtest::LogCapture log;
      int result = 0;
      if (form == 0) {
        result = preview.DrawTexture(in, kTextureType_RGBA, out, kTextureType_RGBA, kWidth,
                                     kHeight, call.orientation, &faces, nullptr);
      } else if (form == 1) {
        // The same call with a frame buffer argument after each texture type, both 0 here, so this
        // overload is held to the same checks.
        result = preview.DrawTexture(in, kTextureType_RGBA, 0, out, kTextureType_RGBA, 0, kWidth,
                                     kHeight, call.orientation, &faces, nullptr);
      } else {
        result = capture.RunCaptureImage(in, kTextureType_RGBA, out, kTextureType_RGBA, kWidth,
                                         kHeight, call.orientation, &faces, nullptr);
      }
      EXPECT_EQ(result, kResultNoInput);
      EXPECT_EQ(glGetError(), static_cast<GLenum>(GL_NO_ERROR));
      ASSERT_TRUE(lvtest::GLTestEnvironment::Get().MakeCurrent());
      // In the other rows the output texture is not passed to the call, so there is nothing to
      // compare.
      if (call.output == kValid) {
        EXPECT_TRUE(lvtest::ReadRgba(output, kWidth, kHeight) == untouched);
      }
    }
  }

  // The same textures with orientations 1..8 are drawn.
  for (int orientation = 1; orientation <= 8; ++orientation) {
    SCOPED_TRACE(orientation);
    FaceFeatures faces;
    EXPECT_EQ(preview.DrawTexture(static_cast<int>(input), kTextureType_RGBA,
                                  static_cast<int>(output), kTextureType_RGBA, kWidth, kHeight,
                                  orientation, &faces, nullptr),
              0);
    EXPECT_EQ(capture.RunCaptureImage(static_cast<int>(input), kTextureType_RGBA,
                                      static_cast<int>(output), kTextureType_RGBA, kWidth, kHeight,
                                      orientation, &faces, nullptr),
              0);
    EXPECT_EQ(glGetError(), static_cast<GLenum>(GL_NO_ERROR));
  }
  glDeleteTextures(1, &input);
  glDeleteTextures(1, &output);
}

TEST_F(RendererArgumentChecksTest, ImageAndBufferFormsRefuseAnOrientationOutsideOneToEight) {
  constexpr int kWidth = 16;
  constexpr int kHeight = 8;
  PrismoraPreview preview;
  PrismoraImage capture;
  ASSERT_NO_FATAL_FAILURE(Start(preview, capture));
  LVCore::HardwareBufferInfo in = LVCore::createAHardwareBuffer(kTextureType_NV21, kWidth, kHeight);
  LVCore::HardwareBufferInfo out =
      LVCore::createAHardwareBuffer(kTextureType_NV21, kWidth, kHeight);
  ASSERT_NE(in.buffer, nullptr);
  ASSERT_NE(out.buffer, nullptr);
  const Image source = BlockNV21(kWidth, kHeight);
  ASSERT_EQ(LVCore::writeAHardwareBuffer(source, in.buffer, in.desc, 1, kTextureType_NV21), 0);
  // The values just below and just above the valid range, and a negative one.
  const int orientations[] = {0, 9, -3};
  ASSERT_GT(std::size(orientations), 0u);
  for (int orientation : orientations) {
    SCOPED_TRACE(orientation);
    ClearGLErrors();
    Image input = source.clone();
    // The image forms read the orientation from the input image, while the buffer forms get it as
    // an argument, so it is supplied both ways.
    input.orientation = orientation;
    FaceFeatures faces;
    lvtest::LogCapture log;
    // For the preview the result code alone is checked; the comparison of pixels follows for the
    // capture.
    Image previewOut = FilledNV21(kWidth, kHeight, 9);
    EXPECT_EQ(preview.DrawTexture(&input, &previewOut, &faces), kResultNoInput);
    EXPECT_EQ(preview.DrawTexture(in.buffer, in.desc, kTextureType_NV21, out.buffer, out.desc,
                                  kTextureType_NV21, orientation, &faces, nullptr),
              kResultNoInput);
    // The capture checks its input before it touches the destination.
    Image captureOut = FilledNV21(kWidth, kHeight, 9);
    EXPECT_EQ(capture.RunCaptureImage(&input, &captureOut, &faces, nullptr), kResultNoInput);
    EXPECT_TRUE(fusiontest::SameNV21(captureOut, FilledNV21(kWidth, kHeight, 9)));
    // The clone has to carry the bad orientation along, since the in-place form has no other
    // source for it.
    Image inPlace = input.clone();
    EXPECT_EQ(capture.RunCaptureImage(&inPlace, &faces, nullptr), kResultNoInput);
    EXPECT_EQ(capture.RunCaptureImage(in.buffer, in.desc, kTextureType_NV21, out.buffer, out.desc,
                                      kTextureType_NV21, orientation, &faces, nullptr),
              kResultNoInput);
    // One log covers the five calls of this pass, so the message has to appear at least once among
    // them.
    EXPECT_TRUE(log.Contains("Is Not An EXIF Orientation 1..8!"));
    EXPECT_EQ(glGetError(), static_cast<GLenum>(GL_NO_ERROR));
    ASSERT_TRUE(lvtest::GLTestEnvironment::Get().MakeCurrent());
  }
  AHardwareBuffer_release(in.buffer);
  AHardwareBuffer_release(out.buffer);
}

}  // namespace
}  // namespace Lucernova
