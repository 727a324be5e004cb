#pragma once
// One thread that runs posted callables one at a time, in posting order, and the ways the
// asynchronous fusion preview hands work to it and to its pool and waits for that work.

#include <atomic>
#include <condition_variable>
#include <deque>
#include <exception>
#include <functional>
#include <future>
#include <memory>
#include <mutex>
#include <stdexcept>
#include <string>
#include <thread>
#include <type_traits>
#include <utility>

#include "render/common/RendererShared.h"

namespace Lucernova {

// What a waiter gets when the runner can no longer run its callable and kept no exception.
class QueueRunnerStopped : public std::runtime_error {
 public:
  QueueRunnerStopped() : std::runtime_error("queue runner thread has ended") {}
};

class QueueRunner {
 public:
  using Task = std::function<void()>;

  // The name the thread gives itself (its last 15 characters when longer).
  explicit QueueRunner(std::string threadName = "LVPRPFAsyncQR");
  // Stops the thread; callables still queued are destroyed without running.
  ~QueueRunner();
  QueueRunner(const QueueRunner&) = delete;
  QueueRunner& operator=(const QueueRunner&) = delete;

  // Starts the thread unless it exists; returns once it has started and named itself.
  void Start();
  // Queues the callable. False, with nothing queued, once the thread has ended (stopped or
  // ended by an exception) or before Start.
  bool Post(Task task);
  // Wakes the thread and joins it; queued callables are not run. Nothing when already
  // stopped or never started.
  void Stop();

  // The exception that ended the thread; empty otherwise.
  std::exception_ptr GetException() const;
  // Whether the loop has ended (or never started).
  bool HasEnded() const;
  // Whether Stop has been asked for.
  bool IsStopping() const { return m_bStop.load(); }
  std::thread::native_handle_type NativeHandle();

 private:
  void Loop();
  // Fails every waiter of the callables still queued when the loop ends.
  void EndLoop(std::exception_ptr error);

  std::unique_ptr<std::thread> m_pThread;
  std::exception_ptr m_pException;
  std::atomic<bool> m_bStop{false};
  mutable std::mutex m_mutex;
  std::condition_variable m_cond;
  std::deque<Task> m_queue;
  std::string m_strThreadName;
  bool m_bEnded = true;  // under m_mutex: no loop is running to take what is posted
};

// Posts `work` to the runner with a one-shot promise and gives its future: the work's result,
// or its exception. When the runner's thread has ended, or ends before the callable ran, the
// future holds the runner's kept exception (QueueRunnerStopped when it kept none), so that no
// waiter waits forever.
template <typename Work>
auto PostForResult(QueueRunner& runner, Work work) -> std::future<decltype(work())> {
  using Result = decltype(work());
  // Fulfils the promise with the runner's failure when the callable goes without having run.
  struct Pending {
    std::promise<Result> promise;
    QueueRunner* runner = nullptr;
    bool done = false;
    ~Pending() {
      if (done) return;
      std::exception_ptr error = runner->GetException();
      if (!error) error = std::make_exception_ptr(QueueRunnerStopped());
      promise.set_exception(error);
    }
  };
  auto pending = std::make_shared<Pending>();
  pending->runner = &runner;
  std::future<Result> future = pending->promise.get_future();
  runner.Post([pending, work = std::move(work)]() mutable {
    pending->done = true;
    try {
      if constexpr (std::is_void_v<Result>) {
        work();
        pending->promise.set_value();
      } else {
        pending->promise.set_value(work());
      }
    } catch (...) {
      pending->promise.set_exception(std::current_exception());
    }
  });
  return future;
}

// Runs `work` on the runner and waits for it: its result, or its exception rethrown (the
// runner's own when it can no longer run it).
template <typename Work>
auto RunAndWait(QueueRunner& runner, Work work) -> decltype(work()) {
  return PostForResult(runner, std::move(work)).get();
}

// Hands one job to the pool (Dispatch with one job and no worker limit); does not wait.
void DispatchToPool(ThreadPool& pool, std::function<void()> job);
// Returns once every worker of the pool has run all its queued jobs.
void WaitForPool(ThreadPool& pool);

}  // namespace Lucernova
