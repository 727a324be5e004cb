// The surface-blur smoothing cell: its chain against a CPU reference on RGBA8 frames, the
// fetch and texture paths, the frames it leaves alone, its keys, its initialisation, its
// dump and its tuning controls.

#include <gtest/gtest.h>

#include <algorithm>
#include <cmath>
#include <memory>
#include <random>
#include <string>
#include <vector>

#include "effect/engine/DegreeParam.h"
#include "effect/engine/EffectPhaser.h"
#include "effect/engine/ParamControl.h"
#include "effect/smoothing/EffectRetouchSurfaceSimpleCell.h"
#include "effect/smoothing/GLMixNormalFilter.h"
#include "effect/smoothing/GLSurfaceBlurBasicFilter.h"
#include "effect/smoothing/GLSurfaceBlurFilter.h"
#include "service/core/GlobalStateService.h"
#include "service/filter/GLFixGaussKernel1DFilter.h"
#include "support/LogCapture.h"
#include "tests/effect/retouch/FactoryCellTestSupport.h"
#include "tests/effect/smoothing/SmoothingTestSupport.h"

namespace {

using EffectEngine::EffectRetouchSurfaceSimpleCell;
using LVCore::lv_json;
using lvtest::FloatImage;

// Checks the surface-blur retouch cell by drawing small frames through it and comparing them with
// the same chain computed on the CPU. SkinFrame makes the input, ChainReference strings LinePass
// calls together and mixes the result with that input, and CellJson writes the same ChainSettings
// as the cell's JSON, so both sides work from one set of numbers. The fixture holds the front
// image in m_frame and the back image in m_back; a test that needs another size or GPU path
// changes them or calls UseContext before it renders. A cell is made, initialised and rendered in
// that order, and whether the buffer pair swapped tells which path drew.
constexpr int kSize = 64;
constexpr float kByteLevel = 1.0f / 255.0f;
// The centre is sampled apart from these eight, so 0 is absent. The absolute value, 1 to 4, also
// indexes the Gaussian weights, so a step beyond 4 would read past that table.
constexpr int kTapSteps[8] = {-1, 1, -2, 2, -3, 3, -4, 4};

// Mimics a store into an 8-bit channel: clamp to 0..1, then round to the nearest of 255 steps. For
// example 0.5 becomes 127.5, rounds to 128 and comes back as 128/255. Leaving it out between
// passes would let the reference drift away from the GPU chain.
float Quantize8(float v) {
  v = v < 0.0f ? 0.0f : (v > 1.0f ? 1.0f : v);
  return std::round(v * 255.0f) / 255.0f;
}

// kBasic gives a tap one weight from its RGB distance to the centre, kFull weighs the three
// channels separately, and kGauss uses fixed weights and ignores the threshold.
enum class PassKind { kBasic, kFull, kGauss };

// One line pass of the chain into an RGBA8 buffer of the source's size: taps at k steps of
// (dx, dy) texture units around each pixel centre, sampled bilinearly, stored at 8 bits.
FloatImage LinePass(const FloatImage& in, PassKind kind, float dx, float dy, float threshold) {
  // Indexed by the distance in steps. The centre plus twice the other four gives 0.1802 + 2 *
  // 0.4099 = 1, so a flat area keeps its level without a division by the total.
  static const float kGaussWeights[5] = {0.1802f, 0.1501f, 0.1199f, 0.0901f, 0.0498f};
  FloatImage out(in.width, in.height);
  for (int y = 0; y < in.height; ++y)
    for (int x = 0; x < in.width; ++x) {
      // The half pixel puts the sample on the texel centre, where bilinear sampling returns the
      // stored value unblended.
      const float u = (x + 0.5f) / in.width;
      const float v = (y + 0.5f) / in.height;
      float centre[4];
      for (int c = 0; c < 4; ++c) centre[c] = lvtest::SampleBilinear(in, u, v, c);
      float taps[8][4];
      for (int t = 0; t < 8; ++t)
        for (int c = 0; c < 4; ++c) {
          taps[t][c] = lvtest::SampleBilinear(in, u + kTapSteps[t] * dx, v + kTapSteps[t] * dy, c);
        }
      if (kind == PassKind::kGauss) {
        // The Gaussian filters alpha like the colours, and the continue below skips the line that
        // forces alpha to 1. Opaque input still stays opaque because the weights add up to 1.
        for (int c = 0; c < 4; ++c) {
          double sum = kGaussWeights[0] * centre[c];
          for (int t = 0; t < 8; ++t) sum += kGaussWeights[std::abs(kTapSteps[t])] * taps[t][c];
          out.At(x, y, c) = Quantize8(static_cast<float>(sum));
        }
        continue;
      }
      if (kind == PassKind::kBasic) {
        // The threshold is given in byte levels, so 30 means a distance of about 0.118. It has to
        // be above 0 for both surface kinds, since it ends up as a divisor; the Gaussian calls may
        // pass 0 because they leave before this point.
        const double edge = threshold / 255.0;
        // The centre enters with weight 1, so the total is at least 1 and the division stays
        // defined even when the eight taps are rejected.
        double sum[3] = {centre[0], centre[1], centre[2]};
        double total = 1.0;
        for (int t = 0; t < 8; ++t) {
          double squared = 0.0;
          for (int c = 0; c < 3; ++c)
            squared += (taps[t][c] - centre[c]) * (taps[t][c] - centre[c]);
          // The weight falls along a smoothstep curve. A tap at half the edge distance has s =
          // 0.5, so 0.25 * 2 = 0.5 is taken off and it weighs 0.5; from the full distance on it
          // weighs 0 and the edge is kept.
          double s = std::min(1.0, std::sqrt(squared) / edge);
          const double a = 1.0 - s * s * (3.0 - 2.0 * s);
          for (int c = 0; c < 3; ++c) sum[c] += a * taps[t][c];
          total += a;
        }
        for (int c = 0; c < 3; ++c) out.At(x, y, c) = Quantize8(static_cast<float>(sum[c] / total));
      } else {
        // The full filter's weight falls in a straight line to 0 at 2.5 times the threshold. With
        // a threshold of 30 that is 75 levels, so a tap 15 levels away weighs 1 - 15/75 = 0.8.
        const double reach = 2.5 * threshold / 255.0;
        // Sum and total start afresh per channel, so a tap can count in red and be rejected in
        // blue. That is what sets this filter apart from the basic one, which shares a single
        // weight among the channels.
        for (int c = 0; c < 3; ++c) {
          double sum = centre[c];
          double total = 1.0;
          for (int t = 0; t < 8; ++t) {
            const double w = std::max(0.0, 1.0 - std::abs(centre[c] - taps[t][c]) / reach);
            sum += w * taps[t][c];
            total += w;
          }
          out.At(x, y, c) = Quantize8(static_cast<float>(sum / total));
        }
      }
      out.At(x, y, 3) = 1.0f;
    }
  return out;
}

// The first four defaults equal those the cell keeps when its JSON names none, as
// ReadKeepsDefaultsAndRaisesOnWrongTypes checks. A degree of 1 shows the smoothed image alone.
struct ChainSettings {
  int algoType = 0;
  float radius = 1.5f;
  float threshold = 30.0f;
  float gaussOffset = 0.5f;
  float degree = 1.0f;
};

// The whole cell at factor 1: two surface passes, two Gaussian passes, the mix.
FloatImage ChainReference(const FloatImage& frame, const ChainSettings& s) {
  // Zero selects the basic filter and other values, negative ones included, select the full one;
  // the cases with -1 and 2 rely on this.
  const PassKind kind = s.algoType == 0 ? PassKind::kBasic : PassKind::kFull;
  const float w = static_cast<float>(frame.width);
  const float h = static_cast<float>(frame.height);
  // The radius is the distance in pixels between neighbouring taps, so 1.5 reaches 4 * 1.5 = 6
  // pixels to either side. The vertical pass reads the horizontal result after rounding, and
  // because the weights depend on the content, swapping the two passes would give another image.
  FloatImage smoothed = LinePass(frame, kind, s.radius / w, 0.0f, s.threshold);
  smoothed = LinePass(smoothed, kind, 0.0f, s.radius / h, s.threshold);
  // An offset of 0 drops both Gaussian passes.
  if (s.gaussOffset > 0.0f) {
    smoothed = LinePass(smoothed, PassKind::kGauss, s.gaussOffset / w, 0.0f, 0.0f);
    smoothed = LinePass(smoothed, PassKind::kGauss, 0.0f, s.gaussOffset / h, 0.0f);
  }
  FloatImage out(frame.width, frame.height);
  for (int y = 0; y < frame.height; ++y)
    for (int x = 0; x < frame.width; ++x) {
      for (int c = 0; c < 3; ++c) {
        // The mix goes back to the untouched frame, not to an intermediate pass. A degree of 0.6
        // keeps 40 percent of the input and takes 60 percent of the smoothed image.
        out.At(x, y, c) =
            Quantize8(frame.At(x, y, c) * (1.0f - s.degree) + smoothed.At(x, y, c) * s.degree);
      }
      out.At(x, y, 3) = 1.0f;
    }
  return out;
}

// Soft skin-like content: a gradient with up to +-20 levels of noise and one hard edge.
FloatImage SkinFrame(int w, int h, uint32_t seed) {
  FloatImage image(w, h);
  // A fixed seed gives the same noise sequence on each call, so a failing frame can be produced
  // again.
  std::mt19937 random(seed);
  std::uniform_int_distribution<int> noise(-20, 20);
  for (int y = 0; y < h; ++y)
    for (int x = 0; x < w; ++x) {
      // The step lies at three quarters of the width, at x = 48 for 64 pixels, and drops 90
      // levels. At a height of 64 the values run from 60 - 40 - 20 = 0 to 150 + 31 + 20 = 201, so
      // the clamp below matters just for taller frames.
      const int base = (x < w * 3 / 4 ? 150 : 60) + y / 2;
      for (int c = 0; c < 3; ++c) {
        image.At(x, y, c) =
            static_cast<float>(std::clamp(base - 20 * c + noise(random), 0, 255)) / 255.0f;
      }
      image.At(x, y, 3) = 1.0f;
    }
  return image;
}

// The processing size defaults to the full frame, because ChainReference models the cell at factor
// 1 and a smaller size would break the match.
std::string CellJson(const ChainSettings& s, float factor = 1.0f, bool withDegree = true) {
  lv_json json = {{"EffectName", "RetouchSurface"},
                  {"Type", "Simple"},
                  {"AlgoOpt",
                   {{"AlgoType", s.algoType},
                    {"Radius", s.radius},
                    {"Threshold", s.threshold},
                    {"GaussOffset", s.gaussOffset}}},
                  {"ScaleOpt", {{"EnableFixedSize", false}, {"Factor", factor}}}};
  // The degree sits at the top level, outside AlgoOpt. Leaving it out gives a cell that can be
  // read but fails to initialise, which the initialisation test uses.
  if (withDegree) json["DegreeParam"] = {{"Default", s.degree}};
  return json.dump();
}

// Tests start without framebuffer fetch and with a square frame. The back image is random and
// unlike the front, so a stray write to the back buffer shows up as a difference.
class EffectRetouchSurfaceSimpleCellTest
    : public lvtest::FactoryCellTest<EffectRetouchSurfaceSimpleCell> {
 protected:
  void SetUp() override {
    GLTest::SetUp();
    UseContext(false);
    m_frame = SkinFrame(kSize, kSize, 31);
    m_back = lvtest::RandomByteImage(kSize, kSize, 32);
  }
  // Built by the factory and read, as the effect file's parser does.
  EffectRetouchSurfaceSimpleCell* MakeCell(const std::string& text) {
    return MakeFactoryCell<EffectRetouchSurfaceSimpleCell>("RetouchSurface", lv_json::parse(text),
                                                           "/effects/");
  }
  // Reads, initialises and renders one frame; the frame afterwards.
  std::unique_ptr<lvtest::TestFrame> RenderFrame(const std::string& text) {
    return InitializeAndRender(MakeCell(text));
  }
};

TEST_F(EffectRetouchSurfaceSimpleCellTest, ChainMatchesTheCpuReference) {
  struct Case {
    const char* name;
    ChainSettings settings;
    int height;
  };
  std::vector<Case> cases(5);
  // The empty braces take the ChainSettings defaults, and the lines below change just the fields
  // that the case is about.
  cases[0] = {"basic, Gaussian, degree 0.6", {}, kSize};
  cases[0].settings.degree = 0.6f;
  cases[1] = {"type -1 is the full filter", {}, kSize};
  cases[1].settings.algoType = -1;
  cases[2] = {"type 2 is the full filter, radius 2", {}, kSize};
  cases[2].settings.algoType = 2;
  cases[2].settings.radius = 2.0f;
  cases[3] = {"Gauss offset 0 skips the Gaussian", {}, kSize};
  cases[3].settings.gaussOffset = 0.0f;
  cases[3].settings.threshold = 50.0f;
  // Width 64 and height 40 make a step divided by the wrong side visible; on the square frames
  // such a mix-up would go unnoticed.
  cases[4] = {"landscape frame, Gauss offset 1", {}, 40};
  cases[4].settings.gaussOffset = 1.0f;
  cases[4].settings.radius = 1.0f;
  for (const Case& c : cases) {
    SCOPED_TRACE(c.name);
    // Both images are replaced before rendering, since the cell draws m_frame and the reference
    // reads it again afterwards. They must share one size.
    m_frame = SkinFrame(kSize, c.height, 33);
    m_back = lvtest::RandomByteImage(kSize, c.height, 34);
    auto frame = RenderFrame(CellJson(c.settings));
    // Without fetch the result is drawn into the back buffer, and the swap then makes it the front
    // that ReadFront returns.
    EXPECT_TRUE(frame->Swapped());
    const FloatImage out = frame->ReadFront();
    // Two byte levels leave room for rounding differences that build up over as many as five 8-bit
    // stores; the tiny extra absorbs float error in the comparison itself.
    EXPECT_LE(lvtest::MaxDifference(out, ChainReference(m_frame, c.settings)),
              2.0f * kByteLevel + 1e-6f);
    // The alternative would fail the match, so the match says which steps ran.
    ChainSettings other = c.settings;
    // With the Gaussian on, the alternative is the other surface filter; with it off, the
    // alternative switches it on. Either one has to miss the output by more than the tolerance
    // above, otherwise the match would prove nothing.
    if (c.settings.gaussOffset > 0.0f) {
      other.algoType = c.settings.algoType == 0 ? 1 : 0;
    } else {
      other.gaussOffset = 0.5f;
    }
    EXPECT_GT(lvtest::MaxDifference(out, ChainReference(m_frame, other)),
              2.0f * kByteLevel + 1e-6f);
  }
}

// Renders the same settings three times: by texture, with framebuffer fetch, and with fetch
// available but switched off. The first result is the yardstick for the other two.
TEST_F(EffectRetouchSurfaceSimpleCellTest, FetchDrawsInPlaceAndAgreesWithTheTexturePath) {
  ChainSettings settings;
  settings.degree = 0.7f;
  auto plain = RenderFrame(CellJson(settings));
  EXPECT_TRUE(plain->Swapped());
  EXPECT_FALSE(m_cell->m_pProcessFilter->m_bUseFBOFetch);
  const FloatImage viaTexture = plain->ReadFront();
  // The first frame is let go before the context is switched; its pixels live on in viaTexture.
  plain.reset();

  UseContext(true);
  auto fetched = RenderFrame(CellJson(settings));
  EXPECT_TRUE(m_cell->m_pProcessFilter->m_bUseFBOFetch);
  // With fetch the shader reads the pixel it is about to replace, so the front buffer is its own
  // target. No swap follows, and the back buffer must keep its exact bytes.
  EXPECT_FALSE(fetched->Swapped());
  EXPECT_LE(lvtest::MaxDifference(fetched->ReadFront(), viaTexture), kByteLevel + 1e-6f);
  EXPECT_EQ(lvtest::MaxDifference(fetched->ReadBack(), m_back), 0.0f);

  // "ForceDisableFBOFetch" keeps the texture path on such a GPU.
  lv_json forced = lv_json::parse(CellJson(settings));
  forced["ForceDisableFBOFetch"] = true;
  auto disabled = RenderFrame(forced.dump());
  EXPECT_FALSE(m_cell->m_pProcessFilter->m_bUseFBOFetch);
  EXPECT_TRUE(disabled->Swapped());
  EXPECT_LE(lvtest::MaxDifference(disabled->ReadFront(), viaTexture), kByteLevel + 1e-6f);
}

TEST_F(EffectRetouchSurfaceSimpleCellTest, FramesItLeavesAlone) {
  struct Case {
    const char* name;
    float degree;
    float factor;
    bool invalidFront;
    bool processSizeComputed;
  };
  // The frame is 64 pixels wide, so the factor 10/64 yields a processing side of 10, which the
  // cell treats as too small. The last flag says whether the cell got as far as working out that
  // size.
  const Case cases[] = {
      {"degree 0.0099", 0.0099f, 1.0f, false, false},
      {"processing side of 10", 1.0f, 10.0f / kSize, false, true},
      {"invalid front without fetch", 1.0f, 1.0f, true, true},
  };
  for (const Case& c : cases) {
    SCOPED_TRACE(c.name);
    ChainSettings settings;
    settings.degree = c.degree;
    EffectRetouchSurfaceSimpleCell* cell = MakeCell(CellJson(settings, c.factor));
    ASSERT_TRUE(cell->Initialize());
    lvtest::TestFrame frame(m_context.get(), m_frame, m_back);
    // The front is marked invalid after initialisation and before Render, which is why this test
    // drives the cell by hand instead of through RenderFrame.
    if (c.invalidFront) frame.Pair().m_bFrontBound = false;
    cell->Render(&frame.Pair());
    EXPECT_FALSE(frame.Swapped());
    EXPECT_EQ(lvtest::MaxDifference(frame.ReadFront(), m_frame), 0.0f);
    EXPECT_EQ(lvtest::MaxDifference(frame.ReadBack(), m_back), 0.0f);
    // A weak degree stops before the processing size, so no buffer is taken.
    EXPECT_EQ(cell->m_stScaleOpt.m_nCachedWidth != 0, c.processSizeComputed);
    EXPECT_TRUE(cell->m_vecProcessFbos.empty());
  }
}

TEST_F(EffectRetouchSurfaceSimpleCellTest, NothingIsDrawnWithoutADoubleBufferOrInitialisation) {
  ChainSettings settings;
  EffectRetouchSurfaceSimpleCell* cell = MakeCell(CellJson(settings));
  lvtest::TestFrame frame(m_context.get(), m_frame, m_back);
  cell->Render(&frame.Pair());  // not initialised
  EXPECT_FALSE(frame.Swapped());
  // Initialised now, so the null pair below is the one remaining reason not to draw.
  ASSERT_TRUE(cell->Initialize());
  cell->Render(nullptr);
  EXPECT_FALSE(frame.Swapped());
}

TEST_F(EffectRetouchSurfaceSimpleCellTest, WriteAfterReadKeepsTheKeyOrder) {
  ChainSettings settings;
  // The values differ from the defaults, so a key that was not read would show. They are also
  // exact in binary: a float such as 0.1f widened to double would be dumped with extra digits and
  // fail the text comparison.
  settings.algoType = 1;
  settings.radius = 2.5f;
  settings.threshold = 40.0f;
  settings.gaussOffset = 0.75f;
  settings.degree = 0.5f;
  EffectRetouchSurfaceSimpleCell* cell = MakeCell(CellJson(settings, 0.25f));
  lv_json written = lv_json::object();
  cell->Write(written);
  std::vector<std::string> keys;
  for (auto it = written.begin(); it != written.end(); ++it) keys.push_back(it.key());
  // The comparison includes the order. ForceDisableFBOFetch is written although the input did not
  // name it.
  EXPECT_EQ(keys, (std::vector<std::string>{"EffectName", "Type", "AlgoOpt", "ScaleOpt",
                                            "ForceDisableFBOFetch", "DegreeParam"}));
  EXPECT_EQ(written["EffectName"], "RetouchSurface");
  EXPECT_EQ(written["Type"], "Simple");
  EXPECT_EQ(written["AlgoOpt"].dump(),
            R"({"AlgoType":1,"Radius":2.5,"Threshold":40.0,"GaussOffset":0.75})");
  EXPECT_EQ(written["ScaleOpt"].dump(), R"({"EnableFixedSize":false,"Factor":0.25})");

  // A disabled cell must add no keys at all, not even its name.
  cell->m_bEnable = false;
  lv_json disabled = lv_json::object();
  cell->Write(disabled);
  EXPECT_TRUE(disabled.empty());
}

TEST_F(EffectRetouchSurfaceSimpleCellTest, ReadKeepsDefaultsAndRaisesOnWrongTypes) {
  EffectRetouchSurfaceSimpleCell* cell =
      MakeCell(R"({"EffectName": "RetouchSurface", "Type": "Simple"})");
  ASSERT_NE(cell, nullptr);
  EXPECT_EQ(cell->m_strType, "Simple");
  EXPECT_EQ(cell->m_nAlgoType, 0);
  EXPECT_FLOAT_EQ(cell->m_fRadius, 1.5f);
  EXPECT_FLOAT_EQ(cell->m_fThreshold, 30.0f);
  EXPECT_FLOAT_EQ(cell->m_fGaussOffset, 0.5f);
  EXPECT_FLOAT_EQ(cell->m_stScaleOpt.m_fScaleFactor, 0.5f);
  EXPECT_EQ(cell->m_nProcessTextureCount, 2);
  EXPECT_TRUE(cell->m_vecRequireDataIndex.empty());
  // A missing key keeps its default, but a present key of the wrong type throws instead of falling
  // back.
  EXPECT_THROW(cell->ReadPartConfig(lv_json::parse(R"({"AlgoOpt": {"Radius": "wide"}})")),
               lv_json::type_error);
  EXPECT_THROW(cell->ReadPartConfig(lv_json::parse(R"({"AlgoOpt": {"AlgoType": "basic"}})")),
               lv_json::type_error);
}

TEST_F(EffectRetouchSurfaceSimpleCellTest, FactoryRefusesAnUnknownType) {
  EffectEngine::EffectPhaser phaser;
  lvtest::LogCapture log;
  // An unknown type gives null and a log line. The expected text ends in a space, which is part of
  // the message.
  EXPECT_EQ(
      phaser.GenerateEffect("RetouchSurface", lv_json::parse(R"({"EffectName": "RetouchSurface",
                                                     "Type": "Fancy"})")),
      nullptr);
  EXPECT_TRUE(log.Contains("EffectPhaser::GenerateEffect:: Undefined Retouch Surface type:Fancy "));
}

TEST_F(EffectRetouchSurfaceSimpleCellTest, InitialisationFailuresLeaveTheCellUninitialised) {
  ChainSettings settings;
  {
    SCOPED_TRACE("no degree parameter");
    EffectRetouchSurfaceSimpleCell* cell = MakeCell(CellJson(settings, 1.0f, false));
    EXPECT_FALSE(cell->Initialize());
    EXPECT_FALSE(cell->m_bIsInit);
    EXPECT_EQ(cell->m_pProcessFilter, nullptr);
  }
  {
    SCOPED_TRACE("no shader files");
    // With this flag set the programs need their shader files, so initialisation fails here.
    m_context->GetGlobalStateService()->m_bShaderName = true;
    EffectRetouchSurfaceSimpleCell* cell = MakeCell(CellJson(settings));
    lvtest::LogCapture log;
    EXPECT_FALSE(cell->Initialize());
    // A failed attempt must not count as done: the second call fails again rather than returning
    // early with success.
    EXPECT_FALSE(cell->Initialize());  // tried again
    EXPECT_FALSE(cell->m_bIsInit);
    EXPECT_EQ(cell->m_pSurfaceBlurBasicFilter, nullptr);
    bool found = false;
    for (const lvtest::LogEntry& entry : log.Entries()) {
      if (entry.text == "EffectRetouchSurfaceBaseCell::InitializeFilters::return false.") {
        found = true;
        EXPECT_EQ(entry.tag, "ServiceEngine");
      }
    }
    EXPECT_TRUE(found);
    // Cleared again, because the next block first has to initialise its blur filters.
    m_context->GetGlobalStateService()->m_bShaderName = false;
  }
  {
    SCOPED_TRACE("only the mix filter fails");
    // The blur programs are registered already; the mix program would need its files.
    UseContext(false);
    ServiceEngine::GLSurfaceBlurBasicFilter basic;
    ServiceEngine::GLSurfaceBlurFilter full;
    ServiceEngine::GLFixGaussKernel1DFilter gauss;
    for (ServiceEngine::GLBaseFilter* filter :
         {static_cast<ServiceEngine::GLBaseFilter*>(&basic),
          static_cast<ServiceEngine::GLBaseFilter*>(&full),
          static_cast<ServiceEngine::GLBaseFilter*>(&gauss)}) {
      // The filter is given its context before Initialize, which registers its program there.
      // These local filters serve that purpose alone.
      filter->m_pServiceContextRef = m_context.get();
      ASSERT_TRUE(filter->Initialize());
    }
    // Set after the blur filters are ready. Set earlier, it would make them fail too and the mix
    // filter would never be reached.
    m_context->GetGlobalStateService()->m_bShaderName = true;
    EffectRetouchSurfaceSimpleCell* cell = MakeCell(CellJson(settings));
    lvtest::LogCapture log;
    EXPECT_FALSE(cell->Initialize());
    // The blur filter made before the failure stays in the cell while the mix filter is null, so
    // this failure can be told from the one above. Its log tag differs as well.
    EXPECT_NE(cell->m_pSurfaceBlurBasicFilter, nullptr);
    EXPECT_EQ(cell->m_pProcessFilter, nullptr);
    bool found = false;
    for (const lvtest::LogEntry& entry : log.Entries()) {
      if (entry.text ==
          "EffectRetouchSurfaceSimpleCell::InitializeFilters:: failed to init m_pProcessFilter.") {
        found = true;
        EXPECT_EQ(entry.tag, "EffectEngine");
      }
    }
    EXPECT_TRUE(found);
  }
}

TEST_F(EffectRetouchSurfaceSimpleCellTest, DumpLogsOnlyAtVerbose) {
  ChainSettings settings;
  EffectRetouchSurfaceSimpleCell* cell = MakeCell(CellJson(settings));
  ASSERT_TRUE(cell->Initialize());
  {
    // One level below verbose the dump has to stay silent; the capture's level is what the two
    // halves of the test vary.
    lvtest::LogCapture log(LVCore::kLogDebug);
    cell->Dump();
    EXPECT_FALSE(log.Contains("Effect:RetouchSurface"));
  }
  lvtest::LogCapture log(LVCore::kLogVerbose);
  cell->Dump();
  const std::vector<lvtest::LogEntry> entries = log.Entries();
  ASSERT_GE(entries.size(), 2u);
  EXPECT_EQ(entries[0].text, "Effect:RetouchSurface(Simple) isInit: 1.");
  EXPECT_EQ(entries[0].tag, "ServiceEngine");
}

TEST_F(EffectRetouchSurfaceSimpleCellTest, TuningControlsInOrderAndTheirEffects) {
  // Set before MakeCell, because the controls are already there once the cell has been read, ahead
  // of Initialize.
  m_context->GetGlobalStateService()->m_bParamControl = true;
  ChainSettings settings;
  settings.algoType = -1;
  EffectRetouchSurfaceSimpleCell* cell = MakeCell(CellJson(settings));
  const auto& controls = cell->m_vecParamControls;
  ASSERT_EQ(controls.size(), 8u);
  struct Row {
    const char* key;
    int type;
    float min;
    float max;
  };
  // The order matters, as later lines pick controls by index. The bounds are compared for sliders
  // alone, so the zeros in the other rows are not used.
  const Row rows[] = {
      {"", EffectEngine::kParamControlComboBox, 0, 0},
      {"Radius", EffectEngine::kParamControlSlider, 0.1f, 15.0f},
      {"Threshold", EffectEngine::kParamControlSlider, 0.0f, 255.0f},
      {"SampleInterval", EffectEngine::kParamControlSlider, 0.0f, 15.0f},
      {"ScaleFactor", EffectEngine::kParamControlSlider, 0.0f, 1.0f},
      {"EnableFixedScaleSize", EffectEngine::kParamControlBool, 0, 0},
      {"SizeList", EffectEngine::kParamControlComboBox, 0, 0},
      {"ForceDisableFBOFetch", EffectEngine::kParamControlCheck, 0, 0},
  };
  for (std::size_t i = 0; i < controls.size(); ++i) {
    SCOPED_TRACE(i);
    EXPECT_EQ(controls[i]->GetKeyName(), rows[i].key);
    EXPECT_EQ(controls[i]->GetControlType(), rows[i].type);
    EXPECT_FALSE(controls[i]->GetLabel().empty());
    if (auto* slider = dynamic_cast<EffectEngine::ParamSliderControl*>(controls[i].get())) {
      EXPECT_FLOAT_EQ(slider->GetLowerBound(), rows[i].min);
      EXPECT_FLOAT_EQ(slider->GetUpperBound(), rows[i].max);
    }
  }
  auto* algo = dynamic_cast<EffectEngine::ParamComboBoxControl*>(controls[0].get());
  ASSERT_NE(algo, nullptr);
  EXPECT_EQ(algo->GetItems().size(), 2u);
  EXPECT_EQ(algo->GetCurrentIndex(), 1);  // any non-zero type is the full filter
  algo->SelectIndex(0);
  algo->Dispatch();
  EXPECT_EQ(cell->m_nAlgoType, 0);

  auto* radius = dynamic_cast<EffectEngine::ParamSliderControl*>(controls[1].get());
  EXPECT_FLOAT_EQ(radius->GetValue(), 1.5f);
  radius->SetValue(3.0f);
  // The slider is marked as changed before Dispatch, a step the combo box above does without.
  radius->SetChanged(true);
  radius->Dispatch();
  EXPECT_FLOAT_EQ(cell->m_fRadius, 3.0f);

  // The scale factor reaches the next frame; a factor read into the running cell waits for a
  // new frame size.
  ASSERT_TRUE(cell->Initialize());
  {
    lvtest::TestFrame frame(m_context.get(), m_frame, m_back);
    cell->Render(&frame.Pair());
  }
  EXPECT_EQ(cell->m_stScaleOpt.m_nProcessWidth, kSize);
  // Factor 0.25 would give a width of 16, but the next frame has the same size as the last, so the
  // size worked out earlier stays in use.
  cell->ReadPartConfig(lv_json::parse(R"({"ScaleOpt": {"Factor": 0.25}})"));
  {
    lvtest::TestFrame frame(m_context.get(), m_frame, m_back);
    cell->Render(&frame.Pair());
  }
  EXPECT_EQ(cell->m_stScaleOpt.m_nProcessWidth, kSize);
  auto* factor = dynamic_cast<EffectEngine::ParamSliderControl*>(controls[4].get());
  factor->SetValue(0.5f);
  factor->SetChanged(true);
  // The control, unlike the read above, makes the cell work out its size again: 64 * 0.5 = 32 on
  // the next frame.
  factor->Dispatch();
  {
    lvtest::TestFrame frame(m_context.get(), m_frame, m_back);
    cell->Render(&frame.Pair());
    EXPECT_TRUE(frame.Swapped());
  }
  EXPECT_EQ(cell->m_stScaleOpt.m_nProcessWidth, kSize / 2);
}

}  // namespace

