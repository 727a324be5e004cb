/*
 * Feeds hand-built detector records to the skeleton service and checks the points, scores, flags,
 * largest-skeleton index and log messages that come out. A Skeleton owns the vectors, Records()
 * turns skeletons into records that only point into them, and Update() takes those records with a
 * count and the detector size. The image size comes from the global state of the shared context,
 * so it has to be set before Update(). The fixture also declares the skeleton requirement and
 * calls Initialize() first, since without these Update() succeeds but stores nothing. Results are
 * read back through Info(i) and the service's own fields.
 */
#include <gtest/gtest.h>

#include <cstdint>
#include <string>
#include <vector>

#include "core/Vector2.h"
#include "service/core/GlobalStateService.h"
#include "service/core/RequireDataService.h"
#include "service/core/ServiceContext.h"
#include "service/core/SkeletonService.h"
#include "support/GLTestEnvironment.h"
#include "support/LogCapture.h"

using LVCore::Vector2;
using ServiceEngine::SkeletonDataItem;
using ServiceEngine::SkeletonInfo;
using ServiceEngine::SkeletonService;

namespace {

// The storage behind one detector record.
struct Skeleton {
  std::vector<Vector2> points;
  std::vector<float> scores;  // empty: the record gives no scores
  // Empty: the record says it has no second set.
  std::vector<Vector2> second;
  // The record carries no separate length for these, so keep them empty or as long as `second`.
  std::vector<float> secondScores;

  // The record borrows raw pointers into the vectors. Keep this object alive and do not grow its
  // vectors while the record is in use.
  SkeletonDataItem Record() const {
    SkeletonDataItem record;
    record.m_bIsValid = true;
    record.m_nPointCount = static_cast<int32_t>(points.size());
    record.m_pPoints = points.data();
    // Null is passed explicitly because data() of an empty vector need not be null, and null is
    // what makes the service fall back to scores of 1.0.
    record.m_pScores = scores.empty() ? nullptr : scores.data();
    record.m_bHasSecondSet = !second.empty();
    record.m_nSecondCount = static_cast<uint32_t>(second.size());
    record.m_pSecondPoints = second.data();
    record.m_pSecondScores = secondScores.empty() ? nullptr : secondScores.data();
    return record;
  }
};

// 17 main points, point i at (i, 2i + 1) times `scale`.
Skeleton Body(float scale = 1.0f) {
  Skeleton s;
  // x and y differ at each point, so swapped axes would show. Body(2.0f) puts point 1 at (2, 6).
  for (int i = 0; i < 17; ++i) {
    s.points.emplace_back(scale * static_cast<float>(i), scale * static_cast<float>(2 * i + 1));
  }
  return s;
}

// A set of `count` points, point i at (100 + i, -i), with scores 0.01 i.
void AddSecondSet(Skeleton& s, int count) {
  // Points and scores grow together, which keeps the two vectors equally long. Point 37 is (137,
  // -37) with score 0.37.
  for (int i = 0; i < count; ++i) {
    s.second.emplace_back(100.0f + static_cast<float>(i), -static_cast<float>(i));
    s.secondScores.push_back(0.01f * static_cast<float>(i));
  }
}

// A 13-point skeleton whose size measure is height x width: shoulders (points 5, 6) `width`
// apart at y = 0, hips (points 11, 12) `width` apart at y = height.
Skeleton Sized(float width, float height) {
  Skeleton s;
  // 13 is the smallest count that still includes index 12, the last point the measure needs.
  s.points.assign(13, Vector2());
  s.points[5] = Vector2(0.0f, 0.0f);
  s.points[6] = Vector2(width, 0.0f);
  s.points[11] = Vector2(0.0f, height);
  s.points[12] = Vector2(width, height);
  return s;
}

// The records point into `skeletons`. A temporary list passed within an Update() call lives until
// that call has returned, so Update(Records({a, b}), ...) reads live points.
std::vector<SkeletonDataItem> Records(const std::vector<Skeleton>& skeletons) {
  std::vector<SkeletonDataItem> records;
  for (const Skeleton& s : skeletons) records.push_back(s.Record());
  return records;
}

class SkeletonServiceTest : public lvtest::GLTest {
 protected:
  void SetUp() override {
    lvtest::GLTest::SetUp();
    m_context.GetRequireDataService()->AddRequire(ServiceEngine::kRequireSkeleton);
    SetImageSize(1080, 1920);
    Service()->Initialize();
  }
  SkeletonService* Service() { return m_context.GetSkeletonService(); }
  // at() throws when the service has no info with this index, so a wrong index fails the test
  // instead of reading past the vector.
  SkeletonInfo& Info(int i) {
    return *Service()->m_vecSkeletonInfos.at(static_cast<std::size_t>(i));
  }
  // Changes only the global state; the service's scale factors follow at the next Update().
  void SetImageSize(int32_t width, int32_t height) {
    m_context.GetGlobalStateService()->m_nProcWidth = width;
    m_context.GetGlobalStateService()->m_nProcHeight = height;
  }
  // The count is stored before Initialize() runs, because that call creates the infos to match it.
  void SetMaximum(int32_t count) {
    m_context.GetGlobalStateService()->m_nMaxSkeletonCount = count;
    Service()->Initialize();
  }

