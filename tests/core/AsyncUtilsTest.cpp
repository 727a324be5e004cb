/*
 * Checks the background worker that joins std::thread objects handed to RegisterExitRelease, so
 * that the caller need not wait for them. The worker reports to a hook before a join, with joined
 * false, and after it, with true; the fixture installs the hook, and tests wait for its events in
 * g_joinLog. Scenarios that end the process or need fresh state run in a helper program, whose
 * exit status and output RunProbe collects. Thread naming is tested as well.
 */
#include "core/AsyncUtils.h"

#include <android/log.h>
#include <dirent.h>
#include <fcntl.h>
#include <gtest/gtest.h>
#include <pthread.h>
#include <spawn.h>
#include <sys/wait.h>
#include <unistd.h>

#include <algorithm>
#include <chrono>
#include <condition_variable>
#include <cstdlib>
#include <cstring>
#include <filesystem>
#include <fstream>
#include <future>
#include <memory>
#include <mutex>
#include <sstream>
#include <string>
#include <thread>
#include <vector>

#include "support/LogCapture.h"

extern char** environ;

namespace {

using namespace std::chrono_literals;
namespace fs = std::filesystem;
using LVCore::AsyncUtils;
using LVCore::RegisterExitRelease;

// A one-way latch shared by value, so a thread that outlives the test cannot touch freed memory.
class Gate {
 public:
  void Open() {
    {
      std::lock_guard<std::mutex> lock(m_mutex);
      m_bOpen = true;
    }
    // Notifying after the unlock spares the woken thread a wait for the mutex. The caller's
    // shared_ptr keeps the gate alive until this returns.
    m_cv.notify_all();
  }
  // The predicate covers spurious wake-ups and a gate that was opened before the wait began. The
  // result is false only if the gate is still closed when the time is up.
  bool WaitFor(std::chrono::milliseconds timeout) {
    std::unique_lock<std::mutex> lock(m_mutex);
    return m_cv.wait_for(lock, timeout, [this] { return m_bOpen; });
  }
  bool IsOpen() {
    std::lock_guard<std::mutex> lock(m_mutex);
    return m_bOpen;
  }

 private:
  std::mutex m_mutex;
  std::condition_variable m_cv;
  bool m_bOpen = false;
};

// Returns a raw pointer because RegisterExitRelease takes one; the tests neither join nor delete
// it afterwards. The 10 s limit lets the thread end even if a failed test never opens the gate.
std::thread* ThreadWaitingFor(std::shared_ptr<Gate> gate) {
  return new std::thread([gate] { gate->WaitFor(10s); });
}

// What the worker reports through the join seam, for the threads a test cares about.
struct JoinEvent {
  std::thread::id id;
  bool joined;
};

struct JoinLog {
  std::mutex mutex;
  std::condition_variable cv;
  std::vector<JoinEvent> events;
};

// Global because the hook is a plain function and can carry no state. The mutex guards events,
// which the worker writes and the tests read.
JoinLog g_joinLog;

void RecordJoin(std::thread::id id, bool joined) {
  {
    std::lock_guard<std::mutex> lock(g_joinLog.mutex);
    g_joinLog.events.push_back({id, joined});
  }
  g_joinLog.cv.notify_all();
}

class ExitRelease : public testing::Test {
 protected:
  void SetUp() override {
    {
      std::lock_guard<std::mutex> lock(g_joinLog.mutex);
      // Events of threads from an earlier test can still arrive after this, so the tests look for
      // particular thread ids and do not count events.
      g_joinLog.events.clear();
    }
    LVCore::AsyncTestHooks::g_pfnJoinObserver.store(RecordJoin);
  }
  void TearDown() override {
    LVCore::AsyncTestHooks::g_pfnJoinObserver.store(nullptr);
    // A test that stopped early could leave forced failures unused, and they would hit the next
    // test.
    LVCore::AsyncTestHooks::g_nFailExitRegistrations.store(0);
  }

