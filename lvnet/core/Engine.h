#pragma once
// The one interface through which callers run a network on a vendor runtime, the record
// that configures it, and the factory and model probes that pick the engine.

#include <atomic>
#include <cstddef>
#include <cstdint>
#include <string>

namespace LVNet {

class Mat;
class Tensor;

// Status codes shared by every engine.
constexpr int kStatusOk = 0;
constexpr int kErrorUnsupportedApi = -1000;   // the engine class does not implement the call
constexpr int kErrorNullEngine = -1001;       // engine of an unsupported backend type
constexpr int kErrorBadDevice = -1003;        // device the backend cannot map
constexpr int kErrorBadInitOptions = -1005;   // both InitDevice options non-zero
constexpr int kErrorModeRefused = -1009;      // performance mode not settable on this engine
constexpr int kErrorMatOperation = -500000;   // a Mat operation failed

// Backend type of the factory's null engine.
constexpr int kNullBackendType = 1000;

// Kinds the model probes give; 1000 means the bytes were not recognised.
using ModelKind = int32_t;
constexpr ModelKind kModelKindUnknown = 1000;

struct EngineConfig {
  int32_t backendType = 0;     // 2 SNPE, 4 NeuroPilot TFLite, 5 and 11 Neuron, 6 QNN
  int32_t device = 0;          // 0 CPU, 4 GPU, 5 accelerator
  const char* cacheDir = nullptr;  // caller-owned; may be null
  int32_t performanceMode = 0;
  uint64_t sharedMemorySize = 0;
  void* sharedMemory = nullptr;
};

// Dims and a float pointer owned by the engine; all zero means there is no output.
struct OutputBlob {
  int32_t n = 0;
  int32_t c = 0;
  int32_t h = 0;
  int32_t w = 0;
  float* data = nullptr;
  uint64_t reserved = 0;  // always 0
};

struct Shape4 {
  int32_t n = 0;
  int32_t c = 0;
  int32_t h = 0;
  int32_t w = 0;
};

// Owned by an engine's base; holds a reference on the process-wide inference context.
class EngineShared {
 public:
  EngineShared();  // empty record ("" / 0 / null), still holding a context reference
  explicit EngineShared(const EngineConfig& config);
  ~EngineShared();
  EngineShared(const EngineShared&) = delete;
  EngineShared& operator=(const EngineShared&) = delete;

  int32_t AddRef() { return m_nRefCount.fetch_add(1) + 1; }
  int32_t Release() { return m_nRefCount.fetch_sub(1) - 1; }
  // Both the size and the memory of a shared block given: the backend puts its output
  // tensors there.
  bool HasSharedMemory() const { return sharedMemorySize != 0 && sharedMemory != nullptr; }

  std::string cacheDir;
  uint64_t sharedMemorySize = 0;
  void* sharedMemory = nullptr;

 private:
  std::atomic<int32_t> m_nRefCount{1};
};

class EngineBase {
 public:
  EngineBase();
  explicit EngineBase(const EngineConfig& config);
  virtual ~EngineBase();
  EngineBase(const EngineBase&) = delete;
  EngineBase& operator=(const EngineBase&) = delete;

  EngineShared* shared = nullptr;
};

using BackendConfig = EngineConfig;

// Every operation a class does not override logs "Unsupported API %d" with its number and
// fails. The order of the virtual operations is fixed; new ones go at the end only.
class Engine : public EngineBase {
 public:
  explicit Engine(const EngineConfig& config);
  ~Engine() override;

