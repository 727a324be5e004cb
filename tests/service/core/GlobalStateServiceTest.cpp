/*
 * Checks the service that holds program-wide state: settings loaded from a JSON file, coefficients
 * that notify listeners, tips, and the per-frame source image. Most tests write a JSON text to a
 * temporary file, load it into a fresh service and compare the public members with the defaults or
 * the given values. Loading is not all-or-nothing: keys handled before a bad value keep their
 * effect. The source image test builds a whole ServiceContext instead, because whether an image is
 * kept depends on the counts in RequireDataService.
 */
#include <gtest/gtest.h>

#include <limits>
#include <memory>
#include <string>
#include <utility>
#include <vector>

#include "service/core/GlobalStateService.h"
#include "service/core/RequireDataService.h"
#include "service/core/ServiceContext.h"
#include "service/core/ServiceTestSupport.h"
#include "service/image/Image.h"
#include "support/LogCapture.h"

using ServiceEngine::GlobalStateService;

namespace {

// Load replaces the service that m_state owns, so a reference or pointer into it must be taken
// after the last Load, as the tests do with their local `s`.
class GlobalStateServiceTest : public ::testing::Test {
 protected:
  // Loads `json` into a fresh service.
  void Load(const std::string& json) {
    // The new service is stored before the file is read. If loading throws, m_state already holds
    // the partly loaded service, which the tests of wrong value types inspect afterwards.
    m_state = std::make_unique<GlobalStateService>();
    m_state->LoadGlobalConfig(m_dir.File("GlobalConfig.json", json).c_str());
  }
  lvtest::TempDir m_dir;
  std::unique_ptr<GlobalStateService> m_state = std::make_unique<GlobalStateService>();
};

// Shared by the test of a fresh service and the test of files without settings, so a changed
// default has to be updated here for both.
void ExpectDefaults(const GlobalStateService& s) {
  EXPECT_FALSE(s.m_bCaptureMode);
  EXPECT_EQ(s.m_pSourceImage, nullptr);
  EXPECT_EQ(s.m_nMaxStashFaceCount, 0);
  EXPECT_EQ(s.m_nMaxSkeletonCount, 10);
  EXPECT_EQ(s.m_nChildAgeThreshold, -1);
  EXPECT_EQ(s.m_nYouthAgeThreshold, -1);
  EXPECT_EQ(s.m_nElderlyAgeThreshold, 99999);
  EXPECT_EQ(s.m_nOlderAgeThreshold, 99999);
  for (const auto* range : {&s.m_stSmallFaceRatioRange, &s.m_stGradientFaceRatioRange}) {
    EXPECT_EQ(range->fUpper, 0.0f);
    EXPECT_EQ(range->fLower, 0.0f);
    // The default span is 1 and not upper minus lower, which would be 0. It is only worked out
    // once a range has been read.
    EXPECT_EQ(range->fSpan, 1.0f);
  }
  EXPECT_FALSE(s.m_bResizeMouthSegmentMask);
  EXPECT_FALSE(s.m_bResizeFaceParsing);
  EXPECT_EQ(s.m_nSizeFactor, 4);
  EXPECT_EQ(s.m_nPreviewSampleType, 0);
  EXPECT_EQ(s.m_nCaptureSampleType, 1);
  for (bool part : {s.m_bNormalLipPart, s.m_bSpecialLipPart, s.m_bEyePart, s.m_bSideEyePart,
                    s.m_bEyePupilPart, s.m_bBigAnglePart, s.m_bNosePart, s.m_bPointOutPart}) {
    EXPECT_FALSE(part);
  }
  for (const auto* p : {&s.m_stNormalLipParam, &s.m_stSpecialLipParam, &s.m_stEyeParam,
                        &s.m_stSideEyeParam, &s.m_stNoseParam, &s.m_stPointOutParam}) {
    EXPECT_EQ(p->nPointThreshold, 0);
    EXPECT_EQ(p->fAvgVisThreshold, 0.0f);
    EXPECT_EQ(p->fVisThreshold, 0.0f);
    EXPECT_EQ(p->nFrameCount, 0);
  }
  EXPECT_FLOAT_EQ(s.m_fEdgeSuppressionFactor, 4.9f);
  EXPECT_FLOAT_EQ(s.m_fOffsetExpandFactor, 8.0f);
  EXPECT_FALSE(s.m_bParamControl);
  EXPECT_FALSE(s.m_bShaderName);
  // Types 0 to 4 start with a stored 1. A type that was never set, such as 9, reads as 0 instead.
  for (int type = 0; type <= 4; ++type) EXPECT_EQ(s.GetGlobalCoef(type), 1.0f);
  EXPECT_EQ(s.m_nProcWidth, 0);
  EXPECT_EQ(s.m_nProcHeight, 0);
}

TEST_F(GlobalStateServiceTest, StartsAtTheDefaultsWithAZeroScratchBlock) {
  ExpectDefaults(*m_state);
  const uint8_t* block = m_state->GetScratchBlock();
  ASSERT_NE(block, nullptr);
  // ASSERT ends the test at the first byte that is not zero, instead of reporting up to 24456
  // failures.
  for (std::size_t i = 0; i < GlobalStateService::kScratchBlockSize; ++i)
    ASSERT_EQ(block[i], 0) << i;
  EXPECT_EQ(GlobalStateService::kScratchBlockSize, 24456u);
}

TEST_F(GlobalStateServiceTest, FilesWithoutSettingsKeepTheDefaults) {
  // A root that is not an object, or a group of the wrong type, is passed over in silence. This
  // differs from a single setting of the wrong type, which throws.
  for (const char* json : {"{}", "[]", "3",
                           "{\"UVMapOptions\": 5, \"FacialRefineOptions\": [1],"
                           " \"ShelterOptions\": \"x\", \"Unknown\": 1}"}) {
    Load(json);
    SCOPED_TRACE(json);
    ExpectDefaults(*m_state);
  }
  // Unreadable files and empty paths too.
  m_state = std::make_unique<GlobalStateService>();
  // A missing file, an empty path and a null path are all accepted without an exception. They go
  // to the same service, so a change made by one of them would still show at the end.
  m_state->LoadGlobalConfig((m_dir.Path() + "/missing.json").c_str());
  m_state->LoadGlobalConfig("");
  m_state->LoadGlobalConfig(nullptr);
  ExpectDefaults(*m_state);
}

TEST_F(GlobalStateServiceTest, ReadsEverySetting) {
  // Numeric settings are converted to the member's integer type, so 3.7 is cut to 3 and true
  // becomes 1. The switches are stricter: they take only a JSON boolean.
  Load(R"({
    "MaxStashFaceCount": 5, "MaxSkeletonCount": 3.7, "ChildAgeThreshold": 12,
    "YouthAgeThreshold": true, "ElderlyAgeThreshold": 60, "OlderAgeThreshold": 75,
    "SmallFaceRatioRange": [20, 50], "ResizeMouthSegmentMask": true, "ResizeFaceParsing": true,
    "UVMapOptions": {"SizeFactor": 2, "PreviewSampleType": 1, "CaptureSampleType": 3},
    "FacialRefineOptions": {"EdgeSuppressionFactor": 4.9, "OffsetExpandFactor": 2.5},
    "EdgeSuppressionFactor": 7
  })");
  const GlobalStateService& s = *m_state;
  EXPECT_EQ(s.m_nMaxStashFaceCount, 5);
  EXPECT_EQ(s.m_nMaxSkeletonCount, 3);  // truncated
  EXPECT_EQ(s.m_nChildAgeThreshold, 12);
  EXPECT_EQ(s.m_nYouthAgeThreshold, 1);
  EXPECT_EQ(s.m_nElderlyAgeThreshold, 60);
  EXPECT_EQ(s.m_nOlderAgeThreshold, 75);
  // The file gives percentages with the lower bound first: [20, 50] becomes lower 20/100 = 0.2,
  // upper 50/100 = 0.5 and span 0.5 - 0.2 = 0.3.
  EXPECT_FLOAT_EQ(s.m_stSmallFaceRatioRange.fUpper, 0.5f);
  EXPECT_FLOAT_EQ(s.m_stSmallFaceRatioRange.fLower, 0.2f);
  EXPECT_FLOAT_EQ(s.m_stSmallFaceRatioRange.fSpan, 0.3f);
  // The small face range does not spill over into the gradient range, which stays at its default.
  EXPECT_EQ(s.m_stGradientFaceRatioRange.fSpan, 1.0f);
  EXPECT_TRUE(s.m_bResizeMouthSegmentMask);
  EXPECT_TRUE(s.m_bResizeFaceParsing);
  EXPECT_EQ(s.m_nSizeFactor, 2);
  EXPECT_EQ(s.m_nPreviewSampleType, 1);
  EXPECT_EQ(s.m_nCaptureSampleType, 3);
  // Whole values only; the top-level key of the same name is not a setting.
  EXPECT_EQ(s.m_fEdgeSuppressionFactor, 4.0f);
  EXPECT_EQ(s.m_fOffsetExpandFactor, 2.0f);
}

