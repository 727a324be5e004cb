#pragma once
// A multi-threaded spdlog sink over the Android log. Each record is formatted by the
// logger's pattern (not written raw) and goes out under the sink's tag at the Android
// priority of its level (trace..critical -> 2..7).

#include <memory>
#include <mutex>
#include <string>

#include <spdlog/logger.h>
#include <spdlog/sinks/base_sink.h>

namespace LVCore {

class AndroidSink final : public spdlog::sinks::base_sink<std::mutex> {
 public:
  explicit AndroidSink(std::string tag);

 protected:
  void sink_it_(const spdlog::details::log_msg& msg) override;
  void flush_() override {}

 private:
  std::string m_strTag;
};

using android_sink_mt = AndroidSink;

// Creates a logger over one Android sink with `tag` and registers it under `name`,
// the way spdlog's own Android logger factory does.
std::shared_ptr<spdlog::logger> android_logger_mt(const std::string& name,
                                                  const std::string& tag);

}  // namespace LVCore
