#include "lvnet/backends/qnn/QnnSession1.h"

#include <dlfcn.h>

#include <cstdio>
#include <cstdlib>
#include <cstring>
#include <functional>
#include <limits>
#include <new>
#include <string>
#include <system_error>
#include <utility>

#include "lvnet/backends/common/TimeProfile.h"
#include "lvnet/backends/common/VendorCalls.h"
#include "lvnet/backends/qnn/QnnLibraryTable.h"
#include "lvnet/core/LVNetLog.h"

namespace LVNet {

namespace {

constexpr int32_t kCannotOpen = -1004;
constexpr int32_t kNoMemory = -1016;
constexpr int32_t kBadModel = kQnnCacheInvalid;  // -160005
constexpr int32_t kWrongDevice = -160006;
constexpr int32_t kNoContext = -160007;
constexpr int32_t kNoModelLibrary = -160008;
constexpr int32_t kComposeFailed = -160009;
constexpr int32_t kFinalizeFailed = -160010;
constexpr int32_t kExecutionFailed = -160011;

constexpr size_t kHeaderBytes = 32;
constexpr size_t kVersionOffset = 12;
constexpr uint32_t kHeaderDefaultVersion = 100400;
constexpr uint32_t kGpuKind = 4;
constexpr uint32_t kHtpKind = 5;

constexpr uint8_t kContainerSignature[8] = {0xFF, 0xFA, 0xFF, 0xFB, 0xFF, 0xFC, 0xFF, 0xFD};
constexpr uint8_t kElf64[8] = {0x7F, 0x45, 0x4C, 0x46, 0x02, 0x01, 0x01, 0x00};
constexpr uint8_t kElf32[8] = {0x7F, 0x45, 0x4C, 0x46, 0x01, 0x01, 0x01, 0x00};
// The first bytes of cache documents made for the GPU and for the HTP.
constexpr uint8_t kGpuDocument[8] = {0x10, 0x00, 0x00, 0x00, 0x0C, 0x00, 0x14, 0x00};
constexpr uint8_t kHtpDocument[8] = {0x10, 0x00, 0x00, 0x00, 0x0C, 0x14, 0x04, 0x00};

constexpr const char* kNotDeserialized = "Could not deserialize binary file.";
constexpr const char* kIncompatible = "The model is incompatible with device, try to load model.";

// The system interface's binary-information entry as the first generation fills it.
using QnnSystemContextGetBinaryInfo1Fn = QnnErrorCode (*)(QnnSystemContextHandle system,
                                                          void* binary, uint64_t binarySize,
                                                          const QnnContextBinaryInfo1** info,
                                                          uint64_t* infoSize);

bool startsWith(const uint8_t* bytes, size_t size, const uint8_t (&lead)[8]) {
  return size >= sizeof(lead) && std::memcmp(bytes, lead, sizeof(lead)) == 0;
}

uint32_t readU32(const uint8_t* bytes, size_t offset) {
  uint32_t value;
  std::memcpy(&value, bytes + offset, sizeof(value));
  return value;
}

// A table entry with its type; the lookup itself counts as reaching the position.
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

// Device code a container must carry for a device kind; 0 accepts any.
int32_t requiredDeviceCode(uint32_t deviceKind) {
  switch (deviceKind) {
    case 0:
      return 1;
    case kGpuKind:
      return 2;
    case kHtpKind:
      return 3;
    default:
      return 0;
  }
}

bool deviceCodeMatches(uint32_t deviceKind, int32_t code) {
  const int32_t required = requiredDeviceCode(deviceKind);
  return required == 0 || required == code;
}

// A document signed for another device is still tried.
void noteForeignDocument(const uint8_t* bytes, size_t size, uint32_t deviceKind) {
  if ((startsWith(bytes, size, kGpuDocument) && deviceKind != kGpuKind) ||
      (startsWith(bytes, size, kHtpDocument) && deviceKind != kHtpKind)) {
    LogInfo("%s", kIncompatible);
  }
}

bool readWholeFile(const char* path, std::vector<uint8_t>& bytes) {
  FILE* file = std::fopen(path, "rb");
  if (file == nullptr) return false;
  bool ok = std::fseek(file, 0, SEEK_END) == 0;
  const long size = ok ? std::ftell(file) : -1;
  ok = ok && size >= 0 && std::fseek(file, 0, SEEK_SET) == 0;
  if (ok) {
    bytes.resize(static_cast<size_t>(size));
    ok = std::fread(bytes.data(), 1, bytes.size(), file) == bytes.size();
  }
  std::fclose(file);
  return ok;
}

// A document whose context binary would not fit the 32-bit size position 14 takes is as
// unusable as one that does not verify.
bool deserialize(const void* data, size_t size, QnnCacheLayout1 layout,
                 QnnCacheContents1& contents) {
  if (data == nullptr || !qnnDeserializeCache1(data, size, layout, contents)) return false;
  if (contents.binarySize > std::numeric_limits<uint32_t>::max()) {
    qnnReleaseCache1(contents);
    return false;
  }
  return true;
}

}  // namespace

QnnSession1::QnnSession1(const EngineConfig& config, EngineShared* shared)
    : m_config(config), m_pConfigExtra(config.sharedMemory), m_pShared(shared) {
  QnnRuntime1& runtime = QnnRuntime1::instance(static_cast<uint32_t>(config.device));
  runtime.acquire();
  m_nRuntimeStatus = runtime.status();
  if (m_nRuntimeStatus == kStatusOk && QnnRuntime1::inUse()) {
    m_nApiMajor = runtime.apiMajor();
    m_nApiMinor = runtime.apiMinor();
    m_nApiPatch = runtime.apiPatch();
    m_nLibraryFlavour = QnnRuntime1::libraryFlavour();
    m_pBackendLibrary = runtime.libraryHandle();
    m_table = runtime.functionTable();
  }
}

QnnSession1::~QnnSession1() { Release(); }

bool QnnSession1::ready() const {
  return !m_bReleased && m_nRuntimeStatus == kStatusOk && QnnRuntime1::inUse();
}

uint32_t QnnSession1::deviceKind() const { return static_cast<uint32_t>(m_config.device); }

// ---- loading -------------------------------------------------------------------------------

int32_t QnnSession1::LoadModel(const char* path) {
  if (!ready()) return m_nRuntimeStatus;
  TimeProfile watch;
  watch.start();
  const int32_t result = loadFile(path);
  if (result == kStatusOk) finishLoad(watch.elapsedMs());
  return result;
}

int32_t QnnSession1::LoadModelFromMemory(const void* data, size_t size) {
  if (!ready()) return m_nRuntimeStatus;
  TimeProfile watch;
  watch.start();
  const int32_t result = loadBuffer(static_cast<const uint8_t*>(data), size);
  if (result == kStatusOk) finishLoad(watch.elapsedMs());
  return result;
}

void QnnSession1::finishLoad(float elapsedMs) {
  if (!(m_fLoadTime.load() > 0.0f)) m_fLoadTime = elapsedMs;
}

int32_t QnnSession1::loadFile(const char* path) {
  if (path == nullptr) return kCannotOpen;
  FILE* file = std::fopen(path, "rb");
  if (file == nullptr) return kCannotOpen;
  // What the header holds where the file is too short to fill it.
  uint8_t header[kHeaderBytes] = {};
  std::memcpy(header, kContainerSignature, sizeof(kContainerSignature));
  std::memcpy(header + 8, &kHeaderDefaultVersion, sizeof(kHeaderDefaultVersion));
  const size_t got = std::fread(header, 1, sizeof(header), file);
  std::fclose(file);
  if (got < sizeof(header)) {
    LVNET_LOGE("%s", kNotDeserialized);
    return kBadModel;
  }

  // A new model replaces whatever the last load left.
  releaseGraphs();
  releaseLibrary();

  if (startsWith(header, sizeof(header), kElf64)) return loadModelLibrary(path);
  if (startsWith(header, sizeof(header), kElf32)) {
    LVNET_LOGE("l64m32");
    return loadModelLibrary(path);
  }

  std::vector<uint8_t> bytes;
  try {
    if (!readWholeFile(path, bytes)) return kCannotOpen;
  } catch (const std::bad_alloc&) {
    return kNoMemory;
  }
  if (startsWith(header, sizeof(header), kContainerSignature)) {
    const uint32_t version = readU32(header, kVersionOffset);
    if (version == kQnnContainerVersionA || version == kQnnContainerVersionB) {
      return loadContainerFile(bytes, version);
    }
    if (version == kQnnContainerVersionMeta) return kBadModel;
  } else {
    noteForeignDocument(header, sizeof(header), deviceKind());
  }
  return loadDocumentFile(bytes);
}

int32_t QnnSession1::loadDocumentFile(const std::vector<uint8_t>& bytes) {
  QnnCacheContents1 contents;
  if (!deserialize(bytes.data(), bytes.size(), QnnCacheLayout1::kA, contents)) {
    LVNET_LOGE("%s", kNotDeserialized);
    return kBadModel;
  }
  const auto fromBinary = lookup<14>(m_table);
  if (fromBinary == nullptr ||
      callNoted<14>(fromBinary, contents.binary, static_cast<uint32_t>(contents.binarySize),
                    &m_pContext, static_cast<QnnProfileHandle>(nullptr)) != 0) {
    LVNET_LOGE("Could not create context from binary.");
    qnnReleaseCache1(contents);
    return kNoContext;
  }
  takeGraphs(contents);
  const auto retrieve = lookup<19>(m_table);
  for (uint32_t i = 0; i < m_nGraphCount && retrieve != nullptr; ++i) {
    QnnGraphInfo1* graph = m_ppGraphs[i];
    callNoted<19>(retrieve, m_pContext, static_cast<const char*>(graph->name), &graph->graph);
  }
  return kStatusOk;
}

int32_t QnnSession1::loadContainerFile(std::vector<uint8_t>& bytes, uint32_t version) {
  const bool layoutA = version == kQnnContainerVersionA;
  const char* failure = layoutA ? "6 Could not deserialize binary file."
                                : "5 Could not deserialize binary file.";
  QnnContainerView1 view;
  if (qnnReadContainer1(bytes.data(), bytes.size(), view) != 0 ||
      (!layoutA && view.payloadSize == 0)) {
    LVNET_LOGE("%s", failure);
    return kBadModel;
  }
  uint8_t* payload = bytes.data() + kQnnContainerHeaderBytes1;
  const size_t payloadSize = static_cast<size_t>(view.payloadSize);
  if (!layoutA) qnnUnscramblePayload1(payload, payloadSize);
  QnnCacheContents1 contents;
  if (!deserialize(payload, payloadSize, layoutA ? QnnCacheLayout1::kA : QnnCacheLayout1::kB,
                   contents)) {
    LVNET_LOGE("%s", failure);
    return kBadModel;
  }
  if (!deviceCodeMatches(deviceKind(), view.deviceCode)) {
    qnnReleaseCache1(contents);
    return kWrongDevice;
  }
  const auto fromBinary = lookup<14>(m_table);
  if (fromBinary == nullptr) {
    LVNET_LOGE("contextCreateFromBinaryFnHandle is nullptr.");
    qnnReleaseCache1(contents);
    return kNoContext;
  }
  if (callNoted<14>(fromBinary, contents.binary, static_cast<uint32_t>(contents.binarySize),
                    &m_pContext, static_cast<QnnProfileHandle>(nullptr)) != 0) {
    LVNET_LOGE("Could not create context from binary.");
    qnnReleaseCache1(contents);
    return kNoContext;
  }
  takeGraphs(contents);
  retrieveGraphs(false);
  return kStatusOk;
}

int32_t QnnSession1::loadBuffer(const uint8_t* data, size_t size) {
  if (data != nullptr && (startsWith(data, size, kElf64) || startsWith(data, size, kElf32))) {
    return kNoModelLibrary;
  }
  releaseGraphs();
  releaseLibrary();

  const uint32_t version =
      data != nullptr && size >= kVersionOffset + 4 ? readU32(data, kVersionOffset) : 0;
  const bool foreign = data != nullptr && ((startsWith(data, size, kGpuDocument) &&
                                            deviceKind() != kGpuKind) ||
                                           (startsWith(data, size, kHtpDocument) &&
                                            deviceKind() != kHtpKind));
  QnnCacheContents1 contents;
  if (foreign) LogInfo("%s", kIncompatible);
  if (!foreign && data != nullptr && startsWith(data, size, kContainerSignature) &&
      version >= kQnnContainerVersionA && version <= kQnnContainerVersionMeta) {
    if (version == kQnnContainerVersionMeta) return kBadModel;
    QnnContainerView1 view;
    if (qnnReadContainer1(data, size, view) != 0) return kBadModel;
    const size_t payloadSize = static_cast<size_t>(view.payloadSize);
    if (version == kQnnContainerVersionA) {
      if (!deserialize(view.payload, payloadSize, QnnCacheLayout1::kA, contents)) {
        return kBadModel;
      }
    } else {
      if (payloadSize == 0) return kBadModel;
      std::vector<uint8_t> plain;
      try {
        plain.assign(view.payload, view.payload + payloadSize);
      } catch (const std::bad_alloc&) {
        return kBadModel;
      }
      qnnUnscramblePayload1(plain.data(), plain.size());
      if (!deserialize(plain.data(), plain.size(), QnnCacheLayout1::kB, contents)) {
        return kBadModel;
      }
    }
    if (!deviceCodeMatches(deviceKind(), view.deviceCode)) {
      qnnReleaseCache1(contents);
      return kWrongDevice;
    }
  } else {
    if (!deserialize(data, size, QnnCacheLayout1::kA, contents)) {
      LVNET_LOGE("%s", kNotDeserialized);
      return kBadModel;
    }
    if (version == kQnnContainerVersionMeta) readMetadata(contents);
  }

  const auto fromBinary = lookup<14>(m_table);
  if (fromBinary == nullptr ||
      callNoted<14>(fromBinary, contents.binary, static_cast<uint32_t>(contents.binarySize),
                    &m_pContext, static_cast<QnnProfileHandle>(nullptr)) != 0) {
    qnnReleaseCache1(contents);
    return kNoContext;
  }
  takeGraphs(contents);
  retrieveGraphs(true);
  return kStatusOk;
}

void QnnSession1::readMetadata(QnnCacheContents1& contents) {
  const QnnSystemInterface1 system =
      QnnRuntime1::instance(deviceKind()).systemInterface();
  const auto create = reinterpret_cast<QnnSystemContextCreateFn>(system.entries[0]);
  const auto binaryInfo = reinterpret_cast<QnnSystemContextGetBinaryInfo1Fn>(system.entries[1]);
  const auto release = reinterpret_cast<QnnSystemContextFreeFn>(system.entries[2]);
  if (create == nullptr || binaryInfo == nullptr || release == nullptr) return;
  QnnSystemContextHandle handle = nullptr;
  if (create(&handle) != 0) {
    LVNET_LOGE("Could not create system handle.");
    return;
  }
  const QnnContextBinaryInfo1* info = nullptr;
  uint64_t infoSize = 0;
  if (binaryInfo(handle, contents.binary, contents.binarySize, &info, &infoSize) != 0) {
    LVNET_LOGE("Failed to get context binary info");
    release(handle);
    return;
  }
  QnnGraphInfo1** extracted = nullptr;
  uint32_t extractedCount = 0;
  const bool copied = qnnExtractGraphsInfo1(info, &extracted, &extractedCount);
  if (copied) {
    qnnReleaseCacheGraphs1(&contents.graphs, contents.graphCount);
    contents.graphs = extracted;
    contents.graphCount = extractedCount;
  } else {
    LVNET_LOGE("Failed to copy metadata.");
  }
  release(handle);
  if (copied && !qnnFillTensorNames1(QnnTensorNameTable1(), contents.graphs,
                                     contents.graphCount)) {
    LVNET_LOGE("Failed to populate tensor names from metadata.");
  }
}

void QnnSession1::takeGraphs(QnnCacheContents1& contents) {
  std::free(contents.binary);
  contents.binary = nullptr;
  contents.binarySize = 0;
  m_ppGraphs = contents.graphs;
  m_nGraphCount = contents.graphs != nullptr ? contents.graphCount : 0;
  m_bGraphsFromCache = true;
  contents.graphs = nullptr;
  contents.graphCount = 0;
}

void QnnSession1::retrieveGraphs(bool logAsError) {
  const auto retrieve = lookup<19>(m_table);
  for (uint32_t i = 0; i < m_nGraphCount; ++i) {
    QnnGraphInfo1* graph = m_ppGraphs[i];
    if (retrieve == nullptr ||
        callNoted<19>(retrieve, m_pContext, static_cast<const char*>(graph->name),
                      &graph->graph) != 0) {
      if (logAsError) {
        LVNET_LOGE("Unable to retrieve graph handle for graph Idx: %zu", static_cast<size_t>(i));
      } else {
        LogInfo("Unable to retrieve graph handle for graph Idx: %zu", static_cast<size_t>(i));
      }
    }
  }
}

int32_t QnnSession1::loadModelLibrary(const char* path) {
  const std::string file = path[0] == '/' ? std::string(path) : std::string("./") + path;
  const auto create = lookup<10>(m_table);
  if (create == nullptr) return kNoContext;
  if (callNoted<10>(create, static_cast<const QnnContextConfig**>(nullptr), &m_pContext) != 0) {
    return kNoContext;
  }
  dlerror();
  m_pModelLibrary = qnnOpenLibrary(file.c_str(), RTLD_NOW | RTLD_GLOBAL);
  if (m_pModelLibrary == nullptr) {
    // Read once: a second dlerror() call gives null.
    const char* error = dlerror();
    LVNET_LOGE("Unable to load model. dlerror() or c++shared: %s", error != nullptr ? error : "");
    return kNoModelLibrary;
  }
  const auto compose = reinterpret_cast<QnnModelComposeGraphs1Fn>(
      dlsym(m_pModelLibrary, "QnnModel_composeGraphs"));
  if (compose == nullptr) return kNoModelLibrary;

  // The HTP gets one configuration for every graph; the count passed stays 0 regardless.
  const QnnGraphConfig1 htpConfig = {3, 1};
  const QnnGraphConfigInfo1 htpEntry = {nullptr, &htpConfig};
  const QnnGraphConfigInfo1* configs[2] = {nullptr, nullptr};
  if (deviceKind() == kHtpKind) configs[0] = &htpEntry;
  m_bGraphsFromCache = false;
  const int32_t composed =
      compose(m_pBackendLibrary, m_pContext, configs, 0,
              reinterpret_cast<QnnModelGraphInfo1***>(&m_ppGraphs), &m_nGraphCount, false);
  if (m_ppGraphs == nullptr) m_nGraphCount = 0;
  if (composed != 0) return kComposeFailed;

  for (uint32_t i = 0; i < m_nGraphCount; ++i) {
    const auto finalize = lookup<18>(m_table);
    if (finalize == nullptr || m_ppGraphs[i] == nullptr) return kFinalizeFailed;
    if (callNoted<18>(finalize, m_ppGraphs[i]->graph, static_cast<QnnProfileHandle>(nullptr),
                      static_cast<QnnSignalHandle>(nullptr)) != 0) {
      return kFinalizeFailed;
    }
  }
  return kStatusOk;
}

// ---- load and initialise -------------------------------------------------------------------

int32_t QnnSession1::LoadAndInit(const char* path, bool synchronous) {
  const bool hasPath = path != nullptr;
  std::string file;
  try {
    if (hasPath) file = path;
  } catch (const std::exception&) {
    return kNoMemory;
  }
  return loadThenInit(
      [this, file = std::move(file), hasPath] {
        return LoadModel(hasPath ? file.c_str() : nullptr);
      },
      synchronous);
}

int32_t QnnSession1::LoadAndInitFromMemory(const void* data, size_t size, bool synchronous) {
  return loadThenInit([this, data, size] { return LoadModelFromMemory(data, size); }, synchronous);
}

int32_t QnnSession1::loadThenInit(const std::function<int32_t()>& load, bool synchronous) {
  TimeProfile watch;
  watch.start();
  if (m_loadThread.joinable()) m_loadThread.join();
  m_nLoadResult = kStatusOk;
  if (synchronous) {
    const int32_t loaded = load();
    if (loaded != kStatusOk) return loaded;
    const int32_t initialised = Init();
    if (initialised != kStatusOk) return initialised;
  } else {
    try {
      m_loadThread = std::thread([this, load] {
        int32_t result = load();
        if (result == kStatusOk) result = Init();
        m_nLoadResult = result;
      });
    } catch (const std::exception&) {
      return kNoMemory;
    }
  }
  m_fLoadTime = watch.elapsedMs();
  m_fInitTime = 0.001f;
  return kStatusOk;
}

int32_t QnnSession1::Init() { return InitWithSize(0, 0); }

int32_t QnnSession1::Wait() {
  if (m_loadThread.joinable()) {
    m_loadThread.join();
    const int32_t loaded = m_nLoadResult.load();
    if (loaded != kStatusOk) return loaded;
  }
  if (m_execThread.joinable()) {
    m_execThread.join();
    return m_nExecResult.load() != 0 ? kExecutionFailed : kStatusOk;
  }
  return kStatusOk;
}

// ---- provider queries ----------------------------------------------------------------------

bool QnnSession1::SupportsDevice(uint32_t kind) {
  if (m_nRuntimeStatus != kStatusOk) return false;
  const QnnLibraryList* list = qnnLibrariesForDevice(kind);
  if (list == nullptr) return false;
  for (const char* path : *list) {
    void* library = qnnOpenLibrary(path, RTLD_LAZY | RTLD_NODELETE);
    if (library == nullptr) continue;
    const auto getProviders = reinterpret_cast<QnnInterfaceGetProviders1Fn>(
        dlsym(library, "QnnInterface_getProviders"));
    if (getProviders == nullptr) {
      qnnCloseLibrary(library);
      continue;
    }
    const QnnInterfaceProvider1* providers = nullptr;
    uint32_t count = 0;
    const QnnErrorCode result = getProviders(&providers, &count);
    qnnCloseLibrary(library);
    return result == 0 && providers != nullptr && count != 0;
  }
  return false;
}

void QnnSession1::GetVersionText(char* buffer) {
  if (buffer == nullptr) return;
  buffer[0] = '\0';
  if (!ready()) return;
  for (const char* path : kQnnLibraryTable[kQnnHtpLibraries]) {
    void* library = qnnOpenLibrary(path, RTLD_LAZY | RTLD_NODELETE);
    if (library == nullptr) continue;
    const auto getProviders = reinterpret_cast<QnnInterfaceGetProviders1Fn>(
        dlsym(library, "QnnInterface_getProviders"));
    if (getProviders == nullptr) {
      qnnCloseLibrary(library);
      continue;
    }
    // This library stays open.
    const QnnInterfaceProvider1* providers = nullptr;
    uint32_t count = 0;
    if (getProviders(&providers, &count) == 0 && providers != nullptr && count != 0) {
      const QnnInterfaceProvider1& first = providers[0];
      std::snprintf(buffer, 200,
                    "ID: %d, name: %s, core version : v%d.%d.%d, backend version : v%d.%d.%d, "
                    "type : %d",
                    static_cast<int>(first.backendId),
                    first.providerName != nullptr ? first.providerName : "",
                    static_cast<int>(first.coreApiMajor), static_cast<int>(first.coreApiMinor),
                    static_cast<int>(first.coreApiPatch), static_cast<int>(first.backendApiMajor),
                    static_cast<int>(first.backendApiMinor),
                    static_cast<int>(first.backendApiPatch), m_nLibraryFlavour);
    }
    return;
  }
}

// ---- release -------------------------------------------------------------------------------

void QnnSession1::joinThreads() {
  if (m_loadThread.joinable()) m_loadThread.join();
  if (m_execThread.joinable()) m_execThread.join();
}

void QnnSession1::releaseGraphs() {
  // A background execution still reads the records and buffers freed here.
  if (m_execThread.joinable()) m_execThread.join();
  for (QnnSharedBuffer1& buffer : m_inputBuffers) buffer.release();
  for (QnnSharedBuffer1& buffer : m_outputBuffers) buffer.release();
  m_inputBuffers.clear();
  m_outputBuffers.clear();
  if (m_ppGraphs != nullptr && m_nGraphCount > 0 && m_ppGraphs[0] != nullptr) {
    const QnnGraphInfo1& graph = *m_ppGraphs[0];
    for (uint32_t i = 0; m_pInputTensors != nullptr && i < graph.numInputTensors; ++i) {
      std::free(m_pInputTensors[i].maxDimensions);
      std::free(m_pInputTensors[i].currentDimensions);
    }
    for (uint32_t i = 0; m_pOutputTensors != nullptr && i < graph.numOutputTensors; ++i) {
      std::free(m_pOutputTensors[i].maxDimensions);
      std::free(m_pOutputTensors[i].currentDimensions);
    }
  }
  std::free(m_pInputTensors);
  std::free(m_pOutputTensors);
  m_pInputTensors = nullptr;
  m_pOutputTensors = nullptr;

  if (m_pModelLibrary != nullptr && !m_bGraphsFromCache) {
    const auto freeGraphs = reinterpret_cast<QnnModelFreeGraphsInfo1Fn>(
        dlsym(m_pModelLibrary, "QnnModel_freeGraphsInfo"));
    if (freeGraphs != nullptr) {
      freeGraphs(reinterpret_cast<QnnModelGraphInfo1***>(&m_ppGraphs), m_nGraphCount);
    }
  }
  if (m_ppGraphs != nullptr) {
    if (m_bGraphsFromCache) {
      qnnReleaseCacheGraphs1(&m_ppGraphs, m_nGraphCount);
    } else {
      qnnFreeGraphsInfo1(&m_ppGraphs, m_nGraphCount);
    }
  }
  m_ppGraphs = nullptr;
  m_nGraphCount = 0;
  m_bGraphsFromCache = false;

  if (m_pContext != nullptr) {
    const auto freeContext = lookup<15>(m_table);
    if (freeContext != nullptr) {
      callNoted<15>(freeContext, m_pContext, static_cast<QnnProfileHandle>(nullptr));
    }
    m_pContext = nullptr;
  }
}

void QnnSession1::releaseLibrary() {
  m_outputFloats.clear();
  if (m_pModelLibrary != nullptr) {
    qnnCloseLibrary(m_pModelLibrary);
    m_pModelLibrary = nullptr;
  }
}

void QnnSession1::Release() {
  if (m_bReleased) return;
  // Nothing is freed under a load or run still in progress.
  joinThreads();
  QnnRuntime1& runtime = QnnRuntime1::instance(deviceKind());
  if (!QnnRuntime1::inUse()) {
    runtime.release();
    m_bReleased = true;
    return;
  }
  releasePowerConfig();
  releaseGraphs();
  runtime.release();
  releaseLibrary();
  m_bReleased = true;
}

}  // namespace LVNet
