// The backends' stopwatch: milliseconds from the wall clock, every read from the same start.

#include "lvnet/backends/common/TimeProfile.h"

#include <gtest/gtest.h>

#include <chrono>

namespace {

using LVNet::TimeProfile;

// Waits on the monotonic clock, so the gap between two reads does not hang on a sleep's
// granularity.
void SpinFor(std::chrono::microseconds gap) {
  const auto until = std::chrono::steady_clock::now() + gap;
  while (std::chrono::steady_clock::now() < until) {
  }
}

TEST(LVNetTimeProfileTest, AReadRightAfterStartIsBelowATenthOfAMillisecond) {
  TimeProfile profile;
  ASSERT_EQ(profile.start(), 0);
  const float elapsed = profile.elapsedMs();
  EXPECT_GE(elapsed, 0.0f);
  EXPECT_LT(elapsed, 0.1f);
}

TEST(LVNetTimeProfileTest, TwoReadsFiveMillisecondsApartDifferByFive) {
  TimeProfile profile;
  ASSERT_EQ(profile.start(), 0);
  const float first = profile.elapsedMs();
  SpinFor(std::chrono::milliseconds(5));
  const float second = profile.elapsedMs();
  EXPECT_NEAR(second - first, 5.0f, 2.0f);
  // Reads measure from the same start: a later read is never below an earlier one.
  EXPECT_GE(profile.elapsedMs(), second);
}

TEST(LVNetTimeProfileTest, StartingAgainMeasuresFromTheNewStartAndStopChangesNothing) {
  TimeProfile profile;
  ASSERT_EQ(profile.start(), 0);
  SpinFor(std::chrono::milliseconds(3));
  EXPECT_GE(profile.elapsedMs(), 2.0f);
  profile.stop();
  EXPECT_GE(profile.elapsedMs(), 2.0f);  // stop() leaves the start as it was
  ASSERT_EQ(profile.start(), 0);
  EXPECT_LT(profile.elapsedMs(), 1.0f);
}

}  // namespace
