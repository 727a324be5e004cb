// glGetString with an override table, so that tests can present another GPU's vendor,
// renderer or version strings to the library. Without an override the driver answers.

#include "lv_platform/GLIdentity.h"

#include <GLES2/gl2.h>

#include <map>
#include <memory>
#include <mutex>
#include <string>
#include <vector>

#include "GLDriver.h"

namespace {

struct OverrideTable {
  std::mutex mutex;
  // A null entry stands for "the string is unavailable".
  std::map<GLenum, const std::string*> active;
  // Every string ever handed out stays alive, so a pointer a caller still holds never
  // dangles after the override changes.
  std::vector<std::unique_ptr<std::string>> storage;
};

OverrideTable& Table() {
  static OverrideTable* table = new OverrideTable();
  return *table;
}

}  // namespace

const GLubyte* GL_APIENTRY glGetString(GLenum name) {
  {
    OverrideTable& t = Table();
    std::lock_guard<std::mutex> lock(t.mutex);
    auto it = t.active.find(name);
    if (it != t.active.end()) {
      return it->second == nullptr ? nullptr
                                   : reinterpret_cast<const GLubyte*>(it->second->c_str());
    }
  }
  static const auto real =
      reinterpret_cast<decltype(&::glGetString)>(lv_platform::DriverGLESProc("glGetString"));
  return real == nullptr ? nullptr : real(name);
}

namespace lv_platform {

void SetGLStringOverride(GLenum name, const char* value) {
  OverrideTable& t = Table();
  std::lock_guard<std::mutex> lock(t.mutex);
  if (value == nullptr) {
    t.active[name] = nullptr;
    return;
  }
  t.storage.push_back(std::make_unique<std::string>(value));
  t.active[name] = t.storage.back().get();
}

void ClearGLStringOverride(GLenum name) {
  OverrideTable& t = Table();
  std::lock_guard<std::mutex> lock(t.mutex);
  t.active.erase(name);
}

void ClearGLStringOverrides() {
  OverrideTable& t = Table();
  std::lock_guard<std::mutex> lock(t.mutex);
  t.active.clear();
}

}  // namespace lv_platform
