// The eye refine cell: its entry read and written, the values each face gets, the eye
// weights, and frames on the synthetic face. Most frames are coordinate frames (RGBA32F, each
// pixel holding its own position), so that the output says where every pixel sampled, and a
// CPU chain of the cell's passes (each reading the one before) is the reference.

#include <GLES3/gl32.h>
#include <gtest/gtest.h>

#include <algorithm>
#include <cmath>
#include <memory>
#include <string>
#include <vector>

#include "core/Json.h"
#include "effect/engine/DegreeParam.h"
#include "effect/reshape/EffectEyeRefineCell.h"
#include "effect/reshape/grid/EyeMoveTransGridGenerator.h"
#include "effect/reshape/grid/TransGridTables.h"
#include "service/core/Face2DService.h"
#include "service/core/GlobalStateService.h"
#include "service/core/RequireDataService.h"
#include "service/core/UVMapService.h"
#include "service/face/Face2DInfo.h"
#include "service/gl/GLDoubleBuffer.h"
#include "service/gl/GLFrameBufferObject.h"
#include "service/gl/GLTexture.h"
#include "support/LogCapture.h"
#include "tests/effect/brighten/SyntheticFaceFixture.h"
#include "tests/effect/reshape/ReshapeCellTestSupport.h"

namespace {

using EffectEngine::EffectEyeRefineCell;
using LVCore::lv_json;
using LVCore::Vector2;
using lvtest::CoordinateFrame;
using lvtest::FloatFrame;
using lvtest::FloatImage;
using lvtest::SampleOf;

// Frames in these tests are square, so this one length turns pixels into 0..1 texture coordinates
// on both axes.
constexpr int kSide = lvtest::kSyntheticFrameSide;

// How far the pixel under point p of a coordinate frame sampled from its own centre.
float DisplacementAt(const FloatImage& out, const Vector2& p) {
  // The cast picks the pixel that contains p: (100.7, 50.2) lands on pixel (100, 50), whose centre
  // is (100.5, 50.5).
  return lvtest::DisplacementAt(out, static_cast<int>(p.x), static_cast<int>(p.y));
}

// ---- CPU reference of the passes ----

// GL's bilinear fetch of channels 0 and 1 with clamp to edge, at texture coordinates (u, v).
Vector2 Bilinear(const FloatImage& image, float u, float v) {
  // Texel centres sit at half-integers, so half a texel is taken off first: in an image 4 wide, u
  // = 0.5 gives x = 1.5, halfway between texels 1 and 2.
  const float x = u * image.width - 0.5f;
  const float y = v * image.height - 0.5f;
  // This must be floor, since a cast would round towards zero. At u = 0, x is -0.5, so x0 is -1
  // and fx is 0.5; a cast would give x0 = 0 and a negative weight.
  const int x0 = static_cast<int>(std::floor(x));
  const int y0 = static_cast<int>(std::floor(y));
  const float fx = x - x0;
  const float fy = y - y0;
  // Each of the four taps is clamped on its own, which gives clamp to edge: at u = 0 both
  // horizontal taps read texel 0.
  auto at = [&](int xi, int yi, int c) {
    xi = std::min(std::max(xi, 0), image.width - 1);
    yi = std::min(std::max(yi, 0), image.height - 1);
    return image.At(xi, yi, c);
  };
  Vector2 out;
  for (int c = 0; c < 2; ++c) {
    const float top = at(x0, y0, c) * (1 - fx) + at(x0 + 1, y0, c) * fx;
    const float bottom = at(x0, y0 + 1, c) * (1 - fx) + at(x0 + 1, y0 + 1, c) * fx;
    (c == 0 ? out.x : out.y) = top * (1 - fy) + bottom * fy;
  }
  return out;
}

// `image` with every pixel whose centre `map` sends somewhere (true) replaced by the bilinear
// sample of `image` there.
template <class Map>
FloatImage Resample(const FloatImage& image, Map map) {
  // Starting from a copy keeps the pixels that `map` refuses, and channels 2 and 3 of all pixels,
  // as they were. Samples are read from `image` and written to `out`, so a pixel never sees a
  // value already changed in the same pass.
  FloatImage out = image;
  for (int y = 0; y < image.height; ++y) {
    for (int x = 0; x < image.width; ++x) {
      Vector2 q;
      if (!map((x + 0.5f) / image.width, (y + 0.5f) / image.height, q)) continue;
      const Vector2 s = Bilinear(image, q.x, q.y);
      out.At(x, y, 0) = s.x;
      out.At(x, y, 1) = s.y;
    }
  }
  return out;
}

// One liquify draw: mode 0 both axes, 1 y only, 2 x only on the chosen side.
FloatImage CpuLiquid(const FloatImage& image, int mode, Vector2 c, float r, float scale,
                     float zoom, bool isLeft) {
  return Resample(image, [&](float px, float py, Vector2& q) {
    // In mode 2 `isLeft` selects the pixels at or beyond c.x towards larger x, and false selects
    // those at or below it. The width pass pairs this with a centre shifted the same way, so each
    // draw changes the half that faces away from the eye.
    if (mode == 2 && !(isLeft ? px >= c.x : px <= c.x)) return false;
    const float d = std::hypot(px - c.x, py - c.y);  // square frame: no aspect correction
    // Written as a negation so that a NaN distance is refused as well. It also keeps a radius of 0
    // from reaching the division below.
    if (!(d < r)) return false;
    // The factor is 1 at the rim, so the warp joins the still frame without a step, and moves
    // linearly to 1 - zoom * scale² at the centre. With scale 0.45 and zoom 1 the centre has k =
    // 0.7975 and k2 = 0.636: pixels sample nearer the centre and the eye grows. With zoom -1, k =
    // 1.2025 and k2 = 1.446, and it shrinks.
    const float k = 1.0f - (r - d) * zoom * (1.0f / r) * scale * scale;
    const float k2 = k * k;
    q = {px, py};
    if (mode != 1) q.x = c.x + (px - c.x) * k2;
    if (mode != 2) q.y = c.y + (py - c.y) * k2;
    return true;
  });
}

// A mesh: destination positions in pixels, source coordinates 0..1.
FloatImage CpuMesh(const FloatImage& image, const std::vector<Vector2>& dst,
                   const std::vector<Vector2>& src, const uint16_t* indices, int indexCount) {
  // Works backwards from the output: for each pixel it finds the destination triangle that covers
  // it, then applies the same barycentric weights to the source points to learn where to sample.
  // Pixels outside the mesh stay unchanged, and where triangles overlap the first in index order
  // wins.
  return Resample(image, [&](float u, float v, Vector2& q) {
    const float px = u * image.width;
    const float py = v * image.height;
    for (int t = 0; t + 2 < indexCount; t += 3) {
      const Vector2& a = dst[indices[t]];
      const Vector2& b = dst[indices[t + 1]];
      const Vector2& c = dst[indices[t + 2]];
      // Twice the signed area. Dividing by the signed value makes the weights positive inside for
      // either winding. For a = (0,0), b = (4,0), c = (0,4) it is 16, and the point (1,1) gets wa
      // = 0.5, wb = 0.25, wc = 0.25.
      const float area = (b.x - a.x) * (c.y - a.y) - (b.y - a.y) * (c.x - a.x);
      // A triangle collapsed to a line covers no pixel and would divide by zero.
      if (area == 0.0f) continue;
      const float wa = ((b.x - px) * (c.y - py) - (b.y - py) * (c.x - px)) / area;
      const float wb = ((c.x - px) * (a.y - py) - (c.y - py) * (a.x - px)) / area;
      const float wc = 1.0f - wa - wb;
      // Weights of exactly 0 are accepted, so a pixel centre on a shared edge is not lost between
      // two triangles.
      if (wa < 0.0f || wb < 0.0f || wc < 0.0f) continue;
      q = {wa * src[indices[t]].x + wb * src[indices[t + 1]].x + wc * src[indices[t + 2]].x,
           wa * src[indices[t]].y + wb * src[indices[t + 1]].y + wc * src[indices[t + 2]].y};
      return true;
    }
    return false;
  });
}

// ---- The fixture ----

class EyeRefineCellTest : public lvtest::SyntheticFaceTest {
 protected:
  void SetUp() override {
    lvtest::SyntheticFaceTest::SetUp();
    m_context->GetRequireDataService()->AddRequire(0);
    lvtest::FacePlacement placement;
    placement.scale = 0.22f;
    placement.turnDegrees = 0.0f;
    Place(placement);
    // The tests edit this face in place, so their changes to points and visibility are what the
    // weight computation and the CPU chain then see.
    m_face = UpdateFace();
    ASSERT_NE(m_face, nullptr);
    // The CPU chain and the probes read the dense points, so they have to be filled here. A fatal
    // failure in SetUp keeps the test body from running.
    ASSERT_TRUE(m_face->UpdateDensePoints());
  }
  // An entry whose six controls take the values of `pairs` (left, right per control) through
  // one degree each at its default, with the factors given.
  static lv_json Entry(const std::vector<float>& pairs, const std::vector<float>& factors,
                       bool bicubic = false) {
    // Slot 2k of `pairs` is the left eye and 2k + 1 the right eye of control k, in the order size,
    // height, angle, spacing, width, vertical position. The default list stays at 0, so a value
    // that shows up in a frame came through its control.
    lv_json entry = {{"EffectName", "EyeRefine"},
                     {"SwitchOpt", {{"CatMullRomSample", bicubic}, {"ForceDisableUVMap", false}}},
                     {"DefaultParamList", lv_json::array()},
                     {"FactorList", factors}};
    lv_json controls = lv_json::array();
    for (std::size_t i = 0; i < pairs.size(); ++i) {
      entry["DefaultParamList"].push_back(0.0f);
      // Zero values get no control of their own and fall back on the 0 in the default list.
      if (pairs[i] == 0.0f) continue;
      controls.push_back({{"IndexList", {static_cast<int>(i)}},
                          {"DegreeParam", {{"ParamFlag", -1}, {"Default", pairs[i]}}}});
    }
    // A cell without controls refuses to initialise, so an all-zero entry still needs one control,
    // here one that sets slot 0 to 0.
    if (controls.empty()) {
      controls.push_back({{"IndexList", {0}}, {"DegreeParam", {{"ParamFlag", -1}, {"Default", 0.0}}}});
    }
    entry["CtrlList"] = controls;
    return entry;
  }
  std::unique_ptr<EffectEyeRefineCell> MakeCell(const lv_json& json, bool controls = false) {
    auto cell = ReadCell<EffectEyeRefineCell>("EyeRefine", json, controls);
    // ASSERT_TRUE needs a function returning void, so a failed initialisation is recorded here and
    // the test goes on.
    EXPECT_TRUE(cell->Initialize());
    return cell;
  }
  FloatImage RenderFloat(EffectEyeRefineCell& cell, const FloatImage& input) {
    // Each call wraps the input in a new frame, so one render cannot leak into the next when a
    // test renders the same input repeatedly.
    FloatFrame frame(m_context.get(), input);
    cell.Render(&frame.Pair());
    return frame.ReadFront();
  }
  Vector2 Dense(int i) const { return m_face->m_aDensePoints[i]; }
  ServiceEngine::UVMapService* ReadyUVMap() { return lvtest::ReadyUVMap(m_context.get(), 4); }

