// The 3D facial refine cell: its keys read and written with the model files, the yaw factor
// walk, readiness, and frames on the synthetic face with 3D records put into the face
// service's slot. The models are small OBJ grids written by the test: a flat n x n grid over
// [-1, 1]^2 as the mean shape and the same grid with its inner vertices pulled towards the
// middle as the reshape model (border vertices unmoved). Frames are coordinate frames
// (RGBA32F, each pixel its own centre), so the output says where each pixel sampled.

#include <GLES3/gl32.h>
#include <gtest/gtest.h>

#include <algorithm>
#include <array>
#include <cmath>
#include <filesystem>
#include <fstream>
#include <limits>
#include <memory>
#include <sstream>
#include <string>
#include <vector>

#include "core/Json.h"
#include "effect/engine/DegreeParam.h"
#include "effect/reshape/EffectFacialRefine3DCell.h"
#include "effect/reshape/filter/GLFacialRefineWarp3DFilter.h"
#include "service/core/Face3DService.h"
#include "service/core/RequireDataService.h"
#include "service/face/DL3DFaceInfo.h"
#include "service/gl/GLDoubleBuffer.h"
#include "service/gl/GLElementBuffer.h"
#include "service/gl/GLFrameBufferObject.h"
#include "service/gl/GLResourceService.h"
#include "service/gl/GLTexture.h"
#include "service/gl/GLVertexBufferObject.h"
#include "support/LogCapture.h"
#include "tests/effect/brighten/SyntheticFaceFixture.h"
#include "tests/effect/reshape/ReshapeCellTestSupport.h"

