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
#include "tests/effect/retouch/FaceCellTestSupport.h"
#include "tests/effect/smoothing/SmoothingTestSupport.h"

namespace {

using EffectEngine::EffectFacialSmoothSimpleCell;
using lvtest::FloatImage;

// Renders one synthetic face through the simple smoothing cell and compares the output with the
// input value by value. The fixture's helpers share the service context: Config and MakeCell build
// the cell, Faces puts the landmarks and skin masks into the services, and RenderOnce draws from
// that state, so Faces has to come before each render. CountChanges then asks the same cell and
// face service for the material rectangle, to tell wanted changes from stray ones. The tests
// without a render check reading, writing, initialisation and the parameter controls directly on
// the cell's members.
constexpr int kW = 128;
constexpr int kH = 192;
constexpr float kScale = 0.125f;

class FacialSmoothSimpleCellTest : public lvtest::FaceCellTest<EffectFacialSmoothSimpleCell> {
 protected:
  FacialSmoothSimpleCellTest() : FaceCellTest("FacialSmoothSimple") {}
  // Hides the base class's Material, so the call inside has to be qualified to reach the version
  // that takes a file name.
  std::string Material() { return FaceCellTest::Material("m.png"); }
  LVCore::lv_json Config(float degree) {
    return {{"EffectName", "FacialSmoothSimple"},
            {"Path", Material()},
            {"RoiSize", 64},
            {"DegreeParam", {{"Default", degree}}}};
  }
  // One face moved by `shiftX` pixels; the skin masks of types 0 and 17 filled with the given
  // values (negative: none).
  void Faces(float shiftX = 0.0f, int mask0 = 255, int mask17 = -1) {
    ScaleFace(kScale, shiftX);
    // A fatal failure here or below ends only this helper; the calling test goes on.
    ASSERT_NO_FATAL_FAILURE(UpdateOneFace(kW, kH));
    ServiceEngine::SegmentMaskService* masks = m_context->GetSegmentMaskService();
    // One test calls Faces several times, so masks of the call before have to go first: the cases
    // with a negative value rely on no mask of that type being present.
    masks->ResetFrameData();
    // Faces(0.0f, -1, 255), for example, skips type 0 and uploads a type 17 mask with every byte
    // 255.
    for (auto [type, value] : {std::pair<int, int>{0, mask0}, {17, mask17}}) {
      if (value < 0) continue;
      const std::vector<uint8_t> skin(static_cast<std::size_t>(kW) * kH,
                                      static_cast<uint8_t>(value));
      ASSERT_TRUE(masks->SetTextureData(type, skin.data(), kW, kH));
    }
  }
  FloatImage Input() { return lvtest::RandomByteImage(kW, kH, 41); }
  // Whether any pixel outside the clamped material rectangle changed, and how many inside.
  int CountChanges(const FloatImage& input, const FloatImage& out, bool* outsideChanged) {
    const LVCore::Rect_<float> r =
        m_cell->m_pMaterialInfo->GetFaceRoiRect(m_context->GetFace2DService()->GetFace2DInfo(0));
    // The rectangle may start outside the frame: x = -10 with width 60 gives x0 = 0 and x1 = 50.
    // The upper limit is 127 and the test below is half-open, so column 127, like row 191, counts
    // as outside.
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
};

TEST_F(FacialSmoothSimpleCellTest, DegreeAndFrameEdgeDecideWhatIsDrawn) {
  const struct {
    float degree, shiftX;
    // The first two cases bracket the threshold: 0.009 leaves the frame untouched, 0.01 already
    // draws. The third moves the face left, over the frame edge.
    bool draws;
  } cases[] = {{0.009f, 0.0f, false}, {0.01f, 0.0f, true}, {0.8f, -40.0f, true}};
  ASSERT_FALSE(std::empty(cases));
  for (const auto& c : cases) {
    // The sum names the case in a failure message: 0.009, 0.01 or -39.2.
    SCOPED_TRACE(c.degree + c.shiftX);
    EffectFacialSmoothSimpleCell& cell = MakeCell(Config(c.degree));
    ASSERT_TRUE(cell.Initialize());
    Faces(c.shiftX);
    // Confirms the premise of the shifted case, that its rectangle really starts left of the
    // frame; otherwise the clamping would go untested.
    if (c.shiftX < 0.0f) {
      EXPECT_LT(
          cell.m_pMaterialInfo->GetFaceRoiRect(m_context->GetFace2DService()->GetFace2DInfo(0)).x,
          0.0f);
    }
    const FloatImage input = Input();
    const FloatImage out = RenderOnce(input);
    bool outside = false;
    // This call also fills `outside`, so it has to run before the next check.
    EXPECT_EQ(CountChanges(input, out, &outside) > 0, c.draws);
    EXPECT_FALSE(outside);
    // The working buffers are held only during a render; none may stay with the cell afterwards.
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
  // Had type 17 been used, colours would change as in the step before; an unchanged frame shows
  // that a present but empty type 0 mask still takes precedence.
  Faces(0.0f, 0, 255);  // type 0 empty wins over type 17
  EXPECT_EQ(lvtest::MaxDifference(RenderOnce(input), input, 0, 2), 0.0f);
  Faces(0.0f, -1, -1);  // neither: the HSV skin filter on the working square
  const FloatImage hsv = RenderOnce(input);
  EXPECT_GT(lvtest::MaxDifference(hsv, full17), 0.0f);
  // Refers to the full type 17 frame, the only one given to CountChanges here.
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
  // Outside a render the buffers are null, so they are allocated by hand to see that their width
  // follows RoiSize, then given back.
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
  // Compares ordered lists, so the order of the written keys is fixed as well as their set.
  EXPECT_EQ(keys, expected);
  EXPECT_EQ(written["Path"], "m.png");

  json.erase("DegreeParam");
  EffectFacialSmoothSimpleCell& noDegree = MakeCell(json);
  EXPECT_FALSE(noDegree.Initialize());
  // The second call must fail too: a failed attempt may not leave the cell looking initialised.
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
  // The slider works in hundreds: a RoiSize of 300 shows as 3.
  EXPECT_FLOAT_EQ(roi->GetValue(), 3.0f);

  // The controls are told apart by position alone, so this relies on the version box coming before
  // the channel box.
  EffectEngine::ParamComboBoxControl* version = combos[0];
  // Indices start at 0, so index 1 is the entry that gives model version 2.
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
  // A failed rebuild drops the old filter instead of keeping it, and the cell no longer counts as
  // initialised.
  EXPECT_EQ(cell.m_pProcessFilter, nullptr);
  EXPECT_FALSE(cell.m_bIsInit);
}

}  // namespace
