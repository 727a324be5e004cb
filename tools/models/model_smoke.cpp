// model_smoke: loads every model of a model cache's manifest.json with OpenCV DNN,
// checks its tensor names and shapes against the manifest and runs it once on zeros.
//
//   model_smoke [--skip-missing] <cache>/manifest.json
//
// One line per model ("ok ..." or "FAIL ..."); exit 0 when all pass, 1 otherwise,
// 77 with --skip-missing when the manifest does not exist.
// Build: g++ -O1 -std=c++17 model_smoke.cpp -lopencv_dnn -lopencv_core

#include <opencv2/core.hpp>
#include <opencv2/dnn.hpp>

#include <nlohmann/json.hpp>

#include <cmath>
#include <cstdint>
#include <cstdio>
#include <cstring>
#include <fstream>
#include <iterator>
#include <sstream>
#include <stdexcept>
#include <string>
#include <vector>

namespace {

using Json = nlohmann::json;

// Thrown by the checks below to reject one model. Nothing between the throw and main's loop
// catches it, so the text becomes that model's FAIL line and the loop goes on with the next entry.
// The message therefore has to name the file or sub-graph itself, which is why the helpers take a
// "what" prefix.
struct SmokeError : std::runtime_error {
  using std::runtime_error::runtime_error;
};

// One named input or output. When it comes from ReadSpecs, the shape has at least one dimension,
// each from 1 to 2^20, with a product of at most 2^28, so a zero float blob made from it takes at
// most 1 GiB.
struct TensorSpec {
  std::string name;
  std::vector<int> shape;
};

// Containers, little-endian. LVCM: "LVCM", u32 version 1, u32 header length (< 64 KiB),
// JSON header, sub-graphs at the header's absolute offsets. TFL3 envelope: u32 0x18,
// "TFL3", "LVDNN\0\0\0", u32 version 1, u32 payload kind (1 ONNX, 2 LVCM), u32 payload
// size, then the payload at byte 28.
constexpr size_t kLvcmPrefix = 12;
constexpr uint32_t kLvcmHeaderLimit = 64 * 1024;
constexpr size_t kTfl3Header = 28;

// Indexing is unchecked, so the caller must first make sure that at + 4 bytes exist. The bytes 18
// 00 00 00 give 0x18. Each byte is widened to uint32_t before its shift, because a byte of 0x80 or
// more shifted by 24 would not fit in a signed int.
uint32_t ReadU32(const std::vector<uint8_t>& d, size_t at) {
  return uint32_t(d[at]) | uint32_t(d[at + 1]) << 8 | uint32_t(d[at + 2]) << 16 |
         uint32_t(d[at + 3]) << 24;
}

std::string ShapeText(const std::vector<int>& s) {
  std::string t = "[";
  for (size_t i = 0; i < s.size(); ++i) t += (i ? "," : "") + std::to_string(s[i]);
  return t + "]";
}

// A member of a JSON object, or null when it is missing (const operator[] would not check).
const Json& Field(const Json& object, const char* key) {
  // Static because the function returns a reference: the null has to outlive the call. A found
  // member is likewise a reference into the caller's object and lives only as long as that object
  // does.
  static const Json kNull;
  if (!object.is_object()) return kNull;
  const auto it = object.find(key);
  return it == object.end() ? kNull : *it;
}

// Turns a JSON list into specs or throws; an absent list arrives as Field's null and fails the
// first test. List order is kept, since SameSpecs and RunGraph pair entries by position.
std::vector<TensorSpec> ReadSpecs(const Json& list, const std::string& what) {
  if (!list.is_array() || list.empty()) throw SmokeError(what + " is not a non-empty list");
  std::vector<TensorSpec> out;
  for (const Json& e : list) {
    // The order matters: contains() runs before each const operator[], which must not be used on a
    // missing key.
    if (!e.is_object() || !e.contains("name") || !e["name"].is_string() || !e.contains("shape") ||
        !e["shape"].is_array() || e["shape"].empty())
      throw SmokeError(what + " entry without a name and a shape");
    TensorSpec t{e["name"].get<std::string>(), {}};
    int64_t elements = 1;
    for (const Json& d : e["shape"]) {
      if (!d.is_number_integer() || d.get<int64_t>() <= 0 || d.get<int64_t>() > (1 << 20))
        throw SmokeError(what + " " + t.name + ": a dimension is not a positive integer");
      t.shape.push_back(d.get<int>());
      // The product cannot overflow: it is at most 2^28 before the step and the factor at most
      // 2^20, so it reaches 2^48 at worst before the limit is tested. A shape of [1, 3, 256, 256]
      // gives 196608.
      elements *= d.get<int64_t>();
      if (elements > (int64_t(1) << 28))
        throw SmokeError(what + " " + t.name + ": more than 2^28 elements");
    }
    out.push_back(std::move(t));
  }
  return out;
}

std::vector<uint8_t> ReadFile(const std::string& path) {
  std::ifstream f(path, std::ios::binary);
  if (!f) throw SmokeError("cannot open " + path);
  return std::vector<uint8_t>(std::istreambuf_iterator<char>(f), {});
}

// Runs one ONNX graph on zero inputs of the stated shapes and compares the output shapes.
void RunGraph(const uint8_t* data, size_t size, const std::vector<TensorSpec>& inputs,
              const std::vector<TensorSpec>& outputs, const std::string& what) {
  cv::dnn::Net net;
  try {
    net = cv::dnn::readNetFromONNX(reinterpret_cast<const char*>(data), size);
  } catch (const cv::Exception& e) {
    // e.err is the bare description; what() would add the OpenCV version and source position to
    // the FAIL line.
    throw SmokeError(what + ": OpenCV cannot load the graph: " + e.err);
  }
  if (net.empty()) throw SmokeError(what + ": OpenCV loads an empty network");
  std::vector<cv::String> names;
  for (const TensorSpec& in : inputs) {
    cv::Mat zeros(int(in.shape.size()), in.shape.data(), CV_32F, cv::Scalar(0));
    names.push_back(in.name);
    try {
      net.setInput(zeros, in.name);
    } catch (const cv::Exception&) {
      throw SmokeError(what + ": no input " + in.name);
    }
  }
  if (names.size() > 1) net.setInputsNames(names);
  std::vector<cv::String> outNames;
  for (const TensorSpec& out : outputs) {
    // Outputs are looked up as layer names, so a wrong name in the manifest is reported as such
    // before the run starts.
    if (net.getLayerId(out.name) < 0) throw SmokeError(what + ": no output " + out.name);
    outNames.push_back(out.name);
  }
  std::vector<cv::Mat> results;
  try {
    net.forward(results, outNames);
  } catch (const cv::Exception& e) {
    throw SmokeError(what + ": run failed: " + e.err);
  }
  if (results.size() != outputs.size()) throw SmokeError(what + ": wrong number of outputs");
  for (size_t k = 0; k < outputs.size(); ++k) {
    // size.p points at dims ints, so the comparison covers the rank too: [1, 10] does not match
    // [10].
    std::vector<int> got(results[k].size.p, results[k].size.p + results[k].dims);
    if (got != outputs[k].shape)
      throw SmokeError(what + ": output " + outputs[k].name + " is " + ShapeText(got) +
                       ", the manifest says " + ShapeText(outputs[k].shape));
    for (int i = 0; i < int(results[k].total()); ++i)
      if (!std::isfinite(results[k].ptr<float>()[i]))
        throw SmokeError(what + ": output " + outputs[k].name + " is not finite on zeros");
  }
}

// Order counts: the same tensors listed in another order are a mismatch.
bool SameSpecs(const std::vector<TensorSpec>& a, const std::vector<TensorSpec>& b) {
  if (a.size() != b.size()) return false;
  for (size_t i = 0; i < a.size(); ++i)
    if (a[i].name != b[i].name || a[i].shape != b[i].shape) return false;
  return true;
}

// Every sub-graph of an LVCM container at [base, base + size) of the file.
int RunLvcm(const std::vector<uint8_t>& file, size_t base, size_t size, const Json& entry,
            const std::string& what) {
  // The size test comes first: it keeps the prefix reads in range and keeps size - kLvcmPrefix
  // below from wrapping around. The caller guarantees that base + size does not pass the end of
  // the file.
  if (size < kLvcmPrefix || std::memcmp(&file[base], "LVCM", 4) != 0)
    throw SmokeError(what + ": not an LVCM container");
  if (ReadU32(file, base + 4) != 1) throw SmokeError(what + ": LVCM version is not 1");
  const uint32_t headerLength = ReadU32(file, base + 8);
  if (headerLength >= kLvcmHeaderLimit || headerLength > size - kLvcmPrefix)
    throw SmokeError(what + ": header length " + std::to_string(headerLength) + " exceeds the " +
                     std::to_string(size - kLvcmPrefix) + " bytes left or 64 KiB");
  // With exceptions turned off, malformed JSON comes back as a discarded value, which the next
  // test turns into an error naming the file.
  Json header = Json::parse(file.begin() + long(base + kLvcmPrefix),
                            file.begin() + long(base + kLvcmPrefix + headerLength), nullptr, false);
  if (header.is_discarded() || !Field(header, "graphs").is_array())
    throw SmokeError(what + ": the LVCM header is not a JSON object with graphs");
  // This compares the interface of the container as a whole; the tensors of the single sub-graphs
  // are compared in the loop below.
  if (!SameSpecs(ReadSpecs(Field(header, "inputs"), what), ReadSpecs(Field(entry, "inputs"), what)) ||
      !SameSpecs(ReadSpecs(Field(header, "outputs"), what), ReadSpecs(Field(entry, "outputs"), what)))
    throw SmokeError(what + ": the LVCM interface differs from the manifest");
  const Json& listed = Field(entry, "graphs");
  // Equal counts are what make listed[count] valid in the loop, as const indexing of a JSON array
  // is not range-checked.
  if (!listed.is_array() || listed.size() != header["graphs"].size())
    throw SmokeError(what + ": the manifest lists another number of sub-graphs");
  int count = 0;
  for (const Json& g : header["graphs"]) {
    const Json& m = listed[size_t(count)];
    // A negative or fractional offset or size is not an unsigned number, so it is refused here
    // rather than converted.
    if (!Field(g, "offset").is_number_unsigned() || !Field(g, "size").is_number_unsigned() ||
        !Field(g, "name").is_string())
      throw SmokeError(what + ": a sub-graph without name, offset and size");
    const std::string name = g["name"].get<std::string>();
    const uint64_t off = g["offset"].get<uint64_t>(), len = g["size"].get<uint64_t>();
    // Offsets count from the start of the container, not of the file: inside a TFL3 envelope,
    // offset 4096 is file byte 4124. A graph may not overlap the prefix or header. Testing off >
    // size before size - off keeps the unsigned subtraction from wrapping, and off + len, which
    // could overflow, is never formed.
    if (off < kLvcmPrefix + headerLength || len == 0 || off > size || len > size - off)
      throw SmokeError(what + ": sub-graph " + name + " lies outside the " +
                       std::to_string(size) + " bytes");
    const auto gin = ReadSpecs(Field(g, "inputs"), what + " " + name);
    const auto gout = ReadSpecs(Field(g, "outputs"), what + " " + name);
    if (!Field(m, "name").is_string() || m["name"].get<std::string>() != name ||
        !SameSpecs(gin, ReadSpecs(Field(m, "inputs"), what + " " + name)) ||
        !SameSpecs(gout, ReadSpecs(Field(m, "outputs"), what + " " + name)))
      throw SmokeError(what + ": sub-graph " + name + " differs from the manifest");
    RunGraph(&file[base + off], size_t(len), gin, gout, what + " sub-graph " + name);
    ++count;
  }
  // Reached when the header and the manifest both have an empty graphs list, which passes the
  // count comparison above.
  if (count == 0) throw SmokeError(what + ": an LVCM container without sub-graphs");
  return count;
}

// Returns the "ok" line for one manifest entry and reports any failure by throwing. The container
// is reduced to a payload kind and a byte range, so bare and enveloped models share the same ONNX
// and LVCM branches.
std::string SmokeOne(const Json& entry, const std::string& root) {
  if (!Field(entry, "file").is_string()) throw SmokeError("a manifest entry without a file");
  const std::string rel = entry["file"].get<std::string>();
  // Wrapping the path in slashes lets one search find ".." as a whole component anywhere: "a/.."
  // becomes "/a/../" and is refused, while "a..b" passes.
  if (rel.empty() || rel[0] == '/' || ("/" + rel + "/").find("/../") != std::string::npos)
    throw SmokeError(rel + ": the file must lie inside the cache");
  const std::string path = root + "/" + rel;
  const std::vector<uint8_t> file = ReadFile(path);
  // A missing container becomes an empty string, which matches no branch and ends at the last
  // throw.
  const std::string container =
      Field(entry, "container").is_string() ? entry["container"].get<std::string>() : "";
  // A data file (a face model archive) is read as it is by its detector, not run.
  if (container == "data") return "ok " + rel + " data (" + std::to_string(file.size()) + " bytes)";
  std::string payload = container;
  size_t base = 0, size = file.size();
  if (container == "tfl3") {
    // The length test has to stay first, since the reads after it go up to byte 27 unchecked.
    if (file.size() < kTfl3Header || ReadU32(file, 0) != 0x18 ||
        std::memcmp(&file[4], "TFL3", 4) != 0 || std::memcmp(&file[8], "LVDNN\0\0\0", 8) != 0 ||
        ReadU32(file, 16) != 1)
      throw SmokeError(path + ": not a TFL3 envelope");
    const uint32_t kind = ReadU32(file, 20), length = ReadU32(file, 24);
    // The match must be exact, so both truncated files and trailing bytes fail: a file of 1028
    // bytes has to state 1000.
    if (length != file.size() - kTfl3Header)
      throw SmokeError(path + ": payload size " + std::to_string(length) + ", " +
                       std::to_string(file.size() - kTfl3Header) + " bytes follow the envelope");
    payload = kind == 1 ? "onnx" : kind == 2 ? "lvcm" : "?";
    if (!Field(entry, "payload").is_string() || payload != entry["payload"].get<std::string>())
      throw SmokeError(path + ": payload kind " + std::to_string(kind) + " is not the manifest's");
    base = kTfl3Header;
    size = length;
  }
  if (payload == "onnx") {
    RunGraph(file.data() + base, size, ReadSpecs(Field(entry, "inputs"), path + " inputs"),
             ReadSpecs(Field(entry, "outputs"), path + " outputs"), path);
    return "ok " + rel + " " + container;
  }
  if (payload == "lvcm") {
    const int n = RunLvcm(file, base, size, entry, path);
    return "ok " + rel + " " + container + " (" + std::to_string(n) + " sub-graphs)";
  }
  throw SmokeError(path + ": container " + container + " is not known");
}

}  // namespace

