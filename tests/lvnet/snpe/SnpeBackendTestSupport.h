#pragma once
// Helpers of the SNPE engine's tests. The SNPE runtime table loads once per process and the
// version warnings are once per process, so a case runs in a fresh copy of the test binary
// (EXPECT_EXIT in the "threadsafe" style) whose working folder holds one variant of the
// stand-in "libSNPE.so", found by the table as "./libSNPE.so". The helpers also reach the
// stand-in's control entry, read the packer's fixtures, and write small SNPE containers (a
// stored zip of model.version, model.onnx and model.json, plain or scrambled) byte by byte.

#include <dlfcn.h>
#include <gtest/gtest.h>
#include <lv_platform/StandInRuntime.h>
#include <stdlib.h>
#include <unistd.h>

#include <cstdint>
#include <cstdio>
#include <fstream>
#include <iterator>
#include <sstream>
#include <string>
#include <vector>

#include "lvnet/backends/common/ContainerKeys.h"
#include "lvnet/backends/common/Scramble.h"
#include "lvnet/backends/snpe/SnpeRuntime.h"
#include "lvnet/core/Engine.h"
#include "lvnet/neuropilot/TFLiteTestSupport.h"
#include "support/LogCapture.h"

#ifndef LV_VENDOR_FIXTURE_DIR
#define LV_VENDOR_FIXTURE_DIR LV_TESTLIB_DIR "/../vendor_fixtures"
#endif