  // The CPU chain of the cell's passes for the values and factors, on the face's points.
  FloatImage CpuChain(const FloatImage& input, const std::vector<float>& v, const std::vector<float>& f) {
    // The passes run in the order move grid, angle, size, height, width, each resampling the image
    // left by the one before. The order is part of the result: warps do not commute, and repeated
    // bilinear sampling has to happen as often as in the cell. `v` must hold 12 values and `f` 6.
    FloatImage image = input;
    const Vector2* dense = m_face->m_aDensePoints;
    const int eyeCentre[2] = {36, 53};
    const int corners[2][2] = {{20, 28}, {37, 45}};
    // Liquify centres in texture coordinates. They start on the dense eye centres and are replaced
    // if the move grid runs.
    Vector2 centres[2] = {{dense[36].x / kSide, dense[36].y / kSide},
                          {dense[53].x / kSide, dense[53].y / kSide}};
    // Spacing and vertical position through the move grid.
    const std::vector<float> move = {v[6] * f[3], v[7] * f[3], v[10] * f[5], v[11] * f[5]};
    if (std::any_of(move.begin(), move.end(), [](float x) { return x != 0.0f; })) {
      // The mesh positions come from the generator itself, so this part of the reference checks
      // how the grid is drawn, not where its points lie.
      ServiceEngine::EyeMoveTransGridGenerator generator;
      EXPECT_TRUE(generator.Generate(m_face, move, kSide, kSide));
      const ServiceEngine::FacialTransGrid& grid = *generator.GetGrid();
      std::vector<Vector2> dst(grid.m_pDstPoints.get(), grid.m_pDstPoints.get() + grid.m_nPointCount);
      std::vector<Vector2> src(grid.m_nPointCount);
      for (int i = 0; i < grid.m_nPointCount; ++i) {
        // CpuMesh wants destinations in pixels but sources in 0..1, hence only the source points
        // are divided.
        src[i] = {grid.m_pSrcPoints[i].x / kSide, grid.m_pSrcPoints[i].y / kSide};
      }
      image = CpuMesh(image, dst, src, grid.m_pIndices.get(), grid.m_nIndexCount);
      // The liquify draws must follow the eyes to where the grid put them. The angle mesh below
      // and the radius measurements keep using the unmoved dense points.
      centres[0] = {generator.GetLeftEyeCenter().x / kSide, generator.GetLeftEyeCenter().y / kSide};
      centres[1] = {generator.GetRightEyeCenter().x / kSide, generator.GetRightEyeCenter().y / kSide};
    }
    // Angle: the eye and its pushed contour turned, the surrounding points held.
    if ((v[4] != 0.0f || v[5] != 0.0f) && f[2] != 0.0f) {
      const int contour[2] = {20, 37};
      const int surround[2][11] = {{301, 169, 238, 240, 54, 67, 57, 63, 182, 177, 248},
                                   {279, 150, 244, 242, 54, 60, 57, 70, 202, 197, 276}};
      for (int e = 0; e < 2; ++e) {
        // The left angle is negated so that equal values turn the eyes in mirrored directions.
        // With factor 0.25, values 0.6 and 0.4 give -0.15 and 0.1 radians.
        const float angle = (e == 0 ? -v[4] : v[5]) * f[2];
        if (angle == 0.0f) continue;
        const Vector2 c = dense[eyeCentre[e]];
        // The 20 points are laid out as the shared index table expects: 0 is the eye centre, 1 to
        // 8 the contour, 9 to 19 the surrounding points.
        std::vector<Vector2> src(20), dst(20);
        src[0] = c;
        for (int k = 0; k < 8; ++k) {
          // Takes every second of the eye's 16 contour points: 20, 22 up to 34 for the left eye,
          // 37, 39 up to 51 for the right.
          const Vector2 p = dense[contour[e] + 2 * k];
          // Pushing the contour out by a fifth puts the lid edge inside the rigidly turned part;
          // the twist is then taken up between this ring and the fixed outer points.
          src[1 + k] = {c.x + (p.x - c.x) * 1.2f, c.y + (p.y - c.y) * 1.2f};
        }
        for (int k = 0; k < 11; ++k) src[9 + k] = dense[surround[e][k]];
        for (int k = 0; k < 20; ++k) {
          const float dx = src[k].x - c.x, dy = src[k].y - c.y;
          dst[k] = k >= 9 ? src[k]
                          : Vector2{c.x + dx * std::cos(angle) - dy * std::sin(angle),
                                    c.y + dx * std::sin(angle) + dy * std::cos(angle)};
          // Normalised only after dst[k] has been computed, because the rotation works on pixel
          // positions.
          src[k] = {src[k].x / kSide, src[k].y / kSide};
        }
        image = CpuMesh(image, dst, src, ServiceEngine::kEyeAngleTransGridIndices,
                        ServiceEngine::kEyeAngleTransGridIndexCount);
      }
    }
    // Size, height and width through the liquify draws.
    const float diagonal = std::sqrt(2.0f) * kSide;
    const float eyeScale = std::hypot(dense[36].x - dense[53].x, dense[36].y - dense[53].y) / diagonal;
    // Size, height and width, placed so that the loop index m is also the CpuLiquid mode: both
    // axes, y only, x only.
    const int controls[3] = {0, 1, 4};
    for (int m = 0; m < 3; ++m) {
      const int k = controls[m];
      if ((v[2 * k] == 0.0f && v[2 * k + 1] == 0.0f) || f[k] == 0.0f) continue;
      for (int e = 0; e < 2; ++e) {
        const float value = v[2 * k + e];
        const Vector2 c = dense[eyeCentre[e]];
        // The shorter of the distances from the eye centre to its two corner points. It widens the
        // radius of the width pass and sets how far its two centres are shifted.
        const float corner = std::min(std::hypot(dense[corners[e][0]].x - c.x, dense[corners[e][0]].y - c.y),
                                      std::hypot(dense[corners[e][1]].x - c.x, dense[corners[e][1]].y - c.y));
        const float scale = eyeScale + (m == 2 ? corner / diagonal : 0.0f);
        const float r = 1.5f * std::fabs(value) * scale;
        // A value of 0 gives a radius of 0, and CpuLiquid divides by the radius.
        if (!(r > 0.0f)) continue;
        // The value's magnitude has gone into the radius, so only its sign is left to choose
        // between growing and shrinking.
        const float zoom = value < 0.0f ? -1.0f : 1.0f;
        if (m < 2) {
          image = CpuLiquid(image, m, centres[e], r, f[k] * 0.5f, zoom, false);
        } else {
          // Width takes two draws per eye, one centred on each side at corner distance. The second
          // samples the first one's output, so their order matters as well.
          for (int d = 0; d < 2; ++d) {
            Vector2 shifted = centres[e];
            shifted.x += (d == 0 ? -1.0f : 1.0f) * corner / kSide;
            image = CpuLiquid(image, 2, shifted, r, f[k] * 0.5f, zoom, d == 1);
          }
        }
      }
    }
    return image;
  }

