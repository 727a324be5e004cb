#pragma once
// A running sum of one draw form's frame times, shared by every renderer object of the
// process; the lock only keeps concurrent renderers from tearing the sum.

#include <mutex>

namespace Lucernova {

class FrameTimeProfile {
 public:
  // Logs `elapsed` under `oneLabel`; every tenth frame also logs the mean of the ten under
  // `label` and starts again.
  void Log(const char* oneLabel, const char* label, float elapsed);
  // Forgets the frames summed so far.
  void Reset();

 private:
  std::mutex m_mutex;
  double m_fTotal = 0.0;
  int m_nCount = 0;
};

}  // namespace Lucernova
