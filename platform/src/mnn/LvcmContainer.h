#pragma once
// The LVCM composite model: a JSON header naming a glue function, the container's
// interface and its ONNX sub-graphs, followed by the sub-graphs' bytes.
//   0   "LVCM"
//   4   u32 version (1), little-endian
//   8   u32 header length H, below 64 KiB
//   12  H bytes of UTF-8 JSON: {"glue": {"name", "parameters"}, "inputs": [{"name", "shape"}],
//       "outputs": [...], "graphs": [{"name", "offset", "size", "inputs", "outputs"}]}
//   12+H the sub-graphs; each offset counts from the first byte of the container

#include "OnnxGraphInfo.h"

#include <nlohmann/json.hpp>

#include <cstddef>
#include <cstdint>
#include <string>
#include <vector>

namespace lv_mnn {

struct LvcmGraph {
  std::string name;
  size_t offset = 0;
  size_t size = 0;
  OnnxGraphInfo info;  // read from the sub-graph's own bytes
};

struct LvcmContainer {
  std::string glueName;
  nlohmann::json glueParameters;
  std::vector<ValueInfo> inputs;
  std::vector<ValueInfo> outputs;
  std::vector<LvcmGraph> graphs;
};

bool IsLvcm(const uint8_t* data, size_t size);

// False, with `error` saying what was wrong, unless every length and offset lies inside the
// bytes and every sub-graph is a complete ONNX model.
bool ReadLvcmContainer(const uint8_t* data, size_t size, LvcmContainer& container, std::string& error);

}  // namespace lv_mnn
