#include "face/blemish/NormalFleckDetector.h"

#include <gtest/gtest.h>

#include <libyuv.h>

#include <algorithm>
#include <array>
#include <cmath>
#include <cstdio>
#include <string>
#include <vector>

#include "tests/face/blemish/BlemishFixture.h"

using namespace ManualSpotless;
using BlemishFixture::Plane;

namespace {

const std::vector<float> kParams = {0.0008f, 0.035f, 1.5f, 0.0f};

CNormalFleckDetector MakeDetector() {
  CNormalFleckDetector detector;
  detector.m_params.assign(kParams.begin(), kParams.end());
  return detector;
}

int CountSet(const Plane& plane) {
  int n = 0;
  for (uint8_t b : plane.bytes) n += b != 0;
  return n;
}

// A label plane with one component (number 0) at the listed pixels.
struct OneComponent {
  std::vector<int32_t> labels;
  std::vector<ComponentBox> boxes;
  Plane skin;
  OneComponent(int width, int height) : labels(std::size_t(width) * height, -1), boxes(1), skin(width, height, 0) {}
  void Add(int x, int y, int width, bool onSkin) {
    labels[std::size_t(y) * width + x] = 0;
    skin.at(x, y) = onSkin ? 255 : 0;
    ComponentBox& b = boxes[0];
    b.top = std::min(b.top, y);
    b.bottom = std::max(b.bottom, y);
    b.left = std::min(b.left, x);
    b.right = std::max(b.right, x);
  }
};

// Each candidate as {label, top, bottom, left, right}.
std::vector<std::array<int, 5>> Boxes(const std::vector<SpotCandidate>& candidates) {
  std::vector<std::array<int, 5>> boxes;
  for (const SpotCandidate& c : candidates) {
    boxes.push_back({c.label, c.box.top, c.box.bottom, c.box.left, c.box.right});
  }
  return boxes;
}

}  // namespace

TEST(NormalFleckDetector, ReducedSizeKeepsTheShorterSideAt320) {
  struct Case {
    int width, height, reducedWidth, reducedHeight;
  };
  const std::vector<Case> cases = {
      {300, 600, 300, 600}, {600, 300, 600, 300}, {320, 900, 320, 900}, {400, 600, 320, 480},
      {600, 400, 480, 320}, {640, 640, 320, 320}, {321, 321, 320, 320}, {1000, 1500, 320, 480},
  };
  ASSERT_FALSE(cases.empty());
  for (const Case& c : cases) {
    int rw = 0, rh = 0;
    CNormalFleckDetector::ReducedSize(c.width, c.height, rw, rh);
    EXPECT_EQ(rw, c.reducedWidth) << c.width << "x" << c.height;
    EXPECT_EQ(rh, c.reducedHeight) << c.width << "x" << c.height;
  }
}

TEST(NormalFleckDetector, ContrastMaskNeedsFiveLevelsBelowTheSurround) {
  // A flat plane has no range to stretch, so the blurs see it unchanged. With no small blur
  // and a radius-1 large blur, a centre pixel 6 levels down lies 4 below its blur, 7 levels
  // down 5 below; the mark is then dilated into a 3 x 3 square.
  struct Case {
    int depth;
    bool polarity;
    int marked;
  };
  const std::vector<Case> cases = {{6, false, 0}, {7, false, 9}, {20, false, 9}, {7, true, 0}};
  ASSERT_FALSE(cases.empty());
  for (const Case& c : cases) {
    SCOPED_TRACE("depth " + std::to_string(c.depth));
    Plane source(21, 21, 100);
    source.at(10, 10) = static_cast<uint8_t>(100 - c.depth);
    Plane mask(21, 21, 77);
    CNormalFleckDetector detector = MakeDetector();
    detector.DetectContrastMask(source.data(), mask.data(), 21, 21, c.polarity, 0.0f, 1.0f);
    EXPECT_EQ(CountSet(mask), c.marked);
    if (c.marked == 9) {
      for (int y = 9; y <= 11; ++y) {
        for (int x = 9; x <= 11; ++x) EXPECT_EQ(mask.at(x, y), 255);
      }
    }
    for (uint8_t b : mask.bytes) ASSERT_TRUE(b == 0 || b == 255);
  }
  // Brighter spots with polarity true, the same threshold.
  Plane source(21, 21, 100);
  source.at(10, 10) = 107;
  Plane mask(21, 21, 0);
  CNormalFleckDetector detector = MakeDetector();
  detector.DetectContrastMask(source.data(), mask.data(), 21, 21, true, 0.0f, 1.0f);
  EXPECT_EQ(CountSet(mask), 9);
}

