#include "lvnet/backends/qnn/QnnExecWorker.h"

#include <system_error>

namespace LVNet {

QnnExecWorker::~QnnExecWorker() { stop(); }

bool QnnExecWorker::start(std::function<void()> job) {
  wait();
  if (!m_thread.joinable()) {
    {
      std::lock_guard<std::mutex> lock(m_mutex);
      m_bStop = false;
    }
    try {
      m_thread = std::thread(&QnnExecWorker::loop, this);
    } catch (const std::system_error&) {
      return false;
    }
  }
  {
    std::lock_guard<std::mutex> lock(m_mutex);
    m_job = std::move(job);
    m_bBusy = true;
  }
  m_wake.notify_one();
  m_bOutstanding = true;
  return true;
}

void QnnExecWorker::wait() {
  if (!m_bOutstanding) return;
  std::unique_lock<std::mutex> lock(m_mutex);
  m_done.wait(lock, [this] { return !m_bBusy; });
  m_bOutstanding = false;
}

void QnnExecWorker::stop() {
  wait();
  if (!m_thread.joinable()) return;
  {
    std::lock_guard<std::mutex> lock(m_mutex);
    m_bStop = true;
  }
  m_wake.notify_one();
  m_thread.join();
}

void QnnExecWorker::loop() {
  std::unique_lock<std::mutex> lock(m_mutex);
  for (;;) {
    m_wake.wait(lock, [this] { return m_bStop || m_bBusy; });
    if (m_bBusy) {
      std::function<void()> job = std::move(m_job);
      m_job = nullptr;
      lock.unlock();
      job();
      job = nullptr;
      lock.lock();
      m_bBusy = false;
      m_done.notify_all();
      continue;
    }
    return;
  }
}

}  // namespace LVNet
