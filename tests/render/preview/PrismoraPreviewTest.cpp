// The exported preview renderer on the surfaceless context: the debug switches, the
// missing-renderer results, the lifecycle lines, the exception guard, the teardown on a
// thread of its own, and first frames of each form through the shipped resources.

#include <GLES3/gl32.h>
#include <android/hardware_buffer.h>
#include <android/log.h>
#include <gtest/gtest.h>
#include <stdlib.h>

#include <atomic>
#include <chrono>
#include <cstdlib>
#include <cstring>
#include <filesystem>
#include <fstream>
#include <iterator>
#include <mutex>
#include <string>
#include <thread>
#include <vector>

#include "Lucernova/PrismoraPreview.h"
#include "config/DebugConfig.h"
#include "core/AsyncUtils.h"
#include "core/HardwareBufferUtils.h"
#include "render/preview/PrismoraPreviewImpl.h"
#include "support/GLTestEnvironment.h"
#include "support/GLTextures.h"
#include "support/LogCapture.h"
#include "support/NV21Compare.h"

namespace Lucernova {
namespace {

using namespace std::chrono_literals;

const std::string kResources = LV_RESOURCES_DIR;
// The log checks compare these signatures character by character, including the spacing around the
// asterisk and the ampersand. A change to a method's return type, namespace or parameter types has
// to be repeated here.
constexpr char kInitializeSignature[] = "int Lucernova::PrismoraPreview::Initialize()";
constexpr char kSetResourcesPathSignature[] =
    "Lucernova::PrismoraPreview &Lucernova::PrismoraPreview::SetResourcesPath(const char *)";
constexpr char kLoadEffectConfigSignature[] =
    "int Lucernova::PrismoraPreview::LoadEffectConfig(Lucernova::EffectIndex, const char *)";

// Returns a reference to the shared instance, so an assignment through it takes effect for the
// code under test at once.
LVCore::DebugConfig& Debug() { return LVCore::DebugConfig::GetInstance(); }

// An NV21 frame of 2 x 2 blocks, each of one colour, inside the range a YUV to RGBA round
// trip keeps unclipped.
Image BlockNV21(int width, int height) {
  // Width and height are expected to be even: luma is constant over each 2 x 2 block and the
  // chroma plane holds one V and U pair for it, so chroma subsampling loses nothing.
  Image image(width, height, Image::kImageFormat_NV21, 1);
  for (int y = 0; y < height; ++y) {
    for (int x = 0; x < width; ++x) {
      // Luma runs from 70 to 179. The pixel (2, 2) gives 70 + 11 + 7 = 88, and the remainder by
      // 110 wraps larger sums back to the start of the range.
      image.plane0[y * image.stride0 + x] = 70 + ((x / 2) * 11 + (y / 2) * 7) % 110;
    }
  }
  for (int y = 0; y < height / 2; ++y) {
    for (int x = 0; x < width / 2; ++x) {
      // NV21 stores V before U. Both stay within 116..139; the pair at (1, 1) is V = 116 + 4 = 120
      // and U = 116 + 6 = 122.
      image.plane1[y * image.stride1 + 2 * x] = 116 + (x * 3 + y) % 24;      // V
      image.plane1[y * image.stride1 + 2 * x + 1] = 116 + (x + y * 5) % 24;  // U
    }
  }
  return image;
}

using lvtest::MaxDifferenceNV21;

// Size and format are compared first, and the && stops there on a mismatch, so the pixel
// comparison gets images of the same shape.
bool SameNV21(const Image& a, const Image& b) {
  return a.width == b.width && a.height == b.height && a.format == b.format &&
         MaxDifferenceNV21(a, b) == 0;
}

// Owned hardware buffer of a texture type, released at the end of the scope.
struct Buffer {
  // A failed creation is not reported here. Tests that need the buffer check info.buffer or the
  // result of writing to it.
  Buffer(TextureType type, int width, int height)
      : info(LVCore::createAHardwareBuffer(type, width, height)) {}
  ~Buffer() {
    if (info.buffer != nullptr) AHardwareBuffer_release(info.buffer);
  }
  // Copies are forbidden because two objects holding one buffer would both release it.
  Buffer(const Buffer&) = delete;
  Buffer& operator=(const Buffer&) = delete;
  LVCore::HardwareBufferInfo info;
};

// The image takes its size from the buffer's description. A failed read marks the test as failed
// but still returns the image, so the caller's comparison runs as well.
Image ReadNV21(Buffer& buffer) {
  Image image(buffer.info.desc.width, buffer.info.desc.height, Image::kImageFormat_NV21, 1);
  EXPECT_EQ(LVCore::readAHardwareBuffer(buffer.info.buffer, buffer.info.desc, 1, kTextureType_NV21,
                                        image),
            0);
  return image;
}

// An NV21 input and an output that differs from it, as images and as buffers.
struct FramePair {
  // Both images start with the same content; the constructor then changes the output's luma and
  // copies the images into the hardware buffers.
  FramePair()
      : input(BlockNV21(16, 8)),
        output(BlockNV21(16, 8)),
        in(kTextureType_NV21, 16, 8),
        out(kTextureType_NV21, 16, 8) {
    // The value 9 lies outside the input's luma range of 70..179, so a copied and an untouched
    // output differ in each luma byte. The 128 bytes are 16 x 8 without row padding.
    std::memset(output.plane0, 9, 16 * 8);
    // Taken after the memset, so it is the reference for an output that no call has touched.
    before = output.clone();
    // ASSERT macros cannot be used in a constructor, so the outcome is kept in a flag for the test
    // to check. If the first write fails, the second is not tried.
    written = LVCore::writeAHardwareBuffer(input, in.info.buffer, in.info.desc, 1,
                                           kTextureType_NV21) == 0 &&
              LVCore::writeAHardwareBuffer(before, out.info.buffer, out.info.desc, 1,
                                           kTextureType_NV21) == 0;
  }
  Image input;
  Image output;
  Image before;
  Buffer in;
  Buffer out;
  bool written = false;
};

// Besides the temporary directory, the fixture looks after two pieces of process-wide state: the
// debug switches and the join observer.
class PrismoraPreviewTest : public lvtest::GLTest {
 protected:
  void SetUp() override {
    lvtest::GLTest::SetUp();
    Debug().ResetForTesting();
    std::string pattern = (std::filesystem::temp_directory_path() / "lv_facade_XXXXXX").string();
    // The directory name is written back into pattern, so the root below must be taken after this
    // call.
    ASSERT_NE(mkdtemp(pattern.data()), nullptr);
    m_strRoot = pattern + "/";
  }
  void TearDown() override {
    Debug().ResetForTesting();
    // The observer is a plain function pointer that outlives the test. Clearing it keeps
    // RecordJoin from being called for threads of later tests.
    LVCore::AsyncTestHooks::g_pfnJoinObserver.store(nullptr);
    std::filesystem::remove_all(m_strRoot);
    lvtest::GLTest::TearDown();
  }

