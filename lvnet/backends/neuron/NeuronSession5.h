#pragma once
// The Neuron session of the runtime's second interface: a compiled network (raw, or inside a
// packed model whose description block carries the output scales and zero points) created
// through NeuronRuntimeV2_create or createFromBuffer, one buffer per input and output in
// device-shareable memory (dma-buf heap "mtk_mm", then MediaTek ION, then the heap) described
// to the runtime by records of the layout its major version reads (40 bytes at 7, else 48),
// the camera image prepared as the version-4 session prepares it, runs synchronous or
// enqueued with a completion the runtime calls on a thread of its own, and outputs read back
// with their channel padding and quantisation undone. Every runtime call goes through
// NeuronRuntime's slots; a missing entry point is never called.

#include <condition_variable>
#include <cstdint>
#include <functional>
#include <map>
#include <mutex>
#include <thread>
#include <vector>

#include "lv_vendor/Neuron.h"
#include "lvnet/core/Engine.h"
#include "lvnet/core/Mat.h"

namespace LVNet {

class NeuronSession5 : public Engine {
 public:
  static constexpr int kErrorInitSize = -5;
  static constexpr int kErrorOpen = -1004;
  static constexpr int kErrorNoMemory = -1016;
  static constexpr int kErrorDevice = -150000;
  static constexpr int kErrorNotLoaded = -150001;
  static constexpr int kErrorCreatePacked = -150002;  // createFromBuffer refused a packed model
  static constexpr int kErrorCreate = -150003;        // a raw file or raw bytes refused
  static constexpr int kErrorQuery = -150004;
  static constexpr int kErrorSetInput = -150005;
  static constexpr int kErrorOutput = -150006;
  static constexpr int kErrorInference = -150007;

  // The creation calls' thread and backlog arguments.
  static constexpr size_t kCreateThreads = 1;
  static constexpr size_t kCreateBacklog = 2048;

  explicit NeuronSession5(const EngineConfig& config);
  ~NeuronSession5() override;

  int LoadFromFile(const char* path) override;
  int LoadFromBuffer(const void* data, size_t size) override;
  int InitDevice(int32_t width, int32_t height) override;
  int Infer(const void* data, int format, int rows, int cols) override;
  int InferNormalized(const void* data, int format, int rows, int cols, const float* mean,
                      const float* scale) override;
  int InferMat(const Mat& input, const float* mean, const float* scale) override;
  int32_t GetOutputCount() override;
  const char* GetOutputName(int index) override;
  // The raw output buffer; offset and scale get the negated zero point and the scale of a
  // packed model's output, else a quiet NaN.
  Mat GetOutputMat(const char* name, float* offset, float* scale) override;
  Tensor GetOutputTensor(const char* name) override;
  // Joins a background load, then blocks until the last enqueued run has completed.
  int Wait() override;
  bool IsDeviceAvailable(int device) override;
  void GetVersion(char* buffer) override;  // at least 200 bytes
  // mode 1 asks for speed (boost 100); a boost of 0 or more replaces the boost.
  int SetPerformance(int mode, int boost) override;
  int SetPerformanceMode(int32_t mode) override;
  // The run is enqueued when `wait` is false; Wait() then collects it.
  int InferMatAsync(const Mat& input, const float* mean, const float* scale,
                    bool wait) override;
  // False once input 0 is neither 8-bit nor 16-bit per channel, or after a float
  // normalisation.
  bool IsQuantizedInput() override;
  int Execute() override;                                        // inputs from the second on
  int BindInput(const char* name, int32_t memoryKind) override;  // prepares one output
  int LoadAndInit(const char* path, bool wait) override;
  int LoadAndInit(const void* data, size_t size, bool wait) override;
  Shape4 GetOutputShape(int index) override;

  // The QoS record of a mode code (every byte not named zero, -1 at 16).
  static NeuronQoSOptions QoSForMode(int32_t mode);
  // Whether the network's first bytes are those the runtime of `major` (5 or 6) expects:
  // the words 12 and 8, then its build tag. Other majors check nothing.
  static bool IsCompatible(int32_t major, const uint8_t* bytes, size_t size);

 private:
  // Completion of an enqueued run: the runtime writes the id, its completion function sets
  // the done flag; the flag is read and written only under the mutex.
  struct Job {
    uint64_t id = UINT64_MAX;
    bool done = true;
    std::condition_variable signal;
    std::mutex mutex;
  };
  static void JobDone(uint64_t jobId, void* context);

  int LoadFile(const char* path, bool recordTime);
  int LoadBuffer(const uint8_t* data, size_t size, bool recordTime);
  // Creates a handle from network bytes (warning first when they look incompatible): 0 or
  // `failure`.
  int CreateFromBuffer(const uint8_t* network, size_t size, int failure);
  void Adopt(void* handle);
  void WarnIfIncompatible(const uint8_t* bytes, size_t size) const;
  int Initialise();
  // The input and output numbers and input buffers (none for input 0 unless `withBuffer0`).
  int Discover(bool withBuffer0);
  int PrepareInput(size_t index, bool withBuffer);
  int PrepareOutput(int32_t index, int32_t memoryKind);
  // Kind 4, then 0 while the buffer stays empty (7 first at initialisation).
  int PrepareOutputWithFallback(int32_t index, bool fromMtkHeap);
  void ApplyQoS(const NeuronQoSOptions& qos);
  void SetRecords(bool output, size_t index, const Mat& buffer);
  void WaitForJob();
  void JoinWorker();
  int LoadInBackground(std::function<int()> load);
  float OutputZero(int32_t index) const;
  float OutputScale(int32_t index) const;
  void ReleaseHandle();

  void* m_pRuntime = nullptr;
  std::vector<Mat> m_inputs;
  std::vector<Mat> m_outputs;
  std::vector<NeuronIORecord> m_shortInputs;
  std::vector<NeuronIORecord> m_shortOutputs;
  std::vector<NeuronIORecordLong> m_longInputs;
  std::vector<NeuronIORecordLong> m_longOutputs;
  Job m_job;
  bool m_bPacked = false;
  NeuronModelDescription m_description = {};
  int32_t m_nOutputCount = 0;
  int32_t m_nInputPixelBytes = 0;
  bool m_bQuantizedInput = true;
  bool m_bDiscovered = false;    // the arrays match the current handle's network
  bool m_bInputIsImage = false;  // input 0 holds the caller's image, bound in place
  std::thread m_worker;
  int32_t m_nWorkerResult = 0;
  int32_t m_nMajor = 0;
  std::map<int, Tensor> m_outputTensors;
  std::map<int, bool> m_outputIsFloat;
};

}  // namespace LVNet
