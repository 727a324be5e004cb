// The high/low-frequency retouch family base and its whole-frame cell on small RGBA8 frames.

#include <gtest/gtest.h>

#include <algorithm>
#include <array>
#include <cmath>
#include <memory>
#include <string>
#include <vector>

#include "core/HardLightCurve.h"
#include "effect/engine/DegreeParam.h"
#include "effect/engine/ParamControl.h"
#include "effect/smoothing/EffectRetouchHLFreqSimpleCell.h"
#include "effect/smoothing/GLRetouchHLFreqProcessSimpleFilter.h"
#include "service/core/GlobalStateService.h"
#include "service/core/SegmentMaskService.h"
#include "service/core/ServiceContext.h"
#include "service/filter/GLFixGaussKernelWithMask1DFilter.h"
#include "service/filter/GLSkinMaskHSVFilter.h"
#include "service/gl/GLTexture.h"
#include "support/LogCapture.h"
#include "tests/effect/smoothing/HLFreqTestSupport.h"
#include "tests/effect/smoothing/SmoothingTestSupport.h"

namespace {

using EffectEngine::EffectRetouchHLFreqSimpleCell;
using lvtest::FloatImage;

// Two strengths vary; the rest is fixed so that the tests can repeat the same numbers on the CPU.
// Scale factor 1 keeps the working size equal to the frame, and the threshold of -1 turns every
// pixel into a spot, which removes borderline decisions.
LVCore::lv_json SimpleConfig(float spot, float retouch) {
  return {{"EffectName", "RetouchHLFreq"},
          {"Type", "Simple"},
          {"BlurOpt", {{"MedianInterval", 2.0}, {"GaussInterval", 1.5}}},
          {"SpotParam",
           {{"Threshold", -1.0},
            {"HighFreqFactor", 0.4},
            {"LowFreqAlpha", 0.5},
            {"DegreeParam", {{"Default", spot}}}}},
          {"RetouchParam", {{"HighFreqFactor", 0.3}, {"DegreeParam", {{"Default", retouch}}}}},
          {"ScaleOpt", {{"Factor", 1.0}}}};
}

float Quantize(float v) { return std::lround(std::clamp(v, 0.0f, 1.0f) * 255.0f) / 255.0f; }

// Per-channel median of the 3 x 3 taps `step` texels apart, edges clamped; alpha 1; stored as
// bytes.
FloatImage MedianReference(const FloatImage& in, int step) {
  // Filled with 1 so that alpha is already right; the loops write the colour channels alone.
  FloatImage out(in.width, in.height, 1.0f);
  for (int y = 0; y < in.height; ++y)
    for (int x = 0; x < in.width; ++x)
      for (int c = 0; c < 3; ++c) {
        // With step 2 at x = 0 the columns are -2, 0 and 2, and the clamp turns the first into 0.
        // The edge texel is therefore counted twice rather than skipped, and there are nine values
        // everywhere.
        std::array<float, 9> taps{};
        int n = 0;
        for (int j = -1; j <= 1; ++j)
          for (int i = -1; i <= 1; ++i) taps[n++] = in.Clamped(x + i * step, y + j * step, c);
        // Index 4 of nine values is the median. nth_element puts that one in place without sorting
        // the rest.
        std::nth_element(taps.begin(), taps.begin() + 4, taps.end());
        // Rounded at once because the next pass reads this result from a byte texture.
        out.At(x, y, c) = Quantize(taps[4]);
      }
  return out;
}

// Nine taps `step` texels apart along one axis, linearly sampled, weighted and normalised;
// under a mask of 1 everywhere; stored as bytes.
FloatImage GaussReference(const FloatImage& in, const float weights[9], float step, bool vertical) {
  FloatImage out(in.width, in.height, 1.0f);
  float total = 0.0f;
  // The mask is 1 everywhere, so no tap is dropped and the sum of weights is the same for all
  // pixels.
  for (int k = 0; k < 9; ++k) total += weights[k];
  for (int y = 0; y < in.height; ++y)
    for (int x = 0; x < in.width; ++x)
      for (int c = 0; c < 3; ++c) {
        float sum = 0.0f;
        for (int k = 0; k < 9; ++k) {
          // Offsets run from -4 to +4 steps, so with step 1.5 the taps reach 6 texels to either
          // side.
          const float d = (k - 4) * step;
          // The half moves to the texel centre. At x = 10 with d = 1.5 the position is 12.0, the
          // border between texels 11 and 12, so linear sampling averages the two.
          const float u = (x + 0.5f + (vertical ? 0.0f : d)) / in.width;
          const float v = (y + 0.5f + (vertical ? d : 0.0f)) / in.height;
          sum += weights[k] * lvtest::SampleBilinear(in, u, v, c);
        }
        // The small constant keeps the division defined for a zero sum and hardly changes the
        // result otherwise. Rounding to bytes here belongs to the chain: the second pass starts
        // from the rounded first one.
        out.At(x, y, c) = Quantize(sum / (total + 0.00001f));
      }
  return out;
}

// Owns one service context and at most one cell. Tests build the cell with MakeCell, initialise it
// themselves when they need GL work, and render through RenderOnce.
class HLFreqSimpleCellTest : public lvtest::GLTest {
 protected:
  void SetUp() override {
    lvtest::GLTest::SetUp();
    m_context = std::make_unique<ServiceEngine::ServiceContext>();
  }
  void TearDown() override {
    // The cell keeps a plain pointer to the context, so it has to be destroyed before the context.
    m_cell.reset();
    m_context.reset();
    lvtest::GLTest::TearDown();
  }
  EffectRetouchHLFreqSimpleCell& MakeCell(const LVCore::lv_json& json,
                                          ServiceEngine::ServiceContext* context) {
    // Replaces the cell of an earlier call, so a reference returned before is no longer valid
    // after this line.
    m_cell = std::make_unique<EffectRetouchHLFreqSimpleCell>();
    m_cell->SetEffectName("RetouchHLFreq");
    // Set before Read, because Read already depends on it: the parameter controls are present
    // after this helper returns, without Initialize. The pointer may be null, which one test uses
    // to make the filters fail.
    m_cell->SetServiceContext(context);
    m_cell->Read(json, "/");
    return *m_cell;
  }
  EffectRetouchHLFreqSimpleCell& MakeCell(const LVCore::lv_json& json) {
    return MakeCell(json, m_context.get());
  }
  void SkinMask(int w, int h, const std::vector<uint8_t>& bytes) {
    // One byte per pixel, stored as segmentation mask 0. The fatal assertion ends this helper
    // only; the calling test carries on.
    ASSERT_TRUE(m_context->GetSegmentMaskService()->SetTextureData(0, bytes.data(), w, h));
  }
  FloatImage RenderOnce(const FloatImage& input) {
    // Both images of the pair start as the input, so a cell that does nothing returns exactly the
    // input.
    lvtest::TestFrame frame(m_context.get(), input, input);
    m_cell->Render(&frame.Pair());
    return frame.ReadFront();
  }

