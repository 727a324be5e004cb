// "libSNPE.so" for tests, on the stand-in runtimes' core: the version family and the plain
// SNPE entry points the SNPE backend calls, over a container of our own. A container is a
// stored zip of "model.version" ("converter-version=<major>.<minor>.<patch>\n", optional),
// "model.onnx" (the graph, channel-last inputs and outputs) and "model.json" (each input and
// output: name, dims channel-last, calibrated float range, in the network's order). Each
// tensor's 8-bit TfN encoding comes from its range; an execution dequantises every input with
// its user buffer's current encoding, runs the graph on OpenCV DNN and quantises every output
// into its buffer's encoding.
//
// Built once per variant (major version, build text); a variant's linker script may hide some
// names. When LV_SNPE_TEST_LOG names a file, the library appends "open", "close", "version"
// (the version query) and "delete" (a version object deleted) lines to it, each followed by
// the major version, and LV_SNPE_TEST_NULL_VERSION=1 makes the version query answer null: the
// runtime table's loading tests watch a fresh process through them.

#include "SnpeStandIn.h"

#include <lv_vendor/Snpe.h>

#include <algorithm>
#include <cmath>
#include <cstdio>
#include <cstdlib>
#include <cstring>
#include <fstream>
#include <iterator>
#include <map>
#include <memory>
#include <mutex>
#include <nlohmann/json.hpp>
#include <string>
#include <utility>
#include <vector>

#include "AffineQuant.h"
#include "StandInControl.h"
#include "StandInNetwork.h"
#include "StoredZip.h"

#ifndef LV_SNPE_STANDIN_MAJOR
#define LV_SNPE_STANDIN_MAJOR 2
#endif
#ifndef LV_SNPE_STANDIN_BUILD
#define LV_SNPE_STANDIN_BUILD "2.7.3.test"
#endif

// C linkage keeps the names unmangled for lookup by name, and default visibility exports them even
// from a build that hides symbols.
#define LV_SNPE_EXPORT extern "C" __attribute__((visibility("default")))

LV_STANDIN_DEFINE_CONTROL_ENTRY()

