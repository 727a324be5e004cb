// The exported capture renderer on the surfaceless context: the debug switches, the
// missing-renderer results, the argument texts, the device calls, the exception guard with
// its failure output, and first captures through the shipped resources.

#include <GLES3/gl32.h>
#include <android/hardware_buffer.h>
#include <android/log.h>
#include <gtest/gtest.h>
#include <stdlib.h>

#include <algorithm>
#include <chrono>
#include <cmath>
#include <cstdlib>
#include <cstring>
#include <filesystem>
#include <fstream>
#include <iterator>
#include <memory>
#include <mutex>
#include <stdexcept>
#include <string>
#include <thread>
#include <vector>

#include "Lucernova/PrismoraImage.h"
#include "config/DebugConfig.h"
#include "core/AsyncUtils.h"
#include "core/HardwareBufferUtils.h"
#include "render/capture/ManualSpotless.h"
#include "render/capture/PrismoraImageImpl.h"
#include "support/GLTestEnvironment.h"
#include "support/LogCapture.h"
#include "support/NeutralResources.h"
#include "support/NV21Compare.h"

namespace Lucernova {
namespace {

using namespace std::chrono_literals;

// The build supplies this path. The tests use it both as the value for SetResourcesPath and as the
// folder that ResourcesWith copies, and the lifecycle test expects it back letter for letter in
// the log.
const std::string kResources = LV_RESOURCES_DIR;
// Has to match the logged signature character for character, with namespaces and the space before
// each star. BeginTexts searches for it, and the exception test puts it in front of its failure
// text, so a changed parameter list of the four-argument form must be repeated here.
constexpr char kCaptureImageSignature[] =
    "int Lucernova::PrismoraImage::RunCaptureImage(Lucernova::Image *, Lucernova::Image *, "
    "Lucernova::FaceFeatures *, Lucernova::Image *)";

// The switches live in one process-wide object, so whatever a test sets here stays set until
// ResetForTesting.
LVCore::DebugConfig& Debug() { return LVCore::DebugConfig::GetInstance(); }

// An NV21 frame of 2 x 2 blocks, each of one colour, inside the range a YUV to RGBA round
// trip keeps unclipped.
Image BlockNV21(int width, int height) {
  Image image(width, height, Image::kImageFormat_NV21, 1);
  for (int y = 0; y < height; ++y) {
    for (int x = 0; x < width; ++x) {
      // Luma runs from 70 to 179. Halving x and y gives the four pixels over one chroma pair the
      // same value: x = 2, y = 0 gives 70 + 11 = 81, and so does x = 3, y = 1.
      image.plane0[y * image.stride0 + x] = 70 + ((x / 2) * 11 + (y / 2) * 7) % 110;
    }
  }
  for (int y = 0; y < height / 2; ++y) {
    for (int x = 0; x < width / 2; ++x) {
      // Chroma runs from 116 to 139, close around neutral 128. V and U step differently, so
      // swapped bytes show up: at x = 1, y = 0, V is 119 and U is 117.
      image.plane1[y * image.stride1 + 2 * x] = 116 + (x * 3 + y) % 24;      // V
      image.plane1[y * image.stride1 + 2 * x + 1] = 116 + (x + y * 5) % 24;  // U
    }
  }
  return image;
}

// An NV21 image of one value in every byte.
Image FilledNV21(int width, int height, unsigned char value) {
  Image image(width, height, Image::kImageFormat_NV21, 1);
  // Stride times height covers the row padding as well as the visible pixels. The interleaved
  // chroma plane has half as many rows.
  std::memset(image.plane0, value, static_cast<size_t>(image.stride0) * height);
  std::memset(image.plane1, value, static_cast<size_t>(image.stride1) * height / 2);
  return image;
}

using lvtest::MaxDifferenceNV21;

// Size and format are compared first, and the short circuit keeps MaxDifferenceNV21 from running
// on images of different shape. Strides may differ, and a difference of 0 demands equal samples.
bool SameNV21(const Image& a, const Image& b) {
  return a.width == b.width && a.height == b.height && a.format == b.format &&
         MaxDifferenceNV21(a, b) == 0;
}

// Owned hardware buffer of a texture type, released at the end of the scope.
struct Buffer {
  // Creation can leave a null buffer in info, which is why the destructor tests for it before
  // releasing.
  Buffer(TextureType type, int width, int height)
      : info(LVCore::createAHardwareBuffer(type, width, height)) {}
  ~Buffer() {
    if (info.buffer != nullptr) AHardwareBuffer_release(info.buffer);
  }
  // A copy would hold the same buffer pointer, and both destructors would release the one
  // reference, so copying is ruled out.
  Buffer(const Buffer&) = delete;
  Buffer& operator=(const Buffer&) = delete;
  LVCore::HardwareBufferInfo info;
};

// Turns the writer's result code, where 0 is success, into a bool that ASSERT_TRUE and FramePair
// can use.
bool WriteNV21(const Image& image, Buffer& buffer) {
  return LVCore::writeAHardwareBuffer(image, buffer.info.buffer, buffer.info.desc, 1,
                                      kTextureType_NV21) == 0;
}

Image ReadNV21(Buffer& buffer) {
  // The image takes its size from the buffer's own description. The read is checked with EXPECT
  // because gtest's ASSERT macros need a function that returns void; after a failed read the test
  // is marked failed and the image is still returned.
  Image image(buffer.info.desc.width, buffer.info.desc.height, Image::kImageFormat_NV21, 1);
  EXPECT_EQ(LVCore::readAHardwareBuffer(buffer.info.buffer, buffer.info.desc, 1, kTextureType_NV21,
                                        image),
            0);
  return image;
}

// An NV21 source, a destination that differs from it, and the same pair as buffers.
struct FramePair {
  // Members are initialised in the order of their declaration, so destination has to stay declared
  // ahead of before, which is cloned from it. The 16 x 8 size is even both ways, as NV21 chroma
  // needs.
  FramePair()
      : source(BlockNV21(16, 8)),
        destination(FilledNV21(16, 8, 9)),
        before(destination.clone()),
        in(kTextureType_NV21, 16, 8),
        out(kTextureType_NV21, 16, 8) {
    // The output buffer starts with the same bytes as destination, so one reference image, before,
    // tells whether either of them was touched. A constructor cannot use ASSERT, so the outcome is
    // kept in a flag for the test to check.
    written = WriteNV21(source, in) && WriteNV21(before, out);
  }
  Image source;
  Image destination;
  Image before;
  Buffer in;
  Buffer out;
  bool written = false;
};

class PrismoraImageTest : public lvtest::GLTest {
 protected:
  void SetUp() override {
    // The base fixture comes up first. The switches are then reset so that a test starts from
    // defaults whatever ran before it in this process.
    lvtest::GLTest::SetUp();
    Debug().ResetForTesting();
    // mkdtemp replaces the six X characters in place, so it needs the string's own writable
    // storage and not a constant. Afterwards pattern holds the real folder name.
    std::string pattern = (std::filesystem::temp_directory_path() / "lv_capture_XXXXXX").string();
    ASSERT_NE(mkdtemp(pattern.data()), nullptr);
    // The closing slash matters because file names are appended to this string directly.
    m_strRoot = pattern + "/";
  }
  void TearDown() override {
    // The backend, the switches and the join observer are global and outlive the fixture, so each
    // is put back here; otherwise a throwing backend or a recording hook would carry over into the
    // next test.
    ManualSpotless::SetBackend(nullptr);
    Debug().ResetForTesting();
    LVCore::AsyncTestHooks::g_pfnJoinObserver.store(nullptr);
    std::filesystem::remove_all(m_strRoot);
    lvtest::GLTest::TearDown();
  }

