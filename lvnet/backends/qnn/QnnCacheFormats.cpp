#include "QnnCacheFormats.h"

#include <cstdlib>
#include <cstring>
#include <limits>
#include <new>
#include <vector>

#include "lvnet/backends/common/ContainerKeys.h"
#include "lvnet/backends/common/Scramble.h"
#include "lvnet/backends/qnn/QnnCacheLayoutA_generated.h"
#include "lvnet/backends/qnn/QnnCacheLayoutB_generated.h"
#include "lvnet/core/LVNetLog.h"

namespace LVNet {
namespace {

constexpr uint8_t kContainerSignature[8] = {0xFF, 0xFA, 0xFF, 0xFB, 0xFF, 0xFC, 0xFF, 0xFD};
constexpr flatbuffers::uoffset_t kMaxDepth = 64;
constexpr flatbuffers::uoffset_t kMaxTables = 1000000;
// The widest scalar of the schemas; documents at other addresses are read from a copy.
constexpr uintptr_t kDocumentAlignment = 4;

uint32_t readU32(const uint8_t* p) {
  uint32_t v;
  std::memcpy(&v, p, sizeof v);
  return v;
}

char* copyText(const char* text, size_t length) {
  char* copy = static_cast<char*>(std::malloc(length + 1));
  if (copy == nullptr) return nullptr;
  std::memcpy(copy, text, length);
  copy[length] = '\0';
  return copy;
}

char* copyText(const char* text) {
  return text == nullptr ? nullptr : copyText(text, std::strlen(text));
}

uint32_t* copyDims(const uint32_t* from, uint32_t rank) {
  if (rank == 0) return nullptr;
  auto* dims = static_cast<uint32_t*>(std::malloc(sizeof(uint32_t) * rank));
  if (dims != nullptr) std::memcpy(dims, from, sizeof(uint32_t) * rank);
  return dims;
}

void freeWrapperParts(QnnTensorWrapper1& w) {
  std::free(w.name);
  std::free(w.tensor.maxDimensions);
  std::free(w.tensor.currentDimensions);
  if (w.tensor.encoding == QNN_ENCODING_AXIS_SCALE_OFFSET) {
    std::free(w.tensor.quant.axisScaleOffset.pairs);
  }
}

void freeWrappers(QnnTensorWrapper1* wrappers, uint32_t count) {
  if (wrappers == nullptr) return;
  for (uint32_t i = 0; i < count; ++i) freeWrapperParts(wrappers[i]);
  std::free(wrappers);
}

// A graph list of count records: the pointer list and one zeroed block of records.
QnnGraphInfo1** allocateGraphList(uint32_t count) {
  if (count == 0) return nullptr;
  auto** list = static_cast<QnnGraphInfo1**>(std::calloc(count, sizeof(QnnGraphInfo1*)));
  auto* block = static_cast<QnnGraphInfo1*>(std::calloc(count, sizeof(QnnGraphInfo1)));
  if (list == nullptr || block == nullptr) {
    std::free(list);
    std::free(block);
    return nullptr;
  }
  for (uint32_t i = 0; i < count; ++i) list[i] = &block[i];
  return list;
}

// ------------------------------------------------------------------ cache documents

template <typename Vector>
uint32_t lengthOf(const Vector* v) {
  return v == nullptr ? 0u : v->size();
}

// The checks the verifier cannot make: every count within its vector, dimensions for the
// whole rank, a name for every graph.
template <typename Tensor>
bool tensorsReadable(const flatbuffers::Vector<flatbuffers::Offset<Tensor>>* tensors,
                     uint32_t count, uint32_t graph, const char* role) {
  if (count > lengthOf(tensors)) {
    LVNET_LOGE("QNN cache graph %u states %u %s tensors, %u are stored", graph, count, role,
               lengthOf(tensors));
    return false;
  }
  for (uint32_t i = 0; i < count; ++i) {
    const Tensor* t = tensors->Get(i);
    if (lengthOf(t->max_dimensions()) < t->rank() ||
        lengthOf(t->current_dimensions()) < t->rank()) {
      LVNET_LOGE("QNN cache graph %u %s tensor %u states rank %u, dimensions stored: %u and %u",
                 graph, role, i, t->rank(), lengthOf(t->max_dimensions()),
                 lengthOf(t->current_dimensions()));
      return false;
    }
  }
  return true;
}

template <typename Document>
bool documentReadable(const Document* doc) {
  const uint32_t binaryBytes = lengthOf(doc->context_binary());
  if (doc->context_binary_size() > binaryBytes) {
    LVNET_LOGE("QNN cache context binary size %u exceeds the %u bytes stored",
               doc->context_binary_size(), binaryBytes);
    return false;
  }
  const auto* graphs = doc->graphs();
  if (doc->graph_count() > lengthOf(graphs)) {
    LVNET_LOGE("QNN cache graph count %u exceeds the %u graphs stored", doc->graph_count(),
               lengthOf(graphs));
    return false;
  }
  for (uint32_t g = 0; g < doc->graph_count(); ++g) {
    const auto* graph = graphs->Get(g);
    if (graph->name() == nullptr) {
      LVNET_LOGE("QNN cache graph %u has no name", g);
      return false;
    }
    if (!tensorsReadable(graph->inputs(), graph->input_count(), g, "input") ||
        !tensorsReadable(graph->outputs(), graph->output_count(), g, "output")) {
      return false;
    }
  }
  return true;
}

template <typename Tensor>
bool copyTensor(const Tensor* t, QnnTensorWrapper1& w) {
  if (t->name() != nullptr) {
    w.name = copyText(t->name()->c_str(), t->name()->size());
    if (w.name == nullptr) return false;
  }
  QnnTensor1& r = w.tensor;
  r.id = t->id();
  r.type = t->type();
  r.dataFormat = t->data_format();
  r.dataType = t->data_type();
  r.encodingDefinition = t->encoding_definition();
  r.encoding = QNN_ENCODING_SCALE_OFFSET;
  if (const auto* q = t->quant()) {
    r.quant.scaleOffset.scale = q->scale();
    r.quant.scaleOffset.offset = q->offset();
  }
  r.rank = t->rank();
  if (r.rank != 0) {
    r.maxDimensions = copyDims(t->max_dimensions()->data(), r.rank);
    r.currentDimensions = copyDims(t->current_dimensions()->data(), r.rank);
    if (r.maxDimensions == nullptr || r.currentDimensions == nullptr) return false;
  }
  return true;
}

template <typename Tensor>
bool copyTensors(const flatbuffers::Vector<flatbuffers::Offset<Tensor>>* tensors,
                 uint32_t count, QnnTensorWrapper1** out) {
  *out = nullptr;
  if (count == 0) return true;
  auto* wrappers = static_cast<QnnTensorWrapper1*>(std::calloc(count, sizeof(QnnTensorWrapper1)));
  if (wrappers == nullptr) return false;
  *out = wrappers;  // freed with its parts by the caller on failure
  for (uint32_t i = 0; i < count; ++i) {
    if (!copyTensor(tensors->Get(i), wrappers[i])) return false;
  }
  return true;
}

template <typename Document>
bool copyGraphs(const Document* doc, QnnGraphInfo1*** outList) {
  const uint32_t count = doc->graph_count();
  QnnGraphInfo1** list = allocateGraphList(count);
  if (list == nullptr) return false;
  *outList = list;
  for (uint32_t g = 0; g < count; ++g) {
    const auto* from = doc->graphs()->Get(g);
    QnnGraphInfo1& graph = *list[g];
    graph.name = copyText(from->name()->c_str(), from->name()->size());
    if (graph.name == nullptr) return false;
    // The counts are set with their arrays so that a release frees exactly what was made.
    graph.numInputTensors = from->input_count();
    if (!copyTensors(from->inputs(), graph.numInputTensors, &graph.inputTensors)) return false;
    graph.numOutputTensors = from->output_count();
    if (!copyTensors(from->outputs(), graph.numOutputTensors, &graph.outputTensors)) {
      return false;
    }
  }
  return true;
}

template <typename Document>
bool readDocument(const uint8_t* data, size_t size, QnnCacheContents1& out) {
  // A root offset of 0 would place the root table on the offset itself.
  if (readU32(data) == 0) return false;
  flatbuffers::Verifier verifier(data, size, kMaxDepth, kMaxTables, true);
  if (!verifier.VerifyBuffer<Document>(nullptr)) return false;
  const Document* doc = flatbuffers::GetRoot<Document>(data);
  if (!documentReadable(doc)) return false;

  const uint32_t binarySize = doc->context_binary_size();
  void* binary = std::malloc(binarySize == 0 ? 1 : binarySize);
  if (binary == nullptr) {
    LVNET_LOGE("QNN cache: no memory for a context binary of %u bytes", binarySize);
    return false;
  }
  if (binarySize != 0) std::memcpy(binary, doc->context_binary()->data(), binarySize);
  out.binary = binary;
  out.binarySize = binarySize;

  QnnGraphInfo1** graphs = nullptr;
  if (copyGraphs(doc, &graphs)) {
    out.graphs = graphs;
    out.graphCount = doc->graph_count();
  } else {
    qnnReleaseCacheGraphs1(&graphs, doc->graph_count());
  }
  return true;
}

// ------------------------------------------------------------------ binary information

bool copyBinaryTensors(const QnnTensor1* from, uint32_t count, QnnTensorWrapper1** out) {
  *out = nullptr;
  auto* wrappers = static_cast<QnnTensorWrapper1*>(std::calloc(count, sizeof(QnnTensorWrapper1)));
  if (wrappers == nullptr) {
    LVNET_LOGE("Failed to allocate memory for tensorWrappers.");
    return false;
  }
  for (uint32_t i = 0; i < count; ++i) {
    const QnnTensor1& src = from[i];
    QnnTensor1& dst = wrappers[i].tensor;
    dst.id = src.id;
    dst.type = src.type;
    dst.dataFormat = src.dataFormat;
    dst.dataType = src.dataType;
    dst.encodingDefinition = src.encodingDefinition;
    bool ok = true;
    if (src.encoding == QNN_ENCODING_AXIS_SCALE_OFFSET) {
      const QnnAxisScaleOffset& a = src.quant.axisScaleOffset;
      dst.encoding = QNN_ENCODING_AXIS_SCALE_OFFSET;
      dst.quant.axisScaleOffset.axis = a.axis;
      if (a.pairCount != 0) {
        if (a.pairs == nullptr) {
          LVNET_LOGE("Tensor %u states %u quantisation pairs and holds none", src.id,
                     a.pairCount);
          ok = false;
        } else {
          auto* pairs = static_cast<QnnScaleOffset*>(
              std::malloc(sizeof(QnnScaleOffset) * a.pairCount));
          ok = pairs != nullptr;
          if (ok) {
            std::memcpy(pairs, a.pairs, sizeof(QnnScaleOffset) * a.pairCount);
            dst.quant.axisScaleOffset.pairs = pairs;
            dst.quant.axisScaleOffset.pairCount = a.pairCount;
          }
        }
      }
    } else if (src.encoding == QNN_ENCODING_SCALE_OFFSET) {
      dst.encoding = QNN_ENCODING_SCALE_OFFSET;
      dst.quant.scaleOffset = src.quant.scaleOffset;
    } else {
      dst.encoding = static_cast<uint32_t>(std::numeric_limits<int32_t>::max());
    }
    if (ok && src.rank != 0) {
      if (src.maxDimensions == nullptr || src.currentDimensions == nullptr) {
        LVNET_LOGE("Tensor %u states rank %u and holds no dimensions", src.id, src.rank);
        ok = false;
      } else {
        dst.rank = src.rank;
        dst.maxDimensions = copyDims(src.maxDimensions, src.rank);
        dst.currentDimensions = copyDims(src.currentDimensions, src.rank);
        ok = dst.maxDimensions != nullptr && dst.currentDimensions != nullptr;
      }
    }
    if (!ok) {
      freeWrappers(wrappers, i + 1);
      return false;
    }
  }
  *out = wrappers;
  return true;
}

}  // namespace

bool qnnDeserializeCache1(const void* data, size_t size, QnnCacheLayout1 layout,
                          QnnCacheContents1& out) {
  out = QnnCacheContents1{};
  if (data == nullptr || size <= 4) return false;
  const auto* bytes = static_cast<const uint8_t*>(data);
  std::vector<uint8_t> aligned;
  if (reinterpret_cast<uintptr_t>(bytes) % kDocumentAlignment != 0) {
    try {
      aligned.assign(bytes, bytes + size);
    } catch (const std::bad_alloc&) {
      LVNET_LOGE("QNN cache: no memory for a copy of %zu bytes", size);
      return false;
    }
    bytes = aligned.data();
  }
  return layout == QnnCacheLayout1::kA
             ? readDocument<QnnCacheA::CacheDocument>(bytes, size, out)
             : readDocument<QnnCacheB::CacheDocument>(bytes, size, out);
}

bool qnnIsContainer1(const void* data, size_t size) {
  return data != nullptr && size >= sizeof kContainerSignature &&
         std::memcmp(data, kContainerSignature, sizeof kContainerSignature) == 0;
}

int32_t qnnReadContainer1(const void* data, size_t size, QnnContainerView1& view) {
  view = QnnContainerView1{};
  if (data == nullptr || size < kQnnContainerHeaderBytes1) return kQnnCacheInvalid;
  const auto* bytes = static_cast<const uint8_t*>(data);
  uint64_t payloadSize;
  std::memcpy(&payloadSize, bytes + 16, sizeof payloadSize);
  if (payloadSize > size - kQnnContainerHeaderBytes1) {
    LVNET_LOGE("QNN container payload of %llu bytes exceeds the %zu bytes after its header",
               static_cast<unsigned long long>(payloadSize), size - kQnnContainerHeaderBytes1);
    return kQnnCacheInvalid;
  }
  view.version = readU32(bytes + 12);
  view.payloadSize = payloadSize;
  std::memcpy(&view.deviceCode, bytes + 32, sizeof view.deviceCode);
  view.payload = bytes + kQnnContainerHeaderBytes1;
  return 0;
}

void qnnUnscramblePayload1(void* payload, size_t size) {
  scrambleWords(payload, size, kQnnContainerKey);
}

void qnnReleaseCacheGraphs1(QnnGraphInfo1*** graphs, uint32_t count) {
  if (graphs == nullptr || *graphs == nullptr) return;
  QnnGraphInfo1** list = *graphs;
  for (uint32_t g = 0; g < count; ++g) {
    QnnGraphInfo1* graph = list[g];
    if (graph == nullptr) continue;
    std::free(graph->name);
    freeWrappers(graph->inputTensors, graph->numInputTensors);
    freeWrappers(graph->outputTensors, graph->numOutputTensors);
  }
  if (count > 0) std::free(list[0]);
  std::free(list);
  *graphs = nullptr;
}

void qnnReleaseCache1(QnnCacheContents1& contents) {
  std::free(contents.binary);
  qnnReleaseCacheGraphs1(&contents.graphs, contents.graphCount);
  contents = QnnCacheContents1{};
}

bool qnnExtractGraphsInfo1(const QnnContextBinaryInfo1* info, QnnGraphInfo1*** graphs,
                           uint32_t* graphCount) {
  if (info == nullptr) {
    LVNET_LOGE("binaryInfo is nullptr.");
    return false;
  }
  if (info->version != 1 || info->graphs == nullptr) {
    LVNET_LOGE("Unrecognized system context binary info version.");
    return false;
  }
  *graphs = nullptr;
  *graphCount = 0;
  const uint32_t count = info->graphCount;
  QnnGraphInfo1** list = allocateGraphList(count);
  if (list == nullptr && count != 0) {
    LVNET_LOGE("Failure to allocate memory for *graphInfo");
    LVNET_LOGE("Received an ERROR during extractGraphsInfo. Freeing resources.");
    return true;
  }
  for (uint32_t g = 0; g < count; ++g) {
    const QnnBinaryGraphInfo1& from = info->graphs[g];
    if (from.version != 1) continue;
    QnnGraphInfo1& graph = *list[g];
    graph.name = copyText(from.name);
    if (from.inputCount != 0 && from.inputs != nullptr) {
      if (!copyBinaryTensors(from.inputs, from.inputCount, &graph.inputTensors)) continue;
      graph.numInputTensors = from.inputCount;
    }
    if (from.outputCount != 0 && from.outputs != nullptr) {
      if (!copyBinaryTensors(from.outputs, from.outputCount, &graph.outputTensors)) continue;
      graph.numOutputTensors = from.outputCount;
    }
  }
  *graphs = list;
  *graphCount = count;
  return true;
}

bool qnnFillTensorNames1(const QnnTensorNameTable1& table, QnnGraphInfo1** graphs,
                         uint32_t graphCount) {
  for (uint32_t g = 0; g < graphCount; ++g) {
    QnnGraphInfo1& graph = *graphs[g];
    const char* name = graph.name != nullptr ? graph.name : "";
    const auto found = table.find(name);
    if (found == table.end()) {
      LVNET_LOGE("Graph [%s] not found in metadata.", name);
      return false;
    }
    const auto& names = found->second;
    for (const bool input : {true, false}) {
      QnnTensorWrapper1* wrappers = input ? graph.inputTensors : graph.outputTensors;
      const uint32_t count = input ? graph.numInputTensors : graph.numOutputTensors;
      for (uint32_t i = 0; i < count; ++i) {
        QnnTensorWrapper1& w = wrappers[i];
        const auto tensor = names.find(w.tensor.id);
        if (tensor == names.end()) {
          if (input) {
            LVNET_LOGE("Input tensor name for [%u] in graph [%s] not found in metadata.",
                       w.tensor.id, name);
          } else {
            LVNET_LOGE("Output tensor name for [%u] in graph [%s] not found in metadata.",
                       w.tensor.id, name);
          }
          return false;
        }
        std::free(w.name);
        w.name = copyText(tensor->second.c_str(), tensor->second.size());
      }
    }
  }
  return true;
}

}  // namespace LVNet
