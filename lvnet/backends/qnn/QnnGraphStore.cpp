#include "lvnet/backends/qnn/QnnGraphStore.h"

#include <dlfcn.h>

#include <atomic>
#include <cstdarg>
#include <cstdio>
#include <cstring>
#include <utility>

#include "lvnet/backends/common/VendorCalls.h"
#include "lvnet/backends/qnn/QnnLibraryTable.h"
#include "lvnet/backends/qnn/QnnModelLibrary.h"
#include "lvnet/backends/qnn/QnnRuntime2.h"
#include "lvnet/backends/qnn/QnnSharedBuffer.h"
#include "lvnet/core/LVNetLog.h"

namespace LVNet {

namespace {

constexpr int32_t kQnnFamily = 6;
constexpr int32_t kSystemHandleFailed = -160007;
constexpr int32_t kNoCompose = -160008;
constexpr int32_t kComposeFailed = -160009;
constexpr int32_t kNoSystemEntry = -160016;
constexpr int32_t kLibraryNotOpened = -160020;
constexpr int32_t kNoBinaryInfo = -160021;
constexpr uint32_t kUndefined = 0x7fffffffu;
constexpr int kLogBufferBytes = 1000;
constexpr uint32_t kDeviceKindHtp = 5;

static_assert(sizeof(QnnTensorV1) == 120, "tensor record of version 1");
static_assert(sizeof(QnnTensorSlot) == 144, "tensor slot of the newer layout");
static_assert(offsetof(QnnTensorV1, quantizeParams) == 40, "quantisation");
static_assert(offsetof(QnnTensorV1, rank) == 80, "rank");
static_assert(offsetof(QnnTensorV1, memType) == 96, "memory type");
static_assert(offsetof(QnnTensorSlot, dynamicDimensions) == 120, "dynamic flags");
static_assert(offsetof(QnnTensorSlot, sparseParams) == 128, "sparse parameters");
static_assert(offsetof(QnnContextBinaryInfo, graphCount) == 120, "information graph count");
static_assert(offsetof(QnnContextBinaryInfo, graphs) == 128, "information graphs");
static_assert(sizeof(QnnBinaryGraphInfo) == 48, "binary graph record");

// Model libraries log through this; their messages are formatted and dropped.
void discardModelLog(const char* format, uint32_t /*level*/, uint64_t /*timestamp*/,
                     va_list args) {
  if (format == nullptr) return;
  char text[kLogBufferBytes];
  std::vsnprintf(text, sizeof(text), format, args);
}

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

// The loader's last error, read once for both outputs of the warning.
std::string takeLoaderError() {
  const char* error = dlerror();
  return error != nullptr ? std::string(error) : std::string();
}

template <typename Record, typename Compose>
int32_t callCompose(void* symbol, const void* record, void* backend, void* context,
                    QnnGraphInfo*** list, uint32_t* count) {
  Record copy;
  std::memcpy(&copy, record, sizeof(copy));
  return reinterpret_cast<Compose>(symbol)(backend, copy, context, nullptr, 0,
                                           reinterpret_cast<QnnModelGraphInfo***>(list), count,
                                           false, &discardModelLog, 1);
}

// Bytes of the provider record this version's model libraries are built for.
int recordBytesFor(int32_t major, int32_t minor) {
  if (major < 2) return 320;
  if (minor >= 13) return 440;
  if (minor == 12) return 432;
  if (minor == 11) return 408;
  if (minor >= 9) return 384;
  if (minor == 8) return 368;
  return 320;
}

}  // namespace

QnnGraphStore::QnnGraphStore(int32_t coreMajor, int32_t coreMinor, std::string buildId)
    : m_nCoreMajor(coreMajor), m_nCoreMinor(coreMinor), m_strBuildId(std::move(buildId)) {
  if (coreMajor >= 2) m_layout = coreMinor >= 14 ? Layout::kNewer : Layout::kOlder;
}

QnnGraphStore::~QnnGraphStore() { closeOwnedLibraries(); }

QnnGraphStore::QnnGraphStore(QnnGraphStore&& other) noexcept
    : m_pLibrary(std::exchange(other.m_pLibrary, nullptr)),
      m_pOlderList(std::exchange(other.m_pOlderList, nullptr)),
      m_pNewerList(std::exchange(other.m_pNewerList, nullptr)),
      m_nGraphCount(std::exchange(other.m_nGraphCount, 0u)),
      m_older(std::move(other.m_older)),
      m_newer(std::move(other.m_newer)),
      m_names(std::move(other.m_names)),
      m_dims(std::move(other.m_dims)),
      m_flags(std::move(other.m_flags)),
      m_nCoreMajor(other.m_nCoreMajor),
      m_nCoreMinor(other.m_nCoreMinor),
      m_strBuildId(std::move(other.m_strBuildId)),
      m_layout(other.m_layout),
      m_ownedLibraries(std::move(other.m_ownedLibraries)) {
  other.m_older.clear();
  other.m_newer.clear();
  other.m_ownedLibraries.clear();
}

QnnGraphStore& QnnGraphStore::operator=(QnnGraphStore&& other) noexcept {
  if (this == &other) return *this;
  closeOwnedLibraries();
  m_pLibrary = std::exchange(other.m_pLibrary, nullptr);
  m_pOlderList = std::exchange(other.m_pOlderList, nullptr);
  m_pNewerList = std::exchange(other.m_pNewerList, nullptr);
  m_nGraphCount = std::exchange(other.m_nGraphCount, 0u);
  m_older = std::move(other.m_older);
  m_newer = std::move(other.m_newer);
  m_names = std::move(other.m_names);
  m_dims = std::move(other.m_dims);
  m_flags = std::move(other.m_flags);
  m_nCoreMajor = other.m_nCoreMajor;
  m_nCoreMinor = other.m_nCoreMinor;
  m_strBuildId = std::move(other.m_strBuildId);
  m_layout = other.m_layout;
  m_ownedLibraries = std::move(other.m_ownedLibraries);
  other.m_older.clear();
  other.m_newer.clear();
  other.m_ownedLibraries.clear();
  return *this;
}

void QnnGraphStore::closeOwnedLibraries() {
  for (void* library : m_ownedLibraries) qnnCloseLibrary(library);
  m_ownedLibraries.clear();
}

// ------------------------------------------------------------------ loading

int32_t QnnGraphStore::loadModelLibrary(void* backend, const void* providerRecord,
                                        const char* path, void* context) {
  dlerror();
  // A null path would open the program itself.
  m_pLibrary = path != nullptr ? qnnOpenLibrary(path, RTLD_NOW | RTLD_GLOBAL) : nullptr;
  if (m_pLibrary == nullptr) {
    static std::atomic<bool> warned{false};
    const std::string error = takeLoaderError();
    if (!warned.exchange(true)) {
      LogWarning("Unable to load model. dlerror() or c++shared: %s", error.c_str());
    }
    return kLibraryNotOpened;
  }
  m_ownedLibraries.push_back(m_pLibrary);
  return composeGraphs(backend, providerRecord, m_pLibrary, context);
}

int32_t QnnGraphStore::loadModelLibraryFromMemory(void* backend, const void* providerRecord,
                                                  const void* data, int32_t size,
                                                  void* context) {
  // loadLibraryFromMemory clears the loader's error itself and refuses a size of 0 or less.
  m_pLibrary = loadLibraryFromMemory(data, size, RTLD_NOW | RTLD_GLOBAL);
  if (m_pLibrary == nullptr) {
    static std::atomic<bool> warned{false};
    const std::string error = takeLoaderError();
    if (!warned.exchange(true)) {
      LogWarning("Unable to load model. dlerror() or c++shared: %s", error.c_str());
    }
    return kLibraryNotOpened;
  }
  m_ownedLibraries.push_back(m_pLibrary);
  return composeGraphs(backend, providerRecord, m_pLibrary, context);
}

int32_t QnnGraphStore::composeGraphs(void* backend, const void* providerRecord, void* library,
                                     void* context) {
  m_pLibrary = library;
  void* symbol = library != nullptr ? dlsym(library, "QnnModel_composeGraphs") : nullptr;
  if (symbol == nullptr) return kNoCompose;
  // Without a record there is nothing a model library could be handed.
  if (providerRecord == nullptr) return kComposeFailed;

  const bool newer = m_nCoreMajor >= 2 && m_nCoreMinor >= 14;
  QnnGraphInfo*** list = newer ? &m_pNewerList : &m_pOlderList;
  int32_t result = 0;
  switch (recordBytesFor(m_nCoreMajor, m_nCoreMinor)) {
#define LVNET_QNN_STORE_COMPOSE(bytes)                                                       \
  case bytes:                                                                                \
    result = callCompose<QnnFunctionRecord##bytes, QnnModelComposeGraphsFn##bytes>(          \
        symbol, providerRecord, backend, context, list, &m_nGraphCount);                     \
    break;
    LVNET_QNN_STORE_COMPOSE(320)
    LVNET_QNN_STORE_COMPOSE(368)
    LVNET_QNN_STORE_COMPOSE(384)
    LVNET_QNN_STORE_COMPOSE(408)
    LVNET_QNN_STORE_COMPOSE(432)
    LVNET_QNN_STORE_COMPOSE(440)
#undef LVNET_QNN_STORE_COMPOSE
    default:
      return kComposeFailed;
  }
  if (result != 0) return kComposeFailed;
  if (m_layout == Layout::kNone) return 0;