  // Waiting for joined == false tells that the worker has reached the join of this thread; true
  // tells that the join is over.
  static bool WaitForEvent(std::thread::id id, bool joined) {
    std::unique_lock<std::mutex> lock(g_joinLog.mutex);
    return g_joinLog.cv.wait_for(lock, 10s, [&] {
      return std::any_of(g_joinLog.events.begin(), g_joinLog.events.end(),
                         [&](const JoinEvent& e) { return e.id == id && e.joined == joined; });
    });
  }
  // The ids among `ids` in the order their joins completed.
  static std::vector<std::thread::id> JoinOrder(const std::vector<std::thread::id>& ids) {
    std::lock_guard<std::mutex> lock(g_joinLog.mutex);
    std::vector<std::thread::id> order;
    for (const JoinEvent& e : g_joinLog.events) {
      if (e.joined && std::find(ids.begin(), ids.end(), e.id) != ids.end()) order.push_back(e.id);
    }
    return order;
  }
};

// Looks up to 1000 times at 10 ms intervals, so it gives up after about 10 s. The message comes
// from another thread, and a single look right after the hand-over could be too early.
bool WaitForLog(const lvtest::LogCapture& cap, const std::string& fragment) {
  for (int i = 0; i < 1000; ++i) {
    if (cap.Contains(fragment)) return true;
    std::this_thread::sleep_for(10ms);
  }
  return false;
}

// /proc/self/task has one entry per thread, and its comm file holds the name. A thread that ends
// between readdir and the open makes getline fail and is skipped.
std::vector<std::string> ThreadNames() {
  std::vector<std::string> names;
  DIR* dir = opendir("/proc/self/task");
  if (dir == nullptr) return names;
  while (dirent* entry = readdir(dir)) {
    if (entry->d_name[0] == '.') continue;
    std::ifstream in(std::string("/proc/self/task/") + entry->d_name + "/comm");
    std::string comm;
    if (std::getline(in, comm)) names.push_back(comm);
  }
  closedir(dir);
  return names;
}

}  // namespace

TEST_F(ExitRelease, HandOverReturnsAtOnceAndTheWorkerJoinsTheThreadLater) {
  auto gate = std::make_shared<Gate>();
  std::thread* thread = ThreadWaitingFor(gate);
  // The id must be read before the hand-over: a join clears the id, and the worker may join at any
  // moment afterwards.
  const std::thread::id id = thread->get_id();
  RegisterExitRelease(thread);
  EXPECT_FALSE(gate->IsOpen());  // the caller did not wait for the teardown
  gate->Open();
  EXPECT_TRUE(WaitForEvent(id, true));
}

TEST_F(ExitRelease, ThreadsHandedOverWhileTheWorkerIsBusyAreJoinedNewestFirst) {
  auto busy = std::make_shared<Gate>();
  std::thread* blocker = ThreadWaitingFor(busy);
  const std::thread::id blockerId = blocker->get_id();
  RegisterExitRelease(blocker);
  ASSERT_TRUE(WaitForEvent(blockerId, false));  // the worker is now inside the blocker's join

  std::vector<std::thread::id> handed;
  for (int i = 0; i < 3; ++i) {
    // These threads end at once, but the worker is stuck on the blocker. They pile up, which makes
    // the order in which it takes them visible.
    auto* thread = new std::thread([] {});
    handed.push_back(thread->get_id());
    RegisterExitRelease(thread);
  }
  busy->Open();
  // handed[0] is the oldest and should be joined last, so its event means that those of the other
  // two are already in the log.
  ASSERT_TRUE(WaitForEvent(handed[0], true));
  EXPECT_EQ(JoinOrder({blockerId, handed[0], handed[1], handed[2]}),
            (std::vector<std::thread::id>{blockerId, handed[2], handed[1], handed[0]}));
}

TEST_F(ExitRelease, WorkerIsNamedWithoutItsFirstCharacter) {
  auto* thread = new std::thread([] {});
  const std::thread::id id = thread->get_id();
  RegisterExitRelease(thread);
  ASSERT_TRUE(WaitForEvent(id, true));  // the worker names itself before its first join
  const std::vector<std::string> names = ThreadNames();
  // Linux thread names hold 15 characters and a null. "AsyncUtilsWorker" has 16, so the first is
  // cut off and the last 15 remain.
  EXPECT_NE(std::find(names.begin(), names.end(), "syncUtilsWorker"), names.end());
  EXPECT_EQ(std::find(names.begin(), names.end(), "AsyncUtilsWorker"), names.end());
}

TEST_F(ExitRelease, FailedJoinIsLoggedAndLaterThreadsAreStillJoined) {
  lvtest::LogCapture cap(LVCore::kLogError);
  RegisterExitRelease(new std::thread);  // not joinable: its join fails
  // An empty std::thread has no id of its own to wait for, so the log line serves as the signal.
  ASSERT_TRUE(WaitForLog(cap, "thread join with exception"));
  for (const lvtest::LogEntry& e : cap.Entries()) {
    EXPECT_EQ(e.tag, "LucernovaSDK");
    EXPECT_EQ(e.priority, ANDROID_LOG_ERROR);
  }

  auto* thread = new std::thread([] {});
  const std::thread::id id = thread->get_id();
  RegisterExitRelease(thread);
  EXPECT_TRUE(WaitForEvent(id, true));
}

