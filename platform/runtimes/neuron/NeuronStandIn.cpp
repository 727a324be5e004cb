// The Neuron runtime's version query and first interface for tests, on the stand-in runtimes'
// core: a runtime handle loads one compiled network (CompiledNetwork.h) from a file or a
// buffer, takes its input and output buffers by address or by device-buffer descriptor (a
// descriptor is mapped and read or written in place of the address), and runs the network
// synchronously or behind a fence. The fence is an eventfd that becomes readable when the work
// has ended (or never, or reports an error, as a test chooses); the completion callback the
// runtime puts into the fence record only counts its calls. The library's own version comes
// from its build (LV_NEURON_STANDIN_MAJOR, _MINOR, _PATCH). The second interface, over the
// same handles, is NeuronStandInV2.cpp.

#include <fcntl.h>
#include <sys/eventfd.h>
#include <sys/mman.h>
#include <sys/stat.h>
#include <unistd.h>

#include <cstdint>
#include <cstdio>
#include <cstring>
#include <map>
#include <memory>
#include <mutex>
#include <string>
#include <thread>
#include <utility>
#include <vector>

#include "CompiledNetwork.h"
#include "NeuronStandInControl.h"
#include "NeuronStandInState.h"
#include "StandInControl.h"
#include "lv_vendor/Neuron.h"

LV_STANDIN_DEFINE_CONTROL_ENTRY()

