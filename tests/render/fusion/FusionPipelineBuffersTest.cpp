// The pipeline's buffer pool, texture caches and conversion tasks on the surfaceless context,
// at small sizes: pool reuse and give-up, one cached texture per buffer, the input tasks'
// orientation and crop, the output tasks' pass-through and missing-frame paths, and the
// staging format of an image destination. References are computed on the CPU.

#include <GLES3/gl32.h>
#include <android/log.h>
#include <gtest/gtest.h>

#include <array>
#include <atomic>
#include <cstdint>
#include <cstdlib>
#include <cstring>
#include <functional>
#include <future>
#include <memory>
#include <string>
#include <thread>
#include <vector>

#include "Lucernova/EGLEnv.h"
#include "Lucernova/ImageUtils.h"
#include "core/HardwareBufferUtils.h"
#include "lv_platform/HardwareBufferTest.h"
#include "render/common/RendererShared.h"
#include "render/fusion/FusionPipelineBuffers.h"
#include "render/gl/FormatConverter.h"
#include "support/GLTestEnvironment.h"
#include "support/LogCapture.h"

namespace Lucernova {
namespace {

using Pixel = std::array<uint8_t, 4>;
using PixelFn = std::function<Pixel(uint32_t, uint32_t)>;

// RGBA rows of a buffer, tightly packed.
struct Picture {
  uint32_t width = 0;
  uint32_t height = 0;
  std::vector<uint8_t> rgba;
  Pixel At(uint32_t x, uint32_t y) const {
    const size_t i = (static_cast<size_t>(y) * width + x) * 4;
    return {rgba[i], rgba[i + 1], rgba[i + 2], rgba[i + 3]};
  }
};

// Writes fn's colour to each pixel through a CPU mapping. desc.stride counts pixels and may exceed
// the width, so the offset uses it: with stride 16, pixel (3, 2) sits at byte (2 * 16 + 3) * 4 =
// 140. A failed lock records a failure and leaves only this helper; the calling test goes on.
void FillRgba(AHardwareBuffer* buffer, const PixelFn& fn) {
  AHardwareBuffer_Desc desc{};
  AHardwareBuffer_describe(buffer, &desc);
  void* data = nullptr;
  ASSERT_EQ(AHardwareBuffer_lock(buffer, AHARDWAREBUFFER_USAGE_CPU_WRITE_OFTEN, -1, nullptr, &data),
            0);
  for (uint32_t y = 0; y < desc.height; ++y) {
    for (uint32_t x = 0; x < desc.width; ++x) {
      const Pixel p = fn(x, y);
      std::memcpy(static_cast<uint8_t*>(data) + (static_cast<size_t>(y) * desc.stride + x) * 4,
                  p.data(), 4);
    }
  }
  AHardwareBuffer_unlock(buffer, nullptr);
}

// Copies row by row to drop the padding between the buffer's stride and its width. If the lock
// fails, the picture keeps its size with zero bytes, so a comparison with an opaque picture then
// reports 255.
Picture ReadRgba(AHardwareBuffer* buffer) {
  AHardwareBuffer_Desc desc{};
  AHardwareBuffer_describe(buffer, &desc);
  Picture picture{desc.width, desc.height, {}};
  picture.rgba.resize(static_cast<size_t>(desc.width) * desc.height * 4);
  void* data = nullptr;
  if (AHardwareBuffer_lock(buffer, AHARDWAREBUFFER_USAGE_CPU_READ_OFTEN, -1, nullptr, &data) != 0) {
    return picture;
  }
  for (uint32_t y = 0; y < desc.height; ++y) {
    std::memcpy(picture.rgba.data() + static_cast<size_t>(y) * desc.width * 4,
                static_cast<uint8_t*>(data) + static_cast<size_t>(y) * desc.stride * 4,
                static_cast<size_t>(desc.width) * 4);
  }
  AHardwareBuffer_unlock(buffer, nullptr);
  return picture;
}

Picture FromFn(uint32_t width, uint32_t height, const PixelFn& fn) {
  Picture picture{width, height, {}};
  for (uint32_t y = 0; y < height; ++y) {
    for (uint32_t x = 0; x < width; ++x) {
      const Pixel p = fn(x, y);
      picture.rgba.insert(picture.rgba.end(), p.begin(), p.end());
    }
  }
  return picture;
}

// Largest difference of any channel; 255 when the sizes differ.
int MaxDifference(const Picture& a, const Picture& b) {
  if (a.width != b.width || a.height != b.height || a.rgba.size() != b.rgba.size()) return 255;
  int worst = 0;
  for (size_t i = 0; i < a.rgba.size(); ++i)
    worst = std::max(worst, std::abs(a.rgba[i] - b.rgba[i]));
  return worst;
}

// Distinct values in every pixel of a small picture.
Pixel Ramp(uint32_t x, uint32_t y) {
  // Red follows x alone and green y alone, so a turn, mirror or shift changes the pixels. Red fits
  // a byte up to x = 18 (10 + 18 * 13 = 244) and green up to y = 8 (20 + 8 * 29 = 252); the
  // largest picture here, 16 x 8, reaches 205 and 223.
  return {static_cast<uint8_t>(10 + x * 13), static_cast<uint8_t>(20 + y * 29),
          static_cast<uint8_t>((x * 7 + y * 11) % 256), 255};
}

std::unique_ptr<UMABuffer> NewPipelineBuffer(int width, int height, int type = 0) {
  auto buffer = std::make_unique<UMABuffer>();
  if (buffer->reshape(width, height, type) != 0) return nullptr;
  return buffer;
}

// Blocks until the task has set its value, so a task that returns without setting the promise
// would hang the test. get_future works once per promise; a second call throws.
int Result(std::promise<int>& promise) { return promise.get_future().get(); }

// Compares the whole text and the priority, so a longer line that merely contains the text isn't
// counted, and a test can demand exactly one line.
int CountText(const lvtest::LogCapture& log, const std::string& text, int priority) {
  int count = 0;
  for (const lvtest::LogEntry& e : log.Entries()) count += e.text == text && e.priority == priority;
  return count;
}

// Holds what a task context refers to. The converter is set up once and shared by the suite, while
// pool, texture cache, frame counter and environment are new for each test, as gtest makes a
// fixture object per test.
class FusionPipelineBuffersTest : public lvtest::GLTest {
 protected:
  static void SetUpTestSuite() {
    // Suite setup runs before any test's SetUp, so the context has to be made current here for the
    // converter to initialise.
    lvtest::GLTestEnvironment::Get().MakeCurrent();
    s_converter = new std::unique_ptr<FormatConverter>(std::make_unique<FormatConverter>());
    (*s_converter)->SetSourceFallback(true);
    lvtest::LogCapture quiet;
    (*s_converter)->Initialize();
  }
  static void TearDownTestSuite() {
    // The converter is released with the context current, since GL deletes act on the current
    // context.
    lvtest::GLTestEnvironment::Get().MakeCurrent();
    delete s_converter;
    s_converter = nullptr;
  }
  void TearDown() override {
    ClearCachedTextures(m_inputCache);
    lvtest::GLTest::TearDown();
  }

