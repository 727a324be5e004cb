#include <gtest/gtest.h>

#include <algorithm>
#include <array>
#include <cmath>
#include <cstdint>
#include <limits>
#include <string>
#include <vector>

#include <opencv2/imgproc.hpp>

#include "face/blemish/PimpleEliminator.h"
#include "face/blemish/StackBlur.h"
#include "support/LogCapture.h"
#include "tests/face/blemish/BlemishFixture.h"

namespace {

using BlemishFixture::FillRect;
using BlemishFixture::Plane;
using ManualSpotless::CPimpleEliminator;

constexpr uint8_t kSkin = 200;

// Face points in the blemish point order, only those the glasses stage reads placed.
struct Face {
  std::vector<float> points = std::vector<float>(2 * ManualSpotless::kSpotFacePoints, 0.0f);
  void Set(int i, float x, float y) {
    points[2 * i] = x;
    points[2 * i + 1] = y;
  }
  float X(int i) const { return points[2 * i]; }
  float Y(int i) const { return points[2 * i + 1]; }
};

// A frontal face filling a width x height work plane: jaw 0-32 on the lower half of an ellipse,
// forehead 107-123 on a flatter upper arc, brows 38 and 47, nose points 73 (centre of the
// grown outline) and 82. Points 74 and 75 lie (24, 7) apart, 25 pixels: frames must be
// trunc(0.9 * 25) = 22 pixels wide. On a 160 x 160 plane the eye band spans columns 31-129 at
// row 64 and leaves out columns 71-89 at row 80, below point 82.
Face FrontalFace(int width, int height) {
  const float pi = 3.14159265f;
  const float cx = 0.5f * width;
  const float rx = 0.32f * width;
  const float cy = 0.42f * height;
  Face face;
  for (int i = 0; i <= 32; ++i) {
    const float t = pi * i / 32;
    face.Set(i, cx - rx * std::cos(t), cy + 0.45f * height * std::sin(t));
  }
  for (int j = 0; j <= 16; ++j) {
    const float t = pi * (j + 1) / 18;
    face.Set(107 + j, cx - rx * std::cos(t), cy - 0.3f * height * std::sin(t));
  }
  face.Set(38, 0.36f * width, 0.30f * height);
  face.Set(47, 0.64f * width, 0.30f * height);
  face.Set(73, cx, 0.5f * height);
  face.Set(82, cx, 0.45f * height);
  face.Set(74, cx - 12.0f, 0.58f * height);
  face.Set(75, cx + 12.0f, 0.58f * height + 7.0f);
  return face;
}

using Polygon = std::vector<cv::Point>;

// OpenCV's filled polygon with 8-connected edges, as 0 / 255.
std::vector<uint8_t> FilledPolygon(const Polygon& polygon, int width, int height) {
  cv::Mat image = cv::Mat::zeros(height, width, CV_8UC1);
  cv::fillPoly(image, std::vector<Polygon>{polygon}, cv::Scalar(255), cv::LINE_8);
  return std::vector<uint8_t>(image.data, image.data + std::size_t(width) * height);
}

Polygon GrownOutline(const Face& face, int width, int height) {
  std::vector<int> order;
  for (int i = 0; i <= 32; ++i) order.push_back(i);
  for (int i = 123; i >= 107; --i) order.push_back(i);
  Polygon polygon;
  const float cx = face.X(73), cy = face.Y(73);
  for (int i : order) {
    const float x = std::min(std::max(cx + 1.1f * (face.X(i) - cx), 0.0f), float(width - 1));
    const float y = std::min(std::max(cy + 1.1f * (face.Y(i) - cy), 0.0f), float(height - 1));
    polygon.emplace_back(int(x), int(y));
  }
  return polygon;
}

Polygon EyeBand(const Face& face) {
  Polygon polygon;
  for (int i : {82, 5, 107, 38, 47, 123, 27, 82}) polygon.emplace_back(int(face.X(i)), int(face.Y(i)));
  return polygon;
}

// The stage walked step by step with plain loops (the blur is the tested stack blur).
struct Walk {
  std::vector<uint8_t> blurred;  // blurred negative of the luma
  std::vector<uint8_t> sketch;
  std::array<int, 256> table{};
  std::vector<uint8_t> lines;  // equalised sketch below 101, inside the grown outline
  std::vector<uint8_t> outline;
  std::vector<uint8_t> band;
  int minWidth = 0;
  std::vector<uint8_t> glasses;
};

Walk WalkStage(const Plane& luma, const Face& face) {
  const int w = luma.width, h = luma.height;
  const std::size_t n = std::size_t(w) * h;
  Walk walk;
  walk.blurred.resize(n);
  for (std::size_t p = 0; p < n; ++p) walk.blurred[p] = uint8_t(255 - luma.bytes[p]);
  ManualSpotless::CStackBlur().Blur(walk.blurred.data(), w, h, w, 7);
  walk.sketch.resize(n);
  std::array<long, 256> histogram{};
  for (std::size_t p = 0; p < n; ++p) {
    const int b = walk.blurred[p], l = luma.bytes[p];
    walk.sketch[p] = b == 255 ? 255 : uint8_t(std::min(255, l + l * b / (255 - b)));
    ++histogram[walk.sketch[p]];
  }
  const float scale = 255.0f / float(n);
  long cumulative = 0;
  for (int v = 0; v < 256; ++v) {
    cumulative += histogram[v];
    const float product = float(cumulative) * scale;
    const float rounded = product + 0.5f;
    walk.table[v] = int(rounded);
  }
  walk.outline = FilledPolygon(GrownOutline(face, w, h), w, h);
  walk.band = FilledPolygon(EyeBand(face), w, h);
  walk.lines.resize(n);
  for (std::size_t p = 0; p < n; ++p)
    walk.lines[p] = walk.table[walk.sketch[p]] <= 100 && walk.outline[p] ? 255 : 0;
  const float dx = face.X(75) - face.X(74), dy = face.Y(75) - face.Y(74);
  walk.minWidth = int(0.9f * std::sqrt(dx * dx + dy * dy));

  // Flood fill of each 4-connected line; painted whole when it is wide enough and some pixel
  // of it lies in the eye band.
  walk.glasses.assign(n, 0);
  std::vector<bool> done(n, false);
  for (std::size_t start = 0; start < n; ++start) {
    if (!walk.lines[start] || done[start]) continue;
    std::vector<std::size_t> pixels{start}, stack{start};
    done[start] = true;
    int left = w, right = -1;
    bool inBand = false;
    while (!stack.empty()) {
      const std::size_t p = stack.back();
      stack.pop_back();
      const int x = int(p % w), y = int(p / w);
      left = std::min(left, x);
      right = std::max(right, x);
      inBand = inBand || walk.band[p];
      const int nx[4] = {x - 1, x + 1, x, x}, ny[4] = {y, y, y - 1, y + 1};
      for (int k = 0; k < 4; ++k) {
        if (nx[k] < 0 || nx[k] >= w || ny[k] < 0 || ny[k] >= h) continue;
        const std::size_t q = std::size_t(ny[k]) * w + nx[k];
        if (!walk.lines[q] || done[q]) continue;
        done[q] = true;
        pixels.push_back(q);
        stack.push_back(q);
      }
    }
    if (inBand && right - left + 1 >= walk.minWidth)
      for (std::size_t p : pixels) walk.glasses[p] = 255;
  }
  return walk;
}

std::size_t Count(const std::vector<uint8_t>& mask, uint8_t value = 255) {
  return std::size_t(std::count(mask.begin(), mask.end(), value));
}

// One eliminator over a block of 26 bytes per work pixel, the share the work-size estimate
// gives each of them, with the log captured.
struct GlassStage {
  std::vector<uint8_t> block;
  CPimpleEliminator eliminator;
  lvtest::LogCapture log;

