// The per-face high/low-frequency retouch cell on synthetic faces of small RGBA8 frames.

#include <gtest/gtest.h>

#include <algorithm>
#include <cmath>
#include <memory>
#include <string>
#include <vector>

#include "effect/engine/DegreeParam.h"
#include "effect/engine/ParamControl.h"
#include "effect/retouch/WholeFaceMaterialInfo.h"
#include "effect/smoothing/EffectRetouchHLFreqWithFaceCell.h"
#include "service/core/Face2DService.h"
#include "service/core/FaceDataObj.h"
#include "service/core/GlobalStateService.h"
#include "service/core/RequireDataService.h"
#include "service/core/SegmentMaskService.h"
#include "service/core/ServiceContext.h"
#include "service/core/ServiceTestSupport.h"
#include "service/face/Face2DInfo.h"
#include "service/face/FaceFeatureShelterSmooth.h"
#include "service/face/SyntheticFace.h"
#include "service/filter/GLSkinMaskHSVFilter.h"
#include "service/gl/GLResourceService.h"
#include "service/image/Image.h"
#include "support/LogCapture.h"
#include "tests/effect/smoothing/HLFreqTestSupport.h"
#include "tests/effect/smoothing/SmoothingTestSupport.h"

namespace {

using EffectEngine::EffectRetouchHLFreqWithFaceCell;
using lvtest::FloatImage;

// Builds a retouch cell from JSON, gives its context synthetic faces and a skin mask, and compares
// the rendered frame with the input pixel by pixel. The fixture owns the service context, the
// current cell and the landmark storage, and its helpers are meant to be called in order: write a
// material, make the cell, initialize it, place faces, render. Tests of drawing count changed
// pixels inside and outside a face's material rectangle. The others look directly at the cell's
// public state: its region buffers, parameter controls, required data and written JSON.
constexpr int kW = 256;
constexpr int kH = 192;
// Brings the synthetic face down to the small frame. A landmark at x = 400 lands on 50, so two
// faces 128 pixels apart fit side by side in 256.
constexpr float kScale = 0.125f;
// Ids start above zero so that an id never equals the face's index here: face 0 has id 7 and face
// 1 has id 8. Code that mixed the two up would miss its entry in the per-face maps.
constexpr int kFirstFaceId = 7;

// The cell with a mouth mask the test gives.
class MouthCell : public EffectRetouchHLFreqWithFaceCell {
 public:
  ServiceEngine::GLTexture* GetMouthMask() const override { return m_pMouth; }
  // Borrowed: the test owns the texture and must keep it alive through the draw that samples it.
  ServiceEngine::GLTexture* m_pMouth = nullptr;
};

class HLFreqWithFaceCellTest : public lvtest::GLTest {
 protected:
  // The GL fixture goes up first and comes down last, so the context and the cell live entirely
  // within it.
  void SetUp() override {
    lvtest::GLTest::SetUp();
    m_context = std::make_unique<ServiceEngine::ServiceContext>();
    m_context->GetFace2DService()->Initialize();
  }
  void TearDown() override {
    // The cell goes before the context, because it holds the raw context pointer and its
    // destructor hands region buffers back to that context's pool.
    m_cell.reset();
    m_context.reset();
    lvtest::GLTest::TearDown();
  }
  // A one-colour material: red says where, green how much spot removal.
  std::string Material(const std::string& name) {
    ServiceEngine::Image image(10, 15, ServiceEngine::ImageFormat::RGBA, 1);
    for (int y = 0; y < 15; ++y)
      for (int x = 0; x < 10; ++x) {
        // Rows are stepped by the stride rather than by 4 * 10 bytes, so padding at a row's end
        // does no harm.
        uint8_t* p = image.m_pPlane[0] + y * image.m_nStride[0] + 4 * x;
        p[0] = 255, p[1] = 255, p[2] = 0, p[3] = 255;
      }
    EXPECT_TRUE(image.Save((m_dir.Path() + "/" + name).c_str()));
    // Only the bare name is returned, because "Path" in the JSON is relative to the directory
    // MakeCell passes to Read. The path control takes a full path instead, so its test adds the
    // directory itself.
    return name;
  }
  // Both strengths go in as the defaults of their degree parameters. A test that wants a strength
  // per face writes it into m_mapFaceDegree after the cell is made.
  LVCore::lv_json Config(const std::string& path, float spot, float retouch) {
    return {{"EffectName", "RetouchHLFreq"},
            {"Type", "WithFace"},
            {"Path", path},
            {"RoiSize", 64},
            {"SpotParam",
             {{"Threshold", 0.2},
              {"HighFreqFactor", 0.4},
              {"LowFreqAlpha", 0.5},
              {"DegreeParam", {{"Default", spot}}}}},
            {"RetouchParam", {{"HighFreqFactor", 0.3}, {"DegreeParam", {{"Default", retouch}}}}}};
  }
  // Leaves Initialize to the test, since some tests expect it to fail or check the cell without
  // it. Each call replaces m_cell, so a reference from an earlier call is dead afterwards. A
  // global flag such as m_bParamControl has to be set before this call for the controls to be
  // there when it returns.
  EffectRetouchHLFreqWithFaceCell& MakeCell(
      const LVCore::lv_json& json,
      std::unique_ptr<EffectRetouchHLFreqWithFaceCell> cell = nullptr) {
    m_cell = cell ? std::move(cell) : std::make_unique<EffectRetouchHLFreqWithFaceCell>();
    m_cell->SetEffectName("RetouchHLFreq");
    m_cell->SetServiceContext(m_context.get());
    m_cell->Read(json, m_dir.Path() + "/");
    // Comes after Read because the list of required data depends on the parsed settings:
    // "TargetLips" adds an entry.
    m_cell->RegisterRequireData();
    return *m_cell;
  }
  // Faces at these horizontal offsets (frame pixels).
  void Faces(const std::vector<float>& offsets) {
    // The landmarks live in a member because each item below keeps only a raw pointer into them.
    // Both vectors get their full size before any pointer is taken, so nothing is reallocated
    // under it.
    m_points.assign(offsets.size(), lvtest::SyntheticFrontalFace());
    std::vector<ServiceEngine::FaceDataItem> items(offsets.size());
    for (std::size_t i = 0; i < offsets.size(); ++i) {
      for (LVCore::Vector2& p : m_points[i]) {
        // The offset moves a face only sideways: (400, 800) with offset 128 becomes (178, 100).
        p = LVCore::Vector2(p.x * kScale + offsets[i], p.y * kScale);
      }
      items[i].m_bHasLandmarks = 1;
      items[i].m_bHasForeheadLandmarks = 1;
      items[i].m_nLandmarkCount = 194;
      items[i].m_bHasFaceId = 1;
      items[i].m_nFaceId = kFirstFaceId + static_cast<int>(i);
      items[i].m_pLandmarks = m_points[i].data();
    }
    ServiceEngine::Face2DService* faces = m_context->GetFace2DService();
    faces->Reset();
    // A failed ASSERT leaves only this helper, not the test that called it. It is also why the
    // helper returns void, as ASSERT macros require.
    ASSERT_TRUE(faces->Update(items, static_cast<int>(items.size()), kW, kH, kW, kH));
    ASSERT_EQ(faces->m_nFaceCount, static_cast<int>(offsets.size()));
    // The mask is 255 all over the frame, so it holds back no part of it and the material
    // rectangle alone bounds the change.
    const std::vector<uint8_t> skin(static_cast<std::size_t>(kW) * kH, 255);
    ASSERT_TRUE(m_context->GetSegmentMaskService()->SetTextureData(0, skin.data(), kW, kH));
  }
  ServiceEngine::Face2DInfo* Face(int index) {
    return m_context->GetFace2DService()->GetFace2DInfo(index);
  }
  // The rectangle is in frame pixels and comes from the cell's material info, so both a cell and
  // its faces must be set up first.
  LVCore::Rect_<float> RectOf(int index) {
    return m_cell->m_pMaterialInfo->GetFaceRoiRect(Face(index));
  }
  // Both sides of the frame pair start as the input, so a cell that draws nothing reads back
  // exactly equal to it. Tests rely on that when they expect a difference of 0.
  FloatImage RenderOnce(const FloatImage& input) {
    lvtest::TestFrame frame(m_context.get(), input, input);
    m_cell->Render(&frame.Pair());
    return frame.ReadFront();
  }
  // Pixels that differ inside and outside `rect`.
  static std::pair<int, int> Changes(const FloatImage& a, const FloatImage& b,
                                     const LVCore::Rect_<float>& rect) {
    int inside = 0, outside = 0;
    for (int y = 0; y < a.height; ++y)
      for (int x = 0; x < a.width; ++x) {
        bool differs = false;
        // A pixel counts once however many of its channels differ. The comparison is exact,
        // without tolerance.
        for (int c = 0; c < 4; ++c) differs |= a.At(x, y, c) != b.At(x, y, c);
        if (!differs) continue;
        // Left and top edges belong to the rectangle, right and bottom edges do not: x = 16 with
        // width 64 takes pixels 16 to 79.
        const bool in =
            x >= rect.x && x < rect.x + rect.width && y >= rect.y && y < rect.y + rect.height;
        ++(in ? inside : outside);
      }
    return {inside, outside};
  }
  // Noise rather than a flat colour: on a flat frame the median and the blur equal the source, so
  // there would be no detail to retouch and nothing would change. The arguments are fixed, so each
  // call asks for the same image.
  FloatImage Input() { return lvtest::RandomByteImage(kW, kH, 31); }

