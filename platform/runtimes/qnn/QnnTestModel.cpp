// A compiled model library for tests: "QnnModel_composeGraphs" composes the graphs of the
// context binary built into it through the QNN stand-in's private compose entry (found in the
// library that owns the function record it is handed, else by name among the global symbols,
// since the backend library is opened with them) and describes them
// as the model-library interface does; "QnnModel_freeGraphsInfo" frees that description. One
// build per size of the function record the entry takes by value
// (LV_QNN_TEST_MODEL_RECORD_BYTES).

#include <dlfcn.h>

#include <cstdlib>
#include <cstring>
#include <string>

#include <lv_vendor/Qnn.h>

#include "QnnContextBinary.h"
#include "QnnStandInControl.h"

extern const unsigned char kLvQnnTestModelBinary[];
extern const size_t kLvQnnTestModelBinarySize;

#define LV_QNN_RECORD_TYPE_OF(bytes) QnnFunctionRecord##bytes
#define LV_QNN_RECORD_TYPE(bytes) LV_QNN_RECORD_TYPE_OF(bytes)
using Record = LV_QNN_RECORD_TYPE(LV_QNN_TEST_MODEL_RECORD_BYTES);

namespace {

constexpr uint32_t kMaxGraphs = 64;
// The stride of the tensor arrays handed out, kept for freeing them.
size_t g_tensorStride = sizeof(QnnTensorV1);

char* Copy(const std::string& text) {
  char* out = static_cast<char*>(std::malloc(text.size() + 1));
  if (out != nullptr) std::memcpy(out, text.c_str(), text.size() + 1);
  return out;
}

QnnTensorV1* Describe(const std::vector<lv_qnn::BinaryTensor>& tensors, bool isInput) {
  auto* base = static_cast<unsigned char*>(std::calloc(tensors.size(), g_tensorStride));
  if (base == nullptr) return nullptr;
  for (size_t i = 0; i < tensors.size(); ++i) {
    const lv_qnn::BinaryTensor& t = tensors[i];
    auto* r = reinterpret_cast<QnnTensorV1*>(base + i * g_tensorStride);
    r->version = 1;
    r->id = t.id;
    r->name = Copy(t.name);
    r->type = isInput ? 0 : 1;
    r->dataType = t.dataType;
    if (t.dataType == QNN_DATA_TYPE_FLOAT_32) {
      r->quantizeParams.encodingDefinition = QNN_UNDEFINED;
      r->quantizeParams.encoding = QNN_UNDEFINED;
    } else {
      r->quantizeParams.encodingDefinition = 1;
      r->quantizeParams.encoding = QNN_ENCODING_SCALE_OFFSET;
      r->quantizeParams.data.scaleOffset.scale = t.scale;
      r->quantizeParams.data.scaleOffset.offset = t.offset;
    }
    r->rank = static_cast<uint32_t>(t.dims.size());
    r->dimensions = static_cast<uint32_t*>(std::malloc(t.dims.size() * sizeof(uint32_t)));
    if (r->dimensions != nullptr) {
      std::memcpy(r->dimensions, t.dims.data(), t.dims.size() * sizeof(uint32_t));
    }
  }
  return reinterpret_cast<QnnTensorV1*>(base);
}

void FreeTensors(QnnTensorV1* tensors, uint32_t count) {
  if (tensors == nullptr) return;
  auto* base = reinterpret_cast<unsigned char*>(tensors);
  for (uint32_t i = 0; i < count; ++i) {
    auto* r = reinterpret_cast<QnnTensorV1*>(base + i * g_tensorStride);
    std::free(const_cast<char*>(r->name));
    std::free(r->dimensions);
  }
  std::free(tensors);
}

}  // namespace

extern "C" __attribute__((visibility("default"))) int32_t QnnModel_composeGraphs(
    QnnBackendHandle backend, Record functions, QnnContextHandle context,
    const QnnGraphConfig** graphConfigs, uint32_t graphConfigCount, QnnModelGraphInfo*** graphs,
    uint32_t* graphCount, bool debug, QnnLogCallback log, uint32_t maxLogLevel) {
  (void)debug;
  (void)log;
  (void)maxLogLevel;
  if (backend == nullptr || graphs == nullptr || graphCount == nullptr) return 1;
  if (graphConfigs == nullptr && graphConfigCount != 0) return 1;
  // The entry of the library whose record this is; by name among the global symbols when
  // the record's first entry belongs to no library.
  LvQnnStandInComposeGraphFn compose = nullptr;
  Dl_info owner{};
  if (dladdr(functions.entries[0], &owner) != 0 && owner.dli_fname != nullptr) {
    void* library = dlopen(owner.dli_fname, RTLD_NOW | RTLD_NOLOAD);
    if (library != nullptr) {
      compose = reinterpret_cast<LvQnnStandInComposeGraphFn>(
          dlsym(library, LV_QNN_STANDIN_COMPOSE_ENTRY));
      dlclose(library);
    }
  }
  if (compose == nullptr) {
    compose = reinterpret_cast<LvQnnStandInComposeGraphFn>(
        dlsym(RTLD_DEFAULT, LV_QNN_STANDIN_COMPOSE_ENTRY));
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
  uint32_t stride = 0;
  if (compose(context, &functions, sizeof(functions), kLvQnnTestModelBinary,
              kLvQnnTestModelBinarySize, handles, kMaxGraphs, &composed, &stride) != 0 ||
      composed != binary.graphs.size() ||
      (stride != sizeof(QnnTensorV1) && stride != sizeof(QnnTensorSlot))) {
    return 4;
  }
  g_tensorStride = stride;
  auto** list = static_cast<QnnModelGraphInfo**>(std::calloc(composed, sizeof(void*)));
  auto* records = static_cast<QnnModelGraphInfo*>(std::calloc(composed, sizeof(QnnModelGraphInfo)));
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
}

extern "C" __attribute__((visibility("default"))) int32_t QnnModel_freeGraphsInfo(
    QnnModelGraphInfo*** graphs, uint32_t graphCount) {
  if (graphs == nullptr || *graphs == nullptr) return 1;
  QnnModelGraphInfo** list = *graphs;
  for (uint32_t g = 0; g < graphCount; ++g) {
    std::free(list[g]->name);
    FreeTensors(list[g]->inputs, list[g]->inputCount);
    FreeTensors(list[g]->outputs, list[g]->outputCount);
  }
  std::free(list[0]);
  std::free(list);
  *graphs = nullptr;
  return 0;
}
