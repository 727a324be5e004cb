// The simple facial smoothing cell on one synthetic face of a small RGBA8 frame.

#include <gtest/gtest.h>

#include <iterator>
#include <memory>
#include <string>
#include <vector>

#include "effect/engine/ParamControl.h"
#include "effect/retouch/WholeFaceMaterialInfo.h"
#include "effect/smoothing/EffectFacialSmoothSimpleCell.h"
#include "effect/smoothing/GLFacialSmoothProcessSimpleFilter.h"
#include "service/core/Face2DService.h"
#include "service/core/FaceDataObj.h"
#include "service/core/GlobalStateService.h"
#include "service/core/SegmentMaskService.h"
#include "service/core/ServiceContext.h"
#include "service/core/ServiceTestSupport.h"
#include "service/face/SyntheticFace.h"
#include "service/filter/GLSkinMaskHSVFilter.h"
#include "service/image/Image.h"
#include "tests/effect/smoothing/SmoothingTestSupport.h"

namespace {

using EffectEngine::EffectFacialSmoothSimpleCell;
using lvtest::FloatImage;

constexpr int kW = 128;
constexpr int kH = 192;
constexpr float kScale = 0.125f;

class FacialSmoothSimpleCellTest : public lvtest::GLTest {
 protected:
  void SetUp() override {
    lvtest::GLTest::SetUp();
    m_context = std::make_unique<ServiceEngine::ServiceContext>();
    m_context->GetFace2DService()->Initialize();
  }
  void TearDown() override {
    m_cell.reset();
    m_context.reset();
    lvtest::GLTest::TearDown();
  }
  std::string Material() {
    ServiceEngine::Image image(10, 15, ServiceEngine::ImageFormat::RGBA, 1);
    for (int y = 0; y < 15; ++y)
      for (int x = 0; x < 10; ++x) {
        uint8_t* p = image.m_pPlane[0] + y * image.m_nStride[0] + 4 * x;
        p[0] = 255, p[1] = 255, p[2] = 255, p[3] = 255;
      }
    EXPECT_TRUE(image.Save((m_dir.Path() + "/m.png").c_str()));
    return "m.png";
  }
  LVCore::lv_json Config(float degree) {
    return {{"EffectName", "FacialSmoothSimple"},
            {"Path", Material()},
            {"RoiSize", 64},
            {"DegreeParam", {{"Default", degree}}}};
  }
  EffectFacialSmoothSimpleCell& MakeCell(const LVCore::lv_json& json) {
    m_cell = std::make_unique<EffectFacialSmoothSimpleCell>();
    m_cell->SetEffectName("FacialSmoothSimple");
    m_cell->SetServiceContext(m_context.get());
    m_cell->Read(json, m_dir.Path() + "/");
    m_cell->RegisterRequireData();
    return *m_cell;
  }
  // One face moved by `shiftX` pixels; the skin masks of types 0 and 17 filled with the given
  // values (negative: none).
  void Faces(float shiftX = 0.0f, int mask0 = 255, int mask17 = -1) {
    m_points = lvtest::SyntheticFrontalFace();
    for (LVCore::Vector2& p : m_points) p = LVCore::Vector2(p.x * kScale + shiftX, p.y * kScale);
    ServiceEngine::FaceDataItem item;
    item.m_bHasLandmarks = 1;
    item.m_bHasForeheadLandmarks = 1;
    item.m_nLandmarkCount = 194;
    item.m_pLandmarks = m_points.data();
    ServiceEngine::Face2DService* faces = m_context->GetFace2DService();
    faces->Reset();
    ASSERT_TRUE(faces->Update({item}, 1, kW, kH, kW, kH));
    ServiceEngine::SegmentMaskService* masks = m_context->GetSegmentMaskService();
    masks->ResetFrameData();
    for (auto [type, value] : {std::pair<int, int>{0, mask0}, {17, mask17}}) {
      if (value < 0) continue;
      const std::vector<uint8_t> skin(static_cast<std::size_t>(kW) * kH,
                                      static_cast<uint8_t>(value));
      ASSERT_TRUE(masks->SetTextureData(type, skin.data(), kW, kH));
    }
  }
  FloatImage Input() { return lvtest::RandomByteImage(kW, kH, 41); }
  FloatImage RenderOnce(const FloatImage& input) {
    lvtest::TestFrame frame(m_context.get(), input, input);
    m_cell->Render(&frame.Pair());
    return frame.ReadFront();
  }
  // Whether any pixel outside the clamped material rectangle changed, and how many inside.
  int CountChanges(const FloatImage& input, const FloatImage& out, bool* outsideChanged) {
    const LVCore::Rect_<float> r =
        m_cell->m_pMaterialInfo->GetFaceRoiRect(m_context->GetFace2DService()->GetFace2DInfo(0));
    const float x0 = std::clamp(r.x, 0.0f, kW - 1.0f),
                x1 = std::clamp(r.x + r.width, 0.0f, kW - 1.0f);
    const float y0 = std::clamp(r.y, 0.0f, kH - 1.0f),
                y1 = std::clamp(r.y + r.height, 0.0f, kH - 1.0f);
    int changed = 0;
    *outsideChanged = false;
    for (int y = 0; y < kH; ++y)
      for (int x = 0; x < kW; ++x)
        for (int c = 0; c < 4; ++c) {
          if (out.At(x, y, c) == input.At(x, y, c)) continue;
          if (x >= x0 && x < x1 && y >= y0 && y < y1) {
            ++changed;
          } else {
            *outsideChanged = true;
          }
        }
    return changed;
  }