  // The records point at the library's own tensor arrays.
  std::vector<QnnGraphInfo>& records = graphRecords();
  records.assign(m_nGraphCount, QnnGraphInfo{});
  if (*list != nullptr) {
    for (uint32_t i = 0; i < m_nGraphCount; ++i) {
      if ((*list)[i] != nullptr) records[i] = *(*list)[i];
    }
  }
  return 0;
}

// ------------------------------------------------------------------ context-binary information

template <typename Record>
bool QnnGraphStore::copyTensor(Copies<Record>& copies, Record& destination,
                               const unsigned char* source) {
  constexpr bool kSlots = sizeof(Record) == sizeof(QnnTensorSlot);
  QnnTensorV1 from;
  std::memcpy(&from, source, sizeof(from));
  auto& to = reinterpret_cast<QnnTensorV1&>(destination);
  to.version = from.version;
  if (kSlots && from.version != 1 && from.version != 2) return false;

  if (from.name != nullptr) {
    const size_t bytes = std::strlen(from.name) + 1;
    m_names.emplace_back(new char[bytes]);
    std::memcpy(m_names.back().get(), from.name, bytes);
    to.name = m_names.back().get();
  }
  to.id = from.id;
  to.type = from.type;
  to.dataFormat = from.dataFormat;
  to.dataType = from.dataType;
  to.quantizeParams = from.quantizeParams;

  const QnnAxisScaleOffset& axis = from.quantizeParams.data.axisScaleOffset;
  if (from.quantizeParams.encoding == QNN_ENCODING_AXIS_SCALE_OFFSET && axis.pairCount != 0 &&
      axis.pairs != nullptr) {
    copies.pairs.emplace_back(axis.pairs, axis.pairs + axis.pairCount);
    to.quantizeParams.data.axisScaleOffset.pairs = copies.pairs.back().data();
  }

  to.rank = from.rank;
  if (from.rank != 0 && from.dimensions != nullptr) {
    m_dims.emplace_back(new uint32_t[from.rank]);
    std::memcpy(m_dims.back().get(), from.dimensions, sizeof(uint32_t) * from.rank);
    to.dimensions = m_dims.back().get();
  }

  if (kSlots && from.version == 2) {
    QnnTensorSlot slot;
    std::memcpy(&slot, source, sizeof(slot));
    auto& toSlot = reinterpret_cast<QnnTensorSlot&>(destination);
    if (from.rank != 0 && slot.dynamicDimensions != nullptr) {
      m_flags.emplace_back(new uint8_t[from.rank]);
      std::memcpy(m_flags.back().get(), slot.dynamicDimensions, from.rank);
      toSlot.dynamicDimensions = m_flags.back().get();
    }
    std::memcpy(toSlot.sparseParams, slot.sparseParams, sizeof(slot.sparseParams));
  }
  return true;
}

