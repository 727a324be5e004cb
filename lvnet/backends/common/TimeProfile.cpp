#include "lvnet/backends/common/TimeProfile.h"

#include <sys/time.h>

namespace LVNet {

namespace {

int32_t WallClockUs(uint64_t* us) {
  timeval now{};
  const int32_t result = gettimeofday(&now, nullptr);
  *us = static_cast<uint64_t>(now.tv_sec) * 1000000u + static_cast<uint64_t>(now.tv_usec);
  return result;
}

}  // namespace

int32_t TimeProfile::start() {
  const int32_t result = WallClockUs(&m_nStartUs);
  m_nArmed = 0;
  return result;
}

float TimeProfile::elapsedMs() const {
  uint64_t nowUs = 0;
  WallClockUs(&nowUs);
  return static_cast<float>(nowUs - m_nStartUs) / 1000.0f;
}

}  // namespace LVNet
