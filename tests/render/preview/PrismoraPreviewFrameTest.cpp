// The preview frame road on the surfaceless context with the shipped resources (an identity
// effect): the texture, image and hardware-buffer forms give back their input, the working
// textures follow the upright size, the unsupported type pairs, the buffers and textures that
// are made again when a format or target changes, the standalone render thread, the dehaze
// curve and the every-third-frame counters, the effect-mode proposal, the frame information
// and the frame-time profile.

#define GL_GLEXT_PROTOTYPES

#include <android/hardware_buffer.h>
#include <android/log.h>
#include <gtest/gtest.h>
#include <pthread.h>
#include <stdlib.h>

#include <algorithm>
#include <cmath>
#include <cstdint>
#include <cstdio>
#include <cstring>
#include <filesystem>
#include <fstream>
#include <memory>
#include <stdexcept>
#include <string>
#include <vector>

#include "Lucernova/GLUtils.h"
#include "config/DebugConfig.h"
#include "core/HardwareBufferUtils.h"
#include "render/gl/GLTextureDesc.h"
#include "render/preview/PrismoraPreviewImpl.h"
#include "service/core/GlobalStateService.h"
#include "service/core/ServiceContext.h"
#include "service/core/ServiceEngineInterface.h"
#include "support/GLTestEnvironment.h"
#include "support/GLTextures.h"
#include "support/LogCapture.h"
#include "support/NeutralResources.h"

namespace Lucernova {
namespace {

// LV_RESOURCES_DIR has to be defined by the build as a string literal. The tests read this tree
// directly, and a test that needs other settings works on a copy under m_strRoot.
const std::string kResources = LV_RESOURCES_DIR;

// Counts log entries, not occurrences: an entry that holds the fragment twice adds one. A negative
// priority accepts entries of any level. Callers often start the fragment with "], " so that it
// matches the beginning of the message behind a bracketed prefix.
int CountText(const lvtest::LogCapture& log, const std::string& fragment, int priority = -1) {
  int count = 0;
  for (const lvtest::LogEntry& e : log.Entries()) {
    if (e.text.find(fragment) != std::string::npos && (priority < 0 || e.priority == priority)) {
      ++count;
    }
  }
  return count;
}

// A tightly packed NV21 frame.
struct Nv21Frame {
  // Width and height must be even, since one chroma pair covers 2 x 2 pixels. An 8 x 8 frame has
  // 64 luma bytes and 32 chroma bytes, four rows of four V, U pairs.
  int width = 0;
  int height = 0;
  std::vector<uint8_t> luma;
  std::vector<uint8_t> chroma;  // V, U pairs

  // The view points into the two vectors, and Buffer::Read relies on that to fill a frame through
  // it. The frame must therefore outlive the view, and the vectors must not be resized while the
  // view is in use.
  Image View() { return Image::create_nv21(width, height, luma.data(), chroma.data(), 1); }
};

// 2 x 2 blocks of one colour each, in a range whose RGB never clips.
Nv21Frame BlockFrame(int width, int height, uint32_t seed) {
  // The pattern depends only on the size and the seed, so a failing test sees the same pixels on
  // each run. Odd sizes are not handled: the loops below step over whole 2 x 2 blocks.
  Nv21Frame f;
  f.width = width;
  f.height = height;
  f.luma.resize(static_cast<size_t>(width) * height);
  f.chroma.resize(static_cast<size_t>(width) * height / 2);
  uint32_t state = seed;
  auto next = [&state] {
    // A linear congruential step that wraps modulo 2^32 by unsigned arithmetic. The top byte is
    // returned because the low bits of such a generator repeat with short periods.
    state = state * 1664525u + 1013904223u;
    return state >> 24;
  };
  for (int by = 0; by < height / 2; ++by) {
    for (int bx = 0; bx < width / 2; ++bx) {
      // Luma falls in 70..179 and each chroma value in 114..141, that is -14..+13 around the
      // neutral 128. The three calls stay in separate statements so that their order, and with it
      // the frame of a seed, is fixed.
      const uint8_t y = static_cast<uint8_t>(70 + next() % 110);
      const uint8_t v = static_cast<uint8_t>(114 + next() % 28);
      const uint8_t u = static_cast<uint8_t>(114 + next() % 28);
      // All four pixels share one luma value, so they also share one RGB colour. Averaging chroma
      // back to 4:2:0 then loses nothing but rounding, which is what lets the tests demand a
      // difference of at most 2.
      for (int dy = 0; dy < 2; ++dy) {
        for (int dx = 0; dx < 2; ++dx) f.luma[(by * 2 + dy) * width + bx * 2 + dx] = y;
      }
      // A chroma row covers two luma rows but is also width bytes long, hence by * width. For
      // width 8, by = 1 and bx = 2 the pair lies at bytes 12 and 13.
      f.chroma[by * width + bx * 2] = v;
      f.chroma[by * width + bx * 2 + 1] = u;
    }
  }
  return f;
}

// Every level 0..255 once, neutral chroma.
Nv21Frame RampFrame() {
  Nv21Frame f;
  // 16 x 16 gives exactly 256 pixels, so the index of a pixel is its level: result.luma[v] in the
  // dehaze test is what the draw made of level v.
  f.width = 16;
  f.height = 16;
  f.luma.resize(256);
  for (int i = 0; i < 256; ++i) f.luma[i] = static_cast<uint8_t>(i);
  // 128 bytes (16 * 16 / 2) of the value 128. Neutral chroma leaves the pixels grey, so neighbours
  // of different luma in one block still survive the chroma averaging.
  f.chroma.assign(128, 128);
  return f;
}

Nv21Frame UniformFrame(int width, int height, uint8_t level) {
  // With neutral chroma this is a flat grey frame. All of its pixels fall into one histogram bin:
  // 16 x 16 at level 100 puts 256 into bin 100.
  Nv21Frame f;
  f.width = width;
  f.height = height;
  f.luma.assign(static_cast<size_t>(width) * height, level);
  f.chroma.assign(static_cast<size_t>(width) * height / 2, 128);
  return f;
}

int MaxDiff(const std::vector<uint8_t>& a, const std::vector<uint8_t>& b) {
  // Vectors of different length fail the test here without ending it, and the loop then compares
  // only the common part. Two empty vectors give 0, so callers that could receive an empty result
  // check for that first.
  EXPECT_EQ(a.size(), b.size());
  int worst = 0;
  for (size_t i = 0; i < std::min(a.size(), b.size()); ++i) {
    // The difference is taken in int, so 3 against 250 counts as 247 and does not wrap.
    worst = std::max(worst, std::abs(static_cast<int>(a[i]) - static_cast<int>(b[i])));
  }
  return worst;
}

// A CPU-backed hardware buffer of a texture type, released with the object.
struct Buffer {
  // Holds the buffer together with its description. The object owns one reference to the buffer,
  // which is why copying is deleted below: two copies would release the same reference twice.
  LVCore::HardwareBufferInfo info;
  Buffer(int textureType, int width, int height)
      : info(LVCore::createAHardwareBuffer(textureType, width, height)) {}
  ~Buffer() {
    // Creation can leave the pointer null, and AHardwareBuffer_release must not be given a null
    // buffer.
    if (info.buffer != nullptr) AHardwareBuffer_release(info.buffer);
  }
  Buffer(const Buffer&) = delete;
  Buffer& operator=(const Buffer&) = delete;

