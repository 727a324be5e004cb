#include "core/LvaiError.h"

#include <cstdio>
#include <utility>

#include "config/log/Log.h"

namespace LVAI {

namespace {

constexpr const char* kFormattingError = "Error occurred during formatting.";
constexpr const char* kTag = "KelAI";

}  // namespace

Exception::Exception(std::string message) : m_strMessage(std::move(message)) {}

Exception::~Exception() = default;

const char* Exception::what() const noexcept { return m_strMessage.c_str(); }

std::string formatLogTextV(const char* format, va_list args) {
  if (format == nullptr) return kFormattingError;
  va_list measure;
  va_copy(measure, args);
  const int length = std::vsnprintf(nullptr, 0, format, measure);
  va_end(measure);
  // A negative length is an encoding error, never a size.
  if (length <= 0) return kFormattingError;
  std::string text(static_cast<std::size_t>(length) + 1, '\0');
  const int written = std::vsnprintf(&text[0], text.size(), format, args);
  if (written <= 0) return kFormattingError;
  text.resize(static_cast<std::size_t>(written < length ? written : length));
  return text;
}

std::string formatLogText(const char* format, ...) {
  va_list args;
  va_start(args, format);
  std::string text = formatLogTextV(format, args);
  va_end(args);
  return text;
}

void logError(const char* format, ...) noexcept {
  va_list args;
  va_start(args, format);
  try {
    const std::string text = formatLogTextV(format, args);
    LV_LOGE(kTag, "%s", text.c_str());
  } catch (...) {
    // Out of memory for the text: the record is lost, the caller still returns its failure.
  }
  va_end(args);
}

}  // namespace LVAI
