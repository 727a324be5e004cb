// The blush cells' pixels on the synthetic face with an all-white material: every pixel is
// either left as it was or the processor's mix of the frame and the blush colour at
// opacity times degree, nothing outside the used mesh's rectangle changes, the mesh kinds
// pick or skip a side face, the strength threshold holds, and framebuffer fetch and the
// region copy agree.

#include <gtest/gtest.h>

#include <algorithm>
#include <cmath>
#include <memory>
#include <string>
#include <vector>

#include "service/core/SegmentMaskService.h"
#include "service/face/Face2DInfo.h"
#include "service/face/WholeFaceRoiMeshBufferInfo.h"
#include "service/filter/GLBlendColorLayerBaseFilter.h"
#include "service/filter/GLBlendImageLayerBaseFilter.h"
#include "support/GLTestEnvironment.h"
#include "tests/effect/makeup/BlusherTestSupport.h"

namespace {

using EffectEngine::EffectMakeupBlusherNormalBaseCell;
using EffectEngine::EffectMakeupBlusherNormalMixColorCell;
using EffectEngine::EffectMakeupBlusherNormalMixImageCell;
using LVCore::lv_json;
using lvtest::FloatImage;

constexpr float kLevel = 1.0f / 255.0f;
constexpr float kRose[3] = {232.0f / 255, 112.0f / 255, 136.0f / 255};

struct Comparison {
  int mixed = 0;            // pixels that match the mix and moved more than a level
  int wrong = 0;            // pixels that are neither unchanged nor the mix
  int outsideChanged = 0;   // changed pixels outside the allowed rectangle
  int changed = 0;
};

// `out` against `in` mixed with `colour` at `s`: each pixel unchanged (within a level) or the
// mix (within two levels), changes only inside `allowed`.
Comparison Compare(const FloatImage& in, const FloatImage& out, const float colour[3], float s,
                   const LVCore::Rect_<float>& allowed) {
  Comparison result;
  for (int y = 0; y < in.height; ++y) {
    for (int x = 0; x < in.width; ++x) {
      float unchanged = 0.0f, mix = 0.0f;
      for (int c = 0; c < 3; ++c) {
        const float src = in.At(x, y, c);
        const float expected = src + (colour[c] - src) * s;
        unchanged = std::max(unchanged, std::abs(out.At(x, y, c) - src));
        mix = std::max(mix, std::abs(out.At(x, y, c) - expected));
      }
      const bool same = unchanged <= kLevel + 1e-4f;
      if (!same) ++result.changed;
      if (!same && mix <= 2 * kLevel + 1e-4f) ++result.mixed;
      if (!same && mix > 2 * kLevel + 1e-4f) ++result.wrong;
      const bool inside = x + 0.5f >= allowed.x && x + 0.5f <= allowed.x + allowed.width &&
                          y + 0.5f >= allowed.y && y + 0.5f <= allowed.y + allowed.height;
      if (!same && !inside) ++result.outsideChanged;
    }
  }
  return result;
}

class BlusherRenderTest : public lvtest::BlusherCellTest,
                          public ::testing::WithParamInterface<const char*> {
 protected:
  void SetUp() override {
    lvtest::BlusherCellTest::SetUp();
    // Canvas-sized, as the shipped materials are: the cut copies it without scaling.
    WriteMaterial("blush.png", 1000, 1500, lvtest::kBlushWhite);
  }
  // A context whose GPU reports itself an Adreno, so that framebuffer fetch is in use.
  void UseFetchContext() {
    m_context.reset();
    lvtest::ScopedGpuIdentity gpu("Qualcomm", "Adreno (TM) 740");
    m_context = std::make_unique<ServiceEngine::ServiceContext>();
    m_context->GetFace2DService()->Initialize();
    m_context->GetPathService()->SetPath(m_dir.Path() + "/", ServiceEngine::kPathTypeBuiltIn);
  }
  lv_json Entry(double opacity, double degree, bool forceDisableFetch = true) const {
    lv_json entry = lvtest::BlushEntry(GetParam(), "blush.png", degree);
    entry["Opacity"] = opacity * 100.0;
    entry["ForceDisableFBOFetch"] = forceDisableFetch;
    return entry;
  }
  const float* Colour() const {
    static const float kWhite[3] = {1.0f, 1.0f, 1.0f};
    return std::string(GetParam()) == "Color" ? kRose : kWhite;
  }
  bool UsesFetch(const EffectMakeupBlusherNormalBaseCell& cell) const {
    if (auto* c = dynamic_cast<const EffectMakeupBlusherNormalMixColorCell*>(&cell)) {
      return c->m_pFilter != nullptr && c->m_pFilter->m_bUseFBOFetch;
    }
    auto* i = dynamic_cast<const EffectMakeupBlusherNormalMixImageCell*>(&cell);
    return i != nullptr && i->m_pFilter != nullptr && i->m_pFilter->m_bUseFBOFetch;
  }
  // The face pressed together on its image-right half, so that its left half is the larger
  // one and the face service calls it side 3.
  void PlaceSideFace() {
    const float axis = m_points[54].x;
    for (auto& p : m_points) {
      if (p.x > axis) p.x = axis + (p.x - axis) * 0.3f;
    }
  }
  // A mask set over the image's left half (its edge softened by the mask's filtering around
  // x = 128): left of the edge the mix at `s` inside `rect`, right of it nothing.
  void ExpectBlushOnTheLeftOnly(const FloatImage& frame, const FloatImage& out, float s,
                                const LVCore::Rect_<float>& rect) const {
    FloatImage leftOut = out;
    float rightChange = 0.0f;
    for (int y = 0; y < frame.height; ++y) {
      for (int x = 0; x < frame.width; ++x) {
        for (int c = 0; c < 4; ++c) {
          if (x >= 120) leftOut.At(x, y, c) = frame.At(x, y, c);
          if (x >= 136) {
            rightChange = std::max(rightChange, std::abs(out.At(x, y, c) - frame.At(x, y, c)));
          }
        }
      }
    }
    const Comparison left = Compare(frame, leftOut, Colour(), s, rect);
    EXPECT_GT(left.mixed, 1000);
    EXPECT_EQ(left.wrong, 0);
    EXPECT_EQ(left.outsideChanged, 0);
    EXPECT_EQ(rightChange, 0.0f);
  }
  FloatImage Render(EffectMakeupBlusherNormalBaseCell& cell, const FloatImage& frame) {
    FloatImage out;
    RenderCell(cell, frame, frame, &out);
    return out;
  }
};

TEST_P(BlusherRenderTest, TheFaceIsTheMixOfTheFrameAndTheBlushInsideTheMesh) {
  auto cell = Read(Entry(0.6, 0.8));
  ASSERT_TRUE(cell->Initialize());
  // The face service builds faces once a cell asks for face data.
  ServiceEngine::Face2DInfo* face = UpdateFace();
  ASSERT_NE(face, nullptr);
  const FloatImage frame = PaintFrame();
  const FloatImage out = Render(*cell, frame);
  ASSERT_TRUE(face->UpdateDensePoints());
  const LVCore::Rect_<float> rect = cell->m_pFrontMeshBuf->GetRoiRect(face);
  ASSERT_GT(rect.width, 0.0f);
  const Comparison c = Compare(frame, out, Colour(), 0.6f * 0.8f, rect);
  EXPECT_GT(c.mixed, 2000);
  EXPECT_EQ(c.wrong, 0);
  EXPECT_EQ(c.outsideChanged, 0);
}

TEST_P(BlusherRenderTest, TheStrengthThresholdSkipsWeakFaces) {
  const FloatImage frame = PaintFrame();
  struct Case {
    double opacity;
    double degree;
    bool draws;
  };
  const std::vector<Case> cases = {{0.4, 0.02, false}, {0.4, 0.03, true}, {0.0, 1.0, false},
                                   {1.0, 0.0, false}};
  ASSERT_FALSE(cases.empty());
  for (const Case& k : cases) {
    auto cell = Read(Entry(k.opacity, k.degree));
    ASSERT_TRUE(cell->Initialize());
    ASSERT_NE(UpdateFace(), nullptr);
    const FloatImage out = Render(*cell, frame);
    const float s = static_cast<float>(k.opacity * k.degree);
    const Comparison c = Compare(frame, out, Colour(), s, {0, 0, 256, 256});
    EXPECT_EQ(c.wrong, 0) << k.opacity << " " << k.degree;
    // At 0.012 the mix moves the skin by about one level at most: compare the raw change.
    float moved = 0.0f;
    for (std::size_t i = 0; i < out.pixels.size(); ++i) {
      moved = std::max(moved, std::abs(out.pixels[i] - frame.pixels[i]));
    }
    if (k.draws) {
      EXPECT_GT(moved, 0.0f) << k.opacity << " " << k.degree;
    } else {
      EXPECT_EQ(moved, 0.0f) << k.opacity << " " << k.degree;
    }
  }
}

TEST_P(BlusherRenderTest, MeshKindsPickOrSkipASideFace) {
  PlaceSideFace();
  const FloatImage frame = PaintFrame();
  lv_json frontOnly = Entry(1.0, 1.0);
  frontOnly["TypeOpt"] = {{"Mesh", 2}};
  auto skip = Read(frontOnly);
  ASSERT_TRUE(skip->Initialize());
  ServiceEngine::Face2DInfo* face = UpdateFace();
  ASSERT_NE(face, nullptr);
  ASSERT_EQ(face->GetFaceSide(), 3);
  EXPECT_EQ(skip->SelectMeshBuffer(face), nullptr);
  EXPECT_EQ(Compare(frame, Render(*skip, frame), Colour(), 1.0f, {0, 0, 0, 0}).changed, 0);

  lv_json sides = Entry(1.0, 1.0);
  sides["TypeOpt"] = {{"Mesh", 1}};
  auto sided = Read(sides);
  ASSERT_TRUE(sided->Initialize());
  EXPECT_EQ(sided->SelectMeshBuffer(face), sided->m_pRightMeshBuf);
  ASSERT_TRUE(face->UpdateDensePoints());
  const LVCore::Rect_<float> right = sided->m_pRightMeshBuf->GetRoiRect(face);
  const Comparison c = Compare(frame, Render(*sided, frame), Colour(), 1.0f, right);
  EXPECT_GT(c.mixed, 500);
  EXPECT_EQ(c.wrong, 0);
  EXPECT_EQ(c.outsideChanged, 0);
  // The right mesh keeps the template's left half: it stops short of the whole mesh.
  const LVCore::Rect_<float> whole = sided->m_pFrontMeshBuf->GetRoiRect(face);
  EXPECT_LT(right.x + right.width, whole.x + whole.width - 5.0f);
}

TEST_P(BlusherRenderTest, FramebufferFetchAndTheRegionCopyAgree) {
  const FloatImage frame = PaintFrame();
  auto copy = Read(Entry(0.7, 0.9, true));
  ASSERT_TRUE(copy->Initialize());
  ASSERT_NE(UpdateFace(), nullptr);
  ASSERT_FALSE(UsesFetch(*copy));
  const FloatImage copied = Render(*copy, frame);
  copy.reset();

  UseFetchContext();
  auto fetch = Read(Entry(0.7, 0.9, false));
  ASSERT_TRUE(fetch->Initialize());
  ASSERT_NE(UpdateFace(), nullptr);
  ASSERT_TRUE(UsesFetch(*fetch));
  const FloatImage fetched = Render(*fetch, frame);
  // Where the face's mesh folds over itself (a few pixels at the synthetic mouth corners),
  // the fetch form blends the layer once per covering triangle, the copy form once from the
  // copied frame: there the fetched pixel lies further towards the blush. Everywhere else
  // both agree within a level.
  int moved = 0, apart = 0, folded = 0;
  for (int y = 0; y < frame.height; ++y) {
    for (int x = 0; x < frame.width; ++x) {
      float worst = 0.0f;
      bool further = true;
      for (int c = 0; c < 3; ++c) {
        const float target = Colour()[c];
        worst = std::max(worst, std::abs(copied.At(x, y, c) - fetched.At(x, y, c)));
        further = further && std::abs(fetched.At(x, y, c) - target) <=
                                 std::abs(copied.At(x, y, c) - target) + kLevel;
        if (std::abs(copied.At(x, y, c) - frame.At(x, y, c)) > 2 * kLevel) ++moved;
      }
      if (worst <= kLevel + 1e-4f) continue;
      ++apart;
      if (further) ++folded;
    }
  }
  EXPECT_GT(moved, 1000);
  EXPECT_EQ(apart, folded);
  EXPECT_LE(apart, 20);
}

TEST_P(BlusherRenderTest, TheFaceParsingMaskLimitsTheBlushToItsChannel) {
  // Channel G of the parsing texture (plane 3), the eyes region of mask choice 3, set over
  // the image's left half only.
  const lvtest::ParsingPlanes parsing =
      MakeParsingPlanes(3, [](int x, int) { return static_cast<uint8_t>(x < 128 ? 255 : 0); });
  const FloatImage frame = PaintFrame();
  for (int form : {0, 1, 2}) {
    SCOPED_TRACE("form " + std::to_string(form));
    lv_json entry = Entry(1.0, 0.8);
    entry["TypeOpt"] = {{"Mask", 3}, {"FaceParsingMaskType", form}};
    auto cell = Read(entry);
    ASSERT_TRUE(cell->Initialize());
    ServiceEngine::Face2DInfo* face = UpdateFace(1, &parsing);
    ASSERT_NE(face, nullptr);
    ASSERT_TRUE(cell->CheckData());
    const FloatImage out = Render(*cell, frame);
    ASSERT_TRUE(face->UpdateDensePoints());
    ExpectBlushOnTheLeftOnly(frame, out, 0.8f, cell->m_pFrontMeshBuf->GetRoiRect(face));
  }
}

TEST_P(BlusherRenderTest, TheSkinMaskLimitsTheBlushToTheSkin) {
  const FloatImage frame = PaintFrame();
  lv_json entry = Entry(1.0, 0.8);
  entry["TypeOpt"] = {{"Mask", 1}};
  auto cell = Read(entry);
  ASSERT_TRUE(cell->Initialize());
  ServiceEngine::Face2DInfo* face = UpdateFace();
  ASSERT_NE(face, nullptr);
  // Skin over the image's left half only, at a quarter of the frame's size.
  const int side = lvtest::kSyntheticFrameSide / 4;
  std::vector<uint8_t> skin(static_cast<std::size_t>(side) * side, 0);
  for (int y = 0; y < side; ++y) {
    for (int x = 0; x < side / 2; ++x) skin[static_cast<std::size_t>(y) * side + x] = 255;
  }
  ASSERT_TRUE(m_context->GetSegmentMaskService()->SetTextureData(0, skin.data(), side, side));
  ASSERT_TRUE(cell->CheckData());
  const FloatImage out = Render(*cell, frame);
  ASSERT_TRUE(face->UpdateDensePoints());
  ExpectBlushOnTheLeftOnly(frame, out, 0.8f, cell->m_pFrontMeshBuf->GetRoiRect(face));
}

INSTANTIATE_TEST_SUITE_P(Variants, BlusherRenderTest, ::testing::Values("Color", "Image"));

}  // namespace
