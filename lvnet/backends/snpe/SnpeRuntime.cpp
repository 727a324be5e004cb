#include "lvnet/backends/snpe/SnpeRuntime.h"

#include <dlfcn.h>

#include <atomic>
#include <mutex>

namespace LVNet {

namespace {

const char* const kEntryNames[SnpeRuntime::kEntryCount] = {
#define LVNET_SNPE_ENTRY_NAME(name) #name,
    LVNET_SNPE_VERSION_ENTRIES(LVNET_SNPE_ENTRY_NAME)
    LVNET_SNPE_LATER_ENTRIES(LVNET_SNPE_ENTRY_NAME)
#undef LVNET_SNPE_ENTRY_NAME
};

// Tried in this order; the first one that opens ends the search.
const char* const kSearchList[] = {"libSNPE.so", "./libSNPE.so", "/vendor/lib64/libSNPE.so"};

std::atomic<SnpeRuntime*> g_instance{nullptr};
std::mutex g_instanceMutex;
std::atomic<bool> g_loaded{false};

}  // namespace

SnpeRuntime& SnpeRuntime::instance() {
  SnpeRuntime* runtime = g_instance.load(std::memory_order_acquire);
  if (runtime != nullptr) return *runtime;
  std::lock_guard<std::mutex> lock(g_instanceMutex);
  runtime = g_instance.load(std::memory_order_relaxed);
  if (runtime == nullptr) {
    runtime = new SnpeRuntime();
    runtime->load();
    g_instance.store(runtime, std::memory_order_release);
  }
  return *runtime;
}

bool SnpeRuntime::isLoaded() const { return g_loaded.load(std::memory_order_acquire); }

const char* SnpeRuntime::entryName(Entry slot) {
  return slot >= 0 && slot < kEntryCount ? kEntryNames[slot] : "";
}

void SnpeRuntime::load() {
  m_strBuild.clear();
  for (void*& address : m_pEntries) address = nullptr;
  if (g_loaded.load(std::memory_order_acquire)) return;

  void* library = nullptr;
  for (const char* path : kSearchList) {
    library = dlopen(path, RTLD_LAZY);
    if (library != nullptr) break;
  }
  if (library == nullptr) return;

  for (int slot = 0; slot < kVersionEntryCount; ++slot) {
    m_pEntries[slot] = dlsym(library, kEntryNames[slot]);
  }
  const auto getVersion = get<Snpe_Util_GetLibraryVersion>();
  const Snpe_DlVersionHandle version = getVersion != nullptr ? getVersion() : nullptr;
  if (version == nullptr) {
    for (int slot = 0; slot < kVersionEntryCount; ++slot) m_pEntries[slot] = nullptr;
    dlclose(library);
    return;
  }
  m_pVersionHandle = version;
  // A library that answers the version query without the getters reads as version 0.
  const auto readInt = [version](decltype(&::Snpe_DlVersion_GetMajor) getter) {
    return getter != nullptr ? getter(version) : 0;
  };
  m_nMajor = readInt(get<Snpe_DlVersion_GetMajor>());
  m_nMinor = readInt(get<Snpe_DlVersion_GetMinor>());
  m_nTeeny = readInt(get<Snpe_DlVersion_GetTeeny>());
  const auto getBuild = get<Snpe_DlVersion_GetBuild>();
  const char* build = getBuild != nullptr ? getBuild(version) : nullptr;
  if (build != nullptr) m_strBuild = build;

  if (m_nMajor != 2) {
    // The closed library's addresses must not be called.
    for (int slot = 0; slot < kVersionEntryCount; ++slot) m_pEntries[slot] = nullptr;
    dlclose(library);
    return;
  }
  for (int slot = kVersionEntryCount; slot < kEntryCount; ++slot) {
    m_pEntries[slot] = dlsym(library, kEntryNames[slot]);
  }
  g_loaded.store(true, std::memory_order_release);
}

}  // namespace LVNet
