// The texture retouch base cell through its Simple and SkinMask cells: reading and writing
// the keys, the working sizes, the degree threshold, the untouched frame on every skip and
// the declared face data.

#include <gtest/gtest.h>

#include <cmath>
#include <memory>
#include <string>
#include <vector>

#include "config/log/Log.h"
#include "effect/engine/EffectPhaser.h"
#include "effect/engine/ParamControl.h"
#include "effect/retouch/EffectRetouchTextureSimpleCell.h"
#include "effect/retouch/EffectRetouchTextureSkinMaskCell.h"
#include "effect/retouch/GLMeanFilter.h"
#include "effect/retouch/GLRetouchTextureProcessNormalFilter.h"
#include "service/core/GlobalStateService.h"
#include "service/core/RequireDataService.h"
#include "service/core/SegmentMaskService.h"
#include "service/core/ServiceContext.h"
#include "support/LogCapture.h"
#include "tests/effect/retouch/FactoryCellTestSupport.h"
#include "tests/effect/smoothing/SmoothingTestSupport.h"

namespace {

using EffectEngine::EffectRetouchTextureSimpleCell;
using EffectEngine::EffectRetouchTextureSkinMaskCell;
using LVCore::lv_json;
using lvtest::FloatImage;

// Builds the two cells from JSON, renders small random frames through them and checks both the
// pixels and the members the cells keep. The fixture fills a front and a back image before each
// test; a rendering test then makes a cell, initialises it and renders, in that order, and
// compares the result with those images. A retouch shows as a swapped frame pair with a changed
// front, a skip as an unswapped pair with unchanged pixels. Other tests call single steps such as
// SetProcessSize directly, or drive the parameter controls and watch the cell follow.
constexpr int kSize = 48;

// The smallest settings shared by the tests, which override single keys afterwards. The interval
// of 4 reduces the 48-pixel frame to 12 pixels a side, and the uneven DiffRange shows up a swapped
// minimum and maximum.
lv_json CellJson(const char* type, float degree) {
  return {{"EffectName", "RetouchTexture"},
          {"Type", type},
          {"BlurOpt", {{"BoxBlurInterval", 2.0}, {"KernelSize", 7}, {"Interval", 4}}},
          {"SharpOpt", {{"Factor", 0.3}, {"DiffRange", {-0.5, 0.3}}}},
          {"DegreeParam", {{"Default", degree}}}};
}

class TextureRetouchCellTest : public lvtest::FactoryCellTest<> {
 protected:
  void SetUp() override {
    GLTest::SetUp();
    UseContext(false);
    // Different seeds keep the two images apart, so a wrong swap or a stray write into the back
    // buffer cannot pass as an untouched frame.
    m_frame = lvtest::RandomByteImage(kSize, kSize, 41);
    m_back = lvtest::RandomByteImage(kSize, kSize, 42);
  }
  template <class Cell>
  Cell* MakeCell(const lv_json& json) {
    return MakeFactoryCell<Cell>("RetouchTexture", json, "/effects/");
  }
  // Renders one frame through an initialised Simple cell; the frame afterwards.
  std::unique_ptr<lvtest::TestFrame> RenderSimple(const lv_json& json, bool invalidFront = false) {
    return InitializeAndRender(MakeCell<EffectRetouchTextureSimpleCell>(json), invalidFront);
  }
};

TEST_F(TextureRetouchCellTest, DefaultsAndWorkingSizes) {
  EffectRetouchTextureSimpleCell cell;
  EXPECT_EQ(ServiceEngine::GLMeanFilter::SmallKernelSize(cell.m_nKernelSize, cell.m_nInterval), 3);
  // The expected sizes imply a default interval of 8: 1080 / 8 = 135 and 1920 / 8 = 240.
  ASSERT_TRUE(cell.SetProcessSize(1080, 1920));
  EXPECT_EQ(cell.m_nReducedWidth, 135);
  EXPECT_EQ(cell.m_nReducedHeight, 240);
  EXPECT_FALSE(cell.SetProcessSize(0, 10));
  // An interval of 0 must not reach the division. The call still succeeds and reports a reduced
  // width of 0, unlike the zero frame width above, which fails.
  cell.m_nInterval = 0;
  ASSERT_TRUE(cell.SetProcessSize(64, 64));
  EXPECT_EQ(cell.m_nReducedWidth, 0);
}

TEST_F(TextureRetouchCellTest, DegreeThresholdAndSkips) {
  struct Case {
    const char* name;
    float degree;
    int interval;
    bool invalidFront;
    bool changes;
  };
  // The threshold is inclusive, so 0.01 still renders and 0.0099 is the nearest skip. An interval
  // of 49 leaves 48 / 49 = 0 whole pixels for the reduced image, so nothing can be rendered at any
  // degree.
  const std::vector<Case> cases = {{"degree 0.01 renders", 0.01f, 4, false, true},
                                   {"degree 0.0099 does not", 0.0099f, 4, false, false},
                                   {"interval above the width", 1.0f, kSize + 1, false, false},
                                   {"invalid front, fetch off", 1.0f, 4, true, false}};
  ASSERT_FALSE(cases.empty());
  for (const Case& c : cases) {
    SCOPED_TRACE(c.name);
    lv_json json = CellJson("Simple", c.degree);
    json["BlurOpt"]["Interval"] = c.interval;
    // A full factor instead of 0.3 gives the faintest case, degree 0.01, as much sharpening as
    // this setup allows.
    json["SharpOpt"]["Factor"] = 1.0;
    auto frame = RenderSimple(json, c.invalidFront);
    EXPECT_EQ(frame->Swapped(), c.changes);
    const FloatImage front = frame->ReadFront();
    if (c.changes) {
      // The images hold bytes, so a real change is at least 1/255. Half a step separates it from
      // float noise.
      EXPECT_GT(lvtest::MaxDifference(front, m_frame, 0, 2), 0.5f / 255.0f);
    } else {
      EXPECT_EQ(lvtest::MaxDifference(front, m_frame), 0.0f);
      EXPECT_EQ(lvtest::MaxDifference(frame->ReadBack(), m_back), 0.0f);
    }
  }
}

TEST_F(TextureRetouchCellTest, FixedFactorMakesTheSharpeningIndependentOfTheDegree) {
  // With a factor of 0.3 and a degree of 0.5 the sharpening is 0.3 x 0.5 = 0.15. With the factor
  // fixed, the degree drops out and 0.3 remains.
  auto* cell = MakeCell<EffectRetouchTextureSimpleCell>(CellJson("Simple", 0.5f));
  ASSERT_NE(cell, nullptr);
  // PrepareProcessFilter is called here without a Render, so the frame size and the two buffers
  // are put in place by hand.
  cell->m_nFrameWidth = 10;
  cell->m_nFrameHeight = 10;
  ASSERT_TRUE(cell->Initialize());
  ServiceEngine::GLFrameBufferObject box(4, 4, GL_RGBA), mean(4, 4, GL_RGBA);
  cell->m_pBoxFbo = &box;
  cell->m_pMeanFbo = &mean;
  cell->PrepareProcessFilter(*cell->m_pProcessFilter, 0.5f, 0.5f);
  EXPECT_FLOAT_EQ(cell->m_pProcessFilter->m_fSharpenDegree, 0.15f);
  cell->m_bFixedSharpFactor = true;
  cell->PrepareProcessFilter(*cell->m_pProcessFilter, 0.5f, 0.5f);
  EXPECT_FLOAT_EQ(cell->m_pProcessFilter->m_fSharpenDegree, 0.3f);
  EXPECT_FLOAT_EQ(cell->m_pProcessFilter->m_fDiffMin, -0.5f);
  EXPECT_FLOAT_EQ(cell->m_pProcessFilter->m_fDiffMax, 0.3f);
  // Both buffers live on this function's stack, while the fixture's cell outlives it. Without
  // clearing the pointers the cell would be left pointing at destroyed objects.
  cell->m_pBoxFbo = nullptr;
  cell->m_pMeanFbo = nullptr;
}

TEST_F(TextureRetouchCellTest, WriteGivesTheKeysBackAsRead) {
  auto* cell = MakeCell<EffectRetouchTextureSimpleCell>(CellJson("Simple", 0.8f));
  ASSERT_NE(cell, nullptr);
  lv_json out;
  cell->Write(out);
  std::vector<std::string> keys;
  // The check relies on the JSON type keeping insertion order; the order in which Write emits its
  // keys is part of what is tested. Keys after the fourth are left open.
  for (auto it = out.begin(); it != out.end(); ++it) keys.push_back(it.key());
  ASSERT_GE(keys.size(), 4u);
  EXPECT_EQ(keys[0], "EffectName");
  EXPECT_EQ(keys[1], "Type");
  EXPECT_EQ(keys[2], "BlurOpt");
  EXPECT_EQ(keys[3], "SharpOpt");
  EXPECT_EQ(out["Type"], "Simple");
  EXPECT_EQ(out["BlurOpt"]["Interval"], 4);
  EXPECT_EQ(out["BlurOpt"]["KernelSize"], 7);
  EXPECT_FLOAT_EQ(out["SharpOpt"]["DiffRange"][0].get<float>(), -0.5f);
  EXPECT_FLOAT_EQ(out["SharpOpt"]["DiffRange"][1].get<float>(), 0.3f);
  EXPECT_TRUE(out.contains("DegreeParam"));

  lv_json shortRange = CellJson("Simple", 0.8f);
  // One value where two are needed: the pair is refused as a whole, so the 0.1 is not taken as a
  // minimum. The cell keeps -1 to 1 and names the key in the log.
  shortRange["SharpOpt"]["DiffRange"] = {0.1};
  // The capture has to start before MakeCell, because the cell reads its JSON, and logs, in there.
  lvtest::LogCapture log;
  auto* kept = MakeCell<EffectRetouchTextureSimpleCell>(shortRange);
  ASSERT_NE(kept, nullptr);
  EXPECT_FLOAT_EQ(kept->m_fDiffMin, -1.0f);
  EXPECT_FLOAT_EQ(kept->m_fDiffMax, 1.0f);
  EXPECT_TRUE(log.Contains("DiffRange"));
}

TEST_F(TextureRetouchCellTest, ControlsInOrderAndGuideSmoothScale) {
  // The flag is set before the cell is made, since the list of controls is inspected right after
  // reading.
  m_context->GetGlobalStateService()->m_bParamControl = true;
  auto* cell = MakeCell<EffectRetouchTextureSimpleCell>(CellJson("Simple", 0.8f));
  ASSERT_NE(cell, nullptr);
  const std::vector<std::string> expected = {"Box2x2Interval", "GuideSmooth", "Sharpness",
                                             "FixSharpFactor", "DiffFactor",  "SharpMinDiff",
                                             "SharpMaxDiff"};
  // Later entries are allowed, but a shorter list would make the indexing below run past its end.
  ASSERT_GE(cell->m_vecParamControls.size(), expected.size());
  for (std::size_t i = 0; i < expected.size(); ++i) {
    EXPECT_EQ(cell->m_vecParamControls[i]->GetKeyName(), expected[i]);
  }
  auto* guide = dynamic_cast<EffectEngine::ParamSliderControl*>(cell->m_vecParamControls[1].get());
  ASSERT_NE(guide, nullptr);
  EXPECT_NEAR(guide->GetValue(), 1.9f, 1e-5f);
  // The slider's scale is not the stored one: 5.0 on the slider must arrive in the cell as 0.05.
  guide->SetValue(5.0f);
  guide->SetChanged(true);
  guide->Dispatch();
  EXPECT_NEAR(cell->m_fGuideEpsilon, 0.05f, 1e-6f);
}

TEST_F(TextureRetouchCellTest, DumpAtVerbose) {
  auto* cell = MakeCell<EffectRetouchTextureSimpleCell>(CellJson("Simple", 0.8f));
  ASSERT_NE(cell, nullptr);
  ASSERT_TRUE(cell->Initialize());
  // The log level is global to the process. It is put back straight after Dump, with no assertion
  // between that could leave the test early and keep later tests verbose.
  const int level = LVCore::g_nLogLevel.load();
  LVCore::g_nLogLevel.store(LVCore::kLogVerbose);
  lvtest::LogCapture log;
  cell->Dump();
  LVCore::g_nLogLevel.store(level);
  EXPECT_TRUE(log.Contains("Effect:RetouchTexture(Simple) isInit: 1."));
}

TEST_F(TextureRetouchCellTest, SkinMaskDeclaresItsMasksAndSkipsWithoutSkin) {
  lv_json json = CellJson("SkinMask", 1.0f);
  auto* cell = MakeCell<EffectRetouchTextureSkinMaskCell>(json);
  ASSERT_NE(cell, nullptr);
  // The last index follows the fill setting: 19 without it, 41 with it. The vectors are compared
  // in order, so a reordering fails too.
  EXPECT_EQ(cell->m_vecRequireDataIndex, (std::vector<int32_t>{0, 2, 1, 45, 19}));
  json["EnableFillFacial"] = true;
  cell = MakeCell<EffectRetouchTextureSkinMaskCell>(json);
  ASSERT_NE(cell, nullptr);
  EXPECT_EQ(cell->m_vecRequireDataIndex, (std::vector<int32_t>{0, 2, 1, 45, 41}));
  // No mask was handed to the context. Initialize must succeed all the same, and the lack shows in
  // Render, which leaves the frame as it was.
  ASSERT_TRUE(cell->Initialize());
  lvtest::TestFrame frame(m_context.get(), m_frame, m_back);
  cell->Render(&frame.Pair());
  EXPECT_FALSE(frame.Swapped());
  EXPECT_EQ(lvtest::MaxDifference(frame.ReadFront(), m_frame), 0.0f);
}

// A one-byte mask of the frame size: 255 where `on(x, y)` holds.
template <class On>
std::vector<uint8_t> MaskBytes(On on) {
  std::vector<uint8_t> data(static_cast<std::size_t>(kSize) * kSize);
  for (int y = 0; y < kSize; ++y)
    for (int x = 0; x < kSize; ++x) data[y * kSize + x] = on(x, y) ? 255 : 0;
  return data;
}

TEST_F(TextureRetouchCellTest, SkinMaskRendersInsideItsSkinMaskAndOutsideTheMoleMask) {
  // Mask 0 covers the left half, mask 14 the right half; with a mole mask its lower rows
  // (texture rows from 0) are protected in both modes, without one nothing is.
  const std::vector<uint8_t> left = MaskBytes([](int x, int) { return x < kSize / 2; });
  const std::vector<uint8_t> right = MaskBytes([](int x, int) { return x >= kSize / 2; });
  // The bytes are 255 in rows 24 to 47 and 0 in rows 0 to 23. The rows holding 0 are the ones
  // expected to stay unchanged.
  const std::vector<uint8_t> mole = MaskBytes([](int, int y) { return y >= kSize / 2; });
  struct Case {
    bool fill;
    bool withMole;
  };
  const std::vector<Case> cases = {{false, false}, {true, false}, {false, true}, {true, true}};
  ASSERT_FALSE(cases.empty());
  for (const Case& c : cases) {
    SCOPED_TRACE(std::string(c.fill ? "filled" : "plain") + (c.withMole ? ", mole" : ""));
    // The cell goes before the context it was made with. Each case needs a new context, or the
    // mole mask of one case would still be set in the next.
    m_cell.reset();
    m_context = std::make_unique<ServiceEngine::ServiceContext>();
    ServiceEngine::SegmentMaskService* masks = m_context->GetSegmentMaskService();
    ASSERT_TRUE(masks->SetTextureData(0, left.data(), kSize, kSize));
    ASSERT_TRUE(masks->SetTextureData(14, right.data(), kSize, kSize));
    if (c.withMole) {
      ASSERT_TRUE(masks->SetTextureData(19, mole.data(), kSize, kSize));
    }
    lv_json json = CellJson("SkinMask", 1.0f);
    json["EnableFillFacial"] = c.fill;
    auto* cell = MakeCell<EffectRetouchTextureSkinMaskCell>(json);
    ASSERT_NE(cell, nullptr);
    ASSERT_TRUE(cell->Initialize());
    lvtest::TestFrame frame(m_context.get(), m_frame, m_back);
    cell->Render(&frame.Pair());
    ASSERT_TRUE(frame.Swapped());
    const FloatImage out = frame.ReadFront();
    int changed = 0;
    for (int y = 0; y < kSize; ++y)
      for (int x = 0; x < kSize; ++x) {
        // Columns 23 and 24 belong to neither side, because sampling may blend the masks at their
        // border. Plain skin is judged at x < 23, filled skin at x >= 25, and rows 23 and 24 are
        // left out likewise when a mole mask is set.
        const bool skin = c.fill ? x >= kSize / 2 + 1 : x < kSize / 2 - 1;
        const bool noSkin = c.fill ? x < kSize / 2 - 1 : x >= kSize / 2 + 1;
        const bool protectedRow = c.withMole && y < kSize / 2 - 1;
        for (int ch = 0; ch < 3; ++ch) {
          if (noSkin || protectedRow) {
            ASSERT_EQ(out.At(x, y, ch), m_frame.At(x, y, ch)) << x << "," << y;
          } else if (skin && (!c.withMole || y >= kSize / 2 + 1) &&
                     std::fabs(out.At(x, y, ch) - m_frame.At(x, y, ch)) > 1.5f / 255.0f) {
            ++changed;
          }
        }
      }
    // Counts channel samples, not pixels. Plain, 576 of 23 x 48 x 3 = 3312 candidates must change;
    // with the mole mask, 288 of 23 x 23 x 3 = 1587.
    EXPECT_GT(changed, c.withMole ? kSize * kSize / 8 : kSize * kSize / 4);
  }
}

TEST_F(TextureRetouchCellTest, EnableFillFacialControlRegistersTheOtherMask) {
  // The counts of every item 0..60 (an item may imply others).
  const auto counts = [](const ServiceEngine::RequireDataService& require) {
    std::vector<int32_t> all;
    for (int kind = 0; kind <= 60; ++kind) all.push_back(require.GetRequireCount(kind));
    return all;
  };
  // What a cell read with each setting registers, in a context of its own.
  std::vector<int32_t> expected[2];
  for (int fill = 0; fill < 2; ++fill) {
    m_cell.reset();
    m_context = std::make_unique<ServiceEngine::ServiceContext>();
    lv_json json = CellJson("SkinMask", 1.0f);
    json["EnableFillFacial"] = fill == 1;
    auto* cell = MakeCell<EffectRetouchTextureSkinMaskCell>(json);
    ASSERT_NE(cell, nullptr);
    cell->RegisterRequireData();
    expected[fill] = counts(*m_context->GetRequireDataService());
  }
  // If both settings registered the same counts, the comparisons after the switch would hold
  // without any switch taking place.
  EXPECT_NE(expected[0], expected[1]);
  EXPECT_GT(expected[1][41], 0);
  EXPECT_EQ(expected[0][41], 0);

  m_cell.reset();
  m_context = std::make_unique<ServiceEngine::ServiceContext>();
  m_context->GetGlobalStateService()->m_bParamControl = true;
  auto* cell = MakeCell<EffectRetouchTextureSkinMaskCell>(CellJson("SkinMask", 1.0f));
  ASSERT_NE(cell, nullptr);
  cell->RegisterRequireData();
  // Held as a reference, so each later call of counts reads the service's state at that moment.
  const ServiceEngine::RequireDataService& require = *m_context->GetRequireDataService();
  EXPECT_EQ(counts(require), expected[0]);
  ASSERT_FALSE(cell->m_vecParamControls.empty());
  auto* fill = dynamic_cast<EffectEngine::ParamBoolControl*>(cell->m_vecParamControls[0].get());
  ASSERT_NE(fill, nullptr);
  EXPECT_EQ(fill->GetKeyName(), "EnableFillFacial");
  EXPECT_EQ(cell->m_vecParamControls[1]->GetKeyName(), "Box2x2Interval");
  fill->SetValue(true);
  fill->SetChanged(true);
  fill->Dispatch();
  EXPECT_TRUE(cell->m_bEnableFillFacial);
  EXPECT_EQ(cell->m_vecRequireDataIndex, (std::vector<int32_t>{0, 2, 1, 45, 41}));
  // Equal to a cell that was read with the setting on: the new mask is added and the old one
  // released, with nothing counted twice.
  EXPECT_EQ(counts(require), expected[1]);
  fill->SetValue(false);
  fill->SetChanged(true);
  fill->Dispatch();
  // Switching back must land on the first table again; a request left over from the filled setting
  // would show as an extra count.
  EXPECT_EQ(counts(require), expected[0]);
}

}  // namespace
