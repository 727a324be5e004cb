#pragma once
// A network on the QNN libraries of core API 2.x before 2.14, driven through the process-wide
// QnnRuntime2 of the session's device kind. A model is a compiled model library (an ELF
// image that composes its graphs into a new context, which are then configured and
// finalised), or a model container around a scrambled context binary (format 10203) whose
// graphs are read from the binary's information and retrieved from the restored context. A
// container with a metadata document (format 10204) is read but not restored by this form.
// Only graph 0 is ever prepared or run. A new load first releases what an earlier one left.
// The session takes no locks: the caller waits for a
// background load or run before it starts another of the same kind, releases the model or
// destroys the session; loads, runs, release and destruction join an unjoined thread first.

#include <atomic>
#include <cstdarg>
#include <cstddef>
#include <cstdint>
#include <functional>
#include <map>
#include <memory>
#include <string>
#include <thread>
#include <vector>

#include "lv_vendor/Qnn.h"
#include "lvnet/backends/qnn/QnnRuntime2.h"
#include "lvnet/backends/qnn/QnnSharedBuffer.h"
#include "lvnet/backends/qnn/QnnTensors.h"
#include "lvnet/core/Engine.h"
#include "lvnet/core/Mat.h"

namespace LVNet {

// What the session holds of the runtime and of its model; created at construction once the
// runtime is initialised, destroyed last.
struct QnnSession2State {
  // A copy of the runtime's table: every QNN call of the session goes through it.
  QnnFunctionTable table;
  // The graphs that loading produced, in the layout model libraries return; freed with
  // qnnFreeGraphsInfo.
  QnnGraphInfo** graphsInfo = nullptr;
  uint32_t graphCount = 0;
  QnnContextHandle context = nullptr;
  // The session's own records of graph 0's inputs and outputs (malloc'd, zeroed), bound to
  // the buffers below; freed with qnnFreeTensors.
  QnnTensorV1* inputTensors = nullptr;
  QnnTensorV1* outputTensors = nullptr;
  // The counts the two arrays were allocated with, so that they are freed whole even after
  // the graph list has gone.
  uint32_t inputTensorCount = 0;
  uint32_t outputTensorCount = 0;
  // Planar floats of outputs, by output name, filled by the output description.
  std::map<std::string, std::vector<float>> outputFloats;
  QnnBackendHandle backend = nullptr;
  QnnDeviceHandle device = nullptr;
  uint32_t powerConfigId = 0;  // 0: none yet
  // One per tensor of graph 0; an empty buffer is a tensor not bound yet.
  std::vector<QnnSharedBuffer> inputBuffers;
  std::vector<QnnSharedBuffer> outputBuffers;
};

class QnnSession2 {
 public:
  // shared is the dispatcher's record (its external allocator chooses the memory of the
  // tensors), kept, not owned.
  QnnSession2(const EngineConfig& config, EngineShared* shared);
  // Joins both threads; when ready, releases the power id, buffers, tensor records, model,
  // device reference, output floats and model library, in that order.
  ~QnnSession2();

  QnnSession2(const QnnSession2&) = delete;
  QnnSession2& operator=(const QnnSession2&) = delete;

  // ---- construction, loading and release (QnnSession2.cpp)
  // 0, the runtime's status when not ready, -1004, -160005 to -160010, or the model
  // library's codes.
  int32_t LoadModel(const char* path);
  // A buffer that is none of the model shapes loads nothing and gives 0; a 10204 container
  // gives -160008.
  int32_t LoadModelFromMemory(const void* data, size_t size);
  // Load then Init; with synchronous false both run on the load thread and their result is
  // read by the next run or Wait (the path or buffer must stay valid until then).
  int32_t LoadAndInit(const char* path, bool synchronous);
  int32_t LoadAndInitFromMemory(const void* data, size_t size, bool synchronous);
  // Frees the graph information and the context; the model library and the buffers stay.
  // Always 0.
  int32_t ReleaseModel();

  // ---- initialisation and tensor binding
  int32_t Init();
  int32_t InitWithSize(int32_t width, int32_t height);
  int32_t SetBatch(int32_t batch);
  int32_t BindInputs();
  int32_t BindOutput(const char* name, int32_t memoryKind);

  // ---- input preparation and execution
  int32_t Infer(const Mat& image, const float* mean, const float* scale, bool synchronous);
  int32_t RunMat(const Mat& image, const float* mean, const float* scale);
  int32_t RunImageNormalized(const void* pixels, int32_t format, int32_t height, int32_t width,
                             const float* mean, const float* scale);
  int32_t RunImage(const void* pixels, int32_t format, int32_t height, int32_t width);
  int32_t RunPixels(const void* pixels, int32_t format, int32_t height, int32_t width,
                    const float* mean, const float* scale);
  int32_t Wait();

  // ---- outputs
  int32_t GetOutputCount() const;
  const char* GetOutputName(int32_t index) const;
  Shape4 GetOutputDims(int32_t index) const;
  OutputBlob GetOutputDesc(const char* name);
  Tensor GetOutputTensor(const char* name);
  Mat GetOutputMat(const char* name, float* offset, float* scale);

  // ---- performance settings and provider queries
  int32_t SetPerformanceMode(int32_t modeCode);
  bool SupportsDevice(int32_t deviceKind);
  void GetVersionText(char* buffer);