template <typename Record>
QnnTensorV1* QnnGraphStore::copyTensors(Copies<Record>& copies,
                                        std::vector<std::vector<Record>>& arrays,
                                        const QnnTensorV1* source, uint32_t count) {
  arrays.emplace_back(count);
  std::vector<Record>& array = arrays.back();  // zeroed
  if (source != nullptr) {
    const auto* bytes = reinterpret_cast<const unsigned char*>(source);
    for (uint32_t i = 0; i < count; ++i) copyTensor(copies, array[i], bytes + sizeof(Record) * i);
  }
  return reinterpret_cast<QnnTensorV1*>(array.data());
}

template <typename Record>
void QnnGraphStore::copyGraphs(Copies<Record>& copies, const QnnContextBinaryInfo& info) {
  copies.graphs.resize(info.graphCount, QnnGraphInfo{});
  for (uint32_t i = 0; i < info.graphCount; ++i) {
    const QnnBinaryGraphInfo& from = info.graphs[i];
    if (from.version != 1) continue;
    QnnGraphInfo& to = copies.graphs[i];
    if (from.name != nullptr) {
      const size_t bytes = std::strlen(from.name) + 1;
      m_names.emplace_back(new char[bytes]);
      std::memcpy(m_names.back().get(), from.name, bytes);
      to.name = m_names.back().get();
    }
    to.inputTensors = copyTensors(copies, copies.inputs, from.inputs, from.inputCount);
    to.numInputTensors = from.inputCount;
    to.outputTensors = copyTensors(copies, copies.outputs, from.outputs, from.outputCount);
    to.numOutputTensors = from.outputCount;
  }
}