namespace lv_neuron {

void Unbind(Binding& binding) {
  if (binding.map != nullptr) munmap(binding.map, binding.length);
  binding = Binding();
}

ExtraState& Extra() {
  static ExtraState state;
  return state;
}

lv_standin::ReportedVersion ReportedVersion() {
  lv_standin::ReportedVersion own;
  own.major = LV_NEURON_STANDIN_MAJOR;
  own.minor = LV_NEURON_STANDIN_MINOR;
  own.teeny = LV_NEURON_STANDIN_PATCH;
  return lv_standin::VersionOr(own);
}

void JoinWork(Runtime* runtime) {
  if (runtime->worker.joinable()) runtime->worker.join();
}

bool ReadFileBytes(const char* path, std::vector<uint8_t>& bytes) {
  FILE* file = std::fopen(path, "rb");
  if (file == nullptr) return false;
  long size = -1;
  if (std::fseek(file, 0, SEEK_END) == 0) size = std::ftell(file);
  if (size < 0 || size > kMaxFileBytes || std::fseek(file, 0, SEEK_SET) != 0) {
    std::fclose(file);
    return false;
  }
  bytes.resize(static_cast<size_t>(size));
  const size_t got = bytes.empty() ? 0 : std::fread(bytes.data(), 1, bytes.size(), file);
  std::fclose(file);
  return got == bytes.size();
}

int Load(Runtime* runtime, const uint8_t* data, size_t size) {
  if (runtime->network != nullptr) return kBadState;
  std::string error;
  std::unique_ptr<lv_neuron::CompiledNetwork> network =
      lv_neuron::ReadCompiledNetwork(data, size, error);
  if (network == nullptr) {
    std::fprintf(stderr, "neuron stand-in: %s\n", error.c_str());
    return kBadData;
  }
  std::lock_guard<std::mutex> lock(runtime->mutex);
  runtime->inputs.assign(network->inputs.size(), Binding());
  runtime->outputs.assign(network->outputs.size(), Binding());
  runtime->network = std::move(network);
  return kOk;
}

const std::vector<lv_neuron::TensorLayout>* Layouts(Runtime* runtime, bool output) {
  if (runtime == nullptr || runtime->network == nullptr) return nullptr;
  return output ? &runtime->network->outputs : &runtime->network->inputs;
}

int Bind(Runtime* runtime, bool output, uint64_t index, const void* buffer, size_t length,
         int32_t fd) {
  const auto* layouts = Layouts(runtime, output);
  if (layouts == nullptr) return kBadState;
  if (index >= layouts->size()) return kNoSuchIndex;
  const size_t needed = (*layouts)[index].byteSize();
  if (length < needed || (fd < 0 && buffer == nullptr)) return kBadData;
  Binding binding;
  binding.data = buffer;
  binding.length = length;
  binding.fd = fd;
  if (fd >= 0) {
    // A mapping past the end of the descriptor's memory would fault when it is read.
    struct stat info;
    if (fstat(fd, &info) != 0 || (S_ISREG(info.st_mode) && info.st_size < 0) ||
        (S_ISREG(info.st_mode) && static_cast<uint64_t>(info.st_size) < length)) {
      return kBadData;
    }
    void* map = mmap(nullptr, length, output ? PROT_READ | PROT_WRITE : PROT_READ, MAP_SHARED,
                     fd, 0);
    if (map == MAP_FAILED) return kBadData;
    binding.map = map;
  }
  binding.set = true;
  {
    std::lock_guard<std::mutex> lock(runtime->mutex);
    Binding& slot = (output ? runtime->outputs : runtime->inputs)[index];
    Unbind(slot);
    slot = binding;
  }
  ExtraState& s = Extra();
  std::lock_guard<std::mutex> lock(s.mutex);
  s.lastSet[{output ? 1 : 0, static_cast<uint32_t>(index)}] =
      LvNeuronStandInSet{buffer, length, fd, fd >= 0 ? 1 : 0};
  return kOk;
}

bool AllBound(const Runtime* runtime) {
  for (const Binding& b : runtime->inputs) {
    if (!b.set) return false;
  }
  for (const Binding& b : runtime->outputs) {
    if (!b.set) return false;
  }
  return true;
}

int RunLocked(Runtime* runtime) {
  lv_neuron::CompiledNetwork& network = *runtime->network;
  if (!AllBound(runtime)) return kBadState;
  std::vector<lv_standin::BoundBuffer> bound;
  for (size_t i = 0; i < network.inputs.size(); ++i) {
    lv_neuron::DecodeTensor(network.inputs[i], runtime->inputs[i].bytes(),
                            network.graph->InputAt(i)->data.data());
    bound.push_back({std::to_string(i), runtime->inputs[i].bytes(),
                     network.inputs[i].byteSize(), false});
  }
  std::string error;
  if (!network.graph->Run(error)) {
    std::fprintf(stderr, "neuron stand-in: %s\n", error.c_str());
    return kBadState;
  }
  for (size_t i = 0; i < network.outputs.size(); ++i) {
    lv_neuron::EncodeTensor(network.outputs[i], network.graph->OutputAt(i)->data.data(),
                            runtime->outputs[i].bytes());
    bound.push_back({std::to_string(i), runtime->outputs[i].bytes(),
                     network.outputs[i].byteSize(), true});
  }
  lv_standin::RecordBound(std::move(bound));
  return kOk;
}

int TensorSize(void* runtime, bool output, uint64_t index, size_t* size) {
  const auto* layouts = Layouts(static_cast<Runtime*>(runtime), output);
  if (layouts == nullptr || size == nullptr) return kBadState;
  if (index >= layouts->size()) return kNoSuchIndex;
  *size = (*layouts)[index].byteSize();
  return kOk;
}

int TensorDims(void* runtime, bool output, uint64_t index, NeuronDims* dims) {
  const auto* layouts = Layouts(static_cast<Runtime*>(runtime), output);
  if (layouts == nullptr || dims == nullptr) return kBadState;
  if (index >= layouts->size()) return kNoSuchIndex;
  std::memcpy(dims->dims, (*layouts)[index].dims, sizeof(dims->dims));
  return kOk;
}

void RecordQoS(const NeuronQoSOptions& qos) {
  ExtraState& s = Extra();
  std::lock_guard<std::mutex> lock(s.mutex);
  s.qos.push_back(qos);
}

void FenceDone(void* record) {
  ExtraState& s = Extra();
  std::lock_guard<std::mutex> lock(s.mutex);
  ++s.callbacks;
  s.lastRecord = record;
}

namespace {

// The descriptor handed to the caller, and the one the work signals (-1: none).
bool MakeFence(int32_t mode, int* callerFd, int* signalFd) {
  *signalFd = -1;
  if (mode == LV_NEURON_FENCE_ERROR) {
    // The write end of a pipe whose read end is closed polls as POLLERR.
    int ends[2];
    if (pipe2(ends, O_CLOEXEC) != 0) return false;
    close(ends[0]);
    *callerFd = ends[1];
    return true;
  }
  *callerFd = eventfd(0, EFD_CLOEXEC);
  if (*callerFd < 0) return false;
  if (mode == LV_NEURON_FENCE_SIGNALS) {
    // Our own descriptor: the caller may close its one before the work ends.
    *signalFd = fcntl(*callerFd, F_DUPFD_CLOEXEC, 0);
    if (*signalFd < 0) {
      close(*callerFd);
      return false;
    }
  }
  return true;
}

}  // namespace

int StartFencedRun(Runtime* runtime, int* callerFd) {
  JoinWork(runtime);
  {
    std::lock_guard<std::mutex> lock(runtime->mutex);
    if (!AllBound(runtime)) return kBadState;
  }
  int32_t mode = LV_NEURON_FENCE_SIGNALS;
  {
    ExtraState& s = Extra();
    std::lock_guard<std::mutex> lock(s.mutex);
    mode = s.fenceMode;
  }
  int signalFd = -1;
  if (!MakeFence(mode, callerFd, &signalFd)) return kBadState;
  runtime->worker = std::thread([runtime, signalFd] {
    std::lock_guard<std::mutex> lock(runtime->mutex);
    lv_standin::DelayExecution();
    RunLocked(runtime);
    if (signalFd >= 0) {
      const uint64_t one = 1;
      if (write(signalFd, &one, sizeof(one)) != static_cast<ssize_t>(sizeof(one))) {
        std::fprintf(stderr, "neuron stand-in: the fence was not signalled\n");
      }
      close(signalFd);
    }
  });
  return kOk;
}

}  // namespace lv_neuron

