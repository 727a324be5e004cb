#pragma once
// What the third QNN session form knows of its loaded model's graphs: the graph records,
// deep copies of the tensor records of every input and output, and the model library that
// composed the graphs. The store fills itself from a model library ("QnnModel_composeGraphs")
// or from a context binary's information read through the QNN system interface, and answers
// lookups by graph and tensor index in the record layout of the core API version it was
// built with:
//   2.14 and later: tensor arrays of 144-byte slots (QnnTensorSlot), the newer graph list;
//   2.0 to 2.13:    tensor arrays of 120-byte records (QnnTensorV1), the older graph list;
//   1.x:            no layout; every lookup gives its neutral value and the store stays empty.
// Indices past the store's records also give the neutral value.

#include <cstdint>
#include <memory>
#include <string>
#include <vector>

#include "lv_vendor/Qnn.h"
#include "lvnet/backends/qnn/QnnTensors.h"

namespace LVNet {

class QnnSharedBuffer;

class QnnGraphStore {
 public:
  QnnGraphStore(int32_t coreMajor, int32_t coreMinor, std::string buildId);
  // Frees every copy and closes the model libraries the store opened; the libraries' own
  // release entry is not called.
  ~QnnGraphStore();
  QnnGraphStore(QnnGraphStore&& other) noexcept;
  QnnGraphStore& operator=(QnnGraphStore&& other) noexcept;
  QnnGraphStore(const QnnGraphStore&) = delete;
  QnnGraphStore& operator=(const QnnGraphStore&) = delete;

  // Opens the model library at `path` (RTLD_NOW | RTLD_GLOBAL) and composes its graphs into
  // `context`: 0, -160020 when it did not open, or the codes of composeGraphs.
  int32_t loadModelLibrary(void* backend, const void* providerRecord, const char* path,
                           void* context);
  // The same for a library given in memory, written to a temporary file first.
  int32_t loadModelLibraryFromMemory(void* backend, const void* providerRecord, const void* data,
                                     int32_t size, void* context);
  // Asks `library` to compose its graphs with the leading bytes of the provider record that
  // this version's model libraries take, and keeps the graphs: 0, -160008 without
  // "QnnModel_composeGraphs", -160009 when it failed.
  int32_t composeGraphs(void* backend, const void* providerRecord, void* library, void* context);
  // Reads the graphs of a context binary through the system interface of the kind-5 runtime
  // and keeps copies of their tensor records: 0, -160016 (no system entry), -160007 (system
  // handle), -160021 (no readable information).
  int32_t readBinaryInfo(const void* binary, uint32_t size);
  // Hands a model library's graph list back to it (or drops the records read from a binary)
  // and frees the copies; the library stays open until the store is destroyed. 0.
  int32_t release();

  void* libraryHandle() const { return m_pLibrary; }
  int32_t coreMajor() const { return m_nCoreMajor; }
  int32_t coreMinor() const { return m_nCoreMinor; }
  const std::string& buildId() const { return m_strBuildId; }

  QnnGraphHandle graphHandle(uint32_t g) const;
  void setGraphHandle(uint32_t g, QnnGraphHandle handle);
  const char* graphName(uint32_t g) const;
  uint32_t graphCount() const;
  bool empty() const { return graphCount() == 0; }
  uint32_t inputCount(uint32_t g) const;
  uint32_t outputCount(uint32_t g) const;
  // The graph's tensor array: 144-byte slots in the newer layout, 120-byte records before.
  QnnTensorV1* inputs(uint32_t g) const;
  QnnTensorV1* outputs(uint32_t g) const;
  // The tensor's own record (the head of its slot in the newer layout); null when absent.
  QnnTensorV1* input(uint32_t g, uint32_t t) const;
  QnnTensorV1* output(uint32_t g, uint32_t t) const;

