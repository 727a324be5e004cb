#pragma once
// A small reader of ONNX model bytes (protobuf wire format): the graph's input and output
// names and static shapes. It walks the whole model once and checks every varint, field
// length and tensor size against the bytes present, so that what it accepts can be handed
// to the ONNX importer without a read outside the buffer.

#include <cstddef>
#include <cstdint>
#include <string>
#include <vector>

namespace lv_mnn {

struct ValueInfo {
  std::string name;
  std::vector<int64_t> dims;  // -1 for a dimension without a value
};

struct OnnxGraphInfo {
  std::vector<ValueInfo> inputs;  // graph inputs that no initializer feeds
  std::vector<ValueInfo> outputs;
};

// False, with `error` saying what was wrong and where, for bytes that are not a complete
// ONNX model with a graph and an operator set.
bool ReadOnnxGraphInfo(const uint8_t* data, size_t size, OnnxGraphInfo& info, std::string& error);

}  // namespace lv_mnn