namespace {

// The library's error codes (its own numbering).
constexpr Snpe_ErrorCode kBadArgument = 1;      // null or unusable handle or value
constexpr Snpe_ErrorCode kModelUnreadable = 2;  // the model file cannot be read
constexpr Snpe_ErrorCode kBadContainer = 3;     // the bytes are not a complete container
constexpr Snpe_ErrorCode kBuildFailed = 4;      // no network from the container
constexpr Snpe_ErrorCode kMissingBuffer = 5;    // no user buffer for a network tensor
constexpr Snpe_ErrorCode kBufferSize = 6;       // a user buffer of the wrong size
constexpr Snpe_ErrorCode kExecutionFailed = 7;  // the graph did not run
constexpr Snpe_ErrorCode kNoSuchName = 8;       // a name or index the object does not have

constexpr size_t kMaxRank = 4;
// 2^29 = 536,870,912 elements. ElementCount answers 0 for anything larger, so callers treat 0 as
// not usable.
constexpr size_t kMaxElements = size_t{1} << 29;
constexpr const char* kVersionLead = "converter-version=";

// Kept per thread, so a failure on one thread does not show on another. A successful call leaves
// it as it was; only the clear entry sets it back to 0.
thread_local Snpe_ErrorCode t_lastError = 0;

// Returns the code it records, so an entry can fail in one expression. Entries with another return
// type write "return Fail(code), 0", which records the code but answers 0.
Snpe_ErrorCode Fail(Snpe_ErrorCode code) {
  t_lastError = code;
  return code;
}

// The counterpart of Fail for entries that answer a pointer. T is the pointed-to type and has to
// be named, as nothing in the arguments tells it.
template <typename T>
T* FailNull(Snpe_ErrorCode code) {
  t_lastError = code;
  return nullptr;
}

// Opens, appends and closes for each event, so a line is in the file as soon as the call returns
// and several loaded variants can write to the same file. A file that cannot be opened is ignored.
void Note(const char* event) {
  const char* path = std::getenv("LV_SNPE_TEST_LOG");
  if (path == nullptr || path[0] == '\0') return;
  if (FILE* file = std::fopen(path, "a")) {
    std::fprintf(file, "%s %d\n", event, LV_SNPE_STANDIN_MAJOR);
    std::fclose(file);
  }
}

// Runs when the loader maps the library, before a caller can reach any entry.
__attribute__((constructor)) void Opened() { Note("open"); }
// Runs when the library is unloaded or the process exits normally.
__attribute__((destructor)) void Closed() { Note("close"); }

struct TensorInfo {
  std::string name;
  std::vector<size_t> dims;  // channel last
  float min = 0.0f;
  float max = 0.0f;
};

// What a container holds once its bytes have been checked.
struct ContainerModel {
  std::vector<uint8_t> graph;
  std::vector<TensorInfo> inputs;
  std::vector<TensorInfo> outputs;
};

// Divides before it multiplies, so the product cannot overflow. For {1, 224, 224, 3} it gives
// 150528. For {65536, 16384} the second step finds 65536 above 2^29 / 16384 = 32768 and answers 0.
// A zero dimension also gives 0, and an empty list gives 1.
size_t ElementCount(const std::vector<size_t>& dims) {
  size_t count = 1;
  for (size_t d : dims) {
    if (d == 0 || count > kMaxElements / d) return 0;
    count *= d;
  }
  return count;
}

// For the graph's own dimensions, where a value that is not positive counts as 1: {-1, 3, 224,
// 224} gives 150528.
size_t ElementCount(const std::vector<int>& dims) {
  std::vector<size_t> sizes;
  for (int d : dims) sizes.push_back(d > 0 ? static_cast<size_t>(d) : 1);
  return ElementCount(sizes);
}

// The 8-bit encoding of a calibrated range, widened to hold 0.0 so that 0.0 has a code.
lv_standin::AffineEncoding EncodingOfRange(float minValue, float maxValue) {
  // For a range of -1 to 3 the step is 4 / 255, about 0.0157, and the offset is 63.75 rounded to
  // 64, so code 64 stands for 0.0. A range of 2 to 6 is widened to 0 to 6 and gets offset 0.
  const double lo = std::min(static_cast<double>(minValue), 0.0);
  double hi = std::max(static_cast<double>(maxValue), 0.0);
  // After the widening this is reached only when both ends are 0.0; the step then becomes 1 / 255
  // and the offset 0.
  if (!(hi > lo)) hi = lo + 1.0;  // a range of one value still needs a step
  const double step = (hi - lo) / 255.0;
  const double zero = std::round(-lo / step);  // half away from zero
  lv_standin::AffineEncoding encoding;
  encoding.offset = static_cast<int64_t>(std::min(std::max(zero, 0.0), 255.0));
  encoding.step = static_cast<float>(step);
  encoding.bits = 8;
  return encoding;
}

// Appends the checked entries in list order. On failure the vector may already hold earlier
// entries, so the caller has to drop it.
bool ReadTensorList(const nlohmann::json& list, std::vector<TensorInfo>& tensors,
                    std::string& error) {
  if (!list.is_array() || list.empty()) {
    error = "a tensor list is not a non-empty array";
    return false;
  }
  for (const nlohmann::json& entry : list) {
    if (!entry.is_object()) {
      error = "a tensor entry is not an object";
      return false;
    }
    const auto name = entry.find("name");
    const auto dims = entry.find("dims");
    const auto minValue = entry.find("min");
    const auto maxValue = entry.find("max");
    // Presence and type are settled before any value is fetched, because the JSON library throws
    // when a value is read as the wrong type.
    if (name == entry.end() || !name->is_string() || name->get<std::string>().empty() ||
        dims == entry.end() || !dims->is_array() || minValue == entry.end() ||
        !minValue->is_number() || maxValue == entry.end() || !maxValue->is_number()) {
      error = "a tensor entry lacks its name, dims, min or max";
      return false;
    }
    TensorInfo info;
    info.name = name->get<std::string>();
    if (dims->empty() || dims->size() > kMaxRank) {
      error = "tensor " + info.name + " has " + std::to_string(dims->size()) + " dims";
      return false;
    }
    for (const nlohmann::json& d : *dims) {
      if (!d.is_number_integer() || d.get<int64_t>() < 1 ||
          d.get<int64_t>() > static_cast<int64_t>(kMaxElements)) {
        error = "tensor " + info.name + " has a dimension that is not a positive integer";
        return false;
      }
      info.dims.push_back(static_cast<size_t>(d.get<int64_t>()));
    }
    // Each dimension may be within the limit while their product is not, so the product is checked
    // as well.
    if (ElementCount(info.dims) == 0) {
      error = "tensor " + info.name + " is too large";
      return false;
    }
    const double lo = minValue->get<double>();
    const double hi = maxValue->get<double>();
    // The bound lies below the largest float, about 3.4e38, so the conversion to float that
    // follows stays finite.
    if (!std::isfinite(lo) || !std::isfinite(hi) || lo > hi || std::fabs(lo) > 3.0e38 ||
        std::fabs(hi) > 3.0e38) {
      error = "tensor " + info.name + " has no finite range";
      return false;
    }
    info.min = static_cast<float>(lo);
    info.max = static_cast<float>(hi);
    // Names are the only key by which graph tensors and user buffers are found, so a second tensor
    // of the same name in this list could not be reached.
    for (const TensorInfo& other : tensors) {
      if (other.name == info.name) {
        error = "tensor " + info.name + " is listed twice";
        return false;
      }
    }
    tensors.push_back(std::move(info));
  }
  return true;
}

// Each listed tensor must be one of the graph's, with as many elements.
bool MatchesGraph(const std::vector<TensorInfo>& listed,
                  const std::vector<lv_standin::TensorBuffer>& graph, std::string& error) {
  // Listed names are unique, so equal counts together with a match for each listed name mean that
  // no graph tensor is left undescribed.
  if (listed.size() != graph.size()) {
    error = "the description lists " + std::to_string(listed.size()) + " tensors, the graph has " +
            std::to_string(graph.size());
    return false;
  }
  for (const TensorInfo& info : listed) {
    const auto it =
        std::find_if(graph.begin(), graph.end(),
                     [&](const lv_standin::TensorBuffer& b) { return b.name == info.name; });
    if (it == graph.end()) {
      error = "the graph has no tensor " + info.name;
      return false;
    }
    // Compares counts and not shapes, because the two sides may order their dimensions
    // differently: {1, 224, 224, 3} and {1, 3, 224, 224} both hold 150528 elements. An execution
    // relies on the counts being equal when it copies values across.
    if (ElementCount(it->dims) != ElementCount(info.dims)) {
      error = "tensor " + info.name + " differs in size from the graph's";
      return false;
    }
  }
  return true;
}

// Does all the checking of a container in one place, so a model that exists has a graph that loads
// and a description that fits it. Answers null with the reason in error.
std::shared_ptr<const ContainerModel> ReadContainer(const uint8_t* data, size_t size,
                                                    std::string& error) {
  std::vector<lv_standin::ZipMember> members;
  if (!lv_standin::ReadStoredZip(data, size, members, error)) return nullptr;
  const lv_standin::ZipMember* version = lv_standin::FindZipMember(members, "model.version");
  const lv_standin::ZipMember* graph = lv_standin::FindZipMember(members, "model.onnx");
  const lv_standin::ZipMember* description = lv_standin::FindZipMember(members, "model.json");
  if (graph == nullptr || description == nullptr) {
    error = "model.onnx or model.json is missing";
    return nullptr;
  }
  // The converter's version is optional; when present it must say one.
  const size_t leadSize = std::strlen(kVersionLead);
  // The size test comes first and keeps the later reads in bounds. The lead is 18 characters long,
  // so the member needs at least 19 bytes before data[18] can be tested for a digit.
  if (version != nullptr &&
      (version->size <= leadSize || std::memcmp(version->data, kVersionLead, leadSize) != 0 ||
       version->data[leadSize] < '0' || version->data[leadSize] > '9')) {
    error = "model.version does not start with the converter version";
    return nullptr;
  }
  const char* text = reinterpret_cast<const char*>(description->data);
  // With exceptions turned off, malformed text comes back as a discarded value. An exception here
  // would otherwise leave through the C entry that opened the container.
  const nlohmann::json root = nlohmann::json::parse(text, text + description->size, nullptr, false);
  if (root.is_discarded() || !root.is_object()) {
    error = "model.json is not a JSON object";
    return nullptr;
  }
  auto model = std::make_shared<ContainerModel>();
  const auto inputs = root.find("inputs");
  const auto outputs = root.find("outputs");
  if (inputs == root.end() || outputs == root.end()) {
    error = "model.json lacks its inputs or outputs";
    return nullptr;
  }
  if (!ReadTensorList(*inputs, model->inputs, error) ||
      !ReadTensorList(*outputs, model->outputs, error)) {
    return nullptr;
  }
  // This network serves only to check the description and is dropped on return. Each build makes
  // its own from the graph bytes.
  std::unique_ptr<lv_standin::StandInNetwork> network =
      lv_standin::StandInNetwork::FromBytes(graph->data, graph->size, error);
  if (network == nullptr) return nullptr;
  if (!MatchesGraph(model->inputs, network->inputs(), error) ||
      !MatchesGraph(model->outputs, network->outputs(), error)) {
    return nullptr;
  }
  // Copies the graph bytes, so the model does not depend on the buffer it was read from.
  model->graph.assign(graph->data, graph->data + graph->size);
  return model;
}

bool IsKnownRuntime(Snpe_Runtime runtime) {
  return runtime == SNPE_RUNTIME_CPU || runtime == SNPE_RUNTIME_GPU || runtime == SNPE_RUNTIME_DSP;
}

// The values fed to one input at the latest execution, already dequantised, with the encoding they
// were read in.
struct LastInput {
  std::vector<float> values;
  uint64_t stepExactly0 = 0;
  float step = 0.0f;
};

// Guards g_lastInputs, which executions of different networks may write at the same time.
std::mutex g_lastInputMutex;
// Keyed by input name alone and shared by all networks in the process, so two networks with an
// input of the same name overwrite each other's entry.
std::map<std::string, LastInput> g_lastInputs;

}  // namespace