  virtual int LoadFromFile(const char* path);                           // API 17
  virtual int LoadFromBuffer(const void* data, size_t size);            // API 27
  virtual int Init();                                                   // API 42
  virtual int InitDevice(int32_t optionA, int32_t optionB);             // API 47
  virtual int Infer(const void* data, int format, int rows, int cols);  // API 67
  virtual float GetLoadTime();
  virtual float GetInitTime();
  virtual float GetFirstPreprocessTime();
  virtual float GetFirstInferTime();
  virtual float GetFirstOutputTime();
  virtual float GetTotalPreprocessTime();
  virtual float GetTotalInferTime();
  virtual float GetTotalOutputTime();
  virtual int32_t GetInputBatch();
  virtual int32_t GetInputChannels();
  virtual int32_t GetInputHeight();
  virtual int32_t GetInputWidth();
  virtual int InferNormalized(const void* data, int format, int rows, int cols,
                              const float* mean, const float* scale);  // API 77
  virtual int InferFloat(const float* data, int channels, int height, int width,
                         const float* mean, const float* scale);  // API 82
  virtual int InferMat(const Mat& input, const float* mean, const float* scale);        // API 87
  virtual int InferTensor(const Tensor& input, const float* mean, const float* scale);  // API 172
  virtual int32_t GetOutputCount();                                                     // API 132
  virtual const char* GetOutputName(int index);                                         // API 137
  virtual Mat GetOutputMat(const char* name, float* offset, float* scale);              // API 127
  virtual Tensor GetOutputTensor(const char* name);                                     // API 122
  virtual int Wait();                                                                   // API 97
  virtual bool IsDeviceAvailable(int device);                                           // API 167
  virtual void GetVersion(char* buffer);  // at least 200 bytes
  virtual int32_t GetBackendType();
  virtual int32_t GetDevice();
  virtual int32_t GetPerformanceMode();
  virtual const char* GetCacheDir();
  virtual bool IsBackendType(int32_t type);
  virtual bool IsDevice(int32_t device);
  virtual bool IsPerformanceMode(int32_t mode);
  virtual int Forward(const void* data, int format, int rows, int cols, const float* mean,
                      const float* scale);                                        // API 72
  virtual OutputBlob GetOutput(const char* name);                                 // API 117
  virtual int SetPerformance(int kind, int level);                                // API 102
  virtual OutputBlob GetOutputAt(int index);                                      // API 112
  virtual int LegacyOperation57();                                                // API 57
  virtual int LegacyOperation62();                                                // API 62
  virtual int SetPerformanceMode(int32_t mode);                                   // API 107
  virtual int InferMatAsync(const Mat& input, const float* mean, const float* scale,
                            bool wait);                                           // API 92
  virtual bool IsQuantizedInput();
  virtual int Execute();                                                          // API 199
  virtual int BindInput(const char* name, int32_t option);                        // API 209
  virtual int LoadAndInit(const char* path, bool wait);                           // API 32
  virtual int LoadAndInit(const void* data, size_t size, bool wait);              // API 37
  virtual int LoadGraphFromFile(const char* path, const char* second);            // API 22
  virtual int ExecuteGraph(int graphIndex);                                       // API 204
  virtual Shape4 GetOutputShape(int index);
  virtual int32_t Reserved();
  virtual int Unload();                                                           // API 52

