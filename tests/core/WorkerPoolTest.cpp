/*
 * Tests worker pools through their public state: the worker list, thread names, queues and kept
 * exceptions. Tasks are posted to a chosen worker, WaitIdle blocks until that worker has finished
 * its queue, and both resizing and destruction drain the queues first. WorkerPoolBase counts the
 * calling thread as one of its threads, while WorkerPool makes a worker for each one requested. A
 * Gate holds workers busy where a test needs a known queue state, and a Watchdog turns a hang into
 * an abort. The CPU binding test runs a separate probe process against a fake CPU tree.
 */
#include "core/WorkerPool.h"

#include <fcntl.h>
#include <gtest/gtest.h>
#include <pthread.h>
#include <sched.h>
#include <spawn.h>
#include <sys/wait.h>

#include <algorithm>
#include <atomic>
#include <chrono>
#include <condition_variable>
#include <cstdio>
#include <cstdlib>
#include <cstring>
#include <filesystem>
#include <fstream>
#include <functional>
#include <memory>
#include <mutex>
#include <sstream>
#include <stdexcept>
#include <string>
#include <thread>
#include <vector>

#include "support/CpuNumbering.h"
#include "support/LogCapture.h"

// POSIX leaves this declaration to the program; the affinity test copies the list to build the
// environment of its child process.
extern char** environ;

namespace {

using namespace std::chrono_literals;
namespace fs = std::filesystem;
using LVCore::PoolWorker;
using LVCore::WorkerPool;
using LVCore::WorkerPoolBase;

// Aborts the test binary when the guarded scope has not finished in time, so a hang fails
// the test instead of stalling the run.
class Watchdog {
 public:
  Watchdog(std::chrono::seconds limit, const char* what)
      : m_thread([this, limit, what] {
          std::unique_lock<std::mutex> lock(m_mutex);
          // The predicate covers spurious wakeups and a scope that ended before this thread began
          // to wait. The result is false only if the limit passed with m_bDone still unset.
          if (!m_cv.wait_for(lock, limit, [this] { return m_bDone; })) {
            std::fprintf(stderr, "watchdog: %s did not finish within %lld s\n", what,
                         static_cast<long long>(limit.count()));
            std::abort();
          }
        }) {}
  ~Watchdog() {
    {
      // Setting the flag under the mutex closes the gap between the thread's check of m_bDone and
      // its sleep, where a notification would be lost and the join below would last until the
      // limit.
      std::lock_guard<std::mutex> lock(m_mutex);
      m_bDone = true;
    }
    m_cv.notify_all();
    m_thread.join();
  }

 private:
  std::mutex m_mutex;
  std::condition_variable m_cv;
  bool m_bDone = false;
  // Declared last because members are initialised in declaration order: the thread starts at once
  // and uses the mutex, the condition variable and the flag.
  std::thread m_thread;
};

// One-way latch: once opened it stays open, so a Wait that comes after Open returns at once and
// the order of the two calls does not matter.
class Gate {
 public:
  void Open() {
    {
      std::lock_guard<std::mutex> lock(m_mutex);
      m_bOpen = true;
    }
    m_cv.notify_all();
  }
  void Wait() {
    std::unique_lock<std::mutex> lock(m_mutex);
    m_cv.wait(lock, [this] { return m_bOpen; });
  }

 private:
  std::mutex m_mutex;
  std::condition_variable m_cv;
  bool m_bOpen = false;
};

// The name the system reports for a worker's thread, read at once: a worker carries its
// name by the time it is made.
std::string NameOf(PoolWorker& worker) {
  // Linux thread names take at most 16 bytes with the terminator, so 32 is ample. The zero fill
  // yields an empty string if the call fails.
  char buffer[32] = {};
  pthread_getname_np(worker.m_thread.native_handle(), buffer, sizeof(buffer));
  return buffer;
}

std::vector<std::string> Names(WorkerPoolBase& pool) {
  std::vector<std::string> names;
  for (const auto& worker : pool.m_vecWorkers) names.push_back(NameOf(*worker));
  return names;
}

std::vector<std::thread::id> ThreadIds(const WorkerPoolBase& pool) {
  std::vector<std::thread::id> ids;
  for (const auto& worker : pool.m_vecWorkers) ids.push_back(worker->m_thread.get_id());
  return ids;
}

std::vector<int> WorkerIds(const WorkerPoolBase& pool) {
  std::vector<int> ids;
  for (const auto& worker : pool.m_vecWorkers) ids.push_back(worker->m_nId);
  return ids;
}

// Reads the length under the worker's own mutex, since the worker thread may be changing the queue
// at the same time.
size_t QueueLength(PoolWorker& worker) {
  std::lock_guard<std::mutex> lock(worker.m_mutex);
  return worker.m_queue.size();
}

// Turns a kept exception into text that a test can compare; a null pointer gives "none".
// bad_function_call derives from std::exception, so its handler has to come first to give a fixed
// text instead of the library's own what().
std::string ExceptionText(const std::exception_ptr& error) {
  if (!error) return "none";
  try {
    std::rethrow_exception(error);
  } catch (const std::bad_function_call&) {
    return "bad_function_call";
  } catch (const std::exception& e) {
    return e.what();
  } catch (...) {
    return "unknown";
  }
}

}  // namespace

