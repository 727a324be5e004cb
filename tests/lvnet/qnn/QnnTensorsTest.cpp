// QNN tensor records of version 1: deep copies (name, quantisation, dimensions), shapes read
// as N, C, H, W, element sizes by data type, and freeing what a model library allocated.
// Records are built with malloc as a model library would; the sanitizers' leak check sees
// anything the free routines miss.

#include "lvnet/backends/qnn/QnnTensors.h"

#include <gtest/gtest.h>

#include <cstdlib>
#include <cstring>
#include <string>
#include <vector>

#include "support/LogCapture.h"

namespace {

using namespace LVNet;

// Copies into malloc'd storage, one byte longer than strlen for the terminator, because FreeParts
// and the routines under test release names one by one. A string literal in a record could not be
// freed that way.
char* Text(const char* text) {
  char* copy = static_cast<char*>(std::malloc(std::strlen(text) + 1));
  std::strcpy(copy, text);
  return copy;
}

uint32_t* Dims(const std::vector<uint32_t>& dims) {
  // An empty list still allocates one element, since malloc(0) may return null. The rank-0 shape
  // case therefore has a dimensions pointer, and its zeros must come from the rank.
  auto* copy = static_cast<uint32_t*>(std::malloc(sizeof(uint32_t) * (dims.empty() ? 1 : dims.size())));
  for (size_t i = 0; i < dims.size(); ++i) copy[i] = dims[i];
  return copy;
}

// A record with malloc'd name and dimensions.
QnnTensorV1 Record(const char* name, const std::vector<uint32_t>& dims, uint32_t dataType) {
  // Zeroing first leaves the memory fields and the unused quantisation bytes defined. The id, type
  // and quantisation values set below are the ones the deep-copy test expects to find again.
  QnnTensorV1 t{};
  t.version = 1;
  t.id = 7;
  t.name = Text(name);
  t.type = 2;
  t.dataFormat = 0;
  t.dataType = dataType;
  t.quantizeParams.encodingDefinition = 1;
  t.quantizeParams.encoding = QNN_ENCODING_SCALE_OFFSET;
  // 0.25 is exact in binary floating point, so the copy can be compared with plain equality.
  t.quantizeParams.data.scaleOffset = {0.25f, -12};
  t.rank = static_cast<uint32_t>(dims.size());
  t.dimensions = Dims(dims);
  return t;
}

// Works on a partly filled record too, as free accepts null. Clearing both pointers keeps the
// record usable afterwards: MakeGraphList relies on this to produce a tensor without name or
// dimensions inside a list that is freed later.
void FreeParts(QnnTensorV1& t) {
  std::free(const_cast<char*>(t.name));
  std::free(t.dimensions);
  t.name = nullptr;
  t.dimensions = nullptr;
}

int CountErrors(const lvtest::LogCapture& log, const std::string& text) {
  int n = 0;
  for (const lvtest::LogEntry& e : log.Entries())
    if (e.priority == 6 && e.tag == "[LVNet]" && e.text == text) ++n;
  return n;
}

TEST(LVNetQnnTensorsTest, ShapeIsReadChannelsLastByRank) {
  struct Case {
    std::vector<uint32_t> dims;
    int32_t n, c, h, w;
  };
  // Dimensions fill from the right. Ranks 1 and 2 have no channel entry: {6, 7} gives h 6, w 7 and
  // ones for n and c. From rank 3 the last entry is the channel count: {2, 224, 200, 3} gives n 2,
  // c 3, h 224, w 200. Height and width differ so that a swap shows. Ranks 0 and 5 give four
  // zeros.
  const std::vector<Case> cases = {
      {{5}, 1, 1, 1, 5},
      {{6, 7}, 1, 1, 6, 7},
      {{8, 16, 3}, 1, 3, 8, 16},
      {{2, 224, 200, 3}, 2, 3, 224, 200},
      {{1, 2, 3, 4, 5}, 0, 0, 0, 0},
      {{}, 0, 0, 0, 0},
  };
  ASSERT_FALSE(cases.empty());
  for (const Case& c : cases) {
    QnnTensorV1 t = Record("t", c.dims, QNN_DATA_TYPE_FLOAT_32);
    // No case expects -9, so an output the call leaves unwritten is noticed, including where zeros
    // are expected.
    int32_t n = -9, ch = -9, h = -9, w = -9;
    // N comes back twice, as the return value and through the first output.
    EXPECT_EQ(qnnTensorDims(&t, n, ch, h, w), c.n) << "rank " << c.dims.size();
    EXPECT_EQ(std::vector<int32_t>({n, ch, h, w}), std::vector<int32_t>({c.n, c.c, c.h, c.w}))
        << "rank " << c.dims.size();
    FreeParts(t);
  }
}

TEST(LVNetQnnTensorsTest, ShapeWithBatchReportsTheBatchAndReturnsTheOwnN) {
  QnnTensorV1 t = Record("in", {1, 224, 224, 3}, QNN_DATA_TYPE_UFIXED_POINT_8);
  int32_t n = 0, c = 0, h = 0, w = 0;
  // The return value is the record's own first dimension, 1, while the n output carries the
  // requested batch, 2.
  EXPECT_EQ(qnnTensorDimsWithBatch(&t, n, c, h, w, 2), 1);
  EXPECT_EQ(std::vector<int32_t>({n, c, h, w}), std::vector<int32_t>({2, 3, 224, 224}));
  // A rank the shape rule does not cover still reports the batch.
  QnnTensorV1 odd = Record("odd", {1, 2, 3, 4, 5}, QNN_DATA_TYPE_UFIXED_POINT_8);
  // The outputs still hold 2, 3, 224, 224 from the call above, so the zeros in c, h and w must
  // have been written by this one.
  EXPECT_EQ(qnnTensorDimsWithBatch(&odd, n, c, h, w, 3), 0);
  EXPECT_EQ(std::vector<int32_t>({n, c, h, w}), std::vector<int32_t>({3, 0, 0, 0}));
  FreeParts(t);
  FreeParts(odd);
}

TEST(LVNetQnnTensorsTest, ShapeOfAMissingRecordOrDimensionsIsZero) {
  int32_t n = 4, c = 4, h = 4, w = 4;
  EXPECT_EQ(qnnTensorDims(nullptr, n, c, h, w), 0);
  EXPECT_EQ(std::vector<int32_t>({n, c, h, w}), std::vector<int32_t>({0, 0, 0, 0}));
  QnnTensorV1 noDims{};
  noDims.version = 1;
  // The rank claims four dimensions while the pointer is null, so the call has to check the
  // pointer before reading through it.
  noDims.rank = 4;
  EXPECT_EQ(qnnTensorDims(&noDims, n, c, h, w), 0);
  EXPECT_EQ(std::vector<int32_t>({n, c, h, w}), std::vector<int32_t>({0, 0, 0, 0}));
}

TEST(LVNetQnnTensorsTest, ElementSizeByDataType) {
  struct Case {
    uint32_t type;
    uint32_t bytes;
    const char* error;  // null: no message
  };
  // An unsupported type yields size 0 and a single message holding the code in hexadecimal, with
  // an upper-case 0X prefix, lower-case digits and no padding.
  const std::vector<Case> cases = {
      {0x232, 4, nullptr},
      {0x408, 1, nullptr},
      {0x416, 2, nullptr},
      {0x216, 0, "Datatype not supported yet! 0X216"},
      {0x7fffffff, 0, "Datatype not supported yet! 0X7fffffff"},
      {0, 0, "Datatype not supported yet! 0X0"},
  };
  ASSERT_FALSE(cases.empty());
  for (const Case& c : cases) {
    // A capture per case keeps one case's message out of the next case's count.
    lvtest::LogCapture log;
    QnnTensorV1 t{};
    t.version = 1;
    t.dataType = c.type;
    // 99 is no valid result here, so the 0 for an unsupported type has to be written by the call.
    uint32_t bytes = 99;
    qnnDataTypeSize(&t, bytes);
    EXPECT_EQ(bytes, c.bytes) << std::hex << c.type;
    if (c.error != nullptr) {
      EXPECT_EQ(CountErrors(log, c.error), 1) << c.error;
      EXPECT_EQ(log.Entries().size(), 1u);
    } else {
      EXPECT_TRUE(log.Entries().empty()) << std::hex << c.type;
    }
  }
}

TEST(LVNetQnnTensorsTest, DeepCopyOwnsItsNameAndDimensionsAndKeepsTheMemoryFields) {
  QnnTensorV1 src = Record("input_0", {1, 8, 16, 3}, QNN_DATA_TYPE_UFIXED_POINT_8);
  QnnTensorV1 dst{};
  // The memory type and handle are set before the copy and must survive it: they belong to the
  // destination, not to the source. The marker's address is only compared.
  dst.memType = QNN_TENSOR_MEM_HANDLE;
  int marker = 0;
  dst.memory.memHandle = &marker;
  ASSERT_EQ(qnnCopyTensorInfo(&dst, &src), 0);
  FreeParts(src);  // the copy must not depend on the source's allocations

  EXPECT_EQ(dst.version, 1u);
  EXPECT_EQ(dst.id, 7u);
  ASSERT_NE(dst.name, nullptr);
  EXPECT_STREQ(dst.name, "input_0");
  EXPECT_EQ(dst.type, 2u);
  EXPECT_EQ(dst.dataType, QNN_DATA_TYPE_UFIXED_POINT_8);
  EXPECT_EQ(dst.quantizeParams.encodingDefinition, 1u);
  EXPECT_EQ(dst.quantizeParams.encoding, QNN_ENCODING_SCALE_OFFSET);
  EXPECT_EQ(dst.quantizeParams.data.scaleOffset.scale, 0.25f);
  EXPECT_EQ(dst.quantizeParams.data.scaleOffset.offset, -12);
  ASSERT_EQ(dst.rank, 4u);
  ASSERT_NE(dst.dimensions, nullptr);
  EXPECT_EQ(std::vector<uint32_t>(dst.dimensions, dst.dimensions + 4),
            std::vector<uint32_t>({1, 8, 16, 3}));
  EXPECT_EQ(dst.memType, QNN_TENSOR_MEM_HANDLE);
  EXPECT_EQ(dst.memory.memHandle, &marker);
  FreeParts(dst);
}

TEST(LVNetQnnTensorsTest, DeepCopyOfQuantisationByEncoding) {
  QnnScaleOffset pairs[2] = {{0.5f, 1}, {0.75f, 2}};
  struct Case {
    uint32_t encoding;
    uint32_t expectedEncoding;
    bool keepsFirstEightBytes;
  };
  const std::vector<Case> cases = {
      {QNN_ENCODING_SCALE_OFFSET, QNN_ENCODING_SCALE_OFFSET, true},
      {QNN_ENCODING_AXIS_SCALE_OFFSET, QNN_ENCODING_AXIS_SCALE_OFFSET, true},
      {2, QNN_UNDEFINED, false},
      {QNN_UNDEFINED, QNN_UNDEFINED, false},
  };
  ASSERT_FALSE(cases.empty());
  for (const Case& c : cases) {
    QnnTensorV1 src = Record("q", {4}, QNN_DATA_TYPE_UFIXED_POINT_16);
    src.quantizeParams.encoding = c.encoding;
    // The parameters share storage, so this assignment sets the first eight bytes to axis 3 and
    // count 2 whatever the encoding is. A scale and an offset fill the same eight bytes, which is
    // why the axis view below can check both supported encodings.
    src.quantizeParams.data.axisScaleOffset = {3, 2, pairs};
    QnnTensorV1 dst{};
    // The filler makes leftovers visible: bytes the copy does not take from the source must end up
    // zero, not 0xab.
    std::memset(dst.quantizeParams.data.bytes, 0xab, sizeof(dst.quantizeParams.data.bytes));
    ASSERT_EQ(qnnCopyTensorInfo(&dst, &src), 0);
    EXPECT_EQ(dst.quantizeParams.encodingDefinition, 1u);
    EXPECT_EQ(dst.quantizeParams.encoding, c.expectedEncoding) << c.encoding;
    const QnnAxisScaleOffset& axis = dst.quantizeParams.data.axisScaleOffset;
    EXPECT_EQ(axis.axis, c.keepsFirstEightBytes ? 3 : 0) << c.encoding;
    EXPECT_EQ(axis.pairCount, c.keepsFirstEightBytes ? 2u : 0u) << c.encoding;
    EXPECT_EQ(axis.pairs, nullptr) << "the pair list is never copied";
    // Axis, count and an 8-byte pointer cover bytes 0 to 15, checked above; this loop checks the
    // rest.
    for (size_t i = 16; i < sizeof(dst.quantizeParams.data.bytes); ++i)
      EXPECT_EQ(dst.quantizeParams.data.bytes[i], 0) << "byte " << i;
    FreeParts(src);
    FreeParts(dst);
  }
}

TEST(LVNetQnnTensorsTest, DeepCopyKeepsANameTheDestinationHas) {
  QnnTensorV1 src = Record("from_model", {2, 3}, QNN_DATA_TYPE_FLOAT_32);
  QnnTensorV1 dst{};
  char* own = Text("mine");
  dst.name = own;
  ASSERT_EQ(qnnCopyTensorInfo(&dst, &src), 0);
  // Comparing addresses shows that the string was neither replaced nor duplicated, so FreeParts
  // releases it exactly once.
  EXPECT_EQ(dst.name, own);
  EXPECT_STREQ(dst.name, "mine");
  FreeParts(src);
  FreeParts(dst);
}

TEST(LVNetQnnTensorsTest, DeepCopyEdgeRecords) {
  // Rank 0 and a missing source name give no allocations.
  QnnTensorV1 scalar{};
  scalar.version = 1;
  scalar.rank = 0;
  QnnTensorV1 dst{};
  ASSERT_EQ(qnnCopyTensorInfo(&dst, &scalar), 0);
  EXPECT_EQ(dst.name, nullptr);
  EXPECT_EQ(dst.dimensions, nullptr);

  // Any other version copies the version alone.
  QnnTensorV1 v2 = Record("v2", {1, 2}, QNN_DATA_TYPE_FLOAT_32);
  v2.version = 2;
  QnnTensorV1 other{};
  // The call still reports success. The copy receives no allocations, so only the source is freed
  // below.
  ASSERT_EQ(qnnCopyTensorInfo(&other, &v2), 0);
  EXPECT_EQ(other.version, 2u);
  EXPECT_EQ(other.name, nullptr);
  EXPECT_EQ(other.id, 0u);
  EXPECT_EQ(other.dimensions, nullptr);
  FreeParts(v2);
}

TEST(LVNetQnnTensorsTest, NullRecordsAreRefusedWithAMessage) {
  lvtest::LogCapture log;
  QnnTensorV1 t = Record("t", {1}, QNN_DATA_TYPE_FLOAT_32);
  EXPECT_EQ(qnnCopyTensorInfo(nullptr, &t), 1);
  // Here the filled record is the destination; its name must be intact afterwards.
  EXPECT_EQ(qnnCopyTensorInfo(&t, nullptr), 1);
  EXPECT_EQ(qnnCopyTensorInfoWithBatch(nullptr, &t, 4), 1);
  // Three calls, three messages: the batch variant reports a null destination once, not a second
  // time for the copy inside it.
  EXPECT_EQ(CountErrors(log, "Received nullptr"), 3);
  EXPECT_EQ(log.Entries().size(), 3u);
  EXPECT_STREQ(t.name, "t");
  FreeParts(t);
}

TEST(LVNetQnnTensorsTest, DeepCopyWithBatchSetsTheFirstDimension) {
  QnnTensorV1 src = Record("in", {1, 224, 224, 3}, QNN_DATA_TYPE_UFIXED_POINT_8);
  QnnTensorV1 dst{};
  ASSERT_EQ(qnnCopyTensorInfoWithBatch(&dst, &src, 4), 0);
  ASSERT_NE(dst.dimensions, nullptr);
  EXPECT_EQ(std::vector<uint32_t>(dst.dimensions, dst.dimensions + 4),
            std::vector<uint32_t>({4, 224, 224, 3}));
  // The batch went into the copy's own array; the source keeps its 1.
  EXPECT_EQ(src.dimensions[0], 1u);
  // A rank-0 record has no dimension to set.
  QnnTensorV1 scalar{};
  scalar.version = 1;
  QnnTensorV1 scalarCopy{};
  EXPECT_EQ(qnnCopyTensorInfoWithBatch(&scalarCopy, &scalar, 4), 0);
  EXPECT_EQ(scalarCopy.dimensions, nullptr);
  FreeParts(src);
  FreeParts(dst);
}

// A graph list laid out as a model library lays it out: one block of graph records, a
// pointer list into it, malloc'd names and tensor arrays.
QnnGraphInfo** MakeGraphList(uint32_t graphs) {
  // The records share one allocation, so list[0] is the only entry whose address may be passed to
  // free. Names and tensor arrays are separate allocations.
  auto* records = static_cast<QnnGraphInfo*>(std::calloc(graphs, sizeof(QnnGraphInfo)));
  auto** list = static_cast<QnnGraphInfo**>(std::calloc(graphs, sizeof(QnnGraphInfo*)));
  for (uint32_t g = 0; g < graphs; ++g) {
    QnnGraphInfo& info = records[g];
    list[g] = &info;
    info.name = Text(("graph" + std::to_string(g)).c_str());
    // Graph g has g + 1 inputs, so three graphs hold 1, 2 and 3, and freeing must use each graph's
    // own count.
    info.numInputTensors = g + 1;
    info.inputTensors = static_cast<QnnTensorV1*>(std::calloc(g + 1, sizeof(QnnTensorV1)));
    for (uint32_t i = 0; i <= g; ++i)
      info.inputTensors[i] = Record("in", {1, 4, 4, 3}, QNN_DATA_TYPE_UFIXED_POINT_8);
    info.numOutputTensors = 1;
    info.outputTensors = static_cast<QnnTensorV1*>(std::calloc(1, sizeof(QnnTensorV1)));
    info.outputTensors[0] = Record("out", {1, 10}, QNN_DATA_TYPE_FLOAT_32);
  }
  // A record may lack a name, tensors or dimensions.
  if (graphs > 1) {
    // Released before being cleared, or the leak check would report the helper itself. The output
    // array stays allocated with a count of 1, though its record is now empty.
    std::free(records[1].name);
    records[1].name = nullptr;
    FreeParts(records[1].outputTensors[0]);
  }
  return list;
}

TEST(LVNetQnnTensorsTest, FreeingAGraphListFreesEverythingAndClearsThePointer) {
  lvtest::LogCapture log;
  QnnGraphInfo** list = MakeGraphList(3);
  EXPECT_EQ(qnnFreeGraphsInfo(&list, 3), 0);
  EXPECT_EQ(list, nullptr);

  QnnGraphInfo** none = nullptr;
  // A null list and a null address both return 1 without logging, unlike the copy routines.
  EXPECT_EQ(qnnFreeGraphsInfo(&none, 2), 1);
  EXPECT_EQ(qnnFreeGraphsInfo(nullptr, 2), 1);
  EXPECT_TRUE(log.Entries().empty());
}

TEST(LVNetQnnTensorsTest, FreeingTensorsFreesNamesDimensionsAndTheArray) {
  // The array must come from the heap, because qnnFreeTensors releases it along with its contents;
  // it is not touched afterwards.
  auto* tensors = static_cast<QnnTensorV1*>(std::calloc(3, sizeof(QnnTensorV1)));
  tensors[0] = Record("a", {1, 2, 2, 3}, QNN_DATA_TYPE_FLOAT_32);
  tensors[1] = Record("b", {7}, QNN_DATA_TYPE_UFIXED_POINT_16);
  tensors[2].version = 1;  // no name, no dimensions
  EXPECT_EQ(qnnFreeTensors(tensors, 3), 0);
  // A null array counts as success even with a count of 2, whereas qnnFreeGraphsInfo returns 1 for
  // a null list.
  EXPECT_EQ(qnnFreeTensors(nullptr, 2), 0);
}

}  // namespace
