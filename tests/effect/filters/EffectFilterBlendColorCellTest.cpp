// The colour-layer cells: their keys read and written, the layer drawn over the whole frame
// (with and without framebuffer fetch) and through a segmentation mask against a CPU
// reference, the frames a missing mask leaves alone with their messages, the initialise rules
// and the tuning controls.

#include <gtest/gtest.h>

#include <memory>
#include <string>
#include <vector>

#include "effect/engine/DegreeParam.h"
#include "effect/engine/EffectEngineImpl.h"
#include "effect/filters/EffectFilterBlendColorDLMaskCell.h"
#include "effect/filters/EffectFilterBlendColorMaterialMaskCell.h"
#include "effect/filters/EffectFilterBlendColorNormalCell.h"
#include "effect/filters/FilterCellMasks.h"
#include "effect/retouch/WholeFaceMaterialInfo.h"
#include "service/core/GlobalStateService.h"
#include "service/filter/GLBlendColorLayerFilter.h"
#include "tests/effect/filters/FilterCellTestSupport.h"
#include "tests/service/filter/BlendTestSupport.h"

namespace {

using EffectEngine::EffectBaseCell;
using EffectEngine::EffectFilterBlendColorDLMaskCell;
using EffectEngine::EffectFilterBlendColorMaterialMaskCell;
using EffectEngine::EffectFilterBlendColorNormalCell;
using LVCore::lv_json;
using lvtest::FloatImage;

// Two steps of an 8-bit channel, the room given for rounding between the drawn frame and the
// reference computed in doubles. Pixels that must stay untouched are held to the tighter half
// step, 0.5f / 255.
constexpr float kTolerance = 2.0f / 255;

class EffectFilterBlendColorCellTest : public lvtest::FilterCellTest {
 protected:
  // Builds the JSON entry a cell reads. It always includes a degree block, so a test that wants a
  // cell without one has to erase the key afterwards.
  static lv_json Entry(const char* name, lv_json keys) {
    lv_json entry = {{"EffectName", name}, {"DegreeParam", DegreeBlock()}};
    // The given keys are assigned after the two fixed ones, so a key of the same name replaces the
    // fixed value.
    for (auto it = keys.begin(); it != keys.end(); ++it) entry[it.key()] = it.value();
    return entry;
  }

