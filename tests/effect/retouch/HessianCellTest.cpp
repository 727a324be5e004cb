// The Hessian retouch cell on one synthetic face of a small RGBA8 frame: its degree limit,
// its ROI size control, an empty face rectangle, its keys.

#include <gtest/gtest.h>

#include <memory>
#include <string>
#include <vector>

#include "effect/engine/ParamControl.h"
#include "effect/retouch/EffectRetouchHessianCell.h"
#include "effect/retouch/GLGaussBilateral1DFilter.h"
#include "effect/retouch/GLHessianBlurFilter.h"
#include "effect/retouch/GLRetouchHessianProcessFilter.h"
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

using EffectEngine::EffectRetouchHessianCell;
using lvtest::FloatImage;

// Width and height differ, so a mix-up of the two would not cancel out.
constexpr int kW = 128;
constexpr int kH = 192;

// Supplies the cell's configuration, one scaled-down face and a matching input image; the tests
// follow the order MakeCell, Initialize, Faces, SkinInput, RenderOnce.
class HessianCellTest : public lvtest::FaceCellTest<EffectRetouchHessianCell> {
 protected:
  HessianCellTest() : FaceCellTest("RetouchHessian") {}
  // Only the degree varies between tests. The ROI of 64 stands in place of the default 400 and
  // keeps the buffers small.
  LVCore::lv_json Config(float degree) {
    return {{"EffectName", "RetouchHessian"},
            {"Path", Material("white.png")},
            {"RoiSize", 64},
            {"DegreeParam", {{"Default", degree}}}};
  }
  void Faces(float shiftX = 0.0f) {
    // The scale is set before UpdateOneFace, which produces the face the cell will see. A fatal
    // failure in here ends only this helper, not the test that called it.
    ScaleFace(0.125f, shiftX);
    ASSERT_NO_FATAL_FAILURE(UpdateOneFace(kW, kH));
    ASSERT_EQ(m_context->GetFace2DService()->m_nFaceCount, 1);
  }
  FloatImage SkinInput() { return FaceCellTest::SkinInput(kW, kH); }
};

TEST_F(HessianCellTest, DegreeLimitIsInclusive) {
  // The two values on either side of the limit pin it: 0.01 is processed and 0.0099 is skipped. A
  // strict comparison in the cell would fail the first case.
  const struct {
    float degree;
    bool changes;
  } cases[] = {{0.01f, true}, {0.0099f, false}, {1.0f, true}};
  ASSERT_FALSE(std::empty(cases));
  for (const auto& c : cases) {
    SCOPED_TRACE(c.degree);
    EffectRetouchHessianCell& cell = MakeCell(Config(c.degree));
    ASSERT_TRUE(cell.Initialize());
    Faces();
    const FloatImage input = SkinInput();
    const FloatImage out = RenderOnce(input);
    // A processed face leaves its degree in the process filter; 0.01 is too weak to see.
    EXPECT_EQ(cell.m_pProcessFilter->m_fDegree, c.changes ? c.degree : 0.0f);
    if (c.degree > 0.5f) {
      EXPECT_GT(lvtest::MaxDifference(out, input, 0, 2), 0.0f);
    }
    if (!c.changes) {
      // A skipped face must leave the image exactly as it was, so no tolerance is allowed.
      EXPECT_EQ(lvtest::MaxDifference(out, input), 0.0f);
    }
    // After the frame the cell holds no pointer to its working buffers, whether the face was
    // processed or skipped.
    EXPECT_EQ(cell.m_pRoiCopyFbo, nullptr);
    EXPECT_EQ(cell.m_pMaskFbo, nullptr);
  }
}

