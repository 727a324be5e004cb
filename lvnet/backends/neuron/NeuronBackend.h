#pragma once
// The engine of the Neuron backend types 5 and 11: it owns at most one Neuron session and
// forwards every operation to it. The session is chosen once at construction from the
// runtime's major version (the first interface for major 4 or type 11, else the second), and
// replaced by the DLA-muxer session when a file load finds a zip package on a runtime that has
// the muxer. Without a session the operations answer kErrorNoSession or a neutral value.

#include <cstdint>
#include <memory>

#include "lvnet/core/Engine.h"
#include "lvnet/core/Mat.h"

namespace LVNet {

class NeuronBackend : public Engine {
 public:
  static constexpr int kErrorNoSession = -150000;

  explicit NeuronBackend(const EngineConfig& config);
  ~NeuronBackend() override;

  int LoadFromFile(const char* path) override;
  int LoadGraphFromFile(const char* path, const char* name) override;
  int LoadFromBuffer(const void* data, size_t size) override;
  int Init() override;
  int InitDevice(int32_t width, int32_t height) override;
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
  int InferMat(const Mat& input, const float* mean, const float* scale) override;
  int32_t GetOutputCount() override;
  const char* GetOutputName(int index) override;
  Mat GetOutputMat(const char* name, float* offset, float* scale) override;
  Tensor GetOutputTensor(const char* name) override;
  int Wait() override;
  bool IsDeviceAvailable(int device) override;
  void GetVersion(char* buffer) override;  // at least 200 bytes
  int Forward(const void* data, int format, int rows, int cols, const float* mean,
              const float* scale) override;
  OutputBlob GetOutput(const char* name) override;       // deprecated
  int SetPerformance(int kind, int level) override;      // deprecated
  OutputBlob GetOutputAt(int index) override;            // deprecated
  int LegacyOperation57() override;                      // deprecated
  int LegacyOperation62() override;                      // deprecated
  int SetPerformanceMode(int32_t mode) override;
  int InferMatAsync(const Mat& input, const float* mean, const float* scale,
                    bool wait) override;
  bool IsQuantizedInput() override;
  int Execute() override;
  int BindInput(const char* name, int32_t memoryKind) override;
  int LoadAndInit(const char* path, bool wait) override;
  int LoadAndInit(const void* data, size_t size, bool wait) override;
  Shape4 GetOutputShape(int index) override;

  // The mode code a deprecated performance level stands for: kind 1 gives 1100 to 1104,
  // any other kind 1205 to 1209, by bands of 25 (a negative level in the first band).
  static int32_t ModeForLevel(int kind, int level);
  // Whether the first eight bytes of a file are those of a muxer package: the zip signature
  // followed by four zero bytes (missing bytes of a shorter file count as zero).
  static bool IsMuxerPackage(const uint8_t header[8]);

 private:
  // Replaces the session by the muxer session when the file is a muxer package and the
  // runtime has the muxer.
  void ChooseSessionFor(const char* path);

  std::unique_ptr<Engine> m_session;
};

using NeuronSelectorEngine = NeuronBackend;

}  // namespace LVNet
