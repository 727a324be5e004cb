/*
 * Builds the directory and file names of dumped frames by joining text; nothing here touches the
 * file system.
 */
#include "core/FrameDumpNames.h"

#include <sys/time.h>

#include <ctime>

namespace LVCore {

std::string FrameRunDirectory(const std::string& directory, int instance,
                              const std::string& constructionStamp) {
  return directory + "image_final_session_" + std::to_string(instance) + "_" + constructionStamp;
}

std::string StampedFrameName(int frame, int width, int stride, int height) {
  timeval now{};
  gettimeofday(&now, nullptr);
  const time_t seconds = now.tv_sec;
  tm local{};
  localtime_r(&seconds, &local);
  char stamp[32] = {0};
  std::strftime(stamp, sizeof(stamp), "%Y%m%d_%H%M%S", &local);
  // The microseconds are not zero-padded: 5 gives "_clock5" and 40 gives "_clock40", so names
  // within one second do not sort by time.
  return std::to_string(frame) + "_" + stamp + "_clock" + std::to_string(now.tv_usec) + "_w" +
         std::to_string(width) + "_" + std::to_string(stride) + "x" + std::to_string(height);
}

}  // namespace LVCore
