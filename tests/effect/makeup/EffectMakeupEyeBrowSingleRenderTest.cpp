// The one-side eyebrow and 2D eyelash cells' pixels on the synthetic face, for the three
// classes, with a white mask and a brown colour (colour cell) or a flat brown material (image
// cells): every pixel is either left as it was or the mix of the frame and the cell's colour at
// opacity times degree, nothing outside the drawn side's point rectangle changes, the cell
// draws its own side through its own part's mesh, the least strength is kept exactly, each
// face has its own strength, the occlusion factor weighs it, the face-parsing mask of each
// form limits the draw from its own mask slot, only the first material is drawn, and
// framebuffer fetch and the region copy agree.

#include <gtest/gtest.h>

#include <algorithm>
#include <cmath>
#include <memory>
#include <string>
#include <typeinfo>
#include <vector>

#include "effect/engine/DegreeParam.h"
#include "service/face/Face2DInfo.h"
#include "service/filter/GLBlendColorLayerFilter.h"
#include "service/filter/GLBlendImageLayerFilter.h"
#include "support/GLTestEnvironment.h"
#include "support/LogCapture.h"
#include "tests/effect/makeup/EyeBrowTestSupport.h"

namespace {

using EffectEngine::EffectMakeupBrowPartBaseCell;
using LVCore::lv_json;
using lvtest::BrowPixelBox;
using lvtest::BrowSingleClass;
using lvtest::FloatImage;

constexpr float kLevel = 1.0f / 255.0f;

// Whether the point set was updated in this frame (a face record and its sets live on
// between frames).
bool UpdatedNow(const ServiceEngine::FacePartPointInfo* points) {
  return points != nullptr && points->m_bUpdated;
}

ServiceEngine::GLBaseFilter* FilterOf(EffectMakeupBrowPartBaseCell& cell) {
  if (auto* c = dynamic_cast<EffectEngine::EffectMakeupEyeBrowNormalMixColorCell*>(&cell)) {
    return c->m_pFilter.get();
  }
  if (auto* c = dynamic_cast<EffectEngine::EffectMakeupBrowPartMixImageCellOf<
          EffectEngine::EffectMakeupEyeBrowNormalBaseCell>*>(&cell)) {
    return c->m_pFilter.get();
  }
  if (auto* c = dynamic_cast<EffectEngine::EffectMakeupBrowPartMixImageCellOf<
          EffectEngine::EffectMakeupEyeLashNormalBaseCell>*>(&cell)) {
    return c->m_pFilter.get();
  }
  return nullptr;
}

class BrowSingleRenderTest : public lvtest::EyeBrowCellTest,
                             public ::testing::WithParamInterface<BrowSingleClass> {
 protected:
  const BrowSingleClass& Kind() const { return GetParam(); }
  void UseFetchContext() {
    m_context.reset();
    lvtest::ScopedGpuIdentity gpu("Qualcomm", "Adreno (TM) 740");
    m_context = std::make_unique<ServiceEngine::ServiceContext>();
    m_context->GetFace2DService()->Initialize();
    m_context->GetPathService()->SetPath(m_dir.Path() + "/", ServiceEngine::kPathTypeBuiltIn);
  }
  const ServiceEngine::FacePartPointInfo* Points(const ServiceEngine::Face2DInfo& face,
                                                 bool isLeft) const {
    return PartPoints(face, Kind().Lash(), isLeft);
  }
};

TEST_P(BrowSingleRenderTest, TheSideTakesTheMixAtOpacityTimesDegreeAndNothingElseChanges) {
  float target[3];
  TargetOf(Kind(), target);
  for (bool isLeft : {true, false}) {
    SCOPED_TRACE(isLeft ? "left" : "right");
    auto cell = Read(UsualEntry(Kind(), 80, 0.5, isLeft));
    ASSERT_TRUE(cell->Initialize());
    ServiceEngine::Face2DInfo* face = UpdateFace();
    ASSERT_NE(face, nullptr);
    const FloatImage frame = PaintFrame();
    FloatImage out;
    RenderCell(*cell, frame, frame, &out);
    // The cell's own side through its own part; no other point set was made.
    const ServiceEngine::FacePartPointInfo* points = Points(*face, isLeft);
    ASSERT_NE(points, nullptr);
    ASSERT_TRUE(points->m_bValid);
    EXPECT_TRUE(UpdatedNow(points));
    EXPECT_FALSE(UpdatedNow(Points(*face, !isLeft)));
    EXPECT_FALSE(UpdatedNow(PartPoints(*face, !Kind().Lash(), isLeft)));
    const BrowPixelBox box = lvtest::BoxOf(*points);
    // The image-left side is the one named left.
    EXPECT_EQ(box.x0 + box.x1 < 256.0f, isLeft);
    // A brow's box lies above the eye line (its lower edge reaches the lid); a lash box
    // straddles it.
    const float eyeY = 0.5f * (m_points[18].y + m_points[22].y);
    const float middleY = 0.5f * (box.y0 + box.y1);
    EXPECT_EQ(middleY < eyeY - 5.0f, !Kind().Lash());
    EXPECT_LT(box.y0, eyeY);
    const lvtest::BrowComparison result = lvtest::CompareBrowMix(frame, out, target, 0.4f, {box});
    EXPECT_GT(result.mixed, 100);
    EXPECT_EQ(result.wrong, 0);
    EXPECT_EQ(result.outsideChanged, 0);
  }
}

TEST_P(BrowSingleRenderTest, TheLeastStrengthIsDrawnAndBelowItNothing) {
  struct Case {
    double opacity;
    double degree;
    bool drawn;
  };
  const std::vector<Case> cases = {
      {50, 0.02, true}, {50, 0.019, false}, {100, 0.01, true}, {100, 0.0099, false}, {0, 1.0, false},
  };
  ASSERT_FALSE(cases.empty());
  for (const Case& c : cases) {
    SCOPED_TRACE(std::to_string(c.opacity) + " x " + std::to_string(c.degree));
    auto cell = Read(UsualEntry(Kind(), c.opacity, c.degree));
    ASSERT_TRUE(cell->Initialize());
    ServiceEngine::Face2DInfo* face = UpdateFace();
    ASSERT_NE(face, nullptr);
    // The side's box is copied to the (black) back exactly when the side is drawn.
    FloatImage front;
    const FloatImage back = BackAfterRender(*cell, &front);
    EXPECT_EQ(CopiedPixels(back) > 0, c.drawn);
    // Below the least strength the face costs nothing: its points are not even made.
    EXPECT_EQ(UpdatedNow(Points(*face, true)), c.drawn);
    if (!c.drawn) {
      EXPECT_LT(lvtest::MaxDifference(front, PaintFrame()), 0.5f * kLevel);
    }
  }
}

TEST_P(BrowSingleRenderTest, TwoFacesAreDrawnWithTheirOwnStrengths) {
  lvtest::FacePlacement left;
  left.scale = 0.12f;
  left.centreX = 66.0f;
  Place(left);
  lvtest::FacePlacement right = left;
  right.centreX = 190.0f;
  float target[3];
  TargetOf(Kind(), target);
  struct Case {
    float first;
    float second;
  };
  const std::vector<Case> cases = {{1.0f, 0.5f}, {0.7f, 0.0f}};
  ASSERT_FALSE(cases.empty());
  for (const Case& c : cases) {
    SCOPED_TRACE(std::to_string(c.first) + ", " + std::to_string(c.second));
    auto cell = Read(UsualEntry(Kind()));
    ASSERT_TRUE(cell->Initialize());
    // Two faces, ids 1 and 2.
    const lvtest::FaceLandmarks one = m_points;
    Place(right);
    const lvtest::FaceLandmarks two = m_points;
    m_points = one;
    std::vector<ServiceEngine::FaceDataItem> items(2);
    const lvtest::FaceLandmarks* points[2] = {&one, &two};
    for (int i = 0; i < 2; ++i) {
      items[i].m_bHasLandmarks = 1;
      items[i].m_bHasForeheadLandmarks = 1;
      items[i].m_nLandmarkCount = 194;
      items[i].m_pLandmarks = points[i]->data();
      items[i].m_bHasFaceId = 1;
      items[i].m_nFaceId = i + 1;
    }
    ServiceEngine::Face2DService* faces = m_context->GetFace2DService();
    faces->Reset();
    ASSERT_TRUE(faces->Update(items, 2, 256, 256, 256, 256));
    ASSERT_EQ(faces->m_nFaceCount, 2);
    ASSERT_NE(cell->m_pDegreeParam, nullptr);
    cell->m_pDegreeParam->m_mapFaceDegree[1] = c.first;
    cell->m_pDegreeParam->m_mapFaceDegree[2] = c.second;
    const FloatImage frame = PaintFrame();
    FloatImage out;
    RenderCell(*cell, frame, frame, &out);
    const float strengths[2] = {c.first, c.second};
    std::vector<BrowPixelBox> boxes;
    for (int i = 0; i < 2; ++i) {
      SCOPED_TRACE(i);
      const ServiceEngine::FacePartPointInfo* part = Points(*faces->GetFace2DInfo(i), true);
      if (strengths[i] == 0.0f) {
        // A face at degree 0 is not drawn: its points are not even made.
        EXPECT_FALSE(UpdatedNow(part));
        continue;
      }
      ASSERT_NE(part, nullptr);
      const BrowPixelBox box = lvtest::BoxOf(*part);
      boxes.push_back(box);
      // Only this face's box, at this face's strength.
      FloatImage drawn = frame;
      for (int y = 0; y < 256; ++y) {
        for (int x = 0; x < 256; ++x) {
          if (!box.Holds(x, y)) continue;
          const std::size_t at = 4 * static_cast<std::size_t>(y * 256 + x);
          std::copy(out.pixels.begin() + at, out.pixels.begin() + at + 4, drawn.pixels.begin() + at);
        }
      }
      const lvtest::BrowComparison result =
          lvtest::CompareBrowMix(frame, drawn, target, strengths[i], {box});
      EXPECT_GT(result.mixed, 30);
      EXPECT_EQ(result.wrong, 0);
    }
    const lvtest::BrowComparison all =
        lvtest::CompareBrowMix(frame, out, target, 1.0f, boxes);
    EXPECT_EQ(all.outsideChanged, 0);
  }
}

TEST_P(BrowSingleRenderTest, TheOcclusionFactorWeighsTheStrength) {
  float target[3];
  TargetOf(Kind(), target);
  // Brows: the left brow's part; lashes: the left eye's.
  const int part = Kind().Lash() ? 3 : 1;
  lv_json entry = UsualEntry(Kind());
  entry["TypeOpt"] = {{"ShelterList", {part}}};
  auto cell = Read(entry);
  ASSERT_TRUE(cell->Initialize());
  ASSERT_TRUE(cell->m_bUseShelter);
  ServiceEngine::Face2DInfo* face = UpdateFace();
  ASSERT_NE(face, nullptr);
  SetShelterWeight(1, part, 0.5f);
  const FloatImage frame = PaintFrame();
  FloatImage out;
  RenderCell(*cell, frame, frame, &out);
  const ServiceEngine::FacePartPointInfo* points = Points(*face, true);
  ASSERT_NE(points, nullptr);
  const lvtest::BrowComparison result =
      lvtest::CompareBrowMix(frame, out, target, 0.5f, {lvtest::BoxOf(*points)});
  EXPECT_GT(result.mixed, 100);
  EXPECT_EQ(result.wrong, 0);
}

TEST_P(BrowSingleRenderTest, TheFaceParsingMaskOfEachFormLimitsTheDraw) {
  float target[3];
  TargetOf(Kind(), target);
  // Brows masked by the brow region (blue, parsing plane 2), lashes by the eyes (green,
  // plane 3).
  const int32_t region = Kind().Lash() ? 1 : 2;
  const int plane = Kind().Lash() ? 3 : 2;
  // The region covers the side's box left of its middle only.
  {
    auto probe = Read(UsualEntry(Kind()));
    ASSERT_TRUE(probe->Initialize());
    ASSERT_NE(UpdateFace(), nullptr);
    RenderCell(*probe, PaintFrame(), PaintFrame(), nullptr);
  }
  const ServiceEngine::FacePartPointInfo* probed =
      Points(*m_context->GetFace2DService()->GetFace2DInfo(0), true);
  ASSERT_NE(probed, nullptr);
  const BrowPixelBox box = lvtest::BoxOf(*probed);
  const float middle = 0.5f * (box.x0 + box.x1);
  const lvtest::ParsingPlanes planes =
      MakeParsingPlanes(plane, [middle](int x, int) { return x < middle ? 255 : 0; });

  struct Case {
    int32_t form;
    const std::type_info* colour;
    const std::type_info* image;
  };
  using namespace ServiceEngine;
  const std::vector<Case> cases = {
      {0, &typeid(GLBlendColorLayerWithTwoMaskFilter), &typeid(GLBlendImageLayerWithMaskFilter)},
      {1, &typeid(GLBlendColorLayerWithTwoMaskFilter), &typeid(GLBlendImageLayerWithMaskFilter)},
      {2, &typeid(GLBlendColorLayerWithTwoMaskFilterWithRoiFaceParsing),
       &typeid(GLBlendImageLayerWithFaceParsingRoiMaskFilter)},
  };
  ASSERT_FALSE(cases.empty());
  for (const Case& c : cases) {
    SCOPED_TRACE(c.form);
    lv_json entry = UsualEntry(Kind(), 100, 0.6);
    entry["TypeOpt"] = {{"Mask", region}, {"FaceParsingMaskType", c.form}};
    auto cell = Read(entry);
    std::vector<int32_t> kinds = {0, 1, 2};
    if (Kind().Lash()) kinds.push_back(15);
    kinds.push_back(9 + c.form);
    EXPECT_EQ(cell->m_vecRequireDataIndex, kinds);
    ASSERT_TRUE(cell->Initialize());
    ServiceEngine::GLBaseFilter* filter = FilterOf(*cell);
    ASSERT_NE(filter, nullptr);
    EXPECT_EQ(typeid(*filter), Kind().Color() ? *c.colour : *c.image);
    ServiceEngine::Face2DInfo* face = UpdateFace(1, &planes);
    ASSERT_NE(face, nullptr);
    ASSERT_TRUE(cell->CheckData());
    const FloatImage frame = PaintFrame();
    FloatImage out;
    RenderCell(*cell, frame, frame, &out);
    // Left of the middle (by more than the parsing's texel blur) the mix at full mask; right
    // of it nothing.
    int mixed = 0, wrong = 0, changedRight = 0;
    for (int y = 0; y < 256; ++y) {
      for (int x = 0; x < 256; ++x) {
        float unchanged = 0.0f, mix = 0.0f;
        for (int k = 0; k < 3; ++k) {
          const float src = frame.At(x, y, k);
          unchanged = std::max(unchanged, std::abs(out.At(x, y, k) - src));
          mix = std::max(mix, std::abs(out.At(x, y, k) - (src + (target[k] - src) * 0.6f)));
        }
        if (unchanged <= kLevel + 1e-4f) continue;
        if (x + 0.5f > middle + 6.0f) ++changedRight;
        if (x + 0.5f < middle - 6.0f) (mix <= 2 * kLevel + 1e-4f ? mixed : wrong)++;
      }
    }
    EXPECT_GT(mixed, 30);
    EXPECT_EQ(wrong, 0);
    EXPECT_EQ(changedRight, 0);
  }
}

TEST_P(BrowSingleRenderTest, OnlyTheFirstMaterialIsDrawn) {
  float target[3];
  TargetOf(Kind(), target);
  lv_json entry = UsualEntry(Kind());
  const uint8_t other[4] = {10, 200, 10, 255};
  WriteMaterial("other.png", 8, 8, Kind().Color() ? lvtest::kWhiteMaterial : other);
  // For the colour cell a black second mask would draw nothing were it used.
  const uint8_t black[4] = {0, 0, 0, 255};
  if (Kind().Color()) WriteMaterial("other.png", 8, 8, black);
  entry["Paths"].push_back("other.png");
  auto cell = Read(entry);
  ASSERT_TRUE(cell->Initialize());
  ASSERT_EQ(cell->m_vecMaterialTextures.size(), 2u);
  ServiceEngine::Face2DInfo* face = UpdateFace();
  ASSERT_NE(face, nullptr);
  const FloatImage frame = PaintFrame();
  FloatImage out;
  RenderCell(*cell, frame, frame, &out);
  const lvtest::BrowComparison result =
      lvtest::CompareBrowMix(frame, out, target, 1.0f, {lvtest::BoxOf(*Points(*face, true))});
  EXPECT_GT(result.mixed, 100);
  EXPECT_EQ(result.wrong, 0);
}

TEST_P(BrowSingleRenderTest, FetchAndTheRegionCopyAgreeAndOnlyTheSidesBoxIsCopied) {
  auto copied = Read(UsualEntry(Kind(), 70, 1.0));
  ASSERT_TRUE(copied->Initialize());
  ServiceEngine::Face2DInfo* face = UpdateFace();
  ASSERT_NE(face, nullptr);
  ASSERT_FALSE(FilterOf(*copied)->m_bUseFBOFetch);
  const FloatImage frame = PaintFrame();
  FloatImage viaCopy, back;
  RenderCell(*copied, frame, FloatImage(256, 256, 0.0f), &viaCopy, &back);
  const ServiceEngine::FacePartPointInfo* points = Points(*face, true);
  ASSERT_NE(points, nullptr);
  const BrowPixelBox box = lvtest::BoxOf(*points);
  // The copied region is the side's box with the copy's few pixels of margin.
  const BrowPixelBox grown{box.x0 - 4, box.y0 - 4, box.x1 + 4, box.y1 + 4};
  int copiedPixels = 0, outside = 0;
  for (int y = 0; y < back.height; ++y) {
    for (int x = 0; x < back.width; ++x) {
      if (back.At(x, y, 0) <= 0.0f) continue;
      ++copiedPixels;
      if (!grown.Holds(x, y)) ++outside;
    }
  }
  EXPECT_GT(copiedPixels, 0);
  EXPECT_EQ(outside, 0);

  copied.reset();
  UseFetchContext();
  lv_json entry = UsualEntry(Kind(), 70, 1.0);
  entry["ForceDisableFBOFetch"] = false;
  auto fetched = Read(entry);
  ASSERT_TRUE(fetched->Initialize());
  ASSERT_NE(UpdateFace(), nullptr);
  ASSERT_TRUE(FilterOf(*fetched)->m_bUseFBOFetch);
  FloatImage viaFetch, untouched;
  RenderCell(*fetched, frame, FloatImage(256, 256, 0.0f), &viaFetch, &untouched);
  EXPECT_LT(lvtest::MaxDifference(viaFetch, viaCopy), kLevel + 1e-4f);
  EXPECT_LT(lvtest::MaxDifference(untouched, FloatImage(256, 256, 0.0f)), 0.5f * kLevel);
}

TEST_P(BrowSingleRenderTest, NothingIsDrawnWithoutFacesOrATexture) {
  const FloatImage frame = PaintFrame();
  FloatImage out;
  {
    auto cell = Read(UsualEntry(Kind()));
    ASSERT_TRUE(cell->Initialize());
    // No faces: nothing drawn, nothing logged.
    lvtest::LogCapture log(LVCore::kLogError);
    RenderCell(*cell, frame, frame, &out);
    EXPECT_LT(lvtest::MaxDifference(out, frame), 0.5f * kLevel);
    EXPECT_TRUE(log.Entries().empty());
    // The materials reloaded to nothing while the cell stays initialised.
    ASSERT_NE(UpdateFace(), nullptr);
    cell->m_orgRoiRect = LVCore::Rect_<int>(0, 0, 10, 10);
    cell->GetRefineRoiRect();
    cell->LoadMaterialTextures();
    ASSERT_TRUE(cell->m_bIsInit);
    ASSERT_TRUE(cell->m_vecMaterialTextures.empty());
    RenderCell(*cell, frame, frame, &out);
    EXPECT_LT(lvtest::MaxDifference(out, frame), 0.5f * kLevel);
    // A null target is no frame.
    cell->Render(nullptr);
  }
  // A material rectangle the pool cannot cut: initialised, and nothing drawn.
  WriteMaterial("canvas.png", 100, 100, lvtest::kBrowMaterialRgba);
  lv_json entry = Entry(Kind(), {"canvas.png"});
  entry["RoiRect"] = {100, 100, 1000, 1000};
  auto cut = Read(entry);
  ASSERT_TRUE(cut->Initialize());
  ASSERT_EQ(cut->m_vecMaterialTextures.size(), 1u);
  ASSERT_EQ(cut->m_vecMaterialTextures[0], nullptr);
  RenderCell(*cut, frame, frame, &out);
  EXPECT_LT(lvtest::MaxDifference(out, frame), 0.5f * kLevel);
}

INSTANTIATE_TEST_SUITE_P(Classes, BrowSingleRenderTest,
                         ::testing::ValuesIn(lvtest::BrowSingleClasses()),
                         [](const ::testing::TestParamInfo<BrowSingleClass>& info) {
                           return info.param.Name();
                         });

}  // namespace
