#pragma once
// Scripted engines, model headers, frames and faces for the tests of the accelerator mouth
// and eye refiners: each engine answers from a script that the test fills and records what
// it was given.

#include <cmath>
#include <cstdint>
#include <map>
#include <mutex>
#include <string>
#include <utility>
#include <vector>

#include <gtest/gtest.h>

#include "core/FaceFeaturesInternal.h"
#include "face/detectors/AccelModelTestSupport.h"
#include "face/geometry/LandmarkConversion.h"
#include "face/net/ModelRegistry.h"
#include "face/options/OptionsInternal.h"
#include "lvnet/core/Engine.h"
#include "lvnet/core/Mat.h"

namespace npu_test {

using accel_test::FloatOutput;

// What a scripted engine answers and what it saw.
struct Script {
  int load = 0;
  int init = 0;
  int infer = 0;
  int wait = 0;
  int32_t batch = 1;
  int32_t height = 64;
  int32_t width = 64;
  std::map<std::string, FloatOutput> tensors;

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
  int fileLoads = 0;
  int bufferLoads = 0;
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
  int LoadFromBuffer(const void*, size_t) override {
    std::lock_guard<std::mutex> lock(m_script.mutex);
    ++m_script.bufferLoads;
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

 private:
  void Record(const LVNet::Mat& input, const float* mean, const float* scale) {
    m_script.mean.assign(mean, mean + 3);
    m_script.scale.assign(scale, scale + 3);
    m_script.inputFormat = input.format();
    m_script.inputBatch = input.batch();
    const uint8_t* p = input.data();
    m_script.pixels.assign(p, p + input.byteSize());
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

using accel_test::Header;
using accel_test::NeuronContainer;
using accel_test::NeuronRaw;
using accel_test::Qnn;
using accel_test::Registry;
using accel_test::Tflite;

inline LVAI::OptionsInternal Options(int32_t slots = 1) {
  LVAI::OptionsInternal options;
  options.acceleratorWorkerCount = slots;
  return options;
}

using accel_test::Ramp;

// Crop -> frame: scale k, turned by `degrees`, the crop's centre (side / 2) on (cx, cy).
struct CropToFrame {
  float k = 1.5f;
  float degrees = 10.0f;
  float cx = 100.0f;
  float cy = 120.0f;
  int32_t side = 64;

  float c() const { return std::cos(degrees * 3.14159265358979f / 180.0f); }
  float s() const { return std::sin(degrees * 3.14159265358979f / 180.0f); }
  void Map(float u, float v, float& x, float& y) const {
    const float du = u - side * 0.5f, dv = v - side * 0.5f;
    x = k * (c() * du - s() * dv) + cx;
    y = k * (s() * du + c() * dv) + cy;
  }
  LVAI::PointMatrix Map(const LVAI::PointMatrix& crop) const {
    LVAI::PointMatrix out(crop.rows(), 2);
    for (Eigen::Index i = 0; i < crop.rows(); ++i) Map(crop(i, 0), crop(i, 1), out(i, 0), out(i, 1));
    return out;
  }
  // A crop offset (du, dv) in crop pixels as a frame offset.
  void MapOffset(float du, float dv, float& x, float& y) const {
    x = k * (c() * du - s() * dv);
    y = k * (s() * du + c() * dv);
  }
};

// The 130-point row that holds 142-scheme row r (-1 for a synthesised row).
inline int32_t Row130(int32_t r) {
  return LVAI::GetLandmarkConversions().m_convFace.m_vecSourceIndex[static_cast<std::size_t>(r)];
}

// Row r of the 142 scheme in the face's landmarks: its 130-point row in a 130-point face.
inline int32_t RowIn(const LVAI::FaceInternal& face, int32_t r) {
  return face.landmarks.rows() == 130 ? Row130(r) : r;
}

// One face through prepare, feed, wait and finish on `slot`.
template <typename Detector>
void RunSteps(Detector& d, const LVAI::Image& frame, LVAI::FaceInternal& face,
              const LVAI::OptionsInternal& options, int32_t slot = 0) {
  d.prepareFace(frame, face, options, slot);
  d.detectFaceOnWorker(frame, face, options, slot);
  d.waitWorker(slot);
  d.finishFace(frame, face, options, slot);
}

// A face of `rows` landmarks (130, 142, 194 or any other count) spread over a 256 frame:
// distinct, finite points, row q at (20 + q % 20 * 11, 10 + q / 20 * 17) + 0.25.
inline LVAI::FaceInternal FaceOfRows(int32_t rows) {
  LVAI::FaceInternal face;
  face.landmarks.resize(rows, 2);
  for (int32_t q = 0; q < rows; ++q) {
    face.landmarks(q, 0) = 20.25f + static_cast<float>(q % 20) * 11.0f;
    face.landmarks(q, 1) = 10.25f + static_cast<float>(q / 20) * 17.0f;
  }
  return face;
}

// Puts 142-scheme row `rows[k]` of the face (at its layout's row) on points(k).
inline void PlaceRows(LVAI::FaceInternal& face, const int32_t* rows, std::size_t count,
                      const LVAI::PointMatrix& points) {
  const bool layout130 = face.landmarks.rows() == 130;
  for (std::size_t k = 0; k < count; ++k) {
    const int32_t r = layout130 ? Row130(rows[k]) : rows[k];
    ASSERT_GE(r, 0);
    face.landmarks(r, 0) = points(static_cast<Eigen::Index>(k), 0);
    face.landmarks(r, 1) = points(static_cast<Eigen::Index>(k), 1);
  }
}

// The rows of `after` that differ from `before` (a value that stays not a number does not).
inline std::vector<int32_t> ChangedRows(const LVAI::PointMatrix& before,
                                        const LVAI::PointMatrix& after) {
  const auto same = [](float a, float b) { return a == b || (std::isnan(a) && std::isnan(b)); };
  std::vector<int32_t> rows;
  if (before.rows() != after.rows() || before.cols() != after.cols()) return {-1};
  for (Eigen::Index r = 0; r < before.rows(); ++r)
    for (Eigen::Index c = 0; c < before.cols(); ++c)
      if (!same(before(r, c), after(r, c))) {
        rows.push_back(static_cast<int32_t>(r));
        break;
      }
  return rows;
}

}  // namespace npu_test
