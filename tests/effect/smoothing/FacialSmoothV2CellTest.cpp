// The second facial smoothing cell on one synthetic face of a small RGBA8 frame.

#include <gtest/gtest.h>

#include <algorithm>
#include <iterator>
#include <memory>
#include <set>
#include <string>
#include <vector>

#include "effect/engine/ParamControl.h"
#include "effect/retouch/WholeFaceMaterialInfo.h"
#include "effect/smoothing/EffectFacialSmoothV2Cell.h"
#include "effect/smoothing/GLFacialSmoothFilter.h"
#include "service/core/Face2DService.h"
#include "service/core/FaceDataObj.h"
#include "service/core/GlobalStateService.h"
#include "service/core/SegmentMaskService.h"
#include "service/core/ServiceContext.h"
#include "service/core/ServiceTestSupport.h"
#include "service/face/SyntheticFace.h"
#include "service/filter/GLFixGaussKernelWithMask1DByExtraCoordFilter.h"
#include "service/filter/GLMaskMorphFilter.h"
#include "service/gl/GLProgramService.h"
#include "service/gl/GLResourceService.h"
#include "service/image/Image.h"
#include "support/LogCapture.h"
#include "tests/effect/retouch/FaceCellTestSupport.h"
#include "tests/effect/smoothing/SmoothingTestSupport.h"

