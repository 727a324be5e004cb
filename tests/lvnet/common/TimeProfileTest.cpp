// The backends' stopwatch: milliseconds from the wall clock, every read from the same start.

#include "lvnet/backends/common/TimeProfile.h"

#include <gtest/gtest.h>

#include <chrono>
#include <cmath>

namespace {

using LVNet::TimeProfile;

// Waits on the monotonic clock, so the gap between two reads does not hang on a sleep's
// granularity.
void SpinFor(std::chrono::microseconds gap) {
  const auto until = std::chrono::steady_clock::now() + gap;
  while (std::chrono::steady_clock::now() < until) {
  }
}

// A busy machine can stop this thread between two clock reads for any length of time, which
// says nothing about the stopwatch. So each check is tried a few times, and a read is held to
// the time the monotonic clock saw pass around it: a stopwatch whose arithmetic is wrong misses
// on every try.
constexpr int kTries = 20;

TEST(LVNetTimeProfileTest, AReadRightAfterStartIsBelowATenthOfAMillisecond) {
  bool tight = false;
  for (int attempt = 0; attempt < kTries && !tight; ++attempt) {
    TimeProfile profile;
    ASSERT_EQ(profile.start(), 0);
    const float elapsed = profile.elapsedMs();
    ASSERT_GE(elapsed, 0.0f);
    tight = elapsed < 0.1f;
  }
  EXPECT_TRUE(tight) << "no read right after start came below 0.1 ms in " << kTries << " tries";
}

TEST(LVNetTimeProfileTest, TwoReadsFiveMillisecondsApartDifferByFive) {
  using Clock = std::chrono::steady_clock;
  bool close = false;
  for (int attempt = 0; attempt < kTries && !close; ++attempt) {
    TimeProfile profile;
    ASSERT_EQ(profile.start(), 0);
    const auto before = Clock::now();
    const float first = profile.elapsedMs();
    SpinFor(std::chrono::milliseconds(5));
    const float second = profile.elapsedMs();
    const auto after = Clock::now();
    // Reads measure from the same start: a later read is never below an earlier one.
    ASSERT_GE(profile.elapsedMs(), second);
    // The gap can never be shorter than the spin; it is judged against 5 only when the
    // monotonic clock saw no stall around the two reads.
    ASSERT_GE(second - first, 5.0f - 2.0f);
    const double seen = std::chrono::duration<double, std::milli>(after - before).count();
    if (seen < 5.0 + 1.0) close = std::abs(second - first - 5.0f) <= 2.0f;
  }
  EXPECT_TRUE(close) << "no quiet try in " << kTries << " gave two reads 5 +- 2 ms apart";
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
