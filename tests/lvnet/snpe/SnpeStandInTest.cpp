// The SNPE stand-in "libSNPE.so" through its own entry points: each test opens a variant with
// dlopen and resolves the names with the types of lv_vendor/Snpe.h, as the runtime table does.
// Containers are the packer's build-time fixtures, or small ones written here by a stored-zip
// writer of the test's own where a container must be wrong in one place.

#include <dlfcn.h>
#include <gtest/gtest.h>
#include <lv_platform/StandInRuntime.h>
#include <lv_vendor/Snpe.h>
#include <unistd.h>

#include <algorithm>
#include <chrono>
#include <cmath>
#include <cstdint>
#include <cstdio>
#include <cstring>
#include <fstream>
#include <iterator>
#include <memory>
#include <opencv2/core.hpp>
#include <opencv2/dnn.hpp>
#include <random>
#include <string>
#include <utility>
#include <vector>

#include "SnpeStandIn.h"
#include "StoredZip.h"

namespace {

std::string VariantPath(const char* variant) {
  return std::string(LV_TESTLIB_DIR) + "/" + variant + "/libSNPE.so";
}

std::string FixturePath(const char* name) {
  return std::string(LV_VENDOR_FIXTURE_DIR) + "/snpe/" + name;
}

std::vector<uint8_t> ReadFile(const std::string& path) {
  std::ifstream file(path, std::ios::binary);
  return std::vector<uint8_t>((std::istreambuf_iterator<char>(file)),
                              std::istreambuf_iterator<char>());
}

// One variant of the library with every declared entry resolved (null when it lacks one).
struct SnpeLibrary {
  explicit SnpeLibrary(const char* variant) {
    handle = dlopen(VariantPath(variant).c_str(), RTLD_NOW | RTLD_LOCAL);
    if (handle == nullptr) return;
#define LV_TEST_RESOLVE(name) name = reinterpret_cast<decltype(&::name)>(dlsym(handle, #name));
    LV_SNPE_DECLARED_ENTRIES(LV_TEST_RESOLVE)
#undef LV_TEST_RESOLVE
    const auto entry =
        reinterpret_cast<LvStandInControlEntry>(dlsym(handle, LV_STANDIN_CONTROL_ENTRY));
    control = entry != nullptr ? entry() : nullptr;
    lastInput =
        reinterpret_cast<LvSnpeStandInLastInputFn>(dlsym(handle, LV_SNPE_STANDIN_LAST_INPUT_ENTRY));
    if (control != nullptr) control->reset();
    if (Snpe_ErrorCode_clearLastErrorCode != nullptr) Snpe_ErrorCode_clearLastErrorCode();
  }
  ~SnpeLibrary() {
    if (control != nullptr) control->reset();
    if (handle != nullptr) dlclose(handle);
  }
  bool ready() const { return handle != nullptr && control != nullptr && lastInput != nullptr; }

