// The preview renderer's parameters on the surfaceless context: the slider path through the
// extra options, the recorded values and the engine query, the renderer's own switches, the
// hand-over to the cells and the defaults.

#include <android/log.h>
#include <gtest/gtest.h>
#include <stdlib.h>

#include <filesystem>
#include <fstream>
#include <memory>
#include <string>
#include <vector>

#include "config/DebugConfig.h"
#include "effect/engine/EngineInterface.h"
#include "render/preview/PrismoraPreviewImpl.h"
#include "service/core/GlobalStateService.h"
#include "service/core/ServiceContext.h"
#include "service/core/ServiceEngineInterface.h"
#include "support/GLTestEnvironment.h"
#include "support/LogCapture.h"

namespace Lucernova {
namespace {

// The path comes from a macro that the build has to define; there is no fallback, so the file does
// not compile without it.
const std::string kResources = LV_RESOURCES_DIR;

// Each test gets a temporary directory of its own and a renderer that has its settings but is not
// initialised. Initialize is left to the test bodies because one of them checks the behaviour
// before it. The tests read and write the renderer's members directly, so renaming a member breaks
// them.
class PrismoraPreviewParamsTest : public lvtest::GLTest {
 protected:
  void SetUp() override {
    lvtest::GLTest::SetUp();
    // The debug switches live in one instance shared by the whole process. They are reset here and
    // again in TearDown, so that a switch set by one test cannot change the next.
    LVCore::DebugConfig::GetInstance().ResetForTesting();
    std::string pattern = (std::filesystem::temp_directory_path() / "lv_params_XXXXXX").string();
    // mkdtemp replaces the six X in place, which is why it gets the string's writable data. From
    // here on pattern holds the name of the directory that was made.
    ASSERT_NE(mkdtemp(pattern.data()), nullptr);
    // The closing slash lets WriteFile and Path join names by plain concatenation.
    m_strRoot = pattern + "/";
    m_pImpl = std::make_unique<PrismoraPreviewImpl>();
    m_pImpl->SetResourcesPath(kResources.c_str());
    m_pImpl->SetEnableStandaloneThread(false);
  }
  void TearDown() override {
    // The renderer is destroyed first, while the debug switches and the base fixture are still as
    // the test left them.
    m_pImpl.reset();
    LVCore::DebugConfig::GetInstance().ResetForTesting();
    std::filesystem::remove_all(m_strRoot);
    lvtest::GLTest::TearDown();
  }

  // The stream is a temporary, so it is flushed and closed at the end of the statement and a load
  // on the next line sees the whole file.
  void WriteFile(const std::string& name, const std::string& text) {
    std::ofstream(m_strRoot + name) << text;
  }
  std::string Path(const std::string& name) const { return m_strRoot + name; }
  // A packet of one NONE cell per flag, loaded into `slot`.
  void LoadCells(int slot, const std::vector<int>& flags) {
    // The order of the flags fixes the order of the cells, and so the index that Cell takes. With
    // {202, 203} the cell for 202 is index 0 and the one for 203 is index 1.
    std::string cells = R"({"Effects": [)";
    for (size_t i = 0; i < flags.size(); ++i) {
      if (i > 0) cells += ",";
      cells += R"({"EffectName": "NONE", "DegreeParam": {"ParamFlag": )" +
               std::to_string(flags[i]) + R"(, "Default": 0}})";
    }
    // The slot is part of both file names, so packets for slots 3 and 9 can exist side by side in
    // one test.
    const std::string name = "packet" + std::to_string(slot);
    WriteFile(name + "_cells.json", cells + "]}");
    WriteFile(name + ".json",
              R"({"Type": "Effect", "Lucernova": [{"Index": 1, "ConfigurePath": ")" + name +
                  R"(_cells.json"}]})");
    // A failed ASSERT leaves this helper but not the calling test, which goes on with its next
    // statement.
    ASSERT_EQ(m_pImpl->LoadEffectConfig(slot, Path(name + ".json").c_str()), 0);
  }
  // at() throws for a slot or an index that was not loaded, where operator[] on the map would
  // quietly add an empty entry.
  EffectEngine::EffectData* Cell(int slot, size_t index) {
    return m_pImpl->m_mapEffectConfig.at(slot).vecEffectData.at(index);
  }
  // Asks for the value held for the cell, not the one in m_mapParameter. Comparing the two shows
  // whether a value was handed over or just recorded.
  float CellValue(int slot, size_t index, int flag) {
    return m_pImpl->m_pPreviewObj->GetEffectParamValue(Cell(slot, index), flag);
  }
  ServiceEngine::GlobalStateService* GlobalState() {
    return m_pImpl->m_pServiceEngine->GetServiceContext()->GetGlobalStateService();
  }

  std::string m_strRoot;
  std::unique_ptr<PrismoraPreviewImpl> m_pImpl;
};

