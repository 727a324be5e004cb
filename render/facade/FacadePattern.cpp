/*
 * Supports the facade classes with debug switches, bypass copies, teardown of an implementation,
 * frame preparation for face analysis, and timing logs. The switches are read from the DebugConfig
 * singleton at each call, not cached here. DestroyImplementation and FaceAnalysisFrame each have a
 * fallback: teardown moves to the calling thread when no thread can be started, and a frame that
 * needs no conversion is passed through.
 */
#include "render/facade/FacadePattern.h"

#include <system_error>
#include <thread>

#include "Lucernova/ImageUtils.h"
#include "Lucernova/TimeUtils.h"
#include "config/DebugConfig.h"
#include "config/log/Log.h"
#include "core/AsyncUtils.h"
#include "core/HardwareBufferUtils.h"

namespace Lucernova {
namespace Facade {

namespace {

const LVCore::DebugConfig& Debug() { return LVCore::DebugConfig::GetInstance(); }

// Takes one pending simulated failure, if any.
bool TakeFailure(std::atomic<int>& counter) {
  int pending = counter.load(std::memory_order_relaxed);
  while (pending > 0) {
    // A failed exchange reloads `pending`, so the loop tests the fresh value. With the counter at
    // 1 and two callers, one gets true and the other sees 0; a plain decrement could take it below
    // 0.
    if (counter.compare_exchange_weak(pending, pending - 1)) return true;
  }
  return false;
}

}  // namespace

bool AllReturn() { return Debug().EnableAllReturn; }
bool Bypass() { return Debug().EnableBypass; }
bool Emulate() { return Debug().EnablePrismoraEmulate; }
bool TimeProfile() { return Debug().EnableTimeProfile; }

void LogException(const char* signature, const std::exception& error) {
  LV_LOGE(LV_TAG_SDK, "%s failed with exceptions %s.", signature, error.what());
}

void BypassCopy(const Image* input, Image* output) {
  if (input == nullptr || output == nullptr) return;
  input->copyTo(*output);
}

void BypassCopy(AHardwareBuffer* input, AHardwareBuffer_Desc& inputDesc, TextureType inputType,
                AHardwareBuffer* output, AHardwareBuffer_Desc& outputDesc, TextureType outputType,
                int orientation) {
  if (input == nullptr || output == nullptr) return;
  // The copy logs its own failures; the bypass result does not depend on it.
  (void)LVCore::copyHardwareBuffer(input, inputDesc, orientation, inputType, output, outputDesc,
                                   orientation, outputType);
}

void DestroyImplementation(const std::function<void()>& destroy, bool offThread) {
  if (offThread) {
    std::thread* thread = nullptr;
    try {
      if (TakeFailure(TestHooks::g_nFailReleaseThreads)) {
        throw std::system_error(std::make_error_code(std::errc::resource_unavailable_try_again));
      }
      // The thread gets its own copy of `destroy`, so what that captured must stay valid until it
      // has run. If the constructor throws, `thread` stays null and the release happens below.
      thread = new std::thread(destroy);
    } catch (const std::exception& error) {
      LV_LOGW(LV_TAG_SDK, "[%s][%d], release thread not started (%s), releasing here", __FUNCTION__,
              __LINE__, error.what());
    }
    if (thread != nullptr) {
      // The pointer is handed over for the exit handling, and the return keeps `destroy` from
      // running a second time.
      LVCore::RegisterExitRelease(thread);
      return;
    }
  }
  destroy();
}

const Image* FaceAnalysisFrame(const Image& image, Image& converted) {
  // An empty frame goes on as it is: the implementation has its own answer for it.
  if (image.format != Image::kImageFormat_P010 || image.empty()) return &image;
  // The result points to `image` or to `converted`, never to a new object, so both must outlive
  // its use. Null means the conversion failed.
  if (ImageUtils::convertToRGBA(image, converted) != 0) {
    LV_LOGE(LV_TAG_SDK, "[%s][%d], P010 frame of %d x %d not converted to RGBA", __FUNCTION__,
            __LINE__, image.width, image.height);
    return nullptr;
  }
  return &converted;
}

float TimeProfileStart() { return TimeUtils::GetTickTimer(); }

void LogTimeProfile(const char* label, float start) {
  // `start` must come from TimeProfileStart, since the difference holds only on the same clock.
  LV_LOGE(LV_TAG_SDK, "%s: %f\n", label, static_cast<double>(TimeUtils::GetTickTimer() - start));
}

}  // namespace Facade
}  // namespace Lucernova
