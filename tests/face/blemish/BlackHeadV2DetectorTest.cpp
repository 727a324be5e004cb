#include "face/blemish/BlackHeadV2Detector.h"

#include <gtest/gtest.h>

#include <algorithm>
#include <cmath>
#include <cstdio>
#include <cstdlib>
#include <utility>
#include <string>
#include <vector>

#include "tests/face/blemish/BlemishFixture.h"

using namespace ManualSpotless;
using BlemishFixture::Plane;

namespace {

const std::vector<float> kParams = {0.0f, 0.03f, 1.5f, 0.0f, 0.01f, 0.02f};

CBlackHeadV2Detector MakeDetector() {
  CBlackHeadV2Detector detector;
  detector.m_params.assign(kParams.begin(), kParams.end());
  return detector;
}

int CountSet(const Plane& plane) {
  int n = 0;
  for (uint8_t b : plane.bytes) n += b != 0;
  return n;
}

// The blur as a direct weighted sum: weights r + 1 - |i|, edge pixels repeated, each pass
// divided by (r + 1)^2 with truncation, rows first.
std::vector<uint8_t> ReferenceBlur(const std::vector<uint8_t>& in, int w, int h, int r) {
  if (r <= 0) return in;
  const int divisor = (r + 1) * (r + 1);
  auto pass = [&](const std::vector<uint8_t>& src, bool alongRows) {
    std::vector<uint8_t> out(src.size());
    for (int y = 0; y < h; ++y) {
      for (int x = 0; x < w; ++x) {
        int sum = 0;
        for (int i = -r; i <= r; ++i) {
          const int sx = alongRows ? std::clamp(x + i, 0, w - 1) : x;
          const int sy = alongRows ? y : std::clamp(y + i, 0, h - 1);
          sum += (r + 1 - std::abs(i)) * src[std::size_t(sy) * w + sx];
        }
        out[std::size_t(y) * w + x] = static_cast<uint8_t>(sum / divisor);
      }
    }
    return out;
  };
  return pass(pass(in, true), false);
}

// The minimum (erosion) or maximum of each pixel's 3 x 3 window, clipped to the plane.
std::vector<uint8_t> Window3(const std::vector<uint8_t>& in, int w, int h, bool maximum) {
  std::vector<uint8_t> out(in.size());
  for (int y = 0; y < h; ++y) {
    for (int x = 0; x < w; ++x) {
      uint8_t v = in[std::size_t(y) * w + x];
      for (int sy = std::max(0, y - 1); sy <= std::min(h - 1, y + 1); ++sy) {
        for (int sx = std::max(0, x - 1); sx <= std::min(w - 1, x + 1); ++sx) {
          const uint8_t s = in[std::size_t(sy) * w + sx];
          v = maximum ? std::max(v, s) : std::min(v, s);
        }
      }
      out[std::size_t(y) * w + x] = v;
    }
  }
  return out;
}

// 255 where a lies below b, opened by a 3 x 3 square.
std::vector<uint8_t> ReferenceDarker(const std::vector<uint8_t>& a, const std::vector<uint8_t>& b,
                                     int w, int h) {
  std::vector<uint8_t> mask(a.size(), 0);
  for (std::size_t i = 0; i < a.size(); ++i) mask[i] = a[i] < b[i] ? 255 : 0;
  return Window3(Window3(mask, w, h, false), w, h, true);
}

// Background not 4-connected to the plane border becomes 255.
std::vector<uint8_t> ReferenceFillHoles(std::vector<uint8_t> mask, int w, int h) {
  std::vector<uint8_t> outside(mask.size(), 0);
  std::vector<std::pair<int, int>> stack;
  auto visit = [&](int x, int y) {
    if (x < 0 || y < 0 || x >= w || y >= h) return;
    const std::size_t i = std::size_t(y) * w + x;
    if (mask[i] != 0 || outside[i] != 0) return;
    outside[i] = 1;
    stack.push_back({x, y});
  };
  for (int x = 0; x < w; ++x) {
    visit(x, 0);
    visit(x, h - 1);
  }
  for (int y = 0; y < h; ++y) {
    visit(0, y);
    visit(w - 1, y);
  }
  while (!stack.empty()) {
    const auto [x, y] = stack.back();
    stack.pop_back();
    visit(x - 1, y);
    visit(x + 1, y);
    visit(x, y - 1);
    visit(x, y + 1);
  }
  for (std::size_t i = 0; i < mask.size(); ++i) {
    if (mask[i] == 0 && outside[i] == 0) mask[i] = 255;
  }
  return mask;
}

}  // namespace

