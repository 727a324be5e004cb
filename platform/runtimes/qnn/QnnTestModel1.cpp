// A compiled model library of the first QNN generation for tests: "QnnModel_composeGraphs"
// composes the graphs of the context binary built into it through the QNN stand-in's private
// first-generation compose entry (looked up in the backend library whose handle it is given,
// else among the global symbols) and describes them with 88-byte tensor records;
// "QnnModel_freeGraphsInfo" frees that description. Built with LV_QNN_TEST_MODEL_NO_GRAPHS it
// composes nothing and hands out no graph.

#include <dlfcn.h>

#include <cstdlib>
#include <cstring>
#include <string>

#include <lv_vendor/Qnn.h>

#include "QnnContextBinary.h"
#include "QnnStandInControl.h"

extern const unsigned char kLvQnnTestModelBinary[];
extern const size_t kLvQnnTestModelBinarySize;

namespace {

// Capacity of the handle array given to the compose entry.
constexpr uint32_t kMaxGraphs = 64;
// Bounds the search for the terminating null, so a list without one is refused instead of being
// read without end.
constexpr size_t kMaxConfigs = 64;

#ifndef LV_QNN_TEST_MODEL_NO_GRAPHS
// Allocates with malloc because the release uses std::free. Null means out of memory, and freeing
// that null later does nothing.
char* Copy(const std::string& text) {
  char* out = static_cast<char*>(std::malloc(text.size() + 1));
  if (out != nullptr) std::memcpy(out, text.c_str(), text.size() + 1);
  return out;
}

// For an empty list malloc(0) may answer null or a unique pointer, and std::free accepts both.
uint32_t* CopyDims(const std::vector<uint32_t>& dims) {
  auto* out = static_cast<uint32_t*>(std::malloc(dims.size() * sizeof(uint32_t)));
  if (out != nullptr) std::memcpy(out, dims.data(), dims.size() * sizeof(uint32_t));
  return out;
}

QnnModelTensorWrapper1* Describe(const std::vector<lv_qnn::BinaryTensor>& tensors, bool isInput) {
  // At least one wrapper is allocated, so a null answer means out of memory and never an empty
  // tensor list. The zeroed memory also leaves fields that are not set below at zero.
  auto* wrappers = static_cast<QnnModelTensorWrapper1*>(
      std::calloc(tensors.size() == 0 ? 1 : tensors.size(), sizeof(QnnModelTensorWrapper1)));
  if (wrappers == nullptr) return nullptr;
  for (size_t i = 0; i < tensors.size(); ++i) {
    const lv_qnn::BinaryTensor& t = tensors[i];
    wrappers[i].name = Copy(t.name);
    QnnTensor1& r = wrappers[i].tensor;
    r.id = t.id;
    r.type = isInput ? 0 : 1;
    r.dataType = t.dataType;
    // Float tensors carry no quantisation, so both fields say undefined and scale and offset stay
    // zero.
    if (t.dataType == QNN_DATA_TYPE_FLOAT_32) {
      r.encodingDefinition = QNN_UNDEFINED;
      r.encoding = QNN_UNDEFINED;
    } else {
      r.encodingDefinition = 1;
      r.encoding = QNN_ENCODING_SCALE_OFFSET;
      r.quant.scaleOffset.scale = t.scale;
      r.quant.scaleOffset.offset = t.offset;
    }
    r.rank = static_cast<uint32_t>(t.dims.size());
    // The two dimension arrays are separate copies because FreeTensors frees each of them; one
    // shared array would be freed twice.
    r.maxDimensions = CopyDims(t.dims);
    r.currentDimensions = CopyDims(t.dims);
    r.memType = QNN_TENSOR_MEM_CLIENT_BUFFER;
  }
  return wrappers;
}
#endif

// The count must be the one stored beside the array, as nothing in the array marks its end.
void FreeTensors(QnnModelTensorWrapper1* wrappers, uint32_t count) {
  if (wrappers == nullptr) return;
  for (uint32_t i = 0; i < count; ++i) {
    std::free(wrappers[i].name);
    std::free(wrappers[i].tensor.maxDimensions);
    std::free(wrappers[i].tensor.currentDimensions);
  }
  std::free(wrappers);
}

// A null list is valid and means no configuration. Otherwise one of the first 64 entries must be
// the terminating null.
bool ValidConfigs(const QnnGraphConfigInfo1** configs) {
  if (configs == nullptr) return true;
  for (size_t i = 0; i < kMaxConfigs; ++i) {
    if (configs[i] == nullptr) return true;
  }
  return false;
}

}  // namespace