TEST(WorkerPool, NamesWorkersWithThePrefixAndKeepsThemWhenTheCountIsUnchanged) {
  WorkerPool pool;
  EXPECT_EQ(pool.m_nThreadCount, 0);
  EXPECT_TRUE(pool.m_vecWorkers.empty());
  ASSERT_EQ(pool.SetThreadCount(3, "pfx"), 3);
  EXPECT_EQ(pool.m_nThreadCount, 3);
  EXPECT_EQ(WorkerIds(pool), (std::vector<int>{0, 1, 2}));
  EXPECT_EQ(Names(pool), (std::vector<std::string>{"pfx_0", "pfx_1", "pfx_2"}));
  const std::vector<std::thread::id> threads = ThreadIds(pool);

  // The count alone decides: with 3 workers already there, the new prefix is ignored and both
  // threads and names stay.
  EXPECT_EQ(pool.SetThreadCount(3, "other"), 3);
  EXPECT_EQ(ThreadIds(pool), threads);
  EXPECT_EQ(Names(pool), (std::vector<std::string>{"pfx_0", "pfx_1", "pfx_2"}));
}

TEST(WorkerPool, ADifferentCountReplacesEveryWorker) {
  // Thread ids are reused once a thread is joined; a thread-local mark is not.
  static thread_local bool t_bOldWorker = false;
  WorkerPool pool;
  ASSERT_EQ(pool.SetThreadCount(2, "old"), 2);
  // Sets the mark in each old worker's own copy of the variable. A thread started later begins
  // with false, even if it gets a reused thread id.
  for (const auto& worker : pool.m_vecWorkers) worker->Post([] { t_bOldWorker = true; });
  ASSERT_EQ(pool.SetThreadCount(3, "new"), 3);
  EXPECT_EQ(WorkerIds(pool), (std::vector<int>{0, 1, 2}));
  EXPECT_EQ(Names(pool), (std::vector<std::string>{"new_0", "new_1", "new_2"}));
  std::atomic<int> oldThreads{0};
  for (const auto& worker : pool.m_vecWorkers) {
    // The thread-local is not captured, so it is read on the worker that runs the task. A worker
    // kept from the old pool would add 1 here.
    worker->Post([&oldThreads] { oldThreads += t_bOldWorker ? 1 : 0; });
    worker->WaitIdle();
  }
  EXPECT_EQ(oldThreads.load(), 0);
  // A negative count acts as 0, which differs from the current 3, so all workers are removed.
  EXPECT_EQ(pool.SetThreadCount(-2, "gone"), 0);
  EXPECT_EQ(pool.m_nThreadCount, 0);
  EXPECT_TRUE(pool.m_vecWorkers.empty());
}

struct CountCase {
  const char* name;
  int count;
  const char* prefix;
  int expected;
  std::vector<std::string> names;
};

// GoogleTest finds this overload by argument-dependent lookup and prints the case name; without
// it, the raw bytes of the struct would be printed.
void PrintTo(const CountCase& c, std::ostream* os) { *os << c.name; }

class WorkerPoolCounts : public testing::TestWithParam<CountCase> {};

TEST_P(WorkerPoolCounts, GivesTheWorkersAndNames) {
  const CountCase& c = GetParam();
  WorkerPool pool;
  EXPECT_EQ(pool.SetThreadCount(c.count, c.prefix), c.expected);
  EXPECT_EQ(pool.m_nThreadCount, c.expected);
  EXPECT_EQ(Names(pool), c.names);
}

