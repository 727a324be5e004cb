// The facial refine cell's tuning panel: the controls it makes and in what order, what each
// action changes in the cell, which controls are shown for the selected part and control,
// and the initialised state after controls that make filters or generators anew.

#include <gtest/gtest.h>

#include <algorithm>
#include <cmath>
#include <limits>
#include <memory>
#include <string>
#include <vector>

#include "core/Json.h"
#include "effect/engine/DegreeParam.h"
#include "effect/engine/ParamControl.h"
#include "effect/reshape/EffectFacialRefineCell.h"
#include "effect/reshape/filter/GLFacialRefineWarpFilter.h"
#include "effect/reshape/grid/FacialTransGridGenerator.h"
#include "service/core/GlobalStateService.h"
#include "service/core/UVMapService.h"
#include "support/LogCapture.h"
#include "tests/effect/brighten/SyntheticFaceFixture.h"

namespace {

using EffectEngine::EffectFacialRefineCell;
using EffectEngine::ParamBoolControl;
using EffectEngine::ParamCheckControl;
using EffectEngine::ParamControlBase;
using EffectEngine::ParamFacialRefineEditorControl;
using EffectEngine::ParamSelectItemControl;
using EffectEngine::ParamSliderControl;
using LVCore::lv_json;

// Two parts: a nose of two controls (the entry without a degree adds none) and a chin of one.
const char* const kTwoPartEntry = R"({
  "EffectName": "FacialRefine",
  "SwitchOpt": {"CatMullRomSample": true, "EdgeProtection": false, "FloatData": true},
  "OffsetSize": [200, 120],
  "PartList": [
    {"Type": 1001, "EnableDymGrid": true, "DefaultDegreeList": [0.1, 0, 0, 0, 0],
     "CtrlList": [{"IndexList": [0, 1], "DegreeParam": {"ParamFlag": 203, "Default": 0.4}},
                  {"IndexList": [4]},
                  {"IndexList": [3], "DegreeParam": {"ParamFlag": 209, "Default": 0.2}}]},
    {"Type": 2009, "DefaultDegreeList": [0], "ParamList": [0.3], "FactorList": [1, 2],
     "CtrlList": [{"IndexList": [0], "DegreeParam": {"ParamFlag": 205, "Default": 0.5}}]}
  ]
})";

// Positions in the cell's list of owned controls for the two-part entry.
enum Position : std::size_t {
  // Positions 0 to 7 are the cell-wide controls. After them the controls are grouped by kind, and
  // within a kind they follow the parts in file order, so one more part or control in the entry
  // shifts the positions behind it.
  kUVMapSwitch = 0,
  kCatMullRom,
  kEdgeProtection,
  kMeshMode,
  kFloatData,
  kOffsetWidth,
  kOffsetHeight,
  kPartSelect,
  kControlSelect0,
  kControlSelect1,
  // The first digit is the part, the second the control within it. Controls are counted without
  // the entry that has no degree, so 01 is the third CtrlList entry of the nose.
  kIndexList00,
  kIndexList01,
  kIndexList10,
  kPose0,
  kPose1,
  kEditor0,
  kEditor1,
  kDymGrid0,
  kDymGrid1,
  // Comes out as 19: 8 cell-wide controls, 2 control selections, 3 index lists, and 2 each of the
  // pose switches, editors and grid switches.
  kControlCount,
};

// One jaw contour part, with the ring lists the contour generator takes.
const char* const kContourEntry = R"({
  "EffectName": "FacialRefine",
  "SwitchOpt": {"CatMullRomSample": true},
  "PartList": [
    {"Type": 1015, "DefaultDegreeList": [0, 0, 0],
     "ParamList": [0.02, 0.05, 0.08, 0.12, 0.16, 0.2, 0.23, 0.26, 0.28, 0.3, 0.3, 0.28, 0.24,
                   0.18, 0.12, 0.08, 0.05, 0.08, 0.12, 0.18, 0.24, 0.28, 0.3, 0.3, 0.28, 0.26,
                   0.23, 0.2, 0.16, 0.12, 0.08, 0.05, 0.02],
     "FactorList": [0.012, 0.015, 0.018, 0.022, 0.026, 0.03, 0.03, 0.034, 0.034, 0.034, 0.034,
                    0.034, 0.034, 0.03, 0.026, 0.022, 0.022, 0.022, 0.026, 0.03, 0.034, 0.034,
                    0.034, 0.034, 0.034, 0.034, 0.03, 0.03, 0.026, 0.022, 0.018, 0.015, 0.012],
     "CtrlList": [{"IndexList": [0, 1, 2], "DegreeParam": {"ParamFlag": 200, "Default": 0.5}}]}
  ]
})";

