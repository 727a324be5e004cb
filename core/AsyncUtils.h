#pragma once
// Teardown threads joined off the caller's thread, and thread naming.
//
// The exported objects tear their implementation down on a thread of their own and hand
// that thread to RegisterExitRelease, so the host's thread never waits for a teardown. One
// background worker joins the handed-over threads, newest first, and an exit handler
// (registered with atexit and at_quick_exit) makes the process wait for all of them.

#include <atomic>
#include <string>
#include <thread>

namespace LVCore {

// Takes ownership of a heap-allocated, joinable thread; it is joined and deleted later, at
// the latest when the process exits. Null does nothing. Never throws; when the exit handler
// cannot be registered or the worker cannot be started, the thread is joined right here.
void RegisterExitRelease(std::thread* thread) noexcept;

class AsyncUtils {
 public:
  // Starts the worker unless one is running, and returns once it runs. Throws
  // std::system_error when no thread can be started.
  static void start_worker();
  // Joins `thread` and deletes it; null does nothing. A failed join is logged and the
  // thread is detached, so deleting it cannot end the process.
  static void release_thread(std::thread* thread) noexcept;
  // The exit handler: stops the worker and waits until it has joined every queued thread.
  // Without a worker it does nothing; a worker started after the stop ends by itself once
  // the queue is empty, and a later call waits for it.
  static void stop_worker() noexcept;
};

// Names the calling thread: a name of up to 15 characters whole, a longer one by its last
// 15 characters (the system keeps 15 plus the terminator).
void SetCurrentThreadName(const std::string& name);

// Test seams; each check costs one relaxed atomic load in normal use.
namespace AsyncTestHooks {

// The next N exit-handler registrations (at_quick_exit and atexit count one each) act as
// failed.
inline std::atomic<int> g_nFailExitRegistrations{0};
// The next N worker starts fail as an exhausted thread table would.
inline std::atomic<int> g_nFailWorkerStarts{0};
// Called on the joining thread with the id of each thread it releases: just before the
// join (`joined` false) and after a successful one (`joined` true).
inline std::atomic<void (*)(std::thread::id id, bool joined)> g_pfnJoinObserver{nullptr};

}  // namespace AsyncTestHooks

}  // namespace LVCore