namespace {

using namespace lv_neuron;

// ---- extra control --------------------------------------------------------------------

void SetFenceMode(int32_t mode) {
  ExtraState& s = Extra();
  std::lock_guard<std::mutex> lock(s.mutex);
  s.fenceMode = mode;
}

size_t CreateCount() {
  ExtraState& s = Extra();
  std::lock_guard<std::mutex> lock(s.mutex);
  return s.creates.size();
}

int32_t CreateOptionsAt(size_t index, NeuronCreateOptions* out) {
  ExtraState& s = Extra();
  std::lock_guard<std::mutex> lock(s.mutex);
  if (out == nullptr || index >= s.creates.size()) return -1;
  *out = s.creates[index];
  return 0;
}

size_t QosCount() {
  ExtraState& s = Extra();
  std::lock_guard<std::mutex> lock(s.mutex);
  return s.qos.size();
}

int32_t QosAt(size_t index, NeuronQoSOptions* out) {
  ExtraState& s = Extra();
  std::lock_guard<std::mutex> lock(s.mutex);
  if (out == nullptr || index >= s.qos.size()) return -1;
  *out = s.qos[index];
  return 0;
}

uint64_t FenceCallbackCount() {
  ExtraState& s = Extra();
  std::lock_guard<std::mutex> lock(s.mutex);
  return s.callbacks;
}

const void* LastFenceCallbackRecord() {
  ExtraState& s = Extra();
  std::lock_guard<std::mutex> lock(s.mutex);
  return s.lastRecord;
}

int32_t LastSet(int32_t isOutput, uint32_t index, LvNeuronStandInSet* out) {
  ExtraState& s = Extra();
  std::lock_guard<std::mutex> lock(s.mutex);
  const auto it = s.lastSet.find({isOutput != 0 ? 1 : 0, index});
  if (out == nullptr || it == s.lastSet.end()) return -1;
  *out = it->second;
  return 0;
}

void ResetExtra() {
  ExtraState& s = Extra();
  std::lock_guard<std::mutex> lock(s.mutex);
  s.fenceMode = LV_NEURON_FENCE_SIGNALS;
  s.creates.clear();
  s.qos.clear();
  s.callbacks = 0;
  s.lastRecord = nullptr;
  s.lastSet.clear();
  s.secondCreates.clear();
  s.completions = 0;
  s.completionsOnCaller = 0;
  s.lastRecordSize = 0;
}

const LvNeuronStandInControl kExtraTable = {
    sizeof(LvNeuronStandInControl), SetFenceMode, CreateCount, CreateOptionsAt, QosCount, QosAt,
    FenceCallbackCount, LastFenceCallbackRecord, LastSet, ResetExtra, SecondCreateCount,
    SecondCreateAt, CompletionCount, CompletionsOnCallerThread, LastRecordSize,
};

}  // namespace

LV_NEURON_EXPORT const LvNeuronStandInControl* LvNeuronStandIn_Control() { return &kExtraTable; }

LV_NEURON_EXPORT int NeuronRuntime_getVersion(NeuronRuntimeVersion* version) {
  LV_NEURON_ENTER(NeuronRuntime_getVersion);
  if (version == nullptr) return kBadData;
  const lv_standin::ReportedVersion reported = ReportedVersion();
  version->major = static_cast<uint8_t>(reported.major);
  version->minor = static_cast<uint8_t>(reported.minor);
  version->patch = static_cast<uint8_t>(reported.teeny);
  return kOk;
}

LV_NEURON_EXPORT int NeuronRuntime_isFenceSupported(void* runtime, bool* supported) {
  LV_NEURON_ENTER(NeuronRuntime_isFenceSupported);
  if (runtime == nullptr || supported == nullptr) return kBadData;
  *supported = true;
  return kOk;
}

LV_NEURON_EXPORT int NeuronRuntime_create(const NeuronCreateOptions* options, void** runtime) {
  LV_NEURON_ENTER(NeuronRuntime_create);
  if (options == nullptr || runtime == nullptr) return kBadData;
  std::unique_ptr<Runtime> created(new Runtime);
  created->options = *options;
  {
    ExtraState& s = Extra();
    std::lock_guard<std::mutex> lock(s.mutex);
    s.creates.push_back(*options);
  }
  *runtime = created.release();
  return kOk;
}