TEST(NormalFleckDetector, FilterCandidatesTable) {
  // 100 x 100 region: minArea 16, maxArea 49, maxSide 11.
  struct Case {
    const char* name;
    int left, top, w, h;  // a full rectangle of component pixels
    int skinPixels;        // how many of them (in raster order) are skin
    bool kept;
  };
  const std::vector<Case> cases = {
      {"4x4 with 7 skin pixels", 10, 10, 4, 4, 7, true},
      {"4x4 with 6 skin pixels", 10, 10, 4, 4, 6, false},
      {"one pixel wide", 10, 10, 1, 20, 20, false},
      {"one pixel high", 10, 10, 20, 1, 20, false},
      {"3x3 below the minimum area", 10, 10, 3, 3, 9, false},
      {"7x7 at the maximum area", 10, 10, 7, 7, 49, true},
      {"7x8 above the maximum area", 10, 10, 7, 8, 56, false},
      {"3x9 aspect 768", 10, 10, 3, 9, 27, true},
      {"10x3 aspect 853", 10, 10, 10, 3, 30, false},
      {"3x10 aspect 853", 10, 10, 3, 10, 30, false},
  };
  ASSERT_FALSE(cases.empty());
  CNormalFleckDetector detector = MakeDetector();
  for (const Case& c : cases) {
    SCOPED_TRACE(c.name);
    OneComponent component(100, 100);
    int index = 0;
    for (int y = c.top; y < c.top + c.h; ++y) {
      for (int x = c.left; x < c.left + c.w; ++x) component.Add(x, y, 100, index++ < c.skinPixels);
    }
    std::vector<int> kept = {5, 6};
    detector.FilterCandidates(component.labels.data(), component.skin.data(), 100, 100,
                              component.boxes, kept, 740, kParams[0], kParams[1], kParams[2], 850);
    EXPECT_EQ(kept, c.kept ? std::vector<int>{0} : std::vector<int>{});
  }

  // Sparse fill: an L of 16 pixels in a 9 x 8 box (fill 1152).
  OneComponent ell(100, 100);
  for (int x = 0; x < 8; ++x) ell.Add(20 + x, 20, 100, true);
  for (int y = 1; y <= 8; ++y) ell.Add(20, 20 + y, 100, true);
  std::vector<int> kept;
  detector.FilterCandidates(ell.labels.data(), ell.skin.data(), 100, 100, ell.boxes, kept, 740,
                            kParams[0], kParams[1], kParams[2], 850);
  EXPECT_TRUE(kept.empty());
  detector.FilterCandidates(ell.labels.data(), ell.skin.data(), 100, 100, ell.boxes, kept, 1153,
                            kParams[0], kParams[1], kParams[2], 850);
  EXPECT_EQ(kept, std::vector<int>{0});

  // No box: kept is not touched.
  std::vector<int> untouched = {3};
  detector.FilterCandidates(ell.labels.data(), ell.skin.data(), 100, 100, {}, untouched, 740,
                            kParams[0], kParams[1], kParams[2], 850);
  EXPECT_EQ(untouched, std::vector<int>{3});
}

TEST(NormalFleckDetector, FilterMaskComponentsKeepsOnlyAcceptedComponents) {
  Plane mask(60, 60, 0);
  const Plane skin(60, 60, 255);
  BlemishFixture::FillRect(mask, 10, 10, 4, 4, 255);   // kept
  BlemishFixture::FillRect(mask, 30, 5, 1, 30, 255);   // one pixel wide
  BlemishFixture::FillRect(mask, 45, 45, 2, 2, 255);   // too small
  // Two squares touching at a corner are one 8-connected component of 32 pixels in an 8 x 8
  // box (fill 512 >= 500).
  BlemishFixture::FillRect(mask, 40, 10, 4, 4, 255);
  BlemishFixture::FillRect(mask, 44, 14, 4, 4, 255);
  CNormalFleckDetector detector = MakeDetector();
  detector.FilterMaskComponents(mask.data(), skin.data(), 60, 60, 500, 720, kParams[0], kParams[1],
                                kParams[2]);
  Plane expected(60, 60, 0);
  BlemishFixture::FillRect(expected, 10, 10, 4, 4, 255);
  EXPECT_EQ(mask.bytes, expected.bytes);

  // An empty mask stays as it is.
  Plane empty(20, 20, 0);
  detector.FilterMaskComponents(empty.data(), skin.data(), 20, 20, 500, 720, kParams[0], kParams[1],
                                kParams[2]);
  EXPECT_EQ(CountSet(empty), 0);
}