// Handle types of lv_vendor/Snpe.h.
struct Snpe_DlVersion {
  lv_standin::ReportedVersion version;
};

// Shares the model instead of owning it alone, so deleting a container leaves builders made from
// it usable.
struct Snpe_DlContainer {
  std::shared_ptr<const ContainerModel> model;
};

struct Snpe_RuntimeList {
  std::vector<Snpe_Runtime> runtimes;
};

// valid stays false until an options string has been accepted.
struct Snpe_PlatformConfig {
  std::string options;
  bool valid = false;
};

struct Snpe_SNPEBuilder {
  std::shared_ptr<const ContainerModel> model;
  Snpe_PerformanceProfile profile = 0;
  // Tells a builder that was never given an order from one that was given an empty list; only the
  // second makes the build fail.
  bool orderSet = false;
  std::vector<Snpe_Runtime> order;
  bool unconsumedAsOutputs = false;
  bool userSuppliedBuffers = false;
  bool initCache = false;
};

struct Snpe_StringList {
  std::vector<std::string> items;
};

struct Snpe_TensorShape {
  std::vector<size_t> dims;
};

struct Snpe_UserBufferEncoding {
  lv_standin::AffineEncoding tfn;
};

// Shape and encoding are members by value. The getters hand out their addresses, so those handles
// live as long as the network and must not be passed to a delete entry.
struct Snpe_IBufferAttributes {
  Snpe_TensorShape dims;
  Snpe_UserBufferEncoding encoding;
};

// data is the caller's memory and is not freed with this object. Shape and encoding are copies of
// their own.
struct Snpe_IUserBuffer {
  void* data = nullptr;
  size_t size = 0;
  Snpe_TensorShape dims;
  Snpe_UserBufferEncoding encoding;
};

// Holds the buffers without owning them: a buffer has to stay alive as long as a map that names it
// is used for an execution.
struct Snpe_UserBufferMap {
  std::vector<std::pair<std::string, Snpe_IUserBuffer*>> entries;  // insertion order
};

// The tensor lists follow the description's order, and inputNames and outputNames repeat that
// order so that the name getters have an object to point at.
struct Snpe_SNPE {
  struct Tensor {
    std::string name;
    size_t elements = 0;
    // Held by pointer so that the address stays the same when the vector of tensors grows and
    // moves its elements.
    std::unique_ptr<Snpe_IBufferAttributes> attributes;
  };
  std::mutex mutex;  // one execution at a time
  std::unique_ptr<lv_standin::StandInNetwork> network;
  std::vector<Tensor> inputs;
  std::vector<Tensor> outputs;
  Snpe_StringList inputNames;
  Snpe_StringList outputNames;
};

namespace {

// Works out the element count and the default encoding once, so an execution only has to compare
// against them.
Snpe_SNPE::Tensor MakeTensor(const TensorInfo& info) {
  Snpe_SNPE::Tensor tensor;
  tensor.name = info.name;
  tensor.elements = ElementCount(info.dims);
  tensor.attributes.reset(new Snpe_IBufferAttributes);
  tensor.attributes->dims.dims = info.dims;
  tensor.attributes->encoding.tfn = EncodingOfRange(info.min, info.max);
  return tensor;
}

// A linear search is enough here, and the first hit is the only one, since the add entry replaces
// an existing name and never repeats it.
Snpe_IUserBuffer* FindBuffer(const Snpe_UserBufferMap* map, const std::string& name) {
  for (const auto& entry : map->entries) {
    if (entry.first == name) return entry.second;
  }
  return nullptr;
}

// A user buffer that holds as many codes as the tensor has elements, in an encoding the
// execution can use.
Snpe_ErrorCode CheckBuffer(const Snpe_IUserBuffer* buffer, size_t elements, bool isOutput) {
  // Null is what FindBuffer answers for an absent name, so it becomes the missing-buffer code and
  // must be tested before the buffer is read.
  if (buffer == nullptr) return kMissingBuffer;
  const lv_standin::AffineEncoding& tfn = buffer->encoding.tfn;
  const int64_t top = tfn.bits == 8 ? 255 : 65535;
  // A width other than 8 or 16 is refused here, whatever top was set to. A step of 0 passes for an
  // input, where each code then means 0.0, but not for an output, because values cannot be turned
  // into codes without a step.
  if ((tfn.bits != 8 && tfn.bits != 16) || tfn.offset < 0 || tfn.offset > top ||
      !std::isfinite(tfn.step) || tfn.step < 0.0f || (isOutput && tfn.step == 0.0f)) {
    return kBadArgument;
  }
  // The memory may be larger than needed but not smaller: 150528 elements take 150528 bytes at 8
  // bits and 301056 at 16. The shape is compared by element count only.
  if (ElementCount(buffer->dims.dims) != elements ||
      buffer->size < elements * static_cast<size_t>(tfn.bits / 8)) {
    return kBufferSize;
  }
  return 0;
}

// The common end of both ways to open a container. Whatever ReadContainer objects to is reported
// as a bad container, and the text of the reason is dropped.
Snpe_DlContainerHandle OpenBytes(const uint8_t* data, size_t size) {
  std::string error;
  std::shared_ptr<const ContainerModel> model = ReadContainer(data, size, error);
  if (model == nullptr) return FailNull<Snpe_DlContainer>(kBadContainer);
  Snpe_DlContainer* container = new Snpe_DlContainer;
  container->model = std::move(model);
  return container;
}

}  // namespace