  void Write(Nv21Frame& frame, int textureType) {
    // A failed ASSERT leaves only Write, not the test that called it; the test is marked as failed
    // and goes on with whatever the buffer holds.
    ASSERT_EQ(LVCore::writeAHardwareBuffer(frame.View(), info.buffer, info.desc, 1, textureType),
              0);
  }
  Nv21Frame Read(int textureType) {
    // The planes are sized from the buffer's own description, not from the frame that was written,
    // and are zeroed so that a read which stores nothing shows up in the comparison.
    Nv21Frame f;
    f.width = static_cast<int>(info.desc.width);
    f.height = static_cast<int>(info.desc.height);
    f.luma.assign(static_cast<size_t>(f.width) * f.height, 0);
    f.chroma.assign(static_cast<size_t>(f.width) * f.height / 2, 0);
    Image view = f.View();
    // EXPECT is used because gtest's ASSERT macros return without a value and cannot stand in a
    // function that returns a frame. The data lands in f through the view.
    EXPECT_EQ(LVCore::readAHardwareBuffer(info.buffer, info.desc, 1, textureType, view), 0);
    return f;
  }
};

// The luma (plane 0) or interleaved chroma (plane 1) rows of a 4:2:0 image, without padding.
std::vector<uint8_t> PlaneRows(const Image& image, int plane) {
  // An interleaved chroma row holds width / 2 pairs and so has width bytes, the same as a luma
  // row; only the number of rows is halved. A 16 x 8 image gives 128 bytes for plane 0 and 64 for
  // plane 1.
  const uint8_t* data = plane == 0 ? image.plane0 : image.plane1;
  const int stride = plane == 0 ? image.stride0 : image.stride1;
  const int rows = plane == 0 ? image.height : image.height / 2;
  std::vector<uint8_t> out;
  for (int row = 0; row < rows; ++row) {
    // Rows start a stride apart, but only width bytes are taken, so the result compares directly
    // with the tightly packed vectors of Nv21Frame.
    out.insert(out.end(), data + row * stride, data + row * stride + image.width);
  }
  return out;
}

std::vector<uint8_t> RgbaPattern(int width, int height) {
  std::vector<uint8_t> pixels(static_cast<size_t>(width) * height * 4);
  for (size_t i = 0; i < pixels.size(); ++i) {
    // Alpha is 255, and the colours run through 20..219, away from both ends. The first pixel is
    // 20, 57, 94 and the second 168, 205, 42, so swapped channels or shifted pixels give
    // differences far above the tolerance of 2.
    pixels[i] = static_cast<uint8_t>((i % 4) == 3 ? 255 : 20 + (i * 37) % 200);
  }
  return pixels;
}

std::vector<uint8_t> ReadRgba(GLuint texture, int width, int height) {
  // The buffer starts at zero, so a read that stores nothing differs from the patterns, whose
  // alpha is 255. Reading goes through the context that is current on the calling thread.
  std::vector<uint8_t> pixels(static_cast<size_t>(width) * height * 4, 0);
  GLUtils::GetTextureData(texture, width, height, reinterpret_cast<signed char*>(pixels.data()));
  return pixels;
}

// Shared ground of the tests: a temporary directory for files a test writes, and one preview
// object that Make builds and initialises. Tests then feed it through DrawTextureImpl (textures),
// DrawTexture (images) or DrawBuffers (hardware buffers), and look at the pixels, the captured log
// and the object's own fields.
class PreviewFrameRoadTest : public lvtest::GLTest {
 protected:
  void SetUp() override {
    lvtest::GLTest::SetUp();
    // The debug configuration is one object for the whole process. Switches set by one test, such
    // as the parameter log or the dump, would otherwise act in the next.
    LVCore::DebugConfig::GetInstance().ResetForTesting();
    // The frame-time profiles are shared by all preview objects. Frames left over from an earlier
    // test would shift the point at which the average of ten is logged.
    PrismoraPreviewImpl::ResetFrameTimeProfilesForTesting();
    std::string pattern = (std::filesystem::temp_directory_path() / "lv_frame_XXXXXX").string();
    // mkdtemp writes the generated name over the X characters, so it needs the string's writable
    // storage, and pattern holds the real directory name afterwards.
    ASSERT_NE(mkdtemp(pattern.data()), nullptr);
    // The slash at the end lets tests append file names directly.
    m_strRoot = pattern + "/";
  }
  void TearDown() override {
    // A test may have released the context, as the standalone one does. It is made current again
    // before the object goes, because GL objects can only be deleted with a context current.
    lvtest::GLTestEnvironment::Get().MakeCurrent();
    // The object goes before the directory: its destruction waits for the dump workers, which
    // could otherwise still be writing below m_strRoot when remove_all runs.
    m_pImpl.reset();
    LVCore::DebugConfig::GetInstance().ResetForTesting();
    std::filesystem::remove_all(m_strRoot);
    lvtest::GLTest::TearDown();
  }

  // Initialised on the test's context, drawing on the calling thread.
  PrismoraPreviewImpl& Make(const std::string& resources = kResources, bool inner = false,
                            bool standalone = false) {
    // A second call replaces the object. The path, the thread choice and the context choice are
    // all set before Initialize, which has to know them.
    m_pImpl = std::make_unique<PrismoraPreviewImpl>();
    m_pImpl->SetResourcesPath(resources.c_str());
    m_pImpl->SetEnableStandaloneThread(standalone);
    m_pImpl->SetUseInnerEGLEnv(inner);
    EXPECT_EQ(m_pImpl->Initialize(), 0);
    // Initialize may leave another context current, above all when the object uses its own. The
    // tests create and read textures on the test's context, so it is restored here.
    lvtest::GLTestEnvironment::Get().MakeCurrent();
    return *m_pImpl;
  }

  // A copy of the shipped resources with the dehaze settings of a square-root curve.
  std::string DehazeResources() {
    // Needs SetUp to have run. The copy lives in the test's directory and goes with it in
    // TearDown, and the shipped file stays as it is.
    const std::string copy = m_strRoot + "res";
    std::filesystem::copy(kResources, copy, std::filesystem::copy_options::recursive);
    // Opening the stream truncates the copied settings file. The temporary stream closes at the
    // end of the statement, so the file is complete on disk before a preview object reads it.
    std::ofstream(copy + "/render/dehaze_effect.json")
        << R"({"Lucernova": [{"EffectName": "DeHaze", "DefaultMidtone": 2.0}]})";
    return copy;
  }

  // Reaches the coefficients through the engine's own context, so a test sees the values the
  // preview object handed over. Make must have run before; the pointer belongs to the engine and
  // is not kept across a new Make.
  ServiceEngine::GlobalStateService* GlobalState() {
    return m_pImpl->m_pServiceEngine->GetServiceContext()->GetGlobalStateService();
  }

  // The types are plain ints so that a test can name a type that differs from the one the buffer
  // was made with. In these tests 0 is RGBA, 1 NV21, 2 NV12 and 3 P010. Without cpuFrame the draw
  // gets no CPU copy for its statistics.
  int DrawBuffers(Buffer& in, int inType, Buffer& out, int outType, FaceFeatures* faces,
                  Image* cpuFrame = nullptr, int orientation = 1) {
    return m_pImpl->DrawTextureThreadBlock(
        in.info.buffer, in.info.desc, static_cast<TextureType>(inType), out.info.buffer,
        out.info.desc, static_cast<TextureType>(outType), orientation, faces, cpuFrame);
  }

