#pragma once
// Fresh-process cases of the process-wide QNN runtime: each case re-executes the test binary
// (gtest's threadsafe death-test style), so every child constructs its own runtime. Checks
// inside a child print to standard error and the child's exit code carries the verdict.

#include <gtest/gtest.h>
#include <lv_platform/LogCapture.h>
#include <sys/stat.h>
#include <unistd.h>

#include <cstdio>
#include <cstdlib>
#include <functional>
#include <mutex>
#include <sstream>
#include <string>
#include <vector>

#include "config/log/LogFacade.h"
#include "lvnet/backends/qnn/QnnLibraryTable.h"

namespace lvqnntest {

inline int& ChildFailures() {
  static int failures = 0;
  return failures;
}

template <typename A, typename B>
void ChildExpectEq(const A& actual, const B& expected, const char* what, const char* file,
                   int line) {
  if (actual == expected) return;
  std::ostringstream text;
  text << file << ":" << line << ": " << what << ": got " << actual << ", expected " << expected;
  std::fprintf(stderr, "%s\n", text.str().c_str());
  ++ChildFailures();
}

#define LVQ_EQ(actual, expected) \
  ::lvqnntest::ChildExpectEq((actual), (expected), #actual, __FILE__, __LINE__)
#define LVQ_TRUE(condition) LVQ_EQ(static_cast<bool>(condition), true)

// What a child removes before it exits (its own folders: the fixture's TearDown never runs).
inline std::vector<std::function<void()>>& ChildCleanups() {
  static std::vector<std::function<void()>>* cleanups = new std::vector<std::function<void()>>();
  return *cleanups;
}

inline void RunChildCleanups() {
  for (auto it = ChildCleanups().rbegin(); it != ChildCleanups().rend(); ++it) (*it)();
}

// Runs the statements in a fresh process; the case passes when no check in them failed.
#define LVQ_IN_FRESH_PROCESS(...)                                \
  do {                                                           \
    auto lvqChildBody_ = [&]() { __VA_ARGS__; };                 \
    EXPECT_EXIT(                                                 \
        {                                                        \
          lvqChildBody_();                                       \
          ::lvqnntest::RunChildCleanups();                       \
          std::fflush(stdout);                                   \
          std::fflush(stderr);                                   \
          std::_Exit(::lvqnntest::ChildFailures() == 0 ? 0 : 1); \
        },                                                       \
        ::testing::ExitedWithCode(0), "");                       \
  } while (0)

// The paths the QNN code tried to open, in order, and the handles it closed.
struct OpenRecord {
  std::vector<std::string> tried;
  std::vector<int> flags;
  std::vector<void*> opened;  // handle per attempt, null when it failed
  std::vector<void*> closed;
};

inline OpenRecord& Opens() {
  static OpenRecord* record = new OpenRecord();
  return *record;
}

inline void WatchOpens() {
  LVNet::setQnnLibraryObservers(
      [](const char* path, int flags, void* handle) {
        Opens().tried.push_back(path != nullptr ? path : "");
        Opens().flags.push_back(flags);
        Opens().opened.push_back(handle);
      },
      [](void* handle) { Opens().closed.push_back(handle); });
}

struct LogLine {
  int priority;
  std::string tag;
  std::string text;
};

inline std::vector<LogLine>& Logged() {
  static std::vector<LogLine>* lines = new std::vector<LogLine>();
  return *lines;
}

// Captures every line from warnings up (the threshold stays lowered for the process).
inline void CaptureLog() {
  LVCore::g_nLogLevel.store(LVCore::kLogWarn);
  lv_platform::SetLogCaptureHook([](int priority, const char* tag, const char* text) {
    Logged().push_back({priority, tag != nullptr ? tag : "", text != nullptr ? text : ""});
  });
}

inline int CountLogged(int priority, const std::string& text) {
  int count = 0;
  for (const LogLine& line : Logged()) {
    if (line.priority == priority && line.tag == "[LVNet]" && line.text == text) ++count;
  }
  return count;
}

// A fresh, empty folder under /tmp; the caller removes what it put there.
inline std::string MakeFolder(const char* stem) {
  std::string pattern = std::string("/tmp/") + stem + "_XXXXXX";
  const char* made = mkdtemp(&pattern[0]);
  return made != nullptr ? std::string(made) : std::string();
}

inline std::vector<std::string> ListList(const LVNet::QnnLibraryList& list) {
  return std::vector<std::string>(list.begin(), list.end());
}

constexpr int kLogError = 6;
constexpr int kLogWarning = 5;

}  // namespace lvqnntest
