#pragma once
// The process-wide logger: the Android log by default, the Android log and the log
// file "LucernovaLog.txt" once the debug configuration turns log saving on.

#include <atomic>
#include <memory>
#include <mutex>
#include <string>

namespace spdlog {
class logger;
}

namespace LVCore {

// Levels are spdlog's: 0 verbose (trace), 1 debug, 2 info, 3 warn, 4 error, 5 fatal, 6 off.
enum LogLevelValue : int {
  kLogVerbose = 0,
  kLogDebug = 1,
  kLogInfo = 2,
  kLogWarn = 3,
  kLogError = 4,
  kLogFatal = 5,
  kLogOff = 6,
};

// A message of level L is logged only when g_nLogLevel <= L.
extern std::atomic<int> g_nLogLevel;
// Selects the road of every message: the logger when set, the Android log directly otherwise.
extern std::atomic<bool> g_bFileLogOn;

// The exported LogLevel scale onto the logger's levels: 0 and 1 verbose, 2..6 debug..fatal,
// anything else off.
int LoggerLevelFromLogLevel(int level);

// Name suffix of a level in a logged line ("-Verbose" .. "-Fatal"); "" outside 0..5.
const char* LogLevelSuffix(int level);

class LogBackend {
 public:
  LogBackend();
  ~LogBackend();
  LogBackend(const LogBackend&) = delete;
  LogBackend& operator=(const LogBackend&) = delete;

  // A null `name` or `path` is absent. Throws what the sinks throw (e.g. an unopenable file);
  // by then the old logger has been dropped and there is no current logger.
  bool CreateLogger(const char* name, const char* path, bool enableAndroid, bool truncate,
                    const char* tag);
  // Not locked: CreateLogger calls it under the mutex; the registry serialises itself.
  bool DropLogger(const char* name);
  // Under the mutex, on the current logger if there is one; levels outside 0..6 are ignored.
  void SetLevel(int level);
  void SetFlushLevel(int level);
  void SetPattern(const std::string& pattern);
  // A counted reference to the current logger, possibly empty.
  std::shared_ptr<spdlog::logger> CurrentLogger() const;

 private:
  std::shared_ptr<spdlog::logger> m_pLogger;
  std::string m_strDefaultPattern;
  mutable std::mutex m_mutex;
};

class LogFacade {
 public:
  static LogFacade& GetInstance();
  ~LogFacade();
  LogFacade(const LogFacade&) = delete;
  LogFacade& operator=(const LogFacade&) = delete;

  // Rethrows what CreateLogger throws. The old logger is gone by then, so the logger road
  // is closed: g_bFileLogOn is cleared when no logger is left, and otherwise kept.
  bool EnableFileLog(const char* path, bool enableAndroid, bool truncate, const char* tag);
  // Levels outside 0..6 are ignored.
  void SetLevel(int level);
  // Writes nothing for levels outside 0..5 or without a current logger.
  void Log(const char* tag, int level, const char* file, int line, const char* function,
           const char* format, ...) __attribute__((format(printf, 7, 8)));
  void ApplyPatterns();

  LogBackend& Backend() { return m_backend; }
  const std::string& LoggerName() const { return m_strLoggerName; }

 private:
  LogFacade();
  std::string m_strLoggerName;
  LogBackend m_backend;
};

}  // namespace LVCore
