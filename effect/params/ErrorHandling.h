#pragma once
// The renderers' failure output: when a frame cannot be rendered, the caller still gets the
// unprocessed input, copied into its output.

#include <android/hardware_buffer.h>

#include <functional>

#include "Lucernova/Image.h"
#include "Lucernova/RendererEnums.h"

namespace Lucernova {

class ErrorHandling {
 public:
  // Converts `input` into `output`'s memory and pixel format. Nothing when either is null.
  static void Handle(const Image* input, Image* output);

  // Converts the input buffer into the output buffer, each viewed as its texture type with
  // `orientation` (the int the caller's own call received after the texture types).
  // Nothing when a buffer is null or a description has no width or height; sizes that
  // differ and bad texture types are refused and logged by the copy.
  static void Handle(AHardwareBuffer* input, AHardwareBuffer_Desc& inputDesc, TextureType inputType,
                     AHardwareBuffer* output, AHardwareBuffer_Desc& outputDesc,
                     TextureType outputType, int orientation);

  // Runs `copy`; a standard exception it throws is logged at error level as a failure of
  // `function` at `line` and goes no further, any other exception passes through. Both
  // Handle forms copy through it.
  static void RunGuarded(const char* function, int line, const std::function<void()>& copy);
};

}  // namespace Lucernova
