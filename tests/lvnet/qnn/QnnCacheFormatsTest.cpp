// Model files of the first QNN generation: cache documents in both field orders, containers,
// graphs from context-binary information and tensor names from metadata, and the packer's
// documents and containers read back.

#include "lvnet/backends/qnn/QnnCacheFormats.h"

#include <gtest/gtest.h>
#include <lv_platform/LogCapture.h>

#include <cstdint>
#include <cstdlib>
#include <cstring>
#include <fstream>
#include <functional>
#include <iterator>
#include <limits>
#include <memory>
#include <mutex>
#include <string>
#include <vector>

#include "lvnet/backends/common/ContainerKeys.h"
#include "lvnet/backends/qnn/QnnCacheLayoutA_generated.h"
#include "lvnet/backends/qnn/QnnCacheLayoutB_generated.h"

namespace {

using Bytes = std::vector<uint8_t>;
using LVNet::QnnCacheContents1;
using LVNet::QnnCacheLayout1;
using LVNet::QnnGraphInfo1;
using LVNet::QnnTensorWrapper1;

// Collects the text of log lines while it is alive, so a test can check which message a refused
// input caused. The installed hook holds this object's address, and the mutex member makes the
// class impossible to copy or move, which keeps that address valid. The destructor clears the hook
// rather than putting an earlier one back, so recorders must not overlap; the tests create one per
// case.
class LogRecorder {
 public:
  LogRecorder() {
    lv_platform::SetLogCaptureHook([this](int, const char*, const char* text) {
      // The lock lets a log call from another thread append while the test thread is in Take().
      std::lock_guard<std::mutex> lock(m_mutex);
      // A null text is stored as an empty line, because building a std::string from a null pointer
      // is undefined.
      m_lines.emplace_back(text != nullptr ? text : "");
    });
  }
  // The body runs before the members are destroyed, so the hook is cleared while the mutex and the
  // list still exist.
  ~LogRecorder() { lv_platform::SetLogCaptureHook(nullptr); }
  std::vector<std::string> Take() {
    std::lock_guard<std::mutex> lock(m_mutex);
    std::vector<std::string> lines;
    // Swapping hands over the lines gathered so far and leaves the member empty; a second Take()
    // returns just what was logged in between.
    lines.swap(m_lines);
    return lines;
  }