// Goes first in an entry, before its argument checks, so a steered call answers even with null
// arguments. It declares steered in the function's own scope, which is why the answer expression
// can use it and why it can appear only once per function. __func__ expands inside the entry and
// so passes that entry's name. The cast to void keeps answers that ignore the value free of
// warnings.
#define LV_STEER_OR(answer)                        \
  int64_t steered = 0;                             \
  if (lv_standin::EnterCall(__func__, &steered)) { \
    (void)steered;                                 \
    return answer;                                 \
  }

// --- Version and utilities ---

LV_SNPE_EXPORT Snpe_DlVersionHandle Snpe_Util_GetLibraryVersion(void) {
  // A steered call to an entry that returns a pointer answers null, as the steered number has no
  // meaning there; the last error is left alone.
  LV_STEER_OR(nullptr)
  Note("version");
  // The query has been logged by now, so a test sees it in the log even when the answer is null.
  // Only the exact text "1" has this effect.
  const char* null = std::getenv("LV_SNPE_TEST_NULL_VERSION");
  if (null != nullptr && std::strcmp(null, "1") == 0) return nullptr;
  lv_standin::ReportedVersion own;
  own.major = LV_SNPE_STANDIN_MAJOR;
  own.minor = 7;
  own.teeny = 3;
  own.build = LV_SNPE_STANDIN_BUILD;
  Snpe_DlVersion* version = new Snpe_DlVersion;
  // The values above are only the proposal: the object stores what VersionOr returns for them. The
  // caller owns the object and gives it back through Snpe_DlVersion_Delete.
  version->version = lv_standin::VersionOr(own);
  return version;
}

// Logs before it looks at the handle, so deleting null also leaves a "delete" line.
LV_SNPE_EXPORT Snpe_ErrorCode Snpe_DlVersion_Delete(Snpe_DlVersionHandle version) {
  LV_STEER_OR(static_cast<Snpe_ErrorCode>(steered))
  Note("delete");
  if (version == nullptr) return Fail(kBadArgument);
  delete version;
  return 0;
}

// For null the answer is 0, which could also be a version number; the last error tells the two
// apart.
LV_SNPE_EXPORT int32_t Snpe_DlVersion_GetMajor(Snpe_DlVersionHandle version) {
  LV_STEER_OR(static_cast<int32_t>(steered))
  if (version == nullptr) return Fail(kBadArgument), 0;
  return version->version.major;
}

LV_SNPE_EXPORT int32_t Snpe_DlVersion_GetMinor(Snpe_DlVersionHandle version) {
  LV_STEER_OR(static_cast<int32_t>(steered))
  if (version == nullptr) return Fail(kBadArgument), 0;
  return version->version.minor;
}

LV_SNPE_EXPORT int32_t Snpe_DlVersion_GetTeeny(Snpe_DlVersionHandle version) {
  LV_STEER_OR(static_cast<int32_t>(steered))
  if (version == nullptr) return Fail(kBadArgument), 0;
  return version->version.teeny;
}

// The text belongs to the version object, so a caller that needs it longer has to copy it before
// the delete.
LV_SNPE_EXPORT const char* Snpe_DlVersion_GetBuild(Snpe_DlVersionHandle version) {
  LV_STEER_OR(nullptr)
  if (version == nullptr) return FailNull<const char>(kBadArgument);
  return version->version.build.c_str();
}

// Answers the same text as Snpe_DlVersion_GetBuild, and the same lifetime applies.
LV_SNPE_EXPORT const char* Snpe_DlVersion_ToString(Snpe_DlVersionHandle version) {
  LV_STEER_OR(nullptr)
  if (version == nullptr) return FailNull<const char>(kBadArgument);
  return version->version.build.c_str();
}

// Every processor the library knows runs the networks here; a test steers the answer.
LV_SNPE_EXPORT int32_t Snpe_Util_IsRuntimeAvailable(Snpe_Runtime runtime) {
  LV_STEER_OR(static_cast<int32_t>(steered))
  return IsKnownRuntime(runtime) ? 1 : 0;
}

// Checks that the memory can hold the whole tensor at creation. CheckBuffer does so again at
// execution, because the setters can change the encoding in between.
LV_SNPE_EXPORT Snpe_IUserBufferHandle Snpe_Util_CreateUserBuffer(
    void* data, size_t size, Snpe_TensorShapeHandle dims, Snpe_UserBufferEncodingHandle encoding) {
  LV_STEER_OR(nullptr)
  if (data == nullptr || dims == nullptr || encoding == nullptr || dims->dims.empty()) {
    return FailNull<Snpe_IUserBuffer>(kBadArgument);
  }
  const size_t elements = ElementCount(dims->dims);
  // One byte per code at 8 bits, two at 16.
  const size_t codeSize = static_cast<size_t>(encoding->tfn.bits / 8);
  // An element count of 0 means a zero dimension or a tensor above the size limit, not an empty
  // buffer.
  if (elements == 0 || size < elements * codeSize) return FailNull<Snpe_IUserBuffer>(kBufferSize);
  Snpe_IUserBuffer* buffer = new Snpe_IUserBuffer;
  // Only the address is kept. The caller's memory must outlive the buffer object's use, and new
  // contents can be written between executions without making the object again.
  buffer->data = data;
  buffer->size = size;
  // Shape and encoding are copied, so the caller may delete the originals at once. Later changes
  // to the original encoding do not reach the buffer; Snpe_IUserBuffer_GetEncoding_Ref does.
  buffer->dims = *dims;
  buffer->encoding = *encoding;
  return buffer;
}

// --- Error state ---

LV_SNPE_EXPORT void Snpe_ErrorCode_clearLastErrorCode(void) {
  // An entry without a return value has nothing to answer, so it passes null for the steered value
  // and simply returns.
  if (lv_standin::EnterCall(__func__, nullptr)) return;
  t_lastError = 0;
}

// Reading the code does not reset it, so repeated queries give the same answer until another
// failure or a clear on this thread.
LV_SNPE_EXPORT Snpe_ErrorCode Snpe_ErrorCode_getLastErrorCode(void) {
  LV_STEER_OR(static_cast<Snpe_ErrorCode>(steered))
  return t_lastError;
}

// --- String lists ---

