/*
 * Checks a guard built on one shared slot, which holds the id of the thread inside or 0 when it is
 * free. Constructing a ThreadOwnerGuard enters the caller's id, or throws ThreadOwnerConflict if
 * another thread's id is there; destruction sets the slot back to 0. Nesting is not counted, so an
 * inner guard frees the slot early, and Claim lets a worker take over a slot its owner still
 * holds.
 */
#include <android/log.h>
#include <gtest/gtest.h>
#include <pthread.h>

#include <cstdio>
#include <future>
#include <string>
#include <thread>

#include "core/ThreadOwnerGuard.h"
#include "support/LogCapture.h"

namespace {

using LVCore::ThreadOwnerConflict;
using LVCore::ThreadOwnerGuard;
using LVCore::ThreadOwnerSlot;

TEST(ThreadOwnerGuardTest, OwnerEntersAgainAndEveryExitFreesTheSlot) {
  ThreadOwnerSlot slot{0};
  const uint64_t self = ThreadOwnerGuard::CurrentThreadId();
  EXPECT_NE(self, 0u);
  EXPECT_EQ(self, static_cast<uint64_t>(pthread_self()));
  {
    ThreadOwnerGuard outer(slot);
    EXPECT_EQ(slot.load(), self);
    {
      ThreadOwnerGuard inner(slot);
      EXPECT_EQ(slot.load(), self);
    }
    // The nested exit frees the slot although the outer operation is still running.
    EXPECT_EQ(slot.load(), 0u);
    ThreadOwnerGuard again(slot);
    EXPECT_EQ(slot.load(), self);
  }
  EXPECT_EQ(slot.load(), 0u);
}

TEST(ThreadOwnerGuardTest, SecondThreadIsLoggedAtFatalAndItsCallDoesNotRun) {
  lvtest::LogCapture log;
  ThreadOwnerSlot slot{0};
  ThreadOwnerGuard owner(slot);
  const uint64_t ownerId = slot.load();

  bool ran = false;
  uint64_t otherId = 0;
  bool threw = false;
  uint64_t reportedOwner = 0;
  std::thread other([&] {
    otherId = ThreadOwnerGuard::CurrentThreadId();
    try {
      ThreadOwnerGuard guard(slot);
      ran = true;
    } catch (const ThreadOwnerConflict& conflict) {
      threw = true;
      reportedOwner = conflict.Owner();
      EXPECT_EQ(conflict.Caller(), otherId);
    }
  });
  // The join orders the other thread's writes before the reads below, so the plain locals need no
  // atomics.
  other.join();

  EXPECT_TRUE(threw);
  EXPECT_FALSE(ran);
  EXPECT_EQ(reportedOwner, ownerId);
  // The refused entry leaves the slot to its owner.
  EXPECT_EQ(slot.load(), ownerId);

  char expected[128];
  std::snprintf(expected, sizeof(expected), "previously operator unfinished : threads (%lu vs %lu)",
                static_cast<unsigned long>(ownerId), static_cast<unsigned long>(otherId));
  bool found = false;
  for (const lvtest::LogEntry& entry : log.Entries()) {
    // Unrelated log lines are skipped; the check of found after the loop keeps the test from
    // passing when no line matched.
    if (entry.text.find(expected) == std::string::npos) continue;
    found = true;
    EXPECT_EQ(entry.priority, ANDROID_LOG_FATAL);
  }
  EXPECT_TRUE(found) << expected;
}

TEST(ThreadOwnerGuardTest, FreedSlotServesTheNextThread) {
  ThreadOwnerSlot slot{0};
  { ThreadOwnerGuard first(slot); }
  std::async(std::launch::async, [&] {
    ThreadOwnerGuard guard(slot);
    // A conflict thrown in the task would reach the test through get(), which rethrows it.
    EXPECT_EQ(slot.load(), ThreadOwnerGuard::CurrentThreadId());
  }).get();
  EXPECT_EQ(slot.load(), 0u);
}

TEST(ThreadOwnerGuardTest, WorkerClaimsTheSlotForItsOwner) {
  ThreadOwnerSlot slot{0};
  ThreadOwnerGuard owner(slot);
  std::async(std::launch::async, [&] {
    ThreadOwnerGuard::Claim(slot);
    // Having claimed it, the worker passes the guard of the call it runs.
    EXPECT_NO_THROW({ ThreadOwnerGuard guard(slot); });
  }).get();
  // The worker's guard has reset the slot to 0, although owner is still in scope here.
  EXPECT_EQ(slot.load(), 0u);
}

}  // namespace
