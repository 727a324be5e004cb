// The whole-face ROI mesh on the shared surfaceless context: which template triangles a
// rectangle keeps (by vertex, by crossing, by half, without the mouth), the texture
// coordinates through the whole rectangle, the build-once rule, and the pixel rectangle the
// kept vertices cover on a face.

#include <GLES3/gl32.h>
#include <gtest/gtest.h>

#include <algorithm>
#include <array>
#include <cmath>
#include <cstdint>
#include <iterator>
#include <set>
#include <vector>

#include "core/Vector2.h"
#include "service/core/GlobalStateService.h"
#include "service/face/Face2DInfo.h"
#include "service/face/FacePartTestSupport.h"
#include "service/face/ModelFace2D.h"
#include "service/face/WholeFaceRoiMeshBufferInfo.h"
#include "support/GLTestEnvironment.h"
#include "support/LogCapture.h"

namespace {

using LVCore::Vector2;
using ServiceEngine::ModelFace2D;
using ServiceEngine::WholeFaceRoiMeshBufferInfo;
using Rect = LVCore::Rect_<float>;
using Triangle = std::array<uint16_t, 3>;

// The lip rectangle of the lip masks, in template pixels.
const Rect kLipRect(360.0f, 792.0f, 292.0f, 132.0f);

// Fixture that compares meshes as multisets of sorted index triples. Sorting inside a triple makes
// two windings of one triangle equal, and the multiset ignores the order in which triangles were
// written while still showing one written twice.
class WholeFaceRoiMeshBufferInfoTest : public lvtest::GLTest {
 protected:
  // The template has to be loaded here because the tests hand `&m_face` to Build and also read its
  // points and triangles to work out what they expect.
  void SetUp() override {
    lvtest::GLTest::SetUp();
    m_face.LoadTemplate();
    m_face.m_nMode = 1;
    // Build receives this block as a bare pointer without a length, so its size comes from the
    // service's own constant and not from a number chosen here.
    m_scratch.assign(ServiceEngine::GlobalStateService::kScratchBlockSize, 0);
  }

  // The triangles of a built mesh, read back from its element buffer, each sorted.
  static std::multiset<Triangle> Triangles(const WholeFaceRoiMeshBufferInfo& mesh) {
    // The indices come from the GL buffer, so this checks what was uploaded. A triple stored as 7,
    // 3, 5 goes in as 3, 5, 7.
    std::multiset<Triangle> triangles;
    const std::vector<uint16_t> indices = lvtest::ReadIndices(*mesh.GetElementBuffer());
    EXPECT_EQ(indices.size(), static_cast<size_t>(mesh.GetIndexCount()));
    // The bound `i + 2` keeps the loop from reading past the end when the count is no multiple of
    // three: with 7 indices it stops after the triangles at 0 and 3.
    for (size_t i = 0; i + 2 < indices.size(); i += 3) {
      Triangle t = {indices[i], indices[i + 1], indices[i + 2]};
      std::sort(t.begin(), t.end());
      triangles.insert(t);
    }
    return triangles;
  }

  // Uses a new mesh for each call, because a mesh that is already built ignores later Build
  // arguments. The returned triples are copies, so they outlive the mesh and its buffers.
  std::multiset<Triangle> Build(const Rect& roi, bool excludeMouth, int half) {
    WholeFaceRoiMeshBufferInfo mesh;
    EXPECT_TRUE(mesh.Build(&m_face, roi, m_scratch.data(), excludeMouth, half));
    return Triangles(mesh);
  }

  // The borders count as inside: for the lip rectangle, which spans x 360 to 652 and y 792 to 924,
  // the point (652, 924) is still in.
  static bool Inside(const Vector2& p, const Rect& r) {
    return p.x >= r.x && p.x <= r.x + r.width && p.y >= r.y && p.y <= r.y + r.height;
  }