TEST(BlackHeadV2Detector, ContrastMaskComparesTwoBlursOfTheStretchedPlane) {
  // Noisy skin with a bright and a dark band for the stretch's tails and a few dark dots, one
  // of them a ring whose inside only hole filling marks.
  const int w = 72, h = 64;
  Plane source = BlemishFixture::NoisySkin(w, h, 150, 3.0, 11);
  BlemishFixture::FillRect(source, 0, 0, w, 4, 230);
  BlemishFixture::FillRect(source, 0, h - 4, w, 4, 40);
  BlemishFixture::DarkenRect(source, 20, 20, 4, 4, 30);
  BlemishFixture::DarkenRect(source, 50, 40, 3, 5, 25);
  for (int y = 30; y < 41; ++y) {
    for (int x = 30; x < 41; ++x) {
      if (x < 33 || x > 37 || y < 33 || y > 37) source.at(x, y) = BlemishFixture::Clamp8(source.at(x, y) - 45);
    }
  }
  CBlackHeadV2Detector detector = MakeDetector();
  std::vector<uint8_t> stretched(source.bytes.size());
  detector.StretchContrast(source.data(), stretched.data(), w, h);
  ASSERT_NE(stretched, source.bytes);
  const std::vector<uint8_t> small = ReferenceBlur(stretched, w, h, 3);
  auto expectedFor = [&](int largeRadius) {
    return ReferenceDarker(small, ReferenceBlur(stretched, w, h, largeRadius), w, h);
  };
  const std::vector<uint8_t> expected = expectedFor(5);
  EXPECT_GT(std::count(expected.begin(), expected.end(), 255), 0);
  // Other readings of the blur pair give other masks here, so the comparisons below tell
  // them apart: the large blur taken of the small blur, the radii swapped, the large blur
  // of the unstretched plane.
  const std::vector<std::vector<uint8_t>> otherReadings = {
      ReferenceDarker(small, ReferenceBlur(small, w, h, 5), w, h),
      ReferenceDarker(ReferenceBlur(stretched, w, h, 5), small, w, h),
      ReferenceDarker(small, ReferenceBlur(source.bytes, w, h, 5), w, h),
  };
  for (const std::vector<uint8_t>& other : otherReadings) ASSERT_NE(other, expected);

  // Radii are truncated.
  struct Radii {
    float small, large;
  };
  const std::vector<Radii> radii = {{3.0f, 5.0f}, {3.9f, 5.99f}};
  ASSERT_FALSE(radii.empty());
  for (const Radii& r : radii) {
    SCOPED_TRACE("radii " + std::to_string(r.small) + ", " + std::to_string(r.large));
    Plane mask(w, h, 77);
    detector.DetectContrastMask(source.data(), nullptr, mask.data(), w, h, false, r.small, r.large);
    EXPECT_EQ(mask.bytes, expected);
  }

  // Detect's surround: floor(0.02 d) for d the distance between points 60 and 71, whatever
  // the first distance factor; its labels cover the contrast mask with holes filled.
  struct Distance {
    const char* name;
    float x60, y60, x71, y71;
    float firstFactor;
    int largeRadius;
  };
  const std::vector<Distance> distances = {
      {"250 along a row", 40.0f, 50.0f, 290.0f, 50.0f, 0.01f, 5},
      {"249.9 along a row", 40.0f, 50.0f, 289.9f, 50.0f, 0.01f, 4},
      {"250 on a diagonal", 10.0f, 20.0f, 160.0f, 220.0f, 0.01f, 5},
      {"300 with a first factor of 0.9", 0.0f, 0.0f, 0.0f, 300.0f, 0.9f, 6},
  };
  ASSERT_FALSE(distances.empty());
  const Plane skin(w, h, 255);
  const Plane exclusion(w, h, 0);
  for (const Distance& d : distances) {
    SCOPED_TRACE(d.name);
    std::vector<float> points(158 * 2, 0.0f);
    points[2 * 60] = d.x60;
    points[2 * 60 + 1] = d.y60;
    points[2 * 71] = d.x71;
    points[2 * 71 + 1] = d.y71;
    CBlackHeadV2Detector withFactor = MakeDetector();
    withFactor.m_params[4] = d.firstFactor;
    std::vector<int32_t> labels(source.bytes.size(), 0);
    std::vector<SpotCandidate> candidates;
    ASSERT_TRUE(withFactor.Detect(source.data(), skin.data(), exclusion.data(), labels.data(), w, h,
                                  candidates, points.data()));
    std::vector<uint8_t> marked(labels.size(), 0);
    for (std::size_t i = 0; i < labels.size(); ++i) marked[i] = labels[i] >= 0 ? 255 : 0;
    EXPECT_EQ(marked, ReferenceFillHoles(expectedFor(d.largeRadius), w, h));
  }
}