  explicit GlassStage(std::size_t pixels) : block(26 * pixels + 64) {
    eliminator.Pool().Attach(block.data(), block.size());
  }
  std::vector<uint8_t> Detect(const Plane& luma, const Face& face, uint8_t initial = 0) {
    std::vector<uint8_t> glasses(luma.bytes.size(), initial);
    eliminator.DetectGlassMask(luma.data(), nullptr, glasses.data(), luma.width, luma.height,
                               face.points.data());
    return glasses;
  }
  void ExpectPoolClean() {
    LocalBufferPoolState();
    EXPECT_FALSE(log.Contains("MallocLocalBuffer"));
  }
  void LocalBufferPoolState() {
    const ManualSpotless::LocalBufferPool& pool = eliminator.Pool();
    EXPECT_TRUE(pool.HandedOut().empty());
    EXPECT_EQ(pool.FreeBytes(), block.size());
    ASSERT_EQ(pool.FreeRanges().size(), 1u);
    EXPECT_EQ(pool.FreeRanges()[0], ManualSpotless::ByteRange(0, int32_t(block.size())));
  }
};

// The mask of the rectangle [left, left + w) x [top, top + h).
std::vector<uint8_t> RectMask(int width, int height, int left, int top, int w, int h) {
  Plane plane(width, height, 0);
  FillRect(plane, left, top, w, h, 255);
  return plane.bytes;
}

void DrawRim(Plane& plane, int left, int top, int w, int h, int thickness, uint8_t value) {
  FillRect(plane, left, top, w, thickness, value);
  FillRect(plane, left, top + h - thickness, w, thickness, value);
  FillRect(plane, left, top, thickness, h, value);
  FillRect(plane, left + w - thickness, top, thickness, h, value);
}

TEST(GlassMaskTest, FrontalFaceLaysOutTheEyeBandAndFrameWidthTheTestsRelyOn) {
  const Face face = FrontalFace(160, 160);
  const std::vector<uint8_t> band = FilledPolygon(EyeBand(face), 160, 160);
  EXPECT_TRUE(band[64 * 160 + 32] && band[64 * 160 + 128]);
  EXPECT_TRUE(band[80 * 160 + 60] && !band[80 * 160 + 80] && band[80 * 160 + 100]);
  const Plane skin(160, 160, kSkin);
  EXPECT_EQ(WalkStage(skin, face).minWidth, 22);
}

TEST(GlassMaskTest, UniformPlaneLeavesTheMaskClear) {
  const std::vector<int> levels = {0, 1, 37, 128, 200, 254, 255};
  ASSERT_FALSE(levels.empty());
  const Face face = FrontalFace(160, 160);
  for (int level : levels) {
    SCOPED_TRACE(level);
    const Plane luma(160, 160, uint8_t(level));
    GlassStage stage(luma.bytes.size());
    const Walk walk = WalkStage(luma, face);
    EXPECT_EQ(Count(walk.sketch), luma.bytes.size());
    EXPECT_EQ(Count(stage.Detect(luma, face), 0), luma.bytes.size());
    stage.ExpectPoolClean();
  }
}

// A black block 21 rows tall: where the blur window lies wholly in it the blurred negative is
// 255, the sketch is 255 without a division and the core is no line; the 7-pixel ring around
// it stays black in the sketch and is painted.
TEST(GlassMaskTest, BlackCoreGivesWhiteSketchAndStaysUnpainted) {
  Plane luma(160, 160, kSkin);
  FillRect(luma, 50, 54, 60, 21, 0);
  const Face face = FrontalFace(160, 160);
  const Walk walk = WalkStage(luma, face);
  const std::vector<uint8_t> core = RectMask(160, 160, 57, 61, 46, 7);
  for (std::size_t p = 0; p < core.size(); ++p) {
    if (!core[p]) continue;
    ASSERT_EQ(walk.blurred[p], 255);
    ASSERT_EQ(walk.sketch[p], 255);
  }

  GlassStage stage(luma.bytes.size());
  const std::vector<uint8_t> glasses = stage.Detect(luma, face);
  const std::vector<uint8_t> block = RectMask(160, 160, 50, 54, 60, 21);
  for (std::size_t p = 0; p < glasses.size(); ++p) {
    ASSERT_EQ(glasses[p], block[p] && !core[p] ? 255 : 0) << "pixel " << p;
  }
  EXPECT_EQ(glasses, walk.glasses);
  stage.ExpectPoolClean();
}

// Rows 79-81 cross both eyes; below point 82 (columns 71-89) they lie outside the eye band.
TEST(GlassMaskTest, BarAcrossBothEyesIsPaintedWholeAlsoOutsideTheEyeBand) {
  const std::vector<uint8_t> levels = {0, 20, 60};
  ASSERT_FALSE(levels.empty());
  const Face face = FrontalFace(160, 160);
  for (uint8_t level : levels) {
    SCOPED_TRACE(int(level));
    Plane luma(160, 160, kSkin);
    FillRect(luma, 40, 79, 81, 3, level);
    const std::vector<uint8_t> bar = RectMask(160, 160, 40, 79, 81, 3);
    const Walk walk = WalkStage(luma, face);
    std::size_t outsideBand = 0;
    for (std::size_t p = 0; p < bar.size(); ++p) outsideBand += bar[p] && !walk.band[p];
    ASSERT_GT(outsideBand, 50u);

    GlassStage stage(luma.bytes.size());
    const std::vector<uint8_t> glasses = stage.Detect(luma, face);
    EXPECT_EQ(glasses, bar);
    EXPECT_EQ(glasses, walk.glasses);
    stage.ExpectPoolClean();
  }
}

TEST(GlassMaskTest, BarIsPaintedFromTheMinimumFrameWidthOn) {
  struct Case {
    int width;
    bool painted;
  };
  const std::vector<Case> cases = {{1, false}, {21, false}, {22, true}, {23, true}, {60, true}};
  ASSERT_FALSE(cases.empty());
  const Face face = FrontalFace(160, 160);
  for (const Case& c : cases) {
    SCOPED_TRACE(c.width);
    Plane luma(160, 160, kSkin);
    FillRect(luma, 40, 63, c.width, 2, 0);
    const std::vector<uint8_t> bar = RectMask(160, 160, 40, 63, c.width, 2);
    GlassStage stage(luma.bytes.size());
    const std::vector<uint8_t> glasses = stage.Detect(luma, face);
    EXPECT_EQ(glasses, c.painted ? bar : std::vector<uint8_t>(bar.size(), 0));
    EXPECT_EQ(glasses, WalkStage(luma, face).glasses);
    stage.ExpectPoolClean();
  }
}

TEST(GlassMaskTest, LinesOutsideTheGrownOutlineAreNeverPainted) {
  {
    SCOPED_TRACE("a bar across the whole plane is cut at the grown outline");
    const Face face = FrontalFace(160, 160);
    Plane luma(160, 160, kSkin);
    FillRect(luma, 0, 63, 160, 2, 0);
    const std::vector<uint8_t> bar = RectMask(160, 160, 0, 63, 160, 2);
    const Walk walk = WalkStage(luma, face);
    std::vector<uint8_t> inside(bar.size(), 0);
    for (std::size_t p = 0; p < bar.size(); ++p) inside[p] = bar[p] && walk.outline[p] ? 255 : 0;
    ASSERT_GT(Count(inside), 200u);
    ASSERT_LT(Count(inside), Count(bar) - 30);

    GlassStage stage(luma.bytes.size());
    const std::vector<uint8_t> glasses = stage.Detect(luma, face);
    EXPECT_EQ(glasses, inside);
    for (int x = 0; x <= 20; ++x) EXPECT_EQ(glasses[63 * 160 + x], 0) << "column " << x;
    EXPECT_EQ(glasses, walk.glasses);
    stage.ExpectPoolClean();
  }
  {
    SCOPED_TRACE("a line the eye band reaches beyond the outline");
    Face face = FrontalFace(160, 160);
    face.Set(38, 2.0f, 48.0f);  // the band now runs out past the left temple
    Plane luma(160, 160, kSkin);
    FillRect(luma, 0, 50, 24, 2, 0);
    FillRect(luma, 40, 63, 30, 2, 0);
    const std::vector<uint8_t> outside = RectMask(160, 160, 0, 50, 24, 2);
    const std::vector<uint8_t> frame = RectMask(160, 160, 40, 63, 30, 2);
    const Walk walk = WalkStage(luma, face);
    std::size_t inBand = 0, inOutline = 0;
    for (std::size_t p = 0; p < outside.size(); ++p) {
      inBand += outside[p] && walk.band[p];
      inOutline += outside[p] && walk.outline[p];
    }
    ASSERT_GT(inBand, 10u);
    ASSERT_EQ(inOutline, 0u);

    GlassStage stage(luma.bytes.size());
    const std::vector<uint8_t> glasses = stage.Detect(luma, face);
    EXPECT_EQ(glasses, frame);
    EXPECT_EQ(glasses, walk.glasses);
    stage.ExpectPoolClean();
  }
}

TEST(GlassMaskTest, SeparateRimsAreTestedAndPaintedEachOnTheirOwn) {
  struct Case {
    const char* name;
    int rightLeft;
    int rightWidth;
    bool rightPainted;
  };
  const std::vector<Case> cases = {
      {"two wide rims", 90, 35, true},
      {"a narrow right rim", 100, 21, false},
  };
  ASSERT_FALSE(cases.empty());
  const Face face = FrontalFace(160, 160);
  for (const Case& c : cases) {
    SCOPED_TRACE(c.name);
    Plane luma(160, 160, kSkin);
    DrawRim(luma, 36, 56, 35, 19, 2, 10);
    DrawRim(luma, c.rightLeft, 56, c.rightWidth, 19, 2, 10);
    // Unpainted: a wide line across the chin and one just above the brows (the band, not
    // grown, starts at row 48) reach no eye band; a stub in the band that meets the left rim
    // only corner to corner is a narrow line of its own.
    FillRect(luma, 50, 125, 60, 2, 10);
    FillRect(luma, 50, 44, 60, 2, 10);
    FillRect(luma, 34, 75, 2, 10, 10);
    Plane leftRim(160, 160, 0), rightRim(160, 160, 0);
    DrawRim(leftRim, 36, 56, 35, 19, 2, 255);
    DrawRim(rightRim, c.rightLeft, 56, c.rightWidth, 19, 2, 255);

    GlassStage stage(luma.bytes.size());
    const std::vector<uint8_t> glasses = stage.Detect(luma, face);
    std::vector<uint8_t> expected = leftRim.bytes;
    if (c.rightPainted)
      for (std::size_t p = 0; p < expected.size(); ++p) expected[p] |= rightRim.bytes[p];
    EXPECT_EQ(glasses, expected);
    EXPECT_EQ(glasses, WalkStage(luma, face).glasses);
    stage.ExpectPoolClean();
  }
}

TEST(GlassMaskTest, OnlyEverWrites255) {
  const Face face = FrontalFace(160, 160);
  Plane luma(160, 160, kSkin);
  DrawRim(luma, 36, 56, 35, 19, 2, 0);
  const std::vector<uint8_t> initials = {0, 1, 100, 254};
  ASSERT_FALSE(initials.empty());
  for (uint8_t initial : initials) {
    SCOPED_TRACE(int(initial));
    Plane rim(160, 160, 0);
    DrawRim(rim, 36, 56, 35, 19, 2, 255);
    GlassStage stage(luma.bytes.size());
    const std::vector<uint8_t> glasses = stage.Detect(luma, face, initial);
    for (std::size_t p = 0; p < glasses.size(); ++p)
      ASSERT_EQ(glasses[p], rim.bytes[p] ? 255 : initial) << "pixel " << p;
    stage.ExpectPoolClean();
  }
}

// Noisy skin, rims, a brow-like smudge and a chin line on planes of several sizes, the tiny
// ones with most of the face outside: the stage equals the step-by-step walk everywhere.
TEST(GlassMaskTest, TexturedFacesMatchTheStepByStepWalk) {
  struct Case {
    int width;
    int height;
    double sigma;
    unsigned seed;
    bool paints;
  };
  const std::vector<Case> cases = {
      {160, 160, 6.0, 1, true}, {200, 150, 10.0, 2, true}, {97, 131, 4.0, 3, true},
      {9, 7, 20.0, 4, false},   {1, 1, 0.0, 5, false},     {2, 40, 30.0, 6, false},
  };
  ASSERT_FALSE(cases.empty());
  for (const Case& c : cases) {
    SCOPED_TRACE(testing::Message() << c.width << " x " << c.height);
    Plane luma = BlemishFixture::NoisySkin(c.width, c.height, 170, c.sigma, c.seed);
    const int w = c.width, h = c.height;
    for (int y = 0; y < h; ++y)
      for (int x = 0; x < w; ++x) luma.at(x, y) = BlemishFixture::Clamp8(luma.at(x, y) + 0.2 * x);
    DrawRim(luma, int(0.22 * w), int(0.34 * h), int(0.24 * w), int(0.12 * h), 2, 45);
    DrawRim(luma, int(0.54 * w), int(0.34 * h), int(0.24 * w), int(0.12 * h), 2, 45);
    FillRect(luma, int(0.46 * w), int(0.39 * h), int(0.08 * w), 2, 60);
    BlemishFixture::DarkenEllipse(luma, 0.36 * w, 0.29 * h, 0.1 * w, 0.02 * h + 1, 70);
    FillRect(luma, int(0.35 * w), int(0.8 * h), int(0.3 * w), 2, 40);
    const Face face = FrontalFace(w, h);
    const Walk walk = WalkStage(luma, face);
    EXPECT_EQ(Count(walk.glasses) > 0, c.paints);

    GlassStage stage(luma.bytes.size());
    EXPECT_EQ(stage.Detect(luma, face), walk.glasses);
    stage.ExpectPoolClean();
  }
}

// Two-valued sketches (black stripes on skin) whose cumulative share of black lands on the
// line level: 255 / N taken as a float decides whether the stripes are lines. In the first
// plane the float table gives 100 where exact arithmetic gives 101, in the second the float
// table gives 101 where a double one gives 100.
TEST(GlassMaskTest, EqualisationTableIsBuiltInSinglePrecision) {
  struct Case {
    int width;
    int height;
    int black;
    int table;
    bool painted;
  };
  const std::vector<Case> cases = {{136, 185, 9916, 100, true}, {110, 136, 5896, 101, false}};
  ASSERT_FALSE(cases.empty());
  for (const Case& c : cases) {
    SCOPED_TRACE(testing::Message() << c.width << " x " << c.height);
    const double exact = double(c.black) * 255 / (double(c.width) * c.height);
    ASSERT_EQ(int(double(c.black) * (255.0 / (double(c.width) * c.height)) + 0.5) <= 100,
              !c.painted);
    ASSERT_NEAR(exact, 100.5, 0.01);

    // Rows 0, 1, 3, 4, ... black, pixel by pixel in raster order until `black` are placed.
    Plane luma(c.width, c.height, kSkin);
    int placed = 0;
    for (int y = 0; y < c.height && placed < c.black; ++y) {
      if (y % 3 == 2) continue;
      for (int x = 0; x < c.width && placed < c.black; ++x, ++placed) luma.at(x, y) = 0;
    }
    ASSERT_EQ(placed, c.black);
    const Face face = FrontalFace(c.width, c.height);
    const Walk walk = WalkStage(luma, face);
    ASSERT_EQ(Count(walk.sketch, 0), std::size_t(c.black));
    ASSERT_EQ(Count(walk.sketch, 0) + Count(walk.sketch, 255), walk.sketch.size());
    ASSERT_EQ(walk.table[0], c.table);

    GlassStage stage(luma.bytes.size());
    const std::vector<uint8_t> glasses = stage.Detect(luma, face);
    EXPECT_EQ(Count(glasses) > 0, c.painted);
    EXPECT_EQ(glasses, walk.glasses);
    stage.ExpectPoolClean();
  }
}

TEST(GlassMaskTest, SmallPoolFallsBackToTheHeapUnderTheBufferNames) {
  const Face face = FrontalFace(160, 160);
  Plane luma(160, 160, kSkin);
  DrawRim(luma, 36, 56, 35, 19, 2, 0);
  GlassStage sized(luma.bytes.size());
  const std::vector<uint8_t> expected = sized.Detect(luma, face);

  std::vector<uint8_t> block(64);
  CPimpleEliminator eliminator;
  eliminator.Pool().Attach(block.data(), block.size());
  lvtest::LogCapture log;
  std::vector<uint8_t> glasses(luma.bytes.size(), 0);
  eliminator.DetectGlassMask(luma.data(), nullptr, glasses.data(), 160, 160, face.points.data());
  EXPECT_EQ(glasses, expected);
  for (const char* name :
       {"DetectGlassMask_RefY", "DetectGlassMask_Mask", "DetectGlassMask_Labels"}) {
    EXPECT_TRUE(log.Contains(std::string("MallocLocalBuffer ") + name)) << name;
  }
  EXPECT_TRUE(eliminator.Pool().HandedOut().empty());
  EXPECT_EQ(eliminator.Pool().FreeBytes(), block.size());
}

TEST(GlassMaskTest, BadInputWritesNothingAndTakesNoBuffer) {
  const Face face = FrontalFace(32, 32);
  const Plane luma(32, 32, 0);
  struct Case {
    const char* name;
    bool lumaGiven;
    bool maskGiven;
    bool pointsGiven;
    int width;
    int height;
  };
  const std::vector<Case> cases = {
      {"no luma", false, true, true, 32, 32},   {"no mask", true, false, true, 32, 32},
      {"no points", true, true, false, 32, 32}, {"zero width", true, true, true, 0, 32},
      {"negative height", true, true, true, 32, -3},
  };
  ASSERT_FALSE(cases.empty());
  for (const Case& c : cases) {
    SCOPED_TRACE(c.name);
    GlassStage stage(luma.bytes.size());
    std::vector<uint8_t> glasses(luma.bytes.size(), 7);
    stage.eliminator.DetectGlassMask(c.lumaGiven ? luma.data() : nullptr, nullptr,
                                     c.maskGiven ? glasses.data() : nullptr, c.width, c.height,
                                     c.pointsGiven ? face.points.data() : nullptr);
    EXPECT_EQ(Count(glasses, 7), glasses.size());
    stage.ExpectPoolClean();
  }
}

// Points no tracker should give (not a number, far beyond the plane, an infinite frame width):
// the stage stays inside its planes, writes only 255 and gives its buffers back.
TEST(GlassMaskTest, WildPointsStayInsideThePlanes) {
  const float nan = std::numeric_limits<float>::quiet_NaN();
  const float inf = std::numeric_limits<float>::infinity();
  struct Case {
    const char* name;
    float x;
    float y;
  };
  const std::vector<Case> cases = {
      {"not a number", nan, nan}, {"far beyond", 3e9f, 3e9f}, {"huge", 1e30f, 1e30f},
      {"infinite", -inf, inf},    {"int limits", -2147483648.0f, 2147483520.0f}};
  ASSERT_FALSE(cases.empty());
  Plane luma(64, 64, kSkin);
  DrawRim(luma, 14, 22, 16, 8, 2, 0);
  DrawRim(luma, 34, 22, 16, 8, 2, 0);
  for (const Case& c : cases) {
    for (const std::vector<int>& moved : std::vector<std::vector<int>>{
             {38, 47, 82}, {5, 27, 107, 123}, {73}, {74}, {0, 16, 32, 110}}) {
      SCOPED_TRACE(testing::Message() << c.name << " at point " << moved[0]);
      Face face = FrontalFace(64, 64);
      for (int i : moved) face.Set(i, c.x, c.y);
      GlassStage stage(luma.bytes.size());
      const std::vector<uint8_t> glasses = stage.Detect(luma, face);
      EXPECT_EQ(Count(glasses, 0) + Count(glasses, 255), glasses.size());
      stage.ExpectPoolClean();
    }
  }
}

}  // namespace
