/*
 * Checks how the face thread pools size and name their workers, run posted tasks, and split an
 * index range through parallelFor. A ThreadPool counts the calling thread as one of its threads
 * and a WorkerOnlyThreadPool does not, so a size of 4 means three workers in the first and four in
 * the second. The parallelFor tests record which thread ran which index and read the records after
 * the call returns, relying on it to wait for its workers. Later tests cover exceptions thrown in
 * a worker or on the caller, and the power-save call.
 */
#include "face/thread/ThreadPool.h"

#include <gtest/gtest.h>
#include <pthread.h>

#include <algorithm>
#include <atomic>
#include <chrono>
#include <cstdint>
#include <mutex>
#include <set>
#include <stdexcept>
#include <string>
#include <thread>
#include <vector>

#include "support/LogCapture.h"

namespace {

using LVAI::ThreadPool;
using LVAI::WorkerOnlyThreadPool;

std::string NameOfThread(pthread_t thread) {
  // Linux thread names hold at most 15 characters and a terminator, so 32 bytes are ample. The
  // zero fill yields an empty string if the call writes nothing.
  char name[32] = {};
  pthread_getname_np(thread, name, sizeof(name));
  return name;
}

std::vector<std::string> WorkerNames(ThreadPool& pool) {
  std::vector<std::string> names;
  for (int k = 0; k < pool.workerCount(); ++k)
    names.push_back(NameOfThread(pool.worker(k).m_thread.native_handle()));
  return names;
}

// Equal lists before and after a resize mean that the workers were kept rather than restarted.
std::vector<std::thread::id> WorkerThreads(ThreadPool& pool) {
  std::vector<std::thread::id> ids;
  for (int k = 0; k < pool.workerCount(); ++k) ids.push_back(pool.worker(k).m_thread.get_id());
  return ids;
}

// Keeping the tail preserves the index that tells workers apart: the 20 characters of
// FaceDetector_Sync_12 lose their first five.
TEST(FaceThreadName, NamesLongerThan15CharactersKeepTheirLast15) {
  struct Case {
    const char* name;
    const char* applied;
  };
  const std::vector<Case> cases = {
      {"a", "a"},
      {"FaceD_Sync_3", "FaceD_Sync_3"},
      {"lvai_threadpool", "lvai_threadpool"},  // exactly 15
      {"FaceD_Async_0123", "aceD_Async_0123"},
      {"FaceDetector_Sync_12", "etector_Sync_12"},
  };
  ASSERT_FALSE(cases.empty());
  for (const Case& c : cases) {
    std::string seen;
    // A fresh thread for each case leaves the test's own thread name alone, and the join makes it
    // safe to read seen afterwards.
    std::thread worker([&] {
      LVAI::setThreadName(c.name);
      seen = NameOfThread(pthread_self());
    });
    worker.join();
    EXPECT_EQ(seen, c.applied) << c.name;
  }
}

TEST(FaceThreadPool, ResizeCountsTheCallerAndNamesWorkersByPrefixAndIndex) {
  ThreadPool pool;
  EXPECT_EQ(pool.threadCount(), 0);
  struct Case {
    int request;
    int result;
    int workers;
  };
  // Below 2 nothing changes, whatever the pool held.
  const std::vector<Case> small = {{1, 1, 0}, {0, 0, 0}, {-3, 0, 0}};
  ASSERT_FALSE(small.empty());
  for (const Case& c : small) {
    EXPECT_EQ(pool.resize(c.request, "FaceD_Sync"), c.result) << c.request;
    EXPECT_EQ(pool.workerCount(), c.workers) << c.request;
  }
  // Four threads are three workers plus the caller, and the worker names count from 1.
  EXPECT_EQ(pool.resize(4, "FaceD_Sync"), 4);
  EXPECT_EQ(pool.threadCount(), 4);
  EXPECT_EQ(WorkerNames(pool),
            (std::vector<std::string>{"FaceD_Sync_1", "FaceD_Sync_2", "FaceD_Sync_3"}));
  const std::vector<std::thread::id> started = WorkerThreads(pool);
  // An unchanged size keeps the running threads, even though another prefix is given.
  EXPECT_EQ(pool.resize(4, "Other"), 4);
  EXPECT_EQ(WorkerThreads(pool), started);
  // The result is 1, yet the three workers stay: a request below 2 does not shrink this pool.
  EXPECT_EQ(pool.resize(1, ""), 1);
  EXPECT_EQ(WorkerThreads(pool), started);
  EXPECT_EQ(pool.resize(2, ""), 2);
  // With an empty prefix the worker gets a default name with no index.
  EXPECT_EQ(WorkerNames(pool), std::vector<std::string>{"lvai_threadpool"});
}

TEST(FaceThreadPool, WorkerOnlyPoolHasAWorkerForEveryThread) {
  WorkerOnlyThreadPool pool;
  // Resizing through the base type must still follow the worker-only count.
  ThreadPool& asPool = pool;
  EXPECT_EQ(asPool.resize(3, ""), 3);
  EXPECT_EQ(pool.workerCount(), 3);
  EXPECT_EQ(WorkerNames(pool), std::vector<std::string>(3, "lvai_threadpool"));
  const std::vector<std::thread::id> started = WorkerThreads(pool);
  EXPECT_EQ(asPool.resize(3, "FaceT"), 3);
  EXPECT_EQ(WorkerThreads(pool), started);
  EXPECT_EQ(asPool.resize(2, "FaceT_Async"), 2);
  // Here the names count from 0, as no index stands for the caller.
  EXPECT_EQ(WorkerNames(pool), (std::vector<std::string>{"FaceT_Async_0", "FaceT_Async_1"}));
  // Unlike ThreadPool, this pool does act on sizes below 2: 1 leaves one worker, and a negative
  // size leaves none and returns 0.
  EXPECT_EQ(asPool.resize(1, ""), 1);
  EXPECT_EQ(pool.workerCount(), 1);
  EXPECT_EQ(asPool.resize(-1, ""), 0);
  EXPECT_EQ(pool.workerCount(), 0);
}

TEST(FaceThreadPool, PostedTasksRunInOrderAndADestroyedPoolRunsItsQueuesFirst) {
  // These outlive the pool, because queued tasks still use them while its destructor runs.
  std::mutex mutex;
  std::vector<int> order;
  std::atomic<int> ran{0};
  {
    ThreadPool pool;
    ASSERT_EQ(pool.resize(3, "Drain"), 3);
    std::atomic<bool> release{false};
    // The first task holds the worker, so the rest are still queued when the pool goes.
    pool.worker(0).post([&] {
      while (!release.load()) std::this_thread::yield();
    });
    for (int i = 0; i < 50; ++i) {
      pool.worker(0).post([&, i] {
        std::lock_guard<std::mutex> lock(mutex);
        order.push_back(i);
      });
      pool.worker(1).post([&] { ++ran; });
    }
    // Released just before the block ends, so the destructor most likely meets a long queue on
    // worker 0.
    release.store(true);
  }
  std::vector<int> expected(50);
  for (int i = 0; i < 50; ++i) expected[static_cast<std::size_t>(i)] = i;
  EXPECT_EQ(order, expected);
  EXPECT_EQ(ran.load(), 50);
}

TEST(FaceParallelFor, EveryIndexRunsOnceInContiguousRunsOverWorkersAndCaller) {
  ThreadPool pool;
  ASSERT_EQ(pool.resize(9, "FaceD_Sync"), 9);  // eight workers and the caller
  constexpr int32_t kCount = 1000000;
  std::vector<std::atomic<uint8_t>> calls(kCount);
  // Plain elements are enough, since each index is meant to run on one thread and distinct
  // elements can be written concurrently.
  std::vector<std::thread::id> runner(kCount);
  LVAI::parallelFor(
      &pool,
      [&](int32_t i) {
        calls[static_cast<std::size_t>(i)].fetch_add(1, std::memory_order_relaxed);
        runner[static_cast<std::size_t>(i)] = std::this_thread::get_id();
      },
      kCount);
  // A single search replaces a million expectations and still reports the first bad index.
  const auto wrong = std::find_if(calls.begin(), calls.end(),
                                  [](const std::atomic<uint8_t>& c) { return c.load() != 1; });
  EXPECT_EQ(wrong, calls.end()) << "index " << (wrong - calls.begin());
  // Nine runs, one a thread, each in one piece; run 0 on the calling thread.
  std::set<std::thread::id> threads(runner.begin(), runner.end());
  EXPECT_EQ(threads.size(), 9u);
  int changes = 0;
  for (std::size_t i = 1; i < runner.size(); ++i) changes += runner[i] != runner[i - 1];
  // Nine threads with eight changes between neighbours leave exactly one unbroken run for each
  // thread; an interleaved split would give more changes.
  EXPECT_EQ(changes, 8);
  EXPECT_EQ(runner.front(), std::this_thread::get_id());
  // Run k goes to worker k - 1, so the last of the nine runs belongs to worker 7.
  EXPECT_EQ(runner.back(), pool.worker(7).m_thread.get_id());
}

// Gaps around the workers' brief spin after a task: a burst finds each worker busy,
// spinning, dropping off to sleep or asleep, and none of them may miss its run.
TEST(FaceParallelFor, BurstsWithIdleGapsRunEveryIndexOnce) {
  using namespace std::chrono_literals;
  WorkerOnlyThreadPool pool;
  ASSERT_EQ(pool.resize(8, "burst"), 8);
  const std::vector<std::chrono::microseconds> gaps = {0us, 5us, 40us, 60us, 300us};
  ASSERT_FALSE(gaps.empty());
  constexpr int32_t kCount = 24;
  std::vector<std::atomic<int>> calls(kCount);
  for (int burst = 0; burst < 1500; ++burst) {
    for (auto& c : calls) c.store(0, std::memory_order_relaxed);
    // Cycles through 2 to 24 indices: burst 0 gives 2, burst 22 gives 24, burst 23 gives 2 again.
    // The 23 sizes and five gaps share no factor, so every pairing comes up within 115 bursts.
    const int32_t n = 2 + burst % (kCount - 1);
    LVAI::parallelFor(&pool, [&](int32_t i) { ++calls[static_cast<std::size_t>(i)]; }, n);
    // Checks all 24 slots, so an index at or beyond n that ran by mistake is caught as well.
    for (int32_t i = 0; i < kCount; ++i)
      ASSERT_EQ(calls[static_cast<std::size_t>(i)].load(), i < n ? 1 : 0)
          << "burst " << burst << " of " << n << " indices, index " << i;
    const auto gap = gaps[static_cast<std::size_t>(burst) % gaps.size()];
    if (gap.count() > 0) std::this_thread::sleep_for(gap);
  }
}

TEST(FaceParallelFor, FewIndicesALimitOfOneOrNoPoolRunInOrderOnTheCaller) {
  ThreadPool pool;
  ASSERT_EQ(pool.resize(4, "FaceD_Sync"), 4);
  struct Case {
    ThreadPool* pool;
    int32_t n;
    int32_t limit;
  };
  // A limit of 0 means no limit, so the first three cases stay on the caller because of n alone;
  // the fourth does so by its limit and the last by having no pool.
  const std::vector<Case> cases = {
      {&pool, 1, 0}, {&pool, 0, 0}, {&pool, -4, 0}, {&pool, 7, 1}, {nullptr, 7, 0},
  };
  ASSERT_FALSE(cases.empty());
  for (const Case& c : cases) {
    SCOPED_TRACE(::testing::Message() << "n " << c.n << " limit " << c.limit
                                      << (c.pool == nullptr ? " no pool" : ""));
    std::vector<int32_t> order;
    std::set<std::thread::id> threads;
    LVAI::parallelFor(
        c.pool,
        [&](int32_t i) {
          order.push_back(i);  // unguarded: any other thread would show under the sanitizer
          threads.insert(std::this_thread::get_id());
        },
        c.n, c.limit);
    std::vector<int32_t> expected;
    for (int32_t i = 0; i < c.n; ++i) expected.push_back(i);
    EXPECT_EQ(order, expected);
    // With n of 0 or below nothing runs, and the set of threads stays empty.
    if (c.n > 0) {
      EXPECT_EQ(threads, std::set<std::thread::id>{std::this_thread::get_id()});
    }
  }
}

TEST(FaceParallelFor, ALimitCapsTheThreadsAndFewIndicesUseFewThreads) {
  ThreadPool pool;
  ASSERT_EQ(pool.resize(6, "FaceD_Sync"), 6);
  struct Case {
    int32_t n;
    int32_t limit;
    std::size_t threads;
  };
  // The expected count is the smallest of n, the pool's 6 threads and the limit when it is above
  // 0: 100 indices with limit 50 use 6, and 2 indices use 2.
  const std::vector<Case> cases = {{100, 3, 3}, {100, 0, 6}, {100, 50, 6}, {2, 0, 2}, {4, 0, 4}};
  ASSERT_FALSE(cases.empty());
  for (const Case& c : cases) {
    SCOPED_TRACE(::testing::Message() << "n " << c.n << " limit " << c.limit);
    std::mutex mutex;
    std::multiset<int32_t> seen;
    std::set<std::thread::id> threads;
    LVAI::parallelFor(
        &pool,
        [&](int32_t i) {
          std::lock_guard<std::mutex> lock(mutex);
          seen.insert(i);
          threads.insert(std::this_thread::get_id());
        },
        c.n, c.limit);
    EXPECT_EQ(seen.size(), static_cast<std::size_t>(c.n));
    // The multiset counts every call and the set drops repeats; both having n entries means no
    // index ran twice.
    EXPECT_EQ(std::set<int32_t>(seen.begin(), seen.end()).size(), static_cast<std::size_t>(c.n));
    EXPECT_EQ(threads.size(), c.threads);
  }
}

TEST(FaceParallelFor, AThrowingTaskLeavesThePoolWorking) {
  lvtest::LogCapture log;
  ThreadPool pool;
  ASSERT_EQ(pool.resize(4, "FaceD_Sync"), 4);
  // Index 3 is worker 2's (runs of one index each); it throws there.
  std::atomic<int> ran{0};
  LVAI::parallelFor(
      &pool,
      [&](int32_t i) {
        if (i == 3) throw std::runtime_error("lost face");
        ++ran;
      },
      4);
  EXPECT_EQ(ran.load(), 3);
  // parallelFor returned normally although a worker's task threw; the pool holds the exception
  // until it is taken.
  std::exception_ptr kept = pool.TakeException();
  ASSERT_TRUE(kept);
  EXPECT_THROW(std::rethrow_exception(kept), std::runtime_error);
  EXPECT_TRUE(log.Contains("task failed: lost face"));

  // Every worker still takes work.
  std::vector<std::atomic<int>> calls(64);
  LVAI::parallelFor(&pool, [&](int32_t i) { ++calls[static_cast<std::size_t>(i)]; }, 64);
  for (const std::atomic<int>& c : calls) EXPECT_EQ(c.load(), 1);

  // On the calling thread the exception comes out, once the workers' runs are done.
  std::atomic<int> finished{0};
  EXPECT_THROW(LVAI::parallelFor(
                   &pool,
                   [&](int32_t i) {
                     if (i == 0) throw std::invalid_argument("caller's run");
                     // The delay keeps the workers busy while the caller's run throws. A count of
                     // 3 afterwards shows that parallelFor waited for them before letting the
                     // exception out.
                     std::this_thread::sleep_for(std::chrono::milliseconds(20));
                     ++finished;
                   },
                   4),
               std::invalid_argument);
  EXPECT_EQ(finished.load(), 3);
  // Taking the first exception cleared it, and one thrown on the caller is not stored in the pool.
  EXPECT_FALSE(pool.TakeException());
}

TEST(FaceThreadPool, PowerSaveMinusOnePostsNothing) {
  ThreadPool pool;
  ASSERT_EQ(pool.resize(3, "Power"), 3);
  EXPECT_EQ(pool.setCpuPowerSave(-1), 0);
  for (int k = 0; k < pool.workerCount(); ++k) {
    // The worker's own thread uses the queue too, so its mutex is held while looking.
    std::lock_guard<std::mutex> lock(pool.worker(k).m_mutex);
    EXPECT_TRUE(pool.worker(k).m_queue.empty());
  }
}

}  // namespace
