#pragma once
// Test seam of the Android log stand-in: read back what the library logged.

#include <functional>

namespace lv_platform {

using LogHook = std::function<void(int priority, const char* tag, const char* text)>;

// Installs `hook` for every following log write; an empty hook removes it. While a hook
// is installed nothing goes to standard error unless `alsoStderr` is set.
void SetLogCaptureHook(LogHook hook, bool alsoStderr = false);

}  // namespace lv_platform