TEST(NormalFleckDetector, ExclusionIsClearedBeforeHolesAreFilled) {
  // 200 x 200 (not reduced), two dark discs. The first has only its middle excluded: its
  // marked rim encloses the gap, which is filled again. The second is wholly excluded.
  const int w = 200, h = 200;
  Plane luma = BlemishFixture::NoisySkin(w, h, 165, 1.0, 11);
  BlemishFixture::DarkenDisc(luma, 60, 100, 5, 40);
  BlemishFixture::DarkenDisc(luma, 140, 100, 5, 40);
  const Plane skin(w, h, 255);
  CNormalFleckDetector detector = MakeDetector();

  Plane open(w, h, 0);
  const Plane noExclusion(w, h, 0);
  detector.BuildCandidateMask(luma.data(), skin.data(), noExclusion.data(), open.data(), w, h,
                              false, 2.0f, 6.0f, kParams[0], kParams[1], kParams[2]);
  ASSERT_EQ(open.at(60, 100), 255);
  ASSERT_EQ(open.at(140, 100), 255);

  Plane exclusion(w, h, 0);
  BlemishFixture::FillRect(exclusion, 59, 99, 3, 3, 255);
  BlemishFixture::FillRect(exclusion, 120, 80, 41, 41, 255);
  Plane mask(w, h, 0);
  detector.BuildCandidateMask(luma.data(), skin.data(), exclusion.data(), mask.data(), w, h,
                              false, 2.0f, 6.0f, kParams[0], kParams[1], kParams[2]);
  for (int y = 99; y <= 101; ++y) {
    for (int x = 59; x <= 61; ++x) EXPECT_EQ(mask.at(x, y), 255) << x << "," << y;
  }
  for (int y = 80; y <= 120; ++y) {
    for (int x = 120; x <= 160; ++x) ASSERT_EQ(mask.at(x, y), 0) << x << "," << y;
  }
}

TEST(NormalFleckDetector, ReducedPassReturnsAsBlocksMergedBeforeTheFill) {
  // 640 x 640 is reduced to 320 x 320. With equal radii the full-resolution pass finds
  // nothing, so all that is marked comes from the reduced pass: nearest upscaling makes it
  // 2 x 2 blocks on even coordinates.
  const int w = 640, h = 640;
  Plane luma(w, h, 165);
  BlemishFixture::DarkenDisc(luma, 320, 320, 9, 40);
  const Plane skin(w, h, 255);
  const Plane exclusion(w, h, 0);
  CNormalFleckDetector detector = MakeDetector();

  Plane full(w, h, 0);
  detector.DetectContrastMask(luma.data(), full.data(), w, h, false, 3.0f, 3.0f);
  ASSERT_EQ(CountSet(full), 0);

  Plane mask(w, h, 0);
  detector.BuildCandidateMask(luma.data(), skin.data(), exclusion.data(), mask.data(), w, h,
                              false, 0.0f, 3.0f, kParams[0], kParams[1], kParams[2]);
  EXPECT_EQ(mask.at(320, 320), 255);
  EXPECT_GT(CountSet(mask), 4 * 16);
  for (int y = 0; y < h; y += 2) {
    for (int x = 0; x < w; x += 2) {
      const uint8_t b = mask.at(x, y);
      ASSERT_TRUE(mask.at(x + 1, y) == b && mask.at(x, y + 1) == b && mask.at(x + 1, y + 1) == b)
          << x << "," << y;
    }
  }
  // Nothing far from the spot.
  for (int y = 0; y < h; ++y) {
    for (int x = 0; x < w; ++x) {
      if (std::abs(x - 320) > 40 || std::abs(y - 320) > 40) {
        ASSERT_EQ(mask.at(x, y), 0) << x << "," << y;
      }
    }
  }
}

