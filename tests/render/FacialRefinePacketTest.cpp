// The shipped face reshaping packet through the capture renderer: on a bright face shape over
// a dark ground, the face-lift flag pulls the jaw edge inward, less at half strength, nothing
// changes beyond the parts' grids, strength 0 leaves the frame, and with the UV mapping of the
// effect options the edge moves alike while the face-lift maps show the warp.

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
#include "effect/reshape/EffectFacialRefineCell.h"
#include "effect/reshape/grid/FacialTransGrid.h"
#include "effect/reshape/grid/FacialTransGridGenerator.h"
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
constexpr int kJawLandmark = 119;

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

// Where the luma of row `y` first rises through the middle level from the left: the
// image-left face edge, with linear interpolation between the two pixels around it.
float LeftEdge(const Image& nv21, int y) {
  const float middle = 0.5f * (kFaceLevel + kGroundLevel);
  const uint8_t* row = nv21.plane0 + y * nv21.stride0;
  for (int x = 0; x + 1 < kSize / 2; ++x) {
    const float l0 = row[x], l1 = row[x + 1];
    if (l0 < middle && l1 >= middle) return x + 0.5f + (middle - l0) / (l1 - l0);
  }
  ADD_FAILURE() << "no edge on row " << y;
  return 0.0f;
}

LVCore::lv_json ShippedCell() {
  std::ifstream in(std::string(LV_RESOURCES_DIR) + "/render/Effect/face_reshape_effects.json");
  std::stringstream text;
  text << in.rdbuf();
  const LVCore::lv_json effects = LVCore::lv_json::parse(text.str());
  for (const LVCore::lv_json& entry : effects.at("Effects")) {
    if (entry.at("EffectName") == "FacialRefine") return entry;
  }
  ADD_FAILURE() << "no FacialRefine entry";
  return LVCore::lv_json::object();
}

struct Box {
  float x0 = INFINITY, y0 = INFINITY, x1 = -INFINITY, y1 = -INFINITY;
};

// The box of every grid point (sources and destinations) the shipped parts build for the face
// at strength 1, from the cell's own generators on a face service of this frame size.
Box GridBox(const std::vector<IPoint_<float>>& points) {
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
  Box box;
  if (face == nullptr) {
    ADD_FAILURE() << "no face";
    return box;
  }
  EffectEngine::EffectFacialRefineCell cell;
  cell.SetEffectName("FacialRefine");
  cell.SetServiceContext(context.get());
  cell.Read(ShippedCell(), "");
  EXPECT_TRUE(cell.Initialize());
  for (const auto& degree : cell.m_vecDegreeParams) degree->SetGlobalDegree(1.0f);
  for (EffectEngine::FacialRefinePart& part : cell.m_vecParts) {
    EXPECT_TRUE(cell.GeneratePartMesh(part, face, kSize, kSize)) << part.m_nType;
    const ServiceEngine::FacialTransGrid* grid =
        part.m_pGenerator ? part.m_pGenerator->GetGrid() : nullptr;
    if (grid == nullptr) continue;
    for (int i = 0; i < grid->m_nPointCount; ++i) {
      for (const LVCore::Vector2& p : {grid->m_pSrcPoints[i], grid->m_pDstPoints[i]}) {
        box.x0 = std::min(box.x0, p.x);
        box.y0 = std::min(box.y0, p.y);
        box.x1 = std::max(box.x1, p.x);
        box.y1 = std::max(box.y1, p.y);
      }
    }
  }
  return box;
}

class FacialRefinePacketTest : public MakeupPacketTest {
 protected:
  FacialRefinePacketTest() : MakeupPacketTest("lv_facial_refine_") {}

  void SetUp() override {
    MakeupPacketTest::SetUp();
    m_points = PlacedFace(kScale);
    m_input = FaceNV21(m_points);
    m_faces.setFaceCount(1);
    lvtest::SetDetectedFace(m_faces, 0, m_points);
    m_faces.setDetectionShape(kSize, kSize, 1);
  }

  // The capture renderer with the packet loaded; with `uvMapping` the effect options that turn
  // the UV map on are loaded first.
  std::unique_ptr<PrismoraImage> MakeCapture(bool uvMapping) {
    auto capture = std::make_unique<PrismoraImage>();
    capture->SetResourcesPath(Resources().c_str()).SetUseInnerSkinDetect(false);
    EXPECT_EQ(capture->Initialize(), 0);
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
    const std::string packet = Resources() + "render/Effect/" + GetParam();
    EXPECT_EQ(capture->LoadEffectConfig(kEffectIndex_FacialRefine, packet.c_str()), 0);
    capture->RefreshEffectConfig();
    // The packet's other cells stay at the values the load resets their flags to, where they
    // leave the face alone.
    return capture;
  }

  Image Run(PrismoraImage& capture, float strength) {
    EXPECT_EQ(capture.SetEffectParamsValue(kParameterFlag_FaceLift, strength), 0);
    Image in = m_input.clone();
    Image out(kSize, kSize, Image::kImageFormat_NV21, 1);
    EXPECT_EQ(capture.RunCaptureImage(&in, &out, &m_faces, nullptr), 0);
    return out;
  }

  int JawRow() const { return static_cast<int>(std::lround(m_points[kJawLandmark].y)); }

  std::vector<IPoint_<float>> m_points;
  Image m_input;
  FaceFeatures m_faces;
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
