#pragma once
// The SNPE engine over the wrapper library "liblvwrapper.so": every call goes to the
// library's instance; loads and runs may go to a loader and a run thread, joined by Wait.

#include <map>
#include <set>
#include <string>
#include <thread>

#include "lvnet/core/Engine.h"
#include "lvnet/core/Mat.h"

namespace LVNet {

constexpr int kErrorWrapperNoHandle = -120001;
constexpr int kErrorWrapperRefused = -120002;  // not enabled, or the library refused
constexpr int kErrorWrapperInitFailed = -120003;
constexpr int kErrorWrapperRunFailed = -120004;
constexpr int kErrorSelectorNoEngine = -120005;
constexpr int kErrorWrapperBackgroundRun = -160011;

// Wrapper runtime for an engine device (0 CPU 1, 4 GPU 2, 5 DSP 3), 0 for any other device.
int SnpeRuntimeForDevice(int32_t device);
// Wrapper profile (0-8) for a performance mode code.
int SnpeProfileForMode(int32_t mode);

class SnpeWrapperEngine : public Engine {
 public:
  explicit SnpeWrapperEngine(const EngineConfig& config);
  ~SnpeWrapperEngine() override;

  int LoadFromFile(const char* path) override;
  int LoadFromBuffer(const void* data, size_t size) override;
  int Init() override;
  int InitDevice(int32_t optionA, int32_t optionB) override;
  int Infer(const void* data, int format, int rows, int cols) override;
  int InferNormalized(const void* data, int format, int rows, int cols, const float* mean,
                      const float* scale) override;
  int Forward(const void* data, int format, int rows, int cols, const float* mean,
              const float* scale) override;
  int InferFloat(const float* data, int channels, int height, int width, const float* mean,
                 const float* scale) override;
  int InferMat(const Mat& input, const float* mean, const float* scale) override;
  int InferTensor(const Tensor& input, const float* mean, const float* scale) override;
  int InferMatAsync(const Mat& input, const float* mean, const float* scale, bool wait) override;
  int Wait() override;
  int32_t GetOutputCount() override;
  const char* GetOutputName(int index) override;
  OutputBlob GetOutput(const char* name) override;
  Tensor GetOutputTensor(const char* name) override;
  Mat GetOutputMat(const char* name, float* offset, float* scale) override;
  bool IsDeviceAvailable(int device) override;
  void GetVersion(char* buffer) override;
  bool IsQuantizedInput() override;
  int LoadAndInit(const char* path, bool wait) override;
  int LoadAndInit(const void* data, size_t size, bool wait) override;

  void* handle = nullptr;

 private:
  struct OutputBuffer {
    float* data = nullptr;
    size_t count = 0;  // floats allocated
  };

  // -120000, -120001 or -120002 when a call cannot reach the library instance, else 0.
  int CheckReady() const;
  // Joins a background load; its status.
  int JoinLoader();
  const char* ResolveName(const char* name);
  int RunLoad(const char* path, const void* data, size_t size);

  std::map<std::string, OutputBuffer> outputBuffers;
  std::set<std::string> outputNames;
  std::thread runThread;
  int runStatus = 0;
  Mat keptInput;
  std::thread loaderThread;
  int loaderStatus = 0;
  bool enabled = true;
  bool m_bBound = false;  // this engine holds a reference on the library
  std::string m_strLoadPath;  // the path a background load reads
};

}  // namespace LVNet
