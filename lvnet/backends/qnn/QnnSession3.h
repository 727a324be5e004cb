#pragma once
// A network on the QNN libraries of core API 2.14 and later, driven through the process-wide
// QnnRuntime2 (the instance of device kind 5 supplies versions, handles and the function
// table). A model is a model container (36-byte header, QnnModelContainer.h) around a
// scrambled context binary, a compiled model library, or a plain context binary (files only).
// Graph handles are retrieved by index through the names the graph store read, each graph
// gets the HVX-thread setting, and context creation goes from the signalled call to the plain
// one with and then without the context configuration. Only graph 0 is ever prepared or run.
// The session takes no locks: the caller waits for a background load or run before it starts
// another of the same kind or destroys the session; a new load, a run and destruction join
// an unjoined thread first. Asynchronous runs go to one execution worker, started by the
// first and kept until release, so that each later one runs on a thread already warmed.

#include <atomic>
#include <cstddef>
#include <cstdint>
#include <functional>
#include <map>
#include <memory>
#include <string>
#include <thread>
#include <vector>

#include "lv_vendor/Qnn.h"
#include "lvnet/backends/qnn/QnnExecWorker.h"
#include "lvnet/backends/qnn/QnnGraphStore.h"
#include "lvnet/backends/qnn/QnnRuntime2.h"
#include "lvnet/backends/qnn/QnnSharedBuffer.h"
#include "lvnet/core/Engine.h"
#include "lvnet/core/Mat.h"

namespace LVNet {

// What the session holds of the runtime and of its model; created at construction once the
// runtime is usable, destroyed last.
struct QnnSession3State {
  QnnSession3State(int32_t coreMajor, int32_t coreMinor, std::string buildId)
      : graphs(coreMajor, coreMinor, std::move(buildId)) {}

  QnnFunctionTable table;
  QnnGraphStore graphs;
  QnnContextHandle context = nullptr;
  // Planar floats of fixed-point outputs, by output name, filled by the output description.
  std::map<std::string, std::vector<float>> outputFloats;
  QnnBackendHandle backend = nullptr;
  QnnDeviceHandle device = nullptr;
  QnnProfileHandle profile = nullptr;  // never set; passed as null
  uint32_t powerConfigId = 0;          // 0: none yet
  uint32_t lastModeCode = 0;           // the last performance mode applied; 0: none
  const void* providerRecord = nullptr;
  // One per tensor of graph 0; an empty buffer is a tensor not bound yet.
  std::vector<QnnSharedBuffer> inputBuffers;
  std::vector<QnnSharedBuffer> outputBuffers;
  QnnSignalHandle loadSignal = nullptr;
  QnnSignalHandle contextSignal = nullptr;
};

class QnnSession3 {
 public:
  // shared is the dispatcher's record (its external allocator chooses the memory of the
  // tensors), kept, not owned.
  QnnSession3(const EngineConfig& config, EngineShared* shared);
  // Joins both threads, then releases the power vote, buffers, context, signals and the
  // device reference, in that order.
  ~QnnSession3();

  QnnSession3(const QnnSession3&) = delete;
  QnnSession3& operator=(const QnnSession3&) = delete;

  // The dispatcher's question before it builds a session: the runtime of deviceKind's
  // status, and its core API version.
  static int32_t queryRuntime(uint32_t deviceKind, int32_t* major, int32_t* minor);

  // ---- loading (QnnSession3.cpp)
  // 0, the runtime's status when not ready, -1004, -160005 to -160010, -160019, -160023, or
  // the graph store's codes.
  int32_t LoadModel(const char* path);
  // A buffer that is none of the model shapes loads nothing and gives 0.
  int32_t LoadModelFromMemory(const void* data, size_t size);
  // Load then Init; with synchronous false both run on the load thread and their result is
  // read by the next run or Wait (the path or buffer must stay valid until then).
  int32_t LoadAndInit(const char* path, bool synchronous);
  int32_t LoadAndInitFromMemory(const void* data, size_t size, bool synchronous);

