/*
 * Checks how BodyReshapeShiftMapService copies the caller's shift maps into infos of its own. A
 * test adds the body-reshape requirement through the context's RequireDataService, hands Map()
 * inputs to Update and then reads m_vecReshapeInfos and the captured error log. The requirement
 * has to come before Update, which otherwise succeeds and stores nothing. Stored infos last until
 * Clear or the context's ResetFrameData.
 */
#include <gtest/gtest.h>

#include <cstdint>
#include <string>
#include <vector>

#include "service/core/BodyReshapeShiftMapService.h"
#include "service/core/RequireDataService.h"
#include "service/core/ServiceContext.h"
#include "support/GLTestEnvironment.h"
#include "support/LogCapture.h"

using ServiceEngine::BodyReshapeFeatureInfo;
using ServiceEngine::BodyReshapeShiftMapService;

namespace {

// A context whose body-reshape service is the one under test; its GL services need the
// shared context.
class BodyReshapeShiftMapServiceTest : public lvtest::GLTest {
 protected:
  BodyReshapeShiftMapService* Service() { return m_context.GetBodyReshapeShiftMapService(); }
  void Require() {
    m_context.GetRequireDataService()->AddRequire(ServiceEngine::kRequireBodyReshape);
  }

  // A map of width x height nodes over `grid`, with header values that tell it apart.
  static BodyReshapeFeatureInfo Map(int32_t width, int32_t height, const std::vector<float>& grid,
                                    bool valid, int32_t tag) {
    // The map borrows the grid's memory, so the vector passed in must outlive the map's use. The
    // height is cast to uint32_t before the OR because a negative one would otherwise sign-extend
    // over the tag: tag 7 with height -1 gives 0x00000007FFFFFFFF.
    BodyReshapeFeatureInfo map;
    map.m_nHeader[0] = tag;
    map.m_nHeader[1] = tag + 1;
    map.m_nHeader[2] = tag + 2;
    map.m_nHeader[3] = width;
    // The height sits in the low half; the high half is other data.
    map.m_nValue0 = (int64_t{tag} << 32) | static_cast<uint32_t>(height);
    map.m_nValue1 = -int64_t{tag} * 1000000007LL;
    map.m_pGrid = grid.empty() ? nullptr : grid.data();
    map.m_bIsValid = valid;
    return map;
  }

