// The face sticker cell with the synthetic face through the 2D face service and its head pose
// set per test: the keys and the aspect of the sticker image, the running depth range, the
// square's pixels against a CPU projection (Rodrigues' rotation, the sticker pose, the axis flip
// and the perspective of the longer side), the frame outside its box untouched, faces without
// a pose or degree, the corner behind the camera, the head model hiding what lies behind it and
// its failures, Write and the controls.

#include <gtest/gtest.h>

#include <algorithm>
#include <array>
#include <cmath>
#include <filesystem>
#include <fstream>
#include <memory>
#include <sstream>
#include <string>
#include <vector>

#include "effect/finishing/EffectFaceStickerCell.h"
#include "effect/finishing/GLFaceStickerFilter.h"
#include "service/gl/GLFrameBufferObject.h"
#include "service/gl/GLTexture.h"
#include "support/LogCapture.h"
#include "tests/effect/brighten/SyntheticFaceFixture.h"

namespace lvtest {
namespace {

using EffectEngine::EffectFaceStickerCell;
using Pose = std::array<float, 6>;  // tx, ty, tz, rotation vector

constexpr int kSide = kSyntheticFrameSide;

// A frame of exact 8-bit levels, so that untouched pixels read back bit for bit.
FloatImage LevelFrame(uint32_t seed) {
  // The same seed gives the same frame, so tests can repeat a picture without storing it.
  FloatImage image(kSide, kSide);
  uint32_t state = seed;
  for (float& v : image.pixels) {
    // The state wraps at 32 bits, which is well defined for unsigned values.
    state = state * 1664525u + 1013904223u;
    // The top eight bits are taken because the low bits of such a generator repeat after short
    // periods. Dividing by 255 gives a level that an 8-bit target can hold exactly.
    v = static_cast<float>((state >> 24) & 0xff) / 255.0f;
  }
  for (int i = 0; i < kSide * kSide; ++i) image.pixels[4 * i + 3] = 1.0f;
  return image;
}

// ----- The CPU projection, in double precision.
using Mat4 = std::array<double, 16>;  // column-major
// The product applies b first and then a, so chains of Mul read from right to left. Entry 4 * c +
// row is column c, the layout OpenGL uses.
Mat4 Mul(const Mat4& a, const Mat4& b) {
  Mat4 r{};
  for (int c = 0; c < 4; ++c)
    for (int row = 0; row < 4; ++row)
      for (int k = 0; k < 4; ++k) r[4 * c + row] += a[4 * k + row] * b[4 * c + k];
  return r;
}
Mat4 Eye() { return {1, 0, 0, 0, 0, 1, 0, 0, 0, 0, 1, 0, 0, 0, 0, 1}; }
// Row-major 3 x 3 rotation of axis `k` by angle `t` (right-handed) into a column-major Mat4.
Mat4 FromRows(const double r[9]) {
  // The nine values are written row by row for reading and stored by column here; the fourth row
  // and column stay those of the identity.
  Mat4 m = Eye();
  for (int row = 0; row < 3; ++row)
    for (int c = 0; c < 3; ++c) m[4 * c + row] = r[3 * row + c];
  return m;
}
// The length of the vector is the angle in radians and its direction the axis. (0, 0, pi / 2)
// turns the x axis onto the y axis.
Mat4 Rodrigues(double x, double y, double z) {
  const double t = std::sqrt(x * x + y * y + z * z);
  // A zero vector has no direction, and dividing by its length would fill the matrix with NaN.
  if (t == 0.0) return Eye();
  const double k[3] = {x / t, y / t, z / t};
  const double c = std::cos(t), s = std::sin(t), v = 1 - c;
  const double r[9] = {c + k[0] * k[0] * v,        k[0] * k[1] * v - k[2] * s, k[0] * k[2] * v + k[1] * s,
                       k[1] * k[0] * v + k[2] * s, c + k[1] * k[1] * v,        k[1] * k[2] * v - k[0] * s,
                       k[2] * k[0] * v - k[1] * s, k[2] * k[1] * v + k[0] * s, c + k[2] * k[2] * v};
  return FromRows(r);
}
// Degrees, as in the sticker's Rotation key, whereas the head pose is in radians. Any axis other
// than 0 or 1 means z.
Mat4 AxisTurn(int axis, double degrees) {
  const double t = degrees * std::acos(-1.0) / 180.0;
  const double c = std::cos(t), s = std::sin(t);
  if (axis == 0) {
    const double r[9] = {1, 0, 0, 0, c, -s, 0, s, c};
    return FromRows(r);
  }
  if (axis == 1) {
    const double r[9] = {c, 0, s, 0, 1, 0, -s, 0, c};
    return FromRows(r);
  }
  const double r[9] = {c, -s, 0, s, c, 0, 0, 0, 1};
  return FromRows(r);
}

// The defaults describe a sticker without a StickerParam key: in the middle of the head frame, not
// turned, at full size.
struct StickerPose {
  double position[3] = {0, 0, 0};
  double rotation[3] = {0, 0, 0};
  double scale[2] = {1, 1};
};

// The square's corners on the frame (window pixels), in the order of the cell's vertices;
// false when one is behind the camera.
bool ProjectCorners(const Pose& pose, const StickerPose& sticker, double farPlane, double nearPlane,
                    double corners[4][2]) {
  // The focal length in pixels equals the longer side, so the first two diagonal terms are 2. A
  // corner at x = 100 and depth 600 lands at 200 / 600 = 1/3, which is 42.7 pixels right of the
  // centre.
  const double f = kSide;
  Mat4 p{};
  p[0] = 2 * f / kSide;
  p[5] = 2 * f / kSide;
  p[10] = -(farPlane + nearPlane) / (farPlane - nearPlane);
  p[14] = -2 * farPlane * nearPlane / (farPlane - nearPlane);
  // The clip w is the negated view z. Together with the flip below it equals the head's depth, so
  // points in front of the camera have a positive w.
  p[11] = -1;
  Mat4 flip = Eye();
  flip[10] = -1;
  // The head's rotation fills the upper part and its translation the last column, so a point is
  // turned about the head's origin before it is moved.
  Mat4 v = Rodrigues(pose[3], pose[4], pose[5]);
  v[12] = pose[0];
  v[13] = pose[1];
  v[14] = pose[2];
  Mat4 m = Eye();
  m[12] = sticker.position[0];
  m[13] = sticker.position[1];
  m[14] = sticker.position[2];
  Mat4 s = Eye();
  s[0] = sticker.scale[0];
  s[5] = sticker.scale[1];
  // A corner is turned about z, then y, then x, then scaled and last moved. The scale therefore
  // acts along the head's axes and not along the turned sides of the square; another order would
  // skew the corners as soon as both are used.
  m = Mul(Mul(Mul(Mul(m, s), AxisTurn(0, sticker.rotation[0])), AxisTurn(1, sticker.rotation[1])),
          AxisTurn(2, sticker.rotation[2]));
  const Mat4 mvp = Mul(Mul(Mul(p, flip), v), m);
  // The order is that of a triangle strip: the left side top to bottom, then the right side.
  const double square[4][2] = {{-100, 100}, {-100, -100}, {100, 100}, {100, -100}};
  for (int i = 0; i < 4; ++i) {
    double clip[4];
    for (int r = 0; r < 4; ++r) {
      // The square lies in its own z = 0 plane, so the third column of the matrix is left out.
      clip[r] = mvp[r] * square[i][0] + mvp[4 + r] * square[i][1] + mvp[12 + r];
    }
    // A corner with w of zero or less has no place on the frame. Corners already stored stay in
    // the array, so the caller must not use them after false.
    if (clip[3] <= 0) return false;
    corners[i][0] = (clip[0] / clip[3] * 0.5 + 0.5) * kSide;
    corners[i][1] = (clip[1] / clip[3] * 0.5 + 0.5) * kSide;
  }
  return true;
}

// Signed distance of (x, y) into the convex quad 0-1-3-2 (positive inside).
double InsideBy(const double corners[4][2], double x, double y) {
  // The corners come in strip order, which would cross the square; 0, 1, 3, 2 walks around its
  // edge.
  const int order[4] = {0, 1, 3, 2};
  double area = 0;
  for (int i = 0; i < 4; ++i) {
    const double* a = corners[order[i]];
    const double* b = corners[order[(i + 1) % 4]];
    // Twice the signed area. Its sign gives the direction of the walk, so inside comes out
    // positive even when the projection mirrors the square.
    area += a[0] * b[1] - b[0] * a[1];
  }
  double worst = 1e9;
  for (int i = 0; i < 4; ++i) {
    const double* a = corners[order[i]];
    const double* b = corners[order[(i + 1) % 4]];
    const double ex = b[0] - a[0], ey = b[1] - a[1];
    const double cross = ex * (y - a[1]) - ey * (x - a[0]);
    // The cross product over the edge length is the distance to the edge's line, and the smallest
    // of the four decides. A point 3 pixels in from the nearest side gives 3, one 2 pixels beyond
    // a side gives -2. Past a sharp corner the value is smaller in size than the true distance.
    worst = std::min(worst, (area > 0 ? cross : -cross) / std::hypot(ex, ey));
  }
  return worst;
}

constexpr uint8_t kOpaqueWhite[4] = {255, 255, 255, 255};
// An alpha of 128 lets about half of the frame show through, so a test can see what the sticker
// was blended with.
constexpr uint8_t kHalfGrey[4] = {100, 100, 100, 128};

class FaceStickerCellTest : public SyntheticFaceTest {
 protected:
  static LVCore::lv_json Entry(double degree = 1.0) {
    return {{"EffectName", "FaceSticker"},
            {"Path", "sticker.png"},
            {"BlendType", 0},
            {"ForceDisableFBOFetch", true},
            {"DegreeParam", {{"ParamFlag", 400}, {"Default", degree}}}};
  }
  std::unique_ptr<EffectFaceStickerCell> MakeCell(const LVCore::lv_json& json, bool controls = false,
                                                  bool initialise = true) {
    auto cell = ReadCell<EffectFaceStickerCell>("FaceSticker", json, controls);
    // A test that expects Initialize to fail passes false and calls it itself.
    if (initialise) {
      EXPECT_TRUE(cell->Initialize());
    }
    return cell;
  }