  ServiceEngine::Face2DInfo* m_face = nullptr;
};

// Strong factors, so that every pass moves the frame well beyond the 1e-3 tolerance.
const std::vector<float> kFactors = {0.9f, 0.9f, 0.25f, 0.3f, 0.9f, 0.3f};
// The factors of the shipped entry (resources/render/Effect/face_reshape_effects.json).
const std::vector<float> kShippedFactors = {0.5f, 0.35f, 0.15f, 0.3f, 0.4f, 0.3f};

// Compares the two position channels only. `count` receives differing channel values rather than
// pixels, so a pixel moved on both axes counts twice. A NaN difference fails both comparisons and
// leaves the result as it was, so finiteness has to be asserted separately.
float LargestChange(const FloatImage& a, const FloatImage& b, int* count = nullptr) {
  float worst = 0.0f;
  int n = 0;
  for (int y = 0; y < a.height; ++y) {
    for (int x = 0; x < a.width; ++x) {
      for (int c = 0; c < 2; ++c) {
        const float d = std::fabs(a.At(x, y, c) - b.At(x, y, c));
        if (d > 0.0f) ++n;
        worst = std::max(worst, d);
      }
    }
  }
  if (count != nullptr) *count = n;
  return worst;
}

// ---- Read, Write, values ----

TEST_F(EyeRefineCellTest, WriteAfterReadGivesTheKeysInOrderAndReadsBackTheSame) {
  const lv_json entry = lv_json::parse(R"({
    "EffectName": "EyeRefine",
    "SwitchOpt": {"CatMullRomSample": true, "ForceDisableUVMap": true},
    "DefaultParamList": [0.1, 0.2, 0, 0, 0, 0, 0, 0, 0, 0, 0, 0],
    "FactorList": [1, 2, 3, 4, 5, 6],
    "CtrlList": [{"IndexList": [0, 1], "DegreeParam": {"ParamFlag": 201, "Default": 0.4}},
                 {"IndexList": [6, 7], "DegreeParam": {"ParamFlag": 207, "Default": 0.2}}]
  })");
  auto cell = ReadCell<EffectEyeRefineCell>("EyeRefine", entry);
  lv_json written;
  cell->Write(written);
  std::vector<std::string> keys;
  for (auto it = written.begin(); it != written.end(); ++it) keys.push_back(it.key());
  const std::vector<std::string> expected = {"EffectName", "SwitchOpt", "DefaultParamList", "FactorList",
                                             "CtrlList"};
  // Guards the begin() + 5 below; further keys may follow the five whose order is checked.
  ASSERT_GE(keys.size(), expected.size());
  EXPECT_EQ(std::vector<std::string>(keys.begin(), keys.begin() + 5), expected);
  EXPECT_EQ(written.at("SwitchOpt").at("CatMullRomSample"), true);
  EXPECT_EQ(written.at("SwitchOpt").at("ForceDisableUVMap"), true);
  ASSERT_EQ(written.at("CtrlList").size(), 2u);
  EXPECT_EQ(written.at("CtrlList").at(1).at("IndexList"), lv_json::parse("[6, 7]"));
  EXPECT_EQ(written.at("CtrlList").at(1).at("DegreeParam").at("ParamFlag"), 207);

