#include <gtest/gtest.h>

#include <cstdint>
#include <string>
#include <vector>

#include "service/core/GlobalStateService.h"
#include "service/core/ServiceContext.h"
#include "service/face/BasicPartShelterSmooth.h"
#include "service/face/FaceFeatureShelterSmooth.h"
#include "support/GLTestEnvironment.h"
#include "support/LogCapture.h"

using ServiceEngine::BasicPartShelterSmooth;
using ServiceEngine::FaceFeatureShelterSmooth;
using ServiceEngine::GlobalStateService;

namespace {

constexpr int32_t kFaceId = 5;
constexpr int32_t kVisibilityCount = 142;
constexpr float kVisThreshold = 0.5f;
constexpr float kHidden = 0.2f;  // a visibility below kVisThreshold

// One frame's input with the given landmarks hidden; the vector backs the input.
struct Frame {
  std::vector<float> visibility = std::vector<float>(kVisibilityCount, 1.0f);
  FaceFeatureShelterSmooth::FrameInput input;

  Frame() { Bind(); }
  Frame(const Frame& other) : visibility(other.visibility), input(other.input) { Bind(); }
  Frame& operator=(const Frame&) = delete;
  void Bind() {
    input.nFaceId = kFaceId;
    input.pVisibility = visibility.data();
    input.nVisibilityCount = static_cast<int32_t>(visibility.size());
  }
  void Hide(int32_t first, int32_t n) {
    for (int32_t i = 0; i < n; ++i) visibility.at(static_cast<std::size_t>(first + i)) = kHidden;
  }
};

// A frame whose occluded count for `part` is `count`.
Frame FrameWithCount(int32_t part, int32_t count) {
  Frame frame;
  switch (part) {
    case ServiceEngine::kShelterSpecialLip:  // below 87, so the rule of 8 stays out
    case ServiceEngine::kShelterNormalLip:
      frame.Hide(73, count);
      break;
    case ServiceEngine::kShelterLeftEye:
    case ServiceEngine::kShelterLeftSideEye:
      frame.Hide(18, count);
      break;
    case ServiceEngine::kShelterRightEye:
    case ServiceEngine::kShelterRightSideEye:
      frame.Hide(36, count);
      break;
    case ServiceEngine::kShelterNose: {
      // 57 counts three times, the others once.
      if (count >= 3) {
        frame.Hide(57, 1);
        count -= 3;
      }
      const int32_t singles[] = {56, 58, 65, 72};
      for (int32_t i = 0; i < count; ++i) frame.Hide(singles[i], 1);
      break;
    }
    case ServiceEngine::kShelterPointOut:
      frame.input.nLandmarksOutside = count;
      break;
    default:
      ADD_FAILURE() << "no counter drives part " << part;
  }
  return frame;
}

class FaceFeatureShelterSmoothTest : public lvtest::GLTest {
 protected:
  GlobalStateService& State() { return *m_context.GetGlobalStateService(); }

  // Enables the block that drives `part`, with the given options.
  void EnableBlockOf(int32_t part, int32_t frameCount, int32_t pointThreshold) {
    GlobalStateService& s = State();
    GlobalStateService::ShelterParam* param = nullptr;
    switch (part) {
      case ServiceEngine::kShelterSpecialLip:
        s.m_bSpecialLipPart = true;
        param = &s.m_stSpecialLipParam;
        break;
      case ServiceEngine::kShelterNormalLip:
        s.m_bNormalLipPart = true;
        param = &s.m_stNormalLipParam;
        break;
      case ServiceEngine::kShelterLeftEye:
      case ServiceEngine::kShelterRightEye:
        s.m_bEyePart = true;
        param = &s.m_stEyeParam;
        break;
      case ServiceEngine::kShelterLeftSideEye:
      case ServiceEngine::kShelterRightSideEye:
        s.m_bSideEyePart = true;
        param = &s.m_stSideEyeParam;
        break;
      case ServiceEngine::kShelterNose:
        s.m_bNosePart = true;
        param = &s.m_stNoseParam;
        break;
      case ServiceEngine::kShelterPointOut:
        s.m_bPointOutPart = true;
        param = &s.m_stPointOutParam;
        break;
      default:
        FAIL() << "no block drives part " << part;
    }
    param->nFrameCount = frameCount;
    param->nPointThreshold = pointThreshold;
    param->fVisThreshold = kVisThreshold;
  }