  std::unique_ptr<ServiceEngine::ServiceContext> m_context;
  std::unique_ptr<EffectRetouchHLFreqSimpleCell> m_cell;
};

// Rebuilds the whole chain on the CPU, median, two Gauss passes and the mix, with rounding after
// each blur pass, and compares it with one render of the cell.
TEST_F(HLFreqSimpleCellTest, OutputMatchesTheChainReference) {
  constexpr int kS = 64;
  EffectRetouchHLFreqSimpleCell& cell = MakeCell(SimpleConfig(0.8f, 0.7f));
  ASSERT_TRUE(cell.Initialize());
  // A full mask gives weight 1 everywhere, which is what GaussReference and the weight argument of
  // the model below assume.
  SkinMask(kS, kS, std::vector<uint8_t>(kS * kS, 255));
  FloatImage input = lvtest::RandomByteImage(kS, kS, 11);
  // Opaque input, so the exact alpha check in the loop holds.
  for (int i = 3; i < kS * kS * 4; i += 4) input.pixels[i] = 1.0f;
  const FloatImage out = RenderOnce(input);
  // The render must not leave any framebuffer behind in the cell.
  EXPECT_TRUE(cell.m_vecFbos.empty());
  EXPECT_EQ(cell.m_stScaleOpt.m_nProcessWidth, kS);

  const FloatImage median = MedianReference(input, 2);
  // Taken from the initialised filter, so the reference follows the kernel in use. This test
  // therefore checks how the weights are applied, not their values.
  const float* weights = cell.m_pGaussFilter->m_fWeightList;
  // Vertical first, then horizontal. In exact arithmetic the order would not matter, but the
  // rounding between the passes makes it part of the result.
  const FloatImage vertical = GaussReference(median, weights, 1.5f, true);
  const FloatImage gauss = GaussReference(vertical, weights, 1.5f, false);
  lvtest::HLFreqSettings s;
  // Read back from the cell, so that the model uses the same strengths as the filter; the
  // assertion below ties the first one to the configured default.
  s.spotDegree = cell.m_pSpotDegree->GetDegree();
  s.retouchDegree = cell.m_pRetouchDegree->GetDegree();
  ASSERT_NEAR(s.spotDegree, 0.8f, 1e-6f);
  s.acneThreshold = -1.0f;  // every pixel is a spot, so no decision can flip
  s.spotHighFreq = 0.4f;
  s.lowFreqAlpha = 0.5f;
  s.retouchHighFreq = 0.3f;
  float worst = 0.0f;
  for (int y = 0; y < kS; ++y)
    for (int x = 0; x < kS; ++x) {
      float P[3], M[3], G[3];
      for (int c = 0; c < 3; ++c) {
        P[c] = input.At(x, y, c);
        M[c] = median.At(x, y, c);
        G[c] = gauss.At(x, y, c);
      }
      const lvtest::HLFreqPixel want = lvtest::HLFreqReference(P, M, G, 1.0f, s);
      for (int c = 0; c < 3; ++c) worst = std::max(worst, std::abs(out.At(x, y, c) - want.rgb[c]));
      ASSERT_EQ(out.At(x, y, 3), 1.0f);
    }
  // Two byte steps are allowed, since rounding in the intermediate textures adds up through the
  // chain.
  EXPECT_LE(worst, 2.0f / 255.0f + 1e-6f);
  // Shows that the chain did work: some colour channel has to change by more than about 12 byte
  // steps.
  EXPECT_GT(lvtest::MaxDifference(out, input, 0, 2), 0.05f);
}

TEST_F(HLFreqSimpleCellTest, WithoutSkinMasksTheHSVMaskOfTheFrameIsUsed) {
  constexpr int kS = 32;
  FloatImage input = lvtest::RandomByteImage(kS, kS, 12);
  for (int i = 3; i < kS * kS * 4; i += 4) input.pixels[i] = 1.0f;
  MakeCell(SimpleConfig(0.8f, 0.7f));
  ASSERT_TRUE(m_cell->Initialize());
  // No segmentation mask has been set at this point, so this render goes through the fallback.
  const FloatImage withoutMask = RenderOnce(input);

  // The HSV filter's mask of the same frame, handed over as segmentation mask 0.
  const FloatImage hsvMask = lvtest::HSVSkinMask(m_context.get(), input);
  std::vector<uint8_t> red(kS * kS);
  int skin = 0, other = 0;
  for (int i = 0; i < kS * kS; ++i) {
    // The mask is handed over as bytes, so the red channel is converted back to its 8-bit value by
    // rounding.
    red[i] = static_cast<uint8_t>(std::lround(hsvMask.pixels[i * 4] * 255.0f));
    (red[i] > 10 ? skin : other)++;
  }
  // A mask that is all skin or all background could not tell the fallback from a constant, so both
  // kinds must occur among the 1024 pixels.
  ASSERT_GT(skin, 20);
  ASSERT_GT(other, 20);
  SkinMask(kS, kS, red);
  // The same cell renders again, now with a segmentation mask, so the choice of mask has to be
  // made anew for each render.
  const FloatImage withMask = RenderOnce(input);
  EXPECT_LE(lvtest::MaxDifference(withoutMask, withMask), 1.0f / 255.0f + 1e-6f);
  EXPECT_GT(lvtest::MaxDifference(withoutMask, input, 0, 2), 0.02f);
}

TEST_F(HLFreqSimpleCellTest, ZeroStrengthsLeaveTheFrame) {
  constexpr int kS = 32;
  MakeCell(SimpleConfig(0.0f, 0.0f));
  ASSERT_TRUE(m_cell->Initialize());
  // With a full mask the zero strengths are the one thing left that can keep the frame unchanged.
  SkinMask(kS, kS, std::vector<uint8_t>(kS * kS, 255));
  const FloatImage input = lvtest::RandomByteImage(kS, kS, 13);
  // Exact equality: not even one rounding step through a processing texture is accepted.
  EXPECT_EQ(lvtest::MaxDifference(RenderOnce(input), input), 0.0f);
  EXPECT_TRUE(m_cell->m_vecFbos.empty());
}

TEST_F(HLFreqSimpleCellTest, WorkingSizeFollowsTheFrame) {
  struct Step {
    int width, height, workWidth, workHeight;
  };
  struct Case {
    const char* name;
    LVCore::lv_json scale;
    std::vector<Step> steps;
  };
  // With factor 0.5 the side 1081 gives 540.5 and becomes 542, the next even number, while 1080
  // stays at 540. The fixed size turns with the frame: portrait gets 360 x 640, landscape 640 x
  // 360, and a square frame counts as landscape.
  const std::vector<Case> cases = {
      {"factor",
       {{"Factor", 0.5}},
       {{1080, 1920, 540, 960}, {1081, 1921, 542, 962}, {1080, 1440, 540, 720}}},
      {"fixed",
       {{"EnableFixedSize", true}, {"FixedSize", {360, 640}}},
       {{1080, 1920, 360, 640}, {1920, 1080, 640, 360}, {1000, 1000, 640, 360}}},
  };
  ASSERT_FALSE(cases.empty());
  for (const Case& c : cases) {
    SCOPED_TRACE(c.name);
    LVCore::lv_json json = SimpleConfig(0.5f, 0.5f);
    // Replaces the whole object, so the Factor of the base config is gone in the fixed-size case.
    json["ScaleOpt"] = c.scale;
    EffectRetouchHLFreqSimpleCell& cell = MakeCell(json);
    // The steps share one cell, so each new canvas size has to overwrite the working size of the
    // step before.
    for (const Step& step : c.steps) {
      ASSERT_TRUE(cell.UpdateCanvasSize(step.width, step.height));
      EXPECT_EQ(cell.m_stScaleOpt.m_nProcessWidth, step.workWidth) << step.width;
      EXPECT_EQ(cell.m_stScaleOpt.m_nProcessHeight, step.workHeight) << step.height;
    }
  }
}

TEST_F(HLFreqSimpleCellTest, InitialisationNeedsBothDegreesAndEveryFilter) {
  for (const char* part : {"SpotParam", "RetouchParam"}) {
    SCOPED_TRACE(part);
    LVCore::lv_json json = SimpleConfig(0.5f, 0.5f);
    json[part].erase("DegreeParam");
    EffectRetouchHLFreqSimpleCell& cell = MakeCell(json);
    EXPECT_FALSE(cell.Initialize());
    // Asked twice, so that a first failure cannot turn into success on the next call.
    EXPECT_FALSE(cell.Initialize());
    EXPECT_FALSE(cell.m_bIsInit);
  }
  // Started after the loop, so it records messages of the cell without a context alone.
  lvtest::LogCapture log;
  EffectRetouchHLFreqSimpleCell& orphan = MakeCell(SimpleConfig(0.5f, 0.5f), nullptr);
  EXPECT_FALSE(orphan.Initialize());
  EXPECT_TRUE(log.Contains("EffectRetouchHLFreqBaseCell::InitializeFilters::return false."));
  // Both the base and the derived message must appear: the failure in the base step is reported
  // again by the derived one.
  EXPECT_TRUE(log.Contains("EffectRetouchHLFreqSimpleCell::InitializeFilters::return false."));
  for (const lvtest::LogEntry& e : log.Entries()) {
    if (e.text.find("InitializeFilters::return false.") != std::string::npos) {
      EXPECT_EQ(e.tag, "ServiceEngine");
    }
  }
}

TEST_F(HLFreqSimpleCellTest, AdjustLutIsTheSharedHardLightTable) {
  EffectRetouchHLFreqSimpleCell& cell = MakeCell(SimpleConfig(0.5f, 0.5f));
  ASSERT_TRUE(cell.Initialize());
  ASSERT_NE(cell.m_pAdjustLut, nullptr);
  EXPECT_EQ(cell.m_pAdjustLut->m_nWidth, 256);
  EXPECT_EQ(cell.m_pAdjustLut->m_nHeight, 1);
  EXPECT_EQ(cell.m_pAdjustLut->m_nFormat, GL_LUMINANCE);
  const auto& table = LVCore::HardLightCurve();
  // Pins the points where the curve changes character: the last 0 and the first 1, the middle
  // where input equals output, and the step from 254 to 255.
  const std::vector<std::pair<int, int>> entries = {{62, 0},    {63, 1},    {127, 127},
                                                    {128, 128}, {192, 254}, {193, 255}};
  ASSERT_FALSE(entries.empty());
  for (const auto& e : entries) EXPECT_EQ(table[e.first], e.second) << e.first;
  // The curve must not fall anywhere; a dip would reverse the order of two detail values.
  for (int i = 1; i < 256; ++i) EXPECT_GE(table[i], table[i - 1]) << i;
}

TEST_F(HLFreqSimpleCellTest, LeftOutValuesAreZeroAndWriteFollowsTheKeyOrder) {
  LVCore::lv_json json = {{"EffectName", "RetouchHLFreq"},
                          {"Type", "Simple"},
                          {"DiffRange", {-0.2}},
                          {"SpotParam", {{"DegreeParam", {{"Default", 0.5}}}}},
                          {"RetouchParam", {{"DegreeParam", {{"Default", 0.5}}}}},
                          {"ScaleOpt", {{"EnableFixedSize", true}, {"FixedSize", {360, 640}}}},
                          {"DegreeParam", {{"Default", 1.0}}}};
  lvtest::LogCapture log;
  EffectRetouchHLFreqSimpleCell& cell = MakeCell(json);
  EXPECT_TRUE(log.Contains("DiffRange has 1 values"));
  // One value is not a range, so the -0.2 is discarded and both ends take the default of 0.3
  // either way.
  EXPECT_EQ(cell.m_fDiffMin, -0.3f);
  EXPECT_EQ(cell.m_fDiffMax, 0.3f);
  for (float v : {cell.m_fAcneThreshold, cell.m_fSpotHighFreqFactor, cell.m_fLowFreqAlpha,
                  cell.m_fRetouchHighFreqFactor}) {
    EXPECT_EQ(v, 0.0f);
  }
  LVCore::lv_json out;
  cell.Write(out);
  std::vector<std::string> keys;
  // Iteration follows insertion order, so comparing the key list checks the order in which Write
  // emits them, not just their presence.
  for (auto it = out.begin(); it != out.end(); ++it) keys.push_back(it.key());
  const std::vector<std::string> expected = {
      "EffectName", "Type",         "BlurOpt",  "DiffRange",
      "SpotParam",  "RetouchParam", "ScaleOpt", "ForceDisableFBOFetch",
      "DegreeParam"};
  EXPECT_EQ(keys, expected);
  EXPECT_EQ(out["Type"], "Simple");
  EXPECT_EQ(out["SpotParam"]["Threshold"], 0.0);
  EXPECT_EQ(out["SpotParam"]["HighFreqFactor"], 0.0);
  EXPECT_EQ(out["SpotParam"]["LowFreqAlpha"], 0.0);
  EXPECT_TRUE(out["SpotParam"].contains("DegreeParam"));
  EXPECT_EQ(out["RetouchParam"]["HighFreqFactor"], 0.0);
  EXPECT_TRUE(out["RetouchParam"].contains("DegreeParam"));
  // BlurOpt is missing from the config too, but its intervals fall back to 2 and 1.5 rather than
  // to zero.
  EXPECT_EQ(out["BlurOpt"]["MedianInterval"], 2.0);
  EXPECT_EQ(out["BlurOpt"]["GaussInterval"], 1.5);
  EXPECT_EQ(out["DiffRange"].size(), 2u);
  // Just the active scale mode is written: with a fixed size enabled, Factor is left out.
  EXPECT_TRUE(out["ScaleOpt"].contains("FixedSize"));
  EXPECT_FALSE(out["ScaleOpt"].contains("Factor"));

  // A second Read replaces both degree references.
  const EffectEngine::DegreeParam* before = cell.m_pSpotDegree;
  cell.Read(json, "/");
  EXPECT_NE(cell.m_pSpotDegree, nullptr);
  // `before` is compared by address and not dereferenced, since the second Read may have released
  // the object it pointed to.
  EXPECT_NE(cell.m_pSpotDegree, before);
}

TEST_F(HLFreqSimpleCellTest, DumpLogsTheNameTypeAndFaceCount) {
  EffectRetouchHLFreqSimpleCell& cell = MakeCell(SimpleConfig(0.5f, 0.5f));
  ASSERT_TRUE(cell.Initialize());
  // Dump writes at verbose level, so the capture has to be opened at that level to see anything.
  lvtest::LogCapture log(LVCore::kLogVerbose);
  cell.Dump();
  const std::vector<std::string> texts = log.Texts();
  ASSERT_GE(texts.size(), 3u);
  // isInit is 1 because Initialize has run, and the face count is 0 because nothing has been
  // rendered.
  EXPECT_NE(texts[0].find("Effect:RetouchHLFreq(Simple) isInit: 1, FaceCount: 0."),
            std::string::npos);
  log.Clear();
  // One level less detailed than verbose is enough to silence Dump completely. The log was cleared
  // first, so an empty list proves it.
  LVCore::g_nLogLevel.store(LVCore::kLogDebug);
  cell.Dump();
  EXPECT_TRUE(log.Entries().empty());
}

TEST_F(HLFreqSimpleCellTest, ControlsShowOneGroupAndTheSizeList) {
  // Must be set before MakeCell, because the controls are built while the config is read.
  m_context->GetGlobalStateService()->m_bParamControl = true;
  LVCore::lv_json json = SimpleConfig(0.5f, 0.5f);
  json["ScaleOpt"] = {{"EnableFixedSize", true}, {"FixedSize", {400, 600}}};
  EffectRetouchHLFreqSimpleCell& cell = MakeCell(json);
  std::vector<std::string> keys;
  for (const auto& control : cell.m_vecParamControls) keys.push_back(control->GetKeyName());
  // The order matters below, where controls are fetched by index: 2 is the group selector with the
  // empty key, 3 to 5 belong to the spot group, 6 to the retouch group and 9 is the size list.
  // HighFreqFactor appears twice, once per group.
  const std::vector<std::string> expected = {
      "MedianBlurInterval", "GaussBlurInterval",   "",
      "AcneThreshold",      "HighFreqFactor",      "LowFreqAlpha",
      "HighFreqFactor",     "ScaleFactor",         "EnableFixedScaleSize",
      "SizeList",           "ForceDisableFBOFetch"};
  EXPECT_EQ(keys, expected);
  auto* group = dynamic_cast<EffectEngine::ParamComboBoxControl*>(cell.m_vecParamControls[2].get());
  ASSERT_NE(group, nullptr);
  EXPECT_EQ(group->GetCurrentIndex(), 0);
  const auto visible = [&]() {
    std::vector<bool> v;
    for (int i = 3; i <= 6; ++i) v.push_back(cell.m_vecParamControls[i]->IsVisible());
    return v;
  };
  EXPECT_EQ(visible(), (std::vector<bool>{true, true, true, false}));
  group->SelectIndex(1);
  group->SetChanged(true);
  // Selecting an entry is not enough; the visibility of the sliders is expected to change after
  // Dispatch.
  group->Dispatch();
  EXPECT_EQ(visible(), (std::vector<bool>{false, false, false, true}));
  group->SelectIndex(0);
  group->Dispatch();
  EXPECT_EQ(visible(), (std::vector<bool>{true, true, true, false}));

  auto* sizes = dynamic_cast<EffectEngine::ParamComboBoxControl*>(cell.m_vecParamControls[9].get());
  ASSERT_NE(sizes, nullptr);
  // The configured 400 x 600 shows up as the fifth entry, with its index in the label, and is the
  // current selection.
  ASSERT_EQ(sizes->GetItems().size(), 5u);
  EXPECT_EQ(sizes->GetItems()[4].strLabel, "04-400 * 600");
  EXPECT_EQ(sizes->GetCurrentIndex(), 4);

  // A slider edits its member at once.
  auto* acne = dynamic_cast<EffectEngine::ParamSliderControl*>(cell.m_vecParamControls[3].get());
  ASSERT_NE(acne, nullptr);
  acne->SetValue(0.25f);
  acne->SetChanged(true);
  acne->Dispatch();
  // Exact comparison is possible because 0.25 has an exact float value.
  EXPECT_EQ(cell.m_fAcneThreshold, 0.25f);
}

}  // namespace
