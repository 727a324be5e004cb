#pragma once
// The network runner: one model loaded into the inference runtime, its sessions grouped by
// execution path, and the named inputs and outputs bound for the next run. Network tensors
// are named by the decimal text of an unsigned 32-bit id (0xD670ADA1 names "3597708705").
// Failures are reported under the tag "KelAI"; no operation throws.

#include <MNN/Interpreter.hpp>

#include <cstdint>
#include <functional>
#include <map>
#include <memory>
#include <string>
#include <utility>
#include <vector>

#include "core/LvaiTensor.h"
#include "face/net/ModelRegistry.h"

namespace LVAI {

// One execution path: the part of the graph from `inputs` to `outputs`.
struct NetPath {
  std::string name;
  std::vector<std::string> inputs;
  std::vector<std::string> outputs;
  int32_t mode = 0;  // the runtime's path mode; 0 runs by operator
};

// Session configuration; the codes are the inference runtime's.
struct NetConfig {
  std::vector<NetPath> paths;  // empty: one path over the whole net
  int32_t memoryMode = 0;      // 0 normal, 1 high, 2 low
  int32_t powerMode = 0;       // 0 normal, 1 high, 2 low
  int32_t precisionMode = 0;   // 0 normal, 1 high, 2 low
  int32_t resizeMode = 6;      // 6 resize at once, 7 defer resizing
  int32_t forwardType = 0;     // 0 is the CPU
  int32_t numThread = 1;       // threads of each session
  int64_t reserved = 1;

  // Appends a path of mode 0 that takes over the name lists; returns its index.
  int addPath(std::string name, std::vector<std::string> inputs,
              std::vector<std::string> outputs);
};

// The network's name of a tensor id.
std::string tensorName(uint32_t id);

class Net {
 public:
  // (session tensor, face-analysis tensor) pairs of the list forms of forward.
  using TensorList = std::vector<std::pair<MNN::Tensor*, Tensor*>>;
  using OutputCallback = std::function<void(Tensor&)>;

  // A file-path entry loads the file, a memory entry its bytes; then `sessions` sessions per
  // path. A net that cannot be loaded has no interpreter and reports every later call.
  Net(const ModelEntry& entry, int32_t sessions, const NetConfig& config);
  Net(const void* data, std::size_t size, int32_t sessions, const NetConfig& config);
  Net(const char* path, int32_t sessions, const NetConfig& config);
  ~Net();
  Net(const Net&) = delete;
  Net& operator=(const Net&) = delete;

  // Makes every path hold at least n sessions; sessions are never removed.
  void createSessions(int32_t n, const NetConfig& config);
  // p < 0: the smallest session count over the paths; else that path's count (0 past them).
  std::size_t sessionCount(int32_t p) const;
  bool hasInterpreter() const { return m_spInterpreter != nullptr; }

  // The input's shape in session 0 of path 0; empty when there is no such input.
  std::vector<int> getInputShape(uint32_t id) const;
  // Session i of path p's tensor of that name; null when absent.
  MNN::Tensor* getInput(const std::string& name, int i, int p) const;
  MNN::Tensor* getOutput(const std::string& name, int i, int p) const;
  // 0 when the single-precision CPU backend holds the tensor (NC4HW4 float input memory),
  // 1 for the half-precision one (NC8HW8 half floats), 11 on error.
  int32_t getBackendType(const MNN::Tensor* tensor, int i, int p) const;

  // Bindings for the next forward(i, p); the tensors stay the caller's until then.
  Net& setInput(uint32_t id, Tensor* tensor);
  // The destination shares the delivered output's storage, shape and count.
  Net& setOutput(uint32_t id, Tensor* destination);
  Net& setOutput(uint32_t id, OutputCallback callback);

  // Resizes the session's inputs to the bound tensors' first three dimensions (batch 1);
  // the bindings stay.
  Net& resize(int i, int p);
  // Copies the bound inputs in, runs, delivers the bound outputs in ascending name order and
  // clears the bindings (kept when i or p is out of range).
  void forward(int i, int p);
  // Copies each source in, runs and copies each output into its tensor. Touches no state of
  // the net, so threads may run different sessions at once.
  void forward(const TensorList& inputs, const TensorList& outputs, int i, int p) const;
  // As above for inputs already written into the session's input memory.
  void forward_inputs_without_copy(const TensorList& inputs, const TensorList& outputs, int i,
                                   int p) const;

  // The same operations under their other names.
  static std::unique_ptr<Net> Create(const ModelEntry& entry, int32_t sessions,
                                     const NetConfig& config) {
    return std::unique_ptr<Net>(new Net(entry, sessions, config));
  }
  static std::unique_ptr<Net> create(const ModelEntry& entry, int32_t sessions,
                                     const NetConfig& options) {
    return Create(entry, sessions, options);
  }
  void CreateContexts(int32_t n, const NetConfig& config) { createSessions(n, config); }
  void addSessions(int32_t n, const NetConfig& options) { createSessions(n, options); }
  std::size_t GetContextCount(int32_t p) const { return sessionCount(p); }
  std::vector<int> GetInputShape(uint32_t id) const { return getInputShape(id); }
  MNN::Tensor* GetInput(uint32_t id, int i, int p) const { return getInput(tensorName(id), i, p); }
  MNN::Tensor* GetOutput(uint32_t id, int i, int p) const {
    return getOutput(tensorName(id), i, p);
  }
  int32_t GetBackendType(const MNN::Tensor* tensor, int i, int p) const {
    return getBackendType(tensor, i, p);
  }
  Net& SetInput(uint32_t id, Tensor* tensor) { return setInput(id, tensor); }
  Net& SetOutputCallback(uint32_t id, Tensor* destination) { return setOutput(id, destination); }
  Net& SetOutputCallback(uint32_t id, OutputCallback callback) {
    return setOutput(id, std::move(callback));
  }
  void Run(int i, int p) { forward(i, p); }
  std::vector<int> inputShape(uint32_t id) const { return getInputShape(id); }
  MNN::Tensor* inputTensor(uint32_t id, int i, int p) const { return GetInput(id, i, p); }
  MNN::Tensor* outputTensor(uint32_t id, int i, int p) const { return GetOutput(id, i, p); }
  void runBound(const TensorList& inputs, const TensorList& outputs, int i, int p) const {
    forward(inputs, outputs, i, p);
  }
  void Forward(const TensorList& inputs, const TensorList& outputs, int i, int p) const {
    forward(inputs, outputs, i, p);
  }
  void ForwardWithoutCopy(const TensorList& inputs, const TensorList& outputs, int i,
                          int p) const {
    forward_inputs_without_copy(inputs, outputs, i, p);
  }

 private:
  void load(MNN::Interpreter* interpreter, int32_t sessions, const NetConfig& config);
  // Session i of path p, or null (with `error` reported) without an interpreter or when
  // either index is out of range.
  MNN::Session* session(int i, int p, const char* error) const;
  // Copies `source` into the session input; false when it holds too few floats.
  static bool copyIn(MNN::Tensor* input, const Tensor* source);
  void copyOutputs(MNN::Session* session, const TensorList& outputs) const;

  std::vector<std::pair<std::string, Tensor*>> m_vecInputBindings;
  std::shared_ptr<MNN::Interpreter> m_spInterpreter;
  std::size_t m_nSessionCount = 0;
  std::vector<std::vector<MNN::Session*>> m_vecSessions;
  std::map<std::string, OutputCallback> m_mapOutputCallbacks;
};

// The runner and its configuration under their other names.
using NetRunner = Net;
using NetOptions = NetConfig;

}  // namespace LVAI
