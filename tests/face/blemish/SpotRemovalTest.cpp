#include <gtest/gtest.h>

#include <algorithm>
#include <cstdint>
#include <cstdio>
#include <string>
#include <vector>

#include "face/blemish/PimpleEliminator.h"
#include "support/LogCapture.h"
#include "tests/face/blemish/SpotFaceScene.h"

using namespace ManualSpotless;
using BlemishFixture::FaceScene;

namespace {

// Cheek and forehead places of the synthetic face, in its own frame.
const std::vector<std::pair<double, double>> kSpotPlaces = {
    {380, 720}, {620, 720}, {350, 790}, {650, 790},
    {450, 420}, {550, 420}, {400, 470}, {600, 470},
};

// Nose places of the synthetic face, clear of the nostrils.
const std::vector<std::pair<double, double>> kNosePlaces = {
    {500, 700}, {486, 730}, {514, 730}, {500, 760}, {490, 675}, {510, 675},
};

FaceScene SpotScene(double sigma, int spotCount, double radius) {
  FaceScene scene = BlemishFixture::MakeFaceScene(620, 800, 0.6f, 310.0f, 400.0f, sigma, 5);
  for (int i = 0; i < spotCount; ++i) {
    BlemishFixture::PlantSpot(scene, kSpotPlaces[i].first, kSpotPlaces[i].second, radius, 35);
  }
  return scene;
}

bool HeapFallbackLogged(const lvtest::LogCapture& log, const std::string& name) {
  return log.Contains("MallocLocalBuffer " + name);
}

int CountChanged(const BlemishFixture::Plane& a, const BlemishFixture::Plane& b) {
  int changed = 0;
  for (std::size_t i = 0; i < a.bytes.size(); ++i) changed += a.bytes[i] != b.bytes[i];
  return changed;
}

// A face record whose region is exactly roiWidth x roiHeight at (20, 20).
SpotFace BoxFace(int roiWidth, int roiHeight) {
  SpotFace face;
  for (int i = 0; i < kSpotFaceRoiPoints; ++i) {
    const bool far = (i % 2) == 1;
    face.points[2 * i] = far ? 25.0f + roiWidth - 10 : 25.0f;
    face.points[2 * i + 1] = far ? 25.0f + roiHeight - 10 : 25.0f;
  }
  face.pointCount = kSpotFaceRoiPoints;
  face.age = 30;
  return face;
}

}  // namespace

TEST(SpotRemoval, DegreeMappingTable) {
  struct Case {
    int ruleType;
    float factor;
    std::vector<float> xs, ys;
    float degree, mapped;
  };
  const std::vector<Case> cases = {
      {1, 1.0f, {0.0f, 1.0f}, {0.0f, 0.6f}, 0.5f, 0.3f},
      {1, 1.0f, {0.2f, 1.0f}, {0.1f, 0.6f}, 0.1f, 0.1f},    // at or below the first x
      {1, 1.0f, {0.0f, 0.8f}, {0.0f, 0.6f}, 0.9f, 0.6f},    // at or above the last x
      {1, 1.0f, {0.0f, 0.5f, 1.0f}, {0.0f, 0.8f, 1.0f}, 0.75f, 0.9f},
      {1, 1.0f, {0.0f, 0.5f, 0.5f, 1.0f}, {0.0f, 0.2f, 0.8f, 1.0f}, 0.5f, 0.2f},
      {1, 1.0f, {0.0f, 1.0f}, {0.7f}, 0.5f, 0.5f},           // one value: unchanged
      {1, 1.0f, {}, {}, 0.5f, 0.5f},                        // no curve: unchanged
      {0, 0.8f, {0.0f, 1.0f}, {0.0f, 0.6f}, 0.5f, 0.4f},     // the factor
      {2, 0.5f, {0.0f, 1.0f}, {0.0f, 0.6f}, 0.5f, 0.25f},
  };
  ASSERT_FALSE(cases.empty());
  for (const Case& c : cases) {
    Lucernova::SpotlessDegree settings;
    settings.RuleType = c.ruleType;
    settings.DegreeFactor = c.factor;
    settings.NonlinearUIData = c.xs;
    settings.NonlinearValueData = c.ys;
    EXPECT_NEAR(MapSpotDegree(settings, c.degree), c.mapped, 1e-6f)
        << "rule " << c.ruleType << " degree " << c.degree << " xs " << c.xs.size();
  }
}