namespace SnpeTest {

// Stand-in variants, each "libSNPE.so" in its own folder under the test-library folder.
constexpr const char* kMajor2 = "2";
constexpr const char* kMajor1 = "1";
constexpr const char* kNoQuery = "noquery";
constexpr const char* kPartial = "2partial";  // major 2 lacking some later names

inline std::string VariantDir(const char* variant) {
  return std::string(LV_TESTLIB_DIR) + "/snpe" + variant;
}

// The child runs only this test, in a fresh copy of the binary rather than a fork of a
// process that may have threads; call from SetUp of every fixture that runs children.
inline void UseFreshProcesses() { GTEST_FLAG_SET(death_test_style, "threadsafe"); }

// A child's failures are not reported by the child's runner: they go to standard error,
// which the parent shows with the case.
inline void PrintFailures() {
  const ::testing::TestInfo* info = ::testing::UnitTest::GetInstance()->current_test_info();
  if (info == nullptr) return;
  const ::testing::TestResult* result = info->result();
  for (int i = 0; i < result->total_part_count(); ++i) {
    const ::testing::TestPartResult& part = result->GetTestPartResult(i);
    if (part.failed()) {
      std::fprintf(stderr, "%s:%d: %s\n", part.file_name() != nullptr ? part.file_name() : "?",
                   part.line_number(), part.message());
    }
  }
}

// Runs body in a fresh process whose working folder holds the variant (null: a folder with
// no "libSNPE.so", so no table loads); the case passes when body raised no failure. The
// child's failures show in the parent's report of the case.
template <typename Body>
void InFreshProcess(const char* variant, Body body) {
  EXPECT_EXIT(
      {
        std::string folder;
        if (variant != nullptr) {
          folder = VariantDir(variant);
          if (access((folder + "/libSNPE.so").c_str(), R_OK) != 0) {
            std::fprintf(stderr, "no stand-in at %s\n", folder.c_str());
            _exit(3);
          }
        } else {
          char empty[] = "/tmp/lv_snpe_none_XXXXXX";
          if (mkdtemp(empty) == nullptr) _exit(4);
          folder = empty;
        }
        if (chdir(folder.c_str()) != 0) _exit(5);
        body();
        if (variant == nullptr) rmdir(folder.c_str());
        PrintFailures();
        _exit(::testing::Test::HasFailure() ? 1 : 0);
      },
      ::testing::ExitedWithCode(0), "");
}

// The control table of the stand-in the runtime table opened (null when none is open).
inline const LvStandInControl* Control() {
  LVNet::SnpeRuntime::instance();
  void* library = dlopen("./libSNPE.so", RTLD_NOW | RTLD_NOLOAD);
  if (library == nullptr) return nullptr;
  const auto entry =
      reinterpret_cast<LvStandInControlEntry>(dlsym(library, LV_STANDIN_CONTROL_ENTRY));
  dlclose(library);  // the table keeps its own reference
  return entry != nullptr ? entry() : nullptr;
}

inline uint64_t CallCount(const char* entry) {
  const LvStandInControl* control = Control();
  return control != nullptr ? control->callCount(entry) : 0;
}

// Calls of every SNPE entry point the engine may call, summed.
inline uint64_t TotalCalls() {
  const LvStandInControl* control = Control();
  if (control == nullptr) return 0;
  uint64_t total = 0;
#define LV_SNPE_TEST_COUNT(name) total += control->callCount(#name);
  LV_SNPE_DECLARED_ENTRIES(LV_SNPE_TEST_COUNT)
#undef LV_SNPE_TEST_COUNT
  return total;
}

inline LVNet::EngineConfig SnpeConfig(int32_t device = 0, int32_t mode = 0) {
  LVNet::EngineConfig config;
  config.backendType = 2;
  config.device = device;
  config.performanceMode = mode;
  return config;
}

inline std::vector<uint8_t> ReadBytes(const std::string& path) {
  std::ifstream file(path, std::ios::binary);
  return std::vector<uint8_t>(std::istreambuf_iterator<char>(file),
                              std::istreambuf_iterator<char>());
}

inline bool WriteBytes(const std::string& path, const std::vector<uint8_t>& bytes) {
  std::ofstream file(path, std::ios::binary | std::ios::trunc);
  file.write(reinterpret_cast<const char*>(bytes.data()),
             static_cast<std::streamsize>(bytes.size()));
  return static_cast<bool>(file);
}

// A fixture written by the model packer at build time.
inline std::string Fixture(const std::string& name) {
  return std::string(LV_VENDOR_FIXTURE_DIR) + "/" + name;
}

// Entries of the capture (lvtest::LogCapture, which also opens the log threshold) whose text
// is exactly `text`.
inline size_t CountLines(const std::vector<lvtest::LogEntry>& lines, const std::string& text) {
  size_t count = 0;
  for (const lvtest::LogEntry& line : lines) count += line.text == text ? 1 : 0;
  return count;
}

// ---- containers ---------------------------------------------------------------------------

struct TensorPlan {
  std::string name;
  std::vector<int64_t> dims;  // channels last
  float min = 0.0f;
  float max = 1.0f;
};

struct ContainerPlan {
  std::vector<TensorPlan> inputs;
  std::vector<TensorPlan> outputs;  // output i is Identity of input i, same dims
  // The converter version text after "converter-version="; empty leaves the version member
  // out, so the container carries no marker.
  std::string converter = "2.7.0";
  size_t jsonPadding = 0;  // spaces after model.json's text, to set the container's length
};

inline uint32_t Crc32(const std::vector<uint8_t>& data) {
  uint32_t crc = 0xFFFFFFFFu;
  for (uint8_t byte : data) {
    crc ^= byte;
    for (int bit = 0; bit < 8; ++bit) crc = (crc >> 1) ^ (0xEDB88320u & (0u - (crc & 1u)));
  }
  return ~crc;
}

inline void PutU16(std::vector<uint8_t>& out, uint32_t v) {
  out.push_back(static_cast<uint8_t>(v));
  out.push_back(static_cast<uint8_t>(v >> 8));
}
inline void PutU32(std::vector<uint8_t>& out, uint32_t v) {
  PutU16(out, v & 0xFFFFu);
  PutU16(out, v >> 16);
}
inline void PutU64(std::vector<uint8_t>& out, uint64_t v) {
  PutU32(out, static_cast<uint32_t>(v));
  PutU32(out, static_cast<uint32_t>(v >> 32));
}

// A stored zip of the members in order, with no archive comment (the end record reaches the
// last byte).
inline std::vector<uint8_t> StoredZip(
    const std::vector<std::pair<std::string, std::vector<uint8_t>>>& members) {
  std::vector<uint8_t> out, central;
  for (const auto& member : members) {
    const uint32_t crc = Crc32(member.second);
    const uint32_t size = static_cast<uint32_t>(member.second.size());
    const uint32_t offset = static_cast<uint32_t>(out.size());
    PutU32(out, 0x04034b50u);
    PutU16(out, 20);
    PutU16(out, 0);
    PutU16(out, 0);
    PutU32(out, 0);  // time and date
    PutU32(out, crc);
    PutU32(out, size);
    PutU32(out, size);
    PutU16(out, static_cast<uint32_t>(member.first.size()));
    PutU16(out, 0);
    out.insert(out.end(), member.first.begin(), member.first.end());
    out.insert(out.end(), member.second.begin(), member.second.end());
    PutU32(central, 0x02014b50u);
    PutU16(central, 20);
    PutU16(central, 20);
    PutU16(central, 0);
    PutU16(central, 0);
    PutU32(central, 0);
    PutU32(central, crc);
    PutU32(central, size);
    PutU32(central, size);
    PutU16(central, static_cast<uint32_t>(member.first.size()));
    PutU32(central, 0);  // extra and comment lengths
    PutU32(central, 0);  // disk and internal attributes
    PutU32(central, 0);  // external attributes
    PutU32(central, offset);
    central.insert(central.end(), member.first.begin(), member.first.end());
  }
  const uint32_t centralOffset = static_cast<uint32_t>(out.size());
  out.insert(out.end(), central.begin(), central.end());
  PutU32(out, 0x06054b50u);
  PutU32(out, 0);  // disks
  PutU16(out, static_cast<uint32_t>(members.size()));
  PutU16(out, static_cast<uint32_t>(members.size()));
  PutU32(out, static_cast<uint32_t>(central.size()));
  PutU32(out, centralOffset);
  PutU16(out, 0);
  return out;
}

inline std::string JsonFloat(float value) {
  std::ostringstream text;
  text.precision(9);
  text << value;
  std::string s = text.str();
  if (s.find_first_of(".e") == std::string::npos) s += ".0";
  return s;
}

inline std::string JsonTensors(const std::vector<TensorPlan>& tensors) {
  std::string text = "[";
  for (size_t i = 0; i < tensors.size(); ++i) {
    const TensorPlan& t = tensors[i];
    if (i != 0) text += ", ";
    text += "{\"dims\": [";
    for (size_t d = 0; d < t.dims.size(); ++d) {
      if (d != 0) text += ", ";
      text += std::to_string(t.dims[d]);
    }
    text += "], \"max\": " + JsonFloat(t.max) + ", \"min\": " + JsonFloat(t.min) +
            ", \"name\": \"" + t.name + "\"}";
  }
  return text + "]";
}

inline std::vector<uint8_t> Bytes(const std::string& text) {
  return std::vector<uint8_t>(text.begin(), text.end());
}

// The plain container: the ONNX graph passes input i to output i unchanged.
inline std::vector<uint8_t> PlainContainer(const ContainerPlan& plan) {
  std::vector<LVNetTest::Proto> inputs, outputs;
  std::vector<LVNetTest::GraphNode> nodes;
  for (size_t i = 0; i < plan.inputs.size() && i < plan.outputs.size(); ++i) {
    inputs.push_back(LVNetTest::ValueInfo(plan.inputs[i].name, plan.inputs[i].dims));
    outputs.push_back(LVNetTest::ValueInfo(plan.outputs[i].name, plan.outputs[i].dims));
    nodes.push_back({"Identity", {plan.inputs[i].name}, {plan.outputs[i].name}, {}});
  }
  const std::string onnx = LVNetTest::OnnxModel(inputs, outputs, nodes);
  const std::string json = "{\"inputs\": " + JsonTensors(plan.inputs) +
                           ", \"outputs\": " + JsonTensors(plan.outputs) + "}\n" +
                           std::string(plan.jsonPadding, ' ');
  std::vector<std::pair<std::string, std::vector<uint8_t>>> members;
  if (!plan.converter.empty()) {
    members.push_back({"model.version", Bytes("converter-version=" + plan.converter + "\n")});
  }
  members.push_back({"model.onnx", Bytes(onnx)});
  members.push_back({"model.json", Bytes(json)});
  return StoredZip(members);
}

// The 32-byte header and the model scrambled with the SNPE key; modelSize overrides the
// stated size when it is not the default.
inline std::vector<uint8_t> ScrambledContainer(const std::vector<uint8_t>& plain,
                                               uint64_t modelSize = UINT64_MAX) {
  std::vector<uint8_t> out = {0xFF, 0xFA, 0xFF, 0xFB, 0xFF, 0xFC, 0xFF, 0xFD};
  PutU32(out, 0);
  PutU32(out, 10301);
  PutU64(out, modelSize == UINT64_MAX ? plain.size() : modelSize);
  PutU64(out, 0);
  std::vector<uint8_t> model = plain;
  LVNet::scrambleWords(model.data(), model.size(), LVNet::kSnpeContainerKey);
  out.insert(out.end(), model.begin(), model.end());
  return out;
}

// One RGB input of h x w and its echo.
inline ContainerPlan EchoPlan(int64_t h = 8, int64_t w = 8, int64_t c = 3) {
  ContainerPlan plan;
  plan.inputs = {{"image", {1, h, w, c}, 0.0f, 1.0f}};
  plan.outputs = {{"echo", {1, h, w, c}, 0.0f, 1.0f}};
  return plan;
}

// A folder of its own for files a case writes; removed with its files.
class TempFolder {
 public:
  TempFolder() {
    char folder[] = "/tmp/lv_snpe_backend_XXXXXX";
    if (mkdtemp(folder) != nullptr) m_path = folder;
  }
  ~TempFolder() {
    for (const std::string& file : m_files) unlink(file.c_str());
    if (!m_path.empty()) rmdir(m_path.c_str());
  }
  std::string Write(const std::string& name, const std::vector<uint8_t>& bytes) {
    const std::string path = m_path + "/" + name;
    if (!WriteBytes(path, bytes)) ADD_FAILURE() << "cannot write " << path;
    m_files.push_back(path);
    return path;
  }
  const std::string& path() const { return m_path; }

 private:
  std::string m_path;
  std::vector<std::string> m_files;
};

}  // namespace SnpeTest
