#pragma once
// A small pool of named worker threads, each with its own first-in, first-out task queue.
// The pool does not balance load: its users pick the worker for each task, post to it and
// wait for it, worker by worker.

#include <sched.h>

#include <atomic>
#include <chrono>
#include <condition_variable>
#include <cstdint>
#include <deque>
#include <exception>
#include <functional>
#include <memory>
#include <mutex>
#include <string>
#include <thread>
#include <vector>

namespace LVCore {

// Lets the core breathe inside a spin loop (and lets its sibling hyper-thread run).
inline void CpuRelax() {
#if defined(__x86_64__) || defined(__i386__)
  __builtin_ia32_pause();
#elif defined(__aarch64__) || defined(__arm__)
  asm volatile("yield" ::: "memory");
#endif
}

// Polls `ready` for at most `budget`, relaxing the core between polls and yielding it now
// and then; true once it holds. Bridges the short gaps of a burst of tasks without a sleep
// and a wake-up (tens of microseconds each). The yield matters when threads outnumber the
// cores: a spinner sharing a core with the thread it waits for would otherwise hold it for
// its whole budget. The budget keeps the spin bounded: after the burst the thread goes to
// sleep, so an idle pool burns no battery.
template <class Ready>
bool SpinBriefly(Ready&& ready, std::chrono::microseconds budget) {
  const auto until = std::chrono::steady_clock::now() + budget;
  for (;;) {
    for (int i = 0; i < 64; ++i) {
      if (ready()) return true;
      CpuRelax();
    }
    if (std::chrono::steady_clock::now() >= until) return ready();
    sched_yield();
  }
}

// One worker thread named "<prefix>_<id>", or `unnamed` ("lv_threadpool" unless given)
// without a prefix (a name longer than 15 characters keeps its last 15). Tasks run one at a time, in posting order,
// outside the mutex. A task that throws is dropped and the worker goes on; the first such
// exception is kept for the owner.
class PoolWorker {
 public:
  using Task = std::function<void()>;

  // Returns once the thread runs under its name (or has ended).
  PoolWorker(int32_t id, const std::string& namePrefix,
             const std::string& unnamed = "lv_threadpool");
  // Waits until every task posted before has run, then ends the thread.
  ~PoolWorker();
  PoolWorker(const PoolWorker&) = delete;
  PoolWorker& operator=(const PoolWorker&) = delete;

  // Callable from any thread; never waits for a running task. An empty task fails when
  // its turn comes, as a throwing task does.
  void Post(Task task);
  // Returns once every task posted so far has run (or the thread has ended). Any number of
  // threads may wait at once.
  void WaitIdle();
  // The kept exception, cleared; empty when no task threw since the last call.
  std::exception_ptr TakeException();

  // Waiters lock m_mutex and wait on m_signal until m_queue is empty or m_bEnded is set;
  // m_signal is notified to all whenever the queue runs empty and when the thread ends.
  std::thread m_thread;
  std::mutex m_mutex;
  std::condition_variable m_signal;
  std::deque<Task> m_queue;  // the running task stays at the front until it returns
  uint8_t m_bRunning = 1;    // cleared by the destructor
  std::exception_ptr m_pException;
  int32_t m_nId;
  std::string m_strNamePrefix;
  std::string m_strUnnamed;
  bool m_bEnded = false;  // the thread has left its loop; nothing posted will run any more
  bool m_bNamed = false;  // the thread carries its name
  bool m_bAsleep = false;  // under m_mutex: the thread waits on m_signal for a task
  // Set with every post and by the destructor, cleared by the thread when it finds nothing
  // to do: lets it spin for the next task of a burst without taking the mutex.
  std::atomic<bool> m_bWoken{false};

 private:
  void Run();
};

class WorkerPoolBase {
 public:
  WorkerPoolBase() = default;
  // Destroys the workers from the last to the first, each after its queue has run.
  virtual ~WorkerPoolBase();
  WorkerPoolBase(const WorkerPoolBase&) = delete;
  WorkerPoolBase& operator=(const WorkerPoolBase&) = delete;

  // Counts the calling thread as one of `count` threads: below 2 (negative counts as 0),
  // or equal to the current count, changes nothing and returns the count; otherwise the
  // workers are replaced by workers 1 .. count - 1 and the count of them plus one returned.
  virtual int32_t SetThreadCount(int32_t count, const std::string& namePrefix);
  // Unless `mode` is -1, posts to every worker a task applying set_cpu_powersave(mode) to
  // that worker's thread. Returns 0 without waiting.
  virtual int32_t SetCpuPowersave(int32_t mode);

  // The first kept exception of the workers in list order, cleared; empty when none threw.
  std::exception_ptr TakeException();

  // Open to the pool's users, who read the count and post to the workers directly.
  int32_t m_nThreadCount = 0;
  std::vector<std::unique_ptr<PoolWorker>> m_vecWorkers;

 protected:
  void DestroyWorkers();
  // Appends workers with ids first .. last - 1; stops at the first that cannot be started.
  void CreateWorkers(int32_t first, int32_t last, const std::string& namePrefix);
  // Starts one worker; pools whose workers carry more than PoolWorker override it.
  virtual std::unique_ptr<PoolWorker> NewWorker(int32_t id, const std::string& namePrefix);
};

class WorkerPool : public WorkerPoolBase {
 public:
  // Replaces the workers by workers 0 .. count - 1 (negative counts as 0) unless the count
  // is unchanged, which keeps the existing workers and their names. Returns the number of
  // workers, fewer than asked when a thread cannot be started.
  int32_t SetThreadCount(int32_t count, const std::string& namePrefix) override;
};

}  // namespace LVCore
