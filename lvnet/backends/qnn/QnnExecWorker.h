#pragma once
// One thread that runs a session's asynchronous executions one at a time. It is started by
// the first job and kept across jobs, so that every execution after the first runs on a
// thread the runtime has already warmed; stop (or destruction) waits for the job in hand
// and joins it. Posting and waiting belong to one caller thread.

#include <condition_variable>
#include <functional>
#include <mutex>
#include <new>
#include <thread>
#include <utility>

namespace LVNet {

class QnnExecWorker {
 public:
  QnnExecWorker() = default;
  ~QnnExecWorker();
  QnnExecWorker(const QnnExecWorker&) = delete;
  QnnExecWorker& operator=(const QnnExecWorker&) = delete;

  // Hands job to the worker, waiting first for one still outstanding; false, with the job
  // not run, when no thread can be started or the job cannot be stored.
  template <typename Job>
  bool post(Job&& job) {
    try {
      return start(std::function<void()>(std::forward<Job>(job)));
    } catch (const std::bad_alloc&) {
      return false;
    }
  }
  // Returns once the posted job has finished; at once when none is outstanding.
  void wait();
  // A job was posted and has not been waited for (it may have finished).
  bool pending() const { return m_bOutstanding; }
  // Waits, then ends the thread and joins it; a later post starts a new one.
  void stop();

 private:
  bool start(std::function<void()> job);
  void loop();

  std::mutex m_mutex;
  std::condition_variable m_wake;
  std::condition_variable m_done;
  std::function<void()> m_job;
  bool m_bBusy = false;  // a job handed over and not finished; under the mutex
  bool m_bStop = false;  // under the mutex
  bool m_bOutstanding = false;  // the caller's own record
  std::thread m_thread;
};

}  // namespace LVNet