int32_t QnnGraphStore::readBinaryInfo(const void* binary, uint32_t size) {
  const QnnFunctionTable table = QnnRuntime2::instance(kDeviceKindHtp).functionTable();
  const auto createSystem = lookup<54>(table);
  const auto getInfo = lookup<55>(table);
  const auto freeSystem = lookup<57>(table);
  if (createSystem == nullptr || getInfo == nullptr || freeSystem == nullptr) {
    return kNoSystemEntry;
  }
  QnnSystemContextHandle system = nullptr;
  if (callNoted<54>(createSystem, &system) != 0) {
    LVNET_LOGE("Could not create system handle.");
    return kSystemHandleFailed;
  }
  const QnnContextBinaryInfo* info = nullptr;
  uint64_t infoSize = 0;
  if (callNoted<55>(getInfo, system, const_cast<void*>(binary), static_cast<uint64_t>(size),
                    &info, &infoSize) != 0) {
    return kNoBinaryInfo;
  }
  if (m_layout != Layout::kNone) {
    if (info == nullptr || (info->version != 1 && info->version != 2) ||
        info->graphs == nullptr) {
      return kNoBinaryInfo;
    }
    if (m_layout == Layout::kNewer) {
      copyGraphs(m_newer, *info);
    } else {
      copyGraphs(m_older, *info);
    }
  }
  if (system != nullptr && callNoted<57>(freeSystem, system) != 0) return kSystemHandleFailed;
  return 0;
}

// ------------------------------------------------------------------ release

void QnnGraphStore::freeTextCopies() {
  m_names.clear();
  m_dims.clear();
  m_flags.clear();
}

int32_t QnnGraphStore::release() {
  if (m_layout != Layout::kNone) {
    if (m_pLibrary != nullptr) {
      QnnGraphInfo** list = m_layout == Layout::kNewer ? m_pNewerList : m_pOlderList;
      if (list != nullptr && m_nGraphCount != 0) {
        const auto freeGraphs = reinterpret_cast<QnnModelFreeGraphsInfoFn>(
            dlsym(m_pLibrary, "QnnModel_freeGraphsInfo"));
        QnnGraphInfo*** address = m_layout == Layout::kNewer ? &m_pNewerList : &m_pOlderList;
        if (freeGraphs != nullptr) {
          freeGraphs(reinterpret_cast<QnnModelGraphInfo***>(address), m_nGraphCount);
        }
      }
      // The library stays open: the store closes the ones it opened when it is destroyed.
      m_pLibrary = nullptr;
    } else if (m_layout == Layout::kNewer) {
      m_newer.clear();
    } else {
      m_older.clear();
    }
  }
  freeTextCopies();
  return 0;
}

// ------------------------------------------------------------------ lookups

std::vector<QnnGraphInfo>& QnnGraphStore::graphRecords() {
  return m_layout == Layout::kNewer ? m_newer.graphs : m_older.graphs;
}