LV_NEURON_EXPORT int NeuronRuntime_loadNetworkFromFile(void* runtime, const char* path) {
  LV_NEURON_ENTER(NeuronRuntime_loadNetworkFromFile);
  if (runtime == nullptr || path == nullptr) return kBadData;
  std::vector<uint8_t> bytes;
  if (!ReadFileBytes(path, bytes)) return kBadData;
  return Load(static_cast<Runtime*>(runtime), bytes.data(), bytes.size());
}

LV_NEURON_EXPORT int NeuronRuntime_loadNetworkFromBuffer(void* runtime, const void* buffer,
                                                         size_t size) {
  LV_NEURON_ENTER(NeuronRuntime_loadNetworkFromBuffer);
  if (runtime == nullptr || buffer == nullptr) return kBadData;
  return Load(static_cast<Runtime*>(runtime), static_cast<const uint8_t*>(buffer), size);
}

LV_NEURON_EXPORT int NeuronRuntime_setInput(void* runtime, uint64_t index, const void* buffer,
                                            size_t length, int32_t fd) {
  LV_NEURON_ENTER(NeuronRuntime_setInput);
  return Bind(static_cast<Runtime*>(runtime), false, index, buffer, length, fd);
}

LV_NEURON_EXPORT int NeuronRuntime_setOutput(void* runtime, uint64_t index, void* buffer,
                                             size_t length, int32_t fd) {
  LV_NEURON_ENTER(NeuronRuntime_setOutput);
  return Bind(static_cast<Runtime*>(runtime), true, index, buffer, length, fd);
}

LV_NEURON_EXPORT int NeuronRuntime_setQoSOption(void* runtime, const NeuronQoSOptions* qos) {
  LV_NEURON_ENTER(NeuronRuntime_setQoSOption);
  if (runtime == nullptr || qos == nullptr) return kBadData;
  RecordQoS(*qos);
  return kOk;
}

LV_NEURON_EXPORT int NeuronRuntime_getInputSize(void* runtime, uint64_t index, size_t* size) {
  LV_NEURON_ENTER(NeuronRuntime_getInputSize);
  return TensorSize(runtime, false, index, size);
}

LV_NEURON_EXPORT int NeuronRuntime_getOutputSize(void* runtime, uint64_t index, size_t* size) {
  LV_NEURON_ENTER(NeuronRuntime_getOutputSize);
  return TensorSize(runtime, true, index, size);
}

LV_NEURON_EXPORT int NeuronRuntime_getInputPaddedDimensions(void* runtime, uint64_t index,
                                                            NeuronDims* dims) {
  LV_NEURON_ENTER(NeuronRuntime_getInputPaddedDimensions);
  return TensorDims(runtime, false, index, dims);
}

LV_NEURON_EXPORT int NeuronRuntime_getOutputPaddedDimensions(void* runtime, uint64_t index,
                                                             NeuronDims* dims) {
  LV_NEURON_ENTER(NeuronRuntime_getOutputPaddedDimensions);
  return TensorDims(runtime, true, index, dims);
}

LV_NEURON_EXPORT int NeuronRuntime_inference(void* runtime) {
  LV_NEURON_ENTER(NeuronRuntime_inference);
  Runtime* rt = static_cast<Runtime*>(runtime);
  if (rt == nullptr || rt->network == nullptr) return kBadState;
  JoinWork(rt);
  std::lock_guard<std::mutex> lock(rt->mutex);
  lv_standin::DelayExecution();
  return RunLocked(rt);
}

LV_NEURON_EXPORT int NeuronRuntime_inferenceFenced(void* runtime, void* fence) {
  LV_NEURON_ENTER(NeuronRuntime_inferenceFenced);
  Runtime* rt = static_cast<Runtime*>(runtime);
  if (rt == nullptr || rt->network == nullptr || fence == nullptr) return kBadState;
  int callerFd = -1;
  const int started = StartFencedRun(rt, &callerFd);
  if (started != kOk) return started;
  // The record's layout follows the major version this library reports.
  if (ReportedVersion().major == 4) {
    NeuronFence4* record = static_cast<NeuronFence4*>(fence);
    record->fd = callerFd;
    record->callback = FenceDone;
  } else {
    NeuronFence* record = static_cast<NeuronFence*>(fence);
    record->fd = callerFd;
    record->callback = FenceDone;
  }
  return kOk;
}

LV_NEURON_EXPORT void NeuronRuntime_release(void* runtime) {
  int64_t answer = 0;
  lv_standin::EnterCall("NeuronRuntime_release", &answer);
  delete static_cast<Runtime*>(runtime);
}
