#pragma once
// What the capture fusion tests share: a face detector and a skin network that record what
// they are asked, installed through their factories, configuration files of the renderer in
// a temporary copy of the shipped resources, and small NV21 frames.

#include <gtest/gtest.h>
#include <stdlib.h>

#include <atomic>
#include <cstring>
#include <filesystem>
#include <fstream>
#include <functional>
#include <memory>
#include <mutex>
#include <string>
#include <thread>
#include <vector>

#include "config/DebugConfig.h"
#include "render/capture/CaptureModelSession.h"
#include "face/impl/FaceDetectorImpl.h"
#include "support/GLTestEnvironment.h"
#include "support/LogCapture.h"
#include "support/NeutralResources.h"

namespace Lucernova {
namespace fusiontest {

// What the fake detector saw, kept beyond the detector's life.
struct DetectorRecord {
  bool initializeResult = true;
  // Faces each detection reports (boxes at 10 * index).
  size_t facesFound = 0;
  // Runs inside detect, before the record is overwritten.
  std::function<void(const Image&)> onDetect;
  bool throwInDetect = false;

  std::vector<std::string> steps;  // "initialize", "widen <type> <extra>", "detect"
  std::vector<FaceScheduleConfig> schedulesAtInitialize;
  std::vector<std::thread::id> initializeThreads;
  int scheduleCalls = 0;
  Image lastImage;  // a copy of the last detected frame
};

class FakeDetector : public FaceDetectorImpl {
 public:
  explicit FakeDetector(std::shared_ptr<DetectorRecord> record) : m_record(std::move(record)) {}
  FaceScheduleConfig& getScheduleConfig() override {
    ++m_record->scheduleCalls;
    return FaceDetectorImpl::getScheduleConfig();
  }
  bool initialize() override {
    m_record->steps.push_back("initialize");
    m_record->schedulesAtInitialize.push_back(m_scheduleConfig);
    m_record->initializeThreads.push_back(std::this_thread::get_id());
    return m_record->initializeResult;
  }
  int detect(const Image& image, FaceFeatures& faces) override {
    m_record->steps.push_back("detect");
    m_record->lastImage = image.empty() ? Image() : image.clone();
    if (m_record->onDetect) m_record->onDetect(image);
    if (m_record->throwInDetect) throw std::runtime_error("detector broke");
    faces.setFaceCount(m_record->facesFound);
    for (size_t i = 0; i < m_record->facesFound; ++i) {
      Rect_<float> box(10.0f * i, 10.0f * i, 4.0f, 4.0f);
      faces.setFaceBox(i, box);
    }
    return 0;
  }
  void widenFaceBox(int type, float extra) override {
    m_record->steps.push_back("widen " + std::to_string(type) + " " + std::to_string(extra));
    FaceDetectorImpl::widenFaceBox(type, extra);
  }

 private:
  std::shared_ptr<DetectorRecord> m_record;
};

// A network of an 8 x 8 input whose mask is one value; records its resizes and runs.
class FakeSkinNetwork : public CaptureModelSessionHandle {
 public:
  std::vector<int> getInputShape() const override {
    std::lock_guard<std::mutex> lock(m_mutex);
    return m_shape;
  }
  void resizeInput(const std::vector<int>& shape) override {
    std::lock_guard<std::mutex> lock(m_mutex);
    resizes.push_back(shape);
  }
  Image run(const Image& input, Image* output) override {
    (void)input;
    ++runs;
    if (output != nullptr) {
      for (int y = 0; y < output->height; ++y) {
        std::memset(output->plane0 + y * output->stride0, 200, output->width);
      }
    }
    return output != nullptr ? *output : Image();
  }
  std::atomic<int> runs{0};
  std::vector<std::vector<int>> resizes;

