#include "lvnet/backends/snpe/SnpeBackend.h"

#include <atomic>
#include <climits>
#include <cstdio>
#include <cstring>
#include <functional>
#include <new>
#include <string>
#include <system_error>

#include "lvnet/backends/common/ContainerKeys.h"
#include "lvnet/backends/common/Scramble.h"
#include "lvnet/backends/common/TimeProfile.h"
#include "lvnet/backends/snpe/SnpeRuntime.h"
#include "lvnet/core/LVNetLog.h"

namespace LVNet {

namespace {

using R = SnpeRuntime;

// The slot of a name in the loaded table, typed by its declaration.
#define SNPE_CALL(name) R::instance().get<R::name>()

constexpr char kMarker[] = "converter-versio";
constexpr size_t kMarkerLength = sizeof(kMarker) - 1;
constexpr size_t kDigitPosition = 18;  // counted from the marker's first letter
constexpr int32_t kLibraryMajor = 2;

// The slots every initialisation calls, or needs to release what it makes.
const std::initializer_list<int> kInitEntries = {
    R::Snpe_ErrorCode_clearLastErrorCode,  R::Snpe_ErrorCode_getLastErrorCode,
    R::Snpe_RuntimeList_Create,            R::Snpe_RuntimeList_Delete,
    R::Snpe_RuntimeList_Add,               R::Snpe_Util_IsRuntimeAvailable,
    R::Snpe_PlatformConfig_Create,         R::Snpe_PlatformConfig_Delete,
    R::Snpe_PlatformConfig_SetPlatformOptions, R::Snpe_PlatformConfig_IsOptionsValid,
    R::Snpe_SNPEBuilder_Create,            R::Snpe_SNPEBuilder_Delete,
    R::Snpe_SNPEBuilder_SetPerformanceProfile, R::Snpe_SNPEBuilder_SetRuntimeProcessorOrder,
    R::Snpe_SNPEBuilder_SetUnconsumedTensorsAsOutputs,
    R::Snpe_SNPEBuilder_SetUseUserSuppliedBuffers, R::Snpe_SNPEBuilder_SetInitCacheMode,
    R::Snpe_SNPEBuilder_Build,             R::Snpe_DlContainer_Delete,
    R::Snpe_SNPE_Delete,                   R::Snpe_SNPE_GetInputTensorNames,
    R::Snpe_SNPE_GetOutputTensorNames,     R::Snpe_StringList_Size,
    R::Snpe_StringList_At,                 R::Snpe_UserBufferMap_Create,
    R::Snpe_UserBufferMap_Delete,          R::Snpe_UserBufferMap_Add,
    R::Snpe_SNPE_GetInputOutputBufferAttributes, R::Snpe_IBufferAttributes_GetDims,
    R::Snpe_IBufferAttributes_GetEncoding_Ref, R::Snpe_TensorShape_Rank,
    R::Snpe_TensorShape_At,                R::Snpe_UserBufferEncodingTfN_GetStepExactly0,
    R::Snpe_UserBufferEncodingTfN_GetQuantizedStepSize, R::Snpe_UserBufferEncodingTfN_Create,
    R::Snpe_UserBufferEncodingTfN_Delete,  R::Snpe_Util_CreateUserBuffer,
    R::Snpe_IUserBuffer_Delete,
};

// The slots of one output's preparation.
const std::initializer_list<int> kOutputEntries = {
    R::Snpe_SNPE_GetInputOutputBufferAttributes, R::Snpe_IBufferAttributes_GetDims,
    R::Snpe_IBufferAttributes_GetEncoding_Ref,   R::Snpe_TensorShape_Rank,
    R::Snpe_TensorShape_At,                      R::Snpe_UserBufferEncodingTfN_GetStepExactly0,
    R::Snpe_UserBufferEncodingTfN_GetQuantizedStepSize, R::Snpe_UserBufferEncodingTfN_Create,
    R::Snpe_UserBufferEncodingTfN_Delete,        R::Snpe_Util_CreateUserBuffer,
    R::Snpe_IUserBuffer_Delete,                  R::Snpe_UserBufferMap_Add,
};

uint32_t ReadU32(const uint8_t* p) {
  return static_cast<uint32_t>(p[0]) | static_cast<uint32_t>(p[1]) << 8 |
         static_cast<uint32_t>(p[2]) << 16 | static_cast<uint32_t>(p[3]) << 24;
}

uint64_t ReadU64(const uint8_t* p) {
  return static_cast<uint64_t>(ReadU32(p)) | static_cast<uint64_t>(ReadU32(p + 4)) << 32;
}

bool IsScrambledHeader(const uint8_t* header) {
  return ReadU64(header) == SnpeBackend::kScrambledMagic &&
         ReadU32(header + 12) == SnpeBackend::kScrambledVersion;
}

// Channel-last dimensions of a rank-1 to rank-4 shape, missing leading ones being 1.
void ChannelLastDims(const size_t* read, size_t rank, size_t dims[4]) {
  dims[0] = dims[1] = dims[2] = dims[3] = 1;
  switch (rank) {
    case 1: dims[3] = read[0]; break;
    case 2: dims[1] = read[0]; dims[2] = read[1]; break;
    case 3: dims[1] = read[0]; dims[2] = read[1]; dims[3] = read[2]; break;
    default: dims[0] = read[0]; dims[1] = read[1]; dims[2] = read[2]; dims[3] = read[3]; break;
  }
}

}  // namespace

SnpeBackend::SnpeBackend(const EngineConfig& engineConfig) : Engine(engineConfig) {}

SnpeBackend::~SnpeBackend() {
  JoinLoadWorker();
  JoinRunWorker();
  ReleaseContainer();
  ReleaseNetwork();
  if (const auto clear = SNPE_CALL(Snpe_ErrorCode_clearLastErrorCode)) clear();
  m_pModelBuffer.reset();
  m_nModelCapacity = 0;
  m_keptInput = Mat();
}

bool SnpeBackend::HasEntries(std::initializer_list<int> slots) {
  const SnpeRuntime& runtime = SnpeRuntime::instance();
  for (int slot : slots) {
    if (runtime.entry(static_cast<SnpeRuntime::Entry>(slot)) == nullptr) return false;
  }
  return true;
}

int32_t SnpeBackend::ScanVersionMarker(const uint8_t* data, size_t size) {
  if (data == nullptr) return 0;
  const size_t scanned = size < kMarkerScanBytes ? size : kMarkerScanBytes;
  for (size_t start = 0; start + kDigitPosition < scanned; ++start) {
    if (std::memcmp(data + start, kMarker, kMarkerLength) == 0) {
      return static_cast<int32_t>(data[start + kDigitPosition]) - '0';
    }
  }
  return 0;
}

bool SnpeBackend::CheckBufferVersion(const uint8_t* data, size_t size) {
  const int32_t version = ScanVersionMarker(data, size);
  if (version == kLibraryMajor) return true;
  if (version == 0) {
    LVNET_WARN_ONCE("The model maybe unmatch library!");
    return true;
  }
  LVNET_WARN_ONCE("The model unmatch library %d != %d", version, kLibraryMajor);
  return false;
}

int32_t SnpeBackend::RuntimeForDevice(int device) {
  switch (device) {
    case 0: return SNPE_RUNTIME_CPU;
    case 4: return SNPE_RUNTIME_GPU;
    case 5: return SNPE_RUNTIME_DSP;
    default: return -1;
  }
}

int32_t SnpeBackend::ProfileForMode(int32_t mode) {
  switch (mode) {
    case 0: case 1: case 2: return mode;
    case 1002: case 1007: return 0;
    case 1003: case 1004: case 1008: case 1009: return 3;
    case 1200: case 1201: case 1205: case 1206: return 6;
    case 1202: case 1207: return 2;
    case 1203: case 1204: case 1208: case 1209: return 7;
    default: break;
  }
  if (mode >= 1100 && mode <= 1104) return 4;
  if (mode >= 1105 && mode <= 1109) return 5;
  return 8;
}

bool SnpeBackend::ReserveModelBuffer(uint64_t size) {
  if (size <= m_nModelCapacity) return true;
  m_pModelBuffer.reset();
  m_nModelCapacity = 0;
  if (size > SIZE_MAX) return false;
  m_pModelBuffer.reset(new (std::nothrow) uint8_t[static_cast<size_t>(size)]);
  if (m_pModelBuffer == nullptr) return false;
  m_nModelCapacity = size;
  return true;
}

void SnpeBackend::ReleaseContainer() {
  if (m_pContainer == nullptr) return;
  if (const auto remove = SNPE_CALL(Snpe_DlContainer_Delete)) remove(m_pContainer);
  m_pContainer = nullptr;
}

void SnpeBackend::ReleaseNetwork() {
  JoinRunWorker();
  if (m_pRuntimeList != nullptr) {
    if (const auto remove = SNPE_CALL(Snpe_RuntimeList_Delete)) remove(m_pRuntimeList);
    m_pRuntimeList = nullptr;
  }
  if (m_pPlatformConfig != nullptr) {
    if (const auto remove = SNPE_CALL(Snpe_PlatformConfig_Delete)) remove(m_pPlatformConfig);
    m_pPlatformConfig = nullptr;
  }
  if (m_pBuilder != nullptr) {
    if (const auto remove = SNPE_CALL(Snpe_SNPEBuilder_Delete)) remove(m_pBuilder);
    m_pBuilder = nullptr;
  }
  if (m_pNetwork != nullptr) {
    if (const auto remove = SNPE_CALL(Snpe_SNPE_Delete)) remove(m_pNetwork);
    m_pNetwork = nullptr;
  }
  const auto removeMap = SNPE_CALL(Snpe_UserBufferMap_Delete);
  for (Snpe_UserBufferMapHandle* map : {&m_pInputBufferMap, &m_pOutputBufferMap}) {
    if (*map != nullptr && removeMap != nullptr) removeMap(*map);
    *map = nullptr;
  }
  if (const auto remove = SNPE_CALL(Snpe_IUserBuffer_Delete)) {
    for (auto& entry : m_userBuffers) remove(entry.second);
  }
  m_userBuffers.clear();
  if (const auto remove = SNPE_CALL(Snpe_UserBufferEncodingTfN_Delete)) {
    for (auto& entry : m_encodings) remove(entry.second);
  }
  m_encodings.clear();
  m_inputMats.clear();
  m_outputMats.clear();
  m_outputTensors.clear();
}

void SnpeBackend::JoinLoadWorker() {
  if (m_loadWorker.joinable()) m_loadWorker.join();
}

void SnpeBackend::JoinRunWorker() {
  if (m_runWorker.joinable()) m_runWorker.join();
  m_keptInput = Mat();
}

// ---- loading -------------------------------------------------------------------------------

// A new load replaces whatever an earlier load worker left, its failure included.
int SnpeBackend::LoadFromFile(const char* path) {
  JoinLoadWorker();
  m_nLoadResult = kStatusOk;
  return LoadFile(path);
}

int SnpeBackend::LoadFromBuffer(const void* data, size_t size) {
  JoinLoadWorker();
  m_nLoadResult = kStatusOk;
  return LoadBuffer(static_cast<const uint8_t*>(data), size);
}

int SnpeBackend::OpenBuffer(const uint8_t* data, size_t size, int checkFailure) {
  if (!CheckBufferVersion(data, size)) return checkFailure;
  if (!HasEntries({R::Snpe_DlContainer_OpenBuffer, R::Snpe_DlContainer_Delete}))
    return kErrorMissingEntry;
  ReleaseContainer();
  m_pContainer = SNPE_CALL(Snpe_DlContainer_OpenBuffer)(data, size);
  // A container that did not open is a failed load whatever the error state says.
  return m_pContainer != nullptr ? kStatusOk : kErrorModel;
}

int SnpeBackend::LoadFile(const char* path) {
  TimeProfile watch;
  watch.start();
  if (path == nullptr) return kErrorBadArgument;
  std::FILE* file = std::fopen(path, "rb");
  if (file == nullptr) return kErrorBadArgument;
  uint8_t header[kScrambledHeaderSize] = {};
  const size_t headerBytes = std::fread(header, 1, sizeof(header), file);
  std::fclose(file);

  int result = kStatusOk;
  if (headerBytes == sizeof(header) && IsScrambledHeader(header)) {
    const uint64_t modelSize = ReadU64(header + 16);
    file = std::fopen(path, "rb");
    if (file == nullptr) return kErrorBadArgument;
    long end = -1;
    if (std::fseek(file, 0, SEEK_END) == 0) end = std::ftell(file);
    std::rewind(file);
    const uint64_t fileSize = end > 0 ? static_cast<uint64_t>(end) : 0;
    // The stated model must lie inside the file, or it would be opened past the data read.
    if (fileSize < kScrambledHeaderSize || modelSize > fileSize - kScrambledHeaderSize) {
      std::fclose(file);
      return kErrorModel;
    }
    // The buffer an earlier container may have been opened from is about to be rewritten.
    ReleaseContainer();
    if (!ReserveModelBuffer(fileSize)) {
      std::fclose(file);
      return kErrorNoMemory;
    }
    const size_t read = std::fread(m_pModelBuffer.get(), 1, static_cast<size_t>(fileSize), file);
    std::fclose(file);
    if (read != fileSize) return kErrorBadArgument;
    // The whole file goes through the rule, so the model bytes are in phase with its start.
    scrambleWords(m_pModelBuffer.get(), static_cast<size_t>(fileSize), kSnpeContainerKey);
    if (modelSize == 0) return kErrorModel;
    result = OpenBuffer(m_pModelBuffer.get() + kScrambledHeaderSize,
                        static_cast<size_t>(modelSize), kErrorModel);
  } else {
    int32_t version = 0;  // a file that does not reopen counts as one without the marker
    file = std::fopen(path, "rb");
    if (file != nullptr) {
      uint8_t head[kMarkerScanBytes];
      const size_t got = std::fread(head, 1, sizeof(head), file);
      std::fclose(file);
      version = ScanVersionMarker(head, got);
    }
    if (version == 0) {
      LVNET_WARN_ONCE("The model maybe unmatch library!");
    } else if (version != kLibraryMajor) {
      LVNET_WARN_ONCE("The model unmatch library %d != %d", version, kLibraryMajor);
      return kErrorBadArgument;
    }
    if (!HasEntries({R::Snpe_DlContainer_Open, R::Snpe_DlContainer_Delete}))
      return kErrorMissingEntry;
    ReleaseContainer();
    m_pContainer = SNPE_CALL(Snpe_DlContainer_Open)(path);
    result = m_pContainer != nullptr ? kStatusOk : kErrorModel;
  }
  if (result != kStatusOk) return result;
  RecordLoadTime(watch.elapsedMs());
  return kStatusOk;
}

int SnpeBackend::LoadBuffer(const uint8_t* data, size_t size) {
  TimeProfile watch;
  watch.start();
  if (data == nullptr) return kErrorBadArgument;
  int result = kStatusOk;
  // Fewer bytes than a header are never read as one.
  if (size >= kScrambledHeaderSize && IsScrambledHeader(data)) {
    const uint64_t modelSize = ReadU64(data + 16);
    if (modelSize > size - kScrambledHeaderSize) return kErrorModel;
    ReleaseContainer();
    if (!ReserveModelBuffer(modelSize)) return kErrorNoMemory;
    if (modelSize == 0) return kErrorModel;
    std::memcpy(m_pModelBuffer.get(), data + kScrambledHeaderSize, static_cast<size_t>(modelSize));
    scrambleWords(m_pModelBuffer.get(), static_cast<size_t>(modelSize), kSnpeContainerKey);
    result = OpenBuffer(m_pModelBuffer.get(), static_cast<size_t>(modelSize), kErrorModel);
  } else {
    result = OpenBuffer(data, size, kErrorBadArgument);
  }
  if (result != kStatusOk) return result;
  RecordLoadTime(watch.elapsedMs());
  return kStatusOk;
}

// ---- initialisation ------------------------------------------------------------------------

int SnpeBackend::SetPerformanceMode(int32_t mode) {
  m_nProfile = ProfileForMode(mode);
  return kStatusOk;
}

int SnpeBackend::InitDevice(int32_t width, int32_t height) {
  JoinLoadWorker();
  // Only the model's own size is supported: one of the two must be 0.
  if (width != 0 && height != 0) return kErrorBadArgument;
  return Initialise(0);
}

int SnpeBackend::Execute() {
  JoinLoadWorker();
  return Initialise(1);
}

Mat SnpeBackend::MakeTensorMat(const int32_t dims[4]) {
  const int32_t n = dims[0], h = dims[1], w = dims[2], c = dims[3];
  if (n <= 0 || h <= 0 || w <= 0 || c <= 0) return Mat();
  // Mat sizes are 32-bit; a shape past them gets no Mat.
  const double bytes = static_cast<double>(n) * h * w * c;
  if (bytes > static_cast<double>(INT32_MAX)) return Mat();
  switch (c) {
    case 1: return Mat(n, h, w, MAT_GRAY, MEM_CPU);
    case 2: return Mat(n, h, w, MAT_8UC2, MEM_CPU);
    case 3: return Mat(n, h, w, MAT_RGB, MEM_CPU);
    case 4: return Mat(n, h, w, MAT_RGBA, MEM_CPU);
    default: return Mat(n, h, w, c, c, ELEM_8U, MEM_CPU);
  }
}

int SnpeBackend::ReadTensor(const char* name, Snpe_TensorShapeHandle* shape,
                            Snpe_UserBufferEncodingHandle* encoding, int32_t dims[4]) {
  if (name == nullptr || m_pNetwork == nullptr) return kErrorModel;
  const Snpe_IBufferAttributesHandle attributes =
      SNPE_CALL(Snpe_SNPE_GetInputOutputBufferAttributes)(m_pNetwork, name);
  if (attributes == nullptr) return kErrorModel;
  *shape = SNPE_CALL(Snpe_IBufferAttributes_GetDims)(attributes);
  *encoding = SNPE_CALL(Snpe_IBufferAttributes_GetEncoding_Ref)(attributes);
  if (*shape == nullptr || *encoding == nullptr) return kErrorModel;
  const size_t rank = SNPE_CALL(Snpe_TensorShape_Rank)(*shape);
  if (rank < 1 || rank > 4) return kErrorModel;
  size_t read[4] = {};
  for (size_t i = 0; i < rank; ++i) read[i] = SNPE_CALL(Snpe_TensorShape_At)(*shape, i);
  size_t nhwc[4];
  ChannelLastDims(read, rank, nhwc);
  for (int i = 0; i < 4; ++i) {
    // A dimension past 32 bits cannot be given a Mat.
    if (nhwc[i] > static_cast<size_t>(INT32_MAX)) return kErrorBuffer;
    dims[i] = static_cast<int32_t>(nhwc[i]);
  }
  return kStatusOk;
}

int SnpeBackend::AddUserBuffer(const std::string& name, const Mat& mat,
                               Snpe_TensorShapeHandle shape, Snpe_UserBufferEncodingHandle source,
                               Snpe_UserBufferMapHandle map) {
  if (map == nullptr) return kErrorSnpe;
  // One buffer per tensor name: a second tensor of a name already bound gets none.
  if (m_userBuffers.count(name) != 0 || m_encodings.count(name) != 0) return kErrorModel;
  const uint64_t offset = SNPE_CALL(Snpe_UserBufferEncodingTfN_GetStepExactly0)(source);
  const float step = SNPE_CALL(Snpe_UserBufferEncodingTfN_GetQuantizedStepSize)(source);
  const Snpe_UserBufferEncodingHandle encoding =
      SNPE_CALL(Snpe_UserBufferEncodingTfN_Create)(offset, step, 8);
  if (encoding == nullptr) return kErrorSnpe;
  m_encodings.emplace(name, encoding);
  const Snpe_IUserBufferHandle buffer = SNPE_CALL(Snpe_Util_CreateUserBuffer)(
      mat.data(), static_cast<size_t>(mat.byteSize()), shape, encoding);
  if (buffer == nullptr) return kErrorSnpe;
  m_userBuffers.emplace(name, buffer);
  if (SNPE_CALL(Snpe_UserBufferMap_Add)(map, name.c_str(), buffer) != 0) return kErrorSnpe;
  return kStatusOk;
}

int SnpeBackend::PrepareOutput(const std::string& name) {
  // An output keeps the buffer it was first given; its memory is what SNPE writes.
  const auto prepared = m_outputMats.find(name);
  if (prepared != m_outputMats.end() && !prepared->second.empty()) return kStatusOk;
  if (m_userBuffers.count(name) != 0) return kErrorModel;  // the name of a bound input
  Snpe_TensorShapeHandle shape = nullptr;
  Snpe_UserBufferEncodingHandle encoding = nullptr;
  int32_t d[4] = {};
  const int read = ReadTensor(name.c_str(), &shape, &encoding, d);
  if (read != kStatusOk) return read;
  int32_t& n = d[0];
  int32_t& h = d[1];
  int32_t& w = d[2];
  int32_t& c = d[3];
  // Trailing unit dimensions go, at most two.
  if (c == 1) {
    c = w;
    w = h;
    h = 1;
  }
  if (c == 1) {
    c = w;
    w = 1;
  }
  // The network batch moves to the front from the first place it is found.
  const int32_t batch = inputBatch;
  if (n != batch) {
    if (h == batch) {
      n = h;
      h = 1;
    } else if (h == 1 && w == batch) {
      n = w;
      w = 1;
    } else if (h == 1 && w == 1 && c == batch) {
      n = c;
      c = 1;
    }
  }
  Mat mat = MakeTensorMat(d);
  if (mat.empty()) return kErrorBuffer;
  m_outputMats[name] = mat;
  return AddUserBuffer(name, mat, shape, encoding, m_pOutputBufferMap);
}

int SnpeBackend::BindInput(const char* name, int32_t) {
  JoinLoadWorker();
  if (!HasEntries(kOutputEntries)) return kErrorMissingEntry;
  if (name == nullptr || m_pNetwork == nullptr || m_pOutputBufferMap == nullptr)
    return kErrorModel;
  return PrepareOutput(name);
}

int SnpeBackend::Initialise(size_t firstInput) {
  TimeProfile watch;
  watch.start();
  if (!HasEntries(kInitEntries)) return kErrorMissingEntry;
  // What an earlier initialisation made is replaced, so it is released first.
  ReleaseNetwork();
  SNPE_CALL(Snpe_ErrorCode_clearLastErrorCode)();

  m_pRuntimeList = SNPE_CALL(Snpe_RuntimeList_Create)();
  const int32_t runtime = RuntimeForDevice(config.device);
  if (m_pRuntimeList == nullptr || runtime < 0) return kErrorRuntime;
  if (SNPE_CALL(Snpe_Util_IsRuntimeAvailable)(runtime) == 0) return kErrorRuntime;
  if (SNPE_CALL(Snpe_RuntimeList_Add)(m_pRuntimeList, runtime) != 0) return kErrorRuntime;

  SetPerformanceMode(config.performanceMode);

  // Made and checked, never handed to the builder.
  m_pPlatformConfig = SNPE_CALL(Snpe_PlatformConfig_Create)();
  if (m_pPlatformConfig != nullptr &&
      SNPE_CALL(Snpe_PlatformConfig_SetPlatformOptions)(m_pPlatformConfig, "unsignedPD:ON") != 0) {
    SNPE_CALL(Snpe_PlatformConfig_IsOptionsValid)(m_pPlatformConfig);
  }

  // Without an open container (none loaded, or used by an earlier initialisation) there is
  // nothing to build.
  if (m_pContainer == nullptr) return kErrorSnpe;
  m_pBuilder = SNPE_CALL(Snpe_SNPEBuilder_Create)(m_pContainer);
  if (m_pBuilder == nullptr) return kErrorSnpe;
  SNPE_CALL(Snpe_SNPEBuilder_SetPerformanceProfile)(m_pBuilder, m_nProfile);
  SNPE_CALL(Snpe_SNPEBuilder_SetRuntimeProcessorOrder)(m_pBuilder, m_pRuntimeList);
  SNPE_CALL(Snpe_SNPEBuilder_SetUnconsumedTensorsAsOutputs)(m_pBuilder, 1);
  SNPE_CALL(Snpe_SNPEBuilder_SetUseUserSuppliedBuffers)(m_pBuilder, 1);
  SNPE_CALL(Snpe_SNPEBuilder_SetInitCacheMode)(m_pBuilder, 1);
  m_pNetwork = SNPE_CALL(Snpe_SNPEBuilder_Build)(m_pBuilder);
  if (m_pNetwork == nullptr) return kErrorSnpe;

  if (SNPE_CALL(Snpe_DlContainer_Delete)(m_pContainer) != 0) return kErrorModel;
  m_pContainer = nullptr;

  const Snpe_StringListHandle inputNames = SNPE_CALL(Snpe_SNPE_GetInputTensorNames)(m_pNetwork);
  const Snpe_StringListHandle outputNames =
      SNPE_CALL(Snpe_SNPE_GetOutputTensorNames)(m_pNetwork);
  const size_t inputCount =
      inputNames != nullptr ? SNPE_CALL(Snpe_StringList_Size)(inputNames) : 0;
  const size_t outputCount =
      outputNames != nullptr ? SNPE_CALL(Snpe_StringList_Size)(outputNames) : 0;

  m_pInputBufferMap = SNPE_CALL(Snpe_UserBufferMap_Create)();
  m_pOutputBufferMap = SNPE_CALL(Snpe_UserBufferMap_Create)();
  if (m_pInputBufferMap == nullptr || m_pOutputBufferMap == nullptr) return kErrorSnpe;

  for (size_t i = firstInput; i < inputCount; ++i) {
    const char* name = SNPE_CALL(Snpe_StringList_At)(inputNames, i);
    Snpe_TensorShapeHandle shape = nullptr;
    Snpe_UserBufferEncodingHandle encoding = nullptr;
    int32_t d[4] = {};
    const int read = ReadTensor(name, &shape, &encoding, d);
    if (read != kStatusOk) return read;
    if (m_inputMats.count(name) != 0) return kErrorModel;  // two inputs of one name
    if (i == 0) {
      inputBatch = d[0];
      inputHeight = d[1];
      inputWidth = d[2];
      inputChannels = d[3];
    }
    Mat mat = MakeTensorMat(d);
    m_inputMats[name] = mat;
    if (mat.empty()) return kErrorBuffer;
    const int added = AddUserBuffer(name, mat, shape, encoding, m_pInputBufferMap);
    if (added != kStatusOk) return added;
  }
  for (size_t i = 0; i < outputCount; ++i) {
    const char* name = SNPE_CALL(Snpe_StringList_At)(outputNames, i);
    if (name == nullptr) continue;
    PrepareOutput(name);  // outputs that did not prepare stay without a buffer
  }
  if (SNPE_CALL(Snpe_ErrorCode_getLastErrorCode)() != 0) return kErrorSnpe;
  RecordInitTime(watch.elapsedMs());
  return kStatusOk;
}

// ---- combined load and initialisation ------------------------------------------------------

int SnpeBackend::LoadAndInit(const char* path, bool wait) {
  const bool hasPath = path != nullptr;
  const std::string file = hasPath ? path : "";
  return LoadThenInitialise(
      [this, file, hasPath] { return LoadFile(hasPath ? file.c_str() : nullptr); }, wait);
}

int SnpeBackend::LoadAndInit(const void* data, size_t size, bool wait) {
  const uint8_t* bytes = static_cast<const uint8_t*>(data);
  return LoadThenInitialise([this, bytes, size] { return LoadBuffer(bytes, size); }, wait);
}

int SnpeBackend::LoadThenInitialise(const std::function<int()>& load, bool wait) {
  TimeProfile watch;
  watch.start();
  JoinLoadWorker();
  m_nLoadResult = kStatusOk;
  if (wait) {
    const int loaded = load();
    if (loaded != kStatusOk) return loaded;
    const int initialised = Initialise(0);
    if (initialised != kStatusOk) return initialised;
  } else {
    try {
      m_loadWorker = std::thread([this, load] {
        m_nLoadResult = load();
        if (m_nLoadResult == kStatusOk) m_nLoadResult = Initialise(0);
      });
    } catch (const std::system_error&) {
      return kErrorNoMemory;
    }
  }
  loadTime = watch.elapsedMs();
  initTime = 0.001f;
  return kStatusOk;
}

// ---- queries -------------------------------------------------------------------------------

bool SnpeBackend::IsDeviceAvailable(int device) {
  const int32_t runtime = RuntimeForDevice(device);
  if (runtime < 0) return false;
  const auto available = SNPE_CALL(Snpe_Util_IsRuntimeAvailable);
  return available != nullptr && available(runtime) != 0;
}

void SnpeBackend::GetVersion(char* buffer) {
  if (buffer == nullptr) return;
  const SnpeRuntime& runtime = SnpeRuntime::instance();
  std::snprintf(buffer, 200, "api: 20000, core: %d.%d.%d, build id: %s", runtime.majorVersion(),
                runtime.minorVersion(), runtime.teenyVersion(), runtime.buildText().c_str());
}

bool SnpeBackend::IsQuantizedInput() { return true; }

}  // namespace LVNet
