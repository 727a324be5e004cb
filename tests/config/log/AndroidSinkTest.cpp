/*
 * Checks how spdlog records come out on the Android log through the sink: with which priority,
 * under which tag and with which text. Two tests log through a private logger built by a local
 * helper, the third through the factory. A LogCapture collects what reaches the Android log, so it
 * is constructed before the first message.
 */
#include "config/log/AndroidSink.h"

#include <gtest/gtest.h>
#include <spdlog/spdlog.h>

#include <string>
#include <vector>

#include "support/LogCapture.h"

namespace {

// A logger over one sink that is not put in the registry.
std::shared_ptr<spdlog::logger> MakeLogger(const std::string& tag, const std::string& pattern) {
  auto logger =
      std::make_shared<spdlog::logger>("android_sink_test", std::make_shared<LVCore::android_sink_mt>(tag));
  // A new spdlog logger starts at info, which would drop the trace and debug rows before the sink
  // sees them.
  logger->set_level(spdlog::level::trace);
  logger->set_pattern(pattern);
  return logger;
}

TEST(AndroidSinkTest, MapsEachLevelToItsAndroidPriorityUnderTheSinkTag) {
  struct Case {
    spdlog::level::level_enum level;
    int priority;
    const char* name;
  };
  const std::vector<Case> cases = {
      {spdlog::level::trace, 2, "trace"}, {spdlog::level::debug, 3, "debug"},
      {spdlog::level::info, 4, "info"},   {spdlog::level::warn, 5, "warning"},
      {spdlog::level::err, 6, "error"},   {spdlog::level::critical, 7, "critical"},
  };
  lvtest::LogCapture cap;
  auto logger = MakeLogger("SinkTag", "%l|%v");
  // The priority doubles as the message argument, so the warn row must give "warning|message 5".
  for (const Case& c : cases) logger->log(c.level, "message {}", c.priority);

  const std::vector<lvtest::LogEntry> entries = cap.Entries();
  ASSERT_EQ(entries.size(), cases.size());
  for (size_t i = 0; i < cases.size(); ++i) {
    SCOPED_TRACE(cases[i].name);
    EXPECT_EQ(entries[i].priority, cases[i].priority);
    EXPECT_EQ(entries[i].tag, "SinkTag");
    // Formatted by the logger's pattern, without the pattern's line ending.
    EXPECT_EQ(entries[i].text,
              std::string(cases[i].name) + "|message " + std::to_string(cases[i].priority));
  }
}

TEST(AndroidSinkTest, KeepsANewlineThatEndsTheMessage) {
  lvtest::LogCapture cap;
  auto logger = MakeLogger("SinkTag", "<%v>");
  logger->info("two lines\nsecond\n");
  logger->info("");

  const std::vector<std::string> texts = cap.Texts();
  ASSERT_EQ(texts.size(), 2u);
  EXPECT_EQ(texts[0], "<two lines\nsecond\n>");
  EXPECT_EQ(texts[1], "<>");

  cap.Clear();
  // With a bare "%v" the message's newline touches the line ending that the formatter adds; just
  // one of the two may be cut.
  logger->set_pattern("%v");
  logger->info("ends with newline\n");
  ASSERT_EQ(cap.Texts().size(), 1u);
  EXPECT_EQ(cap.Texts()[0], "ends with newline\n");
}

TEST(AndroidSinkTest, FactoryRegistersTheLoggerUnderItsName) {
  lvtest::LogCapture cap;
  auto logger = LVCore::android_logger_mt("android_sink_factory_test", "FactoryTag");
  ASSERT_NE(logger, nullptr);
  EXPECT_EQ(spdlog::get("android_sink_factory_test"), logger);
  logger->error("from the factory");
  // Frees the name in the global registry; the local pointer still keeps the logger alive.
  spdlog::drop("android_sink_factory_test");

  const std::vector<lvtest::LogEntry> entries = cap.Entries();
  ASSERT_EQ(entries.size(), 1u);
  EXPECT_EQ(entries[0].priority, 6);
  EXPECT_EQ(entries[0].tag, "FactoryTag");
  // No pattern is set here, so the message is searched for inside the text.
  EXPECT_NE(entries[0].text.find("from the factory"), std::string::npos);
}

}  // namespace
