// The foggy face cells with faces from the 2D face service: the face-mask cell changes only
// the rectangles of faces with a strength, in place, alike with and without framebuffer
// fetch; the advanced cell's degree and face-mask maps and its whole-frame pass.

#include <gtest/gtest.h>

#include <array>
#include <cmath>
#include <memory>
#include <string>
#include <vector>

#include "core/Rect.h"
#include "effect/engine/DegreeParam.h"
#include "effect/engine/EffectPhaser.h"
#include "effect/retouch/EffectRetouchFoggyAdvanceCell.h"
#include "effect/retouch/EffectRetouchFoggyFaceMaskCell.h"
#include "effect/retouch/GLRetouchFoggyBaseProcessFilter.h"
#include "effect/retouch/WholeFaceMaterialInfo.h"
#include "service/core/Face2DService.h"
#include "service/core/FaceDataObj.h"
#include "service/core/GlobalStateService.h"
#include "service/core/RequireDataService.h"
#include "service/core/SegmentMaskService.h"
#include "service/core/ServiceTestSupport.h"
#include "service/face/Face2DInfo.h"
#include "service/gl/GLFrameBufferObject.h"
#include "service/image/Image.h"
#include "support/LogCapture.h"
#include "tests/effect/retouch/FactoryCellTestSupport.h"
#include "tests/effect/smoothing/SmoothingTestSupport.h"
#include "tests/service/face/SyntheticFace.h"