const std::vector<QnnGraphInfo>& QnnGraphStore::graphRecords() const {
  return m_layout == Layout::kNewer ? m_newer.graphs : m_older.graphs;
}

const QnnGraphInfo* QnnGraphStore::graph(uint32_t g) const {
  if (m_layout == Layout::kNone) return nullptr;
  const std::vector<QnnGraphInfo>& records = graphRecords();
  return g < records.size() ? &records[g] : nullptr;
}

QnnTensorV1* QnnGraphStore::tensorAt(QnnTensorV1* array, uint32_t count, uint32_t t) const {
  if (array == nullptr || t >= count) return nullptr;
  const size_t stride = m_layout == Layout::kNewer ? sizeof(QnnTensorSlot) : sizeof(QnnTensorV1);
  return reinterpret_cast<QnnTensorV1*>(reinterpret_cast<unsigned char*>(array) + stride * t);
}

QnnGraphHandle QnnGraphStore::graphHandle(uint32_t g) const {
  const QnnGraphInfo* record = graph(g);
  return record != nullptr ? record->graph : nullptr;
}

void QnnGraphStore::setGraphHandle(uint32_t g, QnnGraphHandle handle) {
  if (graph(g) != nullptr) graphRecords()[g].graph = handle;
}

const char* QnnGraphStore::graphName(uint32_t g) const {
  const QnnGraphInfo* record = graph(g);
  return record != nullptr ? record->name : nullptr;
}

uint32_t QnnGraphStore::graphCount() const {
  if (m_layout == Layout::kNone) return 0;
  return static_cast<uint32_t>(graphRecords().size());
}

uint32_t QnnGraphStore::inputCount(uint32_t g) const {
  const QnnGraphInfo* record = graph(g);
  return record != nullptr ? record->numInputTensors : 0;
}

uint32_t QnnGraphStore::outputCount(uint32_t g) const {
  const QnnGraphInfo* record = graph(g);
  return record != nullptr ? record->numOutputTensors : 0;
}

QnnTensorV1* QnnGraphStore::inputs(uint32_t g) const {
  const QnnGraphInfo* record = graph(g);
  return record != nullptr ? record->inputTensors : nullptr;
}

QnnTensorV1* QnnGraphStore::outputs(uint32_t g) const {
  const QnnGraphInfo* record = graph(g);
  return record != nullptr ? record->outputTensors : nullptr;
}

QnnTensorV1* QnnGraphStore::input(uint32_t g, uint32_t t) const {
  const QnnGraphInfo* record = graph(g);
  return record != nullptr ? tensorAt(record->inputTensors, record->numInputTensors, t) : nullptr;
}

QnnTensorV1* QnnGraphStore::output(uint32_t g, uint32_t t) const {
  const QnnGraphInfo* record = graph(g);
  return record != nullptr ? tensorAt(record->outputTensors, record->numOutputTensors, t)
                           : nullptr;
}

int32_t QnnGraphStore::inputDims(uint32_t g, uint32_t t, int32_t& n, int32_t& c, int32_t& h,
                                 int32_t& w) const {
  const QnnTensorV1* tensor = input(g, t);
  return tensor != nullptr ? qnnTensorDims(tensor, n, c, h, w) : n;
}

int32_t QnnGraphStore::outputDims(uint32_t g, uint32_t t, int32_t& n, int32_t& c, int32_t& h,
                                  int32_t& w) const {
  const QnnTensorV1* tensor = output(g, t);
  return tensor != nullptr ? qnnTensorDims(tensor, n, c, h, w) : n;
}

int32_t QnnGraphStore::inputDimsWithBatch(uint32_t g, uint32_t t, int32_t& n, int32_t& c,
                                          int32_t& h, int32_t& w, int32_t batch) const {
  const QnnTensorV1* tensor = input(g, t);
  return tensor != nullptr ? qnnTensorDimsWithBatch(tensor, n, c, h, w, batch) : n;
}

int32_t QnnGraphStore::outputDimsWithBatch(uint32_t g, uint32_t t, int32_t& n, int32_t& c,
                                           int32_t& h, int32_t& w, int32_t batch) const {
  const QnnTensorV1* tensor = output(g, t);
  return tensor != nullptr ? qnnTensorDimsWithBatch(tensor, n, c, h, w, batch) : n;
}

