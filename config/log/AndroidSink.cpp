#include "config/log/AndroidSink.h"

#include <android/log.h>

#include <spdlog/details/os.h>
#include <spdlog/details/synchronous_factory.h>

namespace LVCore {

namespace {

int AndroidPriority(spdlog::level::level_enum level) {
  switch (level) {
    case spdlog::level::trace:
      return ANDROID_LOG_VERBOSE;
    case spdlog::level::debug:
      return ANDROID_LOG_DEBUG;
    case spdlog::level::info:
      return ANDROID_LOG_INFO;
    case spdlog::level::warn:
      return ANDROID_LOG_WARN;
    case spdlog::level::err:
      return ANDROID_LOG_ERROR;
    case spdlog::level::critical:
      return ANDROID_LOG_FATAL;
    default:
      return ANDROID_LOG_DEFAULT;
  }
}

}  // namespace

AndroidSink::AndroidSink(std::string tag) : m_strTag(std::move(tag)) {}

void AndroidSink::sink_it_(const spdlog::details::log_msg& msg) {
  spdlog::memory_buf_t formatted;
  formatter_->format(msg, formatted);
  // An Android log entry is a record of its own: the pattern's line ending is dropped,
  // a newline that the message itself ends with is kept.
  const size_t eolLength = std::char_traits<char>::length(spdlog::details::os::default_eol);
  const size_t size = formatted.size();
  if (size >= eolLength &&
      std::char_traits<char>::compare(formatted.data() + size - eolLength,
                                      spdlog::details::os::default_eol, eolLength) == 0) {
    formatted.resize(size - eolLength);
  }
  formatted.push_back('\0');
  __android_log_write(AndroidPriority(msg.level), m_strTag.c_str(), formatted.data());
}

std::shared_ptr<spdlog::logger> android_logger_mt(const std::string& name,
                                                  const std::string& tag) {
  return spdlog::synchronous_factory::create<android_sink_mt>(name, tag);
}

}  // namespace LVCore
