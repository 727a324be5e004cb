// The capture's kept working objects: a second capture of a size makes no buffer, another
// size or Release frees the old ones, and whatever the capture reuses, its output is the one
// a first capture of a new renderer gives, with the foggy and moisturising cells at work.

#include <EGL/egl.h>
#include <GLES3/gl32.h>
#include <android/hardware_buffer.h>

#include <algorithm>
#include <cmath>
#include <cstdint>
#include <cstdlib>
#include <fstream>
#include <random>
#include <string>
#include <vector>

#include "Lucernova/ImageCodecs.h"
#include "core/HardwareBufferUtils.h"
#include "lv_platform/HardwareBufferTest.h"
#include "render/capture/CaptureTestSupport.h"
#include "support/NV21Compare.h"

namespace Lucernova {
namespace {

constexpr int kSmoothFlag = 1;
constexpr int kSmoothSlot = 20;

// A skin-toned NV21 frame with noise of a fixed seed; `orientation` is stored in the image.
Image NoisySkin(int width, int height, int orientation = 1) {
  Image image(width, height, Image::kImageFormat_NV21, orientation);
  std::mt19937 random(7u + static_cast<unsigned>(width * 31 + height));
  std::uniform_int_distribution<int> noise(-18, 18);
  for (int y = 0; y < height; ++y) {
    for (int x = 0; x < width; ++x) {
      image.plane0[y * image.stride0 + x] =
          static_cast<uint8_t>(std::clamp(150 + (x + y) % 40 + noise(random), 0, 255));
    }
  }
  for (int y = 0; y < height / 2; ++y) {
    for (int x = 0; x < width / 2; ++x) {
      image.plane1[y * image.stride1 + 2 * x] = static_cast<uint8_t>(150 + noise(random) / 6);
      image.plane1[y * image.stride1 + 2 * x + 1] = static_cast<uint8_t>(112 + noise(random) / 6);
    }
  }
  return image;
}

using lvtest::MaxDifferenceNV21;

class CaptureWorkPoolTest : public CaptureTest {
 protected:
  void SetUp() override {
    CaptureTest::SetUp();
    lv_platform::ResetHardwareBufferTestState();
    // The moisturising cell's tone curve: a lift of the mid tones.
    Image curve(256, 2, Image::kImageFormat_RGBA, 1, 256 * 4, 0, 0);
    for (int y = 0; y < 2; ++y) {
      for (int i = 0; i < 256; ++i) {
        const long v = std::lround(i + 20.0 * std::sin(3.14159265 * i / 255.0));
        uint8_t* p = curve.plane0 + y * curve.stride0 + 4 * i;
        p[0] = p[1] = p[2] = static_cast<uint8_t>(std::clamp(v, 0L, 255L));
        p[3] = 255;
      }
    }
    ASSERT_EQ(ImageCodecs::EncodeToFile(Path("beauty.png").c_str(), curve, ImageCodecs::kType_PNG,
                                        0),
              1);
    WriteFile("cells.json",
              R"({"Effects": [)"
              R"({"EffectName": "RetouchFoggy", "Type": "Simple", "SampleInterval": 1.0,)"
              R"( "DegreeParam": {"ParamFlag": 1, "Default": 0}},)"
              R"({"EffectName": "RetouchMoisturizing", "Type": "Simple", "BeautyMap": "beauty.png",)"
              R"( "DegreeParam": {"ParamFlag": 1, "Default": 0}}]})");
    WriteFile("packet.json",
              R"({"Type": "Effect", "Lucernova": [{"Index": 1, "ConfigurePath": "cells.json"}]})");
  }
  void TearDown() override {
    lv_platform::ResetHardwareBufferTestState();
    CaptureTest::TearDown();
  }

