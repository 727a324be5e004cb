// The capture renderer's parameters and scene values on the surfaceless context: the
// defaults, the renderer's switches, the recorded values and the engine query, the slider
// path, the gender makeup values, the frame information, the luma statistics, the
// face-shadow factors and the dehaze curve.

#include <android/log.h>

#include <cmath>
#include <set>
#include <string>
#include <vector>

#include "effect/engine/DegreeParam.h"
#include "effect/engine/EffectBaseCell.h"
#include "render/capture/CaptureTestSupport.h"
#include "support/NeutralResources.h"

namespace Lucernova {
namespace {

// The capture's default table, in its order.
const std::vector<int> kDefaultFlags = {
    0,   1,   2,   4,   5,   6,   7,   8,     9,     10,    11,    108,   200,   202,
    204, 205, 201, 206, 207, 208, 225, 226,   203,   209,   210,   211,   212,   213,
    214, 215, 216, 224, 217, 218, 219, 220,   221,   223,   222,   227,   228,   230,
    232, 238, 300, 301, 302, 304, 305, 10001, 10000, 10201, 10103, 10250, 10251, 10252};

// The two ranges give 20 flags (202 to 221) and 6 flags (223 to 228), 26 together. Flag 222 lies
// between them and defaults to 0, so the ranges cannot be joined.
float ExpectedDefault(int flag) {
  return (flag >= 202 && flag <= 221) || (flag >= 223 && flag <= 228) ? 0.5f : 0.0f;
}

class PrismoraImageParamsTest : public CaptureTest {};

TEST_F(PrismoraImageParamsTest, TheResetAppliesTheCaptureDefaults) {
  // The table and ExpectedDefault are checked against fixed totals first. A flag dropped or typed
  // wrongly in the test's own data would otherwise weaken the loops below unnoticed.
  ASSERT_EQ(kDefaultFlags.size(), 56u);
  int half = 0;
  for (int flag : kDefaultFlags) half += ExpectedDefault(flag) == 0.5f ? 1 : 0;
  ASSERT_EQ(half, 26);

  PrismoraImageImpl& impl = Make();
  ASSERT_EQ(impl.Initialize(), 0);
  // Every default flag exposed by one cell of slot 3, and recorded at 0.9.
  const std::string packet = WritePacket("all.json", kDefaultFlags);
  // The packet gets one cell per flag in table order, so the cell at position i in slot 3 belongs
  // to kDefaultFlags[i]. The loops below rely on that match.
  ASSERT_EQ(impl.LoadEffectConfig(3, packet.c_str()), 0);
  // Writing straight into the map records the values without running the switches behind flags
  // such as 10101 or 10301. 0.9 is neither of the two defaults, so a flag the reset misses will
  // show.
  for (int flag : kDefaultFlags) impl.m_mapParameter[flag] = 0.9f;
  impl.m_mapParameter[999] = 0.9f;
  impl.m_mapUniqueSlider[5] = 0.4f;
  for (size_t i = 0; i < kDefaultFlags.size(); ++i) {
    impl.m_pEffectEngine->SetEffectParamValue(Cell(3, i), kDefaultFlags[i], 0.9f);
  }
  impl.m_fBlackHeadDegree = 0.7f;

  // The reset has to reach two places for each flag: the cell that exposes it and the recorded
  // value. The loop checks both, since they can drift apart.
  EXPECT_EQ(impl.ResetEffectParams(), 0);
  for (size_t i = 0; i < kDefaultFlags.size(); ++i) {
    const int flag = kDefaultFlags[i];
    EXPECT_FLOAT_EQ(CellValue(3, i, flag), ExpectedDefault(flag)) << flag;
    EXPECT_FLOAT_EQ(impl.m_mapParameter.at(flag), ExpectedDefault(flag)) << flag;
  }
  EXPECT_FLOAT_EQ(impl.m_mapParameter.at(999), 0.9f);  // not a default flag
  EXPECT_TRUE(impl.m_mapUniqueSlider.empty());
  EXPECT_FLOAT_EQ(impl.m_fBlackHeadDegree, 0.0f);  // 10201 also reached the record
  EXPECT_FALSE(impl.m_bEnableDehaze);

  // Flags not recorded are not added.
  impl.m_mapParameter.clear();
  // The reset overwrites entries that exist and adds none. Otherwise a query for a flag the caller
  // never set would return a default instead of -1.
  impl.ResetEffectParams();
  EXPECT_TRUE(impl.m_mapParameter.empty());
}

TEST_F(PrismoraImageParamsTest, TheFaceRetouchSwitchOffRestoresTheRetouchFactor) {
  PrismoraImageImpl& impl = Make();
  ASSERT_EQ(impl.Initialize(), 0);
  // Any value other than 1 will do; it makes the return to 1 visible when the switch goes off.
  impl.m_fEnvRetouchFactor = 0.6f;
  EXPECT_EQ(impl.UpdateEffectParamsValue(10102, 0.0f), 0);
  EXPECT_FALSE(impl.m_bOuterEnvEnable_FaceRetouch);
  EXPECT_FLOAT_EQ(impl.m_fEnvRetouchFactor, 1.0f);
  // The factor is kept twice, in the member and as global value 1 of the service engine. Switching
  // off has to restore both, or the effects would go on using the old one.
  EXPECT_FLOAT_EQ(Global(1), 1.0f);
  // A flag handled as a switch is recorded like any other, so the query gives back the value that
  // was passed in.
  EXPECT_FLOAT_EQ(impl.GetEffectParamsValue(10102), 0.0f);
  EXPECT_EQ(impl.UpdateEffectParamsValue(10102, 1.0f), 0);
  EXPECT_TRUE(impl.m_bOuterEnvEnable_FaceRetouch);

  EXPECT_EQ(impl.UpdateEffectParamsValue(10101, 1.0f), 0);
  EXPECT_TRUE(impl.m_bOuterEnvEnable);
  EXPECT_EQ(impl.UpdateEffectParamsValue(10101, 0.0f), 0);
  EXPECT_FALSE(impl.m_bOuterEnvEnable);
  EXPECT_FLOAT_EQ(Global(2), 1.0f);

  EXPECT_EQ(impl.UpdateEffectParamsValue(10301, 0.2f), 0);
  // The value counts as a switch, not as a degree: 0.2 is stored as 1, and only 0 gives 0.
  EXPECT_FLOAT_EQ(Global(0), 1.0f);
  EXPECT_EQ(impl.UpdateEffectParamsValue(10301, 0.0f), 0);
  EXPECT_FLOAT_EQ(Global(0), 0.0f);

  // With the debug override the switch only records.
  LVCore::DebugConfig::GetInstance().EnableFaceRetouchEnvLightDebug = true;
  // The switch was left on by the earlier call with 1, so finding it still on shows that the
  // override stopped this 0, although the record below takes it.
  EXPECT_EQ(impl.UpdateEffectParamsValue(10102, 0.0f), 0);
  EXPECT_TRUE(impl.m_bOuterEnvEnable_FaceRetouch);
  EXPECT_FLOAT_EQ(impl.m_mapParameter.at(10102), 0.0f);
}

TEST_F(PrismoraImageParamsTest, RecordedValuesAndTheEngineQuery) {
  PrismoraImageImpl& impl = Make();
  // -1 is the answer for a flag that nothing is known about, and here also for a renderer without
  // an engine.
  EXPECT_FLOAT_EQ(impl.GetEngineParamsValue(500), -1.0f);
  EXPECT_EQ(impl.UpdateEffectParamsValue(500, 0.25f), 0);
  EXPECT_FLOAT_EQ(impl.GetEffectParamsValue(500), 0.25f);
  EXPECT_FLOAT_EQ(impl.GetEffectParamsValue(501), -1.0f);
  // Returns 0 although the dehaze switch is not set, so the return code does not tell a caller
  // that the call came too early.
  EXPECT_EQ(impl.SetEffectParamsValue(10100, -1, 1.0f), 0);
  EXPECT_FALSE(impl.m_bEnableDehaze);  // nothing before Initialize

  ASSERT_EQ(impl.Initialize(), 0);  // Release empties the recorded values
  EXPECT_TRUE(impl.m_mapParameter.empty());
  EXPECT_EQ(impl.UpdateEffectParamsValue(500, 0.25f), 0);
  EXPECT_FLOAT_EQ(impl.GetEffectParamsValue(500), 0.25f);
  // No cell exposes flag 500, so the answer comes from the recorded value with 100 added: 0.25
  // gives 100.25. The offset sets it apart from a cell's answer, and a flag not recorded either
  // gives -1.
  EXPECT_FLOAT_EQ(impl.GetEngineParamsValue(500), 100.25f);
  lvtest::LogCapture log;
  EXPECT_FLOAT_EQ(impl.GetEngineParamsValue(501), -1.0f);
  EXPECT_TRUE(log.Contains("], Does not support parameterFlag=501"));

  // A cell's value is the engine's answer; a switch cell answers 1 or 0.
  const std::string packet = WritePacket("p.json", {202});
  ASSERT_EQ(impl.LoadEffectConfig(3, packet.c_str()), 0);
  EXPECT_EQ(impl.UpdateEffectParamsValue(202, 0.3f), 0);
  EXPECT_FLOAT_EQ(CellValue(3, 0, 202), 0.3f);
  // With a cell exposing the flag, its own value comes back without the offset: 0.3 and not 100.3.
  EXPECT_FLOAT_EQ(impl.GetEngineParamsValue(202), 0.3f);

  EXPECT_EQ(impl.SetEffectParamsValue(10100, -1, 1.0f), 0);
  EXPECT_TRUE(impl.m_bEnableDehaze);
  EXPECT_EQ(impl.SetEffectParamsValue(10201, -1, 0.4f), 0);
  EXPECT_FLOAT_EQ(impl.m_fBlackHeadDegree, 0.4f);
}

TEST_F(PrismoraImageParamsTest, TheSliderDropsAFlagTheExtraOptionsDoNotList) {
  PrismoraImageImpl& impl = Make();
  ASSERT_EQ(impl.Initialize(), 0);
  // The filter needs loaded extra options. Until they are there any flag passes and is recorded as
  // a normal parameter.
  EXPECT_EQ(impl.SetUniqueSliderParamFlag(7, 0.3f), 0);  // no extra options: it passes
  EXPECT_FLOAT_EQ(impl.m_mapParameter.at(7), 0.3f);

  WriteFile("extra.json", R"({"Type": "EffectExtraOption", "NormalList": {"All": [202]}})");
  WriteFile("category.json", R"({"Type": "EffectCategory", "Lucernova": [
      {"ExtraOptionPath": "extra.json"}]})");
  ASSERT_EQ(impl.LoadEffectConfig(40, Path("category.json").c_str()), 0);
  ASSERT_TRUE(impl.m_extraOption.IsLoaded());
  lvtest::LogCapture log;
  EXPECT_EQ(impl.SetUniqueSliderParamFlag(8, 0.6f), 0);
  // Flag 8 is missing from the list, which names only 202. The value is kept from the parameters
  // but still noted as a unique slider, and the call reports 0 all the same.
  EXPECT_EQ(impl.m_mapParameter.count(8), 0u);
  EXPECT_FLOAT_EQ(impl.m_mapUniqueSlider.at(8), 0.6f);
  EXPECT_TRUE(log.Contains("], is Single Slider Input Skip flag=8 value=0.600000"));
  // The message is matched a second time to check its priority and tag: a dropped slider is an
  // expected event and is logged as verbose, not as a warning.
  for (const lvtest::LogEntry& e : log.Entries()) {
    if (e.text.find("is Single Slider Input Skip") != std::string::npos) {
      EXPECT_EQ(e.priority, ANDROID_LOG_VERBOSE);
      EXPECT_EQ(e.tag, "ServiceEngine");
    }
  }
}