// The helpers address controls by their position in the cell's owned list and drive them by
// setting a value and dispatching, so the tests see what the cell's own handlers do. The control
// pointers they hand out belong to the cell or its degrees and must not outlive it.
class FacialRefineControlsTest : public lvtest::SyntheticFaceTest {
 protected:
  // With `controls` false the cell is read without its tuning panel, which leaves both the control
  // list and the editor records empty.
  std::unique_ptr<EffectFacialRefineCell> MakeCell(const lv_json& json, bool controls = true) {
    return ReadCell<EffectFacialRefineCell>("FacialRefine", json, controls);
  }
  // Fetches a control and checks its class on the way. The checks are EXPECT because gtest's
  // ASSERT macros only work in functions that return void; a caller that wants to stop tests the
  // result for null itself.
  template <class T>
  static T* At(EffectFacialRefineCell& cell, std::size_t position) {
    EXPECT_LT(position, cell.m_vecParamControls.size());
    // EXPECT_LT reports but does not stop, so the range is tested again before the vector is
    // indexed.
    if (position >= cell.m_vecParamControls.size()) return nullptr;
    // The cast gives null when the control at this position has another class, so a changed order
    // shows up here and not as a strange value later.
    auto* control = dynamic_cast<T*>(cell.m_vecParamControls[position].get());
    EXPECT_NE(control, nullptr) << "control " << position;
    return control;
  }
  // As the host does it: the new value, the change mark, the dispatch.
  static void Switch(EffectFacialRefineCell& cell, std::size_t position, bool value) {
    ParamBoolControl* control = At<ParamBoolControl>(cell, position);
    // A fatal failure only leaves this helper; the calling test goes on to its next statement.
    ASSERT_NE(control, nullptr);
    control->SetValue(value);
    control->SetChanged(true);
    // The dispatch comes last because the cell's handler takes up the value and the mark set
    // before it.
    control->Dispatch();
  }
  static void Select(EffectFacialRefineCell& cell, std::size_t position, int32_t item) {
    ParamSelectItemControl* control = At<ParamSelectItemControl>(cell, position);
    ASSERT_NE(control, nullptr);
    // The item is appended and does not replace the earlier choice. Choosing part 1 while part 0
    // is selected dispatches with {0, 1}, and the cell itself has to cut the list back to {1}.
    control->m_vecSelectedItems.push_back(item);
    control->SetChanged(true);
    control->Dispatch();
  }
  static void Slide(EffectFacialRefineCell& cell, std::size_t position, float value) {
    ParamSliderControl* control = At<ParamSliderControl>(cell, position);
    ASSERT_NE(control, nullptr);
    control->SetValue(value);
    control->SetChanged(true);
    control->Dispatch();
  }
  static bool Visible(const std::vector<ParamControlBase*>& controls) {
    // An empty list would leave `all` true, and Hidden would pass in the same way, so a missing
    // group of controls has to be reported separately.
    EXPECT_FALSE(controls.empty());
    bool all = true;
    for (const ParamControlBase* control : controls) all = all && control->IsVisible();
    return all;
  }
  // This is not the opposite of Visible: a list with one shown and one hidden control gives false
  // from both. Tests therefore expect Hidden to be true instead of Visible to be false.
  static bool Hidden(const std::vector<ParamControlBase*>& controls) {
    EXPECT_FALSE(controls.empty());
    bool none = true;
    for (const ParamControlBase* control : controls) none = none && !control->IsVisible();
    return none;
  }
  // The part-level controls of part `j`, and the controls of its control `i`.
  static std::vector<ParamControlBase*> PartControls(EffectFacialRefineCell& cell, std::size_t j) {
    // at() throws when there is no record for part `j`, which ends the test as a failure instead
    // of reading past the vector.
    return cell.m_vecEditorRecords.at(j).m_vecPartControls;
  }
  static std::vector<ParamControlBase*> ControlControls(EffectFacialRefineCell& cell, std::size_t j,
                                                        int32_t i) {
    // The key `i` is the number of the control among those with a degree, the same number the
    // part's control selection offers.
    return cell.m_vecEditorRecords.at(j).m_mapCtrlControls.at(i);
  }
};