  // A copy of the shipped resources with `name` written as `text`.
  std::string ResourcesWith(const std::string& name, const std::string& text) {
    // Call this once per test: a second copy into the same folder meets existing files, and
    // std::filesystem::copy throws on those without an overwrite option.
    const std::string resources = m_strRoot + "res/";
    std::filesystem::copy(kResources, resources, std::filesystem::copy_options::recursive);
    // The temporary stream closes at the end of this statement, so the text is on disk before the
    // path is returned. An existing file is replaced, and any subfolder in the name must come from
    // the copied tree.
    std::ofstream(resources + name) << text;
    return resources;
  }

  std::string m_strRoot;
};

// Every call of a renderer, in one order, with their results.
struct AllCalls {
  // The tests fill this with plain brace lists, so the field order is part of the contract: eleven
  // ints, then the float. get therefore stands last in those lists although it is called before
  // the captures.
  int initialize, retouch, load, unload, frameInfo, set, reset, inPlace, image, texture, buffer;
  float get;
};

// Shared by the tests in which captures are refused, bypassed or have no renderer. The texture
// form gets the made-up names 1 and 2, which is workable because those tests expect that form to
// be turned down.
AllCalls CallEverything(PrismoraImage& capture, FramePair& frames) {
  FaceFeatures faces;
  AllCalls calls{};
  capture.SetResourcesPath(kResources.c_str())
      .SetUseInnerSkinDetect(false)
      .SetUseInnerEGLEnv(false)
      .SetEnableE2EAcne(false)
      .SetEnableAIEffect(kAIEffectType_E2EacneLight, true)
      .SetHardwareAccelerationType(kAIEffectType_E2EacneLight, kHardwareAccelerationType_GPU);
  calls.initialize = capture.Initialize();
  calls.retouch = capture.LoadRetouchConfig(1);
  calls.load = capture.LoadEffectConfig(kEffectIndex_FaceRetouch, nullptr);
  calls.unload = capture.UnloadEffectConfig(kEffectIndex_FaceRetouch);
  // Nothing is recorded for this call; it only has to come back in each of the three states.
  capture.RefreshEffectConfig();
  calls.frameInfo = capture.SetFrameInfo(FrameInfo());
  calls.set = capture.SetEffectParamsValue(kParameterFlag_FaceRetouch, 0.9f);
  calls.reset = capture.ResetEffectParams();
  calls.get = capture.GetEffectParamsValue(kParameterFlag_FaceRetouch);
  // The in-place call runs on destination before the next call may write to it. Under bypass it
  // must leave the image alone, and the following call then copies source into it.
  calls.inPlace = capture.RunCaptureImage(&frames.destination, &faces, nullptr);
  calls.image = capture.RunCaptureImage(&frames.source, &frames.destination, &faces, nullptr);
  calls.texture =
      capture.RunCaptureImage(1, kTextureType_RGBA, 2, kTextureType_RGBA, 8, 8, 1, &faces, nullptr);
  calls.buffer = capture.RunCaptureImage(
      frames.in.info.buffer, frames.in.info.desc, kTextureType_NV21, frames.out.info.buffer,
      frames.out.info.desc, kTextureType_NV21, 1, &faces, nullptr);
  // Release ends the sequence, yet the bypass and missing-renderer tests go on using the same
  // object, so later calls must still give defined results.
  capture.Release();
  return calls;
}

// Each field has its own EXPECT and label, so one run names all the calls that deviate. The float
// is compared exactly, which works because the expected 0 and -2 have exact representations.
void ExpectCalls(const AllCalls& actual, const AllCalls& expected) {
  EXPECT_EQ(actual.initialize, expected.initialize) << "initialize";
  EXPECT_EQ(actual.retouch, expected.retouch) << "retouch";
  EXPECT_EQ(actual.load, expected.load) << "load";
  EXPECT_EQ(actual.unload, expected.unload) << "unload";
  EXPECT_EQ(actual.frameInfo, expected.frameInfo) << "frameInfo";
  EXPECT_EQ(actual.set, expected.set) << "set";
  EXPECT_EQ(actual.reset, expected.reset) << "reset";
  EXPECT_EQ(actual.inPlace, expected.inPlace) << "inPlace";
  EXPECT_EQ(actual.image, expected.image) << "image";
  EXPECT_EQ(actual.texture, expected.texture) << "texture";
  EXPECT_EQ(actual.buffer, expected.buffer) << "buffer";
  EXPECT_EQ(actual.get, expected.get) << "get";
}

TEST_F(PrismoraImageTest, AllReturnRefusesEveryCaptureAndAnswersTheRestWithoutARenderer) {
  // The switches are set before the capture is constructed, because construction depends on them
  // too.
  Debug().EnableAllReturn = true;
  Debug().EnableBypass = true;  // AllReturn is tested first
  FramePair frames;
  ASSERT_TRUE(frames.written);
  PrismoraImage capture;
  // The four -1 values are the in-place, image, texture and buffer captures. Had bypass won, three
  // of them would be 0 and the outputs would hold the source.
  ExpectCalls(CallEverything(capture, frames), {0, 0, 0, 0, 0, 0, 0, -1, -1, -1, -1, 0.0f});
  EXPECT_TRUE(SameNV21(frames.destination, frames.before));
  EXPECT_TRUE(SameNV21(ReadNV21(frames.out), frames.before));
}

TEST_F(PrismoraImageTest, BypassCopiesTheImageAndBufferCapturesAndRefusesTheTextureForm) {
  Debug().EnableBypass = true;
  FramePair frames;
  ASSERT_TRUE(frames.written);
  PrismoraImage capture;
  // Differs from the all-return row in three places: the in-place, image and buffer forms now give
  // 0, while the texture form keeps its -1.
  ExpectCalls(CallEverything(capture, frames), {0, 0, 0, 0, 0, 0, 0, 0, 0, -1, 0, 0.0f});
  // Equality is exact here: a bypass copy does no colour conversion, so no rounding is allowed
  // for.
  EXPECT_TRUE(SameNV21(frames.destination, frames.source));
  EXPECT_TRUE(SameNV21(ReadNV21(frames.out), frames.source));

  // The in-place form leaves its image as it was.
  FaceFeatures faces;
  Image image = BlockNV21(16, 8);
  const Image before = image.clone();
  EXPECT_EQ(capture.RunCaptureImage(&image, &faces, nullptr), 0);
  EXPECT_TRUE(SameNV21(image, before));
  // A missing side: no copy, the switch's result stays.
  EXPECT_EQ(capture.RunCaptureImage(&frames.source, nullptr, &faces, nullptr), 0);
  EXPECT_EQ(capture.RunCaptureImage(nullptr, frames.in.info.desc, kTextureType_NV21,
                                    frames.out.info.buffer, frames.out.info.desc, kTextureType_NV21,
                                    1, &faces, nullptr),
            0);
}

TEST_F(PrismoraImageTest, WithoutARendererEveryCallGivesItsMissingRendererResult) {
  // The switch is on just while the constructor runs and goes off again, which leaves an object
  // without a renderer whose calls no longer stop at the switch.
  Debug().EnableAllReturn = true;
  PrismoraImage capture;  // no renderer is made
  Debug().EnableAllReturn = false;
  FramePair frames;
  // LoadRetouchConfig stands out with -1, because its result does not depend on a renderer. The
  // other calls report -2, and the getter reports it as a float.
  ExpectCalls(CallEverything(capture, frames), {-2, -1, -2, -2, -2, -2, -2, -2, -2, -2, -2, -2.0f});
  EXPECT_TRUE(SameNV21(frames.destination, frames.before));

  // The emulation test of SetEffectParamsValue comes after the renderer test.
  Debug().EnablePrismoraEmulate = true;
  // Set still gives -2 while the next two calls turn to 0 under emulation, which pins down the
  // order of the two tests in each method.
  EXPECT_EQ(capture.SetEffectParamsValue(kParameterFlag_FaceRetouch, 0.9f), -2);
  EXPECT_EQ(capture.LoadEffectConfig(kEffectIndex_FaceRetouch, nullptr), 0);
  EXPECT_EQ(capture.ResetEffectParams(), 0);
}

TEST_F(PrismoraImageTest, LoadRetouchConfigHasNoFunction) {
  struct Case {
    bool allReturn;
    bool bypass;
    int expected;
  };
  // With both switches off the answer is -1; either switch alone turns it into 0. A new capture is
  // built for each row so that construction sees that row's switches too.
  const Case cases[] = {{false, false, -1}, {true, false, 0}, {false, true, 0}};
  ASSERT_GT(std::size(cases), 0u);
  for (const Case& c : cases) {
    Debug().EnableAllReturn = c.allReturn;
    Debug().EnableBypass = c.bypass;
    PrismoraImage capture;
    EXPECT_EQ(capture.LoadRetouchConfig(1), c.expected) << c.allReturn << c.bypass;
  }
}

TEST_F(PrismoraImageTest, TheDeviceCallsNeedNoRendererAndIgnoreTheSwitches) {
  // The device is shared by the whole process, so one left by an earlier test is dropped first.
  // The ASSERT at the top of each pass then depends on the previous pass ending without a device.
  PrismoraImageImpl::DeInitDevice();
  struct Case {
    bool allReturn;
    bool bypass;
  };
  const Case cases[] = {{false, false}, {true, false}, {false, true}};
  ASSERT_GT(std::size(cases), 0u);
  for (const Case& c : cases) {
    Debug().EnableAllReturn = c.allReturn;
    Debug().EnableBypass = c.bypass;
    ASSERT_EQ(PrismoraImageImpl::GetDevice(), nullptr);
    EXPECT_EQ(PrismoraImage::InitDevice(), 1) << c.allReturn << c.bypass;
    const InferenceDevice* device = PrismoraImageImpl::GetDevice();
    EXPECT_NE(device, nullptr);
    // A repeated InitDevice still answers 1 and must keep the same pointer. Likewise the second
    // DeInitDevice below answers 0 with nothing left to free.
    EXPECT_EQ(PrismoraImage::InitDevice(), 1);
    EXPECT_EQ(PrismoraImageImpl::GetDevice(), device);  // made once
    EXPECT_EQ(PrismoraImage::DeInitDevice(), 0);
    EXPECT_EQ(PrismoraImageImpl::GetDevice(), nullptr);
    EXPECT_EQ(PrismoraImage::DeInitDevice(), 0);
  }
}

TEST_F(PrismoraImageTest, EmulationAppliesTheCaptureSetAndAnswersConfigurationCalls) {
  Debug().EnablePrismoraEmulate = true;
  PrismoraImage capture;
  capture.SetResourcesPath(kResources.c_str());
  ASSERT_EQ(capture.Initialize(), 0);
  struct Expected {
    ParameterFlag flag;
    float value;
  };
  // These values are expected straight after Initialize, with no setter called, so they can have
  // come from emulation alone.
  const Expected set[] = {
      {kParameterFlag_Spotless, 1.0f},           {kParameterFlag_FaceRetouch, 0.4f},
      {static_cast<ParameterFlag>(200), 0.4f},   {static_cast<ParameterFlag>(222), 0.2f},
      {static_cast<ParameterFlag>(304), 1.0f},   {static_cast<ParameterFlag>(238), 1.0f},
      {static_cast<ParameterFlag>(10252), 1.0f},
  };
  ASSERT_GT(std::size(set), 0u);
  for (const Expected& e : set) {
    EXPECT_FLOAT_EQ(capture.GetEffectParamsValue(e.flag), e.value) << e.flag;
  }
  // None of the preview set's other face-shaping values.
  EXPECT_NE(capture.GetEffectParamsValue(static_cast<ParameterFlag>(203)), 0.5f);
  // The setter reports success but the value stays at 0.4: under emulation the 0.9 is swallowed.
  // Reset is swallowed in the same way below.
  EXPECT_EQ(capture.SetEffectParamsValue(kParameterFlag_FaceRetouch, 0.9f), 0);
  EXPECT_FLOAT_EQ(capture.GetEffectParamsValue(kParameterFlag_FaceRetouch), 0.4f);
  EXPECT_EQ(capture.ResetEffectParams(), 0);
  EXPECT_FLOAT_EQ(capture.GetEffectParamsValue(kParameterFlag_FaceRetouch), 0.4f);
  // A path that does not exist still gives 0, so under emulation the result says nothing about the
  // file.
  EXPECT_EQ(capture.LoadEffectConfig(kEffectIndex_FaceRetouch, "/no/such/file.json"), 0);
  EXPECT_EQ(capture.UnloadEffectConfig(kEffectIndex_FaceRetouch), 0);

  // The switch is read on each call, so turning it off on a live capture lets the same setter take
  // effect at once.
  Debug().EnablePrismoraEmulate = false;
  EXPECT_EQ(capture.SetEffectParamsValue(kParameterFlag_FaceRetouch, 0.9f), 0);
  EXPECT_FLOAT_EQ(capture.GetEffectParamsValue(kParameterFlag_FaceRetouch), 0.9f);
}

// The begin-line texts of the lifecycle records, in order.
std::vector<std::string> BeginTexts(const lvtest::LogCapture& log, const std::string& signature) {
  std::vector<std::string> texts;
  // The full signature between " : " and " begin " keeps overloads apart, so the in-place form's
  // lines are not counted for the four-argument form. For a line ending in "begin 100, 2" the
  // returned text is "100, 2".
  const std::string marker = " : " + signature + " begin ";
  for (const lvtest::LogEntry& e : log.Entries()) {
    // rfind with position 0 looks at the start of the text alone, so it works as a prefix test.
    if (e.priority != ANDROID_LOG_ERROR || e.tag != "LucernovaSDK" ||
        e.text.rfind("LifeCycleAutoPrint ThreadID[", 0) != 0)
      continue;
    const size_t at = e.text.find(marker);
    // A call logged without arguments ends right after the marker and adds an empty string, which
    // still counts as one line.
    if (at != std::string::npos) texts.push_back(e.text.substr(at + marker.size()));
  }
  return texts;
}

TEST_F(PrismoraImageTest, TheImageCaptureDescribesBothImagesAndTheFaceCount) {
  Debug().EnableLifeCycleLog = true;
  Debug().EnableAllReturn = true;  // the texts are built before the switches
  PrismoraImage capture;
  // These large images are described but not processed, since the all-return switch ends the call
  // with -1 once the text has been built.
  Image source(4000, 3000, Image::kImageFormat_NV21, 1);
  Image destination(4000, 3000, Image::kImageFormat_NV21, 1);
  Image rgba(8, 6, Image::kImageFormat_RGBA, 1);
  FaceFeatures one;
  one.setFaceCount(1);
  lvtest::LogCapture log;
  EXPECT_EQ(capture.RunCaptureImage(&source, &destination, &one, nullptr), -1);
  EXPECT_EQ(capture.RunCaptureImage(&rgba, &destination, nullptr, nullptr), -1);
  EXPECT_EQ(capture.RunCaptureImage(nullptr, &rgba, &one, nullptr), -1);
  // The in-place form forwards to the four-argument one only past its own switches.
  Debug().EnableAllReturn = false;
  Debug().EnableBypass = true;
  // Bypass answers before the in-place form forwards. The four-argument signature therefore stays
  // at the three lines above, and the in-place signature is logged once.
  EXPECT_EQ(capture.RunCaptureImage(&rgba, &one, nullptr), 0);
  // Each image reads as format number, width, height: NV21 prints as 21 and RGBA as 10. A null
  // image prints as null, and a null face record counts as 0 faces.
  const std::vector<std::string> expected = {"src:21, 4000, 3000 dst:21, 4000, 3000 face:1",
                                             "src:10, 8, 6 dst:21, 4000, 3000 face:0",
                                             "src:null dst:10, 8, 6 face:1"};
  EXPECT_EQ(BeginTexts(log, kCaptureImageSignature), expected);
  EXPECT_EQ(BeginTexts(log,
                       "int Lucernova::PrismoraImage::RunCaptureImage(Lucernova::Image *, "
                       "Lucernova::FaceFeatures *, Lucernova::Image *)")
                .size(),
            1u);
}

TEST_F(PrismoraImageTest, LifeCycleLinesNameTheSignatureAndTheArguments) {
  Debug().EnableLifeCycleLog = true;
  PrismoraImage capture;
  lvtest::LogCapture log;
  // The capture is not initialised and the results are ignored, because the log lines are written
  // whether or not a call succeeds.
  capture.SetResourcesPath(kResources.c_str())
      .SetUseInnerSkinDetect(true)
      .SetEnableE2EAcne(true)
      .SetHardwareAccelerationType(kAIEffectType_E2EacneLight, kHardwareAccelerationType_DSP);
  capture.LoadEffectConfig(kEffectIndex_FaceRetouch, nullptr);
  capture.SetEffectParamsValue(kParameterFlag_FaceRetouch, 0.9f);
  capture.GetEffectParamsValue(kParameterFlag_DeHaze);
  struct Case {
    const char* signature;
    std::vector<std::string> begins;
  };
  // The expected lists show how values are printed: true as 1, enums as their numbers, a float
  // with six decimals, a null path as null. SetEnableE2EAcne logs an empty argument text although
  // it takes a bool.
  const Case cases[] = {
      {"Lucernova::PrismoraImage &Lucernova::PrismoraImage::SetResourcesPath(const char *)",
       {kResources}},
      {"Lucernova::PrismoraImage &Lucernova::PrismoraImage::SetUseInnerSkinDetect(bool)", {"1"}},
      {"Lucernova::PrismoraImage &Lucernova::PrismoraImage::SetEnableE2EAcne(bool)", {""}},
      {"Lucernova::PrismoraImage &Lucernova::PrismoraImage::SetHardwareAccelerationType("
       "Lucernova::AIEffectType, Lucernova::HardwareAccelerationType)",
       {"100, 2"}},
      {"int Lucernova::PrismoraImage::LoadEffectConfig(Lucernova::EffectIndex, const char *)",
       {"20, null"}},
      {"int Lucernova::PrismoraImage::SetEffectParamsValue(Lucernova::ParameterFlag, float)",
       {"1, 0.900000"}},
      {"float Lucernova::PrismoraImage::GetEffectParamsValue(Lucernova::ParameterFlag)", {"10100"}},
  };
  ASSERT_GT(std::size(cases), 0u);
  // Whole lists are compared, so a call logged twice fails as well as one that is missing.
  for (const Case& c : cases) EXPECT_EQ(BeginTexts(log, c.signature), c.begins) << c.signature;
  EXPECT_TRUE(log.Contains(
      " : Lucernova::PrismoraImage &Lucernova::PrismoraImage::SetResourcesPath(const char *) end"));
}

TEST_F(PrismoraImageTest, TheDestructorLogsItsTimeProfile) {
  Debug().EnableTimeProfile = true;
  lvtest::LogCapture log;
  { PrismoraImage capture; }
  // The capture's own scope above has already ended, so its destructor ran while the log was being
  // recorded.
  int lines = 0;
  for (const lvtest::LogEntry& e : log.Entries()) {
    if (e.text.rfind("~PrismoraImage~TimeProfile: ", 0) == 0 && e.priority == ANDROID_LOG_ERROR)
      ++lines;
  }
  EXPECT_EQ(lines, 1);
}

// The joiner reports each thread it releases; the test waits for the releasing thread.
std::mutex g_joinMutex;
// Written by the joiner's thread and read by the test's thread, so both sides take g_joinMutex.
std::vector<std::thread::id> g_joined;
// A plain function, because the hook stores a function pointer. Reports with joined false are
// dropped, as no thread was released.
void RecordJoin(std::thread::id id, bool joined) {
  if (!joined) return;
  std::lock_guard<std::mutex> lock(g_joinMutex);
  g_joined.push_back(id);
}

TEST_F(PrismoraImageTest, ARendererWithItsOwnContextIsReleasedOnAThreadOfItsOwn) {
  {
    std::lock_guard<std::mutex> lock(g_joinMutex);
    // The list is global and may hold ids from an earlier run of this test, which would end the
    // wait at once.
    g_joined.clear();
  }
  // Installed before the capture exists, so that its release cannot slip past unrecorded.
  LVCore::AsyncTestHooks::g_pfnJoinObserver.store(&RecordJoin);
  {
    PrismoraImage capture;
    capture.SetResourcesPath(kResources.c_str()).SetUseInnerEGLEnv(true);
    ASSERT_EQ(capture.Initialize(), 0);
    ASSERT_TRUE(lvtest::GLTestEnvironment::Get().MakeCurrent());
  }
  bool released = false;
  // Up to 1000 waits of 5 ms, so about five seconds before the test gives up. The lock is dropped
  // before sleeping; holding it would keep RecordJoin from adding its entry.
  for (int i = 0; i < 1000 && !released; ++i) {
    {
      std::lock_guard<std::mutex> lock(g_joinMutex);
      released = !g_joined.empty();
    }
    if (!released) std::this_thread::sleep_for(5ms);
  }
  ASSERT_TRUE(released);
  std::lock_guard<std::mutex> lock(g_joinMutex);
  EXPECT_NE(g_joined.front(), std::this_thread::get_id());
}

// A removal backend that throws, standing in for a failing blemish detector.
class ThrowingSpotless : public ManualSpotlessBackend {
 public:
  bool Process(LVAI::Image&, LVAI::Image&, LVAI::FaceFeaturesInternal*, bool, const SpotlessDegree&,
               int, float) override {
    // Counted before the throw, so the test can tell that an error result came from this backend
    // and not from an earlier step.
    ++calls;
    throw std::runtime_error("blemish detector failed");
  }
  bool ProcessBlackHead(LVAI::Image&, LVAI::Image&, LVAI::FaceFeaturesInternal*, bool,
                        const SpotlessDegree&, int, float) override {
    // Reports success so that Process stays the one source of failure.
    return true;
  }
  int calls = 0;
};

// One face of 142 landmarks spread over a frame of width x height.
FaceFeatures OneFace(int width, int height) {
  FaceFeatures faces;
  faces.setFaceCount(1);
  faces.setFaceID(0, 1);
  IVector<IPoint_<float>> points;
  for (int i = 0; i < 142; ++i) {
    // Points stay at least 2 pixels inside the frame. For 32 x 16, landmark 5 is x = 2 + 35 % 28 =
    // 9 and y = 2 + 25 % 12 = 3. Both sides must be larger than 4, since a side of exactly 4 would
    // divide by zero.
    points.push_back(IPoint_<float>(static_cast<float>(2 + (i * 7) % (width - 4)),
                                    static_cast<float>(2 + (i * 5) % (height - 4))));
  }
  faces.setFaceLandmark2D(0, &points);
  Rect_<float> box(1.0f, 1.0f, static_cast<float>(width - 2), static_cast<float>(height - 2));
  faces.setFaceBox(0, box);
  return faces;
}

TEST_F(PrismoraImageTest, AnExceptionInTheImageCaptureGivesMinus1001AndTheSource) {
  const std::string resources = ResourcesWith("spotless_packet.json", R"({"Type": "Effect",
      "Lucernova": [{"Index": 1, "ManualSpotless": {"Enable": true}}]})");
  // The test keeps its own shared pointer so that it can read the call count after the renderer
  // has used the backend.
  auto backend = std::make_shared<ThrowingSpotless>();
  ManualSpotless::SetBackend(backend);
  PrismoraImage capture;
  capture.SetResourcesPath(resources.c_str()).SetUseInnerSkinDetect(false);
  ASSERT_EQ(capture.Initialize(), 0);
  ASSERT_EQ(capture.LoadEffectConfig(kEffectIndex_FaceRetouch,
                                     (resources + "spotless_packet.json").c_str()),
            0);
  ASSERT_EQ(capture.SetEffectParamsValue(kParameterFlag_Spotless, 1.0f), 0);
  FaceFeatures faces = OneFace(32, 16);
  const Image source = BlockNV21(32, 16);
  Image destination = FilledNV21(32, 16, 3);
  lvtest::LogCapture log;
  EXPECT_EQ(capture.RunCaptureImage(const_cast<Image*>(&source), &destination, &faces, nullptr),
            -1001);
  EXPECT_EQ(backend->calls, 1);
  // Exact equality: the exception guard fills destination, which held 3 in every byte, with the
  // unprocessed source.
  EXPECT_TRUE(SameNV21(destination, source));
  EXPECT_TRUE(log.Contains(std::string(kCaptureImageSignature) +
                           " failed with exceptions blemish detector failed."));

