#include "effect/params/ErrorHandling.h"

#include <exception>

#include "Lucernova/ImageUtils.h"
#include "config/log/Log.h"
#include "core/HardwareBufferUtils.h"

namespace Lucernova {

void ErrorHandling::Handle(const Image* input, Image* output) {
  if (input == nullptr || output == nullptr) return;
  // The result is not looked at: the caller's own return code reports the failure.
  RunGuarded(__PRETTY_FUNCTION__, __LINE__,
             [&] { (void)ImageUtils::convert(*input, *output, output->format); });
}

void ErrorHandling::Handle(AHardwareBuffer* input, AHardwareBuffer_Desc& inputDesc,
                           TextureType inputType, AHardwareBuffer* output,
                           AHardwareBuffer_Desc& outputDesc, TextureType outputType,
                           int orientation) {
  if (input == nullptr || inputDesc.width == 0 || output == nullptr || inputDesc.height == 0 ||
      outputDesc.width == 0 || outputDesc.height == 0) {
    return;
  }
  // The copy logs its own refusals (sizes, texture types, a failed conversion).
  RunGuarded(__PRETTY_FUNCTION__, __LINE__, [&] {
    (void)LVCore::copyHardwareBuffer(input, inputDesc, orientation, inputType, output, outputDesc,
                                     orientation, outputType);
  });
}

void ErrorHandling::RunGuarded(const char* function, int line, const std::function<void()>& copy) {
  try {
    copy();
  } catch (const std::exception& e) {
    LV_LOGE(LV_TAG_SDK, "[%s][%d] HandleError exceptions %s.", function, line, e.what());
  }
}

}  // namespace Lucernova