// Pins the panel's layout, starting values and grouping for the two-part entry. The other tests
// rely on these positions, so a failure here usually explains failures further down.
TEST_F(FacialRefineControlsTest, TheControlsAreMadeInTheirOrderWithTheCellsValues) {
  auto cell = MakeCell(lv_json::parse(kTwoPartEntry));
  struct Row {
    Position position;
    int32_t type;
    const char* label;
  };
  // Each row names its position, so the table is checked by enum value and not by the order it is
  // written in. Labels repeat from part to part; only the position tells such controls apart.
  const std::vector<Row> rows = {
      {kUVMapSwitch, EffectEngine::kParamControlBool, "ForceDisableUVMap"},
      {kCatMullRom, EffectEngine::kParamControlBool, "CatMullRomSample"},
      {kEdgeProtection, EffectEngine::kParamControlBool, "EdgeProtection"},
      {kMeshMode, EffectEngine::kParamControlCheck, "OffsetTexture"},
      {kFloatData, EffectEngine::kParamControlBool, "FloatData"},
      {kOffsetWidth, EffectEngine::kParamControlSlider, "OffsetWidth"},
      {kOffsetHeight, EffectEngine::kParamControlSlider, "OffsetHeight"},
      {kPartSelect, EffectEngine::kParamControlSelectItem, "Part"},
      {kControlSelect0, EffectEngine::kParamControlSelectItem, "Control"},
      {kControlSelect1, EffectEngine::kParamControlSelectItem, "Control"},
      {kIndexList00, EffectEngine::kParamControlSelectItem, "CtrlIndex"},
      {kIndexList01, EffectEngine::kParamControlSelectItem, "CtrlIndex"},
      {kIndexList10, EffectEngine::kParamControlSelectItem, "CtrlIndex"},
      {kPose0, EffectEngine::kParamControlBool, "EnablePoseAdjust"},
      {kPose1, EffectEngine::kParamControlBool, "EnablePoseAdjust"},
      {kEditor0, EffectEngine::kParamControlFacialRefineEditor, "GeneratorParams"},
      {kEditor1, EffectEngine::kParamControlFacialRefineEditor, "GeneratorParams"},
      {kDymGrid0, EffectEngine::kParamControlBool, "EnableDymGrid"},
      {kDymGrid1, EffectEngine::kParamControlBool, "EnableDymGrid"},
  };
  // Catches a position added to the enum without a row here.
  ASSERT_EQ(rows.size(), static_cast<std::size_t>(kControlCount));
  // This has to be fatal, since the loop below indexes the control list without a range check.
  ASSERT_EQ(cell->m_vecParamControls.size(), rows.size());
  for (const Row& row : rows) {
    SCOPED_TRACE(row.label);
    const ParamControlBase& control = *cell->m_vecParamControls[row.position];
    EXPECT_EQ(control.GetControlType(), row.type);
    EXPECT_EQ(control.GetLabel(), row.label);
  }

  // Every owned control is shown to the host once, beside the degrees' own controls.
  for (const auto& owned : cell->m_vecParamControls) {
    // Counted by address: 0 would mean the host never sees the control, 2 that it would be shown
    // twice.
    EXPECT_EQ(std::count(cell->m_vecExposedParamControls.begin(),
                         cell->m_vecExposedParamControls.end(), owned.get()),
              1);
  }
  for (const auto& degree : cell->m_vecDegreeParams) {
    for (ParamControlBase* control : degree->GetParamControls()) {
      EXPECT_EQ(std::count(cell->m_vecExposedParamControls.begin(),
                           cell->m_vecExposedParamControls.end(), control),
                1);
    }
  }

  // The values the controls start from.
  EXPECT_FALSE(At<ParamBoolControl>(*cell, kUVMapSwitch)->GetValue());
  EXPECT_FALSE(At<ParamBoolControl>(*cell, kUVMapSwitch)->IsEnabled());  // no UV map in use
  EXPECT_TRUE(At<ParamBoolControl>(*cell, kCatMullRom)->GetValue());
  EXPECT_FALSE(At<ParamBoolControl>(*cell, kEdgeProtection)->GetValue());
  // The check is the reverse of the cell's common mesh flag. The entry does not set CommonMesh, so
  // the offset texture is in use and the box starts checked.
  EXPECT_TRUE(At<ParamCheckControl>(*cell, kMeshMode)->GetValue());
  EXPECT_TRUE(At<ParamBoolControl>(*cell, kFloatData)->GetValue());
  const ParamSliderControl* width = At<ParamSliderControl>(*cell, kOffsetWidth);
  // The sliders count in hundreds of texels, so the entry's OffsetSize of 200 by 120 appears as
  // 2.0 and 1.2.
  EXPECT_FLOAT_EQ(width->GetValue(), 2.0f);
  EXPECT_FLOAT_EQ(At<ParamSliderControl>(*cell, kOffsetHeight)->GetValue(), 1.2f);
  EXPECT_FLOAT_EQ(width->GetLowerBound(), 2.0f);
  EXPECT_FLOAT_EQ(width->GetUpperBound(), 5.0f);
  EXPECT_FLOAT_EQ(width->GetStep(), 0.01f);
  EXPECT_TRUE(At<ParamBoolControl>(*cell, kDymGrid0)->GetValue());
  // The chin entry has no EnableDymGrid, and a missing key reads as off.
  EXPECT_FALSE(At<ParamBoolControl>(*cell, kDymGrid1)->GetValue());

  const ParamSelectItemControl* parts = At<ParamSelectItemControl>(*cell, kPartSelect);
  EXPECT_EQ(parts->m_vecItems, (std::vector<int32_t>{0, 1}));
  EXPECT_EQ(parts->m_mapItemNames.at(0), "00(1001-" + ServiceEngine::GetPartTypeName(1001) + ")");
  EXPECT_EQ(parts->m_mapItemNames.at(1), "01(2009-" + ServiceEngine::GetPartTypeName(2009) + ")");
  EXPECT_EQ(parts->m_vecSelectedItems, (std::vector<int32_t>{0}));
  const ParamSelectItemControl* noseControls = At<ParamSelectItemControl>(*cell, kControlSelect0);
  // The nose has three CtrlList entries but offers two items, because the middle one has no
  // degree. Item 1 is therefore the entry with flag 209, as its name below shows.
  EXPECT_EQ(noseControls->m_vecItems, (std::vector<int32_t>{0, 1}));
  EXPECT_EQ(noseControls->m_mapItemNames.at(0), "00-" + EffectEngine::DegreeParam::GetParamFlagName(203));
  EXPECT_EQ(noseControls->m_mapItemNames.at(1), "01-" + EffectEngine::DegreeParam::GetParamFlagName(209));
  EXPECT_EQ(At<ParamSelectItemControl>(*cell, kControlSelect1)->m_vecItems, (std::vector<int32_t>{0}));

  // Index lists offer every strength of the part, by its slider names, with the list chosen.
  const ParamSelectItemControl* nose0 = At<ParamSelectItemControl>(*cell, kIndexList00);
  // Five items, as many as the nose has strengths in its DefaultDegreeList, and not just the
  // indices this control uses at present.
  EXPECT_EQ(nose0->m_vecItems, (std::vector<int32_t>{0, 1, 2, 3, 4}));
  EXPECT_EQ(nose0->m_mapItemNames.at(4), ServiceEngine::GetPartParamNames(1001).at(4));
  EXPECT_EQ(nose0->m_vecSelectedItems, (std::vector<int32_t>{0, 1}));
  EXPECT_EQ(At<ParamSelectItemControl>(*cell, kIndexList01)->m_vecSelectedItems,
            (std::vector<int32_t>{3}));
  EXPECT_EQ(At<ParamSelectItemControl>(*cell, kIndexList10)->m_vecSelectedItems,
            (std::vector<int32_t>{0}));

  const ParamFacialRefineEditorControl* chin = At<ParamFacialRefineEditorControl>(*cell, kEditor1);
  EXPECT_EQ(chin->m_nPartType, 2009);
  EXPECT_EQ(chin->m_vecParamList, (std::vector<float>{0.3f}));
  EXPECT_EQ(chin->m_vecFactorList, (std::vector<float>{1.0f, 2.0f}));
  EXPECT_EQ(chin->m_nSelectedEntry, -1);

  // Each control's controls are its degree's and its index list.
  std::vector<ParamControlBase*> expected = cell->m_vecParts[0].m_vecCtrlDegrees[1]->GetParamControls();
  // Vector equality also compares the order, so the index list has to come after the degree's
  // controls.
  expected.push_back(cell->m_vecParamControls[kIndexList01].get());
  EXPECT_EQ(ControlControls(*cell, 0, 1), expected);
  EXPECT_EQ(PartControls(*cell, 1),
            (std::vector<ParamControlBase*>{cell->m_vecParamControls[kControlSelect1].get(),
                                            cell->m_vecParamControls[kPose1].get(),
                                            cell->m_vecParamControls[kEditor1].get(),
                                            cell->m_vecParamControls[kDymGrid1].get()}));

  // Without the tuning switch no control is made.
  auto plain = MakeCell(lv_json::parse(kTwoPartEntry), false);
  EXPECT_TRUE(plain->m_vecParamControls.empty());
  EXPECT_TRUE(plain->m_vecEditorRecords.empty());
}

