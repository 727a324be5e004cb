#include <gtest/gtest.h>

#include <algorithm>
#include <cstdint>
#include <cstdlib>
#include <random>
#include <string>
#include <vector>

#include "face/blemish/SourceDirection.h"
#include "support/LogCapture.h"
#include "tests/face/blemish/BlemishFixture.h"

namespace {

using ManualSpotless::ChooseIndex;
using ManualSpotless::ComponentBox;
using ManualSpotless::GetRegionDiff;
using ManualSpotless::GetSourceOffset;
using ManualSpotless::KeepLargestCandidates;
using ManualSpotless::LocalBufferPool;
using ManualSpotless::SpotCandidate;

ComponentBox Box(int top, int bottom, int left, int right) {
  ComponentBox box;
  box.top = top;
  box.bottom = bottom;
  box.left = left;
  box.right = right;
  return box;
}

SpotCandidate Candidate(int label, const ComponentBox& box) {
  SpotCandidate c;
  c.label = label;
  c.box = box;
  return c;
}

constexpr auto& kShifts = BlemishFixture::kDonorShifts;

// A work region: luma, protect mask (255 everywhere) and labels (skin everywhere), with a
// pool over a block large enough for both stages, so that no heap fallback is taken.
struct Region {
  int width;
  int height;
  std::vector<uint8_t> luma;
  std::vector<uint8_t> protect;
  std::vector<int32_t> labels;
  std::vector<uint8_t> block;
  LocalBufferPool pool;