int main(int argc, char** argv) {
  bool skipMissing = false;
  std::string manifestPath;
  for (int i = 1; i < argc; ++i) {
    // The option may stand before or after the path; of several paths the last one is used.
    if (std::strcmp(argv[i], "--skip-missing") == 0) skipMissing = true;
    else manifestPath = argv[i];
  }
  if (manifestPath.empty()) {
    std::fprintf(stderr, "usage: model_smoke [--skip-missing] <cache>/manifest.json\n");
    return 1;
  }
  std::ifstream probe(manifestPath);
  if (!probe) {
    std::fprintf(stderr, "model_smoke: %s: no manifest\n", manifestPath.c_str());
    return skipMissing ? 77 : 1;
  }
  std::stringstream text;
  text << probe.rdbuf();
  // Parsed without exceptions, so bad JSON takes the same exit as a manifest of the wrong form.
  // Neither counts as missing, so --skip-missing does not excuse them.
  const Json manifest = Json::parse(text.str(), nullptr, false);
  if (manifest.is_discarded() || !manifest.is_object() || !manifest.contains("models") ||
      !manifest["models"].is_array() || manifest["models"].empty()) {
    std::fprintf(stderr, "model_smoke: %s: not a manifest with models\n", manifestPath.c_str());
    return 1;
  }
  const size_t slash = manifestPath.find_last_of('/');
  // Model paths are relative to the manifest's directory: "cache/manifest.json" gives "cache", a
  // bare "manifest.json" gives ".".
  const std::string root = slash == std::string::npos ? "." : manifestPath.substr(0, slash);
  cv::setNumThreads(1);
  int failures = 0;
  for (const Json& entry : manifest["models"]) {
    // Catching std::exception also covers JSON and OpenCV errors that no helper rewrote, so one
    // bad model does not stop the others.
    try {
      std::printf("%s\n", SmokeOne(entry, root).c_str());
    } catch (const std::exception& e) {
      std::printf("FAIL %s\n", e.what());
      ++failures;
    }
  }
  std::fflush(stdout);
  // The count is reduced to 0 or 1, because an exit status keeps only eight bits on POSIX: 256
  // failures would read as success and 77 as a skip.
  return failures ? 1 : 0;
}
