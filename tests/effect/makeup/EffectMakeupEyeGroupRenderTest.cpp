// The eye-shadow group cells' pixels on the synthetic face, each of the four classes, with
// white eye masks (look-up cells) or flat plum layers (image cells): every pixel is either
// left as it was or the mix of the frame and the cell's colour at opacity times degree,
// nothing outside the two drawn eyes' rectangles changes, the symmetric cells draw through
// the symmetric eye meshes, the look-up size picks the layout, the least strength draws and
// below it nothing does, each face takes its own degree, and framebuffer fetch and the region
// copy agree.

#include <gtest/gtest.h>

#include <algorithm>
#include <cmath>
#include <functional>
#include <memory>
#include <string>
#include <utility>
#include <vector>

#include "effect/engine/DegreeParam.h"
#include "service/core/Face2DService.h"
#include "service/face/EyeMeshInfo.h"
#include "service/face/Face2DInfo.h"
#include "service/filter/GLBlendImageLayerBaseFilter.h"
#include "service/filter/GLNormalLutBaseFilter.h"
#include "support/GLTestEnvironment.h"
#include "tests/effect/makeup/EyeShadowGroupTestSupport.h"

namespace {

using EffectEngine::EffectMakeupEyeGroupBaseCell;
using EffectEngine::EffectMakeupEyeGroupLutCell;
using EffectEngine::EffectMakeupEyeGroupMixImageCell;
using EffectEngine::EffectMakeupEyeNormalGroupBaseCell;
using EffectEngine::EffectMakeupEyeSymmetryGroupBaseCell;
using LVCore::lv_json;
using lvtest::EyeGroupClass;
using lvtest::FloatImage;

// One step of an 8-bit colour channel, about 0.0039. The tolerances below are counted in these
// steps, mostly with 1e-4 added so that float rounding cannot fail a value lying exactly on the
// limit.
constexpr float kLevel = 1.0f / 255.0f;

// Corners in frame pixels. A pixel belongs to the box when its centre does, both edges included:
// with x0 = 10 and x1 = 12, columns 10 and 11 are held (centres 10.5 and 11.5) and column 12 is
// not.
struct PixelBox {
  float x0, y0, x1, y1;
  bool Holds(int x, int y) const {
    return x + 0.5f >= x0 && x + 0.5f <= x1 && y + 0.5f >= y0 && y + 0.5f <= y1;
  }
};

// The region is stored as x, y, width and height, so the far corner is a sum: {40, 60, 30, 20}
// becomes the box from (40, 60) to (70, 80).
PixelBox EyeBox(const ServiceEngine::EyePointInfo& eye) {
  return {eye.m_aRoi[0], eye.m_aRoi[1], eye.m_aRoi[0] + eye.m_aRoi[2],
          eye.m_aRoi[1] + eye.m_aRoi[3]};
}

// Tallies over one frame. The counts are not exclusive: a changed pixel outside the boxes adds to
// outsideChanged, and to wrong as well when its colour is not the mix. One outside that does match
// the mix shows up only in outsideChanged.
struct Comparison {
  int mixed[2] = {0, 0};   // changed pixels that match the mix, per box
  int wrong = 0;           // changed pixels that do not
  int outsideChanged = 0;  // changed pixels outside both boxes
};

// `out` against `in`: each pixel unchanged (within a level) or in + (target(in) - in) * s
// (within two levels), the changes only inside the boxes. The two eye meshes meet between the
// eyes, where their rectangles overlap: a pixel both eyes cover may take the mix twice.
Comparison Compare(const FloatImage& in, const FloatImage& out,
                   const std::function<float(float, int)>& target, float s,
                   const std::vector<PixelBox>& boxes) {
  Comparison result;
  for (int y = 0; y < in.height; ++y) {
    for (int x = 0; x < in.width; ++x) {
      // Largest error over red, green and blue against three predictions: no draw, one mix, two
      // mixes. Alpha is not compared.
      float unchanged = 0.0f, once = 0.0f, twice = 0.0f;
      for (int c = 0; c < 3; ++c) {
        const float src = in.At(x, y, c);
        const float mixed = src + (target(src, c) - src) * s;
        // The second mix starts from the result of the first, so the target is looked up again at
        // the mixed value. With source 0.8, a flat target of 0.2 and s = 0.4, one mix gives 0.56
        // and two give 0.416.
        const float again = mixed + (target(mixed, c) - mixed) * s;
        unchanged = std::max(unchanged, std::abs(out.At(x, y, c) - src));
        once = std::max(once, std::abs(out.At(x, y, c) - mixed));
        twice = std::max(twice, std::abs(out.At(x, y, c) - again));
      }
      // A pixel that stayed put is never counted as wrong, even inside a box, because the mesh
      // does not fill its rectangle. An image with nothing drawn therefore has zero errors, which
      // is why the tests also demand a minimum of mixed pixels.
      if (unchanged <= kLevel + 1e-4f) continue;
      int inside = -1, holding = 0;
      for (std::size_t b = 0; b < boxes.size(); ++b) {
        if (!boxes[b].Holds(x, y)) continue;
        // The first box that holds the pixel gets the count, so a pixel in the overlap is credited
        // to the left eye when the boxes come from EyeBoxes.
        if (inside < 0) inside = static_cast<int>(b);
        ++holding;
      }
      if (inside < 0) ++result.outsideChanged;
      // The double mix is accepted only where at least two boxes hold the pixel. When a caller
      // passes a single box, an overlap pixel mixed twice counts as wrong.
      const bool matches = once <= 2 * kLevel + 1e-4f ||
                           (holding >= 2 && twice <= 2 * kLevel + 1e-4f);
      if (!matches) {
        ++result.wrong;
      } else if (inside >= 0 && inside < 2) {
        ++result.mixed[inside];
      }
    }
  }
  return result;
}

// Each test runs once per cell class, given as the parameter. The helpers hide which of the four
// concrete cell types is in use, so the test bodies handle only the base cell.
class EyeGroupRenderTest : public lvtest::EyeShadowGroupTest,
                           public ::testing::WithParamInterface<EyeGroupClass> {
 protected:
  const EyeGroupClass& Kind() const { return GetParam(); }
  std::unique_ptr<EffectMakeupEyeGroupBaseCell> ReadEntry(const lv_json& entry) {
    return ReadGroup(Kind(), entry);
  }
  // The cell's colour for a frame value: the look-up image's, or the flat plum.
  std::function<float(float, int)> Target() const {
    // The look-up colour depends on the frame's own value, while the flat layer ignores it and
    // gives the same plum everywhere.
    if (Kind().IsLut()) return [](float c, int k) { return lvtest::PlumLutColour(c, k); };
    return [](float, int k) { return lvtest::kPlum[k]; };
  }
  // The eye points a cell of this class draws `face`'s eye with.
  ServiceEngine::EyePointInfo* EyePoints(const ServiceEngine::Face2DInfo& face, bool left,
                                         bool fitUpper = false) const {
    return Kind().IsSymmetric() ? face.GetSymEyePointInfo(left, fitUpper)
                                : face.GetNormalEyePointInfo(left, fitUpper);
  }
  // Left eye first, then right, which is what makes mixed[0] the left eye. An eye without valid
  // points is skipped and would shift the right one to index 0, so callers that need both check
  // for two boxes before relying on the index.
  std::vector<PixelBox> EyeBoxes(const ServiceEngine::Face2DInfo& face) const {
    std::vector<PixelBox> boxes;
    for (const bool left : {true, false}) {
      const ServiceEngine::EyePointInfo* eye = EyePoints(face, left);
      if (eye != nullptr && eye->m_bValid) boxes.push_back(EyeBox(*eye));
    }
    return boxes;
  }
  // The mesh buffers and filters the cell drew with last.
  struct Drawn {
    ServiceEngine::EyeMeshBufferInfo* meshes[2] = {nullptr, nullptr};
    ServiceEngine::GLBaseFilter* filters[2] = {nullptr, nullptr};
    int lutType = -1;
  };
  static Drawn DrawnWith(EffectMakeupEyeGroupBaseCell& cell) {
    Drawn d;
    // The four cell types declare these members separately, so a generic lambda reads them from
    // whichever cast succeeded. It returns false for a failed cast, letting the caller try the
    // next type.
    const auto take = [&d](auto* typed) {
      if (typed == nullptr) return false;
      d.meshes[0] = typed->m_pLeftEyeMeshBuf;
      d.meshes[1] = typed->m_pRightEyeMeshBuf;
      d.filters[0] = typed->m_pLeftProcessFilter.get();
      d.filters[1] = typed->m_pRightProcessFilter.get();
      return true;
    };
    auto* normalLut = dynamic_cast<EffectMakeupEyeGroupLutCell<EffectMakeupEyeNormalGroupBaseCell>*>(&cell);
    auto* symLut = dynamic_cast<EffectMakeupEyeGroupLutCell<EffectMakeupEyeSymmetryGroupBaseCell>*>(&cell);
    if (take(normalLut) || take(symLut)) {
      // The layout is read through the typed cell because the filters in Drawn are kept as base
      // pointers. The cell must be initialized first, since the left filter is dereferenced here.
      d.lutType = normalLut != nullptr ? normalLut->m_pLeftProcessFilter->m_nLutType
                                       : symLut->m_pLeftProcessFilter->m_nLutType;
      return d;
    }
    if (!take(dynamic_cast<EffectMakeupEyeGroupMixImageCell<EffectMakeupEyeNormalGroupBaseCell>*>(&cell))) {
      take(dynamic_cast<EffectMakeupEyeGroupMixImageCell<EffectMakeupEyeSymmetryGroupBaseCell>*>(&cell));
    }
    return d;
  }
  void UseFetchContext() {
    m_context.reset();
    lvtest::ScopedGpuIdentity gpu("Qualcomm", "Adreno (TM) 740");
    m_context = std::make_unique<ServiceEngine::ServiceContext>();
    m_context->GetFace2DService()->Initialize();
    m_context->GetPathService()->SetPath(m_dir.Path() + "/", ServiceEngine::kPathTypeBuiltIn);
  }
};

TEST_P(EyeGroupRenderTest, BothEyesTakeTheColourAtOpacityTimesDegreeAndNothingElseChanges) {
  // Opacity is a percentage and degree a fraction: 80 and 0.5 give a mix of 0.8 * 0.5 = 0.4, the
  // strength passed to Compare below.
  auto cell = ReadEntry(GroupEntry(Kind(), 80, 0.5));
  ASSERT_TRUE(cell->Initialize());
  ServiceEngine::Face2DInfo* face = UpdateFace();
  ASSERT_NE(face, nullptr);
  const FloatImage frame = PaintFrame();
  FloatImage out;
  RenderCell(*cell, frame, frame, &out);
  const std::vector<PixelBox> boxes = EyeBoxes(*face);
  ASSERT_EQ(boxes.size(), 2u);
  const Comparison result = Compare(frame, out, Target(), 0.4f, boxes);
  EXPECT_GT(result.mixed[0], 300);
  EXPECT_GT(result.mixed[1], 300);
  EXPECT_EQ(result.wrong, 0);
  EXPECT_EQ(result.outsideChanged, 0);

  // Drawn through this class's own eye meshes and eye points, never the other kind's.
  ServiceEngine::Face2DService* faces = m_context->GetFace2DService();
  const Drawn drawn = DrawnWith(*cell);
  for (const bool left : {true, false}) {
    SCOPED_TRACE(left);
    ServiceEngine::EyeMeshBufferInfo* mesh =
        Kind().IsSymmetric() ? faces->GetSymEyeMeshBuf(left) : faces->GetNormalEyeMeshBuf(left);
    ASSERT_NE(mesh, nullptr);
    EXPECT_EQ(drawn.meshes[left ? 0 : 1], mesh);
    // A null mesh and null points for the other kind show that drawing this cell did not cause
    // them to be made.
    EXPECT_EQ(Kind().IsSymmetric() ? faces->GetNormalEyeMeshBuf(left) : faces->GetSymEyeMeshBuf(left),
              nullptr);
    EXPECT_EQ(Kind().IsSymmetric() ? face->GetNormalEyePointInfo(left, false)
                                   : face->GetSymEyePointInfo(left, false),
              nullptr);
  }

  // Fitting the upper contour only draws with that eye-point set.
  cell->m_bIsOnlyFitUpper = true;
  // Only the eye points are checked after this second render; its pixels are not compared.
  RenderCell(*cell, frame, frame, &out);
  for (const bool left : {true, false}) {
    ServiceEngine::EyePointInfo* upper = EyePoints(*face, left, true);
    ASSERT_NE(upper, nullptr);
    EXPECT_TRUE(upper->m_bValid);
  }
}

TEST_P(EyeGroupRenderTest, EachEyeTakesItsOwnOcclusionFactor) {
  lv_json entry = GroupEntry(Kind(), 100, 1.0);
  // Only the left eye lists shelter 3. At weight 0.5 its strength becomes 1.0 * 0.5 = 0.5, while
  // the right eye keeps 1.0.
  entry["Left"]["ShelterList"] = {3};
  auto cell = ReadEntry(entry);
  ASSERT_TRUE(cell->Initialize());
  ServiceEngine::Face2DInfo* face = UpdateFace(1);
  ASSERT_NE(face, nullptr);
  SetShelterWeight(1, 3, 0.5f);
  const FloatImage frame = PaintFrame();
  FloatImage out;
  RenderCell(*cell, frame, frame, &out);
  const std::vector<PixelBox> boxes = EyeBoxes(*face);
  ASSERT_EQ(boxes.size(), 2u);
  // Each eye is compared alone at its own strength. The other eye then counts as changed outside
  // the box and possibly as wrong, so only the mixed count has meaning here.
  const Comparison left = Compare(frame, out, Target(), 0.5f, {boxes[0]});
  EXPECT_GT(left.mixed[0], 300);
  const Comparison right = Compare(frame, out, Target(), 1.0f, {boxes[1]});
  EXPECT_GT(right.mixed[0], 300);
}

TEST_P(EyeGroupRenderTest, AFaceParsingMaskLimitsBothEyesInEachForm) {
  // The eye region parsed only on the image-left half of the frame: region code 1 reads the
  // green texel channel, which holds parsing plane 3.
  const lvtest::ParsingPlanes planes =
      MakeParsingPlanes(3, [](int x, int) { return x < 128 ? 255 : 0; });
  const std::vector<int32_t> forms = {0, 1, 2};
  ASSERT_FALSE(forms.empty());
  for (const int32_t form : forms) {
    SCOPED_TRACE(form);
    lv_json entry = GroupEntry(Kind(), 100, 0.5);
    entry["TypeOpt"] = {{"Mask", 1}, {"FaceParsingMaskType", form}};
    auto cell = ReadEntry(entry);
    ASSERT_TRUE(cell->Initialize());
    ServiceEngine::Face2DInfo* face = UpdateFace(1, &planes);
    ASSERT_NE(face, nullptr);
    ASSERT_TRUE(cell->CheckData());
    const FloatImage frame = PaintFrame();
    FloatImage out;
    RenderCell(*cell, frame, frame, &out);
    const std::vector<PixelBox> boxes = EyeBoxes(*face);
    ASSERT_EQ(boxes.size(), 2u);
    // Away from the mask's edge: the left part mixed at full mask, the right part untouched.
    FloatImage left = frame, right = frame, leftOut = frame, rightOut = frame;
    for (int y = 0; y < 256; ++y) {
      for (int x = 0; x < 256; ++x) {
        for (int c = 0; c < 4; ++c) {
          if (x < 120) leftOut.At(x, y, c) = out.At(x, y, c);
          if (x >= 136) rightOut.At(x, y, c) = out.At(x, y, c);
        }
      }
    }
    const Comparison drawn = Compare(left, leftOut, Target(), 0.5f, boxes);
    // Only the first box has to show drawn pixels, as the mask leaves just the image-left half
    // open.
    EXPECT_GT(drawn.mixed[0], 300);
    EXPECT_EQ(drawn.wrong, 0);
    EXPECT_EQ(drawn.outsideChanged, 0);
    EXPECT_LT(lvtest::MaxDifference(rightOut, right), kLevel + 1e-4f);
  }
}

TEST_P(EyeGroupRenderTest, TheLeastStrengthIsDrawnAndBelowItNothing) {
  struct Case {
    double opacity;
    bool drawn;
  };
  // Opacity 1.0 at degree 1.0 is a strength of 0.01, the smallest that draws; 0.99 gives 0.0099
  // and is skipped.
  const std::vector<Case> cases = {{1.0, true}, {0.99, false}, {0.0, false}};
  ASSERT_FALSE(cases.empty());
  for (const Case& c : cases) {
    SCOPED_TRACE(c.opacity);
    auto cell = ReadEntry(GroupEntry(Kind(), c.opacity, 1.0));
    ASSERT_TRUE(cell->Initialize());
    ASSERT_NE(UpdateFace(), nullptr);
    FloatImage front;
    const FloatImage back = BackAfterRender(*cell, &front);
    // A mix of 0.01 moves a channel by at most about two and a half levels, too little to judge by
    // colour. Pixels copied to the back image serve as the sign that the cell drew.
    EXPECT_EQ(CopiedPixels(back) > 0, c.drawn);
    if (!c.drawn) {
      // Half a level is less than any change an 8-bit channel can hold, so the front must equal
      // the painted frame.
      EXPECT_LT(lvtest::MaxDifference(front, PaintFrame()), 0.5f * kLevel);
    }
  }
}

TEST_P(EyeGroupRenderTest, TwoFacesOneAtDegreeZeroDrawOnlyTheOther) {
  lvtest::FacePlacement first;
  first.scale = 0.12f;
  first.centreX = 66.0f;
  Place(first);
  lvtest::FacePlacement second = first;
  second.centreX = 190.0f;
  auto cell = ReadEntry(GroupEntry(Kind(), 100, 1.0));
  ASSERT_TRUE(cell->Initialize());
  UpdateTwoFaces(second);
  ASSERT_NE(cell->m_pDegreeParam, nullptr);
  // Degrees are keyed by face id, 1 and 2, whereas GetFace2DInfo below takes an index, 0 and 1.
  // The face at index 1 is thus the one with degree 0.6.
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
  const std::vector<PixelBox> boxes = EyeBoxes(*faces->GetFace2DInfo(1));
  ASSERT_EQ(boxes.size(), 2u);
  // Boxes of the second face only: any pixel drawn on the first face would count in
  // outsideChanged. The minimum is 80 rather than 300 because the faces are placed at a small
  // scale.
  const Comparison result = Compare(frame, out, Target(), 0.6f, boxes);
  EXPECT_GT(result.mixed[0], 80);
  EXPECT_GT(result.mixed[1], 80);
  EXPECT_EQ(result.wrong, 0);
  EXPECT_EQ(result.outsideChanged, 0);
  // The face at degree 0 was not even fitted.
  EXPECT_EQ(EyePoints(*faces->GetFace2DInfo(0), true), nullptr);
}

TEST_P(EyeGroupRenderTest, FetchAndTheRegionCopyAgree) {
  FloatImage viaCopy;
  const FloatImage frame = PaintFrame();
  {
    // The inner block destroys this cell before UseFetchContext drops the context it was made on.
    auto copied = ReadEntry(GroupEntry(Kind(), 70, 1.0));
    ASSERT_TRUE(copied->Initialize());
    ASSERT_NE(UpdateFace(), nullptr);
    ASSERT_FALSE(DrawnWith(*copied).filters[0]->m_bUseFBOFetch);
    RenderCell(*copied, frame, frame, &viaCopy);
  }
  UseFetchContext();
  lv_json entry = GroupEntry(Kind(), 70, 1.0);
  entry["ForceDisableFBOFetch"] = false;
  auto fetched = ReadEntry(entry);
  ASSERT_TRUE(fetched->Initialize());
  ASSERT_NE(UpdateFace(), nullptr);
  const Drawn drawn = DrawnWith(*fetched);
  ASSERT_TRUE(drawn.filters[0]->m_bUseFBOFetch);
  ASSERT_TRUE(drawn.filters[1]->m_bUseFBOFetch);
  FloatImage viaFetch, untouched;
  // The second image starts black instead of as the frame. It must still be black afterwards,
  // which shows that the fetch path reads the frame directly and copies no region.
  RenderCell(*fetched, frame, FloatImage(256, 256, 0.0f), &viaFetch, &untouched);
  EXPECT_LT(lvtest::MaxDifference(viaFetch, viaCopy), kLevel + 1e-4f);
  EXPECT_LT(lvtest::MaxDifference(untouched, FloatImage(256, 256, 0.0f)), 0.5f * kLevel);
}

INSTANTIATE_TEST_SUITE_P(Classes, EyeGroupRenderTest,
                         ::testing::ValuesIn(lvtest::kEyeGroupClasses),
                         [](const ::testing::TestParamInfo<EyeGroupClass>& info) {
                           return lvtest::ToString(info.param);
                         });

// A separate suite, so that the layout test runs only for the two look-up classes. Tests declared
// on the parent fixture are not repeated for it.
class EyeGroupLutRenderTest : public EyeGroupRenderTest {};

TEST_P(EyeGroupLutRenderTest, TheLookUpSizePicksTheLayout) {
  struct Case {
    int layout;  // LutLayouts() index; -1 for a 128 x 128 image
    int type;
  };
  const std::vector<Case> cases = {{1, 1}, {2, 2}, {3, 3}, {0, 0}, {-1, 0}};
  ASSERT_FALSE(cases.empty());
  for (const Case& c : cases) {
    SCOPED_TRACE(c.layout);
    lv_json entry = GroupEntry(Kind(), 100, 1.0);
    if (c.layout >= 0) {
      WritePlumLut("layout.png", c.layout);
    } else {
      WriteLutImage("layout.png", FloatImage(128, 128, 1.0f));
    }
    entry["Path"] = "layout.png";
    auto cell = ReadEntry(entry);
    ASSERT_TRUE(cell->Initialize());
    // Checked before any face is updated or drawn: the layout is settled by Initialize from the
    // image's size.
    EXPECT_EQ(DrawnWith(*cell).lutType, c.type);
    // The 128 x 128 image is plain white, so the plum target would not describe its result; only
    // its fallback to type 0 is tested.
    if (c.layout < 0) continue;
    ServiceEngine::Face2DInfo* face = UpdateFace();
    ASSERT_NE(face, nullptr);
    const FloatImage frame = PaintFrame();
    FloatImage out;
    RenderCell(*cell, frame, frame, &out);
    const Comparison result = Compare(frame, out, Target(), 1.0f, EyeBoxes(*face));
    EXPECT_GT(result.mixed[0], 300);
    EXPECT_GT(result.mixed[1], 300);
    EXPECT_EQ(result.wrong, 0);
    EXPECT_EQ(result.outsideChanged, 0);
  }
}

INSTANTIATE_TEST_SUITE_P(Classes, EyeGroupLutRenderTest,
                         ::testing::Values(EyeGroupClass{"Normal", "Lut"},
                                           EyeGroupClass{"Symmetry", "Lut"}),
                         [](const ::testing::TestParamInfo<EyeGroupClass>& info) {
                           return lvtest::ToString(info.param);
                         });

}  // namespace
