#include "face/pipelines/PiplineDetector.h"

#include <memory>
#include <stdexcept>
#include <string>
#include <vector>

#include <gtest/gtest.h>

#include "face/pipelines/ScriptedDetector.h"

namespace {

using LVAI::Detector;
using LVAI::FaceFeaturesInternal;
using LVAI::FaceInternal;
using LVAI::Image;
using LVAI::ModelRegistry;
using LVAI::OptionsInternal;
using LVTest::ScriptedDetector;
using LVTest::ScriptedRecord;

using Chained = LVAI::PiplineDetector<ScriptedDetector, ScriptedDetector>;

struct ChainFixture {
  std::shared_ptr<std::vector<std::string>> journal = std::make_shared<std::vector<std::string>>();
  std::shared_ptr<ScriptedRecord> first = Record("a");
  std::shared_ptr<ScriptedRecord> second = Record("b");
  std::unique_ptr<Chained> chain{new Chained(std::make_unique<ScriptedDetector>(first),
                                             std::make_unique<ScriptedDetector>(second))};

  std::shared_ptr<ScriptedRecord> Record(const std::string& name) {
    auto record = std::make_shared<ScriptedRecord>();
    record->name = name;
    record->journal = journal;
    return record;
  }
};

Image SmallFrame() { return Image(8, 8, LVAI::RGBA, 1); }

TEST(PiplineDetector, InitPassesOnTheLastNonZeroResultAndAlwaysInitialisesBoth) {
  struct Case {
    int first, second, expected;
  };
  const std::vector<Case> cases = {{0, 0, 0}, {-3, 0, -3}, {-3, -5, -5}, {0, -5, -5}, {2, 0, 2}};
  ASSERT_FALSE(cases.empty());
  for (const Case& c : cases) {
    ChainFixture f;
    f.first->initResult = c.first;
    f.second->initResult = c.second;
    ModelRegistry models;
    Detector& detector = *f.chain;
    EXPECT_EQ(detector.init(OptionsInternal(), models), c.expected)
        << c.first << " / " << c.second;
    EXPECT_EQ(f.first->initCalls, 1);
    EXPECT_EQ(f.second->initCalls, 1);
    EXPECT_EQ(*f.journal, (std::vector<std::string>{"a:init", "b:init"}));
    ASSERT_EQ(f.first->initModels.size(), 1u);
    EXPECT_EQ(f.first->initModels[0], &models);
    EXPECT_EQ(f.second->initModels[0], &models);
  }
}

TEST(PiplineDetector, SubDetectorsSeeTheBaseOptionsWithTheInternalMembersReset) {
  ChainFixture f;
  OptionsInternal options;
  options.noBoxDetector = true;
  options.trackingMode = true;
  options.landmarkCorrectionWeight = 0.5f;
  options.strictQualityGate = true;
  options.minFaceRatio = 0.25f;
  options.maxFaceCount = 3;
  options.prepared = true;

  ModelRegistry models;
  FaceFeaturesInternal features;
  FaceInternal face;
  const Image frame = SmallFrame();
  f.chain->init(options, models);
  f.chain->detect(frame, features, options);
  f.chain->detectFace(frame, face, options);

  for (const auto& record : {f.first, f.second}) {
    std::vector<OptionsInternal> seen = record->initOptions;
    seen.insert(seen.end(), record->detectOptions.begin(), record->detectOptions.end());
    ASSERT_EQ(seen.size(), 3u) << record->name;
    for (const OptionsInternal& o : seen) {
      EXPECT_FALSE(o.noBoxDetector) << record->name;
      EXPECT_FALSE(o.trackingMode) << record->name;
      EXPECT_FALSE(o.strictQualityGate) << record->name;
      EXPECT_FLOAT_EQ(o.landmarkCorrectionWeight, 0.75f) << record->name;
      EXPECT_FLOAT_EQ(o.minFaceRatio, 0.25f) << record->name;
      EXPECT_EQ(o.maxFaceCount, 3) << record->name;
      EXPECT_TRUE(o.prepared) << record->name;
    }
  }
  // The caller's record is not touched.
  EXPECT_TRUE(options.noBoxDetector);
  EXPECT_FLOAT_EQ(options.landmarkCorrectionWeight, 0.5f);
}

TEST(PiplineDetector, TheSecondSeesTheFacesTheFirstProduced) {
  ChainFixture f;
  f.first->frames = {{LVTest::ScriptedFace(1, 1, 4, 4), LVTest::ScriptedFace(2, 2, 3, 3)}};
  f.second->onDetect = [](const Image&, FaceFeaturesInternal& features, const OptionsInternal&) {
    for (FaceInternal& face : features.faces) face.confidence = 0.5f;
  };
  FaceFeaturesInternal features;
  f.chain->detect(SmallFrame(), features, OptionsInternal());
  EXPECT_EQ(*f.journal, (std::vector<std::string>{"a:detect", "b:detect"}));
  ASSERT_EQ(f.second->facesSeen, (std::vector<std::size_t>{2}));
  ASSERT_EQ(features.faces.size(), 2u);
  EXPECT_FLOAT_EQ(features.faces[1].confidence, 0.5f);

  FaceInternal face;
  f.chain->detectFace(SmallFrame(), face, OptionsInternal());
  EXPECT_EQ(f.first->detectFaceCalls, 1);
  EXPECT_EQ(f.second->detectFaceCalls, 1);
}

TEST(PiplineDetector, AFailingFirstDetectSkipsTheSecondAndPassesTheException) {
  ChainFixture f;
  f.first->throwOnDetect = true;
  FaceFeaturesInternal features;
  EXPECT_THROW(f.chain->detect(SmallFrame(), features, OptionsInternal()), std::runtime_error);
  EXPECT_EQ(f.second->detectCalls, 0);
}

TEST(PiplineDetector, DestroysTheSecondThenTheFirst) {
  ChainFixture f;
  Detector* base = f.chain.release();
  delete base;
  EXPECT_EQ(*f.journal, (std::vector<std::string>{"b:~", "a:~"}));
}

TEST(PiplineDetector, MissingSubDetectorsAreSkipped) {
  auto second = std::make_shared<ScriptedRecord>();
  second->initResult = -4;
  Chained chain(nullptr, std::make_unique<ScriptedDetector>(second));
  FaceFeaturesInternal features;
  EXPECT_EQ(chain.init(OptionsInternal(), ModelRegistry()), -4);
  chain.detect(SmallFrame(), features, OptionsInternal());
  EXPECT_EQ(second->detectCalls, 1);
  EXPECT_EQ(chain.name(), "PiplineDetector<, >");
}

TEST(PiplineDetector, NamesOfTheFiveInstances) {
  struct Case {
    std::unique_ptr<Detector> detector;
    const char* expected;
  };
  std::vector<Case> cases;
  cases.push_back({std::make_unique<LVAI::FaceBoxKeyPointDetector>(),
                   "PiplineDetector<Face Detector base yolo (OC), >"});
  cases.push_back({std::make_unique<LVAI::FaceBoxKeyPointDetectorXL>(),
                   "PiplineDetector<Face X-Large Detector base yolo (OC), >"});
  cases.push_back({std::make_unique<LVAI::FaceBoxKeyPointDetector2XL>(),
                   "PiplineDetector<Face 2X-Large Detector base yolo (OC), >"});
  cases.push_back({std::make_unique<LVAI::FaceBoxKeyPointDetector3XL>(),
                   "PiplineDetector<Face 3X-Large Detector base yolo (OC V6), >"});
  cases.push_back({std::make_unique<LVAI::AcceleratedFaceBoxKeyPointDetector>(),
                   "PiplineDetector<, >"});
  ASSERT_EQ(cases.size(), 5u);
  for (const Case& c : cases) EXPECT_EQ(c.detector->name(), c.expected);

  ChainFixture f;
  EXPECT_EQ(f.chain->name(), "PiplineDetector<a, b>");
}

TEST(PiplineDetector, TheChainedBoxDetectorWithoutModelsFailsItsInit) {
  // Neither the box model nor the key-point model is present: both report it.
  LVAI::FaceBoxKeyPointDetector chain;
  EXPECT_NE(chain.init(OptionsInternal(), ModelRegistry()), 0);
  ASSERT_NE(chain.first(), nullptr);
  ASSERT_NE(chain.second(), nullptr);
}

}  // namespace
