#include "lvnet/backends/qnn/QnnRuntime1.h"

#include <atomic>
#include <cstdlib>
#include <cstring>
#include <mutex>
#include <string>

#include "lvnet/backends/common/EnvPathList.h"
#include "lvnet/backends/common/VendorCalls.h"
#include "lvnet/backends/qnn/QnnCacheFormats.h"
#include "lvnet/backends/qnn/QnnLibraryTable.h"
#include "lvnet/backends/qnn/QnnRuntime2.h"
#include "lvnet/gl/GpuContext.h"

namespace LVNet {

namespace {

constexpr int32_t kBadDeviceKind = -160000;
constexpr int32_t kNoLibrary = -160001;
constexpr int32_t kProvidersFailed = -160002;
constexpr int32_t kNoProvider = -160003;
constexpr int32_t kBackendFailed = -160004;
constexpr int32_t kNotFirstGeneration = -160012;

constexpr uint32_t kHtpKind = 5;
constexpr size_t kFunctionRecordOffset = 40;

std::atomic<QnnRuntime1*> g_instance{nullptr};
// Serialises construction, and acquisition against release, so that two first holders at
// once initialise the backend once and the count always matches the holders.
std::mutex g_runtimeMutex;
std::atomic<int32_t> g_holders{0};
std::atomic<bool> g_uncounted{false};
std::atomic<int32_t> g_libraryFlavour{0};

// A table entry with its type, noted as reached before the caller tests it for null; the
// caller notes it again right before calling.
template <int position>
typename QnnTable1Slot<position>::Fn lookup(const QnnFunctionTable1& table) {
  noteVendorCall(kQnnCallFamily1, position);
  return table.get<position>();
}

template <int position, typename Fn, typename... Args>
auto callNoted(Fn fn, Args... args) {
  noteVendorCall(kQnnCallFamily1, position);
  return fn(args...);
}

uint32_t readU32(const unsigned char* bytes, size_t offset) {
  uint32_t value;
  std::memcpy(&value, bytes + offset, sizeof(value));
  return value;
}

const void* readPointer(const unsigned char* bytes, size_t offset) {
  const void* value;
  std::memcpy(&value, bytes + offset, sizeof(value));
  return value;
}

void freeWrapperParts(QnnTensorWrapper1* wrappers, uint32_t count) {
  if (wrappers == nullptr) return;
  for (uint32_t i = 0; i < count; ++i) {
    std::free(wrappers[i].name);
    std::free(wrappers[i].tensor.maxDimensions);
    std::free(wrappers[i].tensor.currentDimensions);
  }
}

}  // namespace

QnnRuntime1& QnnRuntime1::instance(uint32_t deviceKind) {
  QnnRuntime1* runtime = g_instance.load(std::memory_order_acquire);
  if (runtime != nullptr) return *runtime;
  std::lock_guard<std::mutex> lock(g_runtimeMutex);
  runtime = g_instance.load(std::memory_order_relaxed);
  if (runtime == nullptr) {
    runtime = new QnnRuntime1(deviceKind);
    runtime->construct();
    g_instance.store(runtime, std::memory_order_release);
  }
  return *runtime;
}

QnnRuntime1::QnnRuntime1(uint32_t deviceKind) : m_nDeviceKind(deviceKind) {}

int32_t QnnRuntime1::status() const { return m_nStatus.load(); }
int32_t QnnRuntime1::apiMajor() const { return status() == 0 ? m_nApiMajor : 0; }
int32_t QnnRuntime1::apiMinor() const { return status() == 0 ? m_nApiMinor : 0; }
int32_t QnnRuntime1::apiPatch() const { return status() == 0 ? m_nApiPatch : 0; }
void* QnnRuntime1::libraryHandle() const { return status() == 0 ? m_pLibrary : nullptr; }
int32_t QnnRuntime1::libraryFlavour() { return g_libraryFlavour.load(); }
bool QnnRuntime1::inUse() { return g_holders.load() > 0 || g_uncounted.load(); }

// One call of the provider list: the first record's version and its first `entries`
// function-record entries into `area`. False with the status set when the call fails.
bool QnnRuntime1::readProvider(QnnInterfaceGetProviders1Fn getProviders, void* area,
                               uint32_t entries) {
  const QnnInterfaceProvider1* providers = nullptr;
  uint32_t count = 0;
  if (getProviders(&providers, &count) != 0 || providers == nullptr) {
    m_nStatus = kProvidersFailed;
    return false;
  }
  if (count == 0) {
    m_nStatus = kNoProvider;
    return false;
  }
  const auto* record = reinterpret_cast<const unsigned char*>(providers);
  m_nApiMajor = static_cast<int32_t>(readU32(record, 16));
  m_nApiMinor = static_cast<int32_t>(readU32(record, 20));
  m_nApiPatch = static_cast<int32_t>(readU32(record, 24));
  std::memcpy(area, record + kFunctionRecordOffset, entries * sizeof(void*));
  return true;
}

void QnnRuntime1::construct() {
  const QnnLibraryList* list = qnnLibrariesForDevice(m_nDeviceKind);
  if (list == nullptr) {
    m_nStatus = kBadDeviceKind;
    return;
  }
  void* entry = nullptr;
  std::string found;
  m_pLibrary = qnnOpenBackendLibrary(*list, &entry, &found);
  const auto getProviders = reinterpret_cast<QnnInterfaceGetProviders1Fn>(entry);
  if (m_pLibrary != nullptr) {
    const int32_t flavour = qnnLibraryFlavour(found, g_libraryFlavour.load());
    g_libraryFlavour.store(flavour);
    if (flavour == 100 || flavour == 101) {
      for (const char* variable : {"ADSP_LIBRARY_PATH", "DSP_LIBRARY_PATH"}) {
        EnvPathList(variable).prepend("/vendor/etc/camera").prepend("/vendor/lib64/camera").apply();
      }
    }
  }
  if (getProviders == nullptr) {
    m_nStatus = kNoLibrary;
    return;
  }

  // The first generation hands out the provider records themselves, not pointers to them.
  {
    const QnnInterfaceProvider1* providers = nullptr;
    uint32_t count = 0;
    if (getProviders(&providers, &count) != 0 || providers == nullptr) {
      m_nStatus = kProvidersFailed;
      return;
    }
    if (count == 0) {
      m_nStatus = kNoProvider;
      return;
    }
    const auto* record = reinterpret_cast<const unsigned char*>(providers);
    if (readPointer(record, 8) == nullptr || readU32(record, 16) != 1) {
      m_nStatus = kNotFirstGeneration;
      return;
    }
    m_nApiMajor = 1;
    m_nApiMinor = static_cast<int32_t>(readU32(record, 20));
    m_nApiPatch = static_cast<int32_t>(readU32(record, 24));
    std::memcpy(m_oldestRecord, record + kFunctionRecordOffset, sizeof(m_oldestRecord));
    std::memcpy(m_table.entries, m_oldestRecord, sizeof(m_oldestRecord));
  }

  if (m_nApiMinor >= 5) {
    if (!readProvider(getProviders, m_middleRecord, QNN1_FUNCTION_ENTRIES_MIDDLE)) return;
    std::memcpy(m_table.entries, m_middleRecord, sizeof(m_middleRecord));
  }
  if (m_nApiMinor >= 12) {
    if (!readProvider(getProviders, m_newestRecord, QNN1_FUNCTION_ENTRIES_NEWEST)) return;
    for (int i = 0; i < 15; ++i) m_table.entries[i] = m_newestRecord[i];
    for (int i = 15; i < 34; ++i) m_table.entries[i] = m_newestRecord[i + 1];
    m_table.entries[34] = m_newestRecord[15];
  }
}

int32_t QnnRuntime1::acquire() {
  std::lock_guard<std::mutex> lock(g_runtimeMutex);
  // A runtime that failed keeps its first code; nothing is initialised or counted for it.
  const int32_t failed = m_nStatus.load();
  if (failed != 0) return failed;
  if (g_holders.load() != 0) {
    g_holders.fetch_add(1);
    return 0;
  }

  const char* unsignedSetting = std::getenv("LVNET_ENABLE_UPD");
  const bool unsignedDomain = unsignedSetting != nullptr && std::strcmp(unsignedSetting, "ON") == 0;
  QnnHtpBackendCustomConfig1 custom = {};
  QnnBackendConfig1 config = {};
  const QnnBackendConfig1* configs[] = {nullptr, nullptr};
  if (m_nDeviceKind == kHtpKind) {
    if (m_nApiMinor < 2) {
      m_nStatus = kBackendFailed;
      return kBackendFailed;
    }
    if (!unsignedDomain && g_libraryFlavour.load() > 3) {
      if (m_nApiMinor >= 5) {
        custom.option = QNN1_HTP_BACKEND_OPTION_2;
        custom.value = 1;
      } else {
        custom.option = QNN1_HTP_BACKEND_OPTION_4;
      }
      config.option = QNN_CONFIG_OPTION_CUSTOM;
      config.value.custom = &custom;
      configs[0] = &config;
    }
  }

  const auto initialize = lookup<3>(m_table);
  if (initialize == nullptr) {
    m_nStatus = kBackendFailed;
    return kBackendFailed;
  }
  const QnnErrorCode result = callNoted<3>(initialize, configs);
  if (result == QNN1_BACKEND_ALREADY_INITIALIZED) {
    g_uncounted = true;
  } else if (result != 0) {
    m_nStatus = kBackendFailed;
    return kBackendFailed;
  }
  if (!g_uncounted.load()) g_holders.fetch_add(1);
  return 0;
}

int32_t QnnRuntime1::release() {
  std::lock_guard<std::mutex> lock(g_runtimeMutex);
  if (g_uncounted.load()) return 0;
  // A release without a holder would leave the count below zero, so that the next
  // acquisition would count from there and never initialise.
  if (g_holders.load() <= 0) return 0;
  if (g_holders.fetch_sub(1) != 1) return 0;
  const auto terminate = lookup<9>(m_table);
  if (terminate != nullptr) callNoted<9>(terminate);
  return 0;
}

int32_t qnnFreeTensorWrappers1(QnnTensorWrapper1* wrappers, uint32_t count) {
  freeWrapperParts(wrappers, count);
  std::free(wrappers);
  return 0;
}

int32_t qnnFreeGraphsInfo1(QnnGraphInfo1*** graphs, uint32_t count) {
  if (graphs == nullptr || *graphs == nullptr) return 1;
  QnnGraphInfo1** list = *graphs;
  for (uint32_t i = 0; i < count; ++i) {
    QnnGraphInfo1* graph = list[i];
    if (graph == nullptr) continue;
    std::free(graph->name);
    qnnFreeTensorWrappers1(graph->inputTensors, graph->numInputTensors);
    qnnFreeTensorWrappers1(graph->outputTensors, graph->numOutputTensors);
  }
  std::free(list[0]);
  std::free(list);
  *graphs = nullptr;
  return 0;
}

}  // namespace LVNet
