// A library that defines every name of the Neuron runtime table, for the table's search and
// family cases: the version query reports the major version set through
// lvtest_neuron_names_set (its build's LV_NEURON_NAMES_MAJOR until then) or fails on demand;
// every other entry is a stub that is never called.

#include <cstdint>

#include "lv_vendor/Neuron.h"

namespace {
int g_major = LV_NEURON_NAMES_MAJOR;
bool g_failVersion = false;
}  // namespace

#define LV_NAMES_EXPORT extern "C" __attribute__((visibility("default")))

LV_NAMES_EXPORT void lvtest_neuron_names_set(int major, int failVersion) {
  g_major = major;
  g_failVersion = failVersion != 0;
}

LV_NAMES_EXPORT int NeuronRuntime_getVersion(NeuronRuntimeVersion* version) {
  if (g_failVersion || version == nullptr) return 3;
  version->major = static_cast<uint8_t>(g_major);
  version->minor = 4;
  version->patch = 9;
  return 0;
}

// The stubs carry the entry names as their symbols and a signature of their own.
#define LV_NAMES_STUB(name)                                                   \
  LV_NAMES_EXPORT int lvstub_##name() __asm__(#name);                        \
  int lvstub_##name() { return 1; }
LV_NAMES_STUB(NeuronRuntime_isFenceSupported)
LV_NAMES_STUB(NeuronRuntime_inferenceFenced)
LV_NEURON_FIRST_ENTRIES(LV_NAMES_STUB)
LV_NEURON_SECOND_ENTRIES_A(LV_NAMES_STUB)
LV_NEURON_SECOND_ENTRIES_B(LV_NAMES_STUB)
LV_NEURON_MUXER_ENTRIES(LV_NAMES_STUB)
