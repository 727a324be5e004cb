#include <android/log.h>
#include <gtest/gtest.h>
#include <sys/system_properties.h>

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
  testing::internal::CaptureStderr();
  __android_log_print(ANDROID_LOG_WARN, "KelAI", "value %d", 7);
  std::string err = testing::internal::GetCapturedStderr();
  EXPECT_EQ(err, "W KelAI: value 7\n");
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