TEST(SpotRemoval, AgeAndGenderLadderAtTheBounds) {
  Lucernova::SpotlessDegree settings;  // bounds 8, 16, 50, 60
  settings.ChildFactor = 0.1f;
  settings.YouthFactor = 0.2f;
  settings.FemaleFactor = 0.3f;
  settings.MaleFactor = 0.4f;
  settings.ElderlyFactor = 0.5f;
  settings.OlderFactor = 0.6f;
  struct Case {
    int age, female;
    float factor;
  };
  const std::vector<Case> cases = {
      {0, 1, 0.1f},  {8, 0, 0.1f},  {8, 1, 0.1f},  {9, 1, 0.2f},  {9, 0, 0.2f},
      {16, 1, 0.2f}, {16, 0, 0.2f}, {17, 1, 0.3f}, {17, 0, 0.4f}, {49, 1, 0.3f},
      {49, 0, 0.4f}, {50, 1, 0.5f}, {50, 0, 0.5f}, {59, 0, 0.5f}, {60, 1, 0.6f},
      {60, 0, 0.6f}, {90, 0, 0.6f},
  };
  ASSERT_FALSE(cases.empty());
  for (const Case& c : cases) {
    EXPECT_FLOAT_EQ(FaceStrengthFactor(settings, c.age, c.female), c.factor)
        << "age " << c.age << " female " << c.female;
  }
}

TEST(SpotRemoval, LabelPreparationTable) {
  struct Case {
    int skin, label, floor, prepared;
  };
  const std::vector<Case> cases = {
      {199, -1, 200, -1},  {200, -1, 200, -200}, {230, -1, 200, -230}, {205, -1, 200, -205},
      {205, -1, 210, -1},  {210, -1, 210, -210}, {255, -1, 210, -255}, {230, 3, 200, 3},
      {230, 0, 200, 0},    {199, 3, 200, -1},    {205, 3, 210, -1},
  };
  ASSERT_FALSE(cases.empty());
  for (const Case& c : cases) {
    // The detector marks background -1 and numbers the components from 0.
    int32_t labels[2] = {c.label, c.label};
    const uint8_t skin[2] = {static_cast<uint8_t>(c.skin), static_cast<uint8_t>(c.skin)};
    PrepareRemovalLabels(labels, skin, 2, 1, c.floor);
    EXPECT_EQ(labels[0], c.prepared) << "skin " << c.skin << " label " << c.label;
    EXPECT_EQ(labels[1], c.prepared) << "skin " << c.skin << " label " << c.label;
  }
}

TEST(SpotRemoval, RegionBelowTenPixelsIsSkipped) {
  // A 9-pixel-wide frame gives the face a region of 8 x 210.
  const int width = 9, height = 230;
  BlemishFixture::Plane y = BlemishFixture::NoisySkin(width, height, 150, 3.0, 1);
  BlemishFixture::DarkenDisc(y, 4, 100, 3, 40);
  BlemishFixture::Plane u(width / 2, height / 2, 120), v(width / 2, height / 2, 140);
  const BlemishFixture::Plane before = y;
  const BlemishFixture::Plane mask(width, height, 255);
  SpotPlanes planes{y.data(), u.data(), v.data(), width, width / 2, width / 2, width, height, true};
  SpotFace face = BoxFace(8, 210);
  for (int i = 0; i < kSpotFaceRoiPoints; ++i) face.points[2 * i] = i % 2 ? 8.0f : 0.0f;
  ASSERT_EQ(GetFaceRoi(face.points, width, height).width, 8);

  lvtest::LogCapture log;
  CPimpleEliminator eliminator;
  eliminator.m_bSpot = 1;
  eliminator.Process(planes, mask.data(), face, 1.0f);
  EXPECT_FALSE(log.Contains("MallocLocalBuffer")) << "no buffer is taken for a skipped face";
  EXPECT_TRUE(eliminator.RemoveSpots(planes, mask.data(), &face, 1, {}, 1.0f));
  EXPECT_TRUE(log.Contains("CPimpleEliminator:: max face is too small"));
  EXPECT_FALSE(log.Contains("MallocLocalBuffer"));
  EXPECT_EQ(y.bytes, before.bytes);
}

