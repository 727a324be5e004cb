/*
 * Implements the MNN interpreter and session calls on top of OpenCV's dnn module, running on the
 * CPU. A model read from a file or buffer becomes a Content, which is either one ONNX graph or a
 * composite of several graphs joined by a glue function. Creating a session builds its networks
 * from the model bytes and allocates its named tensors, so it must come before the bytes are
 * released. A run copies each input tensor into a plain float blob, feeds the network or the glue
 * function, and copies the results into the output tensors. The interpreter owns its sessions, and
 * they own the tensors handed to callers. File-wide atomics hold the test switches and the live
 * object counts.
 */
#include <MNN/Interpreter.hpp>
#include <lv_platform/MnnStandInTest.h>

#include "LvcmContainer.h"
#include "OnnxGraphInfo.h"
#include "Packing.h"
#include "adapters/Glue.h"

#include <fcntl.h>
#include <sys/stat.h>
#include <unistd.h>

#include <opencv2/core.hpp>
#include <opencv2/dnn.hpp>

#include <algorithm>
#include <atomic>
#include <cerrno>
#include <cstdio>
#include <cstring>
#include <map>
#include <memory>
#include <mutex>
#include <new>
#include <string>
#include <vector>

namespace {

// Read when a session is created, so a later change leaves existing sessions with the backend type
// they already have.
std::atomic<bool> g_halfPrecisionArithmetic{false};
// Countdown to a forced failure: 0 is off, 1 fails the next createSession call, 3 lets two calls
// pass and fails the third.
std::atomic<int> g_failSessionCreationIn{0};
std::atomic<int> g_liveInterpreters{0};
std::atomic<int> g_liveSessions{0};

// Dimensions without a value run as 1 until the caller resizes the tensor.
std::vector<int> StaticShape(const std::vector<int64_t>& dims) {
  std::vector<int> shape;
  shape.reserve(dims.size());
  // A model shape of {-1, 3, 224, 224} becomes {1, 3, 224, 224}. An empty list stays empty, which
  // stands for a scalar.
  for (int64_t dim : dims) shape.push_back(dim > 0 ? static_cast<int>(dim) : 1);
  return shape;
}

// Throws cv::Exception when OpenCV can't import the graph, so callers need a try block;
// createSession has one.
cv::dnn::Net ReadNet(const uint8_t* data, size_t size) {
  cv::dnn::Net net = cv::dnn::readNetFromONNX(reinterpret_cast<const char*>(data), size);
  net.setPreferableBackend(cv::dnn::DNN_BACKEND_OPENCV);
  net.setPreferableTarget(cv::dnn::DNN_TARGET_CPU);
  return net;
}

// Returns a pointer into the list itself, valid only while that list lives unchanged, or null when
// no entry has the name.
template <typename List>
const lv_mnn::ValueInfo* FindValue(const List& list, const std::string& name) {
  for (const auto& value : list)
    if (value.name == name) return &value;
  return nullptr;
}

}  // namespace

namespace MNN {

// The tensor sits behind a pointer so that its address stays the same when the vector holding this
// entry grows. Callers keep raw pointers to it.
struct NamedTensor {
  std::string name;
  std::unique_ptr<Tensor> tensor;
};

// State of one runnable path through a model. Either m_net or the pair m_glueGraphs and m_pGlue is
// in use, and a non-null m_pGlue is what tells runSession which.
class Session {
 public:
  Session(const Interpreter::Content* owner, MNNForwardType backendType)
      : m_pOwner(owner), m_backend(backendType) {}

