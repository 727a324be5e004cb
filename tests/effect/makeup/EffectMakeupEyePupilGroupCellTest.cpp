// The coloured-lens cell of both eyes on the synthetic face: the side records' material types
// by model version, keys and export, the material failures and their lines, both lenses mixed
// into the irises and cut by each side's warped opening, each side's own occlusion list, the
// least strength of each path, the face-parsing path drawing both pupils at one strength, and
// the tuning controls with their visibility rules.

#include <gtest/gtest.h>

#include <memory>
#include <string>
#include <vector>

#include "core/Json.h"
#include "effect/engine/ParamControl.h"
#include "effect/makeup/EffectMakeupEyePupilGroupCell.h"
#include "effect/makeup/FaceMaterialInfo.h"
#include "service/filter/GLBlendImageLayerFilter.h"
#include "support/LogCapture.h"
#include "tests/effect/makeup/PupilTestSupport.h"

namespace {

using EffectEngine::EffectMakeupEyePupilGroupCell;
using LVCore::lv_json;
using lvtest::FloatImage;

// Checks the cell that dresses both eyes in one draw, by rendering a painted face and measuring
// each eye against its expected strength. Entry gives one lens for both eyes and a record per
// side, from which the cell takes that side's opening, rectangle and occlusion list. Read,
// UpdateFace, Initialize and Render then run in that order on the fixture's shared context, and
// CheckEye is asked about the left and the right eye of the same image. The control test goes
// another way: it dispatches choices and looks at visibility, face data and filter class.
class EyePupilGroupCellTest : public lvtest::PupilTest {
 protected:
  // By default both sides are complete and the strength is 80 / 100 * 1.0 = 0.8. Neither side has
  // an occlusion list; tests add one to the side they are about.
  lv_json Entry(int mask = 0, double opacity = 80, double degree = 1.0) {
    return {{"EffectName", "MakeupEyePupilGroup"},
            {"BlendType", 0},
            {"Path", "lens.png"},
            {"Left", {{"Path", "opening_left.png"}, {"RoiRect", {200, 400, 300, 300}}}},
            {"Right", {{"Path", "opening_right.png"}, {"RoiRect", {500, 400, 300, 300}}}},
            {"Opacity", opacity},
            {"TypeOpt", {{"Mask", mask}, {"FaceParsingMaskType", 0}}},
            {"ForceDisableFBOFetch", true},
            {"DegreeParam", {{"ParamFlag", 111}, {"Default", degree}}}};
  }
  // The cell comes back read but not initialised, so a test can still look at what reading alone
  // has set up.
  std::unique_ptr<EffectMakeupEyePupilGroupCell> Read(const lv_json& entry, bool controls = false) {
    return ReadCell<EffectMakeupEyePupilGroupCell>("MakeupEyePupilGroup", entry, controls);
  }
  // The frame serves as both images, so a difference in the result comes from the cell's drawing.
  FloatImage Render(EffectMakeupEyePupilGroupCell& cell, const FloatImage& frame) {
    FloatImage out;
    RenderCell(cell, frame, frame, &out);
    return out;
  }
};

TEST_F(EyePupilGroupCellTest, MaterialTypesFollowTheModelVersion) {
  struct Row {
    int version;  // 0: no key
    int left, right;
    bool init;
  };
  // An entry without the key behaves like version 1. Version 2 has its own pair of types, and
  // version 3 gives -1 on both sides: the records still exist, but Initialize fails.
  const Row rows[] = {{0, 4, 5, true}, {1, 4, 5, true}, {2, 6, 7, true}, {3, -1, -1, false}};
  ASSERT_GT(std::size(rows), 0u);
  for (const Row& row : rows) {
    SCOPED_TRACE(row.version);
    lv_json entry = Entry();
    if (row.version != 0) entry["ModelVersion"] = row.version;
    auto cell = Read(entry);
    // The types are settled by reading, before a face or a texture is involved, so they can be
    // checked ahead of Initialize.
    ASSERT_NE(cell->m_pLeftMaterialInfo, nullptr);
    EXPECT_EQ(cell->m_pLeftMaterialInfo->GetType(), row.left);
    EXPECT_EQ(cell->m_pRightMaterialInfo->GetType(), row.right);
    UpdateFace();
    EXPECT_EQ(cell->Initialize(), row.init);
  }
}

TEST_F(EyePupilGroupCellTest, KeysExportAndMaterialFailures) {
  lv_json entry = Entry();
  entry["Opacity"] = 33.4;
  entry["RoiSize"] = 64;
  // Only the left side gets a list. Its switch turns on from the list alone, without the forced
  // setting, and the right side must stay off.
  entry["Left"]["ShelterList"] = {3, 5};
  auto cell = Read(entry);
  EXPECT_EQ(cell->m_vecLeftShelterList, std::vector<int32_t>({3, 5}));
  EXPECT_TRUE(cell->m_vecRightShelterList.empty());
  EXPECT_TRUE(cell->m_bUseLeftShelter);
  EXPECT_FALSE(cell->m_bUseRightShelter);
  EXPECT_EQ(cell->m_nRoiSize, 64);
  EXPECT_EQ(cell->m_vecRequireDataIndex, std::vector<int32_t>({0, 1, 2, 15}));
  UpdateFace();
  ASSERT_TRUE(cell->Initialize());
  lv_json written = lv_json::object();
  cell->Write(written, "");
  std::vector<std::string> keys;
  for (auto it = written.begin(); it != written.end(); ++it) keys.push_back(it.key());
  const std::vector<std::string> order = {"EffectName", "BlendType", "ModelVersion", "Path",
                                          "Left",       "Right",     "Opacity",      "TypeOpt",
                                          "SwitchOpt"};
  ASSERT_GE(keys.size(), order.size());
  // The first nine keys are pinned in order, and the size check above keeps this range within the
  // list. Keys after them are left open.
  EXPECT_EQ(std::vector<std::string>(keys.begin(), keys.begin() + order.size()), order);
  EXPECT_EQ(written["Path"], "lens.png");
  EXPECT_EQ(written["Opacity"], 33);
  EXPECT_EQ(written["Left"]["ShelterList"], lv_json({3, 5}));
  // An empty list is left out of the export instead of being written as an empty array.
  EXPECT_EQ(written["Right"].count("ShelterList"), 0u);
  EXPECT_EQ(written.count("RoiSize"), 0u);

  // A left record without a path, and a cell that read nothing.
  lv_json pathless = Entry();
  // Reading accepts the record without its path; the failure comes out in Initialize, with a line
  // in the log.
  pathless["Left"].erase("Path");
  auto without = Read(pathless);
  {
    // Captured in a scope of its own, so that these lines don't mix with the second capture below.
    lvtest::LogCapture log;
    EXPECT_FALSE(without->Initialize());
    EXPECT_TRUE(log.Contains("EffectMakeupEyePupilGroupCell::InitMaterial::return false"));
  }
  // This cell has a context but was never read, so it has no side records. InitMaterial is called
  // directly and has to refuse with its own line, which tells an absent record from a material
  // that failed to load.
  EffectMakeupEyePupilGroupCell unread;
  unread.SetServiceContext(m_context.get());
  lvtest::LogCapture log;
  EXPECT_FALSE(unread.InitMaterial());
  EXPECT_TRUE(log.Contains(
      "EffectMakeupEyePupilGroupCell::InitMaterial::Left Material Info Obj"));
  for (const auto& e : log.Entries()) EXPECT_EQ(e.tag, "ServiceEngine");
}

TEST_F(EyePupilGroupCellTest, BothLensesAreMixedIntoTheIrisesAndCutByTheirOpenings) {
  for (const bool fetch : {false, true}) {
    SCOPED_TRACE(fetch ? "fetch" : "copy");
    UseFetch(fetch);
    lv_json entry = Entry();
    // Entry disables fetch, so the key has to follow the switch for the fetch round to take that
    // path.
    entry["ForceDisableFBOFetch"] = !fetch;
    auto cell = Read(entry);
    UpdateFace();
    ASSERT_TRUE(cell->Initialize());
    const FloatImage frame = PaintFrame();
    const FloatImage out = Render(*cell, frame);
    // Both eyes are judged on the same image, so a second draw that spoiled the first would show
    // on the eye drawn earlier.
    for (const bool left : {true, false}) {
      SCOPED_TRACE(left ? "left" : "right");
      const EyeCheck check = CheckEye(frame, out, left, 0.8f);
      EXPECT_GT(check.irisPixels, 80);
      EXPECT_LE(check.worstIris, lvtest::kPupilTolerance);
      EXPECT_EQ(check.changedOutside, 0);
      EXPECT_EQ(check.changedBeyondBox, 0);
    }
  }
  UseFetch(false);
}

TEST_F(EyePupilGroupCellTest, EachSidesOcclusionListAppliesToThatSideOnly) {
  struct Row {
    const char* name;
    const char* side;
    bool force;
    float left, right;
  };
  // With the weight at 0 the covered side drops to 0 while the other keeps 0.8. The last row adds
  // the forced setting, which must not carry the left list over to the right eye.
  const Row rows[] = {
      {"left list", "Left", false, 0.0f, 0.8f},
      {"right list", "Right", false, 0.8f, 0.0f},
      {"left list, forced", "Left", true, 0.0f, 0.8f},
  };
  ASSERT_GT(std::size(rows), 0u);
  for (const Row& row : rows) {
    SCOPED_TRACE(row.name);
    lv_json entry = Entry();
    // Index 3 is used for either side, and the eye that vanishes is the one whose record holds the
    // list. The side is therefore decided by the record, not by the index.
    entry[row.side]["ShelterList"] = {3};
    entry["SwitchOpt"] = {{"ForceUseShelter", row.force}};
    auto cell = Read(entry);
    UpdateFace(1);
    // The weight is 0 for the whole face, so the uncovered eye keeps its strength purely because
    // its own list is empty.
    SetShelterWeight(1, 3, 0.0f);
    ASSERT_TRUE(cell->Initialize());
    const FloatImage frame = PaintFrame();
    const FloatImage out = Render(*cell, frame);
    EXPECT_LE(CheckEye(frame, out, true, row.left).worstIris, lvtest::kPupilTolerance);
    EXPECT_LE(CheckEye(frame, out, false, row.right).worstIris, lvtest::kPupilTolerance);
  }
}

TEST_F(EyePupilGroupCellTest, TheFaceParsingPathDrawsBothPupilsAtOneStrength) {
  // The plane is full over the whole frame, so the mask lets the lens through at both irises. It
  // also marks no eye edge, which is why the counts of changes outside the eye aren't checked
  // below.
  const lvtest::ParsingPlanes planes =
      MakeParsingPlanes(3, [](int, int) { return static_cast<uint8_t>(255); });
  auto cell = Read(Entry(2, 60));
  EXPECT_EQ(cell->m_vecRequireDataIndex, std::vector<int32_t>({0, 1, 2, 15, 9}));
  UpdateFace(1, &planes);
  ASSERT_TRUE(cell->Initialize());
  const FloatImage frame = PaintFrame();
  const FloatImage out = Render(*cell, frame);
  for (const bool left : {true, false}) {
    // Opacity 60 at degree 1.0 gives 0.6 for both eyes from the one draw.
    const EyeCheck check = CheckEye(frame, out, left, 0.6f);
    EXPECT_GT(check.irisPixels, 80);
    EXPECT_LE(check.worstIris, lvtest::kPupilTolerance);
  }
}

TEST_F(EyePupilGroupCellTest, TheFaceParsingPathSkipsAFaceWithoutItsOwnMaskAndDrawsTheOther) {
  // The isolated form: only the upper face brings face-parsing planes, so the lower one has
  // no mask of its own and keeps its eyes, while the upper one takes both lenses.
  const lvtest::ParsingPlanes planes =
      MakeParsingPlanes(3, [](int, int) { return static_cast<uint8_t>(255); });
  lvtest::FacePlacement upper;
  upper.scale = 0.5f;
  upper.centreY = 110.0f;
  lvtest::FacePlacement lower;
  lower.scale = 0.4f;
  lower.centreY = 232.0f;
  struct Row {
    const char* name;
    bool upperParsed, lowerParsed;
  };
  // Both orders are tried. Leaving out the first face must not end the loop before the second, and
  // leaving out the second must not undo the first.
  const Row rows[] = {{"upper parsed", true, false}, {"lower parsed", false, true}};
  ASSERT_GT(std::size(rows), 0u);
  for (const Row& row : rows) {
    SCOPED_TRACE(row.name);
    // A new context for each row, so that face-parsing planes given to a face in the previous row
    // can't serve the one that should have none now.
    RenewContext();
    lv_json entry = Entry(2, 60);
    entry["TypeOpt"]["FaceParsingMaskType"] = 1;
    auto cell = Read(entry);
    EXPECT_EQ(cell->m_vecRequireDataIndex, std::vector<int32_t>({0, 1, 2, 15, 10}));
    // A null entry stands for a face that brings no planes. The list runs parallel to the faces,
    // upper first.
    UpdateFaces({upper, lower},
                {row.upperParsed ? &planes : nullptr, row.lowerParsed ? &planes : nullptr});
    ASSERT_TRUE(cell->Initialize());
    const FloatImage frame = PaintFaces();
    const FloatImage out = Render(*cell, frame);
    const bool parsed[2] = {row.upperParsed, row.lowerParsed};
    for (std::size_t k = 0; k < 2; ++k) {
      SCOPED_TRACE("face " + std::to_string(k + 1));
      // Moves the measuring to this face. Its index counts from 0, as does the parsed array.
      UseFace(k);
      for (const bool left : {true, false}) {
        const EyeCheck check = CheckEye(frame, out, left, parsed[k] ? 0.6f : 0.0f);
        EXPECT_GT(check.irisPixels, 40);
        EXPECT_LE(check.worstIris, lvtest::kPupilTolerance);
        // The iris check allows a small tolerance; a face that was passed over must also show no
        // change at all in these two counts.
        if (!parsed[k]) {
          EXPECT_EQ(check.changedBeyondBox + check.changedOutside, 0);
        }
      }
    }
  }
}

TEST_F(EyePupilGroupCellTest, TheMeshPathDrawsAnyStrengthTheFaceParsingPathNotBelowTheLeast) {
  // Opacity 90 times degree 0.01: the draw is too faint to see, but the pupils' boxes are
  // copied to the back before each draw.
  const lvtest::ParsingPlanes planes =
      MakeParsingPlanes(3, [](int, int) { return static_cast<uint8_t>(255); });
  struct Row {
    int mask;
    bool drawn;
  };
  // Both rows have strength 0.9 * 0.01 = 0.009. With mask 0 the cell goes on to draw, while with
  // mask 2 it stops before anything is copied.
  const Row rows[] = {{0, true}, {2, false}};
  ASSERT_GT(std::size(rows), 0u);
  for (const Row& row : rows) {
    SCOPED_TRACE(row.mask);
    auto cell = Read(Entry(row.mask, 90, 0.01));
    UpdateFace(1, &planes);
    ASSERT_TRUE(cell->Initialize());
    // The copy is the evidence, since the picture itself can't tell the rows apart. It works
    // because Entry disables fetch, and without fetch the region has to be copied before a draw.
    const int copied = CopiedPixels(BackAfterRender(*cell));
    if (row.drawn) {
      EXPECT_GT(copied, 100);
    } else {
      EXPECT_EQ(copied, 0);
    }
  }
}

TEST_F(EyePupilGroupCellTest, ControlsFollowTheirTable) {
  using namespace EffectEngine;
  auto cell = Read(Entry(), true);
  struct Row {
    const char* label;
    const char* key;
    int32_t type;
    bool visible;
  };
  // Positions matter, as the labels repeat: 6 to 8 are the left side's path, rectangle and
  // occlusion, and 9 to 11 are the same three for the right. The left trio shows at first, the
  // right one is hidden.
  const Row rows[] = {
      {"妆容部位", "MakeUpPart", kParamControlComboBox, true},
      {"叠加类型", "BlendType", kParamControlComboBox, true},
      {"美瞳素材路径", "", kParamControlPath, true},
      {"蒙版选项", "MaskType", kParamControlComboBox, true},
      {"蒙版处理类型", "Maskdealtype", kParamControlComboBox, true},
      {"部位选项", "", kParamControlComboBox, true},
      {"素材路径", "", kParamControlPath, true},
      {"素材Roi框", "", kParamControlRoiRect, true},
      {"遮挡平滑", "LeftShelterType", kParamControlSelectItem, true},
      {"素材路径", "", kParamControlPath, false},
      {"素材Roi框", "", kParamControlRoiRect, false},
      {"遮挡平滑", "RightShelterType", kParamControlSelectItem, false},
      {"模特图版本", "", kParamControlComboBox, true},
      {"保存原始数据", "SaveOrgData", kParamControlBool, true},
      {"透明度", "Opacity", kParamControlSlider, true},
      {"强制使用遮挡", "", kParamControlBool, true},
  };
  ASSERT_GT(std::size(rows), 0u);
  // Controls beyond the table are expected but not checked. The assertion also keeps the fixed
  // positions used below within the list.
  ASSERT_GT(cell->m_vecParamControls.size(), std::size(rows));
  for (std::size_t i = 0; i < std::size(rows); ++i) {
    SCOPED_TRACE(rows[i].label);
    const ParamControlBase& control = *cell->m_vecParamControls[i];
    EXPECT_EQ(control.GetLabel(), rows[i].label);
    EXPECT_EQ(control.GetKeyName(), rows[i].key);
    EXPECT_EQ(control.GetControlType(), rows[i].type);
    EXPECT_EQ(control.IsVisible(), rows[i].visible);
    EXPECT_EQ(control.GetParamFlag(), -1);
  }
  auto* part = dynamic_cast<ParamComboBoxControl*>(cell->m_vecParamControls[0].get());
  ASSERT_NE(part, nullptr);
  EXPECT_FALSE(part->IsEnabled());
  ASSERT_EQ(part->GetItems().size(), 1u);
  EXPECT_EQ(part->GetItems()[0].strLabel, "通用-左&右眼瞳妆容");

  // The side choice shows the right trio.
  auto* side = dynamic_cast<ParamComboBoxControl*>(cell->m_vecParamControls[5].get());
  ASSERT_NE(side, nullptr);
  // Value 1 is the right side. Choosing it must show 9 to 11 and hide 6 to 8, so the two trios are
  // not visible together.
  side->SelectValue(1);
  Dispatch(side);
  for (int i = 6; i <= 11; ++i) EXPECT_EQ(cell->m_vecParamControls[i]->IsVisible(), i >= 9) << i;

  // A face-parsing mask hides the opening's controls and shows the forced occlusion.
  UpdateFace();
  // Initialised with mask 0 first, so the choice below has a filter to replace and m_bIsInit can
  // be seen to hold after the change.
  ASSERT_TRUE(cell->Initialize());
  auto* mask = dynamic_cast<ParamComboBoxControl*>(cell->m_vecParamControls[3].get());
  ASSERT_NE(mask, nullptr);
  ASSERT_EQ(mask->GetItems().size(), 16u);
  mask->SelectValue(2);
  Dispatch(mask);
  // Position 5 is the side choice itself and 12 the model version. Neither has a use without an
  // opening, so they are hidden together with both trios.
  for (int i = 5; i <= 12; ++i) EXPECT_FALSE(cell->m_vecParamControls[i]->IsVisible()) << i;
  EXPECT_TRUE(cell->m_vecParamControls[15]->IsVisible());
  // The face-parsing data is added when the choice is dispatched, without reading the entry again.
  EXPECT_EQ(cell->m_vecRequireDataIndex, std::vector<int32_t>({0, 1, 2, 15, 9}));
  EXPECT_TRUE(cell->m_bIsInit);
  EXPECT_NE(dynamic_cast<ServiceEngine::GLBlendImageLayerWithMaskFilter*>(cell->m_pBlendFilter.get()),
            nullptr);
  // Back to the opening: the chosen side's trio returns.
  mask->SelectValue(0);
  Dispatch(mask);
  // The right side chosen earlier is remembered through the time its controls were hidden; falling
  // back to the left trio would fail here.
  for (int i = 6; i <= 11; ++i) EXPECT_EQ(cell->m_vecParamControls[i]->IsVisible(), i >= 9) << i;
  EXPECT_TRUE(cell->m_vecParamControls[12]->IsVisible());
  EXPECT_FALSE(cell->m_vecParamControls[15]->IsVisible());
  // Returning to mask 0 also brings back the filter that takes the warped openings, so the change
  // works in both directions.
  EXPECT_NE(dynamic_cast<ServiceEngine::GLBlendImageLayerWithRoiMaskFilter*>(
                cell->m_pBlendFilter.get()),
            nullptr);
}

}  // namespace
