#include "config/log/LogFacade.h"

#include <cstdarg>
#include <cstdio>
#include <cstring>
#include <vector>

#include <spdlog/sinks/basic_file_sink.h>
#include <spdlog/spdlog.h>

#include "config/log/AndroidSink.h"

namespace LVCore {

std::atomic<int> g_nLogLevel{kLogError};
std::atomic<bool> g_bFileLogOn{false};

namespace {

constexpr const char* kFacadeLoggerName = "lvsd";
// The logger that serves until the facade's own logger replaces it at load.
constexpr const char* kStartupLoggerName = "lv_startup";
constexpr const char* kStartupTag = "LucernovaStartup";
constexpr const char* kDefaultPattern = "[%m-%d %H:%M:%S.%f] [%L] [tid %t] %v";
constexpr const char* kLoadTag = "Basic";

bool IsThreshold(int level) { return level >= kLogVerbose && level <= kLogOff; }

spdlog::level::level_enum ToSpdlog(int level) {
  return static_cast<spdlog::level::level_enum>(level);
}

}  // namespace

int LoggerLevelFromLogLevel(int level) {
  if (level < 0 || level > 6) return kLogOff;
  return level == 0 ? kLogVerbose : level - 1;
}

const char* LogLevelSuffix(int level) {
  static constexpr const char* kSuffixes[] = {"-Verbose", "-Debug", "-Info",
                                              "-Warn",    "-Error", "-Fatal"};
  return (level >= kLogVerbose && level <= kLogFatal) ? kSuffixes[level] : "";
}

LogBackend::LogBackend() {
  try {
    std::shared_ptr<spdlog::logger> logger = spdlog::get(kStartupLoggerName);
    if (!logger) logger = android_logger_mt(kStartupLoggerName, kStartupTag);
    if (!logger) logger = spdlog::default_logger();
    if (logger) logger->set_level(spdlog::level::trace);
    m_pLogger = std::move(logger);
    m_strDefaultPattern = kDefaultPattern;
  } catch (...) {
    m_pLogger.reset();
    m_strDefaultPattern.clear();
  }
}

LogBackend::~LogBackend() {
  if (m_pLogger) m_pLogger->flush();
  m_pLogger.reset();
}

bool LogBackend::CreateLogger(const char* name, const char* path, bool enableAndroid,
                              bool truncate, const char* tag) {
  std::lock_guard<std::mutex> lock(m_mutex);
  if (name == nullptr) return false;
  if (path == nullptr && !enableAndroid) {
    if (!m_pLogger) return false;
    m_pLogger->set_level(spdlog::level::off);
    return true;
  }

  DropLogger(name);
  if (m_pLogger) {
    DropLogger(m_pLogger->name().c_str());
    m_pLogger.reset();
  }

  std::vector<spdlog::sink_ptr> sinks;
  if (enableAndroid) sinks.push_back(std::make_shared<android_sink_mt>(tag ? tag : ""));
  if (path != nullptr)
    sinks.push_back(std::make_shared<spdlog::sinks::basic_file_sink_mt>(path, truncate));

  auto logger = std::make_shared<spdlog::logger>(name, sinks.begin(), sinks.end());
  m_pLogger = logger;
  logger->set_level(spdlog::level::trace);
  logger->set_pattern(m_strDefaultPattern, spdlog::pattern_time_type::local);
  logger->flush_on(spdlog::level::info);
  spdlog::register_logger(logger);
  return true;
}

bool LogBackend::DropLogger(const char* name) {
  if (name == nullptr) return false;
  std::shared_ptr<spdlog::logger> logger = spdlog::get(name);
  if (!logger) return false;
  logger->warn("Logger : {} exists.Drop it", name);
  spdlog::drop(name);
  return true;
}

void LogBackend::SetLevel(int level) {
  std::lock_guard<std::mutex> lock(m_mutex);
  if (m_pLogger && IsThreshold(level)) m_pLogger->set_level(ToSpdlog(level));
}

void LogBackend::SetFlushLevel(int level) {
  std::lock_guard<std::mutex> lock(m_mutex);
  if (m_pLogger && IsThreshold(level)) m_pLogger->flush_on(ToSpdlog(level));
}

void LogBackend::SetPattern(const std::string& pattern) {
  std::lock_guard<std::mutex> lock(m_mutex);
  if (m_pLogger) m_pLogger->set_pattern(pattern, spdlog::pattern_time_type::local);
}

std::shared_ptr<spdlog::logger> LogBackend::CurrentLogger() const {
  std::lock_guard<std::mutex> lock(m_mutex);
  return m_pLogger;
}

LogFacade& LogFacade::GetInstance() {
  static LogFacade instance;
  return instance;
}

LogFacade::LogFacade() : m_strLoggerName(kFacadeLoggerName) {
  // This runs from the static initialisers: an exception must not end the process at load.
  // Without a logger the call sites still reach the Android log directly.
  try {
    m_backend.CreateLogger(m_strLoggerName.c_str(), nullptr, true, true, kLoadTag);
    ApplyPatterns();
  } catch (...) {
  }
  g_bFileLogOn.store(false);
}

LogFacade::~LogFacade() {
  // Call sites that run after unload began take the Android road instead of a dead facade.
  g_bFileLogOn.store(false);
}

bool LogFacade::EnableFileLog(const char* path, bool enableAndroid, bool truncate,
                              const char* tag) {
  bool created = false;
  try {
    created = m_backend.CreateLogger(m_strLoggerName.c_str(), path, enableAndroid, truncate, tag);
  } catch (...) {
    // The old logger was dropped before the new one failed; with no logger left, messages
    // on the logger road would vanish, so the call sites go back to the Android log.
    if (!m_backend.CurrentLogger()) g_bFileLogOn.store(false);
    throw;
  }
  ApplyPatterns();
  g_bFileLogOn.store(created && path != nullptr);
  return created;
}

void LogFacade::SetLevel(int level) {
  if (!IsThreshold(level)) return;
  g_nLogLevel.store(level);
  m_backend.SetLevel(level);
}

void LogFacade::Log(const char* tag, int level, const char* file, int line,
                    const char* function, const char* format, ...) {
  if (level < kLogVerbose || level > kLogFatal) return;
  std::shared_ptr<spdlog::logger> logger = m_backend.CurrentLogger();
  if (!logger) return;
  const spdlog::level::level_enum spdLevel = ToSpdlog(level);
  // The logger's own level may be above the call-site threshold; skip formatting then.
  if (!logger->should_log(spdLevel)) return;

  std::vector<char> buffer;
  size_t length = 0;
  if (format != nullptr && format[0] != '\0') {
    buffer.resize(2 * std::strlen(format) + 300);
    for (;;) {
      va_list args;
      va_start(args, format);
      const int written = std::vsnprintf(buffer.data(), buffer.size(), format, args);
      va_end(args);
      if (written < 0) {
        length = 0;
        break;
      }
      if (static_cast<size_t>(written) < buffer.size()) {
        length = static_cast<size_t>(written);
        break;
      }
      buffer.resize(static_cast<size_t>(written) + 1);
    }
  }

  logger->log(spdlog::source_loc{file, line, function}, spdLevel, "[T{}{}] {}: {}",
              tag ? tag : "", LogLevelSuffix(level), line,
              fmt::string_view(buffer.data(), length));
}

void LogFacade::ApplyPatterns() {
  m_backend.SetFlushLevel(kLogVerbose);
  m_backend.SetLevel(kLogVerbose);
  m_backend.SetPattern("[%Y-%m-%d %H:%M:%S.%e]: %v");
  if (std::shared_ptr<spdlog::logger> logger = m_backend.CurrentLogger())
    logger->log(spdlog::level::info, "{}", "begin create log.");
  m_backend.SetPattern("%^[%H:%M:%S.%e-%t]%$ %v");
  m_backend.SetLevel(kLogError);
}

namespace {
// The logger exists as soon as the library is loaded.
[[maybe_unused]] const bool g_bLoggerLoaded = (LogFacade::GetInstance(), true);
}  // namespace

}  // namespace LVCore
