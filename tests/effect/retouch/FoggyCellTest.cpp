// The foggy retouch cells: the processing size, the simple cell's chain against a CPU
// reference on RGBA8 frames, the frames it leaves alone (with the refused draw that must not
// swap), its keys, controls and dump; the advanced cell's non-face degree, its degree and
// face-mask maps and its keys; the face triangle list; the initialisation rules.

#include <gtest/gtest.h>

#include <algorithm>
#include <cmath>
#include <map>
#include <memory>
#include <random>
#include <set>
#include <string>
#include <utility>
#include <vector>

#include "effect/engine/DegreeParam.h"
#include "effect/engine/EffectPhaser.h"
#include "effect/engine/ParamControl.h"
#include "effect/retouch/EffectRetouchFoggyAdvanceCell.h"
#include "effect/retouch/EffectRetouchFoggyFaceMaskCell.h"
#include "effect/retouch/EffectRetouchFoggySimpleCell.h"
#include "effect/retouch/GLRetouchFoggyBaseProcessFilter.h"
#include "service/core/GlobalStateService.h"
#include "service/face/ModelFace2D.h"
#include "service/filter/GLSingleLabelFilter.h"
#include "service/gl/GLFrameBufferObject.h"
#include "support/GLTextures.h"
#include "support/LogCapture.h"
#include "tests/effect/retouch/FactoryCellTestSupport.h"
#include "tests/effect/smoothing/SmoothingTestSupport.h"

