#include "lvnet/core/LVNetLog.h"

#include <cstdarg>
#include <cstdio>
#include <string>

#include "config/log/Log.h"

namespace LVNet {

const char* const kLogTag = "[LVNet]";

void LogError(const char* format, ...) noexcept {
  char fixed[512];
  va_list args;
  va_start(args, format);
  va_list again;
  va_copy(again, args);
  const int length = std::vsnprintf(fixed, sizeof(fixed), format, args);
  va_end(args);
  std::string text;
  try {
    if (length < 0) {
      text = "Error occurred during formatting.";
    } else if (static_cast<size_t>(length) < sizeof(fixed)) {
      text.assign(fixed, static_cast<size_t>(length));
    } else {
      text.resize(static_cast<size_t>(length) + 1);
      std::vsnprintf(&text[0], text.size(), format, again);
      text.resize(static_cast<size_t>(length));
    }
  } catch (...) {
    text.clear();  // out of memory: the message is lost, the caller still fails
  }
  va_end(again);
  LV_LOGE(kLogTag, "%s", text.c_str());
  std::fprintf(stderr, "\033[0;31m%s:E: \033[0m\033[0;31m%s\033[0m\n", kLogTag, text.c_str());
}

void LogWarningCode(int code) noexcept {
  LV_LOGW(kLogTag, "Warning code: %d", code);
  std::fprintf(stdout, "\033[0;32m%s:W: \033[0;0m\033[0;32mWarning code: %d\033[0;0m\n", kLogTag,
               code);
  std::fflush(stdout);
}

}  // namespace LVNet
