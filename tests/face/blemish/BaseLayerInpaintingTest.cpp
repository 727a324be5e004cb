#include <gtest/gtest.h>

#include <algorithm>
#include <array>
#include <cmath>
#include <cstdint>
#include <memory>
#include <random>
#include <utility>
#include <vector>

#include "face/blemish/BaseLayerInpainting.h"
#include "support/LogCapture.h"
#include "tests/face/blemish/BlemishFixture.h"

namespace {

using ManualSpotless::BaseLayerInpainting;
using ManualSpotless::BaseLayerMargin;
using ManualSpotless::ComponentBox;
using ManualSpotless::LocalBufferPool;
using ManualSpotless::SpotCandidate;
using BlemishFixture::SpotAt;

// Three work planes and labels (skin everywhere until spots are drawn), with a pool over a
// block that holds the weight list and the four sum planes. Copies share the pool.
struct Planes {
  int width;
  int height;
  std::vector<uint8_t> y, u, v;
  std::vector<int32_t> labels;
  std::shared_ptr<std::vector<uint8_t>> block;
  std::shared_ptr<LocalBufferPool> pool = std::make_shared<LocalBufferPool>();

  Planes(int w, int h, uint8_t luma, uint8_t cb = 128, uint8_t cr = 128)
      : width(w),
        height(h),
        y(std::size_t(w) * h, luma),
        u(std::size_t(w) * h, cb),
        v(std::size_t(w) * h, cr),
        labels(std::size_t(w) * h, -150),
        block(std::make_shared<std::vector<uint8_t>>(std::size_t(w) * h * 16 + 4096)) {
    pool->Attach(block->data(), block->size());
  }
  std::size_t At(int x, int yy) const { return std::size_t(yy) * width + x; }
  void Label(const SpotCandidate& c) {
    for (int yy = c.box.top; yy <= c.box.bottom; ++yy)
      for (int x = c.box.left; x <= c.box.right; ++x) labels[At(x, yy)] = c.label;
  }
  bool Run(const std::vector<SpotCandidate>& candidates, int n, bool brightenOnly) {
    return BaseLayerInpainting(*pool, y.data(), u.data(), v.data(), labels.data(), width, height,
                               candidates, n, brightenOnly);
  }
  void ExpectPoolClean(const lvtest::LogCapture& log) const {
    BlemishFixture::ExpectPoolReturned(*pool, block->size(), log);
  }
};

// What one scan carries into pixel (tx, ty): walking from (x, y) by (dx, dy), skin folds
// into the averages and sets the run to 1, pixels of this spot met after skin lengthen it.
struct Share {
  bool met = false;
  float weight = 0;
  int a[3] = {0, 0, 0};
};

Share Walk(const Planes& p, int x, int y, int dx, int dy, int tx, int ty, int32_t label,
           const std::vector<float>& weights) {
  const std::vector<uint8_t>* planes[3] = {&p.y, &p.u, &p.v};
  Share share;
  for (int k = 0; k < 3; ++k) share.a[k] = (*planes[k])[p.At(x, y)];
  int run = 0;
  for (; x != tx || y != ty; x += dx, y += dy) {
    const std::size_t q = p.At(x, y);
    if (p.labels[q] < 0) {
      for (int k = 0; k < 3; ++k) share.a[k] = (share.a[k] + (*planes[k])[q] + 1) >> 1;
      run = 1;
    } else if (p.labels[q] == label && run > 0) {
      ++run;
    }
  }
  if (run > 0) {
    share.met = true;
    share.weight = weights[std::min<std::size_t>(run, weights.size() - 1)];
  }
  return share;
}

// The fill worked out pixel by pixel: each spot pixel walks its four scans itself and forms
// the weighted mean in the order the sums are gathered (left-right, right-left, bottom-top,
// then top-bottom), in single precision with truncation.
void ReferenceFill(Planes& p, const std::vector<SpotCandidate>& candidates, int n,
                   bool brightenOnly) {
  std::vector<float> weights(n);
  for (int i = 0; i < n; ++i) weights[i] = std::exp(-float(i * i) / float(n));
  const int mx = p.width < 300 ? 3 : std::min(p.width / 100, 5);
  const int my = p.height < 300 ? 3 : std::min(p.height / 100, 5);
  for (const SpotCandidate& c : candidates) {
    if (!c.active) continue;
    const ComponentBox& b = c.box;
    std::vector<std::pair<std::size_t, std::array<int, 3>>> writes;
    for (int y = b.top; y <= b.bottom; ++y) {
      for (int x = b.left; x <= b.right; ++x) {
        if (p.labels[p.At(x, y)] != c.label) continue;
        const Share shares[4] = {
            Walk(p, std::max(b.left - mx, 0), y, 1, 0, x, y, c.label, weights),
            Walk(p, std::min(b.right + mx, p.width - 1), y, -1, 0, x, y, c.label, weights),
            Walk(p, x, std::min(b.bottom + my, p.height - 1), 0, -1, x, y, c.label, weights),
            Walk(p, x, std::max(b.top - my, 0), 0, 1, x, y, c.label, weights)};
        float total = 0;
        float sum[3] = {0, 0, 0};
        for (int s = 0; s < 3; ++s) {
          if (!shares[s].met) continue;
          total += shares[s].weight;
          for (int k = 0; k < 3; ++k) sum[k] += shares[s].weight / 255.0f * float(shares[s].a[k]);
        }
        std::array<int, 3> out;
        if (shares[3].met) {
          const float norm = 255.0f / (total + shares[3].weight);
          for (int k = 0; k < 3; ++k)
            out[k] = int((sum[k] + shares[3].weight / 255.0f * float(shares[3].a[k])) * norm);
        } else if (total > 0) {
          const float norm = 255.0f / total;
          for (int k = 0; k < 3; ++k) out[k] = int(sum[k] * norm);
        } else {
          continue;
        }
        if (brightenOnly && out[0] <= p.y[p.At(x, y)]) continue;
        writes.push_back({p.At(x, y), out});
      }
    }
    for (const auto& w : writes) {
      p.y[w.first] = uint8_t(w.second[0]);
      p.u[w.first] = uint8_t(w.second[1]);
      p.v[w.first] = uint8_t(w.second[2]);
    }
  }
}

float Weight(int i, int n) { return std::exp(-float(i * i) / float(n)); }

TEST(BaseLayerInpaintingTest, MarginFollowsThePlaneSize) {
  const std::vector<std::pair<int, int>> cases = {{1, 3},   {100, 3}, {299, 3}, {300, 3},
                                                  {450, 4}, {499, 4}, {500, 5}, {1000, 5}};
  ASSERT_FALSE(cases.empty());
  for (const auto& c : cases) EXPECT_EQ(BaseLayerMargin(c.first), c.second) << c.first;
}

TEST(BaseLayerInpaintingTest, OnePixelSpotTakesTheSkinValue) {
  // Skin of one value all round: the four shares carry the same averages, so the mean is
  // that value; brighten-only keeps a spot that is already as bright or brighter.
  struct Case {
    int skin;
    int old;
    bool brightenOnly;
    bool changes;
  };
  const std::vector<Case> cases = {
      {0, 90, false, true},    {1, 0, false, true},    {77, 200, false, true},
      {120, 30, false, true},  {200, 10, false, true}, {255, 0, false, true},
      {120, 30, true, true},   {255, 254, true, true}, {120, 120, true, false},
      {120, 121, true, false}, {0, 0, true, false}};
  ASSERT_FALSE(cases.empty());
  for (const Case& c : cases) {
    SCOPED_TRACE(::testing::Message() << "skin " << c.skin << " old " << c.old);
    lvtest::LogCapture log;
    Planes p(21, 17, uint8_t(c.skin), 90, 170);
    const SpotCandidate spot = SpotAt(4, 8, 8, 10, 10);
    p.Label(spot);
    const std::size_t at = p.At(10, 8);
    p.y[at] = uint8_t(c.old);
    p.u[at] = 11;
    p.v[at] = 22;
    ASSERT_TRUE(p.Run({spot}, 5, c.brightenOnly));
    EXPECT_EQ(int(p.y[at]), c.changes ? c.skin : c.old);
    EXPECT_EQ(int(p.u[at]), c.changes ? 90 : 11);
    EXPECT_EQ(int(p.v[at]), c.changes ? 170 : 22);
    p.ExpectPoolClean(log);
  }
}

TEST(BaseLayerInpaintingTest, OnePixelSpotOverEveryLevel) {
  // The mean is formed in single precision and truncated: for these list lengths it lands on
  // the skin value itself at every level, for others it may fall just short of it (one less).
  for (int n : {3, 5, 7, 8, 20}) {
    const bool exact = n == 3 || n == 5 || n == 20;
    for (int level = 0; level < 256; ++level) {
      SCOPED_TRACE(::testing::Message() << "n " << n << " level " << level);
      Planes p(9, 9, uint8_t(level), uint8_t(255 - level), uint8_t(level / 2));
      const SpotCandidate spot = SpotAt(0, 4, 4, 4, 4);
      p.Label(spot);
      p.y[p.At(4, 4)] = 0;
      ASSERT_TRUE(p.Run({spot}, n, false));
      if (exact) {
        ASSERT_EQ(int(p.y[p.At(4, 4)]), level);
        ASSERT_EQ(int(p.u[p.At(4, 4)]), 255 - level);
      } else {
        ASSERT_LE(int(p.y[p.At(4, 4)]), level);
        ASSERT_GE(int(p.y[p.At(4, 4)]), level - 1);
      }
    }
  }
}

TEST(BaseLayerInpaintingTest, SpotAtTheLeftBorderHasNoLeftShare) {
  // Row 5 holds the spot at columns 0-2 and skin of 200 to its right; all other skin is 100.
  // Nothing precedes column 0, so its mean is made of the right-to-left share (run 3) and the
  // two column shares (run 1).
  const int n = 6;
  Planes p(30, 20, 100);
  for (int x = 3; x < 30; ++x) p.y[p.At(x, 5)] = 200;
  const SpotCandidate spot = SpotAt(0, 5, 5, 0, 2);
  p.Label(spot);
  for (int x = 0; x <= 2; ++x) p.y[p.At(x, 5)] = 30;
  Planes expected = p;
  ReferenceFill(expected, {spot}, n, false);
  ASSERT_TRUE(p.Run({spot}, n, false));
  EXPECT_EQ(p.y, expected.y);
  const double w1 = Weight(1, n), w3 = Weight(3, n);
  EXPECT_NEAR(p.y[p.At(0, 5)], (w3 * 200 + 2 * w1 * 100) / (w3 + 2 * w1), 1.0);
  // Column 2 meets the right-hand skin first: run 1 from both row directions would need skin
  // on the left, so it too is the right share (run 1) and the two column shares.
  EXPECT_NEAR(p.y[p.At(2, 5)], (w1 * 200 + 2 * w1 * 100) / (3 * w1), 1.0);
}

TEST(BaseLayerInpaintingTest, AnotherSpotInTheWayIsSkippedWithoutResettingTheRun) {
  // Row 10: skin 200 at columns 7-8, an inactive spot (label 1, value 250) at column 9, then
  // the spot at columns 10-12; every other pixel is skin of 50. The left share reaches
  // column 10 with the run and the averages it had at column 8.
  const int n = 5;
  Planes p(30, 30, 50);
  p.y[p.At(7, 10)] = 200;
  p.y[p.At(8, 10)] = 200;
  SpotCandidate other = SpotAt(1, 10, 10, 9, 9);
  other.active = 0;
  const SpotCandidate spot = SpotAt(0, 10, 10, 10, 12);
  p.Label(other);
  p.Label(spot);
  p.y[p.At(9, 10)] = 250;
  for (int x = 10; x <= 12; ++x) p.y[p.At(x, 10)] = 20;
  Planes expected = p;
  ReferenceFill(expected, {spot, other}, n, false);
  lvtest::LogCapture log;
  ASSERT_TRUE(p.Run({spot, other}, n, false));
  EXPECT_EQ(p.y, expected.y);
  EXPECT_EQ(int(p.y[p.At(9, 10)]), 250);
  const double w1 = Weight(1, n), w3 = Weight(3, n);
  EXPECT_NEAR(p.y[p.At(10, 10)], (w1 * 200 + w3 * 50 + 2 * w1 * 50) / (3 * w1 + w3), 1.0);
  p.ExpectPoolClean(log);
}

TEST(BaseLayerInpaintingTest, PixelsNoScanReachesKeepTheirValues) {
  // The spot covers the whole plane, so no scan meets skin.
  Planes p(8, 6, 77, 66, 55);
  const SpotCandidate spot = SpotAt(2, 0, 5, 0, 7);
  p.Label(spot);
  const Planes before = p;
  ASSERT_TRUE(p.Run({spot}, 4, false));
  EXPECT_EQ(p.y, before.y);
  EXPECT_EQ(p.u, before.u);
  EXPECT_EQ(p.v, before.v);
}

TEST(BaseLayerInpaintingTest, RunsLongerThanTheWeightListStayFinite) {
  // A 1 x 14 spot with skin of 180 on its left, 60 on its right and 120 above and below; runs
  // of up to 14 pixels with weight lists of 1, 2 and 5 entries.
  for (int n : {1, 2, 5}) {
    SCOPED_TRACE(n);
    Planes p(30, 30, 120, 100, 140);
    for (int x = 0; x < 5; ++x) p.y[p.At(x, 10)] = 180;
    for (int x = 19; x < 30; ++x) p.y[p.At(x, 10)] = 60;
    const SpotCandidate spot = SpotAt(3, 10, 10, 5, 18);
    p.Label(spot);
    for (int x = 5; x <= 18; ++x) p.y[p.At(x, 10)] = 0;
    Planes expected = p;
    ReferenceFill(expected, {spot}, n, false);
    ASSERT_TRUE(p.Run({spot}, n, false));
    EXPECT_EQ(p.y, expected.y);
    EXPECT_EQ(p.u, expected.u);
    for (int x = 5; x <= 18; ++x) {
      EXPECT_GE(p.y[p.At(x, 10)], 59);
      EXPECT_LE(p.y[p.At(x, 10)], 180);
      EXPECT_NEAR(p.u[p.At(x, 10)], 100, 1);
    }
  }
}

TEST(BaseLayerInpaintingTest, MatchesAPixelByPixelReferenceOnNoisySkin) {
  // Noisy skin and chroma, spots of assorted sizes, some touching the borders, some inside
  // another's box, one inactive; both brighten settings and three weight list lengths.
  int filled = 0;
  for (unsigned seed = 1; seed <= 4; ++seed) {
    for (int n : {3, 8, 20}) {
      for (bool brightenOnly : {false, true}) {
        SCOPED_TRACE(::testing::Message()
                     << "seed " << seed << " n " << n << " brighten " << brightenOnly);
        std::mt19937 random(seed * 31 + n);
        Planes p(64, 48, 0);
        for (std::size_t i = 0; i < p.y.size(); ++i) {
          p.y[i] = uint8_t(140 + random() % 60);
          p.u[i] = uint8_t(110 + random() % 20);
          p.v[i] = uint8_t(140 + random() % 30);
        }
        std::vector<SpotCandidate> spots;
        for (int i = 0; i < 10; ++i) {
          const int h = 1 + int(random() % 7), w = 1 + int(random() % 7);
          int top = int(random() % (p.height - h + 1)), left = int(random() % (p.width - w + 1));
          if (i == 0) top = 0;
          if (i == 1) left = 0;
          if (i == 2) left = p.width - w;
          spots.push_back(SpotAt(i, top, top + h - 1, left, left + w - 1));
        }
        for (const SpotCandidate& s : spots) {
          for (int yy = s.box.top; yy <= s.box.bottom; ++yy)
            for (int x = s.box.left; x <= s.box.right; ++x)
              if (random() % 5 != 0) {
                p.labels[p.At(x, yy)] = s.label;
                p.y[p.At(x, yy)] = uint8_t(60 + random() % 100);
              }
        }
        spots[6].active = 0;
        Planes expected = p;
        ReferenceFill(expected, spots, n, brightenOnly);
        lvtest::LogCapture log;
        ASSERT_TRUE(p.Run(spots, n, brightenOnly));
        ASSERT_EQ(p.y, expected.y);
        ASSERT_EQ(p.u, expected.u);
        ASSERT_EQ(p.v, expected.v);
        for (std::size_t i = 0; i < p.y.size(); ++i) {
          if (p.labels[i] < 0 || p.labels[i] == 6) {
            ASSERT_EQ(p.y[i], expected.y[i]);
          }
          filled += p.labels[i] >= 0 && p.y[i] != 0;
        }
        p.ExpectPoolClean(log);
      }
    }
  }
  EXPECT_GT(filled, 1000);
}

TEST(BaseLayerInpaintingTest, BadInputAndNoActiveSpotLeaveThePlanes) {
  Planes p(16, 16, 100);
  SpotCandidate spot = SpotAt(0, 5, 6, 5, 6);
  p.Label(spot);
  for (int yy = 5; yy <= 6; ++yy)
    for (int x = 5; x <= 6; ++x) p.y[p.At(x, yy)] = 10;
  const Planes before = p;
  EXPECT_FALSE(BaseLayerInpainting(*p.pool, nullptr, p.u.data(), p.v.data(), p.labels.data(), 16,
                                   16, {spot}, 5, false));
  EXPECT_FALSE(BaseLayerInpainting(*p.pool, p.y.data(), p.u.data(), p.v.data(), p.labels.data(), 0,
                                   16, {spot}, 5, false));
  EXPECT_FALSE(p.Run({spot}, 0, false));
  // A box reaching past the plane is skipped, not read.
  EXPECT_TRUE(p.Run({SpotAt(0, 14, 17, 5, 6), SpotAt(0, -1, 3, 5, 6)}, 5, false));
  spot.active = 0;
  EXPECT_TRUE(p.Run({spot}, 5, false));
  EXPECT_TRUE(p.Run({}, 5, false));
  EXPECT_EQ(p.y, before.y);
  EXPECT_EQ(p.u, before.u);
  EXPECT_EQ(p.v, before.v);
  EXPECT_TRUE(p.pool->HandedOut().empty());
}

}  // namespace
