#include <android/log.h>
#include <gtest/gtest.h>
#include <sys/system_properties.h>

#include <cstdlib>
#include <string>
#include <vector>

#include "lv_platform/CpuFiles.h"
#include "lv_platform/LogCapture.h"
#include "lv_platform/SystemProperties.h"

namespace {

struct Captured {
  int priority;
  std::string tag;
  std::string text;
};

// Sets ANDROID_LOG_TAGS (unset for nullptr) for one test and puts the old value back after it.
class LogTagsEnv {
 public:
  explicit LogTagsEnv(const char* value) {
    const char* old = std::getenv("ANDROID_LOG_TAGS");
    m_bHadOld = old != nullptr;
    if (m_bHadOld) m_old = old;
    Set(value);
  }
  ~LogTagsEnv() { Set(m_bHadOld ? m_old.c_str() : nullptr); }

  static void Set(const char* value) {
    if (value == nullptr)
      unsetenv("ANDROID_LOG_TAGS");
    else
      setenv("ANDROID_LOG_TAGS", value, 1);
    lv_platform::ReloadLogTagFilter();
  }

 private:
  bool m_bHadOld = false;
  std::string m_old;
};

std::string StderrOf(int priority, const char* tag, const char* text) {
  testing::internal::CaptureStderr();
  __android_log_write(priority, tag, text);
  return testing::internal::GetCapturedStderr();
}

}  // namespace

TEST(AndroidLog, CaptureHookReceivesPriorityTagAndFormattedText) {
  std::vector<Captured> seen;
  lv_platform::SetLogCaptureHook([&](int p, const char* tag, const char* text) {
    seen.push_back({p, tag, text});
  });
  __android_log_print(ANDROID_LOG_ERROR, "ServiceEngine", "[%s][%d] bad %s", "Fn", 12, "value");
  __android_log_write(ANDROID_LOG_VERBOSE, "LucernovaSDK", "plain");
  __android_log_write(ANDROID_LOG_INFO, nullptr, nullptr);
  lv_platform::SetLogCaptureHook(nullptr);
  __android_log_write(ANDROID_LOG_INFO, "after", "not captured");

  ASSERT_EQ(seen.size(), 3u);
  EXPECT_EQ(seen[0].priority, 6);
  EXPECT_EQ(seen[0].tag, "ServiceEngine");
  EXPECT_EQ(seen[0].text, "[Fn][12] bad value");
  EXPECT_EQ(seen[1].priority, 2);
  EXPECT_EQ(seen[1].text, "plain");
  EXPECT_EQ(seen[2].tag, "");
  EXPECT_EQ(seen[2].text, "");
}

TEST(AndroidLog, WithoutHookWritesPriorityTagAndTextToStderr) {
  LogTagsEnv env("*:v");
  testing::internal::CaptureStderr();
  __android_log_print(ANDROID_LOG_WARN, "KelAI", "value %d", 7);
  std::string err = testing::internal::GetCapturedStderr();
  EXPECT_EQ(err, "W KelAI: value 7\n");
}

TEST(AndroidLog, StderrShowsWhatTheTagFilterLetsThrough) {
  const int V = ANDROID_LOG_VERBOSE, D = ANDROID_LOG_DEBUG, I = ANDROID_LOG_INFO,
            W = ANDROID_LOG_WARN, E = ANDROID_LOG_ERROR, F = ANDROID_LOG_FATAL;
  struct Line {
    int priority;
    const char* tag;
    bool shown;
  };
  struct Case {
    const char* filter;  // nullptr: variable unset
    std::vector<Line> lines;
  };
  const std::vector<Case> cases = {
      {nullptr, {{I, "Basic", false}, {W, "Basic", false}, {E, "Basic", true}, {F, "x", true}}},
      {"", {{W, "Basic", false}, {E, "Basic", true}}},
      {"*:v", {{V, "Basic", true}, {D, "", true}, {ANDROID_LOG_DEFAULT, "Basic", false}}},
      {"*:w", {{I, "Basic", false}, {W, "Basic", true}, {E, "Other", true}}},
      {"*:d", {{V, "Basic", false}, {D, "Basic", true}}},
      {"*:f", {{E, "Basic", false}, {F, "Basic", true}}},
      {"*:s", {{F, "Basic", false}, {E, "Basic", false}}},
      {"Basic:i *:e", {{I, "Basic", true}, {D, "Basic", false}, {I, "Other", false},
                       {E, "Other", true}, {I, "BasicX", false}, {I, "basic", false}}},
      // A tag without "*" falls to the default.
      {"Basic:v", {{V, "Basic", true}, {W, "Other", false}, {E, "Other", true}}},
      {"Basic:s *:v", {{F, "Basic", false}, {V, "Other", true}}},
      // A bare tag means verbose for it; upper-case letters and tabs are read as logcat reads them.
      {"Basic", {{V, "Basic", true}, {W, "Other", false}}},
      {"  Basic:W\t*:I  ", {{I, "Basic", false}, {W, "Basic", true}, {I, "Other", true}}},
      // The later entry for a tag wins.
      {"*:v Basic:i Basic:e *:w", {{W, "Basic", false}, {E, "Basic", true}, {I, "Other", false}}},
      // Malformed entries are skipped; the ones around them still apply.
      {"*:x Basic:i", {{I, "Basic", true}, {W, "Other", false}, {E, "Other", true}}},
      {":v *:w", {{I, "Basic", false}, {W, "Basic", true}}},
      {"*:vv Basic:", {{V, "Other", false}, {W, "Basic", false}, {E, "Basic", true}}},
      {"Basic:i:v", {{I, "Basic", false}, {E, "Basic", true}}},
  };
  ASSERT_FALSE(cases.empty());
  for (const Case& c : cases) {
    SCOPED_TRACE(std::string("ANDROID_LOG_TAGS=") + (c.filter == nullptr ? "(unset)" : c.filter));
    LogTagsEnv env(c.filter);
    ASSERT_FALSE(c.lines.empty());
    for (const Line& line : c.lines) {
      SCOPED_TRACE(std::string("priority ") + std::to_string(line.priority) + " tag '" + line.tag +
                   "'");
      EXPECT_EQ(lv_platform::LogLineGoesToStderr(line.priority, line.tag), line.shown);
      const std::string err = StderrOf(line.priority, line.tag, "text");
      EXPECT_EQ(!err.empty(), line.shown) << err;
    }
  }
}