namespace {

// Switches fetch off on a running cell through its last control. The cell has to come out
// initialised, with a mix filter on the texture path, without the test calling Initialize again.
TEST_F(EffectRetouchSurfaceSimpleCellTest, FetchSwitchControlRebuildsTheFilters) {
  UseContext(true);
  m_context->GetGlobalStateService()->m_bParamControl = true;
  EffectRetouchSurfaceSimpleCell* cell = MakeCell(CellJson(ChainSettings()));
  ASSERT_TRUE(cell->Initialize());
  ASSERT_TRUE(cell->m_pProcessFilter->m_bUseFBOFetch);
  auto* fetch =
      dynamic_cast<EffectEngine::ParamCheckControl*>(cell->m_vecParamControls.back().get());
  ASSERT_NE(fetch, nullptr);
  fetch->SetValue(true);
  fetch->Dispatch();
  EXPECT_TRUE(cell->m_bForceDisableFBOFetch);
  EXPECT_TRUE(cell->m_bIsInit);
  EXPECT_FALSE(cell->m_pProcessFilter->m_bUseFBOFetch);
  lvtest::TestFrame frame(m_context.get(), m_frame, m_back);
  cell->Render(&frame.Pair());
  // The swap confirms that the frame really went through the back buffer.
  EXPECT_TRUE(frame.Swapped());
}

}  // namespace
