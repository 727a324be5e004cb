#include "render/fusion/QueueRunner.h"

#include <sched.h>

#include "core/AsyncUtils.h"

namespace Lucernova {

QueueRunner::QueueRunner(std::string threadName) : m_strThreadName(std::move(threadName)) {}

QueueRunner::~QueueRunner() { Stop(); }

void QueueRunner::Start() {
  if (m_pThread) return;
  {
    std::lock_guard<std::mutex> lock(m_mutex);
    m_bEnded = false;
  }
  std::promise<void> started;
  std::future<void> ready = started.get_future();
  // Named before Start returns, so that the name is there for whoever looks at once.
  m_pThread = std::make_unique<std::thread>([this, started = std::move(started)]() mutable {
    LVCore::SetCurrentThreadName(m_strThreadName);
    started.set_value();
    Loop();
  });
  ready.wait();
}

bool QueueRunner::Post(Task task) {
  {
    std::lock_guard<std::mutex> lock(m_mutex);
    if (m_bEnded) return false;
    m_queue.push_back(std::move(task));
  }
  m_cond.notify_one();
  return true;
}

void QueueRunner::Stop() {
  if (m_bStop.load() || !m_pThread) return;
  {
    std::lock_guard<std::mutex> lock(m_mutex);
    m_bStop.store(true);
  }
  m_cond.notify_all();
  if (m_pThread->joinable()) m_pThread->join();
  m_pThread.reset();
  // Never run; destroyed here, outside the lock, so that their waiters hear of the end.
  std::deque<Task> left;
  {
    std::lock_guard<std::mutex> lock(m_mutex);
    left.swap(m_queue);
  }
}

std::exception_ptr QueueRunner::GetException() const {
  std::lock_guard<std::mutex> lock(m_mutex);
  return m_pException;
}

bool QueueRunner::HasEnded() const {
  std::lock_guard<std::mutex> lock(m_mutex);
  return m_bEnded;
}

std::thread::native_handle_type QueueRunner::NativeHandle() {
  return m_pThread ? m_pThread->native_handle() : std::thread::native_handle_type{};
}

void QueueRunner::Loop() {
  try {
    for (;;) {
      Task task;
      {
        std::unique_lock<std::mutex> lock(m_mutex);
        m_cond.wait(lock, [this] { return m_bStop.load() || !m_queue.empty(); });
        if (m_bStop.load()) break;
        task = std::move(m_queue.front());
        m_queue.pop_front();
      }
      task();
      task = nullptr;
      sched_yield();
    }
  } catch (...) {
    EndLoop(std::current_exception());
    return;
  }
  EndLoop(nullptr);
}

void QueueRunner::EndLoop(std::exception_ptr error) {
  std::deque<Task> left;
  {
    std::lock_guard<std::mutex> lock(m_mutex);
    if (error) m_pException = error;
    m_bEnded = true;
    // After an exception nothing will run them; their waiters are told at once. After Stop
    // the stopping thread destroys them.
    if (error) left.swap(m_queue);
  }
}

void DispatchToPool(ThreadPool& pool, std::function<void()> job) {
  Dispatch(
      pool, [job = std::move(job)](int) { job(); }, 1, 0);
}

void WaitForPool(ThreadPool& pool) {
  for (const auto& worker : pool.m_vecWorkers) worker->WaitIdle();
}

}  // namespace Lucernova