void QnnGraphStore::inputElementSize(uint32_t g, uint32_t t, uint32_t& size) const {
  size = 0;
  const QnnTensorV1* tensor = input(g, t);
  if (tensor != nullptr) qnnDataTypeSize(tensor, size);
}

void QnnGraphStore::outputElementSize(uint32_t g, uint32_t t, uint32_t& size) const {
  size = 0;
  const QnnTensorV1* tensor = output(g, t);
  if (tensor != nullptr) qnnDataTypeSize(tensor, size);
}

uint32_t QnnGraphStore::dataTypeOf(const QnnTensorV1* tensor) const {
  if (tensor == nullptr) return kUndefined;
  if (m_layout == Layout::kOlder) return tensor->dataType;
  switch (tensor->dataType) {
    case QNN_DATA_TYPE_FLOAT_32:
    case QNN_DATA_TYPE_UFIXED_POINT_8:
    case QNN_DATA_TYPE_UFIXED_POINT_16:
      return tensor->dataType;
    default:
      LVNET_LOGE("Datatype not supported yet! 0X%x", tensor->dataType);
      return kUndefined;
  }
}

uint32_t QnnGraphStore::inputDataType(uint32_t g, uint32_t t) const {
  return dataTypeOf(input(g, t));
}

uint32_t QnnGraphStore::outputDataType(uint32_t g, uint32_t t) const {
  return dataTypeOf(output(g, t));
}

const char* QnnGraphStore::outputName(uint32_t g, uint32_t t) const {
  const QnnTensorV1* tensor = output(g, t);
  return tensor != nullptr ? tensor->name : nullptr;
}

float QnnGraphStore::inputScale(uint32_t g, uint32_t t) const {
  const QnnTensorV1* tensor = input(g, t);
  return tensor != nullptr ? tensor->quantizeParams.data.scaleOffset.scale : 1.0f;
}

float QnnGraphStore::outputScale(uint32_t g, uint32_t t) const {
  const QnnTensorV1* tensor = output(g, t);
  return tensor != nullptr ? tensor->quantizeParams.data.scaleOffset.scale : 1.0f;
}

int32_t QnnGraphStore::inputOffset(uint32_t g, uint32_t t) const {
  const QnnTensorV1* tensor = input(g, t);
  return tensor != nullptr ? tensor->quantizeParams.data.scaleOffset.offset : 0;
}

int32_t QnnGraphStore::outputOffset(uint32_t g, uint32_t t) const {
  const QnnTensorV1* tensor = output(g, t);
  return tensor != nullptr ? tensor->quantizeParams.data.scaleOffset.offset : 0;
}

namespace {

void bindBuffer(QnnTensorV1* tensor, const QnnSharedBuffer& buffer) {
  if (tensor == nullptr) return;
  if (buffer.memHandle() != nullptr) {
    tensor->memType = QNN_TENSOR_MEM_HANDLE;
    tensor->memory.memHandle = buffer.memHandle();
  } else {
    tensor->memType = QNN_TENSOR_MEM_CLIENT_BUFFER;
    tensor->memory.clientBuffer.data = buffer.data();
    tensor->memory.clientBuffer.dataSize = static_cast<uint32_t>(buffer.byteSize());
  }
}

void setBatch(QnnTensorV1* tensor, int32_t batch) {
  if (tensor == nullptr || batch <= 0 || tensor->rank == 0 || tensor->dimensions == nullptr) {
    return;
  }
  tensor->dimensions[0] = static_cast<uint32_t>(batch);
}

}  // namespace

int32_t QnnGraphStore::bindInput(uint32_t g, uint32_t t, const QnnSharedBuffer& buffer) {
  bindBuffer(input(g, t), buffer);
  return 0;
}

int32_t QnnGraphStore::bindOutput(uint32_t g, uint32_t t, const QnnSharedBuffer& buffer) {
  bindBuffer(output(g, t), buffer);
  return 0;
}

int32_t QnnGraphStore::setInputBatch(uint32_t g, uint32_t t, int32_t batch) {
  setBatch(input(g, t), batch);
  return 0;
}

int32_t QnnGraphStore::setOutputBatch(uint32_t g, uint32_t t, int32_t batch) {
  setBatch(output(g, t), batch);
  return 0;
}

}  // namespace LVNet
