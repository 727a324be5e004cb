/*
 * Logs each frame time and keeps a locked running sum for the mean.
 */
#include "render/common/FrameTimeProfile.h"

#include "config/log/Log.h"

namespace Lucernova {

void FrameTimeProfile::Log(const char* oneLabel, const char* label, float elapsed) {
  LV_LOGE(LV_TAG_SDK, "%s: %f\n", oneLabel, elapsed);
  std::lock_guard<std::mutex> lock(m_mutex);
  m_fTotal += elapsed;
  // The count excludes the current frame, so 9 means this is the tenth and 0.1 gives the mean.
  if (m_nCount > 8) {
    LV_LOGE(LV_TAG_SDK, "%s: %f\n", label, m_fTotal * 0.1);
    m_fTotal = 0.0;
    m_nCount = 0;
  } else {
    ++m_nCount;
  }
}

void FrameTimeProfile::Reset() {
  std::lock_guard<std::mutex> lock(m_mutex);
  m_fTotal = 0.0;
  m_nCount = 0;
}

}  // namespace Lucernova