LV_SNPE_EXPORT size_t Snpe_StringList_Size(Snpe_StringListHandle list) {
  LV_STEER_OR(static_cast<size_t>(steered))
  if (list == nullptr) return Fail(kBadArgument), 0;
  return list->items.size();
}

LV_SNPE_EXPORT const char* Snpe_StringList_At(Snpe_StringListHandle list, size_t index) {
  LV_STEER_OR(nullptr)
  if (list == nullptr) return FailNull<const char>(kBadArgument);
  // Valid indexes run from 0 to size - 1; a list of two names refuses index 2 with its own code,
  // apart from the one for a null list.
  if (index >= list->items.size()) return FailNull<const char>(kNoSuchName);
  return list->items[index].c_str();
}

// --- User-buffer maps ---

LV_SNPE_EXPORT Snpe_UserBufferMapHandle Snpe_UserBufferMap_Create(void) {
  LV_STEER_OR(nullptr)
  return new Snpe_UserBufferMap;
}

// A name already in the map takes the new buffer in its place.
LV_SNPE_EXPORT Snpe_ErrorCode Snpe_UserBufferMap_Add(Snpe_UserBufferMapHandle map, const char* name,
                                                     Snpe_IUserBufferHandle buffer) {
  LV_STEER_OR(static_cast<Snpe_ErrorCode>(steered))
  if (map == nullptr || name == nullptr || buffer == nullptr) return Fail(kBadArgument);
  for (auto& entry : map->entries) {
    if (entry.first == name) {
      // The buffer that was there before is only dropped from the map; its owner still has to
      // delete it.
      entry.second = buffer;
      return 0;
    }
  }
  // The name is copied into a string, so the caller's text need not outlive the call.
  map->entries.emplace_back(name, buffer);
  return 0;
}

LV_SNPE_EXPORT Snpe_IUserBufferHandle
Snpe_UserBufferMap_GetUserBuffer_Ref(Snpe_UserBufferMapHandle map, const char* name) {
  LV_STEER_OR(nullptr)
  if (map == nullptr || name == nullptr) return FailNull<Snpe_IUserBuffer>(kBadArgument);
  // Null and absent names are both refused, but with different codes, so a caller can tell wrong
  // use from a missing entry.
  Snpe_IUserBuffer* buffer = FindBuffer(map, name);
  if (buffer == nullptr) return FailNull<Snpe_IUserBuffer>(kNoSuchName);
  return buffer;
}

LV_SNPE_EXPORT Snpe_ErrorCode Snpe_UserBufferMap_Delete(Snpe_UserBufferMapHandle map) {
  LV_STEER_OR(static_cast<Snpe_ErrorCode>(steered))
  if (map == nullptr) return Fail(kBadArgument);
  // Frees the names and the list only. The buffers in it stay valid and are deleted one by one by
  // their owner.
  delete map;
  return 0;
}

// --- Platform configuration ---

LV_SNPE_EXPORT Snpe_PlatformConfigHandle Snpe_PlatformConfig_Create(void) {
  LV_STEER_OR(nullptr)
  return new Snpe_PlatformConfig;
}

LV_SNPE_EXPORT Snpe_ErrorCode Snpe_PlatformConfig_Delete(Snpe_PlatformConfigHandle config) {
  LV_STEER_OR(static_cast<Snpe_ErrorCode>(steered))
  if (config == nullptr) return Fail(kBadArgument);
  delete config;
  return 0;
}

// Takes ';'-separated "key:value" pairs, each with a key and a value.
LV_SNPE_EXPORT int32_t Snpe_PlatformConfig_SetPlatformOptions(Snpe_PlatformConfigHandle config,
                                                              const char* options) {
  LV_STEER_OR(static_cast<int32_t>(steered))
  if (config == nullptr || options == nullptr) return Fail(kBadArgument), 0;
  const std::string text = options;
  // An empty string is refused before the loop. The loop then stops at the first bad pair.
  bool valid = !text.empty();
  size_t start = 0;
  // With "a:1;b:2" the pairs start at 0 and 4, and start then becomes 8, past the length of 7.
  // With "a:1;" start is 4, equal to the length, so one more round sees an empty pair and refuses
  // the string: a trailing ';' is not allowed.
  while (valid && start <= text.size()) {
    size_t end = text.find(';', start);
    if (end == std::string::npos) end = text.size();
    const std::string pair = text.substr(start, end - start);
    const size_t colon = pair.find(':');
    // Only the first colon separates, so "a:b:c" is key "a" with value "b:c", while ":1" and "a:"
    // are refused.
    valid = colon != std::string::npos && colon > 0 && colon + 1 < pair.size();
    start = end + 1;
  }
  // A refused string answers 0 without setting the last error, and options accepted earlier stay
  // in force.
  if (!valid) return 0;
  config->options = text;
  config->valid = true;
  return 1;
}

LV_SNPE_EXPORT int32_t Snpe_PlatformConfig_IsOptionsValid(Snpe_PlatformConfigHandle config) {
  LV_STEER_OR(static_cast<int32_t>(steered))
  if (config == nullptr) return Fail(kBadArgument), 0;
  return config->valid ? 1 : 0;
}

// --- Runtime lists ---

LV_SNPE_EXPORT Snpe_RuntimeListHandle Snpe_RuntimeList_Create(void) {
  LV_STEER_OR(nullptr)
  return new Snpe_RuntimeList;
}

LV_SNPE_EXPORT Snpe_ErrorCode Snpe_RuntimeList_Delete(Snpe_RuntimeListHandle list) {
  LV_STEER_OR(static_cast<Snpe_ErrorCode>(steered))
  if (list == nullptr) return Fail(kBadArgument);
  delete list;
  return 0;
}

// Each runtime once.
LV_SNPE_EXPORT Snpe_ErrorCode Snpe_RuntimeList_Add(Snpe_RuntimeListHandle list,
                                                   Snpe_Runtime runtime) {
  // An unknown runtime and a repeated one get the same code as a null list, and the list is left
  // unchanged.
  LV_STEER_OR(static_cast<Snpe_ErrorCode>(steered))
  if (list == nullptr || !IsKnownRuntime(runtime) ||
      std::find(list->runtimes.begin(), list->runtimes.end(), runtime) != list->runtimes.end()) {
    return Fail(kBadArgument);
  }
  list->runtimes.push_back(runtime);
  return 0;
}

// --- Buffer attributes and tensor shapes ---

