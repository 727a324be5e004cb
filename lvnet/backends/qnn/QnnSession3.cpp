#include "lvnet/backends/qnn/QnnSession3.h"

#include <cstdio>
#include <cstdlib>
#include <cstring>
#include <limits>
#include <string>
#include <system_error>
#include <utility>

#include "lvnet/backends/common/TimeProfile.h"
#include "lvnet/backends/common/VendorCalls.h"
#include "lvnet/backends/qnn/QnnModelContainer.h"
#include "lvnet/core/LVNetLog.h"
#include "lvnet/gl/GpuContext.h"

namespace LVNet {

namespace {

constexpr int32_t kQnnFamily = 6;
constexpr uint32_t kHtpKind = 5;
constexpr uint32_t kGpuKind = 4;

constexpr int32_t kCannotOpen = -1004;
constexpr int32_t kBadModel = -160005;
constexpr int32_t kWrongDevice = -160006;
constexpr int32_t kNoContext = -160007;
constexpr int32_t kFinalizeFailed = -160010;
constexpr int32_t kContextRefused = -160019;
constexpr int32_t kConfigureFailed = -160023;
constexpr int32_t kContextConfigRefused = -1000018;

// Answers of the context calls the loader acts on.
constexpr uint32_t kTryOlderCall = 1000;
constexpr uint32_t kConfigNotSupported = 5011;
constexpr uint32_t kContextNotCreated = 5013;

constexpr size_t kHeaderBytes = 32;
constexpr size_t kFormatOffset = 12;
constexpr uint32_t kHeaderDefaultVersion = 100400;
constexpr uint32_t kContainerFormat = 10203;

constexpr uint8_t kContainerSignature[8] = {0xFF, 0xFA, 0xFF, 0xFB, 0xFF, 0xFC, 0xFF, 0xFD};
constexpr uint8_t kElf64[8] = {0x7F, 0x45, 0x4C, 0x46, 0x02, 0x01, 0x01, 0x00};
constexpr uint8_t kElf32[8] = {0x7F, 0x45, 0x4C, 0x46, 0x01, 0x01, 0x01, 0x00};
// The first bytes of context binaries made for the GPU and for the HTP.
constexpr uint8_t kGpuBinary[8] = {0x10, 0x00, 0x00, 0x00, 0x0C, 0x00, 0x14, 0x00};
constexpr uint8_t kHtpBinary[8] = {0x10, 0x00, 0x00, 0x00, 0x0C, 0x14, 0x04, 0x00};

constexpr const char* kNotDeserialized = "Could not deserialize binary file.";
constexpr const char* kIncompatible = "The model is incompatible with device, try to load model.";

bool startsWith(const uint8_t* bytes, size_t size, const uint8_t (&lead)[8]) {
  return bytes != nullptr && size >= sizeof(lead) && std::memcmp(bytes, lead, sizeof(lead)) == 0;
}

uint32_t readU32(const uint8_t* bytes, size_t offset) {
  uint32_t value;
  std::memcpy(&value, bytes + offset, sizeof(value));
  return value;
}

bool isContainer(const uint8_t* bytes, size_t size) {
  return size >= kFormatOffset + sizeof(uint32_t) && startsWith(bytes, size, kContainerSignature) &&
         readU32(bytes, kFormatOffset) == kContainerFormat;
}

// A table entry with its type, noted as reached before the caller tests it for null; the
// caller notes it again right before calling.
template <int position>
typename QnnTableSlot<position>::Fn lookup(const QnnFunctionTable& table) {
  noteVendorCall(kQnnFamily, position);
  return table.get<position>();
}

template <int position, typename Fn, typename... Args>
uint32_t callNoted(Fn fn, Args... args) {
  noteVendorCall(kQnnFamily, position);
  return static_cast<uint32_t>(fn(args...));
}

// The positions this file calls whose types the runtime's table leaves open.
template <int position, typename Fn>
Fn lookupAs(const QnnFunctionTable& table) {
  noteVendorCall(kQnnFamily, position);
  return reinterpret_cast<Fn>(table.entries[position]);
}

// The backend code a container must carry for a device kind (the CPU code for kind 6).
int32_t deviceCodeOf(uint32_t deviceKind) {
  switch (deviceKind) {
    case kGpuKind:
      return 2;
    case kHtpKind:
      return 3;
    default:
      return 1;
  }
}

bool inModeBand(uint32_t mode) {
  return (mode >= 1000 && mode <= 1004) || (mode >= 1100 && mode <= 1104) ||
         (mode >= 1200 && mode <= 1204);
}

}  // namespace

// ---- construction ----------------------------------------------------------------------------

QnnSession3::QnnSession3(const EngineConfig& config, EngineShared* shared)
    : m_config(config), m_pConfigExtra(config.sharedMemory), m_pShared(shared) {
  QnnRuntime2& runtime = QnnRuntime2::instance(deviceKind());
  runtime.initDevice(GetDeviceFlag());
  m_nRuntimeStatus = runtime.status();
  if (m_nRuntimeStatus != kStatusOk || !runtime.isInitialised()) return;

  // Versions and handles always come from the HTP instance, whatever this session's kind.
  QnnRuntime2& htp = QnnRuntime2::instance(kHtpKind);
  m_nCoreMajor = htp.apiMajor();
  m_nCoreMinor = htp.apiMinor();
  m_nCorePatch = htp.apiPatch();
  m_nLibraryFlavour = QnnRuntime2::libraryFlavour();
  m_pState.reset(new QnnSession3State(m_nCoreMajor, m_nCoreMinor, htp.buildId()));
  m_pState->backend = htp.backendHandle();
  m_pState->device = htp.deviceHandle();
  m_pState->table = htp.functionTable();
  m_pState->providerRecord = htp.providerRecord();
}

int32_t QnnSession3::queryRuntime(uint32_t deviceKind, int32_t* major, int32_t* minor) {
  QnnRuntime2& runtime = QnnRuntime2::instance(deviceKind);
  const int32_t status = runtime.status();
  if (major != nullptr) *major = runtime.apiMajor();
  if (minor != nullptr) *minor = runtime.apiMinor();
  if (status == kStatusOk) static_cast<void>(runtime.isInitialised());
  return status;
}

bool QnnSession3::ready() const {
  return m_nRuntimeStatus == kStatusOk && m_pState != nullptr &&
         QnnRuntime2::instance(kHtpKind).isInitialised();
}

int32_t QnnSession3::hvxThreadCount() const {
  return inModeBand(static_cast<uint32_t>(m_config.performanceMode)) ? 4 : 2;
}

void QnnSession3::joinLoadThread() {
  if (m_loadThread.joinable()) m_loadThread.join();
}

void QnnSession3::finishLoad(float elapsedMs) {
  if (!(m_fLoadTime.load() > 0.0f)) m_fLoadTime = elapsedMs;
}

void QnnSession3::createSignal(QnnSignalHandle* signal) {
  if (*signal != nullptr) return;
  const auto create = lookupAs<40, QnnSignalCreateFn>(m_pState->table);
  if (create == nullptr) return;
  QnnSignalConfig timeout = {};
  timeout.option = QNN_SIGNAL_CONFIG_OPTION_TIMEOUT;
  timeout.value.u64 = static_cast<uint64_t>(GetInitDeviceTimeoutMs()) * 1000u;
  const QnnSignalConfig* list[] = {&timeout, nullptr};
  QnnSignalHandle made = nullptr;
  if (callNoted<40>(create, m_pState->backend, list, &made) == 0) *signal = made;
}

// ---- loading -------------------------------------------------------------------------------

int32_t QnnSession3::LoadModel(const char* path) {
  if (!ready()) return m_nRuntimeStatus;
  joinLoadThread();
  // A run still out uses the graphs and buffers a new load frees: it finishes first.
  joinExecution();
  return loadPath(path);
}

int32_t QnnSession3::LoadModelFromMemory(const void* data, size_t size) {
  if (!ready()) return m_nRuntimeStatus;
  joinLoadThread();
  // A run still out uses the graphs and buffers a new load frees: it finishes first.
  joinExecution();
  return loadMemory(data, size);
}

int32_t QnnSession3::loadPath(const char* path) {
  TimeProfile watch;
  watch.start();
  const int32_t result = loadFile(path);
  if (result == kStatusOk) finishLoad(watch.elapsedMs());
  return result;
}

int32_t QnnSession3::loadMemory(const void* data, size_t size) {
  TimeProfile watch;
  watch.start();
  const int32_t result = loadBuffer(static_cast<const uint8_t*>(data), data != nullptr ? size : 0);
  if (result == kStatusOk) finishLoad(watch.elapsedMs());
  return result;
}

int32_t QnnSession3::loadFile(const char* path) {
  if (m_nCoreMinor >= 14 && m_pState->loadSignal == nullptr) createSignal(&m_pState->loadSignal);
  if (path == nullptr) return kCannotOpen;
  FILE* file = std::fopen(path, "rb");
  if (file == nullptr) return kCannotOpen;
  // A file too short to fill the header keeps the defaults, which name a container.
  uint8_t defaults[kHeaderBytes] = {};
  std::memcpy(defaults, kContainerSignature, sizeof(kContainerSignature));
  std::memcpy(defaults + 8, &kHeaderDefaultVersion, sizeof(kHeaderDefaultVersion));
  std::memcpy(defaults + kFormatOffset, &kContainerFormat, sizeof(kContainerFormat));
  uint8_t header[kHeaderBytes];
  const size_t got = std::fread(header, 1, sizeof(header), file);
  std::fclose(file);
  if (got < sizeof(header)) std::memcpy(header, defaults, sizeof(header));

  releaseModelForReload();

  if (isContainer(header, sizeof(header))) {
    void* fileBuffer = nullptr;
    uint8_t* payload = nullptr;
    uint32_t payloadSize = 0;
    int32_t deviceCode = 0;
    if (readModelContainerFile(path, &fileBuffer, &payload, &payloadSize, &deviceCode) != 0) {
      std::free(fileBuffer);
      return kBadModel;
    }
    const int32_t result = loadContainer(payload, payloadSize, deviceCode, false);
    std::free(fileBuffer);
    return result;
  }
  if (startsWith(header, sizeof(header), kElf64)) return loadLibrary(path, nullptr, 0);
  if (startsWith(header, sizeof(header), kElf32)) {
    LogWarning("l64m32");
    return loadLibrary(path, nullptr, 0);
  }
  return loadPlainBinary(path, header);
}

int32_t QnnSession3::loadBuffer(const uint8_t* data, size_t size) {
  if (m_nCoreMinor >= 14 && m_pState->loadSignal == nullptr) createSignal(&m_pState->loadSignal);
  releaseModelForReload();

  if (isContainer(data, size)) {
    void* payload = nullptr;
    uint32_t payloadSize = 0;
    int32_t deviceCode = 0;
    TimeProfile unscramble;
    unscramble.start();
    const int32_t read = unscrambleModelContainer(data, size, &payload, &payloadSize, &deviceCode);
    static_cast<void>(unscramble.elapsedMs());
    if (read != 0) {
      std::free(payload);
      return kBadModel;
    }
    const int32_t result =
        loadContainer(static_cast<const uint8_t*>(payload), payloadSize, deviceCode, true);
    std::free(payload);
    return result;
  }
  if (startsWith(data, size, kElf64)) return loadLibrary(nullptr, data, size);
  if (startsWith(data, size, kElf32)) {
    LogWarning("l64m32");
    return loadLibrary(nullptr, data, size);
  }
  // Any other buffer is taken without loading anything; Init then finds no graph.
  return kStatusOk;
}

int32_t QnnSession3::loadContainer(const uint8_t* payload, uint32_t size, int32_t deviceCode,
                                   bool fromMemory) {
  if (deviceCode != deviceCodeOf(deviceKind())) return kWrongDevice;
  if (lookup<12>(m_pState->table) == nullptr) return kNoContext;
  const int32_t info = m_pState->graphs.readBinaryInfo(payload, size);
  if (info != kStatusOk) return info;
  if (!fromMemory || m_nCoreMinor >= 15) createSignal(&m_pState->contextSignal);
  const int32_t context = createContextFromBinary(payload, size);
  if (context != kStatusOk) return context;
  return retrieveGraphs(true);
}

int32_t QnnSession3::createContextFromBinary(const uint8_t* binary, uint32_t size) {
  QnnSession3State& s = *m_pState;
  QnnContextConfig option = {};
  option.option = QNN_CONTEXT_CONFIG_OPTION_8;
  option.value.u32 = 1;
  const QnnContextConfig* list[] = {&option, nullptr};

  if (s.contextSignal != nullptr) {
    const auto withSignal = lookupAs<53, QnnContextCreateFromBinaryWithSignalFn>(s.table);
    if (withSignal != nullptr && m_nCoreMinor >= 15) {
      uint32_t result = callNoted<53>(withSignal, s.backend, s.device, list, binary,
                                      static_cast<uint64_t>(size), &s.context,
                                      static_cast<QnnProfileHandle>(nullptr), s.contextSignal);
      if (result == kConfigNotSupported) {
        LVNET_WARN_CODE_ONCE(kContextConfigRefused);
        const QnnContextConfig** none = nullptr;
        result = callNoted<53>(withSignal, s.backend, s.device, none, binary,
                               static_cast<uint64_t>(size), &s.context,
                               static_cast<QnnProfileHandle>(nullptr), s.contextSignal);
      }
      if (result == 0) return kStatusOk;
      if (result == kContextNotCreated) return kContextRefused;
      if (result != kTryOlderCall) return kNoContext;
    }
  }

  const auto fromBinary = lookupAs<12, QnnContextCreateFromBinaryFn>(s.table);
  if (fromBinary != nullptr && m_nCoreMinor >= 13) {
    if (callNoted<12>(fromBinary, s.backend, s.device, list, binary, static_cast<uint64_t>(size),
                      &s.context, static_cast<QnnProfileHandle>(nullptr)) == 0) {
      return kStatusOk;
    }
    LVNET_WARN_CODE_ONCE(kContextConfigRefused);
  }
  const auto plain = lookupAs<12, QnnContextCreateFromBinaryFn>(s.table);
  if (plain != nullptr) {
    const QnnContextConfig** none = nullptr;
    if (callNoted<12>(plain, s.backend, s.device, none, binary, static_cast<uint64_t>(size),
                      &s.context, static_cast<QnnProfileHandle>(nullptr)) == 0) {
      return kStatusOk;
    }
  }
  return kNoContext;
}

int32_t QnnSession3::retrieveGraphs(bool skipMissing) {
  QnnSession3State& s = *m_pState;
  const uint32_t count = s.graphs.graphCount();
  for (uint32_t i = 0; i < count; ++i) {
    QnnGraphHandle handle = nullptr;
    const auto retrieve = lookupAs<18, QnnGraphRetrieveFn>(s.table);
    if (retrieve == nullptr ||
        callNoted<18>(retrieve, s.context, s.graphs.graphName(i), &handle) != 0) {
      LogInfo("Unable to retrieve graph handle for graph Idx: %zu", static_cast<size_t>(i));
      if (skipMissing) continue;
    }
    s.graphs.setGraphHandle(i, handle);
    if (!configureGraph(handle, true)) return kConfigureFailed;
  }
  return kStatusOk;
}

bool QnnSession3::configureGraph(QnnGraphHandle graph, bool warn) {
  const int32_t threads = hvxThreadCount();
  QnnHtpGraphCustomConfig custom = {};
  custom.option = QNN_HTP_GRAPH_OPTION_HVX_THREADS;
  custom.value = static_cast<uint32_t>(threads);
  QnnGraphConfig config = {};
  config.option = QNN_CONFIG_OPTION_CUSTOM;
  config.value.custom = &custom;
  const QnnGraphConfig* withThreads[] = {&config, nullptr};
  const QnnGraphConfig* empty[] = {nullptr};
  const bool setsThreads = m_nCoreMinor >= 6;
  if (setsThreads && warn) LogWarning("set hvx threads to %d for graph", threads);
  const auto setConfig = lookupAs<15, QnnGraphSetConfigFn>(m_pState->table);
  if (setConfig == nullptr) return false;
  return callNoted<15>(setConfig, graph, setsThreads ? withThreads : empty) == 0;
}

int32_t QnnSession3::loadLibrary(const char* path, const void* data, size_t size) {
  QnnSession3State& s = *m_pState;
  const auto create = lookupAs<8, QnnContextCreateFn>(s.table);
  const QnnContextConfig** none = nullptr;
  if (create == nullptr ||
      callNoted<8>(create, s.backend, static_cast<QnnDeviceHandle>(nullptr), none, &s.context) !=
          0) {
    return kNoContext;
  }
  int32_t composed;
  if (path != nullptr) {
    // A relative path is opened from the working folder, never through the library search.
    const std::string opened = path[0] == '/' ? std::string(path) : std::string("./") + path;
    composed = s.graphs.loadModelLibrary(s.backend, s.providerRecord, opened.c_str(), s.context);
  } else {
    if (size > static_cast<size_t>(std::numeric_limits<int32_t>::max())) return kBadModel;
    composed = s.graphs.loadModelLibraryFromMemory(s.backend, s.providerRecord, data,
                                                   static_cast<int32_t>(size), s.context);
  }
  if (composed != kStatusOk) return composed;
  const uint32_t count = s.graphs.graphCount();
  for (uint32_t i = 0; i < count; ++i) {
    const QnnGraphHandle graph = s.graphs.graphHandle(i);
    if (!configureGraph(graph, false)) return kConfigureFailed;
    const auto finalize = lookupAs<17, QnnGraphFinalizeFn>(s.table);
    if (finalize == nullptr ||
        callNoted<17>(finalize, graph, static_cast<QnnProfileHandle>(nullptr),
                      static_cast<QnnSignalHandle>(nullptr)) != 0) {
      return kFinalizeFailed;
    }
  }
  return kStatusOk;
}

int32_t QnnSession3::loadPlainBinary(const char* path, const uint8_t* header) {
  if ((startsWith(header, kHeaderBytes, kGpuBinary) && deviceKind() != kGpuKind) ||
      (startsWith(header, kHeaderBytes, kHtpBinary) && deviceKind() != kHtpKind)) {
    LogInfo("%s", kIncompatible);
  }
  void* buffer = nullptr;
  uint8_t* data = nullptr;
  size_t size = 0;
  if (readWholeFile(path, &buffer, &data, &size) != 0 ||
      size > std::numeric_limits<uint32_t>::max()) {
    std::free(buffer);
    LVNET_LOGE("%s", kNotDeserialized);
    return kBadModel;
  }
  QnnSession3State& s = *m_pState;
  int32_t result = s.graphs.readBinaryInfo(data, static_cast<uint32_t>(size));
  if (result == kStatusOk) {
    const auto fromBinary = lookupAs<12, QnnContextCreateFromBinaryFn>(s.table);
    const QnnContextConfig** none = nullptr;
    if (fromBinary == nullptr ||
        callNoted<12>(fromBinary, s.backend, s.device, none, data, static_cast<uint64_t>(size),
                      &s.context, static_cast<QnnProfileHandle>(nullptr)) != 0) {
      result = kNoContext;
    } else {
      result = retrieveGraphs(false);
    }
  }
  std::free(buffer);
  return result;
}

void QnnSession3::releaseModelForReload() {
  QnnSession3State& s = *m_pState;
  if (s.context == nullptr && s.graphs.empty()) return;
  for (QnnSharedBuffer& buffer : s.inputBuffers) buffer.release();
  for (QnnSharedBuffer& buffer : s.outputBuffers) buffer.release();
  s.inputBuffers.clear();
  s.outputBuffers.clear();
  s.outputFloats.clear();
  freeContext();
}

// ---- load and init -----------------------------------------------------------------------------

int32_t QnnSession3::LoadAndInit(const char* path, bool synchronous) {
  if (!ready()) return m_nRuntimeStatus;
  joinLoadThread();
  // A run still out uses the graphs and buffers a new load frees: it finishes first.
  joinExecution();
  const bool hasPath = path != nullptr;
  const std::string kept = hasPath ? std::string(path) : std::string();
  return loadThenInit([this, kept, hasPath] { return loadPath(hasPath ? kept.c_str() : nullptr); },
                      synchronous);
}

int32_t QnnSession3::LoadAndInitFromMemory(const void* data, size_t size, bool synchronous) {
  if (!ready()) return m_nRuntimeStatus;
  joinLoadThread();
  // A run still out uses the graphs and buffers a new load frees: it finishes first.
  joinExecution();
  return loadThenInit([this, data, size] { return loadMemory(data, size); }, synchronous);
}

int32_t QnnSession3::loadThenInit(const std::function<int32_t()>& load, bool synchronous) {
  TimeProfile watch;
  watch.start();
  bool started = false;
  if (!synchronous) {
    m_nLoadResult = kStatusOk;
    try {
      m_loadThread = std::thread([this, load] {
        const int32_t loaded = load();
        m_nLoadResult = loaded;
        if (loaded == kStatusOk) m_nLoadResult = Init();
      });
      started = true;
    } catch (const std::system_error&) {
      // Without a thread the work runs here, and its result is the answer.
    }
  }
  if (!started) {
    const int32_t loaded = load();
    if (loaded != kStatusOk) return loaded;
    const int32_t initialised = Init();
    if (initialised != kStatusOk) return initialised;
  }
  m_fLoadTime = watch.elapsedMs();
  m_fInitTime = 0.001f;
  return kStatusOk;
}

}  // namespace LVNet
