#include "QnnContextBinary.h"

#include <cstring>
#include <set>

namespace lv_qnn {

namespace {

constexpr uint8_t kHtpLead[8] = {0x10, 0, 0, 0, 0x0C, 0x14, 0x04, 0};
constexpr uint8_t kGpuLead[8] = {0x10, 0, 0, 0, 0x0C, 0x00, 0x14, 0};
constexpr uint32_t kLayoutVersion = 1;
constexpr uint32_t kMaxGraphs = 64;
constexpr uint32_t kMaxTensors = 64;
constexpr uint32_t kMaxName = 255;
constexpr uint32_t kMaxRank = 4;
constexpr size_t kHeader = 24;

class Cursor {
 public:
  Cursor(const uint8_t* data, size_t size, size_t pos) : m_data(data), m_size(size), m_pos(pos) {}

  bool Take(size_t n, const char* what, const uint8_t** out, std::string& error) {
    if (n > m_size - m_pos) {
      error = std::string(what) + ": " + std::to_string(n) + " bytes needed at " +
              std::to_string(m_pos) + ", " + std::to_string(m_size - m_pos) + " left";
      return false;
    }
    *out = m_data + m_pos;
    m_pos += n;
    return true;
  }
  bool U32(const char* what, uint32_t& value, std::string& error) {
    const uint8_t* p = nullptr;
    if (!Take(4, what, &p, error)) return false;
    value = static_cast<uint32_t>(p[0]) | static_cast<uint32_t>(p[1]) << 8 |
            static_cast<uint32_t>(p[2]) << 16 | static_cast<uint32_t>(p[3]) << 24;
    return true;
  }
  bool Name(const char* what, std::string& name, std::string& error) {
    uint32_t n = 0;
    const uint8_t* p = nullptr;
    if (!U32(what, n, error)) return false;
    if (n == 0 || n > kMaxName) {
      error = std::string(what) + " name length " + std::to_string(n) + " is not 1 to 255";
      return false;
    }
    if (!Take(n, what, &p, error)) return false;
    name.assign(reinterpret_cast<const char*>(p), n);
    if (name.find('\0') != std::string::npos) {
      error = std::string(what) + " name holds a zero byte";
      return false;
    }
    return true;
  }
  size_t pos() const { return m_pos; }

