#pragma once
// The Neuron session of the runtime's first interface: a compiled network (raw, or inside a
// packed model whose description block carries the output scales and zero points) loaded
// through NeuronRuntime_create and loadNetwork, every input and output in a device-shareable
// buffer (dma-buf heap "mtk_mm", then MediaTek ION, then the heap), the camera image adapted
// and written into input 0 or bound in place, runs synchronous or behind a fence, and outputs
// read back with their channel padding and quantisation undone. Every runtime call goes
// through NeuronRuntime's slots; a missing entry point is never called.

#include <cstdint>
#include <functional>
#include <map>
#include <thread>

#include "lv_vendor/Neuron.h"
#include "lvnet/backends/neuron/NeuronSessionCommon.h"
#include "lvnet/core/Engine.h"
#include "lvnet/core/Mat.h"

namespace LVNet {

class NeuronSession4 : public Engine {
 public:
  static constexpr int kErrorInitSize = -5;  // also a packed model in memory the runtime refused
  static constexpr int kErrorOpen = -1004;
  static constexpr int kErrorNoMemory = -1016;
  static constexpr int kErrorDevice = -150000;
  static constexpr int kErrorNotLoaded = -150001;
  static constexpr int kErrorCreate = -150002;
  static constexpr int kErrorLoad = -150003;
  static constexpr int kErrorQuery = -150004;
  static constexpr int kErrorSetInput = -150005;
  static constexpr int kErrorOutput = -150006;
  static constexpr int kErrorInference = -150007;

  // Packed model header: signature, format version, layout code, network size, reserved.
  static constexpr uint64_t kPackedMagic = kNeuronPackedMagic;
  static constexpr size_t kPackedHeaderSize = kNeuronPackedHeaderSize;
  static constexpr size_t kDescriptionSize = kNeuronDescriptionSize;
  static constexpr uint32_t kLayoutWithExtra = kNeuronLayoutWithExtra;
  static constexpr size_t kLayoutExtraSize = kNeuronLayoutExtraSize;
  static constexpr int kMaxTensors = 10;
  // A fence that has not signalled after this long fails the wait.
  static constexpr int kFenceTimeoutMs = 10000;

  explicit NeuronSession4(const EngineConfig& config);
  ~NeuronSession4() override;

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
  int Wait() override;
  bool IsDeviceAvailable(int device) override;
  void GetVersion(char* buffer) override;  // at least 200 bytes
  OutputBlob GetOutput(const char* name) override;
  int SetPerformanceMode(int32_t mode) override;
  int InferMatAsync(const Mat& input, const float* mean, const float* scale,
                    bool wait) override;
  bool IsQuantizedInput() override;
  int Execute() override;                                     // inputs from the second on
  int BindInput(const char* name, int32_t memoryKind) override;  // prepares one output
  int LoadAndInit(const char* path, bool wait) override;
  int LoadAndInit(const void* data, size_t size, bool wait) override;
  Shape4 GetOutputShape(int index) override;

  // The QoS record of a mode code (every byte not named zero).
  static NeuronQoSOptions QoSForMode(int32_t mode);
  // Where an output's batch lies in its padded dims (n, h, w, c) for a network of batch B:
  // the dims of its buffer.
  static void PlaceBatch(const uint32_t dims[4], int32_t modelBatch, int32_t placed[4]);
  // The four values GetOutputShape gives for an output's padded dims (n, h, w, c).
  static Shape4 ShapeOfDims(const uint32_t dims[4], int32_t modelBatch);
  // The index an input or output name stands for: null or empty 0, else its decimal value.
  static int32_t IndexOfName(const char* name);

 private:
  int LoadFile(const char* path, bool recordTime);
  int LoadBuffer(const uint8_t* data, size_t size, bool recordTime);
  int Initialise();
  // Counts inputs and outputs on from the current counts: 0 or kErrorQuery.
  int Count();
  void ApplyQoS(int32_t mode);
  // Input i's size query and its buffer (none for input 0 when `withBuffer0` is false).
  int PrepareInput(int32_t index, bool withBuffer0);
  int PrepareOutput(int32_t index, int32_t memoryKind);
  // A new runtime handle with the creation options; 0 or kErrorCreate.
  int Create(bool keepInputLayout, bool keepOutputLayout);
  static bool ProbeDeviceMemory();
  int BindBuffers();
  void JoinWorker();
  int LoadInBackground(std::function<int()> load);
  // Dequantised value of an output element.
  float OutputZero(int32_t index) const;
  float OutputScale(int32_t index) const;
  void ReleaseHandle();

  void* m_pRuntime = nullptr;
  std::map<int, Mat> m_inputs;
  std::map<int, Mat> m_outputs;
  std::map<int, int> m_boundInputFds;
  std::map<int, int> m_boundOutputFds;
  std::map<int, const void*> m_boundInputData;
  std::map<int, const void*> m_boundOutputData;
  std::map<int, Tensor> m_outputTensors;
  std::map<int, bool> m_outputIsFloat;
  NeuronFence4 m_fence4 = {-1, nullptr};
  NeuronFence m_fence = {0, -1, nullptr};
  bool m_bPacked = false;
  NeuronModelDescription m_description = {};
  int32_t m_nOutputCount = 0;
  int32_t m_nInputCount = 0;
  bool m_bFencePending = false;
  std::thread m_worker;
  int32_t m_nWorkerResult = 0;
  int32_t m_nMajor = 0;
  int32_t m_nInputPixelBytes = 0;
  bool m_bInputIsImage = false;  // input 0 holds the caller's image, bound in place
};

}  // namespace LVNet