TEST_F(GlobalStateServiceTest, AnExpandFactorOfZeroOrBelowKeepsTheDefaultWithALogLine) {
  struct Case {
    const char* value;
    float expected;
    bool logged;
  };
  // Whole values only, so 0.5 is 0 as well.
  const Case cases[] = {{"0", 8.0f, true},   {"-2.5", 8.0f, true}, {"0.5", 8.0f, true},
                        {"-100", 8.0f, true}, {"3.9", 3.0f, false}, {"1", 1.0f, false}};
  ASSERT_GT(sizeof(cases) / sizeof(cases[0]), 0u);
  // The value is cut to a whole number before its sign is judged: -2.5 becomes -2 and is replaced
  // by 8, 0.5 becomes 0 and is replaced as well, while 3.9 becomes 3 and is kept.
  for (const Case& c : cases) {
    SCOPED_TRACE(c.value);
    // Created anew for each row, so a line logged by an earlier row cannot satisfy a later one.
    lvtest::LogCapture log;
    Load(std::string(R"({"FacialRefineOptions": {"OffsetExpandFactor": )") + c.value + "}}");
    EXPECT_EQ(m_state->m_fOffsetExpandFactor, c.expected);
    EXPECT_EQ(m_state->GetOffsetExpandFactor(), c.expected);
    EXPECT_EQ(log.Contains("GlobalStateService::LoadGlobalConfig::OffsetExpandFactor"), c.logged);
  }
  // A later file with a bad factor does not keep the earlier one either.
  m_state->LoadGlobalConfig(
      m_dir.File("Second.json", R"({"FacialRefineOptions": {"OffsetExpandFactor": 0}})").c_str());
  // The last row left this same service at 1. Getting 8 shows that a refused factor writes the
  // default back and does not merely skip the assignment.
  EXPECT_EQ(m_state->m_fOffsetExpandFactor, 8.0f);
}