LV_SNPE_EXPORT Snpe_TensorShapeHandle
Snpe_IBufferAttributes_GetDims(Snpe_IBufferAttributesHandle attributes) {
  // Answers an address inside the network's attributes, so the shape must not be deleted and is
  // gone once the network is.
  LV_STEER_OR(nullptr)
  if (attributes == nullptr) return FailNull<Snpe_TensorShape>(kBadArgument);
  return &attributes->dims;
}

LV_SNPE_EXPORT Snpe_UserBufferEncodingHandle
Snpe_IBufferAttributes_GetEncoding_Ref(Snpe_IBufferAttributesHandle attributes) {
  // This is the tensor's own encoding and not a copy. A setter used on it changes what later
  // buffers are created with, while buffers already made keep theirs.
  LV_STEER_OR(nullptr)
  if (attributes == nullptr) return FailNull<Snpe_UserBufferEncoding>(kBadArgument);
  return &attributes->encoding;
}

LV_SNPE_EXPORT size_t Snpe_TensorShape_Rank(Snpe_TensorShapeHandle shape) {
  LV_STEER_OR(static_cast<size_t>(steered))
  if (shape == nullptr) return Fail(kBadArgument), 0;
  return shape->dims.size();
}

// An index past the rank answers 0 and sets the name-or-index code; shapes read from a container
// have no zero dimension, so for them 0 always means failure.
LV_SNPE_EXPORT size_t Snpe_TensorShape_At(Snpe_TensorShapeHandle shape, size_t index) {
  LV_STEER_OR(static_cast<size_t>(steered))
  if (shape == nullptr) return Fail(kBadArgument), 0;
  if (index >= shape->dims.size()) return Fail(kNoSuchName), 0;
  return shape->dims[index];
}

// --- TfN encodings ---

LV_SNPE_EXPORT Snpe_UserBufferEncodingHandle Snpe_UserBufferEncodingTfN_Create(
    uint64_t stepExactly0, float quantizedStepSize, uint8_t bitWidth) {
  LV_STEER_OR(nullptr)
  const uint64_t top = bitWidth == 8 ? 255 : 65535;
  // The offset has to be a code that exists at this width: 255 is the highest for 8 bits and 65535
  // for 16. A step of 0 is accepted here and refused only when an output is executed with it.
  if ((bitWidth != 8 && bitWidth != 16) || stepExactly0 > top ||
      !std::isfinite(quantizedStepSize) || quantizedStepSize < 0.0f) {
    return FailNull<Snpe_UserBufferEncoding>(kBadArgument);
  }
  Snpe_UserBufferEncoding* encoding = new Snpe_UserBufferEncoding;
  // The range check above keeps the value at 65535 or less, so the change of sign type loses
  // nothing.
  encoding->tfn.offset = static_cast<int64_t>(stepExactly0);
  encoding->tfn.step = quantizedStepSize;
  encoding->tfn.bits = bitWidth;
  return encoding;
}

LV_SNPE_EXPORT Snpe_ErrorCode
Snpe_UserBufferEncodingTfN_Delete(Snpe_UserBufferEncodingHandle encoding) {
  LV_STEER_OR(static_cast<Snpe_ErrorCode>(steered))
  if (encoding == nullptr) return Fail(kBadArgument);
  delete encoding;
  return 0;
}

// The setters store any value; an execution refuses an encoding it cannot use.
LV_SNPE_EXPORT void Snpe_UserBufferEncodingTfN_SetStepExactly0(
    Snpe_UserBufferEncodingHandle encoding, uint64_t stepExactly0) {
  if (lv_standin::EnterCall(__func__, nullptr)) return;
  if (encoding == nullptr) {
    Fail(kBadArgument);
    return;
  }
  // Capped so that a huge value does not turn negative in the signed field. It then stays above
  // the highest code, and CheckBuffer refuses it at execution.
  encoding->tfn.offset = static_cast<int64_t>(std::min<uint64_t>(stepExactly0, INT64_MAX));
}

LV_SNPE_EXPORT void Snpe_UserBufferEncodingTfN_SetQuantizedStepSize(
    Snpe_UserBufferEncodingHandle encoding, float quantizedStepSize) {
  if (lv_standin::EnterCall(__func__, nullptr)) return;
  if (encoding == nullptr) {
    Fail(kBadArgument);
    return;
  }
  // Negative, infinite or not-a-number steps are stored too; CheckBuffer catches them when the
  // buffer is used.
  encoding->tfn.step = quantizedStepSize;
}

LV_SNPE_EXPORT uint64_t
Snpe_UserBufferEncodingTfN_GetStepExactly0(Snpe_UserBufferEncodingHandle encoding) {
  LV_STEER_OR(static_cast<uint64_t>(steered))
  if (encoding == nullptr) return Fail(kBadArgument), 0;
  return static_cast<uint64_t>(encoding->tfn.offset);
}

LV_SNPE_EXPORT float Snpe_UserBufferEncodingTfN_GetQuantizedStepSize(
    Snpe_UserBufferEncodingHandle encoding) {
  // The steered value is an integer, so a test can steer this answer to whole numbers only.
  LV_STEER_OR(static_cast<float>(steered))
  if (encoding == nullptr) return Fail(kBadArgument), 0.0f;
  return encoding->tfn.step;
}

// --- User buffers ---

LV_SNPE_EXPORT Snpe_ErrorCode Snpe_IUserBuffer_Delete(Snpe_IUserBufferHandle buffer) {
  LV_STEER_OR(static_cast<Snpe_ErrorCode>(steered))
  if (buffer == nullptr) return Fail(kBadArgument);
  delete buffer;
  return 0;
}

LV_SNPE_EXPORT Snpe_UserBufferEncodingHandle
Snpe_IUserBuffer_GetEncoding_Ref(Snpe_IUserBufferHandle buffer) {
  LV_STEER_OR(nullptr)
  if (buffer == nullptr) return FailNull<Snpe_UserBufferEncoding>(kBadArgument);
  // The handle leads to the encoding an execution reads, so a setter used on it takes effect at
  // the next execution without a new buffer. It ends with the buffer and must not be deleted on
  // its own.
  return &buffer->encoding;
}

// --- Containers ---

LV_SNPE_EXPORT Snpe_DlContainerHandle Snpe_DlContainer_Open(const char* path) {
  LV_STEER_OR(nullptr)
  if (path == nullptr) return FailNull<Snpe_DlContainer>(kBadArgument);
  std::ifstream file(path, std::ios::binary);
  if (!file) return FailNull<Snpe_DlContainer>(kModelUnreadable);
  // The whole file is read into memory, and these bytes can go when the call returns, because the
  // model keeps its own copy of the graph.
  const std::vector<uint8_t> bytes((std::istreambuf_iterator<char>(file)),
                                   std::istreambuf_iterator<char>());
  if (file.bad()) return FailNull<Snpe_DlContainer>(kModelUnreadable);
  return OpenBytes(bytes.data(), bytes.size());
}

