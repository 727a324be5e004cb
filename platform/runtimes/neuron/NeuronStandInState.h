#pragma once
// What the Neuron stand-in's entry families share inside the library: a runtime handle (one
// compiled network and the buffers bound to it), the bindings by address or mapped
// descriptor, the run over the bound buffers, the size and dimension queries, fences, and the
// state its own test control reads.

#include <cstddef>
#include <cstdint>
#include <map>
#include <memory>
#include <mutex>
#include <thread>
#include <utility>
#include <vector>

#include "CompiledNetwork.h"
#include "NeuronStandInControl.h"
#include "StandInControl.h"
#include "lv_vendor/Neuron.h"

#define LV_NEURON_EXPORT extern "C" __attribute__((visibility("default")))

// Counts the call and answers the status a test made the entry fail with.
#define LV_NEURON_ENTER(name)                                                   \
  do {                                                                          \
    int64_t answer = 0;                                                         \
    if (lv_standin::EnterCall(#name, &answer)) return static_cast<int>(answer); \
  } while (0)

namespace lv_neuron {

constexpr int kOk = NEURON_NO_ERROR;
constexpr int kBadData = 1;
constexpr int kNoSuchIndex = NEURON_NO_SUCH_INDEX;
constexpr int kBadState = 5;
constexpr long kMaxFileBytes = 1L << 30;

struct Binding {
  const void* data = nullptr;
  size_t length = 0;
  int fd = -1;
  void* map = nullptr;  // the descriptor's mapping when one was given
  bool set = false;

  uint8_t* bytes() const {
    return static_cast<uint8_t*>(map != nullptr ? map : const_cast<void*>(data));
  }
};

void Unbind(Binding& binding);

struct Runtime {
  NeuronCreateOptions options = {};
  std::unique_ptr<CompiledNetwork> network;
  std::vector<Binding> inputs;
  std::vector<Binding> outputs;
  std::mutex mutex;    // held by the work and by every change of the bindings
  std::thread worker;  // the work behind the last fence or enqueued job

  ~Runtime() {
    if (worker.joinable()) worker.join();
    for (Binding& b : inputs) Unbind(b);
    for (Binding& b : outputs) Unbind(b);
  }
};

struct ExtraState {
  std::mutex mutex;
  int32_t fenceMode = LV_NEURON_FENCE_SIGNALS;
  std::vector<NeuronCreateOptions> creates;
  std::vector<NeuronQoSOptions> qos;
  uint64_t callbacks = 0;
  const void* lastRecord = nullptr;
  std::map<std::pair<int32_t, uint32_t>, LvNeuronStandInSet> lastSet;
  // The second interface.
  std::vector<LvNeuronStandInSecondCreate> secondCreates;
  uint64_t completions = 0;
  uint64_t completionsOnCaller = 0;
  uint32_t lastRecordSize = 0;
};

ExtraState& Extra();

// The version this library reports: its build's, or the one a test set.
lv_standin::ReportedVersion ReportedVersion();

// Waits for the work behind the runtime's last fence or job.
void JoinWork(Runtime* runtime);

// The whole file, at most kMaxFileBytes; false when it cannot be read.
bool ReadFileBytes(const char* path, std::vector<uint8_t>& bytes);

// Reads the compiled network into a runtime that holds none yet.
int Load(Runtime* runtime, const uint8_t* data, size_t size);

// Input or output layouts of the runtime's network; null without one.
const std::vector<TensorLayout>* Layouts(Runtime* runtime, bool output);

// Binds a buffer (mapping its descriptor when one is given) to an input or output.
int Bind(Runtime* runtime, bool output, uint64_t index, const void* buffer, size_t length,
         int32_t fd);

// Runs the network over its bound buffers; the caller holds the runtime's mutex.
int RunLocked(Runtime* runtime);

// Whether every input and output of the runtime's network has a buffer bound.
bool AllBound(const Runtime* runtime);

// Starts a fenced run once earlier work is joined: with every input and output bound, a
// descriptor for the caller as the test's fence mode asks (one the work signals, one it never
// signals, or one that polls as an error) and the run on the runtime's worker thread. kOk, or
// kBadState when a buffer is unbound or no descriptor can be made.
int StartFencedRun(Runtime* runtime, int* callerFd);

// The completion a fenced run's record carries: counts its calls and keeps the record.
void FenceDone(void* record);

// Bytes and padded dims of an input or output; kNoSuchIndex past the last one.
int TensorSize(void* runtime, bool output, uint64_t index, size_t* size);
int TensorDims(void* runtime, bool output, uint64_t index, NeuronDims* dims);

// Records a QoS record a runtime received.
void RecordQoS(const NeuronQoSOptions& qos);

// The control entries of the second interface (NeuronStandInV2.cpp).
size_t SecondCreateCount();
int32_t SecondCreateAt(size_t index, LvNeuronStandInSecondCreate* out);
uint64_t CompletionCount();
uint64_t CompletionsOnCallerThread();
uint32_t LastRecordSize();

}  // namespace lv_neuron
