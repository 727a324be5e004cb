// The light preview fusion renderer on the surfaceless context: its status before, after and
// between initialisations, the parameter map, the three draw forms with their refusals, the
// hardware-buffer form on the caller's thread and on the worker with the inner context,
// the failure copy into the output buffer, a pass that does not build, the lifecycle lines
// and the frame-time profile. Resource directories hold no program binaries, so the
// programs build from their texts.

#include <EGL/egl.h>
#include <GLES3/gl32.h>
#include <android/hardware_buffer.h>
#include <android/log.h>
#include <gtest/gtest.h>
#include <pthread.h>
#include <sys/stat.h>

#include <cstdint>
#include <cstring>
#include <memory>
#include <stdexcept>
#include <string>
#include <vector>

#include "Lucernova/EGLEnv.h"
#include "config/DebugConfig.h"
#include "core/HardwareBufferUtils.h"
#include "render/RetouchMoisturizingPass.h"
#include "render/fusion/PrismoraPreviewFusionLite.h"
#include "render/gl/MoisturizingTestSupport.h"
#include "support/LogCapture.h"

namespace Lucernova {
namespace {

using lvtest::YuvFrame;

constexpr int kFrame = 32;
// The key under which kParameterFlag_FaceRetouch is stored. The tests set the strength through the
// enumerator and look it up in m_mapParameter by this number.
constexpr int kStrengthFlag = 1;

// Counts matching entries, not occurrences, so an entry holding the fragment twice adds one. A
// negative priority accepts entries of every priority.
int CountText(const lvtest::LogCapture& log, const std::string& fragment, int priority = -1) {
  int count = 0;
  for (const lvtest::LogEntry& e : log.Entries()) {
    if (e.text.find(fragment) != std::string::npos && (priority < 0 || e.priority == priority)) {
      ++count;
    }
  }
  return count;
}

// The largest absolute difference between two planes. Vectors of different length fail the test
// but are still compared over their common part, which keeps the indexing in range; two empty
// vectors give 0.
int MaxDiff(const std::vector<uint8_t>& a, const std::vector<uint8_t>& b) {
  EXPECT_EQ(a.size(), b.size());
  int worst = 0;
  for (size_t i = 0; i < std::min(a.size(), b.size()); ++i) {
    worst = std::max(worst, std::abs(static_cast<int>(a[i]) - static_cast<int>(b[i])));
  }
  return worst;
}

std::string ThreadName() {
  char name[32] = {};
  pthread_getname_np(pthread_self(), name, sizeof(name));
  return name;
}

// A tightly packed NV21 frame in CPU memory.
struct Nv21 {
  int width = 0;
  int height = 0;
  std::vector<uint8_t> luma;
  std::vector<uint8_t> chroma;  // V, U pairs

  // The image points into the two vectors instead of owning pixels: Read fills a frame through
  // such a view. The frame must therefore outlive the view, and its vectors must not be resized
  // while the view is in use.
  Image View() { return Image::create_nv21(width, height, luma.data(), chroma.data(), 1); }
};

// 6 x 6 blocks alternating between two lumas, with a chroma that changes along x.
Nv21 CheckerNv21(int width, int height) {
  Nv21 f;
  f.width = width;
  f.height = height;
  // The block parities are summed, so (0, 0) gives 70, (6, 0) gives 190 and (6, 6) gives 70 again.
  // These hard edges give the retouch something to change.
  for (int y = 0; y < height; ++y)
    for (int x = 0; x < width; ++x) f.luma.push_back((x / 6 + y / 6) % 2 ? 190 : 70);
  for (int y = 0; y < height / 2; ++y)
    for (int x = 0; x < width / 2; ++x) {
      // V rises and U falls by one for each chroma column. At a width of 64 the last pair is 149
      // and 105, so neither value wraps.
      f.chroma.push_back(static_cast<uint8_t>(118 + x));
      f.chroma.push_back(static_cast<uint8_t>(136 - x));
    }
  return f;
}

// A CPU-backed NV21 hardware buffer, released with the object. It is imported into GL only
// by the renderer under test.
struct Buffer {
  LVCore::HardwareBufferInfo info;
  Buffer(int width, int height) : info(LVCore::createAHardwareBuffer(1, width, height)) {}
  ~Buffer() {
    if (info.buffer != nullptr) AHardwareBuffer_release(info.buffer);
  }
  // The destructor releases the buffer, so a copy would release the same one a second time.
  Buffer(const Buffer&) = delete;
  Buffer& operator=(const Buffer&) = delete;

  // A failed ASSERT returns from this helper only; the calling test goes on, marked as failed.
  void Write(Nv21& frame) {
    ASSERT_EQ(LVCore::writeAHardwareBuffer(frame.View(), info.buffer, info.desc, 1, 1), 0);
  }
  // Returns the content as a tightly packed frame of the size in the buffer's own description. The
  // vectors get their final size before View is taken, because the view keeps pointers into them.
  Nv21 Read() {
    Nv21 f;
    f.width = static_cast<int>(info.desc.width);
    f.height = static_cast<int>(info.desc.height);
    f.luma.assign(static_cast<size_t>(f.width) * f.height, 0);
    f.chroma.assign(static_cast<size_t>(f.width) * f.height / 2, 0);
    Image view = f.View();
    EXPECT_EQ(LVCore::readAHardwareBuffer(info.buffer, info.desc, 1, 1, view), 0);
    return f;
  }
};

// Owns the renderer under test and builds the inputs and references around it. Tests may leave the
// thread without a current context; TearDown restores the shared one before it destroys the
// renderer.
class PrismoraPreviewFusionLiteTest : public lvtest::MoisturizingGLTest {
 protected:
  void SetUp() override {
    lvtest::MoisturizingGLTest::SetUp();
    // The debug configuration and the frame-time profiles outlive a single renderer. Clearing both
    // keeps a switch or a partial count of ten frames from leaking in from an earlier test.
    LVCore::DebugConfig::GetInstance().ResetForTesting();
    PrismoraPreviewFusionLite::ResetFrameTimeProfilesForTesting();
  }
  void TearDown() override {
    // The renderer has to go while a context is current, because the passes it owns hold GL
    // objects, and before the base class tears down what it was built on.
    lvtest::GLTestEnvironment::Get().MakeCurrent();
    m_pLite.reset();
    LVCore::DebugConfig::GetInstance().ResetForTesting();
    lvtest::MoisturizingGLTest::TearDown();
  }

