#pragma once
// Model interpreter of the inference runtime: a model is loaded once, and sessions made
// from it run it on the CPU. Here the runtime is a stand-in over OpenCV DNN: a model is an
// ONNX graph or an LVCM composite (ONNX sub-graphs joined by a named glue function), each
// session holds its own networks, so no two sessions share mutable state.

#include <MNN/ErrorCode.hpp>
#include <MNN/MNNForwardType.h>
#include <MNN/Tensor.hpp>

#include <cstddef>
#include <string>
#include <vector>

namespace MNN {

struct ScheduleConfig {
  std::vector<std::string> saveTensors;
  MNNForwardType type = MNN_FORWARD_CPU;
  union {
    int numThread = 4;
    int mode;
  };
  // The part of the graph a session runs: from `inputs` to `outputs` (empty: the graph's
  // own inputs and outputs).
  struct Path {
    std::vector<std::string> inputs;
    std::vector<std::string> outputs;
    enum Mode { Op = 0, Tensor = 1 };
    Mode mode = Op;
  };
  Path path;
  MNNForwardType backupType = MNN_FORWARD_CPU;
  BackendConfig* backendConfig = nullptr;
};

class Session;

// The backend that holds a session's tensors; type() is MNN_FORWARD_CPU for the
// single-precision CPU backend and MNN_FORWARD_CPU_EXTENSION for the half-precision one.
class Backend {
 public:
  explicit Backend(MNNForwardType type) : m_eType(type) {}
  MNNForwardType type() const { return m_eType; }

 private:
  MNNForwardType m_eType;
};

class Interpreter {
 public:
  // Null, with a line on standard error, for a file or buffer that is not a model.
  static Interpreter* createFromFile(const char* file);
  // Keeps its own copy of the bytes.
  static Interpreter* createFromBuffer(const void* buffer, size_t size);
  static void destroy(Interpreter* net);
  ~Interpreter();
  Interpreter(const Interpreter&) = delete;
  Interpreter& operator=(const Interpreter&) = delete;

  enum SessionMode {
    Session_Debug = 0,
    Session_Release = 1,
    Session_Input_Inside = 2,
    Session_Input_User = 3,
    Session_Output_Inside = 4,
    Session_Output_User = 5,
    Session_Resize_Direct = 6,
    Session_Resize_Defer = 7,
    Session_Backend_Fix = 8,
    Session_Backend_Auto = 9,
  };
  void setSessionMode(SessionMode mode);

  // Null, with a line on standard error, when the model cannot run with this
  // configuration (a path name the graph lacks, an unknown glue function, an OpenCV error).
  Session* createSession(const ScheduleConfig& config);
  bool releaseSession(Session* session);
  // Drops the model bytes; sessions already made keep running.
  void releaseModel();

  // Records new input dimensions; the tensor takes the new shape and zeroed memory.
  void resizeTensor(Tensor* tensor, const std::vector<int>& dims);
  void resizeTensor(Tensor* tensor, int batch, int channel, int height, int width);
  void resizeSession(Session* session);

  // Unpacks the inputs, runs the session's outputs and copies them into its output
  // tensors. NO_ERROR, or a non-zero code after an OpenCV error.
  ErrorCode runSession(Session* session) const;

  // Tensors owned by the session; null for a name the session does not have.
  Tensor* getSessionInput(const Session* session, const char* name);
  Tensor* getSessionOutput(const Session* session, const char* name);

  const Backend* getBackend(const Session* session, const Tensor* tensor) const;

  // Stand-in internals.
  struct Content;

 private:
  explicit Interpreter(Content* content);
  Content* m_pContent;
};

}  // namespace MNN
