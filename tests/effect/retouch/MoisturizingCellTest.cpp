// The moisturising Simple and SkinMask cells on small RGBA8 frames: keys, inner textures,
// processing size, skips, the swap rule, masks, controls and failures.

#include <gtest/gtest.h>

#include <memory>
#include <string>
#include <vector>

#include "core/HardLightCurve.h"
#include "effect/engine/EffectPhaser.h"
#include "effect/engine/ParamControl.h"
#include "effect/retouch/EffectRetouchMoisturizingSimpleCell.h"
#include "effect/retouch/EffectRetouchMoisturizingSkinMaskCell.h"
#include "effect/retouch/GLMoisturizingProcessNormalFilter.h"
#include "effect/retouch/SkinMapTable.h"
#include "service/core/GlobalStateService.h"
#include "service/core/SegmentMaskService.h"
#include "service/core/ServiceContext.h"
#include "service/core/ServiceTestSupport.h"
#include "service/filter/GLBaseFilter.h"
#include "service/gl/GLTexture.h"
#include "service/image/Image.h"
#include "support/LogCapture.h"
#include "tests/effect/retouch/MoisturizingTestSupport.h"

namespace {

using EffectEngine::EffectRetouchMoisturizingBaseCell;
using EffectEngine::EffectRetouchMoisturizingSimpleCell;
using EffectEngine::EffectRetouchMoisturizingSkinMaskCell;
using LVCore::lv_json;
using lvtest::FloatImage;

constexpr int kSize = 64;

// A frame of skin-like colours with texture, so the weights are not zero.
FloatImage SkinFrame(uint32_t seed) {
  FloatImage image = lvtest::RandomByteImage(kSize, kSize, seed);
  for (int y = 0; y < kSize; ++y)
    for (int x = 0; x < kSize; ++x) {
      const float n = image.At(x, y, 0) * 0.2f;
      image.At(x, y, 0) = std::round((0.65f + n) * 255.0f) / 255.0f;
      image.At(x, y, 1) = std::round((0.45f + n) * 255.0f) / 255.0f;
      image.At(x, y, 2) = std::round((0.35f + n) * 255.0f) / 255.0f;
      image.At(x, y, 3) = 1.0f;
    }
  return image;
}

class MoisturizingCellTest : public lvtest::GLTest {
 protected:
  void SetUp() override {
    lvtest::GLTest::SetUp();
    m_context = std::make_unique<ServiceEngine::ServiceContext>();
    WriteCurve("beauty.png", lvtest::LiftCurve());
  }
  void TearDown() override {
    m_cell.reset();
    m_context.reset();
    glBindFramebuffer(GL_FRAMEBUFFER, 0);
    lvtest::GLTest::TearDown();
  }
  void UseAdrenoContext() {
    m_cell.reset();
    m_context.reset();
    lvtest::ScopedGpuIdentity gpu("Qualcomm", "Adreno (TM) 740");
    m_context = std::make_unique<ServiceEngine::ServiceContext>();
  }
  void WriteCurve(const std::string& name, const std::vector<uint8_t>& curve) {
    std::vector<uint8_t> pixels = lvtest::CurveImagePixels(curve, 2);
    ServiceEngine::Image image(256, 2, pixels.data(), ServiceEngine::ImageFormat::RGBA, 0, 1);
    ASSERT_TRUE(image.Save((m_dir.Path() + "/" + name).c_str()));
  }
  static lv_json Json(const char* type, float degree, float factor = 1.0f) {
    return {{"EffectName", "RetouchMoisturizing"},
            {"Type", type},
            {"BeautyMap", "beauty.png"},
            {"SampleInterval", 1.5},
            {"ScaleOpt", {{"EnableFixedSize", false}, {"Factor", factor}}},
            {"DegreeParam", {{"Default", degree}}}};
  }
  template <class Cell>
  Cell* Make(const lv_json& json) {
    EffectEngine::EffectPhaser phaser;
    std::unique_ptr<EffectEngine::EffectBaseCell> cell =
        phaser.GenerateEffect("RetouchMoisturizing", json);
    auto* typed = dynamic_cast<Cell*>(cell.get());
    EXPECT_NE(typed, nullptr);
    if (typed == nullptr) return nullptr;
    cell.release();
    m_cell.reset(typed);
    typed->SetServiceContext(m_context.get());
    typed->Read(json, m_dir.Path() + "/");
    return typed;
  }
  FloatImage Render(EffectEngine::EffectBaseCell& cell, const FloatImage& frame, bool* swapped,
                    bool invalidFront = false) {
    lvtest::TestFrame pair(m_context.get(), frame, lvtest::RandomByteImage(kSize, kSize, 99));
    if (invalidFront) pair.Pair().m_bFrontBound = false;
    cell.Render(&pair.Pair());
    if (swapped != nullptr) *swapped = pair.Swapped();
    return lvtest::ReadRgba8(*pair.Pair().m_pFrontFBO);
  }
  // The red channel of a luminance texture drawn 1:1 into an RGBA8 target.
  std::vector<uint8_t> ReadLuminance(ServiceEngine::GLTexture& texture) {
    ServiceEngine::GLBaseFilter copy;
    copy.m_pServiceContextRef = m_context.get();
    EXPECT_TRUE(copy.Initialize());
    ServiceEngine::GLFrameBufferObject target(texture.m_nWidth, texture.m_nHeight, GL_RGBA);
    EXPECT_TRUE(target.Bind());
    copy.SetCanvasSize(texture.m_nWidth, texture.m_nHeight);
    copy.m_bExternalFBO = true;
    copy.BindSource(&texture, 0);
    copy.FilterWholeCanvasToFBO();
    const FloatImage pixels = lvtest::ReadRgba8(target);
    std::vector<uint8_t> red;
    for (int y = 0; y < pixels.height; ++y)
      for (int x = 0; x < pixels.width; ++x)
        red.push_back(static_cast<uint8_t>(std::lround(pixels.At(x, y, 0) * 255.0f)));
    return red;
  }

