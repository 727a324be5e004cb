#include "lvnet/backends/qnn/QnnRuntime2.h"

#include <dlfcn.h>

#include <atomic>
#include <chrono>
#include <cstdlib>
#include <cstring>
#include <iterator>
#include <mutex>
#include <vector>

#include "lv_vendor/Qnn.h"
#include "lvnet/backends/common/EnvPathList.h"
#include "lvnet/backends/common/VendorCalls.h"
#include "lvnet/backends/qnn/QnnLibraryTable.h"
#include "lvnet/core/LVNetLog.h"
#include "lvnet/gl/GpuContext.h"

namespace LVNet {

namespace {

constexpr int32_t kQnnFamily = 6;

constexpr int32_t kBadDeviceKind = -160000;
constexpr int32_t kNoLibrary = -160001;
constexpr int32_t kProvidersFailed = -160002;
constexpr int32_t kNoProvider = -160003;
constexpr int32_t kBackendFailed = -160004;
constexpr int32_t kFirstGeneration = -160012;
constexpr int32_t kDeviceFailed = -160013;
constexpr int32_t kDeviceFreeFailed = -160014;
constexpr int32_t kBackendFreeFailed = -160015;
constexpr int32_t kSystemFailed = -160016;
constexpr int32_t kInitTimedOut = -1021;

constexpr int kOldestEntries = 40;
constexpr int kSystemRecordOffset = 32;
constexpr int kProviderRecordOffset = 40;
const char kMarkedBuild[] = "v2.14.7";

std::atomic<QnnRuntime2*> g_instance{nullptr};
std::timed_mutex g_runtimeMutex;
std::atomic<int32_t> g_deviceHolders{0};
std::atomic<int32_t> g_libraryFlavour{0};

// The six warnings logged only the first time their site is reached.
enum WarnSite : int {
  kWarnSystemVariantOne,
  kWarnSystemVariantTwo,
  kWarnSystemVariantThree,
  kWarnInitTimeout,
  kWarnSignedDevice,
  kWarnUnsignedDevice,
  kWarnSiteCount
};
std::atomic<bool> g_warned[kWarnSiteCount] = {};

void warnOnce(WarnSite site, const char* text) {
  if (!g_warned[site].exchange(true)) LogWarning("%s", text);
}

// A table entry with its type, noted as reached before the caller tests it for null; the
// caller notes it again right before calling.
template <int position>
typename QnnTableSlot<position>::Fn lookup(const QnnFunctionTable& table) {
  noteVendorCall(kQnnFamily, position);
  return table.get<position>();
}

template <int position, typename Fn, typename... Args>
auto callNoted(Fn fn, Args... args) {
  noteVendorCall(kQnnFamily, position);
  return fn(args...);
}

bool contains(const std::string& text, const char* part) {
  return text.find(part) != std::string::npos;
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

// Table positions filled from a run of provider entries.
struct FillRun {
  int position;
  int entry;
  int count;
};

}  // namespace

void* qnnOpenBackendLibrary(const QnnLibraryList& list, void** getProviders, std::string* path) {
  std::vector<std::string> candidates = GetLibraryPaths();
  candidates.insert(candidates.end(), list.begin(), list.end());
  for (const std::string& candidate : candidates) {
    void* library = qnnOpenLibrary(candidate.c_str(), RTLD_NOW | RTLD_GLOBAL);
    if (library == nullptr) continue;
    void* entry = dlsym(library, "QnnInterface_getProviders");
    if (entry == nullptr) {
      qnnCloseLibrary(library);
      continue;
    }
    *getProviders = entry;
    *path = candidate;
    return library;
  }
  *getProviders = nullptr;
  return nullptr;
}

int32_t qnnLibraryFlavour(const std::string& path, int32_t current) {
  static const struct {
    const char* text;
    int32_t flavour;
  } kRules[] = {
      {"libQnnCpu.so", 1},          {"libQnnGpu.so", 1},
      {"libQnnDspV65Stub.so", 1},   {"libQnnDspV66Stub.so", 2},
      {"libQnnHtpStub.so", 3},      {"libQnnHtpAltPrepStub.so", 4},
      {"libQnnHtp.so", 5},          {"camera/libQnnHtpAltPrepV69Stub.so", 100},
      {"camera/libQnnHtp.so", 101},
  };
  int32_t flavour = current;
  for (const auto& rule : kRules) {
    if (contains(path, rule.text)) flavour = rule.flavour;
  }
  return flavour == 0 ? 1000 : flavour;
}

int QnnRuntime2::recordSize(RecordLayout layout) {
  static const int kSizes[kRecordLayoutCount] = {320, 368, 368, 384, 408, 432, 440, 440, 448};
  return layout >= 0 && layout < kRecordLayoutCount ? kSizes[layout] : 0;
}

QnnRuntime2& QnnRuntime2::instance(uint32_t deviceKind) {
  QnnRuntime2* runtime = g_instance.load(std::memory_order_acquire);
  if (runtime != nullptr) return *runtime;
  std::lock_guard<std::timed_mutex> lock(g_runtimeMutex);
  runtime = g_instance.load(std::memory_order_relaxed);
  if (runtime == nullptr) {
    runtime = new QnnRuntime2(deviceKind);
    runtime->construct();
    g_instance.store(runtime, std::memory_order_release);
  }
  return *runtime;
}

QnnRuntime2::QnnRuntime2(uint32_t deviceKind) : m_nDeviceKind(deviceKind) {}

int32_t QnnRuntime2::libraryFlavour() { return g_libraryFlavour.load(); }

bool QnnRuntime2::isInitialised() const { return g_deviceHolders.load() > 0; }

QnnRuntime2::RecordLayout QnnRuntime2::layoutInUse() const {
  if (m_nApiMajor < 2) return kRecordBefore28;
  if (m_nApiMinor >= 15) return kRecord215;
  if (m_nApiMinor == 14) return kRecord214;
  if (m_nApiMinor == 13) return kRecord213;
  if (m_nApiMinor == 12) return kRecord212;
  if (m_nApiMinor == 11) return kRecord211;
  if (m_nApiMinor >= 9) return kRecord29;
  if (m_nApiMinor == 8)
    return contains(m_strBuildId, kMarkedBuild) ? kRecord28Marked : kRecord28Other;
  return kRecordBefore28;
}

const void* QnnRuntime2::providerRecord() const { return m_records[layoutInUse()]; }

void QnnRuntime2::construct() {
  const QnnLibraryList* list = qnnLibrariesForDevice(m_nDeviceKind);
  if (list == nullptr) {
    m_nStatus = kBadDeviceKind;
    return;
  }
  void* entry = nullptr;
  std::string found;
  m_pBackendLibrary = qnnOpenBackendLibrary(*list, &entry, &found);
  const auto getProviders = reinterpret_cast<QnnInterfaceGetProvidersFn>(entry);
  if (m_pBackendLibrary != nullptr) {
    const int32_t flavour = qnnLibraryFlavour(found, g_libraryFlavour.load());
    g_libraryFlavour.store(flavour);
    if (flavour == 100 || flavour == 101) {
      EnvPathList("ADSP_LIBRARY_PATH")
          .prepend("/vendor/etc/camera")
          .prepend("/vendor/lib64/camera")
          .apply();
    }
  }
  if (getProviders == nullptr) {
    m_nStatus = kNoLibrary;
    return;
  }

  const QnnInterfaceProvider** providers = nullptr;
  uint32_t count = 0;
  if (getProviders(&providers, &count) != 0 || providers == nullptr) {
    m_nStatus = kProvidersFailed;
    return;
  }
  if (count == 0) {
    m_nStatus = kNoProvider;
    return;
  }
  // The oldest interface returns an array of provider records where later ones return an
  // array of pointers: read the list itself as a record.
  const auto* asRecord = reinterpret_cast<const unsigned char*>(providers);
  const uint32_t firstId = readU32(asRecord, 0);
  if (firstId >= 1 && firstId <= 6 && readPointer(asRecord, 8) != nullptr &&
      readU32(asRecord, 16) == 1) {
    m_nStatus = kFirstGeneration;
    return;
  }

  const auto* provider = reinterpret_cast<const unsigned char*>(providers[0]);
  m_nApiMajor = static_cast<int32_t>(readU32(provider, 16));
  m_nApiMinor = static_cast<int32_t>(readU32(provider, 20));
  m_nApiPatch = static_cast<int32_t>(readU32(provider, 24));
  std::memcpy(m_records[kRecordBefore28], provider + kProviderRecordOffset,
              kOldestEntries * sizeof(void*));
  std::memcpy(m_table.entries, m_records[kRecordBefore28], kOldestEntries * sizeof(void*));
  if (m_nApiMajor == 2 && m_nApiMinor == 8) {
    const auto getBuildId = lookup<3>(m_table);
    const char* text = nullptr;
    if (getBuildId != nullptr && callNoted<3>(getBuildId, &text) == 0 && text != nullptr) {
      m_strBuildId = text;
    }
  }

  if (m_nApiMajor >= 2 && m_nApiMinor >= 8) {
    providers = nullptr;
    count = 0;
    if (getProviders(&providers, &count) != 0 || providers == nullptr) {
      m_nStatus = kProvidersFailed;
      return;
    }
    if (count == 0) {
      m_nStatus = kNoProvider;
      return;
    }
    const RecordLayout layout = layoutInUse();
    unsigned char* area = m_records[layout];
    std::memcpy(area, reinterpret_cast<const unsigned char*>(providers[0]) + kProviderRecordOffset,
                static_cast<size_t>(recordSize(layout)));
    void* entries[kLargestRecord / sizeof(void*)];
    std::memcpy(entries, area, sizeof(entries));

    // The runs of each record layout; the later layout gains one run at minors 11, 13 and 15.
    static constexpr FillRun kMarkedRuns[] = {{0, 0, 46}};
    static constexpr FillRun kOtherRuns[] = {{0, 0, 27},  {27, 28, 3}, {30, 32, 10},
                                             {40, 42, 4}, {44, 27, 1}, {45, 31, 1}};
    static constexpr FillRun kLaterRuns[] = {{0, 0, 2},    {2, 3, 13},  {15, 17, 12},
                                             {27, 30, 3},  {30, 34, 10}, {40, 44, 4},
                                             {44, 29, 1},  {45, 33, 1},  {46, 48, 3},
                                             {52, 54, 1},  {53, 55, 1}};
    const FillRun* runs = kLaterRuns;
    size_t runCount = 8 + (m_nApiMinor >= 11) + (m_nApiMinor >= 13) + (m_nApiMinor >= 15);
    if (layout == kRecord28Marked) {
      runs = kMarkedRuns;
      runCount = std::size(kMarkedRuns);
    } else if (layout == kRecord28Other) {
      runs = kOtherRuns;
      runCount = std::size(kOtherRuns);
    }
    for (size_t r = 0; r < runCount; ++r) {
      for (int i = 0; i < runs[r].count; ++i)
        m_table.entries[runs[r].position + i] = entries[runs[r].entry + i];
    }
  }

  loadSystemInterface();
}

void QnnRuntime2::loadSystemInterface() {
  const bool v2 = m_nApiMajor >= 2;
  const bool variantOne = v2 && m_nApiMinor >= 8 && contains(m_strBuildId, kMarkedBuild);
  const bool variantTwo =
      !variantOne && v2 && (m_nApiMinor >= 8 || (m_nApiMinor == 7 && m_nApiPatch >= 2));
  const QnnLibraryList& list = kQnnLibraryTable[kQnnSystemLibraries];

  QnnSystemInterfaceGetProvidersFn getProviders = nullptr;
  if (variantOne || variantTwo) {
    for (const char* path : list) {
      void* library = qnnOpenLibrary(path, RTLD_NOW);
      if (library == nullptr) continue;
      getProviders = reinterpret_cast<QnnSystemInterfaceGetProvidersFn>(
          dlsym(library, "QnnSystemInterface_getProviders"));
      if (getProviders == nullptr) {
        qnnCloseLibrary(library);
        continue;
      }
      m_pSystemLibrary = library;
      break;
    }
    if (getProviders == nullptr) {
      warnOnce(variantOne ? kWarnSystemVariantOne : kWarnSystemVariantTwo,
               "Failed to load system interface.");
      return;
    }
  } else {
    for (const char* path : list) {
      m_pSystemLibrary = qnnOpenLibrary(path, RTLD_NOW);
      if (m_pSystemLibrary != nullptr) break;
    }
    if (m_pSystemLibrary == nullptr) {
      warnOnce(kWarnSystemVariantThree, "Failed to load system interface.");
      return;
    }
    getProviders = reinterpret_cast<QnnSystemInterfaceGetProvidersFn>(
        dlsym(m_pSystemLibrary, "QnnSystemInterface_getProviders"));
    if (getProviders == nullptr) {
      m_nStatus = kSystemFailed;
      return;
    }
  }

  const QnnSystemProvider** providers = nullptr;
  uint32_t count = 0;
  if (getProviders(&providers, &count) != 0 || providers == nullptr || count == 0) {
    m_nStatus = kSystemFailed;
    return;
  }
  const auto* record = reinterpret_cast<const unsigned char*>(providers[0]) + kSystemRecordOffset;
  if (variantOne || variantTwo) {
    std::memcpy(m_systemRecord, record, sizeof(m_systemRecord));
    m_table.entries[54] = m_systemRecord[0];
    m_table.entries[55] = m_systemRecord[1];
    m_table.entries[56] = m_systemRecord[variantOne ? 3 : 2];
    m_table.entries[57] = m_systemRecord[variantOne ? 2 : 3];
  } else {
    std::memcpy(m_systemRecordOld, record, sizeof(m_systemRecordOld));
    m_table.entries[54] = m_systemRecordOld[0];
    m_table.entries[55] = m_systemRecordOld[1];
    m_table.entries[57] = m_systemRecordOld[2];
  }
}

int32_t QnnRuntime2::initDevice(bool useSignedPD) {
  const auto deadline =
      std::chrono::steady_clock::now() + std::chrono::milliseconds(GetInitDeviceTimeoutMs());
  if (!g_runtimeMutex.try_lock_until(deadline)) {
    warnOnce(kWarnInitTimeout, "timeout for init device");
    setFailure(kInitTimedOut);
    return kInitTimedOut;
  }
  std::unique_lock<std::timed_mutex> lock(g_runtimeMutex, std::adopt_lock);
  if (g_deviceHolders.load() > 0) {
    g_deviceHolders.fetch_add(1);
    return 0;
  }

  const int logLevel = GetRuntimeLogLevel();
  if (logLevel >= 1 && logLevel <= 5) {
    const auto createLog = lookup<23>(m_table);
    if (createLog == nullptr ||
        callNoted<23>(createLog, nullptr, static_cast<uint32_t>(logLevel), &m_pLog) != 0) {
      m_pLog = nullptr;
      LVNET_LOGE("Failed to init logger");
    }
  }

  const QnnBackendConfig* backendConfig[] = {nullptr};
  const auto createBackend = lookup<1>(m_table);
  if (createBackend == nullptr) return kBackendFailed;
  if (static_cast<uint32_t>(callNoted<1>(createBackend, m_pLog, backendConfig, &m_pBackend)) != 0) {
    setFailure(kBackendFailed);
    return kBackendFailed;
  }

  bool signedDomain = useSignedPD;
  const char* unsignedSetting = std::getenv("LVNET_ENABLE_UPD");
  const char* signedSetting = std::getenv("LVNET_ENABLE_PD");
  if (unsignedSetting != nullptr && std::strcmp(unsignedSetting, "ON") == 0) {
    signedDomain = false;
  } else if (signedSetting != nullptr && std::strcmp(signedSetting, "ON") == 0) {
    signedDomain = true;
  }

  if (m_nDeviceKind == 5) {
    const auto createDevice = lookup<36>(m_table);
    if (m_nApiMajor >= 2 && m_nApiMinor >= 2 && g_libraryFlavour.load() > 3 && signedDomain) {
      QnnHtpCustomFlag signedPD = {};
      signedPD.option = QNN_HTP_DEVICE_OPTION_SIGNED_PD;
      signedPD.value = 1;
      QnnDeviceConfig config = {};
      config.option = QNN_CONFIG_OPTION_CUSTOM;
      config.value.custom = &signedPD;
      const QnnDeviceConfig* deviceConfig[] = {&config, nullptr};
      if (createDevice == nullptr ||
          callNoted<36>(createDevice, nullptr, deviceConfig, &m_pDevice) != 0) {
        warnOnce(kWarnSignedDevice,
                 "Failed to create signedPD device, using \"export LVNET_ENABLE_UPD=ON\" to "
                 "switch Unsigned PD or register device with tool.");
        setFailure(kDeviceFailed);
        return kDeviceFailed;
      }
    } else if (createDevice == nullptr ||
               callNoted<36>(createDevice, nullptr, nullptr, &m_pDevice) != 0) {
      warnOnce(kWarnUnsignedDevice, "Failed to create unsignedPD device.");
      setFailure(kDeviceFailed);
      return kDeviceFailed;
    }
  }

  const auto getInfo = lookup<33>(m_table);
  const auto freeInfo = lookup<34>(m_table);
  if (getInfo != nullptr && freeInfo != nullptr) {
    const QnnPlatformInfo* info = nullptr;
    if (callNoted<33>(getInfo, nullptr, &info) == 0) callNoted<34>(freeInfo, nullptr, info);
  }

  g_deviceHolders.fetch_add(1);
  return 0;
}

int32_t QnnRuntime2::releaseDevice() {
  std::lock_guard<std::timed_mutex> lock(g_runtimeMutex);
  // A release without a holder would leave the count below zero, so that the next
  // initialisation counted from there would never free.
  if (g_deviceHolders.load() <= 0) return 0;
  if (g_deviceHolders.fetch_sub(1) != 1) return 0;

  const auto freeDevice = lookup<39>(m_table);
  if (freeDevice == nullptr || callNoted<39>(freeDevice, m_pDevice) != 0) return kDeviceFreeFailed;
  m_pDevice = nullptr;
  const auto freeBackend = lookup<7>(m_table);
  if (freeBackend == nullptr || callNoted<7>(freeBackend, m_pBackend) != 0) {
    return kBackendFreeFailed;
  }
  m_pBackend = nullptr;
  if (m_pLog != nullptr) {
    const auto freeLog = lookup<25>(m_table);
    if (freeLog == nullptr || callNoted<25>(freeLog, m_pLog) != 0) {
      LogWarning("Failed to free logger");
    }
    m_pLog = nullptr;
  }
  return 0;
}

void QnnRuntime2::setFailure(int32_t code) {
  // The first failure stays: a later one never replaces it, nothing resets it.
  if (m_nStatus == 0) m_nStatus = code;
}

}  // namespace LVNet
