/*
 * Checks how the shim finds its TFLite library and entry points, and what its calls return when
 * they are missing. The shim keeps entry points as first resolved for the life of the process, so
 * each test begins by asking for a fresh one, with a flag that is true where the runtime is
 * expected to open by name. The tests then drive the static calls and compare returned statuses
 * and handles. Where the search itself matters, they also compare the log lines a recorder has
 * collected, so the exact wording of the shim's messages is part of what is tested.
 */
#include "lvnet/backends/neuropilot/NeuroPilotTFLiteShim.h"

#include <android/log.h>
#include <dlfcn.h>
#include <gtest/gtest.h>
#include <lv_platform/SystemProperties.h>

#include <string>
#include <vector>

#include "TFLiteTestSupport.h"

namespace {

using LVNet::NeuroPilotTFLiteShim;
using LVNetTest::LogLine;
using LVNetTest::LogRecorder;

// Keeps the order of the lines and drops other tags and priorities, so a test can compare the
// whole list exactly without being upset by debug output.
std::vector<std::string> ShimErrors(const std::vector<LogLine>& lines) {
  std::vector<std::string> texts;
  for (const LogLine& line : lines) {
    if (line.tag == "NeuroPilotTFLiteShim" && line.priority == ANDROID_LOG_ERROR) {
      texts.push_back(line.text);
    }
  }
  return texts;
}

// The two property strings to set, the level they must give, and the library name tried after
// libtflite_mtk.so.
struct SdkCase {
  const char* sdk;
  const char* codename;
  int level;
  const char* fallback;
};

// Levels 30 and up fall back to libtflite_static_mtk.so, lower ones to libtflite_mtk_static.so;
// the names differ only in word order. Codename "Q" lifts 28 to 29 but leaves an empty level at 0,
// and "R" lifts nothing. Text that is not wholly a number, such as "3a", gives 65535 and so counts
// as a new system.
TEST(NeuroPilotTFLiteShim, SdkLevelPicksTheFallbackLibrary) {
  LV_RUN_IN_FRESH_PROCESS(false);
  const std::vector<SdkCase> cases = {
      {"30", "", 30, "libtflite_static_mtk.so"},
      {"29", "", 29, "libtflite_mtk_static.so"},
      {"28", "", 28, "libtflite_mtk_static.so"},
      {"28", "Q", 29, "libtflite_mtk_static.so"},
      {"28", "R", 28, "libtflite_mtk_static.so"},
      {"", "Q", 0, "libtflite_mtk_static.so"},
      {"S", "", 65535, "libtflite_static_mtk.so"},
      {"3a", "", 65535, "libtflite_static_mtk.so"},
  };
  ASSERT_FALSE(cases.empty());
  LogRecorder recorder;
  // The cases share one process, so they pass only if the properties are read anew at each call
  // and not cached.
  for (const SdkCase& c : cases) {
    SCOPED_TRACE(std::string("sdk \"") + c.sdk + "\" codename \"" + c.codename + "\"");
    lv_platform::SetSystemProperty("ro.build.version.sdk", c.sdk);
    lv_platform::SetSystemProperty("ro.build.version.codename", c.codename);
    EXPECT_EQ(LVNet::androidSdkLevel(), c.level);
    // Empties the recorder, so that the comparison below sees just the lines of the libraryHandle
    // call.
    recorder.Take();
    // A failed open is not remembered: every call tries both names again.
    EXPECT_EQ(NeuroPilotTFLiteShim::libraryHandle(), nullptr);
    // For sdk "28" with codename "Q" the level is 29, so the two lines name libtflite_mtk.so and
    // then libtflite_mtk_static.so.
    const std::vector<std::string> expected = {
        "TFLite error: unable to open library libtflite_mtk.so\n",
        std::string("TFLite error: unable to open library ") + c.fallback + "\n"};
    EXPECT_EQ(ShimErrors(recorder.Take()), expected);
  }
}

TEST(NeuroPilotTFLiteShim, WithoutTheRuntimeEveryCallReturnsTheMissingStatus) {
  LV_RUN_IN_FRESH_PROCESS(false);
  LogRecorder recorder;
  // Not a real object, so nothing may read through it. Being non-null, it shows that the status
  // comes from the missing entry point and not from a null handle.
  void* handle = reinterpret_cast<void*>(0x10);
  void* options = nullptr;
  int value = 0;
  int32_t count = 0;
  size_t size = 0;
  float buffer[4] = {};
  // A braced list is evaluated from left to right, so OptionsCreate makes the first lookup.
  const std::vector<int> statuses = {
      NeuroPilotTFLiteShim::OptionsCreate(&options),
      NeuroPilotTFLiteShim::SetAllowFp16PrecisionForFp32(handle, true),
      NeuroPilotTFLiteShim::SetPreference(handle, 1),
      NeuroPilotTFLiteShim::SetCacheDir(handle, "/tmp"),
      NeuroPilotTFLiteShim::SetAccelerationMode(handle, 2),
      NeuroPilotTFLiteShim::CreateAdv(&handle, "/nonexistent", handle),
      NeuroPilotTFLiteShim::CreateAdvWithBuffer(&handle, "x", 1, handle),
      NeuroPilotTFLiteShim::GetTensorCount(handle, 0, &count),
      NeuroPilotTFLiteShim::GetTensorRank(handle, 0, 0, &value),
      NeuroPilotTFLiteShim::GetTensorDimensions(handle, 0, 0, &value),
      NeuroPilotTFLiteShim::GetTensorByteSize(handle, 0, 0, &size),
      NeuroPilotTFLiteShim::GetTensorType(handle, 0, 0, &value),
      NeuroPilotTFLiteShim::SetInputTensorData(handle, 0, buffer, sizeof(buffer)),
      NeuroPilotTFLiteShim::Invoke(handle),
      NeuroPilotTFLiteShim::GetOutputTensorData(handle, 0, buffer, sizeof(buffer)),
      NeuroPilotTFLiteShim::GetDequantizedOutputByIndex(handle, buffer, sizeof(buffer), 0),
  };
  NeuroPilotTFLiteShim::OptionsFree(handle);  // calls without a result do nothing
  NeuroPilotTFLiteShim::InterpreterFree(handle);
  EXPECT_EQ(statuses, std::vector<int>(16, NeuroPilotTFLiteShim::kMissingEntryStatus));
  EXPECT_EQ(options, nullptr);
  const std::vector<std::string> errors = ShimErrors(recorder.Take());
  ASSERT_FALSE(errors.empty());
  // A failed open is tried again at later lookups, so open and function lines are mixed. The test
  // therefore fixes the first line and counts the others by their prefix.
  EXPECT_EQ(errors.front(), "TFLite error: unable to open library libtflite_mtk.so\n");
  size_t functionLines = 0;
  for (const std::string& text : errors) {
    if (text.rfind("TFLite error: unable to open function ", 0) == 0) ++functionLines;
  }
  // Sixteen calls with a status plus the two free calls make 18.
  EXPECT_EQ(functionLines, 18u);  // one per entry point, at its first use

  // Slots stay as first resolved: no new lookup, no new line.
  EXPECT_EQ(NeuroPilotTFLiteShim::Invoke(handle), NeuroPilotTFLiteShim::kMissingEntryStatus);
  EXPECT_TRUE(ShimErrors(recorder.Take()).empty());
}

// A slot is settled at its first use, even when that use fails. Code that calls an entry point
// before the runtime is loaded loses that entry for the rest of the process, while entries not yet
// used can still resolve.
TEST(NeuroPilotTFLiteShim, AnEntryPointFoundMissingStaysMissingOnceTheLibraryOpens) {
  LV_RUN_IN_FRESH_PROCESS(false);
  void* options = nullptr;
  ASSERT_EQ(NeuroPilotTFLiteShim::OptionsCreate(&options),
            NeuroPilotTFLiteShim::kMissingEntryStatus);
  // Loaded by its path, the library is then found by its name.
  void* runtime = dlopen(LV_TESTLIB_DIR "/libtflite_mtk.so", RTLD_NOW | RTLD_GLOBAL);
  ASSERT_NE(runtime, nullptr) << dlerror();
  // dlopen gives the same handle for a library that is already loaded, so equality shows that no
  // second copy was opened.
  EXPECT_EQ(NeuroPilotTFLiteShim::libraryHandle(), runtime);
  EXPECT_EQ(NeuroPilotTFLiteShim::OptionsCreate(&options),
            NeuroPilotTFLiteShim::kMissingEntryStatus);
  EXPECT_EQ(options, nullptr);
  // An entry point first used now resolves.
  EXPECT_EQ(NeuroPilotTFLiteShim::resolve("ANeuroPilotTFLite_invoke"),
            dlsym(runtime, "ANeuroPilotTFLite_invoke"));
  // The entry's own answer to a null interpreter is left open; it just has to differ from the
  // missing status.
  EXPECT_NE(NeuroPilotTFLiteShim::Invoke(nullptr), NeuroPilotTFLiteShim::kMissingEntryStatus);
}

TEST(NeuroPilotTFLiteShim, WithTheRuntimeOnThePathTheFirstNameOpens) {
  LV_RUN_IN_FRESH_PROCESS(true);
  LogRecorder recorder;
  void* handle = NeuroPilotTFLiteShim::libraryHandle();
  ASSERT_NE(handle, nullptr);
  EXPECT_EQ(NeuroPilotTFLiteShim::libraryHandle(), handle);
  bool opened = false;
  // An error line here would mean that the first name failed and the fallback was tried.
  for (const LogLine& line : recorder.Take()) {
    if (line.priority == ANDROID_LOG_DEBUG && line.tag == "NeuroPilotTFLiteShim" &&
        line.text == "TFLite : open library libtflite_mtk.so\n") {
      opened = true;
    }
    EXPECT_NE(line.priority, ANDROID_LOG_ERROR) << line.text;
  }
  EXPECT_TRUE(opened);
  void* options = nullptr;
  // With the library open the status is the runtime's own. The options it creates belong to the
  // caller, who frees them through the shim.
  EXPECT_EQ(NeuroPilotTFLiteShim::OptionsCreate(&options), 0);
  EXPECT_NE(options, nullptr);
  NeuroPilotTFLiteShim::OptionsFree(options);
}

}  // namespace