TEST(BlackHeadV2Detector, OneLevelBelowTheSurroundIsMarked) {
  // A patch (1 % of an otherwise black plane, so the stretch leaves it as it is) whose rows
  // curve upward by `curvature` per squared step: the radius-1 blur lies curvature / 2 levels
  // above it, truncated. One level is enough; the patch border and the ring around it are
  // too thin to survive the opening.
  struct Case {
    int curvature;
    int marked;
  };
  const std::vector<Case> cases = {{0, 0}, {1, 0}, {2, 64}, {4, 64}};
  ASSERT_FALSE(cases.empty());
  for (const Case& c : cases) {
    SCOPED_TRACE("curvature " + std::to_string(c.curvature));
    Plane source(100, 100, 0);
    for (int y = 40; y < 50; ++y) {
      for (int x = 40; x < 50; ++x) source.at(x, y) = static_cast<uint8_t>(50 + c.curvature * (x - 45) * (x - 45));
    }
    Plane mask(100, 100, 77);
    CBlackHeadV2Detector detector = MakeDetector();
    detector.DetectContrastMask(source.data(), nullptr, mask.data(), 100, 100, false, 0.0f, 1.0f);
    EXPECT_EQ(CountSet(mask), c.marked);
    if (c.marked == 64) {
      for (int y = 41; y < 49; ++y) {
        for (int x = 41; x < 49; ++x) EXPECT_EQ(mask.at(x, y), 255) << x << "," << y;
      }
    }
  }
}

TEST(BlackHeadV2Detector, OpeningKeepsOnlyUnionsOfThreeByThreeSquares) {
  // Dark shapes on a flat plane (no range to stretch); without a small blur every dark pixel
  // lies below its radius-2 surround, so the mask before the opening is the shape itself.
  struct Shape {
    int left, top, w, h;
  };
  struct Case {
    const char* name;
    std::vector<Shape> shapes;
    bool survives;
  };
  const std::vector<Case> cases = {
      {"3 x 3 square", {{20, 20, 3, 3}}, true},
      {"5 x 4 block", {{20, 20, 5, 4}}, true},
      {"2 x 2 block inside", {{20, 20, 2, 2}}, false},
      {"line two pixels wide", {{10, 20, 30, 2}}, false},
      {"plus of 1-pixel arms", {{20, 10, 1, 11}, {15, 15, 11, 1}}, false},
      {"2 x 2 block in the corner", {{0, 0, 2, 2}}, true},
      {"2 x 2 block in the far corner", {{48, 48, 2, 2}}, true},
  };
  ASSERT_FALSE(cases.empty());
  for (const Case& c : cases) {
    SCOPED_TRACE(c.name);
    Plane source(50, 50, 165);
    Plane shape(50, 50, 0);
    for (const Shape& s : c.shapes) {
      BlemishFixture::DarkenRect(source, s.left, s.top, s.w, s.h, 40);
      BlemishFixture::FillRect(shape, s.left, s.top, s.w, s.h, 255);
    }
    for (uint8_t& b : source.bytes) b = b < 165 ? 125 : 165;  // overlaps darkened once
    Plane mask(50, 50, 0);
    CBlackHeadV2Detector detector = MakeDetector();
    detector.DetectContrastMask(source.data(), nullptr, mask.data(), 50, 50, false, 0.0f, 2.0f);
    if (c.survives) {
      EXPECT_EQ(mask.bytes, shape.bytes);
    } else {
      EXPECT_EQ(CountSet(mask), 0);
    }
  }
}

