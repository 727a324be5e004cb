#include "lvnet/core/LVNetLog.h"

#include <android/log.h>
#include <gtest/gtest.h>

#include "support/LogCapture.h"

namespace {

void WarnFromOneSite(int code) { LVNET_WARN_CODE_ONCE(code); }
void WarnFromAnotherSite(int code) { LVNET_WARN_CODE_ONCE(code); }

TEST(LVNetLog, ErrorGoesToTheLogAndToStandardErrorInRed) {
  lvtest::LogCapture log;
  testing::internal::CaptureStderr();
  LVNET_LOGE("Unsupported API %d", 132);
  const std::string err = testing::internal::GetCapturedStderr();
  EXPECT_EQ(err, "\033[0;31m[LVNet]:E: \033[0m\033[0;31mUnsupported API 132\033[0m\n");
  const auto entries = log.Entries();
  ASSERT_EQ(entries.size(), 1u);
  EXPECT_EQ(entries[0].priority, ANDROID_LOG_ERROR);
  EXPECT_EQ(entries[0].tag, "[LVNet]");
  EXPECT_EQ(entries[0].text, "Unsupported API 132");
}

TEST(LVNetLog, LongErrorTextIsWrittenWhole) {
  lvtest::LogCapture log;
  const std::string longText(2000, 'x');
  testing::internal::CaptureStderr();
  LVNET_LOGE("%s!", longText.c_str());
  testing::internal::GetCapturedStderr();
  ASSERT_EQ(log.Texts().size(), 1u);
  EXPECT_EQ(log.Texts()[0], longText + "!");
}

TEST(LVNetLog, WarningIsGreenOnStandardOutputAndOncePerCallSite) {
  lvtest::LogCapture log;
  testing::internal::CaptureStdout();
  WarnFromOneSite(-1000006);
  WarnFromOneSite(-1000006);
  WarnFromAnotherSite(-1000006);
  const std::string out = testing::internal::GetCapturedStdout();
  const std::string line = "\033[0;32m[LVNet]:W: \033[0;0m\033[0;32mWarning code: -1000006\033[0;0m\n";
  EXPECT_EQ(out, line + line);
  const auto entries = log.Entries();
  ASSERT_EQ(entries.size(), 2u);
  for (const auto& e : entries) {
    EXPECT_EQ(e.priority, ANDROID_LOG_WARN);
    EXPECT_EQ(e.tag, "[LVNet]");
    EXPECT_EQ(e.text, "Warning code: -1000006");
  }
}

}  // namespace