namespace {

using EffectEngine::EffectFacialRefine3DCell;
using LVCore::lv_json;
using lvtest::CoordinateFrame;
using lvtest::FloatFrame;
using lvtest::FloatImage;

// The frame is 256 pixels wide and high, as the [64, 192) square below shows: a quarter of it is
// 64 pixels, the length of one model unit on screen.
constexpr int kSide = lvtest::kSyntheticFrameSide;
// Nine points on a side put the vertices 0.25 model units, or 16 pixels, apart. The middle index 4
// falls on 0 and the ends on -1 and 1 without rounding, which the exact border comparison in the
// warp quality test relies on.
constexpr int kGrid = 9;
constexpr int kMeshType = 0;
// HasLine wants exactly this priority, while AnyError counts this one and whatever lies above it.
constexpr int kErrorPriority = 6;
// Model units to pixels: the matrix scales x and y by 0.5 into clip space.
constexpr float kPixelsPerUnit = 0.25f * kSide;
// The reshape model's pull: inner vertices move by -kPull * x (1 - x^2)(1 - y^2) in x.
constexpr float kPull = 4.0f;

using Vec3 = std::array<float, 3>;

// Points go row by row with x running fastest, so the vertex at column i of row j has index j *
// kGrid + i. GridTriangles computes its indices from that order, and both models and the face's
// mesh must share it because vertices are matched by index.
std::vector<Vec3> MeanGrid() {
  std::vector<Vec3> points;
  for (int j = 0; j < kGrid; ++j)
    for (int i = 0; i < kGrid; ++i)
      points.push_back({-1.0f + 2.0f * i / (kGrid - 1), -1.0f + 2.0f * j / (kGrid - 1), 0.0f});
  return points;
}

std::vector<Vec3> ReshapeGrid() {
  std::vector<Vec3> points = MeanGrid();
  for (Vec3& p : points) p[0] -= kPull * p[0] * (1 - p[0] * p[0]) * (1 - p[1] * p[1]);
  return points;
}

// Splits each of the 8 x 8 squares along its b-c diagonal into two triangles that turn the same
// way, giving 384 indices. The first square has a = 0, b = 1, c = 9 and d = 10 and gives 0, 1, 9
// and 1, 10, 9. The largest index is 80, well within 16 bits.
std::vector<uint16_t> GridTriangles() {
  std::vector<uint16_t> indices;
  for (int j = 0; j + 1 < kGrid; ++j)
    for (int i = 0; i + 1 < kGrid; ++i) {
      const auto a = static_cast<uint16_t>(j * kGrid + i);
      const auto b = static_cast<uint16_t>(a + 1);
      const auto c = static_cast<uint16_t>(a + kGrid);
      const auto d = static_cast<uint16_t>(c + 1);
      indices.insert(indices.end(), {a, b, c, b, d, c});
    }
  return indices;
}

std::string ObjText(const std::vector<Vec3>& points) {
  std::ostringstream text;
  // Nine significant digits are enough for a float to survive being written as text and parsed
  // again, so the loaded model holds the same coordinates as the vectors made here.
  text.precision(9);
  text << "# grid\n";
  for (const Vec3& p : points) text << "v " << p[0] << " " << p[1] << " " << p[2] << "\n";
  // OBJ counts vertices from 1, so this is the triangle 1, 2, 10: the first square's a, b and c.
  // One face line is enough here because the frames take their triangles from the element buffer
  // that PutElements makes.
  text << "f 1 2 " << kGrid + 1 << "\n";
  return text.str();
}

// An error line under `tag` holding `fragment`.
bool HasLine(const lvtest::LogCapture& log, const char* tag, const std::string& fragment) {
  for (const lvtest::LogEntry& e : log.Entries()) {
    // The fragment may stand anywhere in the text, so a test can leave out the parts of a message
    // that vary, such as a path.
    if (e.priority == kErrorPriority && e.tag == tag && e.text.find(fragment) != std::string::npos)
      return true;
  }
  return false;
}

bool AnyError(const lvtest::LogCapture& log) {
  for (const lvtest::LogEntry& e : log.Entries()) {
    if (e.priority >= kErrorPriority) return true;
  }
  return false;
}

// An exact comparison without tolerance: one pixel that was resampled instead of left alone makes
// the images differ. A NaN is unequal even to itself, so a frame holding one never counts as the
// same.
bool SameImage(const FloatImage& a, const FloatImage& b) { return a.pixels == b.pixels; }

// The grid's screen square, in pixels, through the records' matrix: [64, 192) each way.
bool InMeshSquare(int x, int y) {
  // With 64 pixels to a unit this gives 128 - 64 = 64 and 128 + 64 = 192. The upper end is left
  // out because pixel 191 has its centre at 191.5, inside the square, and pixel 192 at 192.5,
  // outside it.
  const int lo = kSide / 2 - static_cast<int>(kPixelsPerUnit);
  const int hi = kSide / 2 + static_cast<int>(kPixelsPerUnit);
  return x >= lo && x < hi && y >= lo && y < hi;
}

// Holds the model files, the face service's 3D slots and the frame for the tests. A drawn frame
// needs four things: elements for the mesh type, a record under the face's id, the 2D face itself,
// and a cell that has been initialised. PutScene provides the first three; the tests make the
// cell.
class FacialRefine3DCellTest : public lvtest::SyntheticFaceTest {
 protected:
  void SetUp() override {
    // The base comes first because the context and the model folder used below are set up there.
    lvtest::SyntheticFaceTest::SetUp();
    // Declares the landmarks as needed before a cell exists, since the tests call UpdateFace
    // before they make the cell that would ask for them.
    m_context->GetRequireDataService()->AddRequire(0);
    m_dir.File("mean.obj", ObjText(MeanGrid()));
    m_dir.File("reshape.obj", ObjText(ReshapeGrid()));
    // The vertices are well formed, but the face line uses index 0, which OBJ does not have as its
    // indices start at 1. Loading therefore fails at the `f' line and not earlier.
    m_dir.File("broken.obj", "v 0 0 0\nv 1 0 0\nv 0 1 0\nf 0 1 2\n");
  }

  // An entry with the two models, the mesh type and a degree of `strength`.
  static lv_json Entry(float strength = 1.0f) {
    // The order carries the meaning: the first path is the reshape model and the second the mean
    // shape.
    return {{"Paths", {"reshape.obj", "mean.obj"}},
            {"MeshType", kMeshType},
            {"DegreeParam", {{"ParamFlag", 230}, {"Default", strength}}}};
  }

  // The cell is only read here. Tests that render must call Initialize themselves, which lets
  // others look at a cell that is not ready.
  std::unique_ptr<EffectFacialRefine3DCell> MakeCell(const lv_json& json, bool controls = false) {
    return ReadCell<EffectFacialRefine3DCell>("FacialRefine3D", json, controls);
  }

  std::shared_ptr<ServiceEngine::GLVertexBufferObject> Buffer(const std::vector<Vec3>& points) {
    auto vbo = m_context->GetGLResourceService()->GenIsolateVboAsSharedPtr(-1);
    // For the full grid this is 972 bytes: 81 vertices of 12 bytes in a single row. The vertex
    // count given here is what the cell can compare with its models, as the "vertex count" case
    // does with 80.
    vbo->FillData(static_cast<int64_t>(points.size() * sizeof(Vec3)), points.data(),
                  static_cast<int>(sizeof(Vec3)), static_cast<int>(points.size()), 1,
                  GL_DYNAMIC_DRAW);
    return vbo;
  }

