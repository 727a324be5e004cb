// The lipstick cells' pixels on the synthetic face with a white lip mask (look-up cell) or a
// flat red lipstick image (image cell): every pixel is either left as it was or the mix of
// the frame and the cell's colour at opacity times degree, nothing outside the lip
// rectangle changes, the mouth picks its index list, the side-face outline is used when
// asked, framebuffer fetch and the region copy agree on every mouth shape, the network lip
// masks scale the colour per pixel and let a face that carries one skip its occlusion list,
// and each face has its own strength.

#include <gtest/gtest.h>

#include <algorithm>
#include <cmath>
#include <functional>
#include <iterator>
#include <memory>
#include <string>
#include <utility>
#include <vector>

#include "effect/engine/DegreeParam.h"
#include "service/core/GlobalStateService.h"
#include "service/face/Face2DInfo.h"
#include "service/face/LipMeshInfo.h"
#include "service/filter/GLBlendImageLayerBaseFilter.h"
#include "service/filter/GLNormalLutBaseFilter.h"
#include "service/gl/GLElementBuffer.h"
#include "support/GLTestEnvironment.h"
#include "tests/effect/makeup/LipStickTestSupport.h"
#include "tests/effect/makeup/MixComparisonTestSupport.h"

namespace {

using EffectEngine::EffectMakeupLipStickNormalBaseCell;
using EffectEngine::EffectMakeupLipStickNormalLutCell;
using EffectEngine::EffectMakeupLipStickNormalMixImageCell;
using lvtest::Comparison;
using lvtest::Compare;
using lvtest::PixelBox;
using LVCore::lv_json;
using lvtest::FloatImage;

constexpr float kLevel = 1.0f / 255.0f;

PixelBox LipBox(const ServiceEngine::LipPointInfo& lips) {
  return {lips.m_aRoi[0], lips.m_aRoi[1], lips.m_aRoi[0] + lips.m_aRoi[2],
          lips.m_aRoi[1] + lips.m_aRoi[3]};
}

class LipStickRenderTest : public lvtest::LipStickCellTest,
                           public ::testing::WithParamInterface<const char*> {
 protected:
  bool IsLut() const { return std::string(GetParam()) == "Lut"; }
  lv_json VariantEntry(double opacity, double degree) {
    return IsLut() ? LutEntry(opacity, degree) : ImageEntry(opacity, degree);
  }
  // The cell's colour for a frame value: the look-up image's, or the flat red.
  std::function<float(float, int)> Target() const {
    if (IsLut()) return [](float c, int k) { return lvtest::LipLutColour(c, k); };
    return [](float, int k) { return lvtest::kLipRed[k]; };
  }
  bool UsesFetch(const EffectMakeupLipStickNormalBaseCell& cell) const {
    if (auto* c = dynamic_cast<const EffectMakeupLipStickNormalLutCell*>(&cell)) {
      return c->m_pFilter != nullptr && c->m_pFilter->m_bUseFBOFetch;
    }
    auto* i = dynamic_cast<const EffectMakeupLipStickNormalMixImageCell*>(&cell);
    return i != nullptr && i->m_pFilter != nullptr && i->m_pFilter->m_bUseFBOFetch;
  }
};

TEST_P(LipStickRenderTest, LipsTakeTheColourAtOpacityTimesDegreeAndNothingElseChanges) {
  auto cell = Read(VariantEntry(80, 0.5));
  ASSERT_TRUE(cell->Initialize());
  CloseMouth();
  ServiceEngine::Face2DInfo* face = UpdateFace();
  ASSERT_NE(face, nullptr);
  ASSERT_FALSE(face->IsMouthOpen(0.325f));
  const FloatImage frame = PaintFrame();
  FloatImage out;
  RenderCell(*cell, frame, frame, &out);
  ServiceEngine::LipPointInfo* lips = face->GetNormalLipPointInfo();
  ASSERT_NE(lips, nullptr);
  ASSERT_TRUE(lips->m_bValid);
  const Comparison result = Compare(frame, out, Target(), 0.4f, LipBox(*lips));
  EXPECT_GT(result.mixed, 300);
  EXPECT_EQ(result.wrong, 0);
  EXPECT_EQ(result.outsideChanged, 0);
  ASSERT_NE(cell->m_pElementBuffer, nullptr);
  EXPECT_EQ(cell->m_pElementBuffer->m_nCount, ServiceEngine::kLipClosedMouthIndexCount);
  EXPECT_EQ(cell->m_pExtraMaskCoordVbo, nullptr);

  // The face-point fills draw as no mask.
  for (int32_t mask : {1, 2}) {
    SCOPED_TRACE(mask);
    lv_json entry = VariantEntry(80, 0.5);
    entry["TypeOpt"] = {{"Mask", mask}};
    auto filled = Read(entry);
    ASSERT_TRUE(filled->Initialize());
    FloatImage same;
    RenderCell(*filled, frame, frame, &same);
    EXPECT_LT(lvtest::MaxDifference(same, out), 0.5f * kLevel);
  }

  // Opacity 0 draws nothing.
  auto clear = Read(VariantEntry(0, 1.0));
  ASSERT_TRUE(clear->Initialize());
  FloatImage unchanged;
  RenderCell(*clear, frame, frame, &unchanged);
  EXPECT_LT(lvtest::MaxDifference(unchanged, frame), 0.5f * kLevel);
}

TEST_P(LipStickRenderTest, AnOpenMouthDrawsWithTheOpenIndexList) {
  auto cell = Read(VariantEntry(100, 1.0));
  ASSERT_TRUE(cell->Initialize());
  OpenMouth(3.0f);
  ServiceEngine::Face2DInfo* face = UpdateFace();
  ASSERT_NE(face, nullptr);
  ASSERT_TRUE(face->IsMouthOpen(0.325f));
  const FloatImage frame = PaintFrame();
  FloatImage out;
  RenderCell(*cell, frame, frame, &out);
  ASSERT_NE(cell->m_pElementBuffer, nullptr);
  EXPECT_EQ(cell->m_pElementBuffer->m_nCount, ServiceEngine::kLipOpenMouthIndexCount);
  const Comparison result =
      Compare(frame, out, Target(), 1.0f, LipBox(*face->GetNormalLipPointInfo()));
  EXPECT_GT(result.mixed, 300);
  EXPECT_EQ(result.wrong, 0);
  EXPECT_EQ(result.outsideChanged, 0);
}

TEST_P(LipStickRenderTest, SideFaceUsesTheSideFaceOutline) {
  lv_json entry = VariantEntry(100, 1.0);
  entry["SwitchOpt"] = {{"SideFace", true}};
  auto cell = Read(entry);
  ASSERT_TRUE(cell->Initialize());
  ServiceEngine::Face2DInfo* face = UpdateFace();
  ASSERT_NE(face, nullptr);
  const FloatImage frame = PaintFrame();
  FloatImage out;
  RenderCell(*cell, frame, frame, &out);
  EXPECT_EQ(face->GetNormalLipPointInfo(), nullptr);
  ServiceEngine::LipPointInfo* lips = face->GetSideFaceLipPointInfo();
  ASSERT_NE(lips, nullptr);
  ASSERT_TRUE(lips->m_bValid);
  const Comparison result = Compare(frame, out, Target(), 1.0f, LipBox(*lips));
  EXPECT_GT(result.mixed, 300);
  EXPECT_EQ(result.outsideChanged, 0);
}

TEST_P(LipStickRenderTest, FetchAndTheRegionCopyAgreeAndOnlyTheLipRectangleIsCopied) {
  auto copied = Read(VariantEntry(70, 1.0));
  ASSERT_TRUE(copied->Initialize());
  CloseMouth();
  ServiceEngine::Face2DInfo* face = UpdateFace();
  ASSERT_NE(face, nullptr);
  ASSERT_FALSE(UsesFetch(*copied));
  const FloatImage frame = PaintFrame();
  FloatImage viaCopy, back;
  RenderCell(*copied, frame, FloatImage(256, 256, 0.0f), &viaCopy, &back);
  const PixelBox box = LipBox(*face->GetNormalLipPointInfo());
  // The copied region is the lip rectangle with the copy's few pixels of margin.
  const lvtest::CopiedRegion region = lvtest::CopiedRegionOf(back, box, 4.0f);
  EXPECT_GT(region.copied, 0);
  EXPECT_EQ(region.outside, 0);

  copied.reset();
  UseFetchContext();
  lv_json entry = VariantEntry(70, 1.0);
  entry["ForceDisableFBOFetch"] = false;
  auto fetched = Read(entry);
  ASSERT_TRUE(fetched->Initialize());
  ASSERT_NE(UpdateFace(), nullptr);
  ASSERT_TRUE(UsesFetch(*fetched));
  FloatImage viaFetch, untouched;
  RenderCell(*fetched, frame, FloatImage(256, 256, 0.0f), &viaFetch, &untouched);
  EXPECT_LT(lvtest::MaxDifference(viaFetch, viaCopy), kLevel + 1e-4f);
  EXPECT_LT(lvtest::MaxDifference(untouched, FloatImage(256, 256, 0.0f)), 0.5f * kLevel);
}

// Framebuffer fetch reads the colour already in the frame, so a pixel that two triangles
// of the lip mesh cover would take the lipstick twice; the region copy reads the copied
// frame and gives the same colour however often a pixel is drawn. The synthetic face's
// inner mouth corners lie below its outer lower lip, so its lip outline folds at both
// corners; the shapes below fold there too, or more.
TEST_P(LipStickRenderTest, FetchColoursEachPixelOnceOnEveryMouthShape) {
  UseFetchContext();
  const lvtest::FaceLandmarks reference = m_points;
  const struct Shape {
    const char* name;
    bool open;
    std::function<void()> apply;
  } shapes[] = {
      {"as painted", true, [] {}},
      {"closed", false, [this] { CloseMouth(); }},
      {"opened", true, [this] { OpenMouth(3.0f); }},
      // The lower lip lowered between its corners' neighbours, the corners as painted.
      {"opened at the middle", true,
       [this] {
         for (int i = 86; i <= 92; ++i) m_points[i].y += 4.0f;
         for (int i = 103; i <= 105; ++i) m_points[i].y += 4.0f;
       }},
      // The inner corners on the outer ones, and beyond them with the mouth opened.
      {"inner corners at the outer ones", true,
       [this] {
         m_points[95] = m_points[73];
         m_points[101] = m_points[83];
       }},
      {"inner corners past the outer ones", true,
       [this] {
         for (const auto& [inner, outer] : {std::pair<int, int>{95, 73}, {101, 83}}) {
           const LVCore::Vector2& o = m_points[outer];
           const LVCore::Vector2& centre = m_points[78];
           m_points[inner] = {o.x + (o.x - centre.x) * 0.08f, o.y + (o.y - centre.y) * 0.08f};
         }
         OpenMouth(2.0f);
       }},
  };
  ASSERT_GT(std::size(shapes), 0u);
  for (const Shape& shape : shapes) {
    SCOPED_TRACE(shape.name);
    m_points = reference;
    shape.apply();
    FloatImage viaCopy, viaFetch;
    for (bool fetch : {false, true}) {
      lv_json entry = VariantEntry(70, 1.0);
      entry["ForceDisableFBOFetch"] = !fetch;
      auto cell = Read(entry);
      ASSERT_TRUE(cell->Initialize());
      ServiceEngine::Face2DInfo* face = UpdateFace();
      ASSERT_NE(face, nullptr);
      EXPECT_EQ(face->IsMouthOpen(0.325f), shape.open);
      ASSERT_EQ(UsesFetch(*cell), fetch);
      const FloatImage frame = PaintFrame();
      RenderCell(*cell, frame, frame, fetch ? &viaFetch : &viaCopy);
      if (!fetch) {
        ASSERT_NE(cell->m_pElementBuffer, nullptr);
        EXPECT_EQ(cell->m_pElementBuffer->m_nCount,
                  shape.open ? ServiceEngine::kLipOpenMouthIndexCount
                             : ServiceEngine::kLipClosedMouthIndexCount);
        // The copy path gives the mix on every pixel it changes.
        const Comparison result =
            Compare(frame, viaCopy, Target(), 0.7f, LipBox(*face->GetNormalLipPointInfo()));
        EXPECT_GT(result.mixed, 300);
        EXPECT_EQ(result.wrong, 0);
      }
      // The guard leaves no depth test on, and the whole depth range, for the cells after it.
      EXPECT_FALSE(glIsEnabled(GL_DEPTH_TEST));
      GLfloat range[2] = {-1.0f, -1.0f};
      glGetFloatv(GL_DEPTH_RANGE, range);
      EXPECT_EQ(range[0], 0.0f);
      EXPECT_EQ(range[1], 1.0f);
    }
    int differing = 0;
    for (int y = 0; y < viaCopy.height; ++y) {
      for (int x = 0; x < viaCopy.width; ++x) {
        for (int c = 0; c < 3; ++c) {
          if (std::abs(viaFetch.At(x, y, c) - viaCopy.At(x, y, c)) > kLevel + 1e-4f) {
            ++differing;
            break;
          }
        }
      }
    }
    EXPECT_EQ(differing, 0);
  }
}

// A mouth mask of 56 x 40 texels, shown twice as large from (72, 144) of the frame: it holds
// the whole lip mesh, its two outer texels are 0 and inside them 4 x 4 blocks run through 0,
// 1 and 128 / 255, so every lip pixel has a mask value the CPU reads from the texels.
lvtest::MouthMask PatternMouthMask() {
  lvtest::MouthMask mask;
  mask.width = 56;
  mask.height = 40;
  mask.scaleX = mask.scaleY = 2.0f;
  mask.shiftX = 72.0f;
  mask.shiftY = 144.0f;
  const uint8_t levels[3] = {0, 255, 128};
  mask.pixels.resize(static_cast<std::size_t>(mask.width) * mask.height);
  for (int j = 0; j < mask.height; ++j) {
    for (int i = 0; i < mask.width; ++i) {
      const bool border = i < 2 || j < 2 || i >= mask.width - 2 || j >= mask.height - 2;
      mask.pixels[static_cast<std::size_t>(j) * mask.width + i] =
          border ? 0 : levels[(i / 4 + j / 4) % 3];
    }
  }
  return mask;
}

// "Mask" 3 with the face service's lip masks: the mask drawn into the frame's lip texture
// (forms 0 and 1) or the face's own mask texture with its matrix (form 2). Each pixel the
// unmasked cell changes is the mix scaled by the mask there: unchanged where the mask is 0,
// the full mix where it is 1; no other pixel changes.
TEST_P(LipStickRenderTest, TheNetworkLipMaskScalesTheColourPerPixel) {
  // The lip texture at the frame's size, so the cell reads it texel for pixel.
  m_context->GetGlobalStateService()->m_bResizeMouthSegmentMask = true;
  WriteLipMaskMaterials(255);
  const lvtest::MouthMask mask = PatternMouthMask();
  const FloatImage frame = PaintFrame();
  auto plain = Read(VariantEntry(100, 1.0));
  ASSERT_TRUE(plain->Initialize());
  ASSERT_NE(UpdateFaceWithMouthMask(&mask), nullptr);
  FloatImage unmasked;
  RenderCell(*plain, frame, frame, &unmasked);
  const auto target = Target();

  const struct Case {
    const char* name;
    int32_t form;
  } cases[] = {{"frame lip texture", 0}, {"frame lip texture, form 1", 1}, {"face mask", 2}};
  ASSERT_GT(std::size(cases), 0u);
  for (const Case& c : cases) {
    SCOPED_TRACE(c.name);
    lv_json entry = VariantEntry(100, 1.0);
    entry["TypeOpt"] = {{"Mask", 3}, {"FaceParsingMaskType", c.form}};
    auto cell = Read(entry);
    ASSERT_TRUE(cell->Initialize());
    ServiceEngine::Face2DInfo* face = UpdateFaceWithMouthMask(&mask);
    ASSERT_NE(face, nullptr);
    ASSERT_TRUE(face->m_bHasLipMask);
    FloatImage out;
    RenderCell(*cell, frame, frame, &out);
    int kept = 0, full = 0, between = 0, wrong = 0, outside = 0;
    for (int y = 0; y < frame.height; ++y) {
      for (int x = 0; x < frame.width; ++x) {
        float drawn = 0.0f;
        for (int k = 0; k < 3; ++k) {
          drawn = std::max(drawn, std::abs(unmasked.At(x, y, k) - frame.At(x, y, k)));
        }
        if (drawn <= kLevel + 1e-4f) {
          float changed = 0.0f;
          for (int k = 0; k < 3; ++k) {
            changed = std::max(changed, std::abs(out.At(x, y, k) - frame.At(x, y, k)));
          }
          outside += changed > kLevel + 1e-4f ? 1 : 0;
          continue;
        }
        const float m = mask.At(x + 0.5f, y + 0.5f);
        float error = 0.0f;
        for (int k = 0; k < 3; ++k) {
          const float src = frame.At(x, y, k);
          error = std::max(error, std::abs(out.At(x, y, k) - (src + (target(src, k) - src) * m)));
        }
        if (error > 2 * kLevel + 1e-4f) {
          ++wrong;
        } else if (m == 0.0f) {
          ++kept;
        } else if (m == 1.0f) {
          ++full;
        } else {
          ++between;
        }
      }
    }
    EXPECT_EQ(wrong, 0);
    EXPECT_EQ(outside, 0);
    EXPECT_GT(kept, 200);
    EXPECT_GT(full, 200);
    EXPECT_GT(between, 200);
  }
}

// A face that carries a mouth mask is drawn whatever its occlusion list says; one without is
// occluded as the list says, and unoccluded takes its lips from the lip material.
TEST_P(LipStickRenderTest, UnderTheLipMaskACarriedMouthMaskOverridesTheOcclusionList) {
  m_context->GetGlobalStateService()->m_bResizeMouthSegmentMask = true;
  WriteLipMaskMaterials(255);
  const lvtest::MouthMask mask = PatternMouthMask();
  const FloatImage frame = PaintFrame();
  lv_json open = VariantEntry(100, 1.0);
  open["TypeOpt"] = {{"Mask", 3}};
  lv_json occluded = open;
  occluded["TypeOpt"]["ShelterList"] = {10};
  auto reference = Read(open);
  auto cell = Read(occluded);
  ASSERT_TRUE(reference->Initialize());
  ASSERT_TRUE(cell->Initialize());

  struct Case {
    const char* name;
    const lvtest::MouthMask* mask;
    float mouthWeight;
    bool drawn;
  } cases[] = {{"mask carried, mouth covered", &mask, 0.0f, true},
               {"no mask, mouth covered", nullptr, 0.0f, false},
               {"no mask, mouth seen", nullptr, 1.0f, true}};
  ASSERT_GT(std::size(cases), 0u);
  for (const Case& c : cases) {
    SCOPED_TRACE(c.name);
    ASSERT_NE(UpdateFaceWithMouthMask(c.mask), nullptr);
    SetShelterWeight(1, 10, c.mouthWeight);
    FloatImage expected, out;
    RenderCell(*reference, frame, frame, &expected);
    RenderCell(*cell, frame, frame, &out);
    EXPECT_GT(lvtest::MaxDifference(expected, frame), 0.1f);
    if (c.drawn) {
      EXPECT_LT(lvtest::MaxDifference(out, expected), 0.5f * kLevel);
    } else {
      EXPECT_LT(lvtest::MaxDifference(out, frame), 0.5f * kLevel);
    }
  }
  // The material draws the lips for a face without a mask: the lip centre takes the full mix.
  ASSERT_NE(UpdateFaceWithMouthMask(nullptr), nullptr);
  FloatImage out;
  RenderCell(*reference, frame, frame, &out);
  const LVCore::Vector2 upperLip = {(m_points[78].x + m_points[98].x) / 2,
                                    (m_points[78].y + m_points[98].y) / 2};
  const int x = static_cast<int>(upperLip.x), y = static_cast<int>(upperLip.y);
  for (int k = 0; k < 3; ++k) {
    const float src = frame.At(x, y, k);
    EXPECT_NEAR(out.At(x, y, k), Target()(src, k), 2 * kLevel + 1e-4f) << k;
  }
}

TEST_P(LipStickRenderTest, TwoFacesAreDrawnWithTheirOwnStrengths) {
  lvtest::FacePlacement left;
  left.scale = 0.12f;
  left.centreX = 66.0f;
  Place(left);
  lvtest::FacePlacement right = left;
  right.centreX = 190.0f;
  auto cell = Read(VariantEntry(100, 1.0));
  ASSERT_TRUE(cell->Initialize());
  UpdateTwoFaces(right);
  ASSERT_NE(cell->m_pDegreeParam, nullptr);
  cell->m_pDegreeParam->m_mapFaceDegree[1] = 1.0f;
  cell->m_pDegreeParam->m_mapFaceDegree[2] = 0.5f;
  FloatImage frame(256, 256);
  for (int i = 0; i < 256 * 256; ++i) {
    for (int c = 0; c < 3; ++c) frame.pixels[4 * i + c] = lvtest::kSkinColour[c];
    frame.pixels[4 * i + 3] = 1.0f;
  }
  FloatImage out;
  RenderCell(*cell, frame, frame, &out);
  ServiceEngine::Face2DService* faces = m_context->GetFace2DService();
  const float strengths[2] = {1.0f, 0.5f};
  PixelBox boxes[2];
  for (int i = 0; i < 2; ++i) {
    ServiceEngine::LipPointInfo* lips = faces->GetFace2DInfo(i)->GetNormalLipPointInfo();
    ASSERT_NE(lips, nullptr);
    boxes[i] = LipBox(*lips);
  }
  ASSERT_LT(boxes[0].x1, boxes[1].x0);
  for (int i = 0; i < 2; ++i) {
    SCOPED_TRACE(i);
    const PixelBox everywhere{0, 0, 256, 256};
    const Comparison result = Compare(frame, out, Target(), strengths[i], everywhere, &boxes[i]);
    EXPECT_GT(result.mixed, 80);
    EXPECT_EQ(result.wrong, 0);
  }
}

// Of two faces the first has its mouth closed and the second open: what the cell keeps after
// the frame is the second face's, so neither the index list nor the mask coordinates stayed
// from the first face.
TEST_P(LipStickRenderTest, EachFaceSetsItsOwnIndexListAndMaskCoordinates) {
  m_context->GetGlobalStateService()->m_bResizeMouthSegmentMask = true;
  WriteLipMaskMaterials(255);
  lvtest::FacePlacement left;
  left.scale = 0.12f;
  left.centreX = 66.0f;
  Place(left);
  CloseMouth();
  lvtest::FacePlacement right = left;
  right.centreX = 190.0f;
  lv_json entry = VariantEntry(100, 1.0);
  entry["TypeOpt"] = {{"Mask", 3}};
  auto cell = Read(entry);
  ASSERT_TRUE(cell->Initialize());
  UpdateTwoFaces(right);
  ServiceEngine::Face2DService* faces = m_context->GetFace2DService();
  ASSERT_FALSE(faces->GetFace2DInfo(0)->IsMouthOpen(0.325f));
  ASSERT_TRUE(faces->GetFace2DInfo(1)->IsMouthOpen(0.325f));
  FloatImage out;
  RenderCell(*cell, PaintFrame(), PaintFrame(), &out);
  ServiceEngine::LipPointInfo* second = faces->GetFace2DInfo(1)->GetNormalLipPointInfo();
  ASSERT_NE(second, nullptr);
  ASSERT_NE(cell->m_pElementBuffer, nullptr);
  EXPECT_EQ(cell->m_pElementBuffer->m_nCount, ServiceEngine::kLipOpenMouthIndexCount);
  EXPECT_EQ(cell->m_pExtraMaskCoordVbo, second->GetNormalizedPositionBuffer());
  EXPECT_NE(cell->m_pExtraMaskCoordVbo,
            faces->GetFace2DInfo(0)->GetNormalLipPointInfo()->GetNormalizedPositionBuffer());
}

INSTANTIATE_TEST_SUITE_P(Variants, LipStickRenderTest, ::testing::Values("Lut", "Image"));

}  // namespace
