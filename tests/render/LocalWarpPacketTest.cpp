// The shipped face reshaping file's local warp through the capture renderer: on a bright face
// shape over a dark ground, the cheekbone flag at 1 draws the cheek edge inward, and nothing
// else changes beyond the regions the cell draws.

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
#include "effect/engine/DegreeParam.h"
#include "effect/reshape/EffectLocalWarpCell.h"
#include "effect/reshape/localwarp/CLocalWarpPartManager.h"
#include "service/core/Face2DService.h"
#include "service/core/FaceDataObj.h"
#include "service/core/RequireDataService.h"
#include "service/core/ServiceContext.h"
#include "service/face/Face2DInfo.h"

namespace Lucernova {
namespace makeuptest {
namespace {

constexpr float kScale = 0.2f;
constexpr float kFaceLevel = 220.0f;
constexpr float kGroundLevel = 30.0f;
constexpr int kCheekLandmark = 112;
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

// The face: inside the jaw contour (landmarks 109 to 141) and the half ellipse over the line
// joining its ends, bright grey; the rest dark grey.
Image FaceNV21(const std::vector<IPoint_<float>>& points) {
  const std::vector<IPoint_<float>> jaw(points.begin() + 109, points.begin() + 142);
  const IPoint_<float> a = points[109], b = points[141];
  const float cx = 0.5f * (a.x + b.x), cy = 0.5f * (a.y + b.y);
  const float rx = 0.5f * std::hypot(b.x - a.x, b.y - a.y), ry = 1.2f * rx;
  const float level[3] = {kFaceLevel, kFaceLevel, kFaceLevel};
  const float ground[3] = {kGroundLevel, kGroundLevel, kGroundLevel};
  return PaintNV21([&](int x, int y) -> const float* {
    const float px = x + 0.5f, py = y + 0.5f;
    const float ex = (px - cx) / rx, ey = (py - cy) / ry;
    const bool forehead = py <= cy && ex * ex + ey * ey <= 1.0f;
    return InsidePolygon(jaw, px, py) || forehead ? level : ground;
  });
}

// Where the luma of row `y` first rises through the middle level from the left (the
// image-left face edge), or falls through it from the centre to the right (the image-right
// one), interpolated between the two pixels around it.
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

// Every "ParamFlag" of the shipped effects, whatever cell holds it.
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
std::vector<int> FileFlags() {
  std::vector<int> flags;
  CollectFlags(ShippedEffects(), flags);
  return flags;
}

LVCore::lv_json ShippedCell() {
  const LVCore::lv_json effects = ShippedEffects();
  for (const LVCore::lv_json& entry : effects.at("Effects")) {
    if (entry.at("EffectName") == "LocalWarp") return entry;
  }
  ADD_FAILURE() << "no LocalWarp entry";
  return LVCore::lv_json::object();
}

// The pixel boxes the shipped cheekbone parts draw for the face at strength 1, from the
// cell's own part managers on a face service of this frame size.
std::vector<Box> DrawnBoxes(const std::vector<IPoint_<float>>& points) {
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
  std::vector<Box> boxes;
  if (face == nullptr) {
    ADD_FAILURE() << "no face";
    return boxes;
  }
  EffectEngine::EffectLocalWarpCell cell;
  cell.SetEffectName("LocalWarp");
  cell.SetServiceContext(context.get());
  cell.Read(ShippedCell(), "");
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

class LocalWarpPacketTest : public MakeupPacketTest {
 protected:
  LocalWarpPacketTest() : MakeupPacketTest("lv_local_warp_") {}

  void SetUp() override {
    MakeupPacketTest::SetUp();
    m_points = PlacedFace(kScale);
    m_input = FaceNV21(m_points);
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
    // Only the cheekbones act: every other reshaping flag of the file stays at the value the
    // load resets it to, where its cell leaves the face alone.
    const std::vector<int> flags = FileFlags();
    EXPECT_NE(std::find(flags.begin(), flags.end(),
                        static_cast<int>(kParameterFlag_FacialRefine_CheekBone)),
              flags.end());
    return capture;
  }

  Image Run(PrismoraImage& capture, float strength) {
    EXPECT_EQ(capture.SetEffectParamsValue(kParameterFlag_FacialRefine_CheekBone, strength), 0);
    Image in = m_input.clone();
    Image out(kSize, kSize, Image::kImageFormat_NV21, 1);
    EXPECT_EQ(capture.RunCaptureImage(&in, &out, &m_faces, nullptr), 0);
    return out;
  }

  std::vector<IPoint_<float>> m_points;
  Image m_input;
  FaceFeatures m_faces;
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