  // ---- tensors, run and outputs (QnnSession3Run.cpp)
  int32_t Init();
  int32_t InitWithSize(int32_t width, int32_t height);
  int32_t SetBatch(int32_t batch);
  int32_t BindInputs();
  int32_t BindOutput(const char* name, int32_t memoryKind);
  int32_t Infer(const Mat& image, const float* mean, const float* scale, bool synchronous);
  int32_t RunMat(const Mat& image, const float* mean, const float* scale);
  int32_t RunImageNormalized(const void* pixels, int32_t format, int32_t height, int32_t width,
                             const float* mean, const float* scale);
  int32_t RunImage(const void* pixels, int32_t format, int32_t height, int32_t width);
  int32_t RunPixels(const void* pixels, int32_t format, int32_t height, int32_t width,
                    const float* mean, const float* scale);
  int32_t Wait();
  int32_t GetOutputCount() const;
  const char* GetOutputName(int32_t index) const;
  Shape4 GetOutputDims(int32_t index) const;
  OutputBlob GetOutputDesc(const char* name);
  Tensor GetOutputTensor(const char* name);
  Mat GetOutputMat(const char* name, float* offset, float* scale);
  int32_t IsQuantizedInput() const { return m_bQuantizedInput ? 1 : 0; }

  // ---- performance mode, provider queries and release (QnnSession3Perf.cpp)
  // 0, or -1009 off the HTP, before flavour 4 or core API 2.2, or without the infrastructure.
  int32_t SetPerformanceMode(uint32_t modeCode);
  // True when a QNN library of that device kind offers at least one provider.
  bool SupportsDevice(uint32_t deviceKind);
  // Describes the first provider of the HTP list into buffer (200 characters), or "".
  void GetVersionText(char* buffer);
  // Frees the graph information and the context. 0.
  int32_t ReleaseModel();

  int32_t GetInputBatch() const { return m_nInputBatch; }
  int32_t GetInputChannels() const { return m_nInputChannels; }
  int32_t GetInputHeight() const { return m_nInputHeight; }
  int32_t GetInputWidth() const { return m_nInputWidth; }
  float GetLoadTime() const { return m_fLoadTime.load(); }
  float GetInitTime() const { return m_fInitTime.load(); }
  float GetFirstPreprocessTime() const { return m_fFirstPreprocessTime; }
  float GetFirstInferenceTime() const { return m_fFirstInferenceTime; }
  float GetFirstOutputTime() const { return m_fFirstOutputTime; }
  float GetTotalPreprocessTime() const { return m_fTotalPreprocessTime; }
  float GetTotalInferenceTime() const { return m_fTotalInferenceTime; }
  float GetTotalOutputTime() const { return m_fTotalOutputTime; }

  // What the session holds, for the dispatcher and for tests.
  int32_t runtimeStatus() const { return m_nRuntimeStatus; }
  int32_t coreMajor() const { return m_nCoreMajor; }
  int32_t coreMinor() const { return m_nCoreMinor; }
  int32_t libraryFlavour() const { return m_nLibraryFlavour; }
  QnnSession3State* state() const { return m_pState.get(); }

