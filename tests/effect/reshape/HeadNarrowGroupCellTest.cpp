// The head-narrow cell: its entry read and written, the per-face factors, the anchor, the
// mesh and its checks, the element buffers, the tuning controls, and frames on the synthetic
// face, drawn into the frame against a CPU warp of the mesh or as offsets into the UV map.
// Frames are coordinate frames (RGBA32F, each pixel holding its own position), so the output
// says where every pixel sampled.

#include <GLES3/gl32.h>
#include <gtest/gtest.h>

#include <algorithm>
#include <cmath>
#include <map>
#include <memory>
#include <set>
#include <string>
#include <vector>

#include "core/Json.h"
#include "effect/engine/DegreeParam.h"
#include "effect/engine/EffectManager.h"
#include "effect/engine/ParamControl.h"
#include "effect/reshape/EffectHeadNarrowGroupCell.h"
#include "effect/reshape/grid/TransGridTables.h"
#include "service/core/Face2DService.h"
#include "service/core/FaceDataObj.h"
#include "service/core/GlobalStateService.h"
#include "service/core/RequireDataService.h"
#include "service/core/UVMapService.h"
#include "service/face/Face2DInfo.h"
#include "service/face/PoseEstimator.h"
#include "service/gl/GLDoubleBuffer.h"
#include "service/gl/GLElementBuffer.h"
#include "service/gl/GLFrameBufferObject.h"
#include "service/gl/GLTexture.h"
#include "support/LogCapture.h"
#include "tests/effect/brighten/SyntheticFaceFixture.h"
#include "tests/effect/reshape/ReshapeCellTestSupport.h"

namespace {

using EffectEngine::EffectHeadNarrowGroupCell;
using LVCore::lv_json;
using LVCore::Vector2;
using lvtest::FloatImage;

constexpr int kSide = lvtest::kSyntheticFrameSide;
// The text contains the face id, so the test that looks for it must give its broken face the id 5.
constexpr const char* kPoseLine =
    "EffectHeadNarrowGroupCell::Render::FaceId5: Face Lmk is invalid or PosEstimator19 return nullptr";

// Linear filtering and clamping to the edge are what CpuMeshWarp imitates, so both must change
// together. The minification filter is set explicitly because GL's default one reads mipmaps.
// Linear filtering of 32-bit float textures depends on OES_texture_float_linear in GLES.
std::unique_ptr<ServiceEngine::GLTexture> FloatTexture(const FloatImage& image) {
  auto texture = std::make_unique<ServiceEngine::GLTexture>(image.width, image.height, image.pixels.data(), GL_RGBA32F);
  glBindTexture(GL_TEXTURE_2D, texture->m_nTextureId);
  glTexParameteri(GL_TEXTURE_2D, GL_TEXTURE_MIN_FILTER, GL_LINEAR);
  glTexParameteri(GL_TEXTURE_2D, GL_TEXTURE_MAG_FILTER, GL_LINEAR);
  glTexParameteri(GL_TEXTURE_2D, GL_TEXTURE_WRAP_S, GL_CLAMP_TO_EDGE);
  glTexParameteri(GL_TEXTURE_2D, GL_TEXTURE_WRAP_T, GL_CLAMP_TO_EDGE);
  glBindTexture(GL_TEXTURE_2D, 0);
  return texture;
}

// A frame pair over two RGBA32F textures holding `image`.
class FloatFrame {
 public:
  FloatFrame(ServiceEngine::ServiceContext* context, const FloatImage& image)
      : m_pFront(FloatTexture(image)), m_pBack(FloatTexture(image)) {
    m_pair.m_pServiceContextRef = context;
    EXPECT_TRUE(m_pair.SetData(m_pFront->m_nTextureId, m_pBack->m_nTextureId, image.width, image.height, 0, 0,
                               GL_RGBA32F));
    // Leaves the default framebuffer bound, whatever setting up the pair has bound.
    glBindFramebuffer(GL_FRAMEBUFFER, 0);
  }
  ServiceEngine::GLDoubleBuffer& Pair() { return m_pair; }
  // Looks up the front buffer at the time of the call, so it follows a swap of the pair. The
  // buffer has to be bound first, because glReadPixels reads from the currently bound framebuffer.
  FloatImage ReadFront() {
    ServiceEngine::GLFrameBufferObject& fbo = *m_pair.m_pFrontFBO;
    FloatImage image(fbo.m_nWidth, fbo.m_nHeight);
    fbo.Bind();
    glReadPixels(0, 0, image.width, image.height, GL_RGBA, GL_FLOAT, image.pixels.data());
    glBindFramebuffer(GL_FRAMEBUFFER, 0);
    return image;
  }