TEST_F(GlobalStateServiceTest, TheFiltersExpandFactorIsPositiveWhateverTheMemberHolds) {
  const float nan = std::numeric_limits<float>::quiet_NaN();
  const float inf = std::numeric_limits<float>::infinity();
  // The member is public, so the check made while loading cannot protect a reader, and the getter
  // has to judge the value again. NaN needs its own row because every ordered comparison with it
  // is false: a test for `<= 0` alone would let it through. Infinity is positive but still
  // replaced.
  const std::pair<float, float> cases[] = {{8.0f, 8.0f}, {2.0f, 2.0f},  {0.0f, 8.0f},
                                           {-4.0f, 8.0f}, {nan, 8.0f}, {inf, 8.0f}};
  for (const auto& c : cases) {
    SCOPED_TRACE(c.first);
    m_state->m_fOffsetExpandFactor = c.first;
    EXPECT_EQ(m_state->GetOffsetExpandFactor(), c.second);
  }
}

TEST_F(GlobalStateServiceTest, NoSettingGivesTheFaceSwitch) {
  EXPECT_FALSE(m_state->m_bFaceSwitch);
  // The key is tried at the top level and inside a group, and neither reaches the member.
  Load(R"({"FaceSwitch": true, "FacialRefineOptions": {"FaceSwitch": true},
           "EnableRetriangulate": true})");
  EXPECT_FALSE(m_state->m_bFaceSwitch);
}

TEST_F(GlobalStateServiceTest, AbsentRefineFactorsKeepTheirFractionalDefaults) {
  Load(R"({"FacialRefineOptions": {"OffsetExpandFactor": 3}})");
  // Cutting to whole values happens only to a key that is present. Leaving the key out gives 4.9,
  // while writing 4.9 in the file gives 4.
  EXPECT_FLOAT_EQ(m_state->m_fEdgeSuppressionFactor, 4.9f);
  EXPECT_EQ(m_state->m_fOffsetExpandFactor, 3.0f);
}

