// The face distortion correction cell: its strength factors and torsion tables, its keys and
// the global face-gradient thresholds, the direct warp of the synthetic face on an RGBA32F
// coordinate frame (only the material rectangle changes, as the radial map says), the UV-map
// form and the manager's warp through it, the work buffers, its controls and Write.

#include <gtest/gtest.h>

#include <algorithm>
#include <cmath>
#include <filesystem>
#include <fstream>
#include <iterator>
#include <memory>
#include <string>
#include <vector>

#include "core/Json.h"
#include "effect/engine/EffectManager.h"
#include "effect/finishing/EffectDistortionCorrectionCell.h"
#include "effect/finishing/GLDistortionCorrectionBaseFilter.h"
#include "effect/retouch/WholeFaceMaterialInfo.h"
#include "service/core/Face2DService.h"
#include "service/core/GlobalStateService.h"
#include "service/core/RequireDataService.h"
#include "service/core/UVMapService.h"
#include "service/face/Face2DInfo.h"
#include "service/gl/GLResourceService.h"
#include "service/image/Image.h"
#include "support/LogCapture.h"
#include "tests/effect/reshape/ReshapeCellTestSupport.h"

namespace {

using EffectEngine::EffectDistortionCorrectionCell;
using LVCore::lv_json;
using lvtest::FloatFrame;
using lvtest::FloatImage;

constexpr int kSide = lvtest::kSyntheticFrameSide;

// Where the radial map sends pixel centre p (pixels) about the centre (texture units).
LVCore::Vector2 MappedPixel(float px, float py, float cx, float cy, float torsion) {
  // Pixels become texture units first, and the sums run in double so that the reference adds
  // little rounding of its own. The angle about the centre is kept and only the distance changes:
  // with torsion -0.1 and rho 0.5 the new distance is 0.5 * (1 - 0.025) = 0.4875 radii, times the
  // scale.
  const double x = px / kSide, y = py / kSide;
  const double dx = x - cx, dy = y - cy;
  // The unit of rho is the distance from the texture origin to the centre, not a size of the face;
  // a centre at (0.5, 0.5) gives about 0.707.
  const double radius = std::hypot(cx, cy);
  // The scale comes from the filter class itself, so the drawing test checks how the scale is
  // applied and would not notice a change inside ScaleOf.
  const double scale = EffectEngine::GLDistortionCorrectionBaseFilter::ScaleOf(torsion, cx, cy);
  const double rho = std::hypot(dx, dy) / radius;
  const double r = rho * (1.0 + torsion * rho * rho) * radius * scale;
  const double a = std::atan2(dy, dx);
  return {static_cast<float>((cx + r * std::cos(a)) * kSide),
          static_cast<float>((cy + r * std::sin(a)) * kSide)};
}

constexpr uint8_t kBlue[4] = {0, 0, 255, 255};

class DistortionCorrectionCellTest : public lvtest::SyntheticFaceTest {
 protected:
  void SetUp() override {
    // The base SetUp has to run first, because the requirement below is registered on m_context.
    lvtest::SyntheticFaceTest::SetUp();
    // The landmarks the cell declares, so that faces updated before a cell is read have them.
    m_context->GetRequireDataService()->AddRequire(0);
  }
  // A 40 x 60 material over the face template whose green is 1 over the cheeks and the middle
  // of the face and falls to 0 toward the face outline, as a face mask fades there.
  void WriteFadingMaterial() {
    ServiceEngine::Image image(40, 60, ServiceEngine::ImageFormat::RGBA, 1);
    for (int y = 0; y < 60; ++y) {
      for (int x = 0; x < 40; ++x) {
        // (u, v) is the position relative to an ellipse centred at (0.5, 0.43) of the image with
        // half axes 0.28 and 0.29, so its length is 1 on the outline.
        const float u = ((x + 0.5f) / 40 - 0.5f) / 0.28f, v = ((y + 0.5f) / 60 - 0.43f) / 0.29f;
        // Green stays full up to two thirds of the way to the outline and then falls in a straight
        // line to 0. At 0.8 of the way it is (1 - 0.8) * 3 = 0.6, stored as 153.
        const float fade = std::clamp((1.0f - std::hypot(u, v)) * 3.0f, 0.0f, 1.0f);
        // Rows are found through the image's stride and not through 4 * 40, as a row may be
        // padded.
        uint8_t* p = image.m_pPlane[0] + y * image.m_nStride[0] + 4 * x;
        p[0] = p[2] = 0;
        p[1] = static_cast<uint8_t>(std::lround(255 * fade));
        p[3] = 255;
      }
    }
    ASSERT_TRUE(image.Save((m_dir.Path() + "/mask.png").c_str()));
  }
  lv_json Entry(float degree) {
    // The mask is written again for each entry, so a test that overwrote mask.png starts its next
    // row from the fading material.
    WriteFadingMaterial();
    return {{"EffectName", "DistortionCorrection"},
            {"Path", "mask.png"},
            {"DegreeParam", {{"ParamFlag", 238}, {"Default", degree}}}};
  }
  std::unique_ptr<EffectDistortionCorrectionCell> MakeCell(const lv_json& entry,
                                                           bool controls = false) {
    // The cell is read from the entry and then initialised; a failure is reported but the cell is
    // still returned, so a test that goes on uses it at its own risk.
    auto cell = ReadCell<EffectDistortionCorrectionCell>("DistortionCorrection", entry, controls);
    EXPECT_TRUE(cell->Initialize());
    return cell;
  }
  FloatImage Render(EffectDistortionCorrectionCell& cell, const FloatImage& input) {
    FloatFrame frame(m_context.get(), input);
    cell.Render(&frame.Pair());
    return frame.ReadFront();
  }
  // The face's material rectangle, in whole pixels x0 <= x < x1.
  lvtest::PixelRect RectOf(EffectDistortionCorrectionCell& cell) {
    ServiceEngine::Face2DInfo* face = m_context->GetFace2DService()->GetFace2DInfo(0);
    // The rectangle comes from the cell's own material and the first face, so it follows both the
    // RoiRect key and the current landmarks. It needs an updated face and an initialised cell.
    const LVCore::Rect_<float> r = cell.m_pMaterialInfo->GetFaceRoiRect(face);
    // The start is rounded down and the end up, so that a partly covered pixel counts as inside: x
    // 60.3 with width 80.5 gives 60 to 141. Pixels outside this range can then be required to stay
    // exactly equal.
    return {static_cast<int>(std::floor(r.x)), static_cast<int>(std::floor(r.y)),
            static_cast<int>(std::ceil(r.x + r.width)),
            static_cast<int>(std::ceil(r.y + r.height))};
  }
  // The centre and torsion the cell gives the synthetic face at `degree`.
  void FaceWarp(EffectDistortionCorrectionCell& cell, float degree, float& cx, float& cy,
                float& torsion) {
    ServiceEngine::Face2DInfo* face = m_context->GetFace2DService()->GetFace2DInfo(0);
    // FaceStrength compares landmarks with the frame border, and a caller may ask for the warp
    // before the first Render, so the frame size is set here.
    cell.m_nFrameWidth = cell.m_nFrameHeight = kSide;
    // The strength of the face times the degree becomes a whole index, and the index becomes the
    // torsion, so the reference has the same rounding steps as the tables.
    torsion = EffectDistortionCorrectionCell::TorsionOfIndex(
        EffectDistortionCorrectionCell::StrengthIndex(cell.FaceStrength(*face), degree));
    // The centre of the warp is the midpoint of landmarks 54 and 57, added in double and divided
    // by the side to give texture units.
    cx = static_cast<float>((double(face->m_aLandmarks[54].x) + face->m_aLandmarks[57].x) / 2 /
                            kSide);
    cy = static_cast<float>((double(face->m_aLandmarks[54].y) + face->m_aLandmarks[57].y) / 2 /
                            kSide);
  }
};

// ---- factors and tables ----

TEST_F(DistortionCorrectionCellTest, StrengthFollowsAreaSymmetryAndBorder) {
  struct Row {
    const char* name;
    // halfA and halfB are the two half-face measures; their smaller to larger ratio counts, so 40
    // and 100 must give the same as 100 and 40.
    float ratio, halfA, halfB;
    int landmark;  // -1: all landmarks at the centre
    float x, y;
    // These go into the cell's gradient thresholds. With begin above end the strength ramps
    // between them; the two step rows swap the order and expect only 0 or 1.
    float begin, end;
    float strength;
  };
  const float w = kSide, h = kSide;
  // An area of 0.38 lies half way from 0.06 to 0.7, yet 0.75 is expected, so the ramp is not
  // linear. Half-face ratios follow 1.4 * ratio - 0.26: 0.4 gives 0.3, 0.65 gives 0.65, 0.95 is
  // capped at 1, and anything below 0.4, such as 0.39, drops to 0. A tested landmark 4 pixels from
  // a border clears the strength while 5 pixels leaves it whole, and landmark 165 does not take
  // part in that test.
  const Row rows[] = {
      {"area 0.7", 0.7f, 100, 100, -1, 0, 0, 0.7f, 0.06f, 1.0f},
      {"area 0.9", 0.9f, 100, 100, -1, 0, 0, 0.7f, 0.06f, 1.0f},
      {"area 0.38", 0.38f, 100, 100, -1, 0, 0, 0.7f, 0.06f, 0.75f},
      {"area 0.05", 0.05f, 100, 100, -1, 0, 0, 0.7f, 0.06f, 0.0f},
      {"step below", 0.4f, 100, 100, -1, 0, 0, 0.3f, 0.5f, 0.0f},
      {"step above", 0.6f, 100, 100, -1, 0, 0, 0.3f, 0.5f, 1.0f},
      {"halves 40 100", 0.8f, 40, 100, -1, 0, 0, 0.7f, 0.06f, 0.3f},
      {"halves 100 40", 0.8f, 100, 40, -1, 0, 0, 0.7f, 0.06f, 0.3f},
      {"halves 39 100", 0.8f, 39, 100, -1, 0, 0, 0.7f, 0.06f, 0.0f},
      {"halves 95 100", 0.8f, 95, 100, -1, 0, 0, 0.7f, 0.06f, 1.0f},
      {"halves 65 100", 0.8f, 65, 100, -1, 0, 0, 0.7f, 0.06f, float(1.4 * double(0.65f) - 0.26)},
      {"no dense points", 0.8f, -1, -1, -1, 0, 0, 0.7f, 0.06f, 0.0f},
      {"x 4", 0.8f, 100, 100, 3, 4, 128, 0.7f, 0.06f, 0.0f},
      {"x w-4", 0.8f, 100, 100, 0, w - 4, 128, 0.7f, 0.06f, 0.0f},
      {"y 4", 0.8f, 100, 100, 164, 128, 4, 0.7f, 0.06f, 0.0f},
      {"y h-4", 0.8f, 100, 100, 77, 128, h - 4, 0.7f, 0.06f, 0.0f},
      {"x 5", 0.8f, 100, 100, 3, 5, 128, 0.7f, 0.06f, 1.0f},
      {"x w-5", 0.8f, 100, 100, 3, w - 5, 5, 0.7f, 0.06f, 1.0f},
      {"landmark 165 outside", 0.8f, 100, 100, 165, 0, 0, 0.7f, 0.06f, 1.0f},
  };
  ASSERT_GT(std::size(rows), 0u);
  for (const Row& row : rows) {
    SCOPED_TRACE(row.name);
    EffectDistortionCorrectionCell cell;
    cell.m_nFrameWidth = kSide;
    cell.m_nFrameHeight = kSide;
    cell.m_fDegreeGradientBegin = row.begin;
    cell.m_fDegreeGradientEnd = row.end;
    ServiceEngine::Face2DInfo face;
    face.m_nLandmarkCount = ServiceEngine::Face2DInfo::kLandmarkCount;
    // All landmarks sit in the middle of the frame, so only the single one moved below can touch
    // the border rule.
    for (auto& p : face.m_aLandmarks) p = {128.0f, 128.0f};
    if (row.landmark >= 0) face.m_aLandmarks[row.landmark] = {row.x, row.y};
    // The measure is marked as valid so that the halves set by hand are used; landmarks that all
    // share one point could not yield them.
    face.m_mapValid[ServiceEngine::kFace2DHalfFaceMeasure] = true;
    face.m_fHalfFaceMeasure[0] = row.halfA;
    face.m_fHalfFaceMeasure[1] = row.halfB;
    face.m_fDenseBoxAreaRatio = row.ratio;
    EXPECT_NEAR(cell.FaceStrength(face), row.strength, 1e-6f);
  }
}

TEST_F(DistortionCorrectionCellTest, IndexRoundsHalvesAwayAndTorsionInterpolatesTheTables) {
  const float* p = EffectDistortionCorrectionCell::PositiveTorsionTable();
  const float* n = EffectDistortionCorrectionCell::NegativeTorsionTable();
  EXPECT_FLOAT_EQ(p[15], 0.119886f);
  // Index 100 is the last entry that is used, and larger strengths are held at it, as the torsion
  // rows below show.
  EXPECT_FLOAT_EQ(p[100], 0.153f);
  EXPECT_FLOAT_EQ(n[100], 56.1f);
  EXPECT_EQ(p[0], 0.0f);
  EXPECT_EQ(n[0], 0.0f);
  // A strictly rising table means that a stronger negative degree cannot give a weaker warp
  // between two entries.
  for (int i = 1; i <= 100; ++i) EXPECT_GT(n[i], n[i - 1]) << i;

  struct IndexRow {
    float s, degree;
    int32_t n;
  };
  // The index is strength * degree * 300, rounded with halves away from zero: 2.5 becomes 3, where
  // rounding to even would give 2, and -0.5 becomes -1. Values past the table, such as 1200, are
  // kept here and limited only on lookup. NaN gives 0, and a huge product stops at 1000000 before
  // it could overflow the integer.
  const IndexRow indices[] = {{0.5f, 1.0f, 150},     {0.5f / 300, 1.0f, 1}, {-0.5f / 300, 1.0f, -1},
                              {2.5f / 300, 1.0f, 3}, {1.0f, 4.0f, 1200},    {1.0f, -4.0f, -1200},
                              {0.0f, 1.0f, 0},       {NAN, 1.0f, 0},        {1.0f, 1e30f, 1000000}};
  ASSERT_GT(std::size(indices), 0u);
  for (const IndexRow& row : indices) {
    EXPECT_EQ(EffectDistortionCorrectionCell::StrengthIndex(row.s, row.degree), row.n) << row.s;
  }
  struct TorsionRow {
    int32_t n;
    float torsion;
  };
  // A tenth of the index is the place in the table, and a positive index gives a negative torsion.
  // 150 reads entry 15 exactly, 155 lies half way between entries 15 and 16, and -3 lies 0.3 of
  // the way from entry 0 to 1 of the other table. Past 1000 the last entry holds. The lowest
  // 32-bit integer is included because its sign cannot simply be turned; it is written as a
  // difference since its digits alone do not fit an int.
  const TorsionRow torsions[] = {
      {150, -0.119886f},
      {0, 0.0f},
      {-150, 0.1785f},
      {155, -(p[15] + (p[16] - p[15]) * (15.5f - 15.0f))},
      {-3, n[0] + (n[1] - n[0]) * (3 * 0.1f)},
      {1000, -0.153f},
      {1200, -0.153f},
      {-1200, 56.1f},
      {1000000, -0.153f},
      {-2147483647 - 1, 56.1f},
  };
  ASSERT_GT(std::size(torsions), 0u);
  for (const TorsionRow& row : torsions) {
    EXPECT_NEAR(EffectDistortionCorrectionCell::TorsionOfIndex(row.n), row.torsion, 1e-6f) << row.n;
  }
}

// ---- keys ----

TEST_F(DistortionCorrectionCellTest, ReadKeepsSwitchesWithoutSwitchOptAndSetsTheGlobalGradient) {
  lv_json entry = Entry(1.0f);
  entry["SwitchOpt"] = {{"ForceDisableUVMap", true}, {"FloatData", true}};
  // Halves and eighths are exact in binary, so the span 0.5 - 0.125 = 0.375 carries no rounding.
  entry["DegreeGradientBegin"] = 0.5;
  entry["DegreeGradientEnd"] = 0.125;
  entry["DegreeMin"] = 0.25;
  auto cell = ReadCell<EffectDistortionCorrectionCell>("DistortionCorrection", entry, true);
  EXPECT_TRUE(cell->m_bForceDisableUVMap);
  EXPECT_TRUE(cell->m_bFloatData);
  EXPECT_FLOAT_EQ(cell->m_fDegreeMin, 0.25f);
  // Held by reference, so the later checks see whatever the sliders or a second Read have done to
  // the global range.
  const auto& range = m_context->GetGlobalStateService()->m_stGradientFaceRatioRange;
  EXPECT_FLOAT_EQ(range.fUpper, 0.5f);
  EXPECT_FLOAT_EQ(range.fLower, 0.125f);
  EXPECT_FLOAT_EQ(range.fSpan, 0.375f);

  // The controls: the path and three sliders; the sliders change only the cell.
  std::vector<std::string> labels, keys;
  for (const auto& control : cell->m_vecParamControls) {
    labels.push_back(control->GetLabel());
    keys.push_back(control->GetKeyName());
  }
  EXPECT_EQ(labels, (std::vector<std::string>{"素材路径", "渐变起始人脸占比", "渐变结束人脸占比",
                                              "最小处理程度"}));
  EXPECT_EQ(keys, (std::vector<std::string>{"", "DegreeGradientBegin", "DegreeGradientEnd",
                                            "DegreeMin"}));
  auto* begin = static_cast<EffectEngine::ParamSliderControl*>(Control(*cell, "渐变起始人脸占比"));
  ASSERT_NE(begin, nullptr);
  EXPECT_FLOAT_EQ(begin->GetValue(), 0.5f);
  begin->SetValue(0.9f);
  // Dispatch is what carries the new slider value to the cell; SetValue comes first so that there
  // is something to carry.
  Dispatch(begin);
  auto* minimum = static_cast<EffectEngine::ParamSliderControl*>(Control(*cell, "最小处理程度"));
  minimum->SetValue(0.75f);
  Dispatch(minimum);
  EXPECT_FLOAT_EQ(cell->m_fDegreeGradientBegin, 0.9f);
  EXPECT_FLOAT_EQ(cell->m_fDegreeMin, 0.75f);
  // The slider moved the cell's begin to 0.9 but the global upper bound is still the one from
  // Read, so only Read publishes the thresholds.
  EXPECT_FLOAT_EQ(range.fUpper, 0.5f);

  // A second Read without "SwitchOpt" keeps both switches; its own gradient is global now.
  lv_json plain = Entry(1.0f);
  // Only the begin is given. The lower bound stays 0.125 below because a key that is absent leaves
  // the cell's earlier value standing.
  plain["DegreeGradientBegin"] = 0.6;
  cell->Read(plain, m_dir.Path() + "/");
  EXPECT_TRUE(cell->m_bForceDisableUVMap);
  EXPECT_TRUE(cell->m_bFloatData);
  EXPECT_FLOAT_EQ(range.fUpper, 0.6f);
  EXPECT_FLOAT_EQ(range.fLower, 0.125f);
}

// ---- drawing ----

TEST_F(DistortionCorrectionCellTest, DirectModeMovesOnlyTheMaterialRectangleAsTheRadialMapSays) {
  // The cell is read before the face is updated here; other tests update first and depend on the
  // requirement added in SetUp.
  auto cell = MakeCell(Entry(1.0f));
  UpdateFace();
  // Each pixel holds its own position, so a warped pixel tells where it was sampled from and the
  // warp can be measured in pixels.
  const FloatImage input = lvtest::CoordinateFrame();
  const FloatImage out = Render(*cell, input);
  const lvtest::PixelRect rect = RectOf(*cell);
  ASSERT_GT(rect.x1 - rect.x0, 40);
  ASSERT_GT(rect.y1 - rect.y0, 60);
  float cx, cy, torsion;
  FaceWarp(*cell, 1.0f, cx, cy, torsion);
  // A weak torsion would move so little that the comparison below could pass without a working
  // warp.
  ASSERT_LT(torsion, -0.1f);
  int outsideChanged = 0, compared = 0;
  float worst = 0.0f, largest = 0.0f;
  for (int y = 0; y < kSide; ++y) {
    for (int x = 0; x < kSide; ++x) {
      if (!rect.Contains(x, y)) {
        // All four channels are compared exactly, because pixels outside the rectangle must not
        // even be resampled.
        for (int c = 0; c < 4; ++c) outsideChanged += out.At(x, y, c) != input.At(x, y, c) ? 1 : 0;
        continue;
      }
      // The cheeks and the middle of the face lie inside the material everywhere.
      const float u = (x - rect.x0) / float(rect.x1 - rect.x0);
      const float v = (y - rect.y0) / float(rect.y1 - rect.y0);
      // Only the part where the mask is full can be compared with the bare radial map. On the
      // template the corner (0.6, 0.55) is hypot(0.357, 0.414) = 0.55 of the way to the outline,
      // under the two thirds where the fade starts. Further out the mask weakens the shift.
      if (u < 0.4f || u > 0.6f || v < 0.38f || v > 0.55f) continue;
      const LVCore::Vector2 s = MappedPixel(x + 0.5f, y + 0.5f, cx, cy, torsion);
      const LVCore::Vector2 got = lvtest::SampleOf(out, x, y);
      worst = std::max(worst, std::hypot(got.x - s.x, got.y - s.y));
      // The expected shift is recorded next to the error, so that a good match can be told from a
      // map that hardly moves anything.
      largest = std::max(largest, std::hypot(s.x - (x + 0.5f), s.y - (y + 0.5f)));
      ++compared;
    }
  }
  EXPECT_EQ(outsideChanged, 0);
  // Without enough compared pixels the worst error would stay at 0 and prove nothing.
  EXPECT_GT(compared, 500);
  EXPECT_LT(worst, 0.1f);
  // The largest expected shift is over ten times the allowed error, so an unwarped frame fails the
  // line above.
  EXPECT_GT(largest, 1.0f);
  EXPECT_TRUE(lvtest::AllFinite(out));
}

TEST_F(DistortionCorrectionCellTest, UVMapModeLeavesTheFrameAndTheManagersWarpMatchesDirect) {
  // The face is updated once for all the blocks below; each of them builds its own cell on the
  // same landmarks.
  UpdateFace();
  const FloatImage input = lvtest::CoordinateFrame();
  FloatImage direct;
  {
    auto cell = MakeCell(Entry(1.0f));
    // The direct result is the reference for the rest of the test: the forced cell must equal it
    // exactly, the warp through the map only closely.
    direct = Render(*cell, input);
  }
  {
    // Forced direct even with the map on.
    lv_json entry = Entry(1.0f);
    entry["SwitchOpt"] = {{"ForceDisableUVMap", true}};
    auto cell = MakeCell(entry);
    ServiceEngine::UVMapService* map = lvtest::ReadyUVMap(m_context.get(), 4);
    EXPECT_EQ(Render(*cell, input).pixels, direct.pixels);
    // The map is still in the stage it had when made ready, so the forced cell wrote nothing into
    // it.
    EXPECT_EQ(map->m_nDataStage, 1);
    map->SetEnable(false);
  }
  // Both settings of FloatData must give the same picture within the tolerance.
  for (bool floatData : {false, true}) {
    SCOPED_TRACE(floatData);
    lv_json entry = Entry(1.0f);
    entry["SwitchOpt"] = {{"FloatData", floatData}};
    {
      auto cell = MakeCell(entry);
      ServiceEngine::UVMapService* map = lvtest::ReadyUVMap(m_context.get(), 4);
      // With the map on, the cell puts its shift into the map and leaves the frame alone; the
      // stage moving from 1 to 2 is the sign of that.
      EXPECT_EQ(Render(*cell, input).pixels, input.pixels);
      EXPECT_EQ(map->m_nDataStage, 2);
      map->SetEnable(false);
    }
    // The manager takes shared ownership of its effects, so the unique pointer is turned into a
    // shared one.
    std::shared_ptr<EffectDistortionCorrectionCell> cell = MakeCell(entry);
    EffectEngine::EffectManager manager;
    manager.SetServiceContext(m_context.get());
    manager.AddEffect(cell);
    ServiceEngine::UVMapService* map = lvtest::ReadyUVMap(m_context.get(), 4);
    // Map contents from an earlier block must not count, so the stage reached below is the work of
    // this render.
    map->Invalidate();
    FloatFrame frame(m_context.get(), input);
    manager.Render(&frame.Pair());
    // One stage further than the cell alone brings it: the manager has also drawn the frame
    // through the map.
    EXPECT_EQ(map->m_nDataStage, 3);
    const FloatImage warped = frame.ReadFront();
    float worst = 0.0f, moved = 0.0f;
    for (int y = 0; y < kSide; ++y) {
      for (int x = 0; x < kSide; ++x) {
        const LVCore::Vector2 a = lvtest::SampleOf(warped, x, y);
        const LVCore::Vector2 b = lvtest::SampleOf(direct, x, y);
        worst = std::max(worst, std::hypot(a.x - b.x, a.y - b.y));
        moved = std::max(moved, lvtest::DisplacementAt(warped, x, y));
      }
    }
    // The allowance is ten times that of the direct test, because the shift is stored in a map and
    // sampled again before it reaches the frame.
    EXPECT_LT(worst, 1.0f);
    EXPECT_GT(moved, 1.0f);
    // The map belongs to the shared context, so it is turned off before the next round makes its
    // direct or mapped cell.
    map->SetEnable(false);
  }
}

TEST_F(DistortionCorrectionCellTest, WorkBuffersGoBackAfterTheLastFace) {
  auto cell = MakeCell(Entry(1.0f));
  UpdateFace();
  const FloatImage input = lvtest::CoordinateFrame();
  EXPECT_TRUE(SharedBuffersComeBack(EffectDistortionCorrectionCell::kOffsetMapSide, 2,
                                    [&] { Render(*cell, input); }));
  ServiceEngine::GLResourceService* pool = m_context->GetGLResourceService();
  // This buffer is put back into the pool before Render and must be the one handed out afterwards.
  // Had the cell taken it and kept it, the pool would have to return a different one.
  ServiceEngine::GLFrameBufferObject* before = pool->AllocFbo(400, 400, GL_RGBA);
  ServiceEngine::GLFrameBufferObject* held = before;
  pool->RecycleFbo(before);
  Render(*cell, input);
  ServiceEngine::GLFrameBufferObject* after = pool->AllocFbo(400, 400, GL_RGBA);
  EXPECT_EQ(after, held);
  pool->RecycleFbo(after);
  // The members are cleared as well as recycled, since a pointer left here would refer to a buffer
  // the pool may already have lent to someone else.
  EXPECT_EQ(cell->m_pMaskFBO, nullptr);
  EXPECT_EQ(cell->m_pOffsetFBO[0], nullptr);
  EXPECT_EQ(cell->m_pOffsetFBO[1], nullptr);
}

TEST_F(DistortionCorrectionCellTest, FaceWithoutRectangleAreaIsSkippedAndStrongTorsionStaysFinite) {
  const FloatImage input = lvtest::CoordinateFrame();
  {
    // A material over a corner of the template that no face triangle reaches: its rectangle on
    // the face has no area.
    lv_json entry = Entry(1.0f);
    entry["RoiRect"] = {0, 0, 1, 1};
    UpdateFace();
    auto cell = MakeCell(entry);
    const FloatImage out = Render(*cell, input);
    ServiceEngine::Face2DInfo* face = m_context->GetFace2DService()->GetFace2DInfo(0);
    const LVCore::Rect_<float> r = cell->m_pMaterialInfo->GetFaceRoiRect(face);
    // Checks that the case is really the empty one. Written as a negation, it also accepts a
    // rectangle with NaN sides.
    ASSERT_FALSE(r.width > 0.0f && r.height > 0.0f);
    EXPECT_EQ(out.pixels, input.pixels);
  }
  // These degrees run off both ends of the tables: at full strength 6 * 300 gives index 1800, and
  // a strength down to about 0.56 still reaches 1000.
  for (float degree : {-6.0f, 6.0f}) {
    SCOPED_TRACE(degree);
    auto cell = MakeCell(Entry(degree));
    float cx, cy, torsion;
    FaceWarp(*cell, degree, cx, cy, torsion);
    EXPECT_TRUE(torsion == 56.1f || torsion == -0.153f) << torsion;
    // With torsion 56.1 a point at half the radius is sent 0.5 * (1 + 56.1 * 0.25), about 7.5
    // radii out before the scale, so samples fall far off the frame and must still be finite.
    EXPECT_TRUE(lvtest::AllFinite(Render(*cell, input)));
  }
}

TEST_F(DistortionCorrectionCellTest, RenderLeavesTheFrameWithoutWhatItDrawsWith) {
  UpdateFace();
  const FloatImage input = lvtest::CoordinateFrame();
  {
    // No degree parameter: initialised through the filters, yet nothing is drawn.
    lv_json entry = Entry(1.0f);
    entry.erase("DegreeParam");
    auto cell = MakeCell(entry);
    EXPECT_TRUE(cell->m_bIsInit);
    EXPECT_EQ(Render(*cell, input).pixels, input.pixels);
  }
  {
    // No material path: the cell initialises, logs the material line and draws nothing.
    lv_json entry = Entry(1.0f);
    entry.erase("Path");
    // Capturing starts before MakeCell because the line is logged during initialisation.
    lvtest::LogCapture log;
    auto cell = MakeCell(entry);
    EXPECT_TRUE(log.Contains("WholeFaceMaterialInfo::Initialize:: Material path is empty"));
    EXPECT_EQ(Render(*cell, input).pixels, input.pixels);
  }
  {
    auto cell = MakeCell(Entry(1.0f));
    // The filter is removed after a successful Initialize, so Render has to notice its absence
    // itself; the mask pointer below shows that no work buffer was left held.
    cell->m_pCorrectionFilter.reset();
    EXPECT_EQ(Render(*cell, input).pixels, input.pixels);
    EXPECT_EQ(cell->m_pMaskFBO, nullptr);
  }
}

// ---- Write ----

TEST_F(DistortionCorrectionCellTest, WriteKeepsTheOrderAndPlacesTheMaterialByItsRectangle) {
  struct Row {
    const char* name;
    std::vector<int> roi;
    bool copied;
  };
  // The template is 1000 by 1500, so a width of 1200 reaches past it and the material is clipped.
  // The flag says that Write must then copy the file instead of saving the loaded texture.
  const Row rows[] = {{"whole template", {0, 0, 1000, 1500}, false},
                      {"clipped", {0, 0, 1200, 1500}, true}};
  ASSERT_GT(std::size(rows), 0u);
  for (const Row& row : rows) {
    SCOPED_TRACE(row.name);
    lv_json entry = Entry(1.0f);
    entry["RoiRect"] = row.roi;
    auto cell = MakeCell(entry);
    // The file changes after the load: a copy takes the new file, a saved texture the old one.
    const std::string loaded = [&] {
      std::ifstream in(m_dir.Path() + "/mask.png", std::ios::binary);
      return std::string(std::istreambuf_iterator<char>(in), {});
    }();
    WriteMaterial("mask.png", 40, 60, kBlue);
    const std::string out = m_dir.Path() + "/out_" + row.name;
    std::filesystem::create_directories(out);
    lv_json json = lv_json::object();
    cell->Write(json, out);
    std::vector<std::string> keys;
    for (auto it = json.begin(); it != json.end(); ++it) keys.push_back(it.key());
    EXPECT_EQ(keys, (std::vector<std::string>{"EffectName", "SwitchOpt", "Path", "RoiRect",
                                              "ModelVersion", "ContainNeck", "DegreeGradientBegin",
                                              "DegreeGradientEnd", "DegreeMin",
                                              "ForceDisableFBOFetch", "DegreeParam"}));
    EXPECT_EQ(json.at("EffectName"), "DistortionCorrection");
    EXPECT_EQ(json.at("SwitchOpt"), (lv_json{{"ForceDisableUVMap", false}, {"FloatData", false}}));
    EXPECT_EQ(json.at("Path"), "mask.png");
    // The rectangle is written as it was given, including the part beyond the template, so that
    // reading it again gives the same placement.
    EXPECT_EQ(json.at("RoiRect").get<std::vector<int>>(), row.roi);
    EXPECT_EQ(cell->m_pMaterialInfo->m_bRoiClipped, row.copied);
    const std::string written = out + "/mask.png";
    ASSERT_TRUE(std::filesystem::exists(written));
    const auto bytes = [](const std::string& path) {
      std::ifstream in(path, std::ios::binary);
      return std::string(std::istreambuf_iterator<char>(in), {});
    };
    // The copy is the file as it is now; the saved texture holds the pixels that were loaded.
    EXPECT_EQ(bytes(written) == bytes(m_dir.Path() + "/mask.png"), row.copied);
    // Equality with the loaded bytes, and not just the pixels, needs the saved texture to be
    // encoded as Image::Save encoded the mask in WriteFadingMaterial.
    EXPECT_EQ(bytes(written) == loaded, !row.copied);
  }
  EffectDistortionCorrectionCell disabled;
  // A disabled cell writes nothing at all, not even its name; this one was neither read nor
  // initialised.
  disabled.m_bEnable = false;
  lv_json none = lv_json::object();
  disabled.Write(none, "");
  EXPECT_TRUE(none.empty());
}

}  // namespace
