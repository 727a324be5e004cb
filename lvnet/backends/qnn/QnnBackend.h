#pragma once
// The engine of backend type 6: it asks the QNN runtimes once, at construction, which
// generation of the QNN libraries is installed, builds the one session of that form and
// forwards every operation to it. The first generation (the second runtime reports -160012)
// gets the first form; core API 2.x before 2.14 the second, 2.14 and later the third. When no
// session could be made, every status-returning operation answers the runtime's status and
// the others a neutral value.

#include <cstdint>
#include <memory>
#include <string>

#include "lvnet/core/Engine.h"
#include "lvnet/core/Mat.h"

namespace LVNet {

class QnnSession1;
class QnnSession2;
class QnnSession3;

class QnnBackend : public Engine {
 public:
  // The form of the session the dispatcher holds.
  static constexpr int32_t kFormNone = 0;
  static constexpr int32_t kFormFirst = 1;
  static constexpr int32_t kFormLater = 2;  // the second or the third form

  explicit QnnBackend(const EngineConfig& config);
  // Releases and frees the first-form session first, then the second, then the third.
  ~QnnBackend() override;

  int LoadFromFile(const char* path) override;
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
  // The session's plain run: mean and scale are not passed on.
  int Forward(const void* data, int format, int rows, int cols, const float* mean,
              const float* scale) override;
  OutputBlob GetOutput(const char* name) override;
  int SetPerformanceMode(int32_t mode) override;
  int InferMatAsync(const Mat& input, const float* mean, const float* scale,
                    bool wait) override;
  bool IsQuantizedInput() override;
  int Execute() override;
  int BindInput(const char* name, int32_t memoryKind) override;
  int LoadAndInit(const char* path, bool wait) override;
  int LoadAndInit(const void* data, size_t size, bool wait) override;
  int ExecuteGraph(int batch) override;
  Shape4 GetOutputShape(int index) override;
  // Only the second and third forms release a model; otherwise the status.
  int Unload() override;

  int32_t status() const { return m_nStatus; }
  int32_t form() const { return m_nForm; }
  QnnSession1* session1() const { return m_pSession1.get(); }
  QnnSession2* session2() const { return m_pSession2.get(); }
  QnnSession3* session3() const { return m_pSession3.get(); }

 private:
  int32_t m_nStatus = 0;
  std::unique_ptr<QnnSession1> m_pSession1;
  std::unique_ptr<QnnSession2> m_pSession2;
  std::unique_ptr<QnnSession3> m_pSession3;
  int32_t m_nForm = kFormNone;
  // The first form names its outputs by value; the last name asked for lives here.
  std::string m_strOutputName;
};

using QnnSelectorEngine = QnnBackend;

}  // namespace LVNet