TEST(SpotRemoval, WorkSizeFollowsBothLimits) {
  // The first buffer a face takes is its work luma, then its skin mask of the same size. A
  // block of one work plane serves the luma only when the work area is at most the expected
  // one; a block a word short of two refuses the mask only when it is at least that.
  struct Case {
    int roiWidth, roiHeight, workWidth, workHeight;
  };
  const std::vector<Case> cases = {
      {700, 700, 700, 700}, {900, 1000, 657, 730}, {500, 1000, 500, 1000}, {600, 800, 600, 800},
      {1200, 900, 600, 800}};
  ASSERT_FALSE(cases.empty());
  const int width = 1300, height = 1100;
  BlemishFixture::Plane y(width, height, 150), u(width / 2, height / 2, 120),
      v(width / 2, height / 2, 140), mask(width, height, 255);
  SpotPlanes planes{y.data(), u.data(), v.data(), width, width / 2, width / 2, width, height, true};
  for (const Case& c : cases) {
    SCOPED_TRACE(std::to_string(c.roiWidth) + " x " + std::to_string(c.roiHeight));
    const SpotFace face = BoxFace(c.roiWidth, c.roiHeight);
    const FaceRoi roi = GetFaceRoi(face.points, width, height);
    ASSERT_EQ(roi.width, c.roiWidth);
    ASSERT_EQ(roi.height, c.roiHeight);
    const std::size_t plane = (std::size_t(c.workWidth) * c.workHeight + 3) / 4 * 4;
    for (const bool oneShort : {false, true}) {
      std::vector<uint8_t> block(oneShort ? 2 * plane - 4 : plane);
      CPimpleEliminator eliminator;
      eliminator.m_bSpot = 1;
      eliminator.Pool().Attach(block.data(), block.size());
      lvtest::LogCapture log;
      eliminator.Process(planes, mask.data(), face, 1.0f);
      if (oneShort) {
        EXPECT_TRUE(HeapFallbackLogged(log, "Process_ScaleSkinMask"));
      } else {
        EXPECT_FALSE(HeapFallbackLogged(log, "Process_ScaleY"));
      }
      EXPECT_TRUE(eliminator.Pool().HandedOut().empty());
    }
  }
}

TEST(SpotRemoval, SpotsAreLiftedAndTheRestOfTheFrameKept) {
  FaceScene scene = SpotScene(0.0, 8, 4.0);
  const FaceScene before = scene;
  for (const auto& p : scene.spots) ASSERT_GT(BlemishFixture::SpotContrast(scene, p), 25.0);

  lvtest::LogCapture log;
  CPimpleEliminator eliminator;
  eliminator.m_bSpot = 1;
  const SpotPlanes planes = scene.Planes();
  EXPECT_TRUE(eliminator.RemoveSpots(planes, scene.mask.data(), &scene.face, 1, {}, 1.0f));
  EXPECT_TRUE(eliminator.Pool().HandedOut().empty());
  EXPECT_FALSE(log.Contains("MallocLocalBuffer"));
  EXPECT_EQ(eliminator.Pool().Block(), nullptr) << "the pool forgets the block";

  for (std::size_t i = 0; i < scene.spots.size(); ++i) {
    EXPECT_LE(BlemishFixture::SpotContrast(scene, scene.spots[i]), 8.0) << "spot " << i;
  }
  // The work size equals the region, so only the spots' boxes, grown by the ring and the
  // dilation of the detection, change.
  for (int row = 0; row < scene.height; ++row) {
    for (int col = 0; col < scene.width; ++col) {
      const bool nearSpot = std::any_of(scene.spots.begin(), scene.spots.end(), [&](const auto& p) {
        return std::abs(col - p.x) <= p.radius + 3 && std::abs(row - p.y) <= p.radius + 3;
      });
      if (nearSpot) continue;
      ASSERT_EQ(scene.y.at(col, row), before.y.at(col, row)) << col << ", " << row;
      if (row % 2 == 0 && col % 2 == 0 && col / 2 < scene.u.width && row / 2 < scene.u.height) {
        ASSERT_EQ(scene.u.at(col / 2, row / 2), before.u.at(col / 2, row / 2)) << col << ", " << row;
        ASSERT_EQ(scene.v.at(col / 2, row / 2), before.v.at(col / 2, row / 2)) << col << ", " << row;
      }
    }
  }
  EXPECT_EQ(CountChanged(scene.mask, before.mask), 0) << "the mask is read only";
}