 private:
  // The textures are declared before the pair that uses their ids. Members are destroyed in
  // reverse order, so the pair goes first.
  std::unique_ptr<ServiceEngine::GLTexture> m_pFront;
  std::unique_ptr<ServiceEngine::GLTexture> m_pBack;
  ServiceEngine::GLDoubleBuffer m_pair;
};

// Red and green hold the normalised position of the pixel centre, for example 0.5 / kSide in the
// first column. Bilinear sampling of such a linear ramp returns the sampled position itself, so
// after a warp the two channels say where a pixel came from.
FloatImage CoordinateFrame() {
  FloatImage image(kSide, kSide);
  for (int y = 0; y < kSide; ++y) {
    for (int x = 0; x < kSide; ++x) {
      image.At(x, y, 0) = (x + 0.5f) / kSide;
      image.At(x, y, 1) = (y + 0.5f) / kSide;
      image.At(x, y, 3) = 1.0f;
    }
  }
  return image;
}

// Counts differing channel values, not pixels: a pixel with new red and green adds two. The
// callers only ask whether the result is zero.
int ChangedPixels(const FloatImage& a, const FloatImage& b) {
  int n = 0;
  for (std::size_t i = 0; i < a.pixels.size(); ++i) n += a.pixels[i] != b.pixels[i] ? 1 : 0;
  return n;
}

// Builds a minimal cell entry with the given degree. Keys from extra replace top-level keys whole
// and are not merged, so an extra DegreeParam would drop the default one completely.
lv_json Entry(float degree, const lv_json& extra = lv_json::object()) {
  lv_json entry = {{"EffectName", "HeadNarrowGroup"}, {"DegreeParam", {{"ParamFlag", -1}, {"Default", degree}}}};
  for (auto it = extra.begin(); it != extra.end(); ++it) entry[it.key()] = it.value();
  return entry;
}

// Vertices are stored flat as x, y pairs in normalised frame coordinates: vertex 97 sits at
// elements 194 and 195.
Vector2 MeshVertex(const EffectHeadNarrowGroupCell& cell, int i, bool dst = false) {
  const std::vector<float>& v = dst ? cell.m_vecDstVertices : cell.m_vecSrcVertices;
  return {v[static_cast<std::size_t>(2 * i)], v[static_cast<std::size_t>(2 * i + 1)]};
}

// Where the mesh of `cell` (its source and warped vertices as laid for the last face) maps each
// pixel of `input`, a coordinate frame or a frame the mesh drew before: a pixel whose centre
// lies in a warped triangle takes the input at the matching point of the source triangle
// (bilinearly, as the frame's texture is sampled), any other pixel keeps its value.
FloatImage CpuMeshWarp(const EffectHeadNarrowGroupCell& cell, const std::vector<uint16_t>& indices,
                       const FloatImage& input) {
  // Pixels outside all triangles keep this copy. Sampling below reads from input and not from out,
  // so pixels already written cannot feed into later ones.
  FloatImage out = input;
  auto sample = [&input](float u, float v, int c) {
    // Turns a normalised position into a texel index measured from texel centres: the centre of
    // pixel 3, at 3.5 / kSide, becomes 3.0. The clamp repeats the edge texels as GL_CLAMP_TO_EDGE
    // does.
    const float fx = std::clamp(u * kSide - 0.5f, 0.0f, kSide - 1.0f);
    const float fy = std::clamp(v * kSide - 0.5f, 0.0f, kSide - 1.0f);
    // The cap at kSide - 2 keeps the neighbour at +1 inside the image. At the last texel the
    // fraction becomes 1, so the full weight goes to that neighbour.
    const int x0 = std::min(static_cast<int>(fx), kSide - 2), y0 = std::min(static_cast<int>(fy), kSide - 2);
    const float ax = fx - x0, ay = fy - y0;
    return (1 - ay) * ((1 - ax) * input.At(x0, y0, c) + ax * input.At(x0 + 1, y0, c)) +
           ay * ((1 - ax) * input.At(x0, y0 + 1, c) + ax * input.At(x0 + 1, y0 + 1, c));
  };
  for (std::size_t t = 0; t + 2 < indices.size(); t += 3) {
    const Vector2 a = MeshVertex(cell, indices[t], true), b = MeshVertex(cell, indices[t + 1], true),
                  c = MeshVertex(cell, indices[t + 2], true);
    const Vector2 sa = MeshVertex(cell, indices[t]), sb = MeshVertex(cell, indices[t + 1]),
                  sc = MeshVertex(cell, indices[t + 2]);
    // Twice the signed area. The weights below are divided by it with its sign, so they come out
    // the same for either winding. Triangles of exactly zero area are skipped because of that
    // division.
    const float area = (b.x - a.x) * (c.y - a.y) - (b.y - a.y) * (c.x - a.x);
    if (area == 0.0f) continue;
    // The bounding box gets a margin of one pixel against rounding and is clipped to the frame.
    // The weights decide afterwards which pixels really belong to the triangle.
    const int x0 = std::max(0, static_cast<int>(std::floor(std::min({a.x, b.x, c.x}) * kSide)) - 1);
    const int x1 = std::min(kSide - 1, static_cast<int>(std::ceil(std::max({a.x, b.x, c.x}) * kSide)) + 1);
    const int y0 = std::max(0, static_cast<int>(std::floor(std::min({a.y, b.y, c.y}) * kSide)) - 1);
    const int y1 = std::min(kSide - 1, static_cast<int>(std::ceil(std::max({a.y, b.y, c.y}) * kSide)) + 1);
    for (int y = y0; y <= y1; ++y) {
      for (int x = x0; x <= x1; ++x) {
        const float px = (x + 0.5f) / kSide, py = (y + 0.5f) / kSide;
        // Barycentric weights of the pixel centre in the warped triangle. Applied to the source
        // triangle, the same weights give the point to sample, which is the backward mapping a GPU
        // performs when it interpolates texture coordinates.
        const float wb = ((px - a.x) * (c.y - a.y) - (py - a.y) * (c.x - a.x)) / area;
        const float wc = ((b.x - a.x) * (py - a.y) - (b.y - a.y) * (px - a.x)) / area;
        const float wa = 1.0f - wb - wc;
        // The small tolerance keeps pixel centres on a shared edge from falling between both
        // triangles. Such a pixel may be written twice, with nearly the same value.
        if (wa < -1e-6f || wb < -1e-6f || wc < -1e-6f) continue;
        const float u = wa * sa.x + wb * sb.x + wc * sc.x;
        const float v = wa * sa.y + wb * sb.y + wc * sc.y;
        for (int ch = 0; ch < 4; ++ch) out.At(x, y, ch) = sample(u, v, ch);
      }
    }
  }
  return out;
}

// Projects the point onto the segment and clamps to its ends. For a = (0,0), b = (10,0) and the
// point (13,4) the parameter 1.3 becomes 1 and the distance is 5. A segment of zero length gives
// the distance to a.
float DistanceToSegment(const Vector2& a, const Vector2& b, float x, float y) {
  const float dx = b.x - a.x, dy = b.y - a.y;
  const float length = dx * dx + dy * dy;
  const float t = length > 0.0f ? std::clamp(((x - a.x) * dx + (y - a.y) * dy) / length, 0.0f, 1.0f) : 0.0f;
  return std::hypot(x - (a.x + t * dx), y - (a.y + t * dy));
}

// The largest distance, in pixels, between where two coordinate frames say a pixel sampled.
float MaxSampleDistance(const FloatImage& a, const FloatImage& b) {
  float worst = 0.0f;
  for (int y = 0; y < kSide; ++y) {
    for (int x = 0; x < kSide; ++x) {
      worst = std::max(worst, std::hypot(a.At(x, y, 0) - b.At(x, y, 0), a.At(x, y, 1) - b.At(x, y, 1)) * kSide);
    }
  }
  return worst;
}

class HeadNarrowGroupCellTest : public lvtest::SyntheticFaceTest {
 protected:
  // The base set-up runs first because the context used below comes from the base fixture. The
  // small scale keeps the size factor at 1, which the test of the drawing threshold asserts.
  void SetUp() override {
    lvtest::SyntheticFaceTest::SetUp();
    m_context->GetRequireDataService()->AddRequire(0);
    lvtest::FacePlacement placement;
    placement.scale = 0.16f;
    placement.turnDegrees = 0.0f;
    placement.centreX = 128.0f;
    placement.centreY = 130.0f;
    Place(placement);
  }

