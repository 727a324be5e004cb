#pragma once
// The kernel's CPU files (/proc/cpuinfo, /sys/devices/system/cpu/...) are read under a
// root that defaults to "/" and can be moved for tests with the environment variable
// LV_CPU_ROOT, read once when the process starts.

#include <cstdio>
#include <string>

namespace lv_platform {

// `absolutePath` placed under the CPU root.
std::string CpuFilePath(const char* absolutePath);
FILE* OpenCpuFile(const char* absolutePath, const char* mode);

}  // namespace lv_platform