TEST_F(FacialRefineControlsTest, TheMeshModeCheckSwitchesTheOffsetTextureControls) {
  // Both starting modes are read from the entry, so the enabled state is checked once as the
  // controls are made and then again after each change.
  for (bool commonMesh : {false, true}) {
    SCOPED_TRACE(commonMesh ? "read with common mesh" : "read with the offset texture");
    lv_json entry = lv_json::parse(kTwoPartEntry);
    entry["SwitchOpt"]["CommonMesh"] = commonMesh;
    auto cell = MakeCell(entry);
    ParamCheckControl* mode = At<ParamCheckControl>(*cell, kMeshMode);
    ASSERT_NE(mode, nullptr);
    const std::vector<std::size_t> dependent = {kFloatData, kOffsetWidth, kOffsetHeight};
    EXPECT_EQ(mode->GetValue(), !commonMesh);
    for (std::size_t position : dependent) {
      // Only the enabled state follows the mode here; visibility is decided by the part and
      // control selection.
      EXPECT_EQ(cell->m_vecParamControls[position]->IsEnabled(), !commonMesh);
    }
    // Unchecked (0) draws the meshes directly; checked goes back to the offset texture.
    for (bool checked : {false, true, false}) {
      // Starting from the offset texture, the first step is a real change; starting from common
      // mesh, it repeats the current state and must change nothing. The two later steps switch the
      // mode in both directions.
      mode->SetValue(checked);
      // No SetChanged call comes before this dispatch, unlike in the helpers above, and the new
      // value still has to reach the cell.
      mode->Dispatch();
      EXPECT_EQ(cell->m_bCommonMesh, !checked);
      for (std::size_t position : dependent) {
        EXPECT_EQ(cell->m_vecParamControls[position]->IsEnabled(), checked) << position;
      }
    }
  }
}