  FusionTaskContext Context() {
    // The context refers to the fixture's members, so what a task does to the pool or cache is
    // visible in them afterwards, and a change such as m_frameCount = 0 reaches the next call.
    return FusionTaskContext{m_pool,      m_inputCache, *s_converter, m_frameCount,
                             m_bUseInner, m_pEnv,       m_nDepth};
  }
  size_t FreeCount() { return m_pool.m_listFree.size(); }

  static std::unique_ptr<FormatConverter>* s_converter;
  UMABufferPool m_pool;
  UMATextureCache m_inputCache;
  // Starts at 1, as if a frame had been drawn; with 0 the output tasks pass the source through.
  std::atomic<int32_t> m_frameCount{1};
  bool m_bUseInner = false;
  std::unique_ptr<EGLEnv> m_pEnv;
  // Nesting depth of the inner context scopes; back at 0 once they have been left.
  int32_t m_nDepth = 0;
};

std::unique_ptr<FormatConverter>* FusionPipelineBuffersTest::s_converter = nullptr;

TEST_F(FusionPipelineBuffersTest, AFreeBufferOfTheShapeServesOneRequestTheNextMakesANewOne) {
  GiveBackUMABuffer(m_pool, NewPipelineBuffer(1920, 1080));
  UMABuffer* free = m_pool.m_listFree.front().get();
  std::unique_ptr<UMABuffer> spare;

  std::unique_ptr<UMABuffer> first = AcquireUMABuffer(m_pool, 1920, 1080, 0, &spare);
  EXPECT_EQ(first.get(), free);
  EXPECT_EQ(spare, nullptr);
  // first is still held, so the pool is empty, and its buffer can't be freed and have its address
  // reused, which makes the pointer comparison meaningful.
  std::unique_ptr<UMABuffer> second = AcquireUMABuffer(m_pool, 1920, 1080, 0, &spare);
  ASSERT_NE(second, nullptr);
  EXPECT_NE(second.get(), free);
  EXPECT_EQ(second->GetWidth(), 1920);
  EXPECT_EQ(spare, nullptr) << "nothing is given up";
  EXPECT_EQ(FreeCount(), 0u);
}

TEST_F(FusionPipelineBuffersTest, AnotherShapeGivesUpTheNewestFreeBufferAndMakesANewOne) {
  GiveBackUMABuffer(m_pool, NewPipelineBuffer(1920, 1080));
  GiveBackUMABuffer(m_pool, NewPipelineBuffer(1920, 1080));
  UMABuffer* oldest = m_pool.m_listFree.front().get();
  // Buffers are given back at the end of the list, so front is the oldest and back the newest.
  UMABuffer* newest = m_pool.m_listFree.back().get();

  std::unique_ptr<UMABuffer> spare;
  std::unique_ptr<UMABuffer> small = AcquireUMABuffer(m_pool, 1280, 720, 0, &spare);
  ASSERT_NE(small, nullptr);
  EXPECT_EQ(small->GetWidth(), 1280);
  EXPECT_EQ(small->GetHeight(), 720);
  EXPECT_EQ(spare.get(), newest);
  ASSERT_EQ(FreeCount(), 1u);
  EXPECT_EQ(m_pool.m_listFree.front().get(), oldest) << "one buffer a request";

  // With a null spare the given-up buffer has no new owner: one buffer is destroyed and one is
  // made, so the live count stays level.
  const int live = lv_platform::LiveHardwareBufferCount();
  std::unique_ptr<UMABuffer> other = AcquireUMABuffer(m_pool, 640, 480, 0, nullptr);
  ASSERT_NE(other, nullptr);
  EXPECT_EQ(FreeCount(), 0u);
  EXPECT_EQ(lv_platform::LiveHardwareBufferCount(), live) << "the given-up buffer is destroyed";
}

TEST_F(FusionPipelineBuffersTest, TheOldestExactMatchIsHandedOut) {
  GiveBackUMABuffer(m_pool, NewPipelineBuffer(8, 8));
  // The middle entry differs only in its type, so the second request shows that the type is part
  // of the match: it takes this one and leaves the third.
  GiveBackUMABuffer(m_pool, NewPipelineBuffer(8, 8, 2));
  GiveBackUMABuffer(m_pool, NewPipelineBuffer(8, 8));
  UMABuffer* oldest = m_pool.m_listFree.front().get();
  std::unique_ptr<UMABuffer> taken = AcquireUMABuffer(m_pool, 8, 8, 0, nullptr);
  EXPECT_EQ(taken.get(), oldest);
  std::unique_ptr<UMABuffer> yuv = AcquireUMABuffer(m_pool, 8, 8, 2, nullptr);
  EXPECT_EQ(yuv->GetTextureType(), 2);
  EXPECT_EQ(FreeCount(), 1u);
}

TEST_F(FusionPipelineBuffersTest, APooledBufferGetsItsCachedTextureOnceAndKeepsIt) {
  std::unique_ptr<UMABuffer> buffer = NewPipelineBuffer(8, 4);
  std::unique_ptr<UMABuffer> texture = AcquireCachedTexture(m_inputCache, *buffer);
  ASSERT_NE(texture, nullptr);
  const uint32_t name = texture->GetTextureName();
  ASSERT_NE(name, 0u);
  EXPECT_EQ(texture->GetHardwareBuffer(), buffer->GetHardwareBuffer());
  GLint filter = 0;
  glBindTexture(GL_TEXTURE_2D, name);
  glGetTexParameteriv(GL_TEXTURE_2D, GL_TEXTURE_MIN_FILTER, &filter);
  EXPECT_EQ(filter, GL_LINEAR);
  UMABuffer* wrapper = texture.get();

  // Recycling files the wrapper under its hardware buffer, and acquiring takes it out again, so a
  // texture in use is owned by its user and not by the map.
  RecycleCachedTexture(m_inputCache, std::move(texture));
  ASSERT_EQ(m_inputCache.m_mapTextures.size(), 1u);
  std::unique_ptr<UMABuffer> again = AcquireCachedTexture(m_inputCache, *buffer);
  EXPECT_EQ(again.get(), wrapper);
  EXPECT_EQ(again->GetTextureName(), name);
  EXPECT_TRUE(m_inputCache.m_mapTextures.empty()) << "taken out while in use";

  // A second wrapper of the same buffer is not cached twice.
  std::unique_ptr<UMABuffer> other = AcquireCachedTexture(m_inputCache, *buffer);
  EXPECT_NE(other->GetTextureName(), name);
  // Order matters: the first wrapper returned keeps the entry, the second finds it taken and isn't
  // stored, so the surviving name is that of again.
  RecycleCachedTexture(m_inputCache, std::move(again));
  RecycleCachedTexture(m_inputCache, std::move(other));
  ASSERT_EQ(m_inputCache.m_mapTextures.size(), 1u);
  EXPECT_EQ(m_inputCache.m_mapTextures.begin()->second->GetTextureName(), name);

  RemoveCachedTexture(m_inputCache, *buffer);
  EXPECT_TRUE(m_inputCache.m_mapTextures.empty());
}

TEST_F(FusionPipelineBuffersTest, AFailedAllocationLeavesNoPendingBufferAndIsLogged) {
  LVCore::HardwareBufferInfo source = LVCore::createAHardwareBuffer(0, 8, 8);
  ASSERT_NE(source.buffer, nullptr);
  // Only the description is spoilt; the buffer stays valid, so the failure comes from allocating a
  // frame of width 0.
  AHardwareBuffer_Desc empty = source.desc;
  empty.width = 0;
  for (int form = 0; form < 2; ++form) {
    SCOPED_TRACE(form == 0 ? "hardware buffer" : "texture");
    lvtest::LogCapture log;
    std::promise<int> result;
    // Starts with a real buffer so that the null check proves the task cleared it.
    std::unique_ptr<UMABuffer> pending = NewPipelineBuffer(4, 4);
    std::unique_ptr<UMABuffer> spare;
    if (form == 0) {
      task_input_fun(Context(), result, pending, spare, source.buffer, empty, 0, 1);
    } else {
      task_input_fun(Context(), result, pending, spare, 1u, 0, 8, 0, 1);
    }
    EXPECT_EQ(Result(result), -1);
    EXPECT_EQ(pending, nullptr);
    EXPECT_EQ(CountText(log, "task_input_fun umabuffer empty", ANDROID_LOG_ERROR), 1);
  }
  AHardwareBuffer_release(source.buffer);
}

TEST_F(FusionPipelineBuffersTest, OrientationSixIsTurnedUprightAndBackIntoTheDestination) {
  LVCore::HardwareBufferInfo source = LVCore::createAHardwareBuffer(0, 16, 8);
  ASSERT_NE(source.buffer, nullptr);
  FillRgba(source.buffer, Ramp);

  std::promise<int> input;
  std::unique_ptr<UMABuffer> pending;
  std::unique_ptr<UMABuffer> spare;
  // Orientation 6 means a quarter turn, so the 16 x 8 source yields an 8 x 16 frame.
  task_input_fun(Context(), input, pending, spare, source.buffer, source.desc, 0, 6);
  ASSERT_EQ(Result(input), 0);
  ASSERT_NE(pending, nullptr);
  EXPECT_EQ(pending->GetWidth(), 8);
  EXPECT_EQ(pending->GetHeight(), 16);

  // The upright frame as the CPU turns it.
  Picture original = ReadRgba(source.buffer);
  Image turned;
  ASSERT_EQ(ImageUtils::rotate(Image::create_rgba(16, 8, original.rgba.data(), 6), turned, 1), 0);
  ASSERT_EQ(turned.width, 8);
  Picture expected{8, 16, {}};
  for (int y = 0; y < 16; ++y) {
    expected.rgba.insert(expected.rgba.end(), turned.plane0 + y * turned.stride0,
                         turned.plane0 + y * turned.stride0 + 8 * 4);
  }
  EXPECT_LE(MaxDifference(ReadRgba(pending->GetHardwareBuffer()), expected), 1);

  LVCore::HardwareBufferInfo destination = LVCore::createAHardwareBuffer(0, 16, 8);
  // The upright buffer is passed on unchanged as the finished output, so the output task has only
  // to undo the turn, and the destination must match the original source.
  FinishedFrame frame;
  frame.pOutput = std::move(pending);
  frame.nOrientation = 6;
  std::promise<int> output;
  TaskOutputAhbToAhbGpu(Context(), output, frame, source.buffer, source.desc, 0, destination.buffer,
                        destination.desc, 0, 6);
  EXPECT_EQ(Result(output), 0);
  EXPECT_LE(MaxDifference(ReadRgba(destination.buffer), original), 1);
  EXPECT_EQ(FreeCount(), 1u) << "the output buffer goes back to the pool";
  AHardwareBuffer_release(source.buffer);
  AHardwareBuffer_release(destination.buffer);
}

TEST_F(FusionPipelineBuffersTest, ColumnsBeyondTheDescribedWidthNeverReachTheFrame) {
  LVCore::HardwareBufferInfo source = LVCore::createAHardwareBuffer(0, 24, 8);
  ASSERT_NE(source.buffer, nullptr);
  // Columns 16 to 23 are pure red. Bleeding would show: averaging column 15 (red 205) with column
  // 16 (red 255) gives 230, far beyond the tolerance of 1.
  FillRgba(source.buffer, [](uint32_t x, uint32_t y) {
    return x < 16 ? Ramp(x, y) : Pixel{255, 0, 0, 255};
  });
  // The copied description says 16 while the buffer keeps its 24 columns, so sampling across the
  // full texture would squeeze red into the frame.
  AHardwareBuffer_Desc described = source.desc;
  described.width = 16;

  std::promise<int> input;
  std::unique_ptr<UMABuffer> pending;
  std::unique_ptr<UMABuffer> spare;
  task_input_fun(Context(), input, pending, spare, source.buffer, described, 0, 1);
  ASSERT_EQ(Result(input), 0);
  ASSERT_NE(pending, nullptr);
  EXPECT_EQ(pending->GetWidth(), 16);
  EXPECT_LE(MaxDifference(ReadRgba(pending->GetHardwareBuffer()), FromFn(16, 8, Ramp)), 1);
  AHardwareBuffer_release(source.buffer);
}

TEST_F(FusionPipelineBuffersTest, ABgraImageDestinationGoesThroughAnNv12StagingBuffer) {
  // Blocks of 2 x 2, so that the 4:2:0 staging keeps every colour.
  auto blocks = [](uint32_t x, uint32_t y) {
    // Over 16 x 8 red runs from 60 to 200, green from 90 to 165, and blue cycles through 120, 140
    // and 160, clear of the ends where clamping could hide an error.
    return Pixel{static_cast<uint8_t>(60 + (x / 2) * 20), static_cast<uint8_t>(90 + (y / 2) * 25),
                 static_cast<uint8_t>(120 + ((x / 2 + y / 2) % 3) * 20), 255};
  };
  FinishedFrame frame;
  frame.pOutput = NewPipelineBuffer(16, 8);
  ASSERT_NE(frame.pOutput, nullptr);
  FillRgba(frame.pOutput->GetHardwareBuffer(), blocks);
  Image source(16, 8, Image::kImageFormat_BGRA, 1);
  Image destination(16, 8, Image::kImageFormat_BGRA, 1);

  // Forgets earlier allocations; pOutput already exists, so the last request seen below is one
  // that the task made.
  lv_platform::ResetHardwareBufferTestState();
  std::promise<int> output;
  TaskOutputAhbToImageGpu(Context(), output, frame, source, destination);
  ASSERT_EQ(Result(output), 0);
  AHardwareBuffer_Desc staging{};
  ASSERT_TRUE(lv_platform::LastHardwareBufferAllocateRequest(&staging));
  EXPECT_EQ(staging.format, static_cast<uint32_t>(AHARDWAREBUFFER_FORMAT_Y8Cb8Cr8_420));
  EXPECT_EQ(staging.width, 16u);

  ASSERT_EQ(destination.format, Image::kImageFormat_BGRA);
  int worst = 0;
  for (uint32_t y = 0; y < 8; ++y) {
    for (uint32_t x = 0; x < 16; ++x) {
      const uint8_t* bgra = destination.plane0 + y * destination.stride0 + x * 4;
      const Pixel want = blocks(x, y);
      worst = std::max({worst, std::abs(bgra[0] - want[2]), std::abs(bgra[1] - want[1]),
                        std::abs(bgra[2] - want[0])});
    }
  }
  // Wider than the 1 used elsewhere, because the way through YUV and back rounds more than once.
  EXPECT_LE(worst, 4);
  EXPECT_EQ(FreeCount(), 1u);
}

// One output form, run on a source of Ramp and a black destination, with what the
// destination then holds read back as RGBA.
struct OutputForm {
  const char* name;
  const char* missingMessage;
  // Returns the task's result and fills the picture even when the task reports -1, so tests can
  // look at the destination after a failure.
  std::function<int(const FusionTaskContext&, FinishedFrame&, Picture&)> run;
};

std::vector<OutputForm> OutputForms() {
  // constexpr, so the lambdas can use them without capturing.
  constexpr int kW = 8;
  constexpr int kH = 4;
  std::vector<OutputForm> forms;
  forms.push_back({"image", "image_finish is null",
                   [](const FusionTaskContext& ctx, FinishedFrame& frame, Picture& out) {
                     Picture ramp = FromFn(kW, kH, Ramp);
                     Image source = Image::create_rgba(kW, kH, ramp.rgba.data(), 1);
                     Image destination(kW, kH, Image::kImageFormat_RGBA, 1);
                     std::promise<int> result;
                     TaskOutputAhbToImageGpu(ctx, result, frame, source, destination);
                     out = Picture{kW, kH, {}};
                     for (int y = 0; y < kH; ++y) {
                       out.rgba.insert(out.rgba.end(), destination.plane0 + y * destination.stride0,
                                       destination.plane0 + y * destination.stride0 + kW * 4);
                     }
                     return result.get_future().get();
                   }});
  forms.push_back({"texture", "hardwareBuffer_finish is null",
                   [](const FusionTaskContext& ctx, FinishedFrame& frame, Picture& out) {
                     std::unique_ptr<UMABuffer> source = NewPipelineBuffer(kW, kH);
                     std::unique_ptr<UMABuffer> destination = NewPipelineBuffer(kW, kH);
                     FillRgba(source->GetHardwareBuffer(), Ramp);
                     std::promise<int> result;
                     // Both textures lie over hardware buffers, so what is drawn into the
                     // destination texture can be read through its buffer afterwards.
                     TaskOutputAhbToTextureGpu(
                         ctx, result, frame, source->CreateGLTexture(GL_NEAREST), 0,
                         destination->CreateGLTexture(GL_NEAREST), 0, kW, kH, 1);
                     const int value = result.get_future().get();
                     out = ReadRgba(destination->GetHardwareBuffer());
                     return value;
                   }});
  forms.push_back({"hardware buffer", "hardwareBuffer_finish is null",
                   [](const FusionTaskContext& ctx, FinishedFrame& frame, Picture& out) {
                     LVCore::HardwareBufferInfo source = LVCore::createAHardwareBuffer(0, kW, kH);
                     LVCore::HardwareBufferInfo destination =
                         LVCore::createAHardwareBuffer(0, kW, kH);
                     FillRgba(source.buffer, Ramp);
                     std::promise<int> result;
                     TaskOutputAhbToAhbGpu(ctx, result, frame, source.buffer, source.desc, 0,
                                           destination.buffer, destination.desc, 0, 1);
                     const int value = result.get_future().get();
                     out = ReadRgba(destination.buffer);
                     AHardwareBuffer_release(source.buffer);
                     AHardwareBuffer_release(destination.buffer);
                     return value;
                   }});
  return forms;
}

TEST_F(FusionPipelineBuffersTest, BeforeTheFirstDrawnFrameEveryOutputFormPassesTheSourceThrough) {
  const std::vector<OutputForm> forms = OutputForms();
  ASSERT_FALSE(forms.empty());
  // The finished frame is as empty as in the next test; the counter at 0 alone turns the missing
  // output from an error into a plain copy of the source.
  m_frameCount = 0;
  for (const OutputForm& form : forms) {
    SCOPED_TRACE(form.name);
    FinishedFrame frame;
    Picture out;
    EXPECT_EQ(form.run(Context(), frame, out), 0);
    EXPECT_LE(MaxDifference(out, FromFn(8, 4, Ramp)), 1);
  }
}

TEST_F(FusionPipelineBuffersTest, AFrameWithoutOutputBufferIsLoggedAndGivesTheSource) {
  const std::vector<OutputForm> forms = OutputForms();
  ASSERT_FALSE(forms.empty());
  for (const OutputForm& form : forms) {
    SCOPED_TRACE(form.name);
    lvtest::LogCapture log;
    FinishedFrame frame;
    Picture out;
    // The task reports -1 and still fills the destination, so a caller that ignores the result
    // shows the undrawn source instead of black.
    EXPECT_EQ(form.run(Context(), frame, out), -1);
    EXPECT_EQ(CountText(log, form.missingMessage, ANDROID_LOG_ERROR), 1);
    EXPECT_LE(MaxDifference(out, FromFn(8, 4, Ramp)), 1);
  }
}

TEST_F(FusionPipelineBuffersTest, EveryOutputFormDrawsTheFrameAndDropsItsSparesInputTexture) {
  const std::vector<OutputForm> forms = OutputForms();
  ASSERT_FALSE(forms.empty());
  const PixelFn drawn = [](uint32_t x, uint32_t y) {
    // The colours differ from Ramp (at (0, 0) red is 200 against 10), so a form that passed the
    // source through would fail. Over 8 x 4 red falls to 137 and green rises to 150, inside a
    // byte.
    return Pixel{uint8_t(200 - x * 9), uint8_t(y * 50), 33, 255};
  };
  for (const OutputForm& form : forms) {
    SCOPED_TRACE(form.name);
    FinishedFrame frame;
    frame.pOutput = NewPipelineBuffer(8, 4);
    FillRgba(frame.pOutput->GetHardwareBuffer(), drawn);
    frame.pSpare = NewPipelineBuffer(8, 4);
    // Acquiring and recycling at once leaves an entry for the spare's buffer, which the output
    // task has to drop.
    RecycleCachedTexture(m_inputCache, AcquireCachedTexture(m_inputCache, *frame.pSpare));
    ASSERT_EQ(m_inputCache.m_mapTextures.count(frame.pSpare->GetHardwareBuffer()), 1u);
    // Kept as a map key alone and never dereferenced, because the spare may be gone once the task
    // has run.
    AHardwareBuffer* spareBuffer = frame.pSpare->GetHardwareBuffer();

    Picture out;
    EXPECT_EQ(form.run(Context(), frame, out), 0);
    EXPECT_LE(MaxDifference(out, FromFn(8, 4, drawn)), 1);
    EXPECT_EQ(m_inputCache.m_mapTextures.count(spareBuffer), 0u);
    EXPECT_EQ(frame.pOutput, nullptr);
    ClearCachedTextures(m_inputCache);
    m_pool.m_listFree.clear();
  }
}

TEST_F(FusionPipelineBuffersTest, AnImageInputIsStagedInThePoolAndTurnedUpright) {
  Picture ramp = FromFn(8, 4, Ramp);
  Image source = Image::create_rgba(8, 4, ramp.rgba.data(), 1);
  std::promise<int> result;
  std::unique_ptr<UMABuffer> pending;
  std::unique_ptr<UMABuffer> spare;
  TaskInputImageToAhbGpu(Context(), result, pending, spare, source);
  ASSERT_EQ(Result(result), 0);
  ASSERT_NE(pending, nullptr);
  EXPECT_LE(MaxDifference(ReadRgba(pending->GetHardwareBuffer()), ramp), 1);
  // pending holds the frame itself, so the one free buffer is the staging copy of the image.
  ASSERT_EQ(FreeCount(), 1u) << "the staging buffer goes back";
  EXPECT_EQ(m_pool.m_listFree.front()->GetTextureType(), 0);
}

TEST_F(FusionPipelineBuffersTest, WithTheInnerEnvironmentATaskDrawsInItAndLeavesNothingCurrent) {
  auto env = std::make_unique<EGLEnv>();
  ASSERT_TRUE(env->BeginRender(32, 32, 0x3101, nullptr));
  // An EGL context can be current on one thread at a time, so it is released here before the
  // worker takes it.
  ASSERT_TRUE(env->EglMakeCurrent_Pop());
  // Separate from the suite's converter, which was initialised in another context; this one is
  // initialised and destroyed inside the inner one.
  std::unique_ptr<FormatConverter> converter;
  LVCore::HardwareBufferInfo source = LVCore::createAHardwareBuffer(0, 8, 4);
  ASSERT_NE(source.buffer, nullptr);
  FillRgba(source.buffer, Ramp);

  // On a thread of its own, as the pool's worker: no context is current there.
  int result = -5;
  int32_t depthAfter = -1;
  bool currentAfter = true;
  std::unique_ptr<UMABuffer> pending;
  Picture drawn;
  std::thread worker([&] {
    bool inner = true;
    // The context refers to converter, which is still null here and is filled in the block below
    // before the task runs.
    FusionTaskContext ctx{m_pool, m_inputCache, converter, m_frameCount, inner, env, m_nDepth};
    {
      // The scope makes the environment current and releases it at the closing brace, so the task
      // starts with no context and must enter by itself.
      InnerContextScope scope(true, env.get(), m_nDepth);
      converter = std::make_unique<FormatConverter>();
      lvtest::LogCapture quiet;
      converter->Initialize();
    }
    std::promise<int> promise;
    std::unique_ptr<UMABuffer> spare;
    task_input_fun(ctx, promise, pending, spare, source.buffer, source.desc, 0, 1);
    result = promise.get_future().get();
    depthAfter = m_nDepth;
    currentAfter = eglGetCurrentContext() != EGL_NO_CONTEXT;
    {
      InnerContextScope scope(true, env.get(), m_nDepth);
      // Read while the context that drew it exists.
      if (pending) drawn = ReadRgba(pending->GetHardwareBuffer());
      // Textures and converter belong to the inner context, so they go while it is current; left
      // to TearDown, the cache would be cleared under another context.
      ClearCachedTextures(m_inputCache);
      converter.reset();
    }
    // The environment goes last, on the thread that used it, after the objects that live in its
    // context.
    env->EglMakeCurrent_Push();
    env.reset();
  });
  worker.join();
  EXPECT_EQ(result, 0);
  EXPECT_EQ(depthAfter, 0);
  EXPECT_FALSE(currentAfter) << "the scope was left";
  ASSERT_NE(pending, nullptr);
  EXPECT_LE(MaxDifference(drawn, FromFn(8, 4, Ramp)), 1);
  pending.reset();
  AHardwareBuffer_release(source.buffer);
}

}  // namespace
}  // namespace Lucernova
