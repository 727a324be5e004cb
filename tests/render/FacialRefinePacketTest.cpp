// The shipped face reshaping packet through the capture renderer: on a bright face shape over
// a dark ground, the face-lift flag pulls the jaw edge inward, less at half strength, nothing
// changes beyond the parts' grids, strength 0 leaves the frame, and with the UV mapping of the
// effect options the edge moves alike while the face-lift maps show the warp.

#include <gtest/gtest.h>

#include <algorithm>
#include <cmath>
#include <fstream>
#include <memory>
#include <string>
#include <vector>

#include "ReshapePacketTestSupport.h"
#include "effect/engine/DegreeParam.h"
#include "effect/reshape/EffectFacialRefineCell.h"
#include "effect/reshape/grid/FacialTransGrid.h"
#include "effect/reshape/grid/FacialTransGridGenerator.h"

namespace Lucernova {
namespace makeuptest {
namespace {

constexpr int kJawLandmark = 119;

// The box of every grid point (sources and destinations) the shipped parts build for the face
// at strength 1, from the cell's own generators on a face service of this frame size.
Box GridBox(const std::vector<IPoint_<float>>& points) {
  ServiceFace service(points);
  ServiceEngine::Face2DInfo* face = service.face;
  Box box{INFINITY, INFINITY, -INFINITY, -INFINITY};
  if (face == nullptr) return box;
  EffectEngine::EffectFacialRefineCell cell;
  cell.SetEffectName("FacialRefine");
  cell.SetServiceContext(service.context.get());
  cell.Read(ShippedCell("FacialRefine"), "");
  EXPECT_TRUE(cell.Initialize());
  for (const auto& degree : cell.m_vecDegreeParams) degree->SetGlobalDegree(1.0f);
  for (EffectEngine::FacialRefinePart& part : cell.m_vecParts) {
    EXPECT_TRUE(cell.GeneratePartMesh(part, face, kSize, kSize)) << part.m_nType;
    const ServiceEngine::FacialTransGrid* grid =
        part.m_pGenerator ? part.m_pGenerator->GetGrid() : nullptr;
    if (grid == nullptr) continue;
    for (int i = 0; i < grid->m_nPointCount; ++i) {
      for (const LVCore::Vector2& p : {grid->m_pSrcPoints[i], grid->m_pDstPoints[i]}) {
        Extend(box, p.x, p.y);
      }
    }
  }
  return box;
}

class FacialRefinePacketTest : public JawFacePacketTest {
 protected:
  FacialRefinePacketTest() : JawFacePacketTest("lv_facial_refine_") {}

  // The capture renderer with the packet loaded; with `uvMapping` the effect options that turn
  // the UV map on are loaded first.
  std::unique_ptr<PrismoraImage> MakeCapture(bool uvMapping) {
    std::unique_ptr<PrismoraImage> capture = InitializedCapture();
    if (uvMapping) {
      const std::string root = m_root.string() + "/";
      // With options loaded, the renderer passes on only the flags of their "NormalList".
      std::ofstream(root + "extra.json") << R"({"Type": "EffectExtraOption", "UVMapping": true,
                                                "NormalList": {"All": [200, 203, 205]}})";
      std::ofstream(root + "category.json")
          << R"({"Type": "EffectCategory", "Lucernova": [{"ExtraOptionPath": "extra.json"}]})";
      EXPECT_EQ(
          capture->LoadEffectConfig(kEffectIndex_FaceStereo, (root + "category.json").c_str()), 0);
    }
    LoadPacket(*capture);
    // The packet's other cells stay at the values the load resets their flags to, where they
    // leave the face alone.
    return capture;
  }

  Image Run(PrismoraImage& capture, float strength) {
    return Capture(capture, kParameterFlag_FaceLift, strength);
  }

  int JawRow() const { return static_cast<int>(std::lround(m_points[kJawLandmark].y)); }

};

TEST_P(FacialRefinePacketTest, TheFaceLiftPullsTheJawInwardAndNothingBeyondTheGrids) {
  std::unique_ptr<PrismoraImage> capture = MakeCapture(false);
  const Image full = Run(*capture, 1.0f);
  const Image half = Run(*capture, 0.5f);
  const Image off = Run(*capture, 0.0f);

  const int row = JawRow();
  const float before = LeftEdge(m_input, row);
  const float movedFull = LeftEdge(full, row) - before;
  const float movedHalf = LeftEdge(half, row) - before;
  EXPECT_GE(movedFull, 2.0f);
  EXPECT_LT(movedHalf, movedFull);
  EXPECT_GT(movedHalf, 0.25f);

  const Box box = GridBox(m_points);
  ASSERT_LT(box.x0, box.x1);
  const Box grown{box.x0 - 2.0f, box.y0 - 2.0f, box.x1 + 2.0f, box.y1 + 2.0f};
  int outside = 0, worstOutside = 0, worstOff = 0;
  for (int y = 0; y < kSize; ++y) {
    for (int x = 0; x < kSize; ++x) {
      worstOff = std::max(worstOff, LevelsApart(off, m_input, x, y));
      const Box block{grown.x0, grown.y0, grown.x1, grown.y1};
      if (!BlockOutside({block.x0, block.y0, block.x1, block.y1}, x, y)) continue;
      ++outside;
      worstOutside = std::max(worstOutside, LevelsApart(full, m_input, x, y));
    }
  }
  EXPECT_GT(outside, kSize * kSize / 4);
  EXPECT_LE(worstOutside, 2);
  EXPECT_LE(worstOff, 2);
}

TEST_P(FacialRefinePacketTest, ThroughTheUVMapTheJawMovesAlikeAndTheMapsShowTheWarp) {
  const int row = JawRow();
  const float before = LeftEdge(m_input, row);
  std::unique_ptr<PrismoraImage> direct = MakeCapture(false);
  const float movedDirect = LeftEdge(Run(*direct, 1.0f), row) - before;
  direct.reset();

  std::unique_ptr<PrismoraImage> mapped = MakeCapture(true);
  const Image mappedImage = Run(*mapped, 1.0f);
  const float movedMapped = LeftEdge(mappedImage, row) - before;
  EXPECT_GE(movedMapped, 2.0f);
  EXPECT_NEAR(movedMapped, movedDirect, 1.0f);

  std::vector<float> mapX(static_cast<std::size_t>(kSize) * kSize, -1.0f);
  std::vector<float> mapY(mapX.size(), -1.0f);
  ASSERT_EQ(
      mapped->GetFaceLiftMapping(mapX.data(), mapY.data(), kSize, kSize, 1, kSize, kSize, true), 0);
  // Offsets in pixels: the jaw samples from outside the moved edge, the corners stay.
  const int jawX = static_cast<int>(m_points[kJawLandmark].x + 2.0f);
  const std::size_t jaw = static_cast<std::size_t>(row) * kSize + jawX;
  EXPECT_GT(std::hypot(mapX[jaw], mapY[jaw]), 1.0f) << mapX[jaw] << ", " << mapY[jaw];
  for (int corner : {0, kSize - 1, kSize * (kSize - 1), kSize * kSize - 1}) {
    EXPECT_LT(std::hypot(mapX[corner], mapY[corner]), 0.01f) << corner;
  }
}

INSTANTIATE_TEST_SUITE_P(Packets, FacialRefinePacketTest, ::testing::Values("face_reshape.json"));

}  // namespace
}  // namespace makeuptest
}  // namespace Lucernova