  // `poses.size()` faces of the frame (the placed landmarks each), with these head poses; a
  // pose with a NaN first value leaves its face without one.
  void SetFaces(const std::vector<Pose>& poses) {
    std::vector<ServiceEngine::FaceDataItem> items(poses.size());
    for (std::size_t i = 0; i < items.size(); ++i) {
      items[i].m_bHasLandmarks = 1;
      items[i].m_bHasForeheadLandmarks = 1;
      items[i].m_nLandmarkCount = 194;
      // All faces share the same landmark array, so they differ only in their id and in the pose
      // set below.
      items[i].m_pLandmarks = m_points.data();
      items[i].m_bHasFaceId = 1;
      items[i].m_nFaceId = static_cast<int32_t>(i) + 1;
    }
    ServiceEngine::Face2DService* faces = m_context->GetFace2DService();
    // Faces from an earlier call are dropped first, so the count checked below is that of this
    // call alone.
    faces->Reset();
    ASSERT_TRUE(faces->Update(items, static_cast<int32_t>(items.size()), kSide, kSide, kSide, kSide));
    ASSERT_EQ(faces->m_nFaceCount, static_cast<int32_t>(poses.size()));
    for (std::size_t i = 0; i < poses.size(); ++i) {
      ServiceEngine::Face2DInfo* face = faces->GetFace2DInfo(static_cast<int>(i));
      face->GetHeadPose(1);  // solved once a frame; the values below then stand
      const bool has = !std::isnan(poses[i][0]);
      if (has) std::copy(poses[i].begin(), poses[i].end(), face->m_stHeadPose16.m_fValues);
      // The flag is set for each face, also to false: the pose solved a few lines above would
      // otherwise count for a face meant to have none.
      face->m_mapValid[ServiceEngine::kFace2DHeadPose16] = has;
    }
  }