// The final lambda makes each case's name part of the test name, so these names must be unique and
// consist of letters and digits. An empty prefix gives both workers the same fixed name, without
// an id.
INSTANTIATE_TEST_SUITE_P(
    Cases, WorkerPoolCounts,
    testing::Values(CountCase{"NegativeGivesNone", -2, "pfx", 0, {}},
                    CountCase{"ZeroGivesNone", 0, "pfx", 0, {}},
                    CountCase{"EmptyPrefix", 2, "", 2, {"lv_threadpool", "lv_threadpool"}},
                    // 16 characters with "_0": the system keeps the last 15.
                    CountCase{"LongPrefixLosesItsFirstCharacter", 2, "abcdefghijklmn", 2,
                              {"bcdefghijklmn_0", "bcdefghijklmn_1"}}),
    [](const testing::TestParamInfo<CountCase>& info) { return std::string(info.param.name); });

TEST(WorkerPoolBase, CountsTheCallingThreadAsOneOfTheThreads) {
  WorkerPoolBase pool;
  ASSERT_EQ(pool.SetThreadCount(3, "b"), 3);
  EXPECT_EQ(pool.m_nThreadCount, 3);
  // Three threads mean two workers here: the calling thread stands for index 0, so worker ids
  // start at 1.
  EXPECT_EQ(WorkerIds(pool), (std::vector<int>{1, 2}));
  EXPECT_EQ(Names(pool), (std::vector<std::string>{"b_1", "b_2"}));
  const std::vector<std::thread::id> threads = ThreadIds(pool);

  // Below two, or the current count: returned, and nothing changes.
  for (const int count : {3, 1, 0}) {
    // The return value echoes the request and does not show the pool's size: asking for 1 returns
    // 1 while three threads remain.
    EXPECT_EQ(pool.SetThreadCount(count, "x"), count);
    EXPECT_EQ(pool.m_nThreadCount, 3);
    EXPECT_EQ(ThreadIds(pool), threads);
  }
  // Negative requests are raised to 0 before being returned, and the workers again stay as they
  // are.
  EXPECT_EQ(pool.SetThreadCount(-5, "x"), 0);
  EXPECT_EQ(ThreadIds(pool), threads);

  ASSERT_EQ(pool.SetThreadCount(4, "c"), 4);
  EXPECT_EQ(WorkerIds(pool), (std::vector<int>{1, 2, 3}));
  EXPECT_EQ(Names(pool), (std::vector<std::string>{"c_1", "c_2", "c_3"}));
}

TEST(WorkerPool, TasksOfOneWorkerRunInPostingOrderOnThatWorker) {
  WorkerPool pool;
  ASSERT_EQ(pool.SetThreadCount(2, "ord"), 2);
  std::vector<int> order;  // touched only by worker 1
  std::atomic<bool> onWorkerThread{true};
  const std::thread::id workerThread = pool.m_vecWorkers[1]->m_thread.get_id();
  for (int i = 0; i < 200; ++i) {
    pool.m_vecWorkers[1]->Post([&order, &onWorkerThread, workerThread, i] {
      if (std::this_thread::get_id() != workerThread) onWorkerThread = false;
      order.push_back(i);
    });
  }
  // The vector has no lock, so it may be read only after the worker has finished all 200 tasks.
  pool.m_vecWorkers[1]->WaitIdle();
  ASSERT_EQ(order.size(), 200u);
  for (int i = 0; i < 200; ++i) EXPECT_EQ(order[i], i);
  EXPECT_TRUE(onWorkerThread);
}

TEST(WorkerPool, DestroyingThePoolWaitsForEveryPostedTask) {
  std::atomic<int> done{0};
  {
    // Declared before the pool so that it is destroyed after it; the pool's destructor therefore
    // runs inside the time limit.
    Watchdog watchdog(60s, "pool destruction");
    WorkerPool pool;
    ASSERT_EQ(pool.SetThreadCount(3, "drain"), 3);
    for (int i = 0; i < 30; ++i) {
      // Each worker gets 10 tasks of at least 2 ms, about 20 ms of work, so tasks are very likely
      // still queued when the scope ends. The counter lives outside the scope because tasks use it
      // during destruction.
      pool.m_vecWorkers[i % 3]->Post([&done] {
        std::this_thread::sleep_for(2ms);
        ++done;
      });
    }
  }
  EXPECT_EQ(done.load(), 30);
}

