// The one-eye eye-shadow cells' pixels on the synthetic face, for the four classes, with a
// white mask and a look-up image towards plum (look-up cells) or a flat shadow colour (image
// cells): every pixel is either left as it was or the mix of the frame and the cell's colour
// at opacity times degree, nothing outside the drawn eye's point rectangle changes, the cell
// draws its own eye through its own mesh kind, the least strength is kept exactly, each face
// has its own strength, the occlusion factor weighs it, the face-parsing matrix reaches the
// filter kind that has one, and framebuffer fetch and the region copy agree.

#include <gtest/gtest.h>

#include <algorithm>
#include <cstring>
#include <cmath>
#include <functional>
#include <memory>
#include <string>
#include <vector>

#include "effect/engine/DegreeParam.h"
#include "service/face/Face2DInfo.h"
#include "service/face/FaceParsingDataInfo.h"
#include "service/filter/GLBlendImageLayerFilter.h"
#include "service/filter/GLNormalLutWithTwoMaskWithFaceParsingFilter.h"
#include "support/GLTestEnvironment.h"
#include "tests/effect/makeup/EyeShadowTestSupport.h"
#include "tests/effect/makeup/MixComparisonTestSupport.h"

namespace {

using EffectEngine::EffectMakeupEyeBaseCell;
using lvtest::Comparison;
using lvtest::Compare;
using lvtest::PixelBox;
using LVCore::lv_json;
using lvtest::EyeSingleClass;
using lvtest::FloatImage;

constexpr float kLevel = 1.0f / 255.0f;

// Whether the point set was updated in this frame (a face record and its sets live on
// between frames).
bool UpdatedNow(const ServiceEngine::EyePointInfo* eye) {
  return eye != nullptr && eye->m_bUpdated;
}

PixelBox EyeBox(const ServiceEngine::EyePointInfo& eye) {
  return {eye.m_aRoi[0], eye.m_aRoi[1], eye.m_aRoi[0] + eye.m_aRoi[2],
          eye.m_aRoi[1] + eye.m_aRoi[3]};
}

FloatImage SkinFrame() {
  FloatImage frame(lvtest::kSyntheticFrameSide, lvtest::kSyntheticFrameSide);
  for (int i = 0; i < frame.width * frame.height; ++i) {
    for (int c = 0; c < 3; ++c) frame.pixels[4 * i + c] = lvtest::kSkinColour[c];
    frame.pixels[4 * i + 3] = 1.0f;
  }
  return frame;
}

class EyeSingleRenderTest : public lvtest::EyeShadowCellTest,
                            public ::testing::WithParamInterface<EyeSingleClass> {
 protected:
  const EyeSingleClass& Kind() const { return GetParam(); }
  // The cell's colour for a frame value: the look-up image's, or the flat shadow colour.
  std::function<float(float, int)> Target() const {
    if (Kind().Lut()) return [](float c, int k) { return lvtest::EyeLutColour(c, k); };
    return [](float, int k) { return lvtest::kEyeShadowRgba[k] / 255.0f; };
  }
  static ServiceEngine::GLBaseFilter* FilterOf(EffectMakeupEyeBaseCell& cell) {
    using EffectEngine::EffectMakeupEyeNormalBaseCell;
    using EffectEngine::EffectMakeupEyeSymmetryBaseCell;
    if (auto* c = dynamic_cast<EffectEngine::EffectMakeupEyeLutCellOf<EffectMakeupEyeNormalBaseCell>*>(
            &cell)) {
      return c->m_pProcessFilter.get();
    }
    if (auto* c = dynamic_cast<
            EffectEngine::EffectMakeupEyeLutCellOf<EffectMakeupEyeSymmetryBaseCell>*>(&cell)) {
      return c->m_pProcessFilter.get();
    }
    if (auto* c = dynamic_cast<
            EffectEngine::EffectMakeupEyeMixImageCellOf<EffectMakeupEyeNormalBaseCell>*>(&cell)) {
      return c->m_pProcessFilter.get();
    }
    if (auto* c = dynamic_cast<
            EffectEngine::EffectMakeupEyeMixImageCellOf<EffectMakeupEyeSymmetryBaseCell>*>(&cell)) {
      return c->m_pProcessFilter.get();
    }
    return nullptr;
  }
};

TEST_P(EyeSingleRenderTest, TheEyeTakesTheColourAtOpacityTimesDegreeAndNothingElseChanges) {
  for (bool isLeft : {true, false}) {
    SCOPED_TRACE(isLeft ? "left" : "right");
    auto cell = Read(UsualEntry(Kind(), 80, 0.5, isLeft));
    ASSERT_TRUE(cell->Initialize());
    ServiceEngine::Face2DInfo* face = UpdateFace();
    ASSERT_NE(face, nullptr);
    const FloatImage frame = PaintFrame();
    FloatImage out;
    RenderCell(*cell, frame, frame, &out);
    // The cell's own eye through its own mesh kind; no other point set was made.
    ServiceEngine::EyePointInfo* eye = EyePoints(*face, Kind().Symmetric(), isLeft, false);
    ASSERT_NE(eye, nullptr);
    ASSERT_TRUE(eye->m_bValid);
    EXPECT_TRUE(UpdatedNow(eye));
    EXPECT_FALSE(UpdatedNow(EyePoints(*face, !Kind().Symmetric(), isLeft, false)));
    EXPECT_FALSE(UpdatedNow(EyePoints(*face, Kind().Symmetric(), !isLeft, false)));
    EXPECT_FALSE(UpdatedNow(EyePoints(*face, Kind().Symmetric(), isLeft, true)));
    const PixelBox box = EyeBox(*eye);
    // The image-left eye is the one named left.
    EXPECT_EQ(box.x0 + box.x1 < 256.0f, isLeft);
    const Comparison result = Compare(frame, out, Target(), 0.4f, box);
    EXPECT_GT(result.mixed, 300);
    EXPECT_EQ(result.wrong, 0);
    EXPECT_EQ(result.outsideChanged, 0);
  }

  // "IsOnlyFitUpper" draws with the upper-lid fit.
  lv_json upper = UsualEntry(Kind());
  upper["IsOnlyFitUpper"] = true;
  auto fitted = Read(upper);
  ASSERT_TRUE(fitted->Initialize());
  ServiceEngine::Face2DInfo* face = UpdateFace();
  ASSERT_NE(face, nullptr);
  const FloatImage frame = PaintFrame();
  FloatImage out;
  RenderCell(*fitted, frame, frame, &out);
  ServiceEngine::EyePointInfo* eye = EyePoints(*face, Kind().Symmetric(), true, true);
  ASSERT_NE(eye, nullptr);
  EXPECT_TRUE(UpdatedNow(eye));
  EXPECT_FALSE(UpdatedNow(EyePoints(*face, Kind().Symmetric(), true, false)));
  const Comparison result = Compare(frame, out, Target(), 1.0f, EyeBox(*eye));
  EXPECT_GT(result.mixed, 300);
  EXPECT_EQ(result.wrong, 0);
  EXPECT_EQ(result.outsideChanged, 0);
}

TEST_P(EyeSingleRenderTest, TheLeastStrengthIsDrawnAndBelowItNothing) {
  struct Case {
    double opacity;
    double degree;
    bool drawn;
  };
  const std::vector<Case> cases = {
      {100, 0.01, true}, {100, 0.0099, false}, {50, 0.02, true}, {50, 0.019, false}, {0, 1.0, false},
  };
  ASSERT_FALSE(cases.empty());
  for (const Case& c : cases) {
    SCOPED_TRACE(std::to_string(c.opacity) + " x " + std::to_string(c.degree));
    auto cell = Read(UsualEntry(Kind(), c.opacity, c.degree));
    ASSERT_TRUE(cell->Initialize());
    ASSERT_NE(UpdateFace(), nullptr);
    // The eye's box is copied to the (black) back exactly when the eye is drawn.
    FloatImage front;
    const FloatImage back = BackAfterRender(*cell, &front);
    EXPECT_EQ(CopiedPixels(back) > 0, c.drawn);
    if (!c.drawn) {
      EXPECT_LT(lvtest::MaxDifference(front, PaintFrame()), 0.5f * kLevel);
    }
  }
}

TEST_P(EyeSingleRenderTest, TwoFacesAreDrawnWithTheirOwnStrengths) {
  lvtest::FacePlacement left;
  left.scale = 0.12f;
  left.centreX = 66.0f;
  Place(left);
  lvtest::FacePlacement right = left;
  right.centreX = 190.0f;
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
    UpdateTwoFaces(right);
    ASSERT_NE(cell->m_pDegreeParam, nullptr);
    cell->m_pDegreeParam->m_mapFaceDegree[1] = c.first;
    cell->m_pDegreeParam->m_mapFaceDegree[2] = c.second;
    const FloatImage frame = SkinFrame();
    FloatImage out;
    RenderCell(*cell, frame, frame, &out);
    ServiceEngine::Face2DService* faces = m_context->GetFace2DService();
    const float strengths[2] = {c.first, c.second};
    for (int i = 0; i < 2; ++i) {
      SCOPED_TRACE(i);
      ServiceEngine::EyePointInfo* eye =
          EyePoints(*faces->GetFace2DInfo(i), Kind().Symmetric(), true, false);
      const PixelBox everywhere{0, 0, 256, 256};
      if (strengths[i] == 0.0f) {
        // A face at degree 0 is not drawn: its eye points are not even made.
        EXPECT_FALSE(UpdatedNow(eye));
        continue;
      }
      ASSERT_NE(eye, nullptr);
      const PixelBox box = EyeBox(*eye);
      const Comparison result = Compare(frame, out, Target(), strengths[i], everywhere, &box);
      EXPECT_GT(result.mixed, 80);
      EXPECT_EQ(result.wrong, 0);
    }
    // Nothing changes outside the drawn boxes.
    ServiceEngine::EyePointInfo* first =
        EyePoints(*faces->GetFace2DInfo(0), Kind().Symmetric(), true, false);
    ASSERT_NE(first, nullptr);
    ServiceEngine::EyePointInfo* second =
        EyePoints(*faces->GetFace2DInfo(1), Kind().Symmetric(), true, false);
    const PixelBox boxes[2] = {EyeBox(*first),
                               second != nullptr && c.second > 0 ? EyeBox(*second) : EyeBox(*first)};
    int outside = 0;
    for (int y = 0; y < 256; ++y) {
      for (int x = 0; x < 256; ++x) {
        if (boxes[0].Holds(x, y) || boxes[1].Holds(x, y)) continue;
        for (int k = 0; k < 3; ++k) {
          if (std::abs(out.At(x, y, k) - frame.At(x, y, k)) > kLevel + 1e-4f) {
            ++outside;
            break;
          }
        }
      }
    }
    EXPECT_EQ(outside, 0);
  }
}

