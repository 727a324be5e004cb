// The pieces every exported renderer wraps around its calls: argument texts, the exception
// guard, the failure output of the frame calls, the bypass copies, the creation under the
// switches and the teardown on a thread of its own.

#include <android/hardware_buffer.h>
#include <android/log.h>
#include <gtest/gtest.h>

#include <chrono>
#include <cstring>
#include <future>
#include <iterator>
#include <stdexcept>
#include <string>
#include <thread>
#include <vector>

#include "config/DebugConfig.h"
#include "core/HardwareBufferUtils.h"
#include "render/facade/FacadePattern.h"
#include "support/LogCapture.h"

namespace Lucernova {
namespace {

using namespace std::chrono_literals;

// Checks the Facade helpers directly, with small lambdas and throwaway types standing in for a
// renderer and its implementation. Most tests make one call and compare the result, the captured
// log lines or the copied pixels with fixed expectations, often row by row from a table. The
// creation and teardown tests also steer the helpers through process-wide state: the DebugConfig
// singleton and the g_nFailReleaseThreads counter. That state outlives each test object, so the
// fixture clears it around the test bodies.
class FacadePatternTest : public ::testing::Test {
 protected:
  void SetUp() override { LVCore::DebugConfig::GetInstance().ResetForTesting(); }
  void TearDown() override {
    LVCore::DebugConfig::GetInstance().ResetForTesting();
    // SetUp resets only the configuration, so a count left above zero here would carry into the
    // next test.
    Facade::TestHooks::g_nFailReleaseThreads.store(0);
  }
};

// An NV21 image whose every byte differs from its neighbours'.
Image PatternNV21(int width, int height, int seed) {
  Image image(width, height, Image::kImageFormat_NV21, 1);
  for (int y = 0; y < height; ++y) {
    // The sum is cut to a byte. Neighbours differ by 7 along a row and 13 down a column, so a
    // shifted row or column shows; at x = 7, y = 5 and seed 90 the byte is 49 + 65 + 90 = 204.
    for (int x = 0; x < width; ++x) image.plane0[y * image.stride0 + x] = (x * 7 + y * 13 + seed);
  }
  // NV21 chroma has half the rows but full-width rows in bytes, since V and U alternate for every
  // second column.
  for (int y = 0; y < height / 2; ++y) {
    for (int x = 0; x < width; ++x) image.plane1[y * image.stride1 + x] = (x * 5 + y * 3 + seed);
  }
  return image;
}

// Compares width bytes per row and steps each image by its own stride, so padding is ignored and
// the two strides may differ. The half-height second plane fits NV21 only.
bool SamePixels(const Image& a, const Image& b) {
  // Has to come first: the loops below use a's size to index both images.
  if (a.width != b.width || a.height != b.height || a.format != b.format) return false;
  for (int y = 0; y < a.height; ++y) {
    if (std::memcmp(a.plane0 + y * a.stride0, b.plane0 + y * b.stride0, a.width) != 0) return false;
  }
  for (int y = 0; y < a.height / 2; ++y) {
    if (std::memcmp(a.plane1 + y * a.stride1, b.plane1 + y * b.stride1, a.width) != 0) return false;
  }
  return true;
}

TEST_F(FacadePatternTest, ArgumentTextsSpellEachKindAndJoinWithACommaAndASpace) {
  struct Case {
    std::string text;
    std::string expected;
  };
  // The second argument of PathArgument is the text expected for a null path, so the same null
  // gives "null" in one row and an empty text in another. Enumerators appear as their numbers,
  // floats with six decimals.
  const Case cases[] = {
      {Facade::ArgumentText(true), "1"},
      {Facade::ArgumentText(false), "0"},
      {Facade::ArgumentText(kAIEffectType_E2EacneLight, true), "100, 1"},
      {Facade::ArgumentText(kParameterFlag_FaceRetouch, 0.9f), "1, 0.900000"},
      {Facade::ArgumentText(kParameterFlag_DeHaze, -0.25f), "10100, -0.250000"},
      {Facade::ArgumentText(kEffectIndex_FaceRetouch, Facade::PathArgument(nullptr, "null")),
       "20, null"},
      {Facade::ArgumentText(kEffectIndex_Makeup, Facade::PathArgument("/a/b.json", "null")),
       "60, /a/b.json"},
      {Facade::ArgumentText(-3), "-3"},
      {Facade::PathArgument(nullptr, ""), ""},
  };
  ASSERT_GT(std::size(cases), 0u);
  for (const Case& c : cases) EXPECT_EQ(c.text, c.expected);
}

TEST_F(FacadePatternTest, AStandardExceptionIsLoggedOnceAndMappedToTheResult) {
  lvtest::LogCapture log;
  // The lambdas that only throw spell out their return type; without it the type would be deduced
  // as void and not match the failure value.
  const int result = Facade::Guarded("int X::Call()", -1001,
                                     []() -> int { throw std::runtime_error("bad state"); });
  EXPECT_EQ(result, -1001);
  const float value =
      Facade::Guarded("float X::Get()", -1.0f, []() -> float { throw std::out_of_range("range"); });
  EXPECT_EQ(value, -1.0f);
  Facade::GuardedVoid("void X::Release()", [] { throw std::logic_error("twice"); });
  const std::vector<lvtest::LogEntry> entries = log.Entries();
  // Three throwing calls and exactly three entries: one line per exception, in call order. It
  // asserts because the lines below index the entries.
  ASSERT_EQ(entries.size(), 3u);
  EXPECT_EQ(entries[0].text, "int X::Call() failed with exceptions bad state.");
  EXPECT_EQ(entries[1].text, "float X::Get() failed with exceptions range.");
  EXPECT_EQ(entries[2].text, "void X::Release() failed with exceptions twice.");
  for (const lvtest::LogEntry& entry : entries) EXPECT_EQ(entry.priority, ANDROID_LOG_ERROR);
  // A result passes unchanged.
  EXPECT_EQ(Facade::Guarded("int X::Call()", -1001, [] { return -3003; }), -3003);
}

// An int is not a std::exception, so it must reach the caller as an int, without being turned into
// -1001 or swallowed.
TEST_F(FacadePatternTest, AnExceptionNotDerivedFromTheStandardOnePassesThrough) {
  EXPECT_THROW(Facade::Guarded("int X::Call()", -1001, []() -> int { throw 7; }), int);
  EXPECT_THROW(Facade::GuardedVoid("void X::Call()", [] { throw 7; }), int);
}

TEST_F(FacadePatternTest, TheFailureOutputRunsOnAnExceptionAndOnMinus1001Only) {
  struct Case {
    const char* name;
    bool throws;
    int returned;
    int expected;
    bool copied;
  };
  // The last two rows both end at -1001 by different ways: one returns it, the other throws and
  // gets it from the guard, its own 0 never being returned. -2000 and -3003 are failures as well
  // but leave the output alone.
  const Case cases[] = {
      {"success", false, 0, 0, false},          {"not initialised", false, -2000, -2000, false},
      {"no faces", false, -3003, -3003, false}, {"reported failure", false, -1001, -1001, true},
      {"exception", true, 0, -1001, true},
  };
  ASSERT_GT(std::size(cases), 0u);
  for (const Case& c : cases) {
    lvtest::LogCapture log;
    int copies = 0;
    const int result = Facade::GuardedFrame(
        "int X::Draw()", [&] { ++copies; },
        [&]() -> int {
          if (c.throws) throw std::runtime_error("draw");
          return c.returned;
        });
    EXPECT_EQ(result, c.expected) << c.name;
    EXPECT_EQ(copies, c.copied ? 1 : 0) << c.name;
    // A returned -1001 runs the copy without an exception line, so the log tells the two failing
    // rows apart.
    EXPECT_EQ(log.Contains("failed with exceptions draw."), c.throws) << c.name;
  }
}

TEST_F(FacadePatternTest, TheImageBypassCopiesTheInputAndSkipsAMissingSide) {
  const Image input = PatternNV21(8, 6, 1);
  // Seeds 1 and 90 set every byte of the two images 89 apart, so a row the copy left out would
  // fail the comparison.
  Image output = PatternNV21(8, 6, 90);
  Facade::BypassCopy(&input, &output);
  EXPECT_TRUE(SamePixels(input, output));
  // An output of another geometry is made again with the input's.
  Image empty;
  Facade::BypassCopy(&input, &empty);
  EXPECT_TRUE(SamePixels(input, empty));
  Image untouched = PatternNV21(8, 6, 90);
  // The reference pixels are kept apart from the image handed to the call; otherwise a change
  // would alter both sides of the comparison.
  const Image before = untouched.clone();
  Facade::BypassCopy(nullptr, &untouched);
  EXPECT_TRUE(SamePixels(before, untouched));
  Facade::BypassCopy(&input, nullptr);
}

TEST_F(FacadePatternTest, TheBufferBypassCopiesTheInputBufferIntoTheOutputBuffer) {
  LVCore::HardwareBufferInfo in = LVCore::createAHardwareBuffer(kTextureType_NV21, 8, 6);
  LVCore::HardwareBufferInfo out = LVCore::createAHardwareBuffer(kTextureType_NV21, 8, 6);
  ASSERT_NE(in.buffer, nullptr);
  ASSERT_NE(out.buffer, nullptr);
  const Image pattern = PatternNV21(8, 6, 3);
  ASSERT_EQ(LVCore::writeAHardwareBuffer(pattern, in.buffer, in.desc, 1, kTextureType_NV21), 0);
  // The output starts with other contents, seed 77 against 3, so a match afterwards can only come
  // from the copy.
  ASSERT_EQ(LVCore::writeAHardwareBuffer(PatternNV21(8, 6, 77), out.buffer, out.desc, 1,
                                         kTextureType_NV21),
            0);
  Facade::BypassCopy(in.buffer, in.desc, kTextureType_NV21, out.buffer, out.desc, kTextureType_NV21,
                     1);
  // Buffer rows may be padded differently from this image's rows, which is why the check goes
  // through SamePixels and not one block compare.
  Image read(8, 6, Image::kImageFormat_NV21, 1);
  ASSERT_EQ(LVCore::readAHardwareBuffer(out.buffer, out.desc, 1, kTextureType_NV21, read), 0);
  EXPECT_TRUE(SamePixels(pattern, read));
  // A missing side: nothing happens.
  Facade::BypassCopy(nullptr, in.desc, kTextureType_NV21, out.buffer, out.desc, kTextureType_NV21,
                     1);
  Facade::BypassCopy(in.buffer, in.desc, kTextureType_NV21, nullptr, out.desc, kTextureType_NV21,
                     1);
  // Given up last, because the calls above still use both buffers.
  AHardwareBuffer_release(in.buffer);
  AHardwareBuffer_release(out.buffer);
}

// Counts live objects across the whole type, so the creation test can see that each one made was
// also destroyed.
struct Counted {
  Counted() { ++s_nLive; }
  ~Counted() { --s_nLive; }
  static inline int s_nLive = 0;
};

struct Throwing {
  Throwing() { throw std::runtime_error("constructor"); }
};

TEST_F(FacadePatternTest, NoImplementationIsCreatedUnderAllReturnOrBypass) {
  LVCore::DebugConfig& debug = LVCore::DebugConfig::GetInstance();
  struct Case {
    bool allReturn;
    bool bypass;
    bool emulate;
    bool created;
  };
  // Either of the first two switches alone prevents creation; the emulate switch alone does not.
  const Case cases[] = {
      {false, false, false, true},
      {true, false, false, false},
      {false, true, false, false},
      {false, false, true, true},
  };
  ASSERT_GT(std::size(cases), 0u);
  for (const Case& c : cases) {
    debug.EnableAllReturn = c.allReturn;
    debug.EnableBypass = c.bypass;
    debug.EnablePrismoraEmulate = c.emulate;
    Counted* made = Facade::CreateImplementation<Counted>();
    EXPECT_EQ(made != nullptr, c.created);
    // Deleting null is harmless, so the rows without an implementation need no branch.
    delete made;
  }
  EXPECT_EQ(Counted::s_nLive, 0);
  debug.ResetForTesting();
  // The constructor's exception leaves CreateImplementation as it is and does not become a null
  // result. The reset before it matters, since under a bypass switch the constructor would not
  // run.
  EXPECT_THROW(Facade::CreateImplementation<Throwing>(), std::runtime_error);
}

TEST_F(FacadePatternTest, TheTeardownOnItsOwnThreadReturnsBeforeItHasRun) {
  std::promise<void> release;
  // A shared future can be copied, so the closure holding it by value stays copyable; a plain
  // std::future would make it move-only.
  std::shared_future<void> go = release.get_future().share();
  std::promise<std::thread::id> ran;
  std::future<std::thread::id> ranOn = ran.get_future();
  // The closure blocks until release is set further down. Run on this thread, it would never let
  // the call return.
  Facade::DestroyImplementation(
      [go, &ran] {
        go.wait();
        ran.set_value(std::this_thread::get_id());
      },
      true);
  // Returned while the teardown still waits.
  EXPECT_EQ(ranOn.wait_for(50ms), std::future_status::timeout);
  release.set_value();
  // Asserted before get(), which would otherwise block without limit if the teardown never ran.
  ASSERT_EQ(ranOn.wait_for(10s), std::future_status::ready);
  EXPECT_NE(ranOn.get(), std::this_thread::get_id());
}

TEST_F(FacadePatternTest, TheTeardownRunsHereWithoutTheFlagOrWhenNoThreadStarts) {
  struct Case {
    bool offThread;
    int failedStarts;
  };
  // The second row asks for a thread but makes one start fail, so both rows must end on the
  // caller's thread.
  const Case cases[] = {{false, 0}, {true, 1}};
  ASSERT_GT(std::size(cases), 0u);
  for (const Case& c : cases) {
    Facade::TestHooks::g_nFailReleaseThreads.store(c.failedStarts);
    // A default id stands for no thread, so the comparison also fails if the teardown did not run
    // at all. Reading it right after the call needs no synchronisation only because the teardown
    // ran here.
    std::thread::id ranOn;
    Facade::DestroyImplementation([&ranOn] { ranOn = std::this_thread::get_id(); }, c.offThread);
    EXPECT_EQ(ranOn, std::this_thread::get_id()) << c.offThread;
  }
}

TEST_F(FacadePatternTest, TheTimeProfileLineNamesTheLabelAndTheElapsedMilliseconds) {
  lvtest::LogCapture log;
  const float start = Facade::TimeProfileStart();
  std::this_thread::sleep_for(5ms);
  Facade::LogTimeProfile("~PrismoraPreview~TimeProfile", start);
  const std::vector<lvtest::LogEntry> entries = log.Entries();
  ASSERT_EQ(entries.size(), 1u);
  EXPECT_EQ(entries[0].priority, ANDROID_LOG_ERROR);
  const std::string prefix = "~PrismoraPreview~TimeProfile: ";
  // Stops the test before substr and stod work on a line without the expected beginning.
  ASSERT_EQ(entries[0].text.compare(0, prefix.size(), prefix), 0) << entries[0].text;
  EXPECT_EQ(entries[0].text.back(), '\n');
  // stod reads the leading number and ignores what follows. The bound of 4 ms lies under the 5 ms
  // sleep to leave room for rounding in the float times.
  EXPECT_GE(std::stod(entries[0].text.substr(prefix.size())), 4.0);
}

}  // namespace
}  // namespace Lucernova
