#include "lv_platform/CpuFiles.h"

#include <cstdlib>

namespace {

// Read once, before anything of the library asks for a CPU file.
const std::string& CpuRoot() {
  static const std::string root = [] {
    const char* r = std::getenv("LV_CPU_ROOT");
    std::string s = (r != nullptr) ? r : "";
    while (!s.empty() && s.back() == '/') s.pop_back();
    return s;
  }();
  return root;
}

const bool g_rootReadAtLoad = (CpuRoot(), true);

}  // namespace

namespace lv_platform {

std::string CpuFilePath(const char* absolutePath) {
  (void)g_rootReadAtLoad;
  return CpuRoot() + (absolutePath != nullptr ? absolutePath : "");
}

FILE* OpenCpuFile(const char* absolutePath, const char* mode) {
  return std::fopen(CpuFilePath(absolutePath).c_str(), mode);
}

}  // namespace lv_platform