TEST(BlackHeadV2Detector, FilterCandidatesTable) {
  struct Case {
    int side;  // square region
    int count;
    int skin;
    bool kept;
  };
  const std::vector<Case> cases = {
      {133, 36, 36, true},  {133, 37, 37, false}, {166, 64, 64, true}, {166, 65, 65, false},
      {167, 80, 32, true},  {167, 80, 31, false}, {167, 81, 81, false}, {400, 81, 81, false},
      {400, 80, 80, true},  {20, 36, 15, true},   {20, 37, 37, false},
  };
  ASSERT_FALSE(cases.empty());
  CBlackHeadV2Detector detector = MakeDetector();
  for (const Case& c : cases) {
    SCOPED_TRACE("side " + std::to_string(c.side) + " count " + std::to_string(c.count) + " skin " +
                 std::to_string(c.skin));
    const std::size_t n = std::size_t(c.side) * c.side;
    std::vector<int32_t> labels(n, -1);
    Plane skin(c.side, c.side, 0);
    // Component 1 is the tested one; component 0 is a single pixel on skin, always kept.
    labels[n - 1] = 0;
    skin.bytes[n - 1] = 141;
    for (int i = 0; i < c.count; ++i) {
      labels[std::size_t(i)] = 1;
      skin.bytes[std::size_t(i)] = i < c.skin ? 141 : 140;
    }
    std::vector<ComponentBox> boxes(2);
    std::vector<int> kept = {9};
    detector.FilterCandidates(labels.data(), skin.data(), c.side, c.side, boxes, kept);
    EXPECT_EQ(kept, c.kept ? std::vector<int>({0, 1}) : std::vector<int>({0}));
  }
  std::vector<int32_t> labels(16, -1);
  Plane skin(4, 4, 255);
  std::vector<int> untouched = {4};
  detector.FilterCandidates(labels.data(), skin.data(), 4, 4, {}, untouched);
  EXPECT_EQ(untouched, std::vector<int>{4});
}

namespace {

struct NoseScene {
  Plane luma;
  Plane skin;
  std::vector<BlemishFixture::Point> dots;
  std::vector<BlemishFixture::Point> blots;
};

// The skin of a nose region: grain of `sigma` levels and `correlation` pixels, over a
// vertical ridge `ridge` levels brighter at its crest than at the region's sides.
struct NoseSkin {
  double sigma;
  double correlation;
  double ridge;
};

Plane NoseLuma(int w, int h, const NoseSkin& skin, unsigned seed) {
  if (skin.correlation <= 0.0 && skin.ridge == 0.0) return BlemishFixture::NoisySkin(w, h, 165, skin.sigma, seed);
  const std::vector<double> grain = BlemishFixture::SkinGrain(w, h, skin.sigma, skin.correlation, seed);
  Plane luma(w, h, 0);
  for (int y = 0; y < h; ++y) {
    for (int x = 0; x < w; ++x) {
      const double u = (x - w / 2) / 60.0;
      const double level = 165.0 + skin.ridge * (std::exp(-u * u) - 0.5);
      luma.at(x, y) = BlemishFixture::Clamp8(level + grain[std::size_t(y) * w + x]);
    }
  }
  return luma;
}

// 240 x 240 nose region around luma 165: 15 dark dots of 3 x 3 to 6 x 6 pixels, three 10 x 10
// blots. Like a real nose region it holds dark nostrils at the bottom and a bright highlight
// along the top, outside the protect mask, so the stretch's tails are not the skin noise.
NoseScene MakeNoseScene(const NoseSkin& skin, unsigned seed) {
  const int w = 240, h = 240;
  NoseScene scene{NoseLuma(w, h, skin, seed), Plane(w, h, 255), {}, {}};
  BlemishFixture::FillRect(scene.luma, 0, 0, w, 8, 235);
  BlemishFixture::FillRect(scene.skin, 0, 0, w, 14, 0);
  BlemishFixture::FillRect(scene.luma, 0, h - 8, w, 8, 45);
  BlemishFixture::FillRect(scene.skin, 0, h - 14, w, 14, 0);
  struct Dot {
    int x, y, side, depth;
  };
  const std::vector<Dot> dots = {
      {30, 30, 3, 30},  {80, 28, 4, 20},  {130, 35, 5, 40}, {190, 30, 6, 25}, {215, 70, 3, 35},
      {40, 80, 6, 22},  {95, 85, 3, 38},  {150, 90, 4, 28}, {30, 140, 5, 33}, {85, 150, 6, 40},
      {135, 145, 3, 24}, {200, 130, 4, 36}, {50, 200, 5, 21}, {110, 205, 4, 30}, {175, 200, 3, 40},
  };
  for (const Dot& d : dots) {
    BlemishFixture::DarkenRect(scene.luma, d.x - d.side / 2, d.y - d.side / 2, d.side, d.side, d.depth);
    scene.dots.push_back({d.x, d.y});
  }
  const std::vector<BlemishFixture::Point> blots = {{170, 60}, {60, 110}, {200, 175}};
  for (const auto& b : blots) {
    BlemishFixture::DarkenRect(scene.luma, b.x - 5, b.y - 5, 10, 10, 35);
    scene.blots.push_back(b);
  }
  return scene;
}

}  // namespace

