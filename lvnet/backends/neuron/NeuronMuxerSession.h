#pragma once
// The Neuron session over the runtime's DLA muxer: one zip package of several compiled
// networks, opened by path, of which one is selected (the first, or the one of the given
// name). Inputs and outputs are found by probing indexes until the runtime answers "no such
// index", their images live in device-shareable memory (dma-buf heap "mtk_mm", then MediaTek
// ION, then the heap), the camera image is adapted and copied into input 0 (or bound in
// place from a device buffer of the network's batch), and runs are synchronous or behind a
// fence. Outputs come back as the raw images or as channel-major float tensors of their
// bytes. Every runtime call goes through NeuronRuntime's slots; a missing entry point is
// never called.

#include <cstdint>
#include <map>
#include <vector>

#include "lv_vendor/Neuron.h"
#include "lvnet/core/Engine.h"
#include "lvnet/core/Mat.h"

namespace LVNet {

class NeuronMuxerSession : public Engine {
 public:
  static constexpr int kErrorInitSize = -5;
  static constexpr int kErrorDevice = -150000;
  static constexpr int kErrorNotLoaded = -150001;
  static constexpr int kErrorOpen = -150003;
  static constexpr int kErrorQuery = -150004;
  static constexpr int kErrorSetInput = -150005;
  static constexpr int kErrorOutput = -150006;
  static constexpr int kErrorInference = -150007;
  static constexpr int kErrorCountOutputs = -150008;

  static constexpr int kMaxTensors = 10;
  // A fence that has not signalled after this long fails the wait.
  static constexpr int kFenceTimeoutMs = 10000;

  explicit NeuronMuxerSession(const EngineConfig& config);
  ~NeuronMuxerSession() override;

  // The package's first network.
  int LoadFromFile(const char* path) override;
  // The network of that name; null or empty selects the first.
  int LoadGraphFromFile(const char* path, const char* name) override;
  int InitDevice(int32_t width, int32_t height) override;
  int Infer(const void* data, int format, int rows, int cols) override;
  int InferNormalized(const void* data, int format, int rows, int cols, const float* mean,
                      const float* scale) override;
  int InferMat(const Mat& input, const float* mean, const float* scale) override;
  int InferMatAsync(const Mat& input, const float* mean, const float* scale,
                    bool wait) override;
  int Wait() override;
  int32_t GetOutputCount() override;
  const char* GetOutputName(int index) override;
  // The output image itself; this form has no quantisation parameters, so both out-values
  // get a quiet NaN.
  Mat GetOutputMat(const char* name, float* offset, float* scale) override;
  // The output's bytes as floats, channel-major, without dequantisation.
  Tensor GetOutputTensor(const char* name) override;
  // (Re)creates the image of an output in a memory kind.
  int BindInput(const char* name, int32_t memoryKind) override;
  bool IsDeviceAvailable(int device) override;
  void GetVersion(char* buffer) override;  // at least 200 bytes
  int SetPerformanceMode(int32_t mode) override;
  bool IsQuantizedInput() override;

  // The index an output name stands for: null or empty 0, else its decimal value.
  static int32_t IndexOfName(const char* name);

 private:
  // Reads the selected network's name into `name`; false when the runtime refuses.
  bool ReadName(std::vector<char>& name);
  // The count of inputs or outputs by probing indexes 0 to 9: 0, or `failure`.
  int CountTensors(bool output, int32_t* count, int failure);
  int PrepareInput(size_t index);
  // Input 0 of the session's own, when it holds none yet.
  void EnsureInputImage();
  // Copies the adapted image into input 0; false when it does not fit.
  bool CopyInput(const Mat& image);

  void* m_pMuxer = nullptr;
  std::vector<Mat> m_inputs;
  std::vector<Mat> m_outputs;
  std::vector<int32_t> m_inputFds;
  std::vector<int32_t> m_outputFds;
  int32_t m_nRegisteredFd = -1;
  const void* m_pRegisteredData = nullptr;
  int32_t m_nInputPixelBytes = 0;
  NeuronMuxerFence m_fence = {0, -1, nullptr, 0};
  int32_t m_nOutputCount = 0;
  bool m_bFencePending = false;
  bool m_bInputIsImage = false;  // input 0 is the caller's device image, bound in place
  std::map<int32_t, Tensor> m_outputTensors;
};

}  // namespace LVNet