namespace {

using EffectEngine::EffectRetouchFoggyAdvanceCell;
using EffectEngine::EffectRetouchFoggyFaceMaskCell;
using LVCore::lv_json;
using lvtest::FloatImage;

// Two synthetic faces side by side on a 2000 x 1500 detection canvas, drawn at 256 x 192.
constexpr int kDetectWidth = 2000;
// Both sizes are 4:3, so a detection point scales by 256 / 2000 = 192 / 1500 = 0.128 on either
// axis and the faces keep their shape in the frame.
constexpr int kDetectHeight = 1500;
constexpr int kWidth = 256;
constexpr int kHeight = 192;
constexpr float kByteLevel = 1.0f / 255.0f;

// The base lies in 168 to 200 (180, the checker's 12 up or down, and a ripple of 0 to 8). Taking
// 30 levels off per channel puts blue at 108 to 140, so no channel clips and the checker keeps its
// full height in each.
FloatImage SkinFrame(int w, int h) {
  FloatImage image(w, h);
  for (int y = 0; y < h; ++y)
    for (int x = 0; x < w; ++x) {
      // Bright skin with a fine checker of +-12 levels, which the retouch smooths.
      const int base = 180 + ((x + y) % 2 == 0 ? 12 : -12) + (x * 7 + y * 3) % 9;
      for (int c = 0; c < 3; ++c) image.At(x, y, c) = static_cast<float>(base - 30 * c) / 255.0f;
      image.At(x, y, 3) = 1.0f;
    }
  return image;
}

bool Inside(const LVCore::Rect_<float>& r, int x, int y) {
  return x >= static_cast<int>(r.x) && x < static_cast<int>(r.x) + static_cast<int>(r.width) &&
         y >= static_cast<int>(r.y) && y < static_cast<int>(r.y) + static_cast<int>(r.height);
}

class FoggyFaceCellTest : public lvtest::GLTest {
 protected:
  void SetUp() override {
    lvtest::GLTest::SetUp();
    m_frame = SkinFrame(kWidth, kHeight);
    m_back = lvtest::RandomByteImage(kWidth, kHeight, 3);
    // A white material image: the whole face region carries mask 200 / 255.
    ServiceEngine::Image image(10, 15, ServiceEngine::ImageFormat::RGBA, 1);
    // A row is 10 RGBA pixels, so 40 bytes, alpha included. Rows are stepped by the stride because
    // it may exceed those 40 bytes.
    for (int y = 0; y < 15; ++y)
      for (int x = 0; x < 40; ++x) image.m_pPlane[0][y * image.m_nStride[0] + x] = 200;
    // The file name must match "Path" in CellJson, and the directory is the one Start passes to
    // Read.
    ASSERT_TRUE(image.Save((m_dir.Path() + "/mask.png").c_str()));
  }
  void TearDown() override {
    // The cell holds a raw pointer to the context, so it goes first. The base class is torn down
    // last, after the GL objects' owners are gone.
    m_cell.reset();
    m_context.reset();
    glBindFramebuffer(GL_FRAMEBUFFER, 0);
    lvtest::GLTest::TearDown();
  }
  // A context (its GPU an Adreno or the driver's own), the cell read from `json`, initialised
  // and registered, and one frame of the two faces.
  template <class Cell>
  Cell* Start(bool adreno, const lv_json& json) {
    // A test may call Start more than once, so the old cell is dropped before the context it
    // points to. Cell pointers from an earlier Start dangle from here on.
    m_cell.reset();
    m_context.reset();
    if (adreno) {
      // The identity is in force only inside this branch, so the context has to be constructed
      // here for the Adreno strings to reach it.
      lvtest::ScopedGpuIdentity gpu("Qualcomm", "Adreno (TM) 740");
      m_context = std::make_unique<ServiceEngine::ServiceContext>();
    } else {
      m_context = std::make_unique<ServiceEngine::ServiceContext>();
    }
    // Room for the two faces passed below, set before the face service is initialised.
    m_context->GetGlobalStateService()->m_nMaxStashFaceCount = 2;
    m_context->GetFace2DService()->Initialize();
    // m_cell takes ownership and the typed pointer is only a view of it. On failure the caller
    // gets null and has to assert before using it.
    auto* cell = lvtest::GenerateTypedCell<Cell>("RetouchFoggy", json, m_cell);
    if (cell == nullptr) return nullptr;
    // The context is set before Initialize, and the parameters are read before it too, since the
    // material path and the scale come from the json.
    cell->SetServiceContext(m_context.get());
    cell->Read(json, m_dir.Path() + "/");
    EXPECT_TRUE(cell->Initialize());
    cell->RegisterRequireData();
    m_context->GetRequireDataService()->AddRequire(0);
    // An offset of 1000 is half the detection width, which puts the second face 128 pixels to the
    // right in the frame. The ids 1 and 2 are the keys of m_mapFaceDegree, while FaceInfo takes
    // the indices 0 and 1.
    std::vector<ServiceEngine::FaceDataItem> items = {Face(1, 0.0f), Face(2, 1000.0f)};
    ServiceEngine::Face2DService* faces = m_context->GetFace2DService();
    faces->Reset();
    EXPECT_TRUE(faces->Update(items, 2, kDetectWidth, kDetectHeight, kWidth, kHeight));
    EXPECT_EQ(faces->m_nFaceCount, 2);
    return cell;
  }
  // The item only points at the landmarks. Their array is on the heap and its owner moves into
  // m_landmarks, so the address stays good when that vector grows and the points outlive the item.
  ServiceEngine::FaceDataItem Face(int id, float dx) {
    auto points = std::make_unique<lvtest::FaceLandmarks>(lvtest::SyntheticFrontalFace());
    for (LVCore::Vector2& p : *points) p = LVCore::Vector2(p.x + dx, p.y);
    ServiceEngine::FaceDataItem item;
    item.m_bHasLandmarks = 1;
    item.m_bHasForeheadLandmarks = 1;
    item.m_nLandmarkCount = 194;
    item.m_pLandmarks = points->data();
    item.m_bHasFaceId = 1;
    item.m_nFaceId = id;
    m_landmarks.push_back(std::move(points));
    return item;
  }
  // `degree` is the default strength, used for a face without its own entry in m_mapFaceDegree.
  // The scale factor 0.5 makes the processing size 128 x 96 for the 256 x 192 frame.
  static lv_json CellJson(const char* type, float degree) {
    return {{"EffectName", "RetouchFoggy"}, {"Type", type},
            {"Path", "mask.png"},           {"ScaleOpt", {{"Factor", 0.5}}},
            {"SampleInterval", 1.0},        {"DegreeParam", {{"Default", degree}}}};
  }
  // Takes a position in the service's list, not a face id: index 0 is the face with id 1.
  ServiceEngine::Face2DInfo* FaceInfo(int index) {
    return m_context->GetFace2DService()->GetFace2DInfo(index);
  }