TEST_F(FacialRefineControlsTest, TheSizeSlidersGiveTheOffsetSizeInHundredsOfTexels) {
  struct Row {
    float value;
    int32_t side;  // 0: refused, the side stays
  };
  // The side is the value times 100, rounded to the nearest texel: 3.456 gives 345.6 and so 346,
  // and 2.004 gives 200.4 and so 200. Zero, negative, NaN and a value far too large for an int32_t
  // are refused. The values go to the cell as given, even outside the slider's own range of 2 to
  // 5.
  const std::vector<Row> rows = {
      {2.8f, 280}, {2.0f, 200}, {5.0f, 500}, {3.456f, 346}, {2.004f, 200}, {0.0f, 0},
      {-3.0f, 0},  {std::numeric_limits<float>::quiet_NaN(), 0},        {1e30f, 0},
  };
  ASSERT_FALSE(rows.empty());
  auto cell = MakeCell(lv_json::parse(kTwoPartEntry));
  for (const Row& row : rows) {
    SCOPED_TRACE(row.value);
    // A fresh capture for each row, so the log line of an earlier refused value cannot satisfy
    // this one.
    lvtest::LogCapture log;
    // One cell serves all rows, so a refused value must keep the sides left by the row before.
    // After 2.004 they are 200, and they stay 200 through the last four rows.
    const int32_t width = cell->m_nOffsetWidth;
    const int32_t height = cell->m_nOffsetHeight;
    Slide(*cell, kOffsetWidth, row.value);
    Slide(*cell, kOffsetHeight, row.value);
    if (row.side > 0) {
      EXPECT_EQ(cell->m_nOffsetWidth, row.side);
      EXPECT_EQ(cell->m_nOffsetHeight, row.side);
    } else {
      EXPECT_EQ(cell->m_nOffsetWidth, width);
      EXPECT_EQ(cell->m_nOffsetHeight, height);
      EXPECT_TRUE(log.Contains("OffsetWidth")) << "no log line";
      EXPECT_TRUE(log.Contains("gives no texture size"));
    }
  }
}

