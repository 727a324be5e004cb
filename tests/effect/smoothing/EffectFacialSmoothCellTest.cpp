// The facial smoothing cell on one synthetic face of a small RGBA8 frame.

#include <gtest/gtest.h>

#include <fstream>
#include <iterator>
#include <memory>
#include <set>
#include <string>
#include <vector>

#include "effect/engine/ParamControl.h"
#include "effect/retouch/WholeFaceMaterialInfo.h"
#include "effect/smoothing/EffectFacialSmoothCell.h"
#include "effect/smoothing/GLFacialSmoothFilter.h"
#include "service/core/Face2DService.h"
#include "service/core/FaceDataObj.h"
#include "service/core/GlobalStateService.h"
#include "service/core/SegmentMaskService.h"
#include "service/core/ServiceContext.h"
#include "service/core/ServiceTestSupport.h"
#include "service/face/Face2DInfo.h"
#include "service/face/FaceNeckMeshInfo.h"
#include "service/face/SyntheticFace.h"
#include "service/filter/GLSkinMaskHSVFilter.h"
#include "service/gl/GLProgramService.h"
#include "service/gl/GLResourceService.h"
#include "service/image/Image.h"
#include "support/LogCapture.h"
#include "tests/effect/retouch/FaceCellTestSupport.h"
#include "tests/effect/smoothing/SmoothingTestSupport.h"

