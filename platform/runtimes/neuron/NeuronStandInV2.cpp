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
// - enqueue writes the job id (counting from 1), runs the network on the handle's job thread
//   (one per handle, kept until its release, so the network's per-thread buffers are reused)
//   after the control's execution delay and then calls the completion function with the id
//   and context from that thread. A run or enqueue first waits for the handle's earlier job.
// - The numbers, sizes, padded sizes (equal to the sizes: the stand-in ignores them) and
//   padded dims come from the network's records; index past the last: status 4.
// - setQoSOption records the record as the first interface does.
// The common control's failEntry makes any of these answer a status without doing its work.

#include <condition_variable>
#include <cstdint>
#include <cstring>
#include <functional>
#include <map>
#include <memory>
#include <mutex>
#include <thread>
#include <utility>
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

// One thread per handle running its enqueued jobs one at a time.
class JobThread {
 public:
  JobThread() : m_thread([this] { Loop(); }) {}
  ~JobThread() {
    {
      std::lock_guard<std::mutex> lock(m_mutex);
      m_bStop = true;
    }
    m_wake.notify_all();
    m_thread.join();
  }
  void Post(std::function<void()> job) {
    {
      std::lock_guard<std::mutex> lock(m_mutex);
      m_job = std::move(job);
    }
    m_wake.notify_all();
  }
  // Returns once no job is waiting or running.
  void Drain() {
    std::unique_lock<std::mutex> lock(m_mutex);
    m_idle.wait(lock, [this] { return !m_job && !m_bBusy; });
  }

 private:
  void Loop() {
    std::unique_lock<std::mutex> lock(m_mutex);
    for (;;) {
      m_wake.wait(lock, [this] { return m_bStop || m_job; });
      if (!m_job) return;  // stopping with nothing left
      std::function<void()> job = std::move(m_job);
      m_job = nullptr;
      m_bBusy = true;
      lock.unlock();
      job();
      lock.lock();
      m_bBusy = false;
      m_idle.notify_all();
    }
  }

  std::mutex m_mutex;
  std::condition_variable m_wake;
  std::condition_variable m_idle;
  std::function<void()> m_job;
  bool m_bBusy = false;
  bool m_bStop = false;
  std::thread m_thread;  // last: started once the rest is ready
};

std::mutex g_jobThreadsMutex;
std::map<Runtime*, std::unique_ptr<JobThread>> g_jobThreads;

// The handle's job thread, started on first use.
JobThread& JobThreadOf(Runtime* runtime) {
  std::lock_guard<std::mutex> lock(g_jobThreadsMutex);
  std::unique_ptr<JobThread>& slot = g_jobThreads[runtime];
  if (slot == nullptr) slot.reset(new JobThread);
  return *slot;
}

// Waits for the handle's earlier job (of either interface).
void WaitForJobs(Runtime* runtime) {
  JoinWork(runtime);
  JobThread* jobs = nullptr;
  {
    std::lock_guard<std::mutex> lock(g_jobThreadsMutex);
    const auto it = g_jobThreads.find(runtime);
    if (it != g_jobThreads.end()) jobs = it->second.get();
  }
  if (jobs != nullptr) jobs->Drain();
}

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
  std::unique_ptr<JobThread> jobs;
  {
    std::lock_guard<std::mutex> lock(g_jobThreadsMutex);
    const auto it = g_jobThreads.find(static_cast<Runtime*>(runtime));
    if (it != g_jobThreads.end()) {
      jobs = std::move(it->second);
      g_jobThreads.erase(it);
    }
  }
  if (jobs != nullptr) jobs->Drain();
  jobs.reset();
  delete static_cast<Runtime*>(runtime);
}

LV_NEURON_EXPORT int NeuronRuntimeV2_run(void* runtime, NeuronSyncRequest request) {
  LV_NEURON_ENTER(NeuronRuntimeV2_run);
  Runtime* rt = static_cast<Runtime*>(runtime);
  if (rt == nullptr || rt->network == nullptr) return kBadState;
  WaitForJobs(rt);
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
  WaitForJobs(rt);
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
  JobThreadOf(rt).Post([rt, id, caller, done, context] {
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
