#pragma once
// Scripted engines, model bytes and frames for the tests of the accelerator detectors: an
// engine that answers from a script the test fills and records what it was given, short
// headers that the model probe reads as one kind, a registry entry on a file or in a buffer,
// and a frame whose bytes tell where a warp sampled it.

#include <cstdint>
#include <cstdio>
#include <cstring>
#include <initializer_list>
#include <map>
#include <mutex>
#include <string>
#include <utility>
#include <vector>

#include <gtest/gtest.h>

#include "core/LvaiImage.h"
#include "face/net/ModelRegistry.h"
#include "lvnet/core/Engine.h"
#include "lvnet/core/Mat.h"

namespace accel_test {

// A float output [d0, d1, d2, d3] of a scripted engine.
struct FloatOutput {
  std::vector<int> dims;
  std::vector<float> values;
};

// A byte output of n x rows x cols pixels, `stride` bytes apart, with the quantisation the
// engine reports.
struct ByteOutput {
  int n = 1, rows = 1, cols = 1, channels = 1, stride = 1;
  std::vector<uint8_t> bytes;
  float offset = 0.0f;
  float scale = 1.0f;
};

// What a scripted engine answers and what it saw; shared by every engine a test makes.
struct Script {
  int load = 0;
  int init = 0;
  int infer = 0;
  int wait = 0;
  int32_t batch = 1;
  int32_t height = 64;
  int32_t width = 64;
  std::map<std::string, FloatOutput> tensors;
  std::map<std::string, ByteOutput> mats;

  std::mutex mutex;  // engines of one script may run on several threads
  int runs = 0;
  int asyncRuns = 0;
  int waits = 0;
  bool asyncWaitFlag = true;
  std::vector<std::pair<int, int>> performance;
  std::vector<float> mean, scale;
  int inputFormat = -1;
  int inputBatch = 0;
  std::vector<uint8_t> pixels;  // the input buffer's bytes at the last run
  int32_t stride = 0;           // and the step of its rows
  int fileLoads = 0;
  int bufferLoads = 0;
  std::size_t loadedSize = 0;
};

class ScriptedEngine : public LVNet::Engine {
 public:
  ScriptedEngine(const LVNet::EngineConfig& config, Script& script)
      : Engine(config), m_script(script) {}
  int LoadFromFile(const char*) override {
    std::lock_guard<std::mutex> lock(m_script.mutex);
    ++m_script.fileLoads;
    return m_script.load;
  }
  int LoadFromBuffer(const void*, size_t size) override {
    std::lock_guard<std::mutex> lock(m_script.mutex);
    ++m_script.bufferLoads;
    m_script.loadedSize = size;
    return m_script.load;
  }
  int Init() override { return m_script.init; }
  int32_t GetInputBatch() override { return m_script.batch; }
  int32_t GetInputChannels() override { return 3; }
  int32_t GetInputHeight() override { return m_script.height; }
  int32_t GetInputWidth() override { return m_script.width; }
  int InferMat(const LVNet::Mat& input, const float* mean, const float* scale) override {
    std::lock_guard<std::mutex> lock(m_script.mutex);
    ++m_script.runs;
    Record(input, mean, scale);
    return m_script.infer;
  }
  int InferMatAsync(const LVNet::Mat& input, const float* mean, const float* scale,
                    bool wait) override {
    std::lock_guard<std::mutex> lock(m_script.mutex);
    ++m_script.asyncRuns;
    m_script.asyncWaitFlag = wait;
    Record(input, mean, scale);
    return m_script.infer;
  }
  int SetPerformance(int kind, int level) override {
    std::lock_guard<std::mutex> lock(m_script.mutex);
    m_script.performance.emplace_back(kind, level);
    return 0;
  }
  int Wait() override {
    std::lock_guard<std::mutex> lock(m_script.mutex);
    ++m_script.waits;
    return m_script.wait;
  }
  LVNet::Tensor GetOutputTensor(const char* name) override {
    auto found = m_script.tensors.find(name);
    if (found == m_script.tensors.end()) return LVNet::Tensor();
    const std::vector<int>& d = found->second.dims;
    return LVNet::Tensor(d[0], d[1], d[2], d[3], found->second.values.data());
  }
  LVNet::Mat GetOutputMat(const char* name, float* offset, float* scale) override {
    auto found = m_script.mats.find(name);
    if (found == m_script.mats.end()) return LVNet::Mat();
    ByteOutput& b = found->second;
    *offset = b.offset;
    *scale = b.scale;
    return LVNet::Mat(b.n, b.rows, b.cols, b.channels, b.stride, LVNet::ELEM_8U, b.bytes.data());
  }