TEST(SpotRemoval, StrengthKeepsTheLargestShare) {
  // Eight spots of one size: strength 0.5 removes the first four of the list, 1 all of them,
  // and a face whose factor makes its strength 0 is skipped.
  struct Case {
    float degree;
    float femaleFactor;
    int lifted;
  };
  const std::vector<Case> cases = {{1.0f, 1.0f, 8}, {0.5f, 1.0f, 4}, {1.0f, 0.0f, 0}};
  ASSERT_FALSE(cases.empty());
  for (const Case& c : cases) {
    SCOPED_TRACE("degree " + std::to_string(c.degree) + " factor " + std::to_string(c.femaleFactor));
    FaceScene scene = SpotScene(0.0, 8, 4.0);
    const FaceScene before = scene;
    Lucernova::SpotlessDegree settings;
    settings.FemaleFactor = c.femaleFactor;
    CPimpleEliminator eliminator;
    eliminator.m_bSpot = 1;
    eliminator.RemoveSpots(scene.Planes(), scene.mask.data(), &scene.face, 1, settings, c.degree);
    EXPECT_EQ(BlemishFixture::CountLifted(scene, 8.0), c.lifted);
    if (c.lifted == 0) {
      EXPECT_EQ(scene.y.bytes, before.y.bytes);
    }
  }
}

TEST(SpotRemoval, SpotDriverDetectsOnlyWithItsFlag) {
  FaceScene scene = SpotScene(2.0, 4, 4.0);
  const FaceScene before = scene;
  CPimpleEliminator eliminator;  // both flags clear
  eliminator.RemoveSpots(scene.Planes(), scene.mask.data(), &scene.face, 1, {}, 1.0f);
  EXPECT_EQ(scene.y.bytes, before.y.bytes);
  EXPECT_EQ(scene.u.bytes, before.u.bytes);
  EXPECT_EQ(scene.v.bytes, before.v.bytes);
}

TEST(SpotRemoval, BlackHeadDriverDetectsWithTheSpotFlagClear) {
  // Blackheads are told from the skin texture at the scale of a face of about 200 pixels
  // between the eyes; this one's region is reduced a little.
  FaceScene scene = BlemishFixture::MakeFaceScene(1000, 1300, 1.0f, 500.0f, 650.0f, 2.0, 7);
  for (std::size_t i = 0; i < kNosePlaces.size(); ++i) {
    BlemishFixture::PlantBlackHead(scene, kNosePlaces[i].first, kNosePlaces[i].second,
                                   3 + int(i % 3), 35);
  }
  const FaceScene before = scene;
  lvtest::LogCapture log;
  CPimpleEliminator eliminator;
  eliminator.m_bBlackHead = 1;
  EXPECT_TRUE(eliminator.RemoveBlackHeads(scene.Planes(), scene.mask.data(), &scene.face, 1, {},
                                          1.0f));
  EXPECT_TRUE(eliminator.Pool().HandedOut().empty());
  EXPECT_FALSE(log.Contains("MallocLocalBuffer"));
  const int lifted = BlemishFixture::CountLifted(scene, 8.0);
  std::printf("blackheads lifted: %d of %zu\n", lifted, scene.spots.size());
  EXPECT_GE(lifted, int(kNosePlaces.size()) - 1);
  // Nothing changes off the nose and cheeks, on the eyes for instance.
  for (int row = int(scene.Y(590)); row <= int(scene.Y(650)); ++row) {
    for (int col = int(scene.X(320)); col <= int(scene.X(450)); ++col) {
      ASSERT_EQ(scene.y.at(col, row), before.y.at(col, row)) << col << ", " << row;
    }
  }
}

