#pragma once
// The NeuroPilot TFLite engine of backend type 4.

#include <functional>
#include <map>
#include <string>
#include <thread>

#include "lvnet/core/Engine.h"
#include "lvnet/core/Mat.h"

namespace LVNet {

// A new engine for the configuration, owned by the caller; CreateEngine calls it for type 4.
Engine* CreateTFLiteBackend(const EngineConfig& config);

// Runs one TFLite model on the NeuroPilot runtime, reached only through the shim.
class TFLiteBackend : public Engine {
 public:
  static constexpr int kErrorDevice = -140000;
  static constexpr int kErrorOptions = -140001;
  static constexpr int kErrorOptionSetter = -140002;
  static constexpr int kErrorInterpreter = -140003;
  static constexpr int kErrorInvoke = -140005;
  static constexpr int kErrorBadRank = -1008;
  static constexpr int kErrorInputCount = -1009;
  static constexpr int kErrorInputMemory = -1016;
  static constexpr int kErrorLoaderBusy = -1000;  // an asynchronous load not yet collected

  explicit TFLiteBackend(const EngineConfig& config);
  ~TFLiteBackend() override;

  int LoadFromFile(const char* path) override;
  int LoadFromBuffer(const void* data, size_t size) override;
  int Init() override;
  int InitDevice(int32_t optionA, int32_t optionB) override;
  int Infer(const void* data, int format, int rows, int cols) override;
  int InferNormalized(const void* data, int format, int rows, int cols, const float* mean,
                      const float* scale) override;
  int Forward(const void* data, int format, int rows, int cols, const float* mean,
              const float* scale) override;
  int InferMat(const Mat& input, const float* mean, const float* scale) override;
  int InferFloat(const float* data, int channels, int height, int width, const float* mean,
                 const float* scale) override;
  int InferTensor(const Tensor& input, const float* mean, const float* scale) override;
  int32_t GetOutputCount() override;
  const char* GetOutputName(int index) override;
  Mat GetOutputMat(const char* name, float* offset, float* scale) override;
  Tensor GetOutputTensor(const char* name) override;
  OutputBlob GetOutput(const char* name) override;
  Shape4 GetOutputShape(int index) override;
  int Wait() override;
  bool IsDeviceAvailable(int device) override;
  void GetVersion(char* buffer) override;
  int SetPerformanceMode(int32_t mode) override;
  int LoadAndInit(const char* path, bool wait) override;
  int LoadAndInit(const void* data, size_t size, bool wait) override;

 private:
  // The load, then the initialisation, here or on the loader thread.
  int LoadThenInit(const std::function<int()>& load, bool wait);
  int ConfigureOptions(bool fromFile);
  int Invoke();
  // The output index a name stands for, or -1.
  int OutputIndex(const char* name);
  // Rank and dimensions of an output; false when the rank is not 1 to 4.
  bool OutputShape(int index, int* rank, int* dims);
  void CollectLoader();
  Shape4 BatchFix(Shape4 shape) const;

  void* m_pInterpreter = nullptr;
  void* m_pOptions = nullptr;
  struct OutputBuffer {
    float* data = nullptr;
    size_t bytes = 0;
  };
  std::map<std::string, OutputBuffer> m_outputBuffers;
  std::map<std::string, Tensor> m_outputTensors;
  bool m_bChannelMajor = false;
  int m_nStatus = 0;
  std::thread m_loaderThread;
  int m_nLoaderStatus = 0;
};

// The same engine under its other name.
using TfliteEngine = TFLiteBackend;

}  // namespace LVNet
