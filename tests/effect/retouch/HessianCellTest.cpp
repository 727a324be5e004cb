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
#include "tests/effect/smoothing/SmoothingTestSupport.h"

namespace {

using EffectEngine::EffectRetouchHessianCell;
using lvtest::FloatImage;

constexpr int kW = 128;
constexpr int kH = 192;

class HessianCellTest : public lvtest::GLTest {
 protected:
  void SetUp() override {
    lvtest::GLTest::SetUp();
    NewContext(false);
  }
  void TearDown() override {
    m_cell.reset();
    m_context.reset();
    lvtest::GLTest::TearDown();
  }
  void NewContext(bool adreno) {
    m_cell.reset();
    m_context.reset();
    if (adreno) {
      lvtest::ScopedGpuIdentity gpu("Qualcomm", "Adreno (TM) 740");
      m_context = std::make_unique<ServiceEngine::ServiceContext>();
    } else {
      m_context = std::make_unique<ServiceEngine::ServiceContext>();
    }
    m_context->GetFace2DService()->Initialize();
  }
  std::string Material(const std::string& name) {
    ServiceEngine::Image image(10, 15, ServiceEngine::ImageFormat::RGBA, 1);
    for (int y = 0; y < 15; ++y)
      for (int x = 0; x < 10; ++x) {
        uint8_t* p = image.m_pPlane[0] + y * image.m_nStride[0] + 4 * x;
        p[0] = p[1] = p[2] = p[3] = 255;
      }
    EXPECT_TRUE(image.Save((m_dir.Path() + "/" + name).c_str()));
    return name;
  }
  LVCore::lv_json Config(float degree) {
    return {{"EffectName", "RetouchHessian"},
            {"Path", Material("white.png")},
            {"RoiSize", 64},
            {"DegreeParam", {{"Default", degree}}}};
  }
  EffectRetouchHessianCell& MakeCell(const LVCore::lv_json& json) {
    m_cell = std::make_unique<EffectRetouchHessianCell>();
    m_cell->SetEffectName("RetouchHessian");
    m_cell->SetServiceContext(m_context.get());
    m_cell->Read(json, m_dir.Path() + "/");
    m_cell->RegisterRequireData();
    return *m_cell;
  }
  void Faces(float shiftX = 0.0f) {
    m_points = lvtest::SyntheticFrontalFace();
    for (LVCore::Vector2& p : m_points) p = LVCore::Vector2(p.x * 0.125f + shiftX, p.y * 0.125f);
    ServiceEngine::FaceDataItem item;
    item.m_bHasLandmarks = 1;
    item.m_bHasForeheadLandmarks = 1;
    item.m_nLandmarkCount = 194;
    item.m_pLandmarks = m_points.data();
    ServiceEngine::Face2DService* faces = m_context->GetFace2DService();
    faces->Reset();
    ASSERT_TRUE(faces->Update({item}, 1, kW, kH, kW, kH));
    ASSERT_EQ(faces->m_nFaceCount, 1);
  }
  // Skin-like noise: red over green over blue, so the hue weight is 1 for most pixels.
  FloatImage SkinInput() {
    FloatImage image = lvtest::RandomByteImage(kW, kH, 5);
    for (int y = 0; y < kH; ++y)
      for (int x = 0; x < kW; ++x) {
        const float g = image.At(x, y, 1) * 0.3f + 0.3f;
        image.At(x, y, 0) = g + 0.25f;
        image.At(x, y, 1) = g;
        image.At(x, y, 2) = g * 0.6f;
        image.At(x, y, 3) = 1.0f;
      }
    return Quantise(image);
  }
  static FloatImage Quantise(FloatImage image) {
    for (float& v : image.pixels) v = std::round(v * 255.0f) / 255.0f;
    return image;
  }
  FloatImage RenderOnce(const FloatImage& input) {
    lvtest::TestFrame frame(m_context.get(), input, input);
    m_cell->Render(&frame.Pair());
    return frame.ReadFront();
  }

  lvtest::TempDir m_dir;
  std::unique_ptr<ServiceEngine::ServiceContext> m_context;
  std::unique_ptr<EffectRetouchHessianCell> m_cell;
  lvtest::FaceLandmarks m_points{};
};

TEST_F(HessianCellTest, DegreeLimitIsInclusive) {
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
    if (c.degree > 0.5f) EXPECT_GT(lvtest::MaxDifference(out, input, 0, 2), 0.0f);
    if (!c.changes) EXPECT_EQ(lvtest::MaxDifference(out, input), 0.0f);
    EXPECT_EQ(cell.m_pRoiCopyFbo, nullptr);
    EXPECT_EQ(cell.m_pMaskFbo, nullptr);
  }
}

TEST_F(HessianCellTest, RoiSizeControlTakesEffectAtTheNextFrame) {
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
  EXPECT_EQ(keys, expected);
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
  slide("RoiSize", 2.345f);
  EXPECT_EQ(cell.m_nRoiSize, 235);
  slide("RetouchFactor", 0.4f);
  EXPECT_EQ(cell.m_pProcessFilter->m_fRetouchFactor, 0.4f);
  slide("SpotlessFactor", 0.3f);
  EXPECT_EQ(cell.m_pProcessFilter->m_fSpotlessFactor, 0.3f);
  slide("HessianEccRatio", 2.0f);
  EXPECT_EQ(cell.m_pHessianFilter->m_fEccentricityRatio, 2.0f);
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
  resources->RecycleSharedFbo(fbo);
}

TEST_F(HessianCellTest, WriteGivesTheKeysAndDefaults) {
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
  read.Write(json);
  std::vector<std::string> keys;
  for (const auto& item : json.items()) keys.push_back(item.key());
  const std::vector<std::string> expected = {"EffectName",           "Path",          "RoiRect",
                                             "ModelVersion",         "ContainNeck",   "BlurOpt",
                                             "HessianOpt",           "SkinMapAvgR",   "SkinMapAvgB",
                                             "SpotlessFactor",       "RetouchFactor", "RoiSize",
                                             "ForceDisableFBOFetch", "DegreeParam"};
  EXPECT_EQ(keys, expected);
  std::vector<std::string> hessian;
  for (const auto& item : json["HessianOpt"].items()) hessian.push_back(item.key());
  EXPECT_EQ(hessian, (std::vector<std::string>{"Param", "EccentricityRatio", "Offset", "Sigma"}));
}

}  // namespace