namespace {

using EffectEngine::EffectFacialSmoothV2Cell;
using lvtest::FloatImage;

// Runs the whole smoothing cell on a synthetic face and looks at its buffers, region masks, output
// picture, configuration and parameter controls. Config writes one-colour material images and
// returns the JSON that MakeCell turns into a cell; Faces then supplies the face and the skin mask
// through the shared context, and RenderOnce draws one frame and reads it back. A cell has to be
// initialized and Faces called before a render can change the picture. Since the materials have
// one colour, the colour read from a mask tells which material it came from.
constexpr int kW = 128;
constexpr int kH = 192;
constexpr float kScale = 0.125f;

// As region masks, red carries the dark-circle strength, blue the legal strength, and black
// neither. White is used for the feather mask.
const uint8_t kWhite[3] = {255, 255, 255};
const uint8_t kBlack[3] = {0, 0, 0};
const uint8_t kRed[3] = {255, 0, 0};
const uint8_t kBlue[3] = {0, 0, 255};

// A null tag accepts entries with any tag.
bool Logged(const lvtest::LogCapture& log, const std::string& text, const char* tag = nullptr) {
  for (const lvtest::LogEntry& e : log.Entries()) {
    if (e.text.find(text) != std::string::npos && (tag == nullptr || e.tag == tag)) return true;
  }
  return false;
}

class FacialSmoothV2CellTest : public lvtest::FaceCellTest<EffectFacialSmoothV2Cell> {
 protected:
  FacialSmoothV2CellTest() : FaceCellTest("FacialSmoothV2") {}
  // A one-colour material image under `name`.
  std::string Material(const std::string& name, const uint8_t colour[3]) {
    // Passing the same colour twice makes the image uniform.
    return FaceCellTest::Material(name, colour, colour);
  }
  // The order of Paths is fixed: feather mask, first-pass region, second-pass region. The tests
  // rely on it when they index m_pMaterials.
  LVCore::lv_json Config(const uint8_t* first, const uint8_t* second, float legal, float dark,
                         int roiSize = 64) {
    return {{"EffectName", "FacialSmoothV2"},
            {"Paths",
             {Material("feather.png", kWhite), Material("first.png", first),
              Material("second.png", second)}},
            {"RoiSize", roiSize},
            {"LegalDegreeParam", {{"Default", legal}}},
            {"DarkCircleDegreeParam", {{"Default", dark}}}};
  }
  // One face (its outline point 141 pulled towards the eyes' middle by `pull`) and a full
  // skin mask.
  void Faces(float pull109 = 1.0f, float pull141 = 1.0f) {
    // Scaling comes before the pull, because the middle point below is taken from the scaled
    // points.
    ScaleFace(kScale);
    const LVCore::Vector2 mid((m_points[21].x + m_points[39].x) * 0.5f,
                              (m_points[21].y + m_points[39].y) * 0.5f);
    for (auto [index, pull] : {std::pair<int, float>{109, pull109}, {141, pull141}}) {
      LVCore::Vector2& p = m_points[index];
      // Dividing the offset by `pull` moves the point towards the middle: with the middle at 60, a
      // point at 20 and a pull of 2, it lands at 40. A pull of 1 leaves it in place.
      p = LVCore::Vector2(mid.x + (p.x - mid.x) / pull, mid.y + (p.y - mid.y) / pull);
    }
    ASSERT_NO_FATAL_FAILURE(UpdateOneFace(kW, kH));
    ASSERT_EQ(m_context->GetFace2DService()->m_nFaceCount, 1);
    // The skin mask is full everywhere, so differences between the cases come from the region
    // materials and the strengths.
    const std::vector<uint8_t> skin(static_cast<std::size_t>(kW) * kH, 255);
    ASSERT_TRUE(m_context->GetSegmentMaskService()->SetTextureData(0, skin.data(), kW, kH));
  }
  // Random colours, opaque.
  FloatImage Input() {
    // Byte values survive a round trip through an RGBA8 frame, which is what allows the exact
    // comparisons with the input.
    FloatImage image = lvtest::RandomByteImage(kW, kH, 31);
    for (int y = 0; y < kH; ++y)
      for (int x = 0; x < kW; ++x) image.At(x, y, 3) = 1.0f;
    return image;
  }
  FloatImage RenderOnce(const FloatImage& input) {
    lvtest::TestFrame frame(m_context.get(), input, input);
    m_cell->Render(&frame.Pair());
    // The cell must leave its result in the front buffer without swapping the pair, so the front
    // is the one to read.
    EXPECT_FALSE(frame.Swapped());
    return frame.ReadFront();
  }
};

TEST_F(FacialSmoothV2CellTest, SetUpBuildsTheSecondPassFiltersAndBuffers) {
  // The ROI size of 400 has to match the buffers requested from the pool further down.
  EffectFacialSmoothV2Cell& cell = MakeCell(Config(kRed, kBlue, 0.5f, 0.5f, 400));
  ASSERT_TRUE(cell.Initialize());
  EXPECT_TRUE(cell.m_bForceDisableFBOFetch);
  EXPECT_EQ(cell.m_pMaterialInfo, cell.m_pMaterials[0]);
  // Erosion: the morph programs are the ones without the dilate define.
  ServiceEngine::GLProgramService* programs = m_context->GetGLProgramService();
  EXPECT_FALSE(cell.m_pMorphFilter->m_bEnableDilate);
  // Looking up a key that is already registered returns its program, so equal pointers show which
  // shader variant the filter holds.
  EXPECT_EQ(programs->RegisterProgramFromShaderData("OGL_MASK_MORPH_VER", "", "", ""),
            cell.m_pMorphFilter->m_pVerProgram);
  EXPECT_EQ(programs->RegisterProgramFromShaderData("OGL_MASK_MORPH_HOR", "", "", ""),
            cell.m_pMorphFilter->m_pHorProgram);
  // The two Gauss filters differ in their weights: the second gets the cell's own list and the
  // first keeps the default one.
  EXPECT_TRUE(std::equal(std::begin(cell.m_pSecondGaussFilter->m_fWeightList),
                         std::end(cell.m_pSecondGaussFilter->m_fWeightList),
                         std::begin(EffectFacialSmoothV2Cell::kSecondPassWeights)));
  EXPECT_EQ(EffectFacialSmoothV2Cell::kSecondPassWeights[4], 0.5f);
  EXPECT_TRUE(
      std::equal(std::begin(cell.m_pFirstGaussFilter->m_fWeightList),
                 std::end(cell.m_pFirstGaussFilter->m_fWeightList),
                 std::begin(ServiceEngine::GLFixGaussKernelWithMask1DFilter::kDefaultWeightList)));
  EXPECT_EQ(EffectFacialSmoothV2Cell::kVerticalMaskOffset[1], 0.006722689f);
  EXPECT_EQ(EffectFacialSmoothV2Cell::kHorizontalMaskOffset[0], 0.008968610f);

  // Eight buffers of ROI size from the shared pool, all given back: after the cell's frame the
  // pool hands out the same eight again.
  ServiceEngine::GLResourceService* resources = m_context->GetGLResourceService();
  // Eight buffers are held at the same time, so they are distinct, and are then returned. The cell
  // should now find exactly these in the pool.
  std::vector<ServiceEngine::GLFrameBufferObject*> seeded(8);
  for (auto& fbo : seeded) fbo = resources->AllocSharedFbo(400, 400, GL_RGBA);
  const std::set<ServiceEngine::GLFrameBufferObject*> pool(seeded.begin(), seeded.end());
  for (auto& fbo : seeded) resources->RecycleSharedFbo(fbo);
  ASSERT_TRUE(cell.AllocProcessTextures());
  const std::set<ServiceEngine::GLFrameBufferObject*> taken = {
      cell.m_pRoiColorFbo,      cell.m_pRoiSkinMaskFbo,   cell.m_pMedianFbo,
      cell.m_pSmoothFbo,        cell.m_pRoiMaskFbo,       cell.m_pMorphMaskFbo,
      cell.m_pFirstPassMaskFbo, cell.m_pSecondPassMaskFbo};
  // Comparing sets ignores the order. A buffer used for two purposes, or one created in addition,
  // would make them differ.
  EXPECT_EQ(taken, pool);
  EXPECT_EQ(cell.m_pMorphMaskFbo->m_nWidth, 400);
  cell.RecycleProcessTextures();
  // Recycling also clears the cell's pointers, so a returned buffer cannot be reached through
  // them.
  EXPECT_EQ(cell.m_pMorphMaskFbo, nullptr);
  EXPECT_EQ(cell.m_pRoiColorFbo, nullptr);

  Faces();
  const FloatImage input = Input();
  EXPECT_GT(lvtest::MaxDifference(RenderOnce(input), input), 0.0f);
  // The radii are read after the render, when the cell has set them for its draw.
  EXPECT_FLOAT_EQ(cell.m_pMorphFilter->m_fHorRadius, 0.01f);
  EXPECT_FLOAT_EQ(cell.m_pMorphFilter->m_fVerRadius, 0.01f);
  std::vector<ServiceEngine::GLFrameBufferObject*> again(8);
  for (auto& fbo : again) fbo = resources->AllocSharedFbo(400, 400, GL_RGBA);
  // This second look at the pool covers a complete render; a buffer the cell kept would be
  // replaced by another one here.
  EXPECT_EQ(std::set<ServiceEngine::GLFrameBufferObject*>(again.begin(), again.end()), pool);
  for (auto& fbo : again) resources->RecycleSharedFbo(fbo);
}

TEST_F(FacialSmoothV2CellTest, StronglyTurnedFacesTakeTheSecondPassMaterialTwice) {
  // Either point may be the one pulled in. The limit lies between the two tested values: halving
  // one distance counts as strongly turned, dividing it by 1.9 does not.
  const struct {
    float pull109, pull141;
    bool turned;
  } cases[] = {{1.0f, 2.0f, true}, {2.0f, 1.0f, true}, {1.0f, 1.9f, false}, {1.0f, 1.0f, false}};
  ASSERT_FALSE(std::empty(cases));
  EffectFacialSmoothV2Cell& cell = MakeCell(Config(kRed, kBlue, 0.5f, 0.5f));
  ASSERT_TRUE(cell.Initialize());
  for (const auto& c : cases) {
    SCOPED_TRACE(c.pull109 * 10 + c.pull141);
    Faces(c.pull109, c.pull141);
    ServiceEngine::Face2DInfo* face = m_context->GetFace2DService()->GetFace2DInfo(0);
    EXPECT_EQ(EffectFacialSmoothV2Cell::IsStronglyTurned(*face), c.turned);
    float box[4], corners[4];
    // DrawRegionMasks needs the box, so it is computed from the face just set up for this case.
    ASSERT_TRUE(EffectFacialSmoothV2Cell::ComputeFaceBox(*face, kW, kH, box, corners));
    // The masks exist between AllocProcessTextures and RecycleProcessTextures, so they have to be
    // drawn and read back in between.
    ASSERT_TRUE(cell.AllocProcessTextures());
    ASSERT_TRUE(cell.DrawRegionMasks(face, box));
    const FloatImage first = lvtest::ReadRgba8(*cell.m_pFirstPassMaskFbo);
    const FloatImage second = lvtest::ReadRgba8(*cell.m_pSecondPassMaskFbo);
    const FloatImage feather = lvtest::ReadRgba8(*cell.m_pRoiMaskFbo);
    cell.RecycleProcessTextures();
    // The middle of the ROI lies on the face.
    const int m = 32;
    EXPECT_EQ(feather.At(m, m, 1), 1.0f);
    // The second-pass mask shows its own blue material whether the face is turned or not.
    EXPECT_EQ(second.At(m, m, 2), 1.0f);
    EXPECT_EQ(second.At(m, m, 0), 0.0f);
    // The first-pass mask is red for a normal face and blue for a strongly turned one, where the
    // second-pass material replaces it.
    EXPECT_EQ(first.At(m, m, 0), c.turned ? 0.0f : 1.0f);
    EXPECT_EQ(first.At(m, m, 2), c.turned ? 1.0f : 0.0f);
  }
}

TEST_F(FacialSmoothV2CellTest, EachPassChangesOnlyTheClampedFaceBox) {
  // Dark-circle strength acts through the red channel of the region masks.
  const struct {
    const uint8_t* first;
    const uint8_t* second;
    float strength;
    bool changes;
  } cases[] = {{kBlack, kBlack, 0.8f, false},
               {kRed, kBlack, 0.8f, true},
               {kBlack, kRed, 0.8f, true},
               {kRed, kRed, 0.0099f, false}};
  ASSERT_FALSE(std::empty(cases));
  int n = 0;
  for (const auto& c : cases) {
    SCOPED_TRACE(n++);
    // The strength goes into both degree parameters, but with red and black masks the legal one
    // finds no blue to act on.
    EffectFacialSmoothV2Cell& cell = MakeCell(Config(c.first, c.second, c.strength, c.strength));
    ASSERT_TRUE(cell.Initialize());
    Faces();
    float box[4], corners[4];
    // `corners` gives the frame pixels the cell may touch, as left, top, right and bottom.
    ASSERT_TRUE(EffectFacialSmoothV2Cell::ComputeFaceBox(
        *m_context->GetFace2DService()->GetFace2DInfo(0), kW, kH, box, corners));
    const FloatImage input = Input();
    const FloatImage out = RenderOnce(input);
    if (!c.changes) {
      EXPECT_EQ(lvtest::MaxDifference(out, input), 0.0f);
      continue;
    }
    int changed = 0;
    for (int y = 0; y < kH; ++y)
      for (int x = 0; x < kW; ++x) {
        // The box is half open: the left and top edges belong to it, the right and bottom ones do
        // not.
        const bool inside = x >= corners[0] && x < corners[2] && y >= corners[1] && y < corners[3];
        for (int ch = 0; ch < 4; ++ch) {
          if (!inside) {
            // One stray pixel ends the test, which avoids thousands of repeated messages.
            ASSERT_EQ(out.At(x, y, ch), input.At(x, y, ch)) << x << "," << y;
          } else if (out.At(x, y, ch) != input.At(x, y, ch)) {
            // Counts channel values, so a pixel with three changed colours adds three.
            ++changed;
          }
        }
      }
    EXPECT_GT(changed, 100);
  }
}

TEST_F(FacialSmoothV2CellTest, ConfigurationFillsTheRecordsInOrderAndShortListsAreRejected) {
  LVCore::lv_json json = Config(kRed, kBlue, 0.5f, 0.5f);
  // Four numbers per record: x, y, width, height. The second record starts at index 4, and the
  // width of the third is at index 10.
  json["RoiRects"] = {0, 0, 1000, 1500, 10, 20, 900, 1400, 0, 0, 1010, 1500};
  EffectFacialSmoothV2Cell& cell = MakeCell(json);
  const char* names[] = {"feather.png", "first.png", "second.png"};
  for (int k = 0; k < 3; ++k) {
    EXPECT_EQ(cell.m_pMaterials[k]->m_strMaterialPath, m_dir.Path() + "/" + names[k]);
  }
  EXPECT_EQ(cell.m_pMaterials[1]->m_OrgRoiRect.y, 20);
  EXPECT_EQ(cell.m_pMaterials[2]->m_OrgRoiRect.width, 1010);
  ASSERT_TRUE(cell.Initialize());

  lvtest::TempDir out;
  LVCore::lv_json written;
  cell.Write(written, out.Path());
  std::vector<std::string> keys;
  // The keys are collected in the order the JSON object yields them, so the comparison also covers
  // the order of writing.
  for (auto it = written.begin(); it != written.end(); ++it) keys.push_back(it.key());
  const std::vector<std::string> expected = {"EffectName",
                                             "Paths",
                                             "RoiRects",
                                             "RoiSize",
                                             "MedianBlurInterval",
                                             "GaussBlurInterval",
                                             "DiffRange",
                                             "LegalDegreeParam",
                                             "DarkCircleDegreeParam"};
  ASSERT_GE(keys.size(), expected.size());
  // Just the leading keys are compared; further ones may follow them.
  EXPECT_EQ(std::vector<std::string>(keys.begin(), keys.begin() + expected.size()), expected);
  EXPECT_EQ(written["EffectName"], "FacialSmoothV2");
  // The paths come back as bare file names, although the records hold them with the directory.
  EXPECT_EQ(written["Paths"], LVCore::lv_json({"feather.png", "first.png", "second.png"}));
  ASSERT_EQ(written["RoiRects"].size(), 12u);
  EXPECT_EQ(written["RoiRects"][10].get<int>(), 1001);  // refine ROI without "SaveOrgData"
  // With this set on the third record, the ROI from the configuration is written again, so its
  // width returns to 1010.
  cell.m_pMaterials[2]->m_bSaveOrgData = true;
  LVCore::lv_json original;
  cell.Write(original);
  EXPECT_EQ(original["RoiRects"][10].get<int>(), 1010);

  // Each lambda damages its own copy of a valid configuration, so a rejection can be traced to one
  // short list.
  const LVCore::lv_json broken[] = {[&] {
                                      LVCore::lv_json j = json;
                                      j["Paths"] = {"feather.png", "first.png"};
                                      return j;
                                    }(),
                                    [&] {
                                      LVCore::lv_json j = json;
                                      // Leaves 11 numbers where three records need 12.
                                      j["RoiRects"].erase(j["RoiRects"].size() - 1);
                                      return j;
                                    }()};
  for (const LVCore::lv_json& j : broken) {
    // The capture has to exist before MakeCell, since the configuration is read while the cell is
    // made.
    lvtest::LogCapture log;
    EffectFacialSmoothV2Cell& bad = MakeCell(j);
    EXPECT_TRUE(Logged(log, "EffectFacialSmoothV2Cell::Read::"));
    // A rejected configuration must not be applied in part: even the records whose values were
    // present keep an empty path and the default width.
    for (const auto& record : bad.m_pMaterials) {
      EXPECT_TRUE(record->m_strMaterialPath.empty());
      EXPECT_EQ(record->m_OrgRoiRect.width, 1000);
    }
    EXPECT_FALSE(bad.Initialize());
  }
}

TEST_F(FacialSmoothV2CellTest, FailuresAreLoggedAndAGoodSecondPassPathRecoversTheCell) {
  lvtest::LogCapture log;
  // Has to be on before MakeCell, otherwise there would be no path controls to work with below.
  m_context->GetGlobalStateService()->m_bParamControl = true;
  LVCore::lv_json json = Config(kRed, kRed, 0.8f, 0.8f);
  // The first two materials stay valid, so the failure comes from the second-pass image alone.
  json["Paths"][2] = "missing.png";
  EffectFacialSmoothV2Cell& cell = MakeCell(json);
  EXPECT_FALSE(cell.Initialize());
  EXPECT_TRUE(
      Logged(log, "EffectFacialSmoothV2Cell::InitMaterial::return false.", "ServiceEngine"));
  // The record survives the failed load, so its path control still has something to update.
  ASSERT_NE(cell.m_pMaterials[2], nullptr);

  std::vector<EffectEngine::ParamPathControl*> paths;
  for (const auto& control : cell.m_vecParamControls) {
    // Picks the path controls out of the mixed list. They follow the order of the records, so
    // paths[2] belongs to the second-pass material.
    if (auto* path = dynamic_cast<EffectEngine::ParamPathControl*>(control.get())) {
      paths.push_back(path);
    }
  }
  ASSERT_EQ(paths.size(), 3u);
  paths[2]->SetPath(m_dir.Path() + "/" + Material("good.png", kRed));
  // Setting the path, marking the control as changed and dispatching it act like an edit by the
  // user.
  paths[2]->SetChanged(true);
  paths[2]->Dispatch();
  // Dispatching the new path initialized the cell; the test does not call Initialize again.
  EXPECT_TRUE(cell.m_bIsInit);
  Faces();
  const FloatImage input = Input();
  EXPECT_GT(lvtest::MaxDifference(RenderOnce(input), input), 0.0f);

  // The old cell is released while its context still exists. From here on `cell` and `paths` refer
  // to destroyed objects and must not be used.
  m_cell.reset();
  m_context = std::make_unique<ServiceEngine::ServiceContext>();
  m_context->GetGlobalStateService()->m_bShaderName = true;  // no shader files here
  // Earlier messages are dropped so that they cannot satisfy the check below.
  log.Clear();
  EXPECT_FALSE(MakeCell(Config(kRed, kRed, 0.5f, 0.5f)).Initialize());
  EXPECT_TRUE(Logged(log, "EffectFacialSmoothV2Cell::InitFilter::return false.", "ServiceEngine"));
}

TEST_F(FacialSmoothV2CellTest, TheMaterialListShowsOneRecordsControls) {
  // Must be set before MakeCell, as the controls are expected right after the cell is set up.
  m_context->GetGlobalStateService()->m_bParamControl = true;
  EffectFacialSmoothV2Cell& cell = MakeCell(Config(kRed, kBlue, 0.5f, 0.5f));
  ASSERT_TRUE(cell.Initialize());
  EffectEngine::ParamComboBoxControl* list = nullptr;
  std::vector<EffectEngine::ParamControlBase*> material;
  std::vector<std::string> keys;
  for (const auto& control : cell.m_vecParamControls) {
    keys.push_back(control->GetKeyName());
    // Keeps the first combo box found, which is the material list.
    if (list == nullptr) list = dynamic_cast<EffectEngine::ParamComboBoxControl*>(control.get());
    // Three kinds of control belong to a record: path, ROI rectangle and the "SaveOrgData" switch.
    // Three records make nine, stored record by record.
    const bool isMaterial = dynamic_cast<EffectEngine::ParamPathControl*>(control.get()) ||
                            dynamic_cast<EffectEngine::ParamRoiRectControl*>(control.get()) ||
                            control->GetKeyName() == "SaveOrgData";
    if (isMaterial) material.push_back(control.get());
  }
  ASSERT_NE(list, nullptr);
  ASSERT_EQ(list->GetItems().size(), 3u);
  ASSERT_EQ(material.size(), 9u);
  // The material list and the path and ROI controls have an empty key name, so the list starts
  // with three empty entries before the first "SaveOrgData".
  const std::vector<std::string> expected = {"",
                                             "",
                                             "",
                                             "SaveOrgData",
                                             "",
                                             "",
                                             "SaveOrgData",
                                             "",
                                             "",
                                             "SaveOrgData",
                                             "MedianBlurInterval",
                                             "GaussBlurInterval",
                                             "RoiSize",
                                             "DiffMinValue",
                                             "DiffMaxValue",
                                             "ForceDisableFBOFetch"};
  EXPECT_EQ(keys, expected);
  // Starting with the last record avoids leaning on whichever one is selected at first.
  for (int k : {2, 0, 1}) {
    SCOPED_TRACE(k);
    list->SelectIndex(k);
    list->SetChanged(true);
    list->Dispatch();
    // Integer division gives the record of a control: for k = 2 the controls 6, 7 and 8 are
    // visible and the other six hidden.
    for (int i = 0; i < 9; ++i) EXPECT_EQ(material[i]->IsVisible(), i / 3 == k) << i;
  }
  for (const auto& control : cell.m_vecParamControls) {
    auto* slider = dynamic_cast<EffectEngine::ParamSliderControl*>(control.get());
    if (slider == nullptr || slider->GetKeyName() != "DiffMaxValue") continue;
    slider->SetValue(0.25f);
    slider->SetChanged(true);
    slider->Dispatch();
  }
  // The slider named "DiffMaxValue" drives the upper limit of the high-frequency range, not the
  // filter's m_fDiffMaxThreshold.
  EXPECT_EQ(cell.m_pProcessFilter->m_fHighFreqMaxThreshold, 0.25f);
}

}  // namespace