  // gtest builds a new fixture object for each test, so each one starts with its own context and
  // services.
  ServiceEngine::ServiceContext m_context;
};

// Compares with a tolerance of a few float steps. A failure is reported at these lines, so loops
// add SCOPED_TRACE where the index or case matters.
void ExpectPoint(const Vector2& actual, float x, float y) {
  EXPECT_FLOAT_EQ(actual.x, x);
  EXPECT_FLOAT_EQ(actual.y, y);
}

TEST_F(SkeletonServiceTest, StartsWithOneThenInitializeMakesTheConfiguredInfos) {
  SkeletonService fresh;
  EXPECT_EQ(fresh.m_nMaxSkeletonCount, 1);
  EXPECT_TRUE(fresh.m_vecSkeletonInfos.empty());
  EXPECT_EQ(fresh.m_nMaxSkeletonIndex, -1);

  // SetUp sets no maximum, so 10 is the default of the global state.
  EXPECT_EQ(Service()->m_nMaxSkeletonCount, 10);
  ASSERT_EQ(Service()->m_vecSkeletonInfos.size(), 10u);
  for (const auto& info : Service()->m_vecSkeletonInfos) {
    EXPECT_EQ(info->m_pServiceContextRef, &m_context);
  }
  SetMaximum(3);
  EXPECT_EQ(Service()->m_vecSkeletonInfos.size(), 3u);
}

TEST_F(SkeletonServiceTest, NotRequiredSucceedsAndChangesNothing) {
  const Skeleton body = Body();
  // Stores a known frame first, so that any later change can be seen.
  ASSERT_TRUE(Service()->Update(Records({body}), 1, 1080, 1920));
  m_context.GetRequireDataService()->RemoveRequire(ServiceEngine::kRequireSkeleton);
  const Skeleton other = Body(3.0f);
  lvtest::LogCapture cap(LVCore::kLogError);
  // Had this been processed, the count would be 2, the detector width 540 and point 3 of the first
  // info (18, 42).
  EXPECT_TRUE(Service()->Update(Records({other, other}), 2, 540, 960));
  EXPECT_TRUE(Service()->Update(Records({other}), 1, 0, 0));  // bad sizes are not even looked at
  EXPECT_TRUE(cap.Texts().empty());
  EXPECT_EQ(Service()->m_nSkeletonCount, 1);
  EXPECT_EQ(Service()->m_nDetectWidth, 1080);
  ExpectPoint(Info(0).m_vecPoints[3], 3.0f, 7.0f);
}

TEST_F(SkeletonServiceTest, ANonPositiveSizeFailsWithBothSizesInTheMessage) {
  struct Case {
    int32_t detectWidth, detectHeight, imageWidth, imageHeight;
  };
  // Each of the four sizes is bad once, three times as zero and once as a negative number.
  const std::vector<Case> cases = {
      {1080, 0, 1080, 1920}, {0, 1920, 1080, 1920}, {1080, 1920, 0, 1920}, {1080, 1920, 1080, -4}};
  ASSERT_FALSE(cases.empty());
  const Skeleton body = Body();
  for (const Case& c : cases) {
    SetImageSize(c.imageWidth, c.imageHeight);
    lvtest::LogCapture cap(LVCore::kLogError);
    EXPECT_FALSE(Service()->Update(Records({body}), 1, c.detectWidth, c.detectHeight));
    const std::string expected =
        "SkeletonService:: DetectSize = [" + std::to_string(c.detectWidth) + ", " +
        std::to_string(c.detectHeight) + "], ImageSize = [" + std::to_string(c.imageWidth) + ", " +
        std::to_string(c.imageHeight) + "]";
    EXPECT_EQ(cap.Texts(), std::vector<std::string>{expected});
    // The size check comes before anything is stored, so the count stays 0 through all the cases.
    EXPECT_EQ(Service()->m_nSkeletonCount, 0);
  }
}

TEST_F(SkeletonServiceTest, PointsAreScaledFromTheDetectorToTheImage) {
  Skeleton body = Body();
  // 40 is enough for the 38-point array but is not the 65-point layout, so the first 38 points are
  // taken in order.
  AddSecondSet(body, 40);
  // Same size: copied unchanged.
  ASSERT_TRUE(Service()->Update(Records({body}), 1, 1080, 1920));
  EXPECT_TRUE(Service()->m_bIsSameSize);
  ASSERT_EQ(Info(0).m_nPointCount, 17);
  ASSERT_EQ(Info(0).m_vecPoints.size(), 17u);
  for (int i = 0; i < 17; ++i)
    ExpectPoint(Info(0).m_vecPoints[i], body.points[i].x, body.points[i].y);
  ExpectPoint(Info(0).m_arrPoints38[37], 137.0f, -37.0f);

  // A half-size detector doubles them, the second set too.
  ASSERT_TRUE(Service()->Update(Records({body}), 1, 540, 960));
  EXPECT_FALSE(Service()->m_bIsSameSize);
  // Image size over detector size: 1080 / 540 and 1920 / 960 both give 2.
  EXPECT_FLOAT_EQ(Service()->m_fScaleX, 2.0f);
  EXPECT_FLOAT_EQ(Service()->m_fScaleY, 2.0f);
  EXPECT_EQ(Service()->m_nDetectWidth, 540);
  EXPECT_EQ(Service()->m_nDetectHeight, 960);
  for (int i = 0; i < 17; ++i) {
    ExpectPoint(Info(0).m_vecPoints[i], 2.0f * body.points[i].x, 2.0f * body.points[i].y);
  }
  ExpectPoint(Info(0).m_arrPoints38[37], 274.0f, -74.0f);

  // Each axis has its own factor.
  ASSERT_TRUE(Service()->Update(Records({body}), 1, 360, 1920));
  // The factors are 1080 / 360 = 3 and 1920 / 1920 = 1, so point 4 goes from (4, 9) to (12, 9).
  ExpectPoint(Info(0).m_vecPoints[4], 12.0f, 9.0f);
}

TEST_F(SkeletonServiceTest, NoRecordsKeepTheLastFrame) {
  const Skeleton a = Body();
  const Skeleton b = Body(2.0f);
  ASSERT_TRUE(Service()->Update(Records({a, b}), 2, 540, 960));
  const std::vector<SkeletonDataItem> records = Records({Body(5.0f)});
  // An empty list with a positive count, a zero count and a negative count all mean "no records"
  // and still succeed.
  EXPECT_TRUE(Service()->Update({}, 1, 1080, 1920));
  EXPECT_TRUE(Service()->Update(records, 0, 1080, 1920));
  EXPECT_TRUE(Service()->Update(records, -3, 1080, 1920));
  EXPECT_EQ(Service()->m_nSkeletonCount, 2);
  EXPECT_EQ(Service()->m_nDetectWidth, 540);
  EXPECT_FALSE(Service()->m_bIsSameSize);
  EXPECT_EQ(Service()->m_nMaxSkeletonIndex, 1);
  // Still from the first call: point 1 of b is (2, 6), doubled by the half-size detector.
  ExpectPoint(Info(1).m_vecPoints[1], 4.0f, 12.0f);
}

TEST_F(SkeletonServiceTest, MoreRecordsThanTheMaximumKeepTheFirstOnes) {
  SetMaximum(2);
  const Skeleton a = Body(1.0f), b = Body(2.0f), c = Body(3.0f);
  lvtest::LogCapture cap(LVCore::kLogError);
  // Too many records is logged as an error, yet the update succeeds with the first two.
  ASSERT_TRUE(Service()->Update(Records({a, b, c}), 3, 1080, 1920));
  EXPECT_EQ(cap.Texts(), std::vector<std::string>{
                             "SkeletonService::SetSkeletonCount: exceed max skeleton count"});
  EXPECT_EQ(Service()->m_nSkeletonCount, 2);
  ExpectPoint(Info(0).m_vecPoints[1], 1.0f, 3.0f);
  ExpectPoint(Info(1).m_vecPoints[1], 2.0f, 6.0f);
}

TEST_F(SkeletonServiceTest, ACountBeyondTheRecordsOrTheInfosReadsOnlyWhatExists) {
  const Skeleton a = Body();
  // The count claims four records but the list holds one, so the stored count is cut to 1.
  ASSERT_TRUE(Service()->Update(Records({a}), 4, 1080, 1920));
  EXPECT_EQ(Service()->m_nSkeletonCount, 1);

  // Before Initialize there is no info to fill.
  SkeletonService bare;
  bare.SetServiceContext(&m_context);
  EXPECT_TRUE(bare.Update(Records({a}), 1, 1080, 1920));
  EXPECT_EQ(bare.m_nSkeletonCount, 0);
}

TEST_F(SkeletonServiceTest, ScoresAreCopiedOrOneWithTheirMeanAndMinimum) {
  const Skeleton plain = Body();
  Skeleton scored = Body();
  // One low score in the middle separates minimum from mean: 0.25 against 12.25 / 17, about 0.72.
  for (int i = 0; i < 17; ++i) scored.scores.push_back(i == 6 ? 0.25f : 0.75f);
  ASSERT_TRUE(Service()->Update(Records({plain, scored}), 2, 1080, 1920));
  EXPECT_EQ(Info(0).m_vecScores, std::vector<float>(17, 1.0f));
  EXPECT_FLOAT_EQ(Info(0).m_fMeanScore, 1.0f);
  EXPECT_FLOAT_EQ(Info(0).m_fMinScore, 1.0f);
  EXPECT_EQ(Info(1).m_vecScores, scored.scores);
  EXPECT_FLOAT_EQ(Info(1).m_fMeanScore, (16 * 0.75f + 0.25f) / 17.0f);
  EXPECT_FLOAT_EQ(Info(1).m_fMinScore, 0.25f);
}

TEST_F(SkeletonServiceTest, TheLargestSkeletonIsPickedAndTheFirstWinsATie) {
  struct Case {
    std::vector<std::pair<float, float>> sizes;  // (width, height) per skeleton
    int32_t expected;
  };
  const std::vector<Case> cases = {
      {{{10, 20}, {10, 20}}, 0},
      {{{10, 20}, {10, 30}}, 1},
      {{{10, 20}, {20, 20}, {10, 40}, {5, 5}}, 1},  // 200, 400, 400, 25
      {{{1, 1}}, 0},
  };
  ASSERT_FALSE(cases.empty());
  for (const Case& c : cases) {
    std::vector<Skeleton> skeletons;
    for (const auto& size : c.sizes) skeletons.push_back(Sized(size.first, size.second));
    ASSERT_TRUE(
        Service()->Update(Records(skeletons), static_cast<int32_t>(skeletons.size()), 1080, 1920));
    EXPECT_EQ(Service()->m_nMaxSkeletonIndex, c.expected);
    EXPECT_EQ(Service()->GetMaxSkeletonIndex(), c.expected);
  }
  // Left from the last case, a single skeleton of 1 x 1.
  EXPECT_FLOAT_EQ(Info(0).GetSize(), 1.0f);
  ASSERT_TRUE(Service()->Update(Records({Sized(6, 4)}), 1, 540, 960));
  // The factor 2 on both axes turns 6 x 4 into 12 x 8, so the size is 96 and not 24.
  EXPECT_FLOAT_EQ(Info(0).GetSize(), 12.0f * 8.0f);  // measured in image pixels

  Service()->Reset();
  lvtest::LogCapture cap(LVCore::kLogError);
  EXPECT_EQ(Service()->GetMaxSkeletonIndex(), -1);
  EXPECT_EQ(cap.Texts(), std::vector<std::string>{
                             "SkeletonService::GetMaxSkeletonIndex::m_nSkeletonCount <= 0"});
}

TEST_F(SkeletonServiceTest, AFullSecondSetGivesTheThirtyEightPointSubset) {
  Skeleton body = Body();
  AddSecondSet(body, 65);
  ASSERT_TRUE(Service()->Update(Records({body}), 1, 1080, 1920));
  const SkeletonInfo& info = Info(0);
  ASSERT_TRUE(info.m_bIsValid65);
  ASSERT_TRUE(info.m_bIsValid38);
  for (int i = 0; i < 65; ++i)
    ExpectPoint(info.m_arrPoints65[i], body.second[i].x, body.second[i].y);
  std::vector<int> expected;
  // Two runs of 19 indices make up the 38: subset points 0 to 18 come from 4 to 22, points 19 to
  // 37 from 44 to 62.
  for (int i = 4; i <= 22; ++i) expected.push_back(i);
  for (int i = 44; i <= 62; ++i) expected.push_back(i);
  ASSERT_EQ(expected.size(), 38u);
  for (std::size_t i = 0; i < expected.size(); ++i) {
    SCOPED_TRACE(i);
    ExpectPoint(info.m_arrPoints38[i], body.second[expected[i]].x, body.second[expected[i]].y);
    EXPECT_FLOAT_EQ(info.m_arrScores38[i], body.secondScores[expected[i]]);
  }

  // Without scores every second-set score is 1.0.
  body.secondScores.clear();
  // Records() runs again here, so the new record carries null for the cleared scores.
  ASSERT_TRUE(Service()->Update(Records({body}), 1, 1080, 1920));
  for (float score : Info(0).m_arrScores65) EXPECT_EQ(score, 1.0f);
  for (float score : Info(0).m_arrScores38) EXPECT_EQ(score, 1.0f);
}

TEST_F(SkeletonServiceTest, OtherSecondSetsAreCopiedOnlyWhenTheyHoldThirtyEightPoints) {
  struct Case {
    int count;
    bool copied;
  };
  const std::vector<Case> cases = {{38, true}, {64, true}, {66, true}, {37, false}, {20, false}};
  ASSERT_FALSE(cases.empty());
  for (const Case& c : cases) {
    SCOPED_TRACE(c.count);
    // Clears the flags of the previous case; otherwise 37 could be judged by what 66 left behind.
    Service()->Reset();
    Skeleton body = Body();
    AddSecondSet(body, c.count);
    ASSERT_TRUE(Service()->Update(Records({body}), 1, 1080, 1920));
    // Only exactly 65 points set this flag; 64 and 66 are treated as plain sets whose first 38
    // points are copied.
    EXPECT_FALSE(Info(0).m_bIsValid65);
    EXPECT_EQ(Info(0).m_bIsValid38, c.copied);
    if (c.copied) {
      ExpectPoint(Info(0).m_arrPoints38[0], 100.0f, 0.0f);
      ExpectPoint(Info(0).m_arrPoints38[37], 137.0f, -37.0f);
      EXPECT_FLOAT_EQ(Info(0).m_arrScores38[37], 0.37f);
    }
  }
}

TEST_F(SkeletonServiceTest, ShortOrNegativeMainSetsHaveNoSize) {
  Skeleton five;
  // Five points end at index 4, before the shoulders at 5 and 6, so there is nothing to measure.
  five.points.assign(5, Vector2(3.0f, 4.0f));
  Skeleton negative = Body();
  SkeletonDataItem negativeRecord = negative.Record();
  // Only the count is altered; the pointers still refer to `negative`. The service treats -2 as no
  // points.
  negativeRecord.m_nPointCount = -2;
  ASSERT_TRUE(Service()->Update({five.Record(), negativeRecord}, 2, 1080, 1920));
  EXPECT_TRUE(Info(0).m_bIsValid);
  EXPECT_EQ(Info(0).GetSize(), 0.0f);
  EXPECT_TRUE(Info(1).m_bIsValid);
  EXPECT_EQ(Info(1).m_nPointCount, 0);
  EXPECT_TRUE(Info(1).m_vecPoints.empty());
  // With no points there is nothing to average, and mean and minimum are both 0 rather than the
  // 1.0 used for missing scores.
  EXPECT_EQ(Info(1).m_fMeanScore, 0.0f);
  EXPECT_EQ(Info(1).m_fMinScore, 0.0f);
  EXPECT_EQ(Info(1).GetSize(), 0.0f);
  // Both sizes are 0, and the first wins the tie, so the index is 0 and not -1.
  EXPECT_EQ(Service()->m_nMaxSkeletonIndex, 0);
}

TEST_F(SkeletonServiceTest, ResetClearsTheCountAndEveryFlag) {
  Skeleton body = Body();
  // 65 points set both second-set flags, so Reset() has something to clear in the first two infos.
  AddSecondSet(body, 65);
  ASSERT_TRUE(Service()->Update(Records({body, body}), 2, 1080, 1920));
  Service()->Reset();
  EXPECT_EQ(Service()->m_nSkeletonCount, 0);
  for (const auto& info : Service()->m_vecSkeletonInfos) {
    EXPECT_FALSE(info->m_bIsValid);
    EXPECT_FALSE(info->m_bIsValid65);
    EXPECT_FALSE(info->m_bIsValid38);
  }
}

TEST_F(SkeletonServiceTest, NotifyListenersCallsEachListenerOnceInKeyOrder) {
  // Only the addresses matter: within one array they rise with the index, so the expected order is
  // 0, 1, 2.
  int keys[3] = {};
  std::vector<int> calls;
  // Registered out of order; the keys' addresses give the order.
  Service()->AddListener(&keys[2], [&] { calls.push_back(2); });
  Service()->AddListener(&keys[0], [&] { calls.push_back(0); });
  Service()->AddListener(&keys[1], [&] { calls.push_back(1); });
  Service()->NotifyListeners();
  EXPECT_EQ(calls, (std::vector<int>{0, 1, 2}));
  Service()->RemoveListener(&keys[1]);
  calls.clear();
  Service()->NotifyListeners();
  EXPECT_EQ(calls, (std::vector<int>{0, 2}));
}

// Uses no fixture, so the info has no context. Update() must then log, return false and leave the
// info invalid with size 0.
TEST(SkeletonInfoTest, WithoutAContextUpdateFails) {
  SkeletonInfo info;
  const Skeleton body = Body();
  lvtest::LogCapture cap(LVCore::kLogError);
  EXPECT_FALSE(info.Update(body.Record()));
  EXPECT_EQ(cap.Texts(),
            std::vector<std::string>{"SkeletonInfo::Update::m_pServiceContextRef is nullptr"});
  EXPECT_FALSE(info.m_bIsValid);
  EXPECT_EQ(info.GetSize(), 0.0f);
}

}  // namespace