TEST_F(FacialRefineControlsTest, OnlyTheSelectedPartsAndControlsControlsAreShown) {
  auto cell = MakeCell(lv_json::parse(kTwoPartEntry));
  // Fatal, because the helpers below look up the records of parts 0 and 1.
  ASSERT_EQ(cell->m_vecEditorRecords.size(), 2u);
  // The first part and its first control at first.
  EXPECT_TRUE(Visible(PartControls(*cell, 0)));
  EXPECT_TRUE(Visible(ControlControls(*cell, 0, 0)));
  EXPECT_TRUE(Hidden(ControlControls(*cell, 0, 1)));
  EXPECT_TRUE(Hidden(PartControls(*cell, 1)));
  EXPECT_TRUE(Hidden(ControlControls(*cell, 1, 0)));
  // The part selection is the last of the cell-wide controls; everything up to it stays visible
  // whichever part is selected.
  for (std::size_t position = kUVMapSwitch; position <= kPartSelect; ++position) {
    EXPECT_TRUE(cell->m_vecParamControls[position]->IsVisible()) << position;
  }

  // Another part hides every control of the one before.
  Select(*cell, kPartSelect, 1);
  EXPECT_EQ(cell->m_nSelectedPart, 1);
  // The helper appended 1 to the {0} already there, so this also checks that the cell reduced the
  // list to the one part in use.
  EXPECT_EQ(At<ParamSelectItemControl>(*cell, kPartSelect)->m_vecSelectedItems,
            (std::vector<int32_t>{1}));
  EXPECT_TRUE(Hidden(PartControls(*cell, 0)));
  EXPECT_TRUE(Hidden(ControlControls(*cell, 0, 0)));
  EXPECT_TRUE(Hidden(ControlControls(*cell, 0, 1)));
  EXPECT_TRUE(Visible(PartControls(*cell, 1)));
  EXPECT_TRUE(Visible(ControlControls(*cell, 1, 0)));

  // A control chosen in a part that is not shown stays hidden until its part is selected.
  Select(*cell, kControlSelect0, 1);
  // The chosen control is kept in its part's record, so the choice survives while another part is
  // shown.
  EXPECT_EQ(cell->m_vecEditorRecords[0].m_nSelectedCtrl, 1);
  EXPECT_TRUE(Hidden(ControlControls(*cell, 0, 1)));
  Select(*cell, kPartSelect, 0);
  EXPECT_TRUE(Visible(PartControls(*cell, 0)));
  // Coming back to part 0 shows the control chosen meanwhile, number 1, and does not fall back to
  // the first.
  EXPECT_TRUE(Hidden(ControlControls(*cell, 0, 0)));
  EXPECT_TRUE(Visible(ControlControls(*cell, 0, 1)));
  EXPECT_TRUE(Hidden(PartControls(*cell, 1)));

  // A selection outside the lists keeps what was selected, with a log line.
  lvtest::LogCapture log;
  // 2 is one past the last part and -1 is below the first control, so both ends of the range are
  // tried.
  Select(*cell, kPartSelect, 2);
  Select(*cell, kControlSelect0, -1);
  EXPECT_EQ(cell->m_nSelectedPart, 0);
  EXPECT_EQ(cell->m_vecEditorRecords[0].m_nSelectedCtrl, 1);
  // The list held {0, 2} at the dispatch. It must be put back as well, or the panel would show a
  // part the cell did not take.
  EXPECT_EQ(At<ParamSelectItemControl>(*cell, kPartSelect)->m_vecSelectedItems,
            (std::vector<int32_t>{0}));
  EXPECT_TRUE(log.Contains("no part of the 2 selected, kept 0"));
  EXPECT_TRUE(log.Contains("part 0: no control of the 2 selected, kept 1"));
  EXPECT_TRUE(Visible(ControlControls(*cell, 0, 1)));
}

TEST_F(FacialRefineControlsTest, TheIndexListReplacesTheControlsStrengthIndices) {
  auto cell = MakeCell(lv_json::parse(kTwoPartEntry));
  ParamSelectItemControl* list = At<ParamSelectItemControl>(*cell, kIndexList01);
  ASSERT_NE(list, nullptr);
  lvtest::LogCapture log;
  // Assigned directly, since the Select helper would append to the {3} already chosen. Valid and
  // invalid indices are mixed: of the strengths 0 to 4, the cell keeps 4 and 2 in the order they
  // were chosen, unsorted, and drops 9 and -1.
  list->m_vecSelectedItems = {4, 9, 2, -1};
  list->SetChanged(true);
  list->Dispatch();
  EXPECT_EQ(cell->m_vecParts[0].m_vecCtrlIndexLists[1], (std::vector<int32_t>{4, 2}));
  EXPECT_EQ(cell->m_vecParts[0].m_vecCtrlIndexLists[0], (std::vector<int32_t>{0, 1}));
  EXPECT_TRUE(log.Contains("part 0 control 1: index 9 outside its 5 strengths, ignored"));
  EXPECT_TRUE(log.Contains("part 0 control 1: index -1 outside its 5 strengths, ignored"));
  // What a file written now holds.
  lv_json written = lv_json::object();
  cell->Write(written);
  // Entry 1 of the written list is the third entry of the one read, because the entry without a
  // degree was not kept as a control.
  EXPECT_EQ(written.at("PartList").at(0).at("CtrlList").at(1).at("IndexList"), lv_json::parse("[4, 2]"));
}