extern "C" __attribute__((visibility("default"))) int32_t QnnModel_composeGraphs(
    void* backendLibrary, QnnContextHandle context, const QnnGraphConfigInfo1** graphConfigs,
    uint32_t graphConfigCount, QnnModelGraphInfo1*** graphs, uint32_t* graphCount, bool debug) {
  (void)graphConfigCount;
  (void)debug;
  if (backendLibrary == nullptr || graphs == nullptr || graphCount == nullptr) return 1;
  if (!ValidConfigs(graphConfigs)) return 1;
#ifdef LV_QNN_TEST_MODEL_NO_GRAPHS
  (void)context;
  *graphs = nullptr;
  *graphCount = 0;
  return 0;
#else
  auto compose = reinterpret_cast<LvQnnStandInComposeGraph1Fn>(
      dlsym(backendLibrary, LV_QNN_STANDIN_COMPOSE1_ENTRY));
  if (compose == nullptr) {
    compose = reinterpret_cast<LvQnnStandInComposeGraph1Fn>(
        dlsym(RTLD_DEFAULT, LV_QNN_STANDIN_COMPOSE1_ENTRY));
  }
  if (compose == nullptr) return 2;
  lv_qnn::ContextBinary binary;
  std::string error;
  if (!lv_qnn::ReadContextBinary(kLvQnnTestModelBinary, kLvQnnTestModelBinarySize, binary,
                                 error)) {
    return 3;
  }
  QnnGraphHandle handles[kMaxGraphs] = {};
  uint32_t composed = 0;
  // Handles and parsed graphs are matched by index further down, so the two counts must agree.
  // Refusing zero graphs also guarantees that a list handed out has a first element, which the
  // release relies on.
  if (compose(context, kLvQnnTestModelBinary, kLvQnnTestModelBinarySize, handles, kMaxGraphs,
              &composed) != 0 ||
      composed != binary.graphs.size() || composed == 0) {
    return 4;
  }
  // The records lie in one block and the list holds a pointer to each, so list[0] is also the
  // address of the whole block.
  auto** list = static_cast<QnnModelGraphInfo1**>(std::calloc(composed, sizeof(void*)));
  auto* records =
      static_cast<QnnModelGraphInfo1*>(std::calloc(composed, sizeof(QnnModelGraphInfo1)));
  if (list == nullptr || records == nullptr) {
    std::free(list);
    std::free(records);
    return 5;
  }
  for (uint32_t g = 0; g < composed; ++g) {
    const lv_qnn::BinaryGraph& source = binary.graphs[g];
    records[g].graph = handles[g];
    records[g].name = Copy(source.name);
    records[g].inputs = Describe(source.inputs, true);
    records[g].inputCount = static_cast<uint32_t>(source.inputs.size());
    records[g].outputs = Describe(source.outputs, false);
    records[g].outputCount = static_cast<uint32_t>(source.outputs.size());
    list[g] = &records[g];
  }
  *graphs = list;
  *graphCount = composed;
  return 0;
#endif
}

// The declarations give the name its later-generation type, so the first generation's
// release is exported under it by its symbol name.
extern "C" __attribute__((visibility("default"))) int32_t LvQnnTestModel1_freeGraphsInfo(
    QnnModelGraphInfo1*** graphs, uint32_t graphCount) __asm__("QnnModel_freeGraphsInfo");
// The graph count must be the one composing returned. A null list, which the build without graphs
// hands out, is answered with 1.
extern "C" int32_t LvQnnTestModel1_freeGraphsInfo(QnnModelGraphInfo1*** graphs,
                                                  uint32_t graphCount) {
  if (graphs == nullptr || *graphs == nullptr) return 1;
  QnnModelGraphInfo1** list = *graphs;
  for (uint32_t g = 0; g < graphCount; ++g) {
    std::free(list[g]->name);
    FreeTensors(list[g]->inputs, list[g]->inputCount);
    FreeTensors(list[g]->outputs, list[g]->outputCount);
  }
  // This frees the whole block of records, so it has to come after the loop that reads them.
  std::free(list[0]);
  std::free(list);
  *graphs = nullptr;
  return 0;
}
