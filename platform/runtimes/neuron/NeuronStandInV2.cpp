// The Neuron runtime's second interface for tests, over the same runtime handles, compiled
// networks and bindings as the first (NeuronStandInState.h):
//
// - NeuronRuntimeV2_create reads the compiled network from a path, createFromBuffer from
//   memory; each records its thread and backlog arguments for the test control.
// - run and enqueue take one input or output record per tensor of the network, laid out by
//   the major version the library reports: 40 bytes at major 7, 48 bytes otherwise (data
//   pointer, byte length, fd, then words that must be zero). A record whose zero words are
//   not zero, or whose buffer is too small or absent, is refused with status 1. The buffers
//   are bound as setInput and setOutput bind them (a descriptor is mapped), so the control's
//   lastSet shows what each record carried.
// - enqueue writes the job id (counting from 1), runs the network on the runtime's work thread
//   after the control's execution delay and then calls the completion function with the id
//   and context from that thread.
// - The numbers, sizes, padded sizes (equal to the sizes: the stand-in ignores them) and
//   padded dims come from the network's records; index past the last: status 4.
// - setQoSOption records the record as the first interface does.
// The common control's failEntry makes any of these answer a status without doing its work.

#include <cstdint>
#include <cstring>
#include <memory>
#include <mutex>
#include <thread>
#include <vector>

#include "NeuronStandInState.h"

namespace lv_neuron {

namespace {

struct Record {
  const void* data = nullptr;
  uint64_t length = 0;
  int32_t fd = -1;
};

size_t RecordSize() {
  return ReportedVersion().major == 7 ? sizeof(NeuronIORecord) : sizeof(NeuronIORecordLong);
}

bool AllZero(const uint8_t* bytes, size_t count) {
  for (size_t i = 0; i < count; ++i) {
    if (bytes[i] != 0) return false;
  }
  return true;
}

// `count` records of the reported layout from `array`; false when a zero word is not zero.
bool ReadRecords(const void* array, size_t count, std::vector<Record>& out) {
  if (array == nullptr) return false;
  const size_t size = RecordSize();
  const uint8_t* bytes = static_cast<const uint8_t*>(array);
  out.clear();
  for (size_t i = 0; i < count; ++i) {
    const uint8_t* at = bytes + i * size;
    Record record;
    std::memcpy(&record.data, at + offsetof(NeuronIORecord, data), sizeof(record.data));
    std::memcpy(&record.length, at + offsetof(NeuronIORecord, length), sizeof(record.length));
    std::memcpy(&record.fd, at + offsetof(NeuronIORecord, fd), sizeof(record.fd));
    const size_t rest = offsetof(NeuronIORecord, fd) + sizeof(record.fd);
    if (!AllZero(at + rest, size - rest)) return false;
    out.push_back(record);
  }
  ExtraState& s = Extra();
  std::lock_guard<std::mutex> lock(s.mutex);
  s.lastRecordSize = static_cast<uint32_t>(size);
  return true;
}

// Binds every input and output from the request's records.
int BindRequest(Runtime* runtime, const void* inputs, const void* outputs) {
  if (runtime == nullptr || runtime->network == nullptr) return kBadState;
  std::vector<Record> in, out;
  if (!ReadRecords(inputs, runtime->network->inputs.size(), in) ||
      !ReadRecords(outputs, runtime->network->outputs.size(), out)) {
    return kBadData;
  }
  for (size_t i = 0; i < in.size(); ++i) {
    const int bound = Bind(runtime, false, i, in[i].data, in[i].length, in[i].fd);
    if (bound != kOk) return bound;
  }
  for (size_t i = 0; i < out.size(); ++i) {
    const int bound = Bind(runtime, true, i, out[i].data, out[i].length, out[i].fd);
    if (bound != kOk) return bound;
  }
  return kOk;
}

int Create(const uint8_t* data, size_t size, size_t threads, void** runtime, size_t backlog,
           bool fromBuffer) {
  std::unique_ptr<Runtime> created(new Runtime);
  const int loaded = Load(created.get(), data, size);
  if (loaded != kOk) return loaded;
  {
    ExtraState& s = Extra();
    std::lock_guard<std::mutex> lock(s.mutex);
    s.secondCreates.push_back(LvNeuronStandInSecondCreate{threads, backlog, fromBuffer ? 1 : 0});
  }
  *runtime = created.release();
  return kOk;
}

uint64_t g_nextJob = 1;  // under Extra().mutex

int Count(void* runtime, bool output, size_t* count) {
  const auto* layouts = Layouts(static_cast<Runtime*>(runtime), output);
  if (layouts == nullptr || count == nullptr) return kBadState;
  *count = layouts->size();
  return kOk;
}

}  // namespace

size_t SecondCreateCount() {
  ExtraState& s = Extra();
  std::lock_guard<std::mutex> lock(s.mutex);
  return s.secondCreates.size();
}

int32_t SecondCreateAt(size_t index, LvNeuronStandInSecondCreate* out) {
  ExtraState& s = Extra();
  std::lock_guard<std::mutex> lock(s.mutex);
  if (out == nullptr || index >= s.secondCreates.size()) return -1;
  *out = s.secondCreates[index];
  return 0;
}

uint64_t CompletionCount() {
  ExtraState& s = Extra();
  std::lock_guard<std::mutex> lock(s.mutex);
  return s.completions;
}

uint64_t CompletionsOnCallerThread() {
  ExtraState& s = Extra();
  std::lock_guard<std::mutex> lock(s.mutex);
  return s.completionsOnCaller;
}

uint32_t LastRecordSize() {
  ExtraState& s = Extra();
  std::lock_guard<std::mutex> lock(s.mutex);
  return s.lastRecordSize;
}

}  // namespace lv_neuron