TEST(WorkerPool, ResizingWaitsForTheTasksOfTheOldWorkers) {
  std::atomic<int> done{0};
  WorkerPool pool;
  ASSERT_EQ(pool.SetThreadCount(2, "old"), 2);
  for (int i = 0; i < 10; ++i) {
    pool.m_vecWorkers[i % 2]->Post([&done] {
      std::this_thread::sleep_for(2ms);
      ++done;
    });
  }
  // No WaitIdle comes before the check, so the resize itself has to finish the five tasks of each
  // old worker.
  ASSERT_EQ(pool.SetThreadCount(1, "new"), 1);
  EXPECT_EQ(done.load(), 10);
}

struct FailingTaskCase {
  const char* name;
  std::function<void()> task;
  const char* kept;    // the kept exception, as ExceptionText gives it
  const char* logged;  // in the error line
};

void PrintTo(const FailingTaskCase& c, std::ostream* os) { *os << c.name; }

class WorkerPoolFailingTask : public testing::TestWithParam<FailingTaskCase> {};

// Runs one failing task twice: first followed by WaitIdle and TakeException, then left for the
// pool's destructor. Ordinary tasks posted behind it show that the worker goes on.
TEST_P(WorkerPoolFailingTask, IsDroppedKeptForTheOwnerAndHangsNobody) {
  const FailingTaskCase& c = GetParam();
  lvtest::LogCapture cap(LVCore::kLogError);
  Watchdog watchdog(60s, "a pool with a failing task");
  std::atomic<int> after{0};
  {
    WorkerPool pool;
    ASSERT_EQ(pool.SetThreadCount(2, "fail"), 2);
    PoolWorker& worker = *pool.m_vecWorkers[1];
    worker.Post(c.task);
    for (int i = 0; i < 5; ++i) worker.Post([&after] { ++after; });
    worker.WaitIdle();
    EXPECT_EQ(after.load(), 5);  // the worker went on
    // Taking the exception through the pool finds the one kept by worker 1 and clears it, so the
    // second call gives "none".
    EXPECT_EQ(ExceptionText(pool.TakeException()), c.kept);
    EXPECT_EQ(ExceptionText(pool.TakeException()), "none");

    // Failing again, and this time left for the destructor, which must not wait forever.
    worker.Post(c.task);
    worker.Post([&after] { ++after; });
  }
  // Five tasks from the first round and one from the second: the destructor ran what was queued
  // behind the failing task.
  EXPECT_EQ(after.load(), 6);
  ASSERT_FALSE(cap.Entries().empty());
  EXPECT_EQ(cap.Entries().front().tag, "LucernovaSDK");
  EXPECT_NE(cap.Entries().front().text.find(std::string("worker 1: task failed: ") + c.logged),
            std::string::npos)
      << cap.Entries().front().text;
}

// The thrown 7 carries no text, so the log has its own wording for it. Calling an empty
// std::function throws bad_function_call, so an empty task fails when it is run, not when it is
// posted.
INSTANTIATE_TEST_SUITE_P(
    Cases, WorkerPoolFailingTask,
    testing::Values(
        FailingTaskCase{"StandardException", [] { throw std::runtime_error("boom"); }, "boom", "boom"},
        FailingTaskCase{"OtherException", [] { throw 7; }, "unknown", "unknown exception"},
        FailingTaskCase{"EmptyTask", std::function<void()>(), "bad_function_call", "bad_function_call"}),
    [](const testing::TestParamInfo<FailingTaskCase>& info) { return std::string(info.param.name); });

TEST(WorkerPool, OnlyTheFirstExceptionIsKeptUntilTaken) {
  WorkerPool pool;
  ASSERT_EQ(pool.SetThreadCount(1, "keep"), 1);
  pool.m_vecWorkers[0]->Post([] { throw std::runtime_error("first"); });
  pool.m_vecWorkers[0]->Post([] { throw std::runtime_error("second"); });
  // Both tasks have failed before anything is taken, so the second exception meets one already
  // kept and is dropped.
  pool.m_vecWorkers[0]->WaitIdle();
  EXPECT_EQ(ExceptionText(pool.m_vecWorkers[0]->TakeException()), "first");
  EXPECT_EQ(ExceptionText(pool.m_vecWorkers[0]->TakeException()), "none");
}

