/*
 * Drives the process-wide LogFacade through the LV_LOG macros and direct calls, then compares the
 * file with the Android log entries collected by LogCapture. With the file log on, a macro's
 * message goes through the facade's logger, which has a level of its own; with it off, the macro
 * writes straight to the Android log. The facade and the globals g_bFileLogOn and g_nLogLevel
 * outlive a test, so the fixture puts the loaded state back afterwards. Start-up output appears
 * while a process loads, so one test spawns the binary again to read it.
 */
#include "config/log/LogFacade.h"

#include <fcntl.h>
#include <gtest/gtest.h>
#include <spawn.h>
#include <spdlog/spdlog.h>
#include <sys/syscall.h>
#include <sys/wait.h>
#include <unistd.h>

#include <atomic>
#include <filesystem>
#include <fstream>
#include <regex>
#include <sstream>
#include <string>
#include <thread>
#include <vector>

#include "config/log/Log.h"
#include "support/LogCapture.h"

extern char** environ;

namespace {

namespace fs = std::filesystem;
using LVCore::g_bFileLogOn;
using LVCore::g_nLogLevel;
using LVCore::LogFacade;

// A file that cannot be opened yields an empty string, so a missing log shows up as zero lines in
// ReadLines and not as an error of its own.
std::string ReadFile(const fs::path& path) {
  std::ifstream in(path, std::ios::binary);
  std::ostringstream out;
  out << in.rdbuf();
  return out.str();
}

// getline strips the newlines and adds no element after the final one: "a\n\n" gives {"a", ""},
// and an empty file gives no lines.
std::vector<std::string> ReadLines(const fs::path& path) {
  std::vector<std::string> lines;
  std::istringstream in(ReadFile(path));
  for (std::string line; std::getline(in, line);) lines.push_back(line);
  return lines;
}

// The kernel's id of the calling thread, the number that stands in the record prefix. RecordLine
// reads it while building its expression, so that must happen on the thread that logged the
// record.
std::string Tid() { return std::to_string(static_cast<long>(syscall(SYS_gettid))); }

// Puts a backslash before each regex metacharacter so that literal text can go into an expression:
// "[a]" becomes "\[a\]". In the replacement, $& stands for the matched character.
std::string EscapeRegex(const std::string& text) {
  static const std::regex kSpecial(R"([.^$|()\[\]{}*+?\\])");
  return std::regex_replace(text, kSpecial, R"(\$&)");
}

// The line every record gets once the patterns are applied: "[HH:MM:SS.mmm-<tid>] <text>".
std::regex RecordLine(const std::string& text) {
  return std::regex(R"(^\[\d{2}:\d{2}:\d{2}\.\d{3}-)" + Tid() + R"(\] )" + EscapeRegex(text) + "$");
}

// The line "begin create log." as written while the dated pattern is applied.
const std::regex kBeginLine(R"(^\[\d{4}-\d{2}-\d{2} \d{2}:\d{2}:\d{2}\.\d{3}\]: begin create log\.$)");

// Gives a test an empty directory and the state that loading leaves behind: file log off, an
// Android logger tagged "Basic" and error as the threshold. The facade is a singleton, so what a
// test changes would otherwise leak into the next one.
class LogFacadeTest : public ::testing::Test {
 protected:
  void SetUp() override {
    const auto* info = ::testing::UnitTest::GetInstance()->current_test_info();
    // The process id keeps parallel runs apart and the test name keeps tests apart. A leftover
    // directory of the same name is removed first, since old files in it could upset the line
    // counts.
    m_dir = fs::temp_directory_path() /
            ("lv_log_" + std::to_string(getpid()) + "_" + info->name());
    fs::remove_all(m_dir);
    fs::create_directories(m_dir);
    g_nLogLevel.store(LVCore::kLogError);
  }

  void TearDown() override {
    {
      // This capture takes in what the reset itself logs. Its scope ends before the threshold is
      // stored below, so that store has the last word.
      lvtest::LogCapture quiet(LVCore::kLogError);
      LogFacade::GetInstance().EnableFileLog(nullptr, true, true, "Basic");
    }
    g_nLogLevel.store(LVCore::kLogError);
    // With an error_code remove_all reports a failure instead of throwing, so a cleanup problem
    // does not fail the test.
    std::error_code ignored;
    fs::remove_all(m_dir, ignored);
  }