TEST_F(PrismoraImageParamsTest, AnUndecidedFaceCountsAsMaleForTheGenderMakeup) {
  PrismoraImageImpl& impl = Make(lvtest::NeutralResources());
  ASSERT_EQ(impl.Initialize(), 0);
  WriteFile("makeup_cells.json", R"({"Effects": [
      {"EffectName": "NONE", "DegreeParam": {"ParamFlag": 302, "Default": 0}},
      {"EffectName": "NONE", "DegreeParam": {"ParamFlag": 301, "Default": 0}}]})");
  WriteFile("makeup.json", R"({"Type": "Effect",
      "ExtraOption": {"EnableGenderMakeup": true, "MaleMakeupFlag": 302},
      "Lucernova": [{"Index": 1, "ConfigurePath": "makeup_cells.json"}]})");
  // The options inside the packet name 302 as the flag for male faces; the cell file lists the 302
  // cell first and the 301 cell second, which fixes the indices used below.
  ASSERT_EQ(impl.LoadEffectConfig(60, Path("makeup.json").c_str()), 0);
  ASSERT_TRUE(impl.m_packetOption.EnableGenderMakeup);
  // Only 301 gets a value from the caller. Sharing the 0.8 out between the two cells, face by
  // face, is the work of RefineCaptureParams.
  impl.UpdateEffectParamsValue(301, 0.8f);

  FaceFeatures faces;
  faces.setFaceCount(2);
  // The IDs differ from the indices 0 and 1 on purpose: the degree maps are keyed by face ID, so a
  // lookup by index would miss.
  faces.setFaceID(0, 11);
  faces.setGender(0, 0.45f, 0.55f);  // undecided: male
  faces.setFaceID(1, 12);
  faces.setGender(1, 0.1f, 0.9f);  // female
  impl.RefineCaptureParams(&faces);

  const auto& cells = impl.m_pEffectEngine->GetEffectDataList();
  ASSERT_EQ(cells.size(), 3u);  // the default cell, then the two makeup cells
  // These are references into the cells, so after the second RefineCaptureParams below they show
  // the new values without being fetched again.
  const auto& male = cells[1]->m_pDegreeParam->m_mapFaceDegree;
  const auto& makeup = cells[2]->m_pDegreeParam->m_mapFaceDegree;
  ASSERT_EQ(male.count(11), 1u);
  ASSERT_EQ(makeup.count(12), 1u);
  // Face 11 takes the 0.8 in the male cell and 0 in the makeup cell, face 12 the other way round.
  // The unused cell is set to 0 explicitly, so that a face does not get both.
  EXPECT_FLOAT_EQ(male.at(11), 0.8f);
  EXPECT_FLOAT_EQ(makeup.at(11), 0.0f);
  EXPECT_FLOAT_EQ(male.at(12), 0.0f);
  EXPECT_FLOAT_EQ(makeup.at(12), 0.8f);

  // With the gender switch on every face gets the makeup value.
  impl.UpdateEffectParamsValue(10301, 1.0f);
  impl.RefineCaptureParams(&faces);
  EXPECT_FLOAT_EQ(male.at(11), 0.0f);
  EXPECT_FLOAT_EQ(makeup.at(11), 0.8f);
}

