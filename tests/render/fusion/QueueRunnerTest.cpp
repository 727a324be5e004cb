// The queue runner: its thread's name, the order of its callables, Stop with work still
// queued, the kept exception and what waiters learn of it, and the pool hand-over helpers.

#include <gtest/gtest.h>
#include <pthread.h>

#include <atomic>
#include <chrono>
#include <future>
#include <stdexcept>
#include <string>
#include <thread>
#include <vector>

#include "render/fusion/QueueRunner.h"

namespace Lucernova {
namespace {

// Linux limits a thread name to 16 bytes with its terminator, so 32 is ample. The array starts
// zeroed, so a failed lookup gives an empty string.
std::string ThreadName(pthread_t thread) {
  char name[32] = {};
  pthread_getname_np(thread, name, sizeof(name));
  return name;
}

std::string CurrentThreadName() { return ThreadName(pthread_self()); }

TEST(QueueRunnerTest, StartReturnsWithTheThreadRunningUnderItsName) {
  QueueRunner runner;
  runner.Start();
  // Read straight after Start with no wait, so the name must be set before Start returns. The
  // RunAndWait check below asks the thread itself.
  EXPECT_EQ(ThreadName(runner.NativeHandle()), "LVPRPFAsyncQR");
  EXPECT_FALSE(runner.HasEnded());
  EXPECT_EQ(RunAndWait(runner, [] { return CurrentThreadName(); }), "LVPRPFAsyncQR");

  QueueRunner longName("ABCDEFGHIJKLMNOPQRST");
  longName.Start();
  // Twenty letters exceed the 15 that the system allows, so the first five, A to E, are dropped
  // and F to T remain.
  EXPECT_EQ(ThreadName(longName.NativeHandle()), "FGHIJKLMNOPQRST") << "the last 15 characters";
}

TEST(QueueRunnerTest, RunsCallablesOneAtATimeInPostingOrder) {
  QueueRunner runner;
  runner.Start();
  // A plain vector without a lock: it relies on the callables running one at a time and on the
  // test reading it after RunAndWait.
  std::vector<int> order;
  std::atomic<int> running{0};
  std::atomic<bool> overlapped{false};
  for (int i = 0; i < 20; ++i) {
    ASSERT_TRUE(runner.Post([&, i] {
      // fetch_add returns the old value, so anything but 0 means another callable is still inside.
      if (running.fetch_add(1) != 0) overlapped = true;
      order.push_back(i);
      running.fetch_sub(1);
    }));
  }
  // Acts as a barrier: it is posted last, so its completion means that the 20 before it have run.
  RunAndWait(runner, [] {});
  ASSERT_EQ(order.size(), 20u);
  for (int i = 0; i < 20; ++i) EXPECT_EQ(order[static_cast<size_t>(i)], i);
  EXPECT_FALSE(overlapped.load());
}

TEST(QueueRunnerTest, RunAndWaitGivesTheResultOrRethrowsTheWorksException) {
  QueueRunner runner;
  runner.Start();
  EXPECT_EQ(RunAndWait(runner, [] { return 42; }), 42);
  // The explicit int is needed because a body that just throws would be deduced as void.
  EXPECT_THROW(RunAndWait(runner, []() -> int { throw std::invalid_argument("bad"); }),
               std::invalid_argument);
  EXPECT_EQ(RunAndWait(runner, [] { return 7; }), 7) << "caught work does not end the thread";
}

TEST(QueueRunnerTest, StopEndsTheThreadWithoutRunningQueuedCallables) {
  QueueRunner runner;
  runner.Start();
  std::atomic<int> ran{0};
  std::promise<void> entered;
  // Holds the thread until Stop has been asked for, with three callables queued behind it.
  runner.Post([&] {
    entered.set_value();
    while (!runner.IsStopping()) std::this_thread::sleep_for(std::chrono::milliseconds(1));
  });
  // Waits until the blocker is really running. Otherwise Stop could find it still queued, and the
  // test would not cover stopping during work.
  entered.get_future().wait();
  for (int i = 0; i < 3; ++i) runner.Post([&] { ran.fetch_add(1); });
  std::future<int> waiter = PostForResult(runner, [] { return 1; });
  runner.Stop();
  EXPECT_TRUE(runner.HasEnded());
  EXPECT_EQ(ran.load(), 0);
  EXPECT_THROW(waiter.get(), QueueRunnerStopped) << "a waiter is told instead of hanging";
  EXPECT_FALSE(runner.Post([] {})) << "nothing is accepted after the end";
  EXPECT_THROW(RunAndWait(runner, [] { return 0; }), QueueRunnerStopped);
  runner.Stop();  // a second Stop does nothing
}

TEST(QueueRunnerTest, AnEscapingExceptionIsKeptEndsTheThreadAndReachesEveryWaiter) {
  QueueRunner runner;
  runner.Start();
  std::promise<void> release;
  // The gate keeps the thread alive until queuedBehind has been posted; without it the exception
  // could end the thread first. A shared_future can be copied into the callable.
  std::shared_future<void> released = release.get_future().share();
  runner.Post([released] {
    released.wait();
    throw std::runtime_error("escaped");
  });
  std::atomic<bool> ranAfter{false};
  std::future<int> queuedBehind = PostForResult(runner, [&] {
    ranAfter = true;
    return 1;
  });
  release.set_value();
  try {
    // The waiter's own work never ran; it receives the exception of the callable ahead of it.
    queuedBehind.get();
    ADD_FAILURE() << "the waiter got a result";
  } catch (const std::runtime_error& e) {
    EXPECT_STREQ(e.what(), "escaped");
  }
  EXPECT_FALSE(ranAfter.load());
  EXPECT_TRUE(runner.HasEnded());
  ASSERT_TRUE(runner.GetException());
  EXPECT_FALSE(runner.Post([] {}));
  EXPECT_THROW(RunAndWait(runner, [] { return 0; }), std::runtime_error);
}

TEST(QueueRunnerTest, APostBeforeStartFails) {
  QueueRunner runner;
  EXPECT_FALSE(runner.Post([] {}));
  // Throws instead of waiting for a thread that does not exist.
  EXPECT_THROW(RunAndWait(runner, [] {}), QueueRunnerStopped);
}

TEST(QueueRunnerTest, PoolJobsRunInDispatchOrderOnTheNamedWorker) {
  ThreadPool pool;
  // A single worker makes dispatch order the running order and lets the jobs append to seen
  // without a lock. The worker's name is the given one plus "_0".
  ASSERT_EQ(pool.SetThreadCount(1, "LVPRPFAsync"), 1);
  std::vector<std::string> seen;
  for (int i = 0; i < 3; ++i) {
    DispatchToPool(pool, [&seen, i] { seen.push_back(std::to_string(i) + CurrentThreadName()); });
  }
  // The jobs hold a reference to seen, so they must be finished before it is read or destroyed.
  WaitForPool(pool);
  EXPECT_EQ(seen, (std::vector<std::string>{"0LVPRPFAsync_0", "1LVPRPFAsync_0", "2LVPRPFAsync_0"}));
}

}  // namespace
}  // namespace Lucernova
