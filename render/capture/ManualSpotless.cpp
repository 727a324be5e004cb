#include "render/capture/ManualSpotless.h"

#include <mutex>

#include "config/log/Log.h"
#include "core/SharedImage.h"

namespace Lucernova {

namespace {

std::mutex g_backendMutex;
std::shared_ptr<ManualSpotlessBackend> g_pBackend;

// Logs the strength and checks the frame; false for a format the passes cannot change.
bool CheckArguments(const char* function, const LVAI::Image& frame, float strength) {
  LV_LOGD(LV_TAG_SERVICE, "[%s][%d], fDegree = %.5lf", function, __LINE__,
          static_cast<double>(strength));
  if (frame.format != LVCore::PIX_NV12 && frame.format != LVCore::PIX_NV21) {
    LV_LOGE(LV_TAG_SERVICE, "[%s][%d], Image Format %d is not supported", function, __LINE__,
            frame.format);
    return false;
  }
  return true;
}

}  // namespace

bool ManualSpotless::Process(LVAI::Image& frame, LVAI::Image& mask,
                             LVAI::FaceFeaturesInternal* faces, bool bigLayout,
                             const SpotlessDegree& degree, int type, float strength) {
  if (!CheckArguments("Process", frame, strength)) return false;
  const std::shared_ptr<ManualSpotlessBackend> backend = GetBackend();
  if (!backend) return true;
  return backend->Process(frame, mask, faces, bigLayout, degree, type, strength);
}

bool ManualSpotless::ProcessBlackHead(LVAI::Image& frame, LVAI::Image& mask,
                                      LVAI::FaceFeaturesInternal* faces, bool bigLayout,
                                      const SpotlessDegree& degree, int type, float strength) {
  if (!CheckArguments("ProcessBlackHead", frame, strength)) return false;
  const std::shared_ptr<ManualSpotlessBackend> backend = GetBackend();
  if (!backend) return true;
  return backend->ProcessBlackHead(frame, mask, faces, bigLayout, degree, type, strength);
}

void ManualSpotless::SetBackend(std::shared_ptr<ManualSpotlessBackend> backend) {
  std::lock_guard<std::mutex> lock(g_backendMutex);
  g_pBackend = std::move(backend);
}

std::shared_ptr<ManualSpotlessBackend> ManualSpotless::GetBackend() {
  std::lock_guard<std::mutex> lock(g_backendMutex);
  return g_pBackend;
}

}  // namespace Lucernova