 private:
  const uint8_t* m_data;
  size_t m_size;
  size_t m_pos;
};

bool ReadTensor(Cursor& c, BinaryTensor& t, std::string& error) {
  uint32_t scaleBits = 0;
  uint32_t offsetBits = 0;
  uint32_t rank = 0;
  if (!c.U32("tensor id", t.id, error) || !c.Name("tensor", t.name, error) ||
      !c.U32("tensor data type", t.dataType, error) || !c.U32("tensor scale", scaleBits, error) ||
      !c.U32("tensor offset", offsetBits, error) || !c.U32("tensor rank", rank, error)) {
    return false;
  }
  std::memcpy(&t.scale, &scaleBits, 4);
  std::memcpy(&t.offset, &offsetBits, 4);
  if (ElementBytes(t.dataType) == 0) {
    error = "tensor " + t.name + ": data type " + std::to_string(t.dataType) + " is not handled";
    return false;
  }
  if (t.dataType != 0x232 && !(t.scale > 0.0f && t.scale < 3.0e38f)) {
    error = "tensor " + t.name + ": scale is not a positive finite number";
    return false;
  }
  if (rank == 0 || rank > kMaxRank) {
    error = "tensor " + t.name + ": rank " + std::to_string(rank) + " is not 1 to 4";
    return false;
  }
  t.dims.resize(rank);
  for (uint32_t& d : t.dims) {
    if (!c.U32("tensor dimension", d, error)) return false;
    if (d == 0 || d > (1u << 24)) {
      error = "tensor " + t.name + ": dimension " + std::to_string(d) + " is out of range";
      return false;
    }
  }
  return true;
}

}  // namespace

size_t ElementBytes(uint32_t dataType) {
  switch (dataType) {
    case 0x232: return 4;
    case 0x408: return 1;
    case 0x416: return 2;
    default: return 0;
  }
}

bool ReadContextBinary(const uint8_t* data, size_t size, ContextBinary& binary,
                       std::string& error) {
  binary = ContextBinary();
  if (data == nullptr) {
    error = "no binary";
    return false;
  }
  size_t lead = 0;
  uint32_t leadCode = 1;
  if (size >= 8 && std::memcmp(data, kHtpLead, 8) == 0) {
    lead = 8;
    leadCode = 3;
  } else if (size >= 8 && std::memcmp(data, kGpuLead, 8) == 0) {
    lead = 8;
    leadCode = 2;
  }
  if (size < lead + kHeader) {
    error = "the binary holds " + std::to_string(size) + " bytes, less than its header";
    return false;
  }
  Cursor c(data, size, lead);
  const uint8_t* magic = nullptr;
  uint32_t version = 0, graphCount = 0, statedSize = 0, reserved = 0;
  if (!c.Take(4, "magic", &magic, error)) return false;
  if (std::memcmp(magic, "LVQB", 4) != 0) {
    error = "no LVQB magic";
    return false;
  }
  if (!c.U32("layout version", version, error) ||
      !c.U32("backend code", binary.backendCode, error) ||
      !c.U32("graph count", graphCount, error) || !c.U32("size", statedSize, error) ||
      !c.U32("reserved", reserved, error)) {
    return false;
  }
  if (version != kLayoutVersion) {
    error = "layout version " + std::to_string(version) + " is not 1";
    return false;
  }
  if (binary.backendCode != leadCode) {
    error = "backend code " + std::to_string(binary.backendCode) + " does not match the lead";
    return false;
  }
  if (statedSize != size) {
    error = "stated size " + std::to_string(statedSize) + " differs from the " +
            std::to_string(size) + " bytes given";
    return false;
  }
  if (graphCount == 0 || graphCount > kMaxGraphs) {
    error = "graph count " + std::to_string(graphCount) + " is not 1 to 64";
    return false;
  }
  std::set<std::string> graphNames;
  for (uint32_t g = 0; g < graphCount; ++g) {
    BinaryGraph graph;
    uint32_t inputCount = 0, outputCount = 0, modelSize = 0;
    if (!c.Name("graph", graph.name, error) || !c.U32("input count", inputCount, error) ||
        !c.U32("output count", outputCount, error)) {
      return false;
    }
    if (!graphNames.insert(graph.name).second) {
      error = "graph " + graph.name + " appears twice";
      return false;
    }
    if (inputCount == 0 || inputCount > kMaxTensors || outputCount == 0 ||
        outputCount > kMaxTensors) {
      error = "graph " + graph.name + ": tensor counts out of range";
      return false;
    }
    std::set<uint32_t> ids;
    std::set<std::string> names;
    for (uint32_t t = 0; t < inputCount + outputCount; ++t) {
      BinaryTensor tensor;
      if (!ReadTensor(c, tensor, error)) return false;
      if (!ids.insert(tensor.id).second || !names.insert(tensor.name).second) {
        error = "graph " + graph.name + ": tensor " + tensor.name + " repeats an id or name";
        return false;
      }
      (t < inputCount ? graph.inputs : graph.outputs).push_back(std::move(tensor));
    }
    const uint8_t* model = nullptr;
    if (!c.U32("graph model size", modelSize, error)) return false;
    if (modelSize == 0) {
      error = "graph " + graph.name + " has no model";
      return false;
    }
    if (!c.Take(modelSize, "graph model", &model, error)) return false;
    graph.model = model;
    graph.modelSize = modelSize;
    binary.graphs.push_back(std::move(graph));
  }
  if (c.pos() != size) {
    error = std::to_string(size - c.pos()) + " bytes follow the last graph";
    return false;
  }
  return true;
}

}  // namespace lv_qnn