TEST_F(PrismoraImageParamsTest, FrameInformationBeforeInitializeIsKeptAndRefused) {
  PrismoraImageImpl& impl = Make();
  FrameInfo info;
  info.setISO(400);
  info.setFlashTag(1);
  lvtest::LogCapture log;
  // The information is stored before the state is checked. A caller therefore gets -2000 but need
  // not assume that the old frame values are still in place.
  EXPECT_EQ(impl.SetFrameInfo(info), -2000);
  EXPECT_EQ(impl.m_frameInfo.getISO(), 400);
  EXPECT_TRUE(log.Contains("], m_bIsInit is false!"));
  for (const lvtest::LogEntry& e : log.Entries()) {
    if (e.text.find("m_bIsInit is false!") != std::string::npos) {
      EXPECT_EQ(e.priority, ANDROID_LOG_ERROR);
      EXPECT_EQ(e.tag, "ServiceEngine");
    }
    if (e.text.find("ISO = 400") != std::string::npos) {
      EXPECT_EQ(e.text.back(), ' ');  // the line ends in a blank
    }
  }
  // The refused call stops before the factors are worked out, so the flash tag of 1 has had no
  // effect here.
  EXPECT_FLOAT_EQ(impl.m_fFillLightFactor, 1.0f);
}

TEST_F(PrismoraImageParamsTest, FlashFramesOfCameraZeroTakeTheFillLightFactor) {
  PrismoraImageImpl& impl = Make(ResourcesWithParamFile(
      R"({"FactorConfig": {"FillLight": [{"Factor": 1.5}],
          "Retouch": [{"Type": 0, "PreviewIso": [100, 6400], "PreviewFactor": [1.0, 1.0],
                       "CaptureIso": [100, 6400], "CaptureFactor": [0.5, 0.5]}]}})"));
  ASSERT_EQ(impl.Initialize(), 0);
  impl.m_extraOption.Reset();  // retouch factor type -1 unless an extra-option file says
  FrameInfo info;
  info.setISO(800);
  info.setFlashTag(1);
  info.setCameraType(kCameraType_1);
  // 0.25 is a marker that neither the neutral 1 nor the configured 1.5 could produce, so an
  // unwanted write to global value 3 would show.
  impl.m_pServiceEngine->SetGlobalCoef(3, 0.25f);
  EXPECT_EQ(impl.SetFrameInfo(info), 0);
  EXPECT_FLOAT_EQ(Global(3), 0.25f);  // camera type 1 leaves it
  EXPECT_FLOAT_EQ(impl.m_fFillLightFactor, 1.0f);
  // The retouch part runs for this camera type too; only the fill light is left out. The next line
  // compares the engine's value with the member and assumes no fixed number.
  EXPECT_EQ(impl.m_retouchState.Mode, kRetouchModeCapture);
  EXPECT_FLOAT_EQ(Global(1), impl.m_fEnvRetouchFactor);

  info.setCameraType(kCameraType_0);
  EXPECT_EQ(impl.SetFrameInfo(info), 0);
  // Flash tag 1 and camera type 0 together select the configured 1.5, which goes to the member and
  // to global value 3.
  EXPECT_FLOAT_EQ(Global(3), 1.5f);
  EXPECT_FLOAT_EQ(impl.m_fFillLightFactor, 1.5f);
  EXPECT_EQ(impl.m_nFlashTag, 1);

  info.setFlashTag(0);
  info.setSoftLightTag(0);
  EXPECT_EQ(impl.SetFrameInfo(info), 0);
  // With both the flash and the soft-light tag at 0 the value must return to 1. If it were just
  // left alone, the 1.5 of the flash frame would stay on for later frames.
  EXPECT_FLOAT_EQ(Global(3), 1.0f);
}