namespace {

struct FleckScene {
  Plane luma;
  Plane skin;
  Plane exclusion;
  std::vector<BlemishFixture::Point> onSkin;
  BlemishFixture::Point offMask;
};

// 320 x 400 skin region of luma 165, 12 dark discs (one where the protect mask is 0), a dark
// eye-sized ellipse and a 60-pixel line two pixels wide. Like a real work region it holds some
// hair (dark) along the top and background (bright) along the bottom, outside the protect
// mask, so that the stretch's 2 % tails are not set by the skin noise alone.
FleckScene MakeFleckScene(double sigma, unsigned seed) {
  const int w = 320, h = 400;
  FleckScene scene{BlemishFixture::NoisySkin(w, h, 165, sigma, seed), Plane(w, h, 255),
                   Plane(w, h, 0), {}, {0, 0}};
  BlemishFixture::DarkenRect(scene.luma, 0, 0, w, 12, 120);
  BlemishFixture::FillRect(scene.skin, 0, 0, w, 20, 0);
  BlemishFixture::FillRect(scene.luma, 0, h - 12, w, 12, 235);
  BlemishFixture::FillRect(scene.skin, 0, h - 20, w, 20, 0);
  struct Disc {
    int x, y;
    double radius;
    int depth;
  };
  const std::vector<Disc> discs = {
      {40, 40, 2, 50},   {120, 50, 3, 25},  {200, 60, 4, 35},  {280, 45, 5, 45},
      {50, 140, 5, 30},  {150, 150, 2.5, 40}, {260, 170, 3.5, 28}, {40, 250, 4.5, 50},
      {140, 270, 2, 45}, {230, 260, 3, 33},  {280, 340, 4, 38},  {60, 350, 3, 40},
  };
  for (const Disc& d : discs) BlemishFixture::DarkenDisc(scene.luma, d.x, d.y, d.radius, d.depth);
  for (std::size_t i = 0; i + 1 < discs.size(); ++i) scene.onSkin.push_back({discs[i].x, discs[i].y});
  scene.offMask = {discs.back().x, discs.back().y};
  BlemishFixture::FillRect(scene.skin, scene.offMask.x - 15, scene.offMask.y - 15, 31, 31, 0);
  BlemishFixture::DarkenEllipse(scene.luma, 170, 350, 24, 11, 60);
  BlemishFixture::DarkenRect(scene.luma, 100, 210, 60, 2, 45);
  return scene;
}

}  // namespace

TEST(NormalFleckDetector, FindsKnownSpotsAndNotTheEyeLineOrOffMaskSpot) {
  for (const double sigma : {2.0, 4.0}) {
    for (const unsigned seed : {1u, 2u, 3u}) {
      SCOPED_TRACE("sigma " + std::to_string(sigma) + " seed " + std::to_string(seed));
      FleckScene scene = MakeFleckScene(sigma, seed);
      const int w = scene.luma.width, h = scene.luma.height;
      CNormalFleckDetector detector = MakeDetector();
      std::vector<int32_t> labels(std::size_t(w) * h, 0);
      std::vector<SpotCandidate> candidates;
      const std::vector<float> points = BlemishFixture::FacePoints(200.0f);
      ASSERT_TRUE(detector.Detect(scene.luma.data(), scene.skin.data(), scene.exclusion.data(),
                                  labels.data(), w, h, candidates, points.data()));
      const BlemishFixture::Score score = BlemishFixture::ScoreCandidates(candidates, scene.onSkin);
      std::printf("fleck sigma %.0f seed %u: %zu candidates, recall %.3f, precision %.3f\n", sigma,
                  seed, candidates.size(), score.recall, score.precision);
      EXPECT_GE(score.recall, 0.9);
      if (sigma <= 2.0) {
        EXPECT_GE(score.precision, 0.9);
      }
      EXPECT_FALSE(BlemishFixture::AnyCandidateTouches(candidates, 146, 339, 194, 361)) << "ellipse";
      EXPECT_FALSE(BlemishFixture::AnyCandidateTouches(candidates, 100, 210, 159, 211)) << "line";
      EXPECT_FALSE(BlemishFixture::AnyCandidateTouches(candidates, scene.offMask.x, scene.offMask.y,
                                                       scene.offMask.x, scene.offMask.y))
          << "off-mask disc";
    }
  }
}