namespace {

using EffectEngine::EffectFacialSmoothCell;
using lvtest::FloatImage;

// Renders the smoothing cell on a 128 by 192 frame and compares the result with the input pixel by
// pixel, reading the cell's own fields for state that pixels can't show. A test builds JSON with
// Config, turns it into a cell with MakeCell, initialises it and calls Faces, which puts one face
// and a full skin mask into the shared m_context. RenderOnce comes after that, because the cell
// takes the face and the mask from the context's services. Some tests change the context in
// between, to remove masks, pose as another GPU or fill the buffer pool.
constexpr int kW = 128;
constexpr int kH = 192;
constexpr float kScale = 0.125f;

class EffectFacialSmoothCellTest : public lvtest::FaceCellTest<EffectFacialSmoothCell> {
 protected:
  EffectFacialSmoothCellTest() : FaceCellTest("FacialSmooth") {}
  // The two strengths become the defaults of their degree parameters. RoiSize 64 sets the side of
  // the working buffers, which is why the pool test below seeds buffers of 64 by 64.
  LVCore::lv_json Config(const std::string& path, float legal, float dark) {
    LVCore::lv_json json = {{"EffectName", "FacialSmooth"},
                            {"Path", path},
                            {"RoiSize", 64},
                            {"LegalDegreeParam", {{"Default", legal}}},
                            {"DarkCircleDegreeParam", {{"Default", dark}}}};
    return json;
  }
  // One face, and a full skin mask.
  void Faces() {
    ScaleFace(kScale);
    // A fatal assertion inside a helper only leaves that helper, so without this wrapper the lines
    // below would go on with no face.
    ASSERT_NO_FATAL_FAILURE(UpdateOneFace(kW, kH));
    ASSERT_EQ(m_context->GetFace2DService()->m_nFaceCount, 1);
    // One byte for each pixel, 128 * 192 = 24576 in all. With 255 everywhere the mask holds
    // nothing back, so the face box and the material decide what changes.
    const std::vector<uint8_t> skin(static_cast<std::size_t>(kW) * kH, 255);
    ASSERT_TRUE(m_context->GetSegmentMaskService()->SetTextureData(0, skin.data(), kW, kH));
  }
  FloatImage Input() { return lvtest::RandomByteImage(kW, kH, 21); }
};

// The material's red channel lets the dark circle strength through and its blue channel the legal
// strength, as the case table below checks.
const uint8_t kRed[3] = {255, 0, 0};
const uint8_t kBlue[3] = {0, 0, 255};

TEST_F(EffectFacialSmoothCellTest, ChangesStayInsideTheClampedFaceBox) {
  EffectFacialSmoothCell& cell = MakeCell(Config(Material("m.png", kRed, kBlue), 0.8f, 0.8f));
  ASSERT_TRUE(cell.Initialize());
  // Config leaves out ForceDisableFBOFetch, so this is the default value.
  EXPECT_TRUE(cell.m_bForceDisableFBOFetch);
  Faces();
  float box[4], corners[4];
  // The box depends on the face now in the service, so Faces has to run first.
  ASSERT_TRUE(EffectFacialSmoothCell::ComputeFaceBox(
      *m_context->GetFace2DService()->GetFace2DInfo(0), kW, kH, box, corners));
  const FloatImage input = Input();
  const FloatImage out = RenderOnce(input);
  int changed = 0;
  for (int y = 0; y < kH; ++y)
    for (int x = 0; x < kW; ++x) {
      // The box is half open: with corners from 10 to 20, columns 10 to 19 count as inside.
      const bool inside = x >= corners[0] && x < corners[2] && y >= corners[1] && y < corners[3];
      for (int c = 0; c < 4; ++c) {
        // Outside the box all four channels must match exactly, alpha included.
        if (!inside) {
          ASSERT_EQ(out.At(x, y, c), input.At(x, y, c)) << x << "," << y;
        } else if (out.At(x, y, c) != input.At(x, y, c)) {
          // This counts channel values, not pixels, so one pixel can add up to four.
          ++changed;
        }
      }
    }
  EXPECT_GT(changed, 100);
  // After a render the working buffers are back in the pool and the cell's pointers to them are
  // cleared.
  EXPECT_EQ(cell.m_pRoiColorFbo, nullptr);
  EXPECT_EQ(cell.m_pRoiMaskFbo, nullptr);
}

TEST_F(EffectFacialSmoothCellTest, EachStrengthActsThroughItsMaterialChannel) {
  // Each colour fills the whole material, so one strength at a time is let through. The last row
  // uses red, which the second row shows to work at 0.5, so its unchanged picture comes from the
  // tiny strengths alone.
  const struct {
    float legal, dark;
    const uint8_t* colour;
    bool changes;
  } cases[] = {{0.0f, 0.5f, kBlue, false},
               {0.0f, 0.5f, kRed, true},
               {0.5f, 0.0f, kRed, false},
               {0.5f, 0.0f, kBlue, true},
               {0.0099f, 0.0099f, kRed, false}};
  ASSERT_FALSE(std::empty(cases));
  int n = 0;
  for (const auto& c : cases) {
    SCOPED_TRACE(n);
    // A new name for each round, m0.png to m4.png, keeps one case from writing over another's
    // material.
    const std::string name = "m" + std::to_string(n++) + ".png";
    EffectFacialSmoothCell& cell =
        MakeCell(Config(Material(name, c.colour, c.colour), c.legal, c.dark));
    ASSERT_TRUE(cell.Initialize());
    Faces();
    const FloatImage input = Input();
    // Alpha becomes 1 wherever the face box is drawn, so only colour counts.
    EXPECT_EQ(lvtest::MaxDifference(RenderOnce(input), input, 0, 2) > 0.0f, c.changes);
  }
}

TEST_F(EffectFacialSmoothCellTest, FailuresAreLoggedAndAPathChangeRecoversTheCell) {
  lvtest::LogCapture log;
  LVCore::lv_json json = Config(Material("m.png", kRed, kRed), 0.5f, 0.5f);
  // One missing degree parameter is enough to make Initialize fail, even with a good material.
  json.erase("DarkCircleDegreeParam");
  EXPECT_FALSE(MakeCell(json).Initialize());

  m_context->GetGlobalStateService()->m_bParamControl = true;
  json = Config("", 0.5f, 0.5f);
  EffectFacialSmoothCell& cell = MakeCell(json);
  // Messages logged while the cell was made are dropped, so the search below sees only those of
  // Initialize.
  log.Clear();
  EXPECT_FALSE(cell.Initialize());
  bool found = false;
  for (const lvtest::LogEntry& e : log.Entries()) {
    if (e.text.find("EffectFacialSmoothCell::InitMaterial::return false.") != std::string::npos) {
      found = true;
      EXPECT_EQ(e.tag, "ServiceEngine");
    }
  }
  EXPECT_TRUE(found);
  ASSERT_NE(cell.m_pMaterialInfo, nullptr);
  // The path control is the first control after the degree controls.
  EffectEngine::ParamPathControl* path = nullptr;
  std::vector<std::string> keys;
  for (const auto& control : cell.m_vecParamControls) {
    keys.push_back(control->GetKeyName());
    // The cast gives null for other kinds of control, so path stays null until the first path
    // control and then keeps it.
    if (path == nullptr) path = dynamic_cast<EffectEngine::ParamPathControl*>(control.get());
  }
  const std::vector<std::string> expected = {"",
                                             "",
                                             "SaveOrgData",
                                             "MedianBlurInterval",
                                             "GaussBlurInterval",
                                             "RoiSize",
                                             "DiffMinValue",
                                             "DiffMaxValue",
                                             "ForceDisableFBOFetch"};
  // The whole list is compared, so an added, missing or moved control fails here.
  EXPECT_EQ(keys, expected);
  ASSERT_NE(path, nullptr);
  path->SetPath(m_dir.Path() + "/" + Material("good.png", kRed, kRed));
  path->SetChanged(true);
  // Dispatch hands the new path to the cell, which becomes initialised without a second Initialize
  // call from the test.
  path->Dispatch();
  EXPECT_TRUE(cell.m_bIsInit);
  Faces();
  const FloatImage input = Input();
  EXPECT_GT(lvtest::MaxDifference(RenderOnce(input), input), 0.0f);
}

TEST_F(EffectFacialSmoothCellTest, ControlsReachTheCellAndTheProcessFilter) {
  m_context->GetGlobalStateService()->m_bParamControl = true;
  EffectFacialSmoothCell& cell = MakeCell(Config(Material("m.png", kRed, kBlue), 0.5f, 0.5f));
  ASSERT_TRUE(cell.Initialize());
  for (const auto& control : cell.m_vecParamControls) {
    auto* slider = dynamic_cast<EffectEngine::ParamSliderControl*>(control.get());
    if (slider == nullptr) continue;
    // The slider works in hundreds of pixels: 3.0 becomes a RoiSize of 300.
    if (slider->GetKeyName() == "RoiSize") slider->SetValue(3.0f);
    if (slider->GetKeyName() == "DiffMinValue") slider->SetValue(-0.25f);
    if (slider->GetKeyName() == "DiffMaxValue") slider->SetValue(0.5f);
    // Every slider is dispatched, and those not set above send the value they already hold.
    slider->SetChanged(true);
    slider->Dispatch();
  }
  EXPECT_EQ(cell.m_nRoiSize, 300);
  // Exact comparison works because -0.25 and 0.5 have exact binary forms.
  EXPECT_EQ(cell.m_pProcessFilter->m_fHighFreqMinThreshold, -0.25f);
  EXPECT_EQ(cell.m_pProcessFilter->m_fHighFreqMaxThreshold, 0.5f);
  // The buffers take their size from m_nRoiSize at this moment, so the slider's 300 shows in the
  // width.
  ASSERT_TRUE(cell.AllocProcessTextures());
  EXPECT_EQ(cell.m_pSmoothFbo->m_nWidth, 300);
  cell.RecycleProcessTextures();
  EXPECT_EQ(cell.m_pSmoothFbo, nullptr);
}

TEST_F(EffectFacialSmoothCellTest, WriteKeepsTheKeysAndTheMaterial) {
  LVCore::lv_json json = Config(Material("m.png", kRed, kBlue), 0.5f, 0.25f);
  json["DiffRange"] = {-0.5, 0.75};
  json["RoiRect"] = {0, 0, 1010, 1500};
  EffectFacialSmoothCell& cell = MakeCell(json);
  ASSERT_TRUE(cell.Initialize());
  lvtest::TempDir out;
  LVCore::lv_json written;
  cell.Write(written, out.Path());
  std::vector<std::string> keys;
  for (auto it = written.begin(); it != written.end(); ++it) keys.push_back(it.key());
  const std::vector<std::string> expected = {"EffectName",
                                             "Path",
                                             "RoiRect",
                                             "RoiSize",
                                             "MedianBlurInterval",
                                             "GaussBlurInterval",
                                             "DiffRange",
                                             "LegalDegreeParam",
                                             "DarkCircleDegreeParam"};
  // This must be fatal, because the line below steps nine keys forward from begin(). Further keys
  // after these nine are allowed.
  ASSERT_GE(keys.size(), expected.size());
  EXPECT_EQ(std::vector<std::string>(keys.begin(), keys.begin() + expected.size()), expected);
  EXPECT_EQ(written["Path"], "m.png");
  EXPECT_EQ(written["DiffRange"][0].get<float>(), -0.5f);
  EXPECT_EQ(written["RoiRect"][2].get<int>(), 1001);  // the refine ROI, texture pixels saved
  ServiceEngine::Image saved(out.Path() + "/m.png", false);
  EXPECT_EQ(saved.m_nWidth, 1001);

  // With this flag Write keeps the rectangle as it was read, 1010 wide and not 1001, and the
  // material file comes out byte for byte the same.
  cell.m_pMaterialInfo->m_bSaveOrgData = true;
  // A second directory makes sure the file read below comes from the second Write.
  lvtest::TempDir copy;
  LVCore::lv_json original;
  cell.Write(original, copy.Path());
  EXPECT_EQ(original["RoiRect"][2].get<int>(), 1010);
  std::ifstream a(m_dir.Path() + "/m.png", std::ios::binary),
      b(copy.Path() + "/m.png", std::ios::binary);
  const std::string first((std::istreambuf_iterator<char>(a)), {});
  const std::string second((std::istreambuf_iterator<char>(b)), {});
  // Two files that could not be read would both give empty strings and compare equal.
  EXPECT_FALSE(first.empty());
  EXPECT_EQ(first, second);
}

TEST_F(EffectFacialSmoothCellTest, SkinMaskComesFromMask0ThenMask17ThenTheHSVFilter) {
  EffectFacialSmoothCell& cell = MakeCell(Config(Material("m.png", kRed, kBlue), 0.8f, 0.8f));
  ASSERT_TRUE(cell.Initialize());
  EXPECT_FALSE(cell.m_pSkinFilter->m_bEnableGamma);
  EXPECT_EQ(cell.m_pSkinFilter->m_fGamma, 2.0f);
  const FloatImage input = Input();
  ServiceEngine::SegmentMaskService* masks = m_context->GetSegmentMaskService();
  // Faces also sets mask 0, so the reset has to come after it. A negative type leaves no mask at
  // all.
  const auto only = [&](int type, uint8_t value) {
    Faces();
    masks->ResetFrameData();
    if (type < 0) return;
    const std::vector<uint8_t> skin(static_cast<std::size_t>(kW) * kH, value);
    ASSERT_TRUE(masks->SetTextureData(type, skin.data(), kW, kH));
  };
  // Alpha becomes 1 wherever the face box is drawn, so only colour counts.
  only(17, 0);
  // An empty mask 17 stops all smoothing, which shows that the cell used it and did not fall
  // through to the HSV filter.
  EXPECT_EQ(lvtest::MaxDifference(RenderOnce(input), input, 0, 2), 0.0f);
  only(17, 255);
  const FloatImage full17 = RenderOnce(input);
  EXPECT_GT(lvtest::MaxDifference(full17, input, 0, 2), 0.0f);
  // With no mask the filter works out the skin from the frame's colours, and the result must
  // differ from that of a full mask.
  only(-1, 0);
  const FloatImage hsv = RenderOnce(input);
  EXPECT_GT(lvtest::MaxDifference(hsv, full17, 0, 2), 0.0f);
  EXPECT_EQ(cell.m_pRoiSkinMaskFbo, nullptr);
}

TEST_F(EffectFacialSmoothCellTest, FetchStaysOffByDefaultAndAgreesWhenAllowed) {
  // The old cell refers to the old context, so it has to go before the context is replaced.
  m_cell.reset();
  {
    // The GPU is read while the context is being made, so the assumed identity can end with this
    // block.
    lvtest::ScopedGpuIdentity gpu("Qualcomm", "Adreno (TM) 740");
    m_context = std::make_unique<ServiceEngine::ServiceContext>();
  }
  m_context->GetFace2DService()->Initialize();
  LVCore::lv_json json = Config(Material("m.png", kRed, kBlue), 0.8f, 0.8f);
  EffectFacialSmoothCell& plain = MakeCell(json);
  ASSERT_TRUE(plain.Initialize());
  EXPECT_FALSE(plain.m_pProcessFilter->m_bUseFBOFetch);
  EXPECT_EQ(plain.m_pProcessFilter->GetDefines(), "");
  // The program is already registered under this name, so the call returns it and the empty
  // sources are not built. Equal pointers prove which variant the filter uses.
  EXPECT_EQ(m_context->GetGLProgramService()->RegisterProgramFromShaderData(
                "OGL_FACIAL_SMOOTH_PROCESS", "", "", ""),
            plain.m_pProcessFilter->m_pRefProgram);
  Faces();
  const FloatImage input = Input();
  const FloatImage viaTexture = RenderOnce(input);

  json["ForceDisableFBOFetch"] = false;
  EffectFacialSmoothCell& fetching = MakeCell(json);
  ASSERT_TRUE(fetching.Initialize());
  EXPECT_TRUE(fetching.m_pProcessFilter->m_bUseFBOFetch);
  EXPECT_EQ(m_context->GetGLProgramService()->RegisterProgramFromShaderData(
                "OGL_FACIAL_SMOOTH_PROCESS_Define_FRAMEBUFFER_FETCH_ADRENO", "", "", ""),
            fetching.m_pProcessFilter->m_pRefProgram);
  // The face and the mask set before the first render are still in the context, so both paths work
  // on the same data.
  const FloatImage viaFetch = RenderOnce(input);
  EXPECT_GT(lvtest::MaxDifference(viaFetch, input, 0, 2), 0.0f);
  // One 8-bit step, about 0.0039, is allowed for rounding, plus a little for float error.
  EXPECT_LE(lvtest::MaxDifference(viaFetch, viaTexture), 1.0f / 255.0f + 1e-6f);
}

TEST_F(EffectFacialSmoothCellTest, NeckOptionTakesTheFacesNeckRecord) {
  EffectFacialSmoothCell& cell = MakeCell(Config(Material("m.png", kRed, kBlue), 0.8f, 0.8f));
  cell.m_pMaterialInfo->SetContainNeck(true);
  ASSERT_TRUE(cell.Initialize());
  Faces();
  ServiceEngine::Face2DInfo* face = m_context->GetFace2DService()->GetFace2DInfo(0);
  ASSERT_TRUE(cell.m_pMaterialInfo->CheckData(face));
  const ServiceEngine::FaceNeckPointInfo* neck = face->GetFaceNeckPointInfo();
  ASSERT_NE(neck, nullptr);
  const LVCore::Rect_<float> rect = cell.m_pMaterialInfo->GetFaceRoiRect(face);
  EXPECT_EQ(rect.x, neck->m_aRoi[0]);
  EXPECT_EQ(rect.y, neck->m_aRoi[1]);
  EXPECT_EQ(rect.width, neck->m_aRoi[2]);
  EXPECT_EQ(rect.height, neck->m_aRoi[3]);
  // Without this check, two empty rectangles would also agree.
  EXPECT_GT(rect.width, 0.0f);
  // The same buffer object is expected, not one with equal contents.
  EXPECT_EQ(cell.m_pMaterialInfo->GetFaceVertexBuffer(face), neck->GetPositionBuffer());
  const FloatImage input = Input();
  EXPECT_GT(lvtest::MaxDifference(RenderOnce(input), input, 0, 2), 0.0f);
}

TEST_F(EffectFacialSmoothCellTest, AllFiveBuffersComeFromAndGoBackToTheSharedPool) {
  EffectFacialSmoothCell& cell = MakeCell(Config(Material("m.png", kRed, kBlue), 0.8f, 0.8f));
  ASSERT_TRUE(cell.Initialize());
  ServiceEngine::GLResourceService* resources = m_context->GetGLResourceService();
  // All five are held at once, so the pool has to hand out five different buffers, one for each
  // working buffer of the cell.
  std::vector<ServiceEngine::GLFrameBufferObject*> seeded(5);
  for (auto& fbo : seeded) fbo = resources->AllocSharedFbo(64, 64, GL_RGBA);
  const std::set<ServiceEngine::GLFrameBufferObject*> pool(seeded.begin(), seeded.end());
  for (auto& fbo : seeded) resources->RecycleSharedFbo(fbo);
  // Comparing sets ignores which buffer went to which role. Equality means that the cell took all
  // five and made no new one.
  ASSERT_TRUE(cell.AllocProcessTextures());
  EXPECT_EQ(std::set<ServiceEngine::GLFrameBufferObject*>(
                {cell.m_pRoiColorFbo, cell.m_pRoiSkinMaskFbo, cell.m_pMedianFbo, cell.m_pSmoothFbo,
                 cell.m_pRoiMaskFbo}),
            pool);
  cell.RecycleProcessTextures();
  Faces();
  const FloatImage input = Input();
  EXPECT_GT(lvtest::MaxDifference(RenderOnce(input), input, 0, 2), 0.0f);
  std::vector<ServiceEngine::GLFrameBufferObject*> again(5);
  // A buffer kept by the render would be missing from the pool, and a new one would turn up in its
  // place.
  for (auto& fbo : again) fbo = resources->AllocSharedFbo(64, 64, GL_RGBA);
  EXPECT_EQ(std::set<ServiceEngine::GLFrameBufferObject*>(again.begin(), again.end()), pool);
  for (auto& fbo : again) resources->RecycleSharedFbo(fbo);
}

}  // namespace
