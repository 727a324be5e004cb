#pragma once
// The engine of backend type 2: it creates the SNPE engine (when "libSNPE.so" of major
// version 2 is loaded) or the wrapper-library engine and forwards the engine operations to
// the one it made.

#include <memory>

#include "lvnet/core/Engine.h"
#include "lvnet/snpe/SnpeWrapperEngine.h"

namespace LVNet {

class SnpeSelectorEngine : public Engine {
 public:
  explicit SnpeSelectorEngine(const EngineConfig& config);
  ~SnpeSelectorEngine() override;

  int LoadFromFile(const char* path) override;
  int LoadFromBuffer(const void* data, size_t size) override;
  int Init() override;
  int InitDevice(int32_t optionA, int32_t optionB) override;
  int Infer(const void* data, int format, int rows, int cols) override;
  float GetLoadTime() override;
  float GetInitTime() override;
  float GetFirstPreprocessTime() override;
  float GetFirstInferTime() override;
  float GetFirstOutputTime() override;
  float GetTotalPreprocessTime() override;
  float GetTotalInferTime() override;
  float GetTotalOutputTime() override;
  int32_t GetInputBatch() override;
  int32_t GetInputChannels() override;
  int32_t GetInputHeight() override;
  int32_t GetInputWidth() override;
  int InferNormalized(const void* data, int format, int rows, int cols, const float* mean,
                      const float* scale) override;
  int InferFloat(const float* data, int channels, int height, int width, const float* mean,
                 const float* scale) override;
  int InferMat(const Mat& input, const float* mean, const float* scale) override;
  int InferTensor(const Tensor& input, const float* mean, const float* scale) override;
  int32_t GetOutputCount() override;
  const char* GetOutputName(int index) override;
  Mat GetOutputMat(const char* name, float* offset, float* scale) override;
  Tensor GetOutputTensor(const char* name) override;
  int Wait() override;
  bool IsDeviceAvailable(int device) override;
  void GetVersion(char* buffer) override;
  int Forward(const void* data, int format, int rows, int cols, const float* mean,
              const float* scale) override;
  OutputBlob GetOutput(const char* name) override;
  int SetPerformanceMode(int32_t mode) override;
  int InferMatAsync(const Mat& input, const float* mean, const float* scale, bool wait) override;
  bool IsQuantizedInput() override;
  int Execute() override;
  int BindInput(const char* name, int32_t option) override;
  int LoadAndInit(const char* path, bool wait) override;
  int LoadAndInit(const void* data, size_t size, bool wait) override;
  Shape4 GetOutputShape(int index) override;

  std::unique_ptr<SnpeWrapperEngine> wrapperEngine;
  std::unique_ptr<Engine> snpeEngine;  // the direct SNPE engine, when one is built
  Engine* active = nullptr;
};

}  // namespace LVNet