LV_SNPE_EXPORT Snpe_DlContainerHandle Snpe_DlContainer_OpenBuffer(const uint8_t* data,
                                                                  size_t size) {
  // The caller may release data after the call, since names, ranges and graph bytes are all copied
  // into the model.
  LV_STEER_OR(nullptr)
  if (data == nullptr || size == 0) return FailNull<Snpe_DlContainer>(kBadArgument);
  return OpenBytes(data, size);
}

LV_SNPE_EXPORT Snpe_ErrorCode Snpe_DlContainer_Delete(Snpe_DlContainerHandle container) {
  LV_STEER_OR(static_cast<Snpe_ErrorCode>(steered))
  if (container == nullptr) return Fail(kBadArgument);
  // Gives up this container's share of the model; the model itself goes when the last builder that
  // holds it is gone too.
  delete container;
  return 0;
}

// --- Builder ---

LV_SNPE_EXPORT Snpe_SNPEBuilderHandle Snpe_SNPEBuilder_Create(Snpe_DlContainerHandle container) {
  LV_STEER_OR(nullptr)
  if (container == nullptr) return FailNull<Snpe_SNPEBuilder>(kBadArgument);
  Snpe_SNPEBuilder* builder = new Snpe_SNPEBuilder;
  // Copies the shared pointer and not the model, so many builders cost one graph in memory and the
  // container may be deleted before the build.
  builder->model = container->model;
  return builder;
}

LV_SNPE_EXPORT Snpe_ErrorCode Snpe_SNPEBuilder_Delete(Snpe_SNPEBuilderHandle builder) {
  LV_STEER_OR(static_cast<Snpe_ErrorCode>(steered))
  if (builder == nullptr) return Fail(kBadArgument);
  delete builder;
  return 0;
}

LV_SNPE_EXPORT Snpe_ErrorCode Snpe_SNPEBuilder_SetPerformanceProfile(
    Snpe_SNPEBuilderHandle builder, Snpe_PerformanceProfile profile) {
  LV_STEER_OR(static_cast<Snpe_ErrorCode>(steered))
  if (builder == nullptr || profile < 0 || profile > 8) return Fail(kBadArgument);
  builder->profile = profile;
  return 0;
}

LV_SNPE_EXPORT Snpe_ErrorCode Snpe_SNPEBuilder_SetRuntimeProcessorOrder(
    Snpe_SNPEBuilderHandle builder, Snpe_RuntimeListHandle runtimes) {
  LV_STEER_OR(static_cast<Snpe_ErrorCode>(steered))
  if (builder == nullptr || runtimes == nullptr) return Fail(kBadArgument);
  builder->orderSet = true;
  // Takes a copy that replaces any earlier order, so the list may be changed or deleted afterwards
  // without effect on the builder.
  builder->order = runtimes->runtimes;
  return 0;
}

LV_SNPE_EXPORT Snpe_ErrorCode
Snpe_SNPEBuilder_SetUnconsumedTensorsAsOutputs(Snpe_SNPEBuilderHandle builder, int32_t on) {
  LV_STEER_OR(static_cast<Snpe_ErrorCode>(steered))
  if (builder == nullptr) return Fail(kBadArgument);
  // As in the two setters below, any value other than 0 turns the option on.
  builder->unconsumedAsOutputs = on != 0;
  return 0;
}

LV_SNPE_EXPORT Snpe_ErrorCode
Snpe_SNPEBuilder_SetUseUserSuppliedBuffers(Snpe_SNPEBuilderHandle builder, int32_t on) {
  LV_STEER_OR(static_cast<Snpe_ErrorCode>(steered))
  if (builder == nullptr) return Fail(kBadArgument);
  builder->userSuppliedBuffers = on != 0;
  return 0;
}

LV_SNPE_EXPORT Snpe_ErrorCode Snpe_SNPEBuilder_SetInitCacheMode(Snpe_SNPEBuilderHandle builder,
                                                                int32_t on) {
  LV_STEER_OR(static_cast<Snpe_ErrorCode>(steered))
  if (builder == nullptr) return Fail(kBadArgument);
  builder->initCache = on != 0;
  return 0;
}

// A network with a graph session of its own; an empty processor order builds nothing.
LV_SNPE_EXPORT Snpe_SNPEHandle Snpe_SNPEBuilder_Build(Snpe_SNPEBuilderHandle builder) {
  LV_STEER_OR(nullptr)
  if (builder == nullptr || builder->model == nullptr) return FailNull<Snpe_SNPE>(kBadArgument);
  // A builder that was never given an order builds normally; only an order that was set and has no
  // runtime in it fails.
  if (builder->orderSet && builder->order.empty()) return FailNull<Snpe_SNPE>(kBuildFailed);
  const ContainerModel& model = *builder->model;
  std::string error;
  // Held by a unique pointer until the end, so a failure on the way frees the half-built network.
  std::unique_ptr<Snpe_SNPE> network(new Snpe_SNPE);
  // Loads the graph afresh for each network. Networks built from the same container therefore have
  // separate sessions and locks and can execute at the same time.
  network->network =
      lv_standin::StandInNetwork::FromBytes(model.graph.data(), model.graph.size(), error);
  if (network->network == nullptr) return FailNull<Snpe_SNPE>(kBuildFailed);
  // Tensor and name are added together, so position i in the name list is tensor i.
  for (const TensorInfo& info : model.inputs) {
    network->inputs.push_back(MakeTensor(info));
    network->inputNames.items.push_back(info.name);
  }
  for (const TensorInfo& info : model.outputs) {
    network->outputs.push_back(MakeTensor(info));
    network->outputNames.items.push_back(info.name);
  }
  // Ownership passes to the caller here. The network keeps no link to the builder or the
  // container, so both can be deleted while it runs.
  return network.release();
}

// --- Networks ---

LV_SNPE_EXPORT Snpe_ErrorCode Snpe_SNPE_Delete(Snpe_SNPEHandle network) {
  LV_STEER_OR(static_cast<Snpe_ErrorCode>(steered))
  if (network == nullptr) return Fail(kBadArgument);
  // Also ends the name lists and buffer attributes handed out from this network. No execution may
  // still be running on it, since its mutex goes with it.
  delete network;
  return 0;
}

