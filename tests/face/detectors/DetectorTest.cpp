#include "face/detectors/Detector.h"

#include <gtest/gtest.h>

#include <cstddef>
#include <limits>
#include <string>
#include <vector>

namespace {

// Records which operation ran, on which face.
class RecordingDetector : public LVAI::Detector {
 public:
  int init(const LVAI::OptionsInternal&, const LVAI::ModelRegistry&) override { return 0; }
  void detect(const LVAI::Image&, LVAI::FaceFeaturesInternal& features,
              const LVAI::OptionsInternal&) override {
    calls.push_back("detect " + std::to_string(features.faces.size()));
  }
  void detectFace(const LVAI::Image&, LVAI::FaceInternal& face,
                  const LVAI::OptionsInternal&) override {
    calls.push_back("detectFace " + std::to_string(face.id));
  }
  std::string name() const override { return "recording"; }
  std::vector<std::string> calls;
};

// A detector that keeps every default but the pure operations.
class WorkerDetector : public RecordingDetector {
 public:
  std::size_t concurrency() const override { return 3; }
  int runWorker(int32_t worker) override {
    ran.push_back(worker);
    return 5;
  }
  std::vector<int32_t> ran;
};

LVAI::FaceFeaturesInternal Faces(int count) {
  LVAI::FaceFeaturesInternal features;
  features.faces.resize(static_cast<std::size_t>(count));
  for (int i = 0; i < count; ++i) features.faces[static_cast<std::size_t>(i)].id = 10 + i;
  return features;
}

TEST(Detector, DetectAtRunsDetectFaceInsideTheListAndDetectBeyondIt) {
  const std::size_t kAll = std::numeric_limits<std::size_t>::max();
  struct Case {
    int faces;
    std::size_t index;
    std::string call;
  };
  const std::vector<Case> cases = {
      {1, 0, "detectFace 10"}, {3, 2, "detectFace 12"},  {3, 1, "detectFace 11"},
      {1, 1, "detect 1"},      {3, 3, "detect 3"},        {3, kAll, "detect 3"},
      {0, 0, "detect 0"},      {0, kAll, "detect 0"},     {2, kAll - 1, "detect 2"},
  };
  ASSERT_FALSE(cases.empty());
  const LVAI::Image image;
  const LVAI::OptionsInternal options;
  for (const Case& c : cases) {
    SCOPED_TRACE(std::to_string(c.faces) + " faces, index " + std::to_string(c.index));
    RecordingDetector detector;
    LVAI::FaceFeaturesInternal features = Faces(c.faces);
    LVAI::Detector& base = detector;
    base.detectAt(image, features, c.index, options);
    EXPECT_EQ(detector.calls, std::vector<std::string>{c.call});
  }
}

TEST(Detector, DefaultsDoNothingAndTheForwardersReachTheOverrides) {
  const LVAI::Image image;
  const LVAI::OptionsInternal options;
  LVAI::FaceInternal face;
  RecordingDetector plain;
  LVAI::Detector& base = plain;
  EXPECT_EQ(base.concurrency(), 0u);
  EXPECT_EQ(base.workerCount(), 0u);
  EXPECT_EQ(base.runWorker(2), 0);
  base.waitWorker(2);
  base.prepareFace(image, face, options, 1);
  base.detectFaceOnWorker(image, face, options, 1);
  base.finishFace(image, face, options, 1);
  EXPECT_TRUE(plain.calls.empty());

  WorkerDetector workers;
  LVAI::Detector& other = workers;
  EXPECT_EQ(other.workerCount(), 3u);
  other.waitWorker(4);
  EXPECT_EQ(other.runWorker(1), 5);
  EXPECT_EQ(workers.ran, (std::vector<int32_t>{4, 1}));
}

TEST(Detector, FormatMessageGivesTheTextOfExactlyItsLength) {
  EXPECT_EQ(LVAI::formatMessage("failed to enable detector: %d", 7),
            "failed to enable detector: 7");
  EXPECT_EQ(LVAI::formatMessage("%s:%d create net failed %d\n", "init", 42, 116),
            "init:42 create net failed 116\n");
  const std::string wide = LVAI::formatMessage("%s:%d %d", std::string(300, 'x').c_str(), 1, 2);
  EXPECT_EQ(wide.size(), 304u);
  EXPECT_EQ(wide.back(), '2');
  EXPECT_EQ(LVAI::formatMessage("", 3), "Error occurred during formatting.");
  EXPECT_EQ(LVAI::formatMessage(nullptr, 3), "Error occurred during formatting.");
}

}  // namespace