using namespace lv_neuron;

LV_NEURON_EXPORT int NeuronRuntimeV2_create(const char* path, size_t threads, void** runtime,
                                            size_t backlog) {
  LV_NEURON_ENTER(NeuronRuntimeV2_create);
  if (path == nullptr || runtime == nullptr) return kBadData;
  std::vector<uint8_t> bytes;
  if (!ReadFileBytes(path, bytes)) return kBadData;
  return Create(bytes.data(), bytes.size(), threads, runtime, backlog, false);
}

LV_NEURON_EXPORT int NeuronRuntimeV2_createFromBuffer(const void* buffer, size_t size,
                                                      size_t threads, void** runtime,
                                                      size_t backlog) {
  LV_NEURON_ENTER(NeuronRuntimeV2_createFromBuffer);
  if (buffer == nullptr || runtime == nullptr) return kBadData;
  return Create(static_cast<const uint8_t*>(buffer), size, threads, runtime, backlog, true);
}

LV_NEURON_EXPORT void NeuronRuntimeV2_release(void* runtime) {
  int64_t answer = 0;
  lv_standin::EnterCall("NeuronRuntimeV2_release", &answer);
  delete static_cast<Runtime*>(runtime);
}

LV_NEURON_EXPORT int NeuronRuntimeV2_run(void* runtime, NeuronSyncRequest request) {
  LV_NEURON_ENTER(NeuronRuntimeV2_run);
  Runtime* rt = static_cast<Runtime*>(runtime);
  if (rt == nullptr || rt->network == nullptr) return kBadState;
  JoinWork(rt);
  const int bound = BindRequest(rt, request.inputs, request.outputs);
  if (bound != kOk) return bound;
  std::lock_guard<std::mutex> lock(rt->mutex);
  lv_standin::DelayExecution();
  return RunLocked(rt);
}