  lvtest::TempDir m_dir;
  std::unique_ptr<ServiceEngine::ServiceContext> m_context;
  std::unique_ptr<EffectEngine::EffectBaseCell> m_cell;
};

TEST_F(MoisturizingCellTest, InnerTexturesHoldTheTables) {
  auto* cell = Make<EffectRetouchMoisturizingSimpleCell>(Json("Simple", 1.0f));
  ASSERT_TRUE(cell != nullptr && cell->Initialize());
  ASSERT_TRUE(cell->m_pSkinMapTexture && cell->m_pHardLightMapTexture);
  const std::vector<uint8_t> skin = ReadLuminance(*cell->m_pSkinMapTexture);
  ASSERT_EQ(skin.size(), 256u * 256u);
  EXPECT_EQ(skin[64 * 256 + 128], 163);
  EXPECT_EQ(skin[200 * 256 + 0], 255);
  for (int b = 0; b < 256; ++b) EXPECT_EQ(skin[b], 0) << b;
  EXPECT_EQ(skin, EffectEngine::BuildSkinMapTable(128, 128));
  const std::vector<uint8_t> hardLight = ReadLuminance(*cell->m_pHardLightMapTexture);
  const auto& table = LVCore::HardLightCurve();
  EXPECT_EQ(hardLight, std::vector<uint8_t>(table.begin(), table.end()));
}

TEST_F(MoisturizingCellTest, BadBeautyMapKeepsInitializeFailing) {
  const std::vector<std::string> maps = {"", "missing.png"};
  ASSERT_FALSE(maps.empty());
  for (const std::string& map : maps) {
    SCOPED_TRACE(map);
    lv_json json = Json("Simple", 1.0f);
    json["BeautyMap"] = map;
    auto* cell = Make<EffectRetouchMoisturizingSimpleCell>(json);
    ASSERT_NE(cell, nullptr);
    for (int attempt = 0; attempt < 2; ++attempt) {
      lvtest::LogCapture log;
      EXPECT_FALSE(cell->Initialize());
      bool found = false;
      for (const auto& e : log.Entries()) {
        if (e.text == "EffectRetouchMoisturizingBaseCell::InitInnerTexture::return false.") {
          found = true;
          EXPECT_EQ(e.tag, "ServiceEngine");
        }
      }
      EXPECT_TRUE(found);
    }
  }
}

TEST_F(MoisturizingCellTest, ProcessingSizeTable) {
  struct Case {
    bool fixed;
    float factor;
    int first, second, width, height, expectedW, expectedH;
    bool processable;
  };
  const std::vector<Case> cases = {{false, 0.5f, 0, 0, 1080, 1920, 540, 960, true},
                                   {false, 1.0f, 0, 0, 1079, 1919, 1080, 1920, true},
                                   {true, 0.5f, 480, 720, 1080, 1920, 480, 720, true},
                                   {true, 0.5f, 480, 720, 1920, 1080, 720, 480, true},
                                   {true, 0.5f, 480, 720, 1000, 1000, 720, 480, true},
                                   {false, 0.01f, 0, 0, 1000, 1000, 10, 10, false}};
  ASSERT_FALSE(cases.empty());
  for (const Case& c : cases) {
    EffectRetouchMoisturizingSimpleCell cell;
    cell.m_stScaleOpt.m_bEnableFixedSize = c.fixed;
    cell.m_stScaleOpt.m_fScaleFactor = c.factor;
    cell.m_stScaleOpt.m_aFixedSize = {c.first, c.second};
    ASSERT_TRUE(cell.m_stScaleOpt.UpdateProcessSize(c.width, c.height));
    EXPECT_EQ(cell.m_stScaleOpt.m_nProcessWidth, c.expectedW) << c.width << "x" << c.height;
    EXPECT_EQ(cell.m_stScaleOpt.m_nProcessHeight, c.expectedH);
    EXPECT_EQ(cell.m_stScaleOpt.IsProcessable(), c.processable);
  }
}

TEST_F(MoisturizingCellTest, SimpleCellDrawsSwapsAndSkips) {
  const FloatImage frame = SkinFrame(3);
  struct Case {
    const char* name;
    float degree;
    float factor;
    bool invalidFront;
    bool changes;
  };
  const std::vector<Case> cases = {{"degree 1", 1.0f, 1.0f, false, true},
                                   {"degree 0.0099", 0.0099f, 1.0f, false, false},
                                   {"side of 10 or less", 1.0f, 0.15f, false, false},
                                   {"invalid front, fetch off", 1.0f, 1.0f, true, false}};
  ASSERT_FALSE(cases.empty());
  for (const Case& c : cases) {
    SCOPED_TRACE(c.name);
    auto* cell = Make<EffectRetouchMoisturizingSimpleCell>(Json("Simple", c.degree, c.factor));
    ASSERT_TRUE(cell != nullptr && cell->Initialize());
    bool swapped = false;
    const FloatImage out = Render(*cell, frame, &swapped, c.invalidFront);
    EXPECT_EQ(swapped, c.changes);
    if (!c.changes) EXPECT_EQ(lvtest::MaxDifference(out, frame), 0.0f);
    if (c.changes) EXPECT_GT(lvtest::MaxDifference(out, frame), 2.0f / 255.0f);
    EXPECT_TRUE(cell->m_vecProcessFbos.empty());
    EXPECT_EQ(cell->m_pWeightOutputFbo, nullptr);
  }
}

TEST_F(MoisturizingCellTest, FetchAndTexturePathsAgree) {
  const FloatImage frame = SkinFrame(4);
  auto* plain = Make<EffectRetouchMoisturizingSimpleCell>(Json("Simple", 1.0f));
  ASSERT_TRUE(plain != nullptr && plain->Initialize());
  const FloatImage viaTexture = Render(*plain, frame, nullptr);
  UseAdrenoContext();
  auto* fetching = Make<EffectRetouchMoisturizingSimpleCell>(Json("Simple", 1.0f));
  ASSERT_TRUE(fetching != nullptr && fetching->Initialize());
  ASSERT_TRUE(fetching->UseFetch());
  bool swapped = true;
  const FloatImage viaFetch = Render(*fetching, frame, &swapped);
  EXPECT_FALSE(swapped);
  EXPECT_GT(lvtest::MaxDifference(viaFetch, frame), 2.0f / 255.0f);
  EXPECT_LE(lvtest::MaxDifference(viaFetch, viaTexture), 2.0f / 255.0f + 1e-6f);
}

TEST_F(MoisturizingCellTest, SkinMaskCellMasksAndDeclaredData) {
  const FloatImage frame = SkinFrame(5);
  {
    auto* simple = Make<EffectRetouchMoisturizingSimpleCell>(Json("Simple", 1.0f));
    ASSERT_NE(simple, nullptr);
    EXPECT_TRUE(simple->m_vecRequireDataIndex.empty());
  }
  struct Case {
    bool fill;
    std::vector<int32_t> items;
    int mask;
  };
  const std::vector<Case> cases = {{true, {0, 2, 1, 45, 41}, 14}, {false, {0, 2, 1, 45, 19}, 0}};
  ASSERT_FALSE(cases.empty());
  for (const Case& c : cases) {
    SCOPED_TRACE(c.fill);
    lv_json json = Json("SkinMask", 1.0f);
    json["EnableFillFacial"] = c.fill;
    auto* cell = Make<EffectRetouchMoisturizingSkinMaskCell>(json);
    ASSERT_TRUE(cell != nullptr && cell->Initialize());
    EXPECT_EQ(cell->m_vecRequireDataIndex, c.items);
    ServiceEngine::SegmentMaskService* masks = m_context->GetSegmentMaskService();
    masks->ResetFrameData();
    {
      lvtest::LogCapture log;
      bool swapped = true;
      const FloatImage out = Render(*cell, frame, &swapped);
      EXPECT_FALSE(swapped);
      EXPECT_EQ(lvtest::MaxDifference(out, frame), 0.0f);
      bool found = false;
      for (const auto& e : log.Entries()) {
        if (e.text ==
            "EffectRetouchMoisturizingSkinMaskCell::Render::skin mask texture is "
            "nullptr.") {
          found = true;
          EXPECT_EQ(e.tag, "EffectEngine");
        }
      }
      EXPECT_TRUE(found);
    }
    // The other mask type is not the one read.
    const std::vector<uint8_t> full(kSize * kSize, 255);
    ASSERT_TRUE(masks->SetTextureData(c.mask == 0 ? 14 : 0, full.data(), kSize, kSize));
    bool swapped = true;
    EXPECT_EQ(lvtest::MaxDifference(Render(*cell, frame, &swapped), frame), 0.0f);
    EXPECT_FALSE(swapped);
    // A full skin mask and no mole mask (white): the SkinMask cell draws like the Simple one.
    ASSERT_TRUE(masks->SetTextureData(c.mask, full.data(), kSize, kSize));
    const FloatImage masked = Render(*cell, frame, &swapped);
    EXPECT_TRUE(swapped);
    auto* simple = Make<EffectRetouchMoisturizingSimpleCell>(Json("Simple", 1.0f));
    ASSERT_TRUE(simple != nullptr && simple->Initialize());
    EXPECT_LE(lvtest::MaxDifference(masked, Render(*simple, frame, nullptr)),
              1.0f / 255.0f + 1e-6f);
    masks->ResetFrameData();
  }
}

TEST_F(MoisturizingCellTest, PathControlFollowsTheBeautyMap) {
  m_context->GetGlobalStateService()->m_bParamControl = true;
  auto* cell = Make<EffectRetouchMoisturizingSkinMaskCell>(Json("SkinMask", 1.0f));
  ASSERT_TRUE(cell != nullptr && cell->Initialize());
  std::vector<std::string> keys;
  for (const auto& control : cell->m_vecParamControls) keys.push_back(control->GetKeyName());
  ASSERT_GE(keys.size(), 7u);
  const std::vector<std::string> expected = {
      "",         "SampleInterval",   "EnableFixedScaleSize", "ScaleFactor",
      "SizeList", "EnableFillFacial", "ForceDisableFBOFetch"};
  EXPECT_EQ(std::vector<std::string>(keys.begin(), keys.begin() + 7), expected);
  auto* path = dynamic_cast<EffectEngine::ParamPathControl*>(cell->m_vecParamControls[0].get());
  ASSERT_NE(path, nullptr);
  EXPECT_EQ(path->GetPath(), m_dir.Path() + "/beauty.png");
  path->SetPath(m_dir.Path() + "/nothing.png");
  path->SetChanged(true);
  path->Dispatch();
  EXPECT_FALSE(cell->m_bIsInit);
  path->SetPath(m_dir.Path() + "/beauty.png");
  path->SetChanged(true);
  path->Dispatch();
  EXPECT_TRUE(cell->m_bIsInit);
  // The fill-facial switch declares the other data.
  auto* fill = dynamic_cast<EffectEngine::ParamBoolControl*>(cell->m_vecParamControls[5].get());
  ASSERT_NE(fill, nullptr);
  cell->RegisterRequireData();
  fill->SetValue(true);
  fill->SetChanged(true);
  fill->Dispatch();
  EXPECT_TRUE(cell->m_bEnableFillFacial);
  EXPECT_EQ(cell->m_vecRequireDataIndex, (std::vector<int32_t>{0, 2, 1, 45, 41}));
  cell->UnregisterRequireData();
}

TEST_F(MoisturizingCellTest, FailingFiltersAreLoggedAndRetried) {
  auto* cell = Make<EffectRetouchMoisturizingSimpleCell>(Json("Simple", 1.0f));
  ASSERT_NE(cell, nullptr);
  m_context->GetGlobalStateService()->m_bShaderName = true;  // no shader files: nothing builds
  {
    lvtest::LogCapture log;
    EXPECT_FALSE(cell->Initialize());
    EXPECT_TRUE(
        log.Contains("EffectRetouchMoisturizingBaseCell::InitializeFilters::return false."));
  }
  m_context->GetGlobalStateService()->m_bShaderName = false;
  EXPECT_TRUE(cell->Initialize());
}

TEST_F(MoisturizingCellTest, WriteGivesTheKeysAndTheBeautyMap) {
  lv_json json = Json("SkinMask", 0.8f);
  json["EnableFillFacial"] = true;
  auto* cell = Make<EffectRetouchMoisturizingSkinMaskCell>(json);
  ASSERT_TRUE(cell != nullptr && cell->Initialize());
  lvtest::TempDir out;
  lv_json written;
  cell->Write(written, out.Path() + "/");
  std::vector<std::string> keys;
  for (const auto& item : written.items()) keys.push_back(item.key());
  ASSERT_GE(keys.size(), 6u);
  EXPECT_EQ(std::vector<std::string>(keys.begin(), keys.begin() + 6),
            (std::vector<std::string>{"EffectName", "Type", "EnableFillFacial", "BeautyMap",
                                      "SampleInterval", "ScaleOpt"}));
  EXPECT_EQ(written["BeautyMap"], "beauty.png");
  EXPECT_EQ(written["ScaleOpt"], (lv_json{{"EnableFixedSize", false}, {"Factor", 1.0}}));
  EXPECT_TRUE(written.contains("DegreeParam"));
  ServiceEngine::Image saved(out.Path() + "/beauty.png", false);
  ASSERT_TRUE(saved.IsValid());
  ASSERT_EQ(saved.m_nWidth, 256);
  const std::vector<uint8_t> curve = lvtest::LiftCurve();
  for (int x = 0; x < 256; ++x) EXPECT_EQ(saved.m_pPlane[0][4 * x], curve[x]) << x;

  lvtest::LogCapture log(LVCore::kLogVerbose);
  cell->Dump();
  EXPECT_TRUE(log.Contains("Effect:RetouchMoisturizing(SkinMask) isInit: 1."));
}

}  // namespace