  std::string m_strRoot;
};

// Every call of a renderer made under "EnableAllReturn".
struct AllCalls {
  // The order of the fields matters: the expected results are written as brace lists, twelve
  // integers and then the float. A field added in the middle shifts the meaning of all three
  // lists.
  int initialize, retouch, load, unload, frameInfo, set, reset, imageToImage, imageToTexture,
      texture, textureTwo, buffer;
  float get;
};

// Goes through a renderer's life in order: settings, Initialize, configuration, parameters, the
// five drawing forms, Release. It does not check anything itself; ExpectCalls compares the
// collected results.
AllCalls CallEverything(PrismoraPreview& preview, FramePair& frames) {
  Image* input = &frames.input;
  Image* output = &frames.output;
  Buffer& in = frames.in;
  Buffer& out = frames.out;
  FaceFeatures faces;
  AllCalls calls{};
  // The setters return the preview itself, so the chain has to work even when no renderer stands
  // behind it.
  preview.SetResourcesPath(kResources.c_str())
      .SetEnableStandaloneThread(false)
      .SetEnableAIEffect(kAIEffectType_E2EacneLight, true)
      .SetUseInnerEGLEnv(false);
  calls.initialize = preview.Initialize();
  calls.retouch = preview.LoadRetouchConfig(1);
  calls.load = preview.LoadEffectConfig(kEffectIndex_FaceRetouch, nullptr);
  calls.unload = preview.UnloadEffectConfig(kEffectIndex_FaceRetouch);
  preview.RefreshEffectConfig();
  calls.frameInfo = preview.SetFrameInfo(FrameInfo());
  calls.set = preview.SetEffectParamsValue(kParameterFlag_FaceRetouch, 0.9f);
  calls.reset = preview.ResetEffectParams();
  calls.get = preview.GetEffectParamsValue(kParameterFlag_FaceRetouch);
  calls.imageToImage = preview.DrawTexture(input, output, &faces);
  // The texture numbers used from here on belong to no texture made by the test. That fits the
  // three callers, which expect the texture forms to be refused.
  calls.imageToTexture = preview.DrawTexture(input, 1, kTextureType_RGBA, &faces);
  calls.texture =
      preview.DrawTexture(1, kTextureType_RGBA, 2, kTextureType_RGBA, 8, 8, 1, &faces, nullptr);
  calls.textureTwo = preview.DrawTexture(1, kTextureType_NV21, 3, 2, kTextureType_NV21, 4, 8, 8, 1,
                                         &faces, nullptr);
  calls.buffer =
      preview.DrawTexture(in.info.buffer, in.info.desc, kTextureType_NV21, out.info.buffer,
                          out.info.desc, kTextureType_NV21, 1, &faces, nullptr);
  preview.Release();
  return calls;
}

// Each result of CallEverything against its expected value.
void ExpectCalls(const AllCalls& actual, const AllCalls& expected) {
  // Uses EXPECT so that one wrong result does not hide the others, and adds the field's name
  // because the numbers alone would not tell which call failed.
  EXPECT_EQ(actual.initialize, expected.initialize) << "initialize";
  EXPECT_EQ(actual.retouch, expected.retouch) << "retouch";
  EXPECT_EQ(actual.load, expected.load) << "load";
  EXPECT_EQ(actual.unload, expected.unload) << "unload";
  EXPECT_EQ(actual.frameInfo, expected.frameInfo) << "frameInfo";
  EXPECT_EQ(actual.set, expected.set) << "set";
  EXPECT_EQ(actual.reset, expected.reset) << "reset";
  EXPECT_EQ(actual.imageToImage, expected.imageToImage) << "imageToImage";
  EXPECT_EQ(actual.imageToTexture, expected.imageToTexture) << "imageToTexture";
  EXPECT_EQ(actual.texture, expected.texture) << "texture";
  EXPECT_EQ(actual.textureTwo, expected.textureTwo) << "textureTwo";
  EXPECT_EQ(actual.buffer, expected.buffer) << "buffer";
  // An exact comparison is enough, as the expected values 0 and -1 are represented exactly in a
  // float.
  EXPECT_EQ(actual.get, expected.get) << "get";
}

TEST_F(PrismoraPreviewTest, AllReturnAnswersEveryCallAtOnceWithoutARenderer) {
  // The switches are set before the preview is constructed, because the constructor already looks
  // at them.
  Debug().EnableAllReturn = true;
  Debug().EnableBypass = true;  // AllReturn is tested first
  FramePair frames;
  ASSERT_TRUE(frames.written);
  PrismoraPreview preview;
  // The seven configuration and parameter calls report success, the five drawing forms -1 and the
  // value query 0.
  ExpectCalls(CallEverything(preview, frames), {0, 0, 0, 0, 0, 0, 0, -1, -1, -1, -1, -1, 0.0f});
  // Both outputs must still hold the luma 9 they were given, as the image and in the hardware
  // buffer.
  EXPECT_TRUE(SameNV21(frames.output, frames.before));
  EXPECT_TRUE(SameNV21(ReadNV21(frames.out), frames.before));
}

TEST_F(PrismoraPreviewTest, BypassCopiesImageAndBufferFramesAndRefusesTheTextureForms) {
  Debug().EnableBypass = true;
  FramePair frames;
  ASSERT_TRUE(frames.written);
  PrismoraPreview preview;
  // Compared with "EnableAllReturn", the image form and the buffer form change from -1 to 0
  // because they copy. The image-to-texture form stays refused although its input is an image.
  ExpectCalls(CallEverything(preview, frames), {0, 0, 0, 0, 0, 0, 0, 0, -1, -1, -1, 0, 0.0f});
  EXPECT_TRUE(SameNV21(frames.output, frames.input));
  EXPECT_TRUE(SameNV21(ReadNV21(frames.out), frames.input));

  // A missing side: no copy, the switch's result stays.
  FaceFeatures faces;
  EXPECT_EQ(preview.DrawTexture(&frames.input, nullptr, &faces), 0);
  // Here the source buffer is missing, while the image call above lacks its output.
  EXPECT_EQ(
      preview.DrawTexture(nullptr, frames.in.info.desc, kTextureType_NV21, frames.out.info.buffer,
                          frames.out.info.desc, kTextureType_NV21, 1, &faces, nullptr),
      0);
}

TEST_F(PrismoraPreviewTest, WithoutARendererEveryCallGivesItsMissingRendererResult) {
  Debug().EnableAllReturn = true;
  PrismoraPreview preview;  // no renderer is made
  // Switching it off again does not bring a renderer into being, so the calls below get past the
  // switch and reach their test for a missing one.
  Debug().EnableAllReturn = false;
  FramePair frames;
  // Nearly all calls answer -2. The exceptions are LoadRetouchConfig with -1 and the value query
  // with -1.0.
  ExpectCalls(CallEverything(preview, frames),
              {-2, -1, -2, -2, -2, -2, -2, -2, -2, -2, -2, -2, -1.0f});
  EXPECT_TRUE(SameNV21(frames.output, frames.before));

  // The emulation test of SetEffectParamsValue comes after the renderer test.
  Debug().EnablePrismoraEmulate = true;
  EXPECT_EQ(preview.SetEffectParamsValue(kParameterFlag_FaceRetouch, 0.9f), -2);
  // Loading and resetting test the emulation first and so answer 0 even without a renderer, unlike
  // the setter above.
  EXPECT_EQ(preview.LoadEffectConfig(kEffectIndex_FaceRetouch, nullptr), 0);
  EXPECT_EQ(preview.ResetEffectParams(), 0);
}

TEST_F(PrismoraPreviewTest, LoadRetouchConfigHasNoFunction) {
  struct Case {
    bool allReturn;
    bool bypass;
    int expected;
  };
  // Without a switch the answer is -1, the same as for a missing renderer. Either switch alone
  // turns it into 0.
  const Case cases[] = {{false, false, -1}, {true, false, 0}, {false, true, 0}};
  ASSERT_GT(std::size(cases), 0u);
  for (const Case& c : cases) {
    Debug().EnableAllReturn = c.allReturn;
    Debug().EnableBypass = c.bypass;
    // Made anew for each case, since the switches also matter during construction.
    PrismoraPreview preview;
    EXPECT_EQ(preview.LoadRetouchConfig(1), c.expected) << c.allReturn << c.bypass;
  }
}

TEST_F(PrismoraPreviewTest, EmulationAnswersConfigurationCallsAndAppliesTheFixedSet) {
  Debug().EnablePrismoraEmulate = true;
  PrismoraPreview preview;
  preview.SetResourcesPath(kResources.c_str()).SetEnableStandaloneThread(false);
  // Initialize applies the fixed set, which is why the next two queries give 0.4 and 1.0 although
  // the test has set nothing.
  ASSERT_EQ(preview.Initialize(), 0);
  EXPECT_FLOAT_EQ(preview.GetEffectParamsValue(kParameterFlag_FaceRetouch), 0.4f);
  EXPECT_FLOAT_EQ(preview.GetEffectParamsValue(kParameterFlag_BrightEye), 1.0f);
  // The call reports 0 but the 0.9 is dropped, as the following query shows with 0.4.
  EXPECT_EQ(preview.SetEffectParamsValue(kParameterFlag_FaceRetouch, 0.9f), 0);
  EXPECT_FLOAT_EQ(preview.GetEffectParamsValue(kParameterFlag_FaceRetouch), 0.4f);
  // The reset is answered without being carried out, so the fixed 0.4 stays in place of a default.
  EXPECT_EQ(preview.ResetEffectParams(), 0);
  EXPECT_FLOAT_EQ(preview.GetEffectParamsValue(kParameterFlag_FaceRetouch), 0.4f);
  // The file does not exist and the result is still 0, so the path plays no part under emulation.
  EXPECT_EQ(preview.LoadEffectConfig(kEffectIndex_FaceRetouch, "/no/such/file.json"), 0);
  EXPECT_EQ(preview.UnloadEffectConfig(kEffectIndex_FaceRetouch), 0);
  EXPECT_EQ(preview.LoadRetouchConfig(1), -1);

  // Without the switch the same value reaches the renderer.
  Debug().EnablePrismoraEmulate = false;
  EXPECT_EQ(preview.SetEffectParamsValue(kParameterFlag_FaceRetouch, 0.9f), 0);
  EXPECT_FLOAT_EQ(preview.GetEffectParamsValue(kParameterFlag_FaceRetouch), 0.9f);
}

TEST_F(PrismoraPreviewTest, LifeCycleLinesNameTheSignatureAndTheArguments) {
  Debug().EnableLifeCycleLog = true;
  PrismoraPreview preview;
  // The capture starts after the construction, so lines logged by the constructor are not part of
  // the list.
  lvtest::LogCapture log;
  preview.SetResourcesPath(kResources.c_str());
  preview.SetResourcesPath(nullptr);
  PrismoraPreviewImpl reference;
  // A bare renderer supplies the expected code for a null path, which saves the test from fixing
  // the number itself.
  const int expected = reference.LoadEffectConfig(kEffectIndex_FaceRetouch, nullptr);
  EXPECT_EQ(preview.LoadEffectConfig(kEffectIndex_FaceRetouch, nullptr), expected);
  preview.SetEffectParamsValue(kParameterFlag_FaceRetouch, 0.9f);
  preview.SetEnableAIEffect(kAIEffectType_E2EacneLight, false);
  preview.Initialize();
  FaceFeatures faces;
  AHardwareBuffer_Desc desc{};
  // Remembers where the log stood, so the last loop can look at just the entries that the buffer
  // call added.
  const size_t beforeBuffer = log.Entries().size();
  preview.DrawTexture(nullptr, desc, kTextureType_NV21, nullptr, desc, kTextureType_NV21, 1, &faces,
                      nullptr);
  const std::vector<lvtest::LogEntry> entries = log.Entries();

  // The start of a line holds a thread ID that changes between runs, so the line's fixed start and
  // its end are compared and the part between is left open.
  auto has = [&entries](const std::string& tail) {
    for (const lvtest::LogEntry& e : entries) {
      // The length test must come before compare: with a text shorter than the tail the unsigned
      // subtraction would wrap to a huge position and compare would throw.
      if (e.priority == ANDROID_LOG_ERROR && e.tag == "LucernovaSDK" &&
          e.text.rfind("LifeCycleAutoPrint ThreadID[", 0) == 0 && e.text.size() >= tail.size() &&
          e.text.compare(e.text.size() - tail.size(), tail.size(), tail) == 0)
        return true;
    }
    return false;
  };
  const std::string path = kSetResourcesPathSignature;
  EXPECT_TRUE(has(" : " + path + " begin " + kResources));
  // This is the line for the null path, which prints nothing after "begin ". LoadEffectConfig
  // below prints "null" for the same kind of argument.
  EXPECT_TRUE(has(" : " + path + " begin "));
  EXPECT_TRUE(has(" : " + path + " end"));
  EXPECT_TRUE(has(std::string(" : ") + kLoadEffectConfigSignature + " begin 20, null"));
  // Enum arguments appear as their numbers and floats with six decimals, so 0.9f is expected as
  // 0.900000.
  EXPECT_TRUE(
      has(" : int Lucernova::PrismoraPreview::SetEffectParamsValue("
          "Lucernova::ParameterFlag, float) begin 1, 0.900000"));
  // The bool false is printed as 0, after the number of the enum value.
  EXPECT_TRUE(
      has(" : Lucernova::PrismoraPreview &Lucernova::PrismoraPreview::SetEnableAIEffect("
          "Lucernova::AIEffectType, bool) begin 100, 0"));
  EXPECT_TRUE(has(std::string(" : ") + kInitializeSignature + " begin "));
  EXPECT_TRUE(has(std::string(" : ") + kInitializeSignature + " end"));
  // The hardware-buffer form keeps no record.
  for (size_t i = beforeBuffer; i < entries.size(); ++i) {
    EXPECT_EQ(entries[i].text.find("LifeCycleAutoPrint"), std::string::npos) << entries[i].text;
  }
}

TEST_F(PrismoraPreviewTest, AnEffectFileOfTheWrongKindGivesMinus1001WithTheExceptionLine) {
  // Type is a number where the other effect files have a string. The exception raised by this must
  // end at the exported method and come back as -1001.
  std::ofstream(m_strRoot + "bad.json") << R"({"Type": 3, "Lucernova": []})";
  PrismoraPreview preview;
  preview.SetResourcesPath(kResources.c_str()).SetEnableStandaloneThread(false);
  lvtest::LogCapture log;
  EXPECT_EQ(preview.LoadEffectConfig(kEffectIndex_FaceRetouch, (m_strRoot + "bad.json").c_str()),
            -1001);
  bool found = false;
  for (const lvtest::LogEntry& e : log.Entries()) {
    const std::string prefix = std::string(kLoadEffectConfigSignature) + " failed with exceptions ";
    // The text between the prefix and the full stop comes from the exception and is not compared.
    // The prefix test runs first, so back() is not called on an empty text.
    if (e.text.rfind(prefix, 0) == 0 && e.text.back() == '.' && e.priority == ANDROID_LOG_ERROR)
      found = true;
  }
  EXPECT_TRUE(found);
}

// The joiner reports each thread it releases; the test waits for the releasing thread.
std::mutex g_joinMutex;
// Global because the observer is a function pointer and cannot carry any captured state. Access
// goes through the mutex, as the observer can run on a thread other than the test's.
std::vector<std::thread::id> g_joined;
void RecordJoin(std::thread::id id, bool joined) {
  // Reports with joined false are left out, so an entry in the list stands for a finished release.
  if (!joined) return;
  std::lock_guard<std::mutex> lock(g_joinMutex);
  g_joined.push_back(id);
}

TEST_F(PrismoraPreviewTest, ARendererWithItsOwnContextIsReleasedOnAThreadOfItsOwn) {
  {
    // The list outlives a test, so old entries are removed before the observer is installed.
    // Otherwise the wait below could end at once on an earlier thread.
    std::lock_guard<std::mutex> lock(g_joinMutex);
    g_joined.clear();
  }
  LVCore::AsyncTestHooks::g_pfnJoinObserver.store(&RecordJoin);
  // Kept for the check after the scope: destroying the preview must leave the caller's context
  // current.
  const EGLContext callerContext = eglGetCurrentContext();
  {
    PrismoraPreview preview;
    preview.SetResourcesPath(kResources.c_str()).SetUseInnerEGLEnv(true);
    ASSERT_EQ(preview.Initialize(), 0);
    // Leaving the inner context makes no context current; the caller binds its own again.
    ASSERT_TRUE(lvtest::GLTestEnvironment::Get().MakeCurrent());
  }
  // The destructor has returned; the release completes in the background.
  EXPECT_EQ(eglGetCurrentContext(), callerContext);
  bool released = false;
  // Waits for at most about 1000 x 5 ms = 5 seconds. The lock is held for the look at the list and
  // not during the sleep, so the observer can get in.
  for (int i = 0; i < 1000 && !released; ++i) {
    {
      std::lock_guard<std::mutex> lock(g_joinMutex);
      released = !g_joined.empty();
    }
    if (!released) std::this_thread::sleep_for(5ms);
  }
  // Must end the test on a timeout, because front() on an empty list is undefined.
  ASSERT_TRUE(released);
  std::lock_guard<std::mutex> lock(g_joinMutex);
  // The recorded ID has to differ from the test's own thread, which shows that the release did not
  // run inside the destructor call.
  EXPECT_NE(g_joined.front(), std::this_thread::get_id());
}

TEST_F(PrismoraPreviewTest, TheDestructorLogsItsTimeProfile) {
  Debug().EnableTimeProfile = true;
  // The switch is set and the capture running before the preview exists. The braces on the next
  // line then end its life at once, so the destructor's line falls into the capture.
  lvtest::LogCapture log;
  { PrismoraPreview preview; }
  int lines = 0;
  for (const lvtest::LogEntry& e : log.Entries()) {
    if (e.text.rfind("~PrismoraPreview~TimeProfile: ", 0) == 0 && e.priority == ANDROID_LOG_ERROR)
      ++lines;
  }
  // Exactly one line is expected, so a second profile from the same destruction would fail as
  // well.
  EXPECT_EQ(lines, 1);
}

// First frames through the shipped resources with an empty faces record.
class PrismoraPreviewFrameTest : public PrismoraPreviewTest {
 protected:
  // Both sizes are even, as NV21 needs for its half-size chroma plane, here 16 x 8 pairs.
  static constexpr int kWidth = 32;
  static constexpr int kHeight = 16;
};

TEST_F(PrismoraPreviewFrameTest, TheNineArgumentTextureFormGivesItsInput) {
  std::vector<uint8_t> pixels(kWidth * kHeight * 4);
  for (size_t i = 0; i < pixels.size(); ++i) {
    // Each fourth byte is alpha and stays opaque. The colour bytes run from 40 to 209; for i = 5,
    // 185 % 170 = 15 gives 55.
    pixels[i] = (i % 4 == 3) ? 255 : static_cast<uint8_t>(40 + (i * 37) % 170);
  }
  const GLuint input = lvtest::MakeRgbaTexture(kWidth, kHeight, pixels);
  // Made without pixels, so the content compared later has to come from the draw.
  const GLuint output = lvtest::MakeRgbaTexture(kWidth, kHeight, {});
  PrismoraPreview preview;
  preview.SetResourcesPath(kResources.c_str()).SetEnableStandaloneThread(false);
  ASSERT_EQ(preview.Initialize(), 0);
  FaceFeatures faces;
  ASSERT_EQ(
      preview.DrawTexture(static_cast<int>(input), kTextureType_RGBA, static_cast<int>(output),
                          kTextureType_RGBA, kWidth, kHeight, 1, &faces, nullptr),
      0);
  const std::vector<uint8_t> result = lvtest::ReadRgba(output, kWidth, kHeight);
  int worst = 0;
  for (size_t i = 0; i < pixels.size(); ++i)
    worst = std::max(worst, std::abs(result[i] - pixels[i]));
  // Keeps the largest difference of any byte. Two levels are allowed for rounding on the way
  // through the renderer, so an exact copy is not demanded.
  EXPECT_LE(worst, 2);
  glDeleteTextures(1, &input);
  glDeleteTextures(1, &output);
}

TEST_F(PrismoraPreviewFrameTest, TheNV21ImageFormGivesItsInput) {
  PrismoraPreview preview;
  preview.SetResourcesPath(kResources.c_str()).SetEnableStandaloneThread(false);
  ASSERT_EQ(preview.Initialize(), 0);
  Image input = BlockNV21(kWidth, kHeight);
  Image output(kWidth, kHeight, Image::kImageFormat_NV21, 1);
  // Black luma lies at least 70 below each input value, so an output that was never drawn cannot
  // pass the limit of 2.
  std::memset(output.plane0, 0, kWidth * kHeight);
  FaceFeatures faces;
  ASSERT_EQ(preview.DrawTexture(&input, &output, &faces), 0);
  EXPECT_LE(MaxDifferenceNV21(input, output), 2);
}

TEST_F(PrismoraPreviewFrameTest, TheNV21BufferFormOnItsOwnContextGivesItsInput) {
  PrismoraPreview preview;
  preview.SetResourcesPath(kResources.c_str()).SetUseInnerEGLEnv(true);
  ASSERT_EQ(preview.Initialize(), 0);
  const Image input = BlockNV21(kWidth, kHeight);
  // Declared after the preview, so the buffers are released before the preview is destroyed.
  Buffer in(kTextureType_NV21, kWidth, kHeight), out(kTextureType_NV21, kWidth, kHeight);
  ASSERT_NE(in.info.buffer, nullptr);
  ASSERT_NE(out.info.buffer, nullptr);
  ASSERT_EQ(LVCore::writeAHardwareBuffer(input, in.info.buffer, in.info.desc, 1, kTextureType_NV21),
            0);
  FaceFeatures faces;
  ASSERT_EQ(preview.DrawTexture(in.info.buffer, in.info.desc, kTextureType_NV21, out.info.buffer,
                                out.info.desc, kTextureType_NV21, 1, &faces, nullptr),
            0);
  // Reads the result back from the output buffer, so the check covers the import of the input as
  // well as the write to the output.
  EXPECT_LE(MaxDifferenceNV21(input, ReadNV21(out)), 2);
}

TEST_F(PrismoraPreviewFrameTest, NotInitialisedAndMissingFacesAreReportedThroughTheFacade) {
  PrismoraPreview preview;
  preview.SetResourcesPath(kResources.c_str()).SetEnableStandaloneThread(false);
  Image input = BlockNV21(kWidth, kHeight);
  Image output(kWidth, kHeight, Image::kImageFormat_NV21, 1);
  std::memset(output.plane0, 0, kWidth * kHeight);
  // Clears the chroma too, because the check further down compares the frames exactly and must not
  // profit from what the memory held before.
  std::memset(output.plane1, 0, kWidth * kHeight / 2);
  FaceFeatures faces;
  {
    lvtest::LogCapture log;
    // The preview object has a renderer at this point but Initialize has not run, which gives
    // -2000 and not the -2 of a missing renderer.
    EXPECT_EQ(preview.DrawTexture(&input, &output, &faces), -2000);
    EXPECT_TRUE(log.Contains("Initialize PrismoraPreview First!"));
  }
  ASSERT_EQ(preview.Initialize(), 0);
  lvtest::LogCapture log;
  EXPECT_EQ(preview.DrawTexture(&input, &output, nullptr), -3003);
  EXPECT_TRUE(log.Contains("], Input Data Is NULL!"));
  // In spite of the error code the output must equal the input exactly, with no tolerance. A frame
  // without faces data is passed on and not left black.
  EXPECT_TRUE(SameNV21(input, output));
  // The texture form returns the same code for missing faces but logs a message of its own, which
  // the next check tells apart.
  EXPECT_EQ(preview.DrawTexture(1, kTextureType_RGBA, 2, kTextureType_RGBA, kWidth, kHeight, 1,
                                nullptr, nullptr),
            -3003);
  EXPECT_TRUE(log.Contains("], Input Face Feature Data Is NULL!"));
}

TEST_F(PrismoraPreviewFrameTest, EffectFilesWithNumbersTheirSettingsCannotHoldAreRefusedOrHeld) {
  PrismoraPreview preview;
  preview.SetResourcesPath(kResources.c_str()).SetEnableStandaloneThread(false);
  ASSERT_EQ(preview.Initialize(), 0);
  const std::string degree = R"("DegreeParam": {"Default": 1.0})";
  // Each effect entry goes into its own effect file, behind a packet and a category.
  auto load = [&](const std::string& name, const std::string& entry, const std::string& index) {
    // The + binds tighter than the stream operator, so the text is joined first and written in one
    // piece. The file is closed at the end of the statement, before the load reads it.
    std::ofstream(m_strRoot + name + "_cells.json") << R"({"Effects": [)" + entry + "]}";
    std::ofstream(m_strRoot + name + "_packet.json")
        << R"({"Type": "Effect", "Lucernova": [{"Index": 0, "ConfigurePath": ")" + name +
               R"(_cells.json"}]})";
    // The index is passed in as text, so that a case can write 1e10 or 20.5, which an int
    // parameter could not carry.
    std::ofstream(m_strRoot + name + ".json")
        << R"({"Type": "EffectCategory", "Lucernova": [{"Index": )" + index +
               R"(, "ConfigurePath": ")" + name + R"(_packet.json"}]})";
    // The requested index is the constant 20, the same number the well-formed cases write into the
    // category.
    return preview.LoadEffectConfig(kEffectIndex_FaceRetouch, (m_strRoot + name + ".json").c_str());
  };
  struct Case {
    const char* name;
    // A std::string and not a pointer, because some entries are joined with the degree text at run
    // time and have to own the result.
    std::string entry;
    const char* index;
    int result;
  };
  // The refused numbers do not fit their type: 1e10 exceeds the int maximum of 2147483647, 20.5 is
  // not whole, and 1e39 exceeds the float maximum of about 3.4e38. The value 2147483647 in the
  // last case still fits an int, so that file loads with 0.
  const Case cases[] = {
      {"index_beyond_int", R"({"EffectName": "NONE"})", "1e10", -1001},
      {"index_with_fraction", R"({"EffectName": "NONE"})", "20.5", -1001},
      {"roi_rects", R"({"EffectName": "FacialSmoothV2", "Paths": ["a.png", "b.png", "c.png"],
          "RoiRects": [0, 0, 1e10, 0, 0, 0, 1, 1, 0, 0, 1, 1], )" + degree + "}",
       "20", -1001},
      {"roi_rect", R"({"EffectName": "Spotless", "RoiRect": [0, 0, 1e10, 0], )" + degree + "}",
       "20", -1001},
      {"float_beyond_range",
       R"({"EffectName": "RetouchFoggy", "Type": "Simple", "VarDiffFactor": 1e39, )" + degree +
           "}",
       "20", -1001},
      {"degree_beyond_range", R"({"EffectName": "NONE", "DegreeParam": {"MaleFactor": 1e39}})",
       "20", -1001},
      // Held, not refused: a reduced copy of the 32 x 16 frame at most, and levels in range.
      {"huge_factor",
       R"({"EffectName": "RetouchSurface", "Type": "Simple", "ScaleOpt": {"Factor": 1000000}, )" +
           degree + "}",
       "20", 0},
      {"huge_fixed_size", R"({"EffectName": "RetouchSurface", "Type": "Simple",
          "ScaleOpt": {"EnableFixedSize": true, "FixedSize": [48000000, 64000000]}, )" +
                              degree + "}",
       "20", 0},
      {"sharpness_levels", R"({"EffectName": "Sharpness", "Threshold": 2147483647,
          "Count": 2147483647, "ScaleFactor": 500, )" + degree + "}",
       "20", 0},
  };
  ASSERT_GT(std::size(cases), 0u);
  const Image input = BlockNV21(kWidth, kHeight);
  // One preview serves all cases in turn, so a refused file must also leave the renderer fit for
  // the next load.
  for (const Case& c : cases) {
    SCOPED_TRACE(c.name);
    // EXPECT and not ASSERT, so the drawing below is tested even when the load gave an unexpected
    // result.
    EXPECT_EQ(load(c.name, c.entry, c.index), c.result);
    preview.RefreshEffectConfig();
    // The renderer keeps drawing.
    Image source = input.clone();
    Image output(kWidth, kHeight, Image::kImageFormat_NV21, 1);
    FaceFeatures faces;
    // Just the result is checked and not the pixels, since the accepted entries may alter the
    // picture.
    EXPECT_EQ(preview.DrawTexture(&source, &output, &faces), 0);
  }
}

}  // namespace
}  // namespace Lucernova
