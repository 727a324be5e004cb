// The shipped face reshaping file's local warp through the capture renderer: on a bright face
// shape over a dark ground, the cheekbone flag at 1 draws the cheek edge inward, and nothing
// else changes beyond the regions the cell draws.

#include <gtest/gtest.h>

#include <algorithm>
#include <cmath>
#include <memory>
#include <vector>

#include "ReshapePacketTestSupport.h"
#include "effect/engine/DegreeParam.h"
#include "effect/reshape/EffectLocalWarpCell.h"
#include "effect/reshape/localwarp/CLocalWarpPartManager.h"

namespace Lucernova {
namespace makeuptest {
namespace {

constexpr int kCheekLandmark = 112;

std::vector<int> FileFlags() {
  std::vector<int> flags;
  CollectFlags(ShippedEffects(), flags);
  return flags;
}

// The pixel boxes the shipped cheekbone parts draw for the face at strength 1, from the
// cell's own part managers on a face service of this frame size.
std::vector<Box> DrawnBoxes(const std::vector<IPoint_<float>>& points) {
  ServiceFace service(points);
  ServiceEngine::Face2DInfo* face = service.face;
  std::vector<Box> boxes;
  if (face == nullptr) return boxes;
  EffectEngine::EffectLocalWarpCell cell;
  cell.SetEffectName("LocalWarp");
  cell.SetServiceContext(service.context.get());
  cell.Read(ShippedCell("LocalWarp"), "");
  EXPECT_TRUE(cell.Initialize());
  for (std::size_t i = 0; i < cell.m_vecPartManagers.size(); ++i) {
    EffectEngine::CLocalWarpPartManager& part = *cell.m_vecPartManagers[i];
    EffectEngine::DegreeParam& degree = *cell.m_vecPartDegrees[i];
    if (degree.GetParamFlag() != kParameterFlag_FacialRefine_CheekBone) continue;
    degree.SetGlobalDegree(1.0f);
    EXPECT_TRUE(part.PrepareNodes(face, &degree)) << part.m_nPartType;
    for (int k = 0; k < part.GetNodeCount(); ++k) {
      const ServiceEngine::LocalWarpNodeSquare& s = part.GetNodeSquares()[k];
      boxes.push_back({static_cast<float>(s.m_nLeft), static_cast<float>(s.m_nTop),
                       static_cast<float>(s.m_nLeft + s.m_nWidth),
                       static_cast<float>(s.m_nTop + s.m_nHeight)});
    }
  }
  return boxes;
}

class LocalWarpPacketTest : public JawFacePacketTest {
 protected:
  LocalWarpPacketTest() : JawFacePacketTest("lv_local_warp_") {}

  std::unique_ptr<PrismoraImage> MakeCapture() {
    std::unique_ptr<PrismoraImage> capture = LoadedCapture();
    // Only the cheekbones act: every other reshaping flag of the file stays at the value the
    // load resets it to, where its cell leaves the face alone.
    const std::vector<int> flags = FileFlags();
    EXPECT_NE(std::find(flags.begin(), flags.end(),
                        static_cast<int>(kParameterFlag_FacialRefine_CheekBone)),
              flags.end());
    return capture;
  }

  Image Run(PrismoraImage& capture, float strength) {
    return Capture(capture, kParameterFlag_FacialRefine_CheekBone, strength);
  }
};

TEST_P(LocalWarpPacketTest, TheCheekboneFlagDrawsTheCheekEdgeInAndNothingBeyondItsRegions) {
  std::unique_ptr<PrismoraImage> capture = MakeCapture();
  const Image full = Run(*capture, 1.0f);

  // Measured against the input: the packet's other cells leave the frame at their resets.
  const int row = static_cast<int>(std::lround(m_points[kCheekLandmark].y));
  for (bool left : {true, false}) {
    SCOPED_TRACE(left ? "image-left cheek" : "image-right cheek");
    const float inward =
        (Edge(full, row, left) - Edge(m_input, row, left)) * (left ? 1.0f : -1.0f);
    EXPECT_GE(inward, 1.0f);
  }

  const std::vector<Box> boxes = DrawnBoxes(m_points);
  ASSERT_EQ(boxes.size(), 2u);
  int outside = 0, worstOutside = 0;
  for (int y = 0; y < kSize; ++y) {
    for (int x = 0; x < kSize; ++x) {
      const bool drawn = std::any_of(boxes.begin(), boxes.end(), [&](const Box& b) {
        return !BlockOutside({b.x0 - 2.0f, b.y0 - 2.0f, b.x1 + 2.0f, b.y1 + 2.0f}, x, y);
      });
      if (drawn) continue;
      ++outside;
      worstOutside = std::max(worstOutside, LevelsApart(full, m_input, x, y));
    }
  }
  EXPECT_GT(outside, kSize * kSize / 2);
  EXPECT_LE(worstOutside, 2);
}

INSTANTIATE_TEST_SUITE_P(Packets, LocalWarpPacketTest, ::testing::Values("face_reshape.json"));

}  // namespace
}  // namespace makeuptest
}  // namespace Lucernova