  auto again = ReadCell<EffectEyeRefineCell>("EyeRefine", written);
  lv_json rewritten;
  again->Write(rewritten);
  EXPECT_EQ(rewritten, written);
  // A second Read replaces the controls.
  again->Read(entry, "");
  // Two controls and not four: reading again must not append to the list.
  EXPECT_EQ(again->m_vecCtrlList.size(), 2u);
}

TEST_F(EyeRefineCellTest, WithoutControlsItNeverInitialises) {
  // The first entry has no control list. In the second each control is incomplete: an empty index
  // list, no DegreeParam, no IndexList. All three must be dropped while reading.
  for (const char* text : {R"({"EffectName": "EyeRefine", "FactorList": [1, 1, 1, 1, 1, 1]})",
                           R"({"EffectName": "EyeRefine", "CtrlList": [{"IndexList": []}, {"IndexList": [0]},
                               {"DegreeParam": {"Default": 1}}]})"}) {
    auto cell = ReadCell<EffectEyeRefineCell>("EyeRefine", lv_json::parse(text));
    EXPECT_TRUE(cell->m_vecCtrlList.empty()) << text;
    EXPECT_FALSE(cell->Initialize()) << text;
    // Repeated because a failed first call must not let a later one succeed.
    EXPECT_FALSE(cell->Initialize()) << text;
    EXPECT_FALSE(cell->m_bIsInit);
  }
}

