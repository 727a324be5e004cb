#include <android/log.h>

#include <cctype>
#include <cstdio>
#include <cstdlib>
#include <mutex>
#include <string>
#include <utility>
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

// Which lines reach standard error, from ANDROID_LOG_TAGS in logcat's "tag:priority ..." form.
struct TagFilter {
  int defaultMin = ANDROID_LOG_ERROR;                // "*"; also when no "*" entry is given
  std::vector<std::pair<std::string, int>> perTag;  // in the order given; the last one wins

  int MinFor(const char* tag) const {
    for (auto it = perTag.rbegin(); it != perTag.rend(); ++it)
      if (it->first == tag) return it->second;
    return defaultMin;
  }
};

int PriorityFromLetter(char c) {
  switch (std::tolower(static_cast<unsigned char>(c))) {
    case 'v': return ANDROID_LOG_VERBOSE;
    case 'd': return ANDROID_LOG_DEBUG;
    case 'i': return ANDROID_LOG_INFO;
    case 'w': return ANDROID_LOG_WARN;
    case 'e': return ANDROID_LOG_ERROR;
    case 'f': return ANDROID_LOG_FATAL;
    case 's': return ANDROID_LOG_SILENT;
    default: return -1;
  }
}

// An entry is "tag:p" with one priority letter, or a bare "tag" meaning "tag:v" as logcat reads
// it. A malformed entry (empty tag, unknown or longer priority, a second colon) is skipped as if
// it were not there; the entries around it still apply.
TagFilter ParseTagFilter(const char* text) {
  TagFilter filter;
  if (text == nullptr) return filter;
  const std::string all(text);
  size_t pos = 0;
  while (pos < all.size()) {
    while (pos < all.size() && std::isspace(static_cast<unsigned char>(all[pos]))) ++pos;
    size_t end = pos;
    while (end < all.size() && !std::isspace(static_cast<unsigned char>(all[end]))) ++end;
    if (end == pos) break;
    const std::string entry = all.substr(pos, end - pos);
    pos = end;
    const size_t colon = entry.find(':');
    std::string tag = entry.substr(0, colon);
    int priority = ANDROID_LOG_VERBOSE;
    if (colon != std::string::npos) {
      if (entry.size() - colon != 2) continue;
      priority = PriorityFromLetter(entry[colon + 1]);
    }
    if (tag.empty() || priority < 0) continue;
    if (tag == "*")
      filter.defaultMin = priority;
    else
      filter.perTag.emplace_back(std::move(tag), priority);
  }
  return filter;
}

// Read once, at the first line written; guarded by HookMutex(). A function-local state, since
// other files' static constructors may log before this file's globals are constructed.
struct FilterState {
  bool bRead = false;
  TagFilter filter;
};

FilterState& State() {
  static FilterState state;
  return state;
}

const TagFilter& FilterLocked() {
  FilterState& state = State();
  if (!state.bRead) {
    state.filter = ParseTagFilter(std::getenv("ANDROID_LOG_TAGS"));
    state.bRead = true;
  }
  return state.filter;
}

bool ShownLocked(int prio, const char* tag) {
  const int min = FilterLocked().MinFor(tag);
  return min < ANDROID_LOG_SILENT && prio >= min;
}

}  // namespace

namespace lv_platform {

void SetLogCaptureHook(LogHook hook, bool alsoStderr) {
  std::lock_guard<std::mutex> lock(HookMutex());
  Hook() = std::move(hook);
  g_alsoStderr = alsoStderr;
}

bool LogLineGoesToStderr(int priority, const char* tag) {
  std::lock_guard<std::mutex> lock(HookMutex());
  return ShownLocked(priority, tag == nullptr ? "" : tag);
}

void ReloadLogTagFilter() {
  std::lock_guard<std::mutex> lock(HookMutex());
  State().bRead = false;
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
    toStderr = toStderr && ShownLocked(prio, tag);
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
