#include "Lucernova/TimeUtils.h"
#include "face/thread/ThreadPool.h"

namespace LVAI {

int setCpuClusterMask(int mask) {
  // The cluster table, its one-time message and the affinity call are the library's own.
  return Lucernova::set_cpu_enable(static_cast<unsigned char>(mask & 0xFF));
}

int setCpuPowerSave(int mode) {
  int mask = 0xFE;
  if (mode == 0) {
    mask = 0xFF;
  } else if (mode == 1) {
    mask = 0x01;
  } else if (mode == 3) {
    mask = 0x02;
  }
  return setCpuClusterMask(mask);
}

}  // namespace LVAI