TEST_F(EyeRefineCellTest, IndexListsSetTheirValuesAndALaterEntryWins) {
  auto cell = ReadCell<EffectEyeRefineCell>("EyeRefine", lv_json::parse(R"({
    "DefaultParamList": [0, 0, 0.3, 0.3, 0, 0, 0, 0, 0, 0, 0, 0],
    "FactorList": [1, 1, 1, 1, 1, 1],
    "CtrlList": [{"IndexList": [0, 1], "DegreeParam": {"Default": 0.4}},
                 {"IndexList": [1, 3], "DegreeParam": {"Default": 0.7}}]
  })"));
  // Index 1 is named by both controls and takes the later 0.7, index 3 replaces its default of
  // 0.3, and index 2, named by neither, keeps its default.
  const std::vector<float> values = cell->ComputeValues(m_face);
  ASSERT_EQ(values.size(), 12u);
  EXPECT_FLOAT_EQ(values[0], 0.4f);
  EXPECT_FLOAT_EQ(values[1], 0.7f);
  EXPECT_FLOAT_EQ(values[2], 0.3f);
  EXPECT_FLOAT_EQ(values[3], 0.7f);
  EXPECT_FLOAT_EQ(values[4], 0.0f);
}

TEST_F(EyeRefineCellTest, ShortListsAndStrayIndicesAreRepairedAndLogged) {
  // Created before the cell is read, since the messages are logged during reading.
  lvtest::LogCapture log;
  auto cell = ReadCell<EffectEyeRefineCell>("EyeRefine", lv_json::parse(R"({
    "DefaultParamList": [0.1],
    "FactorList": [0.9],
    "CtrlList": [{"IndexList": [12, -1, 0, 11], "DegreeParam": {"Default": 0.5}},
                 {"IndexList": [4, 5], "DegreeParam": {"Default": 0.5}}]
  })"));
  EXPECT_TRUE(log.Contains("DefaultParamList holds 1 of 12 values"));
  EXPECT_TRUE(log.Contains("FactorList holds 1 of 6 factors"));
  EXPECT_TRUE(log.Contains("index 12 outside 0-11, ignored"));
  EXPECT_TRUE(log.Contains("index -1 outside 0-11, ignored"));
  ASSERT_EQ(cell->m_vecDefaultParamList.size(), 12u);
  // Only the stray indices go; the valid ones keep their order and the control itself survives.
  EXPECT_EQ(cell->m_vecCtrlList.at(0).second, (std::vector<int32_t>{0, 11}));
  EXPECT_FLOAT_EQ(cell->Factor(0), 0.9f);
  // Factor gives 0 both for an entry missing from the short list and for an index beyond the six
  // factors.
  EXPECT_FLOAT_EQ(cell->Factor(2), 0.0f);
  EXPECT_FLOAT_EQ(cell->Factor(12), 0.0f);
  ASSERT_TRUE(cell->Initialize());
  // Size acts with its factor; the angle's missing factor skips its pass; no access past a list.
  const FloatImage input = CoordinateFrame();
  const FloatImage out = RenderFloat(*cell, input);
  EXPECT_GT(LargestChange(out, input), 0.0f);
  for (float p : out.pixels) ASSERT_TRUE(std::isfinite(p));
}

