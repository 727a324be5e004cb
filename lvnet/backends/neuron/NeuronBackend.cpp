#include "lvnet/backends/neuron/NeuronBackend.h"

#include <cstdio>
#include <cstring>

#include "lvnet/backends/neuron/NeuronMuxerSession.h"
#include "lvnet/backends/neuron/NeuronRuntime.h"
#include "lvnet/backends/neuron/NeuronSession4.h"
#include "lvnet/backends/neuron/NeuronSession5.h"
#include "lvnet/core/LVNetLog.h"

namespace LVNet {

namespace {

const char kDeprecated[] = "This API has been deprecated!";

}  // namespace

NeuronBackend::NeuronBackend(const EngineConfig& config) : Engine(config) {
  NeuronRuntime& runtime = NeuronRuntime::instance();
  if (!runtime.isLoaded()) return;
  const int32_t major = runtime.majorVersion();
  if (major == 4 || config.backendType == 11) {
    m_session.reset(new NeuronSession4(config));
  } else if (major >= 5) {
    m_session.reset(new NeuronSession5(config));
  }
}

NeuronBackend::~NeuronBackend() = default;

bool NeuronBackend::IsMuxerPackage(const uint8_t header[8]) {
  static const uint8_t kMuxerHeader[8] = {0x50, 0x4B, 0x03, 0x04, 0, 0, 0, 0};
  return std::memcmp(header, kMuxerHeader, sizeof(kMuxerHeader)) == 0;
}

void NeuronBackend::ChooseSessionFor(const char* path) {
  const int32_t major = NeuronRuntime::instance().majorVersion();
  uint8_t header[8] = {};
  FILE* file = path != nullptr ? std::fopen(path, "rb") : nullptr;
  if (file == nullptr) return;
  const size_t got = std::fread(header, 1, sizeof(header), file);
  std::fclose(file);
  (void)got;  // a shorter file compares with its missing bytes as zero
  if (major >= 6 && IsMuxerPackage(header)) {
    m_session.reset();
    m_session.reset(new NeuronMuxerSession(config));
  }
}

int NeuronBackend::LoadFromFile(const char* path) {
  if (!m_session) return kErrorNoSession;
  ChooseSessionFor(path);
  return m_session->LoadFromFile(path);
}

int NeuronBackend::LoadGraphFromFile(const char* path, const char* name) {
  if (!m_session) return kErrorNoSession;
  ChooseSessionFor(path);
  return m_session->LoadGraphFromFile(path, name);
}

int NeuronBackend::LoadFromBuffer(const void* data, size_t size) {
  return m_session ? m_session->LoadFromBuffer(data, size) : kErrorNoSession;
}

int NeuronBackend::Init() { return m_session ? m_session->InitDevice(0, 0) : kErrorNoSession; }

int NeuronBackend::InitDevice(int32_t width, int32_t height) {
  return m_session ? m_session->InitDevice(width, height) : kErrorNoSession;
}

int NeuronBackend::Infer(const void* data, int format, int rows, int cols) {
  return m_session ? m_session->Infer(data, format, rows, cols) : kErrorNoSession;
}

float NeuronBackend::GetLoadTime() { return m_session ? m_session->GetLoadTime() : 0.0f; }
float NeuronBackend::GetInitTime() { return m_session ? m_session->GetInitTime() : 0.0f; }
float NeuronBackend::GetFirstPreprocessTime() {
  return m_session ? m_session->GetFirstPreprocessTime() : 0.0f;
}
float NeuronBackend::GetFirstInferTime() {
  return m_session ? m_session->GetFirstInferTime() : 0.0f;
}
float NeuronBackend::GetFirstOutputTime() {
  return m_session ? m_session->GetFirstOutputTime() : 0.0f;
}
float NeuronBackend::GetTotalPreprocessTime() {
  return m_session ? m_session->GetTotalPreprocessTime() : 0.0f;
}
float NeuronBackend::GetTotalInferTime() {
  return m_session ? m_session->GetTotalInferTime() : 0.0f;
}
float NeuronBackend::GetTotalOutputTime() {
  return m_session ? m_session->GetTotalOutputTime() : 0.0f;
}

int32_t NeuronBackend::GetInputBatch() { return m_session ? m_session->GetInputBatch() : 0; }
int32_t NeuronBackend::GetInputChannels() {
  return m_session ? m_session->GetInputChannels() : 0;
}
int32_t NeuronBackend::GetInputHeight() { return m_session ? m_session->GetInputHeight() : 0; }
int32_t NeuronBackend::GetInputWidth() { return m_session ? m_session->GetInputWidth() : 0; }

int NeuronBackend::InferNormalized(const void* data, int format, int rows, int cols,
                                   const float* mean, const float* scale) {
  return m_session ? m_session->InferNormalized(data, format, rows, cols, mean, scale)
                   : kErrorNoSession;
}

int NeuronBackend::InferMat(const Mat& input, const float* mean, const float* scale) {
  return m_session ? m_session->InferMatAsync(input, mean, scale, true) : kErrorNoSession;
}

int32_t NeuronBackend::GetOutputCount() { return m_session ? m_session->GetOutputCount() : 0; }

const char* NeuronBackend::GetOutputName(int index) {
  return m_session ? m_session->GetOutputName(index) : "";
}

Mat NeuronBackend::GetOutputMat(const char* name, float* offset, float* scale) {
  return m_session ? m_session->GetOutputMat(name, offset, scale) : Mat();
}

Tensor NeuronBackend::GetOutputTensor(const char* name) {
  return m_session ? m_session->GetOutputTensor(name) : Tensor();
}

int NeuronBackend::Wait() { return m_session ? m_session->Wait() : kErrorNoSession; }

bool NeuronBackend::IsDeviceAvailable(int device) {
  return m_session ? m_session->IsDeviceAvailable(device) : false;
}

void NeuronBackend::GetVersion(char* buffer) {
  if (m_session) {
    m_session->GetVersion(buffer);
  } else if (buffer != nullptr) {
    buffer[0] = '\0';
  }
}

int NeuronBackend::Forward(const void* data, int format, int rows, int cols, const float* mean,
                           const float* scale) {
  return InferNormalized(data, format, rows, cols, mean, scale);
}

OutputBlob NeuronBackend::GetOutput(const char* name) {
  if (!m_session) return OutputBlob();
  LogWarning("%s", kDeprecated);
  return m_session->GetOutput(name);
}

int32_t NeuronBackend::ModeForLevel(int kind, int level) {
  const int32_t band = level < 25 ? 0 : level < 50 ? 1 : level < 75 ? 2 : level < 100 ? 3 : 4;
  return (kind == 1 ? 1100 : 1205) + band;
}

int NeuronBackend::SetPerformance(int kind, int level) {
  if (!m_session) return kErrorNoSession;
  LogWarning("%s", kDeprecated);
  return m_session->SetPerformanceMode(ModeForLevel(kind, level));
}

OutputBlob NeuronBackend::GetOutputAt(int) {
  LogWarning("%s", kDeprecated);
  return OutputBlob();
}

int NeuronBackend::LegacyOperation57() {
  LogError("%s", kDeprecated);
  return kErrorUnsupportedApi;
}

int NeuronBackend::LegacyOperation62() {
  LogError("%s", kDeprecated);
  return kErrorUnsupportedApi;
}

int NeuronBackend::SetPerformanceMode(int32_t mode) {
  return m_session ? m_session->SetPerformanceMode(mode) : kErrorNoSession;
}

int NeuronBackend::InferMatAsync(const Mat& input, const float* mean, const float* scale,
                                 bool wait) {
  return m_session ? m_session->InferMatAsync(input, mean, scale, wait) : kErrorNoSession;
}

bool NeuronBackend::IsQuantizedInput() {
  return m_session ? m_session->IsQuantizedInput() : false;
}

int NeuronBackend::Execute() { return m_session ? m_session->Execute() : kErrorNoSession; }

int NeuronBackend::BindInput(const char* name, int32_t memoryKind) {
  return m_session ? m_session->BindInput(name, memoryKind) : kErrorNoSession;
}

int NeuronBackend::LoadAndInit(const char* path, bool wait) {
  return m_session ? m_session->LoadAndInit(path, wait) : kErrorNoSession;
}

int NeuronBackend::LoadAndInit(const void* data, size_t size, bool wait) {
  return m_session ? m_session->LoadAndInit(data, size, wait) : kErrorNoSession;
}

Shape4 NeuronBackend::GetOutputShape(int index) {
  return m_session ? m_session->GetOutputShape(index) : Shape4();
}

}  // namespace LVNet