TEST(BlackHeadV2Detector, FindsKnownDotsAndNoBlot) {
  // Any pixel below its surround counts, so the precision depends on the skin's own grain:
  // where the shading is nearly flat, grain of a fraction of a level already tips rounded
  // pixels one level down in 3 x 3 patches. A denoised still's nose region is smooth shading
  // rounded to 8 bits with a quarter level of grain left over a couple of pixels; there, and on
  // a clean plane, nearly every candidate is a dot. Independent noise of 2 and 4 levels still
  // yields every dot, among many patches of the noise itself; those figures are printed.
  struct Case {
    const char* name;
    NoseSkin skin;
    bool precise;
  };
  const std::vector<Case> cases = {
      {"clean", {0.0, 0.0, 0.0}, true},
      {"denoised", {0.25, 2.0, 24.0}, true},
      {"noise 2", {2.0, 0.0, 0.0}, false},
      {"noise 4", {4.0, 0.0, 0.0}, false},
  };
  ASSERT_FALSE(cases.empty());
  for (const Case& c : cases) {
    for (const unsigned seed : {1u, 2u, 3u}) {
      SCOPED_TRACE(std::string(c.name) + " seed " + std::to_string(seed));
      NoseScene scene = MakeNoseScene(c.skin, seed);
      const int w = scene.luma.width, h = scene.luma.height;
      CBlackHeadV2Detector detector = MakeDetector();
      const Plane exclusion(w, h, 0);
      std::vector<int32_t> labels(std::size_t(w) * h, 0);
      std::vector<SpotCandidate> candidates;
      const std::vector<float> points = BlemishFixture::FacePoints(250.0f);
      ASSERT_TRUE(detector.Detect(scene.luma.data(), scene.skin.data(), exclusion.data(),
                                  labels.data(), w, h, candidates, points.data()));
      const BlemishFixture::Score score = BlemishFixture::ScoreCandidates(candidates, scene.dots);
      std::printf("blackhead %s seed %u: %zu candidates, recall %.3f, precision %.3f\n", c.name,
                  seed, candidates.size(), score.recall, score.precision);
      EXPECT_GE(score.recall, 0.85);
      if (c.precise) {
        EXPECT_GE(score.precision, 0.9);
      }
      for (const auto& b : scene.blots) {
        EXPECT_FALSE(BlemishFixture::AnyCandidateTouches(candidates, b.x - 2, b.y - 2, b.x + 2, b.y + 2))
            << "blot at " << b.x << "," << b.y;
      }

      // The glasses mask is required but not read: all of it set changes nothing.
      const Plane glasses(w, h, 255);
      std::vector<int32_t> labels2(labels.size(), 0);
      std::vector<SpotCandidate> candidates2;
      ASSERT_TRUE(detector.Detect(scene.luma.data(), scene.skin.data(), glasses.data(),
                                  labels2.data(), w, h, candidates2, points.data()));
      EXPECT_EQ(labels2, labels);
      ASSERT_EQ(candidates2.size(), candidates.size());
      for (std::size_t i = 0; i < candidates.size(); ++i) EXPECT_EQ(candidates2[i].label, candidates[i].label);
    }
  }
}

