#include <android/log.h>

#include <cstdio>
#include <mutex>
#include <string>
#include <vector>

#include "lv_platform/LogCapture.h"

namespace {

std::mutex& HookMutex() {
  static std::mutex m;
  return m;
}

lv_platform::LogHook& Hook() {
  static lv_platform::LogHook hook;
  return hook;
}

bool g_alsoStderr = false;

char PriorityLetter(int prio) {
  static const char kLetters[] = "??VDIWEFS";
  return (prio >= 0 && prio <= ANDROID_LOG_SILENT) ? kLetters[prio] : '?';
}

}  // namespace

namespace lv_platform {

void SetLogCaptureHook(LogHook hook, bool alsoStderr) {
  std::lock_guard<std::mutex> lock(HookMutex());
  Hook() = std::move(hook);
  g_alsoStderr = alsoStderr;
}

}  // namespace lv_platform

extern "C" int __android_log_write(int prio, const char* tag, const char* text) {
  if (tag == nullptr) tag = "";
  if (text == nullptr) text = "";
  bool toStderr = true;
  {
    std::lock_guard<std::mutex> lock(HookMutex());
    if (Hook()) {
      Hook()(prio, tag, text);
      toStderr = g_alsoStderr;
    }
  }
  if (toStderr) {
    std::string line;
    line.reserve(8 + std::char_traits<char>::length(tag) + std::char_traits<char>::length(text));
    line += PriorityLetter(prio);
    line += ' ';
    line += tag;
    line += ": ";
    line += text;
    if (line.empty() || line.back() != '\n') line += '\n';
    std::fwrite(line.data(), 1, line.size(), stderr);
  }
  return 1;
}

extern "C" int __android_log_vprint(int prio, const char* tag, const char* fmt, va_list ap) {
  if (fmt == nullptr) return __android_log_write(prio, tag, "");
  // The Android log keeps at most about 4 KiB of one message; longer texts are cut there.
  char buffer[4096];
  std::vsnprintf(buffer, sizeof(buffer), fmt, ap);
  return __android_log_write(prio, tag, buffer);
}

extern "C" int __android_log_print(int prio, const char* tag, const char* fmt, ...) {
  va_list ap;
  va_start(ap, fmt);
  int r = __android_log_vprint(prio, tag, fmt, ap);
  va_end(ap);
  return r;
}