  // The in-place form reports the inner call's result; its image stays the source.
  Image image = source.clone();
  EXPECT_EQ(capture.RunCaptureImage(&image, &faces, nullptr), -1001);
  EXPECT_EQ(backend->calls, 2);
  EXPECT_TRUE(SameNV21(image, source));

  // The buffer form hands the input buffer over the same way.
  Buffer in(kTextureType_NV21, 32, 16), out(kTextureType_NV21, 32, 16);
  ASSERT_TRUE(WriteNV21(source, in));
  ASSERT_TRUE(WriteNV21(FilledNV21(32, 16, 3), out));
  EXPECT_EQ(
      capture.RunCaptureImage(in.info.buffer, in.info.desc, kTextureType_NV21, out.info.buffer,
                              out.info.desc, kTextureType_NV21, 1, &faces, nullptr),
      -1001);
  EXPECT_EQ(backend->calls, 3);
  // Up to 2 levels per byte are allowed for the buffer form, where the image form above had to
  // match exactly.
  EXPECT_LE(MaxDifferenceNV21(ReadNV21(out), source), 2);
}

// First captures through the shipped resources with an empty faces record.
class PrismoraImageCaptureTest : public PrismoraImageTest {
 protected:
  static constexpr int kWidth = 32;
  static constexpr int kHeight = 16;
};

TEST_F(PrismoraImageCaptureTest, TheImageAndBufferFormsGiveTheirInput) {
  struct Case {
    bool innerEnv;
  };
  // The same checks run with the renderer on the caller's context and on a context of its own.
  const Case cases[] = {{false}, {true}};
  ASSERT_GT(std::size(cases), 0u);
  for (const Case& c : cases) {
    SCOPED_TRACE(c.innerEnv ? "inner environment" : "caller's context");
    PrismoraImage capture;
    capture.SetResourcesPath(lvtest::NeutralResources().c_str()).SetUseInnerEGLEnv(c.innerEnv);
    ASSERT_EQ(capture.Initialize(), 0);
    FaceFeatures faces;
    const Image input = BlockNV21(kWidth, kHeight);
    // Starts at zero while the input's luma is 70 or more, so an output that was not written
    // cannot pass the tolerance.
    Image output = FilledNV21(kWidth, kHeight, 0);
    ASSERT_EQ(capture.RunCaptureImage(const_cast<Image*>(&input), &output, &faces, nullptr), 0);
    // BlockNV21 keeps its colours clear of clipping, so rounding in the conversions is what the 2
    // levels allow for.
    EXPECT_LE(MaxDifferenceNV21(input, output), 2);

    Buffer in(kTextureType_NV21, kWidth, kHeight), out(kTextureType_NV21, kWidth, kHeight);
    ASSERT_TRUE(WriteNV21(input, in));
    ASSERT_TRUE(WriteNV21(FilledNV21(kWidth, kHeight, 0), out));
    ASSERT_EQ(
        capture.RunCaptureImage(in.info.buffer, in.info.desc, kTextureType_NV21, out.info.buffer,
                                out.info.desc, kTextureType_NV21, 1, &faces, nullptr),
        0);
    EXPECT_LE(MaxDifferenceNV21(input, ReadNV21(out)), 2);

    Image inPlace = input.clone();
    ASSERT_EQ(capture.RunCaptureImage(&inPlace, &faces, nullptr), 0);
    EXPECT_LE(MaxDifferenceNV21(input, inPlace), 2);
    if (c.innerEnv) {
      // The test's context is made current again, because the next case and the teardown work on
      // it.
      ASSERT_TRUE(lvtest::GLTestEnvironment::Get().MakeCurrent());
    }
  }
}

TEST_F(PrismoraImageCaptureTest, WithDehazeOnAGrayRampFollowsTheTable) {
  // A midtone of 2.0 makes the expected curve a square root, v to the power 1/2, which is the
  // formula the lambda below computes.
  const std::string resources =
      ResourcesWith("render/dehaze_effect.json",
                    R"({"Lucernova": [{"EffectName": "DeHaze", "DefaultMidtone": 2.0}]})");
  PrismoraImage capture;
  capture.SetResourcesPath(resources.c_str()).SetUseInnerEGLEnv(true);
  ASSERT_EQ(capture.Initialize(), 0);
  ASSERT_EQ(capture.SetEffectParamsValue(kParameterFlag_DeHaze, 1.0f), 0);
  // Every level once per row, neutral chroma.
  Image ramp(256, 4, Image::kImageFormat_NV21, 1);
  for (int y = 0; y < ramp.height; ++y) {
    for (int x = 0; x < 256; ++x) ramp.plane0[y * ramp.stride0 + x] = static_cast<uint8_t>(x);
  }
  // 128 in both V and U makes the ramp gray, so the curve acts on luma alone apart from the small
  // offset described below.
  std::memset(ramp.plane1, 128, static_cast<size_t>(ramp.stride1) * ramp.height / 2);
  Image output = FilledNV21(256, 4, 0);
  FaceFeatures faces;
  ASSERT_EQ(capture.RunCaptureImage(&ramp, &output, &faces, nullptr), 0);
  ASSERT_TRUE(lvtest::GLTestEnvironment::Get().MakeCurrent());
  // The program reads the 256-entry table with linear filtering at v / 255.
  auto table = [](int i) { return 255.0 * std::sqrt(i / 255.0); };
  auto sampled = [&table](int v) {
    // Texel centres sit at (i + 0.5) / 256, so v / 255 lands at v * 256 / 255 - 0.5. For v = 64
    // that is about 63.75, between entries of about 126.7 and 127.7, giving about 127.5. The clamp
    // catches -0.5 at v = 0 and 255.5 at v = 255.
    const double at = std::clamp(v / 255.0 * 256.0 - 0.5, 0.0, 255.0);
    const int low = static_cast<int>(at);
    const int high = std::min(low + 1, 255);
    return table(low) + (at - low) * (table(high) - table(low));
  };
  // One worst error is tracked over all 4 x 256 samples, so a wrong curve gives a single failure
  // naming its level. worstLevel stays -1 if the match is exact.
  int worst = 0;
  int worstLevel = -1;
  for (int y = 0; y < ramp.height; ++y) {
    for (int v = 0; v < 256; ++v) {
      const int expected = static_cast<int>(std::lround(sampled(v)));
      const int got = output.plane0[y * output.stride0 + v];
      if (std::abs(got - expected) > worst) {
        worst = std::abs(got - expected);
        worstLevel = v;
      }
    }
  }
  EXPECT_LE(worst, 2) << "at level " << worstLevel;
  EXPECT_NEAR(output.plane0[64], 128, 2);
  EXPECT_NEAR(output.plane0[0], 0, 2);
  EXPECT_NEAR(output.plane0[255], 255, 2);
  // Every level between rises.
  for (int v = 8; v < 248; ++v) EXPECT_GT(output.plane0[v], v) << v;
  // Chroma stays neutral. Below level 8 the steep start of the curve magnifies the few
  // tenths of a level by which chroma 128 is off neutral (128 / 255 against 0.5).
  for (int y = 0; y < output.height / 2; ++y) {
    // Byte x of an interleaved chroma row belongs to luma columns around x, and the column equals
    // the level, so starting at 8 skips levels 0 to 7.
    for (int x = 8; x < 256; ++x) {
      ASSERT_NEAR(output.plane1[y * output.stride1 + x], 128, 2) << x << "," << y;
    }
  }
}

TEST_F(PrismoraImageTest, SpotRemovalNumbersTheirSettingsCannotHoldAreRefusedAndCaptureGoesOn) {
  // The copy is wanted as a folder the test may write to; the packets for the cases go in there.
  const std::string resources = ResourcesWith("unused.json", "{}");
  PrismoraImage capture;
  capture.SetResourcesPath(resources.c_str()).SetUseInnerSkinDetect(false);
  ASSERT_EQ(capture.Initialize(), 0);
  // 1e10 and -3e9 do not fit a 32-bit int, 2.5 has a fraction, and 1e39 in either sign is beyond
  // the largest float, about 3.4e38.
  const char* spotless[] = {
      R"({"Type": 1e10})",
      R"({"Type": 2.5})",
      R"({"DegreeParam": {"RuleType": 1e10}})",
      R"({"DegreeParam": {"MaleFactor": 1e39}})",
      R"({"DegreeParam": {"NonlinearValueData": [0, -1e39]}})",
      R"({"BlackHead": {"DefaultDegree": 1e39}})",
      R"({"BlackHead": {"DegreeParam": {"RuleType": -3e9}}})",
  };
  ASSERT_GT(std::size(spotless), 0u);
  const FaceFeatures faces = OneFace(32, 16);
  const Image source = BlockNV21(32, 16);
  int file = 0;
  for (const char* item : spotless) {
    SCOPED_TRACE(item);
    // A file of its own each time: a packet path already in its slot is not read again.
    const std::string path = resources + "spotless_numbers_" + std::to_string(++file) + ".json";
    // The case text becomes the value of ManualSpotless inside an otherwise well-formed packet, so
    // the number is the one thing wrong with it. The stream closes here, before the load reads the
    // file.
    std::ofstream(path) << std::string(R"({"Type": "Effect", "Lucernova": [{"Index": 1,
        "ManualSpotless": )") + item + "}]}";
    EXPECT_EQ(capture.LoadEffectConfig(kEffectIndex_FaceRetouch, path.c_str()), -1001);
    capture.RefreshEffectConfig();
    // The capture takes a non-const record, so each case gets a fresh copy and starts from the
    // same face.
    FaceFeatures copy = faces;
    Image destination = FilledNV21(32, 16, 3);
    // A refused packet must not break the renderer: the capture after it still succeeds. The
    // pixels are not compared here.
    EXPECT_EQ(capture.RunCaptureImage(const_cast<Image*>(&source), &destination, &copy, nullptr),
              0);
  }
}

}  // namespace
}  // namespace Lucernova