  // The same operations under the names the vendor backends use.
  int LoadModel(const char* path) { return LoadFromFile(path); }
  int LoadModelFromMemory(const void* data, size_t size) { return LoadFromBuffer(data, size); }
  int InitWithSize(int32_t width, int32_t height) { return InitDevice(width, height); }
  int RunImage(const void* data, int format, int rows, int cols) {
    return Infer(data, format, rows, cols);
  }
  float GetFirstInferenceTime() { return GetFirstInferTime(); }
  float GetTotalInferenceTime() { return GetTotalInferTime(); }
  int RunImageNormalized(const void* data, int format, int rows, int cols, const float* mean,
                         const float* scale) {
    return InferNormalized(data, format, rows, cols, mean, scale);
  }
  int RunFloat(const float* data, int channels, int height, int width, const float* mean,
               const float* scale) {
    return InferFloat(data, channels, height, width, mean, scale);
  }
  int RunMat(const Mat& input, const float* mean, const float* scale) {
    return InferMat(input, mean, scale);
  }
  int RunTensor(const Tensor& input, const float* mean, const float* scale) {
    return InferTensor(input, mean, scale);
  }
  bool SupportsDevice(int device) { return IsDeviceAvailable(device); }
  void GetVersionText(char* buffer) { GetVersion(buffer); }
  int32_t GetBackendKind() { return GetBackendType(); }
  int32_t GetDeviceKind() { return GetDevice(); }
  int32_t GetModeCode() { return GetPerformanceMode(); }
  bool IsBackendKind(int32_t kind) { return IsBackendType(kind); }
  bool IsDeviceKind(int32_t kind) { return IsDevice(kind); }
  bool IsModeCode(int32_t mode) { return IsPerformanceMode(mode); }
  int RunPixels(const void* data, int format, int rows, int cols, const float* mean,
                const float* scale) {
    return Forward(data, format, rows, cols, mean, scale);
  }
  OutputBlob GetOutputDesc(const char* name) { return GetOutput(name); }
  int SetPerformanceLevel(int kind, int level) { return SetPerformance(kind, level); }
  OutputBlob GetOutputInfo(int index) { return GetOutputAt(index); }
  int LegacyOperationA() { return LegacyOperation57(); }
  int LegacyOperationB() { return LegacyOperation62(); }
  int BindInputs() { return Execute(); }
  int BindOutput(const char* name, int32_t memoryKind) { return BindInput(name, memoryKind); }
  int LoadAndInitFromMemory(const void* data, size_t size, bool wait) {
    return LoadAndInit(data, size, wait);
  }
  int LoadNamedModel(const char* path, const char* network) {
    return LoadGraphFromFile(path, network);
  }
  int SetBatch(int batch) { return ExecuteGraph(batch); }
  Shape4 GetOutputDims(int index) { return GetOutputShape(index); }
  int32_t ReservedOperation() { return Reserved(); }
  int ReleaseModel() { return Unload(); }

  int32_t inputBatch = 1;
  int32_t inputChannels = 0;
  int32_t inputHeight = 0;
  int32_t inputWidth = 0;
  EngineConfig config;
  int64_t preprocessCount = 0;
  int64_t inferCount = 0;
  int64_t outputCount = 0;
  float loadTime = 0.0f;
  float initTime = 0.0f;
  float firstPreprocessTime = 0.0f;
  float firstInferTime = 0.0f;
  float firstOutputTime = 0.0f;
  float totalPreprocessTime = 0.0f;
  float totalInferTime = 0.0f;
  float totalOutputTime = 0.0f;

 protected:
  struct NullTag {};
  explicit Engine(NullTag);  // the null engine: empty shared record, backend type 1000

  // Timing rules of every backend (times in milliseconds).
  void RecordLoadTime(float ms) { if (loadTime <= 0.0f) loadTime = ms; }
  void RecordInitTime(float ms) { if (initTime <= 0.0f) initTime = ms; }
  void RecordPreprocessTime(float ms);
  void RecordInferTime(float ms);
  void RecordOutputTime(float ms);
};

using Backend = Engine;

// Wall-clock stopwatch in microseconds, read in milliseconds.
class Stopwatch {
 public:
  Stopwatch() { Restart(); }
  void Restart();
  float ElapsedMs() const;

 private:
  int64_t m_nStartUs = 0;
};

// The engine of any backend type the factory does not build: load, init and run give -1001.
class NullEngine : public Engine {
 public:
  NullEngine();
  int LoadFromFile(const char* path) override;
  int LoadFromBuffer(const void* data, size_t size) override;
  int Init() override;
  int InitDevice(int32_t optionA, int32_t optionB) override;
  int Infer(const void* data, int format, int rows, int cols) override;
  int Forward(const void* data, int format, int rows, int cols, const float* mean,
              const float* scale) override;
  bool IsDeviceAvailable(int device) override;
  int32_t GetBackendType() override;
};

// A new engine owned by the caller, picked by config.backendType.
Engine* CreateEngine(const EngineConfig& config);

// The model kind a model's first bytes fit (1000 when none).
ModelKind ProbeModelData(const void* data, size_t size);
ModelKind ProbeModelFile(const char* path);

}  // namespace LVNet