TEST_F(PrismoraImageParamsTest, WithoutTheMakeupSwitchACaptureSetsNoShadowValues) {
  PrismoraImageImpl& impl = Make();
  ASSERT_EQ(impl.Initialize(), 0);
  impl.m_bInnerEnvEnable = true;
  impl.m_bOuterEnvEnable = false;
  // 0.3 stands for a factor left from an earlier capture; it has to go back to 1 when the outer
  // switch is off.
  impl.m_fEnvLightFactor = 0.3f;
  // The two markers differ from each other and from 1, so a write to either global value, even of
  // the neutral factor, would be noticed.
  impl.m_pServiceEngine->SetGlobalCoef(2, 0.25f);
  impl.m_pServiceEngine->SetGlobalCoef(4, 0.75f);
  impl.RefineCaptureParams(nullptr);
  EXPECT_FLOAT_EQ(impl.m_fEnvLightFactor, 1.0f);
  EXPECT_FLOAT_EQ(Global(2), 0.25f);  // neither is set
  EXPECT_FLOAT_EQ(Global(4), 0.75f);
}

TEST_F(PrismoraImageParamsTest, CameraOneWithOnlyTheFirstSideTakesTheSmallerFactor) {
  PrismoraImageImpl& impl = Make(ResourcesWithParamFile(
      R"({"FactorConfig": {"EnvLight": [{"Type": 0, "LuxArray": [0, 500],
          "FaceShadowPerc": 50.0, "K": 0.0, "HighThreshold": [200], "LowThreshold": [10],
          "Step": [0.005], "FaceShadowThreshold": 0, "MinFactor": 0.2, "MaxFactor": [1.0]}]}})"));
  ASSERT_EQ(impl.Initialize(), 0);
  impl.m_bInnerEnvEnable = true;
  impl.m_bOuterEnvEnable = true;
  FrameInfo info;
  info.setCameraType(kCameraType_1);
  info.setLuxIndex(100);
  // Has to come before UpdateEnvFactors, which needs the camera type for the choice of factors and
  // the lux index for the configuration range, here 100 within 0 to 500.
  impl.SetFrameInfo(info);
  // Side region 1: 100 pixels at luma 110, so its dark level is 110 and its factor
  // 1 - 0.005 x (110 - 10) = 0.5; side region 2 and the whole face were not found.
  impl.m_sideStats1.bins.fill(0);
  // With all 100 pixels in one bin, any percentile falls on luma 110, so the 50 percent in the
  // configuration cannot shift the result.
  impl.m_sideStats1.bins[110] = 100;
  impl.m_sideStats1.count = 100;
  impl.m_sideStats1.mean = 110.0f;
  // A count of -1 marks a region that was not found. Its factor is then 1, not one worked out from
  // leftover bins.
  impl.m_sideStats2.count = -1;
  impl.m_faceStats.count = -1;
  impl.UpdateEnvFactors();
  EXPECT_FLOAT_EQ(impl.m_fSideLightFactor1, 0.5f);
  EXPECT_FLOAT_EQ(impl.m_fSideLightFactor2, 1.0f);
  // The whole face was not found, so global value 2 is 1. Global value 4 takes the smaller of the
  // two sides: 0.5 and 1 give 0.5.
  EXPECT_FLOAT_EQ(Global(2), 1.0f);
  EXPECT_FLOAT_EQ(Global(4), 0.5f);

  // Camera type 0: the whole-face factor is global value 4 too.
  impl.m_faceStats = impl.m_sideStats1;
  info.setCameraType(kCameraType_0);
  impl.SetFrameInfo(info);
  impl.UpdateEnvFactors();
  // The face now has the same statistics as side region 1, hence the same 0.5. This camera type
  // uses it for both global values and does not look for the smaller side.
  EXPECT_FLOAT_EQ(impl.m_fEnvLightFactor, 0.5f);
  EXPECT_FLOAT_EQ(Global(2), 0.5f);
  EXPECT_FLOAT_EQ(Global(4), 0.5f);
}