TEST(NormalFleckDetector, FullResolutionPassNeedsASurroundWiderThanTheSpotBlur) {
  // At full resolution the spots are blurred with radius 3 and their surround with
  // floor(0.03 d): below d = 400 / 3 the surround is no wider than the spots' own blur (equal
  // from 100 on, narrower below, where the comparison would turn round and mark bright specks
  // and rings around dark spots). That pass then marks nothing, so below the limit the outcome
  // is the one of d = 100, where both blurs are equal: the reduced pass alone, whose radii 1
  // and 6 do not depend on the face, and which still finds the spots.
  struct Case {
    float distance;
    bool fullPass;
  };
  const std::vector<Case> cases = {
      {0.0f, false},   {20.0f, false},   {50.0f, false},  {66.0f, false},  {99.0f, false},
      {100.0f, false}, {133.0f, false},  {133.33f, false}, {133.34f, true}, {150.0f, true},
      {200.0f, true},  {250.0f, true},
  };
  ASSERT_FALSE(cases.empty());
  FleckScene scene = MakeFleckScene(2.0, 1);
  const std::vector<BlemishFixture::Point> specks = {{90, 100}, {200, 120}, {100, 320}, {250, 220}};
  for (const auto& s : specks) BlemishFixture::LightenRect(scene.luma, s.x - 2, s.y - 2, 4, 4, 40);
  const int w = scene.luma.width, h = scene.luma.height;
  auto detect = [&](float distance, std::vector<int32_t>& labels, std::vector<SpotCandidate>& candidates) {
    CNormalFleckDetector detector = MakeDetector();
    labels.assign(std::size_t(w) * h, 7);
    const std::vector<float> points = BlemishFixture::FacePoints(distance);
    return detector.Detect(scene.luma.data(), scene.skin.data(), scene.exclusion.data(),
                           labels.data(), w, h, candidates, points.data());
  };
  std::vector<int32_t> equalBlurLabels;
  std::vector<SpotCandidate> equalBlurCandidates;
  ASSERT_TRUE(detect(100.0f, equalBlurLabels, equalBlurCandidates));
  ASSERT_FALSE(equalBlurCandidates.empty());

  for (const Case& c : cases) {
    SCOPED_TRACE("distance " + std::to_string(c.distance));
    std::vector<int32_t> labels;
    std::vector<SpotCandidate> candidates;
    ASSERT_TRUE(detect(c.distance, labels, candidates));
    const BlemishFixture::Score score = BlemishFixture::ScoreCandidates(candidates, scene.onSkin);
    std::printf("fleck d %.2f: %zu candidates, recall %.3f, precision %.3f\n", c.distance,
                candidates.size(), score.recall, score.precision);
    EXPECT_GE(score.recall, 0.9);
    if (!c.fullPass) {
      EXPECT_TRUE(labels == equalBlurLabels);
      EXPECT_EQ(Boxes(candidates), Boxes(equalBlurCandidates));
    }

    // The full-resolution pass on its own: empty below the limit; above it the spots and
    // never the middle of a bright speck.
    CNormalFleckDetector detector = MakeDetector();
    Plane full(w, h, 77);
    detector.DetectContrastMask(scene.luma.data(), full.data(), w, h, false, 3.0f,
                                std::floor(0.03f * c.distance));
    if (c.fullPass) {
      const auto marked = std::count_if(scene.onSkin.begin(), scene.onSkin.end(),
                                        [&](const BlemishFixture::Point& p) { return full.at(p.x, p.y) == 255; });
      std::printf("  full pass marks %td of %zu spots\n", marked, scene.onSkin.size());
      EXPECT_GE(marked, 9);
    } else {
      EXPECT_EQ(CountSet(full), 0);
    }
    for (const auto& s : specks) {
      EXPECT_EQ(full.at(s.x - 1, s.y - 1), 0) << "bright speck at " << s.x << "," << s.y;
    }
  }
}