  // Initialises `impl` and loads the smoothing cells at 0.6.
  void Prepare(PrismoraImageImpl& impl) {
    ASSERT_EQ(impl.Initialize(), 0);
    ASSERT_EQ(impl.LoadEffectConfig(kSmoothSlot, Path("packet.json").c_str()), 0);
    impl.RefreshEffectConfig();
    ASSERT_EQ(impl.SetUniqueSliderParamFlag(kSmoothFlag, 0.6f), 0);
  }
  static Image Capture(PrismoraImageImpl& impl, const Image& input) {
    Image output(input.width, input.height, Image::kImageFormat_NV21, input.orientation);
    FaceFeatures faces;
    EXPECT_EQ(impl.RunCaptureImageAndroid(&input, &output, &faces, nullptr), 0);
    return output;
  }
  // What a new renderer gives for `input` as its first capture.
  Image FirstCapture(const Image& input) {
    PrismoraImageImpl fresh;
    fresh.SetResourcesPath(ShippedResources().c_str());
    Prepare(fresh);
    return Capture(fresh, input);
  }
  static bool AnyBufferAllocated() {
    AHardwareBuffer_Desc desc{};
    return lv_platform::LastHardwareBufferAllocateRequest(&desc);
  }
};

// Every reuse gives the first capture's frame exactly: the same size again, after another
// size, in a rotated orientation and after Release and Initialize.
TEST_F(CaptureWorkPoolTest, ReusedObjectsGiveTheFirstCapturesOutput) {
  const Image large = NoisySkin(64, 48);
  const Image small = NoisySkin(32, 24);
  const Image rotated = NoisySkin(64, 48, 6);
  const Image firstLarge = FirstCapture(large);
  const Image firstSmall = FirstCapture(small);
  const Image firstRotated = FirstCapture(rotated);
  // The cells changed the frame, or the comparisons below would hold nothing of them.
  ASSERT_GT(MaxDifferenceNV21(firstLarge, large), 2);

  PrismoraImageImpl& impl = Make();
  Prepare(impl);
  struct Step {
    const char* name;
    const Image* input;
    const Image* expected;
  };
  const Step steps[] = {
      {"first", &large, &firstLarge},     {"same size again", &large, &firstLarge},
      {"smaller", &small, &firstSmall},   {"back to the first size", &large, &firstLarge},
      {"rotated", &rotated, &firstRotated}, {"upright again", &large, &firstLarge},
  };
  ASSERT_GT(std::size(steps), 0u);
  for (const Step& step : steps) {
    SCOPED_TRACE(step.name);
    EXPECT_EQ(MaxDifferenceNV21(Capture(impl, *step.input), *step.expected), 0);
  }
  impl.Release();
  Prepare(impl);
  EXPECT_EQ(MaxDifferenceNV21(Capture(impl, large), firstLarge), 0) << "after Release";
}

// The second capture of a size allocates no buffer in any form; another size keeps one set,
// and Release frees every buffer.
TEST_F(CaptureWorkPoolTest, SecondCaptureOfASizeMakesNoBufferAndReleaseFreesThem) {
  const int before = lv_platform::LiveHardwareBufferCount();
  PrismoraImageImpl& impl = Make();
  Prepare(impl);
  const Image input = NoisySkin(64, 48);
  Capture(impl, input);
  // The frame buffer and working textures A and B.
  EXPECT_EQ(impl.m_workPool.HeldCount(), 3);
  EXPECT_EQ(lv_platform::LiveHardwareBufferCount(), before + 3);
  lv_platform::ResetHardwareBufferTestState();
  Capture(impl, input);
  EXPECT_FALSE(AnyBufferAllocated()) << "image form";

  // The texture form converts into the same kind of frame buffer.
  const GLuint textures[2] = {
      [] {
        GLuint t = 0;
        glGenTextures(1, &t);
        glBindTexture(GL_TEXTURE_2D, t);
        glTexImage2D(GL_TEXTURE_2D, 0, GL_RGBA, 64, 48, 0, GL_RGBA, GL_UNSIGNED_BYTE, nullptr);
        return t;
      }(),
      [] {
        GLuint t = 0;
        glGenTextures(1, &t);
        glBindTexture(GL_TEXTURE_2D, t);
        glTexImage2D(GL_TEXTURE_2D, 0, GL_RGBA, 64, 48, 0, GL_RGBA, GL_UNSIGNED_BYTE, nullptr);
        return t;
      }()};
  glBindTexture(GL_TEXTURE_2D, 0);
  FaceFeatures faces;
  lv_platform::ResetHardwareBufferTestState();
  EXPECT_EQ(impl.RunCaptureImage(textures[0], kTextureType_RGBA, textures[1], kTextureType_RGBA,
                                 64, 48, 1, &faces, nullptr),
            0);
  EXPECT_FALSE(AnyBufferAllocated()) << "texture form";
  glDeleteTextures(2, textures);

  // Route 2 of the buffer form (RGBA8 to RGBA8) works in an NV12 frame buffer too.
  LVCore::HardwareBufferInfo src = LVCore::createAHardwareBuffer(kTextureType_RGBA, 64, 48);
  LVCore::HardwareBufferInfo dst = LVCore::createAHardwareBuffer(kTextureType_RGBA, 64, 48);
  ASSERT_NE(src.buffer, nullptr);
  ASSERT_NE(dst.buffer, nullptr);
  lv_platform::ResetHardwareBufferTestState();
  EXPECT_EQ(impl.RunCaptureImage(src.buffer, src.desc, kTextureType_RGBA, dst.buffer, dst.desc,
                                 kTextureType_RGBA, 1, &faces, nullptr),
            0);
  EXPECT_FALSE(AnyBufferAllocated()) << "buffer form";
  AHardwareBuffer_release(src.buffer);
  AHardwareBuffer_release(dst.buffer);

  Capture(impl, NoisySkin(32, 24));
  EXPECT_EQ(impl.m_workPool.HeldCount(), 3) << "the old size's set is freed";
  EXPECT_EQ(lv_platform::LiveHardwareBufferCount(), before + 3);
  impl.Release();
  EXPECT_EQ(impl.m_workPool.HeldCount(), 0);
  EXPECT_EQ(lv_platform::LiveHardwareBufferCount(), before);
}

// Without the inner environment the objects belong to the caller's context: a capture under
// another context frees them in theirs and makes its own, and the output stays right; the
// caller's context is current again afterwards.
TEST_F(CaptureWorkPoolTest, CaptureUnderAnotherContextMakesItsOwnObjects) {
  const Image input = NoisySkin(64, 48);
  const Image expected = FirstCapture(input);
  PrismoraImageImpl& impl = Make();
  impl.SetUseInnerEGLEnv(false);
  Prepare(impl);
  EXPECT_EQ(MaxDifferenceNV21(Capture(impl, input), expected), 0);

  lvtest::GLTestEnvironment& env = lvtest::GLTestEnvironment::Get();
  const EGLint attribs[] = {EGL_CONTEXT_CLIENT_VERSION, 3, EGL_NONE};
  // Shares the renderer's programs and textures, never its frame buffers.
  const EGLContext other =
      eglCreateContext(env.Display(), env.Config(), env.Context(), attribs);
  ASSERT_NE(other, EGL_NO_CONTEXT);
  ASSERT_EQ(eglMakeCurrent(env.Display(), env.Surface(), env.Surface(), other), EGL_TRUE);
  EXPECT_EQ(MaxDifferenceNV21(Capture(impl, input), expected), 0);
  EXPECT_EQ(eglGetCurrentContext(), other);
  EXPECT_EQ(impl.m_workPool.HeldCount(), 3);

  ASSERT_TRUE(env.MakeCurrent());
  impl.Release();
  EXPECT_EQ(eglGetCurrentContext(), env.Context());
  EXPECT_EQ(impl.m_workPool.HeldCount(), 0);
  eglDestroyContext(env.Display(), other);
}

}  // namespace
}  // namespace Lucernova