  std::string LogPath(const char* name = "LucernovaLog.txt") const { return (m_dir / name).string(); }

  static LogFacade& Facade() { return LogFacade::GetInstance(); }

  fs::path m_dir;
};

// Holds in a fresh process and also after other tests, because TearDown rebuilds the Android-only
// logger.
TEST_F(LogFacadeTest, LoadedStateIsAnAndroidOnlyLoggerAtErrorLevel) {
  EXPECT_EQ(&LogFacade::GetInstance(), &Facade());
  EXPECT_FALSE(g_bFileLogOn.load());
  EXPECT_EQ(Facade().LoggerName().size(), 4u);

  std::shared_ptr<spdlog::logger> logger = Facade().Backend().CurrentLogger();
  ASSERT_NE(logger, nullptr);
  EXPECT_EQ(logger->name(), Facade().LoggerName());
  EXPECT_EQ(spdlog::get(Facade().LoggerName()), logger);
  EXPECT_EQ(logger->level(), spdlog::level::err);
  // Flushing from trace upward pushes a record out as soon as it is logged; reading a log file
  // back right after a call depends on this.
  EXPECT_EQ(logger->flush_level(), spdlog::level::trace);
  EXPECT_EQ(logger->sinks().size(), 1u);
}

// Runs this test binary with a filter that matches no test and returns its standard error,
// which is where the Android log stand-in writes before any capture hook is installed.
std::string LoadOutputOfAFreshProcess() {
  int fds[2];
  if (pipe(fds) != 0) return {};
  posix_spawn_file_actions_t actions;
  posix_spawn_file_actions_init(&actions);
  // The child carries out these actions in the order they were added: the write end is copied onto
  // standard error before both pipe ends are closed. Standard output goes to /dev/null to keep the
  // child's gtest report out of this run's output.
  posix_spawn_file_actions_adddup2(&actions, fds[1], STDERR_FILENO);
  posix_spawn_file_actions_addopen(&actions, STDOUT_FILENO, "/dev/null", O_WRONLY, 0);
  posix_spawn_file_actions_addclose(&actions, fds[0]);
  posix_spawn_file_actions_addclose(&actions, fds[1]);
  // The link is resolved in the child before the new image replaces the old one, so it still names
  // this test binary. The arguments are arrays because argv takes pointers to non-const char.
  char program[] = "/proc/self/exe";
  char filter[] = "--gtest_filter=NoSuchSuite.NoSuchTest";
  char* argv[] = {program, filter, nullptr};
  // The stand-in shows only errors on standard error unless ANDROID_LOG_TAGS says otherwise.
  std::vector<std::string> env = {"ANDROID_LOG_TAGS=*:v"};
  // rfind at position 0 is a starts-with test. An inherited ANDROID_LOG_TAGS is left out so that
  // the value set above is the only one the child finds.
  for (char** e = environ; *e != nullptr; ++e)
    if (std::string(*e).rfind("ANDROID_LOG_TAGS=", 0) != 0) env.emplace_back(*e);
  std::vector<char*> envp;
  // These pointers lead into the strings of env, so env must not change between here and the
  // spawn. The list has to end with a null pointer.
  for (std::string& e : env) envp.push_back(e.data());
  envp.push_back(nullptr);
  pid_t pid = 0;
  const int rc = posix_spawn(&pid, program, &actions, nullptr, argv, envp.data());
  posix_spawn_file_actions_destroy(&actions);
  // The parent must close its own write end before reading: read returns 0 only once no writer is
  // left, so the loop below would otherwise never end.
  close(fds[1]);
  std::string output;
  char buffer[4096];
  // Reading to the end before waitpid keeps the child from blocking on a full pipe. If the spawn
  // failed, rc is not 0, the loop and the wait are skipped, and the result is empty.
  for (ssize_t n; rc == 0 && (n = read(fds[0], buffer, sizeof(buffer))) > 0;)
    output.append(buffer, static_cast<size_t>(n));
  close(fds[0]);
  if (rc == 0) waitpid(pid, nullptr, 0);
  return output;
}

TEST_F(LogFacadeTest, LoadWritesTheStartupDropWarningThenTheBeginLineUnderBasic) {
  const std::string output = LoadOutputOfAFreshProcess();
  // The start-up logger's tag and spdlog's default line format; then the facade's logger.
  const std::regex warning(
      R"(W \w+: \[\d{4}-\d{2}-\d{2} \d{2}:\d{2}:\d{2}\.\d{3}\] \[(\w+)\] \[warning\] )"
      R"(Logger : (\w+) exists\.Drop it\n)");
  const std::regex begin(R"(I Basic: \[\d{4}-\d{2}-\d{2} \d{2}:\d{2}:\d{2}\.\d{3}\]: begin create log\.\n)");
  std::smatch warningMatch, beginMatch;
  ASSERT_TRUE(std::regex_search(output, warningMatch, warning)) << output;
  ASSERT_TRUE(std::regex_search(output, beginMatch, begin)) << output;
  // The first group is the logger that wrote the line, the second the one named in the message.
  // Equal groups show that the old logger announces its own removal.
  EXPECT_EQ(warningMatch[1], warningMatch[2]);
  EXPECT_NE(warningMatch[2], Facade().LoggerName());
  EXPECT_LT(warningMatch.position(0), beginMatch.position(0));
  // The search starts behind the first warning, so a hit would mean that loading dropped a logger
  // a second time.
  EXPECT_EQ(output.find("exists.Drop it", warningMatch.position(0) + warningMatch.length(0)), std::string::npos) << output;
}

TEST_F(LogFacadeTest, FileLogWritesAnErrorAsOneLineToTheFileAndTheAndroidLog) {
  lvtest::LogCapture cap(LVCore::kLogError);
  ASSERT_TRUE(Facade().EnableFileLog(LogPath().c_str(), true, false, LV_TAG_SDK));
  EXPECT_TRUE(g_bFileLogOn.load());
  // Creating the logger has already written the begin line to both sinks. After this the capture
  // holds the error record alone, while the file still has the begin line as lines[0].
  cap.Clear();

  // __LINE__ + 1 is the line of the macro call, so the call must stay directly below this
  // statement.
  const int line = __LINE__ + 1;
  LV_LOGE(LV_TAG_SERVICE, "[%s][%d] program %d failed", "Compile", 12, 7);

  // The bracket joins the component's tag and the level's suffix; the source line and the
  // formatted message follow.
  const std::string record =
      "[TServiceEngine-Error] " + std::to_string(line) + ": [Compile][12] program 7 failed";
  const std::vector<std::string> lines = ReadLines(LogPath());
  ASSERT_EQ(lines.size(), 2u) << ReadFile(LogPath());
  EXPECT_TRUE(std::regex_match(lines[0], kBeginLine)) << lines[0];
  EXPECT_TRUE(std::regex_match(lines[1], RecordLine(record))) << lines[1];

  // The Android sink writes the same line under its own tag; the component's tag is in the text.
  const std::vector<lvtest::LogEntry> entries = cap.Entries();
  ASSERT_EQ(entries.size(), 1u);
  EXPECT_EQ(entries[0].priority, 6);
  EXPECT_EQ(entries[0].tag, LV_TAG_SDK);
  EXPECT_EQ(entries[0].text, lines[1]);
}

TEST_F(LogFacadeTest, EachLevelGetsItsSuffixInTheFileAndItsPriorityInTheAndroidLog) {
  struct Case {
    int level;
    const char* suffix;
  };
  const std::vector<Case> cases = {{0, "-Verbose"}, {1, "-Debug"}, {2, "-Info"},
                                   {3, "-Warn"},    {4, "-Error"}, {5, "-Fatal"}};
  lvtest::LogCapture cap(LVCore::kLogError);
  ASSERT_TRUE(Facade().EnableFileLog(LogPath().c_str(), true, false, LV_TAG_SDK));
  // EnableFileLog leaves the logger at error, so levels 0 to 3 would be lost without this call. It
  // lowers the call-site threshold and the logger's own level together.
  Facade().SetLevel(LVCore::kLogVerbose);
  cap.Clear();

  std::vector<int> lines;
  for (const Case& c : cases) {
    lines.push_back(__LINE__ + 1);
    LV_LOG_AT(c.level, LV_TAG_EFFECT, "level %d", c.level);
  }

  const std::vector<std::string> fileLines = ReadLines(LogPath());
  const std::vector<lvtest::LogEntry> entries = cap.Entries();
  // The extra line is the begin line, which the file has and the cleared capture has not. That is
  // why fileLines[1 + i] belongs to entries[i].
  ASSERT_EQ(fileLines.size(), 1 + cases.size());
  ASSERT_EQ(entries.size(), cases.size());
  for (size_t i = 0; i < cases.size(); ++i) {
    SCOPED_TRACE(cases[i].suffix);
    const std::string record = std::string("[TEffectEngine") + cases[i].suffix + "] " +
                               std::to_string(lines[i]) + ": level " +
                               std::to_string(cases[i].level);
    EXPECT_TRUE(std::regex_match(fileLines[1 + i], RecordLine(record))) << fileLines[1 + i];
    // Android priorities start at 2 for verbose, so level 0 gives 2 and level 5 gives 7.
    EXPECT_EQ(entries[i].priority, cases[i].level + 2);
    EXPECT_EQ(entries[i].text, fileLines[1 + i]);
  }
}

TEST_F(LogFacadeTest, WarningIsDroppedAtThresholdFourAndWrittenAfterSetLevelThree) {
  lvtest::LogCapture cap(LVCore::kLogError);
  // With false as the second argument the logger gets no Android output, which is why the capture
  // must still be empty at the end.
  ASSERT_TRUE(Facade().EnableFileLog(LogPath().c_str(), false, false, LV_TAG_SDK));

  LV_LOGW(LV_TAG_SERVICE, "first warning");
  // The one line is the begin line; the warning has level 3, below the threshold of 4.
  EXPECT_EQ(ReadLines(LogPath()).size(), 1u);

  Facade().SetLevel(LVCore::kLogWarn);
  EXPECT_EQ(g_nLogLevel.load(), LVCore::kLogWarn);
  EXPECT_EQ(Facade().Backend().CurrentLogger()->level(), spdlog::level::warn);
  const int line = __LINE__ + 1;
  LV_LOGW(LV_TAG_SERVICE, "second warning");
  LV_LOGI(LV_TAG_SERVICE, "info stays below");

  const std::vector<std::string> lines = ReadLines(LogPath());
  ASSERT_EQ(lines.size(), 2u) << ReadFile(LogPath());
  EXPECT_TRUE(std::regex_match(
      lines[1], RecordLine("[TServiceEngine-Warn] " + std::to_string(line) + ": second warning")))
      << lines[1];
  EXPECT_TRUE(cap.Entries().empty());
}

TEST_F(LogFacadeTest, EnableFileLogLeavesTheLoggerAtErrorUntilSetLevelEvenWithALowerThreshold) {
  lvtest::LogCapture cap(LVCore::kLogVerbose);
  ASSERT_TRUE(Facade().EnableFileLog(LogPath().c_str(), false, false, LV_TAG_SDK));
  EXPECT_EQ(g_nLogLevel.load(), LVCore::kLogVerbose);
  // Two filters are at work: the macro compares with g_nLogLevel, here verbose, and the logger
  // then applies its own level, here error. A message has to pass both.
  EXPECT_EQ(Facade().Backend().CurrentLogger()->level(), spdlog::level::err);

  // These pass the call-site test and reach the logger, which drops them.
  LV_LOGD(LV_TAG_SDK, "debug before");
  LV_LOGW(LV_TAG_SDK, "warning before");
  const int errorLine = __LINE__ + 1;
  LV_LOGE(LV_TAG_SDK, "error before");

  Facade().SetLevel(LVCore::kLogDebug);
  const int debugLine = __LINE__ + 1;
  LV_LOGD(LV_TAG_SDK, "debug after");

  const std::vector<std::string> lines = ReadLines(LogPath());
  // Begin line, error and second debug message. The first debug message and the warning passed the
  // macro but not the logger.
  ASSERT_EQ(lines.size(), 3u) << ReadFile(LogPath());
  EXPECT_TRUE(std::regex_match(
      lines[1], RecordLine("[TLucernovaSDK-Error] " + std::to_string(errorLine) + ": error before")));
  EXPECT_TRUE(std::regex_match(
      lines[2], RecordLine("[TLucernovaSDK-Debug] " + std::to_string(debugLine) + ": debug after")));
}

TEST_F(LogFacadeTest, WithFileLogOffAMessageGoesToTheAndroidLogUnderItsOwnTagOnly) {
  {
    // Switching the file log on and off again leaves a real file behind, so a stray write would
    // show in the comparison at the end. The inner capture keeps the lines logged by the two
    // switches out of the one checked below.
    lvtest::LogCapture quiet(LVCore::kLogError);
    ASSERT_TRUE(Facade().EnableFileLog(LogPath().c_str(), true, false, LV_TAG_SDK));
    ASSERT_TRUE(Facade().EnableFileLog(nullptr, true, true, "Basic"));
  }
  EXPECT_FALSE(g_bFileLogOn.load());
  const std::string fileBefore = ReadFile(LogPath());

  lvtest::LogCapture cap(LVCore::kLogError);
  LV_LOGE(LV_TAG_SERVICE, "[%s][%d] direct road", "Render", 40);
  LV_LOGW(LV_TAG_SERVICE, "below the threshold");

  const std::vector<lvtest::LogEntry> entries = cap.Entries();
  ASSERT_EQ(entries.size(), 1u);
  EXPECT_EQ(entries[0].priority, 6);
  // On this road the component's tag is the tag of the entry itself, and the text carries no time,
  // level suffix or source line.
  EXPECT_EQ(entries[0].tag, LV_TAG_SERVICE);
  EXPECT_EQ(entries[0].text, "[Render][40] direct road");
  EXPECT_EQ(ReadFile(LogPath()), fileBefore);
}

TEST_F(LogFacadeTest, MessagesLongerThanTheFirstBufferAreWrittenWhole) {
  lvtest::LogCapture cap(LVCore::kLogError);
  ASSERT_TRUE(Facade().EnableFileLog(LogPath().c_str(), false, false, LV_TAG_SDK));

  // "%s" sizes the first pass at 304 bytes: 303 characters fit, 304 need a second pass.
  const std::vector<size_t> sizes = {0, 303, 304, 305, 5000, 70000};
  std::vector<std::string> messages;
  for (size_t i = 0; i < sizes.size(); ++i) {
    std::string message(sizes[i], static_cast<char>('a' + i));
    // back() is undefined on an empty string, so size 0 is skipped. The '|' marks the end: a
    // message cut by one character would end in its filler letter and fail the comparison below.
    if (!message.empty()) message.back() = '|';
    messages.push_back(message);
    LV_LOGE(LV_TAG_SDK, "%s", message.c_str());
  }

  const std::vector<std::string> lines = ReadLines(LogPath());
  ASSERT_EQ(lines.size(), 1 + sizes.size());
  for (size_t i = 0; i < sizes.size(); ++i) {
    SCOPED_TRACE(sizes[i]);
    const std::string& line = lines[1 + i];
    const std::string ending = ": " + messages[i];
    // For a shorter line the subtraction below would wrap around and compare would throw, so the
    // test stops here instead.
    ASSERT_GE(line.size(), ending.size());
    EXPECT_EQ(line.compare(line.size() - ending.size(), ending.size(), ending), 0);
  }
}

#pragma GCC diagnostic push
#pragma GCC diagnostic ignored "-Wformat-zero-length"
TEST_F(LogFacadeTest, EmptyFormatAndFormattingErrorWriteAnEmptyMessagePart) {
  lvtest::LogCapture cap(LVCore::kLogError);
  ASSERT_TRUE(Facade().EnableFileLog(LogPath().c_str(), false, false, LV_TAG_SDK));

  const int emptyLine = __LINE__ + 1;
  LV_LOGE(LV_TAG_SERVICE, "");
  // vsnprintf fails on a wide character that the C locale cannot represent.
  Facade().Log(LV_TAG_SERVICE, LVCore::kLogError, "FILE", 321, "FUNCTION", "bad %ls", L"\x100");
  // A null format also yields a record with an empty message part, so together with the begin line
  // the file has four lines.
  Facade().Log(LV_TAG_SERVICE, LVCore::kLogError, "FILE", 322, "FUNCTION", nullptr);

  const std::vector<std::string> lines = ReadLines(LogPath());
  ASSERT_EQ(lines.size(), 4u) << ReadFile(LogPath());
  EXPECT_TRUE(std::regex_match(
      lines[1], RecordLine("[TServiceEngine-Error] " + std::to_string(emptyLine) + ": ")))
      << lines[1];
  // Of the file name, line and function passed to Log, the line number alone appears in the
  // record.
  EXPECT_TRUE(std::regex_match(lines[2], RecordLine("[TServiceEngine-Error] 321: "))) << lines[2];
  EXPECT_TRUE(std::regex_match(lines[3], RecordLine("[TServiceEngine-Error] 322: "))) << lines[3];
}
#pragma GCC diagnostic pop

TEST_F(LogFacadeTest, TrailingNewlineOfTheFormatStaysInTheMessage) {
  lvtest::LogCapture cap(LVCore::kLogError);
  ASSERT_TRUE(Facade().EnableFileLog(LogPath().c_str(), true, false, LV_TAG_SDK));
  cap.Clear();

  const int line = __LINE__ + 1;
  LV_LOGE(LV_TAG_SDK, "ends here\n");
  LV_LOGE(LV_TAG_SDK, "next");

  const std::vector<std::string> lines = ReadLines(LogPath());
  // The begin line, "ends here", an empty line and "next". The empty line arises because the
  // message's own newline is followed by the line ending of the record.
  ASSERT_EQ(lines.size(), 4u) << ReadFile(LogPath());
  EXPECT_TRUE(std::regex_match(
      lines[1], RecordLine("[TLucernovaSDK-Error] " + std::to_string(line) + ": ends here")));
  EXPECT_EQ(lines[2], "");
  const std::vector<std::string> texts = cap.Texts();
  ASSERT_EQ(texts.size(), 2u);
  // The Android entry keeps the message's newline but not the line ending that the pattern adds.
  EXPECT_EQ(texts[0], lines[1] + "\n");
}

TEST_F(LogFacadeTest, RecreatingWritesTheDropWarningThroughTheOldLogger) {
  lvtest::LogCapture cap(LVCore::kLogError);
  ASSERT_TRUE(Facade().EnableFileLog(LogPath("first.txt").c_str(), true, false, LV_TAG_SDK));
  // The warning is written at level 3, so the old logger must let warnings through.
  Facade().SetLevel(LVCore::kLogWarn);
  // Holding this reference keeps the old logger's memory from being reused, so the comparison with
  // the new pointer at the end means something.
  std::shared_ptr<spdlog::logger> oldLogger = Facade().Backend().CurrentLogger();
  cap.Clear();

  ASSERT_TRUE(Facade().EnableFileLog(LogPath("second.txt").c_str(), true, false, LV_TAG_SDK));

  const std::string warning = "Logger : " + Facade().LoggerName() + " exists.Drop it";
  const std::vector<std::string> first = ReadLines(LogPath("first.txt"));
  ASSERT_EQ(first.size(), 2u) << ReadFile(LogPath("first.txt"));
  EXPECT_TRUE(std::regex_match(first[1], RecordLine(warning))) << first[1];

  const std::vector<std::string> second = ReadLines(LogPath("second.txt"));
  ASSERT_EQ(second.size(), 1u) << ReadFile(LogPath("second.txt"));
  EXPECT_TRUE(std::regex_match(second[0], kBeginLine)) << second[0];

  const std::vector<lvtest::LogEntry> entries = cap.Entries();
  ASSERT_EQ(entries.size(), 2u);
  // The order shows the sequence of a recreation: first the warning (5) through the old logger,
  // then the begin line (4) through the new one. The begin line comes out at info priority
  // although the new logger ends up at error.
  EXPECT_EQ(entries[0].priority, 5);
  EXPECT_EQ(entries[0].text, first[1]);
  EXPECT_EQ(entries[1].priority, 4);
  EXPECT_EQ(entries[1].text, second[0]);

  std::shared_ptr<spdlog::logger> newLogger = Facade().Backend().CurrentLogger();
  EXPECT_NE(newLogger, oldLogger);
  EXPECT_EQ(spdlog::get(Facade().LoggerName()), newLogger);
  // Recreation puts the logger back to error but leaves the threshold at warn. From here on
  // warnings pass the macro and are dropped by the logger until SetLevel is called again.
  EXPECT_EQ(newLogger->level(), spdlog::level::err);
  EXPECT_EQ(g_nLogLevel.load(), LVCore::kLogWarn);
}

TEST_F(LogFacadeTest, UnopenablePathThrowsAndLeavesNoLogger) {
  lvtest::LogCapture cap(LVCore::kLogError);
  // A directory cannot be opened as a file for writing, so creating the file output throws.
  const std::string directory = m_dir.string();

  EXPECT_THROW(Facade().EnableFileLog(directory.c_str(), true, false, LV_TAG_SDK), std::exception);
  EXPECT_FALSE(g_bFileLogOn.load());
  // The previous logger is already gone when the opening fails, so neither the backend nor the
  // registry has one left.
  EXPECT_EQ(Facade().Backend().CurrentLogger(), nullptr);
  EXPECT_EQ(spdlog::get(Facade().LoggerName()), nullptr);

  // Without a logger the facade writes nothing; call sites still reach the Android log.
  cap.Clear();
  // A direct call depends on the facade's logger and so writes nothing here. The macro sees that
  // the file log is off and goes straight to the Android log, which makes one entry.
  Facade().Log(LV_TAG_SDK, LVCore::kLogError, "FILE", 1, "FUNCTION", "lost");
  LV_LOGE(LV_TAG_SERVICE, "still reaches the Android log");
  const std::vector<lvtest::LogEntry> entries = cap.Entries();
  ASSERT_EQ(entries.size(), 1u);
  EXPECT_EQ(entries[0].tag, LV_TAG_SERVICE);
  EXPECT_EQ(entries[0].text, "still reaches the Android log");

  // The mutex was released: the logger can be made again.
  EXPECT_TRUE(Facade().EnableFileLog(LogPath().c_str(), false, false, LV_TAG_SDK));
  EXPECT_TRUE(g_bFileLogOn.load());
}

TEST_F(LogFacadeTest, FailedReEnableWhileFileLogIsOnSendsCallSitesToTheAndroidLog) {
  lvtest::LogCapture cap(LVCore::kLogError);
  ASSERT_TRUE(Facade().EnableFileLog(LogPath().c_str(), true, false, LV_TAG_SDK));
  ASSERT_TRUE(g_bFileLogOn.load());
  const std::string directory = m_dir.string();

  // The flag is true before this call, so the failure has to clear it; leaving it untouched would
  // not be enough.
  EXPECT_THROW(Facade().EnableFileLog(directory.c_str(), true, false, LV_TAG_SDK), std::exception);
  // The old logger is gone, so the logger road would lose every message.
  EXPECT_FALSE(g_bFileLogOn.load());
  cap.Clear();
  LV_LOGE(LV_TAG_SERVICE, "not lost");
  const std::vector<lvtest::LogEntry> entries = cap.Entries();
  ASSERT_EQ(entries.size(), 1u);
  EXPECT_EQ(entries[0].tag, LV_TAG_SERVICE);
  EXPECT_EQ(entries[0].text, "not lost");
}

TEST_F(LogFacadeTest, EnableFileLogWithoutPathTurnsFileLogOff) {
  lvtest::LogCapture cap(LVCore::kLogError);
  ASSERT_TRUE(Facade().EnableFileLog(LogPath().c_str(), false, false, LV_TAG_SDK));
  ASSERT_TRUE(g_bFileLogOn.load());

  // No outputs at all: the current logger is kept (silenced, then reset by the patterns).
  std::shared_ptr<spdlog::logger> kept = Facade().Backend().CurrentLogger();
  // Neither a path nor an Android output is requested, yet the call counts as a success and
  // returns true.
  EXPECT_TRUE(Facade().EnableFileLog(nullptr, false, false, LV_TAG_SDK));
  EXPECT_FALSE(g_bFileLogOn.load());
  EXPECT_EQ(Facade().Backend().CurrentLogger(), kept);
  EXPECT_EQ(kept->level(), spdlog::level::err);

  // Turns the flag on again, so that the next call has something to switch off. That call asks for
  // an Android output and therefore does make a new logger.
  ASSERT_TRUE(Facade().EnableFileLog(LogPath().c_str(), false, false, LV_TAG_SDK));
  EXPECT_TRUE(Facade().EnableFileLog(nullptr, true, false, "Basic"));
  EXPECT_FALSE(g_bFileLogOn.load());
  EXPECT_NE(Facade().Backend().CurrentLogger(), kept);
}

TEST_F(LogFacadeTest, OutOfRangeLevelsChangeNothingAndWriteNothing) {
  lvtest::LogCapture cap(LVCore::kLogError);
  ASSERT_TRUE(Facade().EnableFileLog(LogPath().c_str(), false, false, LV_TAG_SDK));
  Facade().SetLevel(LVCore::kLogVerbose);

  // -1 lies below the range and 7 is the first value above it, since 6 means off. Threshold and
  // logger must both stay at verbose, as set before the loop.
  for (int level : {-1, 7, 1000}) {
    SCOPED_TRACE(level);
    Facade().SetLevel(level);
    EXPECT_EQ(g_nLogLevel.load(), LVCore::kLogVerbose);
    EXPECT_EQ(Facade().Backend().CurrentLogger()->level(), spdlog::level::trace);
    EXPECT_STREQ(LVCore::LogLevelSuffix(level), "");
  }
  // Level 6 is valid as a threshold but not for a message: Log writes levels 0 to 5.
  for (int level : {-1, 6, 7}) Facade().Log(LV_TAG_SDK, level, "FILE", 5, "FUNCTION", "x");
  EXPECT_STREQ(LVCore::LogLevelSuffix(LVCore::kLogOff), "");
  EXPECT_EQ(ReadLines(LogPath()).size(), 1u) << ReadFile(LogPath());

  // 6 is a valid threshold: everything off.
  Facade().SetLevel(LVCore::kLogOff);
  EXPECT_EQ(g_nLogLevel.load(), LVCore::kLogOff);
  EXPECT_EQ(Facade().Backend().CurrentLogger()->level(), spdlog::level::off);
  // Even a fatal message has level 5, which is below the threshold of 6.
  LV_LOGF(LV_TAG_SDK, "off");
  EXPECT_EQ(ReadLines(LogPath()).size(), 1u);
}

TEST_F(LogFacadeTest, ConcurrentMessagesSurviveRecreationWholeAndUninterleaved) {
  lvtest::LogCapture cap(LVCore::kLogError);
  const std::string first = LogPath("first.txt");
  const std::string second = LogPath("second.txt");
  ASSERT_TRUE(Facade().EnableFileLog(first.c_str(), false, false, LV_TAG_SDK));

  constexpr int kThreads = 4;
  constexpr int kMessages = 250;
  // Counts the workers that are still logging, so the loop below can stop recreating once they are
  // done; 200 rounds are the upper limit.
  std::atomic<int> running{kThreads};
  std::vector<std::thread> threads;
  for (int t = 0; t < kThreads; ++t) {
    // t is captured by value because the loop changes it while the thread is already running.
    threads.emplace_back([t, &running] {
      for (int i = 0; i < kMessages; ++i) LV_LOGE(LV_TAG_SERVICE, "worker %d message %04d", t, i);
      running.fetch_sub(1);
    });
  }
  for (int round = 0; running.load() > 0 && round < 200; ++round) {
    // Round 0 moves from first to second and round 1 back again, so every round changes the file.
    // Reopening has to append, or earlier records would be lost and the final count would fall
    // short.
    const std::string& path = (round % 2 == 0) ? second : first;
    ASSERT_TRUE(Facade().EnableFileLog(path.c_str(), false, false, LV_TAG_SDK));
  }
  for (std::thread& thread : threads) thread.join();

  // A record written between a creation and the end of its patterns carries the default
  // or the dated prefix instead of the final one.
  const std::regex record(
      R"(^(\[\d{2}:\d{2}:\d{2}\.\d{3}-\d+\]|\[\d{4}-\d{2}-\d{2} \d{2}:\d{2}:\d{2}\.\d{3}\]:|)"
      R"(\[\d{2}-\d{2} \d{2}:\d{2}:\d{2}\.\d{6}\] \[E\] \[tid \d+\]) )"
      R"(\[TServiceEngine-Error\] \d+: worker (\d) message (\d{4})$)");
  // One flag per worker and message. A flag found already set means a duplicate; with no
  // duplicates, a total of 4 * 250 = 1000 proves that nothing was lost.
  std::vector<std::vector<bool>> seen(kThreads, std::vector<bool>(kMessages, false));
  int records = 0;
  for (const std::string& path : {first, second}) {
    for (const std::string& line : ReadLines(path)) {
      // Each creation writes one begin line. The drop warning does not turn up, because the old
      // logger stands at error.
      if (std::regex_match(line, kBeginLine)) continue;
      std::smatch match;
      // A torn line, or two records mixed into one, cannot match the whole expression. Group 1 is
      // the prefix, so worker and message number are groups 2 and 3.
      ASSERT_TRUE(std::regex_match(line, match, record)) << line;
      const int worker = std::stoi(match[2]);
      const int index = std::stoi(match[3]);
      ASSERT_LT(worker, kThreads);
      ASSERT_LT(index, kMessages);
      EXPECT_FALSE(seen[worker][index]) << line;
      seen[worker][index] = true;
      ++records;
    }
  }
  EXPECT_EQ(records, kThreads * kMessages);
}

}  // namespace