  ModelFace2D m_face{true};
  std::vector<uint8_t> m_scratch;
};

// Checks the two certain cases for each template triangle: one with a vertex inside must be kept,
// one whose bounding box misses the rectangle must not. A triangle in between, with overlapping
// boxes but no vertex inside, is left unasserted here because the boxes alone can't decide it.
TEST_F(WholeFaceRoiMeshBufferInfoTest, KeepsEveryTriangleWithAVertexInsideAndNoneFarAway) {
  const Vector2* points = m_face.GetMeshPointsPixels();
  const Rect rects[] = {kLipRect, Rect(70, 50, 850, 1120), Rect(210, 410, 290, 110)};
  for (const Rect& roi : rects) {
    SCOPED_TRACE(roi.x);
    const std::multiset<Triangle> kept = Build(roi, false, 0);
    ASSERT_FALSE(kept.empty());
    for (int t = 0; t < ModelFace2D::kMeshTriangleCount; ++t) {
      Triangle tri = {m_face.m_aMeshTriangles[t][0], m_face.m_aMeshTriangles[t][1],
                      m_face.m_aMeshTriangles[t][2]};
      // Brings the template triangle into the same sorted form as the keys of `kept`; without it,
      // count() would miss triangles stored in another vertex order.
      std::sort(tri.begin(), tri.end());
      const bool anyInside =
          Inside(points[tri[0]], roi) || Inside(points[tri[1]], roi) || Inside(points[tri[2]], roi);
      float minX = points[tri[0]].x, maxX = minX, minY = points[tri[0]].y, maxY = minY;
      for (uint16_t v : tri) {
        minX = std::min(minX, points[v].x);
        maxX = std::max(maxX, points[v].x);
        minY = std::min(minY, points[v].y);
        maxY = std::max(maxY, points[v].y);
      }
      // The comparisons are strict, so boxes that merely touch are not apart. This matches the
      // inclusive borders of Inside, and the two conditions can never hold together for one
      // triangle.
      const bool boxesApart =
          maxX < roi.x || minX > roi.x + roi.width || maxY < roi.y || minY > roi.y + roi.height;
      if (anyInside) {
        // Asking for exactly one also catches a triangle that was written twice.
        EXPECT_EQ(kept.count(tri), 1u) << "triangle " << t;
      }
      if (boxesApart) {
        EXPECT_EQ(kept.count(tri), 0u) << "triangle " << t;
      }
    }
  }
}

// Covers the crossing rule on its own: the square lies on an edge, well away from the edge's ends,
// so its triangles can't be kept for having a vertex inside.
TEST_F(WholeFaceRoiMeshBufferInfoTest, ARectangleWithoutPointsKeepsTheTrianglesItCrosses) {
  // A 2 x 2 square on the middle of the first triangle's first edge.
  const Vector2* points = m_face.GetMeshPointsPixels();
  const uint16_t a = m_face.m_aMeshTriangles[0][0];
  const uint16_t b = m_face.m_aMeshTriangles[0][1];
  const Vector2 middle((points[a].x + points[b].x) * 0.5f, (points[a].y + points[b].y) * 0.5f);
  const Rect roi(middle.x - 1.0f, middle.y - 1.0f, 2.0f, 2.0f);
  // Checks the precondition for all mesh points. If one lay in the square, triangles could be kept
  // by the vertex rule and the test would say nothing about crossing.
  for (int i = 0; i < ModelFace2D::kMeshPointCount; ++i) {
    ASSERT_FALSE(Inside(points[i], roi)) << "mesh point " << i << " lies in the square";
  }
  const std::multiset<Triangle> kept = Build(roi, false, 0);
  // Every triangle along that edge, the first among them.
  std::multiset<Triangle> alongEdge;
  for (const auto& t : m_face.m_aMeshTriangles) {
    // Each comparison adds 0 or 1, so the sum is 2 only for a triangle that has both a and b, in
    // whatever positions they stand.
    const int shared = (std::count(t, t + 3, a) > 0) + (std::count(t, t + 3, b) > 0);
    if (shared < 2) continue;
    Triangle tri = {t[0], t[1], t[2]};
    std::sort(tri.begin(), tri.end());
    alongEdge.insert(tri);
  }
  ASSERT_FALSE(alongEdge.empty());
  // This is a lower bound only: other triangles that reach the small square may be kept as well.
  for (const Triangle& t : alongEdge) EXPECT_EQ(kept.count(t), 1u);
}

// Builds the same rectangle whole and as halves 1 and 2, with a separate mesh for each since a
// mesh builds once. The half may change which triangles are kept but not the texture coordinates.
TEST_F(WholeFaceRoiMeshBufferInfoTest, HalvesKeepDifferentTrianglesOverTheSameCoordinates) {
  WholeFaceRoiMeshBufferInfo whole, right, left;
  ASSERT_TRUE(whole.Build(&m_face, kLipRect, m_scratch.data(), false, 0));
  ASSERT_TRUE(right.Build(&m_face, kLipRect, m_scratch.data(), false, 1));
  ASSERT_TRUE(left.Build(&m_face, kLipRect, m_scratch.data(), false, 2));
  const std::multiset<Triangle> wholeSet = Triangles(whole);
  const std::multiset<Triangle> rightSet = Triangles(right);
  const std::multiset<Triangle> leftSet = Triangles(left);
  EXPECT_NE(rightSet, leftSet);
  EXPECT_LT(rightSet.size(), wholeSet.size());
  EXPECT_LT(leftSet.size(), wholeSet.size());
  // Every triangle the rectangle keeps meets one of its halves, and no half keeps more.
  std::set<Triangle> both(rightSet.begin(), rightSet.end());
  // A triangle kept by both halves must be counted once, so the merge goes into a set. Adding the
  // two sizes would count it twice.
  both.insert(leftSet.begin(), leftSet.end());
  EXPECT_EQ(both, std::set<Triangle>(wholeSet.begin(), wholeSet.end()));

  // Texture coordinates through the whole rectangle in all three.
  const std::vector<Vector2> uv = lvtest::ReadPoints(*whole.GetVertexBuffer());
  // There is one coordinate for every template point, not only for the kept ones, so the
  // template's indices address this buffer without renumbering.
  ASSERT_EQ(uv.size(), static_cast<size_t>(ModelFace2D::kMeshPointCount));
  EXPECT_EQ(whole.GetVertexBuffer()->m_nType, 8);
  EXPECT_EQ(whole.GetVertexBuffer()->m_nStride, 8);
  EXPECT_EQ(whole.GetElementBuffer()->m_nType, 1);
  EXPECT_EQ(whole.GetElementBuffer()->m_nUsage, GL_STATIC_DRAW);
  const Vector2* points = m_face.GetMeshPointsPixels();
  for (int i = 0; i < ModelFace2D::kMeshPointCount; ++i) {
    // The literals repeat kLipRect and must change with it. A point at x = 506 gets (506 - 360) /
    // 292 = 0.5, and one at x = 68 gets -1: points outside the rectangle are not clamped to 0..1.
    ASSERT_FLOAT_EQ(uv[i].x, (points[i].x - 360.0f) / 292.0f) << i;
    ASSERT_FLOAT_EQ(uv[i].y, (points[i].y - 792.0f) / 132.0f) << i;
  }
  // Exact equality is meant here. Had a half been mapped through its own width of 146 instead of
  // 292, its u values would differ from those of the whole rectangle.
  for (WholeFaceRoiMeshBufferInfo* half : {&right, &left}) {
    const std::vector<Vector2> other = lvtest::ReadPoints(*half->GetVertexBuffer());
    ASSERT_EQ(other.size(), uv.size());
    for (size_t i = 0; i < uv.size(); ++i) {
      ASSERT_EQ(other[i].x, uv[i].x) << i;
      ASSERT_EQ(other[i].y, uv[i].y) << i;
    }
  }
}

TEST_F(WholeFaceRoiMeshBufferInfoTest, ExcludingTheMouthDropsExactlyTheTenMouthTriangles) {
  const std::multiset<Triangle> with = Build(kLipRect, false, 0);
  const std::multiset<Triangle> without = Build(kLipRect, true, 0);
  std::multiset<Triangle> mouth;
  for (const auto& t : m_face.m_aMouthTriangles) {
    Triangle tri = {t[0], t[1], t[2]};
    std::sort(tri.begin(), tri.end());
    mouth.insert(tri);
  }
  // A multiset would also count a repeated triangle, so this pins the number that the size check
  // at the end relies on.
  ASSERT_EQ(mouth.size(), 10u);
  std::multiset<Triangle> dropped;
  // set_difference needs both ranges sorted in the same order, which iterating over the multisets
  // gives, and it subtracts by count, so a triangle present twice and removed once would still
  // appear.
  std::set_difference(with.begin(), with.end(), without.begin(), without.end(),
                      std::inserter(dropped, dropped.begin()));
  EXPECT_EQ(dropped, mouth);
  // The difference shows only what went missing. This check adds that leaving out the mouth
  // brought in no other triangles.
  EXPECT_EQ(with.size(), without.size() + 10);
}

// Only equal neighbours merge: 4, 5, 6, 6, 7, 8 becomes 4, 5, 6, 7, 8, while 4, 5, 4 stays as it
// is. The copy therefore can't be read as index triples.
TEST_F(WholeFaceRoiMeshBufferInfoTest, TheIndexCopyCollapsesRunsOfEqualNeighbours) {
  WholeFaceRoiMeshBufferInfo mesh;
  ASSERT_TRUE(mesh.Build(&m_face, kLipRect, m_scratch.data(), false, 0));
  std::vector<uint16_t> expected = lvtest::ReadIndices(*mesh.GetElementBuffer());
  ASSERT_FALSE(expected.empty());
  // std::unique moves the surviving values to the front and returns their new end; the erase cuts
  // off what is left behind it.
  expected.erase(std::unique(expected.begin(), expected.end()), expected.end());
  EXPECT_EQ(mesh.GetIndexCopy(), expected);
  // The template's triangle lists do run an index on into the next triangle.
  EXPECT_LT(mesh.GetIndexCopy().size(), static_cast<size_t>(mesh.GetIndexCount()));
}

TEST_F(WholeFaceRoiMeshBufferInfoTest, ASecondBuildLeavesTheBuffersAlone) {
  WholeFaceRoiMeshBufferInfo mesh;
  ASSERT_TRUE(mesh.Build(&m_face, kLipRect, m_scratch.data(), false, 0));
  // The GL names alone would not show a buffer refilled in place, so the contents are read back as
  // well.
  const GLuint vbo = mesh.GetVertexBuffer()->GetHandle();
  const GLuint ebo = mesh.GetElementBuffer()->m_nEboId;
  const std::vector<Vector2> uv = lvtest::ReadPoints(*mesh.GetVertexBuffer());
  const std::vector<uint16_t> indices = lvtest::ReadIndices(*mesh.GetElementBuffer());
  const std::vector<uint16_t> copy = mesh.GetIndexCopy();
  // The rectangle, the mouth flag and the half all differ from the first call, so a rebuild would
  // show. The call still returns true, because the mesh is built.
  EXPECT_TRUE(mesh.Build(&m_face, Rect(0, 0, 1000, 1500), m_scratch.data(), true, 2));
  EXPECT_EQ(mesh.GetVertexBuffer()->GetHandle(), vbo);
  EXPECT_EQ(mesh.GetElementBuffer()->m_nEboId, ebo);
  const std::vector<Vector2> uvAfter = lvtest::ReadPoints(*mesh.GetVertexBuffer());
  ASSERT_EQ(uvAfter.size(), uv.size());
  // For the second rectangle u would be x / 1000, so a point at x = 360 would go from 0 to 0.36.
  for (size_t i = 0; i < uv.size(); ++i) ASSERT_EQ(uvAfter[i].x, uv[i].x) << i;
  EXPECT_EQ(lvtest::ReadIndices(*mesh.GetElementBuffer()), indices);
  EXPECT_EQ(mesh.GetIndexCopy(), copy);
}

// Separates two kinds of refusal: a null face or scratch block returns false silently, while an
// unusable rectangle or half number also logs a message. In both the mesh stays unbuilt.
TEST_F(WholeFaceRoiMeshBufferInfoTest, MissingInputsOrABadRectangleBuildNothing) {
  {
    WholeFaceRoiMeshBufferInfo mesh;
    lvtest::LogCapture log;
    EXPECT_FALSE(mesh.Build(nullptr, kLipRect, m_scratch.data(), false, 0));
    EXPECT_FALSE(mesh.Build(&m_face, kLipRect, nullptr, false, 0));
    EXPECT_TRUE(log.Texts().empty());
    EXPECT_FALSE(mesh.IsBuilt());
    EXPECT_EQ(mesh.GetVertexBuffer(), nullptr);
    EXPECT_EQ(mesh.GetElementBuffer(), nullptr);
  }
  struct Case {
    Rect roi;
    int half;
  };
  // An infinite width and a NaN x would both pass a check that only asks for positive sizes, so
  // they need cases of their own. The valid halves are 0, 1 and 2, and the last two cases lie just
  // outside that range.
  const Case cases[] = {{Rect(360, 792, 0, 132), 0},
                        {Rect(360, 792, 292, -1), 0},
                        {Rect(NAN, 792, 292, 132), 0},
                        {Rect(360, 792, INFINITY, 132), 0},
                        {kLipRect, 3},
                        {kLipRect, -1}};
  for (const Case& c : cases) {
    SCOPED_TRACE(c.half);
    // A new mesh and a new log capture for each case keep an earlier result or message from
    // satisfying the checks of a later one.
    WholeFaceRoiMeshBufferInfo mesh;
    lvtest::LogCapture log;
    EXPECT_FALSE(mesh.Build(&m_face, c.roi, m_scratch.data(), false, c.half));
    EXPECT_TRUE(log.Contains("WholeFaceRoiMeshBufferInfo::Build::illegal roi"));
    EXPECT_FALSE(mesh.IsBuilt());
  }
}

// Goes through the empty results first (nothing built, no dense points, null face), then checks
// the measured rectangle with and without clipping by the face's box.
TEST_F(WholeFaceRoiMeshBufferInfoTest, TheRoiRectCoversTheKeptVerticesOnTheFaceWithinItsBox) {
  WholeFaceRoiMeshBufferInfo mesh;
  ServiceEngine::Face2DInfo info;
  // Nothing kept yet.
  Rect empty = mesh.GetRoiRect(&info);
  EXPECT_EQ((std::array<float, 4>{empty.x, empty.y, empty.width, empty.height}),
            (std::array<float, 4>{0, 0, 0, 0}));
  ASSERT_TRUE(mesh.Build(&m_face, kLipRect, m_scratch.data(), false, 0));
  // A face without dense points has nothing to measure.
  empty = mesh.GetRoiRect(&info);
  EXPECT_EQ(empty.width, 0.0f);
  EXPECT_EQ(mesh.GetRoiRect(nullptr).width, 0.0f);

  // The template itself shifted and halved as the face's dense points.
  const Vector2* points = m_face.GetMeshPointsPixels();
  for (int i = 0; i < ModelFace2D::kMeshPointCount; ++i) {
    // The fractions .25 and .75 keep whole template coordinates off whole pixels, so rounding
    // outwards matters: a template x of 360 lands at 190.25.
    info.m_aDensePoints[i] = Vector2(points[i].x * 0.5f + 10.25f, points[i].y * 0.5f + 20.75f);
  }
  info.m_nDensePointCount = ModelFace2D::kMeshPointCount;
  float minX = 1e9f, minY = 1e9f, maxX = -1e9f, maxY = -1e9f;
  // Walks the indices and not all dense points, since only vertices of kept triangles count. A
  // vertex shared by several triangles is visited repeatedly without changing the extremes.
  for (uint16_t index : lvtest::ReadIndices(*mesh.GetElementBuffer())) {
    minX = std::min(minX, info.m_aDensePoints[index].x);
    minY = std::min(minY, info.m_aDensePoints[index].y);
    maxX = std::max(maxX, info.m_aDensePoints[index].x);
    maxY = std::max(maxY, info.m_aDensePoints[index].y);
  }
  struct Case {
    const char* name;
    std::array<float, 4> box;
    std::array<float, 4> expected;
  };
  // The bounds grow by half a pixel before rounding outwards. A minimum of 190.25 gives
  // floor(189.75) = 189, where a plain floor would give 190.
  const float x0 = std::floor(minX - 0.5f), y0 = std::floor(minY - 0.5f);
  const float x1 = std::ceil(maxX + 0.5f), y1 = std::ceil(maxY + 0.5f);
  // Cutting 3 pixels off the left moves x by 3 and takes 3 from the width, so the right edge
  // stays. Cutting the right or bottom leaves the origin alone and only shrinks the size.
  const Case cases[] = {
      {"box around the face", {0, 0, 1000, 1000}, {x0, y0, x1 - x0, y1 - y0}},
      {"box cuts the top left",
       {x0 + 3, y0 + 2, 1000, 1000},
       {x0 + 3, y0 + 2, x1 - x0 - 3, y1 - y0 - 2}},
      {"box cuts the bottom right", {0, 0, x1 - 4, y1 - 5}, {x0, y0, x1 - 4 - x0, y1 - 5 - y0}},
  };
  for (const Case& c : cases) {
    SCOPED_TRACE(c.name);
    // Only the box changes between the cases, so the rectangle has to be worked out from the face
    // on each call and not remembered in the mesh.
    std::copy(c.box.begin(), c.box.end(), info.m_aDenseBox);
    const Rect r = mesh.GetRoiRect(&info);
    EXPECT_EQ((std::array<float, 4>{r.x, r.y, r.width, r.height}), c.expected);
  }
}

}  // namespace
