// A library built on the stand-in runtimes' core, as every stand-in runtime is, with its
// control entry and one steered entry point: Probe_Execute counts its call, answers a test's
// result when made to fail, waits the execution delay and records the buffers it was given.

#include <cstdint>
#include <string>
#include <vector>

#include "StandInControl.h"

LV_STANDIN_DEFINE_CONTROL_ENTRY()

extern "C" __attribute__((visibility("default"))) int64_t Probe_Execute(const float* in,
                                                                       size_t inSize,
                                                                       float* out,
                                                                       size_t outSize) {
  int64_t result = 0;
  if (lv_standin::EnterCall("Probe_Execute", &result)) return result;
  lv_standin::DelayExecution();
  lv_standin::RecordBound({{"in", in, inSize, false}, {"out", out, outSize, true}});
  return 0;
}

extern "C" __attribute__((visibility("default"))) int32_t Probe_Major() {
  lv_standin::ReportedVersion own;
  own.major = 2;
  own.minor = 7;
  own.build = "probe";
  return lv_standin::VersionOr(own).major;
}

extern "C" __attribute__((visibility("default"))) const char* Probe_Build() {
  lv_standin::ReportedVersion own;
  own.build = "probe";
  static thread_local std::string build;
  build = lv_standin::VersionOr(own).build;
  return build.c_str();
}
