#include "Lucernova/IFramesUtils.h"

#include <sys/time.h>

#include <atomic>
#include <ctime>
#include <filesystem>

#include "config/log/Log.h"

namespace Lucernova {

namespace {

std::atomic<int> g_nextInstanceNumber{1};

}  // namespace

IFramesUtils::IFramesUtils()
    : m_nInstanceNumber(g_nextInstanceNumber.fetch_add(1)), m_nFrameCounter(0) {
  timeval now{};
  gettimeofday(&now, nullptr);
  m_strConstructionStamp = std::to_string(now.tv_usec);
}

IFramesUtils::~IFramesUtils() {
  for (const std::shared_ptr<std::thread>& worker : m_workers) {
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
  ++m_nFrameCounter;

  timeval now{};
  gettimeofday(&now, nullptr);
  const time_t seconds = now.tv_sec;
  tm local{};
  localtime_r(&seconds, &local);
  char stamp[32] = {0};
  std::strftime(stamp, sizeof(stamp), "%Y%m%d_%H%M%S", &local);

  const std::string runDirectory = dir + "image_final_session_" +
                                   std::to_string(m_nInstanceNumber) + "_" +
                                   m_strConstructionStamp;
  std::filesystem::create_directories(runDirectory);
  m_strBasePath = runDirectory + "/" + std::to_string(m_nFrameCounter) + "_" + stamp +
                  "_clock" + std::to_string(now.tv_usec) + "_w" + std::to_string(image->width) +
                  "_" + std::to_string(image->stride0) + "x" + std::to_string(image->height);
  return 0;
}

}  // namespace Lucernova
