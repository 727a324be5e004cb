#pragma once
// Records what the library writes to the Android log while a test runs, and restores
// the log threshold afterwards.

#include <mutex>
#include <string>
#include <vector>

#include "config/log/LogFacade.h"
#include "lv_platform/LogCapture.h"

namespace lvtest {

struct LogEntry {
  int priority;
  std::string tag;
  std::string text;
};

class LogCapture {
 public:
  // `threshold` is stored in the global log threshold for the capture's lifetime.
  explicit LogCapture(int threshold = LVCore::kLogVerbose)
      : m_nSavedLevel(LVCore::g_nLogLevel.load()) {
    LVCore::g_nLogLevel.store(threshold);
    lv_platform::SetLogCaptureHook([this](int priority, const char* tag, const char* text) {
      std::lock_guard<std::mutex> lock(m_mutex);
      m_entries.push_back({priority, tag, text});
    });
  }
  ~LogCapture() {
    lv_platform::SetLogCaptureHook(nullptr);
    LVCore::g_nLogLevel.store(m_nSavedLevel);
  }
  LogCapture(const LogCapture&) = delete;
  LogCapture& operator=(const LogCapture&) = delete;

  std::vector<LogEntry> Entries() const {
    std::lock_guard<std::mutex> lock(m_mutex);
    return m_entries;
  }
  std::vector<std::string> Texts() const {
    std::vector<std::string> texts;
    for (const LogEntry& e : Entries()) texts.push_back(e.text);
    return texts;
  }
  bool Contains(const std::string& fragment) const {
    for (const LogEntry& e : Entries())
      if (e.text.find(fragment) != std::string::npos) return true;
    return false;
  }
  void Clear() {
    std::lock_guard<std::mutex> lock(m_mutex);
    m_entries.clear();
  }

 private:
  int m_nSavedLevel;
  mutable std::mutex m_mutex;
  std::vector<LogEntry> m_entries;
};

}  // namespace lvtest