  lvtest::TempDir m_dir;
  std::unique_ptr<ServiceEngine::ServiceContext> m_context;
  std::unique_ptr<EffectRetouchHLFreqWithFaceCell> m_cell;
  std::vector<lvtest::FaceLandmarks> m_points;
};

TEST_F(HLFreqWithFaceCellTest, EachFaceUsesItsOwnStrengthsInsideItsRectangle) {
  // The defaults of 0.8 would change both faces. If the per-face values were ignored, the idle
  // face would show up as changes outside the active rectangle.
  EffectRetouchHLFreqWithFaceCell& cell = MakeCell(Config(Material("m.png"), 0.8f, 0.8f));
  ASSERT_TRUE(cell.Initialize());
  Faces({0.0f, 128.0f});
  const LVCore::Rect_<float> a = RectOf(0), b = RectOf(1);
  ASSERT_GT(a.width, 10.0f);
  ASSERT_LE(a.x + a.width, b.x);  // apart, so each face's change is its own
  const FloatImage input = Input();
  const struct { float a, b; } cases[] = {{0.8f, 0.0f}, {0.0f, 0.8f}};
  ASSERT_FALSE(std::empty(cases));
  for (const auto& c : cases) {
    SCOPED_TRACE(c.a);
    // Both strengths have to be set for each face, as a retouch left at its default would still
    // alter the face whose spot strength is 0.
    for (EffectEngine::DegreeParam* degree : {cell.m_pSpotDegree, cell.m_pRetouchDegree}) {
      degree->m_mapFaceDegree[Face(0)->m_nFaceId] = c.a;
      degree->m_mapFaceDegree[Face(1)->m_nFaceId] = c.b;
    }
    const FloatImage out = RenderOnce(input);
    const LVCore::Rect_<float>& active = c.a > 0.0f ? a : b;
    const auto [inside, outside] = Changes(out, input, active);
    // The lower bound shows that the active face really was drawn; without it, a cell that did
    // nothing would pass the next check.
    EXPECT_GT(inside, 200);
    EXPECT_EQ(outside, 0);
    // Region buffers are held only during Render; afterwards each pointer must be null again and
    // the buffers back in the shared pool.
    for (ServiceEngine::GLFrameBufferObject* fbo : cell.m_pRoiFbos) EXPECT_EQ(fbo, nullptr);
  }
}

// The occluded part's weight multiplies both strengths, so 0.8 * 0 leaves nothing to draw. An
// empty list scales nothing, part 4 still has weight 1, and without "TargetLips" the list has no
// effect even though it names part 3.
TEST_F(HLFreqWithFaceCellTest, ShelterFactorsScaleTheStrengthsOnlyWithTargetLips) {
  const struct {
    const char* name;
    bool targetLips;
    std::vector<int> shelterList;
    bool changes;
  } cases[] = {{"lips, occluded part", true, {3}, false},
               {"lips, empty list", true, {}, true},
               {"lips, other part", true, {4}, true},
               {"no lips", false, {3}, true}};
  ASSERT_FALSE(std::empty(cases));
  int n = 0;
  for (const auto& c : cases) {
    SCOPED_TRACE(c.name);
    LVCore::lv_json json = Config(Material("m" + std::to_string(n++) + ".png"), 0.8f, 0.8f);
    json["TargetLips"] = c.targetLips;
    json["TypeOpt"] = {{"ShelterList", c.shelterList}};
    EffectRetouchHLFreqWithFaceCell& cell = MakeCell(json);
    ASSERT_TRUE(cell.Initialize());
    Faces({64.0f});
    // Part 3 of the face is fully occluded.
    const int faceId = Face(0)->m_nFaceId;
    // The weights are set after Faces, because that helper resets the service. The reference
    // matters: operator[] makes a null entry for an unknown id, and assigning through it fills the
    // map itself.
    auto& smooth = m_context->GetFace2DService()->m_mapSmoothParam[faceId];
    if (smooth == nullptr) {
      smooth = std::make_shared<ServiceEngine::Face2DService::Face2DSmoothParam>();
    }
    smooth->m_pShelterSmooth = std::make_shared<ServiceEngine::FaceFeatureShelterSmooth>();
    smooth->m_pShelterSmooth->m_vecWeights.assign(13, 1.0f);
    smooth->m_pShelterSmooth->m_vecWeights[3] = 0.0f;
    // Checks that the service reports the weight under this face id before the rendering is judged
    // by it.
    ASSERT_EQ(m_context->GetFace2DService()->GetShelterSmoothValue(faceId, 3), 0.0f);
    const FloatImage input = Input();
    EXPECT_EQ(lvtest::MaxDifference(RenderOnce(input), input) > 0.0f, c.changes);
  }
}

// "ShelterList" wins when both keys are given, a lone "Shelter" becomes a list of one, and an
// empty array stays an empty list. Only parsing is tested, so the cell is never initialized and
// the material image is never written.
TEST_F(HLFreqWithFaceCellTest, TypeOptGivesTheShelterList) {
  const struct {
    LVCore::lv_json typeOpt;
    std::vector<int32_t> list;
  } cases[] = {{{{"Shelter", 3}, {"ShelterList", {1, 2}}}, {1, 2}},
               {{{"Shelter", 3}}, {3}},
               {{{"ShelterList", LVCore::lv_json::array()}}, {}}};
  ASSERT_FALSE(std::empty(cases));
  for (const auto& c : cases) {
    LVCore::lv_json json = Config("m.png", 0.5f, 0.5f);
    json["TypeOpt"] = c.typeOpt;
    EffectRetouchHLFreqWithFaceCell& cell = MakeCell(json);
    EXPECT_EQ(cell.m_vecShelterList, c.list) << c.typeOpt.dump();
    LVCore::lv_json out;
    cell.Write(out);
    // The list is read but not written back, so it does not survive a save and reload.
    EXPECT_FALSE(out.contains("TypeOpt"));
  }
}

TEST_F(HLFreqWithFaceCellTest, RegionBuffersComeFromTheSharedPoolAtRoiSize) {
  LVCore::lv_json json = Config(Material("m.png"), 0.5f, 0.5f);
  json["RoiSize"] = 400;
  EffectRetouchHLFreqWithFaceCell& cell = MakeCell(json);
  // Taking the buffers needs the context and the size from "RoiSize", but neither an initialized
  // cell nor a face.
  ASSERT_TRUE(cell.AllocRoiFbos());
  std::vector<ServiceEngine::GLFrameBufferObject*> held;
  for (ServiceEngine::GLFrameBufferObject* fbo : cell.m_pRoiFbos) {
    ASSERT_NE(fbo, nullptr);
    EXPECT_EQ(fbo->m_nWidth, 400);
    EXPECT_EQ(fbo->m_nHeight, 400);
    // The pool must not hand out a buffer that is still in use, so each pointer has to be new to
    // the list.
    EXPECT_EQ(std::count(held.begin(), held.end(), fbo), 0);
    held.push_back(fbo);
  }
  cell.RecycleRoiFbos();
  for (ServiceEngine::GLFrameBufferObject* fbo : cell.m_pRoiFbos) EXPECT_EQ(fbo, nullptr);
  ServiceEngine::GLResourceService* resources = m_context->GetGLResourceService();
  // Asking the pool for the same size and format shows where the buffers went: getting one of the
  // held pointers means they were returned and can be reused.
  ServiceEngine::GLFrameBufferObject* again = resources->AllocSharedFbo(400, 400, GL_RGBA);
  EXPECT_EQ(std::count(held.begin(), held.end(), again), 1);
  // Given back at once, so the pool again has every buffer free for the second round.
  resources->RecycleSharedFbo(again);
  // The destructor gives back what a cell still holds.
  ASSERT_TRUE(cell.AllocRoiFbos());
  // From here on the reference `cell` is dead. Had the destructor kept the buffers, the pool would
  // have no free one and would have to hand out a buffer that is not in `held`.
  m_cell.reset();
  again = resources->AllocSharedFbo(400, 400, GL_RGBA);
  EXPECT_EQ(std::count(held.begin(), held.end(), again), 1);
  resources->RecycleSharedFbo(again);
}

TEST_F(HLFreqWithFaceCellTest, RegionSkinMaskComesFromTheMouthMaskTheSkinMaskOrTheHSVFilter) {
  constexpr int kFw = 128, kFh = 192, kRoi = 32;
  // The 64 x 96 rectangle goes into a 32 x 32 region, so one region pixel covers 2 x 3 frame
  // pixels. The unequal steps make swapped axes visible.
  const LVCore::Rect_<float> rect{16.0f, 32.0f, 64.0f, 96.0f};
  // A mask of half the frame size: its rectangle is the frame rectangle scaled by 0.5.
  constexpr int kMw = kFw / 2, kMh = kFh / 2;
  std::vector<uint8_t> maskBytes(kMw * kMh);
  FloatImage mask(kMw, kMh);
  for (int y = 0; y < kMh; ++y)
    for (int x = 0; x < kMw; ++x) {
      // A slope makes a wrong position measurable: one texel sideways changes the value by 3
      // steps, more than the 2 steps allowed below.
      maskBytes[y * kMw + x] = static_cast<uint8_t>((x * 3 + y * 2) % 256);
      for (int c = 0; c < 4; ++c) mask.At(x, y, c) = maskBytes[y * kMw + x] / 255.0f;
    }
  // Compares a region with the source sampled at the matching places; sx and sy turn frame pixels
  // into source pixels.
  const auto expectRegion = [&](const FloatImage& got, const FloatImage& source, float sx,
                                float sy) {
    float worst = 0.0f;
    for (int j = 0; j < kRoi; ++j)
      for (int i = 0; i < kRoi; ++i) {
        // Samples at pixel centres. For i = 0 this is 16 + 0.5 / 32 * 64 = 17 in the frame, which
        // is 4.25 in the mouth mask and 8.5 in the skin mask.
        const float x = (rect.x + (i + 0.5f) / kRoi * rect.width) * sx;
        const float y = (rect.y + (j + 0.5f) / kRoi * rect.height) * sy;
        const float want = lvtest::SampleBilinear(source, x / source.width, y / source.height, 0);
        worst = std::max(worst, std::abs(got.At(i, j, 0) - want));
      }
    EXPECT_LE(worst, 2.0f / 255.0f);
  };
  LVCore::lv_json json = Config(Material("m.png"), 0.5f, 0.5f);
  json["RoiSize"] = kRoi;

  // The mouth mask, a quarter of the frame size, with "TargetLips".
  {
    SCOPED_TRACE("mouth");
    json["TargetLips"] = true;
    auto owned = std::make_unique<MouthCell>();
    // Kept before ownership moves into the fixture, because MakeCell returns the base type and
    // m_pMouth belongs to the derived one.
    MouthCell* cell = owned.get();
    MakeCell(json, std::move(owned));
    const FloatImage mouth = lvtest::RandomByteImage(kFw / 4, kFh / 4, 5);
    auto mouthTexture = lvtest::MakeByteTexture(mouth);
    cell->m_pMouth = mouthTexture.get();
    ASSERT_TRUE(cell->Initialize());
    // A skin mask with other contents is present as well, so a cell that preferred it to the mouth
    // mask would fail the comparison.
    ASSERT_TRUE(m_context->GetSegmentMaskService()->SetTextureData(0, maskBytes.data(), kMw, kMh));
    cell->UpdateCanvasSize(kFw, kFh);
    ASSERT_TRUE(cell->AllocRoiFbos());
    cell->DrawRoiSkinMask(rect, kFw, kFh);
    // Buffer 1 receives the mask, while buffer 0 holds the crop of the frame.
    expectRegion(lvtest::ReadRgba8(*cell->m_pRoiFbos[1]), mouth, 0.25f, 0.25f);
    cell->RecycleRoiFbos();
  }
  // The skin mask by the mask ratio.
  {
    SCOPED_TRACE("skin");
    json["TargetLips"] = false;
    EffectRetouchHLFreqWithFaceCell& cell = MakeCell(json);
    ASSERT_TRUE(cell.Initialize());
    ASSERT_TRUE(m_context->GetSegmentMaskService()->SetTextureData(0, maskBytes.data(), kMw, kMh));
    // Called once the mask is in place, since the ratio checked next relates the mask's size to
    // the frame's: 64 / 128 and 96 / 192.
    cell.UpdateCanvasSize(kFw, kFh);
    EXPECT_FLOAT_EQ(cell.m_aMaskRatio[0], 0.5f);
    EXPECT_FLOAT_EQ(cell.m_aMaskRatio[1], 0.5f);
    ASSERT_TRUE(cell.AllocRoiFbos());
    cell.DrawRoiSkinMask(rect, kFw, kFh);
    expectRegion(lvtest::ReadRgba8(*cell.m_pRoiFbos[1]), mask, 0.5f, 0.5f);
    cell.RecycleRoiFbos();
  }
  // Neither: the HSV filter on the crop.
  {
    SCOPED_TRACE("hsv");
    m_cell.reset();  // it holds the old context
    // The old context still has the skin mask of the blocks above. A new one has none, which is
    // what sends the cell to the HSV filter.
    m_context = std::make_unique<ServiceEngine::ServiceContext>();
    m_context->GetFace2DService()->Initialize();
    EffectRetouchHLFreqWithFaceCell& cell = MakeCell(json);
    ASSERT_TRUE(cell.Initialize());
    cell.UpdateCanvasSize(kFw, kFh);
    ASSERT_EQ(cell.m_pSkinMask, nullptr);
    ASSERT_TRUE(cell.AllocRoiFbos());
    const FloatImage crop = lvtest::RandomByteImage(kRoi, kRoi, 6);
    const std::vector<uint8_t> cropBytes = lvtest::ToBytes(crop);
    // The filter reads the crop instead of a mask, so buffer 0 is filled by hand, which is
    // possible only once the buffers are allocated.
    ASSERT_TRUE(
        cell.m_pRoiFbos[0]->GetTexture()->ReloadTexture(kRoi, kRoi, cropBytes.data(), GL_RGBA));
    cell.DrawRoiSkinMask(rect, kFw, kFh);
    const FloatImage got = lvtest::ReadRgba8(*cell.m_pRoiFbos[1]);
    const FloatImage want = lvtest::HSVSkinMask(m_context.get(), crop);
    EXPECT_LE(lvtest::MaxDifference(got, want), 1.0f / 255.0f);
    // Guards the comparison above: if the reference were black, an empty mask would match it.
    EXPECT_GT(lvtest::MaxDifference(want, FloatImage(kRoi, kRoi, 0.0f), 0, 0), 0.1f);
    cell.RecycleRoiFbos();
  }
}

TEST_F(HLFreqWithFaceCellTest, ControlsFollowTheirOrderAndEditTheCell) {
  m_context->GetGlobalStateService()->m_bParamControl = true;
  LVCore::lv_json json = Config(Material("m.png"), 0.5f, 0.5f);
  json["RoiSize"] = 400;
  EffectRetouchHLFreqWithFaceCell& cell = MakeCell(json);
  std::vector<std::string> keys;
  for (const auto& control : cell.m_vecParamControls) keys.push_back(control->GetKeyName());
  // Positions matter here, because the rest of the test picks controls by index: 4 for
  // "TargetLips", 6 for "RoiSize", 9 for the group and 10 to 13 for its members. A control added
  // in between shifts them all.
  const std::vector<std::string> expected = {"",
                                             "",
                                             "ContainNeck",
                                             "SaveOrgData",
                                             "TargetLips",
                                             "ModelVersion",
                                             "RoiSize",
                                             "MedianBlurInterval",
                                             "GaussBlurInterval",
                                             "",
                                             "AcneThreshold",
                                             "HighFreqFactor",
                                             "LowFreqAlpha",
                                             "HighFreqFactor",
                                             "ForceDisableFBOFetch"};
  ASSERT_EQ(keys, expected);
  ASSERT_EQ(cell.m_vecExposedParamControls.size() >= cell.m_vecParamControls.size(), true);

  auto* roi = dynamic_cast<EffectEngine::ParamSliderControl*>(cell.m_vecParamControls[6].get());
  ASSERT_NE(roi, nullptr);
  // The slider works in hundreds of pixels: a size of 400 shows as 4.0, and setting 2.5 gives 250.
  EXPECT_FLOAT_EQ(roi->GetValue(), 4.0f);
  roi->SetValue(2.5f);
  roi->SetChanged(true);
  roi->Dispatch();
  EXPECT_EQ(cell.m_nRoiSize, 250);

  auto* group = dynamic_cast<EffectEngine::ParamComboBoxControl*>(cell.m_vecParamControls[9].get());
  ASSERT_NE(group, nullptr);
  // Entry 0 of the group shows controls 10 to 12 and entry 1 shows only control 13. Both sets
  // contain a "HighFreqFactor", so the key name alone cannot tell them apart.
  const auto visible = [&]() {
    std::vector<bool> v;
    for (int i = 10; i <= 13; ++i) v.push_back(cell.m_vecParamControls[i]->IsVisible());
    return v;
  };
  EXPECT_EQ(visible(), (std::vector<bool>{true, true, true, false}));
  group->SelectIndex(1);
  group->SetChanged(true);
  group->Dispatch();
  EXPECT_EQ(visible(), (std::vector<bool>{false, false, false, true}));

  ServiceEngine::RequireDataService* require = m_context->GetRequireDataService();
  const std::vector<int32_t> plain = {0, 2, 1, 45};
  EXPECT_EQ(cell.m_vecRequireDataIndex, plain);
  EXPECT_EQ(require->GetRequireCount(5), 0);
  auto* lips = dynamic_cast<EffectEngine::ParamBoolControl*>(cell.m_vecParamControls[4].get());
  ASSERT_NE(lips, nullptr);
  lips->SetValue(true);
  lips->SetChanged(true);
  lips->Dispatch();
  EXPECT_TRUE(cell.m_bTargetLips);
  // The extra entry goes before 45, not at the end, giving the same order as a cell that reads
  // "TargetLips" from JSON.
  EXPECT_EQ(cell.m_vecRequireDataIndex, (std::vector<int32_t>{0, 2, 1, 5, 45}));
  EXPECT_EQ(require->GetRequireCount(5), 1);
  // Switching the lips on registers the list again, and entries that were there already must not
  // be counted twice. The count of 45 after switching off checks the same on the way back.
  EXPECT_EQ(require->GetRequireCount(0), 1);
  lips->SetValue(false);
  lips->SetChanged(true);
  lips->Dispatch();
  EXPECT_EQ(cell.m_vecRequireDataIndex, plain);
  EXPECT_EQ(require->GetRequireCount(5), 0);
  EXPECT_EQ(require->GetRequireCount(45), 1);
}

TEST_F(HLFreqWithFaceCellTest, AMissingMaterialKeepsTheCellOffUntilAGoodPath) {
  // Without this flag the path control used further down would not be there.
  m_context->GetGlobalStateService()->m_bParamControl = true;
  lvtest::LogCapture log;
  EffectRetouchHLFreqWithFaceCell& cell = MakeCell(Config("missing.png", 0.8f, 0.8f));
  EXPECT_FALSE(cell.Initialize());
  EXPECT_FALSE(cell.m_bIsInit);
  bool found = false;
  for (const lvtest::LogEntry& e : log.Entries()) {
    if (e.text.find("EffectRetouchHLFreqWithFaceCell::InitMaterial::return false.") !=
        std::string::npos) {
      found = true;
      EXPECT_EQ(e.tag, "ServiceEngine");
    }
  }
  EXPECT_TRUE(found);
  ASSERT_NE(cell.m_pMaterialInfo, nullptr);  // kept for the path control
  Faces({64.0f});
  const FloatImage input = Input();
  // Rendering an uninitialized cell is allowed and leaves the frame untouched, even with a face
  // present and strengths of 0.8.
  EXPECT_EQ(lvtest::MaxDifference(RenderOnce(input), input), 0.0f);

  auto* path = dynamic_cast<EffectEngine::ParamPathControl*>(cell.m_vecParamControls[0].get());
  ASSERT_NE(path, nullptr);
  path->SetPath(m_dir.Path() + "/" + Material("good.png"));
  path->SetChanged(true);
  // The dispatch loads the material and initializes the cell by itself; the test does not call
  // Initialize again.
  path->Dispatch();
  EXPECT_TRUE(cell.m_bIsInit);
  EXPECT_GT(lvtest::MaxDifference(RenderOnce(input), input), 0.0f);
}

TEST_F(HLFreqWithFaceCellTest, AFaceWithAnEmptyRectangleIsSkipped) {
  EffectRetouchHLFreqWithFaceCell& cell = MakeCell(Config(Material("m.png"), 0.8f, 0.8f));
  ASSERT_TRUE(cell.Initialize());
  // The second face's box (x, width) leaves its material rectangle no width, or a negative one
  // whose corners would still draw a mirrored rectangle.
  const struct { float x, width; } boxes[] = {{200.0f, 0.0f}, {250.0f, -100.0f}};
  ASSERT_FALSE(std::empty(boxes));
  for (const auto& box : boxes) {
    SCOPED_TRACE(box.width);
    Faces({0.0f, 128.0f});
    // The box is changed after Faces, whose update fills in the face data. In the second case x =
    // 250 and width -100 put the other edge at 150, well within the frame, so a mirrored drawing
    // would be seen.
    Face(1)->m_aDenseBox[0] = box.x;
    Face(1)->m_aDenseBox[2] = box.width;
    // The face still passes the data check, so it has to be the rectangle that gets it skipped.
    ASSERT_TRUE(cell.m_pMaterialInfo->CheckData(Face(1)));
    const LVCore::Rect_<float> empty = RectOf(1);
    ASSERT_LE(empty.width, 0.0f);
    const FloatImage input = Input();
    const FloatImage out = RenderOnce(input);
    for (float v : out.pixels) ASSERT_TRUE(std::isfinite(v));
    // Measured against the first face: it must still be drawn although its neighbour is skipped,
    // and nothing else may change.
    const auto [inside, outside] = Changes(out, input, RectOf(0));
    EXPECT_GT(inside, 200);
    EXPECT_EQ(outside, 0);
  }
}

TEST_F(HLFreqWithFaceCellTest, WriteGivesTheMaterialCellAndFamilyKeysInOrder) {
  LVCore::lv_json json = Config(Material("m.png"), 0.5f, 0.5f);
  json["TargetLips"] = true;
  json["TypeOpt"] = {{"Shelter", 2}};
  json["DegreeParam"] = {{"Default", 1.0}};
  EffectRetouchHLFreqWithFaceCell& cell = MakeCell(json);
  ASSERT_TRUE(cell.Initialize());
  LVCore::lv_json out;
  cell.Write(out);
  std::vector<std::string> keys;
  // The expected order is not alphabetical, so the check depends on lv_json keeping keys in the
  // order they were inserted.
  for (auto it = out.begin(); it != out.end(); ++it) keys.push_back(it.key());
  const std::vector<std::string> expected = {"EffectName",
                                             "Type",
                                             "Path",
                                             "RoiRect",
                                             "ModelVersion",
                                             "ContainNeck",
                                             "RoiSize",
                                             "TargetLips",
                                             "BlurOpt",
                                             "DiffRange",
                                             "SpotParam",
                                             "RetouchParam",
                                             "ForceDisableFBOFetch",
                                             "DegreeParam"};
  EXPECT_EQ(keys, expected);
  EXPECT_EQ(out["Type"], "WithFace");
  // The path is saved as it was given, relative, and not joined with the material directory.
  EXPECT_EQ(out["Path"], "m.png");
  EXPECT_EQ(out["RoiSize"], 64);
  EXPECT_EQ(out["TargetLips"], true);
  const std::vector<int32_t> kinds = {0, 2, 1, 5, 45};
  EXPECT_EQ(cell.m_vecRequireDataIndex, kinds);
}

}  // namespace
