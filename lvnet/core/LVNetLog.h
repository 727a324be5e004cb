#pragma once
// Messages of the inference wrapper: errors go to the Android log at error priority under
// the tag "[LVNet]" and to standard error in red; warnings are numeric codes, written as
// "Warning code: %d" at warning priority and to standard output in green.

#include <atomic>

namespace LVNet {

extern const char* const kLogTag;  // "[LVNet]"

// printf-style error text; never throws.
void LogError(const char* format, ...) noexcept __attribute__((format(printf, 1, 2)));

// One warning code, every time it is called.
void LogWarningCode(int code) noexcept;

}  // namespace LVNet

#define LVNET_LOGE(...) ::LVNet::LogError(__VA_ARGS__)

// A warning written once per process; each call site has its own flag, never reset.
#define LVNET_WARN_ONCE(code)                                      \
  do {                                                             \
    static std::atomic<bool> s_bWarned_{false};                    \
    if (!s_bWarned_.exchange(true)) ::LVNet::LogWarningCode(code); \
  } while (0)