// Follows one recorded flag, 500, and one unrecorded flag, 501, across Initialize. While the
// renderer is not initialised, the engine query answers -1 even for the recorded flag.
TEST_F(PrismoraPreviewParamsTest, BeforeInitializeValuesAreOnlyRecorded) {
  EXPECT_FLOAT_EQ(m_pImpl->GetEngineParamsValue(500), -1.0f);
  EXPECT_EQ(m_pImpl->UpdateEffectParamsValue(500, 0.25f), 0);
  EXPECT_FLOAT_EQ(m_pImpl->GetEffectParamsValue(500, false), 0.25f);
  EXPECT_FLOAT_EQ(m_pImpl->GetEngineParamsValue(500), -1.0f);
  // For a flag without a record the second argument picks the answer: 0 with true, -1 with false.
  EXPECT_FLOAT_EQ(m_pImpl->GetEffectParamsValue(501, true), 0.0f);
  EXPECT_FLOAT_EQ(m_pImpl->GetEffectParamsValue(501, false), -1.0f);

  // The direct setter returns 0 here although dehaze stays off, so its result does not show
  // whether the value took effect. The same call is repeated after Initialize, where it does.
  EXPECT_EQ(m_pImpl->SetEffectParamsValue(10100, -1, 1.0f), 0);
  EXPECT_FALSE(m_pImpl->m_bEnableDehaze);

  ASSERT_EQ(m_pImpl->Initialize(), 0);
  // No cell exposes the flag: the recorded value + 100.
  EXPECT_FLOAT_EQ(m_pImpl->GetEffectParamsValue(500, false), 0.25f);
  // The value recorded before Initialize survives it: 0.25 + 100 = 100.25.
  EXPECT_FLOAT_EQ(m_pImpl->GetEngineParamsValue(500), 100.25f);
  lvtest::LogCapture log;
  EXPECT_FLOAT_EQ(m_pImpl->GetEngineParamsValue(501), -1.0f);
  EXPECT_TRUE(log.Contains("], Does not support parameterFlag=501 "));

  EXPECT_EQ(m_pImpl->SetEffectParamsValue(10100, -1, 1.0f), 0);
  EXPECT_TRUE(m_pImpl->m_bEnableDehaze);
  EXPECT_EQ(m_pImpl->m_mapParameter.count(10100), 0u);  // the direct setter records nothing
}

// Runs the same setter before and after a load of extra options, then with a flag in neither list,
// a listed flag and a mapped flag.
TEST_F(PrismoraPreviewParamsTest, TheSliderPathFollowsTheLoadedExtraOptions) {
  ASSERT_EQ(m_pImpl->Initialize(), 0);
  // Without extra options every flag passes.
  EXPECT_EQ(m_pImpl->SetUniqueSliderParamFlag(7, 0.3f), 0);
  EXPECT_FLOAT_EQ(m_pImpl->m_mapParameter.at(7), 0.3f);

  WriteFile("extra.json", R"({"Type": "EffectExtraOption", "NormalList": {"All": [202]},
      "MappingList": [{"SrcFlag": 9, "All": [{"Flag": 205, "UIValue": [0, 1],
                                              "EffectValue": [0, 0.5]}]}]})");
  // This category names the extra options and no packet, so the load for index 40 brings in
  // options without any cell.
  WriteFile("category.json", R"({"Type": "EffectCategory", "Lucernova": [
      {"ExtraOptionPath": "extra.json"}]})");
  ASSERT_EQ(m_pImpl->LoadEffectConfig(40, Path("category.json").c_str()), 0);
  // Without this check a load that found no options would show up later as a confusing failure,
  // since unlisted flags pass in that state.
  ASSERT_TRUE(m_pImpl->m_extraOption.IsLoaded());

  lvtest::LogCapture log;
  // Flag 8 is neither in NormalList nor a SrcFlag. The call still returns 0, and the value is kept
  // in m_mapUniqueSlider alone.
  EXPECT_EQ(m_pImpl->SetUniqueSliderParamFlag(8, 0.6f), 0);
  EXPECT_TRUE(log.Contains("[SetUniqueSliderParamFlag]" /* function name first */));
  EXPECT_TRUE(log.Contains("], is Single Slider Input Skip flag=8 value=0.600000"));
  EXPECT_EQ(m_pImpl->m_mapParameter.count(8), 0u);
  EXPECT_FLOAT_EQ(m_pImpl->m_mapUniqueSlider.at(8), 0.6f);

  EXPECT_EQ(m_pImpl->SetUniqueSliderParamFlag(202, 0.4f), 0);
  EXPECT_FLOAT_EQ(m_pImpl->m_mapParameter.at(202), 0.4f);

  // A mapped flag sets its destination with the mapped value.
  EXPECT_EQ(m_pImpl->SetUniqueSliderParamFlag(9, 1.0f), 0);
  // The mapping takes 0..1 to 0..0.5, so the input 1.0 arrives as 0.5 under flag 205. The source
  // flag 9 gets no record of its own.
  EXPECT_FLOAT_EQ(m_pImpl->m_mapParameter.at(205), 0.5f);
  EXPECT_EQ(m_pImpl->m_mapParameter.count(9), 0u);
  EXPECT_TRUE(log.Contains("[PrismoraPreview SetUniqueParamValue]"));
}