  FloatImage Render(EffectFaceStickerCell& cell, const FloatImage& front, FloatImage* back = nullptr,
                    const FloatImage* backBefore = nullptr) {
    FloatImage out;
    // The back buffer starts with the same picture as the front unless the test gives its own;
    // only then could leftovers in it become visible.
    RenderCell(cell, front, backBefore != nullptr ? *backBefore : front, &out, back);
    return out;
  }

  std::string WriteModel(const std::string& name, const std::string& obj) {
    return m_dir.File(name, obj);
  }
};

// A plane of the head frame at depth z (head units), over x in [x0, x1] and y in [-400, 400].
std::string PlaneObj(double x0, double x1, double z) {
  // Four corners and two triangles; OBJ counts its vertices from 1.
  std::ostringstream obj;
  obj << "v " << x0 << " -400 " << z << "\nv " << x1 << " -400 " << z << "\nv " << x1 << " 400 "
      << z << "\nv " << x0 << " 400 " << z << "\nf 1 2 3\nf 1 3 4\n";
  return obj.str();
}

TEST_F(FaceStickerCellTest, KeysAndTheStickerAspect) {
  struct Case {
    int w, h;
    float sx, sy;
  };
  // The longer side of the image keeps 1 and the other gets the ratio: 400 x 200 gives 1 and 200 /
  // 400 = 0.5.
  const Case cases[] = {{400, 200, 1.0f, 0.5f}, {200, 400, 0.5f, 1.0f}, {64, 64, 1.0f, 1.0f}};
  ASSERT_GT(std::size(cases), 0u);
  for (const Case& c : cases) {
    SCOPED_TRACE(testing::Message() << c.w << "x" << c.h);
    const std::string name = "s" + std::to_string(c.w) + "x" + std::to_string(c.h) + ".png";
    WriteMaterial(name, c.w, c.h, kOpaqueWhite);
    LVCore::lv_json json = Entry();
    json["Path"] = name;
    auto cell = MakeCell(json);
    ASSERT_TRUE(cell->m_bIsInit);
    float m[16];
    cell->BuildModelMatrix(m);
    // Without a rotation the length of each matrix column is the scale along that axis, and the
    // translation in the last column does not enter.
    EXPECT_NEAR(std::hypot(m[0], m[1], m[2]), c.sx, 1e-6f);
    EXPECT_NEAR(std::hypot(m[4], m[5], m[6]), c.sy, 1e-6f);
    EXPECT_NEAR(std::hypot(m[8], m[9], m[10]), 1.0f, 1e-6f);
  }

  WriteMaterial("sticker.png", 32, 32, kOpaqueWhite);
  LVCore::lv_json json = Entry();
  // Positions and rotations are cut to whole numbers toward zero, so 10.7 becomes 10 and -3.9
  // becomes -3. Scales keep their fraction, and a third scale value is ignored.
  json["StickerParam"] = {{"Position", {10.7, 0, -3.9}}, {"Rotation", {45.5, -30, 0}},
                          {"Scale", {2.0, 3.0, 4.0}}};
  auto cell = MakeCell(json);
  EXPECT_EQ(cell->m_fPosition[0], 10.0f);
  EXPECT_EQ(cell->m_fPosition[2], -3.0f);
  EXPECT_EQ(cell->m_fRotation[0], 45.0f);
  EXPECT_EQ(cell->m_fScale[0], 2.0f);
  EXPECT_EQ(cell->m_fScale[1], 3.0f);
  EXPECT_EQ(cell->m_fScale[2], 1.0f);
  LVCore::lv_json written;
  cell->Write(written);
  EXPECT_EQ(written["StickerParam"]["Position"][0].get<double>(), 10.0);
  EXPECT_EQ(written["StickerParam"]["Scale"].size(), 2u);

  // Short arrays keep the values with a line; a wrong element type is the JSON type error.
  lvtest::LogCapture log;
  json["StickerParam"] = {{"Position", {1, 2}}, {"Scale", {5}}};
  auto shorter = MakeCell(json);
  EXPECT_EQ(shorter->m_fPosition[0], 0.0f);
  EXPECT_EQ(shorter->m_fScale[0], 1.0f);
  EXPECT_TRUE(log.Contains("StickerParam Position needs 3 numbers"));
  EXPECT_TRUE(log.Contains("StickerParam Scale needs 2 numbers"));
  // The array has the right length, so it gets past the count check and fails on the conversion of
  // its first element.
  json["StickerParam"] = {{"Rotation", {"a", 0, 0}}};
  EXPECT_THROW(ReadCell<EffectFaceStickerCell>("FaceSticker", json), LVCore::lv_json::type_error);
}

TEST_F(FaceStickerCellTest, TheDepthRangeRunsOverTheFacesOfAFrameAndStartsAgainEachFrame) {
  // The caller supplies the starting values. The far plane follows max(far, depth) + 1500: 500
  // gives 2000, and the 600 after it gives 2000 + 1500 = 3500, so it grows with each face. The
  // near plane goes 1500 below the smallest depth but not under 1: 500 gives 1, 5000 gives 3500.
  float farPlane = 0.0f, nearPlane = 1000000.0f;
  EffectFaceStickerCell::AdvanceDepthRange(500.0f, farPlane, nearPlane);
  EXPECT_EQ(farPlane, 2000.0f);
  EXPECT_EQ(nearPlane, 1.0f);
  EffectFaceStickerCell::AdvanceDepthRange(600.0f, farPlane, nearPlane);
  EXPECT_EQ(farPlane, 3500.0f);
  EXPECT_EQ(nearPlane, 1.0f);
  farPlane = 0.0f;
  nearPlane = 1000000.0f;
  EffectFaceStickerCell::AdvanceDepthRange(5000.0f, farPlane, nearPlane);
  EXPECT_EQ(nearPlane, 3500.0f);

  WriteMaterial("sticker.png", 32, 32, kOpaqueWhite);
  auto cell = MakeCell(Entry());
  SetFaces({{0, 0, 500, 0, 0, 0}, {0, 0, 600, 0, 0, 0}});
  Render(*cell, LevelFrame(1));
  EXPECT_EQ(cell->m_fFar, 3500.0f);
  EXPECT_EQ(cell->m_fNear, 1.0f);
  SetFaces({{0, 0, 500, 0, 0, 0}});
  Render(*cell, LevelFrame(1));
  // Had the range run on from the frame before, this face would give 3500 + 1500 = 5000.
  EXPECT_EQ(cell->m_fFar, 2000.0f);
}

TEST_F(FaceStickerCellTest, TheSquareCoversItsCpuProjectionAndNothingOutsideItsBoxChanges) {
  WriteMaterial("sticker.png", 32, 32, kOpaqueWhite);
  struct Case {
    Pose pose;
    StickerPose sticker;
  };
  Case cases[3];
  // The first pose looks straight at the square; the other two turn the head and move, turn and
  // scale the sticker, so a wrong order of the matrices shows.
  cases[0].pose = {0, 0, 600, 0, 0, 0};
  cases[1].pose = {5, -10, 700, 0.15f, -0.25f, 0.1f};
  cases[1].sticker = {{5, -10, 0}, {10, 20, 30}, {0.8, 0.6}};
  cases[2].pose = {-30, 20, 500, -0.3f, 0.4f, -0.2f};
  cases[2].sticker = {{0, -120, 20}, {-15, 0, 10}, {1.2, 0.9}};
  const FloatImage before = LevelFrame(7);
  for (const Case& c : cases) {
    SCOPED_TRACE(testing::Message() << c.pose[0] << " " << c.pose[2]);
    LVCore::lv_json json = Entry();
    json["StickerParam"] = {
        {"Position", {c.sticker.position[0], c.sticker.position[1], c.sticker.position[2]}},
        {"Rotation", {c.sticker.rotation[0], c.sticker.rotation[1], c.sticker.rotation[2]}},
        {"Scale", {c.sticker.scale[0], c.sticker.scale[1]}}};
    auto cell = MakeCell(json);
    SetFaces({c.pose});
    const FloatImage out = Render(*cell, before);
    double corners[4][2];
    // The planes are those the cell uses for a single face. They shape only the depth, so the
    // corners do not depend on them.
    ASSERT_TRUE(ProjectCorners(c.pose, c.sticker, c.pose[2] + 1500.0, 1.0, corners));
    double x0 = 1e9, x1 = -1e9, y0 = 1e9, y1 = -1e9;
    for (const auto& p : corners) {
      x0 = std::min(x0, p[0]);
      x1 = std::max(x1, p[0]);
      y0 = std::min(y0, p[1]);
      y1 = std::max(y1, p[1]);
    }
    // A square seen almost edge-on would have hardly any inner pixels to test.
    ASSERT_GT(x1 - x0, 20.0);
    int inside = 0;
    for (int y = 0; y < kSide; ++y)
      for (int x = 0; x < kSide; ++x) {
        const double by = InsideBy(corners, x + 0.5, y + 0.5);
        const bool changed = out.At(x, y, 0) != before.At(x, y, 0) ||
                             out.At(x, y, 1) != before.At(x, y, 1) ||
                             out.At(x, y, 2) != before.At(x, y, 2);
        // Pixels within half a pixel of an edge are left unjudged, since rasterisation in single
        // precision may decide them either way.
        if (by > 0.5) {
          ++inside;
          ASSERT_GE(out.At(x, y, 0), 254.0f / 255) << x << "," << y;
        } else if (by < -0.5) {
          ASSERT_FALSE(changed) << x << "," << y;
        }
        // Beyond the tip of a turned square the distance to the edge lines can stay under half a
        // pixel, so the test above skips such pixels; the box catches them.
        if (x + 0.5 < x0 - 0.5 || x + 0.5 > x1 + 0.5 || y + 0.5 < y0 - 0.5 || y + 0.5 > y1 + 0.5) {
          ASSERT_FALSE(changed) << x << "," << y;
        }
      }
    EXPECT_GT(inside, 200);
  }
}

TEST_F(FaceStickerCellTest, FacesWithoutPoseOrDegreeGetNoSticker) {
  WriteMaterial("sticker.png", 32, 32, kOpaqueWhite);
  const FloatImage before = LevelFrame(3);
  struct Case {
    double degree;
    bool pose;
  };
  // A missing pose at full degree, then a good pose with a degree too small to draw. Each has one
  // reason only for staying blank.
  const Case cases[] = {{1.0, false}, {0.005, true}, {0.0, true}};
  ASSERT_GT(std::size(cases), 0u);
  for (const Case& c : cases) {
    SCOPED_TRACE(c.degree);
    auto cell = MakeCell(Entry(c.degree));
    SetFaces({c.pose ? Pose{0, 0, 600, 0, 0, 0} : Pose{NAN, 0, 0, 0, 0, 0}});
    EXPECT_LE(MaxDifference(Render(*cell, before), before), 0.0f);
  }
  // The degree weights the sticker: at 0.5 a white sticker lifts the frame half way.
  auto cell = MakeCell(Entry(0.5));
  SetFaces({{0, 0, 600, 0, 0, 0}});
  const FloatImage out = Render(*cell, before);
  const int c = kSide / 2;
  // At half degree a level of 0.2 rises to 0.2 + 0.8 * 0.5 = 0.6. The two levels of slack cover
  // the rounding of blending and storage.
  EXPECT_NEAR(out.At(c, c, 1), before.At(c, c, 1) + (1.0f - before.At(c, c, 1)) * 0.5f, 2.0f / 255);
}

TEST_F(FaceStickerCellTest, ACornerBehindTheCameraCopiesTheWholeFrameAndDrawsNoStalePixel) {
  // The sticker must be translucent here: an opaque one would cover the stale content that this
  // test looks for.
  WriteMaterial("sticker.png", 32, 32, kHalfGrey);
  auto cell = MakeCell(Entry());
  // The square turned nearly edge-on and so close that one side passes behind the camera.
  const Pose pose = {0, 0, 60, 0, 1.3f, 0};
  double corners[4][2];
  // Confirms that the pose really puts a corner behind the camera; the corners it leaves are not
  // used.
  ASSERT_FALSE(ProjectCorners(pose, StickerPose(), 1560.0, 1.0, corners));
  SetFaces({pose});
  const FloatImage before = LevelFrame(5);
  FloatImage stale(kSide, kSide, 0.0f);
  // The back buffer is filled with opaque red, so a sticker blended with it instead of with the
  // frame would differ clearly from the expected grey.
  for (int i = 0; i < kSide * kSide; ++i) stale.pixels[4 * i] = stale.pixels[4 * i + 3] = 1.0f;
  FloatImage back;
  const FloatImage out = Render(*cell, before, &back, &stale);
  // No box can be found from a corner without a projection, so the back buffer must now hold the
  // whole frame from before the draw.
  EXPECT_LE(MaxDifference(back, before), 0.0f);
  int changed = 0;
  const float w = 128.0f / 255.0f;
  for (int y = 0; y < kSide; ++y)
    for (int x = 0; x < kSide; ++x) {
      // Untouched pixels are passed over. The changed ones must be a blend with the original
      // frame: 0.8 becomes 0.8 + (0.392 - 0.8) * 0.502, about 0.595.
      if (out.At(x, y, 1) == before.At(x, y, 1) && out.At(x, y, 0) == before.At(x, y, 0)) continue;
      ++changed;
      for (int k = 0; k < 3; ++k) {
        const float expected = before.At(x, y, k) + (100.0f / 255 - before.At(x, y, k)) * w;
        ASSERT_NEAR(out.At(x, y, k), expected, 2.0f / 255) << x << "," << y;
      }
    }
  EXPECT_GT(changed, 100);
}

TEST_F(FaceStickerCellTest, TheHeadModelHidesWhatLiesBehindItAndTheStateIsRestored) {
  WriteMaterial("sticker.png", 32, 32, kOpaqueWhite);
  // The model covers the head's x < 0 in front of the square and x > 0 behind it.
  std::ostringstream both;
  // With the head at depth 600 the left half lies at 550, nearer than the square, and the right
  // half at 650, behind it. One draw so covers both outcomes of the depth test.
  both << "v -400 -400 -50\nv 0 -400 -50\nv 0 400 -50\nv -400 400 -50\n"
       << "v 0 -400 50\nv 400 -400 50\nv 400 400 50\nv 0 400 50\n"
       << "f 1 2 3\nf 1 3 4\nf 5 6 7\nf 5 7 8\n";
  WriteModel("head.obj", both.str());
  LVCore::lv_json json = Entry();
  json["EnableOcclusion"] = true;
  json["OcclusionModelPath"] = "head.obj";
  auto cell = MakeCell(json);
  ASSERT_TRUE(cell->m_bOcclusionModelLoaded);
  SetFaces({{0, 0, 600, 0, 0, 0}});
  const FloatImage before = LevelFrame(9);
  // The frame is built here and not through Render, because its front buffer is inspected after
  // the draw.
  TestFrame frame(m_context.get(), before, before);
  cell->Render(&frame.Pair());
  const FloatImage out = frame.ReadFront();
  // The square spans 42.7 px each way of the centre (128, 128): left of the middle hidden,
  // right of it shown.
  int hidden = 0, shown = 0;
  for (int y = 100; y < 156; ++y)
    for (int x = 90; x < 166; ++x) {
      // The four columns around the middle, 126 to 129, are skipped as the edge of the model falls
      // there. Each side then has 36 * 56 = 2016 pixels.
      if (x < 126) {
        ASSERT_EQ(out.At(x, y, 0), before.At(x, y, 0)) << x << "," << y;
        ++hidden;
      } else if (x >= 130) {
        ASSERT_GE(out.At(x, y, 0), 254.0f / 255) << x << "," << y;
        ++shown;
      }
    }
  EXPECT_GT(hidden, 1500);
  EXPECT_GT(shown, 1500);
  // Whatever is drawn next on this context relies on these states: a depth test left on, or depth
  // writes left off, would spoil later passes.
  EXPECT_FALSE(glIsEnabled(GL_DEPTH_TEST));
  EXPECT_FALSE(glIsEnabled(GL_BLEND));
  GLboolean depthWrites = GL_FALSE;
  glGetBooleanv(GL_DEPTH_WRITEMASK, &depthWrites);
  EXPECT_TRUE(depthWrites);
  EXPECT_FALSE(frame.Pair().m_pFrontFBO->m_bUseDepth);
}

TEST_F(FaceStickerCellTest, ModelFailuresAreLoggedAndTheStickerIsDrawnWithout) {
  WriteMaterial("sticker.png", 32, 32, kOpaqueWhite);
  WriteModel("broken.xyz", "not a model of any known format\n");
  WriteModel("short.obj", "# nothing\n");
  // This file parses correctly but contains no mesh, so it gets past the loader and must be caught
  // by the count of meshes.
  WriteModel("nomesh.gltf",
             R"({"asset": {"version": "2.0"}, "scenes": [{"nodes": [0]}], "nodes": [{}], "scene": 0})");
  struct Case {
    const char* path;
    std::vector<std::string> lines;
  };
  const std::string dir = m_dir.Path() + "/";
  // An empty path, a missing file, an unknown format, an OBJ without geometry and a scene without
  // a mesh. Paths are expected with the folder in front, and several lines are only the beginning
  // of the message because the rest is the reader's own wording.
  const Case cases[] = {
      {"", {"No use basic mesh"}},
      {"missing.obj", {"Error parsing '" + dir + "missing.obj': '", "Could not load " + dir + "missing.obj"}},
      {"broken.xyz", {"Error parsing '" + dir + "broken.xyz': 'No suitable reader", "Could not load "}},
      {"short.obj", {"Error parsing '", "Could not load " + dir + "short.obj"}},
      {"nomesh.gltf", {"Zero mesh!"}}};
  ASSERT_GT(std::size(cases), 0u);
  const FloatImage before = LevelFrame(2);
  for (const Case& c : cases) {
    SCOPED_TRACE(c.path);
    lvtest::LogCapture log;
    LVCore::lv_json json = Entry();
    json["EnableOcclusion"] = true;
    json["OcclusionModelPath"] = c.path;
    // MakeCell also expects Initialize to succeed, so a model that fails to load must not stop the
    // cell.
    auto cell = MakeCell(json);
    EXPECT_FALSE(cell->m_bOcclusionModelLoaded);
    for (const std::string& line : c.lines) EXPECT_TRUE(log.Contains(line)) << line;
    if (std::string(c.path).empty()) {
      bool debug = false;
      // An empty path is an ordinary setting and not an error, so its line must come with priority
      // 3 and not a higher one.
      for (const auto& e : log.Entries()) debug |= e.text == "No use basic mesh" && e.priority == 3;
      EXPECT_TRUE(debug);
    }
    SetFaces({{0, 0, 600, 0, 0, 0}});
    const FloatImage out = Render(*cell, before);
    // The centre of the frame is white, so the sticker is drawn without a depth test against a
    // model that is not there.
    EXPECT_GE(out.At(kSide / 2, kSide / 2, 0), 254.0f / 255);
  }
}

TEST_F(FaceStickerCellTest, WriteOnlyWhenInitialisedWithTheImageSavedAndTheModelCopied) {
  LVCore::lv_json json = Entry();
  json["EnableOcclusion"] = true;
  json["OcclusionModelPath"] = "head.obj";
  json["StickerParam"] = {{"Position", {1, 2, 3}}, {"Rotation", {4, 5, 6}}, {"Scale", {0.5, 2}}};
  const std::string model = WriteModel("head.obj", PlaneObj(-100, 100, -20));
  // The cell is made before sticker.png exists, so its Initialize fails and Write has nothing it
  // may save.
  auto missing = MakeCell(json, false, false);
  EXPECT_FALSE(missing->Initialize());  // no sticker image yet
  LVCore::lv_json nothing;
  missing->Write(nothing, m_dir.Path() + "/out_missing/");
  // The value starts as null, and both null and an empty object count as nothing written.
  EXPECT_TRUE(nothing.is_null() || nothing.empty());

  // Unequal sides make an image saved with width and height swapped visible in the checks below.
  WriteMaterial("sticker.png", 24, 16, kHalfGrey);
  auto cell = MakeCell(json);
  LVCore::lv_json written;
  const std::string out = m_dir.Path() + "/out/";
  std::filesystem::create_directories(out);
  cell->Write(written, out);
  std::vector<std::string> keys;
  for (const auto& item : written.items()) keys.push_back(item.key());
  // The shared keys of the base come after the cell's own, and the order is compared as well as
  // the names.
  const std::vector<std::string> expected = {"EffectName",   "Path",          "BlendType",
                                             "EnableOcclusion", "OcclusionModelPath",
                                             "StickerParam", "ForceDisableFBOFetch", "DegreeParam"};
  EXPECT_EQ(keys, expected);
  EXPECT_EQ(written["Path"], "sticker.png");
  EXPECT_EQ(written["OcclusionModelPath"], "head.obj");
  EXPECT_EQ(written["StickerParam"]["Rotation"][2].get<double>(), 6.0);
  EXPECT_EQ(written["StickerParam"]["Scale"][0].get<double>(), 0.5);
  // The image is read back and only its size is compared; the model further down has to match byte
  // for byte.
  const ServiceEngine::Image saved(out + "sticker.png", false);
  EXPECT_EQ(saved.m_nWidth, 24);
  EXPECT_EQ(saved.m_nHeight, 16);
  const auto bytes = [](const std::string& path) {
    std::ifstream in(path, std::ios::binary);
    return std::string(std::istreambuf_iterator<char>(in), {});
  };
  EXPECT_EQ(bytes(out + "head.obj"), bytes(model));
  // Two files that cannot be opened would both read as empty and compare equal, so the model must
  // have content.
  EXPECT_FALSE(bytes(model).empty());
}

TEST_F(FaceStickerCellTest, ControlsInOrderAndTheirChanges) {
  WriteMaterial("sticker.png", 32, 32, kOpaqueWhite);
  // This plane stands in front of the whole square, so the sticker drawn below can be seen only
  // while occlusion is off.
  WriteModel("head.obj", PlaneObj(-400, 400, -50));
  LVCore::lv_json json = Entry();
  json["BlendType"] = 3;  // LIGHTEN: a white sticker paints white
  // The path is given without EnableOcclusion, so the cell knows the model but loads it only once
  // the switch is turned on.
  json["OcclusionModelPath"] = "head.obj";
  json["StickerParam"] = {{"Position", {3, 4, 5}}, {"Rotation", {6, 7, 8}}, {"Scale", {0.5, 0.25}}};
  auto cell = MakeCell(json, true);
  ASSERT_GE(cell->m_vecParamControls.size(), 5u);
  const char* labels[] = {"素材路径", "叠加类型", "", "遮挡", "遮挡模型素材路径"};
  const char* keys[] = {"", "BlendType", "", "Occlusion", ""};
  for (int i = 0; i < 5; ++i) {
    EXPECT_EQ(cell->m_vecParamControls[i]->GetLabel(), labels[i]) << i;
    EXPECT_EQ(cell->m_vecParamControls[i]->GetKeyName(), keys[i]) << i;
    // The exposed list holds plain pointers to the controls that the other list owns, so each is
    // looked up by address.
    const auto& exposed = cell->m_vecExposedParamControls;
    EXPECT_NE(std::find(exposed.begin(), exposed.end(), cell->m_vecParamControls[i].get()),
              exposed.end());
  }
  auto* path = static_cast<EffectEngine::ParamPathControl*>(cell->m_vecParamControls[0].get());
  EXPECT_EQ(path->GetPath(), m_dir.Path() + "/sticker.png");
  auto* combo = static_cast<EffectEngine::ParamComboBoxControl*>(cell->m_vecParamControls[1].get());
  ASSERT_EQ(combo->GetItems().size(), 14u);
  EXPECT_EQ(combo->GetItems()[13].nValue, 13);
  EXPECT_EQ(combo->GetCurrentValue(), 3);
  auto* sticker = cell->m_vecParamControls[2].get();
  // The static cast below is not checked at run time, so the type is asserted first.
  ASSERT_EQ(sticker->GetControlType(), 25);
  auto* pose = static_cast<EffectEngine::ParamStickerControl*>(sticker);
  // The control counts as changed from the start, since the JSON gave values other than the
  // defaults.
  EXPECT_TRUE(pose->IsChanged());
  EXPECT_EQ(pose->m_nPosition[2], 5);
  EXPECT_EQ(pose->m_nRotation[0], 6);
  EXPECT_EQ(pose->m_dScale[1], 0.25);
  auto* check = static_cast<EffectEngine::ParamCheckControl*>(cell->m_vecParamControls[3].get());
  auto* model = cell->m_vecParamControls[4].get();
  EXPECT_FALSE(check->GetValue());
  EXPECT_FALSE(model->IsEnabled());

  // The sticker control moves the square on the next frame.
  SetFaces({{0, 0, 600, 0, 0, 0}});
  const FloatImage before = LevelFrame(4);
  // The fields are set directly, and nothing reaches the cell until Dispatch is called.
  pose->m_nPosition[0] = 150;
  pose->m_nPosition[1] = 0;
  pose->m_nRotation[0] = pose->m_nRotation[1] = pose->m_nRotation[2] = 0;
  pose->m_dScale[0] = pose->m_dScale[1] = 0.3;
  Dispatch(pose);
  EXPECT_EQ(cell->m_fPosition[0], 150.0f);
  const FloatImage moved = Render(*cell, before);
  // Centre (128 + 150 * 256 / 600, 128), half size 0.3 * 100 * 256 / 600 = 12.8 px.
  EXPECT_GE(moved.At(192, 128, 0), 254.0f / 255);
  // The old middle is 64 pixels from the new centre and the sticker reaches only 12.8, so the
  // frame must show there again.
  EXPECT_EQ(moved.At(128, 128, 0), before.At(128, 128, 0));

  // The occlusion switch: the model path control follows it and the model is loaded.
  check->SetValue(true);
  check->Dispatch();
  EXPECT_TRUE(cell->m_bEnableOcclusion);
  EXPECT_TRUE(model->IsEnabled());
  EXPECT_TRUE(cell->m_bOcclusionModelLoaded);
  // A blend change makes the filter again with the new mode.
  const EffectEngine::GLFaceStickerFilter* first = cell->m_pStickerFilter.get();
  combo->SelectIndex(1);
  combo->Dispatch();
  EXPECT_EQ(cell->m_nBlendType, 1);
  ASSERT_NE(cell->m_pStickerFilter, nullptr);
  EXPECT_NE(cell->m_pStickerFilter.get(), first);
  EXPECT_EQ(cell->m_pStickerFilter->m_nBlendType, 1);
  // The rebuild must leave the cell initialised, or the next frame would get no sticker.
  EXPECT_TRUE(cell->m_bIsInit);
}

TEST_F(FaceStickerCellTest, DeclaresTheLandmarksOnly) {
  WriteMaterial("sticker.png", 32, 32, kOpaqueWhite);
  auto cell = MakeCell(Entry());
  // Index 0 is the only one declared, although the cell also needs the head pose; the pose is
  // taken from the face itself and not requested separately.
  EXPECT_EQ(cell->m_vecRequireDataIndex, std::vector<int32_t>{0});
}

}  // namespace
}  // namespace lvtest