  lvtest::TempDir m_dir;
  std::unique_ptr<ServiceEngine::ServiceContext> m_context;
  std::unique_ptr<EffectFacialSmoothSimpleCell> m_cell;
  lvtest::FaceLandmarks m_points{};
};

TEST_F(FacialSmoothSimpleCellTest, DegreeAndFrameEdgeDecideWhatIsDrawn) {
  const struct {
    float degree, shiftX;
    bool draws;
  } cases[] = {{0.009f, 0.0f, false}, {0.01f, 0.0f, true}, {0.8f, -40.0f, true}};
  ASSERT_FALSE(std::empty(cases));
  for (const auto& c : cases) {
    SCOPED_TRACE(c.degree + c.shiftX);
    EffectFacialSmoothSimpleCell& cell = MakeCell(Config(c.degree));
    ASSERT_TRUE(cell.Initialize());
    Faces(c.shiftX);
    if (c.shiftX < 0.0f) {
      EXPECT_LT(
          cell.m_pMaterialInfo->GetFaceRoiRect(m_context->GetFace2DService()->GetFace2DInfo(0)).x,
          0.0f);
    }
    const FloatImage input = Input();
    const FloatImage out = RenderOnce(input);
    bool outside = false;
    EXPECT_EQ(CountChanges(input, out, &outside) > 0, c.draws);
    EXPECT_FALSE(outside);
    for (auto* fbo : cell.m_pProcessFbos) EXPECT_EQ(fbo, nullptr);
  }
}

TEST_F(FacialSmoothSimpleCellTest, SkinMaskComesFromMask0ThenMask17ThenTheHSVFilter) {
  EffectFacialSmoothSimpleCell& cell = MakeCell(Config(0.8f));
  ASSERT_TRUE(cell.Initialize());
  EXPECT_FALSE(cell.m_pSkinFilter->m_bEnableGamma);
  const FloatImage input = Input();
  bool outside = false;
  // Alpha becomes 1 wherever the rectangle is drawn, so only colour counts.
  Faces(0.0f, -1, 0);  // only type 17, empty: no skin anywhere
  EXPECT_EQ(lvtest::MaxDifference(RenderOnce(input), input, 0, 2), 0.0f);
  Faces(0.0f, -1, 255);  // only type 17, full
  const FloatImage full17 = RenderOnce(input);
  EXPECT_GT(CountChanges(input, full17, &outside), 0);
  Faces(0.0f, 0, 255);  // type 0 empty wins over type 17
  EXPECT_EQ(lvtest::MaxDifference(RenderOnce(input), input, 0, 2), 0.0f);
  Faces(0.0f, -1, -1);  // neither: the HSV skin filter on the working square
  const FloatImage hsv = RenderOnce(input);
  EXPECT_GT(lvtest::MaxDifference(hsv, full17), 0.0f);
  EXPECT_FALSE(outside);
}

TEST_F(FacialSmoothSimpleCellTest, ReadWriteAndInitialisation) {
  LVCore::lv_json json = Config(0.5f);
  json["RoiSize"] = 300;
  json["ChannelType"] = 31;
  json["HighFreqFactor"] = 0.5;
  json["ModelVersion"] = 2;
  EffectFacialSmoothSimpleCell& cell = MakeCell(json);
  ASSERT_TRUE(cell.Initialize());
  EXPECT_EQ(cell.m_pProcessFilter->GetDefines(), "MASK_CHANNEL_TYPE_MAX_RGB");
  EXPECT_EQ(cell.m_pProcessFilter->m_fHighFreqFactor, 0.5f);
  EXPECT_EQ(cell.m_pMaterialInfo->m_nModelVersion, 2);
  ASSERT_TRUE(cell.AllocProcessTextures());
  for (auto* fbo : cell.m_pProcessFbos) EXPECT_EQ(fbo->m_nWidth, 300);
  cell.RecycleProcessTextures();

  LVCore::lv_json written;
  cell.Write(written);
  std::vector<std::string> keys;
  for (auto it = written.begin(); it != written.end(); ++it) keys.push_back(it.key());
  const std::vector<std::string> expected = {"EffectName",
                                             "Path",
                                             "RoiRect",
                                             "ModelVersion",
                                             "ContainNeck",
                                             "ChannelType",
                                             "RoiSize",
                                             "HighFreqFactor",
                                             "MedianBlurInterval",
                                             "GaussBlurInterval",
                                             "ForceDisableFBOFetch",
                                             "DegreeParam"};
  EXPECT_EQ(keys, expected);
  EXPECT_EQ(written["Path"], "m.png");

  json.erase("DegreeParam");
  EffectFacialSmoothSimpleCell& noDegree = MakeCell(json);
  EXPECT_FALSE(noDegree.Initialize());
  EXPECT_FALSE(noDegree.Initialize());
}

TEST_F(FacialSmoothSimpleCellTest, ControlsRebuildTheProcessFilterAndPassVersionValues) {
  m_context->GetGlobalStateService()->m_bParamControl = true;
  LVCore::lv_json json = Config(0.5f);
  json["RoiSize"] = 300;
  EffectFacialSmoothSimpleCell& cell = MakeCell(json);
  ASSERT_TRUE(cell.Initialize());
  std::vector<EffectEngine::ParamComboBoxControl*> combos;
  EffectEngine::ParamSliderControl* roi = nullptr;
  for (const auto& control : cell.m_vecParamControls) {
    if (auto* combo = dynamic_cast<EffectEngine::ParamComboBoxControl*>(control.get())) {
      combos.push_back(combo);
    }
    auto* slider = dynamic_cast<EffectEngine::ParamSliderControl*>(control.get());
    if (slider != nullptr && slider->GetKeyName() == "RoiSize") roi = slider;
  }
  ASSERT_EQ(combos.size(), 2u);
  ASSERT_NE(roi, nullptr);
  EXPECT_FLOAT_EQ(roi->GetValue(), 3.0f);

  EffectEngine::ParamComboBoxControl* version = combos[0];
  version->SelectIndex(1);
  version->SetChanged(true);
  version->Dispatch();
  EXPECT_EQ(cell.m_pMaterialInfo->m_nModelVersion, 2);
  EXPECT_TRUE(cell.m_bIsInit);

  EffectEngine::ParamComboBoxControl* channel = combos[1];
  ASSERT_EQ(channel->GetItems().size(), 37u);
  EXPECT_EQ(channel->GetItems()[31].strLabel, "CHANNEL_TYPE_MAX_RGB");
  channel->SelectValue(31);
  channel->SetChanged(true);
  channel->Dispatch();
  EXPECT_EQ(cell.m_nChannelType, 31);
  ASSERT_NE(cell.m_pProcessFilter, nullptr);
  EXPECT_EQ(cell.m_pProcessFilter->GetDefines(), "MASK_CHANNEL_TYPE_MAX_RGB");
  EXPECT_TRUE(cell.m_bIsInit);

  m_context->GetGlobalStateService()->m_bShaderName = true;  // a new program cannot be built
  channel->SelectValue(5);
  channel->SetChanged(true);
  channel->Dispatch();
  EXPECT_EQ(cell.m_pProcessFilter, nullptr);
  EXPECT_FALSE(cell.m_bIsInit);
}

}  // namespace