  void* handle = nullptr;
  const LvStandInControl* control = nullptr;
  LvSnpeStandInLastInputFn lastInput = nullptr;
#define LV_TEST_MEMBER(name) decltype(&::name) name = nullptr;
  LV_SNPE_DECLARED_ENTRIES(LV_TEST_MEMBER)
#undef LV_TEST_MEMBER
};

// A built network with its input and output names.
struct Built {
  Snpe_SNPEHandle network = nullptr;
  std::vector<std::string> inputs;
  std::vector<std::string> outputs;
};

// Opens, builds on the CPU and releases the container and builder: the network must not need
// them.
Built Build(SnpeLibrary& lib, Snpe_DlContainerHandle container) {
  Built built;
  if (container == nullptr) return built;
  Snpe_RuntimeListHandle runtimes = lib.Snpe_RuntimeList_Create();
  EXPECT_EQ(lib.Snpe_RuntimeList_Add(runtimes, SNPE_RUNTIME_CPU), 0);
  Snpe_SNPEBuilderHandle builder = lib.Snpe_SNPEBuilder_Create(container);
  EXPECT_EQ(lib.Snpe_SNPEBuilder_SetPerformanceProfile(builder, 5), 0);
  EXPECT_EQ(lib.Snpe_SNPEBuilder_SetRuntimeProcessorOrder(builder, runtimes), 0);
  EXPECT_EQ(lib.Snpe_SNPEBuilder_SetUnconsumedTensorsAsOutputs(builder, 1), 0);
  EXPECT_EQ(lib.Snpe_SNPEBuilder_SetUseUserSuppliedBuffers(builder, 1), 0);
  EXPECT_EQ(lib.Snpe_SNPEBuilder_SetInitCacheMode(builder, 1), 0);
  built.network = lib.Snpe_SNPEBuilder_Build(builder);
  EXPECT_EQ(lib.Snpe_DlContainer_Delete(container), 0);
  EXPECT_EQ(lib.Snpe_SNPEBuilder_Delete(builder), 0);
  EXPECT_EQ(lib.Snpe_RuntimeList_Delete(runtimes), 0);
  if (built.network == nullptr) return built;
  for (auto* side : {&built.inputs, &built.outputs}) {
    Snpe_StringListHandle names = side == &built.inputs
                                      ? lib.Snpe_SNPE_GetInputTensorNames(built.network)
                                      : lib.Snpe_SNPE_GetOutputTensorNames(built.network);
    for (size_t i = 0; i < lib.Snpe_StringList_Size(names); ++i) {
      side->push_back(lib.Snpe_StringList_At(names, i));
    }
  }
  return built;
}

struct Attributes {
  std::vector<size_t> dims;
  uint64_t offset = 0;
  float step = 0.0f;
  Snpe_TensorShapeHandle shape = nullptr;
  Snpe_UserBufferEncodingHandle encoding = nullptr;
};

Attributes ReadAttributes(SnpeLibrary& lib, Snpe_SNPEHandle network, const std::string& name) {
  Attributes a;
  Snpe_IBufferAttributesHandle attributes =
      lib.Snpe_SNPE_GetInputOutputBufferAttributes(network, name.c_str());
  if (attributes == nullptr) return a;
  a.shape = lib.Snpe_IBufferAttributes_GetDims(attributes);
  a.encoding = lib.Snpe_IBufferAttributes_GetEncoding_Ref(attributes);
  for (size_t i = 0; i < lib.Snpe_TensorShape_Rank(a.shape); ++i) {
    a.dims.push_back(lib.Snpe_TensorShape_At(a.shape, i));
  }
  a.offset = lib.Snpe_UserBufferEncodingTfN_GetStepExactly0(a.encoding);
  a.step = lib.Snpe_UserBufferEncodingTfN_GetQuantizedStepSize(a.encoding);
  return a;
}

// An 8-bit user buffer over `bytes` in the tensor's own encoding, with its own encoding copy.
struct Buffer {
  std::vector<uint8_t> bytes;
  Snpe_UserBufferEncodingHandle encoding = nullptr;
  Snpe_IUserBufferHandle buffer = nullptr;
};

void MakeBuffer(SnpeLibrary& lib, const Attributes& a, Buffer& b) {
  size_t count = 1;
  for (size_t d : a.dims) count *= d;
  b.bytes.assign(count, 0);
  b.encoding = lib.Snpe_UserBufferEncodingTfN_Create(a.offset, a.step, 8);
  b.buffer = lib.Snpe_Util_CreateUserBuffer(b.bytes.data(), b.bytes.size(), a.shape, b.encoding);
}

void FreeBuffer(SnpeLibrary& lib, Buffer& b) {
  if (b.buffer != nullptr) {
    EXPECT_EQ(lib.Snpe_IUserBuffer_Delete(b.buffer), 0);
  }
  if (b.encoding != nullptr) {
    EXPECT_EQ(lib.Snpe_UserBufferEncodingTfN_Delete(b.encoding), 0);
  }
  b = Buffer();
}

// The stand-in's rule for a calibrated range: widened to hold 0.0, 255 steps, 0.0 on a code.
std::pair<uint64_t, float> EncodingOfRange(double lo, double hi) {
  lo = std::min(lo, 0.0);
  hi = std::max(hi, 0.0);
  const double step = (hi - lo) / 255.0;
  return {static_cast<uint64_t>(std::min(std::max(std::round(-lo / step), 0.0), 255.0)),
          static_cast<float>(step)};
}

// A stored zip of the given members, as the packer writes one.
std::vector<uint8_t> StoredZip(const std::vector<std::pair<std::string, std::string>>& members) {
  std::vector<uint8_t> out;
  std::vector<uint8_t> directory;
  auto put = [](std::vector<uint8_t>& v, uint32_t value, int bytes) {
    for (int i = 0; i < bytes; ++i) v.push_back(static_cast<uint8_t>(value >> (8 * i)));
  };
  for (const auto& member : members) {
    const uint32_t crc = lv_standin::Crc32(reinterpret_cast<const uint8_t*>(member.second.data()),
                                           member.second.size());
    const uint32_t size = static_cast<uint32_t>(member.second.size());
    const uint32_t nameSize = static_cast<uint32_t>(member.first.size());
    const uint32_t local = static_cast<uint32_t>(out.size());
    put(out, 0x04034b50, 4);
    put(out, 20, 2);
    put(out, 0, 2);
    put(out, 0, 2);
    put(out, 0, 4);
    put(out, crc, 4);
    put(out, size, 4);
    put(out, size, 4);
    put(out, nameSize, 2);
    put(out, 0, 2);
    out.insert(out.end(), member.first.begin(), member.first.end());
    out.insert(out.end(), member.second.begin(), member.second.end());
    put(directory, 0x02014b50, 4);
    put(directory, 20, 2);
    put(directory, 20, 2);
    put(directory, 0, 2);
    put(directory, 0, 2);
    put(directory, 0, 4);
    put(directory, crc, 4);
    put(directory, size, 4);
    put(directory, size, 4);
    put(directory, nameSize, 2);
    put(directory, 0, 2);
    put(directory, 0, 2);
    put(directory, 0, 2);
    put(directory, 0, 2);
    put(directory, 0, 4);
    put(directory, local, 4);
    directory.insert(directory.end(), member.first.begin(), member.first.end());
  }
  const uint32_t directoryAt = static_cast<uint32_t>(out.size());
  out.insert(out.end(), directory.begin(), directory.end());
  put(out, 0x06054b50, 4);
  put(out, 0, 2);
  put(out, 0, 2);
  put(out, static_cast<uint32_t>(members.size()), 2);
  put(out, static_cast<uint32_t>(members.size()), 2);
  put(out, static_cast<uint32_t>(directory.size()), 4);
  put(out, directoryAt, 4);
  put(out, 0, 2);
  return out;
}

// The members of a packed fixture, by name.
std::string Member(const std::vector<uint8_t>& zip, const char* name) {
  std::vector<lv_standin::ZipMember> members;
  std::string error;
  if (!lv_standin::ReadStoredZip(zip.data(), zip.size(), members, error)) return std::string();
  const lv_standin::ZipMember* member = lv_standin::FindZipMember(members, name);
  return member == nullptr ? std::string()
                           : std::string(reinterpret_cast<const char*>(member->data), member->size);
}

TEST(LVNetSnpeStandInTest, VariantsReportTheirVersionAndLackOnlyTheirMissingNames) {
  struct VariantCase {
    const char* variant;
    int32_t major;
    const char* build;  // null: no version query
    std::vector<std::string> missing;
  };
  const std::vector<VariantCase> cases = {
      {"snpe1", 1, "1.7.3.test", {}},
      {"snpe2", 2, "2.7.3.test", {}},
      {"snpenoquery", 2, nullptr, {"Snpe_Util_GetLibraryVersion"}},
      {"snpe2partial",
       2,
       "2.7.3.partial",
       {"Snpe_SNPE_ExecuteUserBuffers", "Snpe_IUserBuffer_GetEncoding_Ref",
        "Snpe_UserBufferEncodingTfN_SetQuantizedStepSize"}},
  };
  ASSERT_FALSE(cases.empty());
  const char* const declared[] = {
#define LV_TEST_NAME(name) #name,
      LV_SNPE_DECLARED_ENTRIES(LV_TEST_NAME)
#undef LV_TEST_NAME
  };
  for (const VariantCase& c : cases) {
    SCOPED_TRACE(c.variant);
    SnpeLibrary lib(c.variant);
    ASSERT_TRUE(lib.ready()) << dlerror();
    for (const char* name : declared) {
      const bool missing = std::find(c.missing.begin(), c.missing.end(), name) != c.missing.end();
      EXPECT_EQ(dlsym(lib.handle, name) == nullptr, missing) << name;
    }
    if (c.build == nullptr) continue;
    Snpe_DlVersionHandle version = lib.Snpe_Util_GetLibraryVersion();
    ASSERT_NE(version, nullptr);
    EXPECT_EQ(lib.Snpe_DlVersion_GetMajor(version), c.major);
    EXPECT_EQ(lib.Snpe_DlVersion_GetMinor(version), 7);
    EXPECT_EQ(lib.Snpe_DlVersion_GetTeeny(version), 3);
    EXPECT_STREQ(lib.Snpe_DlVersion_GetBuild(version), c.build);
    EXPECT_EQ(lib.Snpe_DlVersion_Delete(version), 0);
    // A version a test sets is reported in place of the library's own.
    lib.control->setVersion(2, 1, 0, "2.1.0.set");
    version = lib.Snpe_Util_GetLibraryVersion();
    ASSERT_NE(version, nullptr);
    EXPECT_EQ(lib.Snpe_DlVersion_GetMajor(version), 2);
    EXPECT_STREQ(lib.Snpe_DlVersion_GetBuild(version), "2.1.0.set");
    EXPECT_EQ(lib.Snpe_DlVersion_Delete(version), 0);
  }
}

// The seeded 3 x 3 conv from 3 to 4 channels over 16 x 16: 8-bit input through its encoding,
// the graph, and the output in its encoding, against cv::dnn on the dequantised input.
TEST(LVNetSnpeStandInTest, ConvNetworkMatchesOpenCvWithinOneOutputStepOnBothRoads) {
  SnpeLibrary lib("snpe2");
  ASSERT_TRUE(lib.ready()) << dlerror();
  const std::vector<uint8_t> file = ReadFile(FixturePath("conv_rgb16.dlc"));
  ASSERT_FALSE(file.empty());
  cv::dnn::Net reference = cv::dnn::readNetFromONNX(FixturePath("conv_rgb16.onnx"));
  ASSERT_FALSE(reference.empty());
  // The calibrated ranges the encodings come from.
  cv::FileStorage description(Member(file, "model.json"), cv::FileStorage::READ |
                                                              cv::FileStorage::MEMORY |
                                                              cv::FileStorage::FORMAT_JSON);
  ASSERT_TRUE(description.isOpened());
  const cv::FileNode in = description["inputs"][0];
  const cv::FileNode out = description["outputs"][0];

  for (const bool fromFile : {true, false}) {
    SCOPED_TRACE(fromFile ? "opened by path" : "opened from memory");
    Built built =
        Build(lib, fromFile ? lib.Snpe_DlContainer_Open(FixturePath("conv_rgb16.dlc").c_str())
                            : lib.Snpe_DlContainer_OpenBuffer(file.data(), file.size()));
    ASSERT_NE(built.network, nullptr);
    EXPECT_EQ(lib.Snpe_ErrorCode_getLastErrorCode(), 0);
    ASSERT_EQ(built.inputs, std::vector<std::string>{static_cast<std::string>(in["name"])});
    ASSERT_EQ(built.outputs, std::vector<std::string>{static_cast<std::string>(out["name"])});
    const Attributes inA = ReadAttributes(lib, built.network, built.inputs[0]);
    const Attributes outA = ReadAttributes(lib, built.network, built.outputs[0]);
    EXPECT_EQ(inA.dims, (std::vector<size_t>{1, 16, 16, 3}));
    EXPECT_EQ(outA.dims, (std::vector<size_t>{1, 16, 16, 4}));
    const auto inEncoding =
        EncodingOfRange(static_cast<double>(in["min"]), static_cast<double>(in["max"]));
    const auto outEncoding =
        EncodingOfRange(static_cast<double>(out["min"]), static_cast<double>(out["max"]));
    EXPECT_EQ(inA.offset, inEncoding.first);
    EXPECT_FLOAT_EQ(inA.step, inEncoding.second);
    EXPECT_EQ(outA.offset, outEncoding.first);
    EXPECT_FLOAT_EQ(outA.step, outEncoding.second);

    Buffer input, output;
    MakeBuffer(lib, inA, input);
    MakeBuffer(lib, outA, output);
    ASSERT_NE(input.buffer, nullptr);
    ASSERT_NE(output.buffer, nullptr);
    std::mt19937 random(7);
    for (uint8_t& byte : input.bytes) byte = static_cast<uint8_t>(random() & 0xFF);
    Snpe_UserBufferMapHandle inputs = lib.Snpe_UserBufferMap_Create();
    Snpe_UserBufferMapHandle outputs = lib.Snpe_UserBufferMap_Create();
    EXPECT_EQ(lib.Snpe_UserBufferMap_Add(inputs, built.inputs[0].c_str(), input.buffer), 0);
    EXPECT_EQ(lib.Snpe_UserBufferMap_Add(outputs, built.outputs[0].c_str(), output.buffer), 0);
    ASSERT_EQ(lib.Snpe_SNPE_ExecuteUserBuffers(built.network, inputs, outputs), 0);
    EXPECT_EQ(lib.Snpe_ErrorCode_getLastErrorCode(), 0);

    std::vector<float> dequantised(input.bytes.size());
    for (size_t i = 0; i < dequantised.size(); ++i) {
      dequantised[i] =
          (static_cast<float>(input.bytes[i]) - static_cast<float>(inA.offset)) * inA.step;
    }
    const int inputShape[] = {1, 16, 16, 3};
    reference.setInput(cv::Mat(4, inputShape, CV_32F, dequantised.data()));
    const cv::Mat expected = reference.forward();
    ASSERT_EQ(expected.total(), output.bytes.size());
    size_t inRange = 0;
    for (size_t i = 0; i < output.bytes.size(); ++i) {
      const float want = expected.ptr<float>()[i];
      const float got =
          (static_cast<float>(output.bytes[i]) - static_cast<float>(outA.offset)) * outA.step;
      const float lo = (0.0f - static_cast<float>(outA.offset)) * outA.step;
      const float hi = (255.0f - static_cast<float>(outA.offset)) * outA.step;
      if (want < lo || want > hi) continue;
      ++inRange;
      ASSERT_LE(std::fabs(got - want), outA.step) << "element " << i;
    }
    EXPECT_GT(inRange, output.bytes.size() * 9 / 10);

    EXPECT_EQ(lib.Snpe_UserBufferMap_Delete(inputs), 0);
    EXPECT_EQ(lib.Snpe_UserBufferMap_Delete(outputs), 0);
    FreeBuffer(lib, input);
    FreeBuffer(lib, output);
    EXPECT_EQ(lib.Snpe_SNPE_Delete(built.network), 0);
  }
}

// The echo network repeats its input; both sides have the range [-1, 1] (offset 128, step
// 2/255), so bytes come back unchanged until the input buffer's encoding changes: each run
// reads the input with the encoding its buffer has at that moment.
TEST(LVNetSnpeStandInTest, InputsAreReadWithTheirBufferCurrentEncoding) {
  SnpeLibrary lib("snpe2");
  ASSERT_TRUE(lib.ready()) << dlerror();
  const std::vector<uint8_t> file = ReadFile(FixturePath("echo_rgb8.dlc"));
  Built built = Build(lib, lib.Snpe_DlContainer_OpenBuffer(file.data(), file.size()));
  ASSERT_NE(built.network, nullptr);
  ASSERT_EQ(built.inputs.size(), 1u);
  ASSERT_EQ(built.outputs.size(), 1u);
  const Attributes inA = ReadAttributes(lib, built.network, built.inputs[0]);
  const Attributes outA = ReadAttributes(lib, built.network, built.outputs[0]);
  EXPECT_EQ(inA.offset, 128u);
  EXPECT_FLOAT_EQ(inA.step, 2.0f / 255.0f);
  Buffer input, output;
  MakeBuffer(lib, inA, input);
  MakeBuffer(lib, outA, output);
  for (size_t i = 0; i < input.bytes.size(); ++i) input.bytes[i] = static_cast<uint8_t>(i * 5);
  Snpe_UserBufferMapHandle inputs = lib.Snpe_UserBufferMap_Create();
  Snpe_UserBufferMapHandle outputs = lib.Snpe_UserBufferMap_Create();
  lib.Snpe_UserBufferMap_Add(inputs, built.inputs[0].c_str(), input.buffer);
  lib.Snpe_UserBufferMap_Add(outputs, built.outputs[0].c_str(), output.buffer);

  struct EncodingCase {
    uint64_t offset;
    float step;
  };
  const std::vector<EncodingCase> cases = {
      {128, 2.0f / 255.0f}, {128, 1.0f / 255.0f}, {0, 2.0f / 255.0f}, {200, 4.0f / 255.0f}};
  ASSERT_FALSE(cases.empty());
  Snpe_UserBufferEncodingHandle current = lib.Snpe_IUserBuffer_GetEncoding_Ref(input.buffer);
  for (const EncodingCase& c : cases) {
    SCOPED_TRACE(std::to_string(c.offset) + " / " + std::to_string(c.step));
    lib.Snpe_UserBufferEncodingTfN_SetStepExactly0(current, c.offset);
    lib.Snpe_UserBufferEncodingTfN_SetQuantizedStepSize(current, c.step);
    ASSERT_EQ(lib.Snpe_SNPE_ExecuteUserBuffers(built.network, inputs, outputs), 0);
    const float* values = nullptr;
    size_t count = 0;
    uint64_t offset = 0;
    float step = 0.0f;
    ASSERT_EQ(lib.lastInput(built.inputs[0].c_str(), &values, &count, &offset, &step), 0);
    ASSERT_EQ(count, input.bytes.size());
    EXPECT_EQ(offset, c.offset);
    EXPECT_EQ(step, c.step);
    for (size_t i = 0; i < count; ++i) {
      const double value =
          (static_cast<double>(input.bytes[i]) - static_cast<double>(c.offset)) * c.step;
      ASSERT_NEAR(values[i], value, 1e-6) << i;
      // The output side quantises the echoed value into [-1, 1] at offset 128, step 2/255.
      const double code = std::min(255.0, std::max(0.0, std::round(value / (2.0 / 255.0)) + 128.0));
      ASSERT_NEAR(output.bytes[i], code, 1.0) << i;
      if (c.offset == 128 && c.step == 2.0f / 255.0f) {
        ASSERT_EQ(output.bytes[i], input.bytes[i]);
      }
    }
  }
  EXPECT_EQ(lib.lastInput("no such input", nullptr, nullptr, nullptr, nullptr), -1);
  // The user buffer holds a copy of the encoding it was made with.
  EXPECT_EQ(lib.Snpe_UserBufferEncodingTfN_GetStepExactly0(input.encoding), 128u);
  lib.Snpe_UserBufferMap_Delete(inputs);
  lib.Snpe_UserBufferMap_Delete(outputs);
  FreeBuffer(lib, input);
  FreeBuffer(lib, output);
  lib.Snpe_SNPE_Delete(built.network);
}

// A missing buffer, a buffer of another size or an unusable encoding fails the execution with
// an error code set, and leaves the output buffer as it was.
TEST(LVNetSnpeStandInTest, ExecutionRefusesMissingMisSizedAndUnusableBuffers) {
  SnpeLibrary lib("snpe2");
  ASSERT_TRUE(lib.ready()) << dlerror();
  const std::vector<uint8_t> file = ReadFile(FixturePath("echo_rgb8.dlc"));
  Built built = Build(lib, lib.Snpe_DlContainer_OpenBuffer(file.data(), file.size()));
  ASSERT_NE(built.network, nullptr);
  const Attributes inA = ReadAttributes(lib, built.network, built.inputs.at(0));
  const Attributes outA = ReadAttributes(lib, built.network, built.outputs.at(0));
  // A smaller tensor's shape (1 x 8 x 8 x 1) for the mis-sized buffer.
  const std::vector<uint8_t> grayFile = ReadFile(FixturePath("echo_gray8.dlc"));
  Built gray = Build(lib, lib.Snpe_DlContainer_OpenBuffer(grayFile.data(), grayFile.size()));
  ASSERT_NE(gray.network, nullptr);
  const Attributes grayA = ReadAttributes(lib, gray.network, gray.inputs.at(0));

  Buffer input, output, small;
  MakeBuffer(lib, inA, input);
  MakeBuffer(lib, outA, output);
  MakeBuffer(lib, grayA, small);
  ASSERT_NE(small.buffer, nullptr);
  // A buffer must hold its dims' codes.
  EXPECT_EQ(lib.Snpe_Util_CreateUserBuffer(input.bytes.data(), input.bytes.size() - 1, inA.shape,
                                           input.encoding),
            nullptr);
  EXPECT_NE(lib.Snpe_ErrorCode_getLastErrorCode(), 0);
  lib.Snpe_ErrorCode_clearLastErrorCode();
  EXPECT_EQ(lib.Snpe_UserBufferEncodingTfN_Create(256, 0.1f, 8), nullptr);
  EXPECT_EQ(lib.Snpe_UserBufferEncodingTfN_Create(0, 0.1f, 4), nullptr);
  lib.Snpe_ErrorCode_clearLastErrorCode();

  struct ExecuteCase {
    const char* what;
    Snpe_IUserBufferHandle in;   // null: no entry
    Snpe_IUserBufferHandle out;  // null: no entry
    float outStep;               // the output buffer's step for the run
  };
  const std::vector<ExecuteCase> cases = {
      {"no input buffer", nullptr, output.buffer, outA.step},
      {"no output buffer", input.buffer, nullptr, outA.step},
      {"an input buffer of another size", small.buffer, output.buffer, outA.step},
      {"an output buffer of another size", input.buffer, small.buffer, outA.step},
      {"an output step of 0", input.buffer, output.buffer, 0.0f},
      {"an output step that is not a number", input.buffer, output.buffer, NAN},
  };
  ASSERT_FALSE(cases.empty());
  Snpe_UserBufferEncodingHandle outEncoding = lib.Snpe_IUserBuffer_GetEncoding_Ref(output.buffer);
  for (const ExecuteCase& c : cases) {
    SCOPED_TRACE(c.what);
    Snpe_UserBufferMapHandle inputs = lib.Snpe_UserBufferMap_Create();
    Snpe_UserBufferMapHandle outputs = lib.Snpe_UserBufferMap_Create();
    if (c.in != nullptr) lib.Snpe_UserBufferMap_Add(inputs, built.inputs[0].c_str(), c.in);
    if (c.out != nullptr) lib.Snpe_UserBufferMap_Add(outputs, built.outputs[0].c_str(), c.out);
    lib.Snpe_UserBufferEncodingTfN_SetQuantizedStepSize(outEncoding, c.outStep);
    std::fill(output.bytes.begin(), output.bytes.end(), 77);
    std::fill(input.bytes.begin(), input.bytes.end(), 1);
    lib.Snpe_ErrorCode_clearLastErrorCode();
    EXPECT_NE(lib.Snpe_SNPE_ExecuteUserBuffers(built.network, inputs, outputs), 0);
    EXPECT_NE(lib.Snpe_ErrorCode_getLastErrorCode(), 0);
    EXPECT_EQ(output.bytes, std::vector<uint8_t>(output.bytes.size(), 77));
    lib.Snpe_UserBufferMap_Delete(inputs);
    lib.Snpe_UserBufferMap_Delete(outputs);
  }
  // Null handles and unknown names fail with an error code, never a crash.
  lib.Snpe_ErrorCode_clearLastErrorCode();
  EXPECT_EQ(lib.Snpe_SNPE_GetInputOutputBufferAttributes(built.network, "no such tensor"), nullptr);
  EXPECT_NE(lib.Snpe_ErrorCode_getLastErrorCode(), 0);
  EXPECT_NE(lib.Snpe_SNPE_ExecuteUserBuffers(nullptr, nullptr, nullptr), 0);
  EXPECT_EQ(lib.Snpe_StringList_At(lib.Snpe_SNPE_GetInputTensorNames(built.network), 1), nullptr);
  EXPECT_EQ(lib.Snpe_TensorShape_At(inA.shape, 4), 0u);
  EXPECT_EQ(lib.Snpe_SNPEBuilder_Build(nullptr), nullptr);
  EXPECT_EQ(lib.Snpe_SNPEBuilder_Create(nullptr), nullptr);
  EXPECT_NE(lib.Snpe_DlContainer_Delete(nullptr), 0);
  EXPECT_EQ(lib.Snpe_DlContainer_Open("/nonexistent/model.dlc"), nullptr);
  EXPECT_NE(lib.Snpe_ErrorCode_getLastErrorCode(), 0);
  lib.Snpe_ErrorCode_clearLastErrorCode();
  EXPECT_EQ(lib.Snpe_ErrorCode_getLastErrorCode(), 0);

  FreeBuffer(lib, input);
  FreeBuffer(lib, output);
  FreeBuffer(lib, small);
  lib.Snpe_SNPE_Delete(built.network);
  lib.Snpe_SNPE_Delete(gray.network);
}

// Every cut of a small packed container fails its open from memory (a buffer of exactly the cut
// size, so a read past it shows under the sanitizer) with an error code set; so do a few cuts
// by path.
TEST(LVNetSnpeStandInTest, EveryCutOfAPlainContainerFailsItsOpen) {
  SnpeLibrary lib("snpe2");
  ASSERT_TRUE(lib.ready()) << dlerror();
  const std::vector<uint8_t> file = ReadFile(FixturePath("echo_gray8.dlc"));
  ASSERT_GT(file.size(), 100u);
  Snpe_DlContainerHandle whole = lib.Snpe_DlContainer_OpenBuffer(file.data(), file.size());
  ASSERT_NE(whole, nullptr);
  EXPECT_EQ(lib.Snpe_DlContainer_Delete(whole), 0);
  for (size_t cut = 0; cut < file.size(); ++cut) {
    std::unique_ptr<uint8_t[]> bytes(new uint8_t[cut == 0 ? 1 : cut]);
    std::memcpy(bytes.get(), file.data(), cut);
    lib.Snpe_ErrorCode_clearLastErrorCode();
    Snpe_DlContainerHandle container = lib.Snpe_DlContainer_OpenBuffer(bytes.get(), cut);
    ASSERT_EQ(container, nullptr) << "cut at " << cut;
    ASSERT_NE(lib.Snpe_ErrorCode_getLastErrorCode(), 0) << "cut at " << cut;
  }
  const std::string path = testing::TempDir() + "/lv_snpe_standin_cut.dlc";
  for (size_t cut : {size_t{0}, size_t{43}, file.size() / 2, file.size() - 1}) {
    SCOPED_TRACE(cut);
    std::ofstream(path, std::ios::binary)
        .write(reinterpret_cast<const char*>(file.data()), static_cast<std::streamsize>(cut));
    lib.Snpe_ErrorCode_clearLastErrorCode();
    EXPECT_EQ(lib.Snpe_DlContainer_Open(path.c_str()), nullptr);
    EXPECT_NE(lib.Snpe_ErrorCode_getLastErrorCode(), 0);
  }
  unlink(path.c_str());
}

// Containers written here from the echo fixture's members, each wrong in one place: the open
// fails with an error code set, while the unchanged members open.
TEST(LVNetSnpeStandInTest, ContainersWithABadMemberFailTheirOpen) {
  SnpeLibrary lib("snpe2");
  ASSERT_TRUE(lib.ready()) << dlerror();
  const std::vector<uint8_t> file = ReadFile(FixturePath("echo_gray8.dlc"));
  const std::string version = Member(file, "model.version");
  const std::string graph = Member(file, "model.onnx");
  ASSERT_FALSE(graph.empty());
  const std::string output = R"({"dims": [1, 8, 8, 1], "max": 1.0, "min": -1.0, "name": "output"})";
  auto description = [&](const std::string& input) {
    return std::string(R"({"inputs": [)") + input + R"(], "outputs": [)" + output + "]}";
  };
  const std::string goodInput =
      R"({"dims": [1, 8, 8, 1], "max": 1.0, "min": -1.0, "name": "input"})";
  struct ContainerCase {
    const char* what;
    std::vector<std::pair<std::string, std::string>> members;
    bool opens;
  };
  const std::vector<ContainerCase> cases = {
      {"the fixture's members",
       {{"model.version", version}, {"model.onnx", graph}, {"model.json", description(goodInput)}},
       true},
      {"no version member", {{"model.onnx", graph}, {"model.json", description(goodInput)}}, true},
      {"a version member without a version",
       {{"model.version", "converter-version=x.1.0\n"},
        {"model.onnx", graph},
        {"model.json", description(goodInput)}},
       false},
      {"no graph", {{"model.version", version}, {"model.json", description(goodInput)}}, false},
      {"no description", {{"model.version", version}, {"model.onnx", graph}}, false},
      {"a graph that is not ONNX",
       {{"model.onnx", "not a graph"}, {"model.json", description(goodInput)}},
       false},
      {"a cut graph",
       {{"model.onnx", graph.substr(0, graph.size() / 2)}, {"model.json", description(goodInput)}},
       false},
      {"a description that is not JSON",
       {{"model.onnx", graph}, {"model.json", "{\"inputs\": ["}},
       false},
      {"a description that is an array", {{"model.onnx", graph}, {"model.json", "[]"}}, false},
      {"five dims",
       {{"model.onnx", graph},
        {"model.json",
         description(R"({"dims": [1, 1, 8, 8, 1], "max": 1.0, "min": -1.0, "name": "input"})")}},
       false},
      {"no dims",
       {{"model.onnx", graph},
        {"model.json", description(R"({"dims": [], "max": 1.0, "min": -1.0, "name": "input"})")}},
       false},
      {"a zero dim",
       {{"model.onnx", graph},
        {"model.json",
         description(R"({"dims": [1, 0, 8, 1], "max": 1.0, "min": -1.0, "name": "input"})")}},
       false},
      {"a dim that is text",
       {{"model.onnx", graph},
        {"model.json",
         description(R"({"dims": [1, "8", 8, 1], "max": 1.0, "min": -1.0, "name": "input"})")}},
       false},
      {"another element count than the graph's",
       {{"model.onnx", graph},
        {"model.json",
         description(R"({"dims": [1, 8, 8, 3], "max": 1.0, "min": -1.0, "name": "input"})")}},
       false},
      {"a name the graph lacks",
       {{"model.onnx", graph},
        {"model.json",
         description(R"({"dims": [1, 8, 8, 1], "max": 1.0, "min": -1.0, "name": "other"})")}},
       false},
      {"no range",
       {{"model.onnx", graph},
        {"model.json", description(R"({"dims": [1, 8, 8, 1], "name": "input"})")}},
       false},
      {"min above max",
       {{"model.onnx", graph},
        {"model.json",
         description(R"({"dims": [1, 8, 8, 1], "max": -1.0, "min": 1.0, "name": "input"})")}},
       false},
      {"the input twice",
       {{"model.onnx", graph}, {"model.json", description(goodInput + ", " + goodInput)}},
       false},
      {"no inputs", {{"model.onnx", graph}, {"model.json", description("")}}, false},
  };
  ASSERT_FALSE(cases.empty());
  for (const ContainerCase& c : cases) {
    SCOPED_TRACE(c.what);
    const std::vector<uint8_t> zip = StoredZip(c.members);
    lib.Snpe_ErrorCode_clearLastErrorCode();
    Snpe_DlContainerHandle container = lib.Snpe_DlContainer_OpenBuffer(zip.data(), zip.size());
    EXPECT_EQ(container != nullptr, c.opens);
    EXPECT_EQ(lib.Snpe_ErrorCode_getLastErrorCode() != 0, !c.opens);
    if (container != nullptr) {
      Built built = Build(lib, container);
      EXPECT_NE(built.network, nullptr);
      EXPECT_EQ(built.inputs, std::vector<std::string>{"input"});
      if (built.network != nullptr) lib.Snpe_SNPE_Delete(built.network);
    }
  }
}

// Each tensor's encoding comes from its calibrated range, widened to hold 0.0, with 0.0 on the
// code rounded half away from zero.
TEST(LVNetSnpeStandInTest, EncodingsComeFromTheCalibratedRanges) {
  SnpeLibrary lib("snpe2");
  ASSERT_TRUE(lib.ready()) << dlerror();
  const std::string graph = Member(ReadFile(FixturePath("echo_gray8.dlc")), "model.onnx");
  ASSERT_FALSE(graph.empty());
  struct RangeCase {
    const char* range;  // "min": .., "max": .. of the input
    uint64_t offset;
    float step;
  };
  const std::vector<RangeCase> cases = {
      {R"("min": -1.0, "max": 1.0)", 128, 2.0f / 255.0f},
      {R"("min": -0.2, "max": 1.0)", 43, 1.2f / 255.0f},  // 42.5 rounds up
      {R"("min": 0.5, "max": 2.0)", 0, 2.0f / 255.0f},
      {R"("min": -3.0, "max": -1.0)", 255, 3.0f / 255.0f},
      {R"("min": 0.0, "max": 0.0)", 0, 1.0f / 255.0f},
  };
  ASSERT_FALSE(cases.empty());
  for (const RangeCase& c : cases) {
    SCOPED_TRACE(c.range);
    const std::string json = std::string(R"({"inputs": [{"dims": [1, 8, 8, 1], )") + c.range +
                             R"(, "name": "input"}], "outputs": [{"dims": [1, 8, 8, 1], )" +
                             R"("max": 1.0, "min": -1.0, "name": "output"}]})";
    const std::vector<uint8_t> zip = StoredZip({{"model.onnx", graph}, {"model.json", json}});
    Built built = Build(lib, lib.Snpe_DlContainer_OpenBuffer(zip.data(), zip.size()));
    ASSERT_NE(built.network, nullptr);
    const Attributes a = ReadAttributes(lib, built.network, "input");
    EXPECT_EQ(a.offset, c.offset);
    EXPECT_FLOAT_EQ(a.step, c.step);
    lib.Snpe_SNPE_Delete(built.network);
  }
}

// The control entry: an entry fails from a chosen call on, answering the given result without
// touching the error state; calls are counted; an execution waits the delay first and records
// the buffers it was given, inputs then outputs.
TEST(LVNetSnpeStandInTest, ControlSteersAnswersCountsCallsAndRecordsBoundBuffers) {
  SnpeLibrary lib("snpe2");
  ASSERT_TRUE(lib.ready()) << dlerror();
  const LvStandInControl& control = *lib.control;
  ASSERT_EQ(control.size, sizeof(LvStandInControl));

  for (Snpe_Runtime runtime : {SNPE_RUNTIME_CPU, SNPE_RUNTIME_GPU, SNPE_RUNTIME_DSP}) {
    EXPECT_EQ(lib.Snpe_Util_IsRuntimeAvailable(runtime), 1) << runtime;
  }
  EXPECT_EQ(lib.Snpe_Util_IsRuntimeAvailable(7), 0);
  control.failEntry("Snpe_Util_IsRuntimeAvailable", 0, 1);  // one more call answers as usual
  EXPECT_EQ(lib.Snpe_Util_IsRuntimeAvailable(SNPE_RUNTIME_DSP), 1);
  EXPECT_EQ(lib.Snpe_Util_IsRuntimeAvailable(SNPE_RUNTIME_DSP), 0);
  EXPECT_EQ(lib.Snpe_Util_IsRuntimeAvailable(SNPE_RUNTIME_CPU), 0);
  EXPECT_EQ(control.callCount("Snpe_Util_IsRuntimeAvailable"), 7u);

  const std::vector<uint8_t> file = ReadFile(FixturePath("echo_rgb8.dlc"));
  control.failEntry("Snpe_DlContainer_OpenBuffer", 0, 0);
  EXPECT_EQ(lib.Snpe_DlContainer_OpenBuffer(file.data(), file.size()), nullptr);
  EXPECT_EQ(lib.Snpe_ErrorCode_getLastErrorCode(), 0);  // a null container with no error
  control.failEntry("Snpe_ErrorCode_getLastErrorCode", 1234, 0);
  EXPECT_EQ(lib.Snpe_ErrorCode_getLastErrorCode(), 1234);
  control.reset();
  EXPECT_EQ(lib.Snpe_ErrorCode_getLastErrorCode(), 0);
  EXPECT_EQ(control.callCount("Snpe_DlContainer_OpenBuffer"), 0u);

  Built built = Build(lib, lib.Snpe_DlContainer_OpenBuffer(file.data(), file.size()));
  ASSERT_NE(built.network, nullptr);
  EXPECT_EQ(control.callCount("Snpe_SNPEBuilder_Build"), 1u);
  const Attributes inA = ReadAttributes(lib, built.network, built.inputs.at(0));
  const Attributes outA = ReadAttributes(lib, built.network, built.outputs.at(0));
  Buffer input, output;
  MakeBuffer(lib, inA, input);
  MakeBuffer(lib, outA, output);
  std::fill(input.bytes.begin(), input.bytes.end(), 200);
  Snpe_UserBufferMapHandle inputs = lib.Snpe_UserBufferMap_Create();
  Snpe_UserBufferMapHandle outputs = lib.Snpe_UserBufferMap_Create();
  lib.Snpe_UserBufferMap_Add(inputs, built.inputs[0].c_str(), input.buffer);
  lib.Snpe_UserBufferMap_Add(outputs, built.outputs[0].c_str(), output.buffer);

  control.setExecutionDelayMs(60);
  const auto start = std::chrono::steady_clock::now();
  ASSERT_EQ(lib.Snpe_SNPE_ExecuteUserBuffers(built.network, inputs, outputs), 0);
  EXPECT_GE(std::chrono::steady_clock::now() - start, std::chrono::milliseconds(60));
  control.setExecutionDelayMs(0);
  EXPECT_EQ(output.bytes, input.bytes);
  ASSERT_EQ(control.boundCount(), 2u);
  LvStandInBoundBuffer bound{};
  ASSERT_EQ(control.bound(0, &bound), 0);
  EXPECT_EQ(std::string(bound.name), built.inputs[0]);
  EXPECT_EQ(bound.data, input.bytes.data());
  EXPECT_EQ(bound.size, input.bytes.size());
  EXPECT_EQ(bound.isOutput, 0);
  ASSERT_EQ(control.bound(1, &bound), 0);
  EXPECT_EQ(std::string(bound.name), built.outputs[0]);
  EXPECT_EQ(bound.data, output.bytes.data());
  EXPECT_EQ(bound.isOutput, 1);
  EXPECT_EQ(control.bound(2, &bound), -1);

  // A failing execution answers its result and writes nothing.
  control.failEntry("Snpe_SNPE_ExecuteUserBuffers", 9, 0);
  std::fill(input.bytes.begin(), input.bytes.end(), 10);
  EXPECT_EQ(lib.Snpe_SNPE_ExecuteUserBuffers(built.network, inputs, outputs), 9);
  EXPECT_EQ(output.bytes, std::vector<uint8_t>(output.bytes.size(), 200));
  EXPECT_EQ(control.callCount("Snpe_SNPE_ExecuteUserBuffers"), 2u);
  // A handle-returning entry answers null, whatever result it was given.
  control.failEntry("Snpe_UserBufferMap_Create", 1, 0);
  EXPECT_EQ(lib.Snpe_UserBufferMap_Create(), nullptr);

  control.reset();
  lib.Snpe_UserBufferMap_Delete(inputs);
  lib.Snpe_UserBufferMap_Delete(outputs);
  FreeBuffer(lib, input);
  FreeBuffer(lib, output);
  lib.Snpe_SNPE_Delete(built.network);
}

}  // namespace
