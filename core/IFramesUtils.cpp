/*
 * Builds the path for dumping a frame and creates its directories; the instance number and
 * construction stamp feed the run directory, the counter and image geometry the file name.
 */
#include "Lucernova/IFramesUtils.h"

#include <sys/time.h>

#include <atomic>
#include <filesystem>

#include "config/log/Log.h"
#include "core/FrameDumpNames.h"

namespace Lucernova {

namespace {

std::atomic<int> g_nextInstanceNumber{1};

}  // namespace

IFramesUtils::IFramesUtils()
    : m_nInstanceNumber(g_nextInstanceNumber.fetch_add(1)), m_nFrameCounter(0) {
  timeval now{};
  // Only the microseconds, 0 to 999999, enter the stamp; the instance number separates objects
  // within one process.
  gettimeofday(&now, nullptr);
  m_strConstructionStamp = std::to_string(now.tv_usec);
}

IFramesUtils::~IFramesUtils() {
  for (const std::shared_ptr<std::thread>& worker : m_workers) {
    // Destroying a std::thread that is still joinable would terminate the process.
    if (worker && worker->joinable()) worker->join();
  }
}

int IFramesUtils::SavePrepare(const Image* image, IString directory) {
  if (image == nullptr) {
    LV_LOGE(LV_TAG_SDK, "[%s][%d] image is null", __FUNCTION__, __LINE__);
    return -1;
  }
  const std::string dir = directory.c_str() != nullptr ? directory.c_str() : "";
  if (!dir.empty()) std::filesystem::create_directories(dir);
  // A null image has already returned, so it uses up no number.
  ++m_nFrameCounter;
  const std::string frameName =
      LVCore::StampedFrameName(m_nFrameCounter, image->width, image->stride0, image->height);
  const std::string runDirectory =
      LVCore::FrameRunDirectory(dir, m_nInstanceNumber, m_strConstructionStamp);
  std::filesystem::create_directories(runDirectory);
  m_strBasePath = runDirectory + "/" + frameName;
  return 0;
}

}  // namespace Lucernova