TEST_F(ExitRelease, ThreadWhoseJoinFailsIsDetachedInsteadOfEndingTheProcess) {
  lvtest::LogCapture cap(LVCore::kLogError);
  // The thread needs the pointer to its own std::thread object, which is known only after new
  // returns. The promise delivers it: me.get() blocks until set_value is called below.
  auto self = std::make_shared<std::promise<std::thread*>>();
  auto released = std::make_shared<Gate>();
  std::shared_future<std::thread*> me = self->get_future().share();
  auto* thread = new std::thread([me, released] {
    // A join from the thread itself throws. Destroying the object while it is still joinable would
    // call std::terminate, hence the detach.
    AsyncUtils::release_thread(me.get());  // joining itself fails
    released->Open();
  });
  self->set_value(thread);
  // The gate opens after release_thread has returned, so the log line exists by then.
  ASSERT_TRUE(released->WaitFor(10s));
  EXPECT_TRUE(cap.Contains("thread join with exception"));
}

// failures counts the exit registrations forced to fail, in the order at_quick_exit, atexit: 1
// fails the first, 2 fails both. messages lists the expected log texts in that order.
struct RegistrationFailureCase {
  const char* name;
  int failures;
  std::vector<std::string> messages;
};

class ExitReleaseRegistration : public ExitRelease,
                                public testing::WithParamInterface<RegistrationFailureCase> {};

TEST_P(ExitReleaseRegistration, FailedRegistrationJoinsTheThreadInTheCaller) {
  lvtest::LogCapture cap(LVCore::kLogError);
  LVCore::AsyncTestHooks::g_nFailExitRegistrations.store(GetParam().failures);
  auto finished = std::make_shared<Gate>();
  RegisterExitRelease(new std::thread([finished] {
    std::this_thread::sleep_for(50ms);
    finished->Open();
  }));
  // The thread opens the gate after a 50 ms sleep, so a gate found open here proves that the call
  // itself waited for the thread.
  EXPECT_TRUE(finished->IsOpen());
  std::vector<std::string> texts;
  for (const lvtest::LogEntry& e : cap.Entries()) {
    EXPECT_EQ(e.tag, "LucernovaSDK");
    // Cuts off the prefix up to the first "] " and leaves the bare message.
    texts.push_back(e.text.substr(e.text.find("] ") + 2));
  }
  EXPECT_EQ(texts, GetParam().messages);
}

INSTANTIATE_TEST_SUITE_P(
    Cases, ExitReleaseRegistration,
    testing::Values(RegistrationFailureCase{"QuickExitOnly", 1, {"at_quick_exit regit error"}},
                    RegistrationFailureCase{"Both", 2, {"at_quick_exit regit error", "atexit regit error"}}),
    [](const testing::TestParamInfo<RegistrationFailureCase>& info) { return std::string(info.param.name); });

TEST(ThreadName, ShortNamesAreKeptWholeAndLongOnesByTheirLast15Characters) {
  // A name of exactly 15 characters is untouched; the last one has 27 and loses its first 12.
  const std::vector<std::pair<std::string, std::string>> cases = {
      {"w", "w"},
      {"exactly15chars_", "exactly15chars_"},
      {"AsyncUtilsWorker", "syncUtilsWorker"},
      {"a_rather_long_thread_name_7", "g_thread_name_7"},
  };
  for (const auto& [name, expected] : cases) {
    std::string seen;
    // Each name is set on a thread of its own, so the test's thread keeps its name. The join comes
    // before seen is read.
    std::thread([&name, &seen] {
      LVCore::SetCurrentThreadName(name);
      char buffer[32] = {};
      pthread_getname_np(pthread_self(), buffer, sizeof(buffer));
      seen = buffer;
    }).join();
    EXPECT_EQ(seen, expected) << name;
  }
}

