// The whole-frame image-layer cells: their keys and materials read and written, the first
// image stretched over the frame and blended (with and without framebuffer fetch, without a
// mask and through a segmentation or face-parsing mask) against a CPU reference of the
// bilinearly stretched image, the mask types without a source, the initialise rules and the
// tuning controls.

#include <gtest/gtest.h>

#include <algorithm>
#include <cmath>
#include <filesystem>
#include <fstream>
#include <functional>
#include <iterator>
#include <memory>
#include <string>
#include <vector>

#include "effect/engine/EffectEngineImpl.h"
#include "effect/engine/ParamControl.h"
#include "effect/filters/EffectFilterBlendImageDLMaskCell.h"
#include "effect/filters/EffectFilterBlendImageNormalCell.h"
#include "service/core/GlobalStateService.h"
#include "service/filter/GLBlendImageLayerFilter.h"
#include "tests/effect/filters/FilterCellTestSupport.h"
#include "tests/service/filter/BlendTestSupport.h"

namespace {

using EffectEngine::EffectBaseCell;
using EffectEngine::EffectFilterBlendImageDLMaskCell;
using EffectEngine::EffectFilterBlendImageNormalCell;
using LVCore::lv_json;
using lvtest::FloatImage;

constexpr float kTolerance = 2.0f / 255;
constexpr int kMaterialW = 40;
constexpr int kMaterialH = 24;

// An 8-bit RGBA level at material pixel (x, y).
using MaterialTexel = std::function<std::array<uint8_t, 4>(int x, int y)>;

std::array<uint8_t, 4> LayerTexel(int x, int y) {
  return {static_cast<uint8_t>(40 + 5 * x), static_cast<uint8_t>(230 - 8 * y),
          static_cast<uint8_t>((x * 11 + y * 7) % 256), static_cast<uint8_t>(80 + 7 * y)};
}

std::string Bytes(const std::string& path) {
  std::ifstream in(path, std::ios::binary);
  return std::string(std::istreambuf_iterator<char>(in), std::istreambuf_iterator<char>());
}

class EffectFilterBlendImageCellTest : public lvtest::FilterCellTest {
 protected:
  static lv_json Entry(const char* name, lv_json keys) {
    lv_json entry = {{"EffectName", name}, {"DegreeParam", DegreeBlock()}};
    for (auto it = keys.begin(); it != keys.end(); ++it) entry[it.key()] = it.value();
    return entry;
  }

  // A w x h material of `texel` in the test folder; the texels are kept for the reference.
  void WriteLayer(const std::string& name, int w = kMaterialW, int h = kMaterialH,
                  const MaterialTexel& texel = LayerTexel) {
    ServiceEngine::Image image(w, h, ServiceEngine::ImageFormat::RGBA, 1);
    m_layer = FloatImage(w, h);
    for (int y = 0; y < h; ++y) {
      for (int x = 0; x < w; ++x) {
        const std::array<uint8_t, 4> v = texel(x, y);
        uint8_t* p = image.m_pPlane[0] + y * image.m_nStride[0] + 4 * x;
        for (int c = 0; c < 4; ++c) {
          p[c] = v[c];
          m_layer.At(x, y, c) = v[c] / 255.0f;
        }
      }
    }
    ASSERT_TRUE(image.Save((m_dir.Path() + "/" + name).c_str()));
  }

  // The layer texel at frame pixel (x, y): the material stretched over the frame, sampled
  // bilinearly between texel centres and clamped at the edges.
  std::array<double, 4> Stretched(int x, int y) const {
    const double u = (x + 0.5) / kSide * m_layer.width - 0.5;
    const double v = (y + 0.5) / kSide * m_layer.height - 0.5;
    const int x0 = static_cast<int>(std::floor(u));
    const int y0 = static_cast<int>(std::floor(v));
    const double fx = u - x0;
    const double fy = v - y0;
    const auto at = [&](int i, int j, int c) {
      i = std::min(std::max(i, 0), m_layer.width - 1);
      j = std::min(std::max(j, 0), m_layer.height - 1);
      return static_cast<double>(m_layer.At(i, j, c));
    };
    std::array<double, 4> out{};
    for (int c = 0; c < 4; ++c) {
      out[c] = (at(x0, y0, c) * (1 - fx) + at(x0 + 1, y0, c) * fx) * (1 - fy) +
               (at(x0, y0 + 1, c) * (1 - fx) + at(x0 + 1, y0 + 1, c) * fx) * fy;
    }
    return out;
  }