  // N, C, H, W of the tensor; returns N. Without the tensor the outputs stay as they are and
  // the result is the value n held.
  int32_t inputDims(uint32_t g, uint32_t t, int32_t& n, int32_t& c, int32_t& h, int32_t& w) const;
  int32_t outputDims(uint32_t g, uint32_t t, int32_t& n, int32_t& c, int32_t& h,
                     int32_t& w) const;
  // As above, then n receives the batch; returns the tensor's own N.
  int32_t inputDimsWithBatch(uint32_t g, uint32_t t, int32_t& n, int32_t& c, int32_t& h,
                             int32_t& w, int32_t batch) const;
  int32_t outputDimsWithBatch(uint32_t g, uint32_t t, int32_t& n, int32_t& c, int32_t& h,
                              int32_t& w, int32_t batch) const;
  // 4, 1 or 2 bytes; 0 (with "Datatype not supported yet! 0X%x") for any other type.
  void inputElementSize(uint32_t g, uint32_t t, uint32_t& size) const;
  void outputElementSize(uint32_t g, uint32_t t, uint32_t& size) const;
  // The newer layout answers 0x232, 0x408 and 0x416 and refuses any other type with
  // "Datatype not supported yet! 0X%x" and 0x7fffffff; the older one gives the type stored.
  uint32_t inputDataType(uint32_t g, uint32_t t) const;
  uint32_t outputDataType(uint32_t g, uint32_t t) const;
  const char* outputName(uint32_t g, uint32_t t) const;
  float inputScale(uint32_t g, uint32_t t) const;
  float outputScale(uint32_t g, uint32_t t) const;
  int32_t inputOffset(uint32_t g, uint32_t t) const;
  int32_t outputOffset(uint32_t g, uint32_t t) const;
  // A registered buffer binds its memory handle (memory type 1); any other its data address
  // and byte size (memory type 0). 0.
  int32_t bindInput(uint32_t g, uint32_t t, const QnnSharedBuffer& buffer);
  int32_t bindOutput(uint32_t g, uint32_t t, const QnnSharedBuffer& buffer);
  // A batch above 0 becomes the tensor's first dimension. 0.
  int32_t setInputBatch(uint32_t g, uint32_t t, int32_t batch);
  int32_t setOutputBatch(uint32_t g, uint32_t t, int32_t batch);

 private:
  enum class Layout { kNone, kOlder, kNewer };
  // Copies of one layout: the tensor arrays and per-axis pairs live as long as the store.
  template <typename Record>
  struct Copies {
    std::vector<std::vector<Record>> inputs;
    std::vector<std::vector<Record>> outputs;
    std::vector<std::vector<QnnScaleOffset>> pairs;
    std::vector<QnnGraphInfo> graphs;
    void clear() {
      inputs.clear();
      outputs.clear();
      pairs.clear();
      graphs.clear();
    }
  };

  std::vector<QnnGraphInfo>& graphRecords();
  const std::vector<QnnGraphInfo>& graphRecords() const;
  const QnnGraphInfo* graph(uint32_t g) const;
  QnnTensorV1* tensorAt(QnnTensorV1* array, uint32_t count, uint32_t t) const;
  uint32_t dataTypeOf(const QnnTensorV1* tensor) const;
  template <typename Record>
  QnnTensorV1* copyTensors(Copies<Record>& copies, std::vector<std::vector<Record>>& arrays,
                           const QnnTensorV1* source, uint32_t count);
  template <typename Record>
  bool copyTensor(Copies<Record>& copies, Record& destination, const unsigned char* source);
  template <typename Record>
  void copyGraphs(Copies<Record>& copies, const QnnContextBinaryInfo& info);
  void freeTextCopies();
  void closeOwnedLibraries();

  void* m_pLibrary = nullptr;
  QnnGraphInfo** m_pOlderList = nullptr;
  QnnGraphInfo** m_pNewerList = nullptr;
  uint32_t m_nGraphCount = 0;
  Copies<QnnTensorV1> m_older;
  Copies<QnnTensorSlot> m_newer;
  std::vector<std::unique_ptr<char[]>> m_names;
  std::vector<std::unique_ptr<uint32_t[]>> m_dims;
  std::vector<std::unique_ptr<uint8_t[]>> m_flags;
  int32_t m_nCoreMajor = 0;
  int32_t m_nCoreMinor = 0;
  std::string m_strBuildId;
  Layout m_layout = Layout::kNone;
  // Libraries this store opened; closed when it is destroyed.
  std::vector<void*> m_ownedLibraries;
};

}  // namespace LVNet
