#pragma once
// Messages of the inference wrapper: errors go to the Android log at error priority under
// the tag "[LVNet]" and to standard error in red; warnings are numeric codes, written as
// "Warning code: %d" at warning priority and to standard output in green.

#include <atomic>

namespace LVNet {

extern const char* const kLogTag;  // "[LVNet]"

// printf-style texts; neither throws.
void LogError(const char* format, ...) __attribute__((format(printf, 1, 2)));
void LogWarning(const char* format, ...) __attribute__((format(printf, 1, 2)));
// Info priority, and to standard output in cyan.
void LogInfo(const char* format, ...) __attribute__((format(printf, 1, 2)));
// "Warning code: %d".
void LogWarningCode(int code);

}  // namespace LVNet

#define LVNET_LOGE(...) ::LVNet::LogError(__VA_ARGS__)

// Warnings written once per process: each use is its own call site with its own flag, set
// by the first warning and never reset.
#define LVNET_WARN_ONCE(...)                                            \
  do {                                                                  \
    static std::atomic<bool> lvnetWarnedOnce_{false};                   \
    if (!lvnetWarnedOnce_.exchange(true)) ::LVNet::LogWarning(__VA_ARGS__); \
  } while (0)

#define LVNET_WARN_CODE_ONCE(code)                                      \
  do {                                                                  \
    static std::atomic<bool> lvnetWarnedOnce_{false};                   \
    if (!lvnetWarnedOnce_.exchange(true)) ::LVNet::LogWarningCode(code); \
  } while (0)