TEST_F(FacialRefineControlsTest, TheSwitchesReachTheCellAndTheUVMap) {
  auto cell = MakeCell(lv_json::parse(kTwoPartEntry));
  // Initialising first gives the cell its filters, so the switches below have something to remake
  // and an initialised state to keep.
  ASSERT_TRUE(cell->Initialize());
  Switch(*cell, kFloatData, false);
  EXPECT_FALSE(cell->m_bFloatData);
  Switch(*cell, kPose0, true);
  EXPECT_TRUE(cell->m_vecParts[0].m_bEnablePoseAdjust);
  EXPECT_FALSE(cell->m_vecParts[1].m_bEnablePoseAdjust);
  // The sampling and edge switches remake the filters with the new defines.
  Switch(*cell, kEdgeProtection, true);
  EXPECT_TRUE(cell->m_bEdgeProtection);
  ASSERT_NE(cell->m_pWarpFilter, nullptr);
  // The defines are compared as one string, so their order counts too: edge protection first, then
  // the Catmull-Rom sampling that the entry turned on.
  EXPECT_EQ(cell->m_pWarpFilter->GetDefines(), "ENABLE_EG_SUPPRESSION;DEF_CATMULL_ROM");
  Switch(*cell, kCatMullRom, false);
  EXPECT_FALSE(cell->m_bCatMullRomSample);
  ASSERT_NE(cell->m_pWarpFilter, nullptr);
  EXPECT_EQ(cell->m_pWarpFilter->GetDefines(), "ENABLE_EG_SUPPRESSION");
  EXPECT_TRUE(cell->m_bIsInit);

  // With the UV map in use, its switch is offered and tells the map to rebuild; so does a
  // degree's change, which also still declares the cell's face data anew.
  ServiceEngine::UVMapService* map = m_context->GetUVMapService();
  // The map is enabled before `mapped` is made, as the new cell's switch is expected to be enabled
  // from the start.
  map->SetEnable(true);
  map->SetProcImageSize(lvtest::kSyntheticFrameSide, lvtest::kSyntheticFrameSide);
  map->ClearMap();
  // Stage 1 is the starting point for the check below: the stage falling to 0 is how the test sees
  // that the map was told to rebuild.
  ASSERT_EQ(map->m_nDataStage, 1);
  auto mapped = MakeCell(lv_json::parse(kTwoPartEntry));
  EXPECT_TRUE(At<ParamBoolControl>(*mapped, kUVMapSwitch)->IsEnabled());
  Switch(*mapped, kUVMapSwitch, true);
  EXPECT_TRUE(mapped->m_bForceDisableUVMap);
  EXPECT_EQ(map->m_nDataStage, 0);

  map->ClearMap();
  Switch(*mapped, kUVMapSwitch, false);
  // Cleared once more after the switch, so that the stage is 1 again and only the degree change
  // can bring it to 0.
  map->ClearMap();
  ASSERT_EQ(map->m_nDataStage, 1);
  // Emptied by hand, so that any entry found afterwards must come from the degree change.
  mapped->m_vecRequireDataIndex.clear();
  mapped->m_vecParts[1].m_vecCtrlDegrees[0]->SetGlobalDegree(0.9f);
  EXPECT_EQ(map->m_nDataStage, 0);
  EXPECT_FALSE(mapped->m_vecRequireDataIndex.empty());
}

TEST_F(FacialRefineControlsTest, AnEditorEditMakesItsPartsGeneratorAnewOnce) {
  auto cell = MakeCell(lv_json::parse(kTwoPartEntry));
  ASSERT_TRUE(cell->Initialize());
  // A reference, so the checks after the dispatch read the part as the edit left it.
  EffectEngine::FacialRefinePart& chin = cell->m_vecParts[1];
  ASSERT_TRUE(chin.m_bEnabled);
  ParamFacialRefineEditorControl* editor = At<ParamFacialRefineEditorControl>(*cell, kEditor1);
  ASSERT_NE(editor, nullptr);
  // Both generators are noted before the edit: the chin's must be another one afterwards, the
  // nose's the same one.
  const auto nose = cell->m_vecParts[0].m_pGenerator;
  const auto before = chin.m_pGenerator;

  // The two lists are set before a single dispatch, so the part receives them together and never
  // has to build a generator from one new and one old list.
  editor->SetParamList({0.5f});
  editor->SetFactorList({1.5f, 2.5f});
  EXPECT_TRUE(editor->IsChanged());
  editor->Dispatch();
  EXPECT_FALSE(editor->IsChanged());
  EXPECT_EQ(chin.m_vecParamList, (std::vector<float>{0.5f}));
  EXPECT_EQ(chin.m_vecFactorList, (std::vector<float>{1.5f, 2.5f}));
  const auto after = chin.m_pGenerator;
  ASSERT_NE(after, nullptr);
  EXPECT_NE(after, before);
  EXPECT_TRUE(chin.m_bEnabled);
  // The editor's flag reports back how the edit went: 1 when the generator was made, 0 when the
  // lists were refused.
  EXPECT_EQ(editor->m_nFlag, 1);
  EXPECT_EQ(cell->m_vecParts[0].m_pGenerator, nose);  // the other part keeps its own
  EXPECT_TRUE(cell->m_bIsInit);
  // Nothing pending, nothing made.
  editor->Dispatch();
  EXPECT_EQ(chin.m_pGenerator, after);

  // An edit is handed over once, however often the host dispatches.
  int edits = 0;
  // A control on its own, without a cell, so the calls to the edit function can be counted
  // directly.
  ParamFacialRefineEditorControl counted;
  counted.SetEditFunction([&edits](const ParamFacialRefineEditorControl& edit) {
    EXPECT_EQ(edit.m_vecParamList, (std::vector<float>{1.0f}));
    ++edits;
  });
  // Nothing has been edited yet, so this dispatch must not call the function. Of the three
  // dispatches only the middle one counts.
  counted.Dispatch();
  counted.SetParamList({1.0f});
  counted.Dispatch();
  counted.Dispatch();
  EXPECT_EQ(edits, 1);
}