  Region(int w, int h, uint8_t level)
      : width(w),
        height(h),
        luma(std::size_t(w) * h, level),
        protect(std::size_t(w) * h, 255),
        labels(std::size_t(w) * h, -200),
        block(std::size_t(w) * h * 2 + std::size_t(w + 1) * (h + 2) * 4 + 64) {
    pool.Attach(block.data(), block.size());
  }
  std::size_t At(int x, int y) const { return std::size_t(y) * width + x; }
  void Label(const SpotCandidate& c) {
    for (int y = c.box.top; y <= c.box.bottom; ++y)
      for (int x = c.box.left; x <= c.box.right; ++x) labels[At(x, y)] = c.label;
  }
  // Fills the donor box of `c` in `direction` of a plane with `value`.
  template <typename T>
  void FillDonor(std::vector<T>& plane, const SpotCandidate& c, int direction, T value) {
    const int h = c.box.bottom - c.box.top + 1;
    const int w = c.box.right - c.box.left + 1;
    for (int y = c.box.top; y <= c.box.bottom; ++y)
      for (int x = c.box.left; x <= c.box.right; ++x)
        plane[At(x + kShifts[direction].cols * w, y + kShifts[direction].rows * h)] = value;
  }
  bool Choose(std::vector<SpotCandidate>& candidates, int d) {
    return ChooseIndex(pool, luma.data(), protect.data(), labels.data(), width, height, candidates,
                       d);
  }
  void ExpectPoolClean(const lvtest::LogCapture& log) const {
    BlemishFixture::ExpectPoolReturned(pool, block.size(), log);
  }
};

// Mean of rows r0 ... r1 and columns c0 ... c1 by direct summation, truncated.
int WindowMean(const std::vector<uint8_t>& luma, int width, int r0, int r1, int c0, int c1) {
  int sum = 0;
  for (int y = r0; y <= r1; ++y)
    for (int x = c0; x <= c1; ++x) sum += luma[std::size_t(y) * width + x];
  return sum / ((r1 - r0 + 1) * (c1 - c0 + 1));
}

// The band-pass image by direct window sums: each candidate's region in list order writes
// the pixels no earlier region wrote, the whole region when it reaches the image's outer
// ring, else only its pixels at least d from the region's edge.
std::vector<uint8_t> ReferenceDiff(const std::vector<uint8_t>& luma, int width, int height,
                                   const std::vector<SpotCandidate>& candidates, int d, int a) {
  std::vector<uint8_t> out = luma;
  std::vector<bool> written(luma.size(), false);
  for (const SpotCandidate& c : candidates) {
    if (!c.active) continue;
    const int h = c.box.bottom - c.box.top + 1;
    const int w = c.box.right - c.box.left + 1;
    const int top = c.box.top - h - d - 1, bottom = c.box.bottom + h + d;
    const int left = c.box.left - w - d - 1, right = c.box.right + w + d;
    const int r0 = std::max(top, 0), r1 = std::min(bottom, height - 1);
    const int c0 = std::max(left, 0), c1 = std::min(right, width - 1);
    const bool touchesRing = top < 1 || left < 1 || bottom > height - 2 || right > width - 2;
    for (int y = r0; y <= r1; ++y) {
      for (int x = c0; x <= c1; ++x) {
        const std::size_t p = std::size_t(y) * width + x;
        if (written[p]) continue;
        int value;
        if (touchesRing) {
          value = std::abs(WindowMean(luma, width, std::max(y - d + 1, r0), std::min(y + d, r1),
                                      std::max(x - d + 1, c0), std::min(x + d, c1)) -
                           luma[p]);
        } else {
          if (y < r0 + d || y > r1 - d || x < c0 + d || x > c1 - d) continue;
          value = std::abs(WindowMean(luma, width, y - d, y + d, x - d, x + d) -
                           WindowMean(luma, width, y - a, y + a, x - a, x + a));
        }
        out[p] = static_cast<uint8_t>(value);
        written[p] = true;
      }
    }
  }
  return out;
}

// The direction choice written from the donor boxes' coordinates: every direction whose box
// lies in the plane, rejected by 10 weak protect pixels or 15 spot pixels over a larger
// label, the smallest band-pass sum below w * h * 255 winning, the earlier one on a tie.
int ReferenceChoice(const Region& r, const std::vector<uint8_t>& diff, const SpotCandidate& c) {
  const int h = c.box.bottom - c.box.top + 1;
  const int w = c.box.right - c.box.left + 1;
  int best = 0;
  long bound = long(w) * h * 255;
  for (int k = 1; k <= 8; ++k) {
    const int dy = kShifts[k].rows * h, dx = kShifts[k].cols * w;
    if (c.box.top + dy < 0 || c.box.bottom + dy >= r.height || c.box.left + dx < 0 ||
        c.box.right + dx >= r.width) {
      continue;
    }
    long sum = 0;
    int weak = 0, over = 0;
    for (int y = c.box.top; y <= c.box.bottom; ++y) {
      for (int x = c.box.left; x <= c.box.right; ++x) {
        const std::size_t q = r.At(x + dx, y + dy);
        weak += r.protect[q] <= 200;
        if (r.labels[r.At(x, y)] != c.label) continue;
        sum += diff[q];
        over += r.labels[q] > c.label;
      }
    }
    if (weak >= 10 || over >= 15) continue;
    if (sum < bound) {
      best = k;
      bound = sum;
    }
  }
  return best;
}

TEST(SourceDirectionTest, SourceOffsetOfEveryDirection) {
  // Box rows 10-13 (h = 4), columns 20-24 (w = 5), plane 40 x 30 with rows 64 apart.
  struct Case {
    int direction;
    bool fits;
    int32_t offset;
  };
  const std::vector<Case> cases = {
      {1, true, -4 * 64},     {2, true, -5},         {3, true, 5},           {4, true, 4 * 64},
      {5, true, -4 * 64 - 5}, {6, true, 4 * 64 - 5}, {7, true, -4 * 64 + 5}, {8, true, 4 * 64 + 5},
      {0, false, 0},          {9, false, 0},         {-1, false, 0}};
  ASSERT_FALSE(cases.empty());
  for (const Case& c : cases) {
    SCOPED_TRACE(c.direction);
    int32_t offset = 12345;
    EXPECT_EQ(GetSourceOffset(10, 13, 20, 24, c.direction, 40, 30, 64, offset), c.fits);
    EXPECT_EQ(offset, c.fits ? c.offset : 12345);
  }
}

TEST(SourceDirectionTest, SourceOffsetFailsWhenTheDonorLeavesThePlane) {
  // Each row: a box, a direction and whether its donor box still fits a 20 x 16 plane.
  struct Case {
    int top, bottom, left, right, direction;
    bool fits;
  };
  const std::vector<Case> cases = {
      {4, 7, 5, 9, 1, true},    {3, 6, 5, 9, 1, false},  // up: top >= h
      {4, 7, 5, 9, 2, true},    {4, 7, 4, 8, 2, false},  // left: left >= w
      {4, 7, 5, 9, 3, true},    {4, 7, 10, 14, 3, true},  {4, 7, 11, 15, 3, false},
      {8, 11, 5, 9, 4, true},   {9, 12, 5, 9, 4, false},  // down: bottom + h < planeH
      {4, 7, 4, 8, 5, false},   {8, 11, 5, 9, 6, true},   {9, 12, 5, 9, 6, false},
      {3, 6, 10, 14, 7, false}, {8, 11, 10, 14, 8, true}, {8, 11, 11, 15, 8, false},
      {-1, 2, 5, 9, 4, false},  {4, 16, 5, 9, 1, false},  // a box outside the plane
      {4, 3, 5, 9, 1, false}};                            // an empty box
  ASSERT_FALSE(cases.empty());
  for (const Case& c : cases) {
    SCOPED_TRACE(::testing::Message() << c.top << "-" << c.bottom << " x " << c.left << "-"
                                      << c.right << " dir " << c.direction);
    int32_t offset = 777;
    EXPECT_EQ(GetSourceOffset(c.top, c.bottom, c.left, c.right, c.direction, 20, 16, 20, offset),
              c.fits);
    if (!c.fits) {
      EXPECT_EQ(offset, 777);
    }
  }
}

TEST(SourceDirectionTest, CornerSpotCanTakeOnlyRightDownAndDownRight) {
  // Only the donor box of `direction` may donate; the spot takes it exactly when it is
  // possible for a box in the top-left corner.
  for (int direction = 1; direction <= 8; ++direction) {
    SCOPED_TRACE(direction);
    lvtest::LogCapture log;
    Region r(20, 20, 120);
    std::vector<SpotCandidate> candidates = {Candidate(0, Box(0, 3, 0, 3))};
    r.Label(candidates[0]);
    std::fill(r.protect.begin(), r.protect.end(), 0);
    const bool possible = direction == 3 || direction == 4 || direction == 8;
    if (possible) r.FillDonor<uint8_t>(r.protect, candidates[0], direction, 255);
    ASSERT_TRUE(r.Choose(candidates, 5));
    EXPECT_EQ(candidates[0].sourceDirection, possible ? direction : 0);
    EXPECT_EQ(candidates[0].active, possible ? 1 : 0);
    r.ExpectPoolClean(log);
  }
}

TEST(SourceDirectionTest, SpotWithoutRoomIsDeactivated) {
  Region r(6, 6, 120);
  std::vector<SpotCandidate> candidates = {Candidate(0, Box(1, 4, 1, 4))};
  candidates[0].sourceDirection = 5;
  r.Label(candidates[0]);
  ASSERT_TRUE(r.Choose(candidates, 5));
  EXPECT_EQ(candidates[0].sourceDirection, 0);
  EXPECT_EQ(candidates[0].active, 0);
}

TEST(SourceDirectionTest, EqualSumsKeepTheEarlierDirection) {
  // On flat skin every sum is 0; rejecting the directions one by one in their listed order
  // hands the choice to the next, and rejecting all eight deactivates the spot.
  for (int rejected = 0; rejected <= 8; ++rejected) {
    SCOPED_TRACE(rejected);
    Region r(40, 40, 150);
    std::vector<SpotCandidate> candidates = {Candidate(3, Box(16, 19, 16, 19))};
    r.Label(candidates[0]);
    for (int k = 1; k <= rejected; ++k) r.FillDonor<uint8_t>(r.protect, candidates[0], k, 0);
    ASSERT_TRUE(r.Choose(candidates, 5));
    EXPECT_EQ(candidates[0].sourceDirection, rejected < 8 ? rejected + 1 : 0);
    EXPECT_EQ(candidates[0].active, rejected < 8 ? 1 : 0);
  }
}

TEST(SourceDirectionTest, ProtectAndLargerLabelLimits) {
  // Pixels of the up donor box marked by the protect value or a label: up survives up to the
  // limit and gives way to left beyond it.
  struct Case {
    const char* what;
    int count;
    uint8_t protect;
    int32_t label;
    int expected;
  };
  const std::vector<Case> cases = {{"9 weak pixels", 9, 200, -200, 1},
                                   {"10 weak pixels", 10, 200, -200, 2},
                                   {"10 at 0", 10, 0, -200, 2},
                                   {"16 at 201", 16, 201, -200, 1},
                                   {"14 over a larger label", 14, 255, 8, 1},
                                   {"15 over a larger label", 15, 255, 8, 2},
                                   {"16 over a smaller label", 16, 255, 6, 1}};
  ASSERT_FALSE(cases.empty());
  for (const Case& c : cases) {
    SCOPED_TRACE(c.what);
    Region r(40, 40, 150);
    std::vector<SpotCandidate> candidates = {Candidate(7, Box(16, 19, 16, 19))};
    r.Label(candidates[0]);
    int marked = 0;
    for (int y = 12; y <= 15 && marked < c.count; ++y) {
      for (int x = 16; x <= 19 && marked < c.count; ++x, ++marked) {
        r.protect[r.At(x, y)] = c.protect;
        r.labels[r.At(x, y)] = c.label;
      }
    }
    ASSERT_TRUE(r.Choose(candidates, 5));
    EXPECT_EQ(candidates[0].sourceDirection, c.expected);
  }
}

TEST(SourceDirectionTest, BandPassOfBothFormsMatchesDirectWindowSums) {
  // Random luma; one spot far from the border (inner form), one at the left edge and one at
  // the bottom-right corner (border form), one whose region overlaps the first (first wins
  // where they meet), an inactive one whose region must stay luma, and two whose regions
  // just reach and just miss the image's outer ring.
  std::mt19937 random(17);
  std::uniform_int_distribution<int> value(0, 255);
  for (int d : {5, 9, 14}) {
    SCOPED_TRACE(d);
    Region r(120, 100, 0);
    for (uint8_t& b : r.luma) b = static_cast<uint8_t>(value(random));
    std::vector<SpotCandidate> candidates = {
        Candidate(0, Box(45, 48, 50, 54)), Candidate(1, Box(30, 31, 1, 3)),
        Candidate(2, Box(95, 98, 112, 118)), Candidate(3, Box(50, 52, 58, 60)),
        Candidate(4, Box(10, 12, 90, 92)),
        // Unclipped region starting exactly at column 0: border form.
        Candidate(5, Box(70, 72, d + 4, d + 6)),
        // Unclipped region starting at row 1 and ending at row H - 2: inner form.
        Candidate(6, Box(d + 4, d + 5, 70, 71))};
    candidates[4].active = 0;
    std::vector<uint8_t> image = r.luma;
    lvtest::LogCapture log;
    ASSERT_TRUE(GetRegionDiff(r.pool, image.data(), r.width, r.height, candidates, d, 3));
    const std::vector<uint8_t> expected =
        ReferenceDiff(r.luma, r.width, r.height, candidates, d, 3);
    int changed = 0;
    for (std::size_t p = 0; p < image.size(); ++p) {
      ASSERT_EQ(int(image[p]), int(expected[p])) << "pixel " << p % r.width << ", " << p / r.width;
      changed += image[p] != r.luma[p];
    }
    EXPECT_GT(changed, 500);
    r.ExpectPoolClean(log);
  }
}

TEST(SourceDirectionTest, ChoiceMatchesAReferenceOnTexturedSkin) {
  // Textured luma, scattered weak protect pixels and neighbouring spots of both larger and
  // smaller labels; every candidate's direction against the choice made from the reference
  // band-pass image.
  int compared = 0;
  for (unsigned seed = 1; seed <= 6; ++seed) {
    SCOPED_TRACE(seed);
    std::mt19937 random(seed);
    Region r(90, 80, 0);
    for (int y = 0; y < r.height; ++y)
      for (int x = 0; x < r.width; ++x)
        r.luma[r.At(x, y)] =
            static_cast<uint8_t>(120 + 60 * ((x / 7 + y / 5 + seed) % 3) + int(random() % 15));
    for (uint8_t& b : r.protect) b = random() % 9 == 0 ? static_cast<uint8_t>(random() % 201) : 255;
    std::vector<SpotCandidate> candidates;
    for (int i = 0; i < 12; ++i) {
      const int h = 1 + int(random() % 6), w = 1 + int(random() % 6);
      const int top = int(random() % (r.height - h + 1)), left = int(random() % (r.width - w + 1));
      candidates.push_back(Candidate(i, Box(top, top + h - 1, left, left + w - 1)));
    }
    // Labels of later spots overwrite earlier ones where boxes overlap.
    for (const SpotCandidate& c : candidates) r.Label(c);
    candidates[5].active = 0;
    const std::vector<uint8_t> diff = ReferenceDiff(r.luma, r.width, r.height, candidates, 6, 3);
    std::vector<int> expected;
    for (const SpotCandidate& c : candidates)
      expected.push_back(c.active ? ReferenceChoice(r, diff, c) : 0);
    lvtest::LogCapture log;
    ASSERT_TRUE(r.Choose(candidates, 6));
    for (std::size_t i = 0; i < candidates.size(); ++i) {
      SCOPED_TRACE(i);
      if (i == 5) {
        EXPECT_EQ(candidates[i].active, 0);
        EXPECT_EQ(candidates[i].sourceDirection, 0);
        continue;
      }
      EXPECT_EQ(candidates[i].sourceDirection, expected[i]);
      EXPECT_EQ(candidates[i].active, expected[i] != 0 ? 1 : 0);
      ++compared;
    }
    r.ExpectPoolClean(log);
  }
  EXPECT_EQ(compared, 66);
}

TEST(SourceDirectionTest, BadInputIsRefusedWithNothingWritten) {
  Region r(20, 20, 100);
  std::vector<SpotCandidate> candidates = {Candidate(0, Box(8, 9, 8, 9)),
                                           Candidate(1, Box(15, 25, 2, 3))};
  r.Label(candidates[0]);
  const std::vector<SpotCandidate> before = candidates;
  EXPECT_FALSE(
      ChooseIndex(r.pool, nullptr, r.protect.data(), r.labels.data(), 20, 20, candidates, 5));
  EXPECT_FALSE(
      ChooseIndex(r.pool, r.luma.data(), r.protect.data(), r.labels.data(), 0, 20, candidates, 5));
  EXPECT_FALSE(r.Choose(candidates, 0));
  std::vector<uint8_t> image = r.luma;
  EXPECT_FALSE(GetRegionDiff(r.pool, image.data(), 20, -1, candidates, 5, 3));
  EXPECT_EQ(image, r.luma);
  for (std::size_t i = 0; i < candidates.size(); ++i) {
    EXPECT_EQ(candidates[i].active, before[i].active);
    EXPECT_EQ(candidates[i].sourceDirection, before[i].sourceDirection);
  }
  // A box reaching past the plane is deactivated and never read.
  ASSERT_TRUE(r.Choose(candidates, 5));
  EXPECT_EQ(candidates[0].active, 1);
  EXPECT_EQ(candidates[1].active, 0);
  EXPECT_EQ(candidates[1].sourceDirection, 0);
  EXPECT_TRUE(r.pool.HandedOut().empty());
}

TEST(SourceDirectionTest, KeepLargestCandidatesKeepsTheLargestShare) {
  // Box sides give keys (h - 1) * (w - 1); the inactive candidate neither counts nor returns.
  struct Case {
    const char* what;
    float fraction;
    std::vector<int> sides;  // h = w = side
    std::vector<uint8_t> active;
    std::vector<uint8_t> expected;
  };
  const std::vector<Case> cases = {
      {"all", 1.0f, {3, 6, 2, 5, 4}, {1, 1, 1, 1, 1}, {1, 1, 1, 1, 1}},
      {"beyond all", 2.5f, {3, 6, 2}, {1, 1, 1}, {1, 1, 1}},
      {"half of five", 0.5f, {3, 6, 2, 5, 4}, {1, 1, 1, 1, 1}, {0, 1, 0, 1, 0}},
      {"none", 0.0f, {3, 6, 2, 5, 4}, {1, 1, 1, 1, 1}, {0, 0, 0, 0, 0}},
      {"negative", -0.5f, {3, 6}, {1, 1}, {0, 0}},
      {"equal keys in list order", 0.5f, {2, 4, 4, 1, 4}, {1, 1, 1, 1, 1}, {0, 1, 1, 0, 0}},
      {"inactive not counted", 0.5f, {9, 3, 6, 2, 5}, {0, 1, 1, 1, 1}, {0, 0, 1, 0, 1}},
      {"half of eight",
       0.5f,
       {2, 3, 4, 5, 6, 7, 8, 9},
       {1, 1, 1, 1, 1, 1, 1, 1},
       {0, 0, 0, 0, 1, 1, 1, 1}}};
  ASSERT_FALSE(cases.empty());
  for (const Case& c : cases) {
    SCOPED_TRACE(c.what);
    std::vector<SpotCandidate> candidates;
    for (std::size_t i = 0; i < c.sides.size(); ++i) {
      candidates.push_back(Candidate(int(i), Box(10, 9 + c.sides[i], 20, 19 + c.sides[i])));
      candidates.back().active = c.active[i];
      candidates.back().sourceDirection = 4;
    }
    KeepLargestCandidates(candidates, c.fraction);
    for (std::size_t i = 0; i < candidates.size(); ++i) {
      EXPECT_EQ(int(candidates[i].active), int(c.expected[i])) << "candidate " << i;
      EXPECT_EQ(candidates[i].sourceDirection, 4);
    }
  }
}

}  // namespace