TEST_F(PrismoraImageParamsTest, FrameStatisticsCountOnlyTheLumaFormats) {
  PrismoraImageImpl impl;  // CPU only
  impl.m_bEnableDehaze = true;
  Image frame(4000, 3000, Image::kImageFormat_NV12, 1);
  ASSERT_FALSE(frame.empty());
  // The fill covers whole rows by stride, not by width, so it stays correct if rows are padded.
  std::fill(frame.plane0, frame.plane0 + static_cast<size_t>(frame.stride0) * 3000, 77);
  impl.CollectFrameStatistics(frame, nullptr);
  // Every second pixel of every second row is counted: 1500 x 2000 = 3000000 of the 12 million
  // pixels. All have luma 77, so that one bin holds the full count.
  EXPECT_EQ(impl.m_nFramePixelCount, 3000000);
  EXPECT_EQ(impl.m_frameBins[77], 1500 * 2000);
  EXPECT_EQ(impl.m_faceStats.count, -1);

  const std::vector<Image::ImageFormat> formats = {
      Image::kImageFormat_RGBA, Image::kImageFormat_NV21, Image::kImageFormat_I420,
      Image::kImageFormat_I422, Image::kImageFormat_YV12, Image::kImageFormat_P010};
  ASSERT_FALSE(formats.empty());
  for (Image::ImageFormat format : formats) {
    // The odd size shows the rounding: 9 wide and 7 high give 4 columns and 3 rows, the last odd
    // pixel being left out.
    Image small(9, 7, format, 1);
    ASSERT_FALSE(small.empty()) << format;
    impl.m_nFramePixelCount = 12;
    impl.m_faceStats.count = 12;
    impl.CollectFrameStatistics(small, nullptr);
    // NV12 was covered by the large frame. For the other three formats of the list the statistics
    // are marked as not measured, so no later step works from the counts of an earlier frame.
    const bool luma = format == Image::kImageFormat_NV21 || format == Image::kImageFormat_I420 ||
                      format == Image::kImageFormat_I422;
    EXPECT_EQ(impl.m_nFramePixelCount, luma ? 3 * 4 : -1) << format;  // (7 / 2) x (9 / 2)
    EXPECT_EQ(impl.m_faceStats.count, -1) << format;
  }

  // Without dehaze and environment light nothing is measured.
  impl.m_bEnableDehaze = false;
  impl.m_nFramePixelCount = 5;
  impl.CollectFrameStatistics(frame, nullptr);
  // The value is still 5, neither -1 nor a new count: with nothing to measure for, the call
  // returns before it touches the statistics.
  EXPECT_EQ(impl.m_nFramePixelCount, 5);
}