  void DisableAllBlocks() {
    GlobalStateService& s = State();
    s.m_bSpecialLipPart = s.m_bNormalLipPart = s.m_bEyePart = s.m_bSideEyePart = false;
    s.m_bEyePupilPart = s.m_bBigAnglePart = s.m_bNosePart = s.m_bPointOutPart = false;
  }

  // A smoother of this context that tracks kFaceId.
  void Start(FaceFeatureShelterSmooth& smoother) {
    smoother.SetServiceContext(&m_context);
    ASSERT_TRUE(smoother.Initialize());
    smoother.m_nFaceId = kFaceId;
  }

  ServiceEngine::ServiceContext m_context;
};

TEST_F(FaceFeatureShelterSmoothTest, WeightsFollowTheOccludedCountsFrameByFrame) {
  struct Case {
    const char* name;
    bool capture;
    int32_t part;
    int32_t frameCount;
    int32_t pointThreshold;
    std::vector<int32_t> counts;
    std::vector<float> weights;  // expected after each frame
    const char* log;             // a log line the set-up must write, or null
  };
  const std::vector<Case> cases = {
      {"fades out after FrameCount + 1 occluded frames, then back in",
       false,
       ServiceEngine::kShelterNormalLip,
       3,
       1,
       {0, 1, 1, 1, 1, 1, 1, 1, 1, 0, 1, 1, 1, 1},
       {1, 1, 1, 1, 1, 0.7f, 0.4f, 0.1f, 0, 0, 0.3f, 0.6f, 0.9f, 1},
       nullptr},
      {"occluded on its first frame is hidden at once",
       false,
       ServiceEngine::kShelterSpecialLip,
       3,
       1,
       {1, 1, 0, 0, 0, 0},
       {0, 0, 0, 0.3f, 0.6f, 0.9f},
       nullptr},
      {"one clear frame in the window stops the fade-out",
       false,
       ServiceEngine::kShelterLeftEye,
       2,
       1,
       {0, 1, 1, 1, 1, 0, 1, 1},
       {1, 1, 1, 1, 0.7f, 0.4f, 0.7f, 1},
       nullptr},
      {"a count below the point threshold is not occluded",
       false,
       ServiceEngine::kShelterNose,
       1,
       3,
       {1, 3, 3, 3, 1, 4},
       {1, 1, 1, 0.7f, 0.4f, 0.7f},
       nullptr},
      {"landmarks outside the frame",
       false,
       ServiceEngine::kShelterPointOut,
       3,
       2,
       {5, 5, 5, 5, 1, 1},
       {0, 0, 0, 0, 0, 0.3f},
       nullptr},
      {"right eye",
       false,
       ServiceEngine::kShelterRightEye,
       1,
       2,
       {2, 1, 1, 1},
       {0, 0, 0.3f, 0.6f},
       nullptr},
      {"capture decides by the current frame alone",
       true,
       ServiceEngine::kShelterNormalLip,
       3,
       1,
       {0, 1, 0, 1, 1, 0},
       {1, 0, 1, 0, 0, 1},
       nullptr},
      {"capture accepts FrameCount 0",
       true,
       ServiceEngine::kShelterLeftSideEye,
       0,
       2,
       {2, 1, 2},
       {0, 1, 0},
       nullptr},
      {"preview drops a filter with FrameCount 0",
       false,
       ServiceEngine::kShelterRightSideEye,
       0,
       1,
       {1, 1, 1, 1, 1, 1},
       {1, 1, 1, 1, 1, 1},
       "BasicPartShelterSmooth::Initialize::return false with catch count 0"},
  };
  ASSERT_FALSE(cases.empty());
  for (const Case& c : cases) {
    SCOPED_TRACE(c.name);
    ASSERT_EQ(c.counts.size(), c.weights.size());
    DisableAllBlocks();
    State().m_bCaptureMode = c.capture;
    EnableBlockOf(c.part, c.frameCount, c.pointThreshold);
    lvtest::LogCapture log;
    FaceFeatureShelterSmooth smoother;
    Start(smoother);
    if (c.log != nullptr) {
      EXPECT_TRUE(log.Contains(c.log));
    }
    for (std::size_t i = 0; i < c.counts.size(); ++i) {
      smoother.Update(FrameWithCount(c.part, c.counts[i]).input);
      const float weight = smoother.GetWeight(c.part);
      if (c.capture) {
        EXPECT_EQ(weight, c.weights[i]) << "frame " << i;
      } else {
        EXPECT_NEAR(weight, c.weights[i], 1e-6f) << "frame " << i;
      }
    }
  }
}

TEST_F(FaceFeatureShelterSmoothTest, DerivedWeightsFollowTheEyesAndTheFaceMeasures) {
  EnableBlockOf(ServiceEngine::kShelterLeftEye, 1, 1);
  FaceFeatureShelterSmooth smoother;
  Start(smoother);
  const float openLeft = 0.5f;
  const float openRight = 0.25f;
  auto frame = [&](int32_t hiddenLeft) {
    Frame f = FrameWithCount(ServiceEngine::kShelterLeftEye, hiddenLeft);
    f.input.fLeftEyeOpenness = openLeft;
    f.input.fRightEyeOpenness = openRight;
    f.input.fLargeAngleFactor = 0.6f;
    f.input.nLandmarksOutside = 50;  // no point-out filter: ignored
    f.Hide(73, 21);                  // no lip filters: ignored
    return f;
  };
  // Left eye hidden from the first frame (weight 0, then rising by 0.3), right eye clear.
  const std::vector<float> left = {0.0f, 0.0f, 0.3f, 0.6f};
  const std::vector<int32_t> hidden = {1, 0, 0, 0};
  for (std::size_t i = 0; i < left.size(); ++i) {
    SCOPED_TRACE(i);
    smoother.Update(frame(hidden[i]).input);
    EXPECT_NEAR(smoother.GetWeight(ServiceEngine::kShelterLeftEye), left[i], 1e-6f);
    EXPECT_EQ(smoother.GetWeight(ServiceEngine::kShelterRightEye), 1.0f);
    EXPECT_EQ(smoother.GetWeight(ServiceEngine::kShelterLeftEyeBrow),
              smoother.GetWeight(ServiceEngine::kShelterLeftEye));
    EXPECT_EQ(smoother.GetWeight(ServiceEngine::kShelterRightEyeBrow), 1.0f);
    EXPECT_FLOAT_EQ(smoother.GetWeight(ServiceEngine::kShelterLeftPupil),
                    smoother.GetWeight(ServiceEngine::kShelterLeftEye) * openLeft);
    EXPECT_FLOAT_EQ(smoother.GetWeight(ServiceEngine::kShelterRightPupil), openRight);
    EXPECT_FLOAT_EQ(smoother.GetWeight(ServiceEngine::kShelterLargeAngle), 0.6f);
    for (int32_t part : {ServiceEngine::kShelterSpecialLip, ServiceEngine::kShelterNormalLip,
                         ServiceEngine::kShelterLeftSideEye, ServiceEngine::kShelterRightSideEye,
                         ServiceEngine::kShelterNose, ServiceEngine::kShelterPointOut}) {
      EXPECT_EQ(smoother.GetWeight(part), 1.0f) << "part " << part;
    }
  }
  for (int32_t index : {13, 14, 100, -1}) EXPECT_EQ(smoother.GetWeight(index), 1.0f) << index;
}

TEST_F(FaceFeatureShelterSmoothTest, OnlyTheTrackedFaceOfAnInitialisedSmootherUpdates) {
  EnableBlockOf(ServiceEngine::kShelterNormalLip, 1, 1);
  Frame hidden = FrameWithCount(ServiceEngine::kShelterNormalLip, 5);
  hidden.input.fLargeAngleFactor = 0.0f;

  FaceFeatureShelterSmooth idle;
  idle.SetServiceContext(&m_context);
  idle.m_nFaceId = kFaceId;
  idle.Update(hidden.input);  // not initialised
  EXPECT_TRUE(idle.m_vecWeights.empty());
  EXPECT_EQ(idle.GetWeight(ServiceEngine::kShelterNormalLip), 1.0f);

  FaceFeatureShelterSmooth smoother;
  Start(smoother);
  Frame other = hidden;
  other.input.nFaceId = kFaceId + 1;
  smoother.Update(other.input);
  EXPECT_EQ(smoother.m_vecWeights, std::vector<float>(13, 1.0f));

  smoother.Update(hidden.input);
  EXPECT_EQ(smoother.GetWeight(ServiceEngine::kShelterNormalLip), 0.0f);
  EXPECT_EQ(smoother.GetWeight(ServiceEngine::kShelterLargeAngle), 0.0f);
}

TEST_F(FaceFeatureShelterSmoothTest, InitializeWithoutContextFails) {
  lvtest::LogCapture log;
  FaceFeatureShelterSmooth smoother;
  EXPECT_EQ(smoother.m_nFaceId, -1);
  EXPECT_FALSE(smoother.Initialize());
  EXPECT_TRUE(
      log.Contains("FaceFeatureShelterSmooth::Initialize::m_pServiceContextRef is nullptr"));
  EXPECT_FALSE(smoother.m_bIsInit);
  EXPECT_EQ(smoother.m_pNormalLipSmooth, nullptr);
  EXPECT_EQ(smoother.GetWeight(ServiceEngine::kShelterNormalLip), 1.0f);
}

TEST_F(FaceFeatureShelterSmoothTest, FiltersAreBuiltInPartOrderFromTheirBlocks) {
  GlobalStateService& s = State();
  s.m_bSpecialLipPart = s.m_bNormalLipPart = s.m_bEyePart = s.m_bSideEyePart = true;
  s.m_bNosePart = s.m_bPointOutPart = true;
  GlobalStateService::ShelterParam* params[] = {&s.m_stSpecialLipParam, &s.m_stNormalLipParam,
                                                &s.m_stEyeParam,        &s.m_stSideEyeParam,
                                                &s.m_stNoseParam,       &s.m_stPointOutParam};
  // Distinct failing counts show the order in which the filters are made.
  for (int32_t i = 0; i < 6; ++i) params[i]->nFrameCount = -i;
  {
    lvtest::LogCapture log(LVCore::kLogError);
    FaceFeatureShelterSmooth smoother;
    Start(smoother);
    std::vector<std::string> expected;
    for (int32_t count : {0, -1, -2, -2, -3, -3, -4, -5}) {
      expected.push_back("BasicPartShelterSmooth::Initialize::return false with catch count " +
                         std::to_string(count));
    }
    EXPECT_EQ(log.Texts(), expected);
    EXPECT_EQ(smoother.m_pSpecialLipSmooth, nullptr);
    EXPECT_EQ(smoother.m_pPointOutSmooth, nullptr);
    EXPECT_EQ(smoother.m_vecWeights, std::vector<float>(13, 1.0f));
  }

  for (int32_t i = 0; i < 6; ++i) {
    params[i]->nFrameCount = 2 + i;
    params[i]->nPointThreshold = 10 + i;
    params[i]->fAvgVisThreshold = 0.1f * static_cast<float>(i + 1);
  }
  s.m_bNosePart = false;
  s.m_bCaptureMode = true;
  FaceFeatureShelterSmooth smoother;
  Start(smoother);
  struct Expected {
    const std::shared_ptr<BasicPartShelterSmooth>& filter;
    int32_t part;
    int32_t block;          // index into params
    float avgVisThreshold;  // 0 except for the eye blocks
  };
  const std::vector<Expected> built = {
      {smoother.m_pSpecialLipSmooth, ServiceEngine::kShelterSpecialLip, 0, 0.0f},
      {smoother.m_pNormalLipSmooth, ServiceEngine::kShelterNormalLip, 1, 0.0f},
      {smoother.m_pLeftEyeSmooth, ServiceEngine::kShelterLeftEye, 2, 0.3f},
      {smoother.m_pRightEyeSmooth, ServiceEngine::kShelterRightEye, 2, 0.3f},
      {smoother.m_pLeftSideEyeSmooth, ServiceEngine::kShelterLeftSideEye, 3, 0.4f},
      {smoother.m_pRightSideEyeSmooth, ServiceEngine::kShelterRightSideEye, 3, 0.4f},
      {smoother.m_pPointOutSmooth, ServiceEngine::kShelterPointOut, 5, 0.0f},
  };
  for (const Expected& e : built) {
    SCOPED_TRACE(e.part);
    ASSERT_NE(e.filter, nullptr);
    EXPECT_EQ(e.filter->m_nPartIndex, e.part);
    EXPECT_EQ(e.filter->m_nFrameCount, params[e.block]->nFrameCount);
    EXPECT_EQ(e.filter->m_nPointThreshold, params[e.block]->nPointThreshold);
    EXPECT_FLOAT_EQ(e.filter->m_fAvgVisThreshold, e.avgVisThreshold);
    EXPECT_TRUE(e.filter->m_bImmediate);
  }
  EXPECT_EQ(smoother.m_pNoseSmooth, nullptr);  // its block is off
}

TEST_F(FaceFeatureShelterSmoothTest, CountersCountLandmarksBelowTheThreshold) {
  namespace counter = ServiceEngine::ShelterCounter;
  enum Counter { kBrowL, kBrowR, kEyeL, kEyeR, kNose, kLip, kSpecialLip };
  struct Case {
    const char* name;
    Counter counter;
    std::vector<int32_t> hidden;
    int32_t expected;
  };
  std::vector<int32_t> mouth;
  for (int32_t i = 73; i <= 93; ++i) mouth.push_back(i);
  const std::vector<Case> cases = {
      {"left brow", kBrowL, {0, 8, 9}, 2},
      {"right brow", kBrowR, {8, 9, 17, 18}, 2},
      {"left eye contour", kEyeL, {18, 25}, 2},
      {"left eye counts 26, 27, 31, 35 twice", kEyeL, {26, 27, 31, 35}, 8},
      {"left eye, all", kEyeL, {18, 19, 20, 21, 22, 23, 24, 25, 26, 27, 31, 35}, 16},
      {"left eye ignores the other points", kEyeL, {17, 28, 29, 30, 32, 36, 44}, 0},
      {"right eye", kEyeR, {36, 43, 44, 53}, 6},
      {"right eye ignores the left", kEyeR, {18, 26}, 0},
      {"nose counts 57 three times", kNose, {57}, 3},
      {"nose, all", kNose, {56, 57, 58, 65, 72}, 7},
      {"nose ignores the rest", kNose, {55, 59, 64, 66, 71, 73}, 0},
      {"lip", kLip, {73, 80, 87, 93}, 4},
      {"lip, all", kLip, mouth, 21},
      {"lip ignores 72 and 94 on", kLip, {72, 94, 103, 104, 105}, 0},
      {"special lip counts like the lip", kSpecialLip, {73, 80, 86, 88, 90, 92, 93}, 7},
      {"special lip is 8 with 87 hidden", kSpecialLip, {87}, 8},
      {"special lip is 8 with 105 hidden", kSpecialLip, {105}, 8},
      {"special lip is 8 however many are hidden", kSpecialLip, mouth, 8},
  };
  ASSERT_FALSE(cases.empty());
  for (const Case& c : cases) {
    SCOPED_TRACE(c.name);
    Frame frame;
    for (int32_t index : c.hidden) frame.Hide(index, 1);
    // At the threshold a landmark is still visible.
    for (float& v : frame.visibility) {
      if (v == 1.0f) v = kVisThreshold;
    }
    const float* vis = frame.visibility.data();
    int32_t got = -1;
    switch (c.counter) {
      case kBrowL:
        got = counter::CountEyeBrow(vis, kVisibilityCount, true, kVisThreshold);
        break;
      case kBrowR:
        got = counter::CountEyeBrow(vis, kVisibilityCount, false, kVisThreshold);
        break;
      case kEyeL:
        got = counter::CountEye(vis, kVisibilityCount, true, kVisThreshold);
        break;
      case kEyeR:
        got = counter::CountEye(vis, kVisibilityCount, false, kVisThreshold);
        break;
      case kNose:
        got = counter::CountNose(vis, kVisibilityCount, kVisThreshold);
        break;
      case kLip:
        got = counter::CountLip(vis, kVisibilityCount, kVisThreshold);
        break;
      case kSpecialLip:
        got = counter::CountSpecialLip(vis, kVisibilityCount, kVisThreshold);
        break;
    }
    EXPECT_EQ(got, c.expected);
  }
}

TEST_F(FaceFeatureShelterSmoothTest, CountersReadOnlyTheValuesGiven) {
  namespace counter = ServiceEngine::ShelterCounter;
  // 80 values, all hidden: the mouth points past them count as visible.
  const std::vector<float> shortSet(80, 0.0f);
  EXPECT_EQ(counter::CountLip(shortSet.data(), 80, kVisThreshold), 7);
  EXPECT_EQ(counter::CountSpecialLip(shortSet.data(), 80, kVisThreshold), 7);
  EXPECT_EQ(counter::CountEye(shortSet.data(), 30, true, kVisThreshold), 8 + 2 * 2);
  EXPECT_EQ(counter::CountNose(nullptr, 142, kVisThreshold), 0);
  EXPECT_EQ(counter::CountSpecialLip(nullptr, 142, kVisThreshold), 0);
}

TEST_F(FaceFeatureShelterSmoothTest, PartLabelsAndIndices) {
  const std::vector<std::string> labels = {
      "嘴巴(特殊)", "左眉毛",     "右眉毛",     "左眼", "右眼", "左眼瞳",    "右眼瞳",
      "人脸大角度", "大侧脸左眼", "大侧脸右眼", "嘴巴", "鼻子", "人脸点出画"};
  const std::map<int32_t, std::string>& table = ServiceEngine::GetShelterPartLabels();
  ASSERT_EQ(table.size(), labels.size());
  for (int32_t i = 0; i < 13; ++i) EXPECT_EQ(table.at(i), labels[static_cast<std::size_t>(i)]);
  EXPECT_EQ(ServiceEngine::GetShelterPartIndices(),
            (std::vector<int32_t>{0, 1, 2, 3, 4, 5, 6, 7, 8, 9, 10, 11, 12}));
}

TEST(BasicPartShelterSmoothTest, InitializeSetsTheStartingState) {
  BasicPartShelterSmooth fresh(false, 10, 3);
  EXPECT_EQ(fresh.m_nLevel, -1);
  EXPECT_EQ(fresh.m_nWriteIndex, -1);
  fresh.Update(5);  // before Initialize: nothing happens
  EXPECT_EQ(fresh.m_nLevel, -1);
  EXPECT_TRUE(fresh.m_bFirstFrame);

  ASSERT_TRUE(fresh.Initialize());
  EXPECT_EQ(fresh.m_nLevel, 0);
  EXPECT_EQ(fresh.m_nWriteIndex, 0);
  EXPECT_EQ(fresh.GetWeight(), 0.0f);
  EXPECT_TRUE(fresh.m_bFirstFrame);
  EXPECT_EQ(fresh.m_vecHistory, std::vector<int32_t>(3, 0));

  BasicPartShelterSmooth immediate(true, 3, -4);
  ASSERT_TRUE(immediate.Initialize());
  EXPECT_TRUE(immediate.m_vecHistory.empty());
  immediate.m_nPointThreshold = 2;
  immediate.Update(1);
  EXPECT_EQ(immediate.GetWeight(), 1.0f);
  EXPECT_EQ(immediate.m_nLevel, 0);

  lvtest::LogCapture log;
  BasicPartShelterSmooth failing(false, 3, -4);
  EXPECT_FALSE(failing.Initialize());
  EXPECT_TRUE(log.Contains("BasicPartShelterSmooth::Initialize::return false with catch count -4"));
  failing.Update(100);  // an empty history is never written
  EXPECT_TRUE(failing.m_vecHistory.empty());
}

}  // namespace