TEST(BlackHeadV2Detector, FacesTooSmallForTheSurroundGetNoCandidate) {
  // The dots are blurred with radius 3 and their surround with floor(0.02 d). Below d = 200
  // the surround is no wider than the dots' own blur: at 150 ... 199 both blurs are equal,
  // below 150 the comparison would turn round and mark bright specks and the rings around
  // dark dots. There the face gets no candidate; from 200 on the dots are found as before.
  struct Case {
    float distance;
    bool finds;
  };
  const std::vector<Case> cases = {
      {20.0f, false},  {40.0f, false},  {100.0f, false}, {149.0f, false},
      {150.0f, false}, {199.0f, false}, {199.9f, false}, {200.0f, true}, {250.0f, true},
  };
  ASSERT_FALSE(cases.empty());
  // Bright specks on the skin, away from the dots and blots.
  const std::vector<BlemishFixture::Point> specks = {{110, 60}, {60, 170}, {170, 110}, {150, 175}};
  for (const NoseSkin& skin : {NoseSkin{0.0, 0.0, 0.0}, NoseSkin{0.25, 2.0, 24.0}}) {
    NoseScene scene = MakeNoseScene(skin, 1);
    for (const auto& s : specks) BlemishFixture::LightenRect(scene.luma, s.x - 2, s.y - 2, 4, 4, 40);
    const int w = scene.luma.width, h = scene.luma.height;
    const Plane exclusion(w, h, 0);
    for (const Case& c : cases) {
      SCOPED_TRACE((skin.sigma > 0.0 ? std::string("denoised") : std::string("clean")) +
                   " distance " + std::to_string(c.distance));
      CBlackHeadV2Detector detector = MakeDetector();
      std::vector<int32_t> labels(std::size_t(w) * h, 7);
      std::vector<SpotCandidate> candidates;
      const std::vector<float> points = BlemishFixture::FacePoints(c.distance);
      ASSERT_TRUE(detector.Detect(scene.luma.data(), scene.skin.data(), exclusion.data(),
                                  labels.data(), w, h, candidates, points.data()));
      const BlemishFixture::Score score = BlemishFixture::ScoreCandidates(candidates, scene.dots);
      std::printf("blackhead d %.1f: %zu candidates, recall %.3f, precision %.3f\n", c.distance,
                  candidates.size(), score.recall, score.precision);
      if (c.finds) {
        EXPECT_GE(score.recall, 0.85);
        for (const auto& b : scene.blots) {
          EXPECT_FALSE(BlemishFixture::AnyCandidateTouches(candidates, b.x - 2, b.y - 2, b.x + 2, b.y + 2))
              << "blot at " << b.x << "," << b.y;
        }
      } else {
        for (const auto& s : specks) {
          EXPECT_FALSE(BlemishFixture::AnyCandidateTouches(candidates, s.x - 2, s.y - 2, s.x + 1, s.y + 1))
              << "bright speck at " << s.x << "," << s.y;
        }
        EXPECT_TRUE(candidates.empty());
        EXPECT_EQ(std::count(labels.begin(), labels.end(), -1), std::ptrdiff_t(labels.size()));
      }
    }
  }

  // The rule reads the radii as the blurs do, truncated.
  struct Radii {
    float small, large;
    bool polarity;
    bool marks;
  };
  const std::vector<Radii> radii = {
      {3.0f, 3.0f, false, false},  {3.0f, 2.0f, false, false}, {3.0f, 0.0f, false, false},
      {3.0f, -4.0f, false, false}, {3.0f, 3.99f, false, false}, {3.5f, 3.0f, false, false},
      {3.0f, 2.0f, true, false},   {3.0f, 4.0f, false, true},  {2.9f, 3.0f, false, true},
      {3.0f, 5.0f, true, true},
  };
  ASSERT_FALSE(radii.empty());
  NoseScene scene = MakeNoseScene({0.0, 0.0, 0.0}, 1);
  for (const auto& s : specks) BlemishFixture::LightenRect(scene.luma, s.x - 2, s.y - 2, 4, 4, 40);
  CBlackHeadV2Detector detector = MakeDetector();
  for (const Radii& r : radii) {
    SCOPED_TRACE("radii " + std::to_string(r.small) + ", " + std::to_string(r.large) +
                 (r.polarity ? " brighter" : " darker"));
    Plane mask(scene.luma.width, scene.luma.height, 77);
    detector.DetectContrastMask(scene.luma.data(), nullptr, mask.data(), mask.width, mask.height,
                                r.polarity, r.small, r.large);
    if (r.marks) {
      EXPECT_GT(CountSet(mask), 0);
    } else {
      EXPECT_EQ(CountSet(mask), 0);
    }
  }
}
