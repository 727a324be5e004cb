#include "lvnet/snpe/SnpeWrapperEngine.h"

#include <cstdio>
#include <cstdlib>
#include <cstring>

#include "lvnet/core/LVNetLog.h"
#include "lvnet/snpe/SnpeWrapperLibrary.h"

namespace LVNet {

namespace {

constexpr float kNoMean[3] = {0.0f, 0.0f, 0.0f};
constexpr float kUnitScale[3] = {1.0f, 1.0f, 1.0f};
constexpr size_t kVersionBufferSize = 50;
constexpr size_t kVersionTextSize = 200;
// Dims beyond this many floats are taken as a broken report, not an output.
constexpr uint64_t kMaxOutputFloats = uint64_t{1} << 31;

const SnpeWrapperFunctions& Fn() { return SnpeWrapperLibrary::Instance().Functions(); }
bool Bound() { return SnpeWrapperLibrary::Instance().IsBound(); }

}  // namespace

int SnpeRuntimeForDevice(int32_t device) {
  switch (device) {
    case 0: return 1;
    case 4: return 2;
    case 5: return 3;
    default: return 0;
  }
}

int SnpeProfileForMode(int32_t mode) {
  if (mode >= 0 && mode <= 2) return mode;
  switch (mode) {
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

SnpeWrapperEngine::SnpeWrapperEngine(const EngineConfig& engineConfig) : Engine(engineConfig) {
  if (SnpeWrapperLibrary::Instance().Bind() != 0) return;
  m_bBound = true;
  char version[kVersionBufferSize] = {};
  if (Fn().version != nullptr) Fn().version(version);
  if (Fn().create != nullptr) handle = Fn().create(0);
}

SnpeWrapperEngine::~SnpeWrapperEngine() {
  // Background work still going reads the instance and the kept input: it ends first.
  if (loaderThread.joinable()) loaderThread.join();
  if (runThread.joinable()) runThread.join();
  for (auto& entry : outputBuffers) std::free(entry.second.data);
  outputBuffers.clear();
  if (m_bBound) {
    if (handle != nullptr && enabled && Bound() && Fn().release != nullptr) Fn().release(handle);
    handle = nullptr;
    SnpeWrapperLibrary::Instance().Unbind();
  }
}

int SnpeWrapperEngine::CheckReady() const {
  if (!Bound()) return kErrorWrapperNotBound;
  if (handle == nullptr) return kErrorWrapperNoHandle;
  if (!enabled) return kErrorWrapperRefused;
  return 0;
}

int SnpeWrapperEngine::JoinLoader() {
  if (loaderThread.joinable()) loaderThread.join();
  return loaderStatus;
}

int SnpeWrapperEngine::LoadFromFile(const char* path) {
  if (!Bound()) return kErrorWrapperNotBound;
  if (handle == nullptr) return kErrorWrapperNoHandle;
  Stopwatch watch;
  if (enabled && Fn().load_from_file != nullptr && Fn().load_from_file(handle, path) == 0) {
    RecordLoadTime(watch.ElapsedMs());
    return 0;
  }
  return kErrorWrapperRefused;
}

int SnpeWrapperEngine::LoadFromBuffer(const void* data, size_t size) {
  if (!Bound()) return kErrorWrapperNotBound;
  if (handle == nullptr) return kErrorWrapperNoHandle;
  Stopwatch watch;
  if (enabled && Fn().load_from_buffer != nullptr && Fn().load_from_buffer(handle, data, size) == 0) {
    RecordLoadTime(watch.ElapsedMs());
    return 0;
  }
  return kErrorWrapperRefused;
}

int SnpeWrapperEngine::Init() { return InitDevice(0, 0); }

int SnpeWrapperEngine::InitDevice(int32_t optionA, int32_t optionB) {
  const int ready = CheckReady();
  if (ready != 0) return ready;
  if (optionA != 0 && optionB != 0) return kErrorBadInitOptions;
  const int runtime = SnpeRuntimeForDevice(config.device);
  if (runtime == 0) return kErrorBadDevice;
  const int profile = SnpeProfileForMode(config.performanceMode);
  Stopwatch watch;
  const SnpeWrapperFunctions& f = Fn();
  auto initDevice = f.init_device_prefer != nullptr ? f.init_device_prefer : f.init_device;
  if (initDevice == nullptr || initDevice(handle, optionA, optionB, runtime, profile) != 0)
    return kErrorWrapperInitFailed;
  RecordInitTime(watch.ElapsedMs());
  if (f.net_batch != nullptr) inputBatch = f.net_batch(handle);
  if (f.net_channel != nullptr) inputChannels = f.net_channel(handle);
  if (f.net_height != nullptr) inputHeight = f.net_height(handle);
  if (f.net_width != nullptr) inputWidth = f.net_width(handle);
  return 0;
}

int SnpeWrapperEngine::Infer(const void* data, int format, int rows, int cols) {
  return InferNormalized(data, format, rows, cols, kNoMean, kUnitScale);
}

int SnpeWrapperEngine::InferNormalized(const void* data, int format, int rows, int cols,
                                       const float* mean, const float* scale) {
  const Mat input(1, rows, cols, static_cast<MatFormat>(format), const_cast<void*>(data));
  return InferMat(input, mean, scale);
}

int SnpeWrapperEngine::Forward(const void* data, int format, int rows, int cols,
                               const float* mean, const float* scale) {
  return InferNormalized(data, format, rows, cols, mean, scale);
}

int SnpeWrapperEngine::InferFloat(const float* data, int channels, int, int, const float* mean,
                                  const float* scale) {
  const int loaded = JoinLoader();
  if (loaded != 0) return loaded;
  const int ready = CheckReady();
  if (ready != 0) return ready;
  Stopwatch watch;
  if (Fn().infer_with_float == nullptr ||
      Fn().infer_with_float(handle, data, 1, channels, inputHeight, inputWidth, mean, scale) != 0)
    return kErrorWrapperRunFailed;
  RecordInferTime(watch.ElapsedMs());
  return 0;
}

int SnpeWrapperEngine::InferMat(const Mat& input, const float* mean, const float* scale) {
  return InferMatAsync(input, mean, scale, true);
}

int SnpeWrapperEngine::InferTensor(const Tensor& input, const float* mean, const float* scale) {
  return InferFloat(input.data(), input.dim(1), input.dim(2), input.dim(3), mean, scale);
}

int SnpeWrapperEngine::InferMatAsync(const Mat& input, const float* mean, const float* scale,
                                     bool wait) {
  if (input.batch() != inputBatch) LVNET_WARN_CODE_ONCE(-1000006);
  const int ready = CheckReady();
  if (ready != 0) return ready;
  Stopwatch prepare;
  const int loaded = JoinLoader();
  if (loaded != 0) return loaded;
  // A run thread still going reads the kept input: it ends before that input is replaced.
  if (runThread.joinable()) runThread.join();
  Mat fitted(input);
  if (fitted.rows().count != inputHeight || fitted.cols().count != inputWidth) {
    LVNET_WARN_CODE_ONCE(-1000000);
    const int status = fitted.resize(fitted, inputHeight, inputWidth);
    if (status != 0) return status;
  }
  int status = 0;
  if (inputChannels == 4 && fitted.format() != MAT_RGBA) {
    LVNET_WARN_CODE_ONCE(-1000002);
    status = fitted.cvtColor(fitted, MAT_RGBA);
  } else if (inputChannels == 3 && fitted.format() != MAT_RGB) {
    LVNET_WARN_CODE_ONCE(-1000003);
    status = fitted.cvtColor(fitted, MAT_RGB);
  } else if (inputChannels == 1 && fitted.format() != MAT_GRAY) {
    LVNET_WARN_CODE_ONCE(-1000001);
    status = fitted.cvtColor(fitted, MAT_GRAY);
  }
  if (status != 0) return status;
  RecordPreprocessTime(prepare.ElapsedMs());

  Stopwatch run;
  if (Fn().infer == nullptr) return kErrorWrapperRunFailed;
  if (wait) {
    if (Fn().infer(handle, fitted.data(), fitted.batch(), fitted.channels(), inputHeight,
                   inputWidth, mean, scale) != 0)
      return kErrorWrapperRunFailed;
  } else {
    keptInput = fitted;
    runStatus = 0;
    float meanCopy[3] = {0.0f, 0.0f, 0.0f};
    float scaleCopy[3] = {1.0f, 1.0f, 1.0f};
    if (mean != nullptr) std::memcpy(meanCopy, mean, sizeof(meanCopy));
    if (scale != nullptr) std::memcpy(scaleCopy, scale, sizeof(scaleCopy));
    uint8_t* pixels = keptInput.data();
    const int batch = keptInput.batch();
    const int channels = keptInput.channels();
    const int height = inputHeight;
    const int width = inputWidth;
    void* instance = handle;
    auto infer = Fn().infer;
    runThread = std::thread([this, infer, instance, pixels, batch, channels, height, width,
                             meanCopy, scaleCopy]() {
      runStatus = infer(instance, pixels, batch, channels, height, width, meanCopy, scaleCopy);
    });
  }
  RecordInferTime(run.ElapsedMs());
  return 0;
}

int SnpeWrapperEngine::Wait() {
  if (loaderThread.joinable()) loaderThread.join();
  if (loaderStatus != 0) return loaderStatus;
  if (runThread.joinable()) {
    runThread.join();
    keptInput = Mat();
  }
  return runStatus != 0 ? kErrorWrapperBackgroundRun : 0;
}

int32_t SnpeWrapperEngine::GetOutputCount() {
  if (handle == nullptr || !enabled || !Bound() || Fn().get_tensor_num == nullptr) return 0;
  return Fn().get_tensor_num(handle);
}

const char* SnpeWrapperEngine::GetOutputName(int index) {
  char name[SnpeWrapperLibrary::kNameBufferSize] = {};
  if (CheckReady() != 0 || Fn().get_tensor_name == nullptr ||
      Fn().get_tensor_name(handle, index, name) != 0)
    return "";
  name[sizeof(name) - 1] = '\0';
  return outputNames.insert(name).first->c_str();
}

const char* SnpeWrapperEngine::ResolveName(const char* name) {
  return name == nullptr || name[0] == '\0' ? GetOutputName(0) : name;
}

OutputBlob SnpeWrapperEngine::GetOutput(const char* name) {
  if (CheckReady() != 0 || Fn().get_tensor == nullptr) return OutputBlob();
  Stopwatch watch;
  const char* key = ResolveName(name);
  uint8_t* raw = nullptr;
  int d1 = 0, d2 = 0, d3 = 0, d4 = 0;
  float offset = 0.0f, scale = 0.0f;
  if (Fn().get_tensor(handle, key, &raw, &d1, &d2, &d3, &d4, &offset, &scale) != 0)
    return OutputBlob();
  const bool positive = d1 > 0 && d2 > 0 && d3 > 0 && d4 > 0;
  size_t count = 0;
  if (positive) {
    uint64_t total = 1;
    for (const int d : {d1, d2, d3, d4}) {
      total *= static_cast<uint64_t>(d);  // at most 2^31 x 2^31 before the check
      if (total > kMaxOutputFloats) return OutputBlob();
    }
    count = static_cast<size_t>(total);
  }
  if (positive && raw == nullptr) return OutputBlob();
  OutputBuffer& buffer = outputBuffers[key];
  if (count > buffer.count) {
    float* grown = static_cast<float*>(std::realloc(buffer.data, count * sizeof(float)));
    if (grown == nullptr) return OutputBlob();
    buffer.data = grown;
    buffer.count = count;
  }
  if (positive) {
    for (int i1 = 0; i1 < d1; ++i1)
      for (int i2 = 0; i2 < d2; ++i2)
        for (int i3 = 0; i3 < d3; ++i3)
          for (int i4 = 0; i4 < d4; ++i4) {
            const size_t from = ((static_cast<size_t>(i1) * d2 + i2) * d3 + i3) * d4 + i4;
            const size_t to = ((static_cast<size_t>(i1) * d4 + i4) * d2 + i2) * d3 + i3;
            buffer.data[to] = (offset + static_cast<float>(raw[from])) * scale;
          }
  }
  const int c0 = d3 != 1 ? d4 : 1;
  const int h0 = d3 != 1 ? d2 : (d2 != 1 ? d4 : 1);
  const int w0 = d3 != 1 ? d3 : (d2 != 1 ? d2 : d4);
  const int batch = inputBatch;
  OutputBlob blob;
  if (d1 == batch) {
    blob.n = d1; blob.c = c0; blob.h = h0; blob.w = w0;
  } else if (c0 == batch) {
    blob.n = c0; blob.c = 1; blob.h = h0; blob.w = w0;
  } else if (c0 != 1) {
    blob.n = d1; blob.c = c0; blob.h = h0; blob.w = w0;
  } else if (h0 == batch) {
    blob.n = h0; blob.c = 1; blob.h = 1; blob.w = w0;
  } else if (h0 == 1) {
    blob.n = w0 == batch ? w0 : d1; blob.c = 1; blob.h = 1; blob.w = w0 == batch ? 1 : w0;
  } else {
    blob.n = d1; blob.c = 1; blob.h = h0; blob.w = w0;
  }
  blob.data = buffer.data;
  RecordOutputTime(watch.ElapsedMs());
  return blob;
}

Tensor SnpeWrapperEngine::GetOutputTensor(const char* name) {
  const OutputBlob blob = GetOutput(name);
  if (blob.data == nullptr) return Tensor();
  return Tensor(blob.n, blob.c, blob.h, blob.w, blob.data);
}

Mat SnpeWrapperEngine::GetOutputMat(const char* name, float* offset, float* scale) {
  if (CheckReady() != 0 || Fn().get_tensor == nullptr) return Mat();
  Stopwatch watch;
  const char* key = ResolveName(name);
  uint8_t* raw = nullptr;
  int d1 = 0, d2 = 0, d3 = 0, d4 = 0;
  float unusedOffset = 0.0f, unusedScale = 0.0f;
  if (Fn().get_tensor(handle, key, &raw, &d1, &d2, &d3, &d4,
                      offset != nullptr ? offset : &unusedOffset,
                      scale != nullptr ? scale : &unusedScale) != 0)
    return Mat();
  if (d4 == 1 && d3 == 1 && d2 != 1) {
    d4 = d2; d2 = 1;
  } else if (d4 == 1 && d3 != 1 && d2 == 1) {
    d4 = d3; d3 = 1;
  } else if (d4 != 1 && d3 != 1 && d2 == 1) {
    d2 = d3; d3 = d4; d4 = 1;
  } else if (d4 != 1 && d3 == 1 && d2 != 1) {
    d3 = d4; d4 = 1;
  }
  Mat result;
  switch (d4) {
    case 1: result = Mat(d2, d3, MAT_GRAY, static_cast<void*>(raw)); break;
    case 2: result = Mat(d2, d3, MAT_8UC2, static_cast<void*>(raw)); break;
    case 3: result = Mat(d2, d3, MAT_RGB, static_cast<void*>(raw)); break;
    case 4: result = Mat(d2, d3, MAT_RGBA, static_cast<void*>(raw)); break;
    default: result = Mat(d2, d3, d4, static_cast<void*>(raw)); break;
  }
  RecordOutputTime(watch.ElapsedMs());
  return result;
}

bool SnpeWrapperEngine::IsDeviceAvailable(int device) {
  if (!Bound()) return false;
  const int runtime = SnpeRuntimeForDevice(device);
  if (runtime == 0 || Fn().valid_device == nullptr) return false;
  return Fn().valid_device(runtime) == 0;
}

void SnpeWrapperEngine::GetVersion(char* buffer) {
  if (buffer == nullptr) return;
  buffer[0] = '\0';
  if (!IsDeviceAvailable(5) || Fn().version == nullptr) return;
  char version[kVersionBufferSize] = {};
  Fn().version(version);
  version[sizeof(version) - 1] = '\0';
  std::snprintf(buffer, kVersionTextSize, "version: %s", version);
}

bool SnpeWrapperEngine::IsQuantizedInput() { return true; }

int SnpeWrapperEngine::RunLoad(const char* path, const void* data, size_t size) {
  const int loaded = path != nullptr ? LoadFromFile(path) : LoadFromBuffer(data, size);
  if (loaded != 0) return loaded;
  return Init();
}

int SnpeWrapperEngine::LoadAndInit(const char* path, bool wait) {
  Stopwatch watch;
  if (wait) {
    const int status = RunLoad(path != nullptr ? path : "", nullptr, 0);
    if (status != 0) return status;
  } else {
    JoinLoader();
    m_strLoadPath = path != nullptr ? path : "";
    loaderStatus = 0;
    loaderThread = std::thread([this]() { loaderStatus = RunLoad(m_strLoadPath.c_str(), nullptr, 0); });
  }
  loadTime = watch.ElapsedMs();
  initTime = 0.001f;
  return 0;
}

int SnpeWrapperEngine::LoadAndInit(const void* data, size_t size, bool wait) {
  Stopwatch watch;
  if (wait) {
    const int status = RunLoad(nullptr, data, size);
    if (status != 0) return status;
  } else {
    JoinLoader();
    loaderStatus = 0;
    loaderThread = std::thread([this, data, size]() { loaderStatus = RunLoad(nullptr, data, size); });
  }
  loadTime = watch.ElapsedMs();
  initTime = 0.001f;
  return 0;
}

}  // namespace LVNet