  // A resources directory with the default program directory "render/BuildIn/" and its
  // empty binary folder; ends with "/".
  std::string Resources() {
    // mkdir creates one level at a time, so the parents come first. Its results are ignored, which
    // lets a test call this repeatedly even when the directories already exist.
    const std::string root = ResourceDir();
    mkdir((root + "render").c_str(), 0777);
    mkdir((root + "render/BuildIn").c_str(), 0777);
    mkdir((root + "render/BuildIn/binShaders64").c_str(), 0777);
    return root;
  }

  // A new renderer over fresh resources, not initialised.
  PrismoraPreviewFusionLite& Make(bool inner = false) {
    // Assigning destroys the previous renderer, so a reference returned by an earlier call is dead
    // after this line. The path and the choice of environment are set here because Initialize uses
    // them.
    m_pLite = std::make_unique<PrismoraPreviewFusionLite>();
    m_pLite->SetResourcesPath(Resources().c_str());
    m_pLite->SetUseInnerEGLEnv(inner);
    return *m_pLite;
  }
  // Made and initialised; the test's context is current again afterwards.
  PrismoraPreviewFusionLite& MakeInitialized(bool inner = false) {
    Make(inner);
    // The function returns a reference, which rules out ASSERT here. After a failed initialisation
    // the test carries on with a renderer whose draws report the error status.
    EXPECT_EQ(m_pLite->Initialize(), 0);
    // Without the inner environment the renderer works in the caller's context and must leave it
    // current. The explicit MakeCurrent below gives the test the same starting point in both
    // modes.
    if (!inner) {
      EXPECT_EQ(eglGetCurrentContext(), lvtest::GLTestEnvironment::Get().Context());
    }
    lvtest::GLTestEnvironment::Get().MakeCurrent();
    return *m_pLite;
  }

  // The types are plain ints so that a test can pass unsupported ones. Sizes come from the frames,
  // the orientation is fixed at 1, and a null faces pointer is passed on as it is.
  int DrawTextures(const YuvFrame& in, const YuvFrame& out, FaceFeatures* faces,
                   int inType = kTextureType_NV21, int outType = kTextureType_NV21) {
    return m_pLite->DrawTexture(
        static_cast<int>(in.texture.texture), static_cast<TextureType>(inType), 0,
        static_cast<int>(out.texture.texture), static_cast<TextureType>(outType), 0, in.width,
        in.height, out.width, out.height, 1, faces, nullptr);
  }
  // The sizes are not passed separately: the renderer takes them from the buffer descriptions,
  // which is why the narrower-description test calls DrawTexture directly.
  int DrawBuffers(Buffer& in, Buffer& out, FaceFeatures* faces, int inType = kTextureType_NV21,
                  int outType = kTextureType_NV21) {
    return m_pLite->DrawTexture(in.info.buffer, in.info.desc, static_cast<TextureType>(inType),
                                out.info.buffer, out.info.desc, static_cast<TextureType>(outType),
                                1, faces, nullptr);
  }

  // What a pass of its own draws from `in` at `strength` with the rectangle.
  std::vector<uint8_t> ReferenceLuma(const YuvFrame& in, int outWidth, int outHeight,
                                     float strength, const TexCoordRect& rect) {
    // Running the same pass outside the renderer gives the expected pixels on whatever GL
    // implementation is present, so no pixel values have to be stored. What is left to compare is
    // the strength and the rectangle the renderer hands to its pass.
    RetouchMoisturizingPass pass;
    pass.SetShaderPath(ResourceDir());
    EXPECT_EQ(pass.Init(), 0);
    // The target starts with luma 0, so a pass that drew nothing would return black and not
    // something resembling the input.
    YuvFrame& out = UniformFrame(outWidth, outHeight, 0, 128, 128);
    pass.Run(in.record, in.width, in.height, out.record, outWidth, outHeight, 1, strength, 1, rect);
    out.Download();
    return out.luma;
  }

  // The texture counterpart of CheckerNv21. The chroma functions receive luma coordinates, so x is
  // halved to arrive at the same values: luma column 10 gives V 123 and U 131.
  YuvFrame& Checker() {
    return Frame(
        kFrame, kFrame,
        [](int x, int y) { return (x / 6 + y / 6) % 2 ? uint8_t{190} : uint8_t{70}; },
        [](int x, int) { return static_cast<uint8_t>(118 + x / 2); },
        [](int x, int) { return static_cast<uint8_t>(136 - x / 2); });
  }