TEST(SpotRemoval, TwelveMegapixelPortraitRegionRunsClean) {
  // A face filling a 12 MP portrait: its region of more than 2400 x 3300 pixels is worked at
  // about 600 x 800, more than 16 work areas, so the chroma copy-back maps the region's last
  // rows past the work plane's end unless it stays on the last work row.
  const float scale = 4.0f;
  FaceScene scene = BlemishFixture::MakeFaceScene(2600, 3800, scale, 1300.0f, 1900.0f, 2.0, 9);
  for (const auto& place : kSpotPlaces) BlemishFixture::PlantSpot(scene, place.first, place.second, 16.0, 35);
  const FaceRoi roi = GetFaceRoi(scene.face.points, scene.width, scene.height);
  ASSERT_GE(roi.width, 2400);
  ASSERT_GE(roi.height, 3300);
  lvtest::LogCapture log;
  CPimpleEliminator eliminator;
  eliminator.m_bSpot = 1;
  EXPECT_TRUE(eliminator.RemoveSpots(scene.Planes(), scene.mask.data(), &scene.face, 1, {}, 1.0f));
  EXPECT_TRUE(eliminator.Pool().HandedOut().empty());
  EXPECT_FALSE(log.Contains("MallocLocalBuffer"));
  const int lifted = BlemishFixture::CountLifted(scene, 8.0);
  std::printf("12 MP region: %d of %zu spots lifted\n", lifted, scene.spots.size());
  EXPECT_GE(lifted, 6);
}

TEST(SpotRemoval, ChromaCopyBackStaysOnTheWorkPlane) {
  // A 2400 x 3300 region worked at 591 x 812: its half-size chroma region of 1200 x 1650
  // holds more than twice the work rows and columns, so the nearest work index of its last
  // row and column rounds to the work plane's size; they take its last row and column.
  int w = 0, h = 0;
  GetWorkSize(2400, 3300, 600, 800, w, h);
  ASSERT_EQ(w, 591);
  ASSERT_EQ(h, 812);
  const int halfWidth = 1200, halfHeight = 1650;
  const int x0 = 2, y0 = 3, uStep = 1210, vStep = 1230;
  std::vector<uint8_t> workU(std::size_t(w) * h), workV(std::size_t(w) * h);
  for (int r = 0; r < h; ++r) {
    for (int c = 0; c < w; ++c) {
      workU[std::size_t(r) * w + c] = static_cast<uint8_t>(r % 251);
      workV[std::size_t(r) * w + c] = static_cast<uint8_t>(c % 251);
    }
  }
  std::vector<uint8_t> u(std::size_t(uStep) * (y0 + halfHeight), 7);
  std::vector<uint8_t> v(std::size_t(vStep) * (y0 + halfHeight), 7);
  SpotPlanes planes;
  planes.u = u.data();
  planes.v = v.data();
  planes.uStep = uStep;
  planes.vStep = vStep;
  planes.width = 2 * (x0 + halfWidth);
  planes.height = 2 * (y0 + halfHeight);

  std::vector<int32_t> labels(std::size_t(halfWidth) * halfHeight, -1);
  SpotCandidate spot;
  spot.label = 4;
  spot.box = {halfHeight - 3, halfHeight - 1, halfWidth - 3, halfWidth - 1};
  for (int i = spot.box.top; i <= spot.box.bottom; ++i) {
    for (int j = spot.box.left; j <= spot.box.right; ++j) labels[std::size_t(i) * halfWidth + j] = 4;
  }
  labels[std::size_t(halfHeight - 2) * halfWidth + halfWidth - 2] = 5;  // another spot's pixel
  CopyWorkChroma({spot}, labels.data(), workU.data(), workV.data(), w, h, planes, x0, y0,
                 halfWidth, halfHeight);

  const auto at = [&](const std::vector<uint8_t>& plane, int step, int i, int j) {
    return plane[std::size_t(y0 + i) * step + x0 + j];
  };
  for (int i = spot.box.top; i <= spot.box.bottom; ++i) {
    for (int j = spot.box.left; j <= spot.box.right; ++j) {
      SCOPED_TRACE(std::to_string(i) + ", " + std::to_string(j));
      if (i == halfHeight - 2 && j == halfWidth - 2) {
        EXPECT_EQ(at(u, uStep, i, j), 7);
        EXPECT_EQ(at(v, vStep, i, j), 7);
        continue;
      }
      const int row = std::min(int(float(i) * float(h) * (1.0f / halfHeight) + 0.5f), h - 1);
      const int col = std::min(int(float(j) * float(w) * (1.0f / halfWidth) + 0.5f), w - 1);
      EXPECT_EQ(at(u, uStep, i, j), row % 251);
      EXPECT_EQ(at(v, vStep, i, j), col % 251);
    }
  }
  EXPECT_EQ(at(u, uStep, halfHeight - 1, halfWidth - 1), (h - 1) % 251);
  EXPECT_EQ(at(v, vStep, halfHeight - 1, halfWidth - 1), (w - 1) % 251);
  EXPECT_EQ(at(u, uStep, halfHeight - 4, halfWidth - 1), 7) << "outside the box";
}

