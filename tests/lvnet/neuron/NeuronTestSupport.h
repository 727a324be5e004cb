#pragma once
// What the Neuron session and engine tests share: the build's Neuron fixtures and file bytes,
// the failures of a fresh-process case printed before it exits, and the stand-in runtime's
// control entries and call counts, reached through the library the runtime table opened from
// the working folder.

#include <dlfcn.h>
#include <gtest/gtest.h>
#include <lv_platform/StandInRuntime.h>

#include <cstdint>
#include <cstdio>
#include <fstream>
#include <iterator>
#include <string>
#include <vector>

#include "NeuronStandInControl.h"
#include "lvnet/backends/neuron/NeuronRuntime.h"

namespace lvneurontest {

inline std::string Fixture(const std::string& name) {
  return std::string(LV_VENDOR_FIXTURE_DIR) + "/neuron/" + name;
}

inline std::vector<uint8_t> ReadBytes(const std::string& path) {
  std::ifstream file(path, std::ios::binary);
  return std::vector<uint8_t>(std::istreambuf_iterator<char>(file),
                              std::istreambuf_iterator<char>());
}

inline bool WriteBytes(const std::string& path, const std::vector<uint8_t>& bytes) {
  std::ofstream file(path, std::ios::binary | std::ios::trunc);
  file.write(reinterpret_cast<const char*>(bytes.data()),
             static_cast<std::streamsize>(bytes.size()));
  return static_cast<bool>(file);
}

// The failed checks of the current test, on standard error, so that a fresh process's
// verdict carries its reasons.
inline void PrintFailures() {
  const ::testing::TestInfo* info = ::testing::UnitTest::GetInstance()->current_test_info();
  if (info == nullptr) return;
  const ::testing::TestResult* result = info->result();
  for (int i = 0; i < result->total_part_count(); ++i) {
    const ::testing::TestPartResult& part = result->GetTestPartResult(i);
    if (part.failed()) {
      std::fprintf(stderr, "%s:%d: %s\n", part.file_name() != nullptr ? part.file_name() : "?",
                   part.line_number(), part.message());
    }
  }
}

// The stand-in the runtime table loaded from the working folder, or null.
inline void* StandInLibrary() {
  LVNet::NeuronRuntime::instance();
  void* lib = dlopen("./libneuron_runtime.7.so", RTLD_NOW | RTLD_NOLOAD);
  if (lib != nullptr) dlclose(lib);  // the table keeps its own reference
  return lib;
}

inline const LvStandInControl* Control() {
  void* lib = StandInLibrary();
  const auto entry =
      lib != nullptr ? reinterpret_cast<LvStandInControlEntry>(dlsym(lib, LV_STANDIN_CONTROL_ENTRY))
                     : nullptr;
  return entry != nullptr ? entry() : nullptr;
}

inline const LvNeuronStandInControl* Neuron() {
  void* lib = StandInLibrary();
  const auto entry = lib != nullptr ? reinterpret_cast<LvNeuronStandInControlEntry>(
                                          dlsym(lib, LV_NEURON_STANDIN_CONTROL_ENTRY))
                                    : nullptr;
  return entry != nullptr ? entry() : nullptr;
}

// How often the stand-in's entry point `entry` was called.
inline uint64_t Calls(const char* entry) {
  const LvStandInControl* control = Control();
  return control != nullptr ? control->callCount(entry) : 0;
}

}  // namespace lvneurontest
