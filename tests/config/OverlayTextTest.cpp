/*
 * Feeds frame records and fake renderers to the LVCore text builders and compares the lines they
 * return. FakeRenderer answers parameter and effect-slot queries from two maps, and the tests set
 * the remaining state fields directly. Preview and capture have different head lines and show
 * effect paths differently, so each has its own expectations. The fps text keeps state between
 * calls; its fixture therefore resets that state, and most of its tests pass in the times
 * themselves.
 */
#include <gtest/gtest.h>

#include <cmath>
#include <map>
#include <string>
#include <vector>

#include "config/EffectNames.h"
#include "config/OverlayText.h"
#include "core/RecordTestHooks.h"

namespace {

using LVCore::CaptureRendererState;
using LVCore::PreviewRendererState;
using LVCore::TextBlock;

template <typename Base>
class FakeRenderer : public Base {
 public:
  float GetEngineParamsValue(int32_t parameterFlag) override {
    const auto it = values.find(parameterFlag);
    // A flag without an entry reads as -1, which the parameter block prints as -1.00.
    return it != values.end() ? it->second : -1.0f;
  }
  std::map<int32_t, std::string> GetEffectSlotPaths() const override { return slots; }
  std::map<int32_t, float> values;
  std::map<int32_t, std::string> slots;
};
using FakePreview = FakeRenderer<PreviewRendererState>;
using FakeCapture = FakeRenderer<CaptureRendererState>;

TEST(OverlayTextTest, ToStringWithPrecisionIsFixedNotationForFloatsOnly) {
  EXPECT_EQ(LVCore::ToStringWithPrecision(0.5f, 2), "0.50");
  // The sign of a negative zero is kept in the text.
  EXPECT_EQ(LVCore::ToStringWithPrecision(-0.0f, 2), "-0.00");
  EXPECT_EQ(LVCore::ToStringWithPrecision(2.0 / 3.0, 4), "0.6667");
  EXPECT_EQ(LVCore::ToStringWithPrecision(1234567.0f, 0), "1234567");
  // Integers and enums ignore the precision: 150 with a precision of 6 stays 150.
  EXPECT_EQ(LVCore::ToStringWithPrecision(150, 6), "150");
  EXPECT_EQ(LVCore::ToStringWithPrecision(-1, 2), "-1");
  EXPECT_EQ(LVCore::ToStringWithPrecision(Lucernova::kCameraType_1, 6), "1");
}

TEST(OverlayTextTest, FrameInfoBlockOfADefaultAndOfAFilledRecord) {
  const TextBlock defaults = LVCore::BuildFrameInfoText(Lucernova::FrameInfo());
  const TextBlock expectedDefaults = {
      "FrameInfo:", " CameraType:-1   ISO:150", " LuxIndex:170   FlashTag:0",
      " SoftLightTag:0   Exposure:0.00", " Adrc:-0.00   ColorTemperature:0"};
  EXPECT_EQ(defaults, expectedDefaults);

  Lucernova::FrameInfo info;
  info.setCameraType(Lucernova::kCameraType_1);
  info.setISO(800);
  info.setLuxIndex(-3);
  info.setFlashTag(1);
  info.setSoftLightTag(2);
  // 0.125 is exact in binary and lies halfway between 0.12 and 0.13; the tie goes to the even
  // digit, so the text is 0.12.
  info.setExposure(0.125f);
  info.setAdrc(1.5f);
  info.setColorTemperature(5000);
  const TextBlock expected = {"FrameInfo:", " CameraType:1   ISO:800", " LuxIndex:-3   FlashTag:1",
                              " SoftLightTag:2   Exposure:0.12",
                              " Adrc:1.50   ColorTemperature:5000"};
  EXPECT_EQ(LVCore::BuildFrameInfoText(info), expected);
}

TEST(OverlayTextTest, FrameInfoWithoutRecordPrintsPlaceholders) {
  // Makes the allocation behind the next FrameInfo fail. The count goes back to 0 right after it,
  // so that later records are allocated normally.
  LVCore::FailNextRecordAllocations(1);
  const Lucernova::FrameInfo orphan;
  LVCore::FailNextRecordAllocations(0);
  const TextBlock lines = LVCore::BuildFrameInfoText(orphan);
  ASSERT_EQ(lines.size(), 5u);
  // Without a record the ISO prints as -1, whereas a default record prints 150, so the two cases
  // can be told apart.
  EXPECT_EQ(lines[1], " CameraType:-1   ISO:-1");
  EXPECT_EQ(lines[3], " SoftLightTag:-1   Exposure:-1.00");
  EXPECT_EQ(lines[4], " Adrc:-1.00   ColorTemperature:-1");
}

TEST(OverlayTextTest, ParamBlocksWithoutEffectPartsHaveTheirFixedLength) {
  FakePreview preview;
  FakeCapture capture;
  const TextBlock previewLines = LVCore::BuildParamsText(preview);
  const TextBlock captureLines = LVCore::BuildParamsText(capture);
  // 4 head lines and 28 parameter lines make 32 for preview; capture has 6 head lines and so 34.
  ASSERT_EQ(previewLines.size(), 32u);
  ASSERT_EQ(captureLines.size(), 34u);
  const TextBlock previewHead = {"PrismoraParams: ", " SetUseInnerEGLEnv: 0",
                                 " init E2EAcneLight: 0", " run E2EAcneLight: 0"};
  EXPECT_EQ(TextBlock(previewLines.begin(), previewLines.begin() + 4), previewHead);
  const TextBlock captureHead = {"PrismoraParams: ",      " SetUseInnerSkinDetect: 0",
                                 " SetUseInnerEGLEnv: 0", " m_bOuterEnvEnable_FaceRetouch: 0",
                                 " m_bOuterEnvEnable: 0", " m_bInnerEnvEnable: 0"};
  EXPECT_EQ(TextBlock(captureLines.begin(), captureLines.begin() + 6), captureHead);
  // Unavailable parameters print their negative value, not a placeholder.
  for (size_t k = 0; k < 28; ++k) {
    const std::string expected = " " + std::string(LVCore::StateDumpParameters[k].name) + ": -1.00";
    EXPECT_EQ(previewLines[4 + k], expected);
    EXPECT_EQ(captureLines[6 + k], expected);
  }
}

TEST(OverlayTextTest, PreviewEffectPartsShowTheirPathFromTheEffectFolder) {
  FakePreview preview;
  preview.m_bUseInnerEGLEnv = true;
  preview.m_bRunE2EAcneLight = true;
  preview.values = {{4, 0.5f}};
  // The map sorts the slots into 10, 20, 30, 60. Slot 20 has an empty path and is left out, so
  // three parts of two lines each remain, the 6 lines in the size check.
  preview.slots = {{60, "/data/res/render/Effect/retouch.json"},
                              {10, "render/Effect/tone.json"},
                              {20, ""},
                              {30, "/elsewhere/basic.json"}};
  const TextBlock lines = LVCore::BuildParamsText(preview);
  ASSERT_EQ(lines.size(), 4u + 6u + 28u);
  // The path is cut to start at render/Effect: /data/res/render/Effect/retouch.json becomes
  // render/Effect/retouch.json. The heading comes from the slot number and not from the file name,
  // so slot 60 reads Makeup although its file is retouch.json.
  const TextBlock expected = {
      "PrismoraParams: ",        " SetUseInnerEGLEnv: 1",      " init E2EAcneLight: 0",
      " run E2EAcneLight: 1",    " ColorTone(全局颜色调整)",   ":render/Effect/tone.json",
      " BasicRetouch(基础美颜)",
      ":/elsewhere/basic.json",  // outside the folder: whole path
      " Makeup(妆容)",           ":render/Effect/retouch.json"};
  EXPECT_EQ(TextBlock(lines.begin(), lines.begin() + 10), expected);
  // Flag 4 is the one parameter with a value here, and its line carries the name BrightEye. Where
  // it stands among the 28 is not checked.
  bool found = false;
  for (const std::string& line : lines) found = found || line == " BrightEye: 0.50";
  EXPECT_TRUE(found);
}

TEST(OverlayTextTest, CaptureEffectPartsShowTheWholePathAndTheName) {
  FakeCapture capture;
  capture.m_bOuterEnvEnable = true;
  capture.slots = {
      {60, "/data/res/render/Effect/makeup.json"}, {99, "/x.json"}, {20, ""}};
  const TextBlock lines = LVCore::BuildParamsText(capture);
  ASSERT_EQ(lines.size(), 6u + 2u + 28u);
  EXPECT_EQ(lines[4], " m_bOuterEnvEnable: 1");
  // Capture puts path and name on one line, path first and uncut, where preview uses two lines.
  EXPECT_EQ(lines[6], " /data/res/render/Effect/makeup.json: Makeup(妆容)");
  // Slot 99 has no known name, so the line ends after the colon and its blank. The empty path of
  // slot 20 is dropped here too.
  EXPECT_EQ(lines[7], " /x.json: ");
}

// Gives each field a different value, so that two fields swapped in the text would make the
// comparison fail.
template <typename State>
void FillEnv(State& state) {
  state.m_frameInfo.setISO(640);
  state.m_frameInfo.setLuxIndex(300);
  state.m_fEnvRetouchFactor = 0.25f;
  state.m_fEnvLightFactor = 1.5f;
  state.m_fFaceAvgValue = 96.5f;
  LVCore::FaceShadowParams& p = state.m_faceShadowParams;
  p.nBL = 64;
  p.fFaceShadowPerc = 0.3f;
  p.fK = 2.0f;
  p.nHighThreshold = 200;
  p.nLowThreshold = -20;
  p.fStep = 0.05f;
  p.nFaceShadowThreshold = 7;
  p.fMinFactor = 0.1f;
  p.fMaxFactor = 0.9f;
}

TEST(OverlayTextTest, EnvDebugBlocksOfBothRenderers) {
  // Both renderers share these lines; they differ only in whether ISO and LuxIndex take two lines
  // or one. Floats have six decimals here, not the two of the frame info and parameter blocks.
  const TextBlock tail = {" EnvRetouchFactor: 0.250000",
                          " EnvLightFactor: 1.500000",
                          " FaceAvgValue: 96.500000",
                          " nBL: 64   fFaceShadowPerc: 0.300000",
                          " fK: 2.000000",
                          " nHighThreshold: 200   nLowThreshold: -20",
                          " fStep: 0.050000",
                          " nFaceShadowThreshold: 7",
                          " fMinFactor: 0.100000",
                          " fMaxFactor: 0.900000"};
  FakePreview preview;
  FillEnv(preview);
  TextBlock expected = {"PrismoraEnvDebug:", " ISO:640", " LuxIndex:300"};
  expected.insert(expected.end(), tail.begin(), tail.end());
  EXPECT_EQ(LVCore::BuildEnvDebugText(preview), expected);

  FakeCapture capture;
  FillEnv(capture);
  expected = {"PrismoraEnvDebug:", " ISO:640   LuxIndex:300"};
  expected.insert(expected.end(), tail.begin(), tail.end());
  EXPECT_EQ(LVCore::BuildEnvDebugText(capture), expected);
}

class FpsTextTest : public ::testing::Test {
 protected:
  void SetUp() override { LVCore::ResetFpsTextState(); }
  void TearDown() override { LVCore::ResetFpsTextState(); }
};

TEST_F(FpsTextTest, RateOverFiveCallsUpdatesOnEveryFifthCountedCall) {
  std::vector<std::string> shown;
  for (int k = 1; k <= 11; ++k) shown.push_back(LVCore::BuildFpsTextAt(20.0f * k));
  for (int k = 0; k < 5; ++k) EXPECT_EQ(shown[k], "fps: 0.000000") << k;
  // The call at 20 only starts the measurement. The five after it end at 120, and 5 calls in 100
  // ms make 50 per second.
  EXPECT_EQ(shown[5], "fps: 50.000000");
  for (int k = 6; k < 10; ++k) EXPECT_EQ(shown[k], "fps: 50.000000") << "kept between updates";
  // The second update, at 220, again covers five calls in 100 ms, so the text does not change.
  EXPECT_EQ(shown[10], "fps: 50.000000");
  // Slower calls change the rate at the next update only.
  for (int k = 1; k <= 4; ++k)
    EXPECT_EQ(LVCore::BuildFpsTextAt(220.0f + 40.0f * k), "fps: 50.000000");
  // The five calls from 260 to 420 are measured from the update at 220: 5 in 200 ms make 25.
  EXPECT_EQ(LVCore::BuildFpsTextAt(420.0f), "fps: 25.000000");
}

TEST_F(FpsTextTest, CallAtTheSameTimeAsTheLastUpdateIsNotCounted) {
  LVCore::BuildFpsTextAt(100.0f);
  // Repeats of the update time do not count; five later calls do.
  for (int k = 0; k < 10; ++k) LVCore::BuildFpsTextAt(100.0f);
  for (int k = 1; k <= 4; ++k)
    EXPECT_EQ(LVCore::BuildFpsTextAt(100.0f + 10.0f * k), "fps: 0.000000");
  // Five counted calls from 110 to 150 take 50 ms, which makes 100. Had the repeats at 100
  // counted, five calls would have been reached with no time elapsed to divide by.
  EXPECT_EQ(LVCore::BuildFpsTextAt(150.0f), "fps: 100.000000");
}

TEST_F(FpsTextTest, RealClockGivesAFiniteRate) {
  std::string last;
  // Twelve calls in a row may take hardly any time, so no particular rate can be expected.
  for (int k = 0; k < 12; ++k) last = LVCore::BuildFpsText();
  ASSERT_EQ(last.rfind("fps: ", 0), 0u);
  // std::stod accepts "inf" and "nan" without throwing, so the finite check is what catches them.
  // substr(5) skips "fps: ".
  EXPECT_TRUE(std::isfinite(std::stod(last.substr(5)))) << last;
}

}  // namespace
