/*
 * Opens the first Neuron library that dlopen accepts, fills a table of entry-point addresses with
 * dlsym and shares it through one object for the whole process. instance() runs load() once under
 * a mutex. load() has to ask for the version before it resolves the rest, because the major number
 * picks the families. g_loaded is set last, so callers check isLoaded() and then test a slot for
 * null before they call it.
 */
#include "lvnet/backends/neuron/NeuronRuntime.h"

#include <dlfcn.h>

#include <atomic>
#include <mutex>
#include <string>
#include <vector>

#include "lvnet/gl/GpuContext.h"

namespace LVNet {

namespace {

// The macro lists follow the order of the Entry enum, so one slot number indexes both this table
// and m_pEntries. A list moved here but not there would file addresses under the wrong slots.
const char* const kEntryNames[NeuronRuntime::kEntryCount] = {
#define LVNET_NEURON_ENTRY_NAME(name) #name,
    LV_NEURON_ALWAYS_ENTRIES(LVNET_NEURON_ENTRY_NAME)
    LV_NEURON_FIRST_ENTRIES(LVNET_NEURON_ENTRY_NAME)
    LV_NEURON_SECOND_ENTRIES_A(LVNET_NEURON_ENTRY_NAME)
    "",
    LV_NEURON_SECOND_ENTRIES_B(LVNET_NEURON_ENTRY_NAME)
    LV_NEURON_MUXER_ENTRIES(LVNET_NEURON_ENTRY_NAME)
#undef LVNET_NEURON_ENTRY_NAME
};

// Tried after the wrapper's extra library paths, in this order; the first one that opens
// ends the search.
const char* const kSearchList[] = {
    "libneuron_runtime.7.so",
    "libneuron_runtime.6.so",
    "./libneuron_runtime.7.so",
    "./libneuron_runtime.6.so",
    "./libneuron_runtime.5.so",
    "/vendor/lib64/libneuron_runtime.7.so",
    "/vendor/lib64/libneuron_runtime.6.so",
    "/vendor/lib64/libneuron_runtime.5.so",
    "/vendor/lib64/libneuron_runtime.so",
    "libneuron_runtime.5.so",
    "libneuron_runtime.so",
};

std::atomic<NeuronRuntime*> g_instance{nullptr};
std::mutex g_instanceMutex;
std::atomic<bool> g_loaded{false};

}  // namespace

NeuronRuntime& NeuronRuntime::instance() {
  NeuronRuntime* runtime = g_instance.load(std::memory_order_acquire);
  if (runtime != nullptr) return *runtime;
  std::lock_guard<std::mutex> lock(g_instanceMutex);
  // Second look, now under the mutex: another thread may have built the table while this one
  // waited. The pointer is published only after load() has returned, so the lock-free path above
  // cannot see a half-filled table.
  runtime = g_instance.load(std::memory_order_relaxed);
  if (runtime == nullptr) {
    runtime = new NeuronRuntime();
    runtime->load();
    g_instance.store(runtime, std::memory_order_release);
  }
  return *runtime;
}

bool NeuronRuntime::isLoaded() const { return g_loaded.load(std::memory_order_acquire); }

int32_t NeuronRuntime::majorVersion() const {
  if (!isLoaded()) return 0;
  const auto getVersion = get<NeuronRuntime_getVersion>();
  NeuronRuntimeVersion version = {0, 0, 0};
  if (getVersion == nullptr || getVersion(&version) != NEURON_NO_ERROR) return 0;
  return version.major;
}

const char* NeuronRuntime::entryName(Entry slot) {
  return slot >= 0 && slot < kEntryCount ? kEntryNames[slot] : "";
}

// Fills the half-open range begin to end. A symbol the library lacks leaves null in its slot,
// without an error here.
void NeuronRuntime::resolve(void* library, int begin, int end) {
  for (int slot = begin; slot < end; ++slot) {
    if (kEntryNames[slot][0] != '\0') m_pEntries[slot] = dlsym(library, kEntryNames[slot]);
  }
}

void NeuronRuntime::load() {
  if (g_loaded.load(std::memory_order_acquire)) return;

  std::vector<std::string> candidates = GetLibraryPaths();
  candidates.insert(candidates.end(), std::begin(kSearchList), std::end(kSearchList));
  void* library = nullptr;
  for (const std::string& path : candidates) {
    library = dlopen(path.c_str(), RTLD_LAZY);
    if (library != nullptr) break;
  }
  // The library stays open whatever follows: addresses it handed out may still be held.
  if (library == nullptr) return;

  // Only the slots before the first interface are filled so far, among them the version query that
  // the next lines call.
  resolve(library, 0, kFirstInterfaceBegin);
  const auto getVersion = get<NeuronRuntime_getVersion>();
  NeuronRuntimeVersion version = {0, 0, 0};
  if (getVersion == nullptr || getVersion(&version) != NEURON_NO_ERROR) return;
  m_version = version;

  switch (version.major) {
    case 6:
    case 7:
      resolve(library, kMuxerBegin, kEntryCount);
      resolve(library, kSecondInterfaceBegin, kMuxerBegin);
      resolve(library, kFirstInterfaceBegin, kSecondInterfaceBegin);
      break;
    case 5:
      resolve(library, kSecondInterfaceBegin, kMuxerBegin);
      resolve(library, kFirstInterfaceBegin, kSecondInterfaceBegin);
      break;
    case 4:
      resolve(library, kFirstInterfaceBegin, kSecondInterfaceBegin);
      break;
    default:
      return;
  }
  // The release store pairs with the acquire load in isLoaded(): a thread that reads true also
  // sees the slots written above.
  g_loaded.store(true, std::memory_order_release);
}

}  // namespace LVNet