  // The frame under a layer of `colour` at coverage opacity x degree x mask, the mask (0..255
  // per frame pixel) giving 1 when absent.
  static FloatImage Reference(const FloatImage& frame, int mode, const lvtest::Rgb& colour,
                              double strength, const std::vector<uint8_t>* mask) {
    FloatImage expected(frame.width, frame.height);
    for (int y = 0; y < frame.height; ++y) {
      for (int x = 0; x < frame.width; ++x) {
        // Opacity and degree arrive already multiplied in `strength`. The tests pass the opacity
        // alone, such as 0.5 for "Opacity" 50, which matches a degree of 1.
        double c = strength;
        // The mask is read row by row and must hold width x height bytes. At strength 1, a mask
        // value of 128 gives a coverage of about 0.502.
        if (mask != nullptr) c *= (*mask)[static_cast<std::size_t>(y) * frame.width + x] / 255.0;
        const auto out = lvtest::MixReference(mode, lvtest::PixelOf(frame, x, y), colour, c,
                                              false, mask != nullptr);
        // All four channels are taken from the reference, so alpha is compared along with the
        // colours.
        for (int k = 0; k < 4; ++k) expected.At(x, y, k) = static_cast<float>(out[k]);
      }
    }
    return expected;
  }
};

TEST_F(EffectFilterBlendColorCellTest, KeysAreReadScaledAndWrittenBackAsIntegers) {
  WriteMaterial("mask.png", 32, 32, lvtest::kWhiteMaterial);
  // One key set serves all three cells. Each writes back the keys it knows, which is why the plain
  // cell's output must not contain "MaskType".
  const lv_json keys = {{"BlendType", 9}, {"MixColor", {255, 128, 0}}, {"Opacity", 40},
                        {"MaskType", 1}, {"MaskPath", "mask.png"}};
  {
    auto cell = ReadCell<EffectFilterBlendColorNormalCell>("FilterBlendColorNormal",
                                                           Entry("FilterBlendColorNormal", keys));
    EXPECT_EQ(cell->m_nBlendType, 9);
    EXPECT_FLOAT_EQ(cell->m_fMixColor[0], 1.0f);
    // Colour levels are divided by 255 and the opacity by 100: 128 becomes 0.50196 and 40 becomes
    // 0.4.
    EXPECT_NEAR(cell->m_fMixColor[1], 0.50196f, 1e-5f);
    EXPECT_FLOAT_EQ(cell->m_fMixColor[2], 0.0f);
    EXPECT_NEAR(cell->m_fOpacity, 0.4f, 1e-6f);
    lv_json out;
    cell->Write(out);
    EXPECT_EQ(out["EffectName"], "FilterBlendColorNormal");
    EXPECT_EQ(out["BlendType"], 9);
    // Writing has to undo the scaling to exact integers. A product landing a hair under 128 and
    // cut off instead of rounded would come out as 127.
    EXPECT_EQ(out["MixColor"], lv_json({255, 128, 0}));
    EXPECT_EQ(out["Opacity"], 40);
    EXPECT_FALSE(out.contains("MaskType"));
    EXPECT_TRUE(out.contains("DegreeParam"));
  }
  {
    auto cell = ReadCell<EffectFilterBlendColorDLMaskCell>("FilterBlendColorDLMask",
                                                           Entry("FilterBlendColorDLMask", keys));
    EXPECT_EQ(cell->m_nMaskType, 1);
    lv_json out;
    cell->Write(out);
    EXPECT_EQ(out["MixColor"], lv_json({255, 128, 0}));
    EXPECT_EQ(out["Opacity"], 40);
    EXPECT_EQ(out["MaskType"], 1);
  }
  {
    auto cell = ReadCell<EffectFilterBlendColorMaterialMaskCell>(
        "FilterBlendColorMTMask", Entry("FilterBlendColorMTMask", keys));
    ASSERT_NE(cell->m_pMaterialInfo, nullptr);
    // In memory the path is joined with the directory the entry was read from, while Write gives
    // back the relative name. That keeps a written entry independent of where the material lies.
    EXPECT_EQ(cell->m_pMaterialInfo->m_strMaterialPath, m_dir.Path() + "/mask.png");
    lv_json out;
    cell->Write(out);
    EXPECT_EQ(out["MixColor"], lv_json({255, 128, 0}));
    EXPECT_EQ(out["MaskPath"], "mask.png");
    // Neither "ModelVersion" nor "ContainNeck" was among the keys read, so these are the cell's
    // defaults, written out explicitly.
    EXPECT_EQ(out["ModelVersion"], 1);
    EXPECT_EQ(out["ContainNeck"], false);
  }
  // A disabled cell writes nothing.
  auto off = ReadCell<EffectFilterBlendColorNormalCell>("FilterBlendColorNormal",
                                                        Entry("FilterBlendColorNormal", keys));
  off->m_bEnable = false;
  lv_json none;
  off->Write(none);
  // A default-constructed JSON value is null and counts as empty, so this holds when Write adds no
  // key at all, not even "EffectName".
  EXPECT_TRUE(none.empty());
}

TEST_F(EffectFilterBlendColorCellTest, ShortColourKeepsTheColourWithALineAndAWrongTypeThrows) {
  lvtest::LogCapture log;
  auto cell = std::make_unique<EffectFilterBlendColorNormalCell>();
  cell->SetServiceContext(m_context.get());
  // The same cell is read twice on purpose: the first read puts in a full colour for the short one
  // to be measured against.
  cell->Read(Entry("FilterBlendColorNormal", {{"MixColor", {10, 20, 30}}}), m_dir.Path() + "/");
  cell->Read(Entry("FilterBlendColorNormal", {{"MixColor", {255, 255}}}), m_dir.Path() + "/");
  // The two-value colour of the second read leaves blue at the 30 / 255 from the first read, and
  // the log line names the key.
  EXPECT_NEAR(cell->m_fMixColor[2], 30.0f / 255, 1e-6f);
  EXPECT_TRUE(log.Contains("MixColor"));
  // A list that is too short is tolerated, but a wrong type is not: the JSON library's type_error
  // passes out of Read, so callers have to expect it.
  EXPECT_THROW(cell->Read(Entry("FilterBlendColorNormal", {{"MixColor", {"a", "b", "c"}}}),
                          m_dir.Path() + "/"),
               LVCore::lv_json::type_error);
  EXPECT_THROW(cell->Read(Entry("FilterBlendColorNormal", {{"BlendType", "NORMAL"}}),
                          m_dir.Path() + "/"),
               LVCore::lv_json::type_error);
}

// The whole-frame layer in the modes that say most, in place (framebuffer fetch) and through
// the back buffer and a swap.
TEST_F(EffectFilterBlendColorCellTest, NormalCellMatchesTheCpuLayerWithAndWithoutFetch) {
  struct Case {
    const char* name;
    lv_json keys;
    int mode;  // of the reference
    lvtest::Rgb colour;
    double strength;
  };
  // Multiplying by white is neutral, so that case expects the frame's colours unchanged at any
  // opacity, while the full normal layer replaces them with the layer colour. The other cases lie
  // between these two extremes.
  const std::vector<Case> cases = {
      // No "BlendType": towards the colour itself.
      {"absent", {{"MixColor", {255, 0, 128}}, {"Opacity", 50}}, lvtest::kNormal,
       {1.0, 0.0, 128.0 / 255}, 0.5},
      {"multiply white", {{"BlendType", 1}, {"MixColor", {255, 255, 255}}, {"Opacity", 80}},
       lvtest::kMultiply, {1.0, 1.0, 1.0}, 0.8},
      {"normal full", {{"BlendType", 0}, {"MixColor", {30, 200, 90}}, {"Opacity", 100}},
       lvtest::kNormal, {30.0 / 255, 200.0 / 255, 90.0 / 255}, 1.0},
      {"screen", {{"BlendType", 4}, {"MixColor", {40, 90, 250}}, {"Opacity", 70}},
       lvtest::kScreen, {40.0 / 255, 90.0 / 255, 250.0 / 255}, 0.7},
      {"hard light", {{"BlendType", 9}, {"MixColor", {230, 120, 140}}, {"Opacity", 60}},
       lvtest::kHardLight, {230.0 / 255, 120.0 / 255, 140.0 / 255}, 0.6},
  };
  ASSERT_FALSE(cases.empty());
  const FloatImage frame = Frame();
  // The copy path runs first, because UseFetchContext changes the fixture's context and nothing in
  // this loop changes it back.
  for (bool fetch : {false, true}) {
    if (fetch) UseFetchContext();
    for (const Case& c : cases) {
      SCOPED_TRACE(std::string(c.name) + (fetch ? " fetch" : " copy"));
      lv_json entry = Entry("FilterBlendColorNormal", c.keys);
      // The key turns the fetch path off in the first pass even where the driver offers it, so the
      // back-buffer path is surely the one drawn.
      entry["ForceDisableFBOFetch"] = !fetch;
      auto cell = ReadCell<EffectFilterBlendColorNormalCell>("FilterBlendColorNormal", entry);
      ASSERT_TRUE(cell->Initialize());
      ASSERT_NE(cell->m_pBlendFilter, nullptr);
      // Without this check both passes could take the same path and still match the reference.
      EXPECT_EQ(cell->m_pBlendFilter->m_bUseFBOFetch, fetch);
      FloatImage out;
      // The second image is black instead of a copy of the frame, so an area the layer did not
      // cover can't pass for a drawn one.
      RenderCell(*cell, frame, FloatImage(kSide, kSide, 0.0f), &out);
      EXPECT_EQ(CountBeyond(out, Reference(frame, c.mode, c.colour, c.strength, nullptr),
                            kTolerance),
                0);
    }
  }
}

TEST_F(EffectFilterBlendColorCellTest, DLMaskCellWeightsByTheMaskAndDrawsOnlyAboveTheThreshold) {
  // Mask values 0..255 across the frame, with a band at 1..4 around the threshold.
  const lvtest::MaskValue mask = [](int x, int y) {
    // The top 16 rows cycle through 0, 1, 2, 3, 4 to bracket the threshold, and the rows below run
    // through the wider range. Row 3, read further down, lies in that band.
    return static_cast<uint8_t>(y < 16 ? x % 5 : (x + y) % 256);
  };
  const FloatImage frame = Frame();
  for (bool fetch : {false, true}) {
    if (fetch) UseFetchContext();
    SCOPED_TRACE(fetch ? "fetch" : "copy");
    lv_json entry = Entry("FilterBlendColorDLMask", {{"BlendType", 0},
                                                      {"MixColor", {250, 40, 90}},
                                                      {"Opacity", 100},
                                                      {"MaskType", 1}});
    entry["ForceDisableFBOFetch"] = !fetch;
    auto cell = ReadCell<EffectFilterBlendColorDLMaskCell>("FilterBlendColorDLMask", entry);
    ASSERT_TRUE(cell->Initialize());
    // Mask type 1 takes its texture from this segmentation index. The mask is supplied after
    // Initialize and before the draw, since the cell looks it up while rendering.
    SetSegmentMask(ServiceEngine::SegmentMaskService::kSkinHSVIndex, mask);
    FloatImage out;
    RenderCell(*cell, frame, FloatImage(kSide, kSide, 0.0f), &out);
    // The reference knows no threshold and mixes at every mask value. At masks 1 and 2 its
    // coverage is at most 2 / 255, so it differs from the untouched frame by no more than
    // kTolerance and both can be compared over the whole image.
    const FloatImage expected =
        Reference(frame, lvtest::kNormal, {250.0 / 255, 40.0 / 255, 90.0 / 255}, 1.0,
                  &m_segmentMasks[ServiceEngine::SegmentMaskService::kSkinHSVIndex]);
    EXPECT_EQ(CountBeyond(out, expected, kTolerance), 0);
    // Mask 1 and 2 are at or below the threshold: those pixels are the frame's exactly.
    for (int x = 0; x < 16; ++x) {
      // Keeps x = 1, 2, 6, 7, 11 and 12, where the mask is 1 or 2. A mask of 0 would change
      // nothing with or without a threshold, and 3 and 4 lie above it.
      if (x % 5 == 0 || x % 5 > 2) continue;
      // The half-step bound matters here: with kTolerance, a layer mixed in at 2 / 255 would go
      // unnoticed.
      EXPECT_NEAR(out.At(x, 3, 0), frame.At(x, 3, 0), 0.5f / 255) << x;
    }
  }
}

TEST_F(EffectFilterBlendColorCellTest, AFrameWithoutTheMaskIsLeftAloneAndTheNextOneIsDrawn) {
  // Capturing starts before the cell is made, so the exact list of lines compared below also
  // proves that reading and initialising logged no error.
  lvtest::LogCapture log(LVCore::kLogError);
  auto cell = ReadCell<EffectFilterBlendColorDLMaskCell>(
      "FilterBlendColorDLMask",
      Entry("FilterBlendColorDLMask",
            {{"BlendType", 0}, {"MixColor", {0, 0, 255}}, {"Opacity", 100}, {"MaskType", 1}}));
  // A missing mask does not stop initialisation. It is a condition of the single frame, found out
  // in Render.
  ASSERT_TRUE(cell->Initialize());
  const FloatImage frame = Frame();
  {
    // The frame pair is built by hand here because both buffers and the swap have to be inspected:
    // a skipped draw must leave the front as it was, the back black, and the two not exchanged.
    lvtest::TestFrame pair(m_context.get(), frame, FloatImage(kSide, kSide, 0.0f));
    cell->Render(&pair.Pair());
    EXPECT_FALSE(pair.Swapped());
    EXPECT_EQ(CountBeyond(pair.ReadFront(), frame, 0.5f / 255), 0);
    EXPECT_EQ(CountBeyond(pair.ReadBack(), FloatImage(kSide, kSide, 0.0f), 0.0f), 0);
  }
  // One skipped frame gives two lines in this order: first the lookup of the mask texture fails,
  // then Render reports the type it could not draw.
  EXPECT_EQ(log.Texts(),
            (std::vector<std::string>{
                "EffectFilterBlendColorDLMaskCell::GetMaskTexture::hsv skin mask texture is "
                "nullptr",
                "EffectFilterBlendColorDLMaskCell::Render::DLMask(1) Texture is nullptr."}));
  log.Clear();
  SetSegmentMask(ServiceEngine::SegmentMaskService::kSkinHSVIndex, [](int, int) { return 255; });
  FloatImage out;
  // The same cell draws as soon as the mask is there, without another Initialize, so the skipped
  // frame left no failed state behind.
  RenderCell(*cell, frame, frame, &out);
  EXPECT_TRUE(log.Texts().empty());
  // Opacity 100 under a mask of 255 replaces the pixel by the layer colour {0, 0, 255}, so blue
  // reads 1 and red 0.
  EXPECT_NEAR(out.At(10, 10, 2), 1.0f, kTolerance);
  EXPECT_NEAR(out.At(10, 10, 0), 0.0f, kTolerance);
}

TEST_F(EffectFilterBlendColorCellTest, MaskTypesWithoutALayerSourceNeverDraw) {
  const FloatImage frame = Frame();
  // 21 names a mask only in the colour-lookup numbering: the filter is made (no channel), and
  // every frame logs the draw line alone.
  {
    lvtest::LogCapture log(LVCore::kLogError);
    auto cell = ReadCell<EffectFilterBlendColorDLMaskCell>(
        "FilterBlendColorDLMask",
        Entry("FilterBlendColorDLMask", {{"BlendType", 0}, {"Opacity", 100}, {"MaskType", 21}}));
    ASSERT_TRUE(cell->Initialize());
    // The cell declares no data it needs for this type, so nothing would be requested on its
    // behalf.
    EXPECT_TRUE(cell->m_vecRequireDataIndex.empty());
    for (int i = 0; i < 2; ++i) {
      // A full mask is supplied before each frame, so the frame staying unchanged comes from the
      // mask type and not from absent data.
      SetSegmentMask(ServiceEngine::SegmentMaskService::kSkinFillEyeAndEyebrowIndex,
                     [](int, int) { return 255; });
      FloatImage out;
      RenderCell(*cell, frame, frame, &out);
      EXPECT_EQ(CountBeyond(out, frame, 0.5f / 255), 0);
    }
    // Two frames give two copies of the same line: the message is repeated per frame, and no
    // lookup line precedes it.
    EXPECT_EQ(log.Texts(), std::vector<std::string>(
                               2, "EffectFilterBlendColorDLMaskCell::Render::DLMask(21) Texture "
                                  "is nullptr."));
  }
  // No "MaskType": the cell never initialises, each try logged.
  {
    lvtest::LogCapture log(LVCore::kLogError);
    auto cell = ReadCell<EffectFilterBlendColorDLMaskCell>(
        "FilterBlendColorDLMask", Entry("FilterBlendColorDLMask", {{"Opacity", 100}}));
    EXPECT_FALSE(cell->Initialize());
    // The second try has to fail and log just like the first, so a failed initialisation is
    // neither remembered as done nor silenced.
    EXPECT_FALSE(cell->Initialize());
    EXPECT_EQ(cell->m_pBlendFilter, nullptr);
    EXPECT_EQ(log.Texts(), std::vector<std::string>(
                               2, "EffectFilterBlendColorDLMaskCell::InitFilter::m_nMaskType is "
                                  "kMaskType_None"));
    SetSegmentMask(0, [](int, int) { return 255; });
    FloatImage out;
    RenderCell(*cell, frame, frame, &out);
    EXPECT_EQ(CountBeyond(out, frame, 0.5f / 255), 0);
  }
}

TEST_F(EffectFilterBlendColorCellTest, ACellWithoutDegreeParamNeverInitialisesNorDraws) {
  lvtest::LogCapture log(LVCore::kLogError);
  // Every other key asks for a fully opaque red layer, so the missing degree block is what keeps
  // these cells from drawing.
  const lv_json keys = {{"BlendType", 0}, {"MixColor", {255, 0, 0}}, {"Opacity", 100},
                        {"MaskType", 0}};
  // The cells are held through their base class so that one loop can initialise and render both
  // kinds.
  std::vector<std::unique_ptr<EffectBaseCell>> cells;
  for (const char* name : {"FilterBlendColorNormal", "FilterBlendColorDLMask"}) {
    lv_json entry = Entry(name, keys);
    entry.erase("DegreeParam");
    if (std::string(name) == "FilterBlendColorNormal") {
      cells.push_back(ReadCell<EffectFilterBlendColorNormalCell>(name, entry));
    } else {
      cells.push_back(ReadCell<EffectFilterBlendColorDLMaskCell>(name, entry));
    }
  }
  ASSERT_EQ(cells.size(), 2u);
  const FloatImage frame = Frame();
  for (auto& cell : cells) {
    EXPECT_FALSE(cell->Initialize());
    SetSegmentMask(0, [](int, int) { return 255; });
    FloatImage out;
    RenderCell(*cell, frame, frame, &out);
    EXPECT_EQ(CountBeyond(out, frame, 0.5f / 255), 0);
  }
  // Unlike a missing "MaskType", a missing degree block gives no error line, neither at Initialize
  // nor when a frame is rendered.
  EXPECT_TRUE(log.Texts().empty());
}

TEST_F(EffectFilterBlendColorCellTest, ControlsComeInOrderWithTheirLabelsKeysAndSelections) {
  WriteMaterial("mask.png", 32, 32, lvtest::kWhiteMaterial);
  // "BlendType" is left out so that the blend combo has nothing to select, while mask type 7 and
  // version 2 are there to be found selected.
  const lv_json keys = {{"MixColor", {255, 128, 0}}, {"Opacity", 40}, {"MaskType", 7},
                        {"MaskPath", "mask.png"}, {"ModelVersion", 2}};
  struct Expected {
    std::string label;
    std::string key;
  };
  // An empty key means the control carries no JSON key name of its own, as with the colour control
  // and the material path.
  const std::vector<Expected> colour = {{"叠加类型", "BlendType"}, {"纯色图层", ""},
                                        {"透明度", "Opacity"}};
  const std::vector<Expected> material = {{"素材路径", ""},
                                          {"素材Roi框", ""},
                                          {"带脖子网格", "ContainNeck"},
                                          {"保存原始数据", "SaveOrgData"},
                                          {"模特图版本", ""}};
  std::vector<Expected> dl = colour;
  dl.push_back({"蒙版选项", "MaskType"});
  std::vector<Expected> mt = material;
  // The order differs between the cells: the material cell shows its mask controls before the
  // layer's, while the segmentation cell puts its mask choice after them.
  mt.insert(mt.end(), colour.begin(), colour.end());

  auto normal = ReadCell<EffectFilterBlendColorNormalCell>(
      "FilterBlendColorNormal", Entry("FilterBlendColorNormal", keys), true);
  auto mask = ReadCell<EffectFilterBlendColorDLMaskCell>(
      "FilterBlendColorDLMask", Entry("FilterBlendColorDLMask", keys), true);
  auto face = ReadCell<EffectFilterBlendColorMaterialMaskCell>(
      "FilterBlendColorMTMask", Entry("FilterBlendColorMTMask", keys), true);
  const std::pair<EffectBaseCell*, const std::vector<Expected>*> all[] = {
      {normal.get(), &colour}, {mask.get(), &dl}, {face.get(), &mt}};
  for (const auto& entry : all) {
    SCOPED_TRACE(entry.first->GetEffectName());
    const auto& controls = entry.first->m_vecParamControls;
    const std::vector<Expected>& expected = *entry.second;
    // The cell's own controls, then the base's fetch switch.
    ASSERT_EQ(controls.size(), expected.size() + 1);
    // Order matters as well as presence, since controls are compared by position. The extra
    // control at the end is counted above but not looked at here.
    for (std::size_t i = 0; i < expected.size(); ++i) {
      EXPECT_EQ(controls[i]->GetLabel(), expected[i].label) << i;
      EXPECT_EQ(controls[i]->GetKeyName(), expected[i].key) << i;
      EXPECT_EQ(controls[i]->GetParamFlag(), -1) << i;
    }
    EXPECT_GE(entry.first->m_vecExposedParamControls.size(), controls.size());
  }

  // The blend combo: 0..12 with the registered tips, nothing selected for an absent type.
  auto* blend = static_cast<EffectEngine::ParamComboBoxControl*>(Control(*normal, "叠加类型"));
  // A null result of the lookup stays null through the static_cast, so this check still works. The
  // cast does not verify the type, so the label has to belong to a control of that type.
  ASSERT_NE(blend, nullptr);
  ASSERT_EQ(blend->GetItems().size(), 13u);
  const auto& tips = EffectEngine::EffectEngineImpl::BlendModeTips();
  for (int i = 0; i < 13; ++i) {
    EXPECT_EQ(blend->GetItems()[i].nValue, i);
    // Labels are resolved through the tip keys, so the tip table has to stay in step with the mode
    // numbers: entry i describes mode i.
    EXPECT_EQ(blend->GetItems()[i].strLabel,
              m_context->GetGlobalStateService()->GetTip(tips[i].pKey));
  }
  EXPECT_EQ(blend->GetCurrentIndex(), -1);
  // The colour control: the three levels and 255, options true and false.
  auto* paint = static_cast<EffectEngine::ParamColorControl*>(Control(*normal, "纯色图层"));
  ASSERT_NE(paint, nullptr);
  // The control works in levels 0..255 while the cell stores 0..1. The fourth value is a full 255,
  // although the cell's colour key has three entries.
  EXPECT_EQ(std::vector<int>(paint->GetColorValue(), paint->GetColorValue() + 4),
            (std::vector<int>{255, 128, 0, 255}));
  EXPECT_TRUE(paint->GetFirstOption());
  EXPECT_FALSE(paint->GetSecondOption());
  const int rgba[4] = {51, 102, 0, 255};
  ASSERT_TRUE(paint->SetColorValue(rgba, 4));
  paint->Dispatch();
  // Dispatch carries the chosen colour into the cell, scaled down on the way: 51 / 255 is 0.2 and
  // 102 / 255 is 0.4.
  EXPECT_FLOAT_EQ(normal->m_fMixColor[0], 0.2f);
  EXPECT_FLOAT_EQ(normal->m_fMixColor[1], 0.4f);
  auto* opacity = static_cast<EffectEngine::ParamSliderControl*>(Control(*normal, "透明度"));
  ASSERT_NE(opacity, nullptr);
  EXPECT_FLOAT_EQ(opacity->GetUpperBound(), 1.0f);
  // The slider works on the stored 0..1 value and not on the percentage of the JSON key, so 40
  // shows as 0.4 and 0.9 is stored as it is.
  EXPECT_NEAR(opacity->GetValue(), 0.4f, 1e-6f);
  opacity->SetValue(0.9f);
  Dispatch(opacity);
  EXPECT_FLOAT_EQ(normal->m_fOpacity, 0.9f);
  // Choosing a mode makes a filter for it and initialises the cell.
  blend->SelectValue(5);
  blend->Dispatch();
  EXPECT_EQ(normal->m_nBlendType, 5);
  // This test never calls Initialize itself, so the flag can only have been set by the combo's
  // action.
  EXPECT_TRUE(normal->m_bIsInit);
  ASSERT_NE(normal->m_pBlendFilter, nullptr);
  EXPECT_EQ(normal->m_pBlendFilter->m_nBlendMode, 5);

  // The mask combo: the 19 items of the layer numbering, selected at the read type.
  auto* types = static_cast<EffectEngine::ParamComboBoxControl*>(Control(*mask, "蒙版选项"));
  ASSERT_NE(types, nullptr);
  ASSERT_EQ(types->GetItems().size(), 19u);
  // GetCurrentValue gives the id of the selected item and not its position, so it can be compared
  // directly with the "MaskType" read.
  EXPECT_EQ(types->GetCurrentValue(), 7);
  EXPECT_EQ(types->GetItems()[18].strLabel, "五官分割:All");
  // The version list of the material cell, selected at the read version.
  auto* version =
      static_cast<EffectEngine::ParamComboBoxControl*>(Control(*face, "模特图版本"));
  ASSERT_NE(version, nullptr);
  ASSERT_EQ(version->GetItems().size(), 2u);
  EXPECT_EQ(version->GetItems()[0].strLabel, "Ver01-原始模特图");
  EXPECT_EQ(version->GetItems()[1].strLabel, "Ver02-左右对称");
  EXPECT_EQ(version->GetCurrentValue(), 2);
}

TEST_F(EffectFilterBlendColorCellTest, AMaskTypeChangeRebuildsTheFilterAndRedeclaresTheData) {
  auto cell = ReadCell<EffectFilterBlendColorDLMaskCell>(
      "FilterBlendColorDLMask",
      Entry("FilterBlendColorDLMask", {{"BlendType", 0}, {"Opacity", 100}, {"MaskType", 0}}),
      true);
  ASSERT_TRUE(cell->Initialize());
  EXPECT_EQ(cell->m_vecRequireDataIndex, std::vector<int32_t>{19});
  // Kept just to compare addresses. It must not be dereferenced once the dispatch below has
  // replaced the filter.
  const auto* first = cell->m_pBlendFilter.get();
  EXPECT_EQ(cell->m_pBlendFilter->m_nMaskChannelType, 0);
  // The registered state is checked before and after the type change, because the new data index
  // has to be registered in place of the old one.
  ASSERT_TRUE(cell->m_bIsRegistered);

  auto* types = static_cast<EffectEngine::ParamComboBoxControl*>(Control(*cell, "蒙版选项"));
  ASSERT_NE(types, nullptr);
  types->SelectValue(18);  // the feature all-in-one texture
  types->Dispatch();
  EXPECT_EQ(cell->m_nMaskType, 18);
  EXPECT_TRUE(cell->m_bIsInit);
  ASSERT_NE(cell->m_pBlendFilter, nullptr);
  EXPECT_NE(cell->m_pBlendFilter.get(), first);
  // Types 0 and 18 both use channel 0, so the channel can't reveal the rebuild; the changed filter
  // address above does.
  EXPECT_EQ(cell->m_pBlendFilter->m_nMaskChannelType, 0);
  // The list is replaced and not extended: index 19 of the former type is gone and 12 stands
  // alone.
  EXPECT_EQ(cell->m_vecRequireDataIndex, std::vector<int32_t>{12});
  EXPECT_TRUE(cell->m_bIsRegistered);

  types->SelectValue(10);  // a face-parsing choice: channel 10 - 3
  types->Dispatch();
  EXPECT_EQ(cell->m_pBlendFilter->m_nMaskChannelType, 7);
  // A second change on the same cell works like the first, again leaving one declared index.
  EXPECT_EQ(cell->m_vecRequireDataIndex, std::vector<int32_t>{9});
}

}  // namespace