TEST_F(EyeRefineCellTest, DeclaresItsFaceDataAndTheTuningControls) {
  auto cell = ReadCell<EffectEyeRefineCell>("EyeRefine", Entry({0.5f}, kFactors), true);
  EXPECT_EQ(cell->m_vecRequireDataIndex, (std::vector<int32_t>{0, 1, 2, 15}));
  std::vector<std::string> labels;
  for (const auto& control : cell->m_vecParamControls) labels.push_back(control->GetLabel());
  const std::vector<std::string> expected = {
      "强制关闭UVMap逻辑", "CatMullRom采样",   "默认程度-左大小", "默认程度-右大小", "默认程度-左高度",
      "默认程度-右高度",   "默认程度-左角度", "默认程度-右角度", "默认程度-左间距", "默认程度-右间距",
      "默认程度-左宽度",   "默认程度-右宽度", "默认程度-左上下", "默认程度-右上下"};
  EXPECT_EQ(labels, expected);
  // The sampling switch rebuilds the filters and keeps the initialised flag by the whole rule.
  ASSERT_TRUE(cell->Initialize());
  // The panel holds two switches and then the twelve default sliders, so slot i of the default
  // list is control i + 2.
  auto* bicubic = dynamic_cast<EffectEngine::ParamBoolControl*>(cell->m_vecParamControls[1].get());
  ASSERT_NE(bicubic, nullptr);
  bicubic->SetValue(true);
  // Setting the value, marking it changed and dispatching together stand for a user's edit.
  bicubic->SetChanged(true);
  bicubic->Dispatch();
  EXPECT_TRUE(cell->m_bCatMullRomSample);
  EXPECT_TRUE(cell->m_bIsInit);
  // With the list emptied, a second dispatch has to work out the flag afresh and clear it rather
  // than keep the earlier true.
  cell->m_vecCtrlList.clear();
  bicubic->SetChanged(true);
  bicubic->Dispatch();
  EXPECT_FALSE(cell->m_bIsInit);
  // A default slider writes its value.
  auto* slider = dynamic_cast<EffectEngine::ParamSliderControl*>(cell->m_vecParamControls[5].get());
  // Control 5 is the slider of slot 3, the right eye's height.
  ASSERT_NE(slider, nullptr);
  slider->SetValue(0.25f);
  slider->SetChanged(true);
  slider->Dispatch();
  EXPECT_FLOAT_EQ(cell->m_vecDefaultParamList[3], 0.25f);
}

// ---- Eye weights ----

TEST_F(EyeRefineCellTest, OpennessWeightsFollowTheLidGap) {
  // The weight climbs from 0 at a ratio of 0.1 to 1 at 0.4, then falls slowly and is 0 again at
  // 1.1.
  const struct {
    float m, weight;
  } kCases[] = {{0.1f, 0.0f}, {0.25f, 0.52f}, {0.4f, 1.0f}, {0.5f, 0.962f}, {0.6f, 0.898f}, {1.1f, 0.0f}};
  ASSERT_GT(std::size(kCases), 0u);
  for (const auto& c : kCases) {
    EXPECT_NEAR(EffectEyeRefineCell::OpennessWeight(c.m), c.weight, 1e-3f) << c.m;
  }
  auto cell = MakeCell(Entry({0.5f, 0.5f}, kFactors));
  float weights[2] = {0.0f, 0.0f};
  cell->ComputeEyeWeights(*m_face, weights);
  // This test leaves m_bFaceSwitch alone and expects full weights whatever the lids do; the next
  // test sets it to bring the openness weights into play.
  EXPECT_EQ(weights[0], 1.0f);
  EXPECT_EQ(weights[1], 1.0f);
}

