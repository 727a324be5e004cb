#pragma once
// The library side of the stand-in runtimes' test control (lv_platform/StandInRuntime.h):
// each library linking this core has its own state, since the core's symbols stay hidden in
// it. Entry implementations call EnterCall first and honour its answer.

#include <lv_platform/StandInRuntime.h>

#include <cstddef>
#include <cstdint>
#include <string>
#include <vector>

namespace lv_standin {

struct ReportedVersion {
  int32_t major = 0;
  int32_t minor = 0;
  int32_t teeny = 0;
  std::string build;
};

struct BoundBuffer {
  std::string name;
  const void* data = nullptr;
  size_t size = 0;
  bool isOutput = false;
};

// Counts a call of the entry; true, with the answer in *result, when a test made it fail.
bool EnterCall(const char* entry, int64_t* result);

// The library's own version unless a test set another.
ReportedVersion VersionOr(const ReportedVersion& own);

// Waits the execution delay a test set (none at start).
void DelayExecution();

// The buffers of the execution about to run.
void RecordBound(std::vector<BoundBuffer> buffers);

// The table the library's LvStandInRuntime_Control returns.
const LvStandInControl* ControlTable();

}  // namespace lv_standin

// Defines the library's exported control entry; used once in each stand-in library.
#define LV_STANDIN_DEFINE_CONTROL_ENTRY()                                             \
  extern "C" __attribute__((visibility("default"))) const LvStandInControl*         \
  LvStandInRuntime_Control() {                                                        \
    return ::lv_standin::ControlTable();                                              \
  }
