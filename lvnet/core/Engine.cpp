/*
 * Supplies the fallback behaviour that concrete engines inherit: an operation without an override
 * either logs its API number and fails, or quietly gives an empty answer, while the getters read
 * the fields of the base. Construction first builds a reference-counted EngineShared record, which
 * holds a GPU context reference until the record is deleted. The Record calls feed each timed step
 * into a count, a first value and a total, and the time getters report these. NullEngine builds on
 * the same base but answers the basic load, init and run calls with its own error code.
 */
#include "lvnet/core/Engine.h"

#include <sys/time.h>

#include <cstring>

#include "lvnet/core/LVNetLog.h"
#include "lvnet/core/Mat.h"
#include "lvnet/gl/GpuContext.h"

namespace LVNet {

namespace {

// Logs the number of an operation this engine class does not implement.
void Unsupported(int api) { LVNET_LOGE("Unsupported API %d", api); }

}  // namespace

EngineShared::EngineShared() { GpuContext::Acquire(); }

// The null test is needed because building a std::string from a null pointer is undefined. The
// directory text is copied, while the shared block is kept by pointer and is not freed by this
// record.
EngineShared::EngineShared(const EngineConfig& config)
    : cacheDir(config.cacheDir != nullptr ? config.cacheDir : ""),
      sharedMemorySize(config.sharedMemorySize),
      sharedMemory(config.sharedMemory) {
  GpuContext::Acquire();
}

// Pairs with the Acquire of whichever constructor ran; copying is deleted, so the two calls stay
// one to one.
EngineShared::~EngineShared() { GpuContext::Release(); }

EngineBase::EngineBase() : shared(new EngineShared()) {}

EngineBase::EngineBase(const EngineConfig& config) : shared(new EngineShared(config)) {}

// The count starts at 1 for this engine. Release only returns the new count, so whoever brings it
// to 0 must also delete the record; a holder that called AddRef keeps the record and its GPU
// context reference alive past the engine. As the base destructor, this runs after the subclass
// has torn itself down.
EngineBase::~EngineBase() {
  if (shared != nullptr && shared->Release() == 0) delete shared;
  shared = nullptr;
}

Engine::Engine(const EngineConfig& engineConfig) : EngineBase(engineConfig), config(engineConfig) {}

// No request reaches this constructor, so config keeps its defaults apart from the type; without
// the assignment IsBackendType(1000) would be false.
Engine::Engine(NullTag) : EngineBase() { config.backendType = kNullBackendType; }

Engine::~Engine() = default;

// The count, not the time, decides which run is first, so a first run of 0 ms is still kept. Runs
// of 12, 4 and 5 ms leave a first of 12, a total of 21 and a count of 3, so the later runs average
// (21 - 12) / 2 = 4.5 ms.
void Engine::RecordPreprocessTime(float ms) {
  if (preprocessCount == 0) firstPreprocessTime = ms;
  ++preprocessCount;
  totalPreprocessTime += ms;
}

void Engine::RecordInferTime(float ms) {
  if (inferCount == 0) firstInferTime = ms;
  ++inferCount;
  totalInferTime += ms;
}

void Engine::RecordOutputTime(float ms) {
  if (outputCount == 0) firstOutputTime = ms;
  ++outputCount;
  totalOutputTime += ms;
}

// The class's non-virtual aliases land on these defaults too: LoadModel on an engine without its
// own LoadFromFile logs 17 and returns -1000.
int Engine::LoadFromFile(const char*) { Unsupported(17); return kErrorUnsupportedApi; }
int Engine::LoadFromBuffer(const void*, size_t) { Unsupported(27); return kErrorUnsupportedApi; }
int Engine::Init() { Unsupported(42); return kErrorUnsupportedApi; }
int Engine::InitDevice(int32_t, int32_t) { Unsupported(47); return kErrorUnsupportedApi; }
int Engine::Infer(const void*, int, int, int) { Unsupported(67); return kErrorUnsupportedApi; }
float Engine::GetLoadTime() { return loadTime; }
float Engine::GetInitTime() { return initTime; }
float Engine::GetFirstPreprocessTime() { return firstPreprocessTime; }
float Engine::GetFirstInferTime() { return firstInferTime; }
float Engine::GetFirstOutputTime() { return firstOutputTime; }
float Engine::GetTotalPreprocessTime() { return totalPreprocessTime; }
float Engine::GetTotalInferTime() { return totalInferTime; }
float Engine::GetTotalOutputTime() { return totalOutputTime; }
int32_t Engine::GetInputBatch() { return inputBatch; }
int32_t Engine::GetInputChannels() { return inputChannels; }
int32_t Engine::GetInputHeight() { return inputHeight; }
int32_t Engine::GetInputWidth() { return inputWidth; }

int Engine::InferNormalized(const void*, int, int, int, const float*, const float*) {
  Unsupported(77);
  return kErrorUnsupportedApi;
}

int Engine::InferFloat(const float*, int, int, int, const float*, const float*) {
  Unsupported(82);
  return kErrorUnsupportedApi;
}

int Engine::InferMat(const Mat&, const float*, const float*) {
  Unsupported(87);
  return kErrorUnsupportedApi;
}

int Engine::InferTensor(const Tensor&, const float*, const float*) {
  Unsupported(172);
  return kErrorUnsupportedApi;
}

int32_t Engine::GetOutputCount() { Unsupported(132); return 0; }
const char* Engine::GetOutputName(int) { Unsupported(137); return ""; }
// The two float pointers are not written, so the caller's values stay as they were.
Mat Engine::GetOutputMat(const char*, float*, float*) { Unsupported(127); return Mat(); }
Tensor Engine::GetOutputTensor(const char*) { Unsupported(122); return Tensor(); }
int Engine::Wait() { Unsupported(97); return kErrorUnsupportedApi; }
bool Engine::IsDeviceAvailable(int) { Unsupported(167); return false; }

// Leaves an empty string and logs nothing; a null buffer is ignored.
void Engine::GetVersion(char* buffer) {
  if (buffer != nullptr) buffer[0] = '\0';
}

int32_t Engine::GetBackendType() { return config.backendType; }
int32_t Engine::GetDevice() { return config.device; }
int32_t Engine::GetPerformanceMode() { return config.performanceMode; }
// Hands back the pointer from the request, which may be null and must still be alive; the copied
// text is in shared->cacheDir.
const char* Engine::GetCacheDir() { return config.cacheDir; }
// Compares config directly, so a subclass that overrides GetBackendType does not change this
// answer.
bool Engine::IsBackendType(int32_t type) { return config.backendType == type; }
bool Engine::IsDevice(int32_t device) { return config.device == device; }
bool Engine::IsPerformanceMode(int32_t mode) { return config.performanceMode == mode; }

int Engine::Forward(const void*, int, int, int, const float*, const float*) {
  Unsupported(72);
  return kErrorUnsupportedApi;
}

OutputBlob Engine::GetOutput(const char*) { Unsupported(117); return OutputBlob(); }
int Engine::SetPerformance(int, int) { Unsupported(102); return kErrorUnsupportedApi; }
OutputBlob Engine::GetOutputAt(int) { Unsupported(112); return OutputBlob(); }
int Engine::LegacyOperation57() { Unsupported(57); return kErrorUnsupportedApi; }
int Engine::LegacyOperation62() { Unsupported(62); return kErrorUnsupportedApi; }
int Engine::SetPerformanceMode(int32_t) { Unsupported(107); return kErrorUnsupportedApi; }

int Engine::InferMatAsync(const Mat&, const float*, const float*, bool) {
  Unsupported(92);
  return kErrorUnsupportedApi;
}

bool Engine::IsQuantizedInput() { return false; }
int Engine::Execute() { Unsupported(199); return kErrorUnsupportedApi; }
int Engine::BindInput(const char*, int32_t) { Unsupported(209); return kErrorUnsupportedApi; }
int Engine::LoadAndInit(const char*, bool) { Unsupported(32); return kErrorUnsupportedApi; }

// In C++ a subclass that overrides just one of the two LoadAndInit overloads hides the other for
// calls made through the subclass type.
int Engine::LoadAndInit(const void*, size_t, bool) {
  Unsupported(37);
  return kErrorUnsupportedApi;
}

int Engine::LoadGraphFromFile(const char*, const char*) {
  Unsupported(22);
  return kErrorUnsupportedApi;
}

int Engine::ExecuteGraph(int) { Unsupported(204); return kErrorUnsupportedApi; }
// All zeros stand for no known shape; unlike its neighbours this logs nothing.
Shape4 Engine::GetOutputShape(int) { return Shape4(); }
int32_t Engine::Reserved() { return 0; }
int Engine::Unload() { Unsupported(52); return kErrorUnsupportedApi; }

void Stopwatch::Restart() {
  timeval now{};
  gettimeofday(&now, nullptr);
  // Widened before the multiplication: 1,700,000,000 seconds become 1.7e15 microseconds, far
  // beyond 32 bits.
  m_nStartUs = static_cast<int64_t>(now.tv_sec) * 1000000 + now.tv_usec;
}

float Stopwatch::ElapsedMs() const {
  timeval now{};
  gettimeofday(&now, nullptr);
  const int64_t nowUs = static_cast<int64_t>(now.tv_sec) * 1000000 + now.tv_usec;
  // Subtracts as integers first, because a float cannot hold a full microsecond timestamp exactly;
  // a difference of 1500 gives 1.5 ms.
  return static_cast<float>(nowUs - m_nStartUs) / 1000.0f;
}

NullEngine::NullEngine() : Engine(NullTag{}) {}

// These overrides return -1001 without logging, which tells an unknown backend type apart from an
// operation that a real engine lacks. Calls not overridden here, such as LoadAndInit or InferMat,
// still log and return -1000.
int NullEngine::LoadFromFile(const char*) { return kErrorNullEngine; }
int NullEngine::LoadFromBuffer(const void*, size_t) { return kErrorNullEngine; }
int NullEngine::Init() { return kErrorNullEngine; }
int NullEngine::InitDevice(int32_t, int32_t) { return kErrorNullEngine; }
int NullEngine::Infer(const void*, int, int, int) { return kErrorNullEngine; }

int NullEngine::Forward(const void*, int, int, int, const float*, const float*) {
  return kErrorNullEngine;
}

bool NullEngine::IsDeviceAvailable(int) { return false; }
int32_t NullEngine::GetBackendType() { return kNullBackendType; }

}  // namespace LVNet
