#pragma once
// A network on the first generation of the QNN libraries (core API major 1), driven through
// the process-wide QnnRuntime1. A model is a cache document, a model container (36-byte
// header, QnnCacheFormats.h) or a compiled model library; graph 0 is the one that runs. The
// session holds one reference on the runtime from construction to Release. It takes no locks:
// the caller waits for a background load or run before it starts another or releases.

#include <atomic>
#include <cstddef>
#include <cstdint>
#include <functional>
#include <map>
#include <string>
#include <thread>
#include <vector>

#include "lv_vendor/Qnn.h"
#include "lvnet/backends/qnn/QnnCacheFormats.h"
#include "lvnet/backends/qnn/QnnRuntime1.h"
#include "lvnet/backends/qnn/QnnSharedBuffer1.h"
#include "lvnet/core/Engine.h"
#include "lvnet/core/Mat.h"

namespace LVNet {

class QnnSession1 {
 public:
  // Acquires the first-generation runtime for config.device; shared is the owning engine's
  // record (its external allocator chooses the memory of the tensors), kept, not owned.
  QnnSession1(const EngineConfig& config, EngineShared* shared);
  // Releases first if Release was not called.
  ~QnnSession1();

  QnnSession1(const QnnSession1&) = delete;
  QnnSession1& operator=(const QnnSession1&) = delete;

  // 0, or the runtime's status when not ready, -1004, -160005 to -160010.
  int32_t LoadModel(const char* path);
  // The bytes stay the caller's; a model library cannot be given in memory (-160008).
  int32_t LoadModelFromMemory(const void* data, size_t size);
  // Load then Init; with synchronous false both run on the load thread and the result is read
  // by Wait (the buffer must then stay valid until Wait returns).
  int32_t LoadAndInit(const char* path, bool synchronous);
  int32_t LoadAndInitFromMemory(const void* data, size_t size, bool synchronous);

  int32_t Init();
  int32_t InitWithSize(int32_t width, int32_t height);
  // Joins the load thread (its failure is returned), then the execution thread (-160011).
  int32_t Wait();

  // Frees the model, the tensors and buffers, and this session's hold on the runtime; later
  // operations find the session not ready. Joins both threads.
  void Release();

  // True when a QNN library of that device kind offers at least one provider.
  bool SupportsDevice(uint32_t deviceKind);
  // Describes the first provider of the HTP list into buffer (200 characters), or "".
  void GetVersionText(char* buffer);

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

  // What the loaded model holds, for the run side and for tests.
  QnnGraphInfo1** graphs() const { return m_ppGraphs; }
  uint32_t graphCount() const { return m_nGraphCount; }
  QnnContextHandle context() const { return m_pContext; }
  void* modelLibrary() const { return m_pModelLibrary; }
  int32_t runtimeStatus() const { return m_nRuntimeStatus; }

 private:
  // The first runtime is held and its status was 0 at construction (and no Release yet).
  bool ready() const;
  uint32_t deviceKind() const;
  int32_t loadFile(const char* path);
  int32_t loadBuffer(const uint8_t* data, size_t size);
  int32_t loadDocumentFile(const std::vector<uint8_t>& bytes);
  int32_t loadContainerFile(std::vector<uint8_t>& bytes, uint32_t version);
  int32_t loadModelLibrary(const char* path);
  // The load, then the initialisation, here or on the load thread.
  int32_t loadThenInit(const std::function<int32_t()>& load, bool synchronous);
  // Frees the context-binary copy and takes the graph list over.
  void takeGraphs(QnnCacheContents1& contents);
  // Looks every graph's handle up by name; a failure is logged at error or info level.
  void retrieveGraphs(bool logAsError);
  // Replaces the graph list by the one the system interface reads from the context binary.
  void readMetadata(QnnCacheContents1& contents);
  void finishLoad(float elapsedMs);
  // Frees what a load left, in two steps with the runtime's release between them at Release:
  // buffers, tensor records, graphs and context; then the output floats and the model library.
  void releaseGraphs();
  void releaseLibrary();
  void joinThreads();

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
  QnnFunctionTable1 m_table;
  QnnGraphInfo1** m_ppGraphs = nullptr;
  uint32_t m_nGraphCount = 0;
  // Graphs read from a document or container (freed here) rather than composed by a model
  // library (freed by the library).
  bool m_bGraphsFromCache = false;
  QnnContextHandle m_pContext = nullptr;
  // One record per input and output of graph 0 (calloc'd, dimension arrays owned).
  QnnTensor1* m_pInputTensors = nullptr;
  QnnTensor1* m_pOutputTensors = nullptr;
  std::map<std::string, std::vector<float>> m_outputFloats;
  void* m_pBackendLibrary = nullptr;
  void* m_pModelLibrary = nullptr;
  uint32_t m_nPowerConfigId = 0;
  std::vector<QnnSharedBuffer1> m_inputBuffers;
  std::vector<QnnSharedBuffer1> m_outputBuffers;
  int32_t m_nApiMajor = 0;
  int32_t m_nApiMinor = 0;
  int32_t m_nApiPatch = 0;
  int32_t m_nLibraryFlavour = 0;
  int32_t m_nRuntimeStatus = 0;
  std::thread m_execThread;
  std::atomic<int64_t> m_nExecResult{0};
  std::thread m_loadThread;
  std::atomic<int32_t> m_nLoadResult{0};
  uint8_t m_nQuantizedInput = 1;
  int32_t m_nModelBatch = 0;
  bool m_bReleased = false;

