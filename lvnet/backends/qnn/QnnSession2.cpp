/*
 * Loads a neural network model through Qualcomm's QNN interface and manages what the load creates:
 * the context, the graph descriptions, an opened model library and the tensor buffers. A model
 * from a path or a memory block is told apart by its first bytes. An ELF library composes its
 * graphs into a new context, while a scrambled container holds a binary from which a context is
 * restored. The results land in m_pState, which exists once the runtime for the device kind has
 * started. Public entry points join the background threads before they touch that state, and the
 * private load steps assume this has been done. A load can also run on m_loadThread together with
 * initialisation, and Wait then reports its outcome.
 */
#include "lvnet/backends/qnn/QnnSession2.h"

#include <dlfcn.h>

#include <cstdio>
#include <cstdlib>
#include <cstring>
#include <functional>
#include <limits>
#include <string>
#include <system_error>

#include "lvnet/backends/common/TimeProfile.h"
#include "lvnet/backends/common/VendorCalls.h"
#include "lvnet/backends/qnn/QnnMetadataContainer.h"
#include "lvnet/backends/qnn/QnnModelContainer.h"
#include "lvnet/core/LVNetLog.h"
#include "lvnet/gl/GpuContext.h"

namespace LVNet {

namespace {

constexpr int32_t kQnnFamily = 6;
constexpr uint32_t kCpuKind = 0;
constexpr uint32_t kGpuKind = 4;
constexpr uint32_t kHtpKind = 5;

// Results that the load and wait methods hand to callers. kNoContext covers several causes, such
// as an absent table entry, unreadable binary info or a refused context, so the log line is what
// tells them apart. kExecuteFailed is also returned when the loader thread cannot be started.
constexpr int32_t kCannotOpen = -1004;
constexpr int32_t kBadModel = -160005;
constexpr int32_t kWrongDevice = -160006;
constexpr int32_t kNoContext = -160007;
constexpr int32_t kNotFromMemory = -160008;
constexpr int32_t kFinalizeFailed = -160010;
constexpr int32_t kExecuteFailed = -160011;
constexpr int32_t kContextConfigRefused = -1000018;

// A container header is read as the signature in bytes 0 to 7, a version at byte 8 and a 32-bit
// format code at byte 12.
constexpr size_t kHeaderBytes = 32;
constexpr size_t kFormatOffset = 12;
constexpr uint32_t kHeaderDefaultVersion = 100400;
constexpr uint32_t kScrambledBinary = 10203;
constexpr uint32_t kBinaryWithMetadata = 10204;

constexpr uint8_t kContainerSignature[8] = {0xFF, 0xFA, 0xFF, 0xFB, 0xFF, 0xFC, 0xFF, 0xFD};
constexpr uint8_t kElf64[8] = {0x7F, 0x45, 0x4C, 0x46, 0x02, 0x01, 0x01, 0x00};
constexpr uint8_t kElf32[8] = {0x7F, 0x45, 0x4C, 0x46, 0x01, 0x01, 0x01, 0x00};
// The first bytes of context binaries made for the GPU and for the HTP.
constexpr uint8_t kGpuBinary[8] = {0x10, 0x00, 0x00, 0x00, 0x0C, 0x00, 0x14, 0x00};
constexpr uint8_t kHtpBinary[8] = {0x10, 0x00, 0x00, 0x00, 0x0C, 0x14, 0x04, 0x00};

constexpr const char* kNotDeserialized = "Could not deserialize binary file.";
constexpr const char* kIncompatible = "The model is incompatible with device, try to load model.";
constexpr const char* kNoSystemInterface = "Failed to get systeminterface";
constexpr const char* kFreeGraphsEntry = "QnnModel_freeGraphsInfo";
constexpr size_t kLogLineChars = 1000;

// Taking the lead as a reference to an array keeps sizeof(lead) at 8; as a plain pointer it would
// give the pointer's size. Null or short input simply does not match.
bool startsWith(const uint8_t* bytes, size_t size, const uint8_t (&lead)[8]) {
  return bytes != nullptr && size >= sizeof(lead) && std::memcmp(bytes, lead, sizeof(lead)) == 0;
}

// Copies the bytes because the offset need not be aligned for a uint32_t. The value is taken in
// the host's byte order, and the caller must make sure that offset + 4 bytes exist.
uint32_t readU32(const uint8_t* bytes, size_t offset) {
  uint32_t value;
  std::memcpy(&value, bytes + offset, sizeof(value));
  return value;
}

// A table entry with its type, noted as reached before the caller tests it for null; the
// caller notes it again right before calling.
template <int position, typename Fn>
Fn lookupAs(const QnnFunctionTable& table) {
  noteVendorCall(kQnnFamily, position);
  return reinterpret_cast<Fn>(table.entries[position]);
}

// The position must be the one fn was looked up with: nothing here ties the two together, and a
// mismatch would note the wrong call.
template <int position, typename Fn, typename... Args>
QnnErrorCode callNoted(Fn fn, Args... args) {
  noteVendorCall(kQnnFamily, position);
  return fn(args...);
}

// The device code a container must carry for a device kind; -1 for kinds not checked.
int32_t deviceCodeOf(uint32_t deviceKind) {
  switch (deviceKind) {
    case kCpuKind:
      return 1;
    case kGpuKind:
      return 2;
    case kHtpKind:
      return 3;
    default:
      return -1;
  }
}

// Both ends of each band count, so 1004 and 1100 match while 1005 does not.
bool inModeBand(int32_t mode) {
  return (mode >= 1000 && mode <= 1004) || (mode >= 1100 && mode <= 1104) ||
         (mode >= 1200 && mode <= 1204);
}

// Returns null both for null text and for a failed allocation. The copy comes from malloc and
// belongs to the caller.
char* copyText(const char* text) {
  if (text == nullptr) return nullptr;
  const size_t length = std::strlen(text);
  char* copy = static_cast<char*>(std::malloc(length + 1));
  if (copy != nullptr) std::memcpy(copy, text, length + 1);
  return copy;
}

// Deep copies of count records into a new zeroed array; null when it cannot be allocated.
QnnTensorV1* copyTensors(const QnnTensorV1* from, uint32_t count) {
  if (from == nullptr || count == 0) return nullptr;
  // Zeroed memory matters because the result of each record's copy is ignored, so a record is
  // never left with indeterminate contents.
  auto* out = static_cast<QnnTensorV1*>(std::calloc(count, sizeof(QnnTensorV1)));
  if (out == nullptr) return nullptr;
  for (uint32_t i = 0; i < count; ++i) static_cast<void>(qnnCopyTensorInfo(&out[i], &from[i]));
  return out;
}

}  // namespace

// ---- construction, readiness and threads -------------------------------------------------------

QnnSession2::QnnSession2(const EngineConfig& config, EngineShared* shared)
    : m_config(config), m_pConfigExtra(config.sharedMemory), m_pShared(shared) {
  TimeProfile watch;
  watch.start();
  // The runtime is looked up by device kind, and the outcome of initDevice is read back through
  // status() instead of its return value. On failure m_pState stays null, which makes ready()
  // false and turns the load methods away.
  QnnRuntime2& runtime = QnnRuntime2::instance(deviceKind());
  static_cast<void>(runtime.initDevice(GetDeviceFlag()));
  m_nRuntimeStatus = runtime.status();
  if (m_nRuntimeStatus != kStatusOk || !runtime.isInitialised()) return;

  m_nCoreMajor = runtime.apiMajor();
  m_nCoreMinor = runtime.apiMinor();
  m_nCorePatch = runtime.apiPatch();
  m_nLibraryFlavour = QnnRuntime2::libraryFlavour();
  m_pState.reset(new QnnSession2State());
  m_pState->backend = runtime.backendHandle();
  m_pState->device = runtime.deviceHandle();
  m_pState->table = runtime.functionTable();
}

// Teardown runs from the users of the context down to the context itself: power configuration,
// buffers, tensor records, then graphs and context, and after those the device. The model library
// is closed later still, since releaseModel may call into it.
QnnSession2::~QnnSession2() {
  // The joins come before the ready() test because destroying a std::thread that is still joinable
  // ends the process, whatever state the runtime is in.
  joinLoadThread();
  joinExecThread();
  if (!ready()) return;
  TimeProfile watch;
  watch.start();
  QnnSession2State& s = *m_pState;

  // An id of 0 means that no power configuration is held. The infrastructure is fetched again
  // here, and failing to get it is logged without stopping the rest of the teardown.
  if (s.powerConfigId != 0) {
    const auto getInfrastructure = lookupAs<35, QnnDeviceGetInfrastructureFn>(s.table);
    const QnnPerfInfrastructure* infrastructure = nullptr;
    if (getInfrastructure == nullptr ||
        callNoted<35>(getInfrastructure, &infrastructure) != 0 || infrastructure == nullptr) {
      LVNET_LOGE("Failed to get inf.");
    } else if (infrastructure->destroyPowerConfigId != nullptr) {
      static_cast<void>(infrastructure->destroyPowerConfigId(s.powerConfigId));
    }
    s.powerConfigId = 0;
  }
  // An empty buffer in each place gives the memory registrations back.
  for (QnnSharedBuffer& buffer : s.inputBuffers) buffer.release();
  for (QnnSharedBuffer& buffer : s.outputBuffers) buffer.release();
  if (s.inputTensors != nullptr) qnnFreeTensors(s.inputTensors, s.inputTensorCount);
  if (s.outputTensors != nullptr) qnnFreeTensors(s.outputTensors, s.outputTensorCount);
  s.inputTensors = nullptr;
  s.outputTensors = nullptr;
  s.inputTensorCount = s.outputTensorCount = 0;
  releaseModel();
  static_cast<void>(QnnRuntime2::instance(deviceKind()).releaseDevice());
  s.outputFloats.clear();
  if (m_pModelLibrary != nullptr) {
    dlclose(m_pModelLibrary);
    m_pModelLibrary = nullptr;
  }
  s.inputBuffers.clear();
  s.outputBuffers.clear();
  static_cast<void>(watch.elapsedMs());
  m_pState.reset();
}

// Asks the runtime each time instead of caching the answer, so a runtime that is no longer
// initialised also makes the session unready.
bool QnnSession2::ready() const {
  return m_nRuntimeStatus == kStatusOk && m_pState != nullptr &&
         QnnRuntime2::instance(deviceKind()).isInitialised();
}

// Gives 4 threads for a performance mode inside the bands and 2 otherwise: mode 1203 yields 4,
// mode 1205 yields 2. configureGraph passes the number to the graph.
int32_t QnnSession2::hvxThreadCount() const {
  return inModeBand(m_config.performanceMode) ? 4 : 2;
}

void QnnSession2::joinLoadThread() {
  if (m_loadThread.joinable()) m_loadThread.join();
}

void QnnSession2::joinExecThread() {
  if (m_execThread.joinable()) m_execThread.join();
}

// Keeps a load time that is already above zero, so a later reload does not replace it through this
// method. The comparison is negated so that a NaN would be replaced too.
void QnnSession2::finishLoad(float elapsedMs) {
  if (!(m_fLoadTime.load() > 0.0f)) m_fLoadTime = elapsedMs;
}

bool QnnSession2::externalAllocator() const {
  return m_pShared != nullptr && m_pShared->HasSharedMemory();
}

// The session's first graph, or null while no graph is loaded. Callers have to test for null,
// since loadBuffer can succeed without loading one.
const QnnGraphInfo* QnnSession2::graph0() const {
  if (m_pState == nullptr || m_pState->graphsInfo == nullptr || m_pState->graphCount == 0) {
    return nullptr;
  }
  return m_pState->graphsInfo[0];
}

void QnnSession2::logCallback(const char* format, uint32_t level, uint64_t timestamp,
                              va_list args) {
  static_cast<void>(level);
  static_cast<void>(timestamp);
  if (format == nullptr) return;
  // One byte more than the limit leaves room for the terminator: a message of 1500 characters is
  // cut to its first 1000, still properly ended.
  char line[kLogLineChars + 1];
  std::vsnprintf(line, sizeof(line), format, args);
  LogInfo("%s", line);
}

// ---- release ---------------------------------------------------------------------------------

int32_t QnnSession2::ReleaseModel() {
  joinLoadThread();
  joinExecThread();
  if (m_pState != nullptr) releaseModel();
  return kStatusOk;
}

// Needs a non-null m_pState and no thread at work on it. It can be called repeatedly, because the
// graph list and the context are set to null once handled.
void QnnSession2::releaseModel() {
  QnnSession2State& s = *m_pState;
  // The library that composed the graphs frees their description; a list it leaves (or one
  // the session copied from a context binary) is freed here.
  if (m_pModelLibrary != nullptr && s.graphsInfo != nullptr) {
    const auto freeGraphs =
        reinterpret_cast<QnnModelFreeGraphsInfoFn>(dlsym(m_pModelLibrary, kFreeGraphsEntry));
    if (freeGraphs != nullptr) {
      // The list is passed by address so that the library can clear the pointer, which is then
      // tested again below. The cast relies on both graph record types having the same layout.
      static_cast<void>(
          freeGraphs(reinterpret_cast<QnnModelGraphInfo***>(&s.graphsInfo), s.graphCount));
    }
  }
  if (s.graphsInfo != nullptr && s.graphCount != 0) {
    static_cast<void>(qnnFreeGraphsInfo(&s.graphsInfo, s.graphCount));
  }
  s.graphsInfo = nullptr;
  s.graphCount = 0;
  const auto freeContext = lookupAs<13, QnnContextFreeFn>(s.table);
  if (freeContext != nullptr && s.context != nullptr) {
    if (callNoted<13>(freeContext, s.context, static_cast<QnnProfileHandle>(nullptr)) != 0) {
      LVNET_LOGE("Failed to free ctx");
    }
  }
  s.context = nullptr;
}

// ---- loading -------------------------------------------------------------------------------

int32_t QnnSession2::LoadModel(const char* path) {
  if (!ready()) return m_nRuntimeStatus;
  joinLoadThread();
  joinExecThread();
  // Clears the result of an earlier background load, which Wait would otherwise keep reporting.
  // The result of this load is only returned, not stored there.
  m_nLoadResult = kStatusOk;
  return loadPath(path);
}

int32_t QnnSession2::LoadModelFromMemory(const void* data, size_t size) {
  if (!ready()) return m_nRuntimeStatus;
  joinLoadThread();
  joinExecThread();
  m_nLoadResult = kStatusOk;
  return loadMemory(data, size);
}

// Brings the state back to empty so that a new load does not leak or mix with the old one. It also
// clears up after a load that failed halfway, since the load steps leave their partial results in
// the state.
void QnnSession2::releaseForReload() {
  QnnSession2State& s = *m_pState;
  // The library pointer is part of the test because after ReleaseModel the context and graphs are
  // gone while the library is still open.
  if (s.context == nullptr && s.graphsInfo == nullptr && m_pModelLibrary == nullptr &&
      s.inputTensors == nullptr && s.outputTensors == nullptr) {
    return;
  }
  // Buffers and records were made for the earlier graphs.
  for (QnnSharedBuffer& buffer : s.inputBuffers) buffer.release();
  for (QnnSharedBuffer& buffer : s.outputBuffers) buffer.release();
  s.inputBuffers.clear();
  s.outputBuffers.clear();
  s.outputFloats.clear();
  if (s.inputTensors != nullptr) qnnFreeTensors(s.inputTensors, s.inputTensorCount);
  if (s.outputTensors != nullptr) qnnFreeTensors(s.outputTensors, s.outputTensorCount);
  s.inputTensors = nullptr;
  s.outputTensors = nullptr;
  s.inputTensorCount = s.outputTensorCount = 0;
  releaseModel();
  if (m_pModelLibrary != nullptr) {
    // Closing has to follow releaseModel, which looks up the library's own freeing function. The
    // handle would no longer be valid for that lookup.
    dlclose(m_pModelLibrary);
    m_pModelLibrary = nullptr;
  }
}

// May run on the loader thread through LoadAndInit, so it must not join m_loadThread: a thread
// cannot join itself. That is why the joins sit in the public methods. The measured time includes
// releasing the previous model.
int32_t QnnSession2::loadPath(const char* path) {
  TimeProfile watch;
  watch.start();
  releaseForReload();
  const int32_t result = loadFile(path);
  if (result == kStatusOk) finishLoad(watch.elapsedMs());
  return result;
}

int32_t QnnSession2::loadMemory(const void* data, size_t size) {
  TimeProfile watch;
  watch.start();
  releaseForReload();
  // Null data counts as an empty buffer whatever size was given, so no signature matches and
  // nothing is read through the pointer.
  const int32_t result = loadBuffer(static_cast<const uint8_t*>(data), data != nullptr ? size : 0);
  if (result == kStatusOk) finishLoad(watch.elapsedMs());
  return result;
}

// Chooses the loader from the first 32 bytes alone; the file is closed again before the chosen
// loader opens it by path.
int32_t QnnSession2::loadFile(const char* path) {
  if (path == nullptr) return kCannotOpen;
  FILE* file = std::fopen(path, "rb");
  if (file == nullptr) return kCannotOpen;
  // A file too short to fill the header keeps the container signature and version, with no
  // format code.
  uint8_t header[kHeaderBytes] = {};
  const size_t got = std::fread(header, 1, sizeof(header), file);
  std::fclose(file);
  // This replaces whatever was read, even the start of an ELF file. With 20 bytes read, for
  // instance, the format code becomes 0, matches neither known format, and the result is
  // kBadModel.
  if (got < sizeof(header)) {
    std::memset(header, 0, sizeof(header));
    std::memcpy(header, kContainerSignature, sizeof(kContainerSignature));
    std::memcpy(header + 8, &kHeaderDefaultVersion, sizeof(kHeaderDefaultVersion));
  }

  if (startsWith(header, sizeof(header), kElf64) || startsWith(header, sizeof(header), kElf32)) {
    if (startsWith(header, sizeof(header), kElf32)) LVNET_LOGE("l64m32");
    // A relative path is opened from the working folder, never through the library search.
    const std::string opened = path[0] == '/' ? std::string(path) : std::string("./") + path;
    return loadLibrary(opened.c_str(), nullptr, 0);
  }
  if (startsWith(header, sizeof(header), kContainerSignature)) {
    const uint32_t format = readU32(header, kFormatOffset);
    if (format == kScrambledBinary) {
      void* fileBuffer = nullptr;
      uint8_t* payload = nullptr;
      uint32_t payloadSize = 0;
      int32_t deviceCode = 0;
      // Refused as well: a payload size of 0 or one that runs past the end of the file.
      if (readModelContainerFile(path, &fileBuffer, &payload, &payloadSize, &deviceCode) != 0) {
        std::free(fileBuffer);
        LVNET_LOGE("%s", kNotDeserialized);
        return kBadModel;
      }
      const int32_t result = loadContextBinary(payload, payloadSize, deviceCode, false, false);
      // The file buffer is released only after the load has returned, because the payload is read
      // during it. The payload gets no free of its own.
      std::free(fileBuffer);
      return result;
    }
    if (format == kBinaryWithMetadata) {
      void* fileData = nullptr;
      size_t fileSize = 0;
      QnnContainerMetadata metadata;
      uint8_t* payload = nullptr;
      uint32_t payloadSize = 0;
      // Only the device code is used: this form does not restore such payloads.
      static_cast<void>(readContainerWithMetadata(path, &fileData, &fileSize, &metadata,
                                                  &payload, &payloadSize));
      // With withMetadata set, the call returns before it looks at the payload: kWrongDevice when
      // the device code does not match, otherwise kNoContext. The ignored read result and a null
      // payload therefore do no harm.
      const int32_t result =
          loadContextBinary(payload, payloadSize, metadata.deviceCode, false, true);
      std::free(fileData);
      return result;
    }
    return kBadModel;
  }
  // Bare context binaries are not loaded from a path on any device. The test only decides whether
  // the mismatch is logged; the result is kBadModel either way.
  if ((startsWith(header, sizeof(header), kGpuBinary) && deviceKind() != kGpuKind) ||
      (startsWith(header, sizeof(header), kHtpBinary) && deviceKind() != kHtpKind)) {
    LogInfo("%s", kIncompatible);
  }
  return kBadModel;
}

int32_t QnnSession2::loadBuffer(const uint8_t* data, size_t size) {
  if (startsWith(data, size, kElf64) || startsWith(data, size, kElf32)) {
    if (startsWith(data, size, kElf32)) LVNET_LOGE("l64m32");
    return loadLibrary(nullptr, data, size);
  }
  // The signature match proves just 8 bytes. The format code occupies bytes 12 to 15, so at least
  // 16 are needed before it is read.
  if (startsWith(data, size, kContainerSignature) && size >= kFormatOffset + sizeof(uint32_t)) {
    const uint32_t format = readU32(data, kFormatOffset);
    if (format == kScrambledBinary) {
      void* payload = nullptr;
      uint32_t payloadSize = 0;
      int32_t deviceCode = 0;
      if (unscrambleModelContainer(data, size, &payload, &payloadSize, &deviceCode) != 0) {
        std::free(payload);
        LVNET_LOGE("%s", kNotDeserialized);
        return kBadModel;
      }
      const int32_t result = loadContextBinary(static_cast<const uint8_t*>(payload), payloadSize,
                                               deviceCode, true, false);
      std::free(payload);
      return result;
    }
    if (format == kBinaryWithMetadata) return kNotFromMemory;
  }
  // Any other buffer is taken without loading anything; Init then finds no graph.
  return kStatusOk;
}

// Returns 0 on success, -1 when the table has no such entry, and otherwise the backend's error
// code. Callers log a nonzero result and carry on.
int32_t QnnSession2::configureGraph(QnnGraphHandle graph) {
  QnnHtpGraphCustomConfig custom = {};
  custom.option = QNN_HTP_GRAPH_OPTION_HVX_THREADS;
  custom.value = static_cast<uint64_t>(hvxThreadCount());
  QnnGraphConfig config = {};
  config.option = QNN_CONFIG_OPTION_CUSTOM;
  config.value.custom = &custom;
  // Configuration lists end with a null pointer. The entries point at locals of this method, so
  // they are valid only for the duration of the call.
  const QnnGraphConfig* withThreads[] = {&config, nullptr};
  const QnnGraphConfig* empty[] = {nullptr};
  const auto setConfig = lookupAs<15, QnnGraphSetConfigFn>(m_pState->table);
  if (setConfig == nullptr) return -1;
  return static_cast<int32_t>(
      callNoted<15>(setConfig, graph, m_nCoreMinor >= 6 ? withThreads : empty));
}

// Opens the library from path when that is non-null, otherwise from data and size. The context is
// created first because the library composes its graphs into it. On failure nothing is undone
// here; the next load or the destructor releases what was made.
int32_t QnnSession2::loadLibrary(const char* path, const void* data, size_t size) {
  QnnSession2State& s = *m_pState;
  const auto create = lookupAs<8, QnnContextCreateFn>(s.table);
  if (create == nullptr) return kNoContext;
  const QnnContextConfig** none = nullptr;
  if (callNoted<8>(create, s.backend, static_cast<QnnDeviceHandle>(nullptr), none, &s.context) !=
      0) {
    return kNoContext;
  }
  QnnRuntime2& runtime = QnnRuntime2::instance(deviceKind());
  int32_t composed;
  if (path != nullptr) {
    composed = runtime.loadModelLibrary(path, s.context, &m_pModelLibrary, nullptr, 0,
                                        &s.graphsInfo, &s.graphCount, false, &logCallback, 1);
  } else {
    // Guards the narrowing to int64_t, where a larger size would turn negative.
    if (size > static_cast<size_t>(std::numeric_limits<int64_t>::max())) return kBadModel;
    composed = runtime.loadModelLibraryFromMemory(data, static_cast<int64_t>(size), s.context,
                                                  &m_pModelLibrary, nullptr, 0, &s.graphsInfo,
                                                  &s.graphCount, false, &logCallback, 1);
  }
  if (composed != kStatusOk) return composed;
  for (uint32_t i = 0; i < s.graphCount && s.graphsInfo != nullptr; ++i) {
    const QnnGraphHandle graph = s.graphsInfo[i] != nullptr ? s.graphsInfo[i]->graph : nullptr;
    // Configuration comes before finalisation, which fixes the graph for execution. Refused
    // settings are only logged, whereas a graph that cannot be finalised ends the load.
    if (configureGraph(graph) != 0) LVNET_LOGE("Failed in setConfig()");
    const auto finalize = lookupAs<17, QnnGraphFinalizeFn>(s.table);
    if (finalize == nullptr ||
        callNoted<17>(finalize, graph, static_cast<QnnProfileHandle>(nullptr),
                      static_cast<QnnSignalHandle>(nullptr)) != 0) {
      LVNET_LOGE("Failed in graphFinalize()");
      return kFinalizeFailed;
    }
  }
  return kStatusOk;
}

// Copies the graph descriptions into memory the session owns, as the info belongs to the system
// context that is freed soon after. Returns false for an unsupported info version, missing graphs
// or failed allocation, leaving the state unchanged.
bool QnnSession2::copyGraphsInfo(const QnnContextBinaryInfo* info) {
  if (info == nullptr || (info->version != 1 && info->version != 2) || info->graphs == nullptr) {
    return false;
  }
  const uint32_t count = info->graphCount;
  QnnSession2State& s = *m_pState;
  if (count == 0) {
    s.graphsInfo = nullptr;
    s.graphCount = 0;
    return true;
  }
  auto** list = static_cast<QnnGraphInfo**>(std::calloc(count, sizeof(QnnGraphInfo*)));
  // All records share one block, and the list holds pointers into it. They are therefore not
  // separate allocations that could be freed one by one.
  auto* records = static_cast<QnnGraphInfo*>(std::calloc(count, sizeof(QnnGraphInfo)));
  if (list == nullptr || records == nullptr) {
    std::free(list);
    std::free(records);
    return false;
  }
  for (uint32_t g = 0; g < count; ++g) {
    const QnnBinaryGraphInfo& from = info->graphs[g];
    QnnGraphInfo& to = records[g];
    list[g] = &to;
    // A graph of another record version keeps its place in the list as a zeroed record, with no
    // name and no tensors, so indexes still agree with the binary.
    if (from.version != 1) continue;
    to.name = copyText(from.name);
    to.inputTensors = copyTensors(from.inputs, from.inputCount);
    // The count follows the array: if the copy failed, it becomes 0 and nobody walks a null
    // pointer.
    to.numInputTensors = to.inputTensors != nullptr ? from.inputCount : 0;
    to.outputTensors = copyTensors(from.outputs, from.outputCount);
    to.numOutputTensors = to.outputTensors != nullptr ? from.outputCount : 0;
  }
  s.graphsInfo = list;
  s.graphCount = count;
  return true;
}

// Works in three stages: copy the graph descriptions out of the binary, restore a context from the
// same bytes, then attach a graph handle to each description. The payload has to stay valid
// throughout the call.
int32_t QnnSession2::loadContextBinary(const uint8_t* payload, uint32_t size, int32_t deviceCode,
                                       bool fromMemory, bool withMetadata) {
  QnnSession2State& s = *m_pState;
  const int32_t wanted = deviceCodeOf(deviceKind());
  // A wanted code of -1 skips the check. For example, the GPU kind 4 expects code 2, so a
  // container marked 3 for the HTP is refused before anything is created.
  if (wanted >= 0 && deviceCode != wanted) return kWrongDevice;
  if (!fromMemory && lookupAs<12, QnnContextCreateFromBinaryFn>(s.table) == nullptr) {
    LVNET_LOGE("contextCreateFromBinaryFnHandle is nullptr.");
    return kNoContext;
  }
  if (!fromMemory && withMetadata) {
    LVNET_LOGE("%s", kNoSystemInterface);
    return kNoContext;
  }
  const auto systemCreate = lookupAs<54, QnnSystemContextCreateFn>(s.table);
  const auto systemInfo = lookupAs<55, QnnSystemContextGetBinaryInfoFn>(s.table);
  const auto systemFree = lookupAs<57, QnnSystemContextFreeFn>(s.table);
  if (systemCreate == nullptr || systemInfo == nullptr || systemFree == nullptr) {
    LVNET_LOGE("%s", kNoSystemInterface);
    return kNoContext;
  }
  QnnSystemContextHandle system = nullptr;
  if (callNoted<54>(systemCreate, &system) != 0) {
    LVNET_LOGE("Could not create system handle.");
    return kNoContext;
  }
  const QnnContextBinaryInfo* info = nullptr;
  uint64_t infoSize = 0;
  if (callNoted<55>(systemInfo, system, const_cast<uint8_t*>(payload),
                    static_cast<uint64_t>(size), &info, &infoSize) != 0) {
    LVNET_LOGE(fromMemory ? "Failed to get context binary info."
                          : "Failed to get context binary info");
    static_cast<void>(callNoted<57>(systemFree, system));
    return kNoContext;
  }
  // The copy must happen while the system handle is alive, because freeing the handle invalidates
  // info.
  if (!copyGraphsInfo(info)) {
    if (fromMemory) LVNET_LOGE("Failed to copy info.");
    static_cast<void>(callNoted<57>(systemFree, system));
    return kNoContext;
  }
  if (callNoted<57>(systemFree, system) != 0) {
    LVNET_LOGE(fromMemory ? "Could not free system handle. 2" : "Could not free system handle. 4");
    return kNoContext;
  }

  QnnContextConfig option = {};
  option.option = QNN_CONTEXT_CONFIG_OPTION_8;
  option.value.u32 = 1;
  const QnnContextConfig* list[] = {&option, nullptr};
  bool restored = false;
  const auto withConfig = lookupAs<12, QnnContextCreateFromBinaryFn>(s.table);
  // The configured attempt is made only from core minor 13 on. If it is skipped or refused, the
  // block below tries again without options, so a refused option alone does not fail the load.
  if (withConfig != nullptr && m_nCoreMinor >= 13) {
    restored = callNoted<12>(withConfig, s.backend, s.device, list, payload,
                             static_cast<uint64_t>(size), &s.context,
                             static_cast<QnnProfileHandle>(nullptr)) == 0;
    if (!restored) {
      if (fromMemory) {
        LVNET_WARN_CODE_ONCE(kContextConfigRefused);
      } else {
        LVNET_WARN_CODE_ONCE(kContextConfigRefused);
      }
    }
  }
  if (!restored) {
    const auto plain = lookupAs<12, QnnContextCreateFromBinaryFn>(s.table);
    const QnnContextConfig** none = nullptr;
    if (plain == nullptr ||
        callNoted<12>(plain, s.backend, s.device, none, payload, static_cast<uint64_t>(size),
                      &s.context, static_cast<QnnProfileHandle>(nullptr)) != 0) {
      return kNoContext;
    }
  }

  // The copied descriptions carry names but no handles, so each handle is looked up by name in the
  // restored context. There is no finalise step as in loadLibrary, because graphs in a context
  // binary were finalised before it was written.
  for (uint32_t i = 0; i < s.graphCount; ++i) {
    QnnGraphInfo& graph = *s.graphsInfo[i];
    const auto retrieve = lookupAs<18, QnnGraphRetrieveFn>(s.table);
    if (retrieve == nullptr ||
        callNoted<18>(retrieve, s.context, static_cast<const char*>(graph.name), &graph.graph) !=
            0) {
      if (fromMemory) {
        LVNET_LOGE("Unable to retrieve graph handle for graph Idx: %zu", static_cast<size_t>(i));
      } else {
        LogInfo("Unable to retrieve graph handle for graph Idx: %zu", static_cast<size_t>(i));
      }
    }
    const int32_t configured = configureGraph(graph.graph);
    if (configured != 0) LVNET_LOGE("Failed in setConfig() %d", configured);
  }
  return kStatusOk;
}

// ---- load and init -----------------------------------------------------------------------------

int32_t QnnSession2::LoadAndInit(const char* path, bool synchronous) {
  if (!ready()) return m_nRuntimeStatus;
  joinLoadThread();
  joinExecThread();
  const bool hasPath = path != nullptr;
  // The path is copied because the caller's string may be gone by the time the background thread
  // reads it. hasPath keeps a null path distinct from an empty one, so null still ends in
  // kCannotOpen.
  const std::string kept = hasPath ? std::string(path) : std::string();
  return loadThenInit([this, kept, hasPath] { return loadPath(hasPath ? kept.c_str() : nullptr); },
                      synchronous);
}

int32_t QnnSession2::LoadAndInitFromMemory(const void* data, size_t size, bool synchronous) {
  if (!ready()) return m_nRuntimeStatus;
  joinLoadThread();
  joinExecThread();
  // Only the pointer is captured, not the bytes. In a background load the caller must keep the
  // buffer alive and unchanged until Wait has returned.
  return loadThenInit([this, data, size] { return loadMemory(data, size); }, synchronous);
}

// Runs load and then initialisation, either here or on m_loadThread. In the background case
// kStatusOk only means that the thread has started; the real outcome comes from Wait. The caller
// must have joined the previous loader, since assigning over a joinable std::thread ends the
// process.
int32_t QnnSession2::loadThenInit(const std::function<int32_t()>& load, bool synchronous) {
  TimeProfile watch;
  watch.start();
  m_nLoadResult = kStatusOk;
  if (synchronous) {
    const int32_t loaded = load();
    if (loaded != kStatusOk) return loaded;
    const int32_t initialised = InitWithSize(0, 0);
    if (initialised != kStatusOk) return initialised;
  } else {
    try {
      m_loadThread = std::thread([this, load] {
        const int32_t loaded = load();
        m_nLoadResult = loaded;
        // Initialisation is skipped after a failed load, and the load's own error stays as the
        // result.
        if (loaded == kStatusOk) m_nLoadResult = InitWithSize(0, 0);
      });
    } catch (const std::system_error&) {
      return kExecuteFailed;
    }
  }
  // For a synchronous call this covers load and initialisation together, replacing what finishLoad
  // stored. For a background call it covers little more than starting the thread. The
  // initialisation time is a fixed value, not a measurement.
  m_fLoadTime = watch.elapsedMs();
  m_fInitTime = 0.001f;
  return kStatusOk;
}

// ---- waiting -----------------------------------------------------------------------------------

int32_t QnnSession2::Wait() {
  // A failed background load answers every later wait until a new load.
  joinLoadThread();
  const int32_t loaded = m_nLoadResult.load();
  if (loaded != kStatusOk) return loaded;
  // A failed run is reported once, by the wait that joins its thread; the thread is then no longer
  // joinable and the next wait skips this block. Whatever the run's own code was, the caller sees
  // kExecuteFailed.
  if (m_execThread.joinable()) {
    m_execThread.join();
    if (m_nExecResult.load() != kStatusOk) return kExecuteFailed;
  }
  return kStatusOk;
}

}  // namespace LVNet