  ServiceEngine::ServiceContext m_context;
};

TEST_F(BodyReshapeShiftMapServiceTest, NotRequiredSucceedsWithoutLookingAtTheInput) {
  lvtest::LogCapture cap(LVCore::kLogError);
  const std::vector<float> grid(2 * 3 * 2, 1.0f);
  EXPECT_TRUE(Service()->Update({}));
  // A valid map is ignored too while nothing requires the data, so the list stays empty whatever
  // the input holds.
  EXPECT_TRUE(Service()->Update({Map(2, 3, grid, true, 1)}));
  EXPECT_TRUE(Service()->m_vecReshapeInfos.empty());
  EXPECT_TRUE(cap.Texts().empty());
}

TEST_F(BodyReshapeShiftMapServiceTest, RequiredWithAnEmptyInputFailsWithItsMessage) {
  Require();
  lvtest::LogCapture cap(LVCore::kLogError);
  EXPECT_FALSE(Service()->Update({}));
  EXPECT_EQ(cap.Texts(), std::vector<std::string>{
                             "BodyReshapeShiftMapService::Update:: Input vFeatureInfo is empty()"});
  EXPECT_TRUE(Service()->m_vecReshapeInfos.empty());
}

TEST_F(BodyReshapeShiftMapServiceTest, CopiesEveryValidMapInInputOrder) {
  Require();
  // Each node takes two floats, so 3 x 2 nodes need 12 and 1 x 4 nodes need 8. The two grids hold
  // different values, which makes swapped maps visible.
  std::vector<float> first(3 * 2 * 2);
  std::vector<float> second(1 * 4 * 2);
  for (std::size_t i = 0; i < first.size(); ++i) first[i] = 0.5f * static_cast<float>(i);
  for (std::size_t i = 0; i < second.size(); ++i) second[i] = -1.0f - static_cast<float>(i);
  const std::vector<float> skipped(4, 9.0f);
  const std::vector<BodyReshapeFeatureInfo> input = {
      Map(3, 2, first, true, 10), Map(2, 1, skipped, false, 20), Map(1, 4, second, true, 30)};

  ASSERT_TRUE(Service()->Update(input));
  const auto& infos = Service()->m_vecReshapeInfos;
  ASSERT_EQ(infos.size(), 2u);
  // The invalid middle map leaves no gap: stored index 1 matches input index 2.
  const BodyReshapeFeatureInfo* expected[] = {&input[0], &input[2]};
  const std::vector<float>* grids[] = {&first, &second};
  for (std::size_t i = 0; i < infos.size(); ++i) {
    SCOPED_TRACE(i);
    for (int h = 0; h < 4; ++h) EXPECT_EQ(infos[i]->m_nHeader[h], expected[i]->m_nHeader[h]);
    EXPECT_EQ(infos[i]->m_nValue0, expected[i]->m_nValue0);
    EXPECT_EQ(infos[i]->m_nValue1, expected[i]->m_nValue1);
    EXPECT_EQ(infos[i]->m_vecGrid, *grids[i]);
    EXPECT_NE(infos[i]->m_vecGrid.data(), grids[i]->data());  // a copy, not the caller's grid
    EXPECT_TRUE(infos[i]->m_bIsFilled);
    EXPECT_EQ(infos[i]->m_pServiceContextRef, &m_context);
  }

  // A second frame after the reset holds only its own maps.
  m_context.ResetFrameData();
  EXPECT_TRUE(Service()->m_vecReshapeInfos.empty());
  ASSERT_TRUE(Service()->Update({input[2]}));
  ASSERT_EQ(Service()->m_vecReshapeInfos.size(), 1u);
  EXPECT_EQ(Service()->m_vecReshapeInfos[0]->m_nHeader[0], 30);
}

TEST_F(BodyReshapeShiftMapServiceTest, EmptyAndNegativeGridsGiveEmptyBuffers) {
  Require();
  const std::vector<float> grid(64, 3.0f);
  struct Case {
    int32_t width;
    int32_t height;
  };
  // Each side counts by itself: -2 x -3 multiplies to a positive 6, yet must give an empty buffer.
  // INT32_MIN x 2 has a product that does not fit in 32 bits. The grid pointer is not null here,
  // so the emptiness comes from the sizes.
  const std::vector<Case> cases = {{0, 5}, {5, 0}, {-1, 4}, {4, -1}, {-2, -3}, {INT32_MIN, 2}};
  ASSERT_FALSE(cases.empty());
  for (const Case& c : cases) {
    SCOPED_TRACE(std::to_string(c.width) + " x " + std::to_string(c.height));
    // Dropping the previous case's info lets the expected size of 1 stand for this case's map.
    Service()->Clear();
    ASSERT_TRUE(Service()->Update({Map(c.width, c.height, grid, true, 7)}));
    ASSERT_EQ(Service()->m_vecReshapeInfos.size(), 1u);
    EXPECT_TRUE(Service()->m_vecReshapeInfos[0]->m_vecGrid.empty());
    EXPECT_EQ(Service()->m_vecReshapeInfos[0]->m_nHeader[3], c.width);
  }
}

TEST_F(BodyReshapeShiftMapServiceTest, ValidMapWithoutAGridIsReportedAndGetsAnEmptyBuffer) {
  Require();
  lvtest::LogCapture cap(LVCore::kLogError);
  // A missing grid is not a failure: Update returns true and keeps the info, and the log line
  // names the map's size.
  ASSERT_TRUE(Service()->Update({Map(2, 2, {}, true, 1)}));
  ASSERT_EQ(Service()->m_vecReshapeInfos.size(), 1u);
  EXPECT_TRUE(Service()->m_vecReshapeInfos[0]->m_vecGrid.empty());
  EXPECT_TRUE(cap.Contains("BodyReshapeShiftMapService::Update:: grid of a 2x2 map is nullptr"));
}

TEST(BodyReshapeInfoTest, FreshInfoHasMinusOneFirstAndNothingElse) {
  const ServiceEngine::BodyReshapeInfo info;
  EXPECT_EQ(info.m_nHeader[0], -1);
  EXPECT_EQ(info.m_nHeader[3], 0);
  EXPECT_EQ(info.m_nValue0, 0);
  EXPECT_TRUE(info.m_vecGrid.empty());
  EXPECT_FALSE(info.m_bIsFilled);
  EXPECT_EQ(info.m_pServiceContextRef, nullptr);
}

}  // namespace
