#pragma once
// Test seam of the Android log stand-in: read back what the library logged.

#include <functional>

namespace lv_platform {

using LogHook = std::function<void(int priority, const char* tag, const char* text)>;

// Installs `hook` for every following log write; an empty hook removes it. The hook sees
// every line, whatever ANDROID_LOG_TAGS says. While a hook is installed nothing goes to
// standard error unless `alsoStderr` is set, and then only what the filter lets through.
void SetLogCaptureHook(LogHook hook, bool alsoStderr = false);

// Standard error shows a line when ANDROID_LOG_TAGS ("Basic:i *:e", logcat's filter entries;
// "*:e" when unset) lets its priority and tag through. The variable is read at the first line.
bool LogLineGoesToStderr(int priority, const char* tag);

// Reads ANDROID_LOG_TAGS again at the next line, for tests that change it.
void ReloadLogTagFilter();

}  // namespace lv_platform
