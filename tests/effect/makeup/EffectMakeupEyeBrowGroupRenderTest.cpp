// The eyebrow and 2D eyelash pair cells' pixels on the synthetic face, each of the three
// classes, with white masks (colour cell) or a flat brown material (image cells): every pixel
// is either left as it was or the mix of the frame and the cell's colour at opacity times
// degree, nothing outside the two drawn sides' point-info rectangles changes, each side takes
// its own occlusion factor, the least strength draws and below it nothing does, a face at
// degree 0 is skipped, a face-parsing mask limits both sides in each form, a side whose
// material failed a live reload stays as it was, and framebuffer fetch and the region copy
// agree.

#include <gtest/gtest.h>

#include <algorithm>
#include <cmath>
#include <memory>
#include <string>
#include <typeinfo>
#include <vector>

#include "effect/engine/DegreeParam.h"
#include "effect/engine/ParamControl.h"
#include "service/core/Face2DService.h"
#include "service/face/FacePartPointInfo.h"
#include "service/filter/GLBlendColorLayerFilter.h"
#include "service/filter/GLBlendImageLayerFilter.h"
#include "support/GLTestEnvironment.h"
#include "tests/effect/makeup/EyeBrowGroupTestSupport.h"

namespace {

using EffectEngine::EffectMakeupBrowPartGroupBaseCell;
using LVCore::lv_json;
using lvtest::BrowPairClass;
using lvtest::FloatImage;

constexpr float kLevel = 1.0f / 255.0f;

struct PixelBox {
  float x0, y0, x1, y1;
  bool Holds(int x, int y) const {
    return x + 0.5f >= x0 && x + 0.5f <= x1 && y + 0.5f >= y0 && y + 0.5f <= y1;
  }
};

PixelBox BoxOf(const ServiceEngine::FacePartPointInfo& points) {
  return {points.m_aRoi[0], points.m_aRoi[1], points.m_aRoi[0] + points.m_aRoi[2],
          points.m_aRoi[1] + points.m_aRoi[3]};
}

struct Comparison {
  std::vector<int> mixed;  // changed pixels that match the mix, per box (the first holding it)
  int wrong = 0;           // changed pixels that do not
  int outsideChanged = 0;  // changed pixels outside every box
};

// `out` against `in`: each pixel unchanged (within a level) or in + (target - in) * s (within
// two levels; where two boxes overlap, possibly mixed twice), the changes only inside `boxes`.
Comparison Compare(const FloatImage& in, const FloatImage& out, const float target[3], float s,
                   const std::vector<PixelBox>& boxes) {
  Comparison result;
  result.mixed.assign(boxes.size(), 0);
  for (int y = 0; y < in.height; ++y) {
    for (int x = 0; x < in.width; ++x) {
      float unchanged = 0.0f, once = 0.0f, twice = 0.0f;
      for (int c = 0; c < 3; ++c) {
        const float src = in.At(x, y, c);
        const float mixed = src + (target[c] - src) * s;
        const float again = mixed + (target[c] - mixed) * s;
        unchanged = std::max(unchanged, std::abs(out.At(x, y, c) - src));
        once = std::max(once, std::abs(out.At(x, y, c) - mixed));
        twice = std::max(twice, std::abs(out.At(x, y, c) - again));
      }
      if (unchanged <= kLevel + 1e-4f) continue;
      int inside = -1, holding = 0;
      for (std::size_t b = 0; b < boxes.size(); ++b) {
        if (!boxes[b].Holds(x, y)) continue;
        if (inside < 0) inside = static_cast<int>(b);
        ++holding;
      }
      if (inside < 0) ++result.outsideChanged;
      const bool matches =
          once <= 2 * kLevel + 1e-4f || (holding >= 2 && twice <= 2 * kLevel + 1e-4f);
      if (!matches) {
        ++result.wrong;
      } else if (inside >= 0) {
        ++result.mixed[static_cast<std::size_t>(inside)];
      }
    }
  }
  return result;
}

// Pixels each side of a face covers at least; the brows are about 52 x 22 frame pixels, the
// lash meshes a band along each upper lid.
constexpr int kLeastCovered = 60;

class BrowPairRenderTest : public lvtest::BrowPairCellTest,
                           public ::testing::WithParamInterface<BrowPairClass> {
 protected:
  const BrowPairClass& Kind() const { return GetParam(); }
  // The point-info boxes of both sides of `face`, left then right (those that were made).
  std::vector<PixelBox> SideBoxes(const ServiceEngine::Face2DInfo& face) const {
    std::vector<PixelBox> boxes;
    for (const bool left : {true, false}) {
      const ServiceEngine::FacePartPointInfo* points = SidePoints(face, Kind().Lash(), left);
      if (points != nullptr && points->m_bValid) boxes.push_back(BoxOf(*points));
    }
    return boxes;
  }
  void Target(float target[3]) const { TargetOf(Kind(), target); }
  void UseFetchContext() {
    m_context.reset();
    lvtest::ScopedGpuIdentity gpu("Qualcomm", "Adreno (TM) 740");
    m_context = std::make_unique<ServiceEngine::ServiceContext>();
    m_context->GetFace2DService()->Initialize();
    m_context->GetPathService()->SetPath(m_dir.Path() + "/", ServiceEngine::kPathTypeBuiltIn);
  }
};

TEST_P(BrowPairRenderTest, BothSidesTakeTheMixAtOpacityTimesDegreeAndNothingElseChanges) {
  auto cell = ReadPair(PairEntry(Kind(), 80, 0.5));
  ASSERT_TRUE(cell->Initialize());
  ServiceEngine::Face2DInfo* face = UpdateFace();
  ASSERT_NE(face, nullptr);
  const FloatImage frame = PaintFrame();
  FloatImage out;
  RenderCell(*cell, frame, frame, &out);
  const std::vector<PixelBox> boxes = SideBoxes(*face);
  ASSERT_EQ(boxes.size(), 2u);
  float target[3];
  Target(target);
  const Comparison result = Compare(frame, out, target, 0.4f, boxes);
  EXPECT_GT(result.mixed[0], kLeastCovered);
  EXPECT_GT(result.mixed[1], kLeastCovered);
  EXPECT_EQ(result.wrong, 0);
  EXPECT_EQ(result.outsideChanged, 0);

  // Drawn through the class's filters on its own meshes; the colour cell lets go of the
  // meshes after the frame, the image cells keep them.
  ServiceEngine::Face2DService* faces = m_context->GetFace2DService();
  for (const bool left : {true, false}) {
    SCOPED_TRACE(left);
    ServiceEngine::GLBaseFilter* filter = SideFilter(*cell, left);
    ASSERT_NE(filter, nullptr);
    EXPECT_EQ(typeid(*filter), Kind().Color()
                                   ? typeid(ServiceEngine::GLBlendColorLayerWithMaskFilter)
                                   : typeid(ServiceEngine::GLBlendImageLayerFilter));
    const ServiceEngine::FacePartMeshBufferInfo* mesh =
        Kind().Lash() ? static_cast<const ServiceEngine::FacePartMeshBufferInfo*>(
                            faces->GetNormalEyeLashMeshBuf(left))
                      : faces->GetNormalEyeBrowMeshBuf(left);
    ASSERT_NE(mesh, nullptr);
    EXPECT_EQ(left ? cell->m_pLeftMeshBuf : cell->m_pRightMeshBuf,
              Kind().Color() ? nullptr : mesh);
    // The other part's points are never made.
    EXPECT_EQ(SidePoints(*face, !Kind().Lash(), left), nullptr);
  }
}

TEST_P(BrowPairRenderTest, TheLeastStrengthIsDrawnAndBelowItNothing) {
  struct Case {
    double opacity;
    double degree;
    bool drawn;
  };
  // Opacity 50: degree 0.03 gives 0.015, 0.02 gives 0.01, 0.019 gives 0.0095.
  const std::vector<Case> cases = {
      {50, 0.03, true}, {50, 0.02, true}, {50, 0.019, false}, {0, 1.0, false}};
  ASSERT_FALSE(cases.empty());
  for (const Case& c : cases) {
    SCOPED_TRACE(std::to_string(c.opacity) + " x " + std::to_string(c.degree));
    auto cell = ReadPair(PairEntry(Kind(), c.opacity, c.degree));
    ASSERT_TRUE(cell->Initialize());
    ASSERT_NE(UpdateFace(), nullptr);
    FloatImage front;
    const FloatImage back = BackAfterRender(*cell, &front);
    EXPECT_EQ(CopiedPixels(back) > 0, c.drawn);
    if (!c.drawn) {
      EXPECT_LT(lvtest::MaxDifference(front, PaintFrame()), 0.5f * kLevel);
    }
  }
}

TEST_P(BrowPairRenderTest, EachSideTakesItsOwnOcclusionFactor) {
  struct Case {
    int part;
    bool onLeft;
    float weight;
    float left, right;  // expected strengths
  };
  const std::vector<Case> cases = {{1, true, 0.0f, 0.0f, 1.0f}, {2, false, 0.5f, 1.0f, 0.5f}};
  ASSERT_FALSE(cases.empty());
  for (const Case& c : cases) {
    SCOPED_TRACE(c.part);
    lv_json entry = PairEntry(Kind());
    entry[c.onLeft ? "Left" : "Right"]["ShelterList"] = {c.part};
    auto cell = ReadPair(entry);
    ASSERT_TRUE(cell->Initialize());
    ServiceEngine::Face2DInfo* face = UpdateFace(1);
    ASSERT_NE(face, nullptr);
    SetShelterWeight(1, c.part, c.weight);
    const FloatImage frame = PaintFrame();
    FloatImage out;
    RenderCell(*cell, frame, frame, &out);
    float target[3];
    Target(target);
    for (const bool left : {true, false}) {
      SCOPED_TRACE(left);
      const float s = left ? c.left : c.right;
      const ServiceEngine::FacePartPointInfo* points = SidePoints(*face, Kind().Lash(), left);
      if (s == 0.0f) {
        // Not even fitted.
        EXPECT_TRUE(points == nullptr || !points->m_bValid);
        continue;
      }
      ASSERT_NE(points, nullptr);
      // Only this side's box: where the lash boxes meet, the other side's mix is not this one.
      FloatImage only = frame;
      const PixelBox box = BoxOf(*points);
      for (int y = 0; y < 256; ++y)
        for (int x = 0; x < 256; ++x)
          if (box.Holds(x, y))
            for (int k = 0; k < 4; ++k) only.At(x, y, k) = out.At(x, y, k);
      const Comparison result = Compare(frame, only, target, s, {box});
      EXPECT_GT(result.mixed[0], kLeastCovered);
    }
    // A side drawn at 0 leaves the frame outside the drawn side's box unchanged.
    const Comparison all = Compare(frame, out, target, 1.0f, SideBoxes(*face));
    EXPECT_EQ(all.outsideChanged, 0);
  }
}

TEST_P(BrowPairRenderTest, TwoFacesOneAtDegreeZeroDrawOnlyTheOther) {
  lvtest::FacePlacement first;
  first.scale = 0.12f;
  first.centreX = 66.0f;
  Place(first);
  lvtest::FacePlacement second = first;
  second.centreX = 190.0f;
  auto cell = ReadPair(PairEntry(Kind()));
  ASSERT_TRUE(cell->Initialize());
  UpdateTwoFaces(second);
  ASSERT_NE(cell->m_pDegreeParam, nullptr);
  cell->m_pDegreeParam->m_mapFaceDegree[1] = 0.0f;
  cell->m_pDegreeParam->m_mapFaceDegree[2] = 0.6f;
  FloatImage frame(256, 256);
  for (int i = 0; i < 256 * 256; ++i) {
    for (int c = 0; c < 3; ++c) frame.pixels[4 * i + c] = lvtest::kSkinColour[c];
    frame.pixels[4 * i + 3] = 1.0f;
  }
  FloatImage out;
  RenderCell(*cell, frame, frame, &out);
  ServiceEngine::Face2DService* faces = m_context->GetFace2DService();
  const std::vector<PixelBox> boxes = SideBoxes(*faces->GetFace2DInfo(1));
  ASSERT_EQ(boxes.size(), 2u);
  float target[3];
  Target(target);
  const Comparison result = Compare(frame, out, target, 0.6f, boxes);
  EXPECT_GT(result.mixed[0], 20);
  EXPECT_GT(result.mixed[1], 20);
  EXPECT_EQ(result.wrong, 0);
  EXPECT_EQ(result.outsideChanged, 0);
  // The face at degree 0 was not even fitted.
  EXPECT_EQ(SidePoints(*faces->GetFace2DInfo(0), Kind().Lash(), true), nullptr);
  EXPECT_EQ(SidePoints(*faces->GetFace2DInfo(0), Kind().Lash(), false), nullptr);
}

TEST_P(BrowPairRenderTest, AFaceParsingMaskLimitsBothSidesInEachForm) {
  // The brow region parsed only on the image-left half of the frame: region code 2 reads the
  // blue texel channel, which holds parsing plane 2.
  const lvtest::ParsingPlanes planes =
      MakeParsingPlanes(2, [](int x, int) { return x < 128 ? 255 : 0; });
  const std::vector<int32_t> forms = {0, 1, 2};
  ASSERT_FALSE(forms.empty());
  for (const int32_t form : forms) {
    SCOPED_TRACE(form);
    lv_json entry = PairEntry(Kind(), 100, 0.5);
    entry["TypeOpt"] = {{"Mask", 2}, {"FaceParsingMaskType", form}};
    auto cell = ReadPair(entry);
    ASSERT_TRUE(cell->Initialize());
    ServiceEngine::Face2DInfo* face = UpdateFace(1, &planes);
    ASSERT_NE(face, nullptr);
    ASSERT_TRUE(cell->CheckData());
    const FloatImage frame = PaintFrame();
    FloatImage out;
    RenderCell(*cell, frame, frame, &out);
    const std::vector<PixelBox> boxes = SideBoxes(*face);
    ASSERT_EQ(boxes.size(), 2u);
    // Away from the mask's edge: the left part mixed at full mask, the right part untouched.
    FloatImage leftOut = frame, rightOut = frame;
    for (int y = 0; y < 256; ++y) {
      for (int x = 0; x < 256; ++x) {
        for (int c = 0; c < 4; ++c) {
          if (x < 120) leftOut.At(x, y, c) = out.At(x, y, c);
          if (x >= 136) rightOut.At(x, y, c) = out.At(x, y, c);
        }
      }
    }
    float target[3];
    Target(target);
    const Comparison drawn = Compare(frame, leftOut, target, 0.5f, boxes);
    EXPECT_GT(drawn.mixed[0] + drawn.mixed[1], kLeastCovered);
    EXPECT_EQ(drawn.wrong, 0);
    EXPECT_EQ(drawn.outsideChanged, 0);
    EXPECT_LT(lvtest::MaxDifference(rightOut, frame), kLevel + 1e-4f);
  }
}

TEST_P(BrowPairRenderTest, ASideWhoseMaterialFailedALiveReloadStaysAsItWas) {
  auto cell = ReadPair(PairEntry(Kind()), true);
  ASSERT_TRUE(cell->Initialize());
  // The right rectangle is narrowed below the side's frame, then the left path is set again:
  // the cell takes the left record's state and draws again, with the right record empty.
  auto* rightRoi = dynamic_cast<EffectEngine::ParamRoiRectControl*>(Control(*cell, "素材Roi框", 1));
  ASSERT_NE(rightRoi, nullptr);
  const float narrow[4] = {0, 0, 200, 1500};
  rightRoi->SetValue(narrow, 4);
  Dispatch(rightRoi);
  ASSERT_FALSE(cell->m_bIsInit);
  auto* leftPath = dynamic_cast<EffectEngine::ParamPathControl*>(Control(*cell, "素材路径", 0));
  ASSERT_NE(leftPath, nullptr);
  leftPath->SetPath(m_dir.Path() + "/left.png");
  Dispatch(leftPath);
  ASSERT_TRUE(cell->m_bIsInit);
  ASSERT_EQ(cell->m_pRightMaterialInfo->m_pMaterialTexture, nullptr);

  ServiceEngine::Face2DInfo* face = UpdateFace();
  ASSERT_NE(face, nullptr);
  const FloatImage frame = PaintFrame();
  FloatImage out;
  RenderCell(*cell, frame, frame, &out);
  const std::vector<PixelBox> boxes = SideBoxes(*face);
  ASSERT_GE(boxes.size(), 1u);
  float target[3];
  Target(target);
  const Comparison result = Compare(frame, out, target, 1.0f, {boxes[0]});
  EXPECT_GT(result.mixed[0], kLeastCovered);
  EXPECT_EQ(result.wrong, 0);
  EXPECT_EQ(result.outsideChanged, 0);
}

TEST_P(BrowPairRenderTest, APerSideDrawOutsideAFrameDrawsNothingAfterTheFiltersAreRemade) {
  auto cell = ReadPair(PairEntry(Kind()), true);
  ASSERT_TRUE(cell->Initialize());
  ServiceEngine::Face2DInfo* face = UpdateFace();
  ASSERT_NE(face, nullptr);
  const FloatImage frame = PaintFrame();
  FloatImage out;
  RenderCell(*cell, frame, frame, &out);
  ASSERT_GT(lvtest::MaxDifference(out, frame), 10 * kLevel);
  // The mask option makes new filters; the last frame's are gone.
  auto* mask = dynamic_cast<EffectEngine::ParamComboBoxControl*>(Control(*cell, "蒙版选项"));
  ASSERT_NE(mask, nullptr);
  mask->SelectValue(0);
  Dispatch(mask);
  ASSERT_TRUE(cell->m_bIsInit);
  lvtest::TestFrame target(m_context.get(), frame, frame);
  for (const bool left : {true, false}) {
    SCOPED_TRACE(left);
    bool drawn = true;
    if (auto* lash = dynamic_cast<EffectEngine::EffectMakeupEyeLashNormalGroupBaseCell*>(
            cell.get())) {
      drawn = left ? lash->RenderLeftEyeLash(&target.Pair(), face, 1.0f)
                   : lash->RenderRightEyeLash(&target.Pair(), face, 1.0f);
    } else if (auto* brow = dynamic_cast<EffectEngine::EffectMakeupEyeBrowNormalGroupBaseCell*>(
                   cell.get())) {
      drawn = left ? brow->RenderLeftEyeBrow(&target.Pair(), face, 1.0f)
                   : brow->RenderRightEyeBrow(&target.Pair(), face, 1.0f);
    } else {
      ADD_FAILURE() << "no pair base";
    }
    EXPECT_FALSE(drawn);
  }
  EXPECT_LT(lvtest::MaxDifference(target.ReadFront(), frame), 0.5f * kLevel);
}

TEST_P(BrowPairRenderTest, FetchAndTheRegionCopyAgree) {
  FloatImage viaCopy;
  const FloatImage frame = PaintFrame();
  {
    auto copied = ReadPair(PairEntry(Kind(), 70, 1.0));
    ASSERT_TRUE(copied->Initialize());
    ASSERT_NE(UpdateFace(), nullptr);
    ASSERT_FALSE(SideFilter(*copied, true)->m_bUseFBOFetch);
    RenderCell(*copied, frame, frame, &viaCopy);
  }
  UseFetchContext();
  lv_json entry = PairEntry(Kind(), 70, 1.0);
  entry["ForceDisableFBOFetch"] = false;
  auto fetched = ReadPair(entry);
  ASSERT_TRUE(fetched->Initialize());
  ASSERT_NE(UpdateFace(), nullptr);
  ASSERT_TRUE(SideFilter(*fetched, true)->m_bUseFBOFetch);
  ASSERT_TRUE(SideFilter(*fetched, false)->m_bUseFBOFetch);
  FloatImage viaFetch, untouched;
  RenderCell(*fetched, frame, FloatImage(256, 256, 0.0f), &viaFetch, &untouched);
  EXPECT_GT(lvtest::MaxDifference(viaFetch, frame), 10 * kLevel);
  EXPECT_LT(lvtest::MaxDifference(viaFetch, viaCopy), kLevel + 1e-4f);
  // With fetch nothing is copied to the back.
  EXPECT_LT(lvtest::MaxDifference(untouched, FloatImage(256, 256, 0.0f)), 0.5f * kLevel);
}

INSTANTIATE_TEST_SUITE_P(Classes, BrowPairRenderTest,
                         ::testing::ValuesIn(lvtest::BrowPairClasses()),
                         [](const ::testing::TestParamInfo<BrowPairClass>& info) {
                           return info.param.Name();
                         });

}  // namespace