TEST_P(EyeSingleRenderTest, TheOcclusionFactorWeighsTheStrength) {
  lv_json entry = UsualEntry(Kind());
  entry["TypeOpt"] = {{"ShelterList", {3}}};
  auto cell = Read(entry);
  ASSERT_TRUE(cell->Initialize());
  ASSERT_TRUE(cell->m_bUseShelter);
  ServiceEngine::Face2DInfo* face = UpdateFace();
  ASSERT_NE(face, nullptr);
  SetShelterWeight(1, 3, 0.5f);
  const FloatImage frame = PaintFrame();
  FloatImage out;
  RenderCell(*cell, frame, frame, &out);
  ServiceEngine::EyePointInfo* eye = EyePoints(*face, Kind().Symmetric(), true, false);
  ASSERT_NE(eye, nullptr);
  const Comparison result = Compare(frame, out, Target(), 0.5f, EyeBox(*eye));
  EXPECT_GT(result.mixed, 300);
  EXPECT_EQ(result.wrong, 0);
}

TEST_P(EyeSingleRenderTest, TheFaceParsingMatrixGoesOnlyToTheFilterKindThatHasOne) {
  // The whole eye region parsed as eye (plane 2 is the eye channel of the region codes).
  const lvtest::ParsingPlanes planes = MakeParsingPlanes(2, [](int, int) { return 255; });
  struct Case {
    int32_t form;
    bool matrix;
  };
  const std::vector<Case> cases = {{1, false}, {2, true}};
  ASSERT_FALSE(cases.empty());
  for (const Case& c : cases) {
    SCOPED_TRACE(c.form);
    lv_json entry = UsualEntry(Kind());
    entry["TypeOpt"] = {{"Mask", 1}, {"FaceParsingMaskType", c.form}};
    auto cell = Read(entry);
    ASSERT_TRUE(cell->Initialize());
    // The parsing covers a 192-pixel square from (40, 20): its mask coordinates are not the
    // frame's.
    ServiceEngine::FaceDataItem item;
    item.m_bHasFaceParsing = 1;
    item.m_nFaceParsingWidth = kParsingSide;
    item.m_nFaceParsingHeight = kParsingSide;
    for (int k = 0; k < ServiceEngine::kFaceParsingPlaneCount; ++k) {
      item.m_arrFaceParsingPlanes[k] = planes[k].data();
    }
    const float m[6] = {3.0f, 0.0f, 40.0f, 0.0f, 3.0f, 20.0f};
    std::memcpy(item.m_arrFaceParsingDescriptor, m, sizeof(m));
    item.m_bHasLandmarks = 1;
    item.m_bHasForeheadLandmarks = 1;
    item.m_nLandmarkCount = 194;
    item.m_pLandmarks = m_points.data();
    item.m_bHasFaceId = 1;
    item.m_nFaceId = 1;
    ServiceEngine::Face2DService* faces = m_context->GetFace2DService();
    faces->Reset();
    ASSERT_TRUE(faces->Update({item}, 1, 256, 256, 256, 256));
    ASSERT_TRUE(cell->CheckData());
    ServiceEngine::GLBaseFilter* filter = FilterOf(*cell);
    ASSERT_NE(filter, nullptr);
    float* matrix = nullptr;
    if (auto* lut =
            dynamic_cast<ServiceEngine::GLNormalLutWithTwoMaskWithFaceParsingFilter*>(filter)) {
      matrix = lut->m_fMaskMatrix;
    } else if (auto* roi = dynamic_cast<ServiceEngine::GLBlendImageLayerWithFaceParsingRoiMaskFilter*>(
                   filter)) {
      matrix = roi->m_fMaskMatrix;
    }
    EXPECT_EQ(matrix != nullptr, c.matrix);
    const FloatImage frame = PaintFrame();
    FloatImage back;
    RenderCell(*cell, frame, FloatImage(256, 256, 0.0f), nullptr, &back);
    EXPECT_GT(CopiedPixels(back), 0);
    if (matrix == nullptr) continue;
    const ServiceEngine::FaceParsingDataInfo::Matrix3 expected =
        m_context->GetFace2DService()->m_pFaceParsingDataInfo->GetMatrix(1);
    bool identity = true;
    for (int k = 0; k < 9; ++k) {
      EXPECT_FLOAT_EQ(matrix[k], expected[k]) << k;
      identity = identity && expected[k] == (k % 4 == 0 ? 1.0f : 0.0f);
    }
    // The face's own matrix, not the identity the filter starts with.
    EXPECT_FALSE(identity);
  }
}