  // The grid's triangles as mesh type kMeshType.
  void PutElements() {
    const std::vector<uint16_t> indices = GridTriangles();
    auto ebo = m_context->GetGLResourceService()->GenIsolateEboAsSharedPtr(-1);
    glBindBuffer(GL_ELEMENT_ARRAY_BUFFER, ebo->m_nEboId);
    glBufferData(GL_ELEMENT_ARRAY_BUFFER, static_cast<GLsizeiptr>(indices.size() * 2),
                 indices.data(), GL_STATIC_DRAW);
    glBindBuffer(GL_ELEMENT_ARRAY_BUFFER, 0);
    // The data went in through plain GL calls, which leave the wrapper's fields untouched, so
    // count, size and usage are set by hand: 384 indices in 768 bytes.
    ebo->m_nCount = static_cast<int32_t>(indices.size());
    ebo->m_nSize = static_cast<int64_t>(indices.size() * 2);
    ebo->m_nUsage = GL_STATIC_DRAW;
    Face3D()->SetFace3DModelElementBufferForTesting(kMeshType, ebo);
  }

  // A filled record for face `faceId`: the mean grid as its mesh, turned by `yawDegrees`,
  // projected by 0.5 in x and y (the 16 floats after the matrix are not numbers).
  void PutRecord(int32_t faceId, float yawDegrees = 0.0f,
                 const std::vector<Vec3>& mesh = MeanGrid()) {
    auto info = std::make_shared<ServiceEngine::DL3DFaceInfo>();
    info->m_bIsFilled = true;
    // The whole array is filled with NaN before the first 16 floats are overwritten. A draw that
    // read a matrix from further on would then give visibly wrong output instead of passing by
    // luck on zeros.
    std::fill(std::begin(info->m_fMatrices), std::end(info->m_fMatrices),
              std::numeric_limits<float>::quiet_NaN());
    // Depth is scaled by -0.5 and w stays 1, so there is no perspective: model x = -1 lands at
    // -0.5 in clip space, which is pixel 64. The matrix is diagonal and reads the same by rows or
    // by columns.
    const float mvp[16] = {0.5f, 0, 0, 0, 0, 0.5f, 0, 0, 0, 0, -0.5f, 0, 0, 0, 0, 1};
    std::copy(mvp, mvp + 16, info->m_fMatrices);
    const float lo = kSide / 2 - kPixelsPerUnit;
    // The rectangle is a corner followed by a size: 64, 64, 128, 128, the same square InMeshSquare
    // describes.
    info->m_fFaceRect[0] = lo;
    info->m_fFaceRect[1] = lo;
    info->m_fFaceRect[2] = 2 * kPixelsPerUnit;
    info->m_fFaceRect[3] = 2 * kPixelsPerUnit;
    // The record holds radians while GetAngleFactor takes degrees. A yaw of 30 is stored as about
    // 0.5236.
    info->m_fEulerAngles[1] = yawDegrees / 57.295776f;
    info->m_pMeshVbo = Buffer(mesh);
    Face3D()->SetFace3DInfoForTesting(faceId, info);
  }

  // Elements, a record for face 1 and the face itself.
  void PutScene(float yawDegrees = 0.0f) {
    PutElements();
    PutRecord(1, yawDegrees);
    UpdateFace(1);
  }

  ServiceEngine::Face3DService* Face3D() { return m_context->GetFace3DService(); }