LV_SNPE_EXPORT Snpe_StringListHandle Snpe_SNPE_GetInputTensorNames(Snpe_SNPEHandle network) {
  LV_STEER_OR(nullptr)
  if (network == nullptr) return FailNull<Snpe_StringList>(kBadArgument);
  // The list is a member of the network: it needs no delete, and its strings stay valid until the
  // network is deleted.
  return &network->inputNames;
}

LV_SNPE_EXPORT Snpe_StringListHandle Snpe_SNPE_GetOutputTensorNames(Snpe_SNPEHandle network) {
  LV_STEER_OR(nullptr)
  if (network == nullptr) return FailNull<Snpe_StringList>(kBadArgument);
  return &network->outputNames;
}

LV_SNPE_EXPORT Snpe_IBufferAttributesHandle
Snpe_SNPE_GetInputOutputBufferAttributes(Snpe_SNPEHandle network, const char* name) {
  LV_STEER_OR(nullptr)
  if (network == nullptr || name == nullptr) return FailNull<Snpe_IBufferAttributes>(kBadArgument);
  // Inputs are searched first. A name may occur once in each list, and then the input's attributes
  // are the answer.
  for (const auto* tensors : {&network->inputs, &network->outputs}) {
    for (const Snpe_SNPE::Tensor& tensor : *tensors) {
      if (tensor.name == name) return tensor.attributes.get();
    }
  }
  return FailNull<Snpe_IBufferAttributes>(kNoSuchName);
}

LV_SNPE_EXPORT Snpe_ErrorCode Snpe_SNPE_ExecuteUserBuffers(Snpe_SNPEHandle network,
                                                           Snpe_UserBufferMapHandle inputs,
                                                           Snpe_UserBufferMapHandle outputs) {
  LV_STEER_OR(static_cast<Snpe_ErrorCode>(steered))
  if (network == nullptr || inputs == nullptr || outputs == nullptr) return Fail(kBadArgument);
  // Held to the end of the call, because the session's input and output tensors are shared by all
  // executions of this network.
  std::lock_guard<std::mutex> lock(network->mutex);
  // Comes under the network's lock, so the time spent here also holds back a second execution of
  // the same network.
  lv_standin::DelayExecution();

  // Notes each map entry as it was passed, including names the network does not have. This comes
  // before the checks, so a refused execution is recorded too.
  std::vector<lv_standin::BoundBuffer> bound;
  for (const Snpe_UserBufferMap* map : {inputs, outputs}) {
    for (const auto& entry : map->entries) {
      bound.push_back({entry.first, entry.second->data, entry.second->size, map == outputs});
    }
  }
  lv_standin::RecordBound(std::move(bound));

  // Pairs each graph tensor with its user buffer. Both lists are complete before any data moves,
  // so a missing or unfit buffer is refused with the output memory untouched.
  std::vector<std::pair<lv_standin::TensorBuffer*, const Snpe_IUserBuffer*>> fed;
  std::vector<std::pair<lv_standin::TensorBuffer*, Snpe_IUserBuffer*>> filled;
  for (const Snpe_SNPE::Tensor& tensor : network->inputs) {
    const Snpe_IUserBuffer* buffer = FindBuffer(inputs, tensor.name);
    const Snpe_ErrorCode check = CheckBuffer(buffer, tensor.elements, false);
    if (check != 0) return Fail(check);
    // The lookup can rely on the name, because opening the container matched each described tensor
    // with one of the graph's.
    fed.emplace_back(network->network->FindInput(tensor.name), buffer);
  }
  for (const Snpe_SNPE::Tensor& tensor : network->outputs) {
    Snpe_IUserBuffer* buffer = FindBuffer(outputs, tensor.name);
    // Checked as an output, which also refuses a step of 0.
    const Snpe_ErrorCode check = CheckBuffer(buffer, tensor.elements, true);
    if (check != 0) return Fail(check);
    filled.emplace_back(network->network->FindOutput(tensor.name), buffer);
  }

  {
    // Taken while the network's mutex is held, and nothing takes the two in the opposite order, so
    // they cannot deadlock. The block ends before the graph runs, so networks do not wait for each
    // other's runs.
    std::lock_guard<std::mutex> lastLock(g_lastInputMutex);
    for (const auto& pair : fed) {
      std::vector<float>& values = pair.first->data;
      // Read from the buffer at this moment, so changes made through its encoding handle since the
      // last execution count.
      const lv_standin::AffineEncoding& tfn = pair.second->encoding.tfn;
      if (tfn.step == 0.0f) {
        std::fill(values.begin(), values.end(), 0.0f);  // every code stands for 0.0
      } else {
        lv_standin::Dequantize(pair.second->data, values.size(), tfn, values.data());
      }
      // Creates the entry at the first execution and overwrites it later. The values are copied,
      // as the network's own tensor is filled again by the next call. Being stored before the run,
      // they are there even if the run fails.
      LastInput& last = g_lastInputs[pair.first->name];
      last.values = values;
      last.stepExactly0 = static_cast<uint64_t>(tfn.offset);
      last.step = tfn.step;
    }
  }
  std::string error;
  // On failure the output buffers keep their old contents, because they are written only after
  // this point.
  if (!network->network->Run(error)) return Fail(kExecutionFailed);
  for (const auto& pair : filled) {
    const std::vector<float>& values = pair.first->data;
    // Uses the encoding of the user's buffer and not the tensor's default one, so a caller may ask
    // for 16-bit codes or another range.
    lv_standin::Quantize(values.data(), values.size(), pair.second->encoding.tfn,
                         pair.second->data);
  }
  return 0;
}

// Lets a test see what the latest execution really fed to an input, after dequantising. It takes
// no steering and does not touch the last error; an unknown or null name answers -1.
LV_SNPE_EXPORT int32_t LvSnpeStandIn_LastInput(const char* name, const float** values,
                                               size_t* count, uint64_t* stepExactly0,
                                               float* quantizedStepSize) {
  if (name == nullptr) return -1;
  std::lock_guard<std::mutex> lock(g_lastInputMutex);
  const auto it = g_lastInputs.find(name);
  if (it == g_lastInputs.end()) return -1;
  // Each result is optional. The values pointer leads into the stored entry, so it has to be read
  // before another execution feeds an input of the same name.
  if (values != nullptr) *values = it->second.values.data();
  if (count != nullptr) *count = it->second.values.size();
  if (stepExactly0 != nullptr) *stepExactly0 = it->second.stepExactly0;
  if (quantizedStepSize != nullptr) *quantizedStepSize = it->second.step;
  return 0;
}
