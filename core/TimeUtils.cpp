#include "Lucernova/TimeUtils.h"

#include <sys/time.h>
#include <unistd.h>

#include <climits>
#include <cstdio>

namespace {

// The zero point of the tick. Taken at load, or earlier if a static initialiser of
// another unit asks for the tick first.
const timeval& BaseTime() {
  static const timeval base = [] {
    timeval tv{};
    gettimeofday(&tv, nullptr);
    return tv;
  }();
  return base;
}

const bool g_baseTakenAtLoad = (BaseTime(), true);

}  // namespace

namespace Lucernova {

void TimeUtils::msleep(int ms) {
  // A negative count would wrap to a sleep of over an hour in usleep's unsigned argument.
  if (ms <= 0) return;
  const int micros = (ms > INT_MAX / 1000) ? INT_MAX : ms * 1000;
  usleep(static_cast<useconds_t>(micros));
}

float TimeUtils::GetTickTimer() {
  (void)g_baseTakenAtLoad;
  timeval now{};
  gettimeofday(&now, nullptr);
  const timeval& base = BaseTime();
  const float seconds = static_cast<float>(static_cast<double>(now.tv_sec - base.tv_sec));
  const float micros = static_cast<float>(static_cast<double>(now.tv_usec - base.tv_usec));
  return static_cast<float>(seconds * 1000.0 + micros * 0.001);
}

AutoPrintTimer::AutoPrintTimer(const std::string& name)
    : m_strName(name), m_fStartTime(TimeUtils::GetTickTimer()) {
  std::printf("-- begin timer: (%s)", m_strName.c_str());
}

AutoPrintTimer::~AutoPrintTimer() {
  std::printf("-- end timer: (%s). use time: %fms", m_strName.c_str(),
              static_cast<double>(TimeUtils::GetTickTimer() - m_fStartTime));
}

int init_trace() { return 0; }

}  // namespace Lucernova
