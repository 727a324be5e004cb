/*
 * Checks how ParallelFor splits an index range over a pool's workers, that it returns before the
 * calls have run, and that it runs them on the caller when there are no workers. A last test calls
 * an IndexBoundTask through a copied std::function. ParallelFor does not wait, so the threaded
 * tests drain the pool before they read results or let captured locals go.
 */
#include "face/thread/AsyncParallelFor.h"

#include <gtest/gtest.h>

#include <algorithm>
#include <atomic>
#include <future>
#include <map>
#include <mutex>
#include <thread>
#include <vector>

#include "support/LogCapture.h"

namespace {

// Waits for the workers one after another, which is enough because the tests post nothing more
// while they wait.
void WaitForWorkers(LVAI::ThreadPool& pool) {
  for (int k = 0; k < pool.workerCount(); ++k) pool.worker(k).WaitIdle();
}

TEST(AsyncParallelFor, EachWorkerTakesItsShareOfConsecutiveIndicesTheFirstOnesOneMore) {
  struct Case {
    int32_t count;
    int32_t threads;  // workers + the caller
    int32_t limit;
    std::vector<int32_t> shares;  // per worker, in index order
  };
  // A limit of 0 or less, or one above the worker count, leaves all workers in use; {7, 4, 2} caps
  // three workers at two, so 7 splits into 4 and 3. With fewer indices than workers no share is
  // empty.
  const std::vector<Case> cases = {
      {7, 4, 0, {3, 2, 2}}, {6, 4, 0, {2, 2, 2}}, {7, 4, 2, {4, 3}}, {2, 4, 0, {1, 1}},
      {5, 3, 9, {3, 2}},    {1, 3, 0, {1}},       {5, 4, -1, {2, 2, 1}}};
  ASSERT_FALSE(cases.empty());
  for (const Case& c : cases) {
    LVAI::ThreadPool pool;
    pool.resize(c.threads, "apf");
    ASSERT_EQ(pool.workerCount(), c.threads - 1);
    std::mutex mutex;
    std::map<int32_t, std::thread::id> where;
    LVAI::ParallelFor(&pool, [&](int32_t i) {
      std::lock_guard<std::mutex> hold(mutex);
      EXPECT_EQ(where.count(i), 0u) << i;
      where[i] = std::this_thread::get_id();
    }, c.count, c.limit);
    WaitForWorkers(pool);
    ASSERT_EQ(static_cast<int32_t>(where.size()), c.count) << c.count << " " << c.limit;
    // Runs of one thread, in index order, with the expected lengths.
    std::vector<int32_t> runs;
    // One entry per run, so a worker that got two separate blocks shows up as a duplicate after
    // the sort.
    std::vector<std::thread::id> owners;
    for (int32_t i = 0; i < c.count; ++i) {
      ASSERT_EQ(where.count(i), 1u) << i;
      EXPECT_NE(where[i], std::this_thread::get_id()) << i;
      if (i > 0 && where[i] == where[i - 1]) {
        ++runs.back();
      } else {
        runs.push_back(1);
        owners.push_back(where[i]);
      }
    }
    EXPECT_EQ(runs, c.shares) << c.count << " " << c.threads << " " << c.limit;
    std::sort(owners.begin(), owners.end());
    EXPECT_EQ(std::unique(owners.begin(), owners.end()), owners.end());
  }
}

TEST(AsyncParallelFor, ReturnsBeforeTheCallsHaveRun) {
  LVAI::ThreadPool pool;
  pool.resize(3, "apf");
  std::promise<void> release;
  std::shared_future<void> gate = release.get_future().share();
  std::atomic<int> done{0};
  // The calls block on the gate, so a ParallelFor that waited for them would hang here instead of
  // returning.
  LVAI::ParallelFor(&pool, [gate, &done](int32_t) {
    gate.wait();
    ++done;
  }, 4, 0);
  EXPECT_EQ(done.load(), 0);
  release.set_value();
  WaitForWorkers(pool);
  EXPECT_EQ(done.load(), 4);
}

TEST(AsyncParallelFor, WithoutWorkersEveryCallRunsInOrderOnTheCaller) {
  LVAI::ThreadPool empty;
  // A null pool and one that was never resized must take the same fallback.
  for (LVAI::ThreadPool* pool : {static_cast<LVAI::ThreadPool*>(nullptr), &empty}) {
    lvtest::LogCapture log;
    std::vector<int32_t> order;
    const std::thread::id caller = std::this_thread::get_id();
    LVAI::ParallelFor(pool, [&](int32_t i) {
      EXPECT_EQ(std::this_thread::get_id(), caller);
      order.push_back(i);
    }, 3, 2);
    EXPECT_EQ(order, (std::vector<int32_t>{0, 1, 2}));
    EXPECT_TRUE(log.Contains("Fallback to sync : async failed with zero workers."));
  }
  std::vector<int32_t> none;
  LVAI::ParallelFor(nullptr, [&](int32_t i) { none.push_back(i); }, 0, 0);
  EXPECT_TRUE(none.empty());
}

TEST(IndexBoundTask, CallsItsCallbackWithItsIndex) {
  int32_t seen = -1;
  const std::function<void()> task = LVAI::IndexBoundTask{[&seen](int32_t i) { seen = i; }, 42};
  const std::function<void()> copy = task;
  copy();
  EXPECT_EQ(seen, 42);
}

}  // namespace
