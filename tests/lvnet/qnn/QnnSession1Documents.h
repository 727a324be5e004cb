/*
 * Turns a parsed context binary into a FlatBuffers cache document, and wraps a finished document
 * in a fixed-size container header. Document walks the graphs of the description, lets BuildTensor
 * write their tensors, and stores the raw binary beside them; Container10200 takes document bytes
 * and puts its header in front. FlatBuffers allows one open table at a time, so strings, vectors
 * and inner tables are finished before the table that refers to them is started.
 */
#pragma once
// Cache documents and containers of the first-generation QNN session's tests, built around
// the QNN stand-in's context binaries with the description a case gives.

#include <cstdint>
#include <cstring>
#include <vector>

#include "QnnContextBinary.h"
#include "lvnet/backends/qnn/QnnCacheFormats.h"
#include "lvnet/backends/qnn/QnnCacheLayoutA_generated.h"

namespace QnnSession1Test {

inline flatbuffers::Offset<LVNet::QnnCacheA::CacheTensor> BuildTensor(
    flatbuffers::FlatBufferBuilder& b, const lv_qnn::BinaryTensor& t, bool isInput) {
  const auto name = b.CreateString(t.name);
  const auto maxDims = b.CreateVector(t.dims);
  // The same extents serve as maximum and current dimensions, so the rank added below fits both
  // vectors.
  const auto currentDims = b.CreateVector(t.dims);
  LVNet::QnnCacheA::CacheQuantBuilder q(b);
  q.add_scale(t.scale);
  q.add_offset(t.offset);
  const auto quant = q.Finish();
  LVNet::QnnCacheA::CacheTensorBuilder tb(b);
  tb.add_id(t.id);
  tb.add_type(isInput ? 0 : 1);
  tb.add_data_type(t.dataType);
  tb.add_encoding_definition(t.dataType == 0x232 ? 0 : 1);
  tb.add_quant(quant);
  tb.add_rank(static_cast<uint32_t>(t.dims.size()));
  tb.add_max_dimensions(maxDims);
  tb.add_current_dimensions(currentDims);
  tb.add_name(name);
  return tb.Finish();
}

// A layout-A cache document of a context binary, described by `parsed` (which a case may have
// changed from what the binary holds).
inline std::vector<uint8_t> Document(const std::vector<uint8_t>& binary,
                              const lv_qnn::ContextBinary& parsed) {
  flatbuffers::FlatBufferBuilder b;
  std::vector<flatbuffers::Offset<LVNet::QnnCacheA::CacheGraph>> graphs;
  for (const lv_qnn::BinaryGraph& g : parsed.graphs) {
    std::vector<flatbuffers::Offset<LVNet::QnnCacheA::CacheTensor>> ins, outs;
    for (const auto& t : g.inputs) ins.push_back(BuildTensor(b, t, true));
    for (const auto& t : g.outputs) outs.push_back(BuildTensor(b, t, false));
    const auto insVector = b.CreateVector(ins);
    const auto outsVector = b.CreateVector(outs);
    const auto name = b.CreateString(g.name);
    LVNet::QnnCacheA::CacheGraphBuilder gb(b);
    gb.add_name(name);
    gb.add_input_count(static_cast<uint32_t>(ins.size()));
    gb.add_inputs(insVector);
    gb.add_output_count(static_cast<uint32_t>(outs.size()));
    gb.add_outputs(outsVector);
    graphs.push_back(gb.Finish());
  }
  const auto graphVector = b.CreateVector(graphs);
  const auto binaryVector = b.CreateVector(binary);
  LVNet::QnnCacheA::CacheDocumentBuilder db(b);
  // Both counts and the binary size come from the vectors actually stored, so they stay consistent
  // when a case alters `parsed`; only the description can then disagree with the binary.
  db.add_graph_count(static_cast<uint32_t>(graphs.size()));
  db.add_graphs(graphVector);
  db.add_context_binary_size(static_cast<uint32_t>(binary.size()));
  db.add_context_binary(binaryVector);
  b.Finish(db.Finish());
  // The builder owns its buffer and dies with this call, so the bytes are copied out.
  return std::vector<uint8_t>(b.GetBufferPointer(), b.GetBufferPointer() + b.GetSize());
}

// A 10200 container: the 36-byte header with the device code, then the document.
inline std::vector<uint8_t> Container10200(int32_t deviceCode,
                                           const std::vector<uint8_t>& document) {
  std::vector<uint8_t> out = {0xFF, 0xFA, 0xFF, 0xFB, 0xFF, 0xFC, 0xFF, 0xFD};
  // Growing with zeros must precede the copies below, which write at fixed offsets. Bytes 8 to 11
  // and 24 to 31 are never written and stay zero.
  out.resize(LVNet::kQnnContainerHeaderBytes1, 0);
  const uint32_t version = LVNet::kQnnContainerVersionA;
  const uint64_t size = document.size();
  std::memcpy(out.data() + 12, &version, 4);
  std::memcpy(out.data() + 16, &size, 8);
  std::memcpy(out.data() + 32, &deviceCode, 4);
  out.insert(out.end(), document.begin(), document.end());
  return out;
}

}  // namespace QnnSession1Test
