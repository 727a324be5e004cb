/*
 * Validates a composite model held in memory and turns its JSON header into an LvcmContainer.
 * Control runs from the 12-byte preamble to the header, then to the glue entry, the interface
 * lists and at last the sub-graphs, and the later steps rely on bounds the earlier ones proved.
 * The sub-graphs are recorded as offsets into the caller's buffer, not as copies, so that buffer
 * must stay available for as long as their bytes are needed.
 */
#include "LvcmContainer.h"

#include <cstring>
#include <limits>

namespace lv_mnn {

namespace {

constexpr uint32_t kVersion = 1;
constexpr uint32_t kHeaderLimit = 64 * 1024;
constexpr size_t kPreamble = 12;

// Builds the value from single bytes, so neither the host's byte order nor the alignment of p
// matters. The casts come before the shifts because a promoted int could not hold a top byte of
// 0x80 or more shifted by 24. The caller must have checked that four bytes are present.
uint32_t ReadU32(const uint8_t* p) {
  return static_cast<uint32_t>(p[0]) | static_cast<uint32_t>(p[1]) << 8 |
         static_cast<uint32_t>(p[2]) << 16 | static_cast<uint32_t>(p[3]) << 24;
}

bool ReadInterface(const nlohmann::json& list, std::vector<ValueInfo>& out, std::string& error,
                   const char* what) {
  if (!list.is_array() || list.empty()) {
    error = std::string("LVCM header: ") + what + " is not a non-empty list";
    return false;
  }
  for (const nlohmann::json& entry : list) {
    if (!entry.is_object() || !entry.contains("name") || !entry["name"].is_string() ||
        !entry.contains("shape") || !entry["shape"].is_array()) {
      error = std::string("LVCM header: an entry of ") + what + " lacks a name or a shape";
      return false;
    }
    ValueInfo value;
    value.name = entry["name"].get<std::string>();
    for (const nlohmann::json& dim : entry["shape"]) {
      if (!dim.is_number_integer()) {
        error = "LVCM header: a dimension of " + value.name + " is not an integer";
        return false;
      }
      const int64_t v = dim.get<int64_t>();
      // A negative dimension or one past int32 is not an error: it is stored as -1, the mark for a
      // dimension without a value. For example [-1, 3, 224] stays as it is, while 3000000000
      // becomes -1.
      value.dims.push_back(v >= 0 && v <= std::numeric_limits<int32_t>::max() ? v : -1);
    }
    if (value.name.empty()) {
      error = std::string("LVCM header: an entry of ") + what + " has an empty name";
      return false;
    }
    out.push_back(std::move(value));
  }
  return true;
}

}  // namespace

bool IsLvcm(const uint8_t* data, size_t size) {
  return data && size >= 4 && std::memcmp(data, "LVCM", 4) == 0;
}

bool ReadLvcmContainer(const uint8_t* data, size_t size, LvcmContainer& container, std::string& error) {
  container = LvcmContainer();
  if (!IsLvcm(data, size) || size < kPreamble) {
    error = "LVCM container of " + std::to_string(size) + " bytes is shorter than its 12-byte preamble";
    return false;
  }
  const uint32_t version = ReadU32(data + 4);
  const uint32_t headerLength = ReadU32(data + 8);
  if (version != kVersion) {
    error = "LVCM version " + std::to_string(version) + ", expected 1";
    return false;
  }
  // The subtraction cannot wrap, since size was found to be at least 12 above. With size 100, a
  // header of 88 bytes passes and one of 89 fails.
  if (headerLength >= kHeaderLimit || headerLength > size - kPreamble) {
    error = "LVCM header length " + std::to_string(headerLength) + " exceeds the " +
            std::to_string(size - kPreamble) + " bytes left or 64 KiB";
    return false;
  }
  // With exceptions turned off, malformed JSON comes back as a discarded value, which the next
  // check turns into an ordinary error.
  const nlohmann::json header = nlohmann::json::parse(data + kPreamble, data + kPreamble + headerLength,
                                                      nullptr, false);
  if (header.is_discarded() || !header.is_object()) {
    error = "LVCM header is not a JSON object";
    return false;
  }
  const auto glue = header.find("glue");
  if (glue == header.end() || !glue->is_object() || !glue->contains("name") || !(*glue)["name"].is_string()) {
    error = "LVCM header names no glue function";
    return false;
  }
  container.glueName = (*glue)["name"].get<std::string>();
  container.glueParameters = glue->contains("parameters") ? (*glue)["parameters"] : nlohmann::json::object();
  // The const operator[] used below requires its key to exist, so presence is settled here first.
  if (!header.contains("inputs") || !header.contains("outputs") || !header.contains("graphs")) {
    error = "LVCM header lacks inputs, outputs or graphs";
    return false;
  }
  if (!ReadInterface(header["inputs"], container.inputs, error, "inputs") ||
      !ReadInterface(header["outputs"], container.outputs, error, "outputs"))
    return false;
  const nlohmann::json& graphs = header["graphs"];
  if (!graphs.is_array() || graphs.empty()) {
    error = "LVCM header: graphs is not a non-empty list";
    return false;
  }
  const uint64_t dataStart = kPreamble + headerLength;
  for (const nlohmann::json& entry : graphs) {
    // The unsigned test refuses negative and fractional numbers, so the conversions to uint64_t
    // below keep the stated value.
    if (!entry.is_object() || !entry.contains("name") || !entry["name"].is_string() ||
        !entry.contains("offset") || !entry["offset"].is_number_unsigned() || !entry.contains("size") ||
        !entry["size"].is_number_unsigned()) {
      error = "LVCM header: a graph lacks its name, offset or size";
      return false;
    }
    LvcmGraph graph;
    graph.name = entry["name"].get<std::string>();
    const uint64_t offset = entry["offset"].get<uint64_t>();
    const uint64_t length = entry["size"].get<uint64_t>();
    // Written as a subtraction so that a huge length cannot wrap the sum of offset and length. The
    // earlier offset > size test keeps size - offset from wrapping: with size 150 and offset 100,
    // a length of 50 passes and 60 fails.
    if (offset < dataStart || offset > size || length == 0 || length > size - offset) {
      error = "LVCM sub-graph " + graph.name + " at " + std::to_string(offset) + " of " +
              std::to_string(length) + " bytes lies outside the " + std::to_string(size) + " bytes";
      return false;
    }
    graph.offset = static_cast<size_t>(offset);
    graph.size = static_cast<size_t>(length);
    std::string graphError;
    if (!ReadOnnxGraphInfo(data + graph.offset, graph.size, graph.info, graphError)) {
      error = "LVCM sub-graph " + graph.name + ": " + graphError;
      return false;
    }
    container.graphs.push_back(std::move(graph));
  }
  return true;
}

}  // namespace lv_mnn
