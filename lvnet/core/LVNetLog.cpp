/*
 * Expands printf-style messages into a string, then writes each one to the Android log and,
 * coloured, to a standard stream. Both warning functions end in WriteWarning, so texts and numeric
 * codes look alike.
 */
#include "lvnet/core/LVNetLog.h"

#include <cstdarg>
#include <cstdio>
#include <string>

#include "config/log/Log.h"

namespace LVNet {

const char* const kLogTag = "[LVNet]";

namespace {

std::string Format(const char* format, va_list args) noexcept {
  try {
    char fixed[512];
    va_list again;
    // The first vsnprintf uses up args, so a second pass needs its own copy.
    va_copy(again, args);
    const int length = std::vsnprintf(fixed, sizeof(fixed), format, args);
    std::string text;
    if (length < 0) {
      text = "Error occurred during formatting.";
    } else if (static_cast<size_t>(length) < sizeof(fixed)) {
      text.assign(fixed, static_cast<size_t>(length));
    } else {
      // The returned length leaves out the terminator: 511 characters still fit the fixed buffer,
      // while 512 take this path with 513 bytes, trimmed back to 512 afterwards.
      text.resize(static_cast<size_t>(length) + 1);
      std::vsnprintf(&text[0], text.size(), format, again);
      text.resize(static_cast<size_t>(length));
    }
    va_end(again);
    return text;
  } catch (...) {
    return std::string();  // out of memory: the text is lost, the caller still fails
  }
}

void WriteWarning(const char* text) {
  // Passed through "%s" so that a percent sign in the finished text is not read as a format again.
  LV_LOGW(kLogTag, "%s", text);
  std::fprintf(stdout, "\033[0;32m%s:W: \033[0;0m\033[0;32m%s\033[0;0m\n", kLogTag, text);
  std::fflush(stdout);
}

}  // namespace

void LogError(const char* format, ...) {
  va_list args;
  va_start(args, format);
  const std::string text = Format(format, args);
  va_end(args);
  LV_LOGE(kLogTag, "%s", text.c_str());
  std::fprintf(stderr, "\033[0;31m%s:E: \033[0m\033[0;31m%s\033[0m\n", kLogTag, text.c_str());
}

void LogWarning(const char* format, ...) {
  va_list args;
  va_start(args, format);
  const std::string text = Format(format, args);
  va_end(args);
  WriteWarning(text.c_str());
}

void LogInfo(const char* format, ...) {
  va_list args;
  va_start(args, format);
  const std::string text = Format(format, args);
  va_end(args);
  LV_LOGI(kLogTag, "%s", text.c_str());
  std::fprintf(stdout, "\033[0;36m%s:I: \033[0;0m\033[0;36m%s\033[0;0m\n", kLogTag, text.c_str());
  std::fflush(stdout);
}

void LogWarningCode(int code) {
  // The longest text, with -2147483648, takes 14 + 11 characters plus the terminator, 26 bytes.
  char text[32];
  std::snprintf(text, sizeof(text), "Warning code: %d", code);
  WriteWarning(text);
}

}  // namespace LVNet