TEST(SpotRemoval, GlassesAreWidenedByFourPixelsForSpots) {
  // Glasses rims 2 pixels thick around both eyes and a spot below the left lower rim whose
  // top pixel lies 4 rows below the rim's last row, in a region worked at its own size. The
  // glasses grown by 4 pixels keep that top pixel out of detection and repair, while the row
  // below it is repaired: a growth of 3 would repair the top pixel, one of 5 the next row.
  FaceScene scene = BlemishFixture::MakeFaceScene(620, 800, 0.6f, 310.0f, 400.0f, 0.0, 5);
  const auto rim = [&](double fx0, double fy0, double fx1, double fy1) {
    const int x0 = int(scene.X(fx0)), x1 = int(scene.X(fx1));
    const int y0 = int(scene.Y(fy0)), y1 = int(scene.Y(fy1));
    BlemishFixture::FillRect(scene.y, x0, y0, x1 - x0, 2, 40);
    BlemishFixture::FillRect(scene.y, x0, y1, x1 - x0 + 2, 2, 40);
    BlemishFixture::FillRect(scene.y, x0, y0, 2, y1 - y0, 40);
    BlemishFixture::FillRect(scene.y, x1, y0, 2, y1 - y0, 40);
  };
  rim(310, 580, 460, 670);
  rim(540, 580, 690, 670);
  BlemishFixture::FillRect(scene.y, int(scene.X(460)), int(scene.Y(610)),
                           int(scene.X(540)) - int(scene.X(460)), 2, 40);
  const int rimBottom = int(scene.Y(670)) + 1;
  const int column = int(scene.X(385));
  const int top = rimBottom + 4;
  BlemishFixture::DarkenDisc(scene.y, column, top + 4, 4, 35);
  const FaceRoi roi = GetFaceRoi(scene.face.points, scene.width, scene.height);
  ASSERT_TRUE(roi.width < 600 || roi.height < 800) << "worked at the region's own size";

  const FaceScene before = scene;
  CPimpleEliminator eliminator;
  eliminator.m_bSpot = 1;
  eliminator.RemoveSpots(scene.Planes(), scene.mask.data(), &scene.face, 1, {}, 1.0f);
  EXPECT_EQ(scene.y.at(column, top), before.y.at(column, top)) << "top row " << top;
  EXPECT_NE(scene.y.at(column, top + 1), before.y.at(column, top + 1)) << "row " << top + 1;
  EXPECT_EQ(scene.y.at(column, rimBottom), before.y.at(column, rimBottom)) << "the rim";
}
