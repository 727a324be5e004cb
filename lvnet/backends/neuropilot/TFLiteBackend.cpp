/*
 * Runs a TFLite model through the shim, from option setup and loading to input conversion,
 * invocation and output reading. A load configures the shared options and creates the interpreter;
 * Init then reads the input dims, which InferMat uses to fit an image and BatchFix uses to arrange
 * output shapes. m_nStatus holds a failed options creation and stops later work early. A load that
 * does not wait runs with Init on m_loaderThread; Wait joins that thread and returns its result,
 * and InferMat does so before touching the interpreter. Outputs are copied into storage kept per
 * output name.
 */
#include "lvnet/backends/neuropilot/TFLiteBackend.h"

#include <cstdio>
#include <cstdlib>
#include <cstring>
#include <functional>
#include <new>
#include <string>
#include <vector>

#include "lvnet/backends/common/TimeProfile.h"
#include "lvnet/backends/neuropilot/NeuroPilotTFLiteShim.h"
#include "lvnet/core/LVNetLog.h"

namespace LVNet {

namespace {

using Shim = NeuroPilotTFLiteShim;

// Static strings, so a pointer from GetOutputName stays valid. Their number also limits the
// backend to the first ten outputs, and indexes are checked against 10 before they are used here.
const char* const kOutputNames[10] = {"0", "1", "2", "3", "4", "5", "6", "7", "8", "9"};

bool IsByteType(int type) { return type == kTFLiteUInt8 || type == kTFLiteInt8; }

// Ranges are inclusive: 1105 gives 1 and 1205 gives 0, while 1110 falls through to 2.
int FilePreference(int32_t mode) {
  if (mode == 1 || (mode >= 1100 && mode <= 1109)) return 1;
  if (mode == 2 || (mode >= 1200 && mode <= 1209)) return 0;
  return 2;
}

// Knows only the plain modes, so 1105 gives 2 here but 1 when the model comes from a file.
int BufferPreference(int32_t mode) {
  if (mode == 1) return 1;
  if (mode == 2) return 0;
  return 2;
}

// The first cast makes the whole product 64-bit: 200 images of 3 x 2000 x 2000 are 2,400,000,000
// elements, more than an int32_t holds.
int64_t Product(int32_t a, int32_t b, int32_t c, int32_t d) {
  return static_cast<int64_t>(a) * b * c * d;
}

}  // namespace

// Null means only that allocation failed. Failed options still yield an object, whose methods then
// report m_nStatus. The caller owns the result.
Engine* CreateTFLiteBackend(const EngineConfig& config) {
  return new (std::nothrow) TFLiteBackend(config);
}

// Nothing below clears m_nStatus again. When the library cannot be opened, OptionsCreate returns
// kMissingEntryStatus, so this is also where an absent runtime shows up.
TFLiteBackend::TFLiteBackend(const EngineConfig& config) : Engine(config) {
  if (Shim::OptionsCreate(&m_pOptions) != 0) m_nStatus = kErrorOptions;
}

TFLiteBackend::~TFLiteBackend() {
  // Must come first: the loader uses the options and interpreter released below, and destroying a
  // std::thread that is still joinable terminates the process.
  if (m_loaderThread.joinable()) m_loaderThread.join();
  Shim::OptionsFree(m_pOptions);
  if (m_pInterpreter != nullptr) Shim::InterpreterFree(m_pInterpreter);
  // Pointers handed out by GetOutput end here; the buffers come from calloc, hence free.
  for (auto& entry : m_outputBuffers) std::free(entry.second.data);
}

// Applied anew before each load, because the interpreter is created from m_pOptions. The first
// setter that fails ends the load. A null or empty cache directory is left unset rather than
// passed on.
int TFLiteBackend::ConfigureOptions(bool fromFile) {
  if (Shim::SetAllowFp16PrecisionForFp32(m_pOptions, true) != 0) return kErrorOptionSetter;
  const char* cacheDir = config.cacheDir;
  const bool hasCacheDir = cacheDir != nullptr && cacheDir[0] != '\0';
  if (fromFile) {
    if (Shim::SetPreference(m_pOptions, FilePreference(config.performanceMode)) != 0)
      return kErrorOptionSetter;
    if (hasCacheDir && Shim::SetCacheDir(m_pOptions, cacheDir) != 0) return kErrorOptionSetter;
  } else {
    if (hasCacheDir && Shim::SetCacheDir(m_pOptions, cacheDir) != 0) return kErrorOptionSetter;
    if (Shim::SetPreference(m_pOptions, BufferPreference(config.performanceMode)) != 0)
      return kErrorOptionSetter;
  }
  int mode = 0;
  // Devices 0 and 6 share mode 0, 4 gives 1 and 5 gives 2. Any other, such as 1, fails the load.
  // IsDeviceAvailable lists the same four values, so the two must change together.
  switch (config.device) {
    case 0:
    case 6: mode = 0; break;
    case 4: mode = 1; break;
    case 5: mode = 2; break;
    default: return kErrorDevice;
  }
  if (Shim::SetAccelerationMode(m_pOptions, mode) != 0) return kErrorOptionSetter;
  return kStatusOk;
}

int TFLiteBackend::LoadFromFile(const char* path) {
  if (m_nStatus != 0) return m_nStatus;
  TimeProfile watch;
  watch.start();
  const int configured = ConfigureOptions(true);
  if (configured != 0) return configured;
  // Created into a local first, so a failed load leaves the previous interpreter in place; the old
  // one is freed only once its replacement exists.
  void* interpreter = nullptr;
  const int created = Shim::CreateAdv(&interpreter, path, m_pOptions);
  RecordLoadTime(watch.elapsedMs());
  if (created != 0) return kErrorInterpreter;
  if (m_pInterpreter != nullptr) Shim::InterpreterFree(m_pInterpreter);
  m_pInterpreter = interpreter;
  return kStatusOk;
}

// Differs from LoadFromFile in the order of the option setters and in the preference table,
// BufferPreference.
int TFLiteBackend::LoadFromBuffer(const void* data, size_t size) {
  if (m_nStatus != 0) return m_nStatus;
  TimeProfile watch;
  watch.start();
  const int configured = ConfigureOptions(false);
  if (configured != 0) return configured;
  void* interpreter = nullptr;
  const int created = Shim::CreateAdvWithBuffer(
      &interpreter, static_cast<const char*>(data), size, m_pOptions);
  RecordLoadTime(watch.elapsedMs());
  if (created != 0) return kErrorInterpreter;
  if (m_pInterpreter != nullptr) Shim::InterpreterFree(m_pInterpreter);
  m_pInterpreter = interpreter;
  return kStatusOk;
}

int TFLiteBackend::Init() { return InitDevice(0, 0); }

int TFLiteBackend::InitDevice(int32_t optionA, int32_t optionB) {
  if (m_nStatus != 0) return m_nStatus;
  // Fails only when both options are non-zero, so (0, 4) passes. The 64-bit product keeps 65536 *
  // 65536 from wrapping to 0.
  if (static_cast<int64_t>(optionA) * optionB != 0) return kErrorBadInitOptions;
  int32_t count = 0;
  Shim::GetTensorCount(m_pInterpreter, kTFLiteInputTensor, &count);
  // The count stays 0 if the query gives no answer, and that is refused here too.
  if (count != 1) return kErrorInputCount;
  int rank = 0;
  Shim::GetTensorRank(m_pInterpreter, kTFLiteInputTensor, 0, &rank);
  // Checked before the dims are fetched, since d has room for four.
  if (rank < 1 || rank > 4) return kErrorBadRank;
  int d[4] = {0, 0, 0, 0};
  Shim::GetTensorDimensions(m_pInterpreter, kTFLiteInputTensor, 0, d);
  // Channels are taken as the last dim for ranks 3 and 4: {1, 224, 320, 3} gives batch 1, height
  // 224, width 320 and 3 channels. Rank 2 {8, 100} gives 8 channels, height 1 and width 100.
  switch (rank) {
    case 1: inputBatch = 1; inputChannels = d[0]; inputHeight = 1; inputWidth = 1; break;
    case 2: inputBatch = 1; inputChannels = d[0]; inputHeight = 1; inputWidth = d[1]; break;
    case 3: inputBatch = 1; inputChannels = d[2]; inputHeight = d[0]; inputWidth = d[1]; break;
    default: inputBatch = d[0]; inputChannels = d[3]; inputHeight = d[1]; inputWidth = d[2]; break;
  }
  // Reset on each call so that a model initialised later does not inherit the previous one's
  // order.
  m_bChannelMajor = false;
  if (optionB == 4 || inputWidth == 3) {
    LVNET_LOGE("Waring: maybe the shape of input is NCHW");
    m_bChannelMajor = true;
    const int32_t channels = inputChannels;
    inputChannels = inputWidth;
    inputWidth = inputHeight;
    inputHeight = channels;
  }
  TimeProfile watch;
  watch.start();
  RecordInitTime(watch.elapsedMs());
  return kStatusOk;
}

int TFLiteBackend::Infer(const void* data, int format, int rows, int cols) {
  // Null arrays stand for mean 0 and scale 1 on every channel, however many the model has.
  return InferNormalized(data, format, rows, cols, nullptr, nullptr);
}

int TFLiteBackend::InferNormalized(const void* data, int format, int rows, int cols,
                                   const float* mean, const float* scale) {
  if (m_nStatus != 0) return m_nStatus;
  // The Mat constructor takes a non-const pointer, hence the cast; InferMat receives the wrapper
  // as const.
  Mat wrapped(rows, cols, static_cast<MatFormat>(format), const_cast<void*>(data));
  return InferMat(wrapped, mean, scale);
}

int TFLiteBackend::Forward(const void* data, int format, int rows, int cols, const float* mean,
                           const float* scale) {
  return InferNormalized(data, format, rows, cols, mean, scale);
}

void TFLiteBackend::CollectLoader() {
  if (m_loaderThread.joinable()) m_loaderThread.join();
}

// The time is recorded even when the run fails, and any non-zero status, the shim's missing entry
// included, becomes kErrorInvoke.
int TFLiteBackend::Invoke() {
  TimeProfile watch;
  watch.start();
  const int invoked = Shim::Invoke(m_pInterpreter);
  RecordInferTime(watch.elapsedMs());
  return invoked == 0 ? kStatusOk : kErrorInvoke;
}

int TFLiteBackend::InferMat(const Mat& input, const float* mean, const float* scale) {
  if (m_nStatus != 0) return m_nStatus;
  TimeProfile watch;
  watch.start();
  // The join has to precede the interpreter queries, because until then the loader may still be
  // creating the interpreter and setting the input dims. A failed background load surfaces here as
  // this call's result.
  if (m_loaderThread.joinable()) {
    CollectLoader();
    if (m_nLoaderStatus != 0) return m_nLoaderStatus;
  }
  size_t byteSize = 0;
  int type = 0;
  Shim::GetTensorByteSize(m_pInterpreter, kTFLiteInputTensor, 0, &byteSize);
  Shim::GetTensorType(m_pInterpreter, kTFLiteInputTensor, 0, &type);
  if (input.empty()) return kErrorMatOperation;
  // Resize and colour conversion use this local Mat as both source and destination, as `input` is
  // const.
  Mat mat(input);
  // A different batch is not an error: the first image is repeated for each batch entry further
  // down.
  if (mat.batch() != inputBatch) LogWarningCode(-1000006);
  if (mat.rows().count != inputHeight || mat.cols().count != inputWidth) {
    LVNET_WARN_CODE_ONCE(-1000000);
    const int32_t resized = mat.resize(mat, inputHeight, inputWidth);
    if (resized != 0) return resized;
  }
  // Only 1, 3 and 4 channels imply a pixel format; for other counts the Mat keeps its own.
  if (inputChannels == 4 && mat.format() != MAT_RGBA) {
    LVNET_WARN_CODE_ONCE(-1000002);
    const int32_t converted = mat.cvtColor(mat, MAT_RGBA);
    if (converted != 0) return converted;
  } else if (inputChannels == 3 && mat.format() != MAT_RGB) {
    LVNET_WARN_CODE_ONCE(-1000003);
    const int32_t converted = mat.cvtColor(mat, MAT_RGB);
    if (converted != 0) return converted;
  } else if (inputChannels == 1 && mat.format() != MAT_GRAY) {
    LVNET_WARN_CODE_ONCE(-1000001);
    const int32_t converted = mat.cvtColor(mat, MAT_GRAY);
    if (converted != 0) return converted;
  }
  // Elements in one image, and also its bytes in the Mat. For 3 x 224 x 224 that is 150,528; a
  // float model of batch 2 needs 301,056 elements, or 1,204,224 bytes, in the runtime's tensor,
  // while a single-image Mat needs just the 150,528.
  const int64_t imageSize = Product(1, inputChannels, inputHeight, inputWidth);
  const bool sameBatch = mat.batch() == inputBatch;
  if (type == kTFLiteFloat32) {
    const int64_t count = Product(inputBatch, inputChannels, inputHeight, inputWidth);
    // The layout of the input shape must fit both the runtime's tensor and the Mat's bytes.
    if (count <= 0 || count * 4 > static_cast<int64_t>(byteSize) ||
        mat.byteSize() < (sameBatch ? count : imageSize)) {
      return kErrorBadRank;
    }
    // Sized from the runtime's byte count, not from the dims, because SetInputTensorData below is
    // told to read byteSize bytes from it.
    Tensor tensor(static_cast<int32_t>(byteSize / 4), MEM_CPU);
    if (tensor.empty()) return kErrorInputMemory;
    const uint8_t* pixels = mat.data();
    if (pixels == nullptr) return kErrorMatOperation;
    float* out = tensor.data();
    const int32_t channels = inputChannels, height = inputHeight, width = inputWidth;
    for (int32_t n = 0; n < inputBatch; ++n) {
      const uint8_t* image = pixels + (sameBatch ? n * imageSize : 0);
      float* dst = out + n * imageSize;
      for (int32_t c = 0; c < channels; ++c) {
        const float m = mean != nullptr ? mean[c] : 0.0f;
        const float s = scale != nullptr ? scale[c] : 1.0f;
        for (int32_t y = 0; y < height; ++y) {
          for (int32_t x = 0; x < width; ++x) {
            // The source is always interleaved; only the destination order varies. In a 2 x 2
            // image with 3 channels, channel 2 of pixel y 0, x 1 is read at (0 * 2 + 1) * 3 + 2 =
            // 5 and goes to (2 * 2 + 0) * 2 + 1 = 9 when channel major, otherwise to 5.
            const int64_t interleaved = (static_cast<int64_t>(y) * width + x) * channels + c;
            const int64_t at = m_bChannelMajor
                                   ? (static_cast<int64_t>(c) * height + y) * width + x
                                   : interleaved;
            // Scale multiplies after the mean is taken off: pixel 255 with mean 127.5 and scale
            // 1/127.5 gives 1.
            dst[at] = (static_cast<float>(image[interleaved]) - m) * s;
          }
        }
      }
    }
    Shim::SetInputTensorData(m_pInterpreter, 0, out, byteSize);
  } else if (IsByteType(type)) {
    // Byte tensors receive pixels unchanged, without mean and scale. A batch mismatch needs a
    // full-sized Mat here, as the runtime is handed one contiguous block.
    if (!sameBatch) {
      Mat batched(inputBatch, inputHeight, inputWidth, mat.format(), mat.memType());
      if (batched.empty() || batched.byteSize() < Product(inputBatch, inputChannels,
                                                           inputHeight, inputWidth) ||
          mat.byteSize() < imageSize) {
        return kErrorInputMemory;
      }
      const uint8_t* first = mat.data();
      uint8_t* dst = batched.data();
      if (first == nullptr || dst == nullptr) return kErrorMatOperation;
      for (int32_t n = 0; n < inputBatch; ++n) {
        std::memcpy(dst + n * imageSize, first, static_cast<size_t>(imageSize));
      }
      mat = batched;
    }
    // The runtime is told to read byteSize bytes straight from the Mat, so the Mat must hold at
    // least that many.
    if (mat.byteSize() < static_cast<int64_t>(byteSize) || mat.data() == nullptr)
      return kErrorBadRank;
    Shim::SetInputTensorData(m_pInterpreter, 0, mat.data(), byteSize);
  } else {
    return kErrorBadRank;
  }
  // Taken before Invoke, which times the run separately.
  RecordPreprocessTime(watch.elapsedMs());
  return Invoke();
}

// Takes values already in the tensor's layout; the dims, mean and scale are ignored. The tensor's
// byte size sets how much is read: with 1000 bytes, `data` must hold 250 floats for a float model
// but 1000 for a byte model.
int TFLiteBackend::InferFloat(const float* data, int, int, int, const float*, const float*) {
  if (m_nStatus != 0) return m_nStatus;
  TimeProfile watch;
  watch.start();
  size_t byteSize = 0;
  int type = 0;
  Shim::GetTensorByteSize(m_pInterpreter, kTFLiteInputTensor, 0, &byteSize);
  Shim::GetTensorType(m_pInterpreter, kTFLiteInputTensor, 0, &type);
  if (data == nullptr) return kErrorInputMemory;  // nothing to copy from (an empty tensor)
  if (type == kTFLiteFloat32) {
    Shim::SetInputTensorData(m_pInterpreter, 0, data, byteSize);
    RecordPreprocessTime(watch.elapsedMs());
    return Invoke();
  }
  if (!IsByteType(type)) return kErrorBadRank;
  // malloc(0) may return null, which would look like a failed allocation, so at least one byte is
  // requested.
  uint8_t* bytes = static_cast<uint8_t*>(std::malloc(byteSize == 0 ? 1 : byteSize));
  if (bytes == nullptr) return kErrorInputMemory;
  for (size_t i = 0; i < byteSize; ++i) {
    const float value = data[i];
    // Truncation toward zero; values outside the byte range are clamped rather than wrapped.
    bytes[i] = value <= 0.0f ? 0 : value >= 255.0f ? 255 : static_cast<uint8_t>(value);
  }
  Shim::SetInputTensorData(m_pInterpreter, 0, bytes, byteSize);
  RecordPreprocessTime(watch.elapsedMs());
  const int result = Invoke();
  std::free(bytes);
  return result;
}

// Only the data pointer has an effect, since InferFloat ignores the other arguments.
int TFLiteBackend::InferTensor(const Tensor& input, const float* mean, const float* scale) {
  return InferFloat(input.data(), input.dim(1), input.dim(2), input.dim(3), mean, scale);
}

int32_t TFLiteBackend::GetOutputCount() {
  if (m_nStatus != 0) return 0;
  int32_t count = 0;
  Shim::GetTensorCount(m_pInterpreter, kTFLiteOutputTensor, &count);
  return count;
}

// The name is the index in decimal, which OutputIndex turns back into the index.
const char* TFLiteBackend::GetOutputName(int index) {
  if (m_nStatus != 0 || index < 0 || index >= GetOutputCount() || index >= 10) return "";
  return kOutputNames[index];
}

// Outputs are offered as a blob or a tensor; the Mat form is always empty.
Mat TFLiteBackend::GetOutputMat(const char*, float*, float*) { return Mat(); }

// Null or empty selects output 0. "3" gives 3, "12" gives -1, and an index at or past the model's
// output count also gives -1. The limit of 10 keeps later reads of kOutputNames in range.
int TFLiteBackend::OutputIndex(const char* name) {
  int index = 0;
  if (name != nullptr && name[0] != '\0') {
    char* end = nullptr;
    const long value = std::strtol(name, &end, 10);
    if (value < 0 || value >= 10) return -1;
    index = static_cast<int>(value);
  }
  if (index >= GetOutputCount()) return -1;
  return index;
}

// Callers pass room for four dims, so any other rank is refused before the dims are requested.
// `rank` starts at 0 so that an unanswered query is refused as well.
bool TFLiteBackend::OutputShape(int index, int* rank, int* dims) {
  *rank = 0;
  Shim::GetTensorRank(m_pInterpreter, kTFLiteOutputTensor, index, rank);
  if (*rank < 1 || *rank > 4) return false;
  Shim::GetTensorDimensions(m_pInterpreter, kTFLiteOutputTensor, index, dims);
  return true;
}

// Moves the batch to n when the runtime reported it elsewhere. With batch 4, {1, 4, 1, 10} and {1,
// 1, 4, 10} both become {4, 1, 1, 10}, and {1, 1, 1, 4} becomes {4, 1, 1, 1}. A shape whose n
// already matches is returned first, so a batch of 1 leaves {1, c, h, w} alone.
Shape4 TFLiteBackend::BatchFix(Shape4 s) const {
  const int32_t b = inputBatch;
  if (s.n == b) return s;
  if (s.c == b) return {b, 1, s.h, s.w};
  if (s.c == 1 && s.h == b) return {b, 1, 1, s.w};
  if (s.c == 1 && s.h == 1 && s.w == b) return {b, 1, 1, 1};
  return s;
}

// The blob points into a buffer this object keeps: the next call for the same output overwrites
// it, and a larger output or the destructor frees it.
OutputBlob TFLiteBackend::GetOutput(const char* name) {
  if (m_nStatus != 0) return {};
  const int index = OutputIndex(name);
  if (index < 0) return {};
  int rank = 0;
  int d[4] = {0, 0, 0, 0};
  if (!OutputShape(index, &rank, d)) return {};
  TimeProfile watch;
  watch.start();
  int type = 0;
  size_t byteSize = 0;
  Shim::GetTensorType(m_pInterpreter, kTFLiteOutputTensor, index, &type);
  Shim::GetTensorByteSize(m_pInterpreter, kTFLiteOutputTensor, index, &byteSize);
  int32_t N = 1, H = 1, W = 1, Ch = 1;
  switch (rank) {
    case 1: Ch = d[0]; break;
    case 2: W = d[0]; Ch = d[1]; break;
    case 3: H = d[0]; W = d[1]; Ch = d[2]; break;
    default: N = d[0]; H = d[1]; W = d[2]; Ch = d[3]; break;
  }
  // Shape4 is ordered n, c, h, w, so trailing dims of 1 are dropped and the rest shift toward w.
  // The values are not reordered: {1, 7, 7, 1} reports {1, 1, 7, 7}, and rank 2 {1, 1000} reports
  // {1, 1, 1, 1000}.
  Shape4 r = Ch != 1 ? Shape4{N, H, W, Ch} : (W != 1 ? Shape4{N, 1, H, W} : Shape4{N, 1, 1, H});
  r = BatchFix(r);
  const std::string key = kOutputNames[index];
  // Allocated once per name; a later model with a larger output gets a larger buffer.
  OutputBuffer& slot = m_outputBuffers[key];
  // Four bytes per reported byte leave room for a float per element of a quantised output: 1000
  // bytes need 4000. A float output uses only a quarter of its buffer.
  if (slot.data == nullptr || slot.bytes < byteSize * 4) {
    float* grown = static_cast<float*>(std::calloc(byteSize == 0 ? 1 : byteSize, 4));
    if (grown == nullptr) return {};
    // Freed only after the new allocation has succeeded, so on failure the slot still owns a valid
    // buffer.
    std::free(slot.data);
    slot.data = grown;
    slot.bytes = byteSize * 4;
  }
  float* buffer = slot.data;
  if (type == kTFLiteFloat32) {
    Shim::GetOutputTensorData(m_pInterpreter, index, buffer, byteSize);
  } else if (IsByteType(type)) {
    Shim::GetDequantizedOutputByIndex(m_pInterpreter, buffer, byteSize * 4, index);
  } else {
    LVNET_LOGE("Unsuppoted format");
    return {};
  }
  RecordOutputTime(watch.elapsedMs());
  return {r.n, r.c, r.h, r.w, buffer, 0};
}

// Needs no run, as only rank and dims are queried. For rank 4, {1, 7, 5, 3} gives {1, 3, 7, 5},
// and {1, 1, 1, 1000} gives {1, 1, 1, 1000}.
Shape4 TFLiteBackend::GetOutputShape(int index) {
  if (m_nStatus != 0 || index < 0 || index >= GetOutputCount()) return {};
  int rank = 0;
  int d[4] = {0, 0, 0, 0};
  if (!OutputShape(index, &rank, d)) return {};
  Shape4 r;
  if (rank == 1) {
    r = {1, 1, 1, d[0]};
  } else if (rank == 2) {
    r = d[1] != 1 ? Shape4{1, d[0], 1, d[1]} : Shape4{1, 1, 1, d[0]};
  } else if (rank == 3) {
    if (d[1] != 1) r = {1, d[2], d[0], d[1]};
    else if (d[0] != 1) r = {1, 1, d[2], d[0]};
    else r = {1, 1, 1, d[2]};
  } else {
    if (d[2] != 1) r = {d[0], d[3], d[1], d[2]};
    else if (d[1] != 1) r = {d[0], 1, d[3], d[1]};
    else r = {d[0], 1, 1, d[3]};
  }
  return BatchFix(r);
}

// Unlike GetOutput, this rearranges channel-last values into planes, so it reads into a temporary
// tensor and then copies into the kept one.
Tensor TFLiteBackend::GetOutputTensor(const char* name) {
  if (m_nStatus != 0) return Tensor(MEM_CPU);
  const int index = OutputIndex(name);
  if (index < 0) return Tensor(MEM_CPU);
  int rank = 0;
  int d[4] = {0, 0, 0, 0};
  if (!OutputShape(index, &rank, d)) return Tensor(MEM_CPU);
  TimeProfile watch;
  watch.start();
  int type = 0;
  size_t byteSize = 0;
  Shim::GetTensorType(m_pInterpreter, kTFLiteOutputTensor, index, &type);
  Shim::GetTensorByteSize(m_pInterpreter, kTFLiteOutputTensor, index, &byteSize);
  if (type != kTFLiteFloat32 && !IsByteType(type)) {
    LVNET_LOGE("Unsuppoted format");
    return Tensor(MEM_CPU);
  }
  int32_t N = 1, H = 1, W = 1, Ch = 1;
  switch (rank) {
    case 1: Ch = d[0]; break;
    case 2: H = d[0]; W = d[1]; break;
    case 3: H = d[0]; W = d[1]; Ch = d[2]; break;
    default: N = d[0]; H = d[1]; W = d[2]; Ch = d[3]; break;
  }
  Shape4 r = W != 1 ? Shape4{N, Ch, H, W} : (H != 1 ? Shape4{N, 1, Ch, H} : Shape4{N, 1, 1, Ch});
  r = BatchFix(r);
  // One float per reported byte, enough for a dequantised byte output and more than a float output
  // needs.
  Tensor raw(static_cast<int32_t>(byteSize == 0 ? 1 : byteSize), MEM_CPU);
  if (raw.empty()) return Tensor(MEM_CPU);
  if (type == kTFLiteFloat32) {
    Shim::GetOutputTensorData(m_pInterpreter, index, raw.data(), byteSize);
  } else {
    Shim::GetDequantizedOutputByIndex(m_pInterpreter, raw.data(), byteSize * 4, index);
  }
  const std::string key = kOutputNames[index];
  // One tensor per name, made again only when a later model's output has another shape.
  auto found = m_outputTensors.find(key);
  if (found == m_outputTensors.end() || found->second.dim(0) != r.n ||
      found->second.dim(1) != r.c || found->second.dim(2) != r.h || found->second.dim(3) != r.w) {
    found = m_outputTensors.insert_or_assign(key, Tensor(r.n, r.c, r.h, r.w, MEM_CPU)).first;
  }
  Tensor& cached = found->second;
  const int64_t total = Product(r.n, r.c, r.h, r.w);
  // Both tensors must cover the whole shape before the loops index them; this also catches a
  // failed allocation of the kept tensor.
  if (cached.empty() || cached.count() < total || raw.count() < total) return Tensor(MEM_CPU);
  const float* src = raw.data();
  float* dst = cached.data();
  const int64_t image = Product(1, r.c, r.h, r.w);
  for (int32_t n = 0; n < r.n; ++n) {
    for (int32_t c = 0; c < r.c; ++c) {
      for (int32_t y = 0; y < r.h; ++y) {
        for (int32_t x = 0; x < r.w; ++x) {
          // For {1, 2, 2, 3} the kept shape is {1, 3, 2, 2}: channel 1 of pixel y 0, x 1 moves
          // from 4 to (1 * 2 + 0) * 2 + 1 = 5. With a single channel both indexes agree and this
          // is a plain copy.
          dst[((static_cast<int64_t>(n) * r.c + c) * r.h + y) * r.w + x] =
              src[n * image + (static_cast<int64_t>(y) * r.w + x) * r.c + c];
        }
      }
    }
  }
  RecordOutputTime(watch.elapsedMs());
  return cached;
}

// With no thread to join, it returns the loader status as it stands.
int TFLiteBackend::Wait() {
  CollectLoader();
  return m_nLoaderStatus;
}

bool TFLiteBackend::IsDeviceAvailable(int device) {
  const unsigned kind = static_cast<unsigned>(device);
  return m_nStatus == 0 && (kind == 0 || kind == 4 || kind == 5 || kind == 6);
}

void TFLiteBackend::GetVersion(char* buffer) {
  if (buffer == nullptr) return;
  // Device 5 is an accepted kind, so this comes down to whether the options were created.
  if (IsDeviceAvailable(5)) {
    std::snprintf(buffer, 200, "version: NDK-%d", androidSdkLevel());  // buffers hold 200 bytes
  } else {
    buffer[0] = '\0';
  }
}

// Always refused: the mode is read from the config when a model is loaded.
int TFLiteBackend::SetPerformanceMode(int32_t) { return kErrorModeRefused; }

int TFLiteBackend::LoadAndInit(const char* path, bool wait) {
  // The path is copied because the loader thread may outlive the caller's string. hasPath keeps a
  // null path null, which a std::string cannot express.
  const std::string file = path != nullptr ? path : "";
  const bool hasPath = path != nullptr;
  return LoadThenInit(
      [this, file, hasPath] { return LoadFromFile(hasPath ? file.c_str() : nullptr); }, wait);
}

// Only the pointer is captured, so without `wait` the caller must keep the bytes alive until the
// loader has finished.
int TFLiteBackend::LoadAndInit(const void* data, size_t size, bool wait) {
  return LoadThenInit([this, data, size] { return LoadFromBuffer(data, size); }, wait);
}

int TFLiteBackend::LoadThenInit(const std::function<int()>& load, bool wait) {
  TimeProfile watch;
  watch.start();
  if (wait) {
    const int loaded = load();
    if (loaded != 0) return loaded;
    const int initialised = Init();
    if (initialised != 0) return initialised;
  } else {
    // A thread that has finished stays joinable until joined, so a second background load is
    // refused until Wait or InferMat has collected the first.
    if (m_loaderThread.joinable()) return kErrorLoaderBusy;
    m_loaderThread = std::thread([this, load] {
      // Written on the loader thread; Wait and InferMat read it after the join, which makes the
      // value visible to them. Init runs only if the load succeeded.
      m_nLoaderStatus = load();
      if (m_nLoaderStatus == 0) m_nLoaderStatus = Init();
    });
  }
  // Covers load and Init together when waiting, otherwise only the start of the thread. Here
  // kStatusOk then means started, not loaded.
  loadTime = watch.elapsedMs();
  initTime = 0.001f;
  return kStatusOk;
}

}  // namespace LVNet