  struct FaceSpec {
    int32_t id;
    std::vector<Vector2> points;
    bool landmarks = true;
    bool forehead = true;
  };
  // The faces of one frame through the face service.
  void UpdateFaces(const std::vector<FaceSpec>& specs) {
    // The items hold raw pointers to the landmarks of specs, which must stay alive until Update
    // returns. The count is fixed at 194, so every spec needs at least that many points, even one
    // whose landmarks are flagged as not valid.
    std::vector<ServiceEngine::FaceDataItem> items(specs.size());
    for (std::size_t i = 0; i < specs.size(); ++i) {
      items[i].m_bHasLandmarks = specs[i].landmarks ? 1 : 0;
      items[i].m_bHasForeheadLandmarks = specs[i].forehead ? 1 : 0;
      items[i].m_nLandmarkCount = 194;
      items[i].m_pLandmarks = specs[i].points.data();
      items[i].m_bHasFaceId = 1;
      items[i].m_nFaceId = specs[i].id;
    }
    ServiceEngine::Face2DService* faces = m_context->GetFace2DService();
    faces->Reset();
    // A fatal assertion leaves only this helper. The calling test goes on after a failure here.
    ASSERT_TRUE(faces->Update(items, static_cast<int>(items.size()), kSide, kSide, kSide, kSide));
  }
  std::vector<Vector2> Points() const { return std::vector<Vector2>(m_points.begin(), m_points.end()); }
  std::vector<Vector2> Shifted(float dx, float dy) const {
    std::vector<Vector2> p = Points();
    for (Vector2& q : p) q = {q.x + dx, q.y + dy};
    return p;
  }