TEST_F(PrismoraPreviewParamsTest, TheMakeupLightSwitchHandsTheNeutralFactorToTheServiceEngine) {
  ASSERT_EQ(m_pImpl->Initialize(), 0);
  // All four values start away from neutral, so the checks below can only pass if switching off
  // really resets them.
  m_pImpl->m_bOuterEnvEnable = true;
  m_pImpl->m_nEnvCounter = 2;
  m_pImpl->m_fEnvLightFactor = 0.4f;
  m_pImpl->m_pServiceEngine->SetGlobalCoef(2, 0.3f);
  EXPECT_EQ(m_pImpl->UpdateEffectParamsValue(10101, 0.0f), 0);
  EXPECT_FLOAT_EQ(GlobalState()->GetGlobalCoef(2), 1.0f);
  EXPECT_FALSE(m_pImpl->m_bOuterEnvEnable);
  EXPECT_EQ(m_pImpl->m_nEnvCounter, 0);
  EXPECT_FLOAT_EQ(m_pImpl->m_fEnvLightFactor, 1.0f);
  EXPECT_FLOAT_EQ(m_pImpl->m_mapParameter.at(10101), 0.0f);
  EXPECT_EQ(m_pImpl->UpdateEffectParamsValue(10101, 1.0f), 0);
  EXPECT_TRUE(m_pImpl->m_bOuterEnvEnable);

  // With the debug override the value is only recorded.
  LVCore::DebugConfig::GetInstance().EnableMakeupEnvLightDebug = true;
  m_pImpl->m_pServiceEngine->SetGlobalCoef(2, 0.3f);
  EXPECT_EQ(m_pImpl->UpdateEffectParamsValue(10101, 0.0f), 0);
  // The coefficient keeps 0.3 and the switch stays on, while the record moves from 1.0 to 0.0.
  EXPECT_FLOAT_EQ(GlobalState()->GetGlobalCoef(2), 0.3f);
  EXPECT_TRUE(m_pImpl->m_bOuterEnvEnable);
  EXPECT_FLOAT_EQ(m_pImpl->m_mapParameter.at(10101), 0.0f);
}

// Flag 10102 acts on coefficient 1 and flag 10301 on coefficient 0. A value of -1 switches off
// just as 0 does.
TEST_F(PrismoraPreviewParamsTest, TheOtherRendererSwitches) {
  ASSERT_EQ(m_pImpl->Initialize(), 0);
  m_pImpl->m_pServiceEngine->SetGlobalCoef(1, 0.2f);
  m_pImpl->m_fEnvRetouchFactor = 0.7f;
  EXPECT_EQ(m_pImpl->UpdateEffectParamsValue(10102, 1.0f), 0);
  EXPECT_TRUE(m_pImpl->m_bOuterEnvEnable_FaceRetouch);
  EXPECT_EQ(m_pImpl->UpdateEffectParamsValue(10102, -1.0f), 0);
  EXPECT_FALSE(m_pImpl->m_bOuterEnvEnable_FaceRetouch);
  EXPECT_FLOAT_EQ(m_pImpl->m_fEnvRetouchFactor, 1.0f);
  EXPECT_FLOAT_EQ(GlobalState()->GetGlobalCoef(1), 1.0f);

  EXPECT_EQ(m_pImpl->UpdateEffectParamsValue(10301, 0.5f), 0);
  // The input 0.5 gives 1.0, so the flag works as a switch and its value is not passed through.
  EXPECT_FLOAT_EQ(GlobalState()->GetGlobalCoef(0), 1.0f);
  EXPECT_EQ(m_pImpl->UpdateEffectParamsValue(10301, 0.0f), 0);
  EXPECT_FLOAT_EQ(GlobalState()->GetGlobalCoef(0), 0.0f);

  // Dehaze through the value setter is recorded and switches the curve.
  EXPECT_EQ(m_pImpl->UpdateEffectParamsValue(10100, 1.0f), 0);
  EXPECT_TRUE(m_pImpl->m_bEnableDehaze);
  EXPECT_FLOAT_EQ(m_pImpl->m_mapParameter.at(10100), 1.0f);
}