TEST_F(EyeRefineCellTest, AClosedEyeIsNotReshapedAndTheFarEyeFollowsTheNearOne) {
  m_context->GetGlobalStateService()->m_bFaceSwitch = true;
  auto cell = MakeCell(Entry({0.6f, 0.6f}, kFactors));
  // Full visibility takes the visibility gate out of play, so the zero weight below can only come
  // from the closed lid.
  for (float& v : m_face->m_aVisibility) v = 1.0f;
  m_face->m_fEyeVisibilityMean[0] = m_face->m_fEyeVisibilityMean[1] = 1.0f;
  // Close the left eye: its lower lid onto the upper.
  Vector2* dense = m_face->m_aDensePoints;
  // Points 24 and 32 lie opposite each other on the contour, so joining them makes the lid gap 0.
  dense[32] = dense[24];
  float weights[2];
  cell->ComputeEyeWeights(*m_face, weights);
  EXPECT_EQ(weights[0], 0.0f);
  // Lid gap over eye width, from the right contour's points at offsets 4, 12, 0 and 8; the left
  // eye's counterparts are 24, 32, 20 and 28.
  const float m = std::hypot(dense[41].x - dense[49].x, dense[41].y - dense[49].y) /
                  std::hypot(dense[37].x - dense[45].x, dense[37].y - dense[45].y);
  EXPECT_NEAR(weights[1], EffectEyeRefineCell::OpennessWeight(m), 1e-6f);
  EXPECT_GT(weights[1], 0.75f);

  const FloatImage input = CoordinateFrame();
  const FloatImage out = RenderFloat(*cell, input);
  // Probed 4 pixels off the centre, because a scaling leaves its own centre in place and would
  // show no displacement there.
  EXPECT_LT(DisplacementAt(out, {dense[36].x + 4.0f, dense[36].y}), 1e-3f);
  EXPECT_GT(DisplacementAt(out, {dense[53].x + 4.0f, dense[53].y}), 0.3f);

  // Turned: the nose tip beyond the midpoint on the right makes the right eye the far one,
  // which then takes the closed near eye's weight.
  m_face->m_fBoundaryMeasure = 0.05f;
  dense[59].x = std::max(dense[36].x, dense[53].x) + 5.0f;
  cell->ComputeEyeWeights(*m_face, weights);
  EXPECT_EQ(weights[0], 0.0f);
  EXPECT_EQ(weights[1], 0.0f);
  // On the other side the right eye is the near one and keeps its weight.
  dense[59].x = std::min(dense[36].x, dense[53].x) - 5.0f;
  cell->ComputeEyeWeights(*m_face, weights);
  EXPECT_GT(weights[1], 0.75f);
  // A hidden eye is gated off.
  dense[32] = {dense[24].x, dense[24].y + 0.4f * std::fabs(dense[28].x - dense[20].x)};
  m_face->m_fEyeVisibilityMean[0] = 0.5f;
  cell->ComputeEyeWeights(*m_face, weights);
  EXPECT_EQ(weights[0], 0.0f);
}

// ---- Frames ----

TEST_F(EyeRefineCellTest, AllZeroPairsLeaveTheFrameUnchanged) {
  auto cell = MakeCell(Entry({0.0f}, kFactors));
  const FloatImage input = CoordinateFrame();
  // Exact equality: with nothing to do the cell may not even resample the frame.
  EXPECT_EQ(RenderFloat(*cell, input).pixels, input.pixels);
}

TEST_F(EyeRefineCellTest, SpacingMovesBothCentresApart) {
  std::vector<float> factors = kFactors;
  factors[3] = 1.0f;
  auto cell = MakeCell(Entry({0, 0, 0, 0, 0, 0, 1.0f, 1.0f}, factors));
  const FloatImage out = RenderFloat(*cell, CoordinateFrame());
  // A pixel at each old centre now shows what lay nearer the face's middle.
  const Vector2 l = Dense(36);
  const Vector2 r = Dense(53);
  // An unmoved pixel holds its own centre, floor + 0.5, so the shift is measured from there and
  // has to exceed 0.3 pixels towards the other eye.
  EXPECT_GT(SampleOf(out, static_cast<int>(l.x), static_cast<int>(l.y)).x, std::floor(l.x) + 0.5f + 0.3f);
  EXPECT_LT(SampleOf(out, static_cast<int>(r.x), static_cast<int>(r.y)).x, std::floor(r.x) + 0.5f - 0.3f);
}

// One eye's value 0 gives it a liquify radius of 0: that eye is not drawn (no 1 / 0 reaches
// the filter) and the frame is what the other eye's draws alone give.
TEST_F(EyeRefineCellTest, ARadiusZeroEyeIsNotDrawn) {
  // Odd slots belong to the right eye, so it alone gets size, height and width while each left
  // value stays 0.
  const std::vector<float> values = {0.0f, 0.7f, 0.0f, 0.7f, 0, 0, 0, 0, 0.0f, 0.7f, 0, 0};
  auto cell = MakeCell(Entry(values, kFactors));
  const FloatImage input = CoordinateFrame();
  const FloatImage out = RenderFloat(*cell, input);
  for (float p : out.pixels) ASSERT_TRUE(std::isfinite(p));
  EXPECT_LT(LargestChange(out, CpuChain(input, values, kFactors)), 1e-3f);
  EXPECT_GT(DisplacementAt(out, {Dense(53).x + 3.0f, Dense(53).y + 2.0f}), 0.2f);
}

// Each pass alone and all six together against the CPU chain, on a coordinate frame.
TEST_F(EyeRefineCellTest, TheFrameMatchesTheCpuChainOfItsPasses) {
  const std::vector<std::vector<float>> kCases = {
      {0.8f, 0.6f},
      {0, 0, 0.7f, -0.5f},
      {0, 0, 0, 0, 0.6f, 0.4f},
      {0, 0, 0, 0, 0, 0, 0.8f, -0.6f},
      {0, 0, 0, 0, 0, 0, 0, 0, 0.7f, 0.7f},
      {0, 0, 0, 0, 0, 0, 0, 0, 0, 0, 0.8f, 0.5f},
      {-0.6f, -0.6f},
      {0.6f, 0.5f, 0.4f, 0.4f, 0.5f, -0.5f, 0.6f, 0.6f, 0.5f, 0.4f, -0.5f, -0.4f},
  };
  ASSERT_FALSE(kCases.empty());
  const FloatImage input = CoordinateFrame();
  for (const std::vector<float>& pairs : kCases) {
    std::vector<float> values = pairs;
    // CpuChain indexes all 12 values, while the cases list only the leading ones.
    values.resize(12, 0.0f);
    auto cell = MakeCell(Entry(values, kFactors));
    const FloatImage out = RenderFloat(*cell, input);
    const FloatImage reference = CpuChain(input, values, kFactors);
    int moved = 0;
    LargestChange(reference, input, &moved);
    // The reference itself must move something, or a cell that did nothing would agree with it and
    // pass.
    EXPECT_GT(moved, 0) << "case " << &pairs - kCases.data();
    EXPECT_LT(LargestChange(out, reference), 1e-3f) << "case " << &pairs - kCases.data();
  }
}

