#include <android/log.h>
#include <gtest/gtest.h>

#include <set>
#include <string>
#include <vector>

#include "core/Json.h"
#include "effect/engine/DegreeParam.h"
#include "effect/engine/EffectBaseCell.h"
#include "effect/engine/ParamControl.h"
#include "service/core/Face2DService.h"
#include "service/core/GlobalStateService.h"
#include "service/core/RequireDataService.h"
#include "service/core/ServiceContext.h"
#include "support/LogCapture.h"

namespace EffectEngine {
namespace {

using LVCore::lv_json;

// A cell that needs the kinds it is given and counts its re-initialisations.
class KindsCell : public EffectBaseCell {
 public:
  explicit KindsCell(std::vector<int32_t> kinds) : m_vecKinds(std::move(kinds)) {}
  void DeclareRequireData() override {
    EffectBaseCell::DeclareRequireData();
    for (int32_t kind : m_vecKinds) AddUniqueIndex(kind);
  }
  bool ReInitialize() override {
    ++m_nReInitCalls;
    return m_bReInitResult;
  }

  std::vector<int32_t> m_vecKinds;
  int m_nReInitCalls = 0;
  bool m_bReInitResult = true;
};

TEST(EffectBaseCellTest, APlainCellIsEnabledUninitialisedAndDrawsNothing) {
  EffectBaseCell cell;
  EXPECT_TRUE(cell.m_bEnable);
  EXPECT_FALSE(cell.m_bIsInit);
  EXPECT_FALSE(cell.m_bForceDisableFBOFetch);
  EXPECT_EQ(cell.GetEffectName(), "");
  EXPECT_TRUE(cell.Initialize());
  EXPECT_FALSE(cell.HasActiveDegree());
  EXPECT_EQ(cell.m_pDegreeParam, nullptr);
  cell.Render(nullptr);
  cell.SetEffectName("NONE");
  EXPECT_EQ(cell.GetEffectName(), "NONE");
}

TEST(EffectBaseCellTest, ReadKeepsTheDirectoryAndTheFramebufferFetchSwitch) {
  EffectBaseCell cell;
  cell.Read(lv_json::parse(R"({"ForceDisableFBOFetch": true})"), "/res/render/Effect/");
  EXPECT_EQ(cell.m_strDirectory, "/res/render/Effect/");
  EXPECT_TRUE(cell.m_bForceDisableFBOFetch);

  EffectBaseCell absent;
  absent.Read(lv_json::parse(R"({"EffectName": "NONE"})"), "");
  EXPECT_FALSE(absent.m_bForceDisableFBOFetch);
}

TEST(EffectBaseCellTest, ANumberForTheFramebufferFetchSwitchRaisesTheTypeError) {
  EffectBaseCell cell;
  try {
    cell.Read(lv_json::parse(R"({"ForceDisableFBOFetch": 1})"), "/res/");
    FAIL() << "no type error";
  } catch (const nlohmann::json::type_error& e) {
    EXPECT_NE(std::string(e.what()).find("type must be boolean, but is number"), std::string::npos)
        << e.what();
  }
  EXPECT_FALSE(cell.m_bForceDisableFBOFetch);
}

TEST(EffectBaseCellTest, ACellReadWithoutADegreeBlockWritesNeitherBaseKey) {
  EffectBaseCell cell;
  cell.Read(lv_json::parse(R"({"EffectName": "NONE", "ForceDisableFBOFetch": true})"), "");
  lv_json out = lv_json::object();
  out["EffectName"] = "NONE";
  cell.Write(out);
  EXPECT_EQ(out, lv_json::parse(R"({"EffectName": "NONE"})"));
  EXPECT_TRUE(cell.m_vecDegreeParams.empty());
  EXPECT_TRUE(cell.m_vecExposedParamControls.empty());
}

TEST(EffectBaseCellTest, AddUniqueIndexKeepsEachKindOnce) {
  EffectBaseCell cell;
  cell.AddUniqueIndex(42);
  cell.AddUniqueIndex(42);
  cell.AddUniqueIndex(7);
  EXPECT_EQ(cell.m_vecRequireDataIndex, (std::vector<int32_t>{42, 7}));
  cell.DeclareRequireData();  // the base needs nothing
  EXPECT_TRUE(cell.m_vecRequireDataIndex.empty());
}

TEST(EffectBaseCellTest, RegisteringTwiceCountsEachKindOnceAndUnregisteringUndoesIt) {
  ServiceEngine::ServiceContext context;
  ServiceEngine::RequireDataService* require = context.GetRequireDataService();
  KindsCell cell({5, 8, 49});
  cell.SetServiceContext(&context);
  cell.DeclareRequireData();

  // Not registered yet: nothing to take back.
  require->AddRequire(8);  // another cell's count
  cell.UnregisterRequireData();
  EXPECT_FALSE(cell.m_bIsRegistered);
  EXPECT_EQ(require->GetRequireCount(8), 1);

  cell.RegisterRequireData();
  cell.RegisterRequireData();
  EXPECT_TRUE(cell.m_bIsRegistered);
  EXPECT_EQ(require->GetRequireCount(5), 1);
  EXPECT_EQ(require->GetRequireCount(8), 2);
  EXPECT_EQ(require->GetRequireCount(49), 1);
  EXPECT_TRUE(require->m_bRequireBodyReshape);

  cell.UnregisterRequireData();
  cell.UnregisterRequireData();
  EXPECT_FALSE(cell.m_bIsRegistered);
  EXPECT_EQ(require->GetRequireCount(5), 0);
  EXPECT_EQ(require->GetRequireCount(8), 1);
  EXPECT_EQ(require->GetRequireCount(49), 0);
  EXPECT_FALSE(require->m_bRequireBodyReshape);
}

TEST(EffectBaseCellTest, RegisteringWithoutAContextIsRefusedAndLogged) {
  lvtest::LogCapture capture(LVCore::kLogError);
  KindsCell cell({8});
  cell.SetEffectName("MakeupEyeNormal");
  cell.DeclareRequireData();
  cell.RegisterRequireData();
  EXPECT_FALSE(cell.m_bIsRegistered);
  EXPECT_TRUE(capture.Contains(
      "EffectBaseCell::RegisterRequireData::MakeupEyeNormal: RequireDataService is nullptr"));
}

TEST(EffectBaseCellTest, CategoryQueryFollowsTheKindsOfEachCategory) {
  struct Case {
    int32_t kind;
    std::set<int32_t> categories;  // the categories 0..23 that answer true
  };
  const std::vector<Case> cases = {
      {0, {0}},
      {1, {2}},
      {2, {0, 1}},
      {3, {5, 6}},
      {4, {}},
      {5, {3}},
      {8, {3, 4}},
      {9, {5}},
      {11, {}},
      {13, {5}},
      {15, {21}},
      {16, {22}},
      {17, {}},
      {18, {8}},
      {20, {}},
      {21, {8, 9}},
      {24, {8, 9, 10}},
      {27, {8, 9, 10, 11, 12}},
      {29, {8, 9, 10, 11, 12, 13, 14, 15, 16, 17, 18}},
      {31, {8, 9, 10, 11, 12, 13}},
      {33, {8, 9, 10, 11, 12, 13, 14}},
      {36, {8, 9, 10, 11, 12, 13, 14, 15}},
      {38, {8, 9, 10, 11, 12, 13, 14, 15, 16}},
      {40, {8, 9, 10, 11, 12, 13, 14, 15, 16, 17}},
      {41, {0, 8}},
      {42, {0}},
      {43, {0}},
      {44, {0, 8}},
      {45, {}},
      {47, {7}},
      {48, {8, 9, 10, 11, 12, 13, 14, 15, 16, 17, 18, 19}},
      {49, {20}},
  };
  ASSERT_FALSE(cases.empty());
  for (const Case& c : cases) {
    EffectBaseCell cell;
    cell.AddUniqueIndex(c.kind);
    for (int32_t category = -1; category <= 24; ++category) {
      EXPECT_EQ(cell.HasRequireData(category), c.categories.count(category) != 0)
          << "kind " << c.kind << ", category " << category;
    }
  }

  EffectBaseCell none;
  for (int32_t category = 0; category <= 23; ++category) {
    EXPECT_FALSE(none.HasRequireData(category)) << category;
  }
  KindsCell several({11, 20, 8});
  several.DeclareRequireData();
  EXPECT_TRUE(several.HasRequireData(3));
  EXPECT_TRUE(several.HasRequireData(4));
  EXPECT_FALSE(several.HasRequireData(5));
  EXPECT_FALSE(several.HasRequireData(23));
}

TEST(EffectBaseCellTest, TheFramebufferFetchControlAppliesItsValueAndReinitialises) {
  KindsCell cell({});
  cell.Read(lv_json::parse(R"({"ForceDisableFBOFetch": true})"), "");
  cell.GenerateParamControls();
  ASSERT_EQ(cell.m_vecParamControls.size(), 1u);
  ASSERT_EQ(cell.m_vecExposedParamControls.size(), 1u);
  ParamControlBase* control = cell.m_vecExposedParamControls[0];
  EXPECT_EQ(control, cell.m_vecParamControls[0].get());
  ASSERT_EQ(control->GetControlType(), kParamControlCheck);
  auto* check = static_cast<ParamCheckControl*>(control);
  EXPECT_EQ(check->GetParamFlag(), -1);
  EXPECT_EQ(check->GetLabel(), "强制关闭FBOFetch");
  EXPECT_EQ(check->GetKeyName(), "ForceDisableFBOFetch");
  EXPECT_TRUE(check->GetDefaultValue());
  EXPECT_TRUE(check->GetValue());

  // The host turns it off; the cell takes the value and the re-initialisation's answer.
  check->SetValue(false);
  cell.m_bReInitResult = false;
  cell.m_bIsInit = true;
  check->Dispatch();
  check->Dispatch();
  EXPECT_FALSE(cell.m_bForceDisableFBOFetch);
  EXPECT_EQ(cell.m_nReInitCalls, 1);
  EXPECT_FALSE(cell.m_bIsInit);

  check->SetValue(true);
  cell.m_bReInitResult = true;
  check->Dispatch();
  EXPECT_TRUE(cell.m_bForceDisableFBOFetch);
  EXPECT_EQ(cell.m_nReInitCalls, 2);
  EXPECT_TRUE(cell.m_bIsInit);
}

TEST(EffectBaseCellTest, DumpLogsTheCellStateOnlyAtTheMostVerboseLevel) {
  ServiceEngine::ServiceContext context;
  EffectBaseCell cell;
  cell.SetServiceContext(&context);
  cell.SetEffectName("NONE");
  {
    lvtest::LogCapture capture(LVCore::kLogVerbose);
    cell.Dump();
    const std::vector<lvtest::LogEntry> entries = capture.Entries();
    ASSERT_EQ(entries.size(), 1u);
    EXPECT_EQ(entries[0].text, "Effect:NONE isInit: 0, FaceCount: 0.");
    EXPECT_EQ(entries[0].tag, "ServiceEngine");
    EXPECT_EQ(entries[0].priority, ANDROID_LOG_VERBOSE);
  }
  {
    lvtest::LogCapture capture(LVCore::kLogDebug);
    cell.Dump();
    EXPECT_TRUE(capture.Entries().empty());
  }
  {
    lvtest::LogCapture capture(LVCore::kLogVerbose);
    context.GetFace2DService()->m_nFaceCount = 2;
    cell.m_bIsInit = true;
    cell.Dump();
    EffectBaseCell detached;  // no context: no faces
    detached.SetEffectName("None");
    detached.Dump();
    EXPECT_EQ(capture.Texts(), (std::vector<std::string>{"Effect:NONE isInit: 1, FaceCount: 2.",
                                                         "Effect:None isInit: 0, FaceCount: 0."}));
  }
}

TEST(EffectBaseCellDegreeTest, ADegreeBlockExposesItsControlsAndWritesBothBaseKeys) {
  ServiceEngine::ServiceContext context;
  EffectBaseCell cell;
  cell.SetServiceContext(&context);
  cell.Read(lv_json::parse(R"({"DegreeParam": {"ParamFlag": 4, "Default": 0.5}})"), "");
  ASSERT_EQ(cell.m_vecDegreeParams.size(), 1u);
  EXPECT_EQ(cell.m_pDegreeParam, cell.m_vecDegreeParams[0].get());
  ASSERT_EQ(cell.m_vecExposedParamControls.size(), 2u);
  EXPECT_EQ(cell.m_vecExposedParamControls[0]->GetControlType(), kParamControlSlider);
  EXPECT_EQ(cell.m_vecExposedParamControls[1]->GetControlType(), kParamControlFaceSlider);
  EXPECT_TRUE(cell.m_vecParamControls.empty());  // the degree parameter keeps them
  EXPECT_TRUE(cell.HasActiveDegree());

  lv_json out = lv_json::object();
  cell.Write(out);
  ASSERT_TRUE(out.contains("ForceDisableFBOFetch"));
  EXPECT_EQ(out["ForceDisableFBOFetch"], false);
  ASSERT_TRUE(out.contains("DegreeParam"));
  EXPECT_EQ(out["DegreeParam"]["ParamFlag"], 4);

  cell.m_bEnable = false;
  lv_json disabled = lv_json::object();
  cell.Write(disabled);
  EXPECT_TRUE(disabled.empty());

  EffectBaseCell zero;
  zero.SetServiceContext(&context);
  zero.Read(lv_json::parse(R"({"DegreeParam": {"ParamFlag": 4}})"), "");
  EXPECT_FALSE(zero.HasActiveDegree());
}

TEST(EffectBaseCellDegreeTest, WithTheTuningSwitchADegreeChangeCountsTheDataAgain) {
  ServiceEngine::ServiceContext context;
  context.GetGlobalStateService()->m_bParamControl = true;
  ServiceEngine::RequireDataService* require = context.GetRequireDataService();
  KindsCell cell({8});
  cell.SetServiceContext(&context);
  cell.Read(lv_json::parse(R"({"DegreeParam": {"ParamFlag": 4, "Default": 0.5}})"), "");
  cell.DeclareRequireData();
  cell.RegisterRequireData();
  ASSERT_NE(cell.m_pDegreeParam, nullptr);
  ASSERT_TRUE(cell.m_pDegreeParam->m_funcDegreeChanged);

  cell.m_vecKinds = {5};
  cell.m_pDegreeParam->m_funcDegreeChanged();
  EXPECT_TRUE(cell.m_bIsRegistered);
  EXPECT_EQ(require->GetRequireCount(8), 0);
  EXPECT_EQ(require->GetRequireCount(5), 1);

  cell.m_bEnable = false;
  cell.m_pDegreeParam->m_funcDegreeChanged();
  EXPECT_FALSE(cell.m_bIsRegistered);
  EXPECT_EQ(require->GetRequireCount(5), 0);
}

}  // namespace
}  // namespace EffectEngine
