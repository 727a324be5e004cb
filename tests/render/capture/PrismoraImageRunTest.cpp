// The capture road on the surfaceless context: the image, texture and buffer forms with
// their fallbacks, the body's checks and working textures, the skin workers with a fake
// network, and spot removal with a fake removal backend.

#include <EGL/egl.h>
#include <GLES3/gl32.h>
#include <android/hardware_buffer.h>
#include <android/log.h>

#include <algorithm>
#include <atomic>
#include <cmath>
#include <cstdlib>
#include <cstring>
#include <functional>
#include <memory>
#include <string>
#include <thread>
#include <vector>

#include "Lucernova/ImageUtils.h"
#include "core/FaceFeaturesImpl.h"
#include "core/FaceFeaturesInternal.h"
#include "core/HardwareBufferUtils.h"
#include "effect/params/Dehaze.h"
#include "render/capture/CaptureTestSupport.h"
#include "render/capture/ManualSpotless.h"
#include "support/NeutralResources.h"

namespace Lucernova {
namespace {

// Even, because NV21 stores one chroma pair for two by two pixels. A 16 x 16 frame therefore holds
// 64 whole blocks with none cut at the edge.
constexpr int kSize = 16;

// NV21 frame of 2 x 2 blocks, each block of one colour: luma and chroma vary per block.
Image BlockFrame(int width, int height, Image::ImageFormat format = Image::kImageFormat_NV21) {
  Image image(width, height, format, 1);
  for (int y = 0; y < height; ++y) {
    for (int x = 0; x < width; ++x) {
      // Blocks are numbered row by row. In a 16-wide frame the pixel x = 5, y = 3 is in block 1 *
      // 8 + 2 = 10, which gives luma 40 + 370 % 170 = 70. Luma is flat inside a block, so a
      // conversion that averages or repeats chroma over two by two pixels does not mix colours,
      // and the tests can keep tight tolerances.
      const int block = (y / 2) * (width / 2) + x / 2;
      image.plane0[y * image.stride0 + x] = static_cast<uint8_t>(40 + (block * 37) % 170);
    }
  }
  // Chroma has one interleaved pair per block, so x and y count blocks here and give the same
  // block number as the luma loop. Block 10 gets the bytes 110 + 70 % 30 = 120 and 120 + 50 % 25 =
  // 120.
  for (int y = 0; y < height / 2; ++y) {
    for (int x = 0; x < width / 2; ++x) {
      const int block = y * (width / 2) + x;
      image.plane1[y * image.stride1 + 2 * x] = static_cast<uint8_t>(110 + (block * 7) % 30);
      image.plane1[y * image.stride1 + 2 * x + 1] = static_cast<uint8_t>(120 + (block * 5) % 25);
    }
  }
  return image;
}

// The largest difference of two images of one geometry, over every plane byte.
int MaxDifference(const Image& a, const Image& b) {
  // The loops take their size and format from `a` alone, so `b` must have the same geometry.
  // Strides are passed separately for the two images because row padding may differ, and padding
  // bytes do not take part in the comparison.
  int worst = 0;
  auto plane = [&worst](const uint8_t* p, int ps, const uint8_t* q, int qs, int bytes, int rows) {
    for (int y = 0; y < rows; ++y) {
      for (int x = 0; x < bytes; ++x) {
        worst = std::max(worst, std::abs(p[y * ps + x] - q[y * qs + x]));
      }
    }
  };
  // Whatever is not RGBA is treated as two planes with half-height interleaved chroma. A chroma
  // row has width / 2 pairs, which is again `width` bytes.
  if (a.format == Image::kImageFormat_RGBA) {
    plane(a.plane0, a.stride0, b.plane0, b.stride0, a.width * 4, a.height);
  } else {
    plane(a.plane0, a.stride0, b.plane0, b.stride0, a.width, a.height);
    plane(a.plane1, a.stride1, b.plane1, b.stride1, a.width, a.height / 2);
  }
  return worst;
}

// A network whose input is 8 x 8 and whose mask is one value, the run count times ten.
class FakeSkinNetwork : public CaptureModelSessionHandle {
 public:
  std::vector<int> getInputShape() const override { return {1, 1, 8, 8}; }
  // The mask value tells a test which run produced it: 10 after the first, 20 after the second.
  // The value has to fit in a byte, so one instance is good for 25 runs. Rows are filled one at a
  // time because the stride may exceed the width.
  Image run(const Image& input, Image* output) override {
    const int value = 10 * (++runs);
    lastInputWidth = input.width;
    if (output != nullptr) {
      for (int y = 0; y < output->height; ++y) {
        std::memset(output->plane0 + y * output->stride0, value, output->width);
      }
    }
    return output != nullptr ? *output : Image();
  }
  // Atomic because run() can be entered from a skin worker thread while the test thread reads the
  // counter.
  std::atomic<int> runs{0};
  std::atomic<int> lastInputWidth{0};
};

// Records what the removal front end received; fails or throws when asked to.
class FakeSpotlessBackend : public ManualSpotlessBackend {
 public:
  // The mask is reduced to its minimum during the call, so the record shows what the backend was
  // handed even if the caller changes or frees the mask afterwards. The call is recorded before
  // the result is returned, so a refused call is counted too.
  bool Process(LVAI::Image& frame, LVAI::Image& mask, LVAI::FaceFeaturesInternal*, bool bigLayout,
               const SpotlessDegree&, int type, float strength) override {
    processCalls.push_back({type, strength, bigLayout, MaskMin(mask), frame.width});
    return processResult;
  }
  bool ProcessBlackHead(LVAI::Image&, LVAI::Image& mask, LVAI::FaceFeaturesInternal*,
                        bool bigLayout, const SpotlessDegree&, int type, float strength) override {
    // Black head calls record 0 as the frame width, so that field has meaning in processCalls
    // alone. This method succeeds regardless of processResult.
    blackHeadCalls.push_back({type, strength, bigLayout, MaskMin(mask), 0});
    return true;
  }
  static int MaskMin(const LVAI::Image& mask) {
    // An absent mask gives -1, which no pixel can produce. Otherwise one cut pixel is enough to
    // pull the result to 0, while an untouched mask of one value returns that value.
    if (mask.plane0 == nullptr || mask.width < 1) return -1;
    int least = 255;
    for (int y = 0; y < mask.height; ++y) {
      for (int x = 0; x < mask.width; ++x) {
        least = std::min<int>(least, mask.plane0[y * mask.stride0 + x]);
      }
    }
    return least;
  }
  struct Call {
    int type;
    float strength;
    bool bigLayout;
    int maskMin;
    int frameWidth;
  };
  std::vector<Call> processCalls;
  std::vector<Call> blackHeadCalls;
  bool processResult = true;
};

// One face of `count` landmarks spread over the frame.
void SetOneFace(FaceFeatures& faces, int count) {
  // The count is set before the landmarks because they are written to face index 0. Points are
  // interleaved x, y and stay within x 2..13 and y 2..11, inside a 16 x 16 frame. Landmark 25
  // lands at (3, 7), and positions repeat after 60 landmarks.
  faces.setFaceCount(1);
  LVAI::FaceFeaturesInternal* list = LVCore::FaceFeaturesImpl::Of(faces)->m_pInternal.get();
  std::vector<float> points(2 * count);
  for (int i = 0; i < count; ++i) {
    points[2 * i] = 2.0f + (i % 12);
    points[2 * i + 1] = 2.0f + (i % 10);
  }
  LVAI::SetLandmarks(list, 0, points.data(), count);
}

// Owns one reference to a hardware buffer and gives it back on scope exit, which also covers a
// test that leaves early through an ASSERT. The helpers take it by reference, since a copy's
// destructor would release the same reference again.
struct BufferHolder {
  LVCore::HardwareBufferInfo info;
  ~BufferHolder() {
    if (info.buffer != nullptr) AHardwareBuffer_release(info.buffer);
  }
};

// Ready() gives an initialised capture object, Fill() and Read() move pixels between images and
// hardware buffers, and InstallBackend() swaps the removal backend. Tests then set members of the
// object directly to reach one state without going through the whole public setup.
class PrismoraImageRunTest : public CaptureTest {
 protected:
  void TearDown() override {
    // The backend is set through a static call and outlives the test object, so it is cleared
    // here. Otherwise the next test would still reach this test's fake.
    ManualSpotless::SetBackend(nullptr);
    CaptureTest::TearDown();
  }
  // Neutral defaults: the frame comes back as it went in.
  PrismoraImageImpl& Ready(const std::string& resources = lvtest::NeutralResources()) {
    PrismoraImageImpl& impl = Make(resources);
    // EXPECT rather than ASSERT, because a fatal assertion can only be used in a function
    // returning void. A failed initialisation is reported and the test goes on with the object.
    EXPECT_EQ(impl.Initialize(), 0);
    return impl;
  }
  std::shared_ptr<FakeSpotlessBackend> InstallBackend() {
    // Ownership is shared with the front end, so the test can keep reading the recorded calls and
    // change processResult after installation.
    auto backend = std::make_shared<FakeSpotlessBackend>();
    ManualSpotless::SetBackend(backend);
    return backend;
  }
  // Turns spot removal on at `strength` (flag 0).
  void EnableSpotless(PrismoraImageImpl& impl, float strength) {
    // The switch alone is not enough: with no strength set, removal is skipped. The type and the
    // strength arrive at the backend unchanged, as 1 and the given value.
    impl.m_bManualSpotlessEnable = true;
    impl.m_nManualSpotlessType = 1;
    impl.m_mapParameter[0] = strength;
  }
  // A capture buffer of the type filled from `image` (NV21 content converted on the way).
  void Fill(BufferHolder& holder, int type, const Image& image) {
    holder.info = LVCore::createAHardwareBuffer(type, image.width, image.height);
    // A fatal failure returns from Fill() but does not end the calling test, which then continues
    // with the holder as it stands.
    ASSERT_NE(holder.info.buffer, nullptr);
    if (type == kTextureType_RGB10A2) {
      // Written as RGBA, then copied into the 10-bit buffer.
      BufferHolder rgba;
      // The recursion is one level deep, since the inner call asks for RGBA and takes the direct
      // write below. The temporary buffer is released when this branch returns.
      Fill(rgba, kTextureType_RGBA, image);
      ASSERT_EQ(LVCore::copyHardwareBuffer(rgba.info.buffer, rgba.info.desc, 1, 0,
                                           holder.info.buffer, holder.info.desc, 1, type),
                0);
      return;
    }
    ASSERT_EQ(LVCore::writeAHardwareBuffer(image, holder.info.buffer, holder.info.desc, 1, type),
              0);
  }
  Image Read(BufferHolder& holder, int type, Image::ImageFormat format) {
    // The image format is independent of the buffer type, so a P010 buffer can be read as 8-bit
    // NV21 or as RGBA and compared with an ordinary frame. The size comes from the buffer's own
    // description.
    Image out(static_cast<int>(holder.info.desc.width), static_cast<int>(holder.info.desc.height),
              format, 1);
    EXPECT_EQ(LVCore::readAHardwareBuffer(holder.info.buffer, holder.info.desc, 1, type, out), 0);
    return out;
  }
};

TEST_F(PrismoraImageRunTest, ImageFormKeepsABlockFrameWithinTwoLevels) {
  PrismoraImageImpl& impl = Ready();
  // Guards the purpose of the test: with no configuration loaded, the capture would succeed too,
  // and the result would say nothing about the effect path.
  ASSERT_FALSE(impl.m_mapEffectConfig.empty());
  const Image src = BlockFrame(kSize, kSize);
  Image dst(kSize, kSize, Image::kImageFormat_NV21, 1);
  FaceFeatures faces;
  ASSERT_EQ(impl.RunCaptureImageAndroid(&src, &dst, &faces, nullptr), 0);
  // Two levels leave room for the rounding of the colour conversions. An exact match is asked for
  // only where the input is copied without them.
  EXPECT_LE(MaxDifference(src, dst), 2);
  // The in-place form reads and writes one image.
  Image inPlace = src.clone();
  // `src` stays untouched as the reference because the in-place run works on a clone.
  ASSERT_EQ(impl.RunCaptureImageAndroid(&inPlace, &inPlace, &faces, nullptr), 0);
  EXPECT_LE(MaxDifference(src, inPlace), 2);
}

TEST_F(PrismoraImageRunTest, WithoutAConfigurationTheOutputIsTheConvertedInput) {
  PrismoraImageImpl& impl = Ready();
  // Initialising left a configuration loaded, so it has to be removed for this case. The capture
  // is still expected to return 0, not an error.
  ASSERT_EQ(impl.UnloadEffectConfig(0), 0);
  const Image src = BlockFrame(kSize, kSize);
  Image dst(kSize, kSize, Image::kImageFormat_NV21, 1);
  FaceFeatures faces;
  ASSERT_EQ(impl.RunCaptureImageAndroid(&src, &dst, &faces, nullptr), 0);
  EXPECT_LE(MaxDifference(src, dst), 2);
}

TEST_F(PrismoraImageRunTest, BufferFormRouteOneKeepsTheFrame) {
  PrismoraImageImpl& impl = Ready();
  const Image image = BlockFrame(kSize, kSize);
  BufferHolder src;
  BufferHolder dst;
  Fill(src, 1, image);
  Fill(dst, 1, Image(kSize, kSize, Image::kImageFormat_NV21, 1));
  FaceFeatures faces;
  ASSERT_EQ(impl.RunCaptureImage(src.info.buffer, src.info.desc, kTextureType_NV21, dst.info.buffer,
                                 dst.info.desc, kTextureType_NV21, 1, &faces, nullptr),
            0);
  EXPECT_LE(MaxDifference(image, Read(dst, 1, Image::kImageFormat_NV21)), 2);
}

TEST_F(PrismoraImageRunTest, DehazeCurveLiftsAGrayRampAsTheSquareRoot) {
  // The resources are a private copy, so the dehaze settings can change without touching the
  // shipped ones. The shipped parameter file replaces the "{}" placeholder through
  // overwrite_existing.
  const std::string resources = ResourcesWithParamFile("{}");
  std::filesystem::copy_file(ShippedResources() + "/lucernova_param.json",
                             resources + "lucernova_param.json",
                             std::filesystem::copy_options::overwrite_existing);
  // The stream is a temporary that closes at the end of the statement, so the whole file is on
  // disk before Ready() initialises from this directory.
  std::ofstream(resources + "render/dehaze_effect.json")
      << R"({"Lucernova": [{"EffectName": "DeHaze", "DefaultMidtone": 2.0}]})";
  PrismoraImageImpl& impl = Ready(resources);
  impl.SetEffectParamsValue(kParameterFlag_DeHaze, -1, 1.0f);
  ASSERT_TRUE(impl.m_bEnableDehaze);
  // 32 x 8 gray pixels: every level once.
  Image src(32, 8, Image::kImageFormat_NV21, 1);
  // Level v sits at row v / 32 and column v % 32, so level 37 is at row 1, column 5. With each
  // level present once the input is a complete ramp.
  for (int v = 0; v < 256; ++v)
    src.plane0[(v / 32) * src.stride0 + v % 32] = static_cast<uint8_t>(v);
  // Chroma 128 is neutral, so the pixels are gray and the output luma can be compared with the
  // curve directly.
  for (int y = 0; y < 4; ++y) std::memset(src.plane1 + y * src.stride1, 128, 32);
  Image dst(32, 8, Image::kImageFormat_NV21, 1);
  FaceFeatures faces;
  ASSERT_EQ(impl.RunCaptureImageAndroid(&src, &dst, &faces, nullptr), 0);
  EXPECT_TRUE(impl.m_bDehazeLutValid);
  // The curve of this frame, sampled as the program samples it: linear filtering of 256
  // texels at v / 255.
  uint8_t curve[256] = {};
  // The curve is rebuilt from the bins, pixel count and configuration the capture left in the
  // object. This ties the drawn pixels to the curve of this very frame, and it must happen before
  // another capture replaces those values.
  ASSERT_TRUE(GenerateDehazeLut(impl.m_frameBins, impl.m_nFramePixelCount, impl.m_dehazeConfig,
                                curve, 256));
  EXPECT_EQ(curve[0], 0);
  EXPECT_EQ(curve[255], 255);
  for (int v = 0; v < 256; ++v) {
    // Texel centres lie at half positions, hence the - 0.5. Level 100 gives 100.39 - 0.5 = 99.89,
    // so texels 99 and 100 are mixed with weight 0.89 on the second. Level 0 gives -0.5 and level
    // 255 gives 255.5, and both are clamped to the end texels, like edge clamping.
    const double texel = std::clamp(v / 255.0 * 256.0 - 0.5, 0.0, 255.0);
    const int low = static_cast<int>(std::floor(texel));
    const int high = std::min(low + 1, 255);
    const double sampled = curve[low] + (curve[high] - curve[low]) * (texel - low);
    EXPECT_NEAR(dst.plane0[(v / 32) * dst.stride0 + v % 32], sampled, 2) << v;
  }
  EXPECT_NEAR(dst.plane0[0], 0, 2);
  EXPECT_NEAR(dst.plane0[7 * dst.stride0 + 31], 255, 2);
}

TEST_F(PrismoraImageRunTest, P010FrameUsesTenBitWorkingTextures) {
  PrismoraImageImpl& impl = Ready();
  BufferHolder src;
  BufferHolder dst;
  const Image image = BlockFrame(kSize, kSize);
  Fill(src, 3, image);
  Fill(dst, 3, Image(kSize, kSize, Image::kImageFormat_NV21, 1));
  FaceFeatures faces;
  GLEGLMem mem;
  mem.buffer = dst.info.buffer;
  mem.desc = dst.info.desc;
  ASSERT_TRUE(CreateAndroidClientBuffer(mem));
  EGLImageTexture texture;
  ASSERT_TRUE(create_gl_texture_from_egl_image(mem, texture, GL_NEAREST));
  // The conversion step is called on its own first, because the working textures can be inspected
  // only between this call and their release. A full capture would leave nothing to look at.
  ASSERT_EQ(impl.ConvertImageToTexture(texture, 3, 1, 3), 0);
  EXPECT_EQ(impl.m_workTextureA.format, static_cast<uint32_t>(GL_RGB10_A2));
  GLint internalFormat = 0;
  glBindTexture(GL_TEXTURE_2D, impl.m_workTextureA.texture);
  // GL is asked for the real storage as well, since the recorded format field could say ten bits
  // while the texture was allocated differently.
  glGetTexLevelParameteriv(GL_TEXTURE_2D, 0, GL_TEXTURE_INTERNAL_FORMAT, &internalFormat);
  EXPECT_EQ(internalFormat, GL_RGB10_A2);
  // The working textures of the direct call are dropped before the full capture below builds its
  // own set.
  impl.ReleaseCaptureResources();
  // The hardware buffer stays in use after this: the capture below writes to it, and `dst`
  // releases it at the end of the test.
  release_egl_image(mem, false);
  delete_egl_texture(texture);
  ASSERT_EQ(impl.RunCaptureImage(src.info.buffer, src.info.desc, kTextureType_P010, dst.info.buffer,
                                 dst.info.desc, kTextureType_P010, 1, &faces, nullptr),
            0);
  EXPECT_LE(MaxDifference(image, Read(dst, 3, Image::kImageFormat_NV21)), 2);
}

TEST_F(PrismoraImageRunTest, OrientationSixSwapsTheWorkingSize) {
  PrismoraImageImpl& impl = Ready();
  BufferHolder dst;
  Fill(dst, 1, BlockFrame(16, 8));
  GLEGLMem mem;
  mem.buffer = dst.info.buffer;
  mem.desc = dst.info.desc;
  ASSERT_TRUE(CreateAndroidClientBuffer(mem));
  EGLImageTexture texture;
  ASSERT_TRUE(create_gl_texture_from_egl_image(mem, texture, GL_NEAREST));
  // Orientation 6 turns the picture by a quarter, so the 16 x 8 buffer needs working textures 8
  // wide and 16 high.
  ASSERT_EQ(impl.ConvertImageToTexture(texture, 1, 6, 1), 0);
  EXPECT_EQ(impl.m_workTextureA.width, 8u);
  EXPECT_EQ(impl.m_workTextureA.height, 16u);
  EXPECT_EQ(impl.m_workTextureB.width, 8u);
  EXPECT_EQ(impl.m_nOutputTexture, impl.m_workTextureA.texture);
  // Converting back also tears down the working set, as the two zero checks after it show. The
  // size checks therefore have to come before this call.
  EXPECT_EQ(impl.ConvertTextureToImage(texture, 6, 1), 0);
  EXPECT_EQ(impl.m_nWorkFramebufferA, 0u);
  EXPECT_EQ(impl.m_workTextureA.texture, 0u);
  release_egl_image(mem, false);
  delete_egl_texture(texture);
}

TEST_F(PrismoraImageRunTest, BodyRefusesAnRgbaSource) {
  PrismoraImageImpl& impl = Ready();
  lvtest::LogCapture log;
  BufferHolder src;
  Fill(src, 0, BlockFrame(kSize, kSize));
  GLEGLMem mem;
  mem.buffer = src.info.buffer;
  mem.desc = src.info.desc;
  EGLImageTexture texture;
  FaceFeatures faces;
  // Type 0 as the source is refused with -3001. The second call passes the same buffer but calls
  // it type 1, which gets past the type check and stops at the missing faces with -3003.
  EXPECT_EQ(impl.InternalRunCaptureImage(src.info.buffer, src.info.desc, 0, mem, texture, 1, 1,
                                         &faces, nullptr),
            -3001);
  EXPECT_TRUE(
      log.Contains("InternalRunCaptureImage srcTextureType=0 dstTextureType= 1 error !!!!"));
  EXPECT_EQ(impl.InternalRunCaptureImage(src.info.buffer, src.info.desc, 1, mem, texture, 1, 1,
                                         nullptr, nullptr),
            -3003);
}

TEST_F(PrismoraImageRunTest, RgbaImageIsProcessedAsNv12AndKeepsItsFormat) {
  PrismoraImageImpl& impl = Ready();
  lvtest::LogCapture log;
  Image nv21 = BlockFrame(kSize, kSize);
  Image src;
  ASSERT_EQ(ImageUtils::convertToRGBA(nv21, src), 0);
  Image dst(kSize, kSize, Image::kImageFormat_RGBA, 1);
  FaceFeatures faces;
  ASSERT_EQ(impl.RunCaptureImageAndroid(&src, &dst, &faces, nullptr), 0);
  // The log line proves that the detour was taken; the pixels alone could not tell it from direct
  // RGBA processing.
  EXPECT_TRUE(
      log.Contains(", ImageFormatConvertTextureType, unsupported format: 0. Convert to nv12 "));
  EXPECT_EQ(dst.format, Image::kImageFormat_RGBA);
  // The tolerance is wider than for NV21 frames, because RGBA goes through YUV and back on the
  // way.
  EXPECT_LE(MaxDifference(src, dst), 4);
}

TEST_F(PrismoraImageRunTest, NotInitialisedAndMissingInputs) {
  PrismoraImageImpl& impl = Make();
  lvtest::LogCapture log;
  const Image src = BlockFrame(kSize, kSize);
  Image dst(kSize, kSize, Image::kImageFormat_NV21, 1);
  // Luma in a block frame is at least 40, so zeroing the destination makes the later comparison
  // prove that pixels were really written.
  std::memset(dst.plane0, 0, dst.stride0 * kSize);
  FaceFeatures faces;
  EXPECT_EQ(impl.RunCaptureImageAndroid(&src, &dst, &faces, nullptr), -2000);
  EXPECT_TRUE(log.Contains("[RunCaptureImageAndroid]"));
  EXPECT_TRUE(log.Contains("m_bIsInit is false!"));
  // Before initialisation the call reports -2000 and still delivers the input, byte for byte, so a
  // caller has a usable picture in spite of the error.
  EXPECT_EQ(MaxDifference(src, dst), 0);
  EXPECT_EQ(
      impl.RunCaptureImage(1u, kTextureType_RGBA, 2u, kTextureType_RGBA, 4, 4, 1, &faces, nullptr),
      -2000);

  ASSERT_EQ(impl.Initialize(), 0);
  Image untouched(kSize, kSize, Image::kImageFormat_NV21, 1);
  std::memset(untouched.plane0, 7, untouched.stride0 * kSize);
  // Missing faces behave differently from a missing initialisation: -3003 comes back and the
  // destination keeps its old content, here the value 7.
  EXPECT_EQ(impl.RunCaptureImageAndroid(&src, &untouched, nullptr, nullptr), -3003);
  EXPECT_EQ(untouched.plane0[0], 7);
  EXPECT_EQ(
      impl.RunCaptureImage(1u, kTextureType_RGBA, 2u, kTextureType_RGBA, 4, 4, 1, nullptr, nullptr),
      -3003);
}

TEST_F(PrismoraImageRunTest, BufferFormFollowsTheRouteTable) {
  PrismoraImageImpl& impl = Ready();
  // Route 4 pairs; every other pair of the five types runs.
  const std::vector<std::pair<int, int>> refused = {{3, 0}, {3, 4}, {4, 0}, {4, 3}, {4, 4}};
  int cases = 0;
  for (int s = 0; s < 5; ++s) {
    for (int d = 0; d < 5; ++d) {
      ++cases;
      // A fresh capture per pair keeps the messages of an earlier refusal from satisfying, or
      // breaking, the check of a later pair.
      lvtest::LogCapture log;
      BufferHolder src;
      BufferHolder dst;
      Fill(src, s, BlockFrame(kSize, kSize));
      Fill(dst, d, BlockFrame(kSize, kSize));
      FaceFeatures faces;
      const bool route4 =
          std::find(refused.begin(), refused.end(), std::make_pair(s, d)) != refused.end();
      const int result = impl.RunCaptureImage(
          src.info.buffer, src.info.desc, static_cast<TextureType>(s), dst.info.buffer,
          dst.info.desc, static_cast<TextureType>(d), 1, &faces, nullptr);
      EXPECT_EQ(result, route4 ? -3010 : 0) << s << " -> " << d;
      const std::string refusal = "RunCaptureImage srcTextureType=" + std::to_string(s) +
                                  " dstTextureType= " + std::to_string(d) + " error !!!!";
      // Checked in both directions: a refused pair must log the message and a running pair must
      // not.
      EXPECT_EQ(log.Contains(refusal), route4) << s << " -> " << d;
      EXPECT_EQ(log.Contains("LucernovaErrorCode -3010!"), route4) << s << " -> " << d;
    }
  }
  EXPECT_EQ(cases, 25);
}

TEST_F(PrismoraImageRunTest, RefusedPairLeavesTheInputInTheDestination) {
  PrismoraImageImpl& impl = Ready();
  const Image image = BlockFrame(kSize, kSize);
  BufferHolder src;
  BufferHolder dst;
  Fill(src, 3, image);
  // Black is far from the block colours, so a match at the end shows that the fallback wrote the
  // picture although the call returned -3010.
  Image black(kSize, kSize, Image::kImageFormat_RGBA, 1);
  std::memset(black.plane0, 0, black.stride0 * kSize);
  Fill(dst, 0, black);
  FaceFeatures faces;
  EXPECT_EQ(impl.RunCaptureImage(src.info.buffer, src.info.desc, kTextureType_P010, dst.info.buffer,
                                 dst.info.desc, kTextureType_RGBA, 1, &faces, nullptr),
            -3010);
  // The expected picture is read from the source buffer as RGBA instead of being computed from
  // `image`, so the P010 conversion loss is present on both sides of the comparison.
  const Image expected = Read(src, 3, Image::kImageFormat_RGBA);
  EXPECT_LE(MaxDifference(expected, Read(dst, 0, Image::kImageFormat_RGBA)), 2);
}

TEST_F(PrismoraImageRunTest, RgbaIntoNv12IsCopiedFirstAndProcessedInPlace) {
  PrismoraImageImpl& impl = Ready();
  const Image nv21 = BlockFrame(kSize, kSize);
  Image rgba;
  ASSERT_EQ(ImageUtils::convertToRGBA(nv21, rgba), 0);
  BufferHolder src;
  BufferHolder dst;
  Fill(src, 0, rgba);
  Fill(dst, 2, Image(kSize, kSize, Image::kImageFormat_NV21, 1));
  FaceFeatures faces;
  ASSERT_EQ(impl.RunCaptureImage(src.info.buffer, src.info.desc, kTextureType_RGBA, dst.info.buffer,
                                 dst.info.desc, kTextureType_NV12, 1, &faces, nullptr),
            0);
  Image back = Read(dst, 2, Image::kImageFormat_RGBA);
  EXPECT_LE(MaxDifference(rgba, back), 4);
}

TEST_F(PrismoraImageRunTest, FailingCopyGivesNoFallback) {
  PrismoraImageImpl& impl = Ready();
  lvtest::LogCapture log;
  BufferHolder src;
  BufferHolder dst;
  Fill(src, 1, BlockFrame(kSize, kSize));
  // The destination is 8 x 8 while the source is 16 x 16, and this pair ends with -3009. Unlike
  // the -3010 refusal no picture is delivered, and the value 9 must survive.
  Image small(8, 8, Image::kImageFormat_RGBA, 1);
  std::memset(small.plane0, 9, small.stride0 * 8);
  Fill(dst, 0, small);
  FaceFeatures faces;
  EXPECT_EQ(impl.RunCaptureImage(src.info.buffer, src.info.desc, kTextureType_NV21, dst.info.buffer,
                                 dst.info.desc, kTextureType_RGBA, 1, &faces, nullptr),
            -3009);
  EXPECT_TRUE(log.Contains("LucernovaErrorCode -3009!"));
  EXPECT_EQ(Read(dst, 0, Image::kImageFormat_RGBA).plane0[0], 9);
}

TEST_F(PrismoraImageRunTest, TextureFormWithAFailingBodyConvertsTheSource) {
  PrismoraImageImpl& impl = Ready();
  auto backend = InstallBackend();
  backend->processResult = false;
  EnableSpotless(impl, 0.5f);
  FaceFeatures faces;
  SetOneFace(faces, 142);
  std::vector<uint8_t> pixels(kSize * kSize * 4);
  // The pattern changes from byte to byte, for example byte 20 is 260 % 251 = 9, so swapped
  // channels or shifted rows would show up in the comparison.
  for (size_t i = 0; i < pixels.size(); ++i) pixels[i] = static_cast<uint8_t>((i * 13) % 251);
  GLuint textures[2] = {0, 0};
  glGenTextures(2, textures);
  for (GLuint t : textures) {
    glBindTexture(GL_TEXTURE_2D, t);
    // The second texture gets storage but no pixels. Whatever matches later must have come from
    // the capture call.
    glTexImage2D(GL_TEXTURE_2D, 0, GL_RGBA, kSize, kSize, 0, GL_RGBA, GL_UNSIGNED_BYTE,
                 t == textures[0] ? pixels.data() : nullptr);
    // There are no mipmap levels, and the default minifying filter expects them. Without this
    // setting the textures would be incomplete and sample as black.
    glTexParameteri(GL_TEXTURE_2D, GL_TEXTURE_MIN_FILTER, GL_NEAREST);
    glTexParameteri(GL_TEXTURE_2D, GL_TEXTURE_MAG_FILTER, GL_NEAREST);
  }
  EXPECT_EQ(impl.RunCaptureImage(textures[0], kTextureType_RGBA, textures[1], kTextureType_RGBA,
                                 kSize, kSize, 1, &faces, nullptr),
            -3000);
  ASSERT_EQ(backend->processCalls.size(), 1u);
  EXPECT_TRUE(backend->blackHeadCalls.empty());
  std::vector<uint8_t> read(pixels.size());
  GLuint fbo = 0;
  glGenFramebuffers(1, &fbo);
  glBindFramebuffer(GL_FRAMEBUFFER, fbo);
  // OpenGL ES has no call to read a texture directly, so the result is attached to a framebuffer
  // and read from there.
  glFramebufferTexture2D(GL_FRAMEBUFFER, GL_COLOR_ATTACHMENT0, GL_TEXTURE_2D, textures[1], 0);
  glReadPixels(0, 0, kSize, kSize, GL_RGBA, GL_UNSIGNED_BYTE, read.data());
  glBindFramebuffer(GL_FRAMEBUFFER, 0);
  glDeleteFramebuffers(1, &fbo);
  glDeleteTextures(2, textures);
  int worst = 0;
  for (size_t i = 0; i < read.size(); ++i) worst = std::max(worst, std::abs(read[i] - pixels[i]));
  EXPECT_LE(worst, 1);
}

TEST_F(PrismoraImageRunTest, FailingRemovalStopsTheImageFormWithItsInput) {
  PrismoraImageImpl& impl = Ready();
  lvtest::LogCapture log;
  auto backend = InstallBackend();
  backend->processResult = false;
  EnableSpotless(impl, 0.5f);
  // Black head removal is switched on with a strength as well, so the empty blackHeadCalls below
  // shows that the failure stopped the sequence, not that there was nothing left to do.
  impl.m_bBlackHeadEnable = true;
  impl.m_fBlackHeadDegree = 0.3f;
  FaceFeatures faces;
  SetOneFace(faces, 142);
  const Image src = BlockFrame(kSize, kSize);
  Image dst(kSize, kSize, Image::kImageFormat_NV21, 1);
  EXPECT_EQ(impl.RunCaptureImageAndroid(&src, &dst, &faces, nullptr), -3000);
  EXPECT_TRUE(log.Contains("]ManualSpotless Process error!"));
  EXPECT_TRUE(log.Contains("LucernovaErrorCode -3000!"));
  EXPECT_TRUE(backend->blackHeadCalls.empty());
  // An exact match: on failure the output is the unprocessed input, with no conversion loss.
  EXPECT_EQ(MaxDifference(src, dst), 0);
}

// ---- Spot removal and the cut mask.

TEST_F(PrismoraImageRunTest, IndiaMaskCutsTheEllipseOfTheEyeLine) {
  PrismoraImageImpl impl;
  LVAI::FaceListHandle list = LVAI::CreateFaceList();
  LVAI::SetFaceCount(list.get(), 1);
  // All landmarks except the four set below sit at (50, 50), well outside the expected ellipse, so
  // a wrong index would move the cut and fail the test.
  std::vector<float> points(2 * 142, 50.0f);
  auto put = [&points](int i, float x, float y) {
    points[2 * i] = x;
    points[2 * i + 1] = y;
  };
  put(4, 100, 100);
  put(5, 110, 100);
  put(13, 100, 130);
  put(14, 110, 130);
  LVAI::SetLandmarks(list.get(), 0, points.data(), 142);
  LVAI::SetPoseAngles(list.get(), 0, 0.0f, 0.0f, 0.0f);
  Image frame(200, 200, Image::kImageFormat_NV21, 1);
  Image mask(200, 200, Image::kImageFormat_GRAY, 1);
  for (int y = 0; y < 200; ++y) std::memset(mask.plane0 + y * mask.stride0, 255, 200);
  ASSERT_EQ(impl.GenerateIndiaMask(frame, mask, list.get(), 1.0f), 0);
  int cleared = 0;
  for (int y = 0; y < 200; ++y) {
    for (int x = 0; x < 200; ++x) {
      // The expected ellipse is centred at (105, 105) with half axes 10 and 15. Pixel (113, 105)
      // gives 0.64 and must be cleared, and (117, 105) gives 1.44 and must be kept. (116, 105)
      // gives 1.21 and falls in the band from 0.8 to 1.25, where rounding at the edge may go
      // either way.
      const double r = std::pow((x - 105) / 10.0, 2) + std::pow((y - 105) / 15.0, 2);
      const int value = mask.plane0[y * mask.stride0 + x];
      if (value == 0) ++cleared;
      if (r < 0.8) {
        EXPECT_EQ(value, 0) << x << "," << y;
      }
      if (r > 1.25) {
        EXPECT_EQ(value, 255) << x << "," << y;
      }
    }
  }
  // The area is about 471 pixels, so between 412 and 531 may be cleared. This bounds the edge band
  // that the per-pixel checks leave open.
  EXPECT_NEAR(cleared, M_PI * 10 * 15, 60);
}

TEST_F(PrismoraImageRunTest, UnknownLandmarkCountLeavesTheMaskUncut) {
  PrismoraImageImpl impl;
  lvtest::LogCapture log;
  auto backend = InstallBackend();
  EnableSpotless(impl, 0.5f);
  FaceFeatures faces;
  SetOneFace(faces, 106);
  LVAI::FaceFeaturesInternal* list = LVCore::FaceFeaturesImpl::Of(faces)->m_pInternal.get();
  Image frame(32, 32, Image::kImageFormat_NV21, 1);
  Image mask(32, 32, Image::kImageFormat_GRAY, 1);
  for (int y = 0; y < 32; ++y) std::memset(mask.plane0 + y * mask.stride0, 200, 32);
  // The direct call works on a clone, so the mask given to RunManualSpotless() below is still the
  // original.
  Image copy = mask.clone();
  EXPECT_EQ(impl.GenerateIndiaMask(frame, copy, list, 1.0f), -1);
  EXPECT_TRUE(log.Contains("faceLmk size is 106"));
  // A mask that cannot be cut is not an error for the removal: it returns 0 and the backend gets
  // the mask with its minimum still at 200.
  EXPECT_EQ(impl.RunManualSpotless(frame, mask, list), 0);
  ASSERT_EQ(backend->processCalls.size(), 1u);
  EXPECT_EQ(backend->processCalls[0].maskMin, 200);
  EXPECT_EQ(backend->processCalls[0].type, 1);
  EXPECT_FLOAT_EQ(backend->processCalls[0].strength, 0.5f);
  EXPECT_FALSE(backend->processCalls[0].bigLayout);
}

TEST_F(PrismoraImageRunTest, NothingRunsWithoutStrengthAndNoWorkerIsJoined) {
  PrismoraImageImpl impl;
  auto backend = InstallBackend();
  impl.m_bManualSpotlessEnable = true;
  impl.m_bBlackHeadEnable = true;
  FaceFeatures faces;
  SetOneFace(faces, 142);
  std::atomic<bool> release{false};
  // The worker spins until the flag is set after the call under test. If the call joined workers
  // although there was nothing to do, the test would hang here instead of failing a check.
  impl.m_vecSkinSegWorkers.emplace_back([&release] {
    while (!release) std::this_thread::yield();
  });
  Image frame(32, 32, Image::kImageFormat_NV21, 1);
  Image mask;
  EXPECT_EQ(
      impl.RunManualSpotless(frame, mask, LVCore::FaceFeaturesImpl::Of(faces)->m_pInternal.get()),
      0);
  EXPECT_EQ(impl.m_vecSkinSegWorkers.size(), 1u);
  EXPECT_TRUE(backend->processCalls.empty());
  EXPECT_TRUE(backend->blackHeadCalls.empty());
  release = true;
  // The worker refers to the local flag, which is destroyed before `impl`, so it has to be
  // finished before the scope ends.
  impl.JoinSkinSegWorkers(false);
}

TEST_F(PrismoraImageRunTest, BlackHeadAloneRunsWithTypeTwoOnAnEmptyMask) {
  PrismoraImageImpl impl;
  auto backend = InstallBackend();
  impl.m_bBlackHeadEnable = true;
  impl.m_fBlackHeadDegree = 0.4f;
  FaceFeatures faces;
  SetOneFace(faces, 194);
  Image frame(32, 32, Image::kImageFormat_NV21, 1);
  // The mask stays empty on purpose: black head removal must run without one.
  Image mask;
  EXPECT_EQ(
      impl.RunManualSpotless(frame, mask, LVCore::FaceFeaturesImpl::Of(faces)->m_pInternal.get()),
      0);
  EXPECT_TRUE(backend->processCalls.empty());
  ASSERT_EQ(backend->blackHeadCalls.size(), 1u);
  EXPECT_EQ(backend->blackHeadCalls[0].type, 2);
  EXPECT_FLOAT_EQ(backend->blackHeadCalls[0].strength, 0.4f);
  EXPECT_TRUE(backend->blackHeadCalls[0].bigLayout);
}

TEST_F(PrismoraImageRunTest, FrontEndRefusesAFrameThatIsNotNv12OrNv21) {
  lvtest::LogCapture log;
  LVAI::Image frame = LVAI::Image::Wrap(8, 8, LVAI::RGBA, 1, nullptr, 0);
  Image rgba(8, 8, Image::kImageFormat_RGBA, 1);
  ASSERT_EQ(rgba.toFaceAnalysisImage(frame), 0);
  LVAI::Image mask;
  // The strength is a valid-looking 0.25, and the missing "fDegree" message shows that the call
  // returned at the format check.
  EXPECT_FALSE(ManualSpotless::Process(frame, mask, nullptr, false, SpotlessDegree{}, 1, 0.25f));
  // The format is refused before the strength is looked at.
  EXPECT_FALSE(log.Contains("fDegree"));
  EXPECT_TRUE(log.Contains("Image Format 1025 is not supported"));
  Image nv21(8, 8, Image::kImageFormat_NV21, 1);
  ASSERT_EQ(nv21.toFaceAnalysisImage(frame), 0);
  EXPECT_TRUE(
      ManualSpotless::ProcessBlackHead(frame, mask, nullptr, false, SpotlessDegree{}, 2, 0.25f));
}

// ---- Skin workers.

TEST_F(PrismoraImageRunTest, SkinWorkersFollowTheSwitchAndTheNetwork) {
  struct Case {
    bool innerSkin;
    bool fakeNetwork;
    int runs;
  };
  // The first row has a network but the switch is off, the second has the switch but no fake
  // installed, and the third has both. Two captures follow per row, so the last expects two runs.
  const std::vector<Case> cases = {{false, true, 0}, {true, false, 0}, {true, true, 2}};
  ASSERT_FALSE(cases.empty());
  for (const Case& c : cases) {
    PrismoraImageImpl& impl = Make();
    impl.SetUseInnerSkinDetect(c.innerSkin);
    ASSERT_EQ(impl.Initialize(), 0);
    auto network = std::make_shared<FakeSkinNetwork>();
    // Installed after Initialize(), so that the fake is in place for the captures whatever
    // initialisation set up.
    if (c.fakeNetwork) impl.m_pSkinSegNet = network;
    const Image src = BlockFrame(kSize, kSize);
    Image dst(kSize, kSize, Image::kImageFormat_NV21, 1);
    FaceFeatures faces;
    ASSERT_EQ(impl.RunCaptureImageAndroid(&src, &dst, &faces, nullptr), 0);
    ASSERT_EQ(impl.RunCaptureImageAndroid(&src, &dst, &faces, nullptr), 0);
    EXPECT_EQ(network->runs, c.runs) << c.innerSkin << c.fakeNetwork;
    // No worker may be left once the capture has returned, so the masks below can be read without
    // a race.
    EXPECT_TRUE(impl.m_vecSkinSegWorkers.empty());
    if (c.runs > 0) {
      ASSERT_FALSE(impl.m_imgSkinMaskForEffects.empty());
      // The value 20 belongs to the second run. A mask kept from the first capture would show 10.
      EXPECT_EQ(impl.m_imgSkinMask.plane0[0], 20);
      EXPECT_EQ(impl.m_imgSkinMaskForEffects.plane0[0], 20);
      EXPECT_EQ(impl.m_imgSkinMaskForEffects.width, 8);
    } else if (c.innerSkin) {
      EXPECT_TRUE(impl.m_imgSkinMask.empty());
      EXPECT_TRUE(impl.m_imgSkinMaskForEffects.empty());
    }
  }
}

TEST_F(PrismoraImageRunTest, PreStartedCaptureHandsItsOwnMaskToSpotRemoval) {
  PrismoraImageImpl& impl = Make();
  impl.SetUseInnerSkinDetect(true);
  ASSERT_EQ(impl.Initialize(), 0);
  auto network = std::make_shared<FakeSkinNetwork>();
  impl.m_pSkinSegNet = network;
  auto backend = InstallBackend();
  EnableSpotless(impl, 0.5f);
  FaceFeatures faces;
  // With 106 landmarks the mask is not cut, so its minimum is exactly the value the network wrote.
  // A cut would put zeros in it and hide which run it came from.
  SetOneFace(faces, 106);
  const Image src = BlockFrame(kSize, kSize);
  Image dst(kSize, kSize, Image::kImageFormat_NV21, 1);
  for (int capture = 1; capture <= 2; ++capture) {
    impl.PreStartSkinSegmentation(src);
    ASSERT_EQ(impl.RunCaptureImageAndroid(&src, &dst, &faces, nullptr), 0);
    // One run per capture means that the pre-started result was used and the body did not segment
    // again.
    EXPECT_EQ(network->runs, capture);
    ASSERT_EQ(backend->processCalls.size(), static_cast<size_t>(capture));
    // The minimum of 10, then 20, shows that removal waited for this capture's mask instead of
    // using the previous one.
    EXPECT_EQ(backend->processCalls.back().maskMin, 10 * capture);
    EXPECT_FALSE(impl.m_bSkinSegPreStarted);
  }
  // Without a pre-start the body segments its own frame again.
  ASSERT_EQ(impl.RunCaptureImageAndroid(&src, &dst, &faces, nullptr), 0);
  EXPECT_EQ(network->runs, 3);
}

TEST_F(PrismoraImageRunTest, LensCorrectionNeedsFlag238AndLeavesTheOtherCellsActive) {
  PrismoraImageImpl& impl = Ready();
  WriteFile(
      "ldc_cells.json",
      R"({"Effects": [{"EffectName": "NONE", "DegreeParam": {"ParamFlag": 239, "Default": 0}}]})");
  WriteFile(
      "ldc.json",
      R"({"Type": "Effect", "Lucernova": [{"Index": 80, "ConfigurePath": "ldc_cells.json"}]})");
  // Both files are written before loading, because the outer one names the cell file. The new
  // cells are expected in the map after the refresh.
  ASSERT_EQ(impl.LoadEffectConfig(80, Path("ldc.json").c_str()), 0);
  impl.RefreshEffectConfig();
  ASSERT_EQ(impl.m_mapEffectConfig.count(80), 1u);
  // Without cells the loop at the end would check nothing and the test would pass for the wrong
  // reason.
  ASSERT_FALSE(impl.m_mapEffectConfig.at(80).vecEffectData.empty());
  EXPECT_FALSE(impl.IsLdcActive());
  // The cell itself is bound to flag 239, yet the correction becomes active through 238, set here
  // directly in the parameter map.
  impl.m_mapParameter[238] = 1.0f;
  EXPECT_TRUE(impl.IsLdcActive());
  const Image src = BlockFrame(kSize, kSize);
  Image dst(kSize, kSize, Image::kImageFormat_NV21, 1);
  FaceFeatures faces;
  ASSERT_EQ(impl.RunCaptureImageAndroid(&src, &dst, &faces, nullptr), 0);
  EXPECT_LE(MaxDifference(src, dst), 3);
  const std::vector<EffectEngine::EffectData*>& active =
      impl.m_pEffectEngine->GetActiveEffectData();
  for (EffectEngine::EffectData* data : impl.m_mapEffectConfig.at(80).vecEffectData) {
    EXPECT_EQ(std::find(active.begin(), active.end(), data), active.end());
  }
  // The first half of the check would hold for an empty list as well; this line makes sure that
  // the remaining effects are still active.
  EXPECT_FALSE(active.empty());
}

}  // namespace
}  // namespace Lucernova