TEST_F(GlobalStateServiceTest, ShelterPartParametersAreReadOnlyForEnabledParts) {
  Load(R"({"ShelterOptions": {
    "NosePart": {"Enable": false, "PointThreshold": 3},
    "EyePart": {"Enable": true, "PointThreshold": 4, "AvgVisThreshold": 0.25,
                "VisThreshold": 0.5, "FrameCount": 6},
    "EyePupilPart": {"Enable": true, "PointThreshold": 9},
    "BigAnglePart": {"Enable": true},
    "PointOutPart": {"PointThreshold": 8}
  }})");
  const GlobalStateService& s = *m_state;
  EXPECT_FALSE(s.m_bNosePart);
  // The file says 3, but with Enable false the parameters are not read at all and stay 0.
  EXPECT_EQ(s.m_stNoseParam.nPointThreshold, 0);
  EXPECT_TRUE(s.m_bEyePart);
  EXPECT_EQ(s.m_stEyeParam.nPointThreshold, 4);
  EXPECT_FLOAT_EQ(s.m_stEyeParam.fAvgVisThreshold, 0.25f);
  EXPECT_FLOAT_EQ(s.m_stEyeParam.fVisThreshold, 0.5f);
  EXPECT_EQ(s.m_stEyeParam.nFrameCount, 6);
  EXPECT_TRUE(s.m_bEyePupilPart);
  EXPECT_TRUE(s.m_bBigAnglePart);
  // No Enable: the switch stays off, so the threshold is not read.
  EXPECT_FALSE(s.m_bPointOutPart);
  EXPECT_EQ(s.m_stPointOutParam.nPointThreshold, 0);
  EXPECT_FALSE(s.m_bNormalLipPart);
  EXPECT_FALSE(s.m_bSideEyePart);

  // Enable must be a boolean.
  EXPECT_THROW(Load(R"({"ShelterOptions": {"SpecialLipPart": {"Enable": 1}}})"),
               LVCore::lv_json::type_error);

  // Load starts a new service, so nothing of the refused file remains. The same part and threshold
  // as in the first file now give 3, because the part is enabled.
  Load(R"({"ShelterOptions": {"NosePart": {"Enable": true, "PointThreshold": 3}}})");
  EXPECT_EQ(m_state->m_stNoseParam.nPointThreshold, 3);
}

TEST_F(GlobalStateServiceTest, ShortSmallFaceRangesAreRefusedAndKeepTheDefaults) {
  for (const char* json : {R"({"SmallFaceRatioRange": []})", R"({"SmallFaceRatioRange": [30]})"}) {
    SCOPED_TRACE(json);
    lvtest::LogCapture cap;
    Load(json);
    // With [30] not even the one value present is stored: the range is taken as a whole or not at
    // all.
    EXPECT_EQ(m_state->m_stSmallFaceRatioRange.fUpper, 0.0f);
    EXPECT_EQ(m_state->m_stSmallFaceRatioRange.fLower, 0.0f);
    EXPECT_EQ(m_state->m_stSmallFaceRatioRange.fSpan, 1.0f);
    EXPECT_TRUE(
        cap.Contains("GlobalStateService::LoadGlobalConfig::SmallFaceRatioRange needs "
                     "[lower, upper]"));
  }
  // Later keys are still applied.
  Load(R"({"SmallFaceRatioRange": [1], "ResizeFaceParsing": true})");
  EXPECT_TRUE(m_state->m_bResizeFaceParsing);
  // Elements after the second are ignored.
  Load(R"({"SmallFaceRatioRange": [10, 40, 90]})");
  // 40/100 - 10/100 = 0.3. Had the third element been taken as the upper bound, the span would be
  // 0.8.
  EXPECT_FLOAT_EQ(m_state->m_stSmallFaceRatioRange.fSpan, 0.3f);
}