// The shipped factors at strengths 0.25, 0.5 and 1 of every control at once: no fold, no
// tear, a growing probe displacement, and the pixels outside the eyes' reach untouched.
TEST_F(EyeRefineCellTest, WarpsWithoutFoldsOrTearsAndOnlyAroundTheEyes) {
  const std::vector<float> full = {1, 1, 0.5f, 0.5f, 0.5f, 0.5f, 0.6f, 0.6f, 0.7f, 0.7f, 0.5f, 0.5f};
  const FloatImage input = CoordinateFrame();
  float previous = 0.0f;
  // Lies 30% of the way to corner point 20 and 2 pixels off the centre's height, so that the warps
  // have something to displace on both axes.
  const Vector2 probe = {Dense(36).x + 0.3f * (Dense(20).x - Dense(36).x), Dense(36).y - 2.0f};
  // Beyond twice the eye distance from both centres nothing is drawn.
  const float reach = 2.0f * std::hypot(Dense(36).x - Dense(53).x, Dense(36).y - Dense(53).y);
  for (float strength : {0.25f, 0.5f, 1.0f}) {
    std::vector<float> values = full;
    for (float& v : values) v *= strength;
    auto cell = MakeCell(Entry(values, kShippedFactors));
    const FloatImage out = RenderFloat(*cell, input);
    const lvtest::WarpQuality quality = lvtest::MeasureWarpQuality(out);
    int outside = 0;
    for (int y = 0; y + 1 < kSide; ++y) {
      for (int x = 0; x + 1 < kSide; ++x) {
        const float dl = std::hypot(x + 0.5f - Dense(36).x, y + 0.5f - Dense(36).y);
        const float dr = std::hypot(x + 0.5f - Dense(53).x, y + 0.5f - Dense(53).y);
        // Compared exactly, since a pixel that no draw covers must keep its bits.
        if (std::min(dl, dr) > reach &&
            (out.At(x, y, 0) != input.At(x, y, 0) || out.At(x, y, 1) != input.At(x, y, 1))) {
          ++outside;
        }
      }
    }
    EXPECT_EQ(quality.folds, 0) << strength << ", least determinant " << quality.leastDet;
    EXPECT_EQ(quality.tears, 0) << strength << ", widest gap " << quality.worstGap;
    EXPECT_EQ(outside, 0) << strength;
    const float displacement = DisplacementAt(out, probe);
    // `previous` starts at 0, so the weakest strength must already move the probe, and each
    // stronger one must move it further.
    EXPECT_GT(displacement, previous) << strength;
    previous = displacement;
  }
}

TEST_F(EyeRefineCellTest, TheUVMapTakesThePassesUnlessForcedOffOrInModeThree) {
  const std::vector<float> values = {0.8f, 0.8f, 0, 0, 0.5f, 0.5f, 0.6f, 0.6f};
  const FloatImage input = CoordinateFrame();
  ServiceEngine::UVMapService* map = ReadyUVMap();
  {
    auto cell = MakeCell(Entry(values, kFactors));
    EXPECT_EQ(RenderFloat(*cell, input).pixels, input.pixels);
    // The frame is untouched and the stage has become 2: the warp went into the map. After
    // ClearMap the stage reads 1, which the later blocks use to show that the cell left the map
    // alone.
    EXPECT_EQ(map->m_nDataStage, 2);
  }
  {
    lv_json entry = Entry(values, kFactors);
    entry["SwitchOpt"]["ForceDisableUVMap"] = true;
    auto cell = MakeCell(entry);
    // Drops what the first block put into the map, so that stage 2 could only come back through
    // this cell.
    map->Invalidate();
    map->ClearMap();
    const FloatImage out = RenderFloat(*cell, input);
    EXPECT_GT(LargestChange(out, input), 1e-3f);
    EXPECT_EQ(map->m_nDataStage, 1);
    // With the map disabled a cell that is not forced off must draw straight to the frame, bit for
    // bit like the forced one.
    m_context->GetUVMapService()->SetEnable(false);
    auto plain = MakeCell(Entry(values, kFactors));
    EXPECT_EQ(RenderFloat(*plain, input).pixels, out.pixels);
    // Makes the map usable again for the last block, so that the sample type is the only thing
    // left to stop the cell there.
    map->SetEnable(true);
    map->SetProcImageSize(kSide, kSide);
  }
  {
    auto cell = MakeCell(Entry(values, kFactors));
    map->ClearMap();
    map->m_nPreviewSampleType = 3;
    // In this mode neither target is written: the frame stays as it was, and so does the map's
    // stage.
    EXPECT_EQ(RenderFloat(*cell, input).pixels, input.pixels);
    EXPECT_EQ(map->m_nDataStage, 1);
  }
}

}  // namespace