  // Doubles as an identity tag: interpreter methods compare it with their own content to turn away
  // sessions of another interpreter.
  const Interpreter::Content* m_pOwner;
  Backend m_backend;
  BackendConfig m_config;
  int m_nNumThread = 1;
  // One network for an ONNX model, one per sub-graph (and the glue) for a composite.
  cv::dnn::Net m_net;
  std::vector<lv_mnn::GlueGraph> m_glueGraphs;
  lv_mnn::GlueFunction m_pGlue = nullptr;
  // Points into the owner's parsed container. That outlives the session, and releaseModel leaves
  // it in place because it drops only the raw bytes.
  const nlohmann::json* m_pGlueParameters = nullptr;
  std::vector<NamedTensor> m_inputs;
  std::vector<NamedTensor> m_outputs;
  // Graph inputs outside the session's path, fed zeros.
  std::vector<std::pair<std::string, cv::Mat>> m_idleInputs;
  // Entry k belongs to m_inputs[k]. Keeping the blobs between runs lets cv::Mat::create reuse
  // their memory while the shape is unchanged.
  std::vector<cv::Mat> m_staging;  // NCHW input blobs, one per input

  // A null name selects the first tensor, in path order or, without a path, in graph order. Null
  // is returned for an empty list or an unknown name.
  Tensor* find(std::vector<NamedTensor>& list, const char* name) {
    if (list.empty()) return nullptr;
    if (!name) return list.front().tensor.get();
    for (NamedTensor& entry : list)
      if (entry.name == name) return entry.tensor.get();
    return nullptr;
  }
  // Compares addresses only and never reads through the argument, so a null or foreign pointer
  // simply gives false.
  bool owns(const Tensor* tensor) const {
    for (const auto* list : {&m_inputs, &m_outputs})
      for (const NamedTensor& entry : *list)
        if (entry.tensor.get() == tensor) return true;
    return false;
  }
  // Layout for four-dimensional inputs only; createSession and resizeTensor give inputs of other
  // ranks no packing.
  Tensor::Packing inputPacking() const {
    return m_backend.type() == MNN_FORWARD_CPU_EXTENSION ? Tensor::Packing::C8Half : Tensor::Packing::C4Float;
  }
};

// Everything an interpreter owns: the model bytes, the parsed description of them and the
// sessions. The composite flag decides which of onnx and lvcm is filled.
struct Interpreter::Content {
  // Empty means that releaseModel was called, since neither factory method accepts an empty model.
  std::vector<uint8_t> bytes;
  bool composite = false;
  lv_mnn::OnnxGraphInfo onnx;
  lv_mnn::LvcmContainer lvcm;
  SessionMode resizeMode = Session_Resize_Direct;
  mutable std::mutex mutex;
  std::vector<std::unique_ptr<Session>> sessions;
  // Mirrors sessions.size() as an atomic, so that runSession and MnnSessionThreadCount can read it
  // without taking the mutex. Every change to the list must update it too.
  std::atomic<int> sessionCount{0};