 private:
  mutable std::mutex m_mutex;
  std::vector<int> m_shape{1, 1, 8, 8};
};

inline LVCore::DebugConfig& Debug() { return LVCore::DebugConfig::GetInstance(); }

// An NV21 frame of 2 x 2 blocks, each of one colour.
inline Image BlockNV21(int width, int height) {
  Image image(width, height, Image::kImageFormat_NV21, 1);
  for (int y = 0; y < height; ++y) {
    for (int x = 0; x < width; ++x) {
      image.plane0[y * image.stride0 + x] = 70 + ((x / 2) * 11 + (y / 2) * 7) % 110;
    }
  }
  for (int y = 0; y < height / 2; ++y) {
    for (int x = 0; x < width; ++x) image.plane1[y * image.stride1 + x] = 116 + (x + y) % 24;
  }
  return image;
}

inline Image FilledNV21(int width, int height, unsigned char value) {
  Image image(width, height, Image::kImageFormat_NV21, 1);
  std::memset(image.plane0, value, static_cast<size_t>(image.stride0) * height);
  std::memset(image.plane1, value, static_cast<size_t>(image.stride1) * height / 2);
  return image;
}

inline bool SameNV21(const Image& a, const Image& b) {
  if (a.width != b.width || a.height != b.height || a.format != b.format) return false;
  for (int y = 0; y < a.height; ++y) {
    if (std::memcmp(a.plane0 + y * a.stride0, b.plane0 + y * b.stride0, a.width) != 0) return false;
  }
  for (int y = 0; y < a.height / 2; ++y) {
    if (std::memcmp(a.plane1 + y * a.stride1, b.plane1 + y * b.stride1, a.width) != 0) return false;
  }
  return true;
}

inline int CountText(const lvtest::LogCapture& log, const std::string& fragment) {
  int count = 0;
  for (const lvtest::LogEntry& e : log.Entries()) {
    if (e.text.find(fragment) != std::string::npos) ++count;
  }
  return count;
}

// Lines that begin with `prefix` and hold `fragment`.
inline int CountLine(const lvtest::LogCapture& log, const std::string& prefix,
                     const std::string& fragment) {
  int count = 0;
  for (const lvtest::LogEntry& e : log.Entries()) {
    if (e.text.rfind(prefix, 0) == 0 && e.text.find(fragment) != std::string::npos) ++count;
  }
  return count;
}

// The fixture: the fakes installed, a neutral copy of the shipped resources, and the configuration
// files written into it.
class FusionTest : public lvtest::GLTest {
 protected:
  void SetUp() override {
    lvtest::GLTest::SetUp();
    Debug().ResetForTesting();
    std::string pattern = (std::filesystem::temp_directory_path() / "lv_fusion_XXXXXX").string();
    ASSERT_NE(mkdtemp(pattern.data()), nullptr);
    m_strRoot = pattern + "/";
    m_strResources = m_strRoot + "res/";
    // Neutral defaults, so a frame that no fusion effect touches comes back as it went in.
    ASSERT_TRUE(lvtest::CopyNeutralResources(LV_RESOURCES_DIR, m_strResources));
    m_detector = std::make_shared<DetectorRecord>();
    SetFaceDetectorFactory(
        [record = m_detector] { return std::make_unique<FakeDetector>(record); });
    m_network = std::make_shared<FakeSkinNetwork>();
    SetCaptureModelSessionFactory([network = m_network] { return network; });
  }
  void TearDown() override {
    SetFaceDetectorFactory(nullptr);
    SetCaptureModelSessionFactory(nullptr);
    Debug().ResetForTesting();
    std::filesystem::remove_all(m_strRoot);
    lvtest::GLTest::TearDown();
  }

  void Write(const std::string& path, const std::string& text) {
    std::filesystem::create_directories(std::filesystem::path(path).parent_path());
    std::ofstream(path) << text;
  }
  // An effect category file in the resources whose slot 1 is a packet of one NONE cell; its
  // path relative to the resources.
  std::string WriteEffectCategory(const std::string& name) {
    const std::string base = std::filesystem::path(name).filename().string();
    const std::string directory =
        m_strResources + std::filesystem::path(name).parent_path().string();
    Write(
        directory + "/" + base + "_cells.json",
        R"({"Effects": [{"EffectName": "NONE", "DegreeParam": {"ParamFlag": 1, "Default": 0}}]})");
    Write(directory + "/" + base + "_packet.json",
          R"({"Type": "Effect", "Lucernova": [{"Index": 1, "ConfigurePath": ")" + base +
              R"(_cells.json"}]})");
    Write(m_strResources + name,
          R"({"Type": "EffectCategory", "Lucernova": [{"Index": 1, "ConfigurePath": ")" + base +
              R"(_packet.json"}]})");
    return name;
  }
  // The category file naming `effect` (relative to the resources) and a fusion file of the
  // given entries; its path.
  std::string WriteConfig(const std::string& entries, const std::string& effect = "none.json") {
    Write(m_strRoot + "cfg/fusion.json", R"({"Type": "Config", "Lucernova": [)" + entries + "]}");
    const std::string category = m_strRoot + "cfg/category.json";
    Write(
        category,
        R"({"Type": "ConfigCategory", "Lucernova": [{"FusionConfigurePath": "fusion.json", "EffectConfigurePath": ")" +
            effect + R"("}]})");
    return category;
  }

  std::string m_strRoot;
  std::string m_strResources;
  std::shared_ptr<DetectorRecord> m_detector;
  std::shared_ptr<FakeSkinNetwork> m_network;
};

}  // namespace fusiontest
}  // namespace Lucernova