  // The frame under the stretched layer at weight m.a x strength x mask(x, y), drawn only
  // where the weight exceeds 0.01.
  FloatImage Reference(const FloatImage& frame, int mode, double strength,
                       const std::function<double(int, int)>& mask) const {
    FloatImage expected(frame.width, frame.height);
    for (int y = 0; y < frame.height; ++y) {
      for (int x = 0; x < frame.width; ++x) {
        const std::array<double, 4> m = Stretched(x, y);
        double w = m[3] * strength;
        if (mask) w *= std::min(1.0, std::max(0.0, mask(x, y)));
        const auto out = lvtest::MixReference(mode, lvtest::PixelOf(frame, x, y),
                                              {m[0], m[1], m[2]}, w, false, true);
        for (int k = 0; k < 4; ++k) expected.At(x, y, k) = static_cast<float>(out[k]);
      }
    }
    return expected;
  }

  FloatImage m_layer;
};

TEST_F(EffectFilterBlendImageCellTest, KeysAreReadAndTheMaterialsWrittenAsByteCopies) {
  WriteLayer("first.png");
  WriteLayer("second.png", 8, 8);
  const lv_json keys = {
      {"Paths", {"first.png", "second.png"}}, {"BlendType", 9}, {"Opacity", 55}, {"MaskType", 1}};
  auto normal = ReadCell<EffectFilterBlendImageNormalCell>("FilterBlendImageNormal",
                                                           Entry("FilterBlendImageNormal", keys));
  EXPECT_EQ(normal->m_nBlendType, 9);
  EXPECT_NEAR(normal->m_fOpacity, 0.55f, 1e-6f);
  EXPECT_EQ(normal->m_vecMaterialPaths,
            (std::vector<std::string>{m_dir.Path() + "/first.png", m_dir.Path() + "/second.png"}));
  EXPECT_TRUE(normal->m_vecRequireDataIndex.empty());
  ASSERT_TRUE(normal->Initialize());
  EXPECT_EQ(normal->m_vecMaterialTextures.size(), 2u);
  const std::string out = m_dir.Path() + "/export/";
  std::filesystem::create_directories(out);
  lv_json written;
  normal->Write(written, out);
  EXPECT_EQ(written["EffectName"], "FilterBlendImageNormal");
  EXPECT_EQ(written["Paths"], lv_json({"first.png", "second.png"}));
  EXPECT_EQ(written["BlendType"], 9);
  EXPECT_EQ(written["Opacity"], 55);
  EXPECT_FALSE(written.contains("MaskType"));
  EXPECT_TRUE(written.contains("DegreeParam"));
  for (const char* name : {"first.png", "second.png"}) {
    const std::string copied = Bytes(out + name);
    EXPECT_FALSE(copied.empty()) << name;
    EXPECT_EQ(copied, Bytes(m_dir.Path() + "/" + name)) << name;
  }

  auto masked = ReadCell<EffectFilterBlendImageDLMaskCell>("FilterBlendImageDLMask",
                                                           Entry("FilterBlendImageDLMask", keys));
  EXPECT_EQ(masked->m_nMaskType, 1);
  EXPECT_EQ(masked->m_vecRequireDataIndex, std::vector<int32_t>{20});
  ASSERT_TRUE(masked->Initialize());
  lv_json maskedOut;
  masked->Write(maskedOut);
  EXPECT_EQ(maskedOut["Opacity"], 55);
  EXPECT_EQ(maskedOut["MaskType"], 1);
  EXPECT_EQ(maskedOut["Paths"], lv_json({"first.png", "second.png"}));

  // A second Read with "Paths" replaces the list; without it the list stays.
  masked->Read(Entry("FilterBlendImageDLMask", {{"Paths", {"second.png"}}}), m_dir.Path() + "/");
  EXPECT_EQ(masked->m_vecMaterialPaths, std::vector<std::string>{m_dir.Path() + "/second.png"});
  masked->Read(Entry("FilterBlendImageDLMask", {{"Opacity", 10}}), m_dir.Path() + "/");
  EXPECT_EQ(masked->m_vecMaterialPaths.size(), 1u);
  EXPECT_THROW(
      masked->Read(Entry("FilterBlendImageDLMask", {{"Paths", {1, 2}}}), m_dir.Path() + "/"),
      LVCore::lv_json::type_error);
}

TEST_F(EffectFilterBlendImageCellTest, MaterialListsThatDoNotAllLoadAndEmptyListsAndNoDegree) {
  WriteLayer("first.png");
  const FloatImage frame = Frame();
  // The second image is missing: the cell stays uninitialised and writes no "Paths".
  {
    auto cell = ReadCell<EffectFilterBlendImageNormalCell>(
        "FilterBlendImageNormal",
        Entry("FilterBlendImageNormal",
              {{"Paths", {"first.png", "missing.png"}}, {"BlendType", 0}, {"Opacity", 100}}));
    EXPECT_FALSE(cell->Initialize());
    EXPECT_EQ(cell->m_vecMaterialTextures.size(), 1u);
    FloatImage out;
    RenderCell(*cell, frame, frame, &out);
    EXPECT_EQ(CountBeyond(out, frame, 0.5f / 255), 0);
    lv_json written;
    cell->Write(written);
    EXPECT_FALSE(written.contains("Paths"));
    EXPECT_EQ(written["Opacity"], 100);
  }
  // An empty list initialises, draws nothing and writes no "Paths".
  for (bool dl : {false, true}) {
    SCOPED_TRACE(dl ? "dl" : "normal");
    const lv_json keys = {
        {"Paths", lv_json::array()}, {"BlendType", 0}, {"Opacity", 100}, {"MaskType", 0}};
    std::unique_ptr<EffectBaseCell> cell;
    if (dl) {
      cell = ReadCell<EffectFilterBlendImageDLMaskCell>("FilterBlendImageDLMask",
                                                        Entry("FilterBlendImageDLMask", keys));
    } else {
      cell = ReadCell<EffectFilterBlendImageNormalCell>("FilterBlendImageNormal",
                                                        Entry("FilterBlendImageNormal", keys));
    }
    EXPECT_TRUE(cell->Initialize());
    SetSegmentMask(0, [](int, int) { return 255; });
    FloatImage out;
    RenderCell(*cell, frame, FloatImage(kSide, kSide, 0.0f), &out);
    EXPECT_EQ(CountBeyond(out, frame, 0.5f / 255), 0);
    lv_json written;
    cell->Write(written);
    EXPECT_FALSE(written.contains("Paths"));
  }
  // Without "DegreeParam" nothing initialises or draws; without "Opacity" nothing changes.
  {
    lv_json entry = Entry("FilterBlendImageNormal",
                          {{"Paths", {"first.png"}}, {"BlendType", 0}, {"Opacity", 100}});
    entry.erase("DegreeParam");
    auto cell = ReadCell<EffectFilterBlendImageNormalCell>("FilterBlendImageNormal", entry);
    EXPECT_FALSE(cell->Initialize());
    EXPECT_EQ(cell->m_pBlendFilter, nullptr);
    FloatImage out;
    RenderCell(*cell, frame, frame, &out);
    EXPECT_EQ(CountBeyond(out, frame, 0.5f / 255), 0);
    auto transparent = ReadCell<EffectFilterBlendImageNormalCell>(
        "FilterBlendImageNormal",
        Entry("FilterBlendImageNormal", {{"Paths", {"first.png"}}, {"BlendType", 0}}));
    ASSERT_TRUE(transparent->Initialize());
    RenderCell(*transparent, frame, frame, &out);
    EXPECT_EQ(CountBeyond(out, frame, 0.5f / 255), 0);
  }
}

// The first image stretched over the frame in the modes that say most, whole-frame and
// through masks, in place (framebuffer fetch) and through the back buffer and a swap.
TEST_F(EffectFilterBlendImageCellTest, TheFirstImageIsStretchedOverTheFrameAndBlendedAsTheCpu) {
  WriteLayer("layer.png");
  // A second image that would show if it were drawn.
  WriteMaterial("other.png", 16, 16, lvtest::kWhiteMaterial);
  // Skin (plane 1, red) 200 everywhere and eyes (plane 3, green) 120 on the left half: their
  // sum clamps to 1 there. The pixels next to the step and the frame's edge are read between texels
  // (or past the planes' border) and left out.
  lvtest::ParsingPlanes planes = MakeParsingPlanes(1, [](int, int) { return 200; });
  const lvtest::ParsingPlanes eyes =
      MakeParsingPlanes(3, [](int x, int) { return x < 128 ? 120 : 0; });
  planes[3] = eyes[3];
  const auto parsing = [](int x, int) { return (200.0 + (x < 128 ? 120.0 : 0.0)) / 255.0; };
  const auto nearStep = [](int x, int y) {
    return (x >= 120 && x < 136) || x < 8 || x >= kSide - 8 || y < 8 || y >= kSide - 8;
  };
  const lvtest::MaskValue hsv = [](int x, int y) {
    return static_cast<uint8_t>(y < 16 ? x % 5 : (x + y) % 256);
  };
  struct Case {
    const char* name;
    bool dl;
    lv_json keys;
    int mode;
    double strength;
    std::function<double(int, int)> mask;
  };
  std::vector<Case> cases = {
      // No "BlendType": the material itself replaces the frame by its weight.
      {"absent", false, {{"Opacity", 70}}, lvtest::kNormal, 0.7, nullptr},
      {"add", false, {{"BlendType", 13}, {"Opacity", 100}}, lvtest::kAdd, 1.0, nullptr},
      {"overlay", false, {{"BlendType", 5}, {"Opacity", 90}}, lvtest::kOverlay, 0.9, nullptr},
      {"hsv",
       true,
       {{"BlendType", 0}, {"Opacity", 100}, {"MaskType", 1}},
       lvtest::kNormal,
       1.0,
       [&](int x, int y) {
         return m_segmentMasks[17][static_cast<std::size_t>(y) * kSide + x] / 255.0;
       }},
      // Face skin plus eyes, clamped.
      {"parsing 7",
       true,
       {{"BlendType", 1}, {"Opacity", 80}, {"MaskType", 7}},
       lvtest::kMultiply,
       0.8,
       parsing},
  };
  ASSERT_FALSE(cases.empty());
  const FloatImage frame = Frame();
  for (bool fetch : {false, true}) {
    if (fetch) UseFetchContext();
    for (const Case& c : cases) {
      SCOPED_TRACE(std::string(c.name) + (fetch ? " fetch" : " copy"));
      lv_json keys = c.keys;
      keys["Paths"] = {"layer.png", "other.png"};
      const char* name = c.dl ? "FilterBlendImageDLMask" : "FilterBlendImageNormal";
      lv_json entry = Entry(name, keys);
      entry["ForceDisableFBOFetch"] = !fetch;
      std::unique_ptr<EffectBaseCell> cell;
      bool usesFetch = false;
      if (c.dl) {
        auto dl = ReadCell<EffectFilterBlendImageDLMaskCell>(name, entry);
        ASSERT_TRUE(dl->Initialize());
        usesFetch = dl->m_pBlendFilter->m_bUseFBOFetch;
        cell = std::move(dl);
      } else {
        auto normal = ReadCell<EffectFilterBlendImageNormalCell>(name, entry);
        ASSERT_TRUE(normal->Initialize());
        usesFetch = normal->m_pBlendFilter->m_bUseFBOFetch;
        cell = std::move(normal);
      }
      EXPECT_EQ(usesFetch, fetch);
      SetSegmentMask(17, hsv);
      // The face service keeps faces only while some cell needs face data.
      if (c.dl && c.keys.at("MaskType") == 7) {
        ASSERT_NE(UpdateFace(1, &planes), nullptr);
      }
      FloatImage out;
      RenderCell(*cell, frame, FloatImage(kSide, kSide, 0.0f), &out);
      const FloatImage expected = Reference(frame, c.mode, c.strength, c.mask);
      if (c.mode == lvtest::kMultiply) {
        for (int y = 0; y < kSide; ++y)
          for (int x = 0; x < kSide; ++x)
            for (int k = 0; k < 4; ++k)
              if (nearStep(x, y)) out.At(x, y, k) = expected.At(x, y, k);
      }
      EXPECT_EQ(CountBeyond(out, expected, kTolerance), 0);
    }
  }
}

TEST_F(EffectFilterBlendImageCellTest, MaskTypesWithoutASourceOrWithoutAValueNeverDraw) {
  WriteLayer("layer.png");
  const FloatImage frame = Frame();
  // 25 is no layer mask type: the filter is made, nothing is declared, every frame logs.
  {
    lvtest::LogCapture log(LVCore::kLogError);
    auto cell = ReadCell<EffectFilterBlendImageDLMaskCell>(
        "FilterBlendImageDLMask",
        Entry("FilterBlendImageDLMask",
              {{"Paths", {"layer.png"}}, {"BlendType", 0}, {"Opacity", 100}, {"MaskType", 25}}));
    ASSERT_TRUE(cell->Initialize());
    ASSERT_NE(cell->m_pBlendFilter, nullptr);
    EXPECT_TRUE(cell->m_vecRequireDataIndex.empty());
    for (int i = 0; i < 2; ++i) {
      SetSegmentMask(0, [](int, int) { return 255; });
      FloatImage out;
      RenderCell(*cell, frame, frame, &out);
      EXPECT_EQ(CountBeyond(out, frame, 0.5f / 255), 0);
    }
    EXPECT_EQ(log.Texts(),
              std::vector<std::string>(
                  2, "EffectFilterBlendImageDLMaskCell::Render::DLMask(25) Texture is nullptr."));
  }
  // No "MaskType": never initialises, each try logged.
  {
    lvtest::LogCapture log(LVCore::kLogError);
    auto cell = ReadCell<EffectFilterBlendImageDLMaskCell>(
        "FilterBlendImageDLMask",
        Entry("FilterBlendImageDLMask", {{"Paths", {"layer.png"}}, {"Opacity", 100}}));
    EXPECT_FALSE(cell->Initialize());
    EXPECT_EQ(cell->m_pBlendFilter, nullptr);
    EXPECT_EQ(log.Texts(),
              std::vector<std::string>{
                  "EffectFilterBlendImageDLMaskCell::InitFilter::m_nMaskType is kMaskType_None"});
  }
  // A frame without the mask is left alone with both lines; the next one with it is drawn.
  {
    lvtest::LogCapture log(LVCore::kLogError);
    auto cell = ReadCell<EffectFilterBlendImageDLMaskCell>(
        "FilterBlendImageDLMask",
        Entry("FilterBlendImageDLMask",
              {{"Paths", {"layer.png"}}, {"BlendType", 0}, {"Opacity", 100}, {"MaskType", 0}}));
    ASSERT_TRUE(cell->Initialize());
    ClearSegmentMasks();
    lvtest::TestFrame pair(m_context.get(), frame, FloatImage(kSide, kSide, 0.0f));
    cell->Render(&pair.Pair());
    EXPECT_FALSE(pair.Swapped());
    EXPECT_EQ(CountBeyond(pair.ReadFront(), frame, 0.5f / 255), 0);
    EXPECT_EQ(log.Texts(),
              (std::vector<std::string>{
                  "EffectFilterBlendImageDLMaskCell::GetMaskTexture::skin mask texture is nullptr",
                  "EffectFilterBlendImageDLMaskCell::Render::DLMask(0) Texture is nullptr."}));
    SetSegmentMask(0, [](int, int) { return 255; });
    FloatImage out;
    RenderCell(*cell, frame, frame, &out);
    EXPECT_GT(Changed(frame, out).count, 0);
  }
}

TEST_F(EffectFilterBlendImageCellTest, ControlsComeInOrderAndTheirChangesReachTheCell) {
  WriteLayer("first.png");
  WriteLayer("second.png", 8, 8);
  const std::string longName = std::string(320, 'n') + ".png";
  const lv_json keys = {
      {"Paths", {"first.png", "second.png", longName}}, {"Opacity", 40}, {"MaskType", 7}};
  auto normal = ReadCell<EffectFilterBlendImageNormalCell>(
      "FilterBlendImageNormal", Entry("FilterBlendImageNormal", keys), true);
  auto masked = ReadCell<EffectFilterBlendImageDLMaskCell>(
      "FilterBlendImageDLMask", Entry("FilterBlendImageDLMask", keys), true);
  struct Expected {
    std::string label;
    std::string key;
  };
  std::vector<Expected> shared = {
      {"素材列表", "PathList"}, {"叠加类型", "BlendType"}, {"透明度", "Opacity"}};
  std::vector<Expected> dl = shared;
  dl.push_back({"蒙版选项", "MaskType"});
  const std::pair<EffectBaseCell*, const std::vector<Expected>*> all[] = {{normal.get(), &shared},
                                                                          {masked.get(), &dl}};
  for (const auto& entry : all) {
    SCOPED_TRACE(entry.first->GetEffectName());
    const auto& controls = entry.first->m_vecParamControls;
    ASSERT_EQ(controls.size(), entry.second->size() + 1);  // and the base's fetch switch
    for (std::size_t i = 0; i < entry.second->size(); ++i) {
      EXPECT_EQ(controls[i]->GetLabel(), (*entry.second)[i].label) << i;
      EXPECT_EQ(controls[i]->GetKeyName(), (*entry.second)[i].key) << i;
      EXPECT_EQ(controls[i]->GetParamFlag(), -1) << i;
    }
  }
  // The material list: "%d.%s" items holding the full paths, item 0 selected, a long label
  // cut to 299 bytes.
  auto* list = static_cast<EffectEngine::ParamPathListControl*>(Control(*normal, "素材列表"));
  ASSERT_NE(list, nullptr);
  ASSERT_EQ(list->GetItems().size(), 3u);
  EXPECT_EQ(list->GetItems()[0].strLabel, "0.first.png");
  EXPECT_EQ(list->GetItems()[1].strLabel, "1.second.png");
  EXPECT_EQ(list->GetItems()[2].strLabel.size(), 299u);
  EXPECT_EQ(list->GetPath(0), m_dir.Path() + "/first.png");
  EXPECT_EQ(list->GetCurrentIndex(), 0);
  // The blend combo: 0..12 with the registered tips, nothing selected for an absent type.
  auto* blend = static_cast<EffectEngine::ParamComboBoxControl*>(Control(*normal, "叠加类型"));
  ASSERT_NE(blend, nullptr);
  ASSERT_EQ(blend->GetItems().size(), 13u);
  const auto& tips = EffectEngine::EffectEngineImpl::BlendModeTips();
  for (int i = 0; i < 13; ++i) {
    EXPECT_EQ(blend->GetItems()[i].strLabel,
              m_context->GetGlobalStateService()->GetTip(tips[i].pKey));
  }
  EXPECT_EQ(blend->GetCurrentIndex(), -1);
  blend->SelectValue(4);
  blend->Dispatch();
  EXPECT_EQ(normal->m_nBlendType, 4);
  ASSERT_NE(normal->m_pBlendFilter, nullptr);
  EXPECT_EQ(normal->m_pBlendFilter->m_nBlendMode, 4);
  auto* opacity = static_cast<EffectEngine::ParamSliderControl*>(Control(*normal, "透明度"));
  ASSERT_NE(opacity, nullptr);
  EXPECT_NEAR(opacity->GetValue(), 0.4f, 1e-6f);
  opacity->SetValue(0.9f);
  Dispatch(opacity);
  EXPECT_FLOAT_EQ(normal->m_fOpacity, 0.9f);

  // A change of entry 1 reloads the textures: a file that loads keeps the cell initialised, one
  // that does not stops it.
  auto* dlList = static_cast<EffectEngine::ParamPathListControl*>(Control(*masked, "素材列表"));
  ASSERT_NE(dlList, nullptr);
  masked->m_vecMaterialPaths.pop_back();
  dlList->SelectIndex(1);
  dlList->SetCurrentPath(m_dir.Path() + "/first.png");
  Dispatch(dlList);
  EXPECT_EQ(masked->m_vecMaterialPaths[1], m_dir.Path() + "/first.png");
  EXPECT_TRUE(masked->m_bIsInit);
  EXPECT_EQ(masked->m_vecMaterialTextures.size(), 2u);
  dlList->SetCurrentPath(m_dir.Path() + "/nothing.png");
  Dispatch(dlList);
  EXPECT_FALSE(masked->m_bIsInit);
  // The mask combo: the 19 layer items, selected at the read type.
  auto* types = static_cast<EffectEngine::ParamComboBoxControl*>(Control(*masked, "蒙版选项"));
  ASSERT_NE(types, nullptr);
  EXPECT_EQ(types->GetItems().size(), 19u);
  EXPECT_EQ(types->GetCurrentValue(), 7);
}

}  // namespace