 private:
  // The runtime of kind 5 is initialised and the status stored at construction is 0.
  bool ready() const;
  uint32_t deviceKind() const { return static_cast<uint32_t>(m_config.device); }
  int32_t hvxThreadCount() const;
  void joinLoadThread();
  void finishLoad(float elapsedMs);
  // The loads without the readiness test and the join, as the load thread runs them.
  int32_t loadPath(const char* path);
  int32_t loadMemory(const void* data, size_t size);
  // Load then Init, here or on the load thread (here too when no thread can be started).
  int32_t loadThenInit(const std::function<int32_t()>& load, bool synchronous);
  int32_t loadFile(const char* path);
  int32_t loadBuffer(const uint8_t* data, size_t size);
  // The container path from its unscrambled payload; the caller frees the payload.
  int32_t loadContainer(const uint8_t* payload, uint32_t size, int32_t deviceCode,
                        bool fromMemory);
  int32_t loadPlainBinary(const char* path, const uint8_t* header);
  int32_t loadLibrary(const char* path, const void* data, size_t size);
  // Context from a context binary: the signalled call, then the plain one with and without
  // the context configuration.
  int32_t createContextFromBinary(const uint8_t* binary, uint32_t size);
  // Retrieves every graph by index and configures it; skipMissing leaves a graph whose
  // handle cannot be retrieved unconfigured.
  int32_t retrieveGraphs(bool skipMissing);
  bool configureGraph(QnnGraphHandle graph, bool warn);
  // Creates a signal with the wrapper's time-out when there is none yet.
  void createSignal(QnnSignalHandle* signal);
  // A new model replaces the last: its buffers, graph information and context go first.
  void releaseModelForReload();
  // Release steps of destruction and of ReleaseModel.
  void freeContext();
  void release();

  // Run side (QnnSession3Run.cpp). Output index by name (an empty name: output 0), the first
  // or the last match; -1 when there is none.
  int32_t findOutput(const char* name, bool last) const;
  int32_t bindOutputAt(uint32_t index, int32_t memoryKind);
  // Input 0 holds the session batch of the model's shape in elemType, bound; a buffer that
  // wraps a caller's image is replaced first.
  int32_t ensureInputBuffer(int32_t memoryKind, ElemType elemType);
  int32_t prepareInput(const Mat& image, const float* mean, const float* scale,
                       int32_t imageBatch, int32_t paddedBatch);
  void countOutputTime(float elapsedMs);
  // Waits for the outstanding execution, then gives input 0's record the model's own batch back.
  void joinExecution();
  void restoreInputBatch();
  // Input 0 is the caller's image itself (the zero-copy road of 8-bit models).
  bool m_bInputIsImage = false;
  // The graph whose input 0 record a run gave the padded batch; null when none.
  QnnGraphHandle m_pRunBatchGraph = nullptr;

  // Input 0 as the session uses it.
  int32_t m_nInputBatch = 1;
  int32_t m_nInputChannels = 0;
  int32_t m_nInputHeight = 0;
  int32_t m_nInputWidth = 0;
  EngineConfig m_config;
  void* m_pConfigExtra = nullptr;
  EngineShared* m_pShared = nullptr;
  uint64_t m_nPreprocessCount = 0;
  uint64_t m_nInferenceCount = 0;
  uint64_t m_nOutputCount = 0;
  // Written by the load thread as well.
  std::atomic<float> m_fLoadTime{0.0f};
  std::atomic<float> m_fInitTime{0.0f};
  float m_fFirstPreprocessTime = 0.0f;
  float m_fFirstInferenceTime = 0.0f;
  float m_fFirstOutputTime = 0.0f;
  float m_fTotalPreprocessTime = 0.0f;
  float m_fTotalInferenceTime = 0.0f;
  float m_fTotalOutputTime = 0.0f;
  std::unique_ptr<QnnSession3State> m_pState;
  int32_t m_nCoreMajor = 0;
  int32_t m_nCoreMinor = 0;
  int32_t m_nCorePatch = 0;
  int32_t m_nLibraryFlavour = 0;
  int32_t m_nRuntimeStatus = 0;
  // Runs the asynchronous executions; kept from the first one until release.
  QnnExecWorker m_execWorker;
  std::atomic<int64_t> m_nExecResult{0};
  std::thread m_loadThread;
  std::atomic<int32_t> m_nLoadResult{0};
  bool m_bQuantizedInput = true;
  int32_t m_nModelBatch = 0;
};

}  // namespace LVNet
