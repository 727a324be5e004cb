#include "face/net/Net.h"

#include <algorithm>
#include <limits>

#include "core/LvaiError.h"

namespace LVAI {

namespace {

constexpr std::size_t kTensorAlignment = 16;
constexpr int32_t kBackendTypeError = 11;

// Elements of a runtime tensor's shape: 0 for an empty shape, -1 for a dimension below 0
// or a count past 32 bits.
int64_t ElementCount(const std::vector<int>& shape) {
  if (shape.empty()) return 0;
  int64_t count = 1;
  for (const int dim : shape) {
    if (dim < 0) return -1;
    count *= dim;
    if (count > std::numeric_limits<int32_t>::max()) return -1;
  }
  return count;
}

// A host tensor over `data` in NCHW order, destroyed with the holder.
struct HostTensor {
  HostTensor(const std::vector<int>& shape, float* data)
      : tensor(MNN::Tensor::create<float>(shape, data, MNN::Tensor::CAFFE)) {}
  ~HostTensor() { MNN::Tensor::destroy(tensor); }
  HostTensor(const HostTensor&) = delete;
  HostTensor& operator=(const HostTensor&) = delete;
  MNN::Tensor* tensor;
};

bool InRange(int32_t value, int32_t last) { return value >= 0 && value <= last; }

}  // namespace

int NetConfig::addPath(std::string name, std::vector<std::string> inputs,
                       std::vector<std::string> outputs) {
  NetPath path;
  path.name = std::move(name);
  path.inputs = std::move(inputs);
  path.outputs = std::move(outputs);
  paths.push_back(std::move(path));
  return static_cast<int>(paths.size()) - 1;
}

std::string tensorName(uint32_t id) { return std::to_string(id); }

Net::Net(const ModelEntry& entry, int32_t sessions, const NetConfig& config) {
  MNN::Interpreter* interpreter = nullptr;
  if (entry.kind == ModelEntry::kFilePath && entry.bytes.data != nullptr) {
    interpreter = MNN::Interpreter::createFromFile(entry.pathText().c_str());
  } else if (entry.kind == ModelEntry::kMemory && entry.bytes.size() != 0) {
    interpreter = MNN::Interpreter::createFromBuffer(entry.bytes.data, entry.bytes.size());
  }
  load(interpreter, sessions, config);
}

Net::Net(const void* data, std::size_t size, int32_t sessions, const NetConfig& config) {
  load(data != nullptr ? MNN::Interpreter::createFromBuffer(data, size) : nullptr, sessions,
       config);
}

Net::Net(const char* path, int32_t sessions, const NetConfig& config) {
  load(path != nullptr ? MNN::Interpreter::createFromFile(path) : nullptr, sessions, config);
}

void Net::load(MNN::Interpreter* interpreter, int32_t sessions, const NetConfig& config) {
  if (interpreter == nullptr) {
    logError("failed to create Net");
    return;
  }
  m_spInterpreter.reset(interpreter, MNN::Interpreter::destroy);
  if (sessions != 0) createSessions(sessions, config);
}

Net::~Net() {
  if (m_spInterpreter == nullptr) return;
  for (const auto& path : m_vecSessions)
    for (MNN::Session* s : path) m_spInterpreter->releaseSession(s);
  m_spInterpreter->releaseModel();
  m_spInterpreter.reset();
}

void Net::createSessions(int32_t n, const NetConfig& config) {
  if (n <= 0 || m_spInterpreter == nullptr) return;
  const std::size_t pathCount = std::max<std::size_t>(1, config.paths.size());
  for (std::size_t p = pathCount; p < m_vecSessions.size(); ++p)
    for (MNN::Session* s : m_vecSessions[p]) m_spInterpreter->releaseSession(s);
  m_vecSessions.resize(pathCount);

  // Codes outside the runtime's enumerations make no session.
  const bool codesValid = InRange(config.forwardType, MNN_FORWARD_CPU_EXTENSION) &&
                          InRange(config.memoryMode, MNN::BackendConfig::Memory_Low) &&
                          InRange(config.powerMode, MNN::BackendConfig::Power_Low) &&
                          InRange(config.precisionMode, MNN::BackendConfig::Precision_Low_BF16);
  for (std::size_t p = 0; p < pathCount; ++p) {
    const NetPath* path = config.paths.empty() ? nullptr : &config.paths[p];
    const bool pathValid = path == nullptr || InRange(path->mode, MNN::ScheduleConfig::Path::Tensor);
    std::vector<MNN::Session*>& list = m_vecSessions[p];
    const std::size_t missing = list.size() < static_cast<std::size_t>(n)
                                    ? static_cast<std::size_t>(n) - list.size()
                                    : 0;
    for (std::size_t attempt = 0; attempt < missing; ++attempt) {
      MNN::Session* created = nullptr;
      if (codesValid && pathValid) {
        MNN::BackendConfig backend;
        backend.memory = static_cast<MNN::BackendConfig::MemoryMode>(config.memoryMode);
        backend.power = static_cast<MNN::BackendConfig::PowerMode>(config.powerMode);
        backend.precision = static_cast<MNN::BackendConfig::PrecisionMode>(config.precisionMode);
        backend.sharedContext = nullptr;
        MNN::ScheduleConfig schedule;
        schedule.type = static_cast<MNNForwardType>(config.forwardType);
        schedule.numThread = config.numThread;
        if (path != nullptr) {
          schedule.path.inputs = path->inputs;
          schedule.path.outputs = path->outputs;
          schedule.path.mode = static_cast<MNN::ScheduleConfig::Path::Mode>(path->mode);
        }
        schedule.backupType = MNN_FORWARD_CPU;
        schedule.backendConfig = &backend;
        if (config.resizeMode == MNN::Interpreter::Session_Resize_Defer)
          m_spInterpreter->setSessionMode(MNN::Interpreter::Session_Resize_Defer);
        created = m_spInterpreter->createSession(schedule);
      }
      if (created == nullptr) {
        logError("failed to create Net session");
        continue;
      }
      list.push_back(created);
    }
  }
  m_nSessionCount = m_vecSessions[0].size();
  for (const auto& list : m_vecSessions) m_nSessionCount = std::min(m_nSessionCount, list.size());
}

std::size_t Net::sessionCount(int32_t p) const {
  if (p < 0) return m_nSessionCount;
  return static_cast<std::size_t>(p) < m_vecSessions.size() ? m_vecSessions[p].size() : 0;
}

MNN::Session* Net::session(int i, int p, const char* error) const {
  if (m_spInterpreter == nullptr || p < 0 || static_cast<std::size_t>(p) >= m_vecSessions.size() ||
      i < 0 || static_cast<std::size_t>(i) >= m_vecSessions[p].size()) {
    logError("%s", error);
    return nullptr;
  }
  return m_vecSessions[p][i];
}

std::vector<int> Net::getInputShape(uint32_t id) const {
  MNN::Session* s = session(0, 0, "getInputShape error");
  if (s == nullptr) return {};
  const MNN::Tensor* input = m_spInterpreter->getSessionInput(s, tensorName(id).c_str());
  return input != nullptr ? input->shape() : std::vector<int>();
}

MNN::Tensor* Net::getInput(const std::string& name, int i, int p) const {
  MNN::Session* s = session(i, p, "getInput error");
  return s != nullptr ? m_spInterpreter->getSessionInput(s, name.c_str()) : nullptr;
}

MNN::Tensor* Net::getOutput(const std::string& name, int i, int p) const {
  MNN::Session* s = session(i, p, "getOutput error");
  return s != nullptr ? m_spInterpreter->getSessionOutput(s, name.c_str()) : nullptr;
}

int32_t Net::getBackendType(const MNN::Tensor* tensor, int i, int p) const {
  MNN::Session* s = session(i, p, "getBackendType error");
  if (s == nullptr) return kBackendTypeError;
  const MNN::Backend* backend = m_spInterpreter->getBackend(s, tensor);
  if (backend == nullptr) {
    // Not a tensor of this session.
    logError("getBackendType error");
    return kBackendTypeError;
  }
  return backend->type() == MNN_FORWARD_CPU_EXTENSION ? 1 : 0;
}

Net& Net::setInput(uint32_t id, Tensor* tensor) {
  m_vecInputBindings.emplace_back(tensorName(id), tensor);
  return *this;
}

Net& Net::setOutput(uint32_t id, Tensor* destination) {
  return setOutput(id, [destination](Tensor& delivered) {
    if (destination != nullptr) *destination = delivered;
  });
}

Net& Net::setOutput(uint32_t id, OutputCallback callback) {
  m_mapOutputCallbacks[tensorName(id)] = std::move(callback);
  return *this;
}

Net& Net::resize(int i, int p) {
  MNN::Session* s = session(i, p, "resize error");
  if (s == nullptr) return *this;
  for (const auto& binding : m_vecInputBindings) {
    MNN::Tensor* input = m_spInterpreter->getSessionInput(s, binding.first.c_str());
    if (input == nullptr) {
      logError("input %s not found", binding.first.c_str());
      continue;
    }
    const Tensor* bound = binding.second;
    if (bound == nullptr || bound->shape.size() < 3) {
      logError("input %s size mismatch", binding.first.c_str());
      continue;
    }
    m_spInterpreter->resizeTensor(input, 1, bound->shape[0], bound->shape[1], bound->shape[2]);
  }
  m_spInterpreter->resizeSession(s);
  return *this;
}

bool Net::copyIn(MNN::Tensor* input, const Tensor* source) {
  const std::vector<int> shape = input->shape();
  const int64_t needed = ElementCount(shape);
  if (source == nullptr || needed < 0 || source->data == nullptr ||
      static_cast<int64_t>(source->end - source->data) < needed || source->count < needed)
    return false;
  HostTensor host(shape, source->data);
  if (host.tensor != nullptr) input->copyFromHostTensor(host.tensor);
  return true;
}

void Net::forward(int i, int p) {
  MNN::Session* s = session(i, p, "forward error");
  if (s == nullptr) return;
  for (const auto& binding : m_vecInputBindings) {
    MNN::Tensor* input = m_spInterpreter->getSessionInput(s, binding.first.c_str());
    if (input == nullptr) {
      logError("input %s not found", binding.first.c_str());
      continue;
    }
    if (!copyIn(input, binding.second)) logError("input %s size mismatch", binding.first.c_str());
  }
  m_spInterpreter->runSession(s);
  for (const auto& entry : m_mapOutputCallbacks) {
    const MNN::Tensor* output = m_spInterpreter->getSessionOutput(s, entry.first.c_str());
    if (output == nullptr) {
      logError("output %s not found", entry.first.c_str());
      continue;
    }
    const std::vector<int> shape = output->shape();
    Tensor delivered(shape);
    if (delivered.data != nullptr && ElementCount(shape) == delivered.count) {
      HostTensor host(shape, delivered.data);
      if (host.tensor != nullptr) output->copyToHostTensor(host.tensor);
    }
    if (entry.second) entry.second(delivered);
  }
  m_mapOutputCallbacks.clear();
  m_vecInputBindings.clear();
}

void Net::forward(const TensorList& inputs, const TensorList& outputs, int i, int p) const {
  MNN::Session* s = session(i, p, "forward error");
  if (s == nullptr) return;
  for (std::size_t k = 0; k < inputs.size(); ++k) {
    MNN::Tensor* input = inputs[k].first;
    if (input == nullptr) {
      logError("input tensor is null");
      continue;
    }
    // The list names no tensor, so the message gives the pair's place in it.
    if (!copyIn(input, inputs[k].second))
      logError("input %s size mismatch", ("#" + std::to_string(k)).c_str());
  }
  m_spInterpreter->runSession(s);
  copyOutputs(s, outputs);
}

void Net::forward_inputs_without_copy(const TensorList&, const TensorList& outputs, int i,
                                      int p) const {
  MNN::Session* s = session(i, p, "forward_inputs_without_copy error");
  if (s == nullptr) return;
  m_spInterpreter->runSession(s);
  copyOutputs(s, outputs);
}

void Net::copyOutputs(MNN::Session*, const TensorList& outputs) const {
  for (const auto& pair : outputs) {
    const MNN::Tensor* output = pair.first;
    Tensor* destination = pair.second;
    if (output == nullptr || destination == nullptr) {
      logError("output tensor is null");
      continue;
    }
    const std::vector<int> shape = output->shape();
    checkShape(shape);
    int64_t count = ElementCount(shape);
    if (count < 0) count = 0;
    if (count != destination->count) destination->allocate(static_cast<int>(count), true,
                                                           kTensorAlignment);
    if (destination->data == nullptr) count = 0;
    destination->shape = shape;
    destination->count = static_cast<int>(count);
    if (count == 0) continue;
    HostTensor host(shape, destination->data);
    if (host.tensor != nullptr) output->copyToHostTensor(host.tensor);
  }
}

}  // namespace LVAI
