// The teeth-whitening cells drawn through the effect manager from an effect file, on the
// synthetic face with yellowish teeth: the teeth lose saturation and gain brightness, nothing
// outside the mouth rectangle changes, degree 0 changes nothing, framebuffer fetch and the
// region copy agree, and a mouth at the frame edge or without area draws nothing outside.

#include <gtest/gtest.h>

#include <cmath>
#include <memory>
#include <string>
#include <vector>

#include "effect/brighten/EffectWhitenTeethHslCell.h"
#include "effect/brighten/EffectWhitenTeethLutCell.h"
#include "effect/brighten/GLWhitenTeethProcessWithHslFilter.h"
#include "effect/brighten/GLWhitenTeethProcessWithLutFilter.h"
#include "tests/effect/brighten/SyntheticFaceFixture.h"
#include "tests/effect/brighten/WhitenTeethCellTestSupport.h"
#include "tests/effect/retouch/CellTestSupport.h"
#include "service/face/FaceParsingDataInfo.h"
#include "service/filter/GLNormalWarpFilter.h"
#include "service/face/LipMaskTextureInfo.h"
#include "support/LogCapture.h"

namespace {

using EffectEngine::EffectWhitenTeethBaseCell;
using lvtest::FloatImage;

constexpr float kLevel = 1.0f / 255.0f;
constexpr uint8_t kTeethMask[4] = {255, 255, 255, 255};
// The dense points that bound the mouth.
constexpr int kMouthPoints[] = {190, 108, 109, 110, 111, 112, 113, 114,
                                210, 218, 219, 220, 221, 222, 223, 224};

class WhitenTeethRenderTest : public lvtest::SyntheticFaceTest,
                              public ::testing::WithParamInterface<const char*> {
 protected:
  void SetUp() override {
    lvtest::SyntheticFaceTest::SetUp();
    WriteMaterial("teeth.png", 16, 16, kTeethMask);
    ASSERT_TRUE(lvtest::SaveWhiteningLut(m_dir.Path() + "/whiten.png"));
  }
  // A context whose GPU reports itself an Adreno, so that framebuffer fetch is in use.
  void UseFetchContext() {
    m_manager.reset();
    m_context.reset();
    lvtest::ScopedGpuIdentity gpu("Qualcomm", "Adreno (TM) 740");
    m_context = std::make_unique<ServiceEngine::ServiceContext>();
    m_context->GetFace2DService()->Initialize();
    m_context->GetPathService()->SetPath(m_dir.Path() + "/", ServiceEngine::kPathTypeBuiltIn);
  }
  // The effect file of one cell of the test's type.
  bool Load(double degree, bool forceDisableFetch = true,
            const LVCore::lv_json& extra = LVCore::lv_json::object()) {
    LVCore::lv_json entry = lvtest::TeethEntry(GetParam(), degree, "teeth.png", "whiten.png");
    entry["ForceDisableFBOFetch"] = forceDisableFetch;
    entry.update(extra);
    const LVCore::lv_json file = {{"Effects", LVCore::lv_json::array({entry})}};
    return LoadEffects(file.dump());
  }
  EffectWhitenTeethBaseCell* Cell() const {
    if (m_manager == nullptr || m_manager->GetEffects().empty()) return nullptr;
    return dynamic_cast<EffectWhitenTeethBaseCell*>(m_manager->GetEffects()[0].get());
  }
  // Whether the cell's whitening filter draws with framebuffer fetch.
  bool UsesFetch() const {
    EffectWhitenTeethBaseCell* cell = Cell();
    if (auto* hsl = dynamic_cast<EffectEngine::EffectWhitenTeethHslCell*>(cell)) {
      return hsl->m_pHslFilter != nullptr && hsl->m_pHslFilter->m_bUseFBOFetch;
    }
    if (auto* lut = dynamic_cast<EffectEngine::EffectWhitenTeethLutCell*>(cell)) {
      return lut->m_pLutFilter != nullptr && lut->m_pLutFilter->m_bUseFBOFetch;
    }
    return false;
  }
  // The cell's mouth rectangle of the face as integer pixels (the drawn quad's pixels).
  lvtest::PixelRect MouthPixels(ServiceEngine::Face2DInfo* face) const {
    EffectEngine::EffectWhitenTeethHslCell probe;
    probe.SetServiceContext(m_context.get());
    const EffectWhitenTeethBaseCell::MouthRect r = probe.GetMouthRoiRect(face);
    lvtest::PixelRect rect;
    rect.x0 = static_cast<int>(r.x);
    rect.y0 = static_cast<int>(r.y);
    rect.x1 = static_cast<int>(r.x + r.width);
    rect.y1 = static_cast<int>(r.y + r.height);
    return rect;
  }
  // The largest change of any channel over the pixels `outside` accepts, in levels.
  template <class Outside>
  static float LargestChange(const FloatImage& a, const FloatImage& b, Outside outside) {
    float largest = 0.0f;
    for (int y = 0; y < a.height; ++y)
      for (int x = 0; x < a.width; ++x) {
        if (!outside(x, y)) continue;
        for (int c = 0; c < 4; ++c) {
          largest = std::max(largest, std::fabs(a.At(x, y, c) - b.At(x, y, c)) * 255.0f);
        }
      }
    return largest;
  }
};

TEST_P(WhitenTeethRenderTest, TeethLoseSaturationAndGainBrightnessInsideTheMouthOnly) {
  ASSERT_TRUE(Load(1.0));
  ServiceEngine::Face2DInfo* face = UpdateFace();
  ASSERT_NE(face, nullptr);
  ASSERT_TRUE(face->IsMouthOpen(0.29f)) << "the synthetic mouth must be open to show teeth";
  const FloatImage input = PaintFrame();
  const FloatImage output = RenderThroughManager(input);
  const lvtest::PixelRect mouth = MouthPixels(face);
  ASSERT_GT(mouth.x1, mouth.x0);
  ASSERT_GT(mouth.y1, mouth.y0);

  int teeth = 0;
  int whitened = 0;
  double saturationBefore = 0.0, saturationAfter = 0.0, valueBefore = 0.0, valueAfter = 0.0;
  for (int y = 0; y < input.height; ++y) {
    for (int x = 0; x < input.width; ++x) {
      if (!InMouth(x, y)) continue;
      ++teeth;
      const float s0 = lvtest::Saturation(input.At(x, y, 0), input.At(x, y, 1), input.At(x, y, 2));
      const float s1 =
          lvtest::Saturation(output.At(x, y, 0), output.At(x, y, 1), output.At(x, y, 2));
      const float v0 = lvtest::Value(input.At(x, y, 0), input.At(x, y, 1), input.At(x, y, 2));
      const float v1 = lvtest::Value(output.At(x, y, 0), output.At(x, y, 1), output.At(x, y, 2));
      // No tooth turns more yellow or darker.
      EXPECT_LE(s1, s0 + 2.0f * kLevel) << x << "," << y;
      EXPECT_GE(v1, v0 - kLevel) << x << "," << y;
      if (s1 < s0 - 0.05f && v1 > v0 + 2.0f * kLevel) ++whitened;
      saturationBefore += s0, saturationAfter += s1, valueBefore += v0, valueAfter += v1;
    }
  }
  ASSERT_GT(teeth, 50);
  // Inside the teeth the mask is whole, so most teeth pixels are the recoloured teeth colour
  // itself, as the processor works it out.
  float reference[3];
  if (std::string(GetParam()) == "Hsl") {
    const float zero[8] = {}, saturation[8] = {0, 0, -1}, lightness[8] = {0, 0, 0.5f};
    lvtest::HslWhitenColour(lvtest::kTeethColour, zero, saturation, lightness, reference);
  } else {
    lvtest::WhitenColour(lvtest::kTeethColour, reference);
  }
  int matching = 0;
  for (int y = 0; y < input.height; ++y)
    for (int x = 0; x < input.width; ++x) {
      if (!InMouth(x, y)) continue;
      bool close = true;
      for (int c = 0; c < 3; ++c) close &= std::fabs(output.At(x, y, c) - reference[c]) <= 2 * kLevel;
      matching += close ? 1 : 0;
    }
  EXPECT_GT(matching, teeth * 3 / 4) << matching << " of " << teeth << " within 2 levels of ("
                                     << reference[0] * 255 << ", " << reference[1] * 255 << ", "
                                     << reference[2] * 255 << ")";
  EXPECT_GT(whitened, teeth * 3 / 4) << whitened << " of " << teeth;
  EXPECT_LT(saturationAfter / teeth, saturationBefore / teeth - 0.1);
  EXPECT_GT(valueAfter / teeth, valueBefore / teeth + 4.0 * kLevel);
  EXPECT_LE(LargestChange(input, output, [&](int x, int y) { return !mouth.Contains(x, y); }),
            2.0f);
  // Every band went to the filter, yellow's saturation and lightness (band 2) times 100.
  if (auto* hsl = dynamic_cast<EffectEngine::EffectWhitenTeethHslCell*>(Cell())) {
    ASSERT_NE(hsl->m_pHslFilter, nullptr);
    for (int i = 0; i < 24; ++i) {
      const float expected = i == 7 ? -100.0f : (i == 8 ? 50.0f : 0.0f);
      EXPECT_FLOAT_EQ(hsl->m_pHslFilter->m_fHsbParam[i], expected) << i;
    }
  }
}

TEST_P(WhitenTeethRenderTest, DegreeZeroLeavesTheFrame) {
  Load(0.0);
  ASSERT_NE(Cell(), nullptr);
  ASSERT_NE(UpdateFace(), nullptr);
  const FloatImage input = PaintFrame();
  const FloatImage output = RenderThroughManager(input);
  EXPECT_LE(LargestChange(input, output, [](int, int) { return true; }), 2.0f);
}

TEST_P(WhitenTeethRenderTest, FramebufferFetchAndRegionCopyAgree) {
  ASSERT_TRUE(Load(1.0));
  ASSERT_NE(UpdateFace(), nullptr);
  EXPECT_FALSE(UsesFetch());
  const FloatImage input = PaintFrame();
  const FloatImage copied = RenderThroughManager(input);

  UseFetchContext();
  ASSERT_TRUE(Load(1.0, false));
  ASSERT_NE(UpdateFace(), nullptr);
  ASSERT_NE(Cell(), nullptr);
  EXPECT_TRUE(UsesFetch()) << "the Adreno context must draw with framebuffer fetch";
  const FloatImage fetched = RenderThroughManager(input);
  EXPECT_LE(LargestChange(copied, fetched, [](int, int) { return true; }), 1.0f);
  // The copy drew something, so the agreement is not that of two untouched frames.
  EXPECT_GT(LargestChange(input, copied, [](int, int) { return true; }), 8.0f);
}

TEST_P(WhitenTeethRenderTest, MouthAtTheFrameEdgeDrawsOnlyInsideTheFrame) {
  // The face low enough that the mouth rectangle reaches past the bottom edge.
  lvtest::FacePlacement low;
  low.centreY = 200.0f;
  Place(low);
  ASSERT_TRUE(Load(1.0));
  ServiceEngine::Face2DInfo* face = UpdateFace();
  ASSERT_NE(face, nullptr);
  const lvtest::PixelRect mouth = MouthPixels(face);
  ASSERT_GT(mouth.y1, lvtest::kSyntheticFrameSide);
  ASSERT_LT(mouth.y0, lvtest::kSyntheticFrameSide);
  const FloatImage input = PaintFrame();
  const FloatImage output = RenderThroughManager(input);
  for (float v : output.pixels) ASSERT_TRUE(std::isfinite(v));
  EXPECT_LE(LargestChange(input, output, [&](int x, int y) { return !mouth.Contains(x, y); }),
            2.0f);
  // The part of the mouth inside the frame is still whitened.
  EXPECT_GT(LargestChange(input, output, [&](int x, int y) { return InMouth(x, y); }), 4.0f);
}

TEST_P(WhitenTeethRenderTest, MouthWithoutAreaIsNotDrawn) {
  ASSERT_TRUE(Load(1.0));
  ServiceEngine::Face2DInfo* face = UpdateFace();
  ASSERT_NE(face, nullptr);
  const FloatImage input = PaintFrame();
  // Mouth points on x = 0.2: both truncations give 0, a rectangle of width 0 at the edge.
  for (int index : kMouthPoints) face->m_aDensePoints[index].x = 0.2f;
  const EffectWhitenTeethBaseCell::MouthRect flat = Cell()->GetMouthRoiRect(face);
  EXPECT_EQ(flat.width, 0.0f);
  EXPECT_GT(flat.height, 0.0f);
  FloatImage output = RenderThroughManager(input);
  EXPECT_LE(LargestChange(input, output, [](int, int) { return true; }), 2.0f);
  // The warp was never handed the reciprocal of a zero width.
  ASSERT_NE(Cell()->m_pWarpFilter, nullptr);
  EXPECT_TRUE(std::isfinite(Cell()->m_pWarpFilter->m_fPositionNormVec[0]));
  EXPECT_TRUE(std::isfinite(Cell()->m_pWarpFilter->m_fPositionNormVec[1]));

  // A point that is not a number gives no rectangle at all.
  face->m_aDensePoints[kMouthPoints[3]].y = std::nanf("");
  const EffectWhitenTeethBaseCell::MouthRect none = Cell()->GetMouthRoiRect(face);
  EXPECT_EQ(none.width, 0.0f);
  EXPECT_EQ(none.height, 0.0f);
  output = RenderThroughManager(input);
  EXPECT_LE(LargestChange(input, output, [](int, int) { return true; }), 2.0f);
}

TEST_P(WhitenTeethRenderTest, MissingMasksAreReplacedAndLogged) {
  const std::string cell = std::string("EffectWhitenTeeth") + GetParam() + "Cell::";
  const bool hsl = std::string(GetParam()) == "Hsl";
  struct Case {
    int mask;
    int parsing;
    std::string message;
    bool whitened;  // the replacement lets the effect through
  };
  // The frame's masks are replaced by white (weight times 1 - 1 for the mouth mask, times 1
  // for face parsing); a face's own by all-zero (times 1 - 0, and times 0).
  const std::vector<Case> cases = {
      {1, 0, cell + "DL MouthMask Data is invalid, replace with a white mask", false},
      {2, 0, cell + "AllInOne FaceParsing Feature Data is invalid, replace with a white mask", true},
      {1, 1,
       hsl ? cell + "Render::LipMaskTextureInfo is invalid!"
           : cell + "DL MouthMask Data is invalid, replace with a white mask",
       true},
      {2, 1,
       hsl ? cell + "Render::LipMaskTextureInfo is invalid!"
           : cell + "AllInOne FaceParsing Feature Data is invalid, replace with a white mask",
       false},
  };
  ASSERT_FALSE(cases.empty());
  const FloatImage input = PaintFrame();
  for (const Case& c : cases) {
    SCOPED_TRACE(testing::Message() << c.mask << "/" << c.parsing);
    ASSERT_TRUE(Load(1.0, true, {{"MaskType", c.mask}, {"FaceParsingMaskType", c.parsing}}));
    ASSERT_NE(UpdateFace(), nullptr);
    // No mask data reaches the frame: its face items carry none.
    ServiceEngine::Face2DService* faces = m_context->GetFace2DService();
    if (faces->m_pLipMaskTexInfo) faces->m_pLipMaskTexInfo->Reset();
    if (faces->m_pLipMaskRoiTexInfo) faces->m_pLipMaskRoiTexInfo.reset();
    if (faces->m_pFaceParsingDataInfo) faces->m_pFaceParsingDataInfo.reset();
    lvtest::LogCapture log(LVCore::kLogVerbose);
    const FloatImage output = RenderThroughManager(input);
    EXPECT_TRUE(log.Contains(c.message)) << c.message;
    const float change = LargestChange(input, output, [&](int x, int y) { return InMouth(x, y); });
    if (c.whitened) {
      EXPECT_GT(change, 8.0f);
    } else {
      EXPECT_LE(change, 2.0f);
    }
    EXPECT_TRUE(lvtest::AllCanvasBuffersReturned(*m_context));
    m_manager.reset();
  }
}

TEST_P(WhitenTeethRenderTest, RoiBufferGoesBackEveryFrame) {
  ASSERT_TRUE(Load(1.0));
  ASSERT_NE(UpdateFace(), nullptr);
  const FloatImage input = PaintFrame();
  for (int frame = 0; frame < 2; ++frame) RenderThroughManager(input);
  EXPECT_TRUE(lvtest::AllCanvasBuffersReturned(*m_context));

  // A side the pool cannot make: nothing drawn, nothing held.
  ASSERT_TRUE(Load(1.0, true, {{"RoiSize", 0}}));
  ASSERT_NE(UpdateFace(), nullptr);
  const FloatImage output = RenderThroughManager(input);
  EXPECT_LE(LargestChange(input, output, [](int, int) { return true; }), 2.0f);
  EXPECT_EQ(Cell()->m_pRoiFrameBuffer, nullptr);
  EXPECT_TRUE(lvtest::AllCanvasBuffersReturned(*m_context));
}

INSTANTIATE_TEST_SUITE_P(Types, WhitenTeethRenderTest, ::testing::Values("Hsl", "Lut"),
                         [](const ::testing::TestParamInfo<const char*>& info) {
                           return std::string(info.param);
                         });

}  // namespace
