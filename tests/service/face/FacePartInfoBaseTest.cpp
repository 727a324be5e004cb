// The common parts of the face-part mesh and point infos on the shared surfaceless context:
// uploads and their failures, the update frame, the region of interest, the rectangle
// bounds and the scratch block's typed room.

#include <GLES3/gl32.h>
#include <gtest/gtest.h>

#include <cmath>
#include <cstdint>
#include <limits>
#include <memory>
#include <vector>

#include "core/Vector2.h"
#include "service/core/GlobalStateService.h"
#include "service/face/FacePartMeshBufferInfo.h"
#include "service/face/FacePartPointInfo.h"
#include "service/face/FacePartTestSupport.h"
#include "service/gl/GLResourceService.h"
#include "support/GLTestEnvironment.h"
#include "support/LogCapture.h"

namespace {

using LVCore::Vector2;
using ServiceEngine::FacePartMeshBufferInfo;
using ServiceEngine::FacePartPointInfo;
using ServiceEngine::MakeRoiRect;
using ServiceEngine::TransformRectBounds;

// Fixture for the tests that create or read GL buffers. The region, rectangle and scratch tests
// use plain TEST because the functions they call work on memory alone.
class FacePartInfoBaseTest : public lvtest::GLTest {};

// Reaches the two upload methods directly, so a test can fill one buffer at a time; the
// using-declarations make them public here whatever access the base gives them.
class TestMeshInfo : public FacePartMeshBufferInfo {
 public:
  using FacePartMeshBufferInfo::FacePartMeshBufferInfo;
  using FacePartMeshBufferInfo::UploadIndices;
  using FacePartMeshBufferInfo::UploadTexCoords;
};

class TestPointInfo : public FacePartPointInfo {
 public:
  // The 6 and 7 are the buffer types handed to the base, and the update-frame test reads them back
  // as m_nType of the position and the normalized buffer. Without a service the argument is null.
  explicit TestPointInfo(ServiceEngine::GLResourceService* resources = nullptr)
      : FacePartPointInfo(resources, 6, 7) {}
  using FacePartPointInfo::NeedsUpdate;
  using FacePartPointInfo::UploadPositions;
};

// The result is x, y, width, height. The minimum loses one pixel and the maximum gains one, both
// are rounded down and then clamped to 0..size-1. For "inside", x runs from 9.25 to 31, giving 9
// and width 31 - 9 = 22; y runs from 19 to 41.5, giving 19 and height 41 - 19 = 22.
TEST(FacePartRoiTest, TheRegionIsWidenedRoundedAndClampedToTheImage) {
  struct Case {
    const char* what;
    std::vector<Vector2> points;
    float expected[4];
  };
  const float nan = std::numeric_limits<float>::quiet_NaN();
  const Case cases[] = {
      {"outside on three sides", {{-5.0f, 10.0f}, {50.2f, 2000.0f}}, {0, 9, 51, 90}},
      {"inside", {{10.25f, 20.0f}, {30.0f, 40.5f}}, {9, 19, 22, 22}},
      {"a single point", {{50.0f, 50.0f}}, {49, 49, 2, 2}},
      {"whole image and more", {{-100, -100}, {500, 500}}, {0, 0, 99, 99}},
      {"a NaN point is ignored", {{nan, nan}, {20.0f, 30.0f}}, {19, 29, 2, 2}},
  };
  ASSERT_GT(std::size(cases), 0u);
  for (const Case& c : cases) {
    // Seeded with -1, which no case expects, so a value the function leaves unwritten fails the
    // comparison.
    float roi[4] = {-1, -1, -1, -1};
    ASSERT_TRUE(MakeRoiRect(c.points.data(), static_cast<int>(c.points.size()), 100, 100, roi))
        << c.what;
    for (int k = 0; k < 4; ++k) EXPECT_EQ(roi[k], c.expected[k]) << c.what << " value " << k;
  }
  float roi[4] = {7, 7, 7, 7};
  const Vector2 point(1, 1);
  // An empty point list, a null pointer and a zero or negative image size are each refused, and
  // the 7 seeded in roi[0] must still be there afterwards.
  EXPECT_FALSE(MakeRoiRect(&point, 0, 100, 100, roi));
  EXPECT_FALSE(MakeRoiRect(nullptr, 1, 100, 100, roi));
  EXPECT_FALSE(MakeRoiRect(&point, 1, 0, 100, roi));
  EXPECT_FALSE(MakeRoiRect(&point, 1, 100, -1, roi));
  EXPECT_EQ(roi[0], 7.0f);
}

// The matrix is two rows of three: x' = m0*x + m1*y + m2 and y' = m3*x + m4*y + m5, then the
// scales apply. Edges are truncated before the size is taken: in "identity, halved" the x edges 10
// and 41 become 5 and 20.5, so the width is 20 - 5 = 15.
TEST(FacePartRoiTest, TransformRectBoundsMapsScalesAndTruncatesTheCorners) {
  struct Case {
    const char* what;
    LVCore::Rect_<int> rect;
    float matrix[6];
    float sx;
    float sy;
    LVCore::Rect_<int> expected;
  };
  const Case cases[] = {
      {"identity, halved", {10, 21, 31, 40}, {1, 0, 0, 0, 1, 0}, 0.5f, 0.5f, {5, 10, 15, 20}},
      {"identity", {3, 4, 5, 6}, {1, 0, 0, 0, 1, 0}, 1.0f, 1.0f, {3, 4, 5, 6}},
      {"translated, anisotropic",
       {0, 0, 10, 10},
       {1, 0, 2.5f, 0, 1, -3},
       2.0f,
       1.0f,
       {5, -3, 20, 10}},
      // (x, y) -> (-y, x): corners (0,0) (10,0) (10,20) (0,20) go to (0,0) (0,10) (-20,10)
      // (-20,0).
      {"quarter turn", {0, 0, 10, 20}, {0, -1, 0, 1, 0, 0}, 1.0f, 1.0f, {-20, 0, 20, 10}},
      // Truncation is towards zero: -2.5 -> -2, 7.5 -> 7, 1.5 -> 1.
      {"truncated", {-5, 0, 20, 3}, {1, 0, 0, 0, 1, 0}, 0.5f, 0.5f, {-2, 0, 9, 1}},
  };
  ASSERT_GT(std::size(cases), 0u);
  for (const Case& c : cases) {
    const LVCore::Rect_<int> r = TransformRectBounds(c.rect, c.matrix, c.sx, c.sy);
    EXPECT_EQ(r.x, c.expected.x) << c.what;
    EXPECT_EQ(r.y, c.expected.y) << c.what;
    EXPECT_EQ(r.width, c.expected.width) << c.what;
    EXPECT_EQ(r.height, c.expected.height) << c.what;
  }
  // The right edge lands at 1e31, far beyond int. Converting such a float directly is undefined in
  // C++, so the function has to limit the value first; the width is then the largest int minus 0.
  const float huge[6] = {1e30f, 0, 0, 0, 1, 0};
  const LVCore::Rect_<int> r = TransformRectBounds({0, 0, 10, 10}, huge, 1.0f, 1.0f);
  EXPECT_EQ(r.x, 0) << "saturated, not undefined";
  EXPECT_EQ(r.width, std::numeric_limits<int>::max());
}

TEST(FacePartScratchTest, ScratchPointsStayInsideTheBlock) {
  // Filled with 0xff because four such bytes read as a NaN float, so the later comparison with
  // 0.0f passes only if ScratchPoints cleared the memory it hands out.
  std::vector<uint8_t> block(ServiceEngine::GlobalStateService::kScratchBlockSize, 0xff);
  const int capacity =
      static_cast<int>(ServiceEngine::GlobalStateService::kScratchBlockSize / sizeof(Vector2));
  Vector2* all = ServiceEngine::ScratchPoints(block.data(), 0, capacity);
  ASSERT_NE(all, nullptr);
  EXPECT_EQ(all[capacity - 1].x, 0.0f) << "zeroed";
  // The offset counts points, not bytes, so the second run starts 134 * sizeof(Vector2) bytes into
  // the block.
  Vector2* second = ServiceEngine::ScratchPoints(block.data(), 134, 134);
  EXPECT_EQ(reinterpret_cast<uint8_t*>(second), block.data() + 134 * sizeof(Vector2));
  // Offset plus count may reach the capacity but not pass it: 0 + capacity was accepted above, 1 +
  // capacity is one point too many. Negative offsets, negative counts and a null block also give
  // null.
  EXPECT_EQ(ServiceEngine::ScratchPoints(block.data(), 1, capacity), nullptr);
  EXPECT_EQ(ServiceEngine::ScratchPoints(block.data(), -1, 2), nullptr);
  EXPECT_EQ(ServiceEngine::ScratchPoints(block.data(), 0, -2), nullptr);
  EXPECT_EQ(ServiceEngine::ScratchPoints(nullptr, 0, 2), nullptr);
}

TEST_F(FacePartInfoBaseTest, UploadsFillTheBuffersAsMeshesDrawThem) {
  ServiceEngine::GLResourceService resources;
  // Every check runs once with a resource service and once with null, since an info must behave
  // the same with either source. The service is declared outside the loop and so outlives each
  // info.
  ServiceEngine::GLResourceService* const sources[] = {&resources, nullptr};
  for (ServiceEngine::GLResourceService* source : sources) {
    TestMeshInfo info(source);
    EXPECT_EQ(info.GetTexCoordBuffer(), nullptr);
    EXPECT_EQ(info.GetIndexBuffer(0), nullptr);
    const Vector2 uv[3] = {{0.0f, 0.0f}, {1.0f, 0.0f}, {0.5f, 1.0f}};
    ASSERT_TRUE(info.UploadTexCoords(uv, 3));
    ServiceEngine::GLVertexBufferObject* vbo = info.GetTexCoordBuffer();
    ASSERT_NE(vbo, nullptr);
    // A one-row layout: the width is the point count, the stride is the 8 bytes of a Vector2, and
    // the size is 3 * 8 = 24.
    EXPECT_EQ(vbo->m_nType, 8);
    EXPECT_EQ(vbo->m_nWidth, 3);
    EXPECT_EQ(vbo->m_nHeight, 1);
    EXPECT_EQ(vbo->m_nStride, 8);
    EXPECT_EQ(vbo->m_nSize, 24);
    EXPECT_EQ(info.GetVertexCount(), 3);
    const std::vector<Vector2> back = lvtest::ReadPoints(*vbo);
    ASSERT_EQ(back.size(), 3u);
    EXPECT_EQ(back[2].x, 0.5f);

    // The element binding of a bound vertex array survives the upload.
    GLuint vao = 0;
    // GL keeps the element buffer binding inside the bound vertex array. An upload that left its
    // own buffer bound would silently change what that vertex array draws, so a foreign buffer is
    // bound first and queried afterwards.
    GLuint other = 0;
    glGenVertexArrays(1, &vao);
    glGenBuffers(1, &other);
    glBindVertexArray(vao);
    glBindBuffer(GL_ELEMENT_ARRAY_BUFFER, other);
    const uint16_t indices[6] = {0, 1, 2, 2, 1, 0};
    ASSERT_TRUE(info.UploadIndices(1, indices, 6));
    GLint bound = 0;
    glGetIntegerv(GL_ELEMENT_ARRAY_BUFFER_BINDING, &bound);
    EXPECT_EQ(static_cast<GLuint>(bound), other);
    glBindVertexArray(0);
    glDeleteBuffers(1, &other);
    glDeleteVertexArrays(1, &vao);

    // Slots are independent: filling slot 1 leaves slot 0 null. Six 16-bit indices give a size of
    // 12 bytes.
    EXPECT_EQ(info.GetIndexBuffer(0), nullptr);
    const ServiceEngine::GLElementBuffer* ebo = info.GetIndexBuffer(1);
    ASSERT_NE(ebo, nullptr);
    EXPECT_EQ(ebo->m_nCount, 6);
    EXPECT_EQ(ebo->m_nSize, 12);
    EXPECT_EQ(ebo->m_nUsage, GL_STATIC_DRAW);
    EXPECT_EQ(info.GetIndexCount(1), 6);
    EXPECT_EQ(lvtest::ReadIndices(*ebo), std::vector<uint16_t>(indices, indices + 6));
    EXPECT_EQ(glGetError(), static_cast<GLenum>(GL_NO_ERROR));
    EXPECT_FALSE(info.IsBuilt()) << "uploads alone never mark a mesh built";
  }
}

TEST_F(FacePartInfoBaseTest, BadUploadsFailAndStoreNothing) {
  TestMeshInfo info;
  const Vector2 uv[1] = {};
  const uint16_t indices[3] = {0, 0, 0};
  EXPECT_FALSE(info.UploadTexCoords(nullptr, 3));
  EXPECT_FALSE(info.UploadTexCoords(uv, 0));
  // Slot numbers are checked on both sides. Slot 1 is accepted in the test above, so 2 is the
  // first one past the end.
  EXPECT_FALSE(info.UploadIndices(-1, indices, 3));
  EXPECT_FALSE(info.UploadIndices(2, indices, 3));
  EXPECT_FALSE(info.UploadIndices(0, nullptr, 3));
  EXPECT_FALSE(info.UploadIndices(0, indices, 0));
  EXPECT_EQ(info.GetVertexCount(), 0);
  // The getters accept a slot out of range as well, answering null and 0.
  EXPECT_EQ(info.GetIndexBuffer(5), nullptr);
  EXPECT_EQ(info.GetIndexCount(5), 0);

  // Without a context GL gives no names: the buffers' own messages, and false.
  lvtest::LogCapture log;
  // Constructed while the context is still current, so the failures below come from the uploads
  // and not from the constructor.
  TestMeshInfo orphan;
  {
    lvtest::ScopedNoCurrentContext none;
    EXPECT_FALSE(orphan.UploadTexCoords(uv, 1));
    EXPECT_FALSE(orphan.UploadIndices(0, indices, 3));
  }
  EXPECT_TRUE(log.Contains("GLVertexBufferObject::FillData failed, vbo is invalid."));
  EXPECT_TRUE(log.Contains("GLElementBuffer::create vbo failed! vbo is invalid."));
  EXPECT_EQ(orphan.GetVertexCount(), 0);
}

TEST_F(FacePartInfoBaseTest, TheUpdateFrameUploadsOncePerFrame) {
  TestPointInfo info;
  ASSERT_TRUE(info.m_bValid);
  EXPECT_EQ(info.GetPositionBuffer()->m_nType, 6);
  EXPECT_EQ(info.GetNormalizedPositionBuffer()->m_nType, 7);
  EXPECT_TRUE(info.NeedsUpdate());
  EXPECT_FALSE(info.UploadPositions(nullptr, 2, 100, 50));
  const Vector2 points[2] = {{10.0f, 20.0f}, {60.0f, 45.0f}};
  // Normalizing divides by the image size, so a zero width is refused before anything is stored:
  // the update flag and the buffer's filled flag both stay false, and the frame can still upload.
  EXPECT_FALSE(info.UploadPositions(points, 2, 0, 50));
  EXPECT_FALSE(info.m_bUpdated);
  EXPECT_FALSE(info.GetPositionBuffer()->m_bIsFilled);

  ASSERT_TRUE(info.UploadPositions(points, 2, 100, 50));
  EXPECT_TRUE(info.m_bUpdated);
  EXPECT_FALSE(info.NeedsUpdate());
  ServiceEngine::GLVertexBufferObject* positions = info.GetPositionBuffer();
  ServiceEngine::GLVertexBufferObject* normalized = info.GetNormalizedPositionBuffer();
  for (ServiceEngine::GLVertexBufferObject* vbo : {positions, normalized}) {
    EXPECT_EQ(vbo->m_nWidth, 2);
    EXPECT_EQ(vbo->m_nHeight, 1);
    EXPECT_EQ(vbo->m_nStride, 8);
    EXPECT_EQ(vbo->m_nSize, 16);
  }
  const std::vector<Vector2> back = lvtest::ReadPoints(*normalized);
  ASSERT_EQ(back.size(), 2u);
  // The expected values repeat the division in float, which allows an exact comparison: 10 / 100
  // and 45 / 50. The other buffer keeps pixel coordinates.
  EXPECT_EQ(back[0].x, 10.0f / 100.0f);
  EXPECT_EQ(back[1].y, 45.0f / 50.0f);
  EXPECT_EQ(lvtest::ReadPoints(*positions)[1].x, 60.0f);
  // The upload also sets the region: x from 10 - 1 = 9 to 60 + 1 = 61 gives width 52, y from 19 to
  // 46 gives height 27.
  const float roi[4] = {9, 19, 52, 27};
  for (int k = 0; k < 4; ++k) EXPECT_EQ(info.m_aRoi[k], roi[k]) << k;

  // An invalid info clears the flag and never asks for an upload.
  info.m_bValid = false;
  // The flag is still true from the upload above, so finding it false afterwards shows that
  // NeedsUpdate itself cleared it.
  EXPECT_FALSE(info.NeedsUpdate());
  EXPECT_FALSE(info.m_bUpdated);
}

TEST_F(FacePartInfoBaseTest, PointInfosWithoutGLNamesAreInvalid) {
  ServiceEngine::GLResourceService resources;
  TestPointInfo pooled(&resources);
  EXPECT_TRUE(pooled.m_bValid);
  std::unique_ptr<TestPointInfo> orphan;
  {
    lvtest::ScopedNoCurrentContext none;
    // Here the constructor itself runs without a context, unlike in the mesh test. The pointer
    // lives outside the block so the invalid info can be examined after it.
    orphan = std::make_unique<TestPointInfo>();
  }
  EXPECT_FALSE(orphan->m_bValid);
  // Set by hand, because a fresh info starts with the flag false and the clearing would not show.
  orphan->m_bUpdated = true;
  EXPECT_FALSE(orphan->NeedsUpdate());
  EXPECT_FALSE(orphan->m_bUpdated);
}

}  // namespace
