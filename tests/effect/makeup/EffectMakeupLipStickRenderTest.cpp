// The lipstick cells' pixels on the synthetic face with a white lip mask (look-up cell) or a
// flat red lipstick image (image cell): every pixel is either left as it was or the mix of
// the frame and the cell's colour at opacity times degree, nothing outside the lip
// rectangle changes, the mouth picks its index list, the side-face outline is used when
// asked, framebuffer fetch and the region copy agree, and each face has its own strength.

#include <gtest/gtest.h>

#include <algorithm>
#include <cmath>
#include <memory>
#include <string>
#include <vector>

#include "effect/engine/DegreeParam.h"
#include "service/face/Face2DInfo.h"
#include "service/face/LipMeshInfo.h"
#include "service/filter/GLBlendImageLayerBaseFilter.h"
#include "service/filter/GLNormalLutBaseFilter.h"
#include "service/gl/GLElementBuffer.h"
#include "support/GLTestEnvironment.h"
#include "tests/effect/makeup/LipStickTestSupport.h"

namespace {

using EffectEngine::EffectMakeupLipStickNormalBaseCell;
using EffectEngine::EffectMakeupLipStickNormalLutCell;
using EffectEngine::EffectMakeupLipStickNormalMixImageCell;
using LVCore::lv_json;
using lvtest::FloatImage;

constexpr float kLevel = 1.0f / 255.0f;

struct Comparison {
  int mixed = 0;           // changed pixels that match the mix
  int wrong = 0;           // pixels that are neither unchanged nor the mix
  int outsideChanged = 0;  // changed pixels outside the allowed rectangle
};

struct PixelBox {
  float x0, y0, x1, y1;
  bool Holds(int x, int y) const {
    return x + 0.5f >= x0 && x + 0.5f <= x1 && y + 0.5f >= y0 && y + 0.5f <= y1;
  }
};

PixelBox LipBox(const ServiceEngine::LipPointInfo& lips) {
  return {lips.m_aRoi[0], lips.m_aRoi[1], lips.m_aRoi[0] + lips.m_aRoi[2],
          lips.m_aRoi[1] + lips.m_aRoi[3]};
}

// `out` against `in`: each pixel unchanged (within a level) or in + (target(in) - in) * s
// (within two levels), the changes only inside `allowed`; pixels outside `only` not counted.
template <class Target>
Comparison Compare(const FloatImage& in, const FloatImage& out, Target target, float s,
                   const PixelBox& allowed, const PixelBox* only = nullptr) {
  Comparison result;
  for (int y = 0; y < in.height; ++y) {
    for (int x = 0; x < in.width; ++x) {
      float unchanged = 0.0f, mix = 0.0f;
      for (int c = 0; c < 3; ++c) {
        const float src = in.At(x, y, c);
        const float expected = src + (target(src, c) - src) * s;
        unchanged = std::max(unchanged, std::abs(out.At(x, y, c) - src));
        mix = std::max(mix, std::abs(out.At(x, y, c) - expected));
      }
      const bool same = unchanged <= kLevel + 1e-4f;
      if (!same && !allowed.Holds(x, y)) ++result.outsideChanged;
      if (only != nullptr && !only->Holds(x, y)) continue;
      if (!same && mix <= 2 * kLevel + 1e-4f) ++result.mixed;
      if (!same && mix > 2 * kLevel + 1e-4f) ++result.wrong;
    }
  }
  return result;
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
  void UseFetchContext() {
    m_context.reset();
    lvtest::ScopedGpuIdentity gpu("Qualcomm", "Adreno (TM) 740");
    m_context = std::make_unique<ServiceEngine::ServiceContext>();
    m_context->GetFace2DService()->Initialize();
    m_context->GetPathService()->SetPath(m_dir.Path() + "/", ServiceEngine::kPathTypeBuiltIn);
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
  int copiedPixels = 0, outside = 0;
  for (int y = 0; y < back.height; ++y) {
    for (int x = 0; x < back.width; ++x) {
      if (back.At(x, y, 0) <= 0.0f) continue;
      ++copiedPixels;
      // The copied region is the lip rectangle with the copy's few pixels of margin.
      const PixelBox grown{box.x0 - 4, box.y0 - 4, box.x1 + 4, box.y1 + 4};
      if (!grown.Holds(x, y)) ++outside;
    }
  }
  EXPECT_GT(copiedPixels, 0);
  EXPECT_EQ(outside, 0);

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
  // Where triangles of the lip mesh share a pixel at a mouth corner, the fetch path reads
  // the colour the one before wrote and applies the lipstick again; everywhere else the two
  // paths agree within a level.
  const float pull = (IsLut() ? lvtest::kLutPull : 1.0f) * 0.7f;
  int agree = 0, repeated = 0, other = 0;
  for (int y = 0; y < frame.height; ++y) {
    for (int x = 0; x < frame.width; ++x) {
      float d = 0.0f;
      for (int c = 0; c < 3; ++c) {
        d = std::max(d, std::abs(viaFetch.At(x, y, c) - viaCopy.At(x, y, c)));
      }
      bool again = false;
      for (int times = 2; times <= 6 && !again; ++times) {
        const float k = 1.0f - std::pow(1.0f - pull, static_cast<float>(times));
        float dd = 0.0f;
        for (int c = 0; c < 3; ++c) {
          const float src = frame.At(x, y, c);
          dd = std::max(dd, std::abs(viaFetch.At(x, y, c) - (src + (lvtest::kLipRed[c] - src) * k)));
        }
        // Each pass through the 8-bit look-up image rounds once more.
        again = dd <= (times + 1) * kLevel + 1e-4f;
      }
      if (d <= kLevel + 1e-4f) {
        ++agree;
      } else if (again) {
        ++repeated;
      } else {
        ++other;
      }
    }
  }
  EXPECT_EQ(other, 0);
  EXPECT_LE(repeated, 12);
  EXPECT_GE(agree, 256 * 256 - 12);
  EXPECT_LT(lvtest::MaxDifference(untouched, FloatImage(256, 256, 0.0f)), 0.5f * kLevel);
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

INSTANTIATE_TEST_SUITE_P(Variants, LipStickRenderTest, ::testing::Values("Lut", "Image"));

}  // namespace
