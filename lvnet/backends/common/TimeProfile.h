#pragma once
// Stopwatch of the accelerator backends: started at an operation's entry, read wherever the
// operation records a figure, stopped on every way out. The start time is the wall clock in
// microseconds; the difference is taken unsigned, so a clock stepped backwards between start
// and read shows as a huge figure rather than a negative one.

#include <cstdint>

namespace LVNet {

class TimeProfile {
 public:
  TimeProfile() = default;
  // Ends the measured operation, as stop() does, on whatever way the scope is left.
  ~TimeProfile() { stop(); }

  // Reads the wall clock as the start; returns the clock call's result (0 on success).
  int32_t start();
  // Milliseconds since start(); every call measures from the same start.
  float elapsedMs() const;
  // Marks the end of the measured operation; nothing is read or logged.
  void stop() {}

  TimeProfile(const TimeProfile&) = delete;
  TimeProfile& operator=(const TimeProfile&) = delete;

 private:
  uint64_t m_nStartUs = 0;
  // Set only by a profiling mode this build does not have; 0 after start().
  uint64_t m_nArmed = 0;
};

}  // namespace LVNet
