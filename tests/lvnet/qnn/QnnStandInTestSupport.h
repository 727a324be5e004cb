#pragma once
// The QNN stand-in as its tests drive it: the library opened with dlopen, its providers and
// control entries, the backends' fill rule from provider entries to table positions, and the
// graphs of our context binaries run both through the library and, as the reference, through
// cv::dnn from the binary's own ONNX model.

#include <dlfcn.h>
#include <gtest/gtest.h>
#include <lv_platform/StandInRuntime.h>
#include <lv_vendor/Qnn.h>

#include <array>
#include <cmath>
#include <cstdint>
#include <cstring>
#include <fstream>
#include <iterator>
#include <opencv2/dnn.hpp>
#include <string>
#include <vector>

#include "QnnContextBinary.h"
#include "QnnStandInControl.h"

namespace QnnStandInTest {

inline std::string TestlibDir() { return std::string(LV_TESTLIB_DIR) + "/qnn"; }

inline std::vector<uint8_t> ReadFile(const std::string& path) {
  std::ifstream file(path, std::ios::binary);
  return std::vector<uint8_t>((std::istreambuf_iterator<char>(file)),
                              std::istreambuf_iterator<char>());
}

struct Version {
  int32_t major, minor, patch;
  const char* build;
};

// One stand-in library, opened with global symbols as the backends open it; its records are
// reset when it is opened and when it is closed.
struct Library {
  explicit Library(const std::string& path) {
    handle = dlopen(path.c_str(), RTLD_NOW | RTLD_GLOBAL);
    if (handle == nullptr) return;
    getProviders = reinterpret_cast<QnnInterfaceGetProvidersFn>(
        dlsym(handle, "QnnInterface_getProviders"));
    getSystemProviders = reinterpret_cast<QnnSystemInterfaceGetProvidersFn>(
        dlsym(handle, "QnnSystemInterface_getProviders"));
    const auto common =
        reinterpret_cast<LvStandInControlEntry>(dlsym(handle, LV_STANDIN_CONTROL_ENTRY));
    const auto own =
        reinterpret_cast<LvQnnStandInControlEntry>(dlsym(handle, LV_QNN_STANDIN_CONTROL_ENTRY));
    control = common != nullptr ? common() : nullptr;
    qnn = own != nullptr ? own() : nullptr;
    Reset();
  }
  ~Library() {
    Reset();
    if (handle != nullptr) dlclose(handle);
  }
  void Reset() {
    if (control != nullptr) control->reset();
    if (qnn != nullptr) qnn->reset();
  }
  bool ready() const {
    return getProviders != nullptr && getSystemProviders != nullptr && control != nullptr &&
           qnn != nullptr && qnn->size == sizeof(LvQnnStandInControl);
  }
  void SetVersion(const Version& v) { control->setVersion(v.major, v.minor, v.patch, v.build); }
  std::vector<uint32_t> Traps() const {
    std::vector<uint32_t> out(qnn->trapCount());
    for (size_t i = 0; i < out.size(); ++i) qnn->trap(i, &out[i]);
    return out;
  }

