/*
 * Admits one thread at a time to an object by swapping the caller's id into a free atomic slot,
 * and throws instead of waiting when another thread holds it.
 */
#include "core/ThreadOwnerGuard.h"

#include <pthread.h>

#include <string>

#include "config/log/Log.h"

namespace LVCore {

ThreadOwnerConflict::ThreadOwnerConflict(uint64_t owner, uint64_t caller)
    : std::runtime_error("previously operator unfinished : threads (" + std::to_string(owner) +
                         " vs " + std::to_string(caller) + ")"),
      m_nOwner(owner),
      m_nCaller(caller) {}

uint64_t ThreadOwnerGuard::CurrentThreadId() {
  const uint64_t id = static_cast<uint64_t>(pthread_self());
  // 0 marks a free slot; no thread of this platform has that id.
  return id != 0 ? id : 1;
}

ThreadOwnerGuard::ThreadOwnerGuard(ThreadOwnerSlot& slot) : m_slot(slot) {
  const uint64_t self = CurrentThreadId();
  // A failed exchange loads the slot's present value into held, which tells a nested guard of the
  // same thread (held == self) from a conflict and supplies the owner's id for the message.
  uint64_t held = 0;
  if (m_slot.compare_exchange_strong(held, self) || held == self) return;
  LV_LOGF(LV_TAG_SDK, "previously operator unfinished : threads (%lu vs %lu)",
          static_cast<unsigned long>(held), static_cast<unsigned long>(self));
  throw ThreadOwnerConflict(held, self);
}

ThreadOwnerGuard::~ThreadOwnerGuard() { m_slot.store(0); }

}  // namespace LVCore