 private:
  std::mutex m_mutex;
  std::vector<std::string> m_lines;
};

// Matches a part of a line, so the expected texts below can leave out whatever the logger puts
// before or after them.
bool HasLine(const std::vector<std::string>& lines, const std::string& text) {
  for (const std::string& line : lines) {
    if (line.find(text) != std::string::npos) return true;
  }
  return false;
}

// ------------------------------------------------------------------ documents by plan

struct TensorPlan {
  // The defaults agree with each other: rank 4 with four maximum and four current dimensions. A
  // test that changes one field therefore gets a tensor with exactly that one disagreement.
  uint32_t id = 1;
  uint32_t type = 0;
  uint32_t dataFormat = 0;
  uint32_t dataType = QNN_DATA_TYPE_FLOAT_32;
  uint32_t encodingDefinition = 0;
  // When false, the quantisation table is left out of the document and the scale and offset below
  // are ignored.
  bool hasQuant = false;
  float scale = 0.0f;
  int32_t offset = 0;
  // Written as stated and not derived from the vectors below, so a plan can claim rank 4 while
  // holding three dimensions.
  uint32_t rank = 4;
  // An empty vector here or in currentDims means the field is absent from the document, not stored
  // with length zero.
  std::vector<uint32_t> maxDims = {1, 8, 8, 3};
  std::vector<uint32_t> currentDims = {1, 8, 8, 3};
  // A null name leaves the field out, which is how the tests get tensors that have no name to
  // read.
  const char* name = "t";
};

struct GraphPlan {
  const char* name = "graph0";
  // Both counts are plain stated numbers, independent of the sizes of the vectors below. Adding a
  // tensor without raising its count gives a document that holds more than it states.
  uint32_t inputCount = 1;
  uint32_t outputCount = 1;
  std::vector<TensorPlan> inputs = {TensorPlan{}};
  std::vector<TensorPlan> outputs = {TensorPlan{}};
};

// A default plan is a valid document: one graph stated and stored, 16 binary bytes stated and
// stored. The refusal tests start from it and spoil one thing at a time.
struct DocPlan {
  uint32_t graphCount = 1;
  // False omits the graph vector altogether, while graphCount is still written; hasBinary does the
  // same for the binary.
  bool hasGraphs = true;
  std::vector<GraphPlan> graphs = {GraphPlan{}};
  uint32_t binarySize = 16;
  bool hasBinary = true;
  Bytes binary = Bytes(16, 0xAB);
};

// Names the generated types of one field order. Both schemas use the same type names in different
// namespaces, so the builder templates below can write either order from one body of code by
// taking LayoutA or LayoutB as L.
struct LayoutA {
  using Document = LVNet::QnnCacheA::CacheDocument;
  using DocumentBuilder = LVNet::QnnCacheA::CacheDocumentBuilder;
  using Graph = LVNet::QnnCacheA::CacheGraph;
  using GraphBuilder = LVNet::QnnCacheA::CacheGraphBuilder;
  using Tensor = LVNet::QnnCacheA::CacheTensor;
  using TensorBuilder = LVNet::QnnCacheA::CacheTensorBuilder;
  using Quant = LVNet::QnnCacheA::CacheQuant;
  using QuantBuilder = LVNet::QnnCacheA::CacheQuantBuilder;
  static constexpr QnnCacheLayout1 kLayout = QnnCacheLayout1::kA;
};
struct LayoutB {
  using Document = LVNet::QnnCacheB::CacheDocument;
  using DocumentBuilder = LVNet::QnnCacheB::CacheDocumentBuilder;
  using Graph = LVNet::QnnCacheB::CacheGraph;
  using GraphBuilder = LVNet::QnnCacheB::CacheGraphBuilder;
  using Tensor = LVNet::QnnCacheB::CacheTensor;
  using TensorBuilder = LVNet::QnnCacheB::CacheTensorBuilder;
  using Quant = LVNet::QnnCacheB::CacheQuant;
  using QuantBuilder = LVNet::QnnCacheB::CacheQuantBuilder;
  static constexpr QnnCacheLayout1 kLayout = QnnCacheLayout1::kB;
};

// Writes one tensor table. FlatBuffers does not allow a string, vector or table to be started
// while another table is open, so the name, the dimension vectors and the quantisation table are
// all finished before the tensor's own builder is created.
template <typename L>
flatbuffers::Offset<typename L::Tensor> BuildTensor(flatbuffers::FlatBufferBuilder& b,
                                                    const TensorPlan& t) {
  flatbuffers::Offset<flatbuffers::String> name;
  if (t.name != nullptr) name = b.CreateString(t.name);
  flatbuffers::Offset<flatbuffers::Vector<uint32_t>> maxDims, currentDims;
  if (!t.maxDims.empty()) maxDims = b.CreateVector(t.maxDims);
  if (!t.currentDims.empty()) currentDims = b.CreateVector(t.currentDims);
  flatbuffers::Offset<typename L::Quant> quant;
  // This inner table has to be closed by Finish() before the tensor builder opens; moving the
  // block below that line would trip the library's nesting assertion.
  if (t.hasQuant) {
    typename L::QuantBuilder q(b);
    q.add_scale(t.scale);
    q.add_offset(t.offset);
    quant = q.Finish();
  }
  typename L::TensorBuilder tb(b);
  tb.add_id(t.id);
  tb.add_type(t.type);
  tb.add_data_format(t.dataFormat);
  tb.add_data_type(t.dataType);
  tb.add_encoding_definition(t.encodingDefinition);
  // An offset that was not created is null and must not be added, hence the same condition here as
  // where the offset was made. This holds for the dimensions and the name as well.
  if (t.hasQuant) tb.add_quant(quant);
  tb.add_rank(t.rank);
  if (!t.maxDims.empty()) tb.add_max_dimensions(maxDims);
  if (!t.currentDims.empty()) tb.add_current_dimensions(currentDims);
  if (t.name != nullptr) tb.add_name(name);
  return tb.Finish();
}

// Builds the document from the leaves up: tensors, then their vectors and the graph name, then the
// graph table, and last the document table. Each level needs the finished offsets of the one
// before it.
template <typename L>
Bytes BuildDocument(const DocPlan& plan) {
  flatbuffers::FlatBufferBuilder b;
  std::vector<flatbuffers::Offset<typename L::Graph>> graphs;
  for (const GraphPlan& g : plan.graphs) {
    std::vector<flatbuffers::Offset<typename L::Tensor>> ins, outs;
    for (const TensorPlan& t : g.inputs) ins.push_back(BuildTensor<L>(b, t));
    for (const TensorPlan& t : g.outputs) outs.push_back(BuildTensor<L>(b, t));
    const auto insVector = b.CreateVector(ins);
    const auto outsVector = b.CreateVector(outs);
    flatbuffers::Offset<flatbuffers::String> name;
    if (g.name != nullptr) name = b.CreateString(g.name);
    typename L::GraphBuilder gb(b);
    if (g.name != nullptr) gb.add_name(name);
    // The stated count goes in even when it differs from the vector added next, which is what lets
    // the refusal tests produce contradictory documents.
    gb.add_input_count(g.inputCount);
    gb.add_inputs(insVector);
    gb.add_output_count(g.outputCount);
    gb.add_outputs(outsVector);
    graphs.push_back(gb.Finish());
  }
  flatbuffers::Offset<flatbuffers::Vector<flatbuffers::Offset<typename L::Graph>>> graphVector;
  // With hasGraphs set and no graphs in the plan this would store an empty vector, which differs
  // from the absent one that hasGraphs = false gives.
  if (plan.hasGraphs) graphVector = b.CreateVector(graphs);
  flatbuffers::Offset<flatbuffers::Vector<uint8_t>> binary;
  if (plan.hasBinary) binary = b.CreateVector(plan.binary);
  typename L::DocumentBuilder db(b);
  db.add_graph_count(plan.graphCount);
  if (plan.hasGraphs) db.add_graphs(graphVector);
  db.add_context_binary_size(plan.binarySize);
  if (plan.hasBinary) db.add_context_binary(binary);
  // Finish writes the offset to the root table at the front of the buffer; these are the first
  // four bytes, which the tests later cut off or zero.
  b.Finish(db.Finish());
  // The builder owns its memory and frees it on return, so the finished range is copied out.
  return Bytes(b.GetBufferPointer(), b.GetBufferPointer() + b.GetSize());
}

// Picks the template at run time, so tests can loop over both layouts.
Bytes BuildDocument(QnnCacheLayout1 layout, const DocPlan& plan) {
  return layout == QnnCacheLayout1::kA ? BuildDocument<LayoutA>(plan)
                                       : BuildDocument<LayoutB>(plan);
}

// Owns what a deserialisation produced.
struct Cache {
  QnnCacheContents1 contents;
  // Runs after refused reads too, so the release function also gets contents that hold nothing.
  ~Cache() { LVNet::qnnReleaseCache1(contents); }
  // Reads straight from the caller's bytes. The tests take a new Cache for each read and so do not
  // depend on what a second read would do with contents already filled.
  bool Read(const Bytes& bytes, QnnCacheLayout1 layout) {
    return LVNet::qnnDeserializeCache1(bytes.data(), bytes.size(), layout, contents);
  }
  // From a heap block of exactly the range, so that a read past it is caught.
  bool ReadExact(const uint8_t* data, size_t size, QnnCacheLayout1 layout) {
    // The block is freed when this function returns. Whatever a test looks at in contents
    // afterwards must therefore be a copy and not a pointer into the input. For size 0 one byte is
    // allocated, but the reader is still told 0.
    std::unique_ptr<uint8_t[]> copy(new uint8_t[size == 0 ? 1 : size]);
    if (size != 0) std::memcpy(copy.get(), data, size);
    return LVNet::qnnDeserializeCache1(copy.get(), size, layout, contents);
  }
};

// Turns a dimension array into a vector for comparison. A null array becomes an empty vector, so a
// missing array shows up as a failed comparison and not as a crash. The caller must pass a rank no
// larger than the array.
std::vector<uint32_t> Dims(const uint32_t* dims, uint32_t rank) {
  return dims == nullptr ? std::vector<uint32_t>{} : std::vector<uint32_t>(dims, dims + rank);
}

// The state expected after a refused read or a release: no pointers and no counts, so a caller
// that looks at the contents anyway finds nothing to walk.
void ExpectEmpty(const QnnCacheContents1& c) {
  EXPECT_EQ(c.binary, nullptr);
  EXPECT_EQ(c.binarySize, 0u);
  EXPECT_EQ(c.graphs, nullptr);
  EXPECT_EQ(c.graphCount, 0u);
}

// ------------------------------------------------------------------ containers

Bytes Container(uint32_t version, const Bytes& payload, int32_t deviceCode,
                uint64_t statedSize) {
  // Lays out the header by offset: 8 leading bytes, a word at 8, the version at 12, the payload
  // size at 16, a zero 64-bit value at 24 and the device code at 32. That adds up to 8 + 4 + 4 + 8
  // + 8 + 4 = 36 bytes, after which the payload starts.
  Bytes out = {0xFF, 0xFA, 0xFF, 0xFB, 0xFF, 0xFC, 0xFF, 0xFD};
  // Appends the raw bytes of a value in the byte order of the machine running the test.
  auto put = [&out](const void* p, size_t n) {
    const auto* b = static_cast<const uint8_t*>(p);
    out.insert(out.end(), b, b + n);
  };
  const uint32_t word8 = 100400;
  const uint64_t zero = 0;
  put(&word8, 4);
  put(&version, 4);
  // Taken from the caller and not from payload.size(), so a header can state more than follows it.
  put(&statedSize, 8);
  put(&zero, 8);
  put(&deviceCode, 4);
  out.insert(out.end(), payload.begin(), payload.end());
  return out;
}

// The consistent form: the stated size is the payload's real size.
Bytes Container(uint32_t version, const Bytes& payload, int32_t deviceCode) {
  return Container(version, payload, deviceCode, payload.size());
}

// The library's road from container bytes to the graphs: header, unscrambled copy for 10201,
// the layout of the version.
bool ReadContainerDocument(const Bytes& file, Cache& cache, LVNet::QnnContainerView1& view) {
  // Any failing step returns false at once and leaves the cache unread. The view points into file,
  // so file must outlive each use of view.payload.
  if (!LVNet::qnnIsContainer1(file.data(), file.size())) return false;
  if (LVNet::qnnReadContainer1(file.data(), file.size(), view) != 0) return false;
  // Unscrambling works in place and file is const, so the payload is copied first. As a result
  // view.payload still shows the bytes as stored, scrambled for version B.
  Bytes payload(view.payload, view.payload + view.payloadSize);
  if (view.version == LVNet::kQnnContainerVersionB) {
    LVNet::qnnUnscramblePayload1(payload.data(), payload.size());
  }
  // Every version other than B is read as layout A without unscrambling, so this helper is meant
  // for the two versions 10200 and 10201 that the tests pass to it.
  return cache.ReadExact(payload.data(), payload.size(),
                         view.version == LVNet::kQnnContainerVersionB ? QnnCacheLayout1::kB
                                                                      : QnnCacheLayout1::kA);
}

// ================================================================== documents

TEST(QnnCacheFormatsTest, LayoutADocumentGivesItsGraphTensorsAndBinaryCopy) {
  DocPlan plan;
  plan.binarySize = 100;
  plan.binary = Bytes(100);
  // Gives 1, 8, 15 and so on, wrapping at 256: i = 36 gives 253 and i = 37 gives 260, stored as 4.
  // As 7 is odd, the 100 bytes are all different, so a copy that is shifted or cut cannot compare
  // equal.
  for (size_t i = 0; i < 100; ++i) plan.binary[i] = static_cast<uint8_t>(i * 7 + 1);
  GraphPlan g;
  g.name = "face_graph";
  TensorPlan in;
  in.id = 5;
  in.type = 0;
  in.dataFormat = 0;
  in.dataType = QNN_DATA_TYPE_UFIXED_POINT_8;
  in.encodingDefinition = 1;
  in.hasQuant = true;
  in.scale = 0.25f;
  in.offset = -128;
  // The maximum and current dimensions differ on purpose; with equal ones a reader that swapped
  // the two fields would still pass.
  in.maxDims = {1, 16, 16, 3};
  in.currentDims = {1, 8, 8, 3};
  in.name = "image";
  TensorPlan out1 = in;
  out1.id = 9;
  out1.type = 1;
  out1.dataType = QNN_DATA_TYPE_FLOAT_32;
  // The copied scale of 0.25 stays in the plan but is not written, so the zero scale checked below
  // has to come from the reader.
  out1.hasQuant = false;
  out1.rank = 2;
  out1.maxDims = {1, 10};
  out1.currentDims = {1, 10};
  out1.name = "scores";
  TensorPlan out2 = out1;
  out2.id = 11;
  out2.rank = 3;
  out2.maxDims = {1, 4, 2};
  out2.currentDims = {1, 4, 2};
  out2.name = nullptr;  // absent: no name
  g.inputCount = 1;
  g.inputs = {in};
  g.outputCount = 2;
  g.outputs = {out1, out2};
  plan.graphs = {g};

  Cache cache;
  // The document is a temporary that is gone after this statement. The names, dimensions and
  // binary compared below must therefore belong to the contents.
  ASSERT_TRUE(cache.Read(BuildDocument(QnnCacheLayout1::kA, plan), QnnCacheLayout1::kA));
  const QnnCacheContents1& c = cache.contents;
  // The size and pointer are asserted, not just expected, because the next check reads 100 bytes
  // through them.
  ASSERT_EQ(c.binarySize, 100u);
  ASSERT_NE(c.binary, nullptr);
  EXPECT_EQ(Bytes(static_cast<uint8_t*>(c.binary), static_cast<uint8_t*>(c.binary) + 100),
            plan.binary);
  ASSERT_EQ(c.graphCount, 1u);
  ASSERT_NE(c.graphs, nullptr);
  const QnnGraphInfo1& graph = *c.graphs[0];
  EXPECT_EQ(graph.graph, nullptr);
  EXPECT_STREQ(graph.name, "face_graph");
  ASSERT_EQ(graph.numInputTensors, 1u);
  ASSERT_EQ(graph.numOutputTensors, 2u);

  const QnnTensorWrapper1& i0 = graph.inputTensors[0];
  EXPECT_STREQ(i0.name, "image");
  EXPECT_EQ(i0.tensor.id, 5u);
  EXPECT_EQ(i0.tensor.type, 0u);
  EXPECT_EQ(i0.tensor.dataType, QNN_DATA_TYPE_UFIXED_POINT_8);
  EXPECT_EQ(i0.tensor.encodingDefinition, 1u);
  EXPECT_EQ(i0.tensor.encoding, QNN_ENCODING_SCALE_OFFSET);
  EXPECT_FLOAT_EQ(i0.tensor.quant.scaleOffset.scale, 0.25f);
  EXPECT_EQ(i0.tensor.quant.scaleOffset.offset, -128);
  EXPECT_EQ(i0.tensor.rank, 4u);
  EXPECT_EQ(Dims(i0.tensor.maxDimensions, 4), (std::vector<uint32_t>{1, 16, 16, 3}));
  EXPECT_EQ(Dims(i0.tensor.currentDimensions, 4), (std::vector<uint32_t>{1, 8, 8, 3}));
  // The document has no field for the memory type or the client buffer, so the reader itself has
  // to set them to zero and null.
  EXPECT_EQ(i0.tensor.memType, 0u);
  EXPECT_EQ(i0.tensor.memory.clientBuffer.data, nullptr);

  const QnnTensorWrapper1& o0 = graph.outputTensors[0];
  EXPECT_STREQ(o0.name, "scores");
  EXPECT_EQ(o0.tensor.id, 9u);
  EXPECT_EQ(o0.tensor.type, 1u);
  // An absent quantisation table reads as scale 0 and offset 0, still of the scale-and-offset kind.
  EXPECT_EQ(o0.tensor.encoding, QNN_ENCODING_SCALE_OFFSET);
  EXPECT_EQ(o0.tensor.quant.scaleOffset.scale, 0.0f);
  EXPECT_EQ(o0.tensor.quant.scaleOffset.offset, 0);
  EXPECT_EQ(Dims(o0.tensor.currentDimensions, 2), (std::vector<uint32_t>{1, 10}));
  const QnnTensorWrapper1& o1 = graph.outputTensors[1];
  EXPECT_EQ(o1.name, nullptr);
  EXPECT_EQ(o1.tensor.id, 11u);
  EXPECT_EQ(Dims(o1.tensor.maxDimensions, 3), (std::vector<uint32_t>{1, 4, 2}));
}

TEST(QnnCacheFormatsTest, AbsentScalarsReadAsZeroAndCountsComeFromTheirFields) {
  // A document with nothing but its vectors: every count field absent reads 0, so nothing
  // beyond an empty binary copy comes out although the vectors hold a graph and 8 bytes.
  flatbuffers::FlatBufferBuilder b;
  const auto binary = b.CreateVector(Bytes(8, 1));
  const auto name = b.CreateString("g");
  // Contains a name and nothing else, neither counts nor tensor vectors. The reader does not get
  // as far as this graph, as the document states no graph count.
  LVNet::QnnCacheA::CacheGraphBuilder gb(b);
  gb.add_name(name);
  const auto graph = gb.Finish();
  const auto graphs =
      b.CreateVector(std::vector<flatbuffers::Offset<LVNet::QnnCacheA::CacheGraph>>{graph});
  LVNet::QnnCacheA::CacheDocumentBuilder db(b);
  // The graph count and the binary size are deliberately not added beside the two vectors.
  db.add_graphs(graphs);
  db.add_context_binary(binary);
  b.Finish(db.Finish());
  const Bytes doc(b.GetBufferPointer(), b.GetBufferPointer() + b.GetSize());
  Cache cache;
  ASSERT_TRUE(cache.Read(doc, QnnCacheLayout1::kA));
  EXPECT_EQ(cache.contents.binarySize, 0u);
  EXPECT_EQ(cache.contents.graphCount, 0u);
  EXPECT_EQ(cache.contents.graphs, nullptr);

  // Counts below the vectors' lengths take only the counted part; a tensor with rank 0 and
  // no fields at all gets no dimension arrays.
  DocPlan plan;
  // The binary vector keeps its 16 bytes, so only the first 4 are asked for. Stating less than is
  // stored is accepted; stating more is refused in a later test.
  plan.binarySize = 4;
  // A second graph is stored while graphCount stays 1; the next line does the same to the outputs,
  // two stored and one stated.
  plan.graphs.push_back(GraphPlan{});
  plan.graphs[0].outputs.push_back(TensorPlan{});
  TensorPlan bare;
  bare.rank = 0;
  bare.maxDims.clear();
  bare.currentDims.clear();
  bare.name = nullptr;
  // A builder leaves out a scalar that equals its default, so with zero id, type and rank and no
  // vectors the tensor becomes a table without a single stored field.
  bare.id = 0;
  bare.dataType = 0;
  plan.graphs[0].inputs = {bare};
  Cache counted;
  ASSERT_TRUE(counted.Read(BuildDocument(QnnCacheLayout1::kA, plan), QnnCacheLayout1::kA));
  EXPECT_EQ(counted.contents.binarySize, 4u);
  ASSERT_EQ(counted.contents.graphCount, 1u);
  const QnnGraphInfo1& g = *counted.contents.graphs[0];
  EXPECT_EQ(g.numOutputTensors, 1u);
  ASSERT_EQ(g.numInputTensors, 1u);
  EXPECT_EQ(g.inputTensors[0].tensor.rank, 0u);
  EXPECT_EQ(g.inputTensors[0].tensor.maxDimensions, nullptr);
  EXPECT_EQ(g.inputTensors[0].tensor.currentDimensions, nullptr);
  EXPECT_EQ(g.inputTensors[0].name, nullptr);
}

TEST(QnnCacheFormatsTest, LayoutBReadsItsOwnFieldOrder) {
  // The quantisation table written slot by slot, offset in slot 0 and scale in slot 1, so the
  // schema's order is checked, not only its agreement with itself.
  flatbuffers::FlatBufferBuilder b;
  // StartTable, AddElement and EndTable are what the generated builders call underneath. Using
  // them directly fixes the slot numbers in the test instead of taking them from the schema.
  const uint32_t q = b.StartTable();
  // The last argument is the default. A value equal to it would be dropped, so both this offset
  // and the scale use other values. With the two slots exchanged, the reader would take the bits
  // of a float for the offset.
  b.AddElement<int32_t>(flatbuffers::FieldIndexToOffset(0), 3, 0);
  b.AddElement<float>(flatbuffers::FieldIndexToOffset(1), 0.5f, 0.0f);
  const flatbuffers::Offset<LVNet::QnnCacheB::CacheQuant> quant(b.EndTable(q));
  const auto dims = b.CreateVector(std::vector<uint32_t>{1, 2});
  LVNet::QnnCacheB::CacheTensorBuilder tb(b);
  tb.add_id(7);
  tb.add_quant(quant);
  tb.add_rank(2);
  // Both fields refer to the same stored vector, which FlatBuffers permits.
  tb.add_max_dimensions(dims);
  tb.add_current_dimensions(dims);
  // The argument, with tb.Finish() in it, is evaluated before CreateVector starts, so the tensor
  // table is closed by the time the vector is written.
  const auto tensor =
      b.CreateVector(std::vector<flatbuffers::Offset<LVNet::QnnCacheB::CacheTensor>>{tb.Finish()});
  const auto name = b.CreateString("gb");
  // A present vector of length 0, to go with an output count of 0.
  const auto empty =
      b.CreateVector(std::vector<flatbuffers::Offset<LVNet::QnnCacheB::CacheTensor>>{});
  // Graph slots: 0 name, 1 input count, 2 output count, 3 inputs, 4 outputs.
  const uint32_t g = b.StartTable();
  b.AddOffset(flatbuffers::FieldIndexToOffset(0), name);
  b.AddElement<uint32_t>(flatbuffers::FieldIndexToOffset(1), 1, 0);
  // 0 equals the default given, so no field is stored and the count reads back as 0.
  b.AddElement<uint32_t>(flatbuffers::FieldIndexToOffset(2), 0, 0);
  b.AddOffset(flatbuffers::FieldIndexToOffset(3), tensor);
  b.AddOffset(flatbuffers::FieldIndexToOffset(4), empty);
  const flatbuffers::Offset<LVNet::QnnCacheB::CacheGraph> graph(b.EndTable(g));
  const auto graphs =
      b.CreateVector(std::vector<flatbuffers::Offset<LVNet::QnnCacheB::CacheGraph>>{graph});
  const auto binary = b.CreateVector(Bytes{9, 8, 7});
  // Document slots: 0 binary size, 1 binary, 2 graph count, 3 graphs.
  const uint32_t d = b.StartTable();
  b.AddElement<uint32_t>(flatbuffers::FieldIndexToOffset(0), 3, 0);
  b.AddOffset(flatbuffers::FieldIndexToOffset(1), binary);
  b.AddElement<uint32_t>(flatbuffers::FieldIndexToOffset(2), 1, 0);
  b.AddOffset(flatbuffers::FieldIndexToOffset(3), graphs);
  b.Finish(flatbuffers::Offset<LVNet::QnnCacheB::CacheDocument>(b.EndTable(d)));
  const Bytes doc(b.GetBufferPointer(), b.GetBufferPointer() + b.GetSize());

  Cache cache;
  ASSERT_TRUE(cache.Read(doc, QnnCacheLayout1::kB));
  ASSERT_EQ(cache.contents.binarySize, 3u);
  // Byte 2 of {9, 8, 7}, the last one, shows that all three bytes were copied.
  EXPECT_EQ(static_cast<uint8_t*>(cache.contents.binary)[2], 7);
  ASSERT_EQ(cache.contents.graphCount, 1u);
  const QnnGraphInfo1& info = *cache.contents.graphs[0];
  EXPECT_STREQ(info.name, "gb");
  ASSERT_EQ(info.numInputTensors, 1u);
  EXPECT_EQ(info.numOutputTensors, 0u);
  EXPECT_EQ(info.inputTensors[0].tensor.id, 7u);
  EXPECT_FLOAT_EQ(info.inputTensors[0].tensor.quant.scaleOffset.scale, 0.5f);
  EXPECT_EQ(info.inputTensors[0].tensor.quant.scaleOffset.offset, 3);

  // The same plan in both orders reads the same.
  DocPlan plan;
  // The generated builders place these values according to each layout, so the plan stays the same
  // while the stored order differs.
  plan.graphs[0].inputs[0].hasQuant = true;
  plan.graphs[0].inputs[0].scale = 0.125f;
  plan.graphs[0].inputs[0].offset = -7;
  for (const QnnCacheLayout1 layout : {QnnCacheLayout1::kA, QnnCacheLayout1::kB}) {
    Cache c;
    ASSERT_TRUE(c.Read(BuildDocument(layout, plan), layout));
    ASSERT_EQ(c.contents.graphCount, 1u);
    EXPECT_FLOAT_EQ(c.contents.graphs[0]->inputTensors[0].tensor.quant.scaleOffset.scale,
                    0.125f);
    EXPECT_EQ(c.contents.graphs[0]->inputTensors[0].tensor.quant.scaleOffset.offset, -7);
  }
}

TEST(QnnCacheFormatsTest, ShortRangesRootlessAndForeignDocumentsFail) {
  const Bytes doc = BuildDocument(QnnCacheLayout1::kA, DocPlan{});
  {
    Cache whole;
    ASSERT_TRUE(whole.Read(doc, QnnCacheLayout1::kA));
  }
  // The root offset fills the first four bytes. Sizes 0 to 3 cut it off; at size 4 it is complete
  // but the table it points to lies beyond the range.
  for (size_t size = 0; size <= 4; ++size) {
    Cache cache;
    EXPECT_FALSE(cache.ReadExact(doc.data(), size, QnnCacheLayout1::kA)) << size;
    ExpectEmpty(cache.contents);
  }
  Bytes rootless = doc;
  // A zero root offset names no table, since it would point back at itself.
  std::memset(rootless.data(), 0, 4);
  Cache cache;
  EXPECT_FALSE(cache.Read(rootless, QnnCacheLayout1::kA));
  ExpectEmpty(cache.contents);
  // Eight bytes or more of garbage.
  for (const Bytes& junk : {Bytes{1, 2, 3, 4, 5, 6, 7, 8}, Bytes(64, 0xFF), Bytes(33, 0x10)}) {
    // The first four bytes act as the root offset. For 1, 2, 3, 4 in little-endian order that is
    // 0x04030201, or 67305985, far beyond an 8-byte buffer, so neither layout can find a root.
    Cache c;
    EXPECT_FALSE(c.Read(junk, QnnCacheLayout1::kA));
    EXPECT_FALSE(c.Read(junk, QnnCacheLayout1::kB));
  }
  Cache null;
  // The stated size of 64 is large enough on its face, so the refusal must come from the null
  // pointer itself.
  EXPECT_FALSE(LVNet::qnnDeserializeCache1(nullptr, 64, QnnCacheLayout1::kA, null.contents));
}

TEST(QnnCacheFormatsTest, DocumentsTheVerifierPassesButThatStateMoreThanTheyHoldAreRefused) {
  // One way to spoil the default plan, together with a part of the message that must be logged for
  // it. The message shows that the intended check refused the document and not some other one.
  struct Case {
    const char* what;
    std::function<void(DocPlan&)> edit;
    const char* message;
  };
  const std::vector<Case> cases = {
      {"binary size over its vector", [](DocPlan& s) { s.binarySize = 17; },
       "context binary size 17 exceeds the 16 bytes"},
      {"binary size without a vector",
       [](DocPlan& s) {
         // An absent vector counts as holding 0 bytes, so even a stated size of 1 is too much.
         s.hasBinary = false;
         s.binarySize = 1;
       },
       "context binary size 1 exceeds the 0 bytes"},
      {"graph count over its vector", [](DocPlan& s) { s.graphCount = 2; },
       "graph count 2 exceeds the 1 graphs"},
      {"graph count without a vector",
       [](DocPlan& s) { s.hasGraphs = false; },
       "graph count 1 exceeds the 0 graphs"},
      {"huge graph count", [](DocPlan& s) { s.graphCount = 0xFFFFFFFFu; },
       "graph count 4294967295 exceeds"},
      {"input count over its vector", [](DocPlan& s) { s.graphs[0].inputCount = 2; },
       "states 2 input tensors, 1 are stored"},
      {"output count over its vector", [](DocPlan& s) { s.graphs[0].outputCount = 3; },
       "states 3 output tensors, 1 are stored"},
      {"maximum dimensions short of the rank",
       [](DocPlan& s) { s.graphs[0].inputs[0].maxDims = {1, 8, 8}; },
       "input tensor 0 states rank 4, dimensions stored: 3 and 4"},
      {"current dimensions short of the rank",
       [](DocPlan& s) { s.graphs[0].outputs[0].currentDims = {1}; },
       "output tensor 0 states rank 4, dimensions stored: 4 and 1"},
      {"dimensions absent", [](DocPlan& s) { s.graphs[0].outputs[0].maxDims.clear(); },
       "dimensions stored: 0 and 4"},
      {"graph without a name", [](DocPlan& s) { s.graphs[0].name = nullptr; },
       "graph 0 has no name"},
  };
  // An empty table would let the loop below pass without checking anything.
  ASSERT_FALSE(cases.empty());
  for (const QnnCacheLayout1 layout : {QnnCacheLayout1::kA, QnnCacheLayout1::kB}) {
    for (const Case& c : cases) {
      DocPlan plan;
      c.edit(plan);
      const Bytes doc = BuildDocument(layout, plan);
      // Created anew for each case, so a message left by the previous case cannot satisfy this
      // one.
      LogRecorder log;
      Cache cache;
      EXPECT_FALSE(cache.ReadExact(doc.data(), doc.size(), layout)) << c.what;
      // Counts and vectors are checked at several depths, the last of them inside single tensors,
      // yet a refusal at any depth must leave nothing behind.
      ExpectEmpty(cache.contents);
      EXPECT_TRUE(HasLine(log.Take(), c.message)) << c.what;
    }
  }
}

TEST(QnnCacheFormatsTest, EveryCutOfADocumentFailsAndTheWholeOneReads) {
  DocPlan plan;
  plan.graphs[0].outputs.push_back(TensorPlan{});
  // Raised together with the added output, so that the document is consistent and the cuts are the
  // sole reason for refusal.
  plan.graphs[0].outputCount = 2;
  plan.graphs[0].inputs[0].hasQuant = true;
  plan.graphs[0].inputs[0].scale = 0.5f;
  for (const QnnCacheLayout1 layout : {QnnCacheLayout1::kA, QnnCacheLayout1::kB}) {
    const Bytes doc = BuildDocument(layout, plan);
    ASSERT_GT(doc.size(), 100u);
    // The builder ends the buffer with the alignment padding of the first object it wrote;
    // a cut inside that padding leaves a whole document and reads as one.
    size_t used = doc.size();
    while (used > 0 && doc[used - 1] == 0) --used;
    // At most eight trailing zero bytes may be taken for padding. If more were dropped, used would
    // have run into real zero data and the loop would demand less than it should.
    ASSERT_GE(used + 8, doc.size());
    for (size_t size = 0; size < doc.size(); ++size) {
      Cache cache;
      // Below used, real content is missing and the read must fail. From used on, the missing
      // bytes are padding; either outcome is accepted, but a document that is accepted must still
      // give its one graph.
      if (size < used) {
        EXPECT_FALSE(cache.ReadExact(doc.data(), size, layout)) << size;
        ExpectEmpty(cache.contents);
      } else if (cache.ReadExact(doc.data(), size, layout)) {
        EXPECT_EQ(cache.contents.graphCount, 1u) << size;
      }
    }
    Cache whole;
    EXPECT_TRUE(whole.ReadExact(doc.data(), doc.size(), layout));
    EXPECT_EQ(whole.contents.graphCount, 1u);
  }
}

TEST(QnnCacheFormatsTest, EveryCorruptedWordOfADocumentIsReadSafely) {
  // Each 32-bit word in turn set to large values: the reader may accept a document whose
  // change it cannot see (a scalar), but never reads outside the buffer.
  const Bytes doc = BuildDocument(QnnCacheLayout1::kA, DocPlan{});
  // Counts the refusals over all positions and values, to show at the end that the changes did
  // reach the reader's checks.
  size_t refused = 0;
  for (size_t at = 0; at + 4 <= doc.size(); at += 4) {
    // Where a word is read as signed, the first value is -1 and the second the largest positive
    // number, so changed offsets point backwards as well as far forwards. The third is 65536, a
    // smaller jump that is still large for such a document.
    for (const uint32_t value : {0xFFFFFFFFu, 0x7FFFFFFFu, 0x00010000u}) {
      Bytes bad = doc;
      std::memcpy(bad.data() + at, &value, 4);
      // A document that is accepted may own memory, which the destructor frees at the end of each
      // round.
      Cache cache;
      if (!cache.ReadExact(bad.data(), bad.size(), QnnCacheLayout1::kA)) {
        ExpectEmpty(cache.contents);
        ++refused;
      }
    }
  }
  EXPECT_GT(refused, 0u);
}

TEST(QnnCacheFormatsTest, DocumentsAtAnyAddressReadTheSame) {
  const Bytes doc = BuildDocument(QnnCacheLayout1::kB, DocPlan{});
  // Vector storage starts at an address suited to wide types, so starting 3 bytes in puts each
  // 32-bit field of the document at an address that is not a multiple of 4.
  Bytes shifted(doc.size() + 3);
  std::memcpy(shifted.data() + 3, doc.data(), doc.size());
  // Plain contents and not a Cache, because the test makes the release call itself and then looks
  // at the result. A Cache would release a second time at the end of the scope.
  QnnCacheContents1 contents;
  ASSERT_TRUE(LVNet::qnnDeserializeCache1(shifted.data() + 3, doc.size(), QnnCacheLayout1::kB,
                                          contents));
  EXPECT_EQ(contents.graphCount, 1u);
  EXPECT_EQ(contents.binarySize, 16u);
  LVNet::qnnReleaseCache1(contents);
  ExpectEmpty(contents);
}

// ================================================================== containers

TEST(QnnCacheFormatsTest, ContainerHeaderGivesVersionPayloadAndDeviceCode) {
  const Bytes payload = BuildDocument(QnnCacheLayout1::kA, DocPlan{});
  const Bytes file = Container(10200, payload, 3);
  ASSERT_TRUE(LVNet::qnnIsContainer1(file.data(), file.size()));
  // Seven bytes are one short of the eight that open a container, so the check must say no without
  // reading the eighth.
  EXPECT_FALSE(LVNet::qnnIsContainer1(file.data(), 7));
  EXPECT_FALSE(LVNet::qnnIsContainer1(payload.data(), payload.size()));
  LVNet::QnnContainerView1 view;
  ASSERT_EQ(LVNet::qnnReadContainer1(file.data(), file.size(), view), 0);
  EXPECT_EQ(view.version, 10200u);
  EXPECT_EQ(view.payloadSize, payload.size());
  EXPECT_EQ(view.deviceCode, 3);
  // The view points into the file right after the 36 header bytes; no copy of the payload is made.
  EXPECT_EQ(view.payload, file.data() + 36);
  Cache cache;
  ASSERT_TRUE(ReadContainerDocument(file, cache, view));
  EXPECT_EQ(cache.contents.graphCount, 1u);

  // A payload shorter than the bytes after the header is taken at its stated size.
  Bytes padded = Container(10200, payload, -1);
  // Five bytes follow the payload. A reader that took everything up to the end of the file would
  // report a size five too large.
  padded.resize(padded.size() + 5, 0xEE);
  ASSERT_EQ(LVNet::qnnReadContainer1(padded.data(), padded.size(), view), 0);
  EXPECT_EQ(view.payloadSize, payload.size());
  EXPECT_EQ(view.deviceCode, -1);
}

TEST(QnnCacheFormatsTest, ContainersStatingMoreThanTheyHoldOrCutShortGiveInvalid) {
  const Bytes payload = BuildDocument(QnnCacheLayout1::kA, DocPlan{});
  // One byte too many is the nearest miss. The others catch arithmetic slips: 2^32 becomes 0 when
  // cut to 32 bits, 2^63 turns negative as a signed number, and the largest value plus the 36
  // header bytes wraps round to 35.
  const std::vector<uint64_t> stated = {payload.size() + 1, uint64_t{1} << 32,
                                        uint64_t{1} << 63, std::numeric_limits<uint64_t>::max()};
  ASSERT_FALSE(stated.empty());
  for (const uint64_t size : stated) {
    // The payload is neither scrambled nor of layout B, which does not matter here: the header
    // alone is read and its size is refused.
    const Bytes file = Container(10201, payload, 3, size);
    LogRecorder log;
    LVNet::QnnContainerView1 view;
    EXPECT_EQ(LVNet::qnnReadContainer1(file.data(), file.size(), view), -160005) << size;
    // A refused header leaves the view without a payload pointer.
    EXPECT_EQ(view.payload, nullptr);
    EXPECT_TRUE(HasLine(log.Take(), "exceeds the " + std::to_string(payload.size()) +
                                        " bytes after its header"));
  }
  // Every cut of a small container, through the whole road: the header refuses cuts inside
  // itself or the stated payload, and nothing is read past the cut.
  for (const uint32_t version : {10200u, 10201u}) {
    Bytes doc = BuildDocument(version == 10200u ? QnnCacheLayout1::kA : QnnCacheLayout1::kB,
                              DocPlan{});
    // The same routine scrambles and unscrambles, as it is an XOR with a fixed key, so it serves
    // here to prepare the payload for writing.
    if (version == 10201u) LVNet::qnnUnscramblePayload1(doc.data(), doc.size());
    const Bytes file = Container(version, doc, 3);
    for (size_t size = 0; size < file.size(); ++size) {
      // A heap block of exactly the cut size lets a memory checker notice a read past the cut.
      std::unique_ptr<uint8_t[]> cut(new uint8_t[size == 0 ? 1 : size]);
      std::memcpy(cut.get(), file.data(), size);
      LVNet::QnnContainerView1 view;
      // From 36 bytes on the header is complete, but the size it states still exceeds what
      // follows, so each of these cuts gives the same code.
      EXPECT_EQ(LVNet::qnnReadContainer1(cut.get(), size, view), -160005) << size;
    }
    Cache cache;
    LVNet::QnnContainerView1 view;
    EXPECT_TRUE(ReadContainerDocument(file, cache, view)) << version;
    EXPECT_EQ(cache.contents.graphCount, 1u);
  }
}

TEST(QnnCacheFormatsTest, ScrambledPayloadXorsWordsThenTheTwoByteTailWithK0K3) {
  const uint32_t key = LVNet::kQnnContainerKey;
  // The key's bytes from lowest to highest, which is how they lie in memory on a little-endian
  // machine.
  const uint8_t k[4] = {static_cast<uint8_t>(key), static_cast<uint8_t>(key >> 8),
                        static_cast<uint8_t>(key >> 16), static_cast<uint8_t>(key >> 24)};
  // Six bytes are one whole word and a tail of two, the shortest input that shows both rules.
  const Bytes plain = {0x00, 0x11, 0x22, 0x33, 0x44, 0x55};
  Bytes payload = plain;
  LVNet::qnnUnscramblePayload1(payload.data(), payload.size());
  // Bytes 0 to 3 take k[0] to k[3]. The tail does not simply go on with k[0] and k[1]: byte 4
  // takes k[0] and byte 5 takes k[3].
  const Bytes expected = {static_cast<uint8_t>(0x00 ^ k[0]), static_cast<uint8_t>(0x11 ^ k[1]),
                          static_cast<uint8_t>(0x22 ^ k[2]), static_cast<uint8_t>(0x33 ^ k[3]),
                          static_cast<uint8_t>(0x44 ^ k[0]), static_cast<uint8_t>(0x55 ^ k[3])};
  EXPECT_EQ(payload, expected);
  // A second pass restores the input, which is what allows one function to serve both directions.
  LVNet::qnnUnscramblePayload1(payload.data(), payload.size());
  EXPECT_EQ(payload, plain);
}

// ================================================================== binary information

struct BinaryTensors {
  // Source records for the extraction tests. The tensors hold pointers to this object's own dims
  // and pairs, so a copy of the object would still point into the original; it has to stay in
  // place and outlive the tensors taken from it.
  std::vector<uint32_t> dims = {1, 4, 4, 2};
  QnnScaleOffset pairs[3] = {{0.5f, 1}, {0.25f, 2}, {0.125f, 3}};
  QnnTensor1 perAxis{};
  QnnTensor1 plain{};
  QnnTensor1 odd{};
  QnnTensor1 noDims{};
  BinaryTensors() {
    perAxis.id = 1;
    perAxis.type = 0;
    perAxis.dataType = QNN_DATA_TYPE_UFIXED_POINT_8;
    perAxis.encodingDefinition = 1;
    perAxis.encoding = QNN_ENCODING_AXIS_SCALE_OFFSET;
    // Axis 3, with 3 pairs read from the member array above.
    perAxis.quant.axisScaleOffset = {3, 3, pairs};
    perAxis.rank = 4;
    perAxis.maxDimensions = dims.data();
    perAxis.currentDimensions = dims.data();
    plain = perAxis;
    plain.id = 2;
    plain.type = 1;
    plain.encoding = QNN_ENCODING_SCALE_OFFSET;
    plain.quant.scaleOffset = {0.75f, -4};
    odd = plain;
    odd.id = 3;
    // Neither of the two encoding kinds used above, to see what the copy makes of an unknown one.
    odd.encoding = 7;
    noDims = plain;
    noDims.id = 4;
    // The rank remains 4 and the current dimensions are still set, so one missing array has to be
    // enough to fail the copy.
    noDims.maxDimensions = nullptr;
  }
};

TEST(QnnCacheFormatsTest, BinaryInformationGivesGraphsWithCopiedTensors) {
  BinaryTensors t;
  QnnTensor1 inputs[1] = {t.perAxis};
  QnnTensor1 outputs[2] = {t.plain, t.odd};
  QnnTensor1 broken[1] = {t.noDims};
  QnnBinaryGraphInfo1 graphs[3] = {};
  // The first graph is the good one, the second differs in its leading version number, and the
  // third has an input that cannot be copied. One call thus covers all three outcomes side by
  // side.
  graphs[0] = {1, 0, "first", 1, 0, inputs, 2, 0, outputs};
  graphs[1] = {2, 0, "other version", 1, 0, inputs, 2, 0, outputs};
  graphs[2] = {1, 0, "broken", 1, 0, broken, 2, 0, outputs};
  const QnnContextBinaryInfo1 info{1, 3, graphs};

  LogRecorder log;
  QnnGraphInfo1** list = nullptr;
  // Starts at a value the call cannot produce here, so the 3 checked below must have been written
  // by it.
  uint32_t count = 99;
  // The call succeeds although two of its graphs cannot be used. The count stays 3 and each graph
  // keeps its position, so a caller has to look at each entry.
  ASSERT_TRUE(LVNet::qnnExtractGraphsInfo1(&info, &list, &count));
  ASSERT_EQ(count, 3u);
  ASSERT_NE(list, nullptr);

  const QnnGraphInfo1& g0 = *list[0];
  EXPECT_STREQ(g0.name, "first");
  // Equal text at a different address shows that the name was copied and does not depend on the
  // source record.
  EXPECT_NE(g0.name, graphs[0].name);
  ASSERT_EQ(g0.numInputTensors, 1u);
  ASSERT_EQ(g0.numOutputTensors, 2u);
  const QnnTensor1& a = g0.inputTensors[0].tensor;
  // Tensor names do not come from this record; the name table test further down fills them in
  // separately.
  EXPECT_EQ(g0.inputTensors[0].name, nullptr);
  EXPECT_EQ(a.id, 1u);
  EXPECT_EQ(a.dataType, QNN_DATA_TYPE_UFIXED_POINT_8);
  EXPECT_EQ(a.encodingDefinition, 1u);
  EXPECT_EQ(a.encoding, QNN_ENCODING_AXIS_SCALE_OFFSET);
  EXPECT_EQ(a.quant.axisScaleOffset.axis, 3);
  ASSERT_EQ(a.quant.axisScaleOffset.pairCount, 3u);
  ASSERT_NE(a.quant.axisScaleOffset.pairs, nullptr);
  // The pairs sit behind a pointer, so copying the tensor struct alone would leave the result
  // pointing into the source.
  EXPECT_NE(a.quant.axisScaleOffset.pairs, t.pairs);
  for (int i = 0; i < 3; ++i) {
    EXPECT_EQ(a.quant.axisScaleOffset.pairs[i].scale, t.pairs[i].scale);
    EXPECT_EQ(a.quant.axisScaleOffset.pairs[i].offset, t.pairs[i].offset);
  }
  EXPECT_NE(a.maxDimensions, t.dims.data());
  EXPECT_EQ(Dims(a.currentDimensions, 4), t.dims);
  const QnnTensor1& b = g0.outputTensors[0].tensor;
  EXPECT_EQ(b.type, 1u);
  EXPECT_EQ(b.encoding, QNN_ENCODING_SCALE_OFFSET);
  EXPECT_EQ(b.quant.scaleOffset.scale, 0.75f);
  EXPECT_EQ(b.quant.scaleOffset.offset, -4);
  // The unknown kind 7 becomes 2147483647 and is not passed on as it was.
  EXPECT_EQ(g0.outputTensors[1].tensor.encoding,
            static_cast<uint32_t>(std::numeric_limits<int32_t>::max()));

  // A graph of another record version stays zero.
  const QnnGraphInfo1& g1 = *list[1];
  EXPECT_EQ(g1.name, nullptr);
  EXPECT_EQ(g1.inputTensors, nullptr);
  EXPECT_EQ(g1.numOutputTensors, 0u);

  // A tensor copy that fails leaves the rest of its graph empty.
  const QnnGraphInfo1& g2 = *list[2];
  EXPECT_STREQ(g2.name, "broken");
  EXPECT_EQ(g2.inputTensors, nullptr);
  EXPECT_EQ(g2.numInputTensors, 0u);
  EXPECT_EQ(g2.outputTensors, nullptr);
  EXPECT_EQ(g2.numOutputTensors, 0u);
  EXPECT_TRUE(HasLine(log.Take(), "Tensor 4 states rank 4 and holds no dimensions"));

  // Takes the address of the list so that it can set the caller's pointer to null after freeing.
  // It needs the count from the extraction to know how many graphs there are.
  LVNet::qnnReleaseCacheGraphs1(&list, count);
  EXPECT_EQ(list, nullptr);
}

TEST(QnnCacheFormatsTest, BinaryInformationOfNoRecordOrAnotherVersionIsRefused) {
  BinaryTensors t;
  QnnTensor1 inputs[1] = {t.plain};
  QnnBinaryGraphInfo1 graph = {1, 0, "g", 1, 0, inputs, 0, 0, nullptr};
  struct Case {
    const char* what;
    const QnnContextBinaryInfo1* info;
    const char* message;
  };
  const QnnContextBinaryInfo1 version2{2, 1, &graph};
  // States one graph but has no array for it. It is refused with the same message as a wrong
  // version.
  const QnnContextBinaryInfo1 noGraphs{1, 1, nullptr};
  const std::vector<Case> cases = {
      {"null record", nullptr, "binaryInfo is nullptr."},
      {"version 2", &version2, "Unrecognized system context binary info version."},
      {"no graph array", &noGraphs, "Unrecognized system context binary info version."},
  };
  ASSERT_FALSE(cases.empty());
  for (const Case& c : cases) {
    LogRecorder log;
    QnnGraphInfo1** list = nullptr;
    uint32_t count = 0;
    // The list starts as null for each case and must still be null afterwards, so a refusal leaves
    // the caller nothing to release.
    EXPECT_FALSE(LVNet::qnnExtractGraphsInfo1(c.info, &list, &count)) << c.what;
    EXPECT_EQ(list, nullptr);
    EXPECT_TRUE(HasLine(log.Take(), c.message)) << c.what;
  }
  // A record of no graphs gives an empty list.
  const QnnContextBinaryInfo1 none{1, 0, &graph};
  // No release follows, because an empty record gives a null list. The count starts at 5 to show
  // that it is set to 0.
  QnnGraphInfo1** list = nullptr;
  uint32_t count = 5;
  EXPECT_TRUE(LVNet::qnnExtractGraphsInfo1(&none, &list, &count));
  EXPECT_EQ(list, nullptr);
  EXPECT_EQ(count, 0u);
}

TEST(QnnCacheFormatsTest, TensorNamesComeFromTheMetadataTableOrTheFirstMissingEntryFails) {
  DocPlan plan;
  plan.graphs[0].name = "net";
  // The ids are the keys into the name table, so the input and the output need different ones; the
  // plan's default would give both the id 1.
  plan.graphs[0].inputs[0].id = 1;
  plan.graphs[0].inputs[0].name = nullptr;
  plan.graphs[0].outputs[0].id = 2;
  // The output already has a name, which lets the final check show that the table replaces it; the
  // input starts without one.
  plan.graphs[0].outputs[0].name = "old";
  struct Case {
    const char* what;
    LVNet::QnnTensorNameTable1 table;
    const char* message;
  };
  const std::vector<Case> cases = {
      {"empty table", {}, "Graph [net] not found in metadata."},
      {"other graph", {{"other", {{1, "a"}, {2, "b"}}}}, "Graph [net] not found in metadata."},
      {"input missing", {{"net", {{2, "b"}}}},
       "Input tensor name for [1] in graph [net] not found in metadata."},
      {"output missing", {{"net", {{1, "a"}}}},
       "Output tensor name for [2] in graph [net] not found in metadata."},
  };
  ASSERT_FALSE(cases.empty());
  const Bytes doc = BuildDocument(QnnCacheLayout1::kA, plan);
  for (const Case& c : cases) {
    Cache cache;
    // Read afresh for each case, so that a fill which fails midway cannot affect the next one.
    ASSERT_TRUE(cache.Read(doc, QnnCacheLayout1::kA));
    LogRecorder log;
    EXPECT_FALSE(LVNet::qnnFillTensorNames1(c.table, cache.contents.graphs,
                                            cache.contents.graphCount))
        << c.what;
    EXPECT_TRUE(HasLine(log.Take(), c.message)) << c.what;
  }
  Cache cache;
  ASSERT_TRUE(cache.Read(doc, QnnCacheLayout1::kA));
  // The table is keyed first by graph name, then by tensor id. Here "net" with id 1 gives "image"
  // and with id 2 gives "mask".
  ASSERT_TRUE(LVNet::qnnFillTensorNames1({{"net", {{1, "image"}, {2, "mask"}}}},
                                         cache.contents.graphs, cache.contents.graphCount));
  EXPECT_STREQ(cache.contents.graphs[0]->inputTensors[0].name, "image");
  EXPECT_STREQ(cache.contents.graphs[0]->outputTensors[0].name, "mask");
  // With no graphs there is nothing to look up, so an empty table and a null array still succeed.
  EXPECT_TRUE(LVNet::qnnFillTensorNames1({}, nullptr, 0));
}

// ================================================================== the packer's files

Bytes ReadFixture(const std::string& name) {
  const std::string path = std::string(LV_VENDOR_FIXTURE_DIR) + "/" + name;
  std::ifstream in(path, std::ios::binary);
  // Records a failure but does not stop the caller, which then receives an empty vector.
  EXPECT_TRUE(in.good()) << path;
  // Stream buffer iterators pass each byte through unchanged; formatted extraction would skip
  // those that look like white space.
  return Bytes(std::istreambuf_iterator<char>(in), std::istreambuf_iterator<char>());
}

TEST(QnnCacheFormatsTest, PackerDocumentsAndContainersGiveTheGraphItWrote) {
  // The packer's synthetic conv: "input" 1 x 8 x 8 x 3 to "output" 1 x 8 x 8 x 4, input range
  // [-1, 1] and output range [-8, 8] in fixed point; offsets round(min / step) with the step in float32.
  struct Case {
    const char* type;
    uint32_t dataType;
    float inScale, outScale;
    int32_t inOffset, outOffset;
  };
  // For u8 the step is 2/255, and -1 divided by it is -127.5 on paper. In float32 the step comes
  // out slightly too large, so the quotient falls just short and rounds to -127. For u16 the step
  // 2/65535 comes out slightly too small, and -32767.5 tips over to -32768. The output range is
  // eight times as wide with a step eight times as large, hence the same offsets.
  const std::vector<Case> cases = {
      {"float", QNN_DATA_TYPE_FLOAT_32, 0.0f, 0.0f, 0, 0},
      {"u8", QNN_DATA_TYPE_UFIXED_POINT_8, 2.0f / 255, 16.0f / 255, -127, -127},
      {"u16", QNN_DATA_TYPE_UFIXED_POINT_16, 2.0f / 65535, 16.0f / 65535, -32768, -32768},
  };
  ASSERT_FALSE(cases.empty());
  for (const Case& c : cases) {
    // The raw context binary is the reference that each of the three packed forms must give back
    // byte for byte.
    const Bytes binary = ReadFixture(std::string("qnn1/conv_") + c.type + ".bin");
    ASSERT_GT(binary.size(), 32u) << c.type;
    // The same graph as a container of each version and as a bare document, so all three have to
    // pass the same checks below.
    for (const char* form : {"10200", "10201", "doc"}) {
      SCOPED_TRACE(std::string(c.type) + " " + form);
      const Bytes file = ReadFixture(std::string("qnn1/conv_") + c.type + "." + form);
      Cache cache;
      if (std::string(form) == "doc") {
        ASSERT_FALSE(LVNet::qnnIsContainer1(file.data(), file.size()));
        // A layout-A document with every field written opens with these bytes.
        const Bytes lead = {0x10, 0, 0, 0, 0x0C, 0, 0x14, 0};
        EXPECT_EQ(Bytes(file.begin(), file.begin() + 8), lead);
        ASSERT_TRUE(cache.ReadExact(file.data(), file.size(), QnnCacheLayout1::kA));
      } else {
        LVNet::QnnContainerView1 view;
        ASSERT_TRUE(ReadContainerDocument(file, cache, view));
        // The file's extension doubles as the version number expected in its header.
        EXPECT_EQ(view.version, static_cast<uint32_t>(std::stoul(form)));
        EXPECT_EQ(view.deviceCode, 3);
        // The packer leaves nothing after the payload, so all bytes past the 36-byte header belong
        // to it.
        EXPECT_EQ(view.payloadSize, file.size() - 36);
      }
      const QnnCacheContents1& contents = cache.contents;
      // Asserted, since the comparison after it reads this many bytes from both sides.
      ASSERT_EQ(contents.binarySize, binary.size());
      EXPECT_EQ(std::memcmp(contents.binary, binary.data(), binary.size()), 0);
      ASSERT_EQ(contents.graphCount, 1u);
      const QnnGraphInfo1& g = *contents.graphs[0];
      EXPECT_STREQ(g.name, "graph0");
      ASSERT_EQ(g.numInputTensors, 1u);
      ASSERT_EQ(g.numOutputTensors, 1u);
      const QnnTensorWrapper1& in = g.inputTensors[0];
      const QnnTensorWrapper1& out = g.outputTensors[0];
      EXPECT_STREQ(in.name, "input");
      EXPECT_STREQ(out.name, "output");
      EXPECT_EQ(in.tensor.id, 1u);
      EXPECT_EQ(out.tensor.id, 2u);
      EXPECT_EQ(in.tensor.type, 0u);
      EXPECT_EQ(out.tensor.type, 1u);
      EXPECT_EQ(in.tensor.dataFormat, 0u);
      EXPECT_EQ(in.tensor.dataType, c.dataType);
      EXPECT_EQ(out.tensor.dataType, c.dataType);
      // Float tensors carry no encoding definition, whereas both fixed-point types carry 1. The
      // encoding kind is the same for all three, with scale and offset 0 for float.
      EXPECT_EQ(in.tensor.encodingDefinition,
                c.dataType == QNN_DATA_TYPE_FLOAT_32 ? QNN_UNDEFINED : 1u);
      EXPECT_EQ(in.tensor.encoding, QNN_ENCODING_SCALE_OFFSET);
      EXPECT_FLOAT_EQ(in.tensor.quant.scaleOffset.scale, c.inScale);
      EXPECT_FLOAT_EQ(out.tensor.quant.scaleOffset.scale, c.outScale);
      EXPECT_EQ(in.tensor.quant.scaleOffset.offset, c.inOffset);
      EXPECT_EQ(out.tensor.quant.scaleOffset.offset, c.outOffset);
      // The ranks are asserted because the comparisons below read four entries from each dimension
      // array.
      ASSERT_EQ(in.tensor.rank, 4u);
      ASSERT_EQ(out.tensor.rank, 4u);
      EXPECT_EQ(Dims(in.tensor.maxDimensions, 4), (std::vector<uint32_t>{1, 8, 8, 3}));
      EXPECT_EQ(Dims(in.tensor.currentDimensions, 4), (std::vector<uint32_t>{1, 8, 8, 3}));
      EXPECT_EQ(Dims(out.tensor.maxDimensions, 4), (std::vector<uint32_t>{1, 8, 8, 4}));
      EXPECT_EQ(Dims(out.tensor.currentDimensions, 4), (std::vector<uint32_t>{1, 8, 8, 4}));
    }
  }
}

TEST(QnnCacheFormatsTest, PackerRefusedAndForeignDeviceContainersCarryTheirHeaders) {
  const Bytes meta = ReadFixture("qnn1/conv_float.10202");
  LVNet::QnnContainerView1 view;
  // Only the header is read here. ReadContainerDocument would treat this version as layout A, so
  // it is not used for this file.
  ASSERT_EQ(LVNet::qnnReadContainer1(meta.data(), meta.size(), view), 0);
  EXPECT_EQ(view.version, 10202u);
  const Bytes gpu = ReadFixture("qnn1/conv_float_gpu.10200");
  Cache cache;
  ASSERT_TRUE(ReadContainerDocument(gpu, cache, view));
  // The device code is 2 here and 3 in the other packed containers; reading the document does not
  // depend on it.
  EXPECT_EQ(view.deviceCode, 2);
  EXPECT_EQ(cache.contents.graphCount, 1u);
}

}  // namespace