  // ---- running (QnnSession1Run.cpp, QnnSession1Perf.cpp) ----
 public:
  // Re-binds the inputs after the first for a batch (0: the model's): -1010 for a negative
  // batch, -160018 for one that is not a multiple of the model's.
  int32_t SetBatch(int32_t batch);
  int32_t BindInputs() { return SetBatch(0); }
  // Creates the named output's buffer (null or empty: output 0) in a memory kind and binds it:
  // -1011 for no such output, -1012 when no buffer could be made.
  int32_t BindOutput(const char* name, int32_t memType);
  // Prepares input 0 from the image (resized and converted as needed), normalised by mean and
  // scale per colour channel, and executes graph 0; with synchronous false the execution runs
  // on a thread and Wait reads its result.
  int32_t Infer(const Mat& image, const float mean[3], const float scale[3], bool synchronous);
  int32_t RunMat(const Mat& image, const float mean[3], const float scale[3]);
  int32_t RunImageNormalized(void* pixels, int32_t format, int32_t height, int32_t width,
                             const float mean[3], const float scale[3]);
  int32_t RunImage(void* pixels, int32_t format, int32_t height, int32_t width);
  int32_t RunPixels(void* pixels, int32_t format, int32_t height, int32_t width);
  uint8_t IsQuantizedInput() const { return m_nQuantizedInput; }

  int32_t GetOutputCount() const;
  std::string GetOutputName(int32_t index) const;
  Shape4 GetOutputDims(int32_t index) const;
  // Floats of the output, one plane per channel for fixed-point outputs (kept until the next
  // run or release), or the float output's own buffer; all zero when there is none.
  OutputBlob GetOutputDesc(const char* name);
  Tensor GetOutputTensor(const char* name);
  // The output's buffer as it is, with its offset and scale written; empty for float outputs.
  Mat GetOutputMat(const char* name, float* offset, float* scale);

  // Votes for the HTP's clocks by a mode code; only the HTP takes them. Always 0.
  int32_t SetPerformanceMode(int32_t mode);

 private:
  // (batch, channels, height, width) of a record's current dimensions; a positive
  // batchOverride replaces the batch.
  static Shape4 tensorShape(const QnnTensor1& tensor, int32_t batchOverride);
  bool ensureRecords();
  // Copies graph 0's records into the session's, keeping their memory; a positive batch
  // replaces element 0 of both dimension arrays.
  bool refreshRecords(int32_t batch);
  int32_t bindOutputAt(uint32_t index, int32_t memType);
  int32_t prepareInput(const Mat& image, const float mean[3], const float scale[3],
                       int32_t imageBatch, int32_t paddedBatch);
  // Makes sure input 0 has a buffer of its own of the session batch.
  int32_t ensureInputBuffer(int32_t memType, ElemType elemType, int32_t allocChannels);
  int32_t findOutput(const char* name, bool last) const;
  void countOutputTime(float elapsedMs);
  // Destroys the power configuration id, if one was created.
  void releasePowerConfig();

  // Input 0's buffer is the caller's image (nothing may be written into it).
  bool m_bInputIsImage = false;
};

}  // namespace LVNet
