// The multi-select control: its type and empty start, independent lists, and a selection
// handed to a cell in the order it was made, through the occlusion-part control the makeup
// cells build.

#include <gtest/gtest.h>

#include <cstdint>
#include <vector>

#include "effect/engine/EffectBaseCell.h"
#include "effect/engine/ParamControl.h"
#include "effect/makeup/MakeupCellSupport.h"
#include "service/face/FaceFeatureShelterSmooth.h"

namespace {

using EffectEngine::ParamSelectItemControl;

// A cell that keeps an occlusion list and smooths while the list is not empty.
class ShelterListCell : public EffectEngine::EffectBaseCell {
 public:
  void GenerateParamControls() override {
    m_pControl = EffectEngine::AddMakeupShelterControl(
        *this, m_vecShelterList, [this](const std::vector<int32_t>& parts) {
          m_vecShelterList = parts;
          m_bUseShelter = !m_vecShelterList.empty();
          ++m_nApplied;
        });
    EffectBaseCell::GenerateParamControls();
  }

  std::vector<int32_t> m_vecShelterList{4};
  bool m_bUseShelter = true;
  int m_nApplied = 0;
  ParamSelectItemControl* m_pControl = nullptr;
};

TEST(ParamSelectItemControlTest, StartsEmptyWithItsTypeAndNoTag) {
  ParamSelectItemControl control;
  EXPECT_EQ(control.GetControlType(), 22);
  EXPECT_EQ(control.GetControlType(), EffectEngine::kParamControlSelectItem);
  EXPECT_EQ(control.GetParamFlag(), -1);
  EXPECT_TRUE(control.IsEnabled());
  EXPECT_TRUE(control.IsVisible());
  EXPECT_FALSE(control.IsChanged());
  EXPECT_TRUE(control.m_vecItems.empty());
  EXPECT_TRUE(control.m_mapItemNames.empty());
  EXPECT_TRUE(control.m_vecSelectedItems.empty());
}

TEST(ParamSelectItemControlTest, ListsAreIndependentAndTheActionRunsOncePerChange) {
  ParamSelectItemControl control;
  control.m_vecItems = {0, 1};
  control.m_mapItemNames = {{7, "seven"}};
  // A selected id outside the item list, and an item without a name, are both kept.
  control.m_vecSelectedItems = {9, 1};
  std::vector<std::vector<int32_t>> seen;
  control.SetDispatchFunction([&]() { seen.push_back(control.m_vecSelectedItems); });
  control.Dispatch();
  EXPECT_TRUE(seen.empty());
  control.SetChanged(true);
  control.Dispatch();
  control.Dispatch();
  ASSERT_EQ(seen.size(), 1u);
  EXPECT_EQ(seen[0], (std::vector<int32_t>{9, 1}));
  EXPECT_EQ(control.m_vecItems, (std::vector<int32_t>{0, 1}));
  EXPECT_EQ(control.m_mapItemNames.at(7), "seven");
}

TEST(ParamSelectItemControlTest, TheSelectionReachesTheCellInItsOrderAndEmptyTurnsSmoothingOff) {
  ShelterListCell cell;
  cell.GenerateParamControls();
  ASSERT_NE(cell.m_pControl, nullptr);
  // The shelter control, then the base's one; both lists hold them in that order.
  ASSERT_EQ(cell.m_vecParamControls.size(), 2u);
  EXPECT_EQ(cell.m_vecParamControls[0].get(), cell.m_pControl);
  ASSERT_EQ(cell.m_vecExposedParamControls.size(), 2u);
  EXPECT_EQ(cell.m_vecExposedParamControls[0], cell.m_pControl);

  ParamSelectItemControl& control = *cell.m_pControl;
  EXPECT_EQ(control.GetLabel(), "遮挡平滑");
  EXPECT_EQ(control.GetKeyName(), "ShelterType");
  EXPECT_EQ(control.GetParamFlag(), -1);
  EXPECT_EQ(control.m_vecItems, ServiceEngine::GetShelterPartIndices());
  ASSERT_EQ(control.m_vecItems.size(), 13u);
  EXPECT_EQ(control.m_vecItems.front(), 0);
  EXPECT_EQ(control.m_vecItems.back(), 12);
  EXPECT_EQ(control.m_mapItemNames, ServiceEngine::GetShelterPartLabels());
  EXPECT_EQ(control.m_mapItemNames.at(0), "嘴巴(特殊)");
  EXPECT_EQ(control.m_mapItemNames.at(12), "人脸点出画");
  EXPECT_EQ(control.m_vecSelectedItems, (std::vector<int32_t>{4}));
  EXPECT_FALSE(control.IsChanged());

  control.m_vecSelectedItems = {3, 1};
  control.SetChanged(true);
  control.Dispatch();
  EXPECT_EQ(cell.m_vecShelterList, (std::vector<int32_t>{3, 1}));
  EXPECT_TRUE(cell.m_bUseShelter);

  control.m_vecSelectedItems.clear();
  control.SetChanged(true);
  control.Dispatch();
  EXPECT_TRUE(cell.m_vecShelterList.empty());
  EXPECT_FALSE(cell.m_bUseShelter);
  EXPECT_EQ(cell.m_nApplied, 2);
}

}  // namespace