TEST_F(PrismoraImageParamsTest, DehazeWithoutItsFileLeavesNoCurve) {
  PrismoraImageImpl& impl = Make();
  ASSERT_EQ(impl.Initialize(), 0);
  impl.SetEffectParamsValue(10100, -1, 1.0f);
  ASSERT_TRUE(impl.m_bEnableDehaze);
  EXPECT_EQ(impl.m_pDehazeLut, nullptr);
  // Set by hand to play a curve left from an earlier frame. The update has to withdraw it, or a
  // texture that does not exist would be taken as usable.
  impl.m_bDehazeLutValid = true;
  impl.UpdateDehazeLut();
  EXPECT_FALSE(impl.m_bDehazeLutValid);
}

TEST_F(PrismoraImageParamsTest, TheDehazeCurveIsUploadedWhenItExists) {
  const std::string resources = ResourcesWithParamFile("{}");
  // Written through a temporary stream that closes at the end of the statement, so the contents
  // are complete when Initialize loads them.
  std::ofstream(resources + "render/dehaze_effect.json")
      << R"({"Lucernova": [{"EffectName": "DeHaze", "ShadowRatio": 0.05, "HighlightRatio": 0.05,
             "DefaultMidtone": 1.0}]})";
  PrismoraImageImpl& impl = Make(resources);
  ASSERT_EQ(impl.Initialize(), 0);
  ASSERT_NE(impl.m_pDehazeLut, nullptr);
  // Dehaze has to be on before the statistics are collected, because without it and without
  // environment light the frame is not measured at all.
  impl.SetEffectParamsValue(10100, -1, 1.0f);
  // A low-contrast frame: lumas 100 to 149, so the curve stretches them.
  const int width = 100, height = 100;
  Image frame(width, height, Image::kImageFormat_NV12, 1);
  for (int y = 0; y < height; ++y) {
    // Lumas repeat every 50 columns. The rows are addressed by stride, since they may be longer
    // than the 100 visible pixels.
    for (int x = 0; x < width; ++x) frame.plane0[y * frame.stride0 + x] = 100 + (x % 50);
  }
  impl.CollectFrameStatistics(frame, nullptr);
  // 50 x 50 sampled pixels. The curve is built from these statistics, so a wrong count is caught
  // here and not as an odd curve later.
  ASSERT_EQ(impl.m_nFramePixelCount, 2500);
  impl.UpdateDehazeLut();
  ASSERT_TRUE(impl.m_bDehazeLutValid);
  // The valid flag only says that a curve was made; the GL error check adds that sending it to the
  // texture was accepted.
  EXPECT_EQ(glGetError(), static_cast<GLenum>(GL_NO_ERROR));
}

}  // namespace
}  // namespace Lucernova
