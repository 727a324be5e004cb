/*
 * Checks that eight image orientations, coded 1 to 8, convert into one another correctly. An
 * upright grid of numbered cells is rearranged into the layout of one orientation, the transform
 * for a transition code is applied to it, and the result must equal the grid laid out for the
 * target orientation. The flips and quarter turns are done here on plain integers, so the library
 * supplies just the code and its flip and rotation. Further tests hold the codes to the rules of a
 * group and check that bad codes are refused.
 */
#include <gtest/gtest.h>

#include <utility>
#include <vector>

#include "core/Orientation.h"
#include "support/ExifPositions.h"

namespace {

using LVCore::GetOrientationTransform;
using LVCore::OrientationTransform;
using LVCore::OrientationTransition;

// Cells are stored row by row, so (x, y) is v[y * w + x]. Equality compares the sides too: a 5 x 3
// and a 3 x 5 grid with the same cell sequence are different.
struct Grid {
  int w = 0;
  int h = 0;
  std::vector<int> v;
  int At(int x, int y) const { return v[static_cast<size_t>(y * w + x)]; }
  bool operator==(const Grid& o) const { return w == o.w && h == o.h && v == o.v; }
};

Grid Numbered(int w, int h) {
  Grid g{w, h, {}};
  for (int i = 0; i < w * h; ++i) g.v.push_back(i);
  return g;
}

using lvtest::StoredPosition;

Grid Stored(const Grid& upright, int k) {
  const bool swaps = k >= 5;
  Grid g{swaps ? upright.h : upright.w, swaps ? upright.w : upright.h, {}};
  // The -1 occurs in no numbered grid, so a cell that StoredPosition never hits shows up as a
  // mismatch later.
  g.v.assign(upright.v.size(), -1);
  for (int y = 0; y < upright.h; ++y) {
    for (int x = 0; x < upright.w; ++x) {
      const auto p = StoredPosition(k, x, y, upright.w, upright.h);
      g.v[static_cast<size_t>(p.second * g.w + p.first)] = upright.At(x, y);
    }
  }
  return g;
}

Grid FlipVertically(const Grid& g) {
  Grid out{g.w, g.h, {}};
  for (int y = 0; y < g.h; ++y)
    for (int x = 0; x < g.w; ++x) out.v.push_back(g.At(x, g.h - 1 - y));
  return out;
}

// A quarter turn clockwise: the left column becomes the top row.
Grid QuarterTurn(const Grid& g) {
  // In a 5 x 3 numbered grid the left column is 0, 5, 10. The new top row reads it from the bottom
  // up, giving 10, 5, 0.
  Grid out{g.h, g.w, {}};
  for (int y = 0; y < out.h; ++y)
    for (int x = 0; x < out.w; ++x) out.v.push_back(g.At(y, g.h - 1 - x));
  return out;
}

// The flip has to come before the turns: a reflection and a quarter turn do not commute, so the
// other order gives a different grid for 90 and 270 degrees.
Grid Apply(const Grid& g, const OrientationTransform& t) {
  Grid out = t.bFlipFirst ? FlipVertically(g) : g;
  for (int turns = 0; turns < t.nRotation / 90; ++turns) out = QuarterTurn(out);
  return out;
}

Grid ApplyCode(const Grid& g, int code) {
  OrientationTransform t{};
  EXPECT_TRUE(GetOrientationTransform(code, t)) << code;
  return Apply(g, t);
}

TEST(OrientationTest, EveryTransitionTurnsStoredPixelsIntoTheTargetOrientation) {
  const Grid upright = Numbered(5, 3);
  for (int s = 1; s <= 8; ++s) {
    for (int t = 1; t <= 8; ++t) {
      const int code = OrientationTransition(s, t);
      EXPECT_EQ(ApplyCode(Stored(upright, s), code), Stored(upright, t))
          << "from " << s << " to " << t << " via code " << code;
    }
  }
}

TEST(OrientationTest, TransformsFormTheGroupOfTheSquare) {
  const Grid upright = Numbered(4, 3);
  for (int s = 1; s <= 8; ++s) {
    EXPECT_EQ(OrientationTransition(s, s), 1);
    EXPECT_EQ(OrientationTransition(1, s), s);
    // Nine slots let codes 1 to 8 index directly. A refused transition returns 0 and lands in slot
    // 0, leaving a gap among the others.
    std::vector<bool> rowSeen(9, false), columnSeen(9, false);
    for (int t = 1; t <= 8; ++t) {
      rowSeen[static_cast<size_t>(OrientationTransition(s, t))] = true;
      columnSeen[static_cast<size_t>(OrientationTransition(t, s))] = true;
      // Going there and back is the identity.
      const Grid there = ApplyCode(Stored(upright, s), OrientationTransition(s, t));
      EXPECT_EQ(ApplyCode(there, OrientationTransition(t, s)), Stored(upright, s));
      // Composition through any intermediate orientation gives the direct transform.
      for (int u = 1; u <= 8; ++u) {
        const Grid viaU = ApplyCode(ApplyCode(Stored(upright, s), OrientationTransition(s, u)),
                                    OrientationTransition(u, t));
        EXPECT_EQ(viaU, ApplyCode(Stored(upright, s), OrientationTransition(s, t)))
            << s << " -> " << u << " -> " << t;
      }
    }
    // Eight transitions that cover eight codes must use each code exactly once, so no two targets
    // share a transform.
    for (int k = 1; k <= 8; ++k) {
      EXPECT_TRUE(rowSeen[static_cast<size_t>(k)]) << "row " << s << " misses " << k;
      EXPECT_TRUE(columnSeen[static_cast<size_t>(k)]) << "column " << s << " misses " << k;
    }
  }
}

TEST(OrientationTest, TransformCodesFlipAndSwapAsTheirOrientation) {
  for (int code = 1; code <= 8; ++code) {
    OrientationTransform t{};
    ASSERT_TRUE(GetOrientationTransform(code, t));
    const bool mirrored = code == 2 || code == 4 || code == 5 || code == 7;
    EXPECT_EQ(t.bFlipFirst, mirrored) << code;
    EXPECT_EQ(t.bSwapsSize, code >= 5) << code;
    EXPECT_EQ(t.nRotation % 90, 0) << code;
    EXPECT_EQ(t.bSwapsSize, t.nRotation == 90 || t.nRotation == 270) << code;
  }
}

TEST(OrientationTest, CodesOutsideOneToEightAreRejected) {
  for (int bad : {0, 9, -1, 100}) {
    EXPECT_EQ(OrientationTransition(bad, 1), 0) << bad;
    EXPECT_EQ(OrientationTransition(1, bad), 0) << bad;
    EXPECT_FALSE(LVCore::IsValidOrientation(bad)) << bad;
    // The odd starting values make a write by the refused call visible.
    OrientationTransform t{true, 123, true};
    EXPECT_FALSE(GetOrientationTransform(bad, t)) << bad;
    EXPECT_EQ(t.nRotation, 123) << "left alone";
  }
}

}  // namespace