// The cell counts as initialised only while it has its filters and at least one enabled part. Each
// half is broken and mended in turn, and a handler that repairs one must not report the cell ready
// while the other is still missing.
TEST_F(FacialRefineControlsTest, ControlsThatRemakeFiltersOrGeneratorsKeepTheWholeInitialisationRule) {
  auto cell = MakeCell(lv_json::parse(kContourEntry));
  ASSERT_EQ(cell->m_nPartCount, 1);
  ASSERT_TRUE(cell->Initialize());
  // One part of one control: the editor and the retriangulation switch close the list.
  ASSERT_EQ(cell->m_vecParamControls.size(), 13u);
  const std::size_t editorAt = 11;
  const std::size_t dymGridAt = 12;
  ParamFacialRefineEditorControl* editor = At<ParamFacialRefineEditorControl>(*cell, editorAt);
  ASSERT_NE(editor, nullptr);
  ServiceEngine::GlobalStateService* state = m_context->GetGlobalStateService();

  // Programs from shader files, of which there are none: the Catmull-Rom warp programs
  // (not made yet) fail, and the cell is no longer initialised.
  state->m_bShaderName = true;
  lvtest::LogCapture log;
  // Flipped from its current value, so the switch is sure to be a change.
  Switch(*cell, kCatMullRom, !cell->m_bCatMullRomSample);
  EXPECT_FALSE(cell->m_bIsInit);
  EXPECT_TRUE(log.Contains("Failed to create GLProgram"));
  // Generators made anew do not make up for a missing filter.
  Switch(*cell, dymGridAt, true);
  // The generator was made and its part is usable, yet the next line still expects an
  // uninitialised cell: the filter half is missing.
  EXPECT_TRUE(cell->m_vecParts[0].m_bEnabled);
  EXPECT_FALSE(cell->m_bIsInit);
  EXPECT_FALSE(cell->Initialize());  // which tries again, and fails alike
  state->m_bShaderName = false;
  // With the flag cleared the switch remakes the filters, and that alone must restore the
  // initialised state, without another call to Initialize.
  Switch(*cell, kCatMullRom, !cell->m_bCatMullRomSample);
  EXPECT_TRUE(cell->m_bIsInit);

  // Lists the generator refuses disable the only part; new filters then leave the cell
  // uninitialised, and the part's lists back make it whole again.
  const std::vector<float> params = editor->m_vecParamList;
  // Copies, because the setters below overwrite the editor's lists and the originals are needed to
  // restore the part.
  const std::vector<float> factors = editor->m_vecFactorList;
  // The contour entry gives 33 values in each list; a single value in each is too few, and the
  // generator refuses them.
  editor->SetParamList({0.1f});
  editor->SetFactorList({0.1f});
  editor->Dispatch();
  EXPECT_FALSE(cell->m_vecParts[0].m_bEnabled);
  EXPECT_EQ(editor->m_nFlag, 0);
  EXPECT_FALSE(cell->m_bIsInit);
  Switch(*cell, kEdgeProtection, !cell->m_bEdgeProtection);
  // The filter does exist this time, so the uninitialised state below can only come from the
  // disabled part.
  EXPECT_NE(cell->m_pWarpFilter, nullptr);
  EXPECT_FALSE(cell->m_bIsInit);
  editor->SetParamList(params);
  editor->SetFactorList(factors);
  editor->Dispatch();
  EXPECT_TRUE(cell->m_vecParts[0].m_bEnabled);
  EXPECT_EQ(editor->m_nFlag, 1);
  // The filters were already remade while the part was disabled, so the accepted lists complete
  // the cell without Initialize being called.
  EXPECT_TRUE(cell->m_bIsInit);
}

}  // namespace
