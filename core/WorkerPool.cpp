/*
 * Runs posted tasks on named threads, each with its own queue, so tasks given to one worker run in
 * the order posted. A task stays at the front of its queue until it has returned, which makes an
 * empty queue mean finished work for those who wait. An idle worker spins briefly, then sleeps on
 * the condition variable. Exceptions from tasks are logged and held until the pool's owner takes
 * them. Changing the thread count drains and joins the old workers before new ones start.
 */
#include "core/WorkerPool.h"

#include <utility>

#include "Lucernova/TimeUtils.h"
#include "config/log/Log.h"
#include "core/AsyncUtils.h"

namespace LVCore {
namespace {

// How long an idle worker keeps looking for the next task of a burst before it sleeps.
constexpr std::chrono::microseconds kIdleSpin{50};

// The text belongs to the exception object, so the caller must keep its exception_ptr while using
// the result.
const char* ExceptionText(const std::exception_ptr& error) {
  try {
    std::rethrow_exception(error);
  } catch (const std::exception& e) {
    return e.what();
  } catch (...) {
    return "unknown exception";
  }
}

}  // namespace

PoolWorker::PoolWorker(int32_t id, const std::string& namePrefix, const std::string& unnamed)
    : m_nId(id), m_strNamePrefix(namePrefix), m_strUnnamed(unnamed) {
  m_thread = std::thread(&PoolWorker::Run, this);
  std::unique_lock<std::mutex> lock(m_mutex);
  // Ending also satisfies the wait, or a failure while naming the thread would block the
  // constructor forever.
  m_signal.wait(lock, [this] { return m_bNamed || m_bEnded; });
}

PoolWorker::~PoolWorker() {
  if (!m_thread.joinable()) return;
  {
    std::unique_lock<std::mutex> lock(m_mutex);
    // Queued tasks are finished, not discarded, before the worker is told to stop.
    m_signal.wait(lock, [this] { return m_queue.empty() || m_bEnded; });
    m_bRunning = 0;
    // Ends a spin in progress, which watches this flag and not m_bRunning.
    m_bWoken.store(true, std::memory_order_release);
  }
  m_signal.notify_all();
  m_thread.join();
}

void PoolWorker::Post(Task task) {
  bool asleep = false;
  {
    std::lock_guard<std::mutex> lock(m_mutex);
    if (m_bEnded) {
      LV_LOGE(LV_TAG_SDK, "[%s][%d] worker %d has ended, task dropped", __FUNCTION__, __LINE__, m_nId);
      return;
    }
    m_queue.push_back(std::move(task));
    m_bWoken.store(true, std::memory_order_release);
    asleep = m_bAsleep;
  }
  // A worker still spinning after its last task sees the flag; only a sleeping one needs
  // the (costly) wake-up. To all: the worker and the threads waiting for an empty queue
  // share the signal.
  if (asleep) m_signal.notify_all();
}

void PoolWorker::WaitIdle() {
  std::unique_lock<std::mutex> lock(m_mutex);
  m_signal.wait(lock, [this] { return m_queue.empty() || m_bEnded; });
}

std::exception_ptr PoolWorker::TakeException() {
  std::lock_guard<std::mutex> lock(m_mutex);
  // The exchange clears the slot, so an exception is handed out once and a later one can be
  // stored.
  return std::exchange(m_pException, nullptr);
}

void PoolWorker::Run() {
  try {
    SetCurrentThreadName(m_strNamePrefix.empty() ? m_strUnnamed
                                                 : m_strNamePrefix + "_" + std::to_string(m_nId));
    {
      std::lock_guard<std::mutex> lock(m_mutex);
      m_bNamed = true;
    }
    m_signal.notify_all();
    for (;;) {
      Task* task = nullptr;
      {
        std::unique_lock<std::mutex> lock(m_mutex);
        if (m_queue.empty() && m_bRunning) {
          // Cleared under the mutex, so a post after this point sets it again.
          m_bWoken.store(false, std::memory_order_relaxed);
          lock.unlock();
          SpinBriefly([this] { return m_bWoken.load(std::memory_order_acquire); }, kIdleSpin);
          lock.lock();
          m_bAsleep = true;
          // The predicate is tested before sleeping. A post that arrived between the spin and the
          // relock saw m_bAsleep false and sent no signal, but its task is found here.
          m_signal.wait(lock, [this] { return !m_queue.empty() || !m_bRunning; });
          m_bAsleep = false;
        }
        if (!m_bRunning) break;
        task = &m_queue.front();  // deque references survive push_back
      }
      try {
        (*task)();
      } catch (...) {
        std::exception_ptr error = std::current_exception();
        LV_LOGE(LV_TAG_SDK, "[%s][%d] worker %d: task failed: %s", __FUNCTION__, __LINE__, m_nId,
                ExceptionText(error));
        std::lock_guard<std::mutex> lock(m_mutex);
        // The first exception is kept until taken and later ones are only logged; the worker goes
        // on with its next task.
        if (!m_pException) m_pException = std::move(error);
      }
      Task done;
      bool idle = false;
      {
        std::lock_guard<std::mutex> lock(m_mutex);
        done = std::move(m_queue.front());
        m_queue.pop_front();
        idle = m_queue.empty();
      }
      // Destroyed outside the mutex: what the task captured may post to this worker.
      done = nullptr;
      // Waiters only wait for an empty queue (or the end).
      if (idle) m_signal.notify_all();
    }
  } catch (...) {
    std::exception_ptr error = std::current_exception();
    LV_LOGE(LV_TAG_SDK, "[%s][%d] worker %d ended: %s", __FUNCTION__, __LINE__, m_nId,
            ExceptionText(error));
    std::lock_guard<std::mutex> lock(m_mutex);
    if (!m_pException) m_pException = std::move(error);
  }
  {
    std::lock_guard<std::mutex> lock(m_mutex);
    // Reached on a normal stop and after a failure alike; it frees waiters even if tasks remain
    // queued.
    m_bEnded = true;
  }
  m_signal.notify_all();
}

WorkerPoolBase::~WorkerPoolBase() { DestroyWorkers(); }

int32_t WorkerPoolBase::SetThreadCount(int32_t count, const std::string& namePrefix) {
  if (count < 0) count = 0;
  if (count < 2 || count == m_nThreadCount) return count;
  DestroyWorkers();
  CreateWorkers(1, count, namePrefix);
  // The calling thread counts as one: a count of 4 starts ids 1 to 3 and gives 4, or 3 if the last
  // could not start.
  m_nThreadCount = static_cast<int32_t>(m_vecWorkers.size()) + 1;
  return m_nThreadCount;
}

int32_t WorkerPoolBase::SetCpuPowersave(int32_t mode) {
  if (mode == -1) return 0;
  for (const auto& worker : m_vecWorkers) {
    worker->Post([mode] { Lucernova::set_cpu_powersave(mode); });
  }
  return 0;
}

std::exception_ptr WorkerPoolBase::TakeException() {
  for (const auto& worker : m_vecWorkers) {
    // Takes one exception per call, from the earliest worker holding one; the others stay for
    // later calls.
    if (std::exception_ptr error = worker->TakeException()) return error;
  }
  return nullptr;
}

void WorkerPoolBase::DestroyWorkers() {
  while (!m_vecWorkers.empty()) m_vecWorkers.pop_back();
}

void WorkerPoolBase::CreateWorkers(int32_t first, int32_t last, const std::string& namePrefix) {
  for (int32_t id = first; id < last; ++id) {
    try {
      m_vecWorkers.push_back(NewWorker(id, namePrefix));
    } catch (const std::exception& e) {
      LV_LOGE(LV_TAG_SDK, "[%s][%d] cannot start worker %d: %s", __FUNCTION__, __LINE__, id, e.what());
      // Stopping at the first failure keeps the ids consecutive, and callers read the number
      // reached from the vector's size.
      return;
    }
  }
}

std::unique_ptr<PoolWorker> WorkerPoolBase::NewWorker(int32_t id, const std::string& namePrefix) {
  return std::make_unique<PoolWorker>(id, namePrefix);
}

int32_t WorkerPool::SetThreadCount(int32_t count, const std::string& namePrefix) {
  if (count < 0) count = 0;
  if (count == m_nThreadCount) return count;
  DestroyWorkers();
  // Here the caller is not counted: a count of 4 starts ids 0 to 3, and 0 leaves no workers.
  CreateWorkers(0, count, namePrefix);
  m_nThreadCount = static_cast<int32_t>(m_vecWorkers.size());
  return m_nThreadCount;
}

}  // namespace LVCore