 private:
  void Record(const LVNet::Mat& input, const float* mean, const float* scale) {
    m_script.mean.assign(mean, mean + 3);
    m_script.scale.assign(scale, scale + 3);
    m_script.inputFormat = input.format();
    m_script.inputBatch = input.batch();
    const uint8_t* p = input.data();
    m_script.pixels.assign(p, p + input.byteSize());
    m_script.stride = input.cols().step;
  }
  Script& m_script;
};

// A detector whose engines follow the script (engine k script k of `perEngine` when given);
// none at all without a script.
template <typename Base>
class Scripted : public Base {
 public:
  explicit Scripted(Script* script, std::vector<Script>* perEngine = nullptr)
      : m_pScript(script), m_pPerEngine(perEngine) {}
  std::vector<LVNet::EngineConfig> made;

 protected:
  LVNet::Engine* NewEngine(const LVNet::EngineConfig& config) override {
    made.push_back(config);
    if (m_pPerEngine != nullptr && made.size() <= m_pPerEngine->size())
      return new ScriptedEngine(config, (*m_pPerEngine)[made.size() - 1]);
    return m_pScript != nullptr ? new ScriptedEngine(config, *m_pScript) : nullptr;
  }

 private:
  Script* m_pScript;
  std::vector<Script>* m_pPerEngine;
};

// 64 bytes that the model probe reads as one kind, led by `lead`; with `put12` the 32-bit
// `at12` at byte 12.
inline std::string Header(std::initializer_list<uint8_t> lead, uint32_t at12 = 0,
                          bool put12 = false) {
  std::string bytes(64, '\x11');
  std::size_t k = 0;
  for (const uint8_t b : lead) bytes[k++] = static_cast<char>(b);
  if (put12) std::memcpy(&bytes[12], &at12, 4);
  return bytes;
}

inline const std::string& Tflite() {
  static const std::string bytes = Header({0x1C, 0, 0, 0, 'T', 'F', 'L', '3'});
  return bytes;
}
inline const std::string& NeuronRaw() {
  static const std::string bytes = Header({0x1A, 0xFD, 0x4A, 0x31});
  return bytes;
}
// A Neuron model in the wrapper's own container of `version`.
inline std::string NeuronContainer(uint32_t version) {
  return Header({0xFF, 0xFA, 0xFF, 0xFB, 0xFF, 0xFC, 0xFF, 0xFD}, version, true);
}
inline const std::string& NeuronContainer() {
  static const std::string bytes = NeuronContainer(10100);
  return bytes;
}
inline const std::string& Qnn() {
  static const std::string bytes = Header({0x10, 0, 0, 0, 0x0C, 0x14, 0x04, 0});
  return bytes;
}

// Adds `model` as entry `id`: written to the file `path` and added by its path, or added
// from a copy of the buffer.
inline testing::AssertionResult AddModel(LVAI::ModelRegistry& registry, int32_t id,
                                         const std::string& model, bool onFile,
                                         const std::string& path) {
  if (!onFile) {
    if (registry.appendFromBuffer(id, model.data(), model.size(), true) != 0)
      return testing::AssertionFailure() << "the buffer of model " << id << " was not added";
    return testing::AssertionSuccess();
  }
  std::FILE* f = std::fopen(path.c_str(), "wb");
  if (f == nullptr) return testing::AssertionFailure() << "cannot write " << path;
  const std::size_t written = std::fwrite(model.data(), 1, model.size(), f);
  std::fclose(f);
  if (written != model.size()) return testing::AssertionFailure() << "short write to " << path;
  if (registry.appendFilePath(id, path.c_str(), path.size()) != 0)
    return testing::AssertionFailure() << "the file of model " << id << " was not added";
  return testing::AssertionSuccess();
}

// A registry with `model` as entry `id`, from a buffer.
inline LVAI::ModelRegistry Registry(int32_t id, const std::string& model) {
  LVAI::ModelRegistry registry;
  EXPECT_EQ(registry.appendFromBuffer(id, model.data(), model.size(), true), 0);
  return registry;
}

// A BGR frame whose blue byte is x and green byte y, red 77: any warp of it can be checked
// against the mapped pixel position.
inline LVAI::Image Ramp(int width, int height) {
  LVAI::Image image(width, height, LVAI::BGR, 1);
  for (int y = 0; y < height; ++y)
    for (int x = 0; x < width; ++x) {
      uint8_t* p = image.plane0 + static_cast<int64_t>(y) * image.stride0 + 3 * x;
      p[0] = static_cast<uint8_t>(x);
      p[1] = static_cast<uint8_t>(y);
      p[2] = 77;
    }
  return image;
}

}  // namespace accel_test