// Scenarios that end the process or need its exit-release state fresh run in thread_probe.
namespace {

// If the probe could not be started, status stays -1, which WIFEXITED does not take for a normal
// exit. Otherwise it is the raw value from waitpid.
struct ProbeOutcome {
  int status = -1;
  std::vector<std::string> lines;
  std::string err;
};

std::string ReadAll(const fs::path& path) {
  std::ifstream in(path, std::ios::binary);
  std::stringstream ss;
  ss << in.rdbuf();
  return ss.str();
}

ProbeOutcome RunProbe(const std::string& mode) {
  // mkdtemp replaces the six X's in place, so the string must be writable and afterwards holds the
  // real path.
  std::string dir = (fs::temp_directory_path() / "lv-threads-XXXXXX").string();
  ProbeOutcome outcome;
  if (mkdtemp(dir.data()) == nullptr) {
    ADD_FAILURE() << "mkdtemp failed";
    return outcome;
  }
  const fs::path outPath = fs::path(dir) / "out";
  const fs::path errPath = fs::path(dir) / "err";
  posix_spawn_file_actions_t actions;
  posix_spawn_file_actions_init(&actions);
  // Output goes to files and not to pipes, so the parent can first wait for the end without the
  // child blocking on a full pipe.
  posix_spawn_file_actions_addopen(&actions, 1, outPath.c_str(), O_WRONLY | O_CREAT | O_TRUNC, 0600);
  posix_spawn_file_actions_addopen(&actions, 2, errPath.c_str(), O_WRONLY | O_CREAT | O_TRUNC, 0600);
  std::string program = LV_THREAD_PROBE_PATH;
  std::string arg = mode;
  char* argv[] = {program.data(), arg.data(), nullptr};
  pid_t pid = 0;
  const int rc = posix_spawn(&pid, argv[0], &actions, nullptr, argv, environ);
  posix_spawn_file_actions_destroy(&actions);
  if (rc != 0) {
    ADD_FAILURE() << "posix_spawn: " << std::strerror(rc);
  } else {
    // The files are read after the child has ended, so they include what its exit handlers wrote.
    waitpid(pid, &outcome.status, 0);
    std::istringstream out(ReadAll(outPath));
    for (std::string line; std::getline(out, line);) outcome.lines.push_back(line);
    outcome.err = ReadAll(errPath);
  }
  std::error_code ec;
  fs::remove_all(dir, ec);
  return outcome;
}

struct ProbeCase {
  const char* name;
  const char* mode;
  std::vector<std::string> lines;
  const char* errFragment;  // empty: nothing logged with the SDK tag
};

// gtest finds this by argument-dependent lookup and prints the case's name instead of the raw
// bytes of the struct.
void PrintTo(const ProbeCase& c, std::ostream* os) { *os << c.name; }

class ExitReleaseProcess : public testing::TestWithParam<ProbeCase> {};

}  // namespace

TEST_P(ExitReleaseProcess, EndsAsExpected) {
  const ProbeCase& c = GetParam();
  const ProbeOutcome outcome = RunProbe(c.mode);
  // A death by signal, such as the abort from std::terminate, fails here and shows the child's
  // error output.
  ASSERT_TRUE(WIFEXITED(outcome.status)) << "status " << outcome.status << "\n" << outcome.err;
  EXPECT_EQ(WEXITSTATUS(outcome.status), 0);
  // The order counts: "teardown done" after "calling exit" shows that the process stayed until the
  // teardown was over.
  EXPECT_EQ(outcome.lines, c.lines);
  if (*c.errFragment == '\0') {
    EXPECT_EQ(outcome.err.find("LucernovaSDK"), std::string::npos) << outcome.err;
  } else {
    EXPECT_NE(outcome.err.find(c.errFragment), std::string::npos) << outcome.err;
  }
}

// The name field becomes the suffix of the test name, so it has to be unique and free of spaces
// and punctuation.
INSTANTIATE_TEST_SUITE_P(
    Scenarios, ExitReleaseProcess,
    testing::Values(
        // The exit handler waits for a teardown still running when the process ends.
        ProbeCase{"ExitWaitsForTheTeardown", "exit", {"calling exit", "teardown done"}, ""},
        ProbeCase{"QuickExitWaitsForTheTeardown", "quick_exit", {"calling quick_exit", "teardown done"}, ""},
        // Before any hand-over the handler does nothing, and a null hand-over starts no worker.
        ProbeCase{"StopBeforeAnyHandOverDoesNothing", "stop-before",
                  {"workers=0", "workers=1", "teardown done"}, ""},
        // A second stop does nothing; a teardown handed over after the stop is still joined.
        ProbeCase{"HandOverAfterTheStopIsStillJoined", "stop-twice",
                  {"workers=0", "stopped again", "calling exit", "late teardown done"}, ""},
        ProbeCase{"WorkerThatCannotStartLeavesTheJoinToTheCaller", "start-fails",
                  {"joined in caller=1", "workers=0"}, "cannot hand the thread to the worker"}),
    [](const testing::TestParamInfo<ProbeCase>& info) { return std::string(info.param.name); });