TEST(AndroidLog, DefaultFilterHidesInfoAndShowsErrors) {
  LogTagsEnv env(nullptr);
  EXPECT_EQ(StderrOf(ANDROID_LOG_INFO, "Basic", "begin create log."), "");
  EXPECT_EQ(StderrOf(ANDROID_LOG_WARN, "LucernovaStartup", "exists"), "");
  EXPECT_EQ(StderrOf(ANDROID_LOG_ERROR, "ServiceEngine", "failed"), "E ServiceEngine: failed\n");
}

TEST(AndroidLog, FilterIsReadOnceUntilReloaded) {
  LogTagsEnv env("*:v");
  EXPECT_NE(StderrOf(ANDROID_LOG_INFO, "Basic", "a"), "");
  setenv("ANDROID_LOG_TAGS", "*:s", 1);
  EXPECT_NE(StderrOf(ANDROID_LOG_INFO, "Basic", "b"), "");
  lv_platform::ReloadLogTagFilter();
  EXPECT_EQ(StderrOf(ANDROID_LOG_INFO, "Basic", "c"), "");
}

TEST(AndroidLog, CaptureHookSeesEveryLineWhateverTheFilter) {
  const std::vector<std::pair<const char*, bool>> hooks = {{"*:s", false}, {"*:s", true},
                                                           {"*:e", true}};
  for (const auto& h : hooks) {
    SCOPED_TRACE(std::string(h.first) + (h.second ? " also to stderr" : ""));
    LogTagsEnv env(h.first);
    std::vector<Captured> seen;
    lv_platform::SetLogCaptureHook(
        [&](int p, const char* tag, const char* text) { seen.push_back({p, tag, text}); },
        h.second);
    testing::internal::CaptureStderr();
    __android_log_write(ANDROID_LOG_VERBOSE, "Basic", "quiet");
    __android_log_write(ANDROID_LOG_ERROR, "Basic", "loud");
    const std::string err = testing::internal::GetCapturedStderr();
    lv_platform::SetLogCaptureHook(nullptr);
    ASSERT_EQ(seen.size(), 2u);
    EXPECT_EQ(seen[0].priority, ANDROID_LOG_VERBOSE);
    EXPECT_EQ(seen[0].text, "quiet");
    EXPECT_EQ(seen[1].text, "loud");
    // With a hook, standard error gets only what alsoStderr and the filter both allow.
    EXPECT_EQ(err, h.second && std::string(h.first) == "*:e" ? "E Basic: loud\n" : "");
  }
}

TEST(SystemProperties, TableIsSeededFromTheEnvironmentAndSetByTests) {
  // The test binary is started with LV_SYSTEM_PROPERTIES set (see CMakeLists.txt).
  char value[PROP_VALUE_MAX];
  EXPECT_EQ(__system_property_get("ro.soc.model", value), 6);
  EXPECT_STREQ(value, "SM8550");
  EXPECT_EQ(__system_property_get("vendor.debug.lv.emulateAge", value), 2);
  EXPECT_STREQ(value, "30");

  lv_platform::SetSystemProperty("vendor.debug.lv.emulateGender", "1");
  EXPECT_EQ(__system_property_get("vendor.debug.lv.emulateGender", value), 1);
  EXPECT_STREQ(value, "1");

  lv_platform::ClearSystemProperty("vendor.debug.lv.emulateGender");
  EXPECT_EQ(__system_property_get("vendor.debug.lv.emulateGender", value), 0);
  EXPECT_STREQ(value, "");

  std::string longValue(200, 'x');
  lv_platform::SetSystemProperty("long", longValue);
  EXPECT_EQ(__system_property_get("long", value), PROP_VALUE_MAX - 1);
  EXPECT_EQ(std::string(value), longValue.substr(0, PROP_VALUE_MAX - 1));

  lv_platform::ClearSystemProperties();
  EXPECT_EQ(__system_property_get("ro.soc.model", value), 0);
  EXPECT_EQ(__system_property_get(nullptr, value), 0);
}

TEST(CpuFiles, PathsLieUnderTheRootReadAtStart) {
  // LV_CPU_ROOT is "/tmp/lv-fake-root/" for this binary; the trailing slash is dropped.
  EXPECT_EQ(lv_platform::CpuFilePath("/proc/cpuinfo"), "/tmp/lv-fake-root/proc/cpuinfo");
}
