/*
 * Runs one compiled network through a single runtime handle. Loading creates the handle,
 * initialisation counts the tensors and allocates their buffers, a run adapts the image, binds
 * changed buffers and starts the network, and the getters read the output buffers. Load and
 * initialisation can also run on a worker thread, whose result is kept in m_nWorkerResult for
 * Wait() or the next run. The getters do not join that worker, so after a background load Wait()
 * or a run has to come first. A run started without waiting leaves a fence that Wait() consumes
 * before the outputs are read.
 */
#include "lvnet/backends/neuron/NeuronSession4.h"

#include <unistd.h>

#include <climits>
#include <cmath>
#include <cstdio>
#include <cstdlib>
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
#include "lvnet/backends/neuron/NeuronSessionCommon.h"
#include "lvnet/core/LVNetLog.h"

namespace LVNet {

namespace {

using Rt = NeuronRuntime;

// String literals, so the pointers GetOutputName() hands out stay valid after the session is gone.
const char* const kIndexNames[NeuronSession4::kMaxTensors] = {"0", "1", "2", "3", "4",
                                                              "5", "6", "7", "8", "9"};

// The warnings of this session form, shared by all its sessions.
NeuronPrepWarnings g_warnings;

bool Loaded() { return Rt::instance().isLoaded(); }

// Lets unique_ptr close the file on each early return of LoadFile().
struct FileCloser {
  void operator()(FILE* file) const { std::fclose(file); }
};

}  // namespace

// The major version is kept because it selects the fence record: m_fence4 for major 4, m_fence for
// the others. InferMatAsync() and Wait() must pick the same one.
NeuronSession4::NeuronSession4(const EngineConfig& config) : Engine(config) {
  const Rt& rt = Rt::instance();
  const auto getVersion = rt.get<Rt::NeuronRuntime_getVersion>();
  NeuronRuntimeVersion version = {0, 0, 0};
  if (rt.isLoaded() && getVersion != nullptr && getVersion(&version) == NEURON_NO_ERROR) {
    m_nMajor = version.major;
  }
}

// The worker is joined first, since it uses this object and its runtime handle. Only then may the
// descriptors and the handle go.
NeuronSession4::~NeuronSession4() {
  JoinWorker();
  // A fence never waited for is the caller's descriptor no longer: close it.
  if (m_fence4.fd >= 0) close(static_cast<int>(m_fence4.fd));
  if (m_fence.fd >= 0) close(static_cast<int>(m_fence.fd));
  ReleaseHandle();
}

// The pointer is cleared after the release, so a second call does nothing and the destructor
// cannot release a handle twice.
void NeuronSession4::ReleaseHandle() {
  if (m_pRuntime == nullptr || !Loaded()) return;
  const auto release = Rt::instance().get<Rt::NeuronRuntime_release>();
  if (release != nullptr) release(m_pRuntime);
  m_pRuntime = nullptr;
}

void NeuronSession4::JoinWorker() {
  if (m_worker.joinable()) m_worker.join();
}

// ---- loading ------------------------------------------------------------------------------

bool NeuronSession4::ProbeDeviceMemory() {
  // Allocates a single byte of ION memory just to see whether that works. The answer becomes both
  // keep-layout options of Create() wherever the model does not bring its own.
  const Mat probe(1, 1, 1, 1, 1, ELEM_8U, MEM_MTK_ION);
  return !probe.empty();
}

// Makes a fresh runtime handle and drops the old one only when that succeeded, so a failed create
// leaves the previous network usable. Loading the network into the new handle is left to the
// caller.
int NeuronSession4::Create(bool keepInputLayout, bool keepOutputLayout) {
  const auto create = Rt::instance().get<Rt::NeuronRuntime_create>();
  if (create == nullptr) return kErrorCreate;
  NeuronCreateOptions options = {};
  options.device = 4;
  options.coreOption = 1;
  options.cpuThreads = 0;
  options.keepInputLayout = keepInputLayout ? 1 : 0;
  options.keepOutputLayout = keepOutputLayout ? 1 : 0;
  void* handle = nullptr;
  if (create(&options, &handle) != NEURON_NO_ERROR || handle == nullptr) return kErrorCreate;
  // A new network replaces the old one: its handle is released and every buffer is bound
  // to the new one on the next run.
  ReleaseHandle();
  m_pRuntime = handle;
  // These maps record what the runtime was last given. The new handle has been given nothing, so
  // stale entries would make BindBuffers() skip buffers it still needs.
  m_boundInputFds.clear();
  m_boundInputData.clear();
  m_boundOutputFds.clear();
  m_boundOutputData.clear();
  m_bPacked = false;
  return 0;
}

int NeuronSession4::LoadFromFile(const char* path) { return LoadFile(path, true); }

// Tells a packed file from a plain network by its header. A packed file is unpacked here and
// loaded from memory, and its description is kept for dequantisation; for any other file,
// including one shorter than the header, the runtime opens the path itself. The worker passes
// recordTime false, because LoadInBackground() sets loadTime on the calling thread.
int NeuronSession4::LoadFile(const char* path, bool recordTime) {
  if (!Loaded()) return kErrorNotLoaded;
  TimeProfile watch;
  watch.start();
  if (config.device != 5) return kErrorDevice;
  if (path == nullptr) return kErrorOpen;
  std::unique_ptr<FILE, FileCloser> file(std::fopen(path, "rb"));
  if (file == nullptr) return kErrorOpen;
  uint8_t header[kPackedHeaderSize];
  const size_t got = std::fread(header, 1, sizeof(header), file.get());
  const Rt& rt = Rt::instance();
  if (got == sizeof(header) && NeuronIsPackedHeader(header)) {
    NeuronModelDescription description;
    std::unique_ptr<uint8_t[]> bytes;
    uint64_t networkSize = 0;
    const int read = NeuronReadPackedFile(file.get(), header, description, bytes, networkSize,
                                          kErrorLoad, kErrorNoMemory);
    if (read != 0) return read;
    m_description = description;
    const bool flag = ProbeDeviceMemory();
    const int created = Create(flag, flag);
    if (created != 0) return created;
    const auto load = rt.get<Rt::NeuronRuntime_loadNetworkFromBuffer>();
    if (load == nullptr || load(m_pRuntime, bytes.get(), networkSize) != NEURON_NO_ERROR) {
      return kErrorLoad;
    }
    // Set only after the load succeeded, and after Create(), which clears it. From here on the
    // getters take zero point and scale from m_description.
    m_bPacked = true;
  } else {
    // Closes our handle on the file before the runtime opens the same path.
    file.reset();
    const bool flag = ProbeDeviceMemory();
    const int created = Create(flag, flag);
    if (created != 0) return created;
    const auto load = rt.get<Rt::NeuronRuntime_loadNetworkFromFile>();
    if (load == nullptr || load(m_pRuntime, path) != NEURON_NO_ERROR) return kErrorLoad;
  }
  if (recordTime) RecordLoadTime(watch.elapsedMs());
  return 0;
}

int NeuronSession4::LoadFromBuffer(const void* data, size_t size) {
  return LoadBuffer(static_cast<const uint8_t*>(data), size, true);
}

// The in-memory counterpart of LoadFile(). For a packed model the layout options come from its
// description instead of the memory probe, and a network the runtime refuses gives kErrorInitSize,
// where a plain one gives kErrorLoad.
int NeuronSession4::LoadBuffer(const uint8_t* data, size_t size, bool recordTime) {
  if (!Loaded()) return kErrorNotLoaded;
  TimeProfile watch;
  watch.start();
  if (config.device != 5) return kErrorDevice;
  if (data == nullptr || size == 0) return kErrorLoad;
  const Rt& rt = Rt::instance();
  const auto load = rt.get<Rt::NeuronRuntime_loadNetworkFromBuffer>();
  if (size >= kPackedHeaderSize && NeuronIsPackedHeader(data)) {
    NeuronModelDescription description;
    size_t offset = 0;
    uint64_t networkSize = 0;
    // Yields where the network lies inside the caller's bytes, so it is loaded from data + offset
    // without a copy made here.
    if (!NeuronFindPackedNetwork(data, size, description, offset, networkSize)) return kErrorLoad;
    m_description = description;
    const int created =
        Create(description.keepInputLayout != 0, description.keepOutputLayout != 0);
    if (created != 0) return created;
    if (load == nullptr || load(m_pRuntime, data + offset, networkSize) != NEURON_NO_ERROR) {
      return kErrorInitSize;
    }
    m_bPacked = true;
  } else {
    const bool flag = ProbeDeviceMemory();
    const int created = Create(flag, flag);
    if (created != 0) return created;
    if (load == nullptr || load(m_pRuntime, data, size) != NEURON_NO_ERROR) return kErrorLoad;
    const auto fenceSupported = rt.get<Rt::NeuronRuntime_isFenceSupported>();
    bool supported = false;
    if (fenceSupported != nullptr) fenceSupported(m_pRuntime, &supported);
  }
  if (recordTime) RecordLoadTime(watch.elapsedMs());
  return 0;
}

// ---- initialisation -----------------------------------------------------------------------

int NeuronSession4::Count() {
  const Rt& rt = Rt::instance();
  const auto inputSize = rt.get<Rt::NeuronRuntime_getInputSize>();
  const auto outputSize = rt.get<Rt::NeuronRuntime_getOutputSize>();
  if (inputSize == nullptr || outputSize == nullptr) return kErrorQuery;
  // Probes index after index until the runtime says there is none. With two inputs, indexes 0 and
  // 1 answer, index 2 ends the loop and the count is 2. The loop goes on from the stored count, so
  // a repeated call asks for index 2 alone and changes nothing. Any other error fails the whole
  // count.
  while (m_nInputCount < kMaxTensors) {
    size_t size = 0;
    const int answer = inputSize(m_pRuntime, static_cast<uint64_t>(m_nInputCount), &size);
    if (answer == NEURON_NO_SUCH_INDEX) break;
    if (answer != NEURON_NO_ERROR) return kErrorQuery;
    ++m_nInputCount;
  }
  while (m_nOutputCount < kMaxTensors) {
    size_t size = 0;
    const int answer = outputSize(m_pRuntime, static_cast<uint64_t>(m_nOutputCount), &size);
    if (answer == NEURON_NO_SUCH_INDEX) break;
    if (answer != NEURON_NO_ERROR) return kErrorQuery;
    ++m_nOutputCount;
  }
  return 0;
}

// Maps a mode number to scheduling options; 10xx and 11xx modes share their rows. Mode 1203 gives
// preference 1, priority 2, boost 75 and power-off delay 40. A number without a row, 1007 for
// instance, keeps the starting row: preference 0, priority 1, boost 50, no delay.
NeuronQoSOptions NeuronSession4::QoSForMode(int32_t mode) {
  struct Row {
    uint32_t a, b;
    uint8_t boost;
    uint16_t d;
  };
  Row row = {0, 1, 50, 0};
  switch (mode) {
    case 1000: case 1100: row = {0, 2, 0, 40}; break;
    case 1001: case 1101: row = {0, 2, 25, 40}; break;
    case 1002: case 1102: row = {0, 2, 50, 40}; break;
    case 1003: case 1103: row = {0, 2, 75, 40}; break;
    case 1004: case 1104: row = {0, 2, 100, 40}; break;
    case 1005: case 1105: row = {0, 1, 0, 0}; break;
    case 1006: case 1106: row = {0, 1, 25, 0}; break;
    case 1008: case 1108: row = {0, 1, 75, 0}; break;
    case 1: case 1009: case 1109: row = {0, 1, 100, 0}; break;
    case 1200: row = {1, 2, 0, 40}; break;
    case 1201: row = {1, 2, 25, 40}; break;
    case 1202: row = {1, 2, 50, 40}; break;
    case 1203: row = {1, 2, 75, 40}; break;
    case 1204: row = {1, 2, 100, 40}; break;
    case 2: case 1205: row = {1, 1, 0, 0}; break;
    case 1206: row = {1, 1, 25, 0}; break;
    case 1207: row = {1, 1, 50, 0}; break;
    case 1208: row = {1, 1, 75, 0}; break;
    case 1209: row = {1, 1, 100, 0}; break;
    default: break;
  }
  NeuronQoSOptions qos;
  // Zeroes the whole structure first, so that fields not set below do not reach the runtime with
  // stack contents.
  std::memset(&qos, 0, sizeof(qos));
  qos.preference = row.a;
  qos.priority = row.b;
  qos.boost = row.boost;
  qos.powerOffDelay = row.d;
  return qos;
}

// Best effort: a missing entry point or a refusal by the runtime is not reported, so neither
// SetPerformanceMode() nor Initialise() fails over it.
void NeuronSession4::ApplyQoS(int32_t mode) {
  const auto setQoS = Rt::instance().get<Rt::NeuronRuntime_setQoSOption>();
  if (setQoS == nullptr) return;
  const NeuronQoSOptions qos = QoSForMode(mode);
  setQoS(m_pRuntime, &qos);
}

int NeuronSession4::SetPerformanceMode(int32_t mode) {
  if (!Loaded()) return kErrorNotLoaded;
  ApplyQoS(mode);
  return 0;
}

// Reads the padded shape of one input and gives it a buffer. Index 0 also sets the geometry that
// image adaptation and PrepareOutput() rely on; withBuffer0 false stops there and leaves its
// buffer alone. The flag has no effect on other indexes, which get a new buffer on each call.
int NeuronSession4::PrepareInput(int32_t index, bool withBuffer0) {
  const Rt& rt = Rt::instance();
  const auto inputSize = rt.get<Rt::NeuronRuntime_getInputSize>();
  const auto inputDims = rt.get<Rt::NeuronRuntime_getInputPaddedDimensions>();
  if (inputSize == nullptr || inputDims == nullptr) return kErrorQuery;
  size_t size = 0;
  NeuronDims dims = {};
  if (inputSize(m_pRuntime, static_cast<uint64_t>(index), &size) != NEURON_NO_ERROR ||
      inputDims(m_pRuntime, static_cast<uint64_t>(index), &dims) != NEURON_NO_ERROR) {
    return kErrorQuery;
  }
  const uint32_t* d = dims.dims;
  const uint64_t pixels = uint64_t{d[0]} * d[1] * d[2];
  // Bytes per padded pixel. For dims 1, 224, 224, 3 there are 50176 pixels: a size of 150528 gives
  // 3 bytes, and 200704 gives 4, meaning one byte of padding. A zero dimension gives 0 instead of
  // a division by zero.
  const uint64_t perPixel = pixels == 0 ? 0 : size / pixels;
  const int32_t pixelBytes = perPixel > INT32_MAX ? 0 : static_cast<int32_t>(perPixel);
  if (index == 0) {
    inputBatch = static_cast<int32_t>(d[0]);
    inputHeight = static_cast<int32_t>(d[1]);
    inputWidth = static_cast<int32_t>(d[2]);
    inputChannels = static_cast<int32_t>(d[3]);
    m_nInputPixelBytes = pixelBytes;
    if (!withBuffer0) return 0;
  }
  // Tried in this order until an allocation succeeds, device-shareable kinds before plain memory.
  static const MemType kKinds[] = {MEM_DMABUF_MTK_MM, MEM_MTK_ION, MEM_CPU};
  const int32_t n = static_cast<int32_t>(d[0]);
  const int32_t h = static_cast<int32_t>(d[1]);
  const int32_t w = static_cast<int32_t>(d[2]);
  const int32_t c = static_cast<int32_t>(d[3]);
  Mat buffer;
  for (MemType kind : kKinds) {
    if (pixelBytes == 4 * c) {
      // Float elements, held as their bytes.
      buffer = Mat(n, h, w, pixelBytes, pixelBytes, ELEM_8U, kind);
    } else {
      // With 3 channels, 6 bytes per pixel mean 16-bit elements without padding, while 4 bytes
      // mean 8-bit elements with a channel stride of 4.
      const bool wide = pixelBytes == 2 * c;
      // The channel stride covers the whole padded pixel the runtime reads.
      const int32_t stride = wide ? c : (pixelBytes > c ? pixelBytes : c);
      buffer = Mat(n, h, w, c, stride, wide ? ELEM_16S : ELEM_8U, kind);
    }
    if (!buffer.empty()) break;
  }
  m_inputs[index] = buffer;
  if (index == 0) m_bInputIsImage = false;
  // Forgets the old binding, so the next BindBuffers() hands the new buffer to the runtime.
  m_boundInputFds[index] = -1;
  m_boundInputData[index] = nullptr;
  return 0;
}

void NeuronSession4::PlaceBatch(const uint32_t dims[4], int32_t modelBatch, int32_t placed[4]) {
  NeuronPlaceBatch(dims, modelBatch, placed);
}

int32_t NeuronSession4::IndexOfName(const char* name) { return NeuronIndexOfName(name); }

// Allocates the buffer of one output from its padded shape. It needs inputBatch, so input 0 must
// have been prepared before. A failed allocation still returns 0 and leaves an empty buffer;
// callers test for that and retry with MEM_CPU. A negative index, or one the runtime rejects,
// gives kErrorOutput.
int NeuronSession4::PrepareOutput(int32_t index, int32_t memoryKind) {
  const Rt& rt = Rt::instance();
  const auto outputSize = rt.get<Rt::NeuronRuntime_getOutputSize>();
  const auto outputDims = rt.get<Rt::NeuronRuntime_getOutputPaddedDimensions>();
  if (outputSize == nullptr || outputDims == nullptr || index < 0) return kErrorOutput;
  size_t size = 0;
  NeuronDims dims = {};
  if (outputSize(m_pRuntime, static_cast<uint64_t>(index), &size) != NEURON_NO_ERROR ||
      outputDims(m_pRuntime, static_cast<uint64_t>(index), &dims) != NEURON_NO_ERROR) {
    return kErrorOutput;
  }
  const uint32_t* d = dims.dims;
  const uint64_t pixels = uint64_t{d[0]} * d[1] * d[2];
  const uint64_t perPixel = pixels == 0 ? 0 : size / pixels;
  const int32_t pixelBytes = perPixel > INT32_MAX ? 0 : static_cast<int32_t>(perPixel);
  int32_t placed[4];
  PlaceBatch(d, inputBatch, placed);
  const int32_t n = placed[0], h = placed[1], w = placed[2], c = placed[3];
  const MemType kind = static_cast<MemType>(memoryKind);
  Mat buffer;
  // Judged by size alone: four bytes per channel count as float. Such a buffer is stored as 8-bit
  // elements, 8 of them for 2 channels, so the flag saved in m_outputIsFloat is what later tells
  // it apart from real bytes.
  const bool isFloat = pixelBytes == 4 * c;
  if (isFloat) {
    buffer = Mat(n, h, w, pixelBytes, pixelBytes, ELEM_8U, kind);
  } else {
    // Unpadded pixels of 1 to 4 channels with 8-bit or 16-bit elements get a named format.
    // Anything else, such as 5 channels in 8 bytes, falls through to an explicit stride.
    MatFormat format = MAT_NONE;
    if (c == 1 && pixelBytes == 1) format = MAT_GRAY;
    if (c == 2 && pixelBytes == 2) format = MAT_8UC2;
    if (c == 3 && pixelBytes == 3) format = MAT_RGB;
    if (c == 4 && pixelBytes == 4) format = MAT_RGBA;
    if (c == 4 && pixelBytes == 8) format = MAT_16SC4;
    if (c == 3 && pixelBytes == 6) format = MAT_16SC3;
    if (c == 2 && pixelBytes == 4) format = MAT_16SC2;
    if (c == 1 && pixelBytes == 2) format = MAT_16SC1;
    if (format != MAT_NONE) {
      buffer = Mat(n, h, w, format, kind);
    } else {
      const bool wide = pixelBytes == 2 * c;
      // Padded pixels: the channel stride spans the whole pixel.
      const int32_t stride = wide ? c : (pixelBytes > c ? pixelBytes : c);
      buffer = Mat(n, h, w, c, stride, wide ? ELEM_16S : ELEM_8U, kind);
    }
  }
  m_outputs[index] = buffer;
  m_outputIsFloat[index] = isFloat;
  m_boundOutputFds[index] = -1;
  m_boundOutputData[index] = nullptr;
  return 0;
}

// Works on an output: it replaces that output's buffer with one in the given memory kind, and the
// next run binds it. The contents of the former buffer are not carried over.
int NeuronSession4::BindInput(const char* name, int32_t memoryKind) {
  if (!Loaded()) return kErrorNotLoaded;
  return PrepareOutput(IndexOfName(name), memoryKind);
}

int NeuronSession4::InitDevice(int32_t width, int32_t height) {
  // The network's size is fixed, so only a zero product is accepted: 0 by 0 passes, 320 by 240
  // does not. The multiplication is done in 64 bits so that large values cannot wrap round to 0.
  if (static_cast<int64_t>(width) * height != 0) return kErrorInitSize;
  JoinWorker();
  return Initialise();
}

// Kept apart from InitDevice() because the worker calls it too; InitDevice() joins the worker, and
// a thread cannot join itself.
int NeuronSession4::Initialise() {
  if (!Loaded()) return kErrorNotLoaded;
  TimeProfile watch;
  watch.start();
  const int counted = Count();
  if (counted != 0) return counted;
  ApplyQoS(config.performanceMode);
  // Inputs come before outputs, since PrepareOutput() places the batch dimension with the
  // inputBatch that input 0 sets.
  for (int32_t i = 0; i < m_nInputCount; ++i) {
    const int prepared = PrepareInput(i, true);
    if (prepared != 0) return prepared;
  }
  for (int32_t i = 0; i < m_nOutputCount; ++i) {
    int prepared = PrepareOutput(i, MEM_MTK_ION);
    if (prepared == 0 && m_outputs[i].empty()) prepared = PrepareOutput(i, MEM_CPU);
    if (prepared != 0) return prepared;
  }
  RecordInitTime(watch.elapsedMs());
  return 0;
}

// Refreshes the counts and the geometry of input 0 without starting a run. Input 0 keeps its
// buffer, further inputs get new ones, and outputs are not touched; a later run creates those that
// are missing.
int NeuronSession4::Execute() {
  if (!Loaded()) return kErrorNotLoaded;
  JoinWorker();
  const int counted = Count();
  if (counted != 0) return counted;
  for (int32_t i = 0; i < m_nInputCount; ++i) {
    const int prepared = PrepareInput(i, false);
    if (prepared != 0) return prepared;
  }
  return 0;
}

// ---- background loading -------------------------------------------------------------------

int NeuronSession4::LoadAndInit(const char* path, bool wait) {
  if (wait) {
    const int loaded = LoadFile(path, true);
    if (loaded != 0) return loaded;
    return InitDevice(0, 0);
  }
  // The path is copied because the caller's string may be gone by the time the worker reads it.
  // hasPath keeps null distinct from an empty path, so LoadFile() still sees the null.
  const std::string file = path != nullptr ? path : "";
  const bool hasPath = path != nullptr;
  return LoadInBackground(
      [this, file, hasPath] { return LoadFile(hasPath ? file.c_str() : nullptr, false); });
}

int NeuronSession4::LoadAndInit(const void* data, size_t size, bool wait) {
  if (wait) {
    const int loaded = LoadBuffer(static_cast<const uint8_t*>(data), size, true);
    if (loaded != 0) return loaded;
    return InitDevice(0, 0);
  }
  // Only the pointer goes to the worker, not a copy: the caller must keep the bytes alive and
  // unchanged until Wait() or another joining call has returned.
  const uint8_t* bytes = static_cast<const uint8_t*>(data);
  return LoadInBackground([this, bytes, size] { return LoadBuffer(bytes, size, false); });
}

// Starts the load and then the initialisation on the worker; the answer of both waits for
// Wait(). 0, or kErrorLoad when the worker cannot start.
int NeuronSession4::LoadInBackground(std::function<int()> load) {
  // An earlier worker must be finished first: assigning to a std::thread that is still joinable
  // ends the process.
  JoinWorker();
  TimeProfile watch;
  watch.start();
  // Reset before the thread starts. The worker writes it once at its end and the other methods
  // read it after joining, so it needs no lock.
  m_nWorkerResult = 0;
  initTime = 0.001f;
  try {
    m_worker = std::thread([this, load = std::move(load)] {
      int result = load();
      if (result == 0) result = Initialise();
      m_nWorkerResult = result;
    });
  } catch (const std::system_error&) {
    return kErrorLoad;
  }
  // Covers only the start of the thread, not the load itself.
  loadTime = watch.elapsedMs();
  return 0;
}

// ---- the run ------------------------------------------------------------------------------

int NeuronSession4::Infer(const void* data, int format, int rows, int cols) {
  // Mean 0 and scale 1 leave the pixel values as they are.
  static const float kMean[3] = {0.0f, 0.0f, 0.0f};
  static const float kScale[3] = {1.0f, 1.0f, 1.0f};
  const Mat image(rows, cols, static_cast<MatFormat>(format), const_cast<void*>(data));
  return InferMatAsync(image, kMean, kScale, true);
}

int NeuronSession4::InferNormalized(const void* data, int format, int rows, int cols,
                                    const float* mean, const float* scale) {
  const Mat image(rows, cols, static_cast<MatFormat>(format), const_cast<void*>(data));
  return InferMatAsync(image, mean, scale, true);
}

int NeuronSession4::InferMat(const Mat& input, const float* mean, const float* scale) {
  return InferMatAsync(input, mean, scale, true);
}

// Hands buffers to the runtime, but only those whose descriptor or address differs from the last
// accepted pair. Repeated runs on the session's own buffers therefore make no set calls, while
// another image bound in place is passed on. An empty buffer is not skipped, even if its pair
// matches.
int NeuronSession4::BindBuffers() {
  const Rt& rt = Rt::instance();
  const auto setInput = rt.get<Rt::NeuronRuntime_setInput>();
  const auto setOutput = rt.get<Rt::NeuronRuntime_setOutput>();
  for (auto& entry : m_inputs) {
    const Mat& buffer = entry.second;
    const int fd = buffer.fd();
    const void* data = buffer.data();
    const auto fdAt = m_boundInputFds.find(entry.first);
    const auto dataAt = m_boundInputData.find(entry.first);
    if (!buffer.empty() && fdAt != m_boundInputFds.end() && fdAt->second == fd &&
        dataAt != m_boundInputData.end() && dataAt->second == data) {
      continue;
    }
    if (setInput == nullptr ||
        setInput(m_pRuntime, static_cast<uint64_t>(entry.first), data,
                 static_cast<size_t>(buffer.byteSize()), fd) != NEURON_NO_ERROR) {
      return kErrorSetInput;
    }
    // Recorded once the runtime took it, so that a refused buffer is offered again.
    m_boundInputFds[entry.first] = fd;
    m_boundInputData[entry.first] = data;
  }
  for (auto& entry : m_outputs) {
    const Mat& buffer = entry.second;
    const int fd = buffer.fd();
    void* data = buffer.data();
    const auto fdAt = m_boundOutputFds.find(entry.first);
    const auto dataAt = m_boundOutputData.find(entry.first);
    if (!buffer.empty() && fdAt != m_boundOutputFds.end() && fdAt->second == fd &&
        dataAt != m_boundOutputData.end() && dataAt->second == data) {
      continue;
    }
    if (setOutput == nullptr ||
        setOutput(m_pRuntime, static_cast<uint64_t>(entry.first), data,
                  static_cast<size_t>(buffer.byteSize()), fd) != NEURON_NO_ERROR) {
      return kErrorOutput;
    }
    m_boundOutputFds[entry.first] = fd;
    m_boundOutputData[entry.first] = data;
  }
  return 0;
}

// The run behind all the Infer forms: adapt the image, put it in input 0, make sure the outputs
// have buffers, bind, start. With wait false it returns once the runtime has accepted the work,
// and Wait() must follow before the outputs are read.
int NeuronSession4::InferMatAsync(const Mat& input, const float* mean, const float* scale,
                                  bool wait) {
  if (!Loaded()) return kErrorNotLoaded;
  TimeProfile total;
  total.start();
  JoinWorker();
  // A background load that failed is reported here, before its half-prepared state is used.
  if (m_nWorkerResult != 0) return m_nWorkerResult;

  Mat image(input);
  NeuronInputGeometry geometry;
  geometry.batch = inputBatch;
  geometry.height = inputHeight;
  geometry.width = inputWidth;
  geometry.channels = inputChannels;
  geometry.pixelBytes = m_nInputPixelBytes;
  const int adapted = NeuronAdaptImage(image, geometry, g_warnings);
  if (adapted != 0) return adapted;

  // Without a copy the runtime reads the image's own memory, so mean and scale play no part on
  // this path. In a fenced run that memory must stay unchanged until Wait() has returned.
  if (NeuronCanBindInPlace(image, geometry)) {
    m_inputs[0] = image;
    m_bInputIsImage = true;
  } else {
    // exchange returns the former value, so even with several threads just the first one logs.
    if (!g_warnings.copied.exchange(true)) LogWarningCode(-1000004);
    // The caller's image bound in place by an earlier run is never written to.
    if (m_inputs[0].empty() || m_bInputIsImage) {
      const int prepared = PrepareInput(0, true);
      if (prepared != 0) return prepared;
    }
    // Only element 0 is passed on, so a mean of 127, 116, 103 acts as 127 for the whole image.
    // Null means 0 for the mean and 1 for the scale.
    const float m = mean != nullptr ? mean[0] : 0.0f;
    const float s = scale != nullptr ? scale[0] : 1.0f;
    const int filled = NeuronFillInput(image, geometry, m, s, m_inputs[0], kErrorSetInput);
    if (filled != 0) return filled;
  }

  // Buffers are kept from run to run; just missing or empty ones are made, for example after
  // Execute(), which prepares no outputs.
  for (int32_t i = 0; i < m_nOutputCount; ++i) {
    const auto at = m_outputs.find(i);
    if (at != m_outputs.end() && !at->second.empty()) continue;
    int prepared = PrepareOutput(i, MEM_MTK_ION);
    if (prepared == 0 && m_outputs[i].empty()) prepared = PrepareOutput(i, MEM_CPU);
    if (prepared != 0) return prepared;
  }

  const int bound = BindBuffers();
  if (bound != 0) return bound;
  RecordPreprocessTime(total.elapsedMs());

  TimeProfile inference;
  inference.start();
  const Rt& rt = Rt::instance();
  if (wait) {
    const auto run = rt.get<Rt::NeuronRuntime_inference>();
    if (run == nullptr || run(m_pRuntime) != NEURON_NO_ERROR) return kErrorInference;
  } else {
    const auto fenced = rt.get<Rt::NeuronRuntime_inferenceFenced>();
    if (fenced == nullptr) return kErrorInference;
    // The record is filled anew; a descriptor of an earlier run nobody waited for is closed.
    int64_t& fd = m_nMajor == 4 ? m_fence4.fd : m_fence.fd;
    if (fd >= 0) close(static_cast<int>(fd));
    // Cleared right after closing: if the run below fails, neither the destructor nor a later run
    // closes the same number again, which might by then belong to another file.
    fd = -1;
    void* record = m_nMajor == 4 ? static_cast<void*>(&m_fence4) : static_cast<void*>(&m_fence);
    if (fenced(m_pRuntime, record) != NEURON_NO_ERROR) return kErrorInference;
    m_bFencePending = true;
  }
  // For a fenced run this is the time to submit it, not the time the network takes.
  RecordInferTime(inference.elapsedMs());
  return 0;
}

// Finishes whatever is outstanding: first the background load, whose error it returns, then the
// fence of the last asynchronous run. With nothing pending it returns 0 at once.
int NeuronSession4::Wait() {
  if (!Loaded()) return kErrorNotLoaded;
  JoinWorker();
  if (m_nWorkerResult != 0) return m_nWorkerResult;
  if (!m_bFencePending) return 0;
  int64_t& fd = m_nMajor == 4 ? m_fence4.fd : m_fence.fd;
  NeuronFenceCallback& callback = m_nMajor == 4 ? m_fence4.callback : m_fence.callback;
  void* record = m_nMajor == 4 ? static_cast<void*>(&m_fence4) : static_cast<void*>(&m_fence);
  if (fd < 0) return kErrorInference;
  const bool signalled = NeuronPollFence(static_cast<int>(fd), kFenceTimeoutMs);
  // Called before the descriptor is closed, since the callback receives the record that holds it,
  // and only if the fence has signalled.
  if (signalled && callback != nullptr) callback(record);
  close(static_cast<int>(fd));
  fd = -1;
  callback = nullptr;
  // After a timeout the run stays marked as pending with no descriptor left, so further calls
  // return kErrorInference until a new fenced run is started.
  if (!signalled) return kErrorInference;
  m_bFencePending = false;
  return 0;
}

// ---- outputs ------------------------------------------------------------------------------

int32_t NeuronSession4::GetOutputCount() { return Loaded() ? m_nOutputCount : 0; }

// The limit is kMaxTensors, not the number of outputs, so a name that comes back does not prove
// that the output exists.
const char* NeuronSession4::GetOutputName(int index) {
  if (!Loaded() || index < 0 || index >= kMaxTensors) return "";
  return kIndexNames[index];
}

float NeuronSession4::OutputZero(int32_t index) const {
  return NeuronOutputZero(m_description, index);
}

float NeuronSession4::OutputScale(int32_t index) const {
  return NeuronOutputScale(m_description, index);
}

// Converts an output's bytes to floats in the order they are stored, channel last. The blob does
// not own its data: it points into a tensor held in m_outputTensors for this index, which a later
// read of the same output may overwrite. Any failure gives a default blob.
OutputBlob NeuronSession4::GetOutput(const char* name) {
  const int32_t index = IndexOfName(name);
  if (!Loaded() || index < 0 || index >= m_nOutputCount) return OutputBlob();
  TimeProfile watch;
  watch.start();
  const auto at = m_outputs.find(index);
  if (at == m_outputs.end()) return OutputBlob();
  const Mat& buffer = at->second;
  const int32_t n = buffer.batch();
  const int32_t h = buffer.rows().count;
  const int32_t w = buffer.cols().count;
  const int32_t c = buffer.channels();
  const int32_t p = buffer.channelDim().step;
  const uint8_t* bytes = buffer.data();
  if (buffer.empty() || bytes == nullptr || n <= 0 || h <= 0 || w <= 0 || c <= 0) {
    return OutputBlob();
  }
  Tensor& tensor = NeuronKeptTensor(m_outputTensors, index, n, c, h, w);
  if (tensor.empty()) return OutputBlob();
  // With zero point 128 and scale 0.5, byte 130 becomes 1.0. Without a packed description the byte
  // value itself becomes the float.
  const float zero = m_bPacked ? OutputZero(index) : 0.0f;
  const float scale = m_bPacked ? OutputScale(index) : 1.0f;
  const int64_t pixels = static_cast<int64_t>(n) * h * w;
  float* out = tensor.data();
  // No padding between pixels, so the whole image can be converted as one long row.
  if (c == p) {
    NeuronDequantizeU8Row(bytes, 1, out, pixels * c, zero, scale);
  } else if (c == 1 || c == 2) {
    for (int32_t k = 0; k < c; ++k) {
      // Channel k of every pixel, channel last.
      for (int64_t i = 0; i < pixels; ++i) {
        // Reads with the padded stride p and writes with c. For c 2 and p 4, channel 1 of pixel 3
        // comes from byte 13 and goes to float 7.
        out[i * c + k] = (static_cast<float>(bytes[i * p + k]) - zero) * scale;
      }
    }
  } else {
    LVNET_LOGE("getOutput can't support org_c = %d, c_ = %d", c, p);
  }
  OutputBlob blob;
  blob.n = n;
  // A width of 1 is folded away: a classifier output of 1 by 1 pixels with 1000 channels is
  // reported as c 1, h 1, w 1000.
  if (w != 1) {
    blob.c = c;
    blob.h = h;
    blob.w = w;
  } else if (h == 1) {
    blob.c = 1;
    blob.h = 1;
    blob.w = c;
  } else {
    blob.c = 1;
    blob.h = c;
    blob.w = h;
  }
  blob.data = tensor.data();
  RecordOutputTime(watch.elapsedMs());
  return blob;
}

Tensor NeuronSession4::GetOutputTensor(const char* name) {
  const int32_t index = IndexOfName(name);
  if (!Loaded() || index < 0 || index >= m_nOutputCount) return Tensor(MEM_CPU);
  TimeProfile watch;
  watch.start();
  const auto at = m_outputs.find(index);
  if (at == m_outputs.end()) return Tensor(MEM_CPU);
  // The buffer holds 8-bit elements for float outputs too, so the flag saved by PrepareOutput()
  // has to tell the reader how to take the bytes.
  const auto floatAt = m_outputIsFloat.find(index);
  const bool isFloat = floatAt != m_outputIsFloat.end() && floatAt->second;
  const float zero = m_bPacked ? OutputZero(index) : 0.0f;
  const float scale = m_bPacked ? OutputScale(index) : 1.0f;
  Tensor tensor =
      NeuronReadOutputTensor(at->second, isFloat, inputBatch, zero, scale, m_outputTensors, index);
  if (tensor.empty()) return tensor;
  RecordOutputTime(watch.elapsedMs());
  return tensor;
}

// Gives out the raw buffer with the numbers to decode it: value = (byte + offset) * scale. The
// offset is the negated zero point, so 128 is returned as -128, and byte 130 with scale 0.5 again
// gives 1.0. Both out-pointers may be null; for a refused index they are not written.
Mat NeuronSession4::GetOutputMat(const char* name, float* offset, float* scale) {
  const int32_t index = IndexOfName(name);
  if (!Loaded() || index < 0 || index >= m_nOutputCount) return Mat();
  TimeProfile watch;
  watch.start();
  float zero = 0.0f;
  float step = 0.0f;
  if (m_bPacked) {
    zero = -OutputZero(index);
    step = OutputScale(index);
  } else {
    // The bit pattern of a quiet NaN, copied bytewise to respect aliasing rules. Callers must test
    // with isnan, since NaN compares unequal even to itself.
    const uint32_t nan = 0x7FC00000u;
    std::memcpy(&zero, &nan, sizeof(zero));
    std::memcpy(&step, &nan, sizeof(step));
  }
  if (offset != nullptr) *offset = zero;
  if (scale != nullptr) *scale = step;
  const auto at = m_outputs.find(index);
  Mat buffer = at != m_outputs.end() ? at->second : Mat();
  RecordOutputTime(watch.elapsedMs());
  return buffer;
}

// Asks the runtime for the padded shape instead of looking at the buffer, so it also works before
// the output has one. A bad index or a failed query returns a default Shape4.
Shape4 NeuronSession4::GetOutputShape(int index) {
  Shape4 shape;
  if (!Loaded() || index < 0 || index >= m_nOutputCount) return shape;
  const auto outputDims = Rt::instance().get<Rt::NeuronRuntime_getOutputPaddedDimensions>();
  NeuronDims dims = {};
  if (outputDims == nullptr ||
      outputDims(m_pRuntime, static_cast<uint64_t>(index), &dims) != NEURON_NO_ERROR) {
    LVNET_LOGE("%d NeuronRuntime_getOutputPaddedDimensions failed!", index);
    return shape;
  }
  return ShapeOfDims(dims.dims, inputBatch);
}

Shape4 NeuronSession4::ShapeOfDims(const uint32_t dims[4], int32_t modelBatch) {
  return NeuronShapeOfDims(dims, modelBatch);
}

// ---- queries ------------------------------------------------------------------------------

bool NeuronSession4::IsDeviceAvailable(int device) { return Loaded() && device == 5; }

// The buffer needs room for 200 bytes, the limit given to snprintf. It is emptied first, so the
// caller gets an empty string when the runtime is not loaded or the query fails. Version 7, 2, 0
// reads as version: 7.2.0.
void NeuronSession4::GetVersion(char* buffer) {
  if (buffer == nullptr) return;
  buffer[0] = '\0';
  if (!Loaded()) return;
  const auto getVersion = Rt::instance().get<Rt::NeuronRuntime_getVersion>();
  NeuronRuntimeVersion version = {0, 0, 0};
  if (getVersion == nullptr || getVersion(&version) != NEURON_NO_ERROR) return;
  std::snprintf(buffer, 200, "version: %d.%d.%d", version.major, version.minor, version.patch);
}

// A fixed answer; the loaded network is not asked.
bool NeuronSession4::IsQuantizedInput() { return true; }

}  // namespace LVNet
