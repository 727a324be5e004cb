#pragma once
// The per-object thread-owner guard. An object that serves one thread at a time keeps one
// slot; each guarded operation holds a guard for its whole run. The slot holds the id of
// the thread inside the object, 0 when none is.

#include <atomic>
#include <cstdint>
#include <stdexcept>

namespace LVCore {

using ThreadOwnerSlot = std::atomic<uint64_t>;

// Thrown when a second thread enters an object whose operation is unfinished; the call it
// guards does not run.
class ThreadOwnerConflict : public std::runtime_error {
 public:
  ThreadOwnerConflict(uint64_t owner, uint64_t caller);
  uint64_t Owner() const { return m_nOwner; }
  uint64_t Caller() const { return m_nCaller; }

 private:
  uint64_t m_nOwner;
  uint64_t m_nCaller;
};

class ThreadOwnerGuard {
 public:
  // A free slot takes the calling thread's id and the owning thread passes again (nested
  // guards). A slot held by another thread is logged at Fatal and ThreadOwnerConflict is
  // thrown, leaving the slot to its owner.
  explicit ThreadOwnerGuard(ThreadOwnerSlot& slot);
  // Frees the slot, also at the end of a nested guard.
  ~ThreadOwnerGuard();
  ThreadOwnerGuard(const ThreadOwnerGuard&) = delete;
  ThreadOwnerGuard& operator=(const ThreadOwnerGuard&) = delete;

  // The id the slot holds for the calling thread (pthread_self); never 0.
  static uint64_t CurrentThreadId();
  // A worker running a call for the slot's owner writes its own id first.
  static void Claim(ThreadOwnerSlot& slot) { slot.store(CurrentThreadId()); }

 private:
  ThreadOwnerSlot& m_slot;
};

}  // namespace LVCore
