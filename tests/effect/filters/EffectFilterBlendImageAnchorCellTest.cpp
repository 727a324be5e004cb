// The anchored image cell: the anchor options read and written, the rectangle it places for
// each scaling rule, the drawn rectangle against the CPU (only its bounds copied without
// framebuffer fetch), positions renewed only after a change, the reference image, the failed
// loads and the ten controls.

#include <gtest/gtest.h>

#include <memory>
#include <string>
#include <vector>

#include "effect/engine/EffectEngineImpl.h"
#include "effect/engine/ParamControl.h"
#include "effect/filters/EffectFilterBlendImageAnchorCell.h"
#include "service/core/MakeIdPairKey.h"
#include "service/filter/AnchorLocationAlgo.h"
#include "service/filter/GLBlendImageLayerFilter.h"
#include "service/gl/GLVertexBufferObject.h"
#include "service/image/Image.h"
#include "tests/effect/filters/FilterCellTestSupport.h"

namespace {

using EffectEngine::EffectFilterBlendImageAnchorCell;
using LVCore::lv_json;
using lvtest::FloatImage;

// The mark's colour as 8-bit red, green, blue and alpha. Alpha is 255, so with "BlendType" 0 and
// "Opacity" 100 the mark replaces the frame, and a drawn pixel is simply kMark[c] / 255: 200 /
// 255, about 0.784, for green.
constexpr uint8_t kMark[4] = {30, 200, 90, 255};

// Builds cells from JSON entries as a material file would give them, so that a test states just
// the keys it is about. The tests then read the cell's members directly, next to the pixels it
// draws.
class EffectFilterBlendImageAnchorCellTest : public lvtest::FilterCellTest {
 protected:
  // The defaults make a cell that can initialise. A key of `keys` replaces the default of the same
  // name outright, with no merging: an "AnchorOpt" given there would drop the whole `anchor`
  // argument.
  static lv_json Entry(lv_json anchor, lv_json keys = lv_json::object()) {
    lv_json entry = {{"EffectName", "FilterBlendImageAnchor"},
                     {"DegreeParam", DegreeBlock()},
                     {"BlendType", 0},
                     {"Opacity", 100},
                     {"AnchorOpt", std::move(anchor)}};
    for (auto it = keys.begin(); it != keys.end(); ++it) entry[it.key()] = it.value();
    return entry;
  }
  std::unique_ptr<EffectFilterBlendImageAnchorCell> Make(const lv_json& entry,
                                                         bool controls = false) {
    return ReadCell<EffectFilterBlendImageAnchorCell>("FilterBlendImageAnchor", entry, controls);
  }
  // A mark of 64 x 32 at the lower right of the frame's lower right quarter: (128, 160) to
  // (192, 192) on 256 x 256.
  static lv_json MarkAnchor() {
    // The anchor point (1, 1) is the mark's own lower right corner and lands at 0.75 * 256 = 192
    // both ways; taking off 64 x 32 gives (128, 160). Size type 4 applies no scaling.
    return {{"RefImageSizeType", 4},    {"RefImageSize", {256, 256}},
            {"MaterialSize", {64, 32}}, {"AnchorPoint", {1.0, 1.0}},
            {"Position", {0.75, 0.75}}, {"PositionNormalizedFlag", true}};
  }
};

// Each case is checked three times over: the corners from the algorithm, the buffer filled from
// them, and the whole-pixel bounds derived from them. Scaled sizes lose their fraction: 100 * 1920
// / 1080 = 177.8 is placed as 177.
TEST_F(EffectFilterBlendImageAnchorCellTest, TheRectangleOfEachScalingRule) {
  struct Case {
    const char* name;
    lv_json anchor;
    int width, height;
    float x0, y0, x1, y1;
  };
  // A pixel position is relative to "RefImageSize", not to the canvas. In "no reference", (50,
  // 100) of (100, 200) is one half each way, so (400, 300) on 800 x 600. The anchor point (1, 0)
  // puts the upper right corner there, and x runs from 400 - 30 = 370 to 400.
  const std::vector<Case> cases = {
      {"width reference, centred",
       {{"RefImageSizeType", 0},
        {"RefImageSize", {720, 960}},
        {"MaterialSize", {200, 100}},
        {"AnchorPoint", {0.5, 0.5}},
        {"Position", {0.5, 0.5}},
        {"PositionNormalizedFlag", true}},
       720,
       960,
       260,
       430,
       460,
       530},
      // Height over the reference width: 1920 / 1080.
      {"height reference",
       {{"RefImageSizeType", 1},
        {"RefImageSize", {1080, 1440}},
        {"MaterialSize", {100, 50}},
        {"Position", {0, 0}}},
       1080,
       1920,
       0,
       0,
       177,
       88},
      {"longer side",
       {{"RefImageSizeType", 2}, {"RefImageSize", {540}}, {"MaterialSize", {10, 20}}},
       1080,
       1920,
       0,
       0,
       35,
       71},
      {"shorter side",
       {{"RefImageSizeType", 3}, {"RefImageSize", {540}}, {"MaterialSize", {10, 20}}},
       1080,
       1920,
       0,
       0,
       20,
       40},
      // No reference: the material size whatever the canvas; a pixel position.
      {"no reference",
       {{"RefImageSizeType", 4},
        {"RefImageSize", {100, 200}},
        {"MaterialSize", {30, 40}},
        {"Position", {50, 100}},
        {"AnchorPoint", {1.0, 0.0}}},
       800,
       600,
       370,
       300,
       400,
       340},
      // A reference width of 0 draws the material unscaled instead of dividing by zero.
      {"zero width",
       {{"RefImageSizeType", 0}, {"MaterialSize", {30, 40}}, {"PositionNormalizedFlag", true}},
       800,
       600,
       0,
       0,
       30,
       40},
  };
  // An empty table would let the loop below pass without checking a thing.
  ASSERT_FALSE(cases.empty());
  for (const Case& c : cases) {
    SCOPED_TRACE(c.name);
    auto cell = Make(Entry(c.anchor));
    // These entries have no "Paths", and the cell still initialises. It is a listed file that does
    // not load that makes Initialize fail, as the test of the options shows.
    ASSERT_TRUE(cell->Initialize());
    ServiceEngine::AnchorQuadRecord quad;
    cell->m_pAnchorAlgo->GenerateAnchorQuad(c.width, c.height, quad);
    // Corner order is upper left, upper right, lower left, lower right, as x, y pairs. The vertex
    // order matters to whoever draws from the buffer, so the comparison goes by index.
    const float expected[8] = {c.x0, c.y0, c.x1, c.y0, c.x0, c.y1, c.x1, c.y1};
    for (int i = 0; i < 8; ++i) EXPECT_FLOAT_EQ(quad.m_fPositions[i], expected[i]) << i;
    cell->UpdateGeometry(c.width, c.height);
    ASSERT_NE(cell->m_pPositionBuffer, nullptr);
    // Four corners of two 4-byte floats: 4 * 2 * 4 = 32 bytes.
    EXPECT_EQ(cell->m_pPositionBuffer->m_nSize, 32);
    // trunc(min - 0.5) and trunc(max + 0.5) - x.
    EXPECT_FLOAT_EQ(cell->m_fMaterialBounds[0], std::trunc(c.x0 - 0.5f));
    EXPECT_FLOAT_EQ(cell->m_fMaterialBounds[1], std::trunc(c.y0 - 0.5f));
    EXPECT_FLOAT_EQ(cell->m_fMaterialBounds[2], std::trunc(c.x1 + 0.5f) - std::trunc(c.x0 - 0.5f));
    EXPECT_FLOAT_EQ(cell->m_fMaterialBounds[3], std::trunc(c.y1 + 0.5f) - std::trunc(c.y0 - 0.5f));
  }
}

TEST_F(EffectFilterBlendImageAnchorCellTest, AnchorOptionsAreReadShortArraysKeptAndWrittenBack) {
  WriteMaterial("mark.png", 16, 8, kMark);
  auto cell = Make(Entry({{"RefImageSize", {720}}}, {{"Paths", {"mark.png"}}, {"Opacity", 55}}));
  // A single number in "RefImageSize" fills both sides; the two-number options below get no such
  // treatment.
  EXPECT_EQ(cell->m_nRefImageSize[0], 720);
  EXPECT_EQ(cell->m_nRefImageSize[1], 720);
  EXPECT_NEAR(cell->m_fOpacity, 0.55f, 1e-6f);
  lv_json first;
  cell->Write(first);
  // Opacity is held as 0 to 1 but written on the file's 0 to 100 scale; a conversion that
  // truncated to 54 would show here.
  EXPECT_EQ(first["Opacity"], 55);
  lvtest::LogCapture log;
  // The same cell is read again on purpose, since the arrays refused next must fall back on these
  // values and not on the defaults. This entry has no "Paths", yet "mark.png" is written further
  // down, so the earlier list survives the read.
  cell->Read(Entry({{"RefImageSize", {720, 1280}},
                    {"AnchorPoint", {0.25, 0.75}},
                    {"Position", {10, 20}},
                    {"MaterialSize", {30, 40}}}),
             m_dir.Path() + "/");
  EXPECT_EQ(cell->m_nRefImageSize[1], 1280);
  // An array of the wrong length, be it too long, too short or empty, is skipped and the earlier
  // value stays. The log names the option.
  cell->Read(Entry({{"RefImageSize", {1, 2, 3}},
                    {"AnchorPoint", {0.5}},
                    {"Position", {1}},
                    {"MaterialSize", lv_json::array()}}),
             m_dir.Path() + "/");
  EXPECT_EQ(cell->m_nRefImageSize[0], 720);
  EXPECT_EQ(cell->m_nRefImageSize[1], 1280);
  EXPECT_FLOAT_EQ(cell->m_fAnchorPoint[0], 0.25f);
  EXPECT_FLOAT_EQ(cell->m_fPosition[1], 20.0f);
  EXPECT_EQ(cell->m_nMaterialSize[1], 40);
  EXPECT_TRUE(log.Contains("AnchorPoint"));
  EXPECT_TRUE(log.Contains("MaterialSize"));
  // A wrong element type is not treated like a wrong length: the JSON library's type_error reaches
  // the caller. A fraction counts as a wrong type for the integer size.
  EXPECT_THROW(cell->Read(Entry({{"Position", {"a", "b"}}}), m_dir.Path() + "/"),
               LVCore::lv_json::type_error);
  EXPECT_THROW(cell->Read(Entry({{"RefImageSize", {1.5}}}), m_dir.Path() + "/"),
               LVCore::lv_json::type_error);

  ASSERT_TRUE(cell->Initialize());
  lvtest::TempDir out;
  lv_json written;
  cell->Write(written, out.Path() + "/");
  EXPECT_EQ(written["EffectName"], "FilterBlendImageAnchor");
  EXPECT_EQ(written["Paths"], lv_json({"mark.png"}));
  EXPECT_EQ(written["IsMaterialFromRef"], false);
  // Still the size from before the two reads that threw, so the failed one for "RefImageSize"
  // changed nothing.
  EXPECT_EQ(written["AnchorOpt"]["RefImageSize"], lv_json({720, 1280}));
  // 0.25 and 0.75 are exact in binary, so they survive the way through float and can be compared
  // for equality.
  EXPECT_EQ(written["AnchorOpt"]["AnchorPoint"], lv_json({0.25, 0.75}));
  EXPECT_EQ(written["AnchorOpt"]["MaterialSize"], lv_json({30, 40}));
  EXPECT_EQ(written["AnchorOpt"]["PositionNormalizedFlag"], false);

  // A material that does not load: never initialised, and no "Paths" written.
  auto missing = Make(Entry(MarkAnchor(), {{"Paths", {"none.png"}}}));
  EXPECT_FALSE(missing->Initialize());
  lv_json none;
  missing->Write(none);
  EXPECT_FALSE(none.contains("Paths"));
  EXPECT_TRUE(none.contains("AnchorOpt"));
}

TEST_F(EffectFilterBlendImageAnchorCellTest, TheRectangleIsDrawnAndOnlyItsBoundsCopied) {
  WriteMaterial("mark.png", 16, 8, kMark);
  const FloatImage frame = Frame();
  const lvtest::PixelRect rect{128, 160, 192, 192};
  std::vector<FloatImage> fronts;
  // The pass that copies comes first: UseFetchContext is called on entry to the second pass and
  // nothing here switches back.
  for (bool fetch : {false, true}) {
    if (fetch) UseFetchContext();
    SCOPED_TRACE(fetch ? "fetch" : "copy");
    WriteMaterial("mark.png", 16, 8, kMark);
    lv_json entry = Entry(MarkAnchor(), {{"Paths", {"mark.png"}}});
    // Forces the copying path whatever the context supports. The check of m_bUseFBOFetch below
    // makes sure that the two passes really take different paths.
    entry["ForceDisableFBOFetch"] = !fetch;
    auto cell = Make(entry);
    ASSERT_TRUE(cell->Initialize());
    EXPECT_EQ(cell->m_pBlendFilter->m_bUseFBOFetch, fetch);
    FloatImage front, back;
    // The back image starts at zero, so whatever is non-zero in it afterwards was copied there by
    // the cell.
    RenderCell(*cell, frame, FloatImage(kSide, kSide, 0.0f), &front, &back);
    int wrong = 0;
    for (int y = 0; y < kSide; ++y) {
      for (int x = 0; x < kSide; ++x) {
        for (int c = 0; c < 3; ++c) {
          const float expected = rect.Contains(x, y) ? kMark[c] / 255.0f : frame.At(x, y, c);
          // Mismatches are counted, so a failure reports one number instead of a line for each
          // channel of each pixel.
          wrong += std::abs(front.At(x, y, c) - expected) > 2.0f / 255;
        }
      }
    }
    EXPECT_EQ(wrong, 0);
    if (!fetch) {
      // The bounds (127, 159, 65, 33) with the pair's copy margin.
      const float* b = cell->m_fMaterialBounds;
      EXPECT_EQ((std::vector<float>{b[0], b[1], b[2], b[3]}),
                (std::vector<float>{127, 159, 65, 33}));
      const ChangedArea copied = Changed(FloatImage(kSide, kSide, 0.0f), back);
      // Without this, a copy that never happened could satisfy the limits on the box below.
      EXPECT_GT(copied.count, 0);
      EXPECT_GE(copied.box.x0, 127 - 3);
      EXPECT_GE(copied.box.y0, 159 - 3);
      EXPECT_LE(copied.box.x1, 127 + 65 + 3);
      EXPECT_LE(copied.box.y1, 159 + 33 + 3);
    }
    // Kept now, because the renders below overwrite `front`.
    fronts.push_back(front);

    // The positions stay until the canvas or a control changes: a member changed behind the
    // cell's back moves nothing, a new canvas size renews them in the same buffer.
    const ServiceEngine::GLVertexBufferObject* buffer = cell->m_pPositionBuffer.get();
    // Position 0.25 would put the mark at x 0 to 64. FeedAnchor hands it to the algorithm but
    // leaves m_bGeometryValid set, so the next render reuses the old corners and (150, 170) still
    // shows the mark.
    cell->m_fPosition[0] = 0.25f;
    cell->FeedAnchor();
    RenderCell(*cell, frame, frame, &front);
    EXPECT_GT(std::abs(front.At(150, 170, 0) - frame.At(150, 170, 0)), 0.05f);
    EXPECT_EQ(cell->m_pPositionBuffer.get(), buffer);
    // Clearing the flag is what makes the next render compute the corners again. Now (150, 170) is
    // plain frame and (40, 170) lies in the mark, while the buffer object is refilled and not
    // replaced.
    cell->m_bGeometryValid = false;
    RenderCell(*cell, frame, frame, &front);
    EXPECT_NEAR(front.At(150, 170, 0), frame.At(150, 170, 0), 0.5f / 255);
    EXPECT_NEAR(front.At(40, 170, 1), kMark[1] / 255.0f, 2.0f / 255);
    EXPECT_EQ(cell->m_pPositionBuffer.get(), buffer);
  }
  ASSERT_EQ(fronts.size(), 2u);
  // Both paths must give the same picture, within a tighter limit than either has against the CPU.
  EXPECT_EQ(CountBeyond(fronts[0], fronts[1], 1.0f / 255), 0);
}

TEST_F(EffectFilterBlendImageAnchorCellTest, TheReferenceImageComesAfterInitializeAndIsChecked) {
  lvtest::LogCapture log(LVCore::kLogError);
  auto cell = Make(Entry(MarkAnchor(), {{"IsMaterialFromRef", true}}));
  // With "IsMaterialFromRef" the image may come later, so its absence is no reason to fail here.
  ASSERT_TRUE(cell->Initialize());
  const FloatImage frame = Frame();
  FloatImage out;
  // Two renders, since the error is logged on each one and not just the first; the frame passes
  // through unchanged both times.
  for (int i = 0; i < 2; ++i) {
    RenderCell(*cell, frame, frame, &out);
    EXPECT_EQ(CountBeyond(out, frame, 0.5f / 255), 0);
  }
  EXPECT_EQ(log.Texts(), std::vector<std::string>(
                             2,
                             "EffectFilterBlendImageAnchorCell::Render::Material texture is "
                             "nullptr"));
  log.Clear();
  // 4 x 2 pixels of 4 bytes, all of one colour, so that stretching them to 64 x 32 cannot alter
  // the values compared.
  std::vector<uint8_t> pixels(4 * 4 * 2);
  for (std::size_t i = 0; i < pixels.size(); ++i) pixels[i] = kMark[i % 4];
  cell->SetReferenceImage(pixels.data(), 4, 2);
  ASSERT_NE(cell->m_pReferenceTexture, nullptr);
  const ServiceEngine::GLTexture* kept = cell->m_pReferenceTexture.get();
  // A null pointer and a zero width are each refused with one error, and the texture already set
  // stays in use.
  cell->SetReferenceImage(nullptr, 4, 2);
  cell->SetReferenceImage(pixels.data(), 0, 2);
  EXPECT_EQ(cell->m_pReferenceTexture.get(), kept);
  EXPECT_EQ(log.Texts().size(), 2u);
  RenderCell(*cell, frame, frame, &out);
  // (160, 176) is the centre of the mark; (100, 176) is in the same rows but left of its edge at
  // 128.
  EXPECT_NEAR(out.At(160, 176, 1), kMark[1] / 255.0f, 2.0f / 255);
  EXPECT_NEAR(out.At(100, 176, 1), frame.At(100, 176, 1), 0.5f / 255);
  // The reference image is not a material file: nothing of it is written.
  lv_json written;
  cell->Write(written);
  EXPECT_FALSE(written.contains("Paths"));
  EXPECT_EQ(written["IsMaterialFromRef"], true);

  // Without "DegreeParam" the cell never initialises nor draws.
  WriteMaterial("mark.png", 16, 8, kMark);
  // The material file exists and is listed, which leaves the erased key as the one cause of the
  // failure.
  lv_json entry = Entry(MarkAnchor(), {{"Paths", {"mark.png"}}});
  entry.erase("DegreeParam");
  auto silent = Make(entry);
  EXPECT_FALSE(silent->Initialize());
  RenderCell(*silent, frame, frame, &out);
  EXPECT_EQ(CountBeyond(out, frame, 0.5f / 255), 0);
}

TEST_F(EffectFilterBlendImageAnchorCellTest, TenControlsInOrderAndAPlacementChangeMovesTheMark) {
  WriteMaterial("mark.png", 16, 8, kMark);
  lv_json anchor = MarkAnchor();
  // This size matches an item of the size list, which gives the combo box a definite current
  // value, 5.
  anchor["RefImageSize"] = {720, 1280};
  auto cell = Make(Entry(anchor, {{"Paths", {"mark.png"}}}), true);
  ASSERT_TRUE(cell->Initialize());
  const std::vector<std::pair<std::string, std::string>> expected = {
      {"素材列表", "PathList"},
      {"叠加类型", "BlendType"},
      {"透明度", "Opacity"},
      {"参考尺寸类型", "RefImageSizeType"},
      {"参考尺寸大小", "RefImageSize"},
      {"位置X", "PositionX"},
      {"位置Y", "PositionY"},
      {"位置数据归一化", "PositionNormFlag"},
      {"锚点X", "AnchorX"},
      {"锚点Y", "AnchorY"}};
  const auto& controls = cell->m_vecParamControls;
  // One more control follows the ten; its label and key are not compared.
  ASSERT_EQ(controls.size(), expected.size() + 1);
  for (std::size_t i = 0; i < expected.size(); ++i) {
    EXPECT_EQ(controls[i]->GetLabel(), expected[i].first) << i;
    EXPECT_EQ(controls[i]->GetKeyName(), expected[i].second) << i;
  }
  auto* blend = static_cast<EffectEngine::ParamComboBoxControl*>(Control(*cell, "叠加类型"));
  ASSERT_NE(blend, nullptr);
  EXPECT_EQ(blend->GetItems().size(), 14u);
  auto* sizes = static_cast<EffectEngine::ParamComboBoxControl*>(Control(*cell, "参考尺寸大小"));
  ASSERT_NE(sizes, nullptr);
  ASSERT_EQ(sizes->GetItems().size(), 6u);
  EXPECT_EQ(sizes->GetItems()[2].strLabel, "02-720 * 960");
  EXPECT_EQ(sizes->GetItems()[5].strLabel, "05-720 * 1280");
  EXPECT_EQ(sizes->GetCurrentValue(), 5);
  // SelectValue picks the item and Dispatch carries it to the cell, where it sets both sides and
  // invalidates the geometry.
  sizes->SelectValue(4);
  sizes->Dispatch();
  EXPECT_EQ(cell->m_nRefImageSize[0], 1080);
  EXPECT_EQ(cell->m_nRefImageSize[1], 1440);
  EXPECT_FALSE(cell->m_bGeometryValid);

  const FloatImage frame = Frame();
  FloatImage out;
  // The mark stays put, as size type 4 does not scale and the position is normalised. This render
  // also makes the geometry valid again, so the cleared flag checked below is the slider's doing.
  RenderCell(*cell, frame, frame, &out);
  EXPECT_NEAR(out.At(160, 176, 1), kMark[1] / 255.0f, 2.0f / 255);
  auto* x = static_cast<EffectEngine::ParamSliderControl*>(Control(*cell, "位置X"));
  ASSERT_NE(x, nullptr);
  EXPECT_FLOAT_EQ(x->GetValue(), 0.75f);
  // The right edge moves to 0.5 * 256 = 128 and the mark covers x 64 to 128: (160, 176) is
  // uncovered and (100, 176) covered.
  x->SetValue(0.5f);
  Dispatch(x);
  EXPECT_FALSE(cell->m_bGeometryValid);
  RenderCell(*cell, frame, frame, &out);
  EXPECT_NEAR(out.At(160, 176, 1), frame.At(160, 176, 1), 0.5f / 255);
  EXPECT_NEAR(out.At(100, 176, 1), kMark[1] / 255.0f, 2.0f / 255);
}

// The engine's own anchored material, switched on for tests: the built-in mark handed over
// after Initialize, drawn in the lower right corner only.
TEST_F(EffectFilterBlendImageAnchorCellTest, TheEngineMarkDrawsInTheLowerRightCornerOnly) {
  const std::string name = ServiceEngine::MakeBuiltInResourceName(1166466556, 252005701);
  ServiceEngine::Image mark(std::string(LV_RESOURCES_DIR) + "/render/BuildIn/Material/" + name,
                            false);
  ASSERT_TRUE(mark.IsValid());
  EXPECT_EQ(mark.m_nWidth, 256);
  EXPECT_EQ(mark.m_nHeight, 64);
  ASSERT_TRUE(mark.Save((m_dir.Path() + "/" + name).c_str()));
  EffectEngine::EffectEngineImpl engine;
  engine.SetRefServiceContext(m_context.get());
  // Must come before Initialize, during which the engine creates the cell and hands it the mark;
  // the test itself never calls SetReferenceImage.
  engine.SetEnableAnchorMaterialForTesting(true);
  ASSERT_TRUE(engine.Initialize());
  const auto& cell = engine.GetAnchorMaterialCell();
  ASSERT_NE(cell, nullptr);
  ASSERT_NE(cell->m_pReferenceTexture, nullptr);
  EXPECT_EQ(cell->m_pReferenceTexture->m_nWidth, 256);
  const FloatImage frame = Frame();
  FloatImage out;
  RenderCell(*cell, frame, frame, &out);
  const ChangedArea changed = Changed(frame, out);
  // 256 x 64 at a 1080-wide frame scaled to 256: 60 x 15, its lower right corner at 95 %.
  EXPECT_GT(changed.count, 300);
  // 0.95 * 256 = 243.2, placed at 243, with one pixel of slack on every side.
  EXPECT_GE(changed.box.x0, 243 - 60 - 1);
  EXPECT_GE(changed.box.y0, 243 - 15 - 1);
  EXPECT_LE(changed.box.x1, 244);
  EXPECT_LE(changed.box.y1, 244);
  engine.Release();
}

}  // namespace
