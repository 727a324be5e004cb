#pragma once
// Model files of the first QNN generation and the graph descriptions built from them.
//
// Model cache document: a FlatBuffers buffer in field order A (QnnCacheLayoutA.fbs) or B
// (QnnCacheLayoutB.fbs) holding a context binary and the graphs' tensor records.
//
// Model container: a 36-byte header and a payload.
//   0  8  signature FF FA FF FB FF FC FF FD
//   8  4  not read
//  12  4  layout version, unsigned: 10200 (order A), 10201 (order B, scrambled), 10202
//  16  8  payload size in bytes, unsigned
//  24  8  not read
//  32  4  device code, signed: 1 CPU, 2 GPU, 3 HTP
//  36     payload
// A 10201 payload is scrambled with LVNet::scrambleWords and kQnnContainerKey counting from
// its first byte. Version 10202 is recognised and refused by the loaders.
//
// All memory of the descriptions is malloc'd: graph lists, records, names, dimension arrays and
// the context-binary copy are freed with std::free (or qnnReleaseCacheGraphs1).

#include <cstddef>
#include <cstdint>
#include <map>
#include <string>

#include "lv_vendor/Qnn.h"

namespace LVNet {

// A tensor of a first-generation graph: an owned name (may be null) and the record, whose two
// dimension arrays are owned; the same 96 bytes as the C record QnnModelTensorWrapper1.
struct QnnTensorWrapper1 {
  char* name;
  QnnTensor1 tensor;
};
static_assert(sizeof(QnnTensorWrapper1) == sizeof(QnnModelTensorWrapper1), "wrapper size");
static_assert(offsetof(QnnTensorWrapper1, tensor) == offsetof(QnnModelTensorWrapper1, tensor),
              "wrapper record");

// A first-generation graph: the same 48 bytes as the C record QnnModelGraphInfo1. A graph
// list is an array of pointers to these records, all in one block that the first addresses.
struct QnnGraphInfo1 {
  QnnGraphHandle graph;
  char* name;
  QnnTensorWrapper1* inputTensors;
  uint32_t numInputTensors;
  QnnTensorWrapper1* outputTensors;
  uint32_t numOutputTensors;
};
static_assert(sizeof(QnnGraphInfo1) == sizeof(QnnModelGraphInfo1), "graph record size");
static_assert(offsetof(QnnGraphInfo1, name) == offsetof(QnnModelGraphInfo1, name), "name");
static_assert(offsetof(QnnGraphInfo1, inputTensors) == offsetof(QnnModelGraphInfo1, inputs),
              "inputs");
static_assert(offsetof(QnnGraphInfo1, numInputTensors) ==
                  offsetof(QnnModelGraphInfo1, inputCount),
              "input count");
static_assert(offsetof(QnnGraphInfo1, outputTensors) == offsetof(QnnModelGraphInfo1, outputs),
              "outputs");
static_assert(offsetof(QnnGraphInfo1, numOutputTensors) ==
                  offsetof(QnnModelGraphInfo1, outputCount),
              "output count");

enum class QnnCacheLayout1 { kA, kB };

constexpr size_t kQnnContainerHeaderBytes1 = 36;
constexpr uint32_t kQnnContainerVersionA = 10200;
constexpr uint32_t kQnnContainerVersionB = 10201;
constexpr uint32_t kQnnContainerVersionMeta = 10202;
constexpr int32_t kQnnCacheInvalid = -160005;

// What a context binary and its graphs were read into. binary and graphs are malloc'd.
struct QnnCacheContents1 {
  void* binary = nullptr;
  uint64_t binarySize = 0;
  QnnGraphInfo1** graphs = nullptr;
  uint32_t graphCount = 0;
};

// Verifies the document at data (FlatBuffers verifier: depth 64, 1,000,000 tables, alignment
// checked) and copies the context binary and the graphs out of it. Refused (false, out left
// empty): 4 bytes or less, a document the verifier rejects, a context-binary size, graph count
// or tensor count larger than its vector, a dimension vector shorter than its rank, a graph
// without a name. Absent scalars read as 0, an absent quantisation table as scale 0 and
// offset 0; every encoding is the scale-and-offset kind. When copying the graphs runs out of
// memory the binary is kept and the graph list is empty (true). On success the caller owns
// out's binary and graphs. data needs no alignment.
bool qnnDeserializeCache1(const void* data, size_t size, QnnCacheLayout1 layout,
                          QnnCacheContents1& out);

// A container's header fields and its payload inside the given bytes.
struct QnnContainerView1 {
  uint32_t version = 0;
  uint64_t payloadSize = 0;
  int32_t deviceCode = 0;
  const uint8_t* payload = nullptr;
};

// True when size covers the 8 signature bytes and they are FF FA FF FB FF FC FF FD.
bool qnnIsContainer1(const void* data, size_t size);
// Reads the header of the container at data: 0, or kQnnCacheInvalid when size is shorter
// than the header or the payload size exceeds the bytes after it (the signature is the
// caller's test).
int32_t qnnReadContainer1(const void* data, size_t size, QnnContainerView1& view);
// Unscrambles (or scrambles) a 10201 payload in place.
void qnnUnscramblePayload1(void* payload, size_t size);

// Frees a graph list made by this module or by qnnExtractGraphsInfo1 (names, tensor names,
// dimension arrays, per-axis pairs, the record block, the list) and clears *graphs.
void qnnReleaseCacheGraphs1(QnnGraphInfo1*** graphs, uint32_t count);
// Frees contents.binary and the graphs and resets contents.
void qnnReleaseCache1(QnnCacheContents1& contents);

// Builds a graph list from the system interface's context-binary information (version 1):
// false with "binaryInfo is nullptr." or "Unrecognized system context binary info version.";
// a failed allocation of the list logs and leaves an empty list (true); a graph whose tensor
// copy fails stays partly empty. Wrappers get no names (qnnFillTensorNames1 adds them).
bool qnnExtractGraphsInfo1(const QnnContextBinaryInfo1* info, QnnGraphInfo1*** graphs,
                           uint32_t* graphCount);

// Graph name to (tensor identifier to tensor name), as read from a model's metadata.
using QnnTensorNameTable1 = std::map<std::string, std::map<uint32_t, std::string>>;

// Gives every input and output wrapper its name from the table; false with the error of the
// first graph or tensor the table lacks. A count of 0 gives true.
bool qnnFillTensorNames1(const QnnTensorNameTable1& table, QnnGraphInfo1** graphs,
                         uint32_t graphCount);

}  // namespace LVNet