LV_NEURON_EXPORT int NeuronRuntimeV2_enqueue(void* runtime, NeuronAsyncRequest request,
                                             uint64_t* jobId) {
  LV_NEURON_ENTER(NeuronRuntimeV2_enqueue);
  Runtime* rt = static_cast<Runtime*>(runtime);
  if (rt == nullptr || rt->network == nullptr) return kBadState;
  if (request.done == nullptr || jobId == nullptr) return kBadData;
  JoinWork(rt);
  const int bound = BindRequest(rt, request.inputs, request.outputs);
  if (bound != kOk) return bound;
  uint64_t id = 0;
  {
    ExtraState& s = Extra();
    std::lock_guard<std::mutex> lock(s.mutex);
    id = g_nextJob++;
  }
  *jobId = id;
  const std::thread::id caller = std::this_thread::get_id();
  const NeuronJobDone done = request.done;
  void* context = request.context;
  rt->worker = std::thread([rt, id, caller, done, context] {
    {
      std::lock_guard<std::mutex> lock(rt->mutex);
      lv_standin::DelayExecution();
      RunLocked(rt);
    }
    {
      // Counted before the call: the caller may look as soon as it has been told.
      ExtraState& s = Extra();
      std::lock_guard<std::mutex> lock(s.mutex);
      ++s.completions;
      if (std::this_thread::get_id() == caller) ++s.completionsOnCaller;
    }
    done(id, context);
  });
  return kOk;
}

LV_NEURON_EXPORT int NeuronRuntimeV2_getInputNumber(void* runtime, size_t* count) {
  LV_NEURON_ENTER(NeuronRuntimeV2_getInputNumber);
  return Count(runtime, false, count);
}

LV_NEURON_EXPORT int NeuronRuntimeV2_getOutputNumber(void* runtime, size_t* count) {
  LV_NEURON_ENTER(NeuronRuntimeV2_getOutputNumber);
  return Count(runtime, true, count);
}

LV_NEURON_EXPORT int NeuronRuntimeV2_getInputSize(void* runtime, uint64_t index, size_t* size) {
  LV_NEURON_ENTER(NeuronRuntimeV2_getInputSize);
  return TensorSize(runtime, false, index, size);
}

LV_NEURON_EXPORT int NeuronRuntimeV2_getOutputSize(void* runtime, uint64_t index, size_t* size) {
  LV_NEURON_ENTER(NeuronRuntimeV2_getOutputSize);
  return TensorSize(runtime, true, index, size);
}

LV_NEURON_EXPORT int NeuronRuntimeV2_getInputPaddedSize(void* runtime, uint64_t index,
                                                        size_t* size) {
  LV_NEURON_ENTER(NeuronRuntimeV2_getInputPaddedSize);
  return TensorSize(runtime, false, index, size);
}

LV_NEURON_EXPORT int NeuronRuntimeV2_getOutputPaddedSize(void* runtime, uint64_t index,
                                                         size_t* size) {
  LV_NEURON_ENTER(NeuronRuntimeV2_getOutputPaddedSize);
  return TensorSize(runtime, true, index, size);
}

LV_NEURON_EXPORT int NeuronRuntimeV2_getInputPaddedDimensions(void* runtime, uint64_t index,
                                                              NeuronDims* dims) {
  LV_NEURON_ENTER(NeuronRuntimeV2_getInputPaddedDimensions);
  return TensorDims(runtime, false, index, dims);
}

LV_NEURON_EXPORT int NeuronRuntimeV2_getOutputPaddedDimensions(void* runtime, uint64_t index,
                                                               NeuronDims* dims) {
  LV_NEURON_ENTER(NeuronRuntimeV2_getOutputPaddedDimensions);
  return TensorDims(runtime, true, index, dims);
}

LV_NEURON_EXPORT int NeuronRuntimeV2_setQoSOption(void* runtime, const NeuronQoSOptions* qos) {
  LV_NEURON_ENTER(NeuronRuntimeV2_setQoSOption);
  if (runtime == nullptr || qos == nullptr) return kBadData;
  RecordQoS(*qos);
  return kOk;
}