TEST_F(HessianCellTest, RoiSizeControlTakesEffectAtTheNextFrame) {
  // Switched on before the cell is made and initialised, so that the controls are there to list
  // afterwards.
  m_context->GetGlobalStateService()->m_bParamControl = true;
  EffectRetouchHessianCell& cell = MakeCell(Config(1.0f));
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
                                             "RetouchFactor",
                                             "SpotlessFactor",
                                             "HessianParam",
                                             "HessianEccRatio",
                                             "HessianOffset",
                                             "HessianSigma",
                                             "RoiSize",
                                             "ForceDisableFBOFetch"};
  // Comparing the whole vectors fixes the order and the number of controls as well as their names,
  // including the two with an empty key.
  EXPECT_EQ(keys, expected);
  // Acts as a user moving a slider: set the value, mark it changed, dispatch. A key without a
  // control does nothing here, but the check after each call would then fail, as the values sent
  // differ from the cell's defaults.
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
  // The slider counts in hundreds: 2.345 x 100 = 234.5, which rounds to 235. Truncation would give
  // 234.
  slide("RoiSize", 2.345f);
  EXPECT_EQ(cell.m_nRoiSize, 235);
  // From here on the values must reach the filters at once; no frame is rendered between a
  // dispatch and its check.
  slide("RetouchFactor", 0.4f);
  EXPECT_EQ(cell.m_pProcessFilter->m_fRetouchFactor, 0.4f);
  slide("SpotlessFactor", 0.3f);
  EXPECT_EQ(cell.m_pProcessFilter->m_fSpotlessFactor, 0.3f);
  slide("HessianEccRatio", 2.0f);
  EXPECT_EQ(cell.m_pHessianFilter->m_fEccentricityRatio, 2.0f);
  // The control's name differs from the field it drives: HessianSigma sets the response base,
  // while HessianParam below sets the kernel scale.
  slide("HessianSigma", 1.5f);
  EXPECT_EQ(cell.m_pHessianFilter->m_fResponseBase, 1.5f);
  slide("HessianParam", 2.0f);
  EXPECT_EQ(cell.m_pHessianFilter->m_fKernelScale, 2.0f);
  slide("BlurDistFactor", 7.0f);
  EXPECT_EQ(cell.m_pBlurFilter->m_fColorDistFactor, 7.0f);
  // The next frame takes four 235 x 235 buffers from the shared pool and gives them back.
  Faces();
  const FloatImage input = SkinInput();
  RenderOnce(input);
  ServiceEngine::GLResourceService* resources = m_context->GetGLResourceService();
  ServiceEngine::GLFrameBufferObject* fbo = resources->AllocSharedFbo(235, 235, GL_RGBA);
  ASSERT_NE(fbo, nullptr);
  EXPECT_EQ(fbo->m_nWidth, 235);
  // The test is a borrower like the cell and must return the buffer to the pool itself.
  resources->RecycleSharedFbo(fbo);
}

TEST_F(HessianCellTest, WriteGivesTheKeysAndDefaults) {
  // Built without a configuration or context, so the values below are those the constructor gives.
  EffectRetouchHessianCell cell;
  EXPECT_EQ(cell.m_nRoiSize, 400);
  EXPECT_EQ(cell.m_fBlurOffset, 3.5f);
  EXPECT_EQ(cell.m_fBlurDistFactor, 2.75f);
  EXPECT_EQ(cell.m_fHessianParam, 1.0f);
  EXPECT_EQ(cell.m_fHessianEccentricityRatio, 1.0f);
  EXPECT_EQ(cell.m_fHessianOffset, 1.0f);
  EXPECT_EQ(cell.m_fHessianSigma, 1.0f);
  EXPECT_EQ(cell.m_nSkinMapAvgR, 128);
  EXPECT_EQ(cell.m_nSkinMapAvgB, 128);
  EXPECT_EQ(cell.m_fRetouchFactor, 1.0f);
  EXPECT_EQ(cell.m_fSpotlessFactor, 1.0f);
  EffectRetouchHessianCell& read = MakeCell(Config(1.0f));
  LVCore::lv_json json;
  // Write fills in more than was read: Config supplies four keys, and the output also has entries
  // that were left at their defaults.
  read.Write(json);
  std::vector<std::string> keys;
  for (const auto& item : json.items()) keys.push_back(item.key());
  const std::vector<std::string> expected = {"EffectName",           "Path",          "RoiRect",
                                             "ModelVersion",         "ContainNeck",   "BlurOpt",
                                             "HessianOpt",           "SkinMapAvgR",   "SkinMapAvgB",
                                             "SpotlessFactor",       "RetouchFactor", "RoiSize",
                                             "ForceDisableFBOFetch", "DegreeParam"};
  // The expected order is not alphabetical, so this relies on lv_json keeping its keys in the
  // order of insertion.
  EXPECT_EQ(keys, expected);
  std::vector<std::string> hessian;
  for (const auto& item : json["HessianOpt"].items()) hessian.push_back(item.key());
  // Inside the HessianOpt object the keys go without the Hessian prefix that the slider names
  // carry.
  EXPECT_EQ(hessian, (std::vector<std::string>{"Param", "EccentricityRatio", "Offset", "Sigma"}));
}

}  // namespace
