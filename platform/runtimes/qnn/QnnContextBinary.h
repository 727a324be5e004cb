#pragma once
// Reader of our QNN context binary (written by tools/models/pack_vendor.py qnn, whose module
// documents the layout): an optional 8-byte device lead, the "LVQB" header, then per graph
// its name, its tensor records (id, name, data type, scale and offset, channel-last dims)
// and its ONNX model. Every count and length is checked against the bytes present before
// it is followed, so a cut or corrupted binary is refused with a reason.

#include <cstddef>
#include <cstdint>
#include <string>
#include <vector>

namespace lv_qnn {

struct BinaryTensor {
  uint32_t id = 0;
  std::string name;
  uint32_t dataType = 0;  // 0x232, 0x408 or 0x416
  float scale = 0.0f;     // a code q stands for scale * (q + offset)
  int32_t offset = 0;
  std::vector<uint32_t> dims;
};

struct BinaryGraph {
  std::string name;
  std::vector<BinaryTensor> inputs;
  std::vector<BinaryTensor> outputs;
  const uint8_t* model = nullptr;  // the ONNX bytes, inside the binary
  size_t modelSize = 0;
};

struct ContextBinary {
  uint32_t backendCode = 0;  // 1 CPU, 2 GPU, 3 HTP
  std::vector<BinaryGraph> graphs;
};

// False, with `error` saying what was wrong, unless the bytes are a complete binary.
bool ReadContextBinary(const uint8_t* data, size_t size, ContextBinary& binary,
                       std::string& error);

// Bytes of one element of a data type: 4, 1 or 2; 0 for any other code.
size_t ElementBytes(uint32_t dataType);

}  // namespace lv_qnn