TEST_P(EyeSingleRenderTest, FetchAndTheRegionCopyAgreeAndOnlyTheEyeBoxIsCopied) {
  auto copied = Read(UsualEntry(Kind(), 70, 1.0));
  ASSERT_TRUE(copied->Initialize());
  ServiceEngine::Face2DInfo* face = UpdateFace();
  ASSERT_NE(face, nullptr);
  ASSERT_FALSE(FilterOf(*copied)->m_bUseFBOFetch);
  const FloatImage frame = PaintFrame();
  FloatImage viaCopy, back;
  RenderCell(*copied, frame, FloatImage(256, 256, 0.0f), &viaCopy, &back);
  ServiceEngine::EyePointInfo* eye = EyePoints(*face, Kind().Symmetric(), true, false);
  ASSERT_NE(eye, nullptr);
  const PixelBox box = EyeBox(*eye);
  // The copied region is the eye's box with the copy's few pixels of margin.
  const lvtest::CopiedRegion region = lvtest::CopiedRegionOf(back, box, 4.0f);
  EXPECT_GT(region.copied, 0);
  EXPECT_EQ(region.outside, 0);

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

TEST_P(EyeSingleRenderTest, NothingIsDrawnWithoutFacesOrAfterTheMaterialsWentAway) {
  auto cell = Read(UsualEntry(Kind()));
  ASSERT_TRUE(cell->Initialize());
  const FloatImage frame = PaintFrame();
  FloatImage out;
  // No faces yet.
  RenderCell(*cell, frame, frame, &out);
  EXPECT_LT(lvtest::MaxDifference(out, frame), 0.5f * kLevel);
  // The materials reloaded to nothing while the cell stays initialised.
  ASSERT_NE(UpdateFace(), nullptr);
  cell->m_orgRoiRect = LVCore::Rect_<int>(0, 0, 10, 10);
  cell->GetRefineRoiRect();
  cell->LoadMaterial();
  ASSERT_TRUE(cell->m_bIsInit);
  ASSERT_TRUE(cell->m_vecMaterialTextures.empty());
  RenderCell(*cell, frame, frame, &out);
  EXPECT_LT(lvtest::MaxDifference(out, frame), 0.5f * kLevel);
  // A null target is no frame.
  cell->Render(nullptr);
}

INSTANTIATE_TEST_SUITE_P(Classes, EyeSingleRenderTest,
                         ::testing::ValuesIn(lvtest::EyeSingleClasses()),
                         [](const ::testing::TestParamInfo<EyeSingleClass>& info) {
                           return info.param.Name();
                         });

}  // namespace