TEST_F(GlobalStateServiceTest, WrongValueTypesThrowAfterTheEarlierKeys) {
  struct Case {
    const char* json;
  };
  const Case cases[] = {
      {R"({"MaxStashFaceCount": 2, "MaxSkeletonCount": "many"})"},
      {R"({"MaxStashFaceCount": 2, "SmallFaceRatioRange": ["a", 50]})"},
      {R"({"MaxStashFaceCount": 2, "SmallFaceRatioRange": 20})"},
      {R"({"MaxStashFaceCount": 2, "ResizeFaceParsing": 1})"},
      {R"({"MaxStashFaceCount": 2, "UVMapOptions": {"SizeFactor": null}})"},
      {R"({"MaxStashFaceCount": 2, "ShelterOptions": {"EyePart": {"Enable": true, "VisThreshold": "x"}}})"},
  };
  for (const Case& c : cases) {
    SCOPED_TRACE(c.json);
    EXPECT_THROW(Load(c.json), LVCore::lv_json::type_error);
    // There is no rollback: the count was stored before the bad value was reached. A caller that
    // catches the exception therefore holds a service that is partly loaded.
    EXPECT_EQ(m_state->m_nMaxStashFaceCount, 2);
  }
  // Broken JSON text fails in the parser, before any key is looked at, and with another exception
  // type. Code that catches only type_error would miss it.
  EXPECT_THROW(Load("{\"MaxStashFaceCount\": "), LVCore::lv_json::parse_error);
}

struct ListenerCalls {
  std::vector<std::string> calls;
};

TEST_F(GlobalStateServiceTest, CoefficientChangesCallTheirListenersInKeyOrder) {
  // The listeners capture this local by reference, and m_state outlives the test body, so no
  // coefficient may be changed once the body has ended.
  ListenerCalls log;
  // Only the addresses are used, as listener keys; the values are never read. Elements of one
  // array have ascending addresses, which makes the call order predictable. The second key is
  // registered first, so a service that called in order of registration would give coef1 before
  // coef0.
  int keys[3];
  m_state->AddCoefListener(&keys[1], [&] { log.calls.push_back("coef1"); });
  m_state->AddCoefListener(&keys[0], [&] { log.calls.push_back("coef0"); });
  m_state->AddSwitchListener(&keys[2], [&] { log.calls.push_back("switch"); });

  m_state->SetGlobalCoef(2, 1.0f);  // unchanged
  EXPECT_TRUE(log.calls.empty());
  m_state->SetGlobalCoef(2, 0.5f);
  EXPECT_EQ(log.calls, (std::vector<std::string>{"coef0", "coef1"}));
  EXPECT_EQ(m_state->GetGlobalCoef(2), 0.5f);
  m_state->SetGlobalCoef(2, 0.5f);
  EXPECT_EQ(log.calls.size(), 2u);

  log.calls.clear();
  // Type 0 is the switch: it reaches only the switch listeners, while the other types reach only
  // the coefficient listeners. Its value starts at 1, so 0 is a real change.
  m_state->SetGlobalCoef(0, 0.0f);
  EXPECT_EQ(log.calls, (std::vector<std::string>{"switch"}));

  // A type never set counts as 0: setting 0 changes nothing, anything else is stored.
  log.calls.clear();
  EXPECT_EQ(m_state->GetGlobalCoef(9), 0.0f);
  m_state->SetGlobalCoef(9, 0.0f);
  EXPECT_TRUE(log.calls.empty());
  m_state->SetGlobalCoef(9, 2.0f);
  EXPECT_EQ(log.calls, (std::vector<std::string>{"coef0", "coef1"}));

  // Replacing and removing.
  log.calls.clear();
  // Adding under a key already in use replaces the callback, so the next change calls coef1b alone
  // and not both.
  m_state->AddCoefListener(&keys[1], [&] { log.calls.push_back("coef1b"); });
  m_state->RemoveCoefListener(&keys[0]);
  m_state->RemoveCoefListener(&keys[2]);  // not a coefficient listener
  m_state->SetGlobalCoef(3, 0.25f);
  EXPECT_EQ(log.calls, (std::vector<std::string>{"coef1b"}));
  m_state->RemoveSwitchListener(&keys[2]);
  log.calls.clear();
  // The stored value is 0 by now, so 1 is a change that would notify. The silence therefore comes
  // from the removal and not from an equal value.
  m_state->SetGlobalCoef(0, 1.0f);
  EXPECT_TRUE(log.calls.empty());
}

TEST_F(GlobalStateServiceTest, EmptyListenersAreSkipped) {
  int calls = 0;
  int keys[2];
  // The empty listener has the lower key and its turn comes first, so the count of 1 also shows
  // that skipping it does not end the round.
  m_state->AddCoefListener(&keys[0], GlobalStateService::Listener());
  m_state->AddCoefListener(&keys[1], [&] { ++calls; });
  EXPECT_NO_THROW(m_state->SetGlobalCoef(1, 0.5f));
  EXPECT_EQ(calls, 1);
}