TEST(WorkerPool, EveryThreadWaitingForTheQueueIsWoken) {
  Watchdog watchdog(60s, "waiters of one worker");
  WorkerPool pool;
  ASSERT_EQ(pool.SetThreadCount(1, "wake"), 1);
  PoolWorker& worker = *pool.m_vecWorkers[0];
  auto gate = std::make_shared<Gate>();
  // The task holds its own reference to the gate, which thus lives as long as the task does.
  worker.Post([gate] { gate->Wait(); });
  std::atomic<int> woken{0};
  std::vector<std::thread> waiters;
  for (int i = 0; i < 4; ++i) {
    waiters.emplace_back([&worker, &woken] {
      worker.WaitIdle();
      ++woken;
    });
  }
  // The sleep makes it likely, not certain, that all four are blocked. A late waiter would still
  // pass, so timing cannot fail the test.
  std::this_thread::sleep_for(20ms);  // let them all wait
  // The worker is still inside the gate task: WaitIdle must wait for a running task as well as for
  // queued ones.
  EXPECT_EQ(woken.load(), 0);
  gate->Open();
  // If opening the gate woke just one waiter, a join here would block until the watchdog aborts.
  for (std::thread& t : waiters) t.join();
  EXPECT_EQ(woken.load(), 4);
}

TEST(WorkerPool, ManyThreadsPostingAndWaitingAtOnceAllComplete) {
  Watchdog watchdog(120s, "10000 posts from 8 threads");
  WorkerPool pool;
  ASSERT_EQ(pool.SetThreadCount(4, "stress"), 4);
  constexpr int kPosters = 8;
  constexpr int kPostsEach = 1250;
  // Atomics cannot be copied or moved, so the vector is built at its final size, with its elements
  // set to zero.
  std::vector<std::atomic<int>> perWorker(4);
  std::atomic<int> total{0};
  std::vector<std::thread> posters;
  for (int p = 0; p < kPosters; ++p) {
    posters.emplace_back([&, p] {
      for (int i = 0; i < kPostsEach; ++i) {
        // Starting at p spreads the load evenly. 1250 posts are 312 rounds of four plus two extra,
        // which go to workers p % 4 and (p + 1) % 4. Over 8 posters each worker gets 8 * 312 + 4 =
        // 2500 tasks.
        const int w = (p + i) % 4;
        pool.m_vecWorkers[w]->Post([&perWorker, &total, w] {
          ++perWorker[w];
          ++total;
        });
        // Several posters wait on the same worker at once.
        if (i % 25 == 24) pool.m_vecWorkers[(p + i) % 4]->WaitIdle();
      }
    });
  }
  for (std::thread& t : posters) t.join();
  // After the joins no more posts can arrive, so one pass over the workers is enough to drain them
  // all.
  for (const auto& worker : pool.m_vecWorkers) worker->WaitIdle();
  EXPECT_EQ(total.load(), kPosters * kPostsEach);
  for (const auto& n : perWorker) EXPECT_EQ(n.load(), kPosters * kPostsEach / 4);
}

TEST(WorkerPool, CpuPowersavePostsOneTaskPerWorkerUnlessTheModeIsMinusOne) {
  WorkerPool pool;
  ASSERT_EQ(pool.SetThreadCount(3, "cpu"), 3);
  auto gate = std::make_shared<Gate>();
  for (const auto& worker : pool.m_vecWorkers) worker->Post([gate] { gate->Wait(); });

  EXPECT_EQ(pool.SetCpuPowersave(-1), 0);
  // The gate task counts whether or not the worker has begun it, so a running task has to stay in
  // the queue until it is done. Mode -1 added nothing.
  for (const auto& worker : pool.m_vecWorkers) EXPECT_EQ(QueueLength(*worker), 1u);
  EXPECT_EQ(pool.SetCpuPowersave(0), 0);  // returns without waiting for the blocked workers
  // The second entry is the posted binding task, waiting behind the gate task.
  for (const auto& worker : pool.m_vecWorkers) EXPECT_EQ(QueueLength(*worker), 2u);
  // Has to come before WaitIdle, which could not return while the workers are blocked in the gate.
  gate->Open();
  for (const auto& worker : pool.m_vecWorkers) worker->WaitIdle();
}

TEST(WorkerPool, CpuPowersaveWithoutWorkersReturnsZero) {
  WorkerPool pool;
  EXPECT_EQ(pool.SetCpuPowersave(1), 0);
}