  const std::vector<lv_mnn::ValueInfo>& inputs() const { return composite ? lvcm.inputs : onnx.inputs; }
  const std::vector<lv_mnn::ValueInfo>& outputs() const { return composite ? lvcm.outputs : onnx.outputs; }
};

namespace {

// Parses the model description but builds no network yet. The caller owns the returned Content; a
// parse error is printed and gives null.
Interpreter::Content* ReadModel(std::vector<uint8_t> bytes) {
  std::unique_ptr<Interpreter::Content> content(new Interpreter::Content);
  std::string error;
  bool read = false;
  if (lv_mnn::IsLvcm(bytes.data(), bytes.size())) {
    content->composite = true;
    read = lv_mnn::ReadLvcmContainer(bytes.data(), bytes.size(), content->lvcm, error);
  } else {
    read = lv_mnn::ReadOnnxGraphInfo(bytes.data(), bytes.size(), content->onnx, error);
  }
  if (!read) {
    std::fprintf(stderr, "Invalid Model, %s\n", error.c_str());
    return nullptr;
  }
  // Moved in only after parsing. The container's graphs are later located by offset from the start
  // of this vector, not by stored pointers.
  content->bytes = std::move(bytes);
  return content.release();
}

// Appends to the list only on success, so a refused size leaves the list as it was.
bool MakeTensor(std::vector<NamedTensor>& list, const std::string& name, const std::vector<int>& shape,
                Tensor::Packing packing) {
  std::unique_ptr<Tensor> tensor(new Tensor(static_cast<int>(shape.size()), Tensor::CAFFE));
  if (!tensor->reshapeOwned(shape, packing)) return false;
  list.push_back({name, std::move(tensor)});
  return true;
}

}  // namespace

Interpreter::Interpreter(Content* content) : m_pContent(content) { ++g_liveInterpreters; }

Interpreter::~Interpreter() {
  // Deleting the content destroys the remaining sessions without going through releaseSession, so
  // they have to be taken off the global count first, while the list can still be read.
  g_liveSessions -= static_cast<int>(m_pContent->sessions.size());
  delete m_pContent;
  --g_liveInterpreters;
}

Interpreter* Interpreter::createFromFile(const char* file) {
  if (!file) {
    std::fprintf(stderr, "Can't open file:(null)\n");
    return nullptr;
  }
  const int fd = ::open(file, O_RDONLY | O_CLOEXEC);
  struct stat info;
  // Checks the opened descriptor rather than the path, so the file examined is the one that is
  // read. Directories and devices are refused here.
  if (fd < 0 || ::fstat(fd, &info) != 0 || !S_ISREG(info.st_mode)) {
    std::fprintf(stderr, "Can't open file:%s\n", file);
    if (fd >= 0) ::close(fd);
    return nullptr;
  }
  std::vector<uint8_t> bytes;
  uint8_t chunk[65536];
  for (;;) {
    // Reads until end of file instead of relying on the size from fstat, so short reads and a file
    // that changes length are handled.
    const ssize_t got = ::read(fd, chunk, sizeof(chunk));
    // A signal can interrupt the read before any data arrives; that is not an error, so the read
    // is tried again.
    if (got < 0 && errno == EINTR) continue;
    if (got < 0) {
      std::fprintf(stderr, "Read file error:%s\n", file);
      ::close(fd);
      return nullptr;
    }
    if (got == 0) break;
    bytes.insert(bytes.end(), chunk, chunk + got);
  }
  ::close(fd);
  if (bytes.empty()) {
    std::fprintf(stderr, "Invalid Model, empty file:%s\n", file);
    return nullptr;
  }
  Content* content = ReadModel(std::move(bytes));
  return content ? new Interpreter(content) : nullptr;
}

// The bytes are copied into the interpreter, so the caller's buffer isn't needed after this
// returns.
Interpreter* Interpreter::createFromBuffer(const void* buffer, size_t size) {
  if (!buffer || size == 0) {
    std::fprintf(stderr, "Buffer is null for create interpreter\n");
    return nullptr;
  }
  const uint8_t* begin = static_cast<const uint8_t*>(buffer);
  Content* content = ReadModel(std::vector<uint8_t>(begin, begin + size));
  return content ? new Interpreter(content) : nullptr;
}

void Interpreter::destroy(Interpreter* net) { delete net; }

void Interpreter::setSessionMode(SessionMode mode) {
  std::lock_guard<std::mutex> lock(m_pContent->mutex);
  // Other mode values are ignored without an error.
  if (mode == Session_Resize_Direct || mode == Session_Resize_Defer) m_pContent->resizeMode = mode;
}

Session* Interpreter::createSession(const ScheduleConfig& config) {
  std::lock_guard<std::mutex> lock(m_pContent->mutex);
  Content& content = *m_pContent;
  // Each call takes one step off the countdown, even if it fails later for another reason. The
  // mutex belongs to one interpreter while the counter is shared by all, hence the
  // compare-exchange loop, which reloads failIn whenever another thread got there first. After the
  // loop failIn holds the value before the step: starting from 2, the first call sees 2 and goes
  // on, the second sees 1 and fails, and the third sees 0 and skips the loop.
  int failIn = g_failSessionCreationIn.load();
  while (failIn > 0 && !g_failSessionCreationIn.compare_exchange_weak(failIn, failIn - 1)) {
  }
  if (failIn == 1) {
    std::fprintf(stderr, "Create Session error: injected failure\n");
    return nullptr;
  }
  if (content.bytes.empty()) {
    std::fprintf(stderr, "Create Session error: the model was released\n");
    return nullptr;
  }
  // Another backend type is accepted as long as the backup is the CPU; the session then runs on
  // the CPU.
  if (config.type != MNN_FORWARD_CPU && config.type != MNN_FORWARD_AUTO &&
      config.backupType != MNN_FORWARD_CPU) {
    std::fprintf(stderr, "Can't Find type=%d backend\n", static_cast<int>(config.type));
    return nullptr;
  }
  // All three conditions must hold. The result sets the backend type, and through it the packing
  // of four-dimensional inputs.
  const bool half = g_halfPrecisionArithmetic.load() && config.backendConfig &&
                    config.backendConfig->precision == BackendConfig::Precision_Low;
  // Held by a unique_ptr until the end, so every early return below frees the half-built session
  // and leaves the counts untouched.
  std::unique_ptr<Session> session(new Session(&content, half ? MNN_FORWARD_CPU_EXTENSION : MNN_FORWARD_CPU));
  if (config.backendConfig) session->m_config = *config.backendConfig;
  // Drops the caller's pointer so that the stored copy of the configuration doesn't refer to
  // memory the session has no hold on.
  session->m_config.sharedContext = nullptr;
  session->m_nNumThread = config.numThread > 0 ? config.numThread : 1;

  const std::vector<lv_mnn::ValueInfo>& graphInputs = content.inputs();
  const std::vector<lv_mnn::ValueInfo>& graphOutputs = content.outputs();
  std::vector<std::string> inputs = config.path.inputs, outputs = config.path.outputs;
  // An empty path list means all of the graph's own inputs, and likewise for outputs below.
  if (inputs.empty())
    for (const auto& value : graphInputs) inputs.push_back(value.name);
  if (outputs.empty())
    for (const auto& value : graphOutputs) outputs.push_back(value.name);

  try {
    if (content.composite) {
      session->m_pGlue = lv_mnn::FindGlue(content.lvcm.glueName);
      if (!session->m_pGlue) {
        std::fprintf(stderr, "Create Session error: no glue function %s\n", content.lvcm.glueName.c_str());
        return nullptr;
      }
      session->m_pGlueParameters = &content.lvcm.glueParameters;
      for (const lv_mnn::LvcmGraph& graph : content.lvcm.graphs) {
        lv_mnn::GlueGraph glueGraph;
        glueGraph.name = graph.name;
        // Each sub-graph is a slice of the model bytes, which is why a session can't be created
        // once they are released.
        glueGraph.net = ReadNet(content.bytes.data() + graph.offset, graph.size);
        for (const auto& value : graph.info.inputs) glueGraph.inputs.push_back(value.name);
        for (const auto& value : graph.info.outputs) glueGraph.outputs.push_back(value.name);
        session->m_glueGraphs.push_back(std::move(glueGraph));
      }
    } else {
      session->m_net = ReadNet(content.bytes.data(), content.bytes.size());
    }
  } catch (const cv::Exception& e) {
    std::fprintf(stderr, "Create Session error: %s\n", e.what());
    return nullptr;
  } catch (const std::exception& e) {
    std::fprintf(stderr, "Create Session error: %s\n", e.what());
    return nullptr;
  }

  for (const std::string& name : inputs) {
    const lv_mnn::ValueInfo* value = FindValue(graphInputs, name);
    if (!value) {
      std::fprintf(stderr, "Create Session error: the graph has no input %s\n", name.c_str());
      return nullptr;
    }
    const std::vector<int> shape = StaticShape(value->dims);
    // A name listed twice in the path gets one tensor, so lookups by name stay unambiguous.
    if (std::any_of(session->m_inputs.begin(), session->m_inputs.end(),
                    [&](const NamedTensor& t) { return t.name == name; }))
      continue;
    if (!MakeTensor(session->m_inputs, name, shape,
                    shape.size() == 4 ? session->inputPacking() : Tensor::Packing::None)) {
      std::fprintf(stderr, "Create Session error: input %s is too large\n", name.c_str());
      return nullptr;
    }
  }
  // The network still needs a value for graph inputs that the path leaves out, so each gets a zero
  // blob that is reused on every run.
  for (const auto& value : graphInputs) {
    if (std::find(inputs.begin(), inputs.end(), value.name) != inputs.end()) continue;
    std::vector<int> shape = StaticShape(value.dims);
    // A scalar has no dimensions, so its zero blob is given one element.
    if (shape.empty()) shape.push_back(1);
    // The same size limit as a session tensor's host memory.
    Tensor probe(static_cast<int>(shape.size()), Tensor::CAFFE);
    if (!probe.reshapeOwned(shape, Tensor::Packing::None)) {
      std::fprintf(stderr, "Create Session error: input %s is too large\n", value.name.c_str());
      return nullptr;
    }
    session->m_idleInputs.emplace_back(value.name, cv::Mat(shape, CV_32F, cv::Scalar(0)));
  }
  for (const std::string& name : outputs) {
    const lv_mnn::ValueInfo* value = FindValue(graphOutputs, name);
    // A path may end at an inner tensor of an ONNX graph; its shape is known after a run.
    if (!value && (content.composite || session->m_net.getLayerId(name) < 0)) {
      std::fprintf(stderr, "Create Session error: the graph has no tensor %s\n", name.c_str());
      return nullptr;
    }
    if (std::any_of(session->m_outputs.begin(), session->m_outputs.end(),
                    [&](const NamedTensor& t) { return t.name == name; }))
      continue;
    // An inner tensor has no stated shape, so it starts with a single element and runSession
    // reshapes it to the real result.
    if (!MakeTensor(session->m_outputs, name, value ? StaticShape(value->dims) : std::vector<int>{1},
                    Tensor::Packing::None)) {
      std::fprintf(stderr, "Create Session error: output %s is too large\n", name.c_str());
      return nullptr;
    }
  }
  // Done after the inputs are complete, so that both lists have the same length and runSession can
  // index them together.
  session->m_staging.resize(session->m_inputs.size());
  // Taken before the move below empties the unique_ptr. The interpreter keeps ownership; the
  // caller gets a plain pointer.
  Session* made = session.get();
  content.sessions.push_back(std::move(session));
  ++content.sessionCount;
  ++g_liveSessions;
  return made;
}

// Destroys the session along with its tensors, so pointers from getSessionInput, getSessionOutput
// and getBackend end with it. Returns false for a pointer that isn't in this interpreter's list.
bool Interpreter::releaseSession(Session* session) {
  std::lock_guard<std::mutex> lock(m_pContent->mutex);
  auto& sessions = m_pContent->sessions;
  for (auto it = sessions.begin(); it != sessions.end(); ++it) {
    if (it->get() != session) continue;
    sessions.erase(it);
    --m_pContent->sessionCount;
    --g_liveSessions;
    return true;
  }
  return false;
}

void Interpreter::releaseModel() {
  std::lock_guard<std::mutex> lock(m_pContent->mutex);
  // Swapping with an empty vector gives the memory back, whereas clear() would keep the capacity.
  // The parsed input and output lists remain, so existing sessions can still look up their shapes.
  std::vector<uint8_t>().swap(m_pContent->bytes);
}

// A rejected shape such as {1, 3, 0, 224} is reported and leaves the tensor unchanged.
void Interpreter::resizeTensor(Tensor* tensor, const std::vector<int>& dims) {
  if (!tensor) return;
  if (std::any_of(dims.begin(), dims.end(), [](int dim) { return dim <= 0; })) {
    std::fprintf(stderr, "resizeTensor error: a dimension below 1\n");
    return;
  }
  std::lock_guard<std::mutex> lock(m_pContent->mutex);
  // Packing follows the new rank: an input of one of these sessions is packed with four dimensions
  // and loses its packing with any other number. Tensors that aren't session inputs stay unpacked.
  Tensor::Packing packing = Tensor::Packing::None;
  for (const auto& session : m_pContent->sessions)
    for (const NamedTensor& input : session->m_inputs)
      if (input.tensor.get() == tensor && dims.size() == 4) packing = session->inputPacking();
  // Nothing to do when shape and packing both match, so the tensor keeps its memory and contents.
  if (tensor->shape() == dims && tensor->packing() == packing) return;
  if (!tensor->reshapeOwned(dims, packing)) std::fprintf(stderr, "resizeTensor error: the tensor is too large\n");
}

void Interpreter::resizeTensor(Tensor* tensor, int batch, int channel, int height, int width) {
  resizeTensor(tensor, std::vector<int>{batch, channel, height, width});
}

// Input memory already follows every resizeTensor call and the networks take their sizes
// from the inputs at each run, so both resize modes leave nothing to do here.
void Interpreter::resizeSession(Session*) {}

// Runs without the interpreter's mutex, so the caller must not release the session or resize its
// tensors meanwhile. The owner check reads the session, which therefore has to be alive.
ErrorCode Interpreter::runSession(Session* session) const {
  if (!session || session->m_pOwner != m_pContent) return INVALID_VALUE;
  try {
    std::map<std::string, cv::Mat> glueInputs;
    for (size_t k = 0; k < session->m_inputs.size(); ++k) {
      const NamedTensor& input = session->m_inputs[k];
      const std::vector<int> shape = input.tensor->shape();
      cv::Mat& blob = session->m_staging[k];
      // A scalar input is fed as a blob with one element, while the wrapper below keeps the empty
      // shape of the tensor it is copied from.
      if (shape.empty()) {
        blob.create(std::vector<int>{1}, CV_32F);
      } else {
        blob.create(shape, CV_32F);
      }
      // The wrapper uses the blob's memory as its own, so the copy writes straight into the blob
      // and turns a packed input into plain NCHW floats on the way.
      std::unique_ptr<Tensor> wrapper(Tensor::create(shape, halide_type_of<float>(), blob.ptr<float>(), Tensor::CAFFE));
      if (!wrapper || !input.tensor->copyToHostTensor(wrapper.get())) return INPUT_DATA_ERROR;
      if (session->m_pGlue)
        glueInputs[input.name] = blob;
      else
        session->m_net.setInput(blob, input.name);
    }
    for (const auto& idle : session->m_idleInputs) {
      if (session->m_pGlue)
        glueInputs[idle.first] = idle.second;
      else
        session->m_net.setInput(idle.second, idle.first);
    }
    std::vector<std::string> names;
    for (const NamedTensor& output : session->m_outputs) names.push_back(output.name);
    // With several sessions in one interpreter each runs on one thread: a request for 4 threads
    // gives 4 for a lone session and 1 once a second exists. OpenCV's thread count is a
    // process-wide setting, so it is changed only when it differs.
    const int threads = m_pContent->sessionCount.load() > 1 ? 1 : session->m_nNumThread;
    if (cv::getNumThreads() != threads) cv::setNumThreads(threads);

    std::vector<cv::Mat> results;
    if (session->m_pGlue) {
      std::map<std::string, cv::Mat> glueOutputs;
      session->m_pGlue(session->m_glueGraphs, *session->m_pGlueParameters, glueInputs, names, glueOutputs);
      // at() throws if the glue function left out a requested output, and the last handler below
      // turns that into INVALID_VALUE.
      for (const std::string& name : names) results.push_back(glueOutputs.at(name));
    } else {
      session->m_net.forward(results, names);
    }
    if (results.size() != names.size()) return NO_EXECUTION;

    const std::vector<lv_mnn::ValueInfo>& graphOutputs = m_pContent->outputs();
    for (size_t k = 0; k < names.size(); ++k) {
      cv::Mat result = results[k];
      // The copy further down needs one unbroken block of floats. Converting allocates a new
      // continuous matrix, so only results that are already float need the continuity check.
      if (result.depth() != CV_32F)
        result.convertTo(result, CV_32F);
      else if (!result.isContinuous())
        result = result.clone();
      std::vector<int> shape(result.size.p, result.size.p + result.dims);
      // Keep the graph's own rank where it states one of the same element count.
      const lv_mnn::ValueInfo* value = FindValue(graphOutputs, names[k]);
      if (value) {
        // OpenCV may return a vector of 5 as {5, 1}; with {5} stated, both count 5 elements and
        // {5} is used. With {-1, 10} stated, taken as {1, 10}, a batch of 4 yields 40 elements
        // against 10, so the network's {4, 10} stands.
        const std::vector<int> stated = StaticShape(value->dims);
        size_t statedCount = 1;
        for (int dim : stated) statedCount *= static_cast<size_t>(dim);
        if (statedCount == result.total()) shape = stated;
      }
      Tensor* output = session->m_outputs[k].tensor.get();
      // Reshaping only on a change lets repeated runs of the same size write into the same output
      // memory.
      if (output->shape() != shape && !output->reshapeOwned(shape, Tensor::Packing::None)) return OUT_OF_MEMORY;
      // An empty result has no data to copy from, but the output has still taken its shape.
      if (result.total() > 0)
        std::memcpy(output->host<float>(), result.ptr<float>(), result.total() * sizeof(float));
    }
  } catch (const cv::Exception& e) {
    // The two specific handlers come first because both types derive from std::exception. An error
    // partway through the output loop leaves the earlier outputs already overwritten.
    std::fprintf(stderr, "runSession error: %s\n", e.what());
    return COMPUTE_SIZE_ERROR;
  } catch (const std::bad_alloc&) {
    std::fprintf(stderr, "runSession error: out of memory\n");
    return OUT_OF_MEMORY;
  } catch (const std::exception& e) {
    std::fprintf(stderr, "runSession error: %s\n", e.what());
    return INVALID_VALUE;
  }
  return NO_ERROR;
}

// The returned tensor belongs to the session. A null name gives the first input, as find() does.
Tensor* Interpreter::getSessionInput(const Session* session, const char* name) {
  if (!session || session->m_pOwner != m_pContent) return nullptr;
  std::lock_guard<std::mutex> lock(m_pContent->mutex);
  return const_cast<Session*>(session)->find(const_cast<Session*>(session)->m_inputs, name);
}

Tensor* Interpreter::getSessionOutput(const Session* session, const char* name) {
  if (!session || session->m_pOwner != m_pContent) return nullptr;
  std::lock_guard<std::mutex> lock(m_pContent->mutex);
  return const_cast<Session*>(session)->find(const_cast<Session*>(session)->m_outputs, name);
}

// The tensor only has to belong to the session; all of its tensors share the one backend, which
// lives inside the session.
const Backend* Interpreter::getBackend(const Session* session, const Tensor* tensor) const {
  if (!session || session->m_pOwner != m_pContent || !session->owns(tensor)) return nullptr;
  return &session->m_backend;
}

}  // namespace MNN

namespace lv_platform {

void SetMnnHalfPrecisionArithmetic(bool available) { g_halfPrecisionArithmetic = available; }

// Replaces any countdown still pending; zero or a negative number turns the failure off.
void FailMnnSessionCreation(int nth) { g_failSessionCreationIn = nth > 0 ? nth : 0; }

int MnnSessionThreadCount(const MNN::Session* session) {
  if (!session) return 0;
  // Must stay the same rule as in runSession, so that the number reported is the one a run would
  // use now.
  return session->m_pOwner->sessionCount.load() > 1 ? 1 : session->m_nNumThread;
}

MNN::BackendConfig MnnSessionBackendConfig(const MNN::Session* session) {
  return session ? session->m_config : MNN::BackendConfig();
}

int LiveMnnInterpreters() { return g_liveInterpreters.load(); }
int LiveMnnSessions() { return g_liveSessions.load(); }

// The live counts are left alone, since they follow objects that may still exist and would go
// negative once those are destroyed.
void ResetMnnStandInTestState() {
  g_halfPrecisionArithmetic = false;
  g_failSessionCreationIn = 0;
}

}  // namespace lv_platform
