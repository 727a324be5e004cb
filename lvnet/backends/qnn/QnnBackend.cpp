#include "lvnet/backends/qnn/QnnBackend.h"

#include <cstring>

#include "lvnet/backends/qnn/QnnRuntime1.h"
#include "lvnet/backends/qnn/QnnRuntime2.h"
#include "lvnet/backends/qnn/QnnSession1.h"
#include "lvnet/backends/qnn/QnnSession2.h"
#include "lvnet/backends/qnn/QnnSession3.h"

namespace LVNet {

namespace {

// The second runtime's answer when the installed libraries are of the first generation.
constexpr int32_t kFirstGenerationLayout = -160012;
// The first core API minor version the third form drives.
constexpr int32_t kThirdFormMinor = 14;

// A flag passes on as the lowest bit of the byte that holds it.
bool LowestBit(bool flag) {
  unsigned char raw = 0;
  std::memcpy(&raw, &flag, 1);
  return (raw & 1u) != 0;
}

}  // namespace

// Each forwarding operation calls the first session that exists, in form order.
#define LV_QNN_FORWARD(call, neutral)              \
  do {                                             \
    if (m_pSession1) return m_pSession1->call;     \
    if (m_pSession2) return m_pSession2->call;     \
    if (m_pSession3) return m_pSession3->call;     \
    return neutral;                                \
  } while (0)

QnnBackend::QnnBackend(const EngineConfig& config) : Engine(config) {
  const uint32_t deviceKind = static_cast<uint32_t>(config.device);
  QnnRuntime2& runtime2 = QnnRuntime2::instance(deviceKind);
  const int32_t status2 = runtime2.status();
  const int32_t minor = runtime2.apiMinor();
  if (status2 == kFirstGenerationLayout) {
    m_nStatus = QnnRuntime1::instance(deviceKind).status();
    if (m_nStatus != kStatusOk) return;
    m_pSession1.reset(new QnnSession1(config, shared));
    m_nForm = kFormFirst;
    return;
  }
  m_nStatus = status2;
  if (m_nStatus != kStatusOk) return;
  if (minor < kThirdFormMinor) {
    m_pSession2.reset(new QnnSession2(config, shared));
  } else {
    m_pSession3.reset(new QnnSession3(config, shared));
  }
  m_nForm = kFormLater;
}

QnnBackend::~QnnBackend() {
  if (m_pSession1) {
    m_pSession1->Release();
    m_pSession1.reset();
  }
  m_pSession2.reset();
  m_pSession3.reset();
}

int QnnBackend::LoadFromFile(const char* path) { LV_QNN_FORWARD(LoadModel(path), m_nStatus); }

int QnnBackend::LoadFromBuffer(const void* data, size_t size) {
  LV_QNN_FORWARD(LoadModelFromMemory(data, size), m_nStatus);
}

int QnnBackend::Init() { LV_QNN_FORWARD(Init(), m_nStatus); }

int QnnBackend::InitDevice(int32_t width, int32_t height) {
  LV_QNN_FORWARD(InitWithSize(width, height), m_nStatus);
}

int QnnBackend::Infer(const void* data, int format, int rows, int cols) {
  if (m_pSession1) return m_pSession1->RunImage(const_cast<void*>(data), format, rows, cols);
  if (m_pSession2) return m_pSession2->RunImage(data, format, rows, cols);
  if (m_pSession3) return m_pSession3->RunImage(data, format, rows, cols);
  return m_nStatus;
}

float QnnBackend::GetLoadTime() { LV_QNN_FORWARD(GetLoadTime(), 0.0f); }
float QnnBackend::GetInitTime() { LV_QNN_FORWARD(GetInitTime(), 0.0f); }
float QnnBackend::GetFirstPreprocessTime() { LV_QNN_FORWARD(GetFirstPreprocessTime(), 0.0f); }
float QnnBackend::GetFirstInferTime() { LV_QNN_FORWARD(GetFirstInferenceTime(), 0.0f); }
float QnnBackend::GetFirstOutputTime() { LV_QNN_FORWARD(GetFirstOutputTime(), 0.0f); }
float QnnBackend::GetTotalPreprocessTime() { LV_QNN_FORWARD(GetTotalPreprocessTime(), 0.0f); }
float QnnBackend::GetTotalInferTime() { LV_QNN_FORWARD(GetTotalInferenceTime(), 0.0f); }
float QnnBackend::GetTotalOutputTime() { LV_QNN_FORWARD(GetTotalOutputTime(), 0.0f); }

int32_t QnnBackend::GetInputBatch() { LV_QNN_FORWARD(GetInputBatch(), 0); }
int32_t QnnBackend::GetInputChannels() { LV_QNN_FORWARD(GetInputChannels(), 0); }
int32_t QnnBackend::GetInputHeight() { LV_QNN_FORWARD(GetInputHeight(), 0); }
int32_t QnnBackend::GetInputWidth() { LV_QNN_FORWARD(GetInputWidth(), 0); }

int QnnBackend::InferNormalized(const void* data, int format, int rows, int cols,
                                const float* mean, const float* scale) {
  if (m_pSession1) {
    return m_pSession1->RunImageNormalized(const_cast<void*>(data), format, rows, cols, mean,
                                           scale);
  }
  if (m_pSession2) return m_pSession2->RunImageNormalized(data, format, rows, cols, mean, scale);
  if (m_pSession3) return m_pSession3->RunImageNormalized(data, format, rows, cols, mean, scale);
  return m_nStatus;
}

int QnnBackend::InferMat(const Mat& input, const float* mean, const float* scale) {
  LV_QNN_FORWARD(RunMat(input, mean, scale), m_nStatus);
}

int32_t QnnBackend::GetOutputCount() { LV_QNN_FORWARD(GetOutputCount(), m_nStatus); }

const char* QnnBackend::GetOutputName(int index) {
  if (m_pSession1) {
    m_strOutputName = m_pSession1->GetOutputName(index);
    return m_strOutputName.c_str();
  }
  if (m_pSession2) return m_pSession2->GetOutputName(index);
  if (m_pSession3) return m_pSession3->GetOutputName(index);
  return "";
}

Mat QnnBackend::GetOutputMat(const char* name, float* offset, float* scale) {
  LV_QNN_FORWARD(GetOutputMat(name, offset, scale), Mat());
}

Tensor QnnBackend::GetOutputTensor(const char* name) {
  LV_QNN_FORWARD(GetOutputTensor(name), Tensor(MEM_CPU));
}

int QnnBackend::Wait() { LV_QNN_FORWARD(Wait(), m_nStatus); }

bool QnnBackend::IsDeviceAvailable(int device) {
  const uint32_t kind = static_cast<uint32_t>(device);
  if (m_pSession1) return m_pSession1->SupportsDevice(kind);
  if (m_pSession2) return m_pSession2->SupportsDevice(device);
  if (m_pSession3) return m_pSession3->SupportsDevice(kind);
  return false;
}

void QnnBackend::GetVersion(char* buffer) {
  if (m_pSession1) return m_pSession1->GetVersionText(buffer);
  if (m_pSession2) return m_pSession2->GetVersionText(buffer);
  if (m_pSession3) return m_pSession3->GetVersionText(buffer);
  if (buffer != nullptr) buffer[0] = '\0';
}

int QnnBackend::Forward(const void* data, int format, int rows, int cols, const float*,
                        const float*) {
  return Infer(data, format, rows, cols);
}

OutputBlob QnnBackend::GetOutput(const char* name) {
  LV_QNN_FORWARD(GetOutputDesc(name), OutputBlob());
}

int QnnBackend::SetPerformanceMode(int32_t mode) {
  if (m_pSession1) return m_pSession1->SetPerformanceMode(mode);
  if (m_pSession2) return m_pSession2->SetPerformanceMode(mode);
  if (m_pSession3) return m_pSession3->SetPerformanceMode(static_cast<uint32_t>(mode));
  return m_nStatus;
}

int QnnBackend::InferMatAsync(const Mat& input, const float* mean, const float* scale,
                              bool wait) {
  LV_QNN_FORWARD(Infer(input, mean, scale, LowestBit(wait)), m_nStatus);
}

bool QnnBackend::IsQuantizedInput() { LV_QNN_FORWARD(IsQuantizedInput() != 0, false); }

int QnnBackend::Execute() { LV_QNN_FORWARD(BindInputs(), m_nStatus); }

int QnnBackend::BindInput(const char* name, int32_t memoryKind) {
  LV_QNN_FORWARD(BindOutput(name, memoryKind), m_nStatus);
}

int QnnBackend::LoadAndInit(const char* path, bool wait) {
  LV_QNN_FORWARD(LoadAndInit(path, LowestBit(wait)), m_nStatus);
}

int QnnBackend::LoadAndInit(const void* data, size_t size, bool wait) {
  LV_QNN_FORWARD(LoadAndInitFromMemory(data, size, LowestBit(wait)),
                 m_nStatus);
}

int QnnBackend::ExecuteGraph(int batch) { LV_QNN_FORWARD(SetBatch(batch), m_nStatus); }

Shape4 QnnBackend::GetOutputShape(int index) { LV_QNN_FORWARD(GetOutputDims(index), Shape4()); }

int QnnBackend::Unload() {
  if (m_pSession1) return m_nStatus;
  if (m_pSession2) return m_pSession2->ReleaseModel();
  if (m_pSession3) return m_pSession3->ReleaseModel();
  return m_nStatus;
}

#undef LV_QNN_FORWARD

}  // namespace LVNet