TEST_F(GlobalStateServiceTest, AListenerMayRemoveListenersWhileItRuns) {
  int keys[2];
  std::vector<int> calls;
  // The listener drops its own entry and the next one during the round. The walk must survive
  // losing its current entry, and the callable must stay alive after the first removal, because
  // the second still reads the captures. Calling from a list copied up front, without looking each
  // key up again, would give {0, 1}.
  m_state->AddCoefListener(&keys[0], [&] {
    calls.push_back(0);
    m_state->RemoveCoefListener(&keys[0]);
    m_state->RemoveCoefListener(&keys[1]);
  });
  m_state->AddCoefListener(&keys[1], [&] { calls.push_back(1); });
  m_state->SetGlobalCoef(4, 0.5f);
  EXPECT_EQ(calls, (std::vector<int>{0}));
}

TEST_F(GlobalStateServiceTest, TipsKeepTheirFirstText) {
  EXPECT_EQ(m_state->GetTip("blend"), "");
  m_state->RegisterTip("empty", "");
  m_state->RegisterTip("empty", "now set");  // an empty tip may be replaced
  EXPECT_EQ(m_state->GetTip("empty"), "now set");

  m_state->RegisterTip("blend", "multiply");
  lvtest::LogCapture cap;
  // Even the same text again counts as a failed registration and is logged. The capture starts
  // after the first, accepted one, so it holds just the two refusals.
  m_state->RegisterTip("blend", "multiply");
  m_state->RegisterTip("blend", "screen");
  EXPECT_EQ(m_state->GetTip("blend"), "multiply");
  EXPECT_EQ(cap.Texts(),
            (std::vector<std::string>{
                "GlobalStateService::RegisterTip::Key(blend) Tip multiply failed, it has been "
                "registered in Service with tip multiply",
                "GlobalStateService::RegisterTip::Key(blend) Tip screen failed, it has been "
                "registered in Service with tip multiply"}));
}

// Uses a full context because SetSourceImage depends on whether kind 47 is counted in the
// RequireDataService beside it.
TEST(GlobalStateServiceSourceTest, SourceImageIsKeptOnlyWhileItIsRequired) {
  ServiceEngine::ServiceContext context;
  GlobalStateService* state = context.GetGlobalStateService();
  ServiceEngine::RequireDataService* require = context.GetRequireDataService();
  ServiceEngine::Image valid(4, 4, ServiceEngine::ImageFormat::RGBA, 1);
  ServiceEngine::Image invalid;
  ASSERT_TRUE(valid.IsValid());

  // Not required: accepted and ignored.
  EXPECT_TRUE(state->SetSourceImage(&valid));
  // The call above returned true all the same, so true does not mean that the image was kept.
  EXPECT_EQ(state->m_pSourceImage, nullptr);

  require->AddRequire(47);
  EXPECT_TRUE(state->SetSourceImage(&valid));
  // The address itself is stored, not a copy, so the image must stay alive for as long as the
  // service may be asked for it.
  EXPECT_EQ(state->m_pSourceImage, &valid);
  EXPECT_FALSE(state->SetSourceImage(&invalid));
  // A refused image also clears the one kept before, so a stale picture is not left behind after a
  // failure.
  EXPECT_EQ(state->m_pSourceImage, nullptr);
  // Set again first, so that the null image below has something to clear.
  EXPECT_TRUE(state->SetSourceImage(&valid));
  EXPECT_FALSE(state->SetSourceImage(nullptr));
  EXPECT_EQ(state->m_pSourceImage, nullptr);

  state->SetSourceImage(&valid);
  require->RemoveRequire(47);
  // Without the requirement the image is not judged at all: null returns true here, but false
  // while kind 47 was required.
  EXPECT_TRUE(state->SetSourceImage(nullptr));
  EXPECT_EQ(state->m_pSourceImage, &valid);  // left as it was

  state->m_nProcWidth = 8;
  state->m_nProcHeight = 6;
  // Clears the image although kind 47 is no longer required, a state in which
  // SetSourceImage(nullptr) leaves the pointer alone.
  state->ResetFrameData();
  EXPECT_EQ(state->m_pSourceImage, nullptr);
  EXPECT_EQ(state->m_nProcWidth, 0);
  EXPECT_EQ(state->m_nProcHeight, 0);
}

}  // namespace