  // ---- getters: they answer whether or not the session is ready
  float GetLoadTime() const { return m_fLoadTime.load(); }
  float GetInitTime() const { return m_fInitTime.load(); }
  float GetFirstPreprocessTime() const { return m_fFirstPreprocessTime; }
  float GetFirstInferenceTime() const { return m_fFirstInferenceTime; }
  float GetFirstOutputTime() const { return m_fFirstOutputTime; }
  float GetTotalPreprocessTime() const { return m_fTotalPreprocessTime; }
  float GetTotalInferenceTime() const { return m_fTotalInferenceTime; }
  float GetTotalOutputTime() const { return m_fTotalOutputTime; }
  int32_t GetInputBatch() const { return m_nInputBatch; }
  int32_t GetInputChannels() const { return m_nInputChannels; }
  int32_t GetInputHeight() const { return m_nInputHeight; }
  int32_t GetInputWidth() const { return m_nInputWidth; }
  int32_t IsQuantizedInput() const { return m_nQuantizedInput != 0 ? 1 : 0; }

  // What the session holds, for the dispatcher and for tests.
  int32_t runtimeStatus() const { return m_nRuntimeStatus; }
  int32_t coreMajor() const { return m_nCoreMajor; }
  int32_t coreMinor() const { return m_nCoreMinor; }
  int32_t corePatch() const { return m_nCorePatch; }
  int32_t libraryFlavour() const { return m_nLibraryFlavour; }
  QnnSession2State* state() const { return m_pState.get(); }
  void* modelLibrary() const { return m_pModelLibrary; }

  // The model library's log callback: the message formatted into at most 1000 characters and
  // logged at info level; level and timestamp are ignored.
  static void logCallback(const char* format, uint32_t level, uint64_t timestamp, va_list args);

 private:
  // The runtime reports itself initialised and the status stored at construction is 0.
  bool ready() const;
  uint32_t deviceKind() const { return static_cast<uint32_t>(m_config.device); }
  int32_t hvxThreadCount() const;
  void joinLoadThread();
  // The load, then the initialisation, here or on the load thread.
  int32_t loadThenInit(const std::function<int32_t()>& load, bool synchronous);
  void joinExecThread();
  void finishLoad(float elapsedMs);
  // The loads without the readiness test and the join, as the load thread runs them.
  int32_t loadPath(const char* path);
  int32_t loadMemory(const void* data, size_t size);
  int32_t loadFile(const char* path);
  int32_t loadBuffer(const uint8_t* data, size_t size);
  int32_t loadLibrary(const char* path, const void* data, size_t size);
  // The context-binary steps on payload (an unscrambled context binary) of its device code.
  int32_t loadContextBinary(const uint8_t* payload, uint32_t size, int32_t deviceCode,
                            bool fromMemory, bool withMetadata);
  // Takes the graphs of the binary information as the session's graph list.
  bool copyGraphsInfo(const QnnContextBinaryInfo* info);
  // The graph's configuration list (the HVX thread count from core API 2.6) set through the
  // table; the call's result, or -1 when the entry is absent.
  int32_t configureGraph(QnnGraphHandle graph);
  // Release steps of destruction and of ReleaseModel.
  void releaseModel();
  // What an earlier load left (buffers, tensor records, graphs, context, model library) goes
  // before a new load, so that nothing of it is lost.
  void releaseForReload();
  // The graph's records of graph 0, or null when nothing is loaded.
  const QnnGraphInfo* graph0() const;
  // Points the tensor record at the buffer: its memory handle when it has one, else its
  // bytes as a client buffer.
  static void bindBuffer(QnnTensorV1& tensor, const QnnSharedBuffer& buffer);
  // A buffer of the output's shape (folded) in memoryKind; empty when none can be made.
  QnnSharedBuffer makeOutputBuffer(const QnnTensorV1& tensor, int32_t memoryKind) const;
  bool externalAllocator() const;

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
  std::unique_ptr<QnnSession2State> m_pState;
  void* m_pModelLibrary = nullptr;
  int32_t m_nCoreMajor = 0;
  int32_t m_nCoreMinor = 0;
  int32_t m_nCorePatch = 0;
  int32_t m_nLibraryFlavour = 0;
  int32_t m_nRuntimeStatus = 0;
  std::thread m_execThread;
  std::atomic<int32_t> m_nExecResult{0};
  std::thread m_loadThread;
  std::atomic<int32_t> m_nLoadResult{0};
  uint32_t m_nQuantizedInput = 1;
  int32_t m_nModelBatch = 0;

  // ---- run side (QnnSession2Run.cpp)
  // Input 0 written from the image in the model's data type, padded to paddedBatch images.
  int32_t prepareInput(const Mat& image, const float* mean, const float* scale,
                       int32_t imageBatch, int32_t paddedBatch);
  // Input 0's buffer of the session batch in memType (CPU memory when that cannot be made),
  // bound to its record; a caller's image bound in place is replaced, never written into.
  int32_t ensureInputBuffer(int32_t memType, ElemType elemType);
  // The last output of graph 0 with that name (output 0 for a null or empty name); -1: none.
  int32_t findLastOutput(const char* name) const;
  // Input 0's buffer is the caller's image, bound without a copy.
  bool m_bInputIsImage = false;
};

}  // namespace LVNet