  // Uses EXPECT for the initialisation because the fatal ASSERT macros need a function that
  // returns void.
  std::unique_ptr<EffectHeadNarrowGroupCell> MakeCell(const lv_json& json, bool controls = false) {
    auto cell = ReadCell<EffectHeadNarrowGroupCell>("HeadNarrowGroup", json, controls);
    EXPECT_TRUE(cell->Initialize());
    return cell;
  }
  // Every call makes a new frame pair with the input in both textures, so repeated renders do not
  // build on each other.
  FloatImage Render(EffectHeadNarrowGroupCell& cell, const FloatImage& input) {
    FloatFrame frame(m_context.get(), input);
    cell.Render(&frame.Pair());
    return frame.ReadFront();
  }
  // The mesh of the first face as Render lays it, with its own pose, or with pitch and yaw in
  // degrees when `own` is false.
  bool LayMesh(EffectHeadNarrowGroupCell& cell, float pitch = 0.0f, float yaw = 0.0f, bool own = false) {
    // Sets the frame size by hand because Render does not run here. The face boxes must be updated
    // before the anchor is computed, since the face size passed to it is looked up in a map, where
    // an absent id would be inserted with size 0.
    cell.m_nFrameSize[0] = cell.m_nFrameSize[1] = kSide;
    cell.m_fInvFrameSize[0] = cell.m_fInvFrameSize[1] = 1.0f / kSide;
    cell.UpdateFaceBoxes(kSide, kSide);
    ServiceEngine::Face2DInfo* face = m_context->GetFace2DService()->GetFace2DInfo(0);
    // Entries 3 and 4 are pitch and yaw in radians. The divisor is the number of degrees in a
    // radian, so 20 degrees become about 0.349.
    float pose[6] = {0, 0, 0, pitch / 57.29578f, yaw / 57.29578f, 0};
    if (own) {
      const ServiceEngine::PosEstimatorData* estimate = face->GetHeadPose(0);
      if (estimate == nullptr) return false;
      std::copy(estimate->m_fValues, estimate->m_fValues + 6, pose);
    }
    if (!cell.ComputeAnchor(*face, pose, cell.m_mapFaceSizes[face->m_nFaceId])) return false;
    return cell.BuildMesh();
  }
};

// ---- Read, Write ----

TEST_F(HeadNarrowGroupCellTest, ContourFactorDefaultsAndAShortListIsKeptWithALogLine) {
  struct Case {
    const char* name;
    lv_json factors;  // null: key missing
    std::vector<float> expected;
    bool logged;
  };
  const std::vector<float> defaults(24, 1.3f);
  std::vector<float> full(24);
  for (int i = 0; i < 24; ++i) full[i] = 1.0f + 0.01f * i;
  // The value null leaves the key out of the entry. An absent key and an empty list both give the
  // defaults silently, while a list of 3 out of 24 also gives the defaults but logs a line.
  const std::vector<Case> cases = {
      {"missing", nullptr, defaults, false},
      {"empty", lv_json::array(), defaults, false},
      {"short", lv_json::array({1.1, 1.2, 1.4}), defaults, true},
      {"full", lv_json(full), full, false},
  };
  ASSERT_FALSE(cases.empty());
  for (const Case& c : cases) {
    SCOPED_TRACE(c.name);
    // Created anew for each case before the read, so a line logged by one case does not count for
    // the next.
    lvtest::LogCapture log;
    lv_json entry = Entry(1.0f);
    if (!c.factors.is_null()) entry["ContourFactor"] = c.factors;
    auto cell = ReadCell<EffectHeadNarrowGroupCell>("HeadNarrowGroup", entry);
    ASSERT_EQ(cell->m_vecContourFactor.size(), c.expected.size());
    for (std::size_t i = 0; i < c.expected.size(); ++i) EXPECT_FLOAT_EQ(cell->m_vecContourFactor[i], c.expected[i]);
    EXPECT_EQ(log.Contains("ContourFactor holds 3 of 24 factors, kept the current ones"), c.logged);
  }
  // A later short list keeps what an earlier read gave.
  auto cell = ReadCell<EffectHeadNarrowGroupCell>("HeadNarrowGroup", Entry(1.0f, {{"ContourFactor", full}}));
  // Reads into a cell that already holds the full list. Index 23 must stay at 1.23, which shows
  // that a short list neither overwrites its first entries and resizes, nor brings back 1.3.
  cell->Read(Entry(1.0f, {{"ContourFactor", {2.0, 2.0}}}), "");
  EXPECT_FLOAT_EQ(cell->m_vecContourFactor[23], full[23]);
}

TEST_F(HeadNarrowGroupCellTest, ShelterListReplacesShelterAndWriteKeepsTheKeyOrder) {
  auto cell = ReadCell<EffectHeadNarrowGroupCell>(
      "HeadNarrowGroup",
      Entry(1.0f, {{"SwitchOpt", {{"DymGrid", true}, {"EdgeProtection", true}}},
                   {"TypeOpt", {{"Shelter", 3}, {"ShelterList", {1, 2}}}}}));
  EXPECT_EQ(cell->m_vecShelterList, (std::vector<int32_t>{1, 2}));
  EXPECT_TRUE(cell->m_bDymGrid);
  EXPECT_TRUE(cell->m_bEdgeProtection);
  EXPECT_FALSE(cell->m_bCatMullRomSample);
  // Without a list, the single Shelter value becomes a list of one. In the cell above the list
  // wins and the 3 is dropped.
  auto single = ReadCell<EffectHeadNarrowGroupCell>("HeadNarrowGroup", Entry(1.0f, {{"TypeOpt", {{"Shelter", 3}}}}));
  EXPECT_EQ(single->m_vecShelterList, (std::vector<int32_t>{3}));

  lv_json written;
  cell->Write(written, m_dir.Path() + "/out");
  std::vector<std::string> keys;
  for (auto it = written.begin(); it != written.end(); ++it) keys.push_back(it.key());
  ASSERT_GE(keys.size(), 4u);
  // Only the first four keys are compared, which leaves room for others after them. The size check
  // before it keeps begin() + 4 within the vector.
  EXPECT_EQ(std::vector<std::string>(keys.begin(), keys.begin() + 4),
            (std::vector<std::string>{"EffectName", "SwitchOpt", "TypeOpt", "ContourFactor"}));
  EXPECT_EQ(written["TypeOpt"]["ShelterList"], lv_json({1, 2}));
  EXPECT_EQ(written["SwitchOpt"]["DymGrid"], true);
  EXPECT_EQ(written["ContourFactor"].size(), 24u);
  auto again = ReadCell<EffectHeadNarrowGroupCell>("HeadNarrowGroup", written);
  EXPECT_EQ(again->m_vecShelterList, cell->m_vecShelterList);
  EXPECT_TRUE(again->m_bDymGrid);

  lv_json plain;
  // An empty list is written as no key at all, while the contour factors are written in full even
  // if the entry had none.
  single->m_vecShelterList.clear();
  single->Write(plain, m_dir.Path() + "/out");
  EXPECT_FALSE(plain["TypeOpt"].contains("ShelterList"));
  EXPECT_EQ(plain["ContourFactor"].size(), 24u);
}

TEST_F(HeadNarrowGroupCellTest, DeclaresItsFaceDataAndNeedsADegreeToInitialise) {
  auto cell = MakeCell(Entry(1.0f));
  EXPECT_EQ(cell->m_vecRequireDataIndex, (std::vector<int32_t>{0, 1, 2}));
  EXPECT_TRUE(cell->m_bIsInit);
  ASSERT_NE(cell->m_pIbo, nullptr);
  // 672 indices are 224 triangles, and at two bytes per index they take 1344 bytes.
  EXPECT_EQ(cell->m_pIbo->m_nCount, 672);
  EXPECT_EQ(cell->m_pIbo->m_nSize, 1344);
  EXPECT_EQ(cell->m_pIbo->m_nUsage, GL_STATIC_DRAW);
  auto bare = ReadCell<EffectHeadNarrowGroupCell>("HeadNarrowGroup", {{"EffectName", "HeadNarrowGroup"}});
  EXPECT_FALSE(bare->Initialize());
}

// ---- Factors ----

TEST_F(HeadNarrowGroupCellTest, SizeFactorFollowsTheFaceSizeAndCrowding) {
  auto cell = MakeCell(Entry(1.0f));
  struct Case {
    float size;
    float expected;
  };
  // With a single face only its size counts. The expected values fall in a line from 1 at 0.55 to
  // 0 at 0.75 and are clamped outside: 0.65 gives (0.75 - 0.65) / 0.2 = 0.5.
  const std::vector<Case> sizes = {{0.3f, 1.0f}, {0.55f, 1.0f}, {0.65f, 0.5f}, {0.75f, 0.0f}, {0.9f, 0.0f}};
  ASSERT_FALSE(sizes.empty());
  for (const Case& c : sizes) {
    // Boxes and sizes are set directly, so the factor is tested without going through landmarks. A
    // box is its corner followed by its extent.
    cell->m_mapFaceBoxes = {{1, {0.2f, 0.2f, c.size, c.size}}};
    cell->m_mapFaceSizes = {{1, c.size}};
    EXPECT_NEAR(cell->ComputeSizeFactor(1), c.expected, 1e-5f) << c.size;
  }
  // Two faces of size 0.2 whose centres lie 0.2 apart: half their size sum.
  cell->m_mapFaceBoxes = {{1, {0.1f, 0.3f, 0.2f, 0.2f}}, {2, {0.3f, 0.3f, 0.2f, 0.2f}}};
  cell->m_mapFaceSizes = {{1, 0.2f}, {2, 0.2f}};
  // The centres are at x = 0.2 and 0.4. The distance 0.2 over the size sum 0.4 gives 0.5, and the
  // result is the same seen from either face.
  EXPECT_NEAR(cell->ComputeSizeFactor(1), 0.5f, 1e-5f);
  EXPECT_NEAR(cell->ComputeSizeFactor(2), 0.5f, 1e-5f);
  // The nearest face counts, a tie keeping the first; far apart is no crowding.
  cell->m_mapFaceBoxes = {{1, {0.5f, 0.5f, 0.0f, 0.0f}}, {2, {0.25f, 0.5f, 0.0f, 0.0f}}, {3, {0.75f, 0.5f, 0.0f, 0.0f}}};
  // Both neighbours are exactly 0.25 away, in values a float holds exactly, so this is a true tie.
  // Face 2 gives 0.25 / (0.25 + 0) = 1 and face 3 would give 0.25 / 0.5 = 0.5.
  cell->m_mapFaceSizes = {{1, 0.25f}, {2, 0.0f}, {3, 0.25f}};
  EXPECT_FLOAT_EQ(cell->ComputeSizeFactor(1), 1.0f);  // face 3 would give 0.5
  cell->m_mapFaceBoxes = {{1, {0.0f, 0.0f, 0.1f, 0.1f}}, {2, {0.8f, 0.8f, 0.1f, 0.1f}}};
  cell->m_mapFaceSizes = {{1, 0.1f}, {2, 0.1f}};
  // The centres are about 1.13 apart with a size sum of 0.2. The ratio is far above 1 and must be
  // capped there, so distance cannot strengthen the effect.
  EXPECT_FLOAT_EQ(cell->ComputeSizeFactor(1), 1.0f);
  // Two faces of no extent at one place: the zero-length rule, not a division by 0.
  cell->m_mapFaceBoxes = {{1, {0.5f, 0.5f, 0.0f, 0.0f}}, {2, {0.5f, 0.5f, 0.0f, 0.0f}}};
  cell->m_mapFaceSizes = {{1, 0.0f}, {2, 0.0f}};
  EXPECT_FLOAT_EQ(cell->ComputeSizeFactor(1), 1.0f);
}

TEST_F(HeadNarrowGroupCellTest, AProductBelowOneHundredthIsNotDrawnAndNoFacesDrawNothing) {
  UpdateFaces({{1, Points()}});
  const FloatImage input = CoordinateFrame();
  {
    auto cell = MakeCell(Entry(1.0f));
    // Laying the mesh also fills the face boxes and sizes that ComputeSizeFactor reads.
    ASSERT_TRUE(LayMesh(*cell));
    ASSERT_FLOAT_EQ(cell->ComputeSizeFactor(1), 1.0f) << "the test face must be small enough";
  }
  struct Case {
    float degree;
    bool drawn;
  };
  // With a size factor of 1 and no occlusion types listed, the product is the degree itself. The
  // rows sit on both sides of the limit, and 0.01 exactly is still drawn.
  const std::vector<Case> cases = {{0.0099f, false}, {0.01f, true}, {1.0f, true}};
  ASSERT_FALSE(cases.empty());
  for (const Case& c : cases) {
    auto cell = MakeCell(Entry(c.degree));
    EXPECT_EQ(ChangedPixels(Render(*cell, input), input) > 0, c.drawn) << c.degree;
  }
  // An occlusion score of 0 for a listed type damps the face to nothing.
  auto shaded = MakeCell(Entry(1.0f, {{"TypeOpt", {{"ShelterList", {10}}}}}));
  SetShelterWeight(1, 10, 0.0f);
  EXPECT_EQ(ChangedPixels(Render(*shaded, input), input), 0);
  m_context->GetFace2DService()->Reset();
  auto cell = MakeCell(Entry(1.0f));
  EXPECT_EQ(ChangedPixels(Render(*cell, input), input), 0);
}

TEST_F(HeadNarrowGroupCellTest, AFaceWithoutLandmarksOrPoseIsLoggedAndTheOthersAreDrawn) {
  const FloatImage input = CoordinateFrame();
  UpdateFaces({{1, Shifted(-70.0f, 0.0f)}});
  auto alone = MakeCell(Entry(1.0f));
  const FloatImage expected = Render(*alone, input);
  // Shows that the second face is visible on its own at this place. Otherwise the last check of
  // the test could not tell a skipped face from one that draws nothing.
  ASSERT_GT(ChangedPixels(expected, input), 0);

  // A face whose landmarks are not valid keeps the points its record held before, which still
  // count for the face boxes: put them apart from the other face first.
  UpdateFaces({{5, Shifted(70.0f, 0.0f)}});
  FaceSpec broken{5, Shifted(70.0f, 0.0f)};
  broken.landmarks = false;
  // The broken face comes first in the list, so the pixels changed by the other one show that the
  // loop goes on after a failure.
  UpdateFaces({broken, {1, Shifted(-70.0f, 0.0f)}});
  lvtest::LogCapture log;
  auto cell = MakeCell(Entry(1.0f));
  const FloatImage out = Render(*cell, input);
  EXPECT_TRUE(log.Contains(kPoseLine));
  EXPECT_GT(ChangedPixels(out, input), 0);
}

// ---- Anchor and mesh ----

TEST_F(HeadNarrowGroupCellTest, TheAnchorIsRaisedAboveTheNoseAndShiftedNearTheFrameSide) {
  UpdateFaces({{1, Points()}});
  auto cell = MakeCell(Entry(1.0f));
  ASSERT_TRUE(LayMesh(*cell));
  // These bounds keep the box away from the frame sides, so the anchor is landmark 54 raised by
  // 0.15 with no sideways shift. Y grows downwards, hence the subtraction.
  ASSERT_GE(cell->m_fMinX, 0.2f);
  ASSERT_LE(cell->m_fMaxX, 0.8f);
  ASSERT_GE(cell->m_fMinY, 0.0f);
  ASSERT_LE(cell->m_fMaxY, 0.8f);
  EXPECT_NEAR(cell->m_stAnchor.x, m_points[54].x / kSide, 1e-6f);
  EXPECT_NEAR(cell->m_stAnchor.y, m_points[54].y / kSide - 0.15f, 1e-6f);

  // The face moved left until its box starts at 0.1.
  float minX = 1e9f;
  // The leftmost of the landmarks 0 to 141 marks the start of the face box, so shifting by 0.1 *
  // kSide - minX puts it at 0.1.
  for (int i = 0; i < 142; ++i) minX = std::min(minX, m_points[i].x);
  UpdateFaces({{1, Shifted(0.1f * kSide - minX, 0.0f)}});
  ASSERT_TRUE(LayMesh(*cell));
  ASSERT_NEAR(cell->m_fMinX, 0.1f, 1e-5f);
  ASSERT_LE(cell->m_fMaxY, 0.8f);
  const float s = cell->m_mapFaceSizes[1];
  // The strength of the shift grows with the face size s and is capped. A size of 0.3 gives 0.5 *
  // 0.2 * 8 = 0.8, so the anchor moves by 0.08 to the left. From a size of 0.475 on, the factor
  // stays at 1.5.
  const float t = 0.5f * std::min(std::max(s - 0.1f, 0.0f) * 8.0f, 3.0f);
  const float nose = (m_points[54].x + 0.1f * kSide - minX) / kSide;
  EXPECT_NEAR(cell->m_stAnchor.x, nose + t * -0.1f, 1e-5f);
  // Requires a real shift. For a face of size 0.1 or less the factor would be 0, and the
  // comparison above would hold without any movement.
  EXPECT_LT(cell->m_stAnchor.x, nose);
}

TEST_F(HeadNarrowGroupCellTest, HeadTopPointsAreDetectedOrBuiltAndTheRingFollowsThePose) {
  UpdateFaces({{1, Points()}});
  auto cell = MakeCell(Entry(1.0f));
  ASSERT_TRUE(LayMesh(*cell));
  // With forehead landmarks, mesh vertices 94 to 100 are every third landmark from 144 to 162.
  const int detected[7] = {144, 147, 150, 153, 156, 159, 162};
  for (int k = 0; k < 7; ++k) {
    EXPECT_NEAR(MeshVertex(*cell, 94 + k).x, m_points[detected[k]].x / kSide, 1e-6f);
    EXPECT_NEAR(MeshVertex(*cell, 94 + k).y, m_points[detected[k]].y / kSide, 1e-6f);
  }
  FaceSpec built{1, Points()};
  built.forehead = false;
  UpdateFaces({built});
  ASSERT_TRUE(LayMesh(*cell, 20.0f));
  const Vector2 r = {m_points[141].x / kSide, m_points[141].y / kSide};
  const Vector2 l = {m_points[109].x / kSide, m_points[109].y / kSide};
  const Vector2 nose = {m_points[54].x / kSide, m_points[54].y / kSide};
  const Vector2 chin = {m_points[125].x / kSide, m_points[125].y / kSide};
  // The factor is 0.0174001 and not pi / 180, which is about 0.0174533. With a tolerance of 1e-5
  // on the points the two are not interchangeable.
  const float tilt = std::cos(20.0f * 0.0174001f);
  const float heights[7] = {0.35f, 0.7f, 0.85f, 0.85f, 0.85f, 0.7f, 0.35f};
  for (int k = 0; k < 7; ++k) {
    // The seven points are spread along the line through landmarks 141 and 109 in steps of 0.17 of
    // their distance, from +0.51 to -0.51 around the midpoint, so k = 3 lies in the middle. Each
    // is then moved along the direction from chin to nose by its height, which shrinks as the head
    // tilts.
    const float ex = 0.5f * (r.x + l.x) + 0.51f * (r.x - l.x) - k * 0.17f * (r.x - l.x);
    const float ey = 0.5f * (r.y + l.y) + 0.51f * (r.y - l.y) - k * 0.17f * (r.y - l.y);
    EXPECT_NEAR(MeshVertex(*cell, 94 + k).x, ex + heights[k] * tilt * (nose.x - chin.x), 1e-5f) << k;
    EXPECT_NEAR(MeshVertex(*cell, 94 + k).y, ey + heights[k] * tilt * (nose.y - chin.y), 1e-5f) << k;
  }
  // The ring about its centre, which moves with yaw and pitch, clamped at 70 degrees.
  struct Pose {
    float pitch, yaw, clampedPitch, clampedYaw;
  };
  const std::vector<Pose> poses = {{0, 0, 0, 0}, {10, -30, 10, -30}, {90, -85, 70, -70}};
  ASSERT_FALSE(poses.empty());
  for (const Pose& pose : poses) {
    ASSERT_TRUE(LayMesh(*cell, pose.pitch, pose.yaw));
    // At the limit of 70 degrees the offset is 0.4375, so the weights of the two side points are
    // 0.9375 and 0.0625. The clamp thus keeps the ring centre between them, where a yaw of 85
    // degrees would put it beyond one side.
    const float ex = pose.clampedYaw * 0.00625f;
    const float ey = pose.clampedPitch * 0.00625f;
    const Vector2 top = MeshVertex(*cell, 97);
    const Vector2 f = {(0.5f + ex) * r.x + (0.5f - ex) * l.x, (0.5f + ey) * chin.y + (0.5f - ey) * top.y};
    for (int i = 0; i < 24; ++i) {
      const Vector2 q = MeshVertex(*cell, 77 + i);
      // Ring vertex 101 + i is outline vertex 77 + i pushed away from the centre by the default
      // contour factor 1.3. The outline includes the head-top points 94 to 100.
      EXPECT_NEAR(MeshVertex(*cell, 101 + i).x, f.x + (q.x - f.x) * 1.3f, 1e-5f);
      EXPECT_NEAR(MeshVertex(*cell, 101 + i).y, f.y + (q.y - f.y) * 1.3f, 1e-5f);
    }
  }
}

TEST_F(HeadNarrowGroupCellTest, ANoseOutsideTheRingSkipsTheFace) {
  std::vector<Vector2> points = Points();
  points[57] = {points[57].x, 2.0f};  // a nose point above the head
  UpdateFaces({{1, points}});
  auto cell = MakeCell(Entry(1.0f));
  // The mesh is refused as a whole, and Render then leaves the frame untouched instead of drawing
  // a folded one.
  EXPECT_FALSE(LayMesh(*cell));
  const FloatImage input = CoordinateFrame();
  EXPECT_EQ(ChangedPixels(Render(*cell, input), input), 0);
}

TEST_F(HeadNarrowGroupCellTest, TheStaticTableCoversTheTemplateMeshWithoutAFlippedTriangle) {
  ASSERT_EQ(ServiceEngine::kHeadNarrowTransGridIndexCount, 672);
  UpdateFaces({{1, Points()}});
  auto cell = MakeCell(Entry(1.0f));
  ASSERT_TRUE(LayMesh(*cell));
  std::vector<int> used(125, 0);
  // Edges are keyed with the smaller index first, so the two triangles sharing an edge count for
  // the same entry whatever direction they run in.
  std::map<std::pair<int, int>, int> edges;
  for (int t = 0; t < 224; ++t) {
    const uint16_t* tri = ServiceEngine::kHeadNarrowTransGridIndices + 3 * t;
    for (int k = 0; k < 3; ++k) {
      // Fatal, because the index is used to address the counters on the next line.
      ASSERT_LT(tri[k], 125);
      ++used[tri[k]];
      const int a = tri[k], b = tri[(k + 1) % 3];
      ++edges[{std::min(a, b), std::max(a, b)}];
    }
    const Vector2 a = MeshVertex(*cell, tri[0]), b = MeshVertex(*cell, tri[1]), c = MeshVertex(*cell, tri[2]);
    const float area = 0.5f * ((b.x - a.x) * (c.y - a.y) - (b.y - a.y) * (c.x - a.x)) * kSide * kSide;
    // The area is signed and in square pixels. Requiring it to be positive rejects slivers and
    // also makes all triangles wind the same way.
    EXPECT_GT(area, 0.01f) << "triangle " << t;
  }
  for (int i = 0; i < 125; ++i) EXPECT_GT(used[i], 0) << i;
  // The border is the pushed ring and nothing else.
  std::set<int> border;
  for (const auto& edge : edges) {
    // An inner edge belongs to two triangles, so a count of one marks the outer border. A hole in
    // the table would add inner vertices to this set and fail the comparison with the ring.
    if (edge.second == 1) {
      border.insert(edge.first.first);
      border.insert(edge.first.second);
    }
  }
  std::set<int> ring;
  for (int i = 101; i < 125; ++i) ring.insert(i);
  EXPECT_EQ(border, ring);
}

// ---- Element buffers ----

TEST_F(HeadNarrowGroupCellTest, TheDynamicGridRefillsItsBufferInPlaceAndTurningItOffBuildsTheTable) {
  UpdateFaces({{1, Points()}});
  const FloatImage input = CoordinateFrame();
  auto cell = MakeCell(Entry(1.0f, {{"SwitchOpt", {{"DymGrid", true}}}}));
  // With the dynamic grid on, initialisation builds no static buffer. The dynamic one appears with
  // the first render.
  EXPECT_EQ(cell->m_pIbo, nullptr);
  const FloatImage first = Render(*cell, input);
  EXPECT_GT(ChangedPixels(first, input), 0);
  ASSERT_NE(cell->m_pDynamicIbo, nullptr);
  const ServiceEngine::GLElementBuffer* buffer = cell->m_pDynamicIbo.get();
  EXPECT_EQ(buffer->m_nUsage, GL_DYNAMIC_DRAW);
  EXPECT_EQ(buffer->m_nSize, 2 * buffer->m_nCount);
  const int32_t count = buffer->m_nCount;
  Render(*cell, input);
  // The same triangle count must reuse the same buffer object.
  EXPECT_EQ(cell->m_pDynamicIbo.get(), buffer);
  // Holding the old buffer keeps its address taken, so the pointer comparison after the next
  // render cannot be fooled by a reused address.
  const std::shared_ptr<ServiceEngine::GLElementBuffer> held = cell->m_pDynamicIbo;
  held->m_nCount -= 3;  // as after a mesh of another triangle count
  Render(*cell, input);
  EXPECT_NE(cell->m_pDynamicIbo.get(), held.get());
  EXPECT_EQ(cell->m_pDynamicIbo->m_nCount, count);
  EXPECT_EQ(cell->m_pDynamicIbo->m_nSize, 2 * count);

  // Switched directly on the cell without initialising it again, so Render itself has to build the
  // static buffer it now needs.
  cell->m_bDymGrid = false;
  const FloatImage fixed = Render(*cell, input);
  ASSERT_NE(cell->m_pIbo, nullptr);
  EXPECT_EQ(cell->m_pIbo->m_nCount, 672);
  EXPECT_GT(ChangedPixels(fixed, input), 0);
}

// ---- Controls ----

TEST_F(HeadNarrowGroupCellTest, TheTuningControlsComeInOrderAndApplyTheirValues) {
  auto cell = MakeCell(Entry(1.0f, {{"TypeOpt", {{"ShelterList", {3}}}}}), true);
  std::vector<std::string> keys;
  for (const auto& control : cell->m_vecParamControls) keys.push_back(control->GetKeyName());
  // The order matters to the rest of this test, which picks controls by position: 2 is
  // EdgeProtection, 4 is ContourFactor and 6 is ShelterType.
  EXPECT_EQ(keys, (std::vector<std::string>{"ForceDisableUVMap", "CatMullRomSample", "EdgeProtection", "DymGrid",
                                            "ContourFactor", "LinkedEditing", "ShelterType", "DebugSwitch"}));
  for (const auto& control : cell->m_vecParamControls) {
    EXPECT_NE(std::find(cell->m_vecExposedParamControls.begin(), cell->m_vecExposedParamControls.end(), control.get()),
              cell->m_vecExposedParamControls.end());
  }

  auto* list = dynamic_cast<EffectEngine::ParamListControl*>(cell->m_vecParamControls[4].get());
  ASSERT_NE(list, nullptr);
  EXPECT_TRUE(list->GetMirrorPairing());
  // Mirrored entries add up to 23 in a list of 24, so index 2 pairs with 21. Setting one and
  // dispatching changes both factors and leaves the neighbour at 1.3.
  EXPECT_EQ(list->GetPairedIndex(2), 21);
  EXPECT_FLOAT_EQ(list->GetUpperBound(), 5.0f);
  list->SetValue(2, 0.9f);
  list->Dispatch();
  EXPECT_FLOAT_EQ(cell->m_vecContourFactor[2], 0.9f);
  EXPECT_FLOAT_EQ(cell->m_vecContourFactor[21], 0.9f);
  EXPECT_FLOAT_EQ(cell->m_vecContourFactor[3], 1.3f);

  auto* shelter = dynamic_cast<EffectEngine::ParamSelectItemControl*>(cell->m_vecParamControls[6].get());
  ASSERT_NE(shelter, nullptr);
  EXPECT_EQ(shelter->m_vecSelectedItems, (std::vector<int32_t>{3}));
  shelter->m_vecSelectedItems = {10, 4};
  Dispatch(shelter);
  // The selection replaces the list and keeps its order. An empty selection empties the list.
  EXPECT_EQ(cell->m_vecShelterList, (std::vector<int32_t>{10, 4}));
  shelter->m_vecSelectedItems.clear();
  Dispatch(shelter);
  EXPECT_TRUE(cell->m_vecShelterList.empty());

  // A switch that makes the filters anew leaves the cell initialised by the whole rule.
  auto* edge = dynamic_cast<EffectEngine::ParamBoolControl*>(cell->m_vecParamControls[2].get());
  ASSERT_NE(edge, nullptr);
  edge->SetValue(true);
  Dispatch(edge);
  EXPECT_TRUE(cell->m_bEdgeProtection);
  EXPECT_TRUE(cell->m_bIsInit);
  // Removes a buffer that has nothing to do with the switch. The next dispatch must notice it and
  // clear the flag, so the flag cannot depend on the filters alone.
  cell->m_pSrcVbo.reset();
  Dispatch(edge);
  EXPECT_FALSE(cell->m_bIsInit);
}

// ---- Warp quality ----

TEST_F(HeadNarrowGroupCellTest, WarpsWithoutFoldsOrTearsAndLeavesPixelsBeyondTheRing) {
  UpdateFaces({{1, Points()}});
  const FloatImage input = CoordinateFrame();
  // Must be in ascending order, because the displacement of each strength is compared with the
  // previous one.
  const std::vector<float> strengths = {0.25f, 0.5f, 1.0f};
  ASSERT_FALSE(strengths.empty());
  float previous = 0.0f;
  for (float strength : strengths) {
    SCOPED_TRACE(strength);
    auto cell = MakeCell(Entry(strength));
    const FloatImage out = Render(*cell, input);
    // Lays the mesh again with the estimated pose, as Render does, to get the ring the drawing
    // used.
    ASSERT_TRUE(LayMesh(*cell, 0.0f, 0.0f, true));
    std::vector<Vector2> ring;
    for (int i = 101; i < 125; ++i) ring.push_back({MeshVertex(*cell, i).x * kSide, MeshVertex(*cell, i).y * kSide});
    int folds = 0, tears = 0, outside = 0;
    for (int y = 0; y + 1 < kSide; ++y) {
      for (int x = 0; x + 1 < kSide; ++x) {
        if (!lvtest::InsidePolygon(ring, x + 0.5f, y + 0.5f)) {
          // A pixel the ring crosses may be drawn by the rasteriser's tie rule.
          bool crossed = false;
          for (float dx : {0.0f, 1.0f})
            for (float dy : {0.0f, 1.0f}) crossed = crossed || lvtest::InsidePolygon(ring, x + dx, y + dy);
          if (crossed) continue;
          for (int c = 0; c < 4; ++c) outside += out.At(x, y, c) != input.At(x, y, c) ? 1 : 0;
          continue;
        }
        // The frame holds positions, so the difference between neighbours times kSide says how
        // many input pixels one output step covers. An unwarped frame gives (1, 0) to the right
        // and (0, 1) downwards.
        const float ux = (out.At(x + 1, y, 0) - out.At(x, y, 0)) * kSide;
        const float vx = (out.At(x + 1, y, 1) - out.At(x, y, 1)) * kSide;
        const float uy = (out.At(x, y + 1, 0) - out.At(x, y, 0)) * kSide;
        const float vy = (out.At(x, y + 1, 1) - out.At(x, y, 1)) * kSide;
        // The determinant of the local mapping. It is positive as long as the mapping keeps its
        // orientation, and writing the test this way round also counts NaN as a fold.
        folds += ux * vy - uy * vx > 0.0f ? 0 : 1;
        tears += std::hypot(ux, vx) >= 2.0f || std::hypot(uy, vy) >= 2.0f ? 1 : 0;
      }
    }
    EXPECT_EQ(folds, 0);
    EXPECT_EQ(tears, 0);
    EXPECT_EQ(outside, 0);
    // The head outline at landmark 109 samples from farther out as the strength grows.
    const int px = static_cast<int>(m_points[109].x), py = static_cast<int>(m_points[109].y);
    const float moved = std::hypot(out.At(px, py, 0) * kSide - (px + 0.5f), out.At(px, py, 1) * kSide - (py + 0.5f));
    EXPECT_GT(moved, previous);
    previous = moved;
  }
}

// ---- Drawing source ----

TEST_F(HeadNarrowGroupCellTest, EachDrawSamplesTheBackCopyOfItsRegionAndNotTheFrontItDrawsInto) {
  UpdateFaces({{1, Points()}});
  const FloatImage input = CoordinateFrame();
  // A back that holds another picture: only the cell's copy of the region may make it the frame.
  FloatImage stale(kSide, kSide);
  // A constant that is no coordinate ramp. Any pixel sampled from this picture would claim the
  // position (0.75, 0.75) and stand out in the distance check.
  for (float& value : stale.pixels) value = 0.75f;
  // The same over a pair swapped once before the cell runs, as a frame is after a cell that
  // draws the whole frame into the back and swaps.
  for (const bool swapped : {false, true}) {
    SCOPED_TRACE(swapped ? "swapped pair" : "pair as set");
    auto cell = MakeCell(Entry(1.0f));
    // The two pictures are exchanged in the swapped variant, so after the swap both variants have
    // the input in front and the other picture in the back.
    lvtest::FloatFrame frame(m_context.get(), swapped ? stale : input, swapped ? input : stale);
    if (swapped) frame.Pair().Swap();
    const std::vector<uint16_t>& indices = cell->m_vecIndices;
    ASSERT_EQ(indices.size(), 672u);
    // The first draw over the frame, then a second over what the first drew. Sampling the
    // front while drawing into it reads pixels already drawn, many pixels off.
    FloatImage before = input;
    for (int draw = 0; draw < 2; ++draw) {
      SCOPED_TRACE(draw);
      cell->Render(&frame.Pair());
      const FloatImage out = frame.ReadFront();
      // Computed after the render, from the mesh the cell has just laid and the frame as it was
      // before this draw.
      const FloatImage expected = CpuMeshWarp(*cell, indices, before);
      // The warp has to move some pixel by more than one, or the comparison with the expected
      // frame would also pass for a cell that draws nothing.
      EXPECT_GT(MaxSampleDistance(out, before), 1.0f);
      EXPECT_LT(MaxSampleDistance(out, expected), 0.05f);
      before = out;
    }
  }
}

// ---- UV map ----

TEST_F(HeadNarrowGroupCellTest, TheUVMapTakesTheHeadsOffsetsAndTheManagersWarpMatchesTheDirectPath) {
  UpdateFaces({{1, Points()}});
  const FloatImage input = CoordinateFrame();
  auto direct = MakeCell(Entry(1.0f));
  const FloatImage expected = Render(*direct, input);
  const int px = static_cast<int>(m_points[109].x), py = static_cast<int>(m_points[109].y);
  // Displacement in pixels at landmark 109 on the direct path. It is the measure for the path
  // through the manager below.
  const float outline = std::hypot(expected.At(px, py, 0) * kSide - (px + 0.5f), expected.At(px, py, 1) * kSide - (py + 0.5f));
  ASSERT_GT(outline, 1.0f);
  ASSERT_TRUE(LayMesh(*direct, 0.0f, 0.0f, true));
  std::vector<Vector2> ring;
  for (int i = 101; i < 125; ++i) ring.push_back({MeshVertex(*direct, i).x * kSide, MeshVertex(*direct, i).y * kSide});

  {
    // The cell alone: the frame is left as it was, and the map holds, in pixels, how far each
    // pixel of the direct path sampled, and no offset well beyond the ring (the map is a
    // quarter of the frame size and read back bilinearly).
    auto cell = MakeCell(Entry(1.0f));
    ServiceEngine::UVMapService* map = lvtest::ReadyUVMap(m_context.get(), 4);
    FloatFrame frame(m_context.get(), input);
    cell->Render(&frame.Pair());
    EXPECT_EQ(frame.ReadFront().pixels, input.pixels);
    // The stage is 2 once the cell has written its offsets, and 3 in the second block, after the
    // manager has warped the frame with them.
    EXPECT_EQ(map->m_nDataStage, 2);
    std::vector<float> ox(static_cast<std::size_t>(kSide * kSide)), oy(ox.size());
    ASSERT_TRUE(map->GetUVMapData(ox.data(), oy.data(), kSide, kSide, 1, false));
    float worstInside = 0.0f, worstBeyond = 0.0f;
    int inside = 0, beyond = 0;
    for (int y = 0; y < kSide; ++y) {
      for (int x = 0; x < kSide; ++x) {
        const std::size_t i = static_cast<std::size_t>(y * kSide + x);
        float nearest = 1e9f;
        for (std::size_t k = 0; k < ring.size(); ++k) {
          // The index wraps around, so the edge from the last ring vertex to the first is
          // included.
          nearest = std::min(nearest, DistanceToSegment(ring[k], ring[(k + 1) % ring.size()], x + 0.5f, y + 0.5f));
        }
        const bool in = lvtest::InsidePolygon(ring, x + 0.5f, y + 0.5f);
        // A band of 8 pixels on each side of the ring is left out. One map texel spans four
        // pixels, so reading it back bilinearly mixes offsets from inside and outside near the
        // border.
        if (!in && nearest > 8.0f) {
          worstBeyond = std::max(worstBeyond, std::hypot(ox[i], oy[i]));
          ++beyond;
        } else if (in && nearest > 8.0f) {
          // The direct path gives a sampled position, the map an offset. Subtracting the pixel's
          // own centre makes the two comparable.
          const float dx = expected.At(x, y, 0) * kSide - (x + 0.5f) - ox[i];
          const float dy = expected.At(x, y, 1) * kSide - (y + 0.5f) - oy[i];
          worstInside = std::max(worstInside, std::hypot(dx, dy));
          ++inside;
        }
      }
    }
    // Both groups must hold many pixels, since the worst values start at 0 and would pass for an
    // empty group.
    ASSERT_GT(inside, 1000);
    ASSERT_GT(beyond, 1000);
    EXPECT_LT(worstInside, 1.0f);
    // Exactly zero, as no drawing reaches the map this far from the ring.
    EXPECT_EQ(worstBeyond, 0.0f);
    // Switches the map off so that the state of this block does not carry over into the next.
    map->SetEnable(false);
  }
  {
    // Through the manager, which clears the map and warps the frame through it after the cells.
    std::shared_ptr<EffectHeadNarrowGroupCell> cell = MakeCell(Entry(1.0f));
    EffectEngine::EffectManager manager;
    manager.SetServiceContext(m_context.get());
    manager.AddEffect(cell);
    ServiceEngine::UVMapService* map = lvtest::ReadyUVMap(m_context.get(), 4);
    map->Invalidate();
    FloatFrame frame(m_context.get(), input);
    manager.Render(&frame.Pair());
    EXPECT_EQ(map->m_nDataStage, 3);
    const FloatImage warped = frame.ReadFront();
    const float moved = std::hypot(warped.At(px, py, 0) * kSide - (px + 0.5f), warped.At(px, py, 1) * kSide - (py + 0.5f));
    // A lower bound relative to the direct path, so that a frame left unwarped fails with a clear
    // message before the comparison of whole frames.
    EXPECT_GT(moved, 0.5f * outline);
    EXPECT_LT(MaxSampleDistance(warped, expected), 1.0f);
    map->SetEnable(false);
  }
}

}  // namespace