  // Ends with a slash, set in SetUp.
  std::string m_strRoot;
  // Null until Make or the test itself creates the object.
  std::unique_ptr<PrismoraPreviewImpl> m_pImpl;
};

// Covers two refusals: -2000 while the object is not initialised, and -3003 when the faces or the
// input are missing. The image form must still hand the input through in both cases, so that a
// failed frame does not go blank.
TEST_F(PreviewFrameRoadTest, RefusesFramesBeforeInitializeAndWithoutFaces) {
  m_pImpl = std::make_unique<PrismoraPreviewImpl>();
  FaceFeatures faces;
  Nv21Frame input = BlockFrame(8, 8, 1);
  Image in = input.View();
  {
    lvtest::LogCapture log;
    EXPECT_EQ(m_pImpl->DrawTextureImpl(1, kTextureType_RGBA, 0, 2, kTextureType_RGBA, 0, 8, 8, 8, 8,
                                       1, &faces, nullptr),
              -2000);
    Image out;
    EXPECT_EQ(m_pImpl->DrawTexture(&in, &out, &faces), -2000);
    // The caller still gets the unprocessed frame.
    ASSERT_FALSE(out.empty());
    EXPECT_EQ(PlaneRows(out, 0), input.luma);
    EXPECT_EQ(PlaneRows(out, 1), input.chroma);
    // Two refused calls, one error each: the texture form and the image form both report the
    // missing Initialize.
    EXPECT_EQ(CountText(log, "], Initialize PrismoraPreview First!", ANDROID_LOG_ERROR), 2);
    EXPECT_TRUE(log.Contains("[DrawTextureImpl]["));
    // The settings dump of a frame runs on the failure paths too.
    EXPECT_EQ(CountText(log, "PrismoraPreview: m_fEnvLightFactor "), 2);
  }

  Make();
  lvtest::LogCapture log;
  EXPECT_EQ(m_pImpl->DrawTextureImpl(1, kTextureType_RGBA, 0, 2, kTextureType_RGBA, 0, 8, 8, 8, 8,
                                     1, nullptr, nullptr),
            -3003);
  EXPECT_EQ(CountText(log, "], Input Face Feature Data Is NULL!", ANDROID_LOG_ERROR), 1);
  EXPECT_EQ(CountText(log, "PrismoraPreview: m_fEnvLightFactor "), 1);
  Image out(8, 8, Image::kImageFormat_NV21, 1);
  // The luma rows are cleared, padding included, so that the comparison after the refused call can
  // succeed only if the call copied the input into this already allocated image.
  std::memset(out.plane0, 0, static_cast<size_t>(out.stride0) * 8);
  EXPECT_EQ(m_pImpl->DrawTexture(&in, &out, nullptr), -3003);
  EXPECT_EQ(PlaneRows(out, 0), input.luma);
  EXPECT_EQ(m_pImpl->DrawTexture(&in, 5, kTextureType_RGBA, nullptr), -3003);
  EXPECT_EQ(m_pImpl->DrawTexture(nullptr, 5, kTextureType_RGBA, &faces), -3003);
  // Three image-form calls were refused since the capture began: two without faces and one without
  // an input. The texture form logs a different text, counted separately above.
  EXPECT_EQ(CountText(log, "], Input Data Is NULL!", ANDROID_LOG_ERROR), 3);
}

// Input and output are compared without turning either of them, so the object must undo the
// rotation it applied for its upright working textures.
TEST_F(PreviewFrameRoadTest, TextureFormGivesBackItsInput) {
  Make();
  FaceFeatures faces;
  const int w = 16, h = 8;
  std::vector<uint8_t> pixels = RgbaPattern(w, h);
  TextureHandle in = GLTextureDesc::Create(GL_RGBA, w, h, pixels.data());
  TextureHandle out = GLTextureDesc::Create(GL_RGBA, w, h, nullptr);
  ASSERT_TRUE(in && out);
  // Orientation 1, then 6 (working textures of the swapped size), then 1 again.
  const std::vector<std::pair<int, std::pair<int, int>>> cases = {
      {1, {16, 8}}, {6, {8, 16}}, {1, {16, 8}}, {3, {16, 8}}, {8, {8, 16}}};
  ASSERT_FALSE(cases.empty());
  for (const auto& [orientation, size] : cases) {
    ASSERT_EQ(m_pImpl->DrawTextureImpl(static_cast<int>(in->texture), kTextureType_RGBA, 0,
                                       static_cast<int>(out->texture), kTextureType_RGBA, 0, w, h,
                                       w, h, orientation, &faces, nullptr),
              0)
        << orientation;
    // Orientations 6 and 8 swap the sides, so a 16 x 8 frame is worked on as 8 x 16, while 1 and 3
    // keep 16 x 8. The sequence changes size in both directions, which shows that the textures are
    // made again and not kept from the previous frame.
    EXPECT_EQ(m_pImpl->m_nBufferWidth, size.first) << orientation;
    EXPECT_EQ(m_pImpl->m_nBufferHeight, size.second) << orientation;
    ASSERT_TRUE(m_pImpl->m_pWorkTextureA);
    EXPECT_EQ(m_pImpl->m_pWorkTextureA->width, size.first);
    EXPECT_EQ(m_pImpl->m_pWorkTextureA->height, size.second);
    // Up to 2 levels are allowed for rounding in the passes between the two textures.
    EXPECT_LE(MaxDiff(ReadRgba(out->texture, w, h), pixels), 2) << orientation;
  }
  EXPECT_EQ(glGetError(), static_cast<GLenum>(GL_NO_ERROR));
}

TEST_F(PreviewFrameRoadTest, ImageFormsGiveBackTheirInput) {
  Make();
  FaceFeatures faces;
  Nv21Frame input = BlockFrame(16, 8, 7);
  Image in = input.View();
  // Left empty on purpose: the call has to allocate the output in the format of the input.
  Image out;
  ASSERT_EQ(m_pImpl->DrawTexture(&in, &out, &faces), 0);
  ASSERT_FALSE(out.empty());
  EXPECT_EQ(out.format, Image::kImageFormat_NV21);
  EXPECT_LE(MaxDiff(PlaneRows(out, 0), input.luma), 2);
  EXPECT_LE(MaxDiff(PlaneRows(out, 1), input.chroma), 2);

  // An RGBA frame of the same size after the NV21 one: the staging buffer is made again.
  std::vector<uint8_t> pixels = RgbaPattern(16, 8);
  Image rgbaIn = Image::create_rgba(16, 8, pixels.data(), 1);
  Image rgbaOut;
  ASSERT_EQ(m_pImpl->DrawTexture(&rgbaIn, &rgbaOut, &faces), 0);
  EXPECT_EQ(m_pImpl->m_eglInputImage.desc.format,
            static_cast<uint32_t>(AHARDWAREBUFFER_FORMAT_R8G8B8A8_UNORM));
  ASSERT_EQ(rgbaOut.format, Image::kImageFormat_RGBA);
  std::vector<uint8_t> rgba;
  for (int row = 0; row < 8; ++row) {
    // 64 bytes are 16 pixels of 4 bytes. Copying row by row drops any padding behind them, so the
    // result lines up with the packed pattern.
    rgba.insert(rgba.end(), rgbaOut.plane0 + row * rgbaOut.stride0,
                rgbaOut.plane0 + row * rgbaOut.stride0 + 64);
  }
  EXPECT_LE(MaxDiff(rgba, pixels), 2);

  // Image in, texture out.
  TextureHandle target = GLTextureDesc::Create(GL_RGBA, 16, 8, nullptr);
  ASSERT_EQ(
      m_pImpl->DrawTexture(&rgbaIn, static_cast<int>(target->texture), kTextureType_RGBA, &faces),
      0);
  EXPECT_LE(MaxDiff(ReadRgba(target->texture, 16, 8), pixels), 2);
}

TEST_F(PreviewFrameRoadTest, HardwareBufferFormGivesBackItsInput) {
  Make();
  FaceFeatures faces;
  Nv21Frame input = BlockFrame(16, 8, 3);
  Buffer in(1, 16, 8);
  Buffer out(1, 16, 8);
  in.Write(input, 1);
  lvtest::LogCapture log;
  // The same type is named for both buffers as they were made with, so neither a mismatch warning
  // nor an error may appear in the log.
  ASSERT_EQ(DrawBuffers(in, 1, out, 1, &faces), 0);
  Nv21Frame result = out.Read(1);
  EXPECT_LE(MaxDiff(result.luma, input.luma), 2);
  EXPECT_LE(MaxDiff(result.chroma, input.chroma), 2);
  EXPECT_FALSE(log.Contains("do not match"));
  EXPECT_FALSE(log.Contains("LucernovaErrorCode"));
}

TEST_F(PreviewFrameRoadTest, TenBitAndUnsupportedTypePairs) {
  Make();
  FaceFeatures faces;
  const int w = 8, h = 8;
  // RGB10A2 in and out: copied unchanged.
  std::vector<uint32_t> packed(w * h);
  for (size_t i = 0; i < packed.size(); ++i) {
    // Red fills bits 0..9, green 10..19, blue 20..29 and alpha the top two. For i = 1 that is 7,
    // 29, 13 and 3, packed as 0xC0D07407. The values use all ten bits: a red of 7 sent through 8
    // bits would return as 8, so the exact comparison below would notice such a step.
    packed[i] = (3u << 30) | ((i * 13 % 1024) << 20) | ((i * 29 % 1024) << 10) | (i * 7 % 1024);
  }
  TextureHandle in = GLTextureDesc::Create(GL_RGB10_A2, w, h, packed.data());
  TextureHandle out = GLTextureDesc::Create(GL_RGB10_A2, w, h, nullptr);
  ASSERT_TRUE(in && out);
  ASSERT_EQ(m_pImpl->DrawTextureImpl(static_cast<int>(in->texture), kTextureType_RGB10A2, 0,
                                     static_cast<int>(out->texture), kTextureType_RGB10A2, 0, w, h,
                                     w, h, 1, &faces, nullptr),
            0);
  EXPECT_EQ(m_pImpl->m_pWorkTextureA->internalFormat, static_cast<uint32_t>(GL_RGB10_A2));
  GLuint fbo = 0;
  glGenFramebuffers(1, &fbo);
  glBindFramebuffer(GL_FRAMEBUFFER, fbo);
  glFramebufferTexture2D(GL_FRAMEBUFFER, GL_COLOR_ATTACHMENT0, GL_TEXTURE_2D, out->texture, 0);
  std::vector<uint32_t> read(w * h, 0);
  // Reads the output through a frame buffer of its own in the same packed layout as the upload, so
  // the words can be compared bit for bit with no tolerance.
  glReadPixels(0, 0, w, h, GL_RGBA, GL_UNSIGNED_INT_2_10_10_10_REV, read.data());
  glBindFramebuffer(GL_FRAMEBUFFER, 0);
  glDeleteFramebuffers(1, &fbo);
  EXPECT_EQ(read, packed);

  struct Pair {
    int inType;
    int outType;
  };
  // A type is refused on either side: 0 works as an input elsewhere in these tests, so the pair
  // {0, 7} fails because of its output. The first three pairs differ from it by their input type.
  const std::vector<Pair> refused = {{4, 0}, {5, 0}, {4, 1}, {0, 7}};
  ASSERT_FALSE(refused.empty());
  for (const Pair& pair : refused) {
    lvtest::LogCapture log;
    EXPECT_EQ(m_pImpl->DrawTextureImpl(
                  static_cast<int>(in->texture), static_cast<TextureType>(pair.inType), 0,
                  static_cast<int>(out->texture), static_cast<TextureType>(pair.outType), 0, w, h,
                  w, h, 1, &faces, nullptr),
              -3001)
        << pair.inType << " " << pair.outType;
    EXPECT_EQ(CountText(log, "], Only Supported NV21 / NV12 / RGBA Format!", ANDROID_LOG_ERROR), 1);
    // The settings dump runs once even though the frame was refused before drawing.
    EXPECT_EQ(CountText(log, "PrismoraPreview: m_fEnvLightFactor "), 1);
  }
}

TEST_F(PreviewFrameRoadTest, BufferFormatDecidesTheTypes) {
  Make();
  FaceFeatures faces;
  Nv21Frame input = BlockFrame(8, 8, 11);
  {
    // P010 buffers run as P010 whatever type the caller names.
    Buffer in(3, 8, 8);
    Buffer out(3, 8, 8);
    ASSERT_EQ(in.info.desc.format, static_cast<uint32_t>(AHARDWAREBUFFER_FORMAT_YCbCr_P010));
    in.Write(input, 3);
    lvtest::LogCapture log;
    // The buffers are P010 but the caller names type 0 for both. The buffer's format wins, which
    // the 10-bit working texture below confirms, and no mismatch is reported.
    ASSERT_EQ(DrawBuffers(in, 0, out, 0, &faces), 0);
    EXPECT_FALSE(log.Contains("do not match"));
    EXPECT_EQ(m_pImpl->m_pWorkTextureA->internalFormat, static_cast<uint32_t>(GL_RGB10_A2));
    // The buffer is read as type 3, its real layout, and not as the type named in the draw.
    Nv21Frame result = out.Read(3);
    EXPECT_LE(MaxDiff(result.luma, input.luma), 2);
    EXPECT_LE(MaxDiff(result.chroma, input.chroma), 2);
  }
  {
    // An RGBA buffer named NV21: a warning, and the draw goes on.
    Buffer in(0, 8, 8);
    Buffer out(1, 8, 8);
    lvtest::LogCapture log;
    // The result is deliberately not compared: the case is about the warning only.
    DrawBuffers(in, 1, out, 1, &faces);
    EXPECT_TRUE(log.Contains("DrawTextureThreadBlock "));
    // Format 1 is AHARDWAREBUFFER_FORMAT_R8G8B8A8_UNORM, and type 1 is what the caller named. The
    // output buffer agrees with its type, so exactly one warning is expected.
    EXPECT_TRUE(log.Contains(": The input format and type do not match. format:1 type:1"));
    EXPECT_EQ(CountText(log, "do not match", ANDROID_LOG_WARN), 1);
  }
}

TEST_F(PreviewFrameRoadTest, BufferTexturesFollowTheTarget) {
  Make();
  FaceFeatures faces;
  std::vector<uint8_t> pixels = RgbaPattern(8, 8);
  Buffer rgbaIn(0, 8, 8);
  Buffer rgbaOut(0, 8, 8);
  ASSERT_EQ(LVCore::writeAHardwareBuffer(Image::create_rgba(8, 8, pixels.data(), 1),
                                         rgbaIn.info.buffer, rgbaIn.info.desc, 1, 0),
            0);
  ASSERT_EQ(DrawBuffers(rgbaIn, 0, rgbaOut, 0, &faces), 0);
  // An RGBA buffer is bound as an ordinary 2D texture.
  EXPECT_EQ(m_pImpl->m_nInputTextureTarget, static_cast<uint32_t>(GL_TEXTURE_2D));
  std::vector<uint8_t> read(pixels.size(), 0);
  Image readView = Image::create_rgba(8, 8, read.data(), 1);
  ASSERT_EQ(LVCore::readAHardwareBuffer(rgbaOut.info.buffer, rgbaOut.info.desc, 1, 0, readView), 0);
  EXPECT_LE(MaxDiff(read, pixels), 2);

  // An external input of the same size: the textures are made again for the other target.
  Nv21Frame input = BlockFrame(8, 8, 5);
  Buffer yuvIn(1, 8, 8);
  Buffer yuvOut(1, 8, 8);
  yuvIn.Write(input, 1);
  // A GL texture name keeps the target it was first bound to, and binding it to another is an
  // error. With the size still 8 x 8, a check of the size alone would keep the old names, so the
  // change of target must also cause new ones.
  ASSERT_EQ(DrawBuffers(yuvIn, 1, yuvOut, 1, &faces), 0);
  EXPECT_EQ(m_pImpl->m_nInputTextureTarget, static_cast<uint32_t>(GL_TEXTURE_EXTERNAL_OES));
  EXPECT_EQ(m_pImpl->m_nOutputTextureTarget, static_cast<uint32_t>(GL_TEXTURE_EXTERNAL_OES));
  Nv21Frame result = yuvOut.Read(1);
  EXPECT_LE(MaxDiff(result.luma, input.luma), 2);
  EXPECT_LE(MaxDiff(result.chroma, input.chroma), 2);
}

TEST_F(PreviewFrameRoadTest, ReadBackFollowsTheInputFormat) {
  Make();
  FaceFeatures faces;
  // Asks for a CPU copy of the input, which the draw reads back into m_pReadBackImage.
  m_pImpl->m_bNeedSourceImage = true;
  Nv21Frame input = BlockFrame(8, 8, 9);
  Buffer in(1, 8, 8);
  Buffer out(1, 8, 8);
  in.Write(input, 1);
  // The same buffers are drawn first as type 2 and then as type 1. The read-back image must change
  // from NV12 to NV21 although its size stays the same.
  ASSERT_EQ(DrawBuffers(in, 2, out, 2, &faces), 0);
  ASSERT_TRUE(m_pImpl->m_pReadBackImage);
  EXPECT_EQ(m_pImpl->m_pReadBackImage->format, Image::kImageFormat_NV12);
  ASSERT_EQ(DrawBuffers(in, 1, out, 1, &faces), 0);
  ASSERT_TRUE(m_pImpl->m_pReadBackImage);
  ASSERT_EQ(m_pImpl->m_pReadBackImage->format, Image::kImageFormat_NV21);
  // The reference is taken only after the second draw, because that draw may replace the image it
  // points to.
  const Image& back = *m_pImpl->m_pReadBackImage;
  std::vector<uint8_t> luma;
  for (int row = 0; row < 8; ++row) {
    luma.insert(luma.end(), back.plane0 + row * back.stride0, back.plane0 + row * back.stride0 + 8);
  }
  EXPECT_LE(MaxDiff(luma, input.luma), 2);
  EXPECT_NE(m_pImpl->m_pImageData, nullptr);
}

TEST_F(PreviewFrameRoadTest, StandaloneThreadDrawsAndReportsBack) {
  // Both switches are on: the object has its own context and its own render thread, while the
  // calling thread only hands over the frame and waits.
  Make(kResources, true, true);
  ASSERT_TRUE(m_pImpl->GetStandaloneThreadPool());
  // The renderer draws on its own context; the buffers' CPU side syncs with it only while
  // no other context is current here, as on a device's camera thread.
  lvtest::GLTestEnvironment::Get().ReleaseCurrent();
  FaceFeatures faces;
  Nv21Frame input = BlockFrame(8, 8, 13);
  Buffer in(1, 8, 8);
  Buffer out(1, 8, 8);
  in.Write(input, 1);
  std::string threadName;
  // The hook runs on the thread that draws and stores that thread's name in a local of the test.
  // It captures by reference, which holds because DrawBuffers returns only after the draw, and the
  // hook is replaced further down.
  m_pImpl->m_drawHookForTesting = [&threadName] {
    char name[32] = {};
    pthread_getname_np(pthread_self(), name, sizeof(name));
    threadName = name;
  };
  ASSERT_EQ(DrawBuffers(in, 1, out, 1, &faces), 0);
  // The name shows that the draw ran on the pool's thread and not on the caller's.
  EXPECT_EQ(threadName, "LVPRPreview_0");
  Nv21Frame result = out.Read(1);
  EXPECT_LE(MaxDiff(result.luma, input.luma), 2);

  // A failure leaves the input in the output and is logged once.
  Nv21Frame blank = UniformFrame(8, 8, 0);
  out.Write(blank, 1);
  {
    lvtest::LogCapture log;
    EXPECT_EQ(DrawBuffers(in, 1, out, 1, nullptr), -3003);
    EXPECT_EQ(CountText(log, "], LucernovaErrorCode -3003!", ANDROID_LOG_ERROR), 1);
    EXPECT_TRUE(log.Contains("[DrawTexture]["));
  }
  result = out.Read(1);
  // Exact equality, unlike the tolerance of 2 after a draw: the refused frame is copied and does
  // not go through the conversion to RGB and back.
  EXPECT_EQ(result.luma, input.luma);

  // An exception on the render thread reaches the caller, and the object stays usable.
  m_pImpl->m_drawHookForTesting = [] { throw std::runtime_error("render thread failed"); };
  EXPECT_THROW(DrawBuffers(in, 1, out, 1, &faces), std::runtime_error);
  m_pImpl->m_drawHookForTesting = nullptr;
  // The owner mark must be back at 0 although the draw was left through an exception. The next
  // draw then runs normally on the same object.
  EXPECT_EQ(m_pImpl->m_ownerThread.load(), 0u);
  EXPECT_EQ(DrawBuffers(in, 1, out, 1, &faces), 0);
}

TEST_F(PreviewFrameRoadTest, DehazeCurveRaisesTheMidtones) {
  Make(DehazeResources());
  ASSERT_TRUE(m_pImpl->m_pDehazeLut);
  // The slider at 1.0 switches the effect on at full strength, so the output can be compared with
  // the curve itself and not with a blend.
  ASSERT_EQ(m_pImpl->SetUniqueSliderParamFlag(kParameterFlag_DeHaze, 1.0f), 0);
  ASSERT_TRUE(m_pImpl->m_bEnableDehaze);
  FaceFeatures faces;
  Nv21Frame ramp = RampFrame();
  Buffer in(1, 16, 16);
  Buffer out(1, 16, 16);
  in.Write(ramp, 1);
  // The CPU view carries the same ramp as the buffer. The luma statistics come from it, and they
  // decide whether a curve is built.
  Image cpu = ramp.View();
  ASSERT_EQ(DrawBuffers(in, 1, out, 1, &faces, &cpu), 0);
  EXPECT_TRUE(m_pImpl->m_bDehazeLutValid);
  Nv21Frame result = out.Read(1);
  // The square-root table as the program samples it: linear filtering of the 256 x 1
  // texture at v / 255.
  auto table = [](int i) { return std::round(255.0 * std::sqrt(i / 255.0)); };
  int worst = 0;
  for (int v = 0; v < 256; ++v) {
    // Texel i has its centre at (i + 0.5) / 256, so level v samples at v / 255 * 256 - 0.5. Level
    // 64 gives 63.75, between table(63) = 127 and table(64) = 128, and the expected value is 128.
    // Levels 0 and 255 land at -0.5 and 255.5 and are clamped to the edge texels.
    const double position = std::clamp(v / 255.0 * 256.0 - 0.5, 0.0, 255.0);
    const int low = static_cast<int>(position);
    // At level 255 low is already the last entry, so high must not run past it.
    const int high = std::min(low + 1, 255);
    const double weight = position - low;
    const int expected =
        static_cast<int>(std::lround(table(low) * (1.0 - weight) + table(high) * weight));
    worst = std::max(worst, std::abs(result.luma[v] - expected));
  }
  EXPECT_LE(worst, 2);
  // Near the top the square root rounds back to the level itself.
  for (int v = 1; v < 250; ++v) EXPECT_GT(result.luma[v], v) << v;
  EXPECT_LE(result.luma[0], 2);
  EXPECT_GE(result.luma[255], 253);
  EXPECT_NEAR(result.luma[64], 128, 2);
  // The curve acts alike on red, green and blue, so grey pixels stay grey and chroma stays
  // neutral.
  for (uint8_t c : result.chroma) EXPECT_NEAR(c, 128, 2);
}

TEST_F(PreviewFrameRoadTest, EveryThirdFrameUpdatesStatisticsAndCurve) {
  Make(DehazeResources());
  ASSERT_EQ(m_pImpl->SetUniqueSliderParamFlag(kParameterFlag_DeHaze, 1.0f), 0);
  FaceFeatures faces;
  std::vector<uint8_t> pixels = RgbaPattern(16, 16);
  TextureHandle in = GLTextureDesc::Create(GL_RGBA, 16, 16, pixels.data());
  TextureHandle out = GLTextureDesc::Create(GL_RGBA, 16, 16, nullptr);
  Nv21Frame uniform = UniformFrame(16, 16, 100);
  Nv21Frame ramp = RampFrame();
  // The textures stay the same in each step; only the CPU frame changes. The histogram and the
  // curve in this test can therefore only come from that frame. A null pointer is passed on when
  // there is none, and the local image lives until the call returns.
  auto draw = [&](Nv21Frame* frame) {
    Image cpu = frame != nullptr ? frame->View() : Image();
    return m_pImpl->DrawTextureImpl(static_cast<int>(in->texture), kTextureType_RGBA, 0,
                                    static_cast<int>(out->texture), kTextureType_RGBA, 0, 16, 16,
                                    16, 16, 1, &faces, frame != nullptr ? &cpu : nullptr);
  };
  // A uniform histogram gives no curve; the ramp's gives one. Only frames 1, 4, 7 look.
  struct Step {
    Nv21Frame* frame;
    bool valid;
    int bin100;  // pixels counted at level 100
  };
  // Frame 1 reads the uniform frame: 256 pixels at level 100 and no curve. Frames 2 and 3 bring
  // the ramp, but the old counts stay. Frame 4 reads the ramp: one pixel at level 100 and a curve.
  // Frames 5 and 6 keep it, and frame 7 reads the uniform frame and drops it.
  const std::vector<Step> steps = {
      {&uniform, false, 256}, {&ramp, false, 256}, {&ramp, false, 256},    {&ramp, true, 1},
      {&uniform, true, 1},    {&uniform, true, 1}, {&uniform, false, 256},
  };
  ASSERT_FALSE(steps.empty());
  for (size_t i = 0; i < steps.size(); ++i) {
    ASSERT_EQ(draw(steps[i].frame), 0) << i;
    EXPECT_EQ(m_pImpl->m_bDehazeLutValid, steps[i].valid) << "frame " << i + 1;
    EXPECT_EQ(m_pImpl->m_lumaHistogram[100], steps[i].bin100) << "frame " << i + 1;
    // Both counters go 1, 2, 0 and so on, and a frame that finds 0 does the work. They advance
    // together as long as a CPU frame is given.
    EXPECT_EQ(m_pImpl->m_nStatsCounter, static_cast<int>((i + 1) % 3));
    EXPECT_EQ(m_pImpl->m_nDehazeCounter, static_cast<int>((i + 1) % 3));
  }
  // Without a CPU frame the statistics wait; the curve's counter moves on.
  lvtest::LogCapture log;
  // After seven frames both counters stand at 1. The missing CPU frame holds the statistics at 1
  // and lets the curve's counter go to 2, so from here on the two are out of step.
  ASSERT_EQ(draw(nullptr), 0);
  EXPECT_TRUE(log.Contains("pInputMiniImage empty"));
  EXPECT_EQ(m_pImpl->m_nStatsCounter, 1);
  EXPECT_EQ(m_pImpl->m_nDehazeCounter, 2);
}

TEST_F(PreviewFrameRoadTest, EnvironmentLightIsSmoothedEveryThirdFrame) {
  Make();
  FaceFeatures faces;
  std::vector<uint8_t> pixels = RgbaPattern(8, 8);
  TextureHandle in = GLTextureDesc::Create(GL_RGBA, 8, 8, pixels.data());
  TextureHandle out = GLTextureDesc::Create(GL_RGBA, 8, 8, nullptr);
  auto draw = [&] {
    return m_pImpl->DrawTextureImpl(static_cast<int>(in->texture), kTextureType_RGBA, 0,
                                    static_cast<int>(out->texture), kTextureType_RGBA, 0, 8, 8, 8,
                                    8, 1, &faces, nullptr);
  };
  // Off unless both switches are on: nothing handed over, the counter stays.
  m_pImpl->m_pServiceEngine->SetGlobalCoef(2, 0.25f);
  ASSERT_EQ(draw(), 0);
  EXPECT_EQ(m_pImpl->m_nEnvCounter, 0);
  EXPECT_FLOAT_EQ(GlobalState()->GetGlobalCoef(2), 0.25f);

  m_pImpl->m_bInnerEnvEnable = true;
  m_pImpl->m_bOuterEnvEnable = true;
  // No face statistics: the factor is the mean of the current and the previous one.
  m_pImpl->m_fEnvLightFactor = 0.6f;
  m_pImpl->m_fEnvLightFactorPrev = 0.8f;
  struct Step {
    float setFactor;  // written into the current factor before the frame, < 0: none
    float handed;
    int counter;
  };
  // Frame 1 smooths: (0.6 + 0.8) / 2 = 0.7, which becomes the previous factor. Frame 2 hands over
  // the written 0.4 as it is, and frame 3 repeats it. Frame 4 smooths again: (0.5 + 0.7) / 2 =
  // 0.6, so the 0.4 in between never entered the previous factor.
  const std::vector<Step> steps = {
      {-1.0f, 0.7f, 1}, {0.4f, 0.4f, 2}, {-1.0f, 0.4f, 0}, {0.5f, 0.6f, 1}};
  ASSERT_FALSE(steps.empty());
  for (size_t i = 0; i < steps.size(); ++i) {
    if (steps[i].setFactor >= 0) m_pImpl->m_fEnvLightFactor = steps[i].setFactor;
    ASSERT_EQ(draw(), 0);
    EXPECT_FLOAT_EQ(GlobalState()->GetGlobalCoef(2), steps[i].handed) << "frame " << i + 1;
    EXPECT_EQ(m_pImpl->m_nEnvCounter, steps[i].counter);
  }
  // The previous factor holds the smoothed result of frame 4, not the raw 0.5 written before it.
  EXPECT_FLOAT_EQ(m_pImpl->m_fEnvLightFactorPrev, 0.6f);
}

TEST_F(PreviewFrameRoadTest, EffectModeIsProposedOnlyWhenSwitchedOn) {
  Make();
  std::vector<uint8_t> pixels = RgbaPattern(16, 16);
  TextureHandle in = GLTextureDesc::Create(GL_RGBA, 16, 16, pixels.data());
  TextureHandle out = GLTextureDesc::Create(GL_RGBA, 16, 16, nullptr);
  auto frame = [&](FaceFeatures& faces) {
    return m_pImpl->DrawTextureImpl(static_cast<int>(in->texture), kTextureType_RGBA, 0,
                                    static_cast<int>(out->texture), kTextureType_RGBA, 0, 16, 16,
                                    16, 16, 1, &faces, nullptr);
  };
  // Builds a fresh face for each case with one clearly male score, so the expected log line and
  // the proposed face id 7 are fixed.
  auto oneFace = [] {
    FaceFeatures faces;
    faces.setFaceCount(1);
    faces.setFaceID(0, 7);
    faces.setFaceConfidence(0, 1.0f);
    Rect_<float> box(2.0f, 2.0f, 8.0f, 8.0f);
    faces.setFaceBox(0, box);
    faces.setGender(0, 0.9f, 0.1f);
    faces.setAge(0, 30.0f);
    return faces;
  };
  // A negative value leaves the parameter at its default. Neither the default nor 0.5 switches the
  // proposal on; 1.0 does. The cases share one object, so the value set by one case stays until
  // the next sets its own.
  const std::vector<std::pair<float, bool>> cases = {{-1.0f, false}, {0.5f, false}, {1.0f, true}};
  ASSERT_FALSE(cases.empty());
  for (const auto& [value, proposes] : cases) {
    if (value >= 0) m_pImpl->UpdateEffectParamsValue(kParameterFlag_EffectModeSwitch, value);
    // Cleared before each frame, so that a proposal found afterwards comes from this frame.
    m_pImpl->m_nModeFaceId = -1;
    m_pImpl->m_strProposedMode = "";
    FaceFeatures faces = oneFace();
    lvtest::LogCapture log;
    ASSERT_EQ(frame(faces), 0);
    EXPECT_EQ(m_pImpl->m_nModeFaceId, proposes ? 7 : -1) << value;
    EXPECT_EQ(m_pImpl->m_strProposedMode.empty(), !proposes) << value;
    EXPECT_EQ(log.Contains("], faceCount = 1"), proposes) << value;
    // The numbers appear with six decimals, as %f prints them.
    EXPECT_EQ(log.Contains("], faceIndex = 0, maleScore = 0.900000, femaleScore = 0.100000, age = "
                           "30.000000"),
              proposes);
  }
}

TEST_F(PreviewFrameRoadTest, GenderMakeupSplitsTheMakeupBetweenTheFaces) {
  Make();
  // Cells exposing the makeup alpha and the male makeup flag.
  const int kMaleFlag = 310;
  // Two cells that do nothing by themselves but make the parameters 301 and 310 part of the loaded
  // effect, so that both show up in the parameter log.
  std::ofstream(m_strRoot + "cells.json")
      << R"({"Effects": [{"EffectName": "NONE", "DegreeParam": {"ParamFlag": 301, "Default": 0}},)"
      << R"({"EffectName": "NONE", "DegreeParam": {"ParamFlag": 310, "Default": 0}}]})";
  // The packet names the cell file without a directory, and both files are written side by side in
  // the test's directory.
  std::ofstream(m_strRoot + "packet.json")
      << R"({"Type": "Effect", "Lucernova": [{"Index": 1, "ConfigurePath": "cells.json"}]})";
  ASSERT_EQ(m_pImpl->LoadEffectConfig(12, (m_strRoot + "packet.json").c_str()), 0);
  // Loading alone is not enough for the next frame: the refresh takes the loaded packet into use
  // before the options and parameters are set.
  m_pImpl->RefreshEffectConfig();
  m_pImpl->m_packetOption.EnableGenderMakeup = true;
  m_pImpl->m_packetOption.MaleMakeupFlag = kMaleFlag;
  m_pImpl->UpdateEffectParamsValue(301, 0.8f);
  // The per-face values are read from this log, so without the switch flagLine would find nothing.
  LVCore::DebugConfig::GetInstance().EnablePrismoraPreviewParamLog = true;

  FaceFeatures faces;
  faces.setFaceCount(2);
  // The first face, id 7, is clearly male and the second, id 8, clearly female. Their boxes start
  // at x = 1 and x = 9 with width 6, so they do not overlap in the 16 pixel wide frame.
  const float scores[2][2] = {{0.9f, 0.1f}, {0.1f, 0.9f}};
  for (size_t i = 0; i < 2; ++i) {
    faces.setFaceID(i, static_cast<int>(7 + i));
    faces.setFaceConfidence(i, 1.0f);
    Rect_<float> box(1.0f + 8.0f * i, 1.0f, 6.0f, 6.0f);
    faces.setFaceBox(i, box);
    faces.setGender(i, scores[i][0], scores[i][1]);
  }
  Nv21Frame input = BlockFrame(16, 8, 23);
  Buffer in(1, 16, 8);
  Buffer out(1, 16, 8);
  in.Write(input, 1);
  // Returns what follows the key in the first matching entry, or an empty string when the flag was
  // not logged. The width of 5 in the format matters: 301 is printed with two extra spaces before
  // it, and the key must match them.
  auto flagLine = [](const lvtest::LogCapture& log, int flag) {
    char key[32];
    std::snprintf(key, sizeof(key), "ParamFlag: %5d, ", flag);
    for (const std::string& text : log.Texts()) {
      const size_t at = text.find(key);
      if (at != std::string::npos) return text.substr(at + std::strlen(key));
    }
    return std::string();
  };
  {
    // The male face gets the alpha on the male makeup, the female face on the makeup.
    lvtest::LogCapture log;
    ASSERT_EQ(DrawBuffers(in, 1, out, 1, &faces), 0);
    // The 0.8 set on flag 301 is not shared out in parts: each face receives it whole on one flag
    // and 0 on the other.
    EXPECT_EQ(flagLine(log, 301), "FaceID_7(0.000), FaceID_8(0.800), ");
    EXPECT_EQ(flagLine(log, kMaleFlag), "FaceID_7(0.800), FaceID_8(0.000), ");
  }
  {
    // With the male makeup degree on, every face takes the makeup.
    m_pImpl->UpdateEffectParamsValue(10301, 0.5f);
    lvtest::LogCapture log;
    ASSERT_EQ(DrawBuffers(in, 1, out, 1, &faces), 0);
    EXPECT_EQ(flagLine(log, 301), "FaceID_7(0.800), FaceID_8(0.800), ");
    EXPECT_EQ(flagLine(log, kMaleFlag), "FaceID_7(0.000), FaceID_8(0.000), ");
  }
}

TEST_F(PreviewFrameRoadTest, FrameInfoSetsTheFillLight) {
  Make();
  m_pImpl->m_pParamConfig->m_fFillLightFactor = 1.25f;
  struct Case {
    int flash;
    int softLight;
    int cameraType;
    float coefficient;
  };
  // For camera type 0 either light tag yields the configured 1.25, and no tag yields 1.0. For
  // camera type 1 the flash is ignored and the coefficient keeps the 0.5 written before the call.
  const std::vector<Case> cases = {
      {1, 0, 0, 1.25f}, {0, 0, 0, 1.0f}, {0, 2, 0, 1.25f}, {1, 0, 1, 0.5f}};
  ASSERT_FALSE(cases.empty());
  for (const Case& c : cases) {
    // Written again in each round, because 0.5 differs from both values that camera type 0 can
    // produce here and so marks an untouched coefficient.
    m_pImpl->m_pServiceEngine->SetGlobalCoef(3, 0.5f);
    FrameInfo info;
    info.setFlashTag(c.flash);
    info.setSoftLightTag(c.softLight);
    info.setCameraType(static_cast<CameraType>(c.cameraType));
    EXPECT_EQ(m_pImpl->SetFrameInfo(info), 0);
    EXPECT_FLOAT_EQ(GlobalState()->GetGlobalCoef(3), c.coefficient) << c.flash << c.softLight;
    EXPECT_EQ(m_pImpl->m_frameInfo.getFlashTag(), c.flash);
  }

  // The retouch factor of camera 0 is the mean of the table's and the previous one.
  m_pImpl->m_bOuterEnvEnable_FaceRetouch = true;
  // With a neutral table value of 1.0 the next call gives (1.0 + 0.5) / 2 = 0.75, which is also
  // handed over as coefficient 1.
  m_pImpl->m_fEnvRetouchFactorPrev = 0.5f;
  FrameInfo info;
  info.setISO(400);
  info.setCameraType(static_cast<CameraType>(0));
  EXPECT_EQ(m_pImpl->SetFrameInfo(info), 0);
  EXPECT_FLOAT_EQ(m_pImpl->m_fEnvRetouchFactor, 0.75f);  // the shipped tables are neutral
  EXPECT_FLOAT_EQ(GlobalState()->GetGlobalCoef(1), 0.75f);
  // The same ISO with camera type 1 leaves the factor where camera 0 put it.
  info.setCameraType(static_cast<CameraType>(1));
  EXPECT_EQ(m_pImpl->SetFrameInfo(info), 0);
  EXPECT_FLOAT_EQ(m_pImpl->m_fEnvRetouchFactor, 0.75f);
}

TEST_F(PreviewFrameRoadTest, TimeProfileAveragesEveryTenFrames) {
  Make();
  LVCore::DebugConfig::GetInstance().EnableTimeProfile = true;
  FaceFeatures faces;
  Nv21Frame input = BlockFrame(8, 8, 21);
  Buffer in(1, 8, 8);
  Buffer out(1, 8, 8);
  in.Write(input, 1);
  lvtest::LogCapture log;
  for (int i = 0; i < 10; ++i) ASSERT_EQ(DrawBuffers(in, 1, out, 1, &faces), 0);
  // One line per frame and one average after the tenth. The colon in the second fragment matters:
  // it keeps the "-One" lines out of the count of averages.
  EXPECT_EQ(CountText(log, "PrismoraPreviewTimeProfile-One: ", ANDROID_LOG_ERROR), 10);
  EXPECT_EQ(CountText(log, "PrismoraPreviewTimeProfile: ", ANDROID_LOG_ERROR), 1);

  Image frame = input.View();
  Image result;
  for (int i = 0; i < 10; ++i) ASSERT_EQ(m_pImpl->DrawTexture(&frame, &result, &faces), 0);
  // The image form keeps a profile under its own name, so its ten frames are counted from zero
  // although ten buffer frames came before.
  EXPECT_EQ(CountText(log, "PrismoraPreviewImageTimeProfile-One: "), 10);
  EXPECT_EQ(CountText(log, "PrismoraPreviewImageTimeProfile: "), 1);
}

TEST_F(PreviewFrameRoadTest, DumpsWriteTheInputAndOutputOfEachForm) {
  Make();
  LVCore::DebugConfig& debug = LVCore::DebugConfig::GetInstance();
  // The switches live in the process-wide configuration and are reset in TearDown. The path lies
  // below m_strRoot, so the written files go with the directory.
  debug.DebugSavePath = m_strRoot + "dump";
  debug.EnablePrismoraPreviewIODump = true;
  debug.EnablePrismoraPreviewParamLog = true;
  FaceFeatures faces;
  Nv21Frame input = BlockFrame(8, 8, 29);
  Buffer in(1, 8, 8);
  Buffer out(1, 8, 8);
  in.Write(input, 1);
  EXPECT_EQ(DrawBuffers(in, 1, out, 1, &faces), 0);
  Image frame = input.View();
  Image result;
  EXPECT_EQ(m_pImpl->DrawTexture(&frame, &result, &faces), 0);
  TextureHandle target = GLTextureDesc::Create(GL_RGBA, 8, 8, nullptr);
  EXPECT_EQ(
      m_pImpl->DrawTexture(&frame, static_cast<int>(target->texture), kTextureType_RGBA, &faces),
      0);
  // Files are written in the background. Counting before the object is gone could miss some that
  // are still being written.
  m_pImpl.reset();  // waits for the dump workers
  int inputs = 0;
  int outputs = 0;
  for (const auto& entry : std::filesystem::recursive_directory_iterator(m_strRoot + "dump")) {
    const std::string name = entry.path().filename().string();
    // Only the suffix is compared, and the size check requires a name in front of it and keeps the
    // subtraction from going below zero.
    if (name.size() > 7 && name.compare(name.size() - 7, 7, ".in.png") == 0) ++inputs;
    if (name.size() > 8 && name.compare(name.size() - 8, 8, ".out.png") == 0) ++outputs;
  }
  // Lower bounds only: the test asks that inputs and outputs are written, not how many files each
  // form produces.
  EXPECT_GE(inputs, 1);
  EXPECT_GE(outputs, 1);
}

TEST_F(PreviewFrameRoadTest, RunInContextAndReleaseOfTheFrameObjects) {
  Make();
  // An empty std::function is not skipped silently: calling it throws, and the exception reaches
  // the caller. The object still works, as the next call shows.
  EXPECT_THROW(m_pImpl->RunInContext(nullptr), std::bad_function_call);
  bool ran = false;
  EXPECT_EQ(m_pImpl->RunInContext([&ran] { ran = true; }), 0);
  EXPECT_TRUE(ran);

  FaceFeatures faces;
  Nv21Frame input = BlockFrame(8, 8, 17);
  Buffer in(1, 8, 8);
  Buffer out(1, 8, 8);
  in.Write(input, 1);
  // Makes the buffer draw create the read-back objects too. The image draw after it fills the
  // staging buffer, so Release has something to free in each of the fields checked below.
  m_pImpl->m_bNeedSourceImage = true;
  ASSERT_EQ(DrawBuffers(in, 1, out, 1, &faces), 0);
  Image frame = input.View();
  Image result;
  ASSERT_EQ(m_pImpl->DrawTexture(&frame, &result, &faces), 0);
  EXPECT_NE(m_pImpl->m_nInputTexture, 0u);
  EXPECT_NE(m_pImpl->m_eglInputImage.buffer, nullptr);
  EXPECT_NE(m_pImpl->m_eglReadBack.buffer, nullptr);
  m_pImpl->Release();
  // Sizes and pointers must be cleared along with the names; a size left behind would let the next
  // frame of 8 x 8 believe its textures still exist.
  EXPECT_EQ(m_pImpl->m_nInputTexture, 0u);
  EXPECT_EQ(m_pImpl->m_nOutputTexture, 0u);
  EXPECT_EQ(m_pImpl->m_nInputTextureWidth, 0);
  EXPECT_EQ(m_pImpl->m_eglInputImage.buffer, nullptr);
  EXPECT_EQ(m_pImpl->m_eglReadBack.buffer, nullptr);
  EXPECT_EQ(m_pImpl->m_pReadBackImage, nullptr);
  EXPECT_EQ(m_pImpl->m_pImageData, nullptr);
  EXPECT_EQ(m_pImpl->m_nBufferWidth, 0);
  // A new Initialize draws again.
  ASSERT_EQ(m_pImpl->Initialize(), 0);
  EXPECT_EQ(DrawBuffers(in, 1, out, 1, &faces), 0);
}

// Warm tones with noise of a fixed seed, for the smoothing to work on.
std::vector<uint8_t> NoisyFrame(int width, int height) {
  std::vector<uint8_t> pixels(static_cast<size_t>(width) * height * 4);
  uint32_t state = 99;
  for (int y = 0; y < height; ++y) {
    for (int x = 0; x < width; ++x) {
      state = state * 1664525u + 1013904223u;
      // The top five bits give 0..31, so the noise is -16..15. It differs from pixel to pixel, on
      // top of a brightness that rises by up to 59 from left to right.
      const int noise = static_cast<int>(state >> 27) - 16;
      // Green lies in 74..164 and red, 60 higher, reaches at most 224, so no channel is cut off by
      // the clamps and the noise keeps its full size. At x = 24 of 48 without noise the colour is
      // 180, 120, 72.
      const int g = 90 + 60 * x / width + noise;
      uint8_t* p = &pixels[(static_cast<size_t>(y) * width + x) * 4];
      p[0] = static_cast<uint8_t>(std::clamp(g + 60, 0, 255));
      p[1] = static_cast<uint8_t>(std::clamp(g, 0, 255));
      p[2] = static_cast<uint8_t>(std::clamp(g * 6 / 10, 0, 255));
      p[3] = 255;
    }
  }
  return pixels;
}

// Effect cells that draw front to back and swap (the foggy cell, the sharpness cell without
// framebuffer fetch) and one that draws into the front in place (the sharpness cell with
// framebuffer fetch): the caller's RGBA input is read by the cells but never drawn into, its
// sampling state comes back, and every frame gives what the road through the caller's frame
// buffers (conversion into a working texture, closing copy) gives, also while the output
// changes sides of the effect pair from frame to frame.
TEST_F(PreviewFrameRoadTest, CellsReadTheCallersInputWithoutEverDrawingIntoIt) {
  const std::string foggy =
      R"({"EffectName": "RetouchFoggy", "Type": "Simple", "SampleInterval": 1.0,)"
      R"( "DegreeParam": {"ParamFlag": 1, "Default": 0}})";
  const std::string sharpness =
      R"({"EffectName": "Sharpness", "Radius": 2.0, "Count": 300,)"
      R"( "DegreeParam": {"ParamFlag": 1, "Default": 0}})";
  struct Case {
    const char* name;
    std::string cells;  // empty: no packet, the neutral default effect
    bool fetch;         // a GPU whose programs read the pixel they replace
    bool inPlace;       // the same texture in and out
  };
  const std::vector<Case> cases = {
      {"no cell", "", false, false},
      {"one swapping pass", foggy, false, false},
      {"two swapping passes", foggy + "," + sharpness, false, false},
      {"a pass in place, then a swapping one", sharpness + "," + foggy, true, false},
      {"two passes into the input's own texture", foggy + "," + sharpness, false, true},
  };
  ASSERT_FALSE(cases.empty());
  const int w = 48, h = 32;
  const std::vector<uint8_t> pixels = NoisyFrame(w, h);
  for (const Case& c : cases) {
    SCOPED_TRACE(c.name);
    std::unique_ptr<lvtest::ScopedGpuIdentity> gpu;
    // The GPU identity decides which form of the sharpness cell is used, so it has to be in place
    // before the object is made and stay until its last frame. It ends with the loop round.
    if (c.fetch) gpu = std::make_unique<lvtest::ScopedGpuIdentity>("Qualcomm", "Adreno (TM) 740");
    std::string packet;
    if (!c.cells.empty()) {
      // Both files are overwritten in each round; objects of an earlier round are gone by then.
      std::ofstream(m_strRoot + "cells.json") << R"({"Effects": [)" << c.cells << "]}";
      packet = m_strRoot + "packet.json";
      std::ofstream(packet)
          << R"({"Type": "Effect", "Lucernova": [{"Index": 1, "ConfigurePath": "cells.json"}]})";
    }
    // The reference and the tested object are built by the same steps, so a difference between
    // their results can only come from the road the frame takes.
    auto make = [&packet]() {
      auto impl = std::make_unique<PrismoraPreviewImpl>();
      impl->SetResourcesPath(lvtest::NeutralResources().c_str());
      impl->SetEnableStandaloneThread(false);
      EXPECT_EQ(impl->Initialize(), 0);
      lvtest::GLTestEnvironment::Get().MakeCurrent();
      if (!packet.empty()) {
        EXPECT_EQ(impl->LoadEffectConfig(kEffectIndex_FaceRetouch, packet.c_str()), 0);
        impl->RefreshEffectConfig();
        // The cells default to degree 0, so without the slider they would have no visible effect.
        EXPECT_EQ(impl->SetUniqueSliderParamFlag(kParameterFlag_FaceRetouch, 0.6f), 0);
      }
      return impl;
    };
    FaceFeatures faces;

    // The reference: the caller's frame buffers keep the conversion and the closing copy.
    std::unique_ptr<PrismoraPreviewImpl> reference = make();
    const GLuint refIn = lvtest::MakeRgbaTexture(w, h, pixels.data(), GL_LINEAR, GL_CLAMP_TO_EDGE);
    const GLuint refOut = lvtest::MakeRgbaTexture(w, h, nullptr, GL_LINEAR, GL_CLAMP_TO_EDGE);
    GLuint fbos[2] = {};
    glGenFramebuffers(2, fbos);
    // Naming frame buffers for input and output selects the road with the conversion and the
    // closing copy; the tested object below passes 0 for both.
    ASSERT_EQ(reference->DrawTextureImpl(static_cast<int>(refIn), kTextureType_RGBA,
                                         static_cast<int>(fbos[0]), static_cast<int>(refOut),
                                         kTextureType_RGBA, static_cast<int>(fbos[1]), w, h, w, h,
                                         1, &faces, nullptr),
              0);
    const std::vector<uint8_t> expected = ReadRgba(refOut, w, h);
    if (!c.cells.empty()) {
      // More than 4 levels of change are required because the later comparison allows 1. If the
      // cells did nothing, all roads would agree and the test would prove nothing.
      EXPECT_GT(MaxDiff(expected, pixels), 4) << "the cells changed nothing";
    }
    reference.reset();
    lvtest::GLTestEnvironment::Get().MakeCurrent();

    // The input samples nearest and repeats, unlike the working textures; a texture drawn in
    // place is also sampled as the output, so it samples as the reference's output does.
    m_pImpl = make();
    const GLuint in = c.inPlace
                          ? lvtest::MakeRgbaTexture(w, h, pixels.data(), GL_LINEAR, GL_CLAMP_TO_EDGE)
                          : lvtest::MakeRgbaTexture(w, h, pixels.data(), GL_NEAREST, GL_REPEAT);
    // Recorded before the first draw. The draw may change filter and wrap mode while the cells
    // read the texture, and must put them back each time.
    const std::vector<GLint> sampling = lvtest::SamplingState(in);
    const GLuint out =
        c.inPlace ? in : lvtest::MakeRgbaTexture(w, h, nullptr, GL_LINEAR, GL_CLAMP_TO_EDGE);
    // Four frames, because the output may change sides from one to the next; a single frame would
    // cover only one arrangement.
    for (int frame = 0; frame < 4; ++frame) {
      SCOPED_TRACE(frame);
      // In place, the previous frame has overwritten the input with its result. The original
      // pixels are uploaded again, otherwise the effect would pile up and the result drift from
      // the reference.
      if (c.inPlace) {
        glBindTexture(GL_TEXTURE_2D, in);
        glTexSubImage2D(GL_TEXTURE_2D, 0, 0, 0, w, h, GL_RGBA, GL_UNSIGNED_BYTE, pixels.data());
        glBindTexture(GL_TEXTURE_2D, 0);
      }
      ASSERT_EQ(m_pImpl->DrawTextureImpl(static_cast<int>(in), kTextureType_RGBA, 0,
                                         static_cast<int>(out), kTextureType_RGBA, 0, w, h, w, h,
                                         1, &faces, nullptr),
                0);
      EXPECT_LE(MaxDiff(ReadRgba(out, w, h), expected), 1);
      // The exact comparison shows that the input was never a render target. It makes no sense in
      // place, where the input is also the output.
      if (!c.inPlace) {
        EXPECT_EQ(ReadRgba(in, w, h), pixels);
      }
      EXPECT_EQ(lvtest::SamplingState(in), sampling);
    }
    EXPECT_EQ(glGetError(), static_cast<GLenum>(GL_NO_ERROR));
    m_pImpl.reset();
    lvtest::GLTestEnvironment::Get().MakeCurrent();
    const GLuint textures[] = {refIn, refOut, in, out};
    // In place, in and out are the same name, so only the first three entries are deleted.
    glDeleteTextures(c.inPlace ? 3 : 4, textures);
    glDeleteFramebuffers(2, fbos);
  }
}

// An NV21 frame into an RGBA texture: the first frame converts into a working texture and
// copies the result out; once the output takes the side where the result ends, the frames
// convert into it and end in it, with the same output.
TEST_F(PreviewFrameRoadTest, OutputTakesTheSideWhereTheEffectRunEnds) {
  std::ofstream(m_strRoot + "cells.json")
      << R"({"Effects": [{"EffectName": "RetouchFoggy", "Type": "Simple", "SampleInterval": 1.0,)"
      << R"( "DegreeParam": {"ParamFlag": 1, "Default": 0}},)"
      << R"({"EffectName": "Sharpness", "Radius": 2.0, "Count": 300,)"
      << R"( "DegreeParam": {"ParamFlag": 1, "Default": 0}}]})";
  std::ofstream(m_strRoot + "packet.json")
      << R"({"Type": "Effect", "Lucernova": [{"Index": 1, "ConfigurePath": "cells.json"}]})";
  Make(lvtest::NeutralResources());
  const std::string packet = m_strRoot + "packet.json";
  // The order is load, refresh, then slider: the slider value is meant for the cells that the
  // refresh has taken into use.
  ASSERT_EQ(m_pImpl->LoadEffectConfig(kEffectIndex_FaceRetouch, packet.c_str()), 0);
  m_pImpl->RefreshEffectConfig();
  ASSERT_EQ(m_pImpl->SetUniqueSliderParamFlag(kParameterFlag_FaceRetouch, 0.6f), 0);
  FaceFeatures faces;
  Nv21Frame input = BlockFrame(48, 32, 31);
  Image frame = input.View();
  const GLuint out = lvtest::MakeRgbaTexture(48, 32, nullptr, GL_LINEAR, GL_CLAMP_TO_EDGE);
  std::vector<uint8_t> first;
  // Two passes end on the side they start on: the output takes it from the second frame on.
  const bool expectedLead[] = {true, true, true};
  ASSERT_GT(std::size(expectedLead), 0u);
  for (bool lead : expectedLead) {
    ASSERT_EQ(m_pImpl->DrawTexture(&frame, static_cast<int>(out), kTextureType_RGBA, &faces), 0);
    // The flag is read after the draw. It stays true over the frames, as the effect chain and the
    // output do not change between them.
    EXPECT_EQ(m_pImpl->m_bOutputTakesFront, lead);
    const std::vector<uint8_t> result = ReadRgba(out, 48, 32);
    if (first.empty()) {
      first = result;
    } else {
      // Ending directly in the output must give the very bytes that the first frame gave, so no
      // tolerance is allowed here.
      EXPECT_EQ(result, first);
    }
  }
  // An output sampled otherwise than the working textures keeps the back side.
  const GLuint nearest = lvtest::MakeRgbaTexture(48, 32, nullptr, GL_NEAREST, GL_CLAMP_TO_EDGE);
  // Taking the front side means that the cells also sample the output. With GL_NEAREST it would be
  // sampled differently from a working texture, so the object goes back to the closing copy, and
  // the picture may differ by no more than 1.
  ASSERT_EQ(m_pImpl->DrawTexture(&frame, static_cast<int>(nearest), kTextureType_RGBA, &faces), 0);
  EXPECT_FALSE(m_pImpl->m_bOutputTakesFront);
  EXPECT_LE(MaxDiff(ReadRgba(nearest, 48, 32), first), 1);
  const GLuint textures[] = {out, nearest};
  glDeleteTextures(2, textures);
}

}  // namespace
}  // namespace Lucernova
