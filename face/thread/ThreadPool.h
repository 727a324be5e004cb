#pragma once
// The face-analysis thread pool: named workers, each with its own first-in, first-out
// queue. The pool does not split work itself; parallelFor spreads a loop over its workers
// and the calling thread. A task that throws is dropped and its worker goes on, keeping the
// first such exception for the owner (TakeException).

#include <cstdint>
#include <functional>
#include <string>

#include "core/WorkerPool.h"

namespace LVAI {

// One worker thread, named "<prefix>_<index>" or "lvai_threadpool" without a prefix.
class ThreadPoolWorker : public LVCore::PoolWorker {
 public:
  ThreadPoolWorker(int32_t index, const std::string& namePrefix);

  // Appends the task to this worker's queue; tasks of one worker run in posting order.
  void post(std::function<void()> task);
};

// The calling thread counts as one of the threads: resize(n) starts workers 1 .. n - 1.
class ThreadPool : public LVCore::WorkerPoolBase {
 public:
  ThreadPool();
  ~ThreadPool() override;

  // Negative counts as 0. A request below 2, or equal to the current count, changes nothing
  // and returns the request; otherwise the workers are drained and replaced, and the count
  // of threads (workers + 1; fewer when a thread cannot be started) is returned.
  virtual int resize(int threads, const std::string& namePrefix);
  // Unless `mode` is -1, posts setCpuPowerSave(mode) to every worker. Returns 0 at once;
  // the calling thread keeps its affinity.
  virtual int setCpuPowerSave(int mode);

  int threadCount() const { return m_nThreadCount; }
  int workerCount() const { return static_cast<int>(m_vecWorkers.size()); }
  // The k-th worker, 0 <= k < workerCount().
  ThreadPoolWorker& worker(int k);

  int32_t SetThreadCount(int32_t count, const std::string& namePrefix) override;
  int32_t SetCpuPowersave(int32_t mode) override;

  // The per-face loop of the detectors: parallelFor over `pool`, with the same rules.
  static void RunParallel(ThreadPool* pool, const std::function<void(int32_t)>& task,
                          int32_t count, int32_t limit = 0);

 protected:
  std::unique_ptr<LVCore::PoolWorker> NewWorker(int32_t id,
                                                const std::string& namePrefix) override;
};

// Every thread is a worker: resize(n) starts workers 0 .. n - 1 and the count is n.
class WorkerOnlyThreadPool : public ThreadPool {
 public:
  // Negative counts as 0; a request equal to the current count changes nothing. Returns
  // the number of workers.
  int resize(int threads, const std::string& namePrefix) override;
};

// Calls task(i) once for every i in 0 .. n - 1, in contiguous runs over the pool's workers
// and the calling thread (at most `limit` threads, 0 for no limit), and returns when every
// call has finished. Without a pool, with n < 2 or with a limit of 1 the calls run in order
// on the calling thread. A run of a worker whose task throws stops there (the worker keeps
// the exception); an exception on the calling thread is rethrown once the workers are done.
void parallelFor(ThreadPool* pool, const std::function<void(int32_t)>& task, int32_t n,
                 int32_t limit = 0);

inline void ThreadPool::RunParallel(ThreadPool* pool, const std::function<void(int32_t)>& task,
                                    int32_t count, int32_t limit) {
  parallelFor(pool, task, count, limit);
}

// Names the calling thread; a name longer than 15 characters keeps its last 15.
void setThreadName(const std::string& name);

// Restricts the calling thread to the CPU clusters (grouped by maximum frequency, 0 the
// slowest) that a mode selects: 0 all, 1 the slowest, 3 the second-slowest, any other
// every cluster but the slowest. 0, or -1 when the processor has a single cluster (told
// once on standard error) or the kernel refuses ("syscall error %d").
int setCpuPowerSave(int mode);
// Bit i selects cluster i (low 8 bits); no existing cluster selected means the fastest.
int setCpuClusterMask(int mask);

}  // namespace LVAI
