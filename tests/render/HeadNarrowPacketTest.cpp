// The shipped face reshaping file's head narrowing through the capture renderer: on a bright
// head shape over a dark ground, the head-narrow flag draws the outline inward at the ends of
// the face contour, less at half strength, and leaves the frame beyond the outline ring.

#include <gtest/gtest.h>

#include <algorithm>
#include <cmath>
#include <fstream>
#include <memory>
#include <sstream>
#include <string>
#include <vector>

#include "Lucernova/Image.h"
#include "MakeupPacketTestSupport.h"
#include "core/Json.h"
#include "effect/reshape/EffectHeadNarrowGroupCell.h"
#include "service/core/Face2DService.h"
#include "service/core/FaceDataObj.h"
#include "service/core/RequireDataService.h"
#include "service/core/ServiceContext.h"
#include "service/face/Face2DInfo.h"
#include "service/face/PoseEstimator.h"

namespace Lucernova {
namespace makeuptest {
namespace {

constexpr float kScale = 0.2f;
constexpr float kFaceLevel = 220.0f;
constexpr float kGroundLevel = 30.0f;
constexpr const char* kEffects = "face_reshape_effects.json";

bool InsidePolygon(const std::vector<IPoint_<float>>& polygon, float x, float y) {
  bool inside = false;
  for (std::size_t i = 0, j = polygon.size() - 1; i < polygon.size(); j = i++) {
    const IPoint_<float>& a = polygon[i];
    const IPoint_<float>& b = polygon[j];
    if ((a.y > y) != (b.y > y) && x < (b.x - a.x) * (y - a.y) / (b.y - a.y) + a.x) inside = !inside;
  }
  return inside;
}

// The head: inside the jaw contour (landmarks 109 to 141) and the half ellipse over the line
// joining its ends, bright grey; the rest dark grey.
Image HeadNV21(const std::vector<IPoint_<float>>& points) {
  const std::vector<IPoint_<float>> jaw(points.begin() + 109, points.begin() + 142);
  const IPoint_<float> a = points[109], b = points[141];
  const float cx = 0.5f * (a.x + b.x), cy = 0.5f * (a.y + b.y);
  const float rx = 0.5f * std::hypot(b.x - a.x, b.y - a.y), ry = 1.2f * rx;
  const float level[3] = {kFaceLevel, kFaceLevel, kFaceLevel};
  const float ground[3] = {kGroundLevel, kGroundLevel, kGroundLevel};
  return PaintNV21([&](int x, int y) -> const float* {
    const float px = x + 0.5f, py = y + 0.5f;
    const float ex = (px - cx) / rx, ey = (py - cy) / ry;
    const bool top = py <= cy && ex * ex + ey * ey <= 1.0f;
    return InsidePolygon(jaw, px, py) || top ? level : ground;
  });
}

// Where the luma of row `y` first rises through the middle level from the left, or falls
// through it from the centre to the right, interpolated between the two pixels around it.
float Edge(const Image& nv21, int y, bool left) {
  const float middle = 0.5f * (kFaceLevel + kGroundLevel);
  const uint8_t* row = nv21.plane0 + y * nv21.stride0;
  if (left) {
    for (int x = 0; x + 1 < kSize / 2; ++x) {
      const float l0 = row[x], l1 = row[x + 1];
      if (l0 < middle && l1 >= middle) return x + 0.5f + (middle - l0) / (l1 - l0);
    }
  } else {
    for (int x = kSize / 2; x + 1 < kSize; ++x) {
      const float l0 = row[x], l1 = row[x + 1];
      if (l0 >= middle && l1 < middle) return x + 0.5f + (l0 - middle) / (l0 - l1);
    }
  }
  ADD_FAILURE() << "no edge on row " << y;
  return 0.0f;
}

LVCore::lv_json ShippedEffects() {
  std::ifstream in(std::string(LV_RESOURCES_DIR) + "/render/Effect/" + kEffects);
  std::stringstream text;
  text << in.rdbuf();
  return LVCore::lv_json::parse(text.str());
}

void CollectFlags(const LVCore::lv_json& value, std::vector<int>& flags) {
  if (value.is_object()) {
    for (auto it = value.begin(); it != value.end(); ++it) {
      if (it.key() == "ParamFlag" && it.value().is_number_integer()) {
        flags.push_back(it.value().get<int>());
      } else {
        CollectFlags(it.value(), flags);
      }
    }
  } else if (value.is_array()) {
    for (const LVCore::lv_json& item : value) CollectFlags(item, flags);
  }
}

LVCore::lv_json ShippedCell() {
  const LVCore::lv_json effects = ShippedEffects();
  for (const LVCore::lv_json& entry : effects.at("Effects")) {
    if (entry.at("EffectName") == "HeadNarrowGroup") return entry;
  }
  ADD_FAILURE() << "no HeadNarrowGroup entry";
  return LVCore::lv_json::object();
}

// The outline ring (mesh vertices 101-124, pixels) the shipped cell lays on the face, and
// the face's size factor, from the cell's own mesh on a face service of this frame size.
std::vector<IPoint_<float>> OutlineRing(const std::vector<IPoint_<float>>& points, float& sizeFactor) {
  auto context = std::make_unique<ServiceEngine::ServiceContext>();
  context->GetFace2DService()->Initialize();
  context->GetRequireDataService()->AddRequire(0);
  std::vector<LVCore::Vector2> landmarks;
  for (const IPoint_<float>& p : points) landmarks.push_back({p.x, p.y});
  ServiceEngine::FaceDataItem item;
  item.m_bHasLandmarks = 1;
  item.m_bHasForeheadLandmarks = 1;
  item.m_nLandmarkCount = static_cast<int32_t>(landmarks.size());
  item.m_pLandmarks = landmarks.data();
  item.m_bHasFaceId = 1;
  item.m_nFaceId = 1;
  ServiceEngine::Face2DService* faces = context->GetFace2DService();
  EXPECT_TRUE(faces->Update({item}, 1, kSize, kSize, kSize, kSize));
  ServiceEngine::Face2DInfo* face = faces->m_nFaceCount > 0 ? faces->GetFace2DInfo(0) : nullptr;
  std::vector<IPoint_<float>> ring;
  const ServiceEngine::PosEstimatorData* pose = face == nullptr ? nullptr : face->GetHeadPose(0);
  if (pose == nullptr) {
    ADD_FAILURE() << "no face or pose";
    return ring;
  }
  EffectEngine::EffectHeadNarrowGroupCell cell;
  cell.SetEffectName("HeadNarrowGroup");
  cell.SetServiceContext(context.get());
  cell.Read(ShippedCell(), "");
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

class HeadNarrowPacketTest : public MakeupPacketTest {
 protected:
  HeadNarrowPacketTest() : MakeupPacketTest("lv_head_narrow_") {}

  void SetUp() override {
    MakeupPacketTest::SetUp();
    m_points = PlacedFace(kScale);
    m_input = HeadNV21(m_points);
    m_faces.setFaceCount(1);
    lvtest::SetDetectedFace(m_faces, 0, m_points);
    m_faces.setDetectionShape(kSize, kSize, 1);
  }

  std::unique_ptr<PrismoraImage> MakeCapture() {
    auto capture = std::make_unique<PrismoraImage>();
    capture->SetResourcesPath(Resources().c_str()).SetUseInnerSkinDetect(false);
    EXPECT_EQ(capture->Initialize(), 0);
    const std::string packet = Resources() + "render/Effect/" + GetParam();
    EXPECT_EQ(capture->LoadEffectConfig(kEffectIndex_FacialRefine, packet.c_str()), 0);
    capture->RefreshEffectConfig();
    // Only the head narrowing acts: every other reshaping flag of the file stays at the value
    // the load resets it to, where its cell leaves the face alone.
    std::vector<int> flags;
    CollectFlags(ShippedEffects(), flags);
    EXPECT_NE(std::find(flags.begin(), flags.end(), static_cast<int>(kParameterFlag_HeadNarrow)), flags.end());
    return capture;
  }

  Image Run(PrismoraImage& capture, float strength) {
    EXPECT_EQ(capture.SetEffectParamsValue(kParameterFlag_HeadNarrow, strength), 0);
    Image in = m_input.clone();
    Image out(kSize, kSize, Image::kImageFormat_NV21, 1);
    EXPECT_EQ(capture.RunCaptureImage(&in, &out, &m_faces, nullptr), 0);
    return out;
  }

  std::vector<IPoint_<float>> m_points;
  Image m_input;
  FaceFeatures m_faces;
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