  std::unique_ptr<PrismoraPreviewFusionLite> m_pLite;
};

// Setters called too early must drop their value as well as return the status; a kept one would
// take effect unannounced after a later Initialize.
TEST_F(PrismoraPreviewFusionLiteTest,
       BeforeInitializeEveryCallReportsStatusMinusOneAndKeepsNothing) {
  PrismoraPreviewFusionLite& lite = Make();
  EXPECT_EQ(lite.m_nStatus, -1);
  EXPECT_TRUE(lite.m_bEnableStandaloneThread);
  // Neither the worker pool nor the retouch pass exists before Initialize, so constructing a
  // renderer needs no GL context.
  EXPECT_FALSE(lite.m_pThreadPool);
  EXPECT_FALSE(lite.m_pRetouchRender);
  EXPECT_EQ(lite.SetEffectParamsValue(kParameterFlag_FaceRetouch, 0.7f), -1);
  EXPECT_TRUE(lite.m_mapParameter.empty());
  EXPECT_EQ(lite.ResetEffectParams(), -1);
  EXPECT_EQ(lite.LoadEffectConfig(kEffectIndex_FaceRetouch, "a.json"), -1);
  EXPECT_EQ(lite.UnloadEffectConfig(kEffectIndex_FaceRetouch), -1);
  FrameInfo info;
  // The exception among these calls: the frame information is accepted with 0 whatever the status.
  EXPECT_EQ(lite.SetFrameInfo(info), 0);

  // The texture form checks its inputs first, then the status; nothing is written.
  FaceFeatures faces;
  YuvFrame& in = Checker();
  // Luma 33 occurs nowhere in the checker of 70 and 190, so an untouched output can be told from a
  // drawn one.
  YuvFrame& out = UniformFrame(kFrame, kFrame, 33, 128, 128);
  EXPECT_EQ(DrawTextures(in, out, &faces), -1);
  out.Download();
  EXPECT_EQ(out.luma, std::vector<uint8_t>(out.luma.size(), 33));

  Nv21 frame = CheckerNv21(8, 8);
  Image image = frame.View();
  Image outImage = frame.View();
  EXPECT_EQ(lite.DrawTexture(&image, &outImage, &faces), -1);
}

// Unlike the texture form, the buffer form still delivers a picture when the renderer is not
// ready: it returns -1 and the output holds the source. The output luma starts at 0, so equality
// with the source shows that the copy took place.
TEST_F(PrismoraPreviewFusionLiteTest, AHardwareBufferDrawBeforeInitializeCopiesTheSource) {
  Make();
  lvtest::GLTestEnvironment::Get().ReleaseCurrent();
  Nv21 frame = CheckerNv21(16, 16);
  Nv21 blank = CheckerNv21(16, 16);
  std::fill(blank.luma.begin(), blank.luma.end(), 0);
  Buffer in(16, 16);
  Buffer out(16, 16);
  in.Write(frame);
  out.Write(blank);
  FaceFeatures faces;
  EXPECT_EQ(DrawBuffers(in, out, &faces), -1);
  const Nv21 result = out.Read();
  EXPECT_EQ(result.luma, frame.luma);
  EXPECT_EQ(result.chroma, frame.chroma);
}

// Each form has its own order of checks and its own codes: the texture form gives -3003 for a
// missing input, while the buffer form gives -1. Both give -3010 for a type other than NV21 or
// NV12.
TEST_F(PrismoraPreviewFusionLiteTest, DrawsRefuseMissingInputsAndOtherTypes) {
  PrismoraPreviewFusionLite& lite = MakeInitialized();
  FaceFeatures faces;
  YuvFrame& in = Checker();
  YuvFrame& out = UniformFrame(kFrame, kFrame, 33, 128, 128);
  lvtest::LogCapture log;

  struct TextureCase {
    int inTexture;
    int inType;
    int outTexture;
    int outType;
    bool faces;
    int result;
  };
  const int a = static_cast<int>(in.texture.texture);
  const int b = static_cast<int>(out.texture.texture);
  // The first three rows each break one input: a zero source name, a negative target name, and no
  // faces. The next three break the source type, the target type, and both, so one bad side is
  // enough for a refusal.
  const TextureCase cases[] = {
      {0, 1, b, 1, true, -3003}, {a, 1, -4, 1, true, -3003}, {a, 1, b, 1, false, -3003},
      {a, 0, b, 1, true, -3010}, {a, 1, b, 3, true, -3010},  {a, 2, b, 4, true, -3010},
      {0, 0, b, 1, true, -3003},  // the inputs are checked before the types
  };
  ASSERT_GT(std::size(cases), 0u);
  for (const TextureCase& c : cases) {
    EXPECT_EQ(lite.DrawTexture(c.inTexture, static_cast<TextureType>(c.inType), 0, c.outTexture,
                               static_cast<TextureType>(c.outType), 0, kFrame, kFrame, kFrame,
                               kFrame, 1, c.faces ? &faces : nullptr, nullptr),
              c.result)
        << c.inTexture << " " << c.inType << " " << c.outTexture << " " << c.outType;
  }
  // Four rows expect -3003, the first three and the last. All seven rows log one error each under
  // the DrawTexture tag, and the type message prints the numbers it was given.
  EXPECT_EQ(CountText(log, "], Input Data Is NULL!", ANDROID_LOG_ERROR), 4);
  EXPECT_EQ(CountText(log, "[DrawTexture][", ANDROID_LOG_ERROR), 7);
  EXPECT_EQ(CountText(log, "], Only support NV21, NV12! srcTextureType = 0, dstTextureType = 1!",
                      ANDROID_LOG_ERROR),
            1);
  EXPECT_EQ(CountText(log, "srcTextureType = 2, dstTextureType = 4!"), 1);
  out.Download();
  EXPECT_EQ(out.luma, std::vector<uint8_t>(out.luma.size(), 33)) << "nothing was drawn";

  // The image form renders nothing, even for valid images, and leaves the output alone.
  Nv21 frame = CheckerNv21(8, 8);
  Nv21 target = CheckerNv21(8, 8);
  std::fill(target.luma.begin(), target.luma.end(), 9);
  Image image = frame.View();
  Image outImage = target.View();
  Image empty;
  // The renderer is initialised with status 0 here, so this -1 is the image form's own answer and
  // not a status. Missing images or faces are still told apart with -3003.
  EXPECT_EQ(lite.DrawTexture(&image, &outImage, &faces), -1);
  EXPECT_EQ(target.luma, std::vector<uint8_t>(target.luma.size(), 9));
  EXPECT_EQ(lite.DrawTexture(&empty, &outImage, &faces), -3003);
  EXPECT_EQ(lite.DrawTexture(&image, nullptr, &faces), -3003);
  EXPECT_EQ(lite.DrawTexture(&image, &outImage, nullptr), -3003);

  // The buffer form names the buffers it was given; refused calls leave the output alone.
  lvtest::GLTestEnvironment::Get().ReleaseCurrent();
  Buffer bufferIn(8, 8);
  Buffer bufferOut(8, 8);
  bufferIn.Write(frame);
  bufferOut.Write(target);
  log.Clear();
  EXPECT_EQ(DrawBuffers(bufferIn, bufferOut, nullptr), -1);
  EXPECT_EQ(CountText(log, "[DrawTextureImpl:", ANDROID_LOG_ERROR), 1);
  EXPECT_EQ(CountText(log, "] DrawTexture error params : SrcAHB 0x"), 1);
  // The description is valid and only the buffer is null, so the pointer itself has to be checked.
  EXPECT_EQ(lite.DrawTexture(nullptr, bufferIn.info.desc, kTextureType_NV21, bufferOut.info.buffer,
                             bufferOut.info.desc, kTextureType_NV21, 1, &faces, nullptr),
            -1);
  // First only the source type is wrong, then only the target type, as NV12 is a supported source.
  EXPECT_EQ(DrawBuffers(bufferIn, bufferOut, &faces, kTextureType_RGBA), -3010);
  EXPECT_EQ(DrawBuffers(bufferIn, bufferOut, &faces, kTextureType_NV12, kTextureType_P010), -3010);
  EXPECT_EQ(CountText(log, "[DrawTextureImpl][", ANDROID_LOG_ERROR), 2);
  EXPECT_EQ(CountText(log, "], Only support NV21, NV12!"), 2);
  // A refused call differs from a failed draw: no copy of the source is made, so the output keeps
  // its luma of 9.
  EXPECT_EQ(bufferOut.Read().luma, target.luma);
}

// Without ParameterFlag 1 the draw runs at strength 0, which copies the luma; the flag then
// sets the strength, and the output matches what a pass of its own draws.
TEST_F(PrismoraPreviewFusionLiteTest, TheStrengthIsFlagOneAndZeroUntilItIsSet) {
  PrismoraPreviewFusionLite& lite = MakeInitialized();
  FaceFeatures faces;
  YuvFrame& in = Checker();
  YuvFrame& out = UniformFrame(kFrame, kFrame, 0, 128, 128);
  // Sets an unrelated flag, to show that a value in the map under another key does not become the
  // strength.
  EXPECT_EQ(lite.SetEffectParamsValue(kParameterFlag_Sharpness, 0.9f), 0);
  ASSERT_EQ(DrawTextures(in, out, &faces), 0);
  // The draw itself adds the key with 0 when it is absent, so drawing changes the parameter map.
  ASSERT_EQ(lite.m_mapParameter.count(kStrengthFlag), 1u) << "the missing entry is inserted";
  EXPECT_EQ(lite.m_mapParameter.at(kStrengthFlag), 0.0f);
  out.Download();
  // Strength 0 is still drawn through the pass, not copied in memory, so a small rounding
  // difference is allowed.
  EXPECT_LE(MaxDiff(out.luma, in.luma), 2);

  EXPECT_EQ(lite.SetEffectParamsValue(kParameterFlag_FaceRetouch, 1.0f), 0);
  ASSERT_EQ(DrawTextures(in, out, &faces), 0);
  out.Download();
  const std::vector<uint8_t> reference = ReferenceLuma(in, kFrame, kFrame, 1.0f, TexCoordRect{});
  // The two checks need each other: agreeing with the reference would mean little if the pass
  // changed nothing, and a changed frame alone would not show that the strength was 1.
  EXPECT_LE(MaxDiff(out.luma, reference), 1);
  EXPECT_GT(MaxDiff(out.luma, in.luma), 10) << "the retouch changed the frame";

  // Resetting empties the map: the next draw is at strength 0 again.
  EXPECT_EQ(lite.ResetEffectParams(), 0);
  EXPECT_TRUE(lite.m_mapParameter.empty());
  ASSERT_EQ(DrawTextures(in, out, &faces), 0);
  out.Download();
  EXPECT_LE(MaxDiff(out.luma, in.luma), 2);
}

// Sizes that differ scale the rectangle by output / input size on each axis.
TEST_F(PrismoraPreviewFusionLiteTest, TextureDrawsOfAnotherSizeShowTheMatchingPartOfTheInput) {
  PrismoraPreviewFusionLite& lite = MakeInitialized();
  ASSERT_EQ(lite.SetEffectParamsValue(kParameterFlag_FaceRetouch, 0.6f), 0);
  FaceFeatures faces;
  YuvFrame& in = Checker();
  // Equal sizes, one axis halved, and both axes reduced by different factors, so that swapped axes
  // would show.
  const std::vector<std::pair<int, int>> sizes = {{kFrame, kFrame}, {16, 32}, {24, 16}};
  ASSERT_FALSE(sizes.empty());
  for (const auto& [width, height] : sizes) {
    SCOPED_TRACE(testing::Message() << width << " x " << height);
    YuvFrame& out = UniformFrame(width, height, 0, 128, 128);
    ASSERT_EQ(DrawTextures(in, out, &faces), 0);
    out.Download();
    // Only the far corner is set. For 24 x 16 out of 32 x 32 it is (0.75, 0.5), so the output
    // shows the top-left part at its original scale and not the whole input shrunk. The cast keeps
    // 16 / 32 from becoming an integer 0.
    TexCoordRect rect;
    rect.x1 = static_cast<float>(width) / kFrame;
    rect.y1 = static_cast<float>(height) / kFrame;
    EXPECT_LE(MaxDiff(out.luma, ReferenceLuma(in, width, height, 0.6f, rect)), 1);
  }
}

// A return of 0 does not prove that pixels were written: for a 20 x 20 source the output keeps its
// 7 although the input is 150 and the strength is 1.
TEST_F(PrismoraPreviewFusionLiteTest, ASourceOfTwentyPixelsDrawsNothingAndSucceeds) {
  PrismoraPreviewFusionLite& lite = MakeInitialized();
  ASSERT_EQ(lite.SetEffectParamsValue(kParameterFlag_FaceRetouch, 1.0f), 0);
  FaceFeatures faces;
  YuvFrame& in = UniformFrame(20, 20, 150, 128, 128);
  YuvFrame& out = UniformFrame(20, 20, 7, 128, 128);
  EXPECT_EQ(DrawTextures(in, out, &faces), 0);
  out.Download();
  EXPECT_EQ(out.luma, std::vector<uint8_t>(out.luma.size(), 7));
}

// On the caller's thread and context the buffer form draws what the texture form draws;
// the worker is not used without the inner environment.
TEST_F(PrismoraPreviewFusionLiteTest, BufferDrawsWithoutTheInnerEnvironmentRunOnTheCaller) {
  PrismoraPreviewFusionLite& lite = MakeInitialized();
  ASSERT_TRUE(lite.m_pThreadPool);
  // The single worker exists even without the inner environment, so only the thread seen by the
  // hook can show that the draw stayed on the caller.
  ASSERT_EQ(lite.m_pThreadPool->m_vecWorkers.size(), 1u);
  ASSERT_EQ(lite.SetEffectParamsValue(kParameterFlag_FaceRetouch, 1.0f), 0);
  const pthread_t caller = pthread_self();
  bool onCaller = false;
  // The hook runs inside the draw and writes to a local by reference, so the local must live as
  // long as draws can happen. It starts as false, so a hook that never ran fails the check too.
  lite.m_drawHookForTesting = [&] { onCaller = pthread_equal(pthread_self(), caller) != 0; };
  FaceFeatures faces;
  constexpr int kWidth = 64;  // a whole row stride of the stand-in's NV21 buffers
  Nv21 frame = CheckerNv21(kWidth, kFrame);
  Buffer in(kWidth, kFrame);
  Buffer out(kWidth, kFrame);
  in.Write(frame);
  ASSERT_EQ(in.info.desc.stride, static_cast<uint32_t>(kWidth)) << "the case needs no padding";
  ASSERT_EQ(DrawBuffers(in, out, &faces), 0);
  EXPECT_TRUE(onCaller);
  const Nv21 result = out.Read();

  // Rebuilds the buffer's pixels as textures. The chroma functions get luma coordinates: (5, 3)
  // selects row 1 and pair 2, which is offset 1 * 64 + 4 = 68 for V and 69 for U.
  YuvFrame& source = Frame(
      kWidth, kFrame, [&](int x, int y) { return frame.luma[y * kWidth + x]; },
      [&](int x, int y) { return frame.chroma[(y / 2) * kWidth + (x / 2) * 2]; },
      [&](int x, int y) { return frame.chroma[(y / 2) * kWidth + (x / 2) * 2 + 1]; });
  YuvFrame& target = UniformFrame(kWidth, kFrame, 0, 128, 128);
  ASSERT_EQ(DrawTextures(source, target, &faces), 0);
  target.Download();
  EXPECT_LE(MaxDiff(result.luma, target.luma), 1);
  EXPECT_GT(MaxDiff(result.luma, frame.luma), 10);
  // Chroma is compared with the input, since the retouch is expected to change luma only. The luma
  // check above it rules out a draw that merely copied the frame.
  EXPECT_LE(MaxDiff(result.chroma, frame.chroma), 2) << "the chroma comes from the source";
  EXPECT_EQ(glGetError(), static_cast<GLenum>(GL_NO_ERROR));
}

// A description narrower than its buffer: the pass is told the row stride as the source
// width, samples the described part through the rectangle and draws the described width.
TEST_F(PrismoraPreviewFusionLiteTest, ANarrowerDescriptionDrawsItsPartWithTheStrideAsWidth) {
  PrismoraPreviewFusionLite& lite = MakeInitialized();
  ASSERT_EQ(lite.SetEffectParamsValue(kParameterFlag_FaceRetouch, 0.8f), 0);
  constexpr int kWidth = 64;
  constexpr int kPart = 48;
  FaceFeatures faces;
  Nv21 frame = CheckerNv21(kWidth, kFrame);
  Nv21 blank = CheckerNv21(kWidth, kFrame);
  std::fill(blank.luma.begin(), blank.luma.end(), 0);
  Buffer in(kWidth, kFrame);
  Buffer out(kWidth, kFrame);
  // A third buffer with the same black luma receives the reference draw, so even the columns that
  // are not drawn can be compared.
  Buffer expected(kWidth, kFrame);
  in.Write(frame);
  out.Write(blank);
  expected.Write(blank);
  AHardwareBuffer_Desc inDesc = in.info.desc;
  AHardwareBuffer_Desc outDesc = out.info.desc;
  // Only copies of the descriptions are narrowed. The buffers stay 64 wide and info.desc stays
  // intact, so Write and Read still cover whole rows.
  inDesc.width = kPart;
  outDesc.width = kPart;
  ASSERT_EQ(lite.DrawTexture(in.info.buffer, inDesc, kTextureType_NV21, out.info.buffer, outDesc,
                             kTextureType_NV21, 1, &faces, nullptr),
            0);

  GLEGLMem sourceMem;
  GLEGLMem targetMem;
  EGLImageTexture source;
  EGLImageTexture target;
  // Imports the buffers by hand with their full descriptions. Each GLEGLMem holds the EGL image
  // and the texture is made from it, so both have to be given back separately below.
  ASSERT_TRUE(wrap_egl_image(sourceMem, in.info.buffer, in.info.desc));
  ASSERT_TRUE(create_gl_texture_from_egl_image(sourceMem, source, GL_NEAREST));
  ASSERT_TRUE(wrap_egl_image(targetMem, expected.info.buffer, expected.info.desc));
  ASSERT_TRUE(create_gl_texture_from_egl_image(targetMem, target, GL_NEAREST));
  {
    // The block ends the pass before the textures it used are deleted.
    RetouchMoisturizingPass pass;
    pass.SetShaderPath(ResourceDir());
    ASSERT_EQ(pass.Init(), 0);
    TexCoordRect rect;
    // 48 / 64 = 0.75. The pass takes the full row of 64 as source width and 48 as output width,
    // and the rectangle keeps sampling inside the described part.
    rect.x1 = static_cast<float>(kPart) / kWidth;
    const TextureHandle sourceRecord = std::make_shared<GLTextureDesc>(
        GL_RGBA, kWidth, kFrame, source.texture, false, GL_TEXTURE_EXTERNAL_OES);
    const TextureHandle targetRecord = std::make_shared<GLTextureDesc>(
        GL_RGBA, kWidth, kFrame, target.texture, false, GL_TEXTURE_EXTERNAL_OES);
    pass.Run(sourceRecord, kWidth, kFrame, targetRecord, kPart, kFrame, 1, 0.8f, 1, rect);
    // The reference is read back by the CPU afterwards, so the GPU work has to be complete before
    // the textures and images are released.
    glFinish();
  }
  delete_egl_texture(source);
  delete_egl_texture(target);
  release_egl_image(sourceMem, false);
  release_egl_image(targetMem, false);
  const Nv21 result = out.Read();
  const Nv21 reference = expected.Read();
  EXPECT_LE(MaxDiff(result.luma, reference.luma), 1);
  // Column 50 lies past the described 48 and must still be 0, while column 2 shows that the
  // described part was drawn.
  EXPECT_EQ(result.luma[kPart + 2], 0) << "the columns past the described width stay";
  EXPECT_NE(result.luma[2], 0);
}

// A buffer GL cannot import is reported and the output receives a copy of the input.
TEST_F(PrismoraPreviewFusionLiteTest, ABufferThatCannotBeImportedIsCopiedIntoTheOutput) {
  MakeInitialized();
  // The renderer is already initialised with status 0, so the failure comes from the import and
  // not from the status check.
  lvtest::GLTestEnvironment::Get().ReleaseCurrent();
  FaceFeatures faces;
  Nv21 frame = CheckerNv21(8, 8);
  Nv21 blank = CheckerNv21(8, 8);
  std::fill(blank.luma.begin(), blank.luma.end(), 0);
  Buffer in(8, 8);
  Buffer out(8, 8);
  in.Write(frame);
  out.Write(blank);
  lvtest::LogCapture log;
  // No context is current here, so no EGL image can be made.
  EXPECT_EQ(DrawBuffers(in, out, &faces), -3005);
  EXPECT_EQ(CountText(log, "], Create src AHBEGL failed!", ANDROID_LOG_DEBUG), 1);
  EXPECT_EQ(out.Read().luma, frame.luma);
}

TEST_F(PrismoraPreviewFusionLiteTest, WithTheInnerEnvironmentBufferDrawsRunOnTheWorker) {
  PrismoraPreviewFusionLite& lite = MakeInitialized(true);
  ASSERT_TRUE(lite.m_pEGLEnv);
  // The depth counts entries into the inner context that have not been left. It has to be 0
  // between calls; anything else means that a path entered the scope without leaving it.
  EXPECT_EQ(lite.m_nMakeCurrentDepth, 0);
  ASSERT_TRUE(lite.m_pThreadPool);
  // The buffers' CPU side syncs with the inner context only while no other context is
  // current here, as on a camera thread.
  lvtest::GLTestEnvironment::Get().ReleaseCurrent();
  ASSERT_EQ(lite.SetEffectParamsValue(kParameterFlag_FaceRetouch, 0.0f), 0);
  std::string threadName;
  EGLContext drawContext = EGL_NO_CONTEXT;
  // Runs on the worker and writes plain locals. The checks below depend on DrawBuffers returning
  // only after the worker has finished.
  lite.m_drawHookForTesting = [&] {
    threadName = ThreadName();
    drawContext = eglGetCurrentContext();
  };
  FaceFeatures faces;
  Nv21 frame = CheckerNv21(kFrame, kFrame);
  Buffer in(kFrame, kFrame);
  Buffer out(kFrame, kFrame);
  in.Write(frame);
  ASSERT_EQ(DrawBuffers(in, out, &faces), 0);
  // The pool's name followed by the worker's index, which is 0 because there is only one worker.
  EXPECT_EQ(threadName, "LVPRPreview_0");
  EXPECT_NE(drawContext, EGL_NO_CONTEXT) << "the inner context is current on the worker";
  EXPECT_NE(drawContext, lvtest::GLTestEnvironment::Get().Context());
  EXPECT_EQ(eglGetCurrentContext(), EGL_NO_CONTEXT) << "the caller's thread is left alone";
  EXPECT_EQ(lite.m_nMakeCurrentDepth, 0);
  // An owner of 0 means that no call is in progress. A leftover id would make the next call from
  // another thread throw ThreadOwnerConflict.
  EXPECT_EQ(lite.m_ownerThread.load(), 0u);
  Nv21 result = out.Read();
  EXPECT_LE(MaxDiff(result.luma, frame.luma), 2);

  // An exception on the worker reaches the caller, and the object stays usable.
  lite.m_drawHookForTesting = [] { throw std::runtime_error("worker failed"); };
  EXPECT_THROW(DrawBuffers(in, out, &faces), std::runtime_error);
  lite.m_drawHookForTesting = nullptr;
  EXPECT_EQ(lite.m_ownerThread.load(), 0u);

  // A second Initialize renders again in a new inner context.
  ASSERT_EQ(lite.Initialize(), 0);
  EXPECT_EQ(lite.m_nMakeCurrentDepth, 0);
  ASSERT_TRUE(lite.m_pEGLEnv);
  EXPECT_EQ(eglGetCurrentContext(), EGL_NO_CONTEXT);
  // The key was stored by the strength 0 set earlier in this test, so a new Initialize does not
  // empty the parameter map.
  EXPECT_TRUE(lite.m_mapParameter.count(kStrengthFlag)) << "the parameters survive";
  ASSERT_EQ(lite.SetEffectParamsValue(kParameterFlag_FaceRetouch, 1.0f), 0);
  // The output still holds the first draw's picture. Clearing its luma makes sure that the checks
  // below see the new draw.
  Nv21 blank = CheckerNv21(kFrame, kFrame);
  std::fill(blank.luma.begin(), blank.luma.end(), 0);
  out.Write(blank);
  threadName.clear();
  lite.m_drawHookForTesting = [&] { threadName = ThreadName(); };
  ASSERT_EQ(DrawBuffers(in, out, &faces), 0);
  EXPECT_EQ(threadName, "LVPRPreview_0");
  result = out.Read();
  EXPECT_GT(MaxDiff(result.luma, frame.luma), 10) << "drawn at strength 1";
  // The input luma is 70 or 190, so 120 is its whole range. A pixel left at 0 where the input is
  // 190 would differ by 190 and fail, which rules out a blank or partly drawn output.
  EXPECT_LE(MaxDiff(result.luma, frame.luma), 120);
  EXPECT_EQ(lite.m_nMakeCurrentDepth, 0);

  // SaveBinary enters and leaves the scope only.
  lite.SaveBinary(ResourceDir());
  EXPECT_EQ(lite.m_nMakeCurrentDepth, 0);
  EXPECT_EQ(eglGetCurrentContext(), EGL_NO_CONTEXT);
}

TEST_F(PrismoraPreviewFusionLiteTest, InitializeFailsWithoutAContextAndWhenThePassCannotBuild) {
  {
    PrismoraPreviewFusionLite& lite = Make();
    // Takes the context away until the block ends. Make ran before it, and without an inner
    // environment Initialize has nothing to fall back on.
    lvtest::ScopedNoCurrentContext none;
    lvtest::LogCapture log;
    EXPECT_EQ(lite.Initialize(), -2001);
    EXPECT_EQ(lite.m_nStatus, -2001);
    EXPECT_EQ(CountText(log, "[EGLEnv_Init][", ANDROID_LOG_ERROR), 1);
    EXPECT_EQ(CountText(log, "], GetCurrentContext failed", ANDROID_LOG_ERROR), 1);
    EXPECT_EQ(CountText(log, "], LucernovaErrorCode -2001!", ANDROID_LOG_ERROR), 1);
    // The initialisation error becomes the status, so later calls return -2001 and not the -1 of a
    // new renderer, and the value is not stored.
    EXPECT_EQ(lite.SetEffectParamsValue(kParameterFlag_FaceRetouch, 1.0f), -2001);
    EXPECT_TRUE(lite.m_mapParameter.empty());
  }
  const std::vector<bool> inner = {false, true};
  ASSERT_FALSE(inner.empty());
  for (const bool useInner : inner) {
    SCOPED_TRACE(useInner);
    // Make is not used because the damaged file has to be in place between preparing the directory
    // and calling Initialize.
    m_pLite = std::make_unique<PrismoraPreviewFusionLite>();
    const std::string resources = Resources();
    // Forty equal bytes do not form a program binary. A file that is present but unusable fails
    // the pass with -2040; the pass does not turn to the program texts, as it does when the file
    // is absent.
    WriteFile(resources + "render/BuildIn/binShaders64/GaussFilter.bin",
              std::vector<uint8_t>(40, 0xa5));
    m_pLite->SetResourcesPath(resources.c_str());
    m_pLite->SetUseInnerEGLEnv(useInner);
    lvtest::LogCapture log;
    EXPECT_EQ(m_pLite->Initialize(), -2040);
    EXPECT_EQ(m_pLite->m_nStatus, -2040);
    EXPECT_EQ(m_pLite->m_nMakeCurrentDepth, 0);
    // With its own context or without, the caller's context is current again.
    EXPECT_EQ(eglGetCurrentContext(), lvtest::GLTestEnvironment::Get().Context());
    // A failed Initialize leaves no worker behind.
    EXPECT_FALSE(m_pLite->m_pThreadPool);
    EXPECT_EQ(CountText(log, "[Initialize][", ANDROID_LOG_ERROR), 1);
    EXPECT_EQ(CountText(log, "], LucernovaErrorCode -2040!", ANDROID_LOG_ERROR), 1);
    lvtest::GLTestEnvironment::Get().MakeCurrent();
    FaceFeatures faces;
    YuvFrame& in = Checker();
    YuvFrame& out = UniformFrame(kFrame, kFrame, 5, 128, 128);
    EXPECT_EQ(DrawTextures(in, out, &faces), -2040);
    // Destroys the renderer while the test's context is current, before the next round prepares
    // its files.
    m_pLite.reset();
  }
}

// The programs live under the parameter file's "EffectGLSLPath": a damaged binary there
// fails the pass, one under the default directory is not read.
TEST_F(PrismoraPreviewFusionLiteTest, TheProgramDirectoryComesFromTheParameterFile) {
  // The same damaged file is placed in one directory at a time. Under the configured "glsl/" it
  // breaks the pass; under the default directory it goes unnoticed, which shows that the
  // configured path replaces the default and is not searched in addition to it.
  const std::vector<std::pair<std::string, int>> damaged = {{"glsl/", -2040},
                                                            {"render/BuildIn/", 0}};
  ASSERT_FALSE(damaged.empty());
  for (const auto& [directory, result] : damaged) {
    SCOPED_TRACE(directory);
    const std::string resources = Resources();
    mkdir((resources + "glsl").c_str(), 0777);
    mkdir((resources + "glsl/binShaders64").c_str(), 0777);
    const std::string json = R"({"EffectGLSLPath": "glsl/"})";
    WriteFile(resources + "lucernova_param.json", std::vector<uint8_t>(json.begin(), json.end()));
    WriteFile(resources + directory + "binShaders64/GaussFilter.bin",
              std::vector<uint8_t>(40, 0xa5));
    m_pLite = std::make_unique<PrismoraPreviewFusionLite>();
    m_pLite->SetResourcesPath(resources.c_str());
    EXPECT_EQ(m_pLite->Initialize(), result);
    m_pLite.reset();
  }
}

// Release drops what Initialize created but keeps what the caller chose: the inner environment
// switch, the configuration path and the parameter values.
TEST_F(PrismoraPreviewFusionLiteTest, ReleaseReturnsToStatusMinusOneAndKeepsTheSettings) {
  PrismoraPreviewFusionLite& lite = MakeInitialized(true);
  ASSERT_EQ(lite.SetEffectParamsValue(kParameterFlag_FaceRetouch, 0.5f), 0);
  lite.SetConfigFile("renderer.json");
  lite.Release();
  EXPECT_EQ(lite.m_nStatus, -1);
  EXPECT_FALSE(lite.m_pEGLEnv);
  EXPECT_FALSE(lite.m_pThreadPool);
  EXPECT_FALSE(lite.m_pRetouchRender);
  EXPECT_FALSE(lite.m_pParamConfig);
  EXPECT_EQ(lite.m_nMakeCurrentDepth, 0);
  // Releasing the inner environment must not cost the caller its own context, which
  // MakeInitialized left current.
  EXPECT_EQ(eglGetCurrentContext(), lvtest::GLTestEnvironment::Get().Context());
  EXPECT_TRUE(lite.GetUseInnerEGLEnv());
  EXPECT_EQ(lite.m_strConfigFilePath, "renderer.json");
  EXPECT_EQ(lite.m_mapParameter.at(kStrengthFlag), 0.5f);
  // The stored 0.5 stays readable but frozen: until the next Initialize the setter returns -1 and
  // does not overwrite it.
  EXPECT_EQ(lite.SetEffectParamsValue(kParameterFlag_FaceRetouch, 0.9f), -1);
  EXPECT_EQ(lite.m_mapParameter.at(kStrengthFlag), 0.5f);
  EXPECT_EQ(lite.ResetEffectParams(), -1);
  lite.Release();  // twice is harmless
  EXPECT_EQ(lite.m_nStatus, -1);
}

TEST_F(PrismoraPreviewFusionLiteTest, TheResourcesPathEndsInExactlyOneAddedSlash) {
  struct Case {
    const char* given;
    const char* stored;
  };
  // A slash is added only where one is missing, so "a//" stays as it is. Null and the empty string
  // remain empty, without an added slash that would turn them into the root directory, and a lone
  // "/" is stored as empty too.
  const Case cases[] = {{"/res/", "/res/"}, {"/res", "/res/"}, {"", ""},
                        {nullptr, ""},      {"/", ""},         {"a//", "a//"}};
  ASSERT_GT(std::size(cases), 0u);
  // One renderer takes all the paths in turn, so each call must also replace the path before it.
  PrismoraPreviewFusionLite lite;
  for (const Case& c : cases) {
    lite.SetResourcesPath(c.given);
    EXPECT_EQ(lite.m_strResourcesPath, c.stored) << (c.given ? c.given : "null");
  }
}

TEST_F(PrismoraPreviewFusionLiteTest, OperationsLogTheirLifecycleLines) {
  lvtest::LogCapture log;
  auto lite = std::make_unique<PrismoraPreviewFusionLite>();
  char self[32];
  // The address is formatted while the object exists, because the destructor's line is searched
  // for after it is gone.
  std::snprintf(self, sizeof(self), "%p", static_cast<void*>(lite.get()));
  const std::string tail = std::string("], this = ") + self;
  lite->SetResourcesPath("/r");
  lite->SetConfigFile("c.json");
  lite->SetUseInnerEGLEnv(true);
  lite->SetUseInnerEGLEnv(false);
  lite->LoadEffectConfig(kEffectIndex_Makeup, "m.json");
  lite->UnloadEffectConfig(kEffectIndex_Makeup);
  lite->SetEffectParamsValue(kParameterFlag_FaceRetouch, 0.25f);
  lite->RefreshEffectConfig();
  lite->ResetEffectParams();
  lite->Reset();
  lite->Release();
  lite->SetThreadPriority(3);
  // Destroyed while the capture is still running, so that the destructor's lines and its release
  // are counted.
  lite.reset();

  struct Line {
    std::string text;
    int count;
  };
  // The seven plain endings come from the constructor, the destructor, two releases, the refresh,
  // the parameter reset and Reset. Lines that carry arguments have text between the bracket and
  // "this", so they do not match that ending.
  const std::vector<Line> lines = {
      {"[PrismoraPreviewFusionLite][", 1},
      {"[~PrismoraPreviewFusionLite][", 1},
      {"[Release][", 2},  // the destructor releases too
      {"[RefreshEffectConfig][", 1},
      {"[ResetEffectParams][", 1},
      {"[Reset][", 1},
      {tail, 7},
      {std::string("], pResPath = /r, this = ") + self, 1},
      {std::string("], strConfigFilePath = c.json, this = ") + self, 1},
      {std::string("], enable = 1, this = ") + self, 1},
      {std::string("], enable = 0, this = ") + self, 1},
      {std::string("], nIndex = 60, pEffectPath = m.json, this = ") + self, 1},
      {std::string("], nIndex = 60, this = ") + self, 1},
      {std::string("[SetEffectParamsValue]["), 1},
      {std::string("] flag = 1, fValue = 0.250000, this = ") + self, 1},
  };
  ASSERT_FALSE(lines.empty());
  for (const Line& line : lines) {
    EXPECT_EQ(CountText(log, line.text, ANDROID_LOG_INFO), line.count) << line.text;
  }
  // Looked for as an error, unlike the lines above, which are counted at information priority
  // only.
  EXPECT_EQ(CountText(log, "[SetThreadPriority ", ANDROID_LOG_ERROR), 1);
  EXPECT_EQ(CountText(log, "]Configuring thread priority of General-Lite version is not supported!",
                      ANDROID_LOG_ERROR),
            1);
}

TEST_F(PrismoraPreviewFusionLiteTest, FrameTimesAreLoggedPerCallAndAveragedOverTen) {
  PrismoraPreviewFusionLite& lite = MakeInitialized();
  // Frame times are logged only with this switch on; the fixture's reset turns it back for the
  // next test.
  LVCore::DebugConfig::GetInstance().EnableTimeProfile = true;
  FaceFeatures faces;
  YuvFrame& in = Checker();
  YuvFrame& out = UniformFrame(kFrame, kFrame, 0, 128, 128);
  lvtest::LogCapture log;
  for (int i = 0; i < 10; ++i) ASSERT_EQ(DrawTextures(in, out, &faces), 0);
  // "-One: " keeps the two texts apart, so neither count includes the other's lines. Ten draws
  // give ten single lines and one average.
  EXPECT_EQ(CountText(log, "PrismoraPreviewFusionTimeProfile-One: ", ANDROID_LOG_ERROR), 10);
  EXPECT_EQ(CountText(log, "PrismoraPreviewFusionTimeProfile: ", ANDROID_LOG_ERROR), 1);

  // Refused calls are not timed; the image form is, with a count of its own.
  log.Clear();
  // If this refused call were timed, the nine image draws after it would make ten single lines and
  // not nine.
  EXPECT_EQ(DrawTextures(in, out, &faces, kTextureType_RGBA), -3010);
  Nv21 frame = CheckerNv21(8, 8);
  Image image = frame.View();
  // The image form is timed although it renders nothing and returns -1. Nine calls stop one short
  // of an average, so a count shared with other forms could show up as an extra line.
  for (int i = 0; i < 9; ++i) EXPECT_EQ(lite.DrawTexture(&image, &image, &faces), -1);
  EXPECT_EQ(CountText(log, "PrismoraPreviewFusionTimeProfile-One: "), 9);
  EXPECT_EQ(CountText(log, "PrismoraPreviewFusionTimeProfile: "), 0);

  log.Clear();
  ASSERT_EQ(lite.Initialize(), 0);
  EXPECT_EQ(CountText(log, "PrismoraPreviewFusionInitializeTimeProfile: ", ANDROID_LOG_ERROR), 1);
}

TEST_F(PrismoraPreviewFusionLiteTest, ACallFromAnotherThreadWhileOneIsUnfinishedIsRefused) {
  PrismoraPreviewFusionLite& lite = Make();
  // Stands in for an unfinished call on another thread: any id other than the caller's will do,
  // and adding 1 gives one without starting a thread.
  lite.m_ownerThread.store(LVCore::ThreadOwnerGuard::CurrentThreadId() + 1);
  {
    lvtest::LogCapture log;
    // The renderer is not initialised, yet the call throws and does not return -1, so ownership is
    // checked before the status.
    EXPECT_THROW(lite.SetEffectParamsValue(kParameterFlag_FaceRetouch, 1.0f),
                 LVCore::ThreadOwnerConflict);
    EXPECT_TRUE(log.Contains("previously operator unfinished : threads ("));
  }
  // With the owner cleared the same call gets as far as the status check and returns -1. The owner
  // is 0 again afterwards, so an early return gives up ownership as well.
  lite.m_ownerThread.store(0);
  EXPECT_EQ(lite.SetEffectParamsValue(kParameterFlag_FaceRetouch, 1.0f), -1);
  EXPECT_EQ(lite.m_ownerThread.load(), 0u);
}

}  // namespace
}  // namespace Lucernova
