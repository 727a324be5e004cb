#include "Lucernova/TimeUtils.h"

#include <gtest/gtest.h>
#include <sys/time.h>

#include <chrono>
#include <climits>
#include <cstdlib>
#include <memory>
#include <string>

namespace {

using Lucernova::AutoPrintTimer;
using Lucernova::TimeUtils;

double WallMs() {
  timeval tv{};
  gettimeofday(&tv, nullptr);
  return static_cast<double>(tv.tv_sec) * 1000.0 + static_cast<double>(tv.tv_usec) / 1000.0;
}

double SteadyMsSince(std::chrono::steady_clock::time_point start) {
  return std::chrono::duration<double, std::milli>(std::chrono::steady_clock::now() - start).count();
}

}  // namespace

TEST(TimeUtils, TickStartsNearZeroAndAdvancesWithTheTimeOfDay) {
  const float start = TimeUtils::GetTickTimer();
  EXPECT_GE(start, 0.0f);
  // The test process was loaded moments ago; the bound is loose for a busy machine.
  EXPECT_LT(start, 60000.0f);

  const double wall0 = WallMs();
  const float tick1 = TimeUtils::GetTickTimer();
  const double wall1 = WallMs();
  TimeUtils::msleep(40);
  const double wall2 = WallMs();
  const float tick2 = TimeUtils::GetTickTimer();
  const double wall3 = WallMs();

  // Milliseconds on the tick's scale match milliseconds of the time of day.
  const double elapsed = static_cast<double>(tick2) - static_cast<double>(tick1);
  EXPECT_GE(elapsed, 40.0 - 0.01);
  EXPECT_GE(elapsed, (wall2 - wall1) - 0.01);
  EXPECT_LE(elapsed, (wall3 - wall0) + 0.01);
}

TEST(TimeUtils, MsleepSleepsAtLeastTheRequestedMilliseconds) {
  for (const int ms : {1, 15, 60}) {
    SCOPED_TRACE(ms);
    const auto start = std::chrono::steady_clock::now();
    TimeUtils::msleep(ms);
    EXPECT_GE(SteadyMsSince(start), static_cast<double>(ms));
  }
}

TEST(TimeUtils, MsleepOfZeroOrLessReturnsWithoutSleeping) {
  for (const int ms : {0, -1, -1000, INT_MIN}) {
    SCOPED_TRACE(ms);
    const auto start = std::chrono::steady_clock::now();
    TimeUtils::msleep(ms);
    // Not a speed goal: a wrapped count would sleep for over an hour.
    EXPECT_LT(SteadyMsSince(start), 1000.0);
  }
}

TEST(TimeUtils, InitTraceReturnsZero) { EXPECT_EQ(Lucernova::init_trace(), 0); }

TEST(AutoPrintTimer, PrintsBeginWhenMadeAndEndWithElapsedMsWhenDestroyed) {
  // The name is printed as text, never used as a format.
  for (const std::string name : {"decode", "", "50% %s %d done"}) {
    SCOPED_TRACE(name);
    testing::internal::CaptureStdout();
    auto timer = std::make_unique<AutoPrintTimer>(name);
    EXPECT_EQ(testing::internal::GetCapturedStdout(), "-- begin timer: (" + name + ")");

    TimeUtils::msleep(20);
    testing::internal::CaptureStdout();
    timer.reset();
    const std::string end = testing::internal::GetCapturedStdout();

    const std::string prefix = "-- end timer: (" + name + "). use time: ";
    ASSERT_EQ(end.compare(0, prefix.size(), prefix), 0) << end;
    ASSERT_GE(end.size(), prefix.size() + 2);
    ASSERT_EQ(end.substr(end.size() - 2), "ms") << end;  // and so no line break
    const std::string number = end.substr(prefix.size(), end.size() - prefix.size() - 2);
    // "%f": six decimals.
    const size_t dot = number.find('.');
    ASSERT_NE(dot, std::string::npos) << number;
    EXPECT_EQ(number.size() - dot - 1, 6u) << number;
    char* parsedEnd = nullptr;
    const double ms = std::strtod(number.c_str(), &parsedEnd);
    EXPECT_EQ(*parsedEnd, '\0') << number;
    EXPECT_GE(ms, 20.0 - 0.01);
    EXPECT_LT(ms, 20.0 + 60000.0);
  }
}
