/*
 * Checks that a LifeCycleAutoPrint object logs a begin line when it is made and an end line when
 * its scope is left, provided EnableLifeCycleLog is on. The tests open a LogCapture at a chosen
 * level, let one record live in an inner block and then read the captured entries. The switch
 * belongs to the DebugConfig singleton and the level is global as well, so the fixture puts both
 * back after each test.
 */
#include <android/log.h>
#include <gtest/gtest.h>
#include <pthread.h>

#include <cstdio>
#include <iterator>
#include <sstream>
#include <stdexcept>
#include <string>
#include <vector>

#include "config/DebugConfig.h"
#include "config/LifeCycleAutoPrint.h"
#include "config/log/LogFacade.h"
#include "support/LogCapture.h"

namespace {

using LVCore::DebugConfig;
using LVCore::LifeCycleAutoPrint;

const char kSignature[] = "int Lucernova::PrismoraPreview::Initialize()";

// Streams pthread_t in its own type, so the text takes the form that type has on the platform and
// can be compared with the ID in the log line.
std::string ThreadText() {
  std::ostringstream text;
  text << pthread_self();
  return text.str();
}

std::string PointerText(const void* pointer) {
  char text[32];
  std::snprintf(text, sizeof(text), "%p", pointer);
  return text;
}

class LifeCycleAutoPrintTest : public ::testing::Test {
 protected:
  void SetUp() override { DebugConfig::GetInstance().ResetForTesting(); }
  void TearDown() override {
    DebugConfig::GetInstance().ResetForTesting();
    // A record can lower the global level and does not raise it again, so it is set back to error
    // for the tests that follow.
    LVCore::LogFacade::GetInstance().SetLevel(LVCore::kLogError);
  }
};

TEST_F(LifeCycleAutoPrintTest, SwitchOffLogsNothingAndKeepsTheLevel) {
  lvtest::LogCapture capture(LVCore::kLogOff);
  { LifeCycleAutoPrint record(this, kSignature, "1, 2"); }
  EXPECT_TRUE(capture.Entries().empty());
  // With the switch on, the same starting level would have been lowered to kLogError.
  EXPECT_EQ(LVCore::g_nLogLevel.load(), LVCore::kLogOff);
}

TEST_F(LifeCycleAutoPrintTest, LogsBeginAndEndAtErrorLevelWithThreadInstanceAndTexts) {
  DebugConfig::GetInstance().EnableLifeCycleLog = true;
  lvtest::LogCapture capture(LVCore::kLogVerbose);
  int instance = 0;
  { LifeCycleAutoPrint record(&instance, kSignature, "20, null"); }
  // The record is made on this thread with a known address, so the whole prefix can be compared
  // exactly.
  const std::string prefix = "LifeCycleAutoPrint ThreadID[" + ThreadText() + "] Instance[" +
                             PointerText(&instance) + "] : ";
  const std::vector<lvtest::LogEntry> entries = capture.Entries();
  ASSERT_EQ(entries.size(), 2u);
  EXPECT_EQ(entries[0].text, prefix + kSignature + " begin 20, null");
  EXPECT_EQ(entries[1].text, prefix + kSignature + " end");
  for (const lvtest::LogEntry& entry : entries) {
    EXPECT_EQ(entry.priority, ANDROID_LOG_ERROR);
    EXPECT_EQ(entry.tag, "LucernovaSDK");
  }
}

TEST_F(LifeCycleAutoPrintTest, EndLineIsWrittenWhenAnExceptionLeavesTheScope) {
  DebugConfig::GetInstance().EnableLifeCycleLog = true;
  lvtest::LogCapture capture(LVCore::kLogVerbose);
  try {
    // Unwinding destroys the record before the handler is entered, so both lines are present when
    // the texts are read.
    LifeCycleAutoPrint record(this, kSignature, "");
    throw std::runtime_error("boom");
  } catch (const std::runtime_error&) {
  }
  const std::vector<std::string> texts = capture.Texts();
  ASSERT_EQ(texts.size(), 2u);
  EXPECT_NE(texts[0].find(std::string(kSignature) + " begin "), std::string::npos);
  EXPECT_NE(texts[1].find(std::string(kSignature) + " end"), std::string::npos);
}

TEST_F(LifeCycleAutoPrintTest, OpeningLowersOnlyALevelAboveError) {
  DebugConfig::GetInstance().EnableLifeCycleLog = true;
  struct Case {
    int before;
    int after;
  };
  // A higher level lets fewer lines through. kLogOff and kLogFatal would hide error lines and are
  // brought down to kLogError; kLogWarn and kLogVerbose already pass them and stay as they are.
  const Case cases[] = {
      {LVCore::kLogOff, LVCore::kLogError},       {LVCore::kLogFatal, LVCore::kLogError},
      {LVCore::kLogError, LVCore::kLogError},     {LVCore::kLogWarn, LVCore::kLogWarn},
      {LVCore::kLogVerbose, LVCore::kLogVerbose},
  };
  ASSERT_GT(std::size(cases), 0u);
  for (const Case& c : cases) {
    // Starting the capture at c.before also replaces the level that the previous case left behind.
    lvtest::LogCapture capture(c.before);
    { LifeCycleAutoPrint record(this, kSignature, ""); }
    // Read after the record is gone: the lowered level remains when the scope ends.
    EXPECT_EQ(LVCore::g_nLogLevel.load(), c.after) << "level " << c.before;
    // Both lines pass once the level is at error or below.
    EXPECT_EQ(capture.Entries().size(), 2u) << "level " << c.before;
  }
}

TEST_F(LifeCycleAutoPrintTest, NullTextsCountAsEmpty) {
  DebugConfig::GetInstance().EnableLifeCycleLog = true;
  lvtest::LogCapture capture(LVCore::kLogVerbose);
  { LifeCycleAutoPrint record(nullptr, nullptr, ""); }
  const std::vector<std::string> texts = capture.Texts();
  ASSERT_EQ(texts.size(), 2u);
  // The empty signature leaves two blanks in a row, one from the end of the prefix and one from in
  // front of "begin".
  EXPECT_NE(texts[0].find(" :  begin "), std::string::npos) << texts[0];
  EXPECT_NE(texts[1].find(" :  end"), std::string::npos) << texts[1];
}

}  // namespace
