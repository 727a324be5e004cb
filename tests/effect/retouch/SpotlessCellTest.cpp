// The spotless cell: its canvases, one synthetic face of a small RGBA8 frame, its keys and
// its controls.

#include <gtest/gtest.h>

#include <memory>
#include <string>
#include <vector>

#include "effect/engine/ParamControl.h"
#include "effect/retouch/EffectSpotlessCell.h"
#include "effect/retouch/GLGaussBilateral1DFilter.h"
#include "effect/retouch/GLSpotlessProcessNormalFilter.h"
#include "effect/retouch/GLSpotlessProcessWithSkinMaskFilter.h"
#include "effect/retouch/WholeFaceMaterialInfo.h"
#include "service/core/Face2DService.h"
#include "service/core/FaceDataObj.h"
#include "service/core/GlobalStateService.h"
#include "service/core/SegmentMaskService.h"
#include "service/core/ServiceContext.h"
#include "service/core/ServiceTestSupport.h"
#include "service/face/SyntheticFace.h"
#include "service/gl/GLResourceService.h"
#include "service/image/Image.h"
#include "support/LogCapture.h"
#include "tests/effect/retouch/FaceCellTestSupport.h"
#include "tests/effect/smoothing/SmoothingTestSupport.h"

namespace {

using EffectEngine::EffectSpotlessCell;
using lvtest::FloatImage;

constexpr int kW = 128;
constexpr int kH = 192;

// Binds the generic face cell fixture to this cell. Config leaves out ScaleFactor and the distance
// factors, so tests that need other values add them to the JSON before MakeCell.
class SpotlessCellTest : public lvtest::FaceCellTest<EffectSpotlessCell> {
 protected:
  SpotlessCellTest() : FaceCellTest("Spotless") {}
  LVCore::lv_json Config(float degree) {
    return {{"EffectName", "Spotless"},
            {"Path", Material("white.png")},
            {"DegreeParam", {{"Default", degree}}}};
  }
  void Faces() {
    // The scale is set before the update that produces the face data, and the count check makes
    // sure that GetFace2DInfo(0) has a face to return.
    ScaleFace(0.125f);
    ASSERT_NO_FATAL_FAILURE(UpdateOneFace(kW, kH));
    ASSERT_EQ(m_context->GetFace2DService()->m_nFaceCount, 1);
  }
  FloatImage SkinInput() { return FaceCellTest::SkinInput(kW, kH); }
};

TEST_F(SpotlessCellTest, CanvasSizes) {
  // The blur canvas is the frame times the scale, and 1081 * 0.5 = 540.5 is expected as 542, not
  // 541. The mask canvas goes in steps and swaps its sides with the orientation: 2000 x 3000 still
  // gets 180 x 240, while 2160 x 3840 gets 960 x 1080.
  const struct {
    int w, h;
    float scale;
    int blurW, blurH, maskW, maskH;
  } cases[] = {{1080, 1920, 0.5f, 540, 960, 180, 240},    {1081, 1920, 0.5f, 542, 960, 180, 240},
               {1920, 1080, 0.5f, 960, 540, 240, 180},    {2160, 3840, 0.5f, 1080, 1920, 960, 1080},
               {3840, 2160, 0.5f, 1920, 1080, 1080, 960}, {2000, 3000, 0.5f, 1000, 1500, 180, 240}};
  ASSERT_FALSE(std::empty(cases));
  for (const auto& c : cases) {
    SCOPED_TRACE(c.w);
    EffectSpotlessCell cell;
    cell.m_fScaleFactor = c.scale;
    cell.UpdateCanvasSizes(c.w, c.h);
    EXPECT_EQ(cell.m_aBlurSize[0], c.blurW);
    EXPECT_EQ(cell.m_aBlurSize[1], c.blurH);
    EXPECT_EQ(cell.m_aMaskSize[0], c.maskW);
    EXPECT_EQ(cell.m_aMaskSize[1], c.maskH);
  }
  // The "BlurThresholdPerc" slider takes effect on the next frame.
  m_context->GetGlobalStateService()->m_bParamControl = true;
  // The control flag is set before this cell is made, as in ControlsMoveTheRunningFilters, since
  // the slider is looked up right afterwards.
  EffectSpotlessCell& cell = MakeCell(Config(1.0f));
  cell.UpdateCanvasSizes(1080, 1920);
  EffectEngine::ParamSliderControl* slider = nullptr;
  for (const auto& control : cell.m_vecParamControls) {
    if (control->GetKeyName() == "BlurThresholdPerc")
      slider = dynamic_cast<EffectEngine::ParamSliderControl*>(control.get());
  }
  ASSERT_NE(slider, nullptr);
  slider->SetValue(0.25f);
  slider->SetChanged(true);
  slider->Dispatch();
  // The same frame size is passed again, so the new result comes from the slider alone: 1080 *
  // 0.25 = 270 and 1920 * 0.25 = 480.
  cell.UpdateCanvasSizes(1080, 1920);
  EXPECT_EQ(cell.m_aBlurSize[0], 270);
  EXPECT_EQ(cell.m_aBlurSize[1], 480);
}

TEST_F(SpotlessCellTest, FrameChangesOnlyTheFaceRectangle) {
  EffectSpotlessCell& cell = MakeCell(Config(1.0f));
  ASSERT_TRUE(cell.Initialize());
  Faces();
  ServiceEngine::Face2DInfo* face = m_context->GetFace2DService()->GetFace2DInfo(0);
  const LVCore::Rect_<float> r = cell.m_pMaterialInfo->GetFaceRoiRect(face);
  ASSERT_GT(r.width, 10.0f);
  const FloatImage input = SkinInput();
  const FloatImage out = RenderOnce(input);
  int changed = 0;
  for (int y = 0; y < kH; ++y)
    for (int x = 0; x < kW; ++x) {
      // The rectangle is half open: a pixel at r.x + r.width already counts as outside and must
      // match in its four channels, alpha included.
      const bool inside = x >= r.x && x < r.x + r.width && y >= r.y && y < r.y + r.height;
      for (int c = 0; c < 4; ++c) {
        if (!inside) {
          ASSERT_EQ(out.At(x, y, c), input.At(x, y, c)) << x << "," << y;
        } else if (c < 3 && out.At(x, y, c) != input.At(x, y, c)) {
          // Counts changed colour channels, not pixels, so one pixel can add up to three.
          ++changed;
        }
      }
    }
  EXPECT_GT(changed, 100);
  // The cell must not hold its buffers once the frame is done.
  EXPECT_EQ(cell.m_pMaskFbo, nullptr);
  EXPECT_EQ(cell.m_pScaledFbo, nullptr);
}

TEST_F(SpotlessCellTest, DegreeAtTheLimitIsSkipped) {
  EffectSpotlessCell& cell = MakeCell(Config(0.01f));
  ASSERT_TRUE(cell.Initialize());
  Faces();
  const FloatImage input = SkinInput();
  EXPECT_EQ(lvtest::MaxDifference(RenderOnce(input), input), 0.0f);
}

TEST_F(SpotlessCellTest, HsvSkinMaskSelectsTheSkinMaskFilter) {
  EffectSpotlessCell& cell = MakeCell(Config(1.0f));
  ASSERT_TRUE(cell.Initialize());
  Faces();
  // Green noise: never skin by hue, so only the skin-mask filter changes it.
  FloatImage input = lvtest::RandomByteImage(kW, kH, 9);
  for (int y = 0; y < kH; ++y)
    for (int x = 0; x < kW; ++x) {
      input.At(x, y, 0) = 0.1f;
      input.At(x, y, 2) = 0.1f;
      input.At(x, y, 3) = 1.0f;
      // Green lands between 0.4 and 0.9 over red and blue of 0.1, so the hue is (0 + 2) / 6 =
      // 0.33, far from the skin hues. Rounding to k / 255 keeps the values on byte levels for the
      // exact comparison below.
      input.At(x, y, 1) = std::round((0.4f + 0.5f * input.At(x, y, 1)) * 255.0f) / 255.0f;
    }
  input = Quantise(input);
  EXPECT_EQ(lvtest::MaxDifference(RenderOnce(input), input, 0, 2), 0.0f);
  // One byte per pixel, full weight over the whole frame. The face and the input stay the same for
  // the second render, so the mask alone accounts for the difference.
  const std::vector<uint8_t> skin(static_cast<std::size_t>(kW) * kH, 255);
  ASSERT_TRUE(m_context->GetSegmentMaskService()->SetTextureData(17, skin.data(), kW, kH));
  EXPECT_GT(lvtest::MaxDifference(RenderOnce(input), input, 0, 2), 0.02f);
}

TEST_F(SpotlessCellTest, FetchAndCopyAgree) {
  const FloatImage input = SkinInput();
  EffectSpotlessCell& plain = MakeCell(Config(1.0f));
  ASSERT_TRUE(plain.Initialize());
  EXPECT_FALSE(plain.m_pProcessFilter->m_bUseFBOFetch);
  Faces();
  const FloatImage copied = RenderOnce(input);
  // The first result is already a CPU image here, so nothing of the old context is needed for the
  // comparison. The face has to be set again because the new context starts without it.
  NewContext(true);
  EffectSpotlessCell& fetching = MakeCell(Config(1.0f));
  ASSERT_TRUE(fetching.Initialize());
  EXPECT_TRUE(fetching.m_pProcessFilter->m_bUseFBOFetch);
  Faces();
  const FloatImage fetched = RenderOnce(input);
  // Shows that the copying path did change the frame; otherwise two idle paths would agree as
  // well.
  EXPECT_GT(lvtest::MaxDifference(copied, input, 0, 2), 0.02f);
  EXPECT_LE(lvtest::MaxDifference(copied, fetched), 1.0f / 255.0f + 1e-6f);
}

TEST_F(SpotlessCellTest, BuffersGoBackWhenOneIsMissing) {
  // A blur canvas beyond any texture size: the mask buffer is had, the others are not.
  LVCore::lv_json json = Config(1.0f);
  // With the 128 x 192 frame this asks for a blur canvas of 51200 x 76800.
  json["ScaleFactor"] = 400.0f;
  EffectSpotlessCell& cell = MakeCell(json);
  ASSERT_TRUE(cell.Initialize());
  Faces();
  ServiceEngine::GLResourceService* resources = m_context->GetGLResourceService();
  ServiceEngine::GLFrameBufferObject* probe = resources->AllocFbo(180, 240, GL_RGBA);
  ASSERT_NE(probe, nullptr);
  // Keeps the address of a pooled buffer of the mask's size. If the cell takes that buffer and
  // returns it after the failed allocation, the next request for 180 x 240 yields the same
  // address.
  ServiceEngine::GLFrameBufferObject* const first = probe;
  resources->RecycleFbo(probe);
  const FloatImage input = SkinInput();
  EXPECT_EQ(lvtest::MaxDifference(RenderOnce(input), input), 0.0f);
  EXPECT_EQ(cell.m_pMaskFbo, nullptr);
  ServiceEngine::GLFrameBufferObject* again = resources->AllocFbo(180, 240, GL_RGBA);
  EXPECT_EQ(again, first);  // it went back to the pool
  resources->RecycleFbo(again);
}

TEST_F(SpotlessCellTest, WriteGivesTheKeysInOrder) {
  EffectSpotlessCell& cell = MakeCell(Config(1.0f));
  EXPECT_EQ(cell.m_fBlurOffset, 7.0f);
  EXPECT_EQ(cell.m_fBlurDistFactor, 5.24f);
  EXPECT_EQ(cell.m_fProcessDistFactor, 28.87f);
  EXPECT_EQ(cell.m_fScaleFactor, 0.5f);
  EXPECT_EQ(cell.m_vecRequireDataIndex, (std::vector<int32_t>{0, 2, 1}));
  LVCore::lv_json json;
  cell.Write(json);
  std::vector<std::string> keys;
  for (const auto& item : json.items()) keys.push_back(item.key());
  const std::vector<std::string> expected = {
      "EffectName",           "Path",       "RoiRect",           "ModelVersion",
      "ContainNeck",          "BlurOpt",    "ProcessDistFactor", "ScaleFactor",
      "ForceDisableFBOFetch", "DegreeParam"};
  // The vectors are compared element by element, so a key written in another place fails just like
  // a missing one.
  EXPECT_EQ(keys, expected);
  EXPECT_EQ(json["BlurOpt"].size(), 2u);
  EXPECT_FLOAT_EQ(json["BlurOpt"]["DistFactor"].get<float>(), 5.24f);
}

TEST_F(SpotlessCellTest, ControlsMoveTheRunningFilters) {
  m_context->GetGlobalStateService()->m_bParamControl = true;
  EffectSpotlessCell& cell = MakeCell(Config(1.0f));
  ASSERT_TRUE(cell.Initialize());
  std::vector<std::string> keys;
  for (const auto& control : cell.m_vecParamControls) keys.push_back(control->GetKeyName());
  const std::vector<std::string> expected = {"",
                                             "",
                                             "ContainNeck",
                                             "SaveOrgData",
                                             "ModelVersion",
                                             "SampleInterval",
                                             "BlurDistFactor",
                                             "ProcessDistFactor",
                                             "BlurThresholdPerc",
                                             "ForceDisableFBOFetch"};
  // The order matters beyond this check: the path control is taken from position 0 and the neck
  // switch from position 2 further down.
  EXPECT_EQ(keys, expected);
  // Sets the value, marks the control as changed and dispatches it, as the other controls here are
  // driven. A key without a control passes silently, so the caller must check the effect.
  const auto slide = [&](const char* key, float value) {
    for (const auto& control : cell.m_vecParamControls) {
      if (control->GetKeyName() != key) continue;
      auto* slider = dynamic_cast<EffectEngine::ParamSliderControl*>(control.get());
      ASSERT_NE(slider, nullptr);
      slider->SetValue(value);
      slider->SetChanged(true);
      slider->Dispatch();
    }
  };
  slide("BlurDistFactor", 12.0f);
  EXPECT_EQ(cell.m_pBlurFilter->m_fColorDistFactor, 12.0f);
  slide("ProcessDistFactor", 9.0f);
  // One slider has to reach both process filters, because the skin mask decides per frame which of
  // them draws.
  EXPECT_EQ(cell.m_pProcessFilter->m_fDistFactor, 9.0f);
  EXPECT_EQ(cell.m_pProcessWithSkinMaskFilter->m_fDistFactor, 9.0f);
  // A bad path leaves the cell uninitialised, a good one initialises it.
  auto* path = dynamic_cast<EffectEngine::ParamPathControl*>(cell.m_vecParamControls[0].get());
  ASSERT_NE(path, nullptr);
  path->SetPath(m_dir.Path() + "/missing.png");
  path->SetChanged(true);
  path->Dispatch();
  EXPECT_FALSE(cell.m_bIsInit);
  path->SetPath(m_dir.Path() + "/" + Material("again.png"));
  path->SetChanged(true);
  path->Dispatch();
  EXPECT_TRUE(cell.m_bIsInit);
  // The neck switch counts the face data again.
  auto* neck = dynamic_cast<EffectEngine::ParamBoolControl*>(cell.m_vecParamControls[2].get());
  ASSERT_NE(neck, nullptr);
  neck->SetValue(true);
  neck->SetChanged(true);
  neck->Dispatch();
  EXPECT_TRUE(cell.m_pMaterialInfo->m_bContainNeck);
  EXPECT_TRUE(cell.m_bIsRegistered);
  // Registering again must leave the same three entries in the same order, not append to them.
  EXPECT_EQ(cell.m_vecRequireDataIndex, (std::vector<int32_t>{0, 2, 1}));
}

}  // namespace