  FloatImage Render(EffectFacialRefine3DCell& cell, FloatImage* back = nullptr,
                    bool* swapped = nullptr) {
    // The front starts as the coordinate frame and the back as black, so anything the cell writes
    // to the back can be seen afterwards.
    FloatFrame frame(m_context.get(), CoordinateFrame(), FloatImage(kSide, kSide, 0.0f));
    cell.Render(&frame.Pair());
    if (back != nullptr) *back = frame.ReadBack();
    if (swapped != nullptr) *swapped = frame.Swapped();
    return frame.ReadFront();
  }
};

TEST_F(FacialRefine3DCellTest, TheYawFactorWalksTheRangesInEitherOrder) {
  struct Case {
    std::vector<float> angles, factors;
    float degrees, factor;
  };
  // Between two angles the factor is linear: 57.5 lies halfway from 45 to 70, so it is (1.0 + 0.1)
  // / 2 = 0.55. Beyond the ends the nearer end's factor holds, also when the angles descend, where
  // 80 takes the factor of 70. The repeated 45 must give the first factor and not divide by a zero
  // width.
  const std::vector<Case> cases = {
      {{45, 70}, {1.0f, 0.1f}, 30.0f, 1.0f},    {{45, 70}, {1.0f, 0.1f}, 57.5f, 0.55f},
      {{45, 70}, {1.0f, 0.1f}, 80.0f, 0.1f},    {{45, 70}, {1.0f, 0.1f}, 45.0f, 1.0f},
      {{70, 45}, {1.0f, 0.1f}, 57.5f, 0.55f},   {{70, 45}, {1.0f, 0.1f}, 80.0f, 1.0f},
      {{70, 45}, {1.0f, 0.1f}, 30.0f, 0.1f},    {{50}, {0.3f}, 10.0f, 0.3f},
      {{50}, {0.3f}, 90.0f, 0.3f},              {{45, 45, 70}, {1.0f, 0.5f, 0.1f}, 45.0f, 1.0f},
      {{10, 20, 30}, {0.0f, 1.0f, 0.5f}, 25.0f, 0.75f},
  };
  // An empty table would let the loop below pass without checking anything.
  ASSERT_FALSE(cases.empty());
  for (const Case& c : cases) {
    auto cell = MakeCell({{"AngleRange", c.angles}, {"FactorRange", c.factors}});
    // Makes sure the ranges were accepted as given; otherwise the factor below would be computed
    // from the defaults.
    ASSERT_EQ(cell->m_vecAngleRange, c.angles);
    EXPECT_NEAR(cell->GetAngleFactor(c.degrees), c.factor, 1e-5f)
        << c.angles.front() << ".." << c.angles.back() << " at " << c.degrees;
  }
}

TEST_F(FacialRefine3DCellTest, ReadKeepsTheRangeInvariantAndShortVectors) {
  struct Case {
    lv_json angles, factors;
    std::vector<float> wantAngles, wantFactors;
  };
  // Angles and factors are only taken as a pair of equal, non-zero length. Three angles with two
  // factors are refused together and leave both defaults, 45, 70 and 1.0, 0.1, instead of being
  // cut to the shorter length.
  const std::vector<Case> cases = {
      {{45, 60, 70}, {1.0, 0.1}, {45, 70}, {1.0f, 0.1f}},
      {lv_json::array(), lv_json::array(), {45, 70}, {1.0f, 0.1f}},
      {{30}, {0.5}, {30}, {0.5f}},
      {{20, 40, 60}, {1.0, 0.5, 0.2}, {20, 40, 60}, {1.0f, 0.5f, 0.2f}},
  };
  ASSERT_FALSE(cases.empty());
  for (const Case& c : cases) {
    auto cell = MakeCell({{"AngleRange", c.angles}, {"FactorRange", c.factors}});
    EXPECT_EQ(cell->m_vecAngleRange, c.wantAngles);
    EXPECT_EQ(cell->m_vecFactorRange, c.wantFactors);
  }

  // Capture starts before the cell is made because the line looked for is logged while reading.
  lvtest::LogCapture log;
  // Each list has an unusual length. The third path is kept in the list but is neither model, two
  // numbers are too few for a view position and leave the default, and of four light numbers the
  // first three are taken.
  auto cell = MakeCell({{"Paths", {"a/r.obj", "m.obj", "x.obj"}},
                        {"MeshType", 1},
                        {"ViewPosition", {1, 2}},
                        {"LightDir", {0.5, 0.25, -2, 9}}});
  EXPECT_EQ(cell->m_strReShapeModelPath, m_dir.Path() + "/a/r.obj");
  EXPECT_EQ(cell->m_strMeanShapeModelPath, m_dir.Path() + "/m.obj");
  EXPECT_EQ(cell->m_vecModelPaths.size(), 3u);
  EXPECT_EQ(cell->m_nMeshType, 1);
  EXPECT_EQ(std::vector<float>(cell->m_fViewPosition, cell->m_fViewPosition + 3),
            std::vector<float>({0.0f, 0.0f, 15.0f}));
  EXPECT_EQ(std::vector<float>(cell->m_fLightDir, cell->m_fLightDir + 3),
            std::vector<float>({0.5f, 0.25f, -2.0f}));
  EXPECT_TRUE(HasLine(log, "EffectEngine",
                           "EffectFacialRefine3DCell::Read:: ViewPosition needs three numbers"));
  EXPECT_EQ(cell->m_vecRequireDataIndex, (std::vector<int32_t>{0, 1, 2, 3}));
}

TEST_F(FacialRefine3DCellTest, WriteGivesThePathsByFileNameAndCopiesTheModels) {
  // The closing slash matters, as the file names are appended directly to this string in the
  // checks.
  const std::string out = m_dir.Path() + "/out/";
  auto one = MakeCell({{"Paths", {"reshape.obj"}}, {"DegreeParam", {{"Default", 1.0}}}});
  lv_json written;
  one->Write(written, out);
  EXPECT_EQ(written.at("Paths"), lv_json::array({"reshape.obj"}));
  EXPECT_TRUE(std::filesystem::exists(out + "reshape.obj"));
  // The file exists in the source folder, but the entry does not name it, so it must not be
  // copied.
  EXPECT_FALSE(std::filesystem::exists(out + "mean.obj"));
  std::vector<std::string> keys;
  for (auto it = written.begin(); it != written.end(); ++it) keys.push_back(it.key());
  // The comparison includes the order of the keys, not just their presence.
  EXPECT_EQ(keys, (std::vector<std::string>{"EffectName", "Paths", "MeshType", "ViewPosition",
                                            "LightDir", "AngleRange", "FactorRange",
                                            "ForceDisableFBOFetch", "DegreeParam"}));
  EXPECT_EQ(written.at("EffectName"), "FacialRefine3D");
  EXPECT_EQ(written.at("ViewPosition"), lv_json::array({0.0, 0.0, 15.0}));

  auto two = MakeCell(Entry());
  lv_json both;
  two->Write(both, out);
  EXPECT_EQ(both.at("Paths"), lv_json::array({"reshape.obj", "mean.obj"}));
  std::ifstream copied(out + "mean.obj");
  std::stringstream text;
  text << copied.rdbuf();
  EXPECT_EQ(text.str(), ObjText(MeanGrid()));

  // No reshape path: no "Paths", whatever the mean shape holds.
  auto none = MakeCell({{"DegreeParam", {{"Default", 1.0}}}});
  // Set on the field directly, since the mean shape is the second of the paths and an entry cannot
  // give it without a reshape model.
  none->m_strMeanShapeModelPath = m_dir.Path() + "/mean.obj";
  lv_json empty;
  none->Write(empty, m_dir.Path() + "/none/");
  EXPECT_EQ(empty.count("Paths"), 0u);
  EXPECT_FALSE(std::filesystem::exists(m_dir.Path() + "/none/mean.obj"));
}

TEST_F(FacialRefine3DCellTest, ReadyNeedsTheDegreeTheFilterAndTheReshapeModel) {
  auto ready = MakeCell(Entry());
  EXPECT_TRUE(ready->Initialize());
  ASSERT_NE(ready->m_pReShapeModelVbo, nullptr);
  // One width unit is a vertex: 81 of them, each three floats or 12 bytes.
  EXPECT_EQ(ready->m_pReShapeModelVbo->m_nWidth, kGrid * kGrid);
  EXPECT_EQ(ready->m_pReShapeModelVbo->m_nStride, 12);
  ASSERT_NE(ready->m_pMeanShapeModelVbo, nullptr);
  ASSERT_NE(ready->m_pWarp3DFilter, nullptr);
  // The entry gives no view position, so this is the cell's default, handed on to the filter by
  // Initialize.
  EXPECT_FLOAT_EQ(ready->m_pWarp3DFilter->m_fViewPosition[2], 15.0f);

  auto noPaths = MakeCell({{"DegreeParam", {{"Default", 1.0}}}});
  EXPECT_FALSE(noPaths->Initialize());
  // A second attempt must fail too: the first one may not leave a state that looks ready.
  EXPECT_FALSE(noPaths->Initialize());
  lv_json noDegree = Entry();
  noDegree.erase("DegreeParam");
  EXPECT_FALSE(MakeCell(noDegree)->Initialize());

  lvtest::LogCapture log;
  lv_json broken = Entry();
  broken["Paths"] = {"broken.obj"};
  EXPECT_FALSE(MakeCell(broken)->Initialize());
  EXPECT_TRUE(HasLine(log, "EffectEngine",
                           "EffectFacialRefine3DCell::LoadModelVertex::Failed parse `f' line"));
  // A mean shape that does not load leaves the service's mean shape to the frame.
  lv_json badMean = Entry();
  badMean["Paths"] = {"reshape.obj", "missing.obj"};
  auto fallback = MakeCell(badMean);
  EXPECT_TRUE(fallback->Initialize());
  EXPECT_EQ(fallback->m_pMeanShapeModelVbo, nullptr);
  EXPECT_TRUE(HasLine(log, "EffectEngine",
                           "EffectFacialRefine3DCell::LoadModelVertex::Cannot open file"));
}

TEST_F(FacialRefine3DCellTest, AFaceIsDrawnIntoTheFrontOverACopyOfItsRegion) {
  PutScene();
  auto cell = MakeCell(Entry());
  ASSERT_TRUE(cell->Initialize());
  FloatImage back;
  // Starts as true so that the false expected below can only come from the render.
  bool swapped = true;
  const FloatImage out = Render(*cell, &back, &swapped);
  EXPECT_FALSE(swapped);
  const FloatImage input = CoordinateFrame();
  int moved = 0;
  for (int y = 0; y < kSide; ++y)
    for (int x = 0; x < kSide; ++x) {
      const bool inside = InMeshSquare(x, y);
      if (!inside) {
        // Exact equality shows that pixels outside the square were not resampled at all, as even
        // an identity warp could change the last bits.
        ASSERT_EQ(out.At(x, y, 0), input.At(x, y, 0)) << x << "," << y;
        ASSERT_EQ(out.At(x, y, 1), input.At(x, y, 1)) << x << "," << y;
      }
      // Coordinates run from 0 to 1, so the difference times 256 is in pixels. A pixel counts once
      // it samples more than half a pixel away in x.
      moved += std::fabs(out.At(x, y, 0) - input.At(x, y, 0)) * kSide > 0.5f ? 1 : 0;
      // The back holds the region's copy (with its margin) and is black far from it.
      if (inside) {
        EXPECT_EQ(back.At(x, y, 0), input.At(x, y, 0));
      }
      // Leaves room for a margin of up to 24 pixels beside the square, columns 40 to 63 and 192 to
      // 215. Further out the back must still be black, so the copy covers a region and not the
      // whole frame.
      if (x < 40 || x > 215) {
        EXPECT_EQ(back.At(x, y, 0), 0.0f);
      }
    }
  EXPECT_GT(moved, 100);
  // The cell may not leave depth testing switched on for whatever draws next.
  EXPECT_EQ(glIsEnabled(GL_DEPTH_TEST), GL_FALSE);
}

TEST_F(FacialRefine3DCellTest, FacesWithoutDataOrStrengthLeaveTheFrameAndTheBackAlone) {
  const FloatImage input = CoordinateFrame();
  const FloatImage black(kSide, kSide, 0.0f);
  struct Case {
    const char* name;
    float strength;
    float yaw;
    int meshType;
    bool record;
    // When false, the record's mesh has one vertex less than the models.
    bool sameCount;
    bool meanPath;
    // When true, the service holds a mean shape that can stand in for the entry's.
    bool serviceMean;
    bool drawn;
  };
  // The limit of 0.01 applies to the strength times the yaw factor. With the default ranges 0.05
  // stays 0.05 at 30 degrees and is drawn, but at 80 degrees it becomes 0.05 * 0.1 = 0.005 and is
  // not. The other cases each take away one thing the draw needs, and the last replaces the mean
  // shape by the service's.
  const std::vector<Case> cases = {
      {"drawn", 1.0f, 0.0f, kMeshType, true, true, true, false, true},
      {"below 0.01", 0.0099f, 0.0f, kMeshType, true, true, true, false, false},
      {"0.05 at 30 degrees", 0.05f, 30.0f, kMeshType, true, true, true, false, true},
      {"0.05 at 80 degrees", 0.05f, 80.0f, kMeshType, true, true, true, false, false},
      {"mesh type -1", 1.0f, 0.0f, -1, true, true, true, false, false},
      {"no record", 1.0f, 0.0f, kMeshType, false, true, true, false, false},
      {"vertex count", 1.0f, 0.0f, kMeshType, true, false, true, false, false},
      {"no mean shape", 1.0f, 0.0f, kMeshType, true, true, false, false, false},
      {"service mean", 1.0f, 0.0f, kMeshType, true, true, false, true, true},
  };
  ASSERT_FALSE(cases.empty());
  for (const Case& c : cases) {
    // Both slots outlive a case, so a record or mean shape from the case before would otherwise
    // let this one draw.
    Face3D()->SetFace3DInfoForTesting(1, nullptr);
    Face3D()->SetFace3DSharedVertexBufferForTesting(nullptr);
    PutElements();
    if (c.record) {
      std::vector<Vec3> mesh = MeanGrid();
      if (!c.sameCount) mesh.pop_back();
      PutRecord(1, c.yaw, mesh);
    }
    if (c.serviceMean) Face3D()->SetFace3DSharedVertexBufferForTesting(Buffer(MeanGrid()));
    UpdateFace(1);
    lv_json entry = Entry(c.strength);
    entry["MeshType"] = c.meshType;
    if (!c.meanPath) entry["Paths"] = {"reshape.obj"};
    auto cell = MakeCell(entry);
    // Even the cases that draw nothing initialise, so it is the frame that turns the face down and
    // not the cell's readiness.
    ASSERT_TRUE(cell->Initialize()) << c.name;
    lvtest::LogCapture log;
    FloatImage back;
    const FloatImage out = Render(*cell, &back);
    EXPECT_EQ(!SameImage(out, input), c.drawn) << c.name;
    // A black back means that a face which is not drawn does not get its region copied either.
    EXPECT_EQ(!SameImage(back, black), c.drawn) << c.name;
    // Passing over a face is an ordinary outcome and must not log errors. The capture starts after
    // Initialize and covers the render alone.
    EXPECT_FALSE(AnyError(log)) << c.name;
  }
}

TEST_F(FacialRefine3DCellTest, EachFaceIsDrawnByItsOwnRecordAndStrength) {
  PutElements();
  PutRecord(1);
  auto cell = MakeCell(Entry());
  ASSERT_TRUE(cell->Initialize());
  UpdateFace(1);
  const FloatImage first = Render(*cell);
  // Another face id finds no record.
  UpdateFace(2);
  EXPECT_TRUE(SameImage(Render(*cell), CoordinateFrame()));
  // The second face's mesh is the pulled grid, so with the same cell and models its output must
  // differ both from the input and from the first face's.
  PutRecord(2, 0.0f, ReshapeGrid());
  const FloatImage second = Render(*cell);
  EXPECT_FALSE(SameImage(second, CoordinateFrame()));
  EXPECT_FALSE(SameImage(second, first));
}

TEST_F(FacialRefine3DCellTest, WarpQualityHoldsOverStrengths) {
  PutScene();
  const FloatImage input = CoordinateFrame();
  // The probe: the screen point of model (-0.5, 0), where the pull is strongest along x.
  const int probeX = kSide / 2 - static_cast<int>(0.5f * kPixelsPerUnit);
  const int probeY = kSide / 2;
  float lastProbe = 0.0f;
  for (float strength : {0.25f, 0.5f, 1.0f}) {
    auto cell = MakeCell(Entry(strength));
    ASSERT_TRUE(cell->Initialize());
    const FloatImage out = Render(*cell);
    for (int y = 0; y < kSide; ++y)
      for (int x = 0; x < kSide; ++x) {
        if (!InMeshSquare(x, y)) {
          ASSERT_EQ(out.At(x, y, 0), input.At(x, y, 0)) << strength << " " << x << "," << y;
          ASSERT_EQ(out.At(x, y, 1), input.At(x, y, 1)) << strength << " " << x << "," << y;
          continue;
        }
        // Both neighbours must lie in the square too, so the steps measured below do not cross its
        // edge.
        if (x + 1 >= kSide || y + 1 >= kSide || !InMeshSquare(x + 1, y + 1)) continue;
        const float sx = out.At(x, y, 0) * kSide, sy = out.At(x, y, 1) * kSide;
        // The steps a and b say how far the sample moves for one pixel in x and one in y. An
        // unmoved frame gives (1, 0) and (0, 1).
        const float ax = out.At(x + 1, y, 0) * kSide - sx, ay = out.At(x + 1, y, 1) * kSide - sy;
        const float bx = out.At(x, y + 1, 0) * kSide - sx, by = out.At(x, y + 1, 1) * kSide - sy;
        // The determinant is 1 where nothing moves. At zero or below the picture is squeezed flat
        // or turned over, which is a fold; the limits that follow catch neighbours sampling two or
        // more pixels apart.
        ASSERT_GT(ax * by - ay * bx, 0.0f) << "fold at " << strength << " " << x << "," << y;
        ASSERT_LT(std::hypot(ax, ay), 2.0f) << "tear at " << strength << " " << x << "," << y;
        ASSERT_LT(std::hypot(bx, by), 2.0f) << "tear at " << strength << " " << x << "," << y;
      }
    // An unmoved pixel samples its own centre, (96.5, 128.5), so this distance is its displacement
    // alone.
    const float probe = std::hypot(out.At(probeX, probeY, 0) * kSide - (probeX + 0.5f),
                                   out.At(probeX, probeY, 1) * kSide - (probeY + 0.5f));
    // Each strength must move the probe at least a tenth of a pixel further than the one before,
    // so a strength that is ignored or capped is noticed.
    EXPECT_GT(probe, lastProbe + 0.1f) << strength;
    lastProbe = probe;
  }
  // The models leave their border vertices where they are.
  const std::vector<Vec3> mean = MeanGrid();
  const std::vector<Vec3> reshape = ReshapeGrid();
  for (std::size_t i = 0; i < mean.size(); ++i) {
    const bool border = std::fabs(mean[i][0]) == 1.0f || std::fabs(mean[i][1]) == 1.0f;
    if (border) {
      EXPECT_EQ(mean[i], reshape[i]) << i;
    }
  }
}

TEST_F(FacialRefine3DCellTest, TheElevenControlsComeInOrderAndActOnTheCell) {
  auto cell = MakeCell(Entry(), true);
  ASSERT_TRUE(cell->Initialize());
  const std::vector<std::string> labels = {"ReShape模型", "MeanShape模型", "网格类型",
                                           "视图方向X",   "视图方向Y",     "视图方向Z",
                                           "光源方向X",   "光源方向Y",     "光源方向Z",
                                           "欧拉角Y",     "显示菲涅尔系数"};
  // Same order as the labels: 8 is a path, 11 a combo box, 0 a slider, 21 a curve and 1 a switch.
  // The unchecked casts further down depend on these kinds.
  const std::vector<int32_t> kinds = {8, 8, 11, 0, 0, 0, 0, 0, 0, 21, 1};
  ASSERT_EQ(cell->m_vecParamControls.size(), labels.size());
  for (std::size_t i = 0; i < labels.size(); ++i) {
    EXPECT_EQ(cell->m_vecParamControls[i]->GetLabel(), labels[i]) << i;
    EXPECT_EQ(cell->m_vecParamControls[i]->GetControlType(), kinds[i]) << i;
  }
  auto* lightZ = static_cast<EffectEngine::ParamSliderControl*>(Control(*cell, "光源方向Z"));
  EXPECT_FLOAT_EQ(lightZ->GetValue(), -1.0f);
  EXPECT_FLOAT_EQ(lightZ->GetLowerBound(), -20.0f);
  EXPECT_FLOAT_EQ(lightZ->GetUpperBound(), 20.0f);
  // Setting the value and running the control's handler are separate steps; the cell is checked
  // after the dispatch.
  lightZ->SetValue(-3.0f);
  Dispatch(lightZ);
  EXPECT_FLOAT_EQ(cell->m_fLightDir[2], -3.0f);
  EXPECT_FLOAT_EQ(cell->m_pWarp3DFilter->m_fLightDir[2], -3.0f);
  // Moving z must leave the other components of the filter's light direction at their values.
  EXPECT_FLOAT_EQ(cell->m_pWarp3DFilter->m_fLightDir[1], 0.2f);

  auto* mesh = static_cast<EffectEngine::ParamComboBoxControl*>(Control(*cell, "网格类型"));
  EXPECT_EQ(mesh->GetCurrentValue(), kMeshType);
  mesh->SelectValue(1);
  mesh->Dispatch();
  EXPECT_EQ(cell->m_nMeshType, 1);

  auto* curve = static_cast<EffectEngine::ParamNonLinearMapControl*>(Control(*cell, "欧拉角Y"));
  EXPECT_EQ(curve->m_strYLabel, "减淡系数");
  EXPECT_FLOAT_EQ(curve->m_fXRange[1], 180.0f);
  curve->m_vecXValues = {10, 20};
  curve->m_vecYValues = {0.5f, 0.2f};
  Dispatch(curve);
  EXPECT_EQ(cell->m_vecAngleRange, (std::vector<float>{10, 20}));
  EXPECT_EQ(cell->m_vecFactorRange, (std::vector<float>{0.5f, 0.2f}));
  // Two angles with one factor break the rule of equal lengths, so the dispatch must leave the
  // earlier pair in place.
  curve->m_vecYValues = {0.5f};
  Dispatch(curve);
  EXPECT_EQ(cell->m_vecFactorRange, (std::vector<float>{0.5f, 0.2f}));

  // The factor display makes the filter anew with SHOW_FACTOR.
  const auto* before = cell->m_pWarp3DFilter.get();
  auto* show = static_cast<EffectEngine::ParamBoolControl*>(Control(*cell, "显示菲涅尔系数"));
  show->SetValue(true);
  Dispatch(show);
  ASSERT_NE(cell->m_pWarp3DFilter, nullptr);
  EXPECT_NE(cell->m_pWarp3DFilter.get(), before);
  EXPECT_TRUE(cell->m_pWarp3DFilter->m_bShowFactor);
  EXPECT_EQ(cell->m_pWarp3DFilter->GetDefines(), "SHOW_FACTOR");
  EXPECT_TRUE(cell->m_bIsInit);

  // A reshape path that does not load leaves the cell not ready; a good one makes it ready.
  auto* reshape = static_cast<EffectEngine::ParamPathControl*>(Control(*cell, "ReShape模型"));
  // The control takes a full path, whereas paths in an entry are joined to the model folder.
  reshape->SetPath(m_dir.Path() + "/broken.obj");
  Dispatch(reshape);
  EXPECT_FALSE(cell->m_bIsInit);
  reshape->SetPath(m_dir.Path() + "/reshape.obj");
  Dispatch(reshape);
  EXPECT_TRUE(cell->m_bIsInit);
}

}  // namespace
