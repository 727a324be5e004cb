#include <atomic>
#include <chrono>
#include <condition_variable>
#include <exception>
#include <memory>
#include <mutex>
#include <vector>

#include "face/thread/ThreadPool.h"

namespace LVAI {

namespace {

// Counts the runs still out. Shared with the posted runs, so the last of them may still be
// signalling while the loop has already returned.
struct RunLatch {
  std::mutex mutex;
  std::condition_variable done;
  std::atomic<int> pending{0};

  void CountDown() {
    if (pending.fetch_sub(1, std::memory_order_acq_rel) != 1) return;
    // Under the mutex: a waiter that saw runs out is either not waiting yet (and will see
    // none) or waiting already (and gets the signal).
    std::lock_guard<std::mutex> lock(mutex);
    done.notify_all();
  }
  void Wait() {
    auto finished = [this] { return pending.load(std::memory_order_acquire) == 0; };
    // Short runs end within microseconds: look for that before paying for a sleep and a
    // wake-up. Bounded, so a long run leaves the caller asleep rather than spinning.
    if (LVCore::SpinBriefly(finished, std::chrono::microseconds(50))) return;
    std::unique_lock<std::mutex> lock(mutex);
    done.wait(lock, finished);
  }
};

// Held by a posted run: counts the run down when the run is gone, however it ended, and
// also when its worker dropped it unrun.
struct CountDownOnExit {
  explicit CountDownOnExit(std::shared_ptr<RunLatch> latch) : m_latch(std::move(latch)) {
    m_latch->pending.fetch_add(1, std::memory_order_relaxed);
  }
  ~CountDownOnExit() { m_latch->CountDown(); }
  std::shared_ptr<RunLatch> m_latch;
};

void RunIndices(const std::function<void(int32_t)>& task, int32_t first, int32_t last) {
  for (int32_t i = first; i < last; ++i) task(i);
}

// A worker whose thread has ended would never run what is posted to it.
bool Accepts(LVCore::PoolWorker& worker) {
  std::lock_guard<std::mutex> lock(worker.m_mutex);
  return !worker.m_bEnded;
}

}  // namespace

void parallelFor(ThreadPool* pool, const std::function<void(int32_t)>& task, int32_t n,
                 int32_t limit) {
  if (n <= 0) return;
  int32_t threads = pool != nullptr ? pool->workerCount() + 1 : 1;
  if (limit > 0 && limit < threads) threads = limit;
  if (n < threads) threads = n;
  if (n < 2 || threads < 2) {
    RunIndices(task, 0, n);
    return;
  }
  // Run r covers [r * n / threads, (r + 1) * n / threads); run 0 is the caller's and run r
  // goes to worker r - 1.
  auto bound = [n, threads](int32_t r) {
    return static_cast<int32_t>(static_cast<int64_t>(r) * n / threads);
  };
  auto latch = std::make_shared<RunLatch>();
  std::exception_ptr error;
  try {
    std::vector<int32_t> ownRuns = {0};
    for (int32_t r = 1; r < threads; ++r) {
      ThreadPoolWorker& worker = pool->worker(r - 1);
      if (!Accepts(worker)) {
        ownRuns.push_back(r);
        continue;
      }
      auto countDown = std::make_shared<CountDownOnExit>(latch);
      const int32_t first = bound(r);
      const int32_t last = bound(r + 1);
      worker.post([countDown = std::move(countDown), &task, first, last] {
        RunIndices(task, first, last);
      });
    }
    for (const int32_t r : ownRuns) RunIndices(task, bound(r), bound(r + 1));
  } catch (...) {
    error = std::current_exception();
  }
  // The posted runs refer to the task, so they finish before the loop returns or throws.
  latch->Wait();
  if (error) std::rethrow_exception(error);
}

}  // namespace LVAI