  lvtest::TempDir m_dir;
  std::unique_ptr<ServiceEngine::ServiceContext> m_context;
  std::unique_ptr<EffectEngine::EffectBaseCell> m_cell;
  // Keeps the landmark arrays alive for the whole test; it is not emptied between two calls of
  // Start.
  std::vector<std::unique_ptr<lvtest::FaceLandmarks>> m_landmarks;
  FloatImage m_frame;
  FloatImage m_back;
};

TEST_F(FoggyFaceCellTest, StatisticsScissorGrowsTheFaceByTenFramePixels) {
  const LVCore::Rect_<float> rect{100.0f, 200.0f, 300.0f, 400.0f};
  const std::array<int, 4> box =
      EffectRetouchFoggyFaceMaskCell::StatisticsScissor(rect, 540.0f / 1080.0f, 960.0f / 1920.0f);
  // Traced at scale 0.5: x = (100 - 10) x 0.5 = 45, y = (200 - 10) x 0.5 = 95, width = (300 + 20)
  // x 0.5 = 160, height = (400 + 20) x 0.5 = 210. The margin is applied before scaling, and the
  // last two values are sizes, not far edges.
  EXPECT_EQ(box, (std::array<int, 4>{45, 95, 160, 210}));
}

TEST_F(FoggyFaceCellTest, FaceMaskChangesOnlyTheRectanglesOfFacesWithAStrength) {
  FloatImage results[2];
  for (int fetch = 0; fetch < 2; ++fetch) {
    SCOPED_TRACE(fetch);
    auto* cell = Start<EffectRetouchFoggyFaceMaskCell>(fetch == 1, CellJson("FaceMask", 0.8f));
    ASSERT_NE(cell, nullptr);
    ASSERT_TRUE(cell->m_bIsInit);
    ASSERT_EQ(cell->m_pProcessFilter->m_bUseFBOFetch, fetch == 1);
    // Overrides the default of 0.8 for the face with id 2.
    cell->m_pDegreeParam->m_mapFaceDegree[2] = 0.0f;
    // Both faces have their mesh data: the second is left alone by its strength alone.
    ASSERT_TRUE(cell->m_pMaterialInfo->CheckData(FaceInfo(0)));
    ASSERT_TRUE(cell->m_pMaterialInfo->CheckData(FaceInfo(1)));
    const LVCore::Rect_<float> first = cell->m_pMaterialInfo->GetFaceRoiRect(FaceInfo(0));
    // Guards the test itself: an empty rectangle would leave no place where a change is allowed.
    ASSERT_GT(first.width, 10.0f);
    lvtest::TestFrame frame(m_context.get(), m_frame, m_back);
    cell->Render(&frame.Pair());
    // The cell works in place, so the result is still in the front buffer and the pair must not
    // have been swapped.
    EXPECT_FALSE(frame.Swapped());
    EXPECT_TRUE(cell->m_vecWorkFbos.empty());
    const FloatImage out = frame.ReadFront();
    int changed = 0;
    for (int y = 0; y < kHeight; ++y)
      for (int x = 0; x < kWidth; ++x) {
        const bool inside = Inside(first, x, y);
        for (int c = 0; c < 3; ++c) {
          // Compared exactly, with no tolerance, because pixels outside the rectangle must keep
          // their bytes.
          if (out.At(x, y, c) != m_frame.At(x, y, c)) {
            ++changed;
            EXPECT_TRUE(inside) << x << "," << y;
          }
        }
      }
    // Without this a cell that draws nothing would pass the loop above.
    EXPECT_GT(changed, 100);
    results[fetch] = out;
  }
  // The two paths may round differently into 8 bits, hence one level of slack.
  EXPECT_LE(lvtest::MaxDifference(results[0], results[1]), kByteLevel + 1e-6f);
}

TEST_F(FoggyFaceCellTest, FaceMaskLeavesTheFrameWithoutAValidFront) {
  auto* cell = Start<EffectRetouchFoggyFaceMaskCell>(false, CellJson("FaceMask", 0.8f));
  ASSERT_NE(cell, nullptr);
  lvtest::TestFrame frame(m_context.get(), m_frame, m_back);
  // Render has to return before drawing or swapping, so both buffers are compared for exact
  // equality below.
  frame.Pair().m_bFrontBound = false;
  cell->Render(&frame.Pair());
  EXPECT_FALSE(frame.Swapped());
  EXPECT_EQ(lvtest::MaxDifference(frame.ReadFront(), m_frame), 0.0f);
  EXPECT_EQ(lvtest::MaxDifference(frame.ReadBack(), m_back), 0.0f);
}

TEST_F(FoggyFaceCellTest, AdvanceDegreeMapHoldsEachFacesOwnDegree) {
  lv_json json = CellJson("Advance", 0.6f);
  json["NonFaceFactorType"] = 0;
  json["NonFaceRefFactor"] = 1.0;
  auto* cell = Start<EffectRetouchFoggyAdvanceCell>(false, json);
  ASSERT_NE(cell, nullptr);
  ASSERT_TRUE(cell->m_bIsInit);
  cell->m_pDegreeParam->m_mapFaceDegree[2] = 0.9f;  // face 1 keeps the non-face degree 0.6
  // The steps of a render are called by hand, in this order, because Render gives the work
  // framebuffers back before the maps could be read: sizes, then framebuffers, then the mesh
  // buffers that DrawFaceMaps uses.
  ASSERT_TRUE(cell->ComputeProcessSize(kWidth, kHeight));
  ASSERT_TRUE(cell->AllocWorkFbos());
  cell->m_pMaterialCoordBuffer = cell->m_pMaterialInfo->GetMaterialCoordBuffer();
  cell->m_pMaterialIndexBuffer = cell->m_pMaterialInfo->GetMaterialIndexBuffer();
  cell->DrawFaceMaps(0.6f);
  // Work slot 3 holds the face mask and slot 4 the degree map; both are copied out before the
  // recycling.
  const FloatImage masks = lvtest::ReadRgba8(*cell->m_vecWorkFbos[3]);
  const FloatImage degrees = lvtest::ReadRgba8(*cell->m_vecWorkFbos[4]);
  cell->RecycleWorkFbos();
  // Processing pixels of each face's nose bridge (dense point 57 lies inside the face).
  const auto at = [](const FloatImage& image, ServiceEngine::Face2DInfo* face, int c) {
    // Dense points are in frame pixels, so they are halved to reach the processing size.
    const LVCore::Vector2 p = face->m_aDensePoints[57];
    return image.At(static_cast<int>(p.x * 0.5f), static_cast<int>(p.y * 0.5f), c);
  };
  EXPECT_NEAR(at(degrees, FaceInfo(0), 0), 0.6f, kByteLevel);
  // 0.9 x 255 = 229.5 has no exact byte, so the stored value is half a level off; 0.6 is exactly
  // 153.
  EXPECT_NEAR(at(degrees, FaceInfo(1), 0), 0.9f, kByteLevel);
  // Two opposite corners, (0, 0) and (127, 95), lie outside the faces and show the degree passed
  // to DrawFaceMaps.
  EXPECT_NEAR(degrees.At(0, 0, 0), 0.6f, kByteLevel);
  EXPECT_NEAR(degrees.At(kWidth / 2 - 1, kHeight / 2 - 1, 0), 0.6f, kByteLevel);
  // Both faces' material masks, the one at the non-face degree too.
  EXPECT_GT(at(masks, FaceInfo(0), 1), 0.5f);
  // The material mask is 200 / 255, about 0.78, so 0.5 leaves room for filtering.
  EXPECT_GT(at(masks, FaceInfo(1), 1), 0.5f);
  EXPECT_EQ(masks.At(0, 0, 1), 0.0f);
}

TEST_F(FoggyFaceCellTest, AdvanceDrawsTheWholeFrameOnceWithTheSkinMask) {
  lv_json json = CellJson("Advance", 0.8f);
  auto* cell = Start<EffectRetouchFoggyAdvanceCell>(false, json);
  ASSERT_NE(cell, nullptr);
  ServiceEngine::SegmentMaskService* masks = m_context->GetSegmentMaskService();
  // Full skin weight on each pixel, so the mask itself holds back no part of the frame.
  const std::vector<uint8_t> skin(static_cast<std::size_t>(kWidth) * kHeight, 255);
  {
    // Without mask 0 nothing is drawn.
    lvtest::TestFrame frame(m_context.get(), m_frame, m_back);
    cell->Render(&frame.Pair());
    EXPECT_FALSE(frame.Swapped());
  }
  ASSERT_TRUE(masks->SetTextureData(0, skin.data(), kWidth, kHeight));
  lvtest::TestFrame frame(m_context.get(), m_frame, m_back);
  // Opened after the render without a mask, so that only errors from the complete render count.
  lvtest::LogCapture log(LVCore::kLogError);
  cell->Render(&frame.Pair());
  // Unlike the face-mask cell, this one draws into the other buffer and swaps, so ReadFront
  // returns the result.
  EXPECT_TRUE(frame.Swapped());
  EXPECT_TRUE(cell->m_vecWorkFbos.empty());
  const FloatImage out = frame.ReadFront();
  // Faces and the non-face skin are smoothed alike.
  EXPECT_GT(lvtest::MaxDifference(out, m_frame), 4.0f * kByteLevel);
  for (const lvtest::LogEntry& e : log.Entries()) ADD_FAILURE() << e.text;
}

}  // namespace
