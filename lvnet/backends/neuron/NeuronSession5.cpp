#include "lvnet/backends/neuron/NeuronSession5.h"

#include <climits>
#include <cstdio>
#include <cstring>
#include <functional>
#include <memory>
#include <new>
#include <string>
#include <system_error>
#include <utility>

#include "lvnet/backends/common/TimeProfile.h"
#include "lvnet/backends/neuron/NeuronImagePrep.h"
#include "lvnet/backends/neuron/NeuronRuntime.h"
#include "lvnet/backends/neuron/NeuronSession4.h"
#include "lvnet/backends/neuron/NeuronSessionCommon.h"
#include "lvnet/core/LVNetLog.h"

namespace LVNet {

namespace {

using Rt = NeuronRuntime;

constexpr int kMaxNames = 10;
const char* const kIndexNames[kMaxNames] = {"0", "1", "2", "3", "4", "5", "6", "7", "8", "9"};

// The preparation warnings of this session form, shared by all its sessions.
NeuronPrepWarnings g_warnings;

// The build tags a network carries at bytes 12 to 15 for the runtimes of major 5 and 6.
constexpr uint32_t kTagRuntime5 = 0x33F42D1Au;
constexpr uint32_t kTagRuntime6 = 0x36398D1Au;
constexpr size_t kCompatibilityBytes = 16;

bool Loaded() { return Rt::instance().isLoaded(); }

uint32_t ReadU32(const uint8_t* p) {
  return static_cast<uint32_t>(p[0]) | static_cast<uint32_t>(p[1]) << 8 |
         static_cast<uint32_t>(p[2]) << 16 | static_cast<uint32_t>(p[3]) << 24;
}

struct FileCloser {
  void operator()(FILE* file) const { std::fclose(file); }
};

NeuronQoSOptions StartingQoS() {
  NeuronQoSOptions qos;
  std::memset(&qos, 0, sizeof(qos));
  qos.preference = 1;
  qos.priority = 1;
  qos.profiledIndex = -1;
  return qos;
}

// Bytes per pixel of n x h x w pixels holding `size` bytes (0 for a zero dimension).
int32_t PixelBytes(size_t size, const uint32_t dims[4]) {
  const uint64_t pixels = uint64_t{dims[0]} * dims[1] * dims[2];
  const uint64_t perPixel = pixels == 0 ? 0 : size / pixels;
  return perPixel > INT32_MAX ? 0 : static_cast<int32_t>(perPixel);
}

// An 8-bit buffer of `pixelBytes` bytes per pixel for float elements, else `c` channels of
// 8-bit or (pixelBytes == 2c) 16-bit elements whose stride spans the padded pixel.
Mat InputBuffer(int32_t n, int32_t h, int32_t w, int32_t c, int32_t pixelBytes, bool isFloat,
                MemType kind) {
  if (isFloat) return Mat(n, h, w, pixelBytes, pixelBytes, ELEM_8U, kind);
  const bool wide = pixelBytes == 2 * c;
  const int32_t stride = wide ? c : (pixelBytes > c ? pixelBytes : c);
  return Mat(n, h, w, c, stride, wide ? ELEM_16S : ELEM_8U, kind);
}

// An output buffer by its channels and bytes per pixel.
Mat OutputBuffer(int32_t n, int32_t h, int32_t w, int32_t c, int32_t pixelBytes, MemType kind) {
  if (pixelBytes == 4 * c) return Mat(n, h, w, pixelBytes, pixelBytes, ELEM_8U, kind);
  MatFormat format = MAT_NONE;
  if (c == 1 && pixelBytes == 1) format = MAT_GRAY;
  if (c == 2 && pixelBytes == 2) format = MAT_8UC2;
  if (c == 3 && pixelBytes == 3) format = MAT_RGB;
  if (c == 4 && pixelBytes == 4) format = MAT_RGBA;
  if (c == 4 && pixelBytes == 8) format = MAT_16SC4;
  if (c == 3 && pixelBytes == 6) format = MAT_16SC3;
  if (c == 2 && pixelBytes == 4) format = MAT_16SC2;
  if (c == 1 && pixelBytes == 2) format = MAT_16SC1;
  if (format != MAT_NONE) return Mat(n, h, w, format, kind);
  const bool wide = pixelBytes == 2 * c;
  const int32_t stride = wide ? c : (pixelBytes > c ? pixelBytes : c);
  return Mat(n, h, w, c, stride, wide ? ELEM_16S : ELEM_8U, kind);
}

}  // namespace

NeuronSession5::NeuronSession5(const EngineConfig& config) : Engine(config) {
  const Rt& rt = Rt::instance();
  const auto getVersion = rt.get<Rt::NeuronRuntime_getVersion>();
  NeuronRuntimeVersion version = {0, 0, 0};
  if (rt.isLoaded() && getVersion != nullptr && getVersion(&version) == NEURON_NO_ERROR) {
    m_nMajor = version.major;
  }
}

NeuronSession5::~NeuronSession5() {
  JoinWorker();
  // The runtime's completion writes into the job record: it must have come.
  WaitForJob();
  ReleaseHandle();
}

void NeuronSession5::ReleaseHandle() {
  if (m_pRuntime == nullptr || !Loaded()) return;
  const auto release = Rt::instance().get<Rt::NeuronRuntimeV2_release>();
  if (release != nullptr) release(m_pRuntime);
  m_pRuntime = nullptr;
}

void NeuronSession5::JoinWorker() {
  if (m_worker.joinable()) m_worker.join();
}

void NeuronSession5::JobDone(uint64_t /*jobId*/, void* context) {
  Job* job = static_cast<Job*>(context);
  std::lock_guard<std::mutex> lock(job->mutex);
  job->done = true;
  job->signal.notify_all();
}

void NeuronSession5::WaitForJob() {
  std::unique_lock<std::mutex> lock(m_job.mutex);
  m_job.signal.wait(lock, [this] { return m_job.done; });
}

// ---- loading ------------------------------------------------------------------------------

bool NeuronSession5::IsCompatible(int32_t major, const uint8_t* bytes, size_t size) {
  if (major != 5 && major != 6) return true;
  if (bytes == nullptr || size < kCompatibilityBytes) return false;
  return ReadU32(bytes + 4) == 12 && ReadU32(bytes + 8) == 8 &&
         ReadU32(bytes + 12) == (major == 5 ? kTagRuntime5 : kTagRuntime6);
}

void NeuronSession5::WarnIfIncompatible(const uint8_t* bytes, size_t size) const {
  if (!IsCompatible(m_nMajor, bytes, size)) {
    LogWarning("The model maybe incompatible %d", m_nMajor);
  }
}

void NeuronSession5::Adopt(void* handle) {
  // A new network replaces the old one; its buffers and records are found anew, once the
  // runtime has finished with them.
  WaitForJob();
  ReleaseHandle();
  m_pRuntime = handle;
  m_bPacked = false;
  m_bDiscovered = false;
  m_bInputIsImage = false;
  m_nOutputCount = 0;
  m_inputs.clear();
  m_outputs.clear();
  m_outputIsFloat.clear();
}

int NeuronSession5::CreateFromBuffer(const uint8_t* network, size_t size, int failure) {
  WarnIfIncompatible(network, size);
  const auto create = Rt::instance().get<Rt::NeuronRuntimeV2_createFromBuffer>();
  void* handle = nullptr;
  if (create == nullptr ||
      create(network, size, kCreateThreads, &handle, kCreateBacklog) != NEURON_NO_ERROR ||
      handle == nullptr) {
    return failure;
  }
  Adopt(handle);
  return 0;
}

int NeuronSession5::LoadFromFile(const char* path) { return LoadFile(path, true); }

int NeuronSession5::LoadFile(const char* path, bool recordTime) {
  if (!Loaded()) return kErrorNotLoaded;
  TimeProfile watch;
  watch.start();
  if (config.device != 5) return kErrorDevice;
  if (path == nullptr) return kErrorOpen;
  std::unique_ptr<FILE, FileCloser> file(std::fopen(path, "rb"));
  if (file == nullptr) return kErrorOpen;
  uint8_t header[kNeuronPackedHeaderSize];
  const size_t got = std::fread(header, 1, sizeof(header), file.get());
  if (got == sizeof(header) && NeuronIsPackedHeader(header)) {
    NeuronModelDescription description;
    std::unique_ptr<uint8_t[]> bytes;
    uint64_t networkSize = 0;
    const int read = NeuronReadPackedFile(file.get(), header, description, bytes, networkSize,
                                          kErrorCreate, kErrorNoMemory);
    if (read != 0) return read;
    file.reset();
    const int created = CreateFromBuffer(bytes.get(), networkSize, kErrorCreatePacked);
    if (created != 0) return created;
    m_description = description;
    m_bPacked = true;
  } else {
    file.reset();
    WarnIfIncompatible(header, got);
    const auto create = Rt::instance().get<Rt::NeuronRuntimeV2_create>();
    void* handle = nullptr;
    if (create == nullptr ||
        create(path, kCreateThreads, &handle, kCreateBacklog) != NEURON_NO_ERROR ||
        handle == nullptr) {
      return kErrorCreate;
    }
    Adopt(handle);
  }
  if (recordTime) RecordLoadTime(watch.elapsedMs());
  return 0;
}

int NeuronSession5::LoadFromBuffer(const void* data, size_t size) {
  return LoadBuffer(static_cast<const uint8_t*>(data), size, true);
}

int NeuronSession5::LoadBuffer(const uint8_t* data, size_t size, bool recordTime) {
  if (!Loaded()) return kErrorNotLoaded;
  TimeProfile watch;
  watch.start();
  if (config.device != 5) return kErrorDevice;
  if (data == nullptr || size == 0) return kErrorCreate;
  if (size >= kNeuronPackedHeaderSize && NeuronIsPackedHeader(data)) {
    NeuronModelDescription description;
    size_t offset = 0;
    uint64_t networkSize = 0;
    if (!NeuronFindPackedNetwork(data, size, description, offset, networkSize)) {
      return kErrorCreate;
    }
    const int created =
        CreateFromBuffer(data + offset, static_cast<size_t>(networkSize), kErrorCreatePacked);
    if (created != 0) return created;
    m_description = description;
    m_bPacked = true;
  } else {
    const int created = CreateFromBuffer(data, size, kErrorCreate);
    if (created != 0) return created;
  }
  if (recordTime) RecordLoadTime(watch.elapsedMs());
  return 0;
}

// ---- QoS ----------------------------------------------------------------------------------

NeuronQoSOptions NeuronSession5::QoSForMode(int32_t mode) {
  NeuronQoSOptions qos = StartingQoS();
  if (mode == 0 || mode == 1007 || mode == 1107) {
    qos.preference = 0;
    qos.priority = 1;
    qos.boost = 50;
    return qos;
  }
  // The version-4 table gives every code it does not list {0, 1, 50, 0}, a record no listed
  // code has: those codes keep the starting record here.
  const NeuronQoSOptions listed = NeuronSession4::QoSForMode(mode);
  if (listed.preference == 0 && listed.priority == 1 && listed.boost == 50 &&
      listed.powerOffDelay == 0) {
    return qos;
  }
  qos.preference = listed.preference;
  qos.priority = listed.priority;
  qos.boost = listed.boost;
  qos.powerOffDelay = listed.powerOffDelay;
  return qos;
}

void NeuronSession5::ApplyQoS(const NeuronQoSOptions& qos) {
  const auto setQoS = Rt::instance().get<Rt::NeuronRuntimeV2_setQoSOption>();
  if (setQoS == nullptr || m_pRuntime == nullptr) return;
  setQoS(m_pRuntime, &qos);
}

int NeuronSession5::SetPerformanceMode(int32_t mode) {
  if (!Loaded()) return kErrorNotLoaded;
  ApplyQoS(QoSForMode(mode));
  return 0;
}

int NeuronSession5::SetPerformance(int mode, int boost) {
  if (!Loaded()) return kErrorNotLoaded;
  NeuronQoSOptions qos = StartingQoS();
  if (mode == 1) {
    qos.preference = 0;
    qos.priority = 2;
    qos.boost = 100;
  }
  if (boost >= 0) qos.boost = static_cast<uint8_t>(boost > UINT8_MAX ? UINT8_MAX : boost);
  ApplyQoS(qos);
  return 0;
}

// ---- initialisation -----------------------------------------------------------------------

void NeuronSession5::SetRecords(bool output, size_t index, const Mat& buffer) {
  NeuronIORecord& brief = output ? m_shortOutputs[index] : m_shortInputs[index];
  NeuronIORecordLong& full = output ? m_longOutputs[index] : m_longInputs[index];
  brief = NeuronIORecord{};
  full = NeuronIORecordLong{};
  brief.data = full.data = const_cast<uint8_t*>(buffer.data());
  brief.length = full.length = buffer.empty() ? 0 : static_cast<uint64_t>(buffer.byteSize());
  brief.fd = full.fd = buffer.fd();
}

int NeuronSession5::PrepareInput(size_t index, bool withBuffer) {
  const Rt& rt = Rt::instance();
  const auto inputSize = rt.get<Rt::NeuronRuntimeV2_getInputSize>();
  const auto paddedSize = rt.get<Rt::NeuronRuntimeV2_getInputPaddedSize>();
  const auto inputDims = rt.get<Rt::NeuronRuntimeV2_getInputPaddedDimensions>();
  if (inputSize == nullptr || paddedSize == nullptr || inputDims == nullptr) return kErrorQuery;
  size_t size = 0;
  size_t padded = 0;
  NeuronDims dims = {};
  if (inputSize(m_pRuntime, index, &size) != NEURON_NO_ERROR ||
      paddedSize(m_pRuntime, index, &padded) != NEURON_NO_ERROR ||
      inputDims(m_pRuntime, index, &dims) != NEURON_NO_ERROR) {
    return kErrorQuery;
  }
  const uint32_t* d = dims.dims;
  const int32_t pixelBytes = PixelBytes(size, d);
  if (index == 0) {
    inputBatch = static_cast<int32_t>(d[0]);
    inputHeight = static_cast<int32_t>(d[1]);
    inputWidth = static_cast<int32_t>(d[2]);
    inputChannels = static_cast<int32_t>(d[3]);
    m_nInputPixelBytes = pixelBytes;
    if (pixelBytes != inputChannels && pixelBytes != 2 * inputChannels) {
      m_bQuantizedInput = false;
    }
  }
  if (!withBuffer) return 0;
  const int32_t n = static_cast<int32_t>(d[0]);
  const int32_t h = static_cast<int32_t>(d[1]);
  const int32_t w = static_cast<int32_t>(d[2]);
  const int32_t c = static_cast<int32_t>(d[3]);
  // Whether an input holds floats is told by input 0's bytes per pixel, for every input.
  const bool isFloat = static_cast<int64_t>(m_nInputPixelBytes) == 4 * static_cast<int64_t>(c);
  static const MemType kKinds[] = {MEM_DMABUF_MTK_MM, MEM_MTK_ION, MEM_CPU};
  Mat buffer;
  for (MemType kind : kKinds) {
    buffer = InputBuffer(n, h, w, c, pixelBytes, isFloat, kind);
    if (!buffer.empty()) break;
  }
  m_inputs[index] = buffer;
  if (index == 0) m_bInputIsImage = false;
  SetRecords(false, index, buffer);
  return 0;
}

int NeuronSession5::PrepareOutput(int32_t index, int32_t memoryKind) {
  const Rt& rt = Rt::instance();
  const auto outputSize = rt.get<Rt::NeuronRuntimeV2_getOutputSize>();
  const auto outputDims = rt.get<Rt::NeuronRuntimeV2_getOutputPaddedDimensions>();
  if (outputSize == nullptr || outputDims == nullptr || index < 0 ||
      static_cast<size_t>(index) >= m_outputs.size()) {
    return kErrorOutput;
  }
  size_t size = 0;
  NeuronDims dims = {};
  if (outputSize(m_pRuntime, static_cast<uint64_t>(index), &size) != NEURON_NO_ERROR ||
      outputDims(m_pRuntime, static_cast<uint64_t>(index), &dims) != NEURON_NO_ERROR) {
    return kErrorOutput;
  }
  const int32_t pixelBytes = PixelBytes(size, dims.dims);
  int32_t placed[4];
  NeuronPlaceBatch(dims.dims, inputBatch, placed);
  const int32_t c = placed[3];
  const MemType kind = static_cast<MemType>(memoryKind);
  m_outputs[index] = OutputBuffer(placed[0], placed[1], placed[2], c, pixelBytes, kind);
  m_outputIsFloat[index] = pixelBytes == 4 * c;
  SetRecords(true, static_cast<size_t>(index), m_outputs[index]);
  return 0;
}

int NeuronSession5::PrepareOutputWithFallback(int32_t index, bool fromMtkHeap) {
  int prepared = 0;
  if (fromMtkHeap) prepared = PrepareOutput(index, MEM_DMABUF_MTK_MM);
  if (prepared == 0 && m_outputs[index].empty()) prepared = PrepareOutput(index, MEM_MTK_ION);
  if (prepared == 0 && m_outputs[index].empty()) prepared = PrepareOutput(index, MEM_CPU);
  return prepared;
}

int NeuronSession5::BindInput(const char* name, int32_t memoryKind) {
  if (!Loaded()) return kErrorNotLoaded;
  WaitForJob();
  return PrepareOutput(NeuronIndexOfName(name), memoryKind);
}

int NeuronSession5::Discover(bool withBuffer0) {
  // The buffers and records of an enqueued run are the runtime's until it completed.
  WaitForJob();
  const Rt& rt = Rt::instance();
  const auto inputNumber = rt.get<Rt::NeuronRuntimeV2_getInputNumber>();
  const auto outputNumber = rt.get<Rt::NeuronRuntimeV2_getOutputNumber>();
  if (inputNumber == nullptr || outputNumber == nullptr) return kErrorQuery;
  size_t inputs = 0;
  size_t outputs = 0;
  inputNumber(m_pRuntime, &inputs);
  outputNumber(m_pRuntime, &outputs);
  m_inputs.resize(inputs);
  m_outputs.resize(outputs);
  NeuronIORecord brief = {};
  brief.fd = -1;
  NeuronIORecordLong full = {};
  full.fd = -1;
  m_shortInputs.assign(inputs, brief);
  m_longInputs.assign(inputs, full);
  m_shortOutputs.assign(outputs, brief);
  m_longOutputs.assign(outputs, full);
  m_nOutputCount = outputs > INT32_MAX ? INT32_MAX : static_cast<int32_t>(outputs);
  m_bDiscovered = true;
  for (size_t i = 0; i < inputs; ++i) {
    const int prepared = PrepareInput(i, i > 0 || withBuffer0);
    if (prepared != 0) return prepared;
  }
  // Buffers kept from an earlier discovery are described again.
  if (!withBuffer0 && inputs > 0) SetRecords(false, 0, m_inputs[0]);
  for (size_t i = 0; i < outputs; ++i) SetRecords(true, i, m_outputs[i]);
  return 0;
}

int NeuronSession5::InitDevice(int32_t width, int32_t height) {
  if (static_cast<int64_t>(width) * height != 0) return kErrorInitSize;
  JoinWorker();
  return Initialise();
}

int NeuronSession5::Initialise() {
  if (!Loaded()) return kErrorNotLoaded;
  TimeProfile watch;
  watch.start();
  ApplyQoS(QoSForMode(config.performanceMode));
  const int discovered = Discover(true);
  if (discovered != 0) return discovered;
  for (int32_t i = 0; i < m_nOutputCount; ++i) {
    const int prepared = PrepareOutputWithFallback(i, true);
    if (prepared != 0) return prepared;
  }
  RecordInitTime(watch.elapsedMs());
  return 0;
}

int NeuronSession5::Execute() {
  if (!Loaded()) return kErrorNotLoaded;
  JoinWorker();
  ApplyQoS(QoSForMode(config.performanceMode));
  return Discover(false);
}

// ---- background loading -------------------------------------------------------------------

int NeuronSession5::LoadAndInit(const char* path, bool wait) {
  if (wait) {
    const int loaded = LoadFile(path, true);
    if (loaded != 0) return loaded;
    return InitDevice(0, 0);
  }
  const std::string file = path != nullptr ? path : "";
  const bool hasPath = path != nullptr;
  return LoadInBackground(
      [this, file, hasPath] { return LoadFile(hasPath ? file.c_str() : nullptr, false); });
}

int NeuronSession5::LoadAndInit(const void* data, size_t size, bool wait) {
  if (wait) {
    const int loaded = LoadBuffer(static_cast<const uint8_t*>(data), size, true);
    if (loaded != 0) return loaded;
    return InitDevice(0, 0);
  }
  const uint8_t* bytes = static_cast<const uint8_t*>(data);
  return LoadInBackground([this, bytes, size] { return LoadBuffer(bytes, size, false); });
}

// Starts the load and then the initialisation on the worker; the answer of both waits for
// Wait(). 0, or kErrorCreate when the worker cannot start.
int NeuronSession5::LoadInBackground(std::function<int()> load) {
  JoinWorker();
  WaitForJob();
  TimeProfile watch;
  watch.start();
  m_nWorkerResult = 0;
  initTime = 0.001f;
  try {
    m_worker = std::thread([this, load = std::move(load)] {
      int result = load();
      if (result == 0) result = Initialise();
      m_nWorkerResult = result;
    });
  } catch (const std::system_error&) {
    return kErrorCreate;
  }
  loadTime = watch.elapsedMs();
  return 0;
}

// ---- the run ------------------------------------------------------------------------------

int NeuronSession5::Infer(const void* data, int format, int rows, int cols) {
  static const float kMean[3] = {0.0f, 0.0f, 0.0f};
  static const float kScale[3] = {1.0f, 1.0f, 1.0f};
  const Mat image(rows, cols, static_cast<MatFormat>(format), const_cast<void*>(data));
  return InferMatAsync(image, kMean, kScale, true);
}

int NeuronSession5::InferNormalized(const void* data, int format, int rows, int cols,
                                    const float* mean, const float* scale) {
  const Mat image(rows, cols, static_cast<MatFormat>(format), const_cast<void*>(data));
  return InferMatAsync(image, mean, scale, true);
}

int NeuronSession5::InferMat(const Mat& input, const float* mean, const float* scale) {
  return InferMatAsync(input, mean, scale, true);
}

int NeuronSession5::InferMatAsync(const Mat& input, const float* mean, const float* scale,
                                  bool wait) {
  if (!Loaded()) return kErrorNotLoaded;
  TimeProfile total;
  total.start();
  JoinWorker();
  if (m_nWorkerResult != 0) return m_nWorkerResult;
  WaitForJob();
  // Without initialisation there are no records the runtime could read.
  if (!m_bDiscovered || m_inputs.empty()) return kErrorInference;

  Mat image(input);
  NeuronInputGeometry geometry;
  geometry.batch = inputBatch;
  geometry.height = inputHeight;
  geometry.width = inputWidth;
  geometry.channels = inputChannels;
  geometry.pixelBytes = m_nInputPixelBytes;
  const int adapted = NeuronAdaptImage(image, geometry, g_warnings);
  if (adapted != 0) return adapted;

  if (NeuronCanBindInPlace(image, geometry)) {
    m_inputs[0] = image;
    m_bInputIsImage = true;
    SetRecords(false, 0, image);
  } else {
    if (!g_warnings.copied.exchange(true)) LogWarningCode(-1000004);
    // The caller's image bound in place by an earlier run is never written to.
    if (m_inputs[0].empty() || m_bInputIsImage) {
      const int prepared = PrepareInput(0, true);
      if (prepared != 0) return prepared;
    }
    const float m = mean != nullptr ? mean[0] : 0.0f;
    const float s = scale != nullptr ? scale[0] : 1.0f;
    const int filled = NeuronFillInput(image, geometry, m, s, m_inputs[0], kErrorSetInput);
    if (filled != 0) return filled;
    if (geometry.isFloat()) m_bQuantizedInput = false;
  }

  for (int32_t i = 0; i < m_nOutputCount; ++i) {
    if (!m_outputs[i].empty()) continue;
    const int prepared = PrepareOutputWithFallback(i, false);
    if (prepared != 0) return prepared;
  }
  RecordPreprocessTime(total.elapsedMs());

  TimeProfile inference;
  inference.start();
  const bool brief = m_nMajor == 7;
  const void* inputs = brief ? static_cast<const void*>(m_shortInputs.data())
                             : static_cast<const void*>(m_longInputs.data());
  const void* outputs = brief ? static_cast<const void*>(m_shortOutputs.data())
                              : static_cast<const void*>(m_longOutputs.data());
  const Rt& rt = Rt::instance();
  if (wait) {
    const auto run = rt.get<Rt::NeuronRuntimeV2_run>();
    NeuronSyncRequest request = {inputs, outputs};
    if (run == nullptr || run(m_pRuntime, request) != NEURON_NO_ERROR) return kErrorInference;
  } else {
    const auto enqueue = rt.get<Rt::NeuronRuntimeV2_enqueue>();
    if (enqueue == nullptr) return kErrorInference;
    {
      std::lock_guard<std::mutex> lock(m_job.mutex);
      m_job.done = false;
    }
    NeuronAsyncRequest request = {inputs, outputs, &NeuronSession5::JobDone, &m_job};
    if (enqueue(m_pRuntime, request, &m_job.id) != NEURON_NO_ERROR) {
      std::lock_guard<std::mutex> lock(m_job.mutex);
      m_job.done = true;
      m_job.signal.notify_all();
      return kErrorInference;
    }
  }
  RecordInferTime(inference.elapsedMs());
  return 0;
}

int NeuronSession5::Wait() {
  if (!Loaded()) return kErrorNotLoaded;
  JoinWorker();
  if (m_nWorkerResult != 0) return m_nWorkerResult;
  WaitForJob();
  return 0;
}

// ---- outputs ------------------------------------------------------------------------------

int32_t NeuronSession5::GetOutputCount() { return Loaded() ? m_nOutputCount : 0; }

const char* NeuronSession5::GetOutputName(int index) {
  if (!Loaded() || index < 0 || index >= m_nOutputCount || index >= kMaxNames) return "";
  return kIndexNames[index];
}

float NeuronSession5::OutputZero(int32_t index) const {
  return NeuronOutputZero(m_description, index);
}

float NeuronSession5::OutputScale(int32_t index) const {
  return NeuronOutputScale(m_description, index);
}

Tensor NeuronSession5::GetOutputTensor(const char* name) {
  const int32_t index = NeuronIndexOfName(name);
  if (!Loaded() || index < 0 || index >= m_nOutputCount ||
      static_cast<size_t>(index) >= m_outputs.size()) {
    return Tensor(MEM_CPU);
  }
  TimeProfile watch;
  watch.start();
  const auto floatAt = m_outputIsFloat.find(index);
  const bool isFloat = floatAt != m_outputIsFloat.end() && floatAt->second;
  const float zero = m_bPacked ? OutputZero(index) : 0.0f;
  const float scale = m_bPacked ? OutputScale(index) : 1.0f;
  Tensor tensor = NeuronReadOutputTensor(m_outputs[index], isFloat, inputBatch, zero, scale,
                                         m_outputTensors, index);
  if (tensor.empty()) return tensor;
  RecordOutputTime(watch.elapsedMs());
  return tensor;
}

Mat NeuronSession5::GetOutputMat(const char* name, float* offset, float* scale) {
  const int32_t index = NeuronIndexOfName(name);
  if (!Loaded() || index < 0 || index >= m_nOutputCount ||
      static_cast<size_t>(index) >= m_outputs.size()) {
    return Mat();
  }
  float zero = 0.0f;
  float step = 0.0f;
  if (m_bPacked) {
    zero = -OutputZero(index);
    step = OutputScale(index);
  } else {
    const uint32_t nan = 0x7FC00000u;
    std::memcpy(&zero, &nan, sizeof(zero));
    std::memcpy(&step, &nan, sizeof(step));
  }
  if (offset != nullptr) *offset = zero;
  if (scale != nullptr) *scale = step;
  return m_outputs[index];
}

Shape4 NeuronSession5::GetOutputShape(int index) {
  Shape4 shape;
  if (!Loaded() || index < 0 || index >= m_nOutputCount) return shape;
  const auto outputDims = Rt::instance().get<Rt::NeuronRuntimeV2_getOutputPaddedDimensions>();
  NeuronDims dims = {};
  if (outputDims == nullptr ||
      outputDims(m_pRuntime, static_cast<uint64_t>(index), &dims) != NEURON_NO_ERROR) {
    return shape;
  }
  return NeuronShapeOfDims(dims.dims, inputBatch);
}

// ---- queries ------------------------------------------------------------------------------

bool NeuronSession5::IsDeviceAvailable(int device) { return Loaded() && device == 5; }

void NeuronSession5::GetVersion(char* buffer) {
  if (buffer == nullptr) return;
  buffer[0] = '\0';
  if (!Loaded()) return;
  const auto getVersion = Rt::instance().get<Rt::NeuronRuntime_getVersion>();
  NeuronRuntimeVersion version = {0, 0, 0};
  if (getVersion == nullptr || getVersion(&version) != NEURON_NO_ERROR) return;
  std::snprintf(buffer, 200, "version: %d.%d.%d", version.major, version.minor, version.patch);
}

bool NeuronSession5::IsQuantizedInput() { return m_bQuantizedInput; }

}  // namespace LVNet