  void* handle = nullptr;
  QnnInterfaceGetProvidersFn getProviders = nullptr;
  QnnSystemInterfaceGetProvidersFn getSystemProviders = nullptr;
  const LvStandInControl* control = nullptr;
  const LvQnnStandInControl* qnn = nullptr;
};

// One range of the backends' fill rule: table positions [first, last] from the provider
// entries starting at `entry`.
struct FillRow {
  int first, last, entry;
};

// The rule for a core API version (2.x), as the backends apply it after the copy of the
// record's first 40 entries; every entry read lies inside the version's record.
inline std::vector<FillRow> FillRule(const Version& v) {
  const bool marked = std::string(v.build).find("v2.14.7") != std::string::npos;
  if (v.minor < 8) return {{0, 39, 0}};
  if (v.minor == 8 && marked) return {{0, 45, 0}};
  if (v.minor == 8) {
    return {{0, 26, 0}, {27, 29, 28}, {30, 39, 32}, {40, 43, 42}, {44, 44, 27}, {45, 45, 31}};
  }
  std::vector<FillRow> rows = {{0, 1, 0},    {2, 14, 3},   {15, 26, 17}, {27, 29, 30},
                               {30, 39, 34}, {40, 43, 44}, {44, 44, 29}, {45, 45, 33}};
  if (v.minor >= 11) rows.push_back({46, 48, 48});
  if (v.minor >= 13) rows.push_back({52, 52, 54});
  if (v.minor >= 15) rows.push_back({53, 53, 55});
  return rows;
}

inline size_t RecordBytes(const Version& v) {
  if (v.minor < 8) return 320;
  if (v.minor == 8) return 368;
  if (v.minor <= 10) return 384;
  if (v.minor == 11) return 408;
  if (v.minor == 12) return 432;
  if (v.minor <= 14) return 440;
  return 448;
}

// Table positions 0 to 53 filled from a provider as the backends fill them (null when the
// version does not fill one).
inline std::array<void*, 58> FillTable(const QnnInterfaceProvider& provider, const Version& v) {
  std::array<void*, 58> table{};
  for (const FillRow& row : FillRule(v)) {
    for (int p = row.first; p <= row.last; ++p) table[p] = provider.functions[row.entry + p - row.first];
  }
  return table;
}

// The provider the library hands out now; null when the list is not of pointers.
inline const QnnInterfaceProvider* Provider(const Library& lib) {
  const QnnInterfaceProvider** list = nullptr;
  uint32_t count = 0;
  if (lib.getProviders(&list, &count) != 0 || list == nullptr || count == 0) return nullptr;
  return list[0];
}

inline std::array<void*, 4> SystemRecord(const Library& lib) {
  const QnnSystemProvider** list = nullptr;
  uint32_t count = 0;
  std::array<void*, 4> record{};
  if (lib.getSystemProviders(&list, &count) == 0 && list != nullptr && count != 0) {
    for (size_t i = 0; i < 4; ++i) record[i] = list[0]->functions[i];
  }
  return record;
}

template <typename Fn>
Fn At(const std::array<void*, 58>& table, int position) {
  return reinterpret_cast<Fn>(table[position]);
}

// The system roles at positions 54, 55 and 57 of a system record by the library's layout.
struct SystemRoles {
  QnnSystemContextCreateFn create = nullptr;
  QnnSystemContextGetBinaryInfoFn info = nullptr;
  QnnSystemContextFreeFn free = nullptr;
};

inline SystemRoles SystemOf(const Library& lib, const Version& v) {
  const std::array<void*, 4> r = SystemRecord(lib);
  const bool marked = std::string(v.build).find("v2.14.7") != std::string::npos;
  SystemRoles roles;
  roles.create = reinterpret_cast<QnnSystemContextCreateFn>(r[0]);
  roles.info = reinterpret_cast<QnnSystemContextGetBinaryInfoFn>(r[1]);
  const bool four = v.minor >= 8 || (v.minor == 7 && v.patch >= 2);
  roles.free = reinterpret_cast<QnnSystemContextFreeFn>(four && !(v.minor >= 8 && marked) ? r[3]
                                                                                          : r[2]);
  return roles;
}

// The graphs of one of our binaries, read with the stand-in's own reader.
inline lv_qnn::ContextBinary Parse(const std::vector<uint8_t>& bytes) {
  lv_qnn::ContextBinary binary;
  std::string error;
  EXPECT_TRUE(lv_qnn::ReadContextBinary(bytes.data(), bytes.size(), binary, error)) << error;
  return binary;
}

inline size_t Elements(const std::vector<uint32_t>& dims) {
  size_t n = 1;
  for (uint32_t d : dims) n *= d;
  return n;
}

// The reference: the graph's ONNX model on cv::dnn, inputs and outputs by name, channel last.
inline std::vector<std::vector<float>> Reference(const lv_qnn::BinaryGraph& graph,
                                                 const std::vector<std::vector<float>>& inputs) {
  std::vector<uchar> model(graph.model, graph.model + graph.modelSize);
  cv::dnn::Net net = cv::dnn::readNetFromONNX(model);
  for (size_t i = 0; i < graph.inputs.size(); ++i) {
    std::vector<int> dims(graph.inputs[i].dims.begin(), graph.inputs[i].dims.end());
    cv::Mat blob(dims, CV_32F, const_cast<float*>(inputs[i].data()));
    net.setInput(blob.clone(), graph.inputs[i].name);
  }
  std::vector<cv::String> names;
  for (const auto& t : graph.outputs) names.push_back(t.name);
  std::vector<cv::Mat> outs;
  net.forward(outs, names);
  std::vector<std::vector<float>> result;
  for (const cv::Mat& m : outs) {
    const cv::Mat flat = m.isContinuous() ? m : m.clone();
    result.emplace_back(flat.ptr<float>(), flat.ptr<float>() + flat.total());
  }
  return result;
}

// Codes of a tensor for values, and values of codes, by its scale and offset.
inline std::vector<uint8_t> Encode(const lv_qnn::BinaryTensor& t, const std::vector<float>& v) {
  const size_t width = lv_qnn::ElementBytes(t.dataType);
  std::vector<uint8_t> out(v.size() * width);
  if (t.dataType == QNN_DATA_TYPE_FLOAT_32) {
    std::memcpy(out.data(), v.data(), out.size());
    return out;
  }
  const double top = t.dataType == QNN_DATA_TYPE_UFIXED_POINT_8 ? 255.0 : 65535.0;
  for (size_t i = 0; i < v.size(); ++i) {
    double q = std::round(v[i] / t.scale) - t.offset;
    q = q < 0 ? 0 : (q > top ? top : q);
    const uint32_t code = static_cast<uint32_t>(q);
    out[i * width] = static_cast<uint8_t>(code & 0xFF);
    if (width == 2) out[i * width + 1] = static_cast<uint8_t>(code >> 8);
  }
  return out;
}

inline std::vector<float> Decode(const lv_qnn::BinaryTensor& t, const std::vector<uint8_t>& b) {
  const size_t width = lv_qnn::ElementBytes(t.dataType);
  std::vector<float> out(b.size() / width);
  if (t.dataType == QNN_DATA_TYPE_FLOAT_32) {
    std::memcpy(out.data(), b.data(), b.size());
    return out;
  }
  for (size_t i = 0; i < out.size(); ++i) {
    const uint32_t code = width == 2 ? (b[i * 2] | b[i * 2 + 1] << 8) : b[i];
    out[i] = t.scale * (static_cast<float>(code) + static_cast<float>(t.offset));
  }
  return out;
}

// A tensor record for an execution: the binary's tensor with a first dimension of `batch`
// over a client buffer.
struct TensorRecord {
  TensorRecord(const lv_qnn::BinaryTensor& t, uint32_t batch, void* data, size_t bytes)
      : dims(t.dims), name(t.name) {
    dims[0] = batch;
    std::memset(&slot, 0, sizeof(slot));
    slot.head.version = 1;
    slot.head.id = t.id;
    slot.head.name = name.c_str();
    slot.head.dataType = t.dataType;
    slot.head.rank = static_cast<uint32_t>(dims.size());
    slot.head.dimensions = dims.data();
    slot.head.memType = QNN_TENSOR_MEM_CLIENT_BUFFER;
    slot.head.memory.clientBuffer.data = data;
    slot.head.memory.clientBuffer.dataSize = static_cast<uint32_t>(bytes);
  }
  TensorRecord(const TensorRecord& other) : slot(other.slot), dims(other.dims), name(other.name) {
    slot.head.name = name.c_str();
    slot.head.dimensions = dims.data();
  }
  QnnTensorSlot slot;
  std::vector<uint32_t> dims;
  std::string name;
};

// Records laid out with the stride of the reported version (120 below 2.14, 144 from it).
inline std::vector<unsigned char> Pack(const std::vector<TensorRecord>& records, size_t stride) {
  std::vector<unsigned char> out(records.size() * stride, 0);
  for (size_t i = 0; i < records.size(); ++i) std::memcpy(&out[i * stride], &records[i].slot, stride);
  return out;
}

}  // namespace QnnStandInTest
