#include "lvnet/snpe/SnpeSelectorEngine.h"

#include "lvnet/backends/snpe/SnpeBackend.h"
#include "lvnet/backends/snpe/SnpeRuntime.h"
#include "lvnet/core/Mat.h"

namespace LVNet {

namespace {

constexpr float kNoMean[3] = {0.0f, 0.0f, 0.0f};
constexpr float kUnitScale[3] = {1.0f, 1.0f, 1.0f};

}  // namespace

// The direct SNPE engine needs "libSNPE.so" of major version 2; any other case runs on the
// wrapper library.
SnpeSelectorEngine::SnpeSelectorEngine(const EngineConfig& engineConfig) : Engine(engineConfig) {
  const SnpeRuntime& runtime = SnpeRuntime::instance();
  if (runtime.isLoaded() && runtime.majorVersion() == 2) {
    snpeEngine.reset(new SnpeBackend(engineConfig));
    active = snpeEngine.get();
  } else {
    wrapperEngine.reset(new SnpeWrapperEngine(engineConfig));
    active = wrapperEngine.get();
  }
}

SnpeSelectorEngine::~SnpeSelectorEngine() {
  active = nullptr;
  wrapperEngine.reset();
  snpeEngine.reset();
}

int SnpeSelectorEngine::LoadFromFile(const char* path) {
  return active != nullptr ? active->LoadFromFile(path) : kErrorSelectorNoEngine;
}

int SnpeSelectorEngine::LoadFromBuffer(const void* data, size_t size) {
  return active != nullptr ? active->LoadFromBuffer(data, size) : kErrorSelectorNoEngine;
}

int SnpeSelectorEngine::Init() {
  return active != nullptr ? active->InitDevice(0, 0) : kErrorSelectorNoEngine;
}

int SnpeSelectorEngine::InitDevice(int32_t optionA, int32_t optionB) {
  if (snpeEngine != nullptr) return snpeEngine->InitDevice(optionA, optionB);
  return active != nullptr ? active->InitDevice(optionA, optionB) : kErrorSelectorNoEngine;
}

int SnpeSelectorEngine::Infer(const void* data, int format, int rows, int cols) {
  if (active == nullptr) return kErrorSelectorNoEngine;
  return active->InferNormalized(data, format, rows, cols, kNoMean, kUnitScale);
}

float SnpeSelectorEngine::GetLoadTime() { return active != nullptr ? active->GetLoadTime() : 0.0f; }
float SnpeSelectorEngine::GetInitTime() { return active != nullptr ? active->GetInitTime() : 0.0f; }

float SnpeSelectorEngine::GetFirstPreprocessTime() {
  return active != nullptr ? active->GetFirstPreprocessTime() : 0.0f;
}

float SnpeSelectorEngine::GetFirstInferTime() {
  return active != nullptr ? active->GetFirstInferTime() : 0.0f;
}

float SnpeSelectorEngine::GetFirstOutputTime() {
  return active != nullptr ? active->GetFirstOutputTime() : 0.0f;
}

float SnpeSelectorEngine::GetTotalPreprocessTime() {
  return active != nullptr ? active->GetTotalPreprocessTime() : 0.0f;
}

float SnpeSelectorEngine::GetTotalInferTime() {
  return active != nullptr ? active->GetTotalInferTime() : 0.0f;
}

float SnpeSelectorEngine::GetTotalOutputTime() {
  return active != nullptr ? active->GetTotalOutputTime() : 0.0f;
}

int32_t SnpeSelectorEngine::GetInputBatch() { return active != nullptr ? active->GetInputBatch() : 0; }

int32_t SnpeSelectorEngine::GetInputChannels() {
  return active != nullptr ? active->GetInputChannels() : 0;
}

int32_t SnpeSelectorEngine::GetInputHeight() {
  return active != nullptr ? active->GetInputHeight() : 0;
}

int32_t SnpeSelectorEngine::GetInputWidth() { return active != nullptr ? active->GetInputWidth() : 0; }

int SnpeSelectorEngine::InferNormalized(const void* data, int format, int rows, int cols,
                                        const float* mean, const float* scale) {
  if (active == nullptr) return kErrorSelectorNoEngine;
  const Mat input(1, rows, cols, static_cast<MatFormat>(format), const_cast<void*>(data));
  return active->InferMat(input, mean, scale);
}

int SnpeSelectorEngine::InferFloat(const float* data, int channels, int height, int width,
                                   const float* mean, const float* scale) {
  if (active == nullptr) return kErrorSelectorNoEngine;
  return active->InferFloat(data, channels, height, width, mean, scale);
}

int SnpeSelectorEngine::InferMat(const Mat& input, const float* mean, const float* scale) {
  return active != nullptr ? active->InferMatAsync(input, mean, scale, true) : kErrorSelectorNoEngine;
}

int SnpeSelectorEngine::InferTensor(const Tensor& input, const float* mean, const float* scale) {
  if (active == nullptr) return kErrorSelectorNoEngine;
  return active->InferFloat(input.data(), input.dim(1), input.dim(2), input.dim(3), mean, scale);
}

int32_t SnpeSelectorEngine::GetOutputCount() {
  return active != nullptr ? active->GetOutputCount() : kErrorSelectorNoEngine;
}

const char* SnpeSelectorEngine::GetOutputName(int index) {
  return active != nullptr ? active->GetOutputName(index) : "";
}

Mat SnpeSelectorEngine::GetOutputMat(const char* name, float* offset, float* scale) {
  return active != nullptr ? active->GetOutputMat(name, offset, scale) : Mat();
}

Tensor SnpeSelectorEngine::GetOutputTensor(const char* name) {
  return active != nullptr ? active->GetOutputTensor(name) : Tensor();
}

int SnpeSelectorEngine::Wait() { return active != nullptr ? active->Wait() : kErrorSelectorNoEngine; }

bool SnpeSelectorEngine::IsDeviceAvailable(int device) {
  return active != nullptr ? active->IsDeviceAvailable(device) : true;
}

void SnpeSelectorEngine::GetVersion(char* buffer) {
  if (active != nullptr) {
    active->GetVersion(buffer);
  } else if (buffer != nullptr) {
    buffer[0] = '\0';
  }
}

int SnpeSelectorEngine::Forward(const void* data, int format, int rows, int cols,
                                const float* mean, const float* scale) {
  if (active == nullptr) return kErrorSelectorNoEngine;
  return active->InferNormalized(data, format, rows, cols, mean, scale);
}

OutputBlob SnpeSelectorEngine::GetOutput(const char* name) {
  if (active == nullptr) return OutputBlob();
  const Tensor tensor = active->GetOutputTensor(name);
  OutputBlob blob;
  if (tensor.empty()) return blob;
  blob.n = tensor.dim(0);
  blob.c = tensor.dim(1);
  blob.h = tensor.dim(2);
  blob.w = tensor.dim(3);
  blob.data = tensor.data();  // owned by the inner engine's output buffers
  return blob;
}

int SnpeSelectorEngine::SetPerformanceMode(int32_t mode) {
  return snpeEngine != nullptr ? snpeEngine->SetPerformanceMode(mode) : kErrorModeRefused;
}

int SnpeSelectorEngine::Execute() {
  return snpeEngine != nullptr ? snpeEngine->Execute() : Engine::Execute();
}

int SnpeSelectorEngine::BindInput(const char* name, int32_t option) {
  if (snpeEngine != nullptr) return snpeEngine->BindInput(name, option);
  return Engine::BindInput(name, option);
}

int SnpeSelectorEngine::InferMatAsync(const Mat& input, const float* mean, const float* scale,
                                      bool wait) {
  if (active == nullptr) return kErrorSelectorNoEngine;
  return active->InferMatAsync(input, mean, scale, wait);
}

bool SnpeSelectorEngine::IsQuantizedInput() {
  return active != nullptr ? active->IsQuantizedInput() : true;
}

int SnpeSelectorEngine::LoadAndInit(const char* path, bool wait) {
  return active != nullptr ? active->LoadAndInit(path, wait) : kErrorSelectorNoEngine;
}

int SnpeSelectorEngine::LoadAndInit(const void* data, size_t size, bool wait) {
  return active != nullptr ? active->LoadAndInit(data, size, wait) : kErrorSelectorNoEngine;
}

Shape4 SnpeSelectorEngine::GetOutputShape(int) { return Shape4(); }

}  // namespace LVNet