namespace {

using EffectEngine::EffectRetouchFoggyAdvanceCell;
using EffectEngine::EffectRetouchFoggyBaseCell;
using EffectEngine::EffectRetouchFoggyFaceMaskCell;
using EffectEngine::EffectRetouchFoggySimpleCell;
using LVCore::lv_json;
using lvtest::FloatImage;

// Side of the square test frames. Halved it gives the 32 x 32 maps of the advanced cell, and at
// factor 0.1 it gives 6.4, under the limit of 10 below which nothing is drawn.
constexpr int kSize = 64;
constexpr float kByteLevel = 1.0f / 255.0f;

// Clamps before rounding, as a write to an 8-bit normalised target does, so the reference loses
// the same precision between passes as the GPU chain. For example 1.2 becomes 1 and 0.5 becomes
// 128/255.
float Quantize8(float v) {
  v = v < 0.0f ? 0.0f : (v > 1.0f ? 1.0f : v);
  return std::round(v * 255.0f) / 255.0f;
}

// One 9-tap mean pass of `step` whole pixels along (dx, dy), edges clamped, stored at 8 bits.
FloatImage MeanPass(const FloatImage& in, int dx, int dy, int step) {
  FloatImage out(in.width, in.height);
  for (int y = 0; y < in.height; ++y)
    for (int x = 0; x < in.width; ++x) {
      for (int c = 0; c < 3; ++c) {
        float sum = 0.0f;
        // Nine taps from -4 to 4, so a step of 2 reaches 8 pixels to either side. Clamped repeats
        // the border pixel for taps outside the frame.
        for (int k = -4; k <= 4; ++k) sum += in.Clamped(x + k * step * dx, y + k * step * dy, c);
        // The weight is 0.1111 and not 1/9, so nine white taps sum to 0.9999. That is level
        // 254.97, which rounding brings back to 255, so flat areas keep their value.
        out.At(x, y, c) = Quantize8(0.1111f * sum);
      }
      out.At(x, y, 3) = 1.0f;
    }
  return out;
}

// One set of values feeds both SimpleJson and ChainReference, so the cell and its reference cannot
// be given different settings by mistake. The defaults apply full degree with no sharpening.
struct ChainSettings {
  float degree = 1.0f;
  float sharpness = 0.0f;
  float mixAlpha = 0.9f;
  int interval = 1;
};

// The simple cell at factor 1: two mean passes, the squared difference, two mean passes, the
// process pass; every intermediate at 8 bits.
FloatImage ChainReference(const FloatImage& frame, const ChainSettings& s) {
  // Vertical first, then horizontal. The result of the first pass is rounded to 8 bits before the
  // second reads it, so swapping the two could shift values by a level.
  const FloatImage mean = MeanPass(MeanPass(frame, 0, 1, s.interval), 1, 0, s.interval);
  FloatImage diff(frame.width, frame.height);
  for (int y = 0; y < frame.height; ++y)
    for (int x = 0; x < frame.width; ++x) {
      for (int c = 0; c < 3; ++c) {
        // 7.07 squared is about 50, so a difference of 0.1 from the mean is stored as 0.5. From
        // about 0.1414, or 36 levels, the square reaches 1 and the min holds it there.
        const float m = (frame.At(x, y, c) - mean.At(x, y, c)) * 7.07f;
        diff.At(x, y, c) = Quantize8(std::min(m * m, 1.0f));
      }
      diff.At(x, y, 3) = 1.0f;
    }
  // Blurring the squared differences turns them into a local variance, low in flat skin and high
  // around edges and texture.
  const FloatImage var = MeanPass(MeanPass(diff, 0, 1, s.interval), 1, 0, s.interval);
  FloatImage out(frame.width, frame.height);
  for (int y = 0; y < frame.height; ++y)
    for (int x = 0; x < frame.width; ++x) {
      const float p[3] = {frame.At(x, y, 0), frame.At(x, y, 1), frame.At(x, y, 2)};
      const float m[3] = {mean.At(x, y, 0), mean.At(x, y, 1), mean.At(x, y, 2)};
      const float t = (var.At(x, y, 0) + var.At(x, y, 1) + var.At(x, y, 2)) * 0.3333f;
      // Falls from 1 as the variance t grows: t = 0 gives 1, t = 0.1 gives about 0.5 and t = 1
      // about 0.09. The constant in the divisor also keeps t = 0 from dividing zero by zero.
      const float flat = 1.0f - t / (t + 0.100001f);
      // Keeps dark pixels sharp. The gate is 0 until the pixel's red passes 0.2 and the mean's red
      // passes 0.3, and it is fully open from red 0.45 with a mean of 0.55.
      const float gate =
          std::clamp((std::min(p[0], m[0] - 0.100001f) - 0.200001f) * 4.0f, 0.0f, 1.0f);
      // mixAlpha sets how much the variance counts: at 0 the weight depends on gate and degree
      // alone. With 0.9 and flat = 0.5 the first factor is 1 - 0.45 = 0.55.
      const float w = (1.0f + (flat - 1.0f) * s.mixAlpha) * gate * s.degree;
      // This is the rule for a sharpening factor that is not fixed, matching the IsFixedFactor
      // false that SimpleJson writes.
      const float alpha = s.degree * s.sharpness;
      // The sharpening offset comes from the green channel of the unsmoothed pixel and is added
      // alike to all three channels, so it changes brightness more than hue.
      const float u = std::clamp(0.2f * (p[1] - m[1]), -1.0f, 1.0f);
      for (int c = 0; c < 3; ++c) {
        float v = p[c] + (m[c] - p[c]) * w;
        if (alpha > 0.0f) v = v + (std::clamp(v + u, 0.0f, 1.0f) - v) * alpha;
        out.At(x, y, c) = Quantize8(v);
      }
      out.At(x, y, 3) = 1.0f;
    }
  return out;
}

// Skin-like content: a bright gradient with noise, a dark band (below the gate) and an edge.
FloatImage SkinFrame(int w, int h, uint32_t seed) {
  // The seed makes a run repeatable. The sequence of the distribution may differ between standard
  // libraries, which is harmless because the reference is computed from the same generated frame.
  FloatImage image(w, h);
  std::mt19937 random(seed);
  std::uniform_int_distribution<int> noise(-18, 18);
  for (int y = 0; y < h; ++y)
    for (int x = 0; x < w; ++x) {
      // The slope y / 3 belongs to the else branch, so the left quarter stays at 40 while the
      // other two bands brighten downwards, by up to 21 at 64 rows. With noise the dark band's red
      // reaches at most 58, and away from the band's edge its mean stays far below the gate.
      const int base = x < w / 4 ? 40 : (x < w * 3 / 4 ? 170 : 120) + y / 3;
      for (int c = 0; c < 3; ++c) {
        // Each channel is 25 levels below the one before, giving red over green over blue before
        // noise. The clamp matters in the dark band, where blue can come to 40 - 50 - 18 = -28.
        image.At(x, y, c) =
            static_cast<float>(std::clamp(base - 25 * c + noise(random), 0, 255)) / 255.0f;
      }
      image.At(x, y, 3) = 1.0f;
    }
  return image;
}

// Entry for a Simple cell. Its default factor of 1 keeps the chain at frame size, which
// ChainReference assumes because it does no scaling. Tests of the other cells replace Type in it.
lv_json SimpleJson(const ChainSettings& s, float factor = 1.0f) {
  return {{"EffectName", "RetouchFoggy"},
          {"Type", "Simple"},
          {"SampleInterval", s.interval},
          {"ProcWeightMixAlpha", s.mixAlpha},
          {"ScaleOpt", {{"EnableFixedSize", false}, {"Factor", factor}}},
          {"SharpOpt", {{"Factor", s.sharpness}, {"IsFixedFactor", false}}},
          {"DegreeParam", {{"Default", s.degree}}}};
}

// Holds the cell through its base type, so one fixture serves the Simple, FaceMask and Advance
// cells. Tests that need an Adreno context or the tuning controls change the context before they
// make their cell.
class FoggyCellTest : public lvtest::FactoryCellTest<> {
 protected:
  void SetUp() override {
    GLTest::SetUp();
    UseContext(false);
    m_frame = SkinFrame(kSize, kSize, 5);
    // The back buffer holds noise unlike the front, so a swap without a completed draw would show
    // up as wrong pixels.
    m_back = lvtest::RandomByteImage(kSize, kSize, 6);
  }
  // Built by the factory and read, as the effect file's parser does.
  template <class Cell>
  Cell* MakeCell(const lv_json& json) {
    // The fixture's m_cell owns the result, and another successful call replaces it. A pointer
    // from an earlier call must not be used after that.
    return MakeFactoryCell<Cell>("RetouchFoggy", json, "/effects/");
  }
  // A null cell is not dereferenced: InitializeAndRender records a failed expectation and returns
  // the frame undrawn.
  std::unique_ptr<lvtest::TestFrame> RenderSimple(const lv_json& json) {
    return InitializeAndRender(MakeCell<EffectRetouchFoggySimpleCell>(json));
  }
};

TEST_F(FoggyCellTest, ProcessingSizeFollowsFactorFixedSizeAndOrientation) {
  struct Case {
    const char* name;
    lv_json scale;
    int width, height;
    int expectedWidth, expectedHeight;
  };
  // Scaled sides end up even: 1081 * 0.5 = 540.5 becomes 542, and 1080 * 0.005 = 5.4 becomes 6.
  // FixedSize is given as short side, long side for portrait, and the two trade places for a
  // landscape frame.
  const std::vector<Case> cases = {
      {"factor 0.5", {{"Factor", 0.5}}, 1080, 1920, 540, 960},
      {"odd sides are raised", {{"Factor", 0.5}}, 1081, 1921, 542, 962},
      {"fixed portrait",
       {{"EnableFixedSize", true}, {"FixedSize", {360, 480}}},
       1080,
       1920,
       360,
       480},
      {"fixed landscape",
       {{"EnableFixedSize", true}, {"FixedSize", {360, 480}}},
       1920,
       1080,
       480,
       360},
      {"factor 0.005", {{"Factor", 0.005}}, 1080, 1920, 6, 10},
  };
  ASSERT_FALSE(cases.empty());
  for (const Case& c : cases) {
    SCOPED_TRACE(c.name);
    lv_json json = SimpleJson(ChainSettings());
    // Replaces the whole object, so the factor cases carry no EnableFixedSize key and also check
    // that a fixed size is off by default.
    json["ScaleOpt"] = c.scale;
    auto* cell = MakeCell<EffectRetouchFoggySimpleCell>(json);
    ASSERT_NE(cell, nullptr);
    ASSERT_TRUE(cell->ComputeProcessSize(c.width, c.height));
    EXPECT_EQ(cell->m_stScaleOpt.m_nProcessWidth, c.expectedWidth);
    EXPECT_EQ(cell->m_stScaleOpt.m_nProcessHeight, c.expectedHeight);
    // A zero side must be refused even though a valid size was computed just before.
    EXPECT_FALSE(cell->ComputeProcessSize(0, c.height));
  }
  // A processing side of 10 or less draws nothing.
  m_frame = SkinFrame(kSize, kSize, 7);
  auto frame = RenderSimple(SimpleJson(ChainSettings(), 0.1f));
  EXPECT_FALSE(frame->Swapped());
  EXPECT_EQ(lvtest::MaxDifference(frame->ReadFront(), m_frame), 0.0f);

  // The same frame size keeps the size after a Read of new values.
  auto* cell = MakeCell<EffectRetouchFoggySimpleCell>(SimpleJson(ChainSettings(), 0.5f));
  ASSERT_TRUE(cell->ComputeProcessSize(1080, 1920));
  // Reading factor 0.25 does not drop the cached size, so the next call for 1080 x 1920 still
  // answers 540. A height of 1918 is a new frame size and brings the new factor in: 1080 * 0.25 =
  // 270.
  cell->Read(SimpleJson(ChainSettings(), 0.25f), "/effects/");
  ASSERT_TRUE(cell->ComputeProcessSize(1080, 1920));
  EXPECT_EQ(cell->m_stScaleOpt.m_nProcessWidth, 540);
  ASSERT_TRUE(cell->ComputeProcessSize(1080, 1918));
  EXPECT_EQ(cell->m_stScaleOpt.m_nProcessWidth, 270);
}

TEST_F(FoggyCellTest, SimpleChainMatchesTheCpuReference) {
  struct Case {
    const char* name;
    ChainSettings settings;
  };
  // All three start from the defaults. The second turns on the sharpening branch, and the third
  // widens the taps and weakens the influence of the variance.
  std::vector<Case> cases(3);
  cases[0].name = "degree 1";
  cases[1].name = "degree 0.6, sharpening 0.8";
  cases[1].settings.degree = 0.6f;
  cases[1].settings.sharpness = 0.8f;
  cases[2].name = "interval 2, mix alpha 0.4";
  cases[2].settings.interval = 2;
  cases[2].settings.mixAlpha = 0.4f;
  for (const Case& c : cases) {
    SCOPED_TRACE(c.name);
    auto frame = RenderSimple(SimpleJson(c.settings));
    EXPECT_TRUE(frame->Swapped());
    const FloatImage out = frame->ReadFront();
    const FloatImage reference = ChainReference(m_frame, c.settings);
    // Two levels of tolerance leave room for GPU arithmetic that rounds differently from the CPU.
    // The small extra term absorbs float error in the comparison itself.
    EXPECT_LE(lvtest::MaxDifference(out, reference), 2.0f * kByteLevel + 1e-6f);
    // The chain did change the frame, so the match is not trivial.
    EXPECT_GT(lvtest::MaxDifference(out, m_frame), 4.0f * kByteLevel);
  }
}

// The process pass reads the frame's texels with a sampling state of its own; the pair's
// textures keep the filter and wrap they came with.
TEST_F(FoggyCellTest, SimpleLeavesTheFrameTexturesSamplingAsItFoundIt) {
  // One cell renders all three frames, so sampling state left over from an earlier frame would
  // also be noticed.
  auto* cell = MakeCell<EffectRetouchFoggySimpleCell>(SimpleJson(ChainSettings()));
  ASSERT_TRUE(cell != nullptr && cell->Initialize());
  const auto setSampling = [](GLuint texture, GLint filter, GLint wrap) {
    glBindTexture(GL_TEXTURE_2D, texture);
    glTexParameteri(GL_TEXTURE_2D, GL_TEXTURE_MIN_FILTER, filter);
    glTexParameteri(GL_TEXTURE_2D, GL_TEXTURE_MAG_FILTER, filter);
    glTexParameteri(GL_TEXTURE_2D, GL_TEXTURE_WRAP_S, wrap);
    glTexParameteri(GL_TEXTURE_2D, GL_TEXTURE_WRAP_T, wrap);
    glBindTexture(GL_TEXTURE_2D, 0);
  };
  // No two rows share both filter and wrap. Whatever state the process pass uses for itself, it
  // can equal at most one row, so leaking it onto the textures fails the others.
  const std::vector<std::pair<GLint, GLint>> cases = {{GL_LINEAR, GL_CLAMP_TO_EDGE},
                                                      {GL_NEAREST, GL_REPEAT},
                                                      {GL_LINEAR, GL_MIRRORED_REPEAT}};
  ASSERT_FALSE(cases.empty());
  for (const auto& [filter, wrap] : cases) {
    SCOPED_TRACE(filter);
    lvtest::TestFrame frame(m_context.get(), m_frame, m_back);
    // The texture names are taken before Render because the swap exchanges front and back. Holding
    // the names checks both textures whatever role they have afterwards.
    const GLuint textures[2] = {frame.Pair().m_pFrontFBO->GetTexture()->m_nTextureId,
                                frame.Pair().m_pBackFBO->GetTexture()->m_nTextureId};
    for (GLuint texture : textures) setSampling(texture, filter, wrap);
    cell->Render(&frame.Pair());
    ASSERT_TRUE(frame.Swapped());
    for (GLuint texture : textures) {
      EXPECT_EQ(lvtest::SamplingState(texture), (std::vector<GLint>{filter, filter, wrap, wrap}));
    }
  }
}

TEST_F(FoggyCellTest, SimpleDrawsFromADegreeOfOneHundredth) {
  // The limit is inclusive: 0.01 draws and swaps, while 0.009 leaves the frame alone.
  const std::vector<std::pair<float, bool>> cases = {{0.009f, false}, {0.01f, true}};
  ASSERT_FALSE(cases.empty());
  for (const auto& c : cases) {
    SCOPED_TRACE(c.first);
    ChainSettings settings;
    settings.degree = c.first;
    auto frame = RenderSimple(SimpleJson(settings));
    EXPECT_EQ(frame->Swapped(), c.second);
  }
}

TEST_F(FoggyCellTest, SimpleSharpeningAlphaFollowsTheDegreeUnlessFixed) {
  // Degree 0.3 and factor 0.8 give an alpha of 0.24 when the factor follows the degree, and 0.8
  // unchanged when it is fixed.
  const std::vector<std::pair<bool, float>> cases = {{false, 0.3f * 0.8f}, {true, 0.8f}};
  ASSERT_FALSE(cases.empty());
  for (const auto& c : cases) {
    SCOPED_TRACE(c.first);
    lv_json json = SimpleJson(ChainSettings());
    json["DegreeParam"] = {{"Default", 0.3}};
    json["SharpOpt"] = {{"Factor", 0.8}, {"IsFixedFactor", c.first}};
    auto* cell = MakeCell<EffectRetouchFoggySimpleCell>(json);
    ASSERT_TRUE(cell->Initialize());
    lvtest::TestFrame frame(m_context.get(), m_frame, m_back);
    cell->Render(&frame.Pair());
    EXPECT_TRUE(frame.Swapped());
    EXPECT_NEAR(cell->m_pProcessFilter->m_fSharpnessAlpha, c.second, 1e-6f);
    EXPECT_NEAR(cell->m_pProcessFilter->m_fDegree, 0.3f, 1e-6f);
  }
}

TEST_F(FoggyCellTest, SimpleLeavesTheFrameWhenTheFrontIsInvalid) {
  // Without fetch the refused draw must not swap in the back buffer's old pixels.
  auto* cell = MakeCell<EffectRetouchFoggySimpleCell>(SimpleJson(ChainSettings()));
  ASSERT_TRUE(cell->Initialize());
  // Precondition of the swap check: with fetch on, the cell draws in place and never swaps, so the
  // expectation below would hold without proving anything.
  ASSERT_FALSE(cell->m_pProcessFilter->m_bUseFBOFetch);
  lvtest::TestFrame frame(m_context.get(), m_frame, m_back);
  frame.Pair().m_bFrontBound = false;
  cell->Render(&frame.Pair());
  EXPECT_FALSE(frame.Swapped());
  // The back buffer still has its noise, so the refused draw wrote nothing there either. The
  // working buffers must be handed back on this path too.
  EXPECT_EQ(lvtest::MaxDifference(frame.ReadBack(), m_back), 0.0f);
  EXPECT_EQ(lvtest::MaxDifference(frame.ReadFront(), m_frame), 0.0f);
  EXPECT_TRUE(cell->m_vecWorkFbos.empty());
}

TEST_F(FoggyCellTest, FetchDrawsInPlaceAndAgreesWithTheTexturePath) {
  ChainSettings settings;
  settings.degree = 0.8f;
  settings.sharpness = 0.5f;
  auto plain = RenderSimple(SimpleJson(settings));
  ASSERT_TRUE(plain->Swapped());
  // The pixels are copied out here because UseContext destroys the context and the cell that this
  // frame was rendered with.
  const FloatImage viaTexture = plain->ReadFront();
  UseContext(true);
  auto fetching = RenderSimple(SimpleJson(settings));
  auto* cell = dynamic_cast<EffectRetouchFoggySimpleCell*>(m_cell.get());
  ASSERT_TRUE(cell->m_pProcessFilter->m_bUseFBOFetch);
  // A missing swap is the expected sign of in-place drawing here, not of a skipped frame. The
  // pixel comparison that follows tells the two apart.
  EXPECT_FALSE(fetching->Swapped());
  EXPECT_LE(lvtest::MaxDifference(fetching->ReadFront(), viaTexture), kByteLevel + 1e-6f);
}

TEST_F(FoggyCellTest, KeysAreReadAndWrittenBack) {
  lv_json json = SimpleJson(ChainSettings());
  // ProcWeightFactor and ProcWeightMixAlpha both fill m_fProcWeightMixAlpha. With both present
  // ProcWeightFactor wins, so 0.5 is expected and not 0.8.
  json["ProcWeightFactor"] = 0.5;
  json["ProcWeightMixAlpha"] = 0.8;
  json["VarDiffFactor"] = 5.0;
  json["SharpOpt"] = {{"Factor", 0.4}, {"IsFixedFactor", true}, {"DiffRange", {-0.5, 0.25}}};
  json["ScaleOpt"] = {{"EnableFixedSize", true}, {"FixedSize", {480, 720}}};
  auto* cell = MakeCell<EffectRetouchFoggySimpleCell>(json);
  ASSERT_TRUE(cell->Initialize());
  EXPECT_FLOAT_EQ(cell->m_fProcWeightMixAlpha, 0.5f);
  EXPECT_FLOAT_EQ(cell->m_pProcessFilter->m_fWeightMixAlpha, 0.5f);
  EXPECT_FLOAT_EQ(cell->m_pProcessFilter->m_fDiffMinThreshold, -0.5f);
  EXPECT_FLOAT_EQ(cell->m_pProcessFilter->m_fDiffMaxThreshold, 0.25f);
  lv_json out = lv_json::object();
  cell->Write(out);
  std::vector<std::string> keys;
  for (auto it = out.begin(); it != out.end(); ++it) keys.push_back(it.key());
  // The order is part of the check. ProcWeightFactor is absent because the value is written back
  // under ProcWeightMixAlpha alone.
  const std::vector<std::string> expected = {
      "EffectName", "Type",     "SampleInterval",       "VarDiffFactor", "ProcWeightMixAlpha",
      "ScaleOpt",   "SharpOpt", "ForceDisableFBOFetch", "DegreeParam"};
  EXPECT_EQ(keys, expected);
  EXPECT_EQ(out["Type"], "Simple");
  EXPECT_FLOAT_EQ(out["ProcWeightMixAlpha"].get<float>(), 0.5f);
  // With a fixed size enabled the scale factor is left out of the written object.
  EXPECT_EQ(out["ScaleOpt"].dump(), R"({"EnableFixedSize":true,"FixedSize":[480,720]})");
  EXPECT_FLOAT_EQ(out["SharpOpt"]["DiffRange"][0].get<float>(), -0.5f);
  EXPECT_FLOAT_EQ(out["SharpOpt"]["DiffRange"][1].get<float>(), 0.25f);
  EXPECT_EQ(out["SharpOpt"]["IsFixedFactor"], true);

  // A short range keeps the values with a log line; a wrong type is the reader's error.
  lv_json shortRange = json;
  shortRange["SharpOpt"] = {{"DiffRange", {0.1}}};
  lvtest::LogCapture log;
  cell->Read(shortRange, "/effects/");
  EXPECT_FLOAT_EQ(cell->m_fSharpDiffMin, -0.5f);
  EXPECT_FLOAT_EQ(cell->m_fSharpDiffMax, 0.25f);
  EXPECT_TRUE(log.Contains("DiffRange"));
  lv_json wrong = json;
  wrong["SharpOpt"] = {{"DiffRange", {"a", "b"}}};
  EXPECT_THROW(cell->Read(wrong, "/effects/"), lv_json::type_error);
  // A disabled cell adds nothing, not even its name and type.
  cell->m_bEnable = false;
  lv_json none = lv_json::object();
  cell->Write(none);
  EXPECT_TRUE(none.empty());
}

TEST_F(FoggyCellTest, TuningControlsInOrderAndTheirEffects) {
  // Set before the cell is made, because the controls are built while the cell is being set up.
  // The face cells further down have theirs without an Initialize call.
  m_context->GetGlobalStateService()->m_bParamControl = true;
  auto* cell = MakeCell<EffectRetouchFoggySimpleCell>(SimpleJson(ChainSettings()));
  ASSERT_TRUE(cell->Initialize());
  const auto& controls = cell->m_vecParamControls;
  struct Row {
    const char* key;
    int type;
    float min;
    float max;
  };
  const std::vector<Row> rows = {
      {"SampleInterval", EffectEngine::kParamControlSlider, 0.1f, 15.0f},
      {"VarDiffFactor", EffectEngine::kParamControlSlider, 0.0f, 15.0f},
      {"ProcWeightFactor", EffectEngine::kParamControlSlider, 0.01f, 1.0f},
      {"Sharpness", EffectEngine::kParamControlSlider, 0.0f, 3.0f},
      {"FixSharpFactor", EffectEngine::kParamControlBool, 0, 0},
      {"SharpMinDiff", EffectEngine::kParamControlSlider, -5.0f, 5.0f},
      {"SharpMaxDiff", EffectEngine::kParamControlSlider, -5.0f, 5.0f},
      {"ScaleFactor", EffectEngine::kParamControlSlider, 0.0f, 1.0f},
      {"EnableFixedScaleSize", EffectEngine::kParamControlBool, 0, 0},
      {"SizeList", EffectEngine::kParamControlComboBox, 0, 0},
      {"ForceDisableFBOFetch", EffectEngine::kParamControlCheck, 0, 0},
  };
  // Fatal on mismatch, since the loop indexes both lists with the same i.
  ASSERT_EQ(controls.size(), rows.size());
  for (std::size_t i = 0; i < rows.size(); ++i) {
    SCOPED_TRACE(rows[i].key);
    EXPECT_EQ(controls[i]->GetKeyName(), rows[i].key);
    EXPECT_EQ(controls[i]->GetControlType(), rows[i].type);
    EXPECT_FALSE(controls[i]->GetLabel().empty());
    // The cast is null for the bool, combo box and check rows, so their zero bounds are
    // placeholders that are not compared.
    if (auto* slider = dynamic_cast<EffectEngine::ParamSliderControl*>(controls[i].get())) {
      EXPECT_FLOAT_EQ(slider->GetLowerBound(), rows[i].min);
      EXPECT_FLOAT_EQ(slider->GetUpperBound(), rows[i].max);
    }
  }
  // A fixed size of (0, 0) becomes the first list item.
  EXPECT_EQ(cell->m_stScaleOpt.m_aFixedSize[0], 360);
  EXPECT_EQ(cell->m_stScaleOpt.m_aFixedSize[1], 480);

  // Indices into the rows above: 2 is ProcWeightFactor, 5 is SharpMinDiff and 6 is SharpMaxDiff.
  // The edits must reach the already initialised filter at once, with no render in between.
  const std::vector<std::pair<std::size_t, float>> edits = {{2, 0.3f}, {5, -0.2f}, {6, 0.4f}};
  for (const auto& edit : edits) {
    auto* slider = dynamic_cast<EffectEngine::ParamSliderControl*>(controls[edit.first].get());
    ASSERT_NE(slider, nullptr);
    slider->SetValue(edit.second);
    slider->SetChanged(true);
    slider->Dispatch();
  }
  EXPECT_FLOAT_EQ(cell->m_pProcessFilter->m_fWeightMixAlpha, 0.3f);
  EXPECT_FLOAT_EQ(cell->m_pProcessFilter->m_fDiffMinThreshold, -0.2f);
  EXPECT_FLOAT_EQ(cell->m_pProcessFilter->m_fDiffMaxThreshold, 0.4f);
  // The scale slider clears the cached size.
  ASSERT_TRUE(cell->ComputeProcessSize(200, 100));
  auto* scale = dynamic_cast<EffectEngine::ParamSliderControl*>(controls[7].get());
  scale->SetValue(0.25f);
  scale->SetChanged(true);
  scale->Dispatch();
  // The frame size is unchanged, so a stale cache would still answer 200. Recomputing with factor
  // 0.25 gives 50.
  ASSERT_TRUE(cell->ComputeProcessSize(200, 100));
  EXPECT_EQ(cell->m_stScaleOpt.m_nProcessWidth, 50);
}

TEST_F(FoggyCellTest, DumpLogsOnlyAtVerbose) {
  auto* cell = MakeCell<EffectRetouchFoggySimpleCell>(SimpleJson(ChainSettings()));
  ASSERT_TRUE(cell->Initialize());
  {
    // The inner scope ends this capture before the next one starts, so the two levels are observed
    // separately.
    lvtest::LogCapture quiet(LVCore::kLogDebug);
    cell->Dump();
    EXPECT_TRUE(quiet.Entries().empty());
  }
  lvtest::LogCapture log;
  cell->Dump();
  const auto entries = log.Entries();
  ASSERT_GE(entries.size(), 2u);
  EXPECT_EQ(entries[0].text, "Effect:RetouchFoggy(Simple) isInit: 1.");
  EXPECT_EQ(entries[0].tag, "ServiceEngine");
}

TEST_F(FoggyCellTest, InitializationRetriesAfterAFailure) {
  // Without a context every filter fails; the cell stays uninitialised and tries again.
  lv_json json = SimpleJson(ChainSettings());
  // The factory is used directly because MakeCell would set the service context, and the first
  // Initialize has to run without one.
  EffectEngine::EffectPhaser phaser;
  std::unique_ptr<EffectEngine::EffectBaseCell> base = phaser.GenerateEffect("RetouchFoggy", json);
  auto* cell = dynamic_cast<EffectRetouchFoggySimpleCell*>(base.get());
  ASSERT_NE(cell, nullptr);
  cell->Read(json, "/effects/");
  EXPECT_FALSE(cell->Initialize());
  EXPECT_FALSE(cell->m_bIsInit);
  cell->SetServiceContext(m_context.get());
  EXPECT_TRUE(cell->Initialize());
  EXPECT_TRUE(cell->m_bIsInit);

  // An empty material path keeps the face cells uninitialised, with the record's message.
  for (const char* type : {"FaceMask", "Advance"}) {
    SCOPED_TRACE(type);
    // The copied entry names no material, which is what stops both face cell types even though
    // they do have a context.
    lv_json face = json;
    face["Type"] = type;
    std::unique_ptr<EffectEngine::EffectBaseCell> made =
        phaser.GenerateEffect("RetouchFoggy", face);
    ASSERT_NE(made, nullptr);
    made->SetServiceContext(m_context.get());
    made->Read(face, "/effects/");
    lvtest::LogCapture log;
    EXPECT_FALSE(made->Initialize());
    EXPECT_FALSE(made->m_bIsInit);
    EXPECT_TRUE(log.Contains("WholeFaceMaterialInfo::Initialize:: Material path is empty"));
  }
}

TEST_F(FoggyCellTest, FaceCellsDeclareTheirFaceData) {
  lv_json json = SimpleJson(ChainSettings());
  json["Type"] = "FaceMask";
  auto* mask = MakeCell<EffectRetouchFoggyFaceMaskCell>(json);
  EXPECT_EQ(mask->m_vecRequireDataIndex, (std::vector<int32_t>{0, 2, 1, 45}));
  EXPECT_EQ(mask->m_nWorkFboCount, 3);
  json["Type"] = "Advance";
  auto* advance = MakeCell<EffectRetouchFoggyAdvanceCell>(json);
  EXPECT_EQ(advance->m_vecRequireDataIndex, (std::vector<int32_t>{0, 2, 1, 19, 45}));
  // Two more buffers than the FaceMask cell. They are the last two, index 3 for the face masks and
  // index 4 for the degree map.
  EXPECT_EQ(advance->m_nWorkFboCount, 5);
  json["Type"] = "Simple";
  auto* simple = MakeCell<EffectRetouchFoggySimpleCell>(json);
  EXPECT_TRUE(simple->m_vecRequireDataIndex.empty());
}

TEST_F(FoggyCellTest, FaceCellControlsComeBeforeTheFoggyOnes) {
  m_context->GetGlobalStateService()->m_bParamControl = true;
  lv_json json = SimpleJson(ChainSettings());
  json["Type"] = "FaceMask";
  auto* mask = MakeCell<EffectRetouchFoggyFaceMaskCell>(json);
  // The first five entries are the cell's own controls. The sixth is the first foggy control,
  // which shows where the shared block of eleven begins.
  const std::vector<int> maskTypes = {
      EffectEngine::kParamControlPath,     EffectEngine::kParamControlRoiRect,
      EffectEngine::kParamControlBool,     EffectEngine::kParamControlBool,
      EffectEngine::kParamControlComboBox, EffectEngine::kParamControlSlider};
  ASSERT_GE(mask->m_vecParamControls.size(), maskTypes.size());
  for (std::size_t i = 0; i < maskTypes.size(); ++i) {
    EXPECT_EQ(mask->m_vecParamControls[i]->GetControlType(), maskTypes[i]) << i;
  }
  EXPECT_EQ(mask->m_vecParamControls[2]->GetKeyName(), "ContainNeck");
  EXPECT_EQ(mask->m_vecParamControls[3]->GetKeyName(), "SaveOrgData");
  EXPECT_EQ(mask->m_vecParamControls[5]->GetKeyName(), "SampleInterval");
  EXPECT_EQ(mask->m_vecParamControls.size(), 5u + 11u);

  json["Type"] = "Advance";
  // Type 2 does not use the non-face factor, so its slider and its switch must start disabled.
  // Choosing type 0 later enables them.
  json["NonFaceFactorType"] = 2;
  auto* advance = MakeCell<EffectRetouchFoggyAdvanceCell>(json);
  const auto& controls = advance->m_vecParamControls;
  ASSERT_EQ(controls.size(), 7u + 11u);
  EXPECT_EQ(controls[0]->GetControlType(), EffectEngine::kParamControlPath);
  EXPECT_EQ(controls[1]->GetControlType(), EffectEngine::kParamControlRoiRect);
  EXPECT_EQ(controls[2]->GetKeyName(), "SaveOrgData");
  EXPECT_EQ(controls[3]->GetControlType(), EffectEngine::kParamControlComboBox);
  auto* option = dynamic_cast<EffectEngine::ParamComboBoxControl*>(controls[4].get());
  ASSERT_NE(option, nullptr);
  std::vector<int32_t> values;
  for (const auto& item : option->GetItems()) values.push_back(item.nValue);
  // List order differs from value order: index 1 holds value 2. SelectIndex(0) below therefore
  // picks type 0 by its position and not by its value.
  EXPECT_EQ(values, (std::vector<int32_t>{0, 2, 1}));
  EXPECT_EQ(option->GetCurrentValue(), 2);
  EXPECT_EQ(controls[5]->GetKeyName(), "NonFaceFactor");
  EXPECT_EQ(controls[6]->GetKeyName(), "EnableFixFactor");
  EXPECT_FALSE(controls[5]->IsEnabled());
  EXPECT_FALSE(controls[6]->IsEnabled());
  EXPECT_EQ(controls[7]->GetKeyName(), "SampleInterval");
  option->SelectIndex(0);
  option->Dispatch();
  EXPECT_EQ(advance->m_nNonFaceFactorType, 0);
  EXPECT_TRUE(controls[5]->IsEnabled());
  EXPECT_TRUE(controls[6]->IsEnabled());
  auto* factor = dynamic_cast<EffectEngine::ParamSliderControl*>(controls[5].get());
  factor->SetValue(0.25f);
  factor->SetChanged(true);
  factor->Dispatch();
  EXPECT_FLOAT_EQ(advance->m_fNonFaceRefFactor, 0.25f);
}

TEST_F(FoggyCellTest, NonFaceDegreeByType) {
  struct Case {
    int type;
    bool fixed;
    float expected;
  };
  // No face in the frame: the face factors are 0.
  const std::vector<Case> cases = {
      {0, false, 0.3f}, {0, true, 0.5f}, {1, false, 0.0f}, {2, false, 0.0f}, {3, false, 0.0f}};
  ASSERT_FALSE(cases.empty());
  for (const Case& c : cases) {
    SCOPED_TRACE(c.type);
    lv_json json = SimpleJson(ChainSettings());
    json["Type"] = "Advance";
    json["DegreeParam"] = {{"Default", 0.6}};
    json["NonFaceFactorType"] = c.type;
    json["NonFaceRefFactor"] = 0.5;
    json["EnableFixFactor"] = c.fixed;
    auto* cell = MakeCell<EffectRetouchFoggyAdvanceCell>(json);
    ASSERT_NE(cell->m_pDegreeParam, nullptr);
    EXPECT_NEAR(cell->ComputeNonFaceDegree(cell->m_pDegreeParam->GetDegree()), c.expected, 1e-6f);
    lv_json out = lv_json::object();
    cell->Write(out);
    EXPECT_EQ(out["NonFaceFactorType"], c.type);
    // The factor and its switch are written for type 0 alone, the one type whose result above
    // depends on them.
    EXPECT_EQ(out.contains("NonFaceRefFactor"), c.type == 0);
    EXPECT_EQ(out.contains("EnableFixFactor"), c.type == 0);
    EXPECT_FALSE(out.contains("ContainNeck"));
  }
}

TEST_F(FoggyCellTest, AdvanceMapsWithoutFacesAndFramesItLeavesAlone) {
  lv_json json = SimpleJson(ChainSettings());
  json["Type"] = "Advance";
  json["DegreeParam"] = {{"Default", 0.6}};
  json["NonFaceRefFactor"] = 0.5;
  json["ScaleOpt"] = {{"Factor", 0.5}};
  auto* cell = MakeCell<EffectRetouchFoggyAdvanceCell>(json);
  // InitFilter is called in place of Initialize, which would fail here for want of a material
  // path. The maps can be drawn without the material.
  ASSERT_TRUE(cell->InitFilter());
  // With clearing off, a label draw leaves what the target already holds, so the non-face level
  // remains outside the faces.
  EXPECT_FALSE(cell->m_pDegreeLabelFilter->m_bClearTarget);
  // The size has to be known before AllocWorkFbos. Factor 0.5 makes the buffers 32 x 32.
  ASSERT_TRUE(cell->ComputeProcessSize(kSize, kSize));
  ASSERT_TRUE(cell->AllocWorkFbos());
  ASSERT_EQ(cell->m_vecWorkFbos.size(), 5u);
  cell->DrawFaceMaps(0.6f);
  const FloatImage faceMasks = lvtest::ReadRgba8(*cell->m_vecWorkFbos[3]);
  const FloatImage degreeMap = lvtest::ReadRgba8(*cell->m_vecWorkFbos[4]);
  FloatImage black(kSize / 2, kSize / 2, 0.0f);
  FloatImage level(kSize / 2, kSize / 2, Quantize8(0.3f));
  for (int y = 0; y < kSize / 2; ++y)
    for (int x = 0; x < kSize / 2; ++x) {
      black.At(x, y, 3) = 1.0f;
      level.At(x, y, 3) = 1.0f;
    }
  EXPECT_EQ(lvtest::MaxDifference(faceMasks, black), 0.0f);
  // The expected level is 0.6 * 0.5 = 0.3, which is 76.5 in 8-bit steps. The GPU may store 76 or
  // 77, hence one level of tolerance, while the black mask must match exactly.
  EXPECT_LE(lvtest::MaxDifference(degreeMap, level), kByteLevel);
  // Returned before Render, so the last check of the list speaks for the buffers of Render itself.
  cell->RecycleWorkFbos();
  EXPECT_TRUE(cell->m_vecWorkFbos.empty());

  // Without segmentation mask 0 the frame is left as it is (the cell counts as initialised).
  cell->m_bIsInit = true;
  lvtest::TestFrame frame(m_context.get(), m_frame, m_back);
  cell->Render(&frame.Pair());
  EXPECT_FALSE(frame.Swapped());
  EXPECT_EQ(lvtest::MaxDifference(frame.ReadFront(), m_frame), 0.0f);
  EXPECT_TRUE(cell->m_vecWorkFbos.empty());
}

TEST_F(FoggyCellTest, FaceTriangleListCoversTheFaceRegion) {
  auto cell = std::make_unique<EffectRetouchFoggyAdvanceCell>();
  const uint16_t* list = cell->m_aFaceTriangles;
  constexpr int kCount = EffectRetouchFoggyAdvanceCell::kFaceTriangleIndexCount;
  // 1638 indices are 546 triangles. That agrees with the shape checked below: a disc over 302
  // points with 56 on its rim splits into 2 * 302 - 56 - 2 = 546 triangles.
  ASSERT_EQ(kCount, 1638);
  const std::vector<std::vector<int>> first = {
      {250, 249, 119}, {250, 119, 120}, {251, 250, 120}, {251, 120, 121}, {252, 251, 121}};
  const std::vector<std::vector<int>> last = {{210, 217, 224}, {224, 84, 210}, {210, 84, 83}};
  for (std::size_t t = 0; t < first.size(); ++t)
    for (int k = 0; k < 3; ++k) EXPECT_EQ(list[3 * t + k], first[t][k]);
  for (std::size_t t = 0; t < last.size(); ++t)
    for (int k = 0; k < 3; ++k) EXPECT_EQ(list[kCount - 9 + 3 * t + k], last[t][k]);

  // 302 distinct values between 0 and 301 mean that no mesh point is left out and no index runs
  // past the last one.
  std::set<int> used(list, list + kCount);
  EXPECT_EQ(used.size(), 302u);
  EXPECT_EQ(*used.begin(), 0);
  EXPECT_EQ(*used.rbegin(), 301);

  // Counts how many triangles share an edge. The smaller index comes first in the key, so
  // neighbours that walk the edge in opposite directions add to the same entry.
  std::map<std::pair<int, int>, int> edges;
  for (int t = 0; t < kCount / 3; ++t)
    for (int k = 0; k < 3; ++k) {
      const int a = list[3 * t + k];
      const int b = list[3 * t + (k + 1) % 3];
      ++edges[{std::min(a, b), std::max(a, b)}];
    }
  // The rim of the region: points 246 to 301 in a closed loop, where the modulo joins 301 back to
  // 246.
  std::set<std::pair<int, int>> ring;
  for (int i = 0; i < 56; ++i) {
    const int a = 246 + i;
    const int b = 246 + (i + 1) % 56;
    ring.insert({std::min(a, b), std::max(a, b)});
  }
  // Looking up a missing edge inserts it with count 0, so a gap in the rim fails here too. The
  // loop after this skips rim edges and is not disturbed by the insertion.
  for (const auto& e : ring) EXPECT_EQ(edges[e], 1) << e.first << "-" << e.second;
  for (const auto& e : edges) {
    if (ring.count(e.first) == 0) {
      // Two triangles on each inner edge rule out holes, which would leave a count of 1, and
      // overlapping triangles, which would raise it to 3 or more.
      EXPECT_EQ(e.second, 2) << e.first.first << "-" << e.first.second;
    }
  }

  ServiceEngine::ModelFace2D model(false);
  model.LoadTemplate();
  model.m_nMode = 1;
  const LVCore::Vector2* points = model.GetMeshPointsPixels();
  for (int t = 0; t < kCount / 3; ++t) {
    const LVCore::Vector2& a = points[list[3 * t]];
    const LVCore::Vector2& b = points[list[3 * t + 1]];
    const LVCore::Vector2& c = points[list[3 * t + 2]];
    // Half the cross product of two sides is the signed area. The absolute value is compared, so
    // winding is not checked, but triangles collapsed to a line or a point on the template face
    // are caught.
    const float area = 0.5f * ((b.x - a.x) * (c.y - a.y) - (b.y - a.y) * (c.x - a.x));
    EXPECT_GT(std::abs(area), 0.5f) << "triangle " << t;
  }
}

}  // namespace