// The CPU table is read once per process: thread_probe applies a power-save mode through a
// pool under a fake tree of two clusters, and prints each worker's affinity.
TEST(WorkerPool, CpuPowersaveBindsEachWorkerAndLeavesTheCallerAlone) {
  // CPUs 0 and 1 of the tree form the slow cluster, 2 and 3 the fast one; all four are
  // CPUs this process may run on. Fillers join the slow cluster, where binding drops them.
  const lvtest::CpuNumbering cpus(4, 4);
  if (!cpus.Enough()) GTEST_SKIP() << "this process may run on fewer than 4 CPUs";
  // The child inherits this process's affinity, so this is the text its caller line should show if
  // the power-save mode touched the workers alone.
  const std::string ownText = lvtest::CpuListText(lvtest::OwnAffinity());

  std::string root = (fs::temp_directory_path() / "lv-pool-XXXXXX").string();
  // mkdtemp replaces the six X characters in place, so it needs a writable string, and root then
  // holds the real path.
  ASSERT_NE(mkdtemp(root.data()), nullptr);
  const auto write = [&root](const std::string& path, const std::string& text) {
    const fs::path full = fs::path(root) / path;
    fs::create_directories(full.parent_path());
    std::ofstream(full) << text;
  };
  std::string cpuinfo;
  for (int cpu = 0; cpu < cpus.RealCount(); ++cpu)
    cpuinfo += "processor\t: " + std::to_string(cpu) + "\n\n";
  write("proc/cpuinfo", cpuinfo);
  const auto writeMaxFreq = [&write](int realCpu, const char* text) {
    write("sys/devices/system/cpu/cpu" + std::to_string(realCpu) + "/cpufreq/cpuinfo_max_freq",
          text);
  };
  for (int cpu = 0; cpu < 4; ++cpu)
    writeMaxFreq(cpus.Real(cpu), cpu < 2 ? "900000\n" : "2400000\n");
  for (const int filler : cpus.Fillers()) writeMaxFreq(filler, "900000\n");

  std::vector<std::string> env;
  for (char** e = environ; *e != nullptr; ++e) {
    // Drops an inherited LV_CPU_ROOT, so that the child finds one value for it; 12 is the length
    // of the name with its equals sign. This process's own environment is not changed.
    if (std::strncmp(*e, "LV_CPU_ROOT=", 12) != 0) env.emplace_back(*e);
  }
  env.push_back("LV_CPU_ROOT=" + root);
  std::vector<char*> envp;
  // These pointers refer to the strings in env, so they are gathered after its last push_back; a
  // reallocation could move the characters of short strings.
  for (auto& e : env) envp.push_back(e.data());
  envp.push_back(nullptr);

  struct Case {
    const char* mode;
    std::string workerCpus;
  };
  for (const Case& c :
       {Case{"powersave:1", cpus.Text({0, 1})}, Case{"powersave:2", cpus.Text({2, 3})}}) {
    const std::string outPath = root + "/out";
    posix_spawn_file_actions_t actions;
    posix_spawn_file_actions_init(&actions);
    // Sends the child's standard output, descriptor 1, to a file. Both modes use the same path, so
    // O_TRUNC removes the lines of the run before.
    posix_spawn_file_actions_addopen(&actions, 1, outPath.c_str(), O_WRONLY | O_CREAT | O_TRUNC, 0600);
    std::string program = LV_THREAD_PROBE_PATH;
    std::string arg = c.mode;
    char* argv[] = {program.data(), arg.data(), nullptr};
    pid_t pid = 0;
    // posix_spawn returns the error number itself, with 0 for success. The test stops on failure
    // because pid would still be 0, and waitpid would then wait for any child in the process
    // group.
    ASSERT_EQ(posix_spawn(&pid, argv[0], &actions, nullptr, argv, envp.data()), 0);
    posix_spawn_file_actions_destroy(&actions);
    int status = 0;
    waitpid(pid, &status, 0);
    EXPECT_TRUE(WIFEXITED(status) && WEXITSTATUS(status) == 0) << c.mode;
    std::ifstream in(outPath);
    std::vector<std::string> lines;
    for (std::string line; std::getline(in, line);) lines.push_back(line);
    // Comparing whole vectors also checks the order and rejects extra lines. For "powersave:1"
    // both workers must report the CPUs behind 0 and 1, and for "powersave:2" those behind 2 and
    // 3.
    EXPECT_EQ(lines, (std::vector<std::string>{"worker 0 cpus=" + c.workerCpus,
                                               "worker 1 cpus=" + c.workerCpus,
                                               "caller cpus=" + ownText}))
        << c.mode;
  }
  // With an error code, remove_all reports a failed cleanup there instead of throwing, so it does
  // not fail the test.
  std::error_code ec;
  fs::remove_all(root, ec);
}
