/*
 * Adapts the core worker pool to this namespace's worker type and method names. The base's virtual
 * entry points forward to resize and setCpuPowerSave, so overriding those two changes both routes.
 * Workers are built through NewWorker.
 */
#include "face/thread/ThreadPool.h"

#include <memory>
#include <utility>

namespace LVAI {

ThreadPoolWorker::ThreadPoolWorker(int32_t index, const std::string& namePrefix)
    : LVCore::PoolWorker(index, namePrefix, "lvai_threadpool") {}

void ThreadPoolWorker::post(std::function<void()> task) { Post(std::move(task)); }

ThreadPool::ThreadPool() = default;

ThreadPool::~ThreadPool() = default;

int ThreadPool::resize(int threads, const std::string& namePrefix) {
  // The qualified call skips virtual dispatch; a plain SetThreadCount would come back here and
  // recurse forever.
  return WorkerPoolBase::SetThreadCount(threads, namePrefix);
}

int ThreadPool::setCpuPowerSave(int mode) {
  if (mode == -1) return 0;
  // Affinity applies to the calling thread, so each worker must run the call itself, after its
  // queued tasks.
  for (const auto& w : m_vecWorkers) w->Post([mode] { LVAI::setCpuPowerSave(mode); });
  return 0;
}

ThreadPoolWorker& ThreadPool::worker(int k) {
  // The cast holds because NewWorker builds only ThreadPoolWorker; at() throws for a bad k,
  // negative included.
  return static_cast<ThreadPoolWorker&>(*m_vecWorkers.at(static_cast<std::size_t>(k)));
}

int32_t ThreadPool::SetThreadCount(int32_t count, const std::string& namePrefix) {
  return resize(count, namePrefix);
}

int32_t ThreadPool::SetCpuPowersave(int32_t mode) { return setCpuPowerSave(mode); }

std::unique_ptr<LVCore::PoolWorker> ThreadPool::NewWorker(int32_t id,
                                                          const std::string& namePrefix) {
  return std::make_unique<ThreadPoolWorker>(id, namePrefix);
}

int WorkerOnlyThreadPool::resize(int threads, const std::string& namePrefix) {
  if (threads < 0) threads = 0;
  if (threads == m_nThreadCount) return threads;
  DestroyWorkers();
  CreateWorkers(0, threads, namePrefix);
  m_nThreadCount = static_cast<int32_t>(m_vecWorkers.size());
  return m_nThreadCount;
}

}  // namespace LVAI
