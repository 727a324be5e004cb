#pragma once

#include <string>

#include "Lucernova/Export.h"

namespace Lucernova {

class LUCERNOVA_EXPORT TimeUtils {
 public:
  // Suspends the calling thread for `ms` milliseconds; zero or less returns at once.
  static void msleep(int ms);
  // Milliseconds since the library was loaded. A 32-bit float: past 2^24 ms (about 4.7
  // hours) it advances in steps of 2 ms or more.
  static float GetTickTimer();
};

// Prints "-- begin timer: (name)" when made and "-- end timer: (name). use time: <ms>ms"
// when destroyed, both to standard output without a line break.
class LUCERNOVA_EXPORT AutoPrintTimer {
 public:
  explicit AutoPrintTimer(const std::string& name);
  ~AutoPrintTimer();

 private:
  std::string m_strName;
  float m_fStartTime;  // on the GetTickTimer scale
};

// Binds the calling thread to the CPUs of the clusters selected by `mask`: bit n is
// cluster n in ascending order of maximum frequency (cluster 0 the slowest), 255 is every
// CPU, and a mask with no bit for an existing cluster selects the fastest cluster.
// Returns 0, or -1 when the device has fewer than two clusters or the kernel refuses.
LUCERNOVA_EXPORT int set_cpu_enable(unsigned char mask);
// 0: every CPU; 1: the slowest cluster; any other value: every cluster but the slowest.
// The mode is stored for get_cpu_powersave() only when the binding succeeded.
LUCERNOVA_EXPORT int set_cpu_powersave(int mode);
// The last mode accepted by set_cpu_powersave(), 0 before any; one value per process.
LUCERNOVA_EXPORT int get_cpu_powersave();

LUCERNOVA_EXPORT int init_trace();

}  // namespace Lucernova
