/*
 * Keeps system properties in a process-wide map behind the platform's __system_property_get, so
 * that code in the process can set and clear what that call returns. The map is created on first
 * use, seeded from an environment variable, and its mutex guards every later access.
 */
#include <sys/system_properties.h>

#include <cstdlib>
#include <cstring>
#include <map>
#include <mutex>
#include <string>

#include "lv_platform/SystemProperties.h"

namespace {

struct PropertyTable {
  std::mutex mutex;
  std::map<std::string, std::string> values;

  PropertyTable() {
    const char* seed = std::getenv("LV_SYSTEM_PROPERTIES");
    if (seed == nullptr) return;
    std::string text(seed);
    size_t start = 0;
    // For "a=1;b=x=y;=z;c" this stores a as "1" and b as "x=y"; an entry without a key or without
    // '=' is dropped. The last entry ends at text.size(), which moves start past it and ends the
    // loop.
    while (start <= text.size()) {
      size_t end = text.find(';', start);
      if (end == std::string::npos) end = text.size();
      std::string entry = text.substr(start, end - start);
      size_t eq = entry.find('=');
      if (eq != std::string::npos && eq > 0) values[entry.substr(0, eq)] = entry.substr(eq + 1);
      start = end + 1;
    }
  }
};

PropertyTable& Table() {
  static PropertyTable table;
  return table;
}

}  // namespace

namespace lv_platform {

void SetSystemProperty(const std::string& key, const std::string& value) {
  PropertyTable& t = Table();
  std::lock_guard<std::mutex> lock(t.mutex);
  t.values[key] = value;
}

void ClearSystemProperty(const std::string& key) {
  PropertyTable& t = Table();
  std::lock_guard<std::mutex> lock(t.mutex);
  t.values.erase(key);
}

void ClearSystemProperties() {
  PropertyTable& t = Table();
  std::lock_guard<std::mutex> lock(t.mutex);
  t.values.clear();
}

}  // namespace lv_platform

extern "C" int __system_property_get(const char* name, char* value) {
  if (value == nullptr) return 0;
  value[0] = '\0';
  if (name == nullptr) return 0;
  PropertyTable& t = Table();
  std::lock_guard<std::mutex> lock(t.mutex);
  auto it = t.values.find(name);
  if (it == t.values.end()) return 0;
  // Longer values are cut to leave room for the terminator, so the caller's buffer must hold
  // PROP_VALUE_MAX bytes.
  size_t n = std::min(it->second.size(), static_cast<size_t>(PROP_VALUE_MAX - 1));
  std::memcpy(value, it->second.data(), n);
  value[n] = '\0';
  return static_cast<int>(n);
}