TEST_F(PrismoraPreviewParamsTest, EveryCellThatExposesAFlagReceivesIt) {
  ASSERT_EQ(m_pImpl->Initialize(), 0);
  LoadCells(3, {202, 203});
  LoadCells(9, {202});
  m_pImpl->RefreshEffectConfig();
  EXPECT_EQ(m_pImpl->UpdateEffectParamsValue(202, 0.9f), 0);
  EXPECT_FLOAT_EQ(CellValue(3, 0, 202), 0.9f);
  EXPECT_FLOAT_EQ(CellValue(9, 0, 202), 0.9f);
  // The packet written by LoadCells says Default 0, so the 0.5 is not the number from the file.
  EXPECT_FLOAT_EQ(CellValue(3, 1, 203), 0.5f);  // its default from the load's reset
  // The engine query answers the first cell's value.
  EXPECT_FLOAT_EQ(m_pImpl->GetEngineParamsValue(202), 0.9f);
  EXPECT_FLOAT_EQ(m_pImpl->GetEffectParamsValue(203, false), 0.5f);

  // The acne-light strength follows the all-faces values of 10256 and 0.
  m_pImpl->SetEffectParamsValue(10256, -1, 0.35f);
  EXPECT_FLOAT_EQ(m_pImpl->m_fAcneLightStrength, 0.35f);
  m_pImpl->SetEffectParamsValue(0, 4, 0.8f);
  // The second argument was 4 here and not -1, so the value counts for one face and the strength
  // keeps 0.35.
  EXPECT_FLOAT_EQ(m_pImpl->m_fAcneLightStrength, 0.35f);
}

TEST_F(PrismoraPreviewParamsTest, ResetSetsTheDefaultsInTheCellsAndTheRecord) {
  ASSERT_EQ(m_pImpl->Initialize(), 0);
  LoadCells(3, {202, 4});
  EXPECT_EQ(m_pImpl->UpdateEffectParamsValue(202, 0.9f), 0);
  EXPECT_EQ(m_pImpl->UpdateEffectParamsValue(4, 0.8f), 0);
  m_pImpl->SetUniqueSliderParamFlag(11, 0.1f);
  // Makes sure there is something to undo, since the reset below must bring the cell from 0.9 back
  // to 0.5.
  ASSERT_FLOAT_EQ(CellValue(3, 0, 202), 0.9f);

  EXPECT_EQ(m_pImpl->ResetEffectParams(), 0);
  EXPECT_FLOAT_EQ(CellValue(3, 0, 202), 0.5f);
  EXPECT_FLOAT_EQ(m_pImpl->m_mapParameter.at(202), 0.5f);
  // The default depends on the flag: 0.5 for 202 above, 0 for 4.
  EXPECT_FLOAT_EQ(CellValue(3, 1, 4), 0.0f);
  EXPECT_FLOAT_EQ(m_pImpl->m_mapParameter.at(4), 0.0f);
  EXPECT_EQ(m_pImpl->m_mapParameter.count(204), 0u);  // defaults add no record
  EXPECT_TRUE(m_pImpl->m_mapUniqueSlider.empty());
}

TEST_F(PrismoraPreviewParamsTest, ALoadAppliesTheFixedValuesOfTheExtraOptionsAgain) {
  ASSERT_EQ(m_pImpl->Initialize(), 0);
  WriteFile("extra.json", R"({"Type": "EffectExtraOption",
      "FixValueList": {"All": [{"Flag": 213, "value": 0.25}]}})");
  WriteFile("cells.json", R"({"Effects": [
      {"EffectName": "NONE", "DegreeParam": {"ParamFlag": 213, "Default": 0}}]})");
  WriteFile("packet.json",
            R"({"Type": "Effect", "Lucernova": [{"Index": 1, "ConfigurePath": "cells.json"}]})");
  WriteFile("category.json", R"({"Type": "EffectCategory", "Lucernova": [
      {"ExtraOptionPath": "extra.json"}, {"Index": 30, "ConfigurePath": "packet.json"}]})");
  // The index 30 matches the packet's Index in the category. The cell's own Default is 0, so the
  // 0.25 read next comes from FixValueList.
  ASSERT_EQ(m_pImpl->LoadEffectConfig(30, Path("category.json").c_str()), 0);
  EXPECT_FLOAT_EQ(CellValue(30, 0, 213), 0.25f);
  EXPECT_FLOAT_EQ(m_pImpl->m_mapParameter.at(213), 0.25f);

  // Moves the value away from 0.25, so the second load has to restore it for the last check to
  // pass.
  m_pImpl->UpdateEffectParamsValue(213, 0.9f);
  // The same packet again: not reread, but reset and fixed again.
  ASSERT_EQ(m_pImpl->LoadEffectConfig(30, Path("category.json").c_str()), 0);
  EXPECT_FLOAT_EQ(CellValue(30, 0, 213), 0.25f);
}

}  // namespace
}  // namespace Lucernova
