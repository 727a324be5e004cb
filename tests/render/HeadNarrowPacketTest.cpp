// The shipped face reshaping file's head narrowing through the capture renderer: on a bright
// head shape over a dark ground, the head-narrow flag draws the outline inward at the ends of
// the face contour, less at half strength, and leaves the frame beyond the outline ring.

#include <gtest/gtest.h>

#include <algorithm>
#include <cmath>
#include <memory>
#include <vector>

#include "ReshapePacketTestSupport.h"
#include "effect/reshape/EffectHeadNarrowGroupCell.h"
#include "service/face/PoseEstimator.h"

namespace Lucernova {
namespace makeuptest {
namespace {


// The outline ring (mesh vertices 101-124, pixels) the shipped cell lays on the face, and
// the face's size factor, from the cell's own mesh on a face service of this frame size.
std::vector<IPoint_<float>> OutlineRing(const std::vector<IPoint_<float>>& points, float& sizeFactor) {
  ServiceFace service(points);
  ServiceEngine::Face2DInfo* face = service.face;
  std::vector<IPoint_<float>> ring;
  const ServiceEngine::PosEstimatorData* pose = face == nullptr ? nullptr : face->GetHeadPose(0);
  if (pose == nullptr) {
    ADD_FAILURE() << "no face or pose";
    return ring;
  }
  EffectEngine::EffectHeadNarrowGroupCell cell;
  cell.SetEffectName("HeadNarrowGroup");
  cell.SetServiceContext(service.context.get());
  cell.Read(ShippedCell("HeadNarrowGroup"), "");
  EXPECT_TRUE(cell.Initialize());
  cell.m_nFrameSize[0] = cell.m_nFrameSize[1] = kSize;
  cell.m_fInvFrameSize[0] = cell.m_fInvFrameSize[1] = 1.0f / kSize;
  cell.UpdateFaceBoxes(kSize, kSize);
  sizeFactor = cell.ComputeSizeFactor(1);
  EXPECT_TRUE(cell.ComputeAnchor(*face, pose->m_fValues, cell.m_mapFaceSizes[1]));
  EXPECT_TRUE(cell.BuildMesh());
  for (int i = 101; i < 125; ++i) {
    ring.push_back({cell.m_vecSrcVertices[2 * i] * kSize, cell.m_vecSrcVertices[2 * i + 1] * kSize});
  }
  return ring;
}

class HeadNarrowPacketTest : public JawFacePacketTest {
 protected:
  HeadNarrowPacketTest() : JawFacePacketTest("lv_head_narrow_") {}

  std::unique_ptr<PrismoraImage> MakeCapture() {
    std::unique_ptr<PrismoraImage> capture = LoadedCapture();
    // Only the head narrowing acts: every other reshaping flag of the file stays at the value
    // the load resets it to, where its cell leaves the face alone.
    std::vector<int> flags;
    CollectFlags(ShippedEffects(), flags);
    EXPECT_NE(std::find(flags.begin(), flags.end(), static_cast<int>(kParameterFlag_HeadNarrow)), flags.end());
    return capture;
  }

  Image Run(PrismoraImage& capture, float strength) {
    return Capture(capture, kParameterFlag_HeadNarrow, strength);
  }
};

TEST_P(HeadNarrowPacketTest, TheHeadNarrowFlagDrawsTheOutlineInAndNothingBeyondTheRing) {
  std::unique_ptr<PrismoraImage> capture = MakeCapture();
  const Image full = Run(*capture, 1.0f);
  const Image half = Run(*capture, 0.5f);
  const Image off = Run(*capture, 0.0f);

  float sizeFactor = 0.0f;
  const std::vector<IPoint_<float>> ring = OutlineRing(m_points, sizeFactor);
  ASSERT_EQ(ring.size(), 24u);
  EXPECT_FLOAT_EQ(sizeFactor, 1.0f);

  // Measured against the input: the packet's other cells leave the frame at their resets.
  for (int landmark : {109, 141}) {
    const bool left = landmark == 109;
    SCOPED_TRACE(landmark);
    const int row = static_cast<int>(std::lround(m_points[landmark].y));
    const float sign = left ? 1.0f : -1.0f;
    const float inward = (Edge(full, row, left) - Edge(m_input, row, left)) * sign;
    const float halfInward = (Edge(half, row, left) - Edge(m_input, row, left)) * sign;
    EXPECT_GE(inward, 1.0f);
    EXPECT_GT(halfInward, 0.0f);
    EXPECT_LT(halfInward, inward);
  }

  // Pixels whose square, grown by 2 px, lies wholly beyond the ring.
  int outside = 0, worstOutside = 0, worstOff = 0;
  for (int y = 0; y < kSize; ++y) {
    for (int x = 0; x < kSize; ++x) {
      worstOff = std::max(worstOff, LevelsApart(off, m_input, x, y));
      bool near = false;
      for (float dy = -2.0f; dy <= 3.0f && !near; dy += 1.0f)
        for (float dx = -2.0f; dx <= 3.0f && !near; dx += 1.0f) near = InsidePolygon(ring, x + dx, y + dy);
      if (near) continue;
      ++outside;
      worstOutside = std::max(worstOutside, LevelsApart(full, m_input, x, y));
    }
  }
  EXPECT_GT(outside, kSize * kSize / 3);
  EXPECT_LE(worstOutside, 2);
  EXPECT_LE(worstOff, 2);
}

INSTANTIATE_TEST_SUITE_P(Packets, HeadNarrowPacketTest, ::testing::Values("face_reshape.json"));

}  // namespace
}  // namespace makeuptest
}  // namespace Lucernova
