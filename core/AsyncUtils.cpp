#include "core/AsyncUtils.h"

#include <pthread.h>
#include <sched.h>

#include <cerrno>
#include <condition_variable>
#include <cstdlib>
#include <deque>
#include <exception>
#include <future>
#include <mutex>
#include <system_error>

#include "config/log/Log.h"

namespace LVCore {
namespace {

// Takes one pending failure from a test counter.
bool TakeFailure(std::atomic<int>& counter) {
  int pending = counter.load(std::memory_order_relaxed);
  while (pending > 0) {
    if (counter.compare_exchange_weak(pending, pending - 1, std::memory_order_relaxed)) return true;
  }
  return false;
}

// One worker thread; `ended` is set as the body's last act, so joining an ended worker
// returns at once.
struct Worker {
  std::thread thread;
  std::atomic<bool> ended{false};
};

struct ExitReleaseState {
  std::mutex startMutex;
  Worker* worker = nullptr;  // guarded by startMutex; only who takes it out of here joins it
  std::atomic<bool> stopped{false};
  std::mutex queueMutex;
  std::condition_variable queueSignal;
  std::deque<std::thread*> queue;  // newest at the back

  ExitReleaseState() = default;
  ExitReleaseState(const ExitReleaseState&) = delete;
  ExitReleaseState& operator=(const ExitReleaseState&) = delete;
  ~ExitReleaseState();
};

ExitReleaseState& State() {
  static ExitReleaseState state;
  return state;
}

// Made at load, before any exit handler is registered, so the state outlives them all.
const bool g_bStateMadeAtLoad = (State(), true);

void JoinWorker(Worker* worker) {
  if (worker == nullptr) return;
  try {
    if (worker->thread.joinable()) worker->thread.join();
  } catch (const std::exception& e) {
    LV_LOGE(LV_TAG_SDK, "[%s][%d] thread join with exception %s", __FUNCTION__, __LINE__, e.what());
    return;  // still joinable: left alone rather than destroyed
  }
  delete worker;
}

// Joins every queued thread on the calling thread, newest first.
void DrainQueue(ExitReleaseState& state) {
  for (;;) {
    std::thread* thread = nullptr;
    {
      std::lock_guard<std::mutex> lock(state.queueMutex);
      if (state.queue.empty()) return;
      thread = state.queue.back();
      state.queue.pop_back();
    }
    AsyncUtils::release_thread(thread);
  }
}

ExitReleaseState::~ExitReleaseState() {
  // Runs after the exit handlers: joins a worker that a hand-over after the stop started,
  // and anything still queued.
  try {
    {
      std::lock_guard<std::mutex> lock(queueMutex);
      stopped.store(true);
    }
    queueSignal.notify_all();
    Worker* last = nullptr;
    {
      std::lock_guard<std::mutex> lock(startMutex);
      last = worker;
      worker = nullptr;
    }
    JoinWorker(last);
    DrainQueue(*this);
  } catch (...) {
  }
}

void WorkerBody(Worker* self, std::promise<void> ready) {
  ExitReleaseState& state = State();
  try {
    ready.set_value();
    SetCurrentThreadName("AsyncUtilsWorker");
    for (;;) {
      std::thread* thread = nullptr;
      {
        std::unique_lock<std::mutex> lock(state.queueMutex);
        state.queueSignal.wait(lock, [&state] { return state.stopped.load() || !state.queue.empty(); });
        if (state.queue.empty()) break;
        // Last in, first out.
        thread = state.queue.back();
        state.queue.pop_back();
      }
      AsyncUtils::release_thread(thread);
      sched_yield();
    }
  } catch (...) {
    LV_LOGE(LV_TAG_SDK, "[%s][%d] AsyncUtils::start_worker unknown exception", __FUNCTION__, __LINE__);
  }
  self->ended.store(true);
}

}  // namespace

void RegisterExitRelease(std::thread* thread) noexcept {
  if (thread == nullptr) return;
  bool registrationFailed = false;
  if (TakeFailure(AsyncTestHooks::g_nFailExitRegistrations) ||
      at_quick_exit(AsyncUtils::stop_worker) != 0) {
    LV_LOGE(LV_TAG_SDK, "[%s][%d] at_quick_exit regit error", __FUNCTION__, __LINE__);
    registrationFailed = true;
  }
  if (TakeFailure(AsyncTestHooks::g_nFailExitRegistrations) || atexit(AsyncUtils::stop_worker) != 0) {
    LV_LOGE(LV_TAG_SDK, "[%s][%d] atexit regit error", __FUNCTION__, __LINE__);
    registrationFailed = true;
  }
  if (registrationFailed) {
    // Nothing would wait for it at exit: the caller waits now.
    AsyncUtils::release_thread(thread);
    return;
  }
  ExitReleaseState& state = State();
  try {
    AsyncUtils::start_worker();
    std::lock_guard<std::mutex> lock(state.queueMutex);
    state.queue.push_back(thread);
  } catch (const std::exception& e) {
    LV_LOGE(LV_TAG_SDK, "[%s][%d] cannot hand the thread to the worker (%s), joining it here",
            __FUNCTION__, __LINE__, e.what());
    AsyncUtils::release_thread(thread);
    return;
  }
  state.queueSignal.notify_all();
}

void AsyncUtils::start_worker() {
  ExitReleaseState& state = State();
  std::lock_guard<std::mutex> lock(state.startMutex);
  if (state.worker != nullptr && state.worker->ended.load()) {
    // A worker that ended on a failure, or after the stop, is replaced.
    Worker* ended = state.worker;
    state.worker = nullptr;
    JoinWorker(ended);
  }
  if (state.worker != nullptr) return;
  if (TakeFailure(AsyncTestHooks::g_nFailWorkerStarts)) {
    throw std::system_error(EAGAIN, std::generic_category(), "thread creation failed");
  }
  auto* worker = new Worker;
  std::promise<void> ready;
  std::future<void> running = ready.get_future();
  try {
    worker->thread = std::thread(WorkerBody, worker, std::move(ready));
  } catch (...) {
    delete worker;
    throw;
  }
  state.worker = worker;
  running.wait();
}

void AsyncUtils::release_thread(std::thread* thread) noexcept {
  if (thread == nullptr) return;
  const std::thread::id id = thread->get_id();
  try {
    auto* observer = AsyncTestHooks::g_pfnJoinObserver.load(std::memory_order_relaxed);
    if (observer != nullptr) observer(id, false);
    thread->join();
    if (observer != nullptr) observer(id, true);
  } catch (const std::exception& e) {
    LV_LOGE(LV_TAG_SDK, "[%s][%d] thread join with exception %s", __FUNCTION__, __LINE__, e.what());
  } catch (...) {
    LV_LOGE(LV_TAG_SDK, "[%s][%d] thread join with unknown exception", __FUNCTION__, __LINE__);
  }
  if (thread->joinable()) {
    // Destroying a joinable thread would end the process; it runs on by itself instead.
    try {
      thread->detach();
    } catch (...) {
      return;  // cannot be released safely: the object is left behind
    }
  }
  delete thread;
}

void AsyncUtils::stop_worker() noexcept {
  ExitReleaseState& state = State();
  try {
    {
      std::lock_guard<std::mutex> lock(state.startMutex);
      if (state.worker == nullptr) return;
      if (!state.stopped.load()) {
        std::lock_guard<std::mutex> queueLock(state.queueMutex);
        state.stopped.store(true);
      }
    }
    // Hand-overs during the stop may start another worker, which ends once the queue is
    // empty; each is joined here in turn.
    for (;;) {
      state.queueSignal.notify_all();
      Worker* worker = nullptr;
      {
        std::lock_guard<std::mutex> lock(state.startMutex);
        worker = state.worker;
        state.worker = nullptr;
      }
      if (worker == nullptr) break;
      JoinWorker(worker);
    }
    // Threads queued after the worker's last look at the queue.
    DrainQueue(state);
  } catch (const std::exception& e) {
    LV_LOGE(LV_TAG_SDK, "[%s][%d] stop failed: %s", __FUNCTION__, __LINE__, e.what());
  }
}

void SetCurrentThreadName(const std::string& name) {
  constexpr std::size_t kMaxNameLength = 15;
  const std::string shown =
      name.size() <= kMaxNameLength ? name : name.substr(name.size() - kMaxNameLength);
  pthread_setname_np(pthread_self(), shown.c_str());
}

}  // namespace LVCore
