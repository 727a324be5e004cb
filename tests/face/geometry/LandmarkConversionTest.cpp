/*
 * Checks the tables that expand face, lip and forehead landmarks into larger layouts, and the
 * 142-point reference face shape. Remap copies a target row from the source row its index table
 * names, and rows marked negative are interpolated between the two end rows of a segment.
 * FillPoints and FillValues redo only that interpolation on data already in the target layout, so
 * the tests compare them with each other and with the reference shape. The tables and the shape
 * are shared objects handed out by reference, and the last test checks that all callers get the
 * same ones.
 */
#include "face/geometry/LandmarkConversion.h"

#include <gtest/gtest.h>

#include <algorithm>
#include <cmath>
#include <set>
#include <thread>
#include <vector>

namespace LVAI {
namespace {

// Row i of a source holds (i, 1000 + i, 2000 + i, ...), so a copied row names its source.
PointMatrix NumberedRows(Eigen::Index rows, Eigen::Index cols) {
  PointMatrix m(rows, cols);
  // The step of 1000 keeps the columns apart for sources of up to 1000 rows, and such whole
  // numbers are exact in a float, so copies can be compared with equality.
  for (Eigen::Index r = 0; r < rows; ++r)
    for (Eigen::Index c = 0; c < cols; ++c) m(r, c) = static_cast<float>(r + 1000 * c);
  return m;
}

PointMatrix Random(Eigen::Index rows, Eigen::Index cols) {
  PointMatrix m = PointMatrix::Random(rows, cols);
  return m;
}

const LandmarkConversion& Face() { return GetLandmarkConversions().m_convFace; }

TEST(LandmarkConversion, RemapCopiesAndSynthesisesTheFaceRows) {
  struct Case {
    int row;
    int source;      // -1: synthesised
    float x, y;      // expected for a synthesised row, worked by hand from its anchors' sources
  };
  // Anchors: 59 <- 75, 62 <- 76; 89 <- 95, 125 <- 16.
  const std::vector<Case> cases = {
      {0, 33, 0, 0},
      {109, 0, 0, 0},
      {141, 32, 0, 0},
      {60, -1, 75.0f + 1.0f / 3.0f, 1075.0f + 1.0f / 3.0f},
      {107, -1, 95.0f - 79.0f / 3.0f, 1095.0f - 79.0f / 3.0f},
      {108, -1, 95.0f - 2.0f * 79.0f / 3.0f, 1095.0f - 2.0f * 79.0f / 3.0f},
  };
  ASSERT_FALSE(cases.empty());
  const PointMatrix source = NumberedRows(130, 2);
  PointMatrix target;
  Face().Remap(source, target);
  ASSERT_EQ(target.rows(), 142);
  ASSERT_EQ(target.cols(), 2);
  for (const Case& c : cases) {
    SCOPED_TRACE(c.row);
    if (c.source >= 0) {
      EXPECT_EQ(target(c.row, 0), float(c.source));
      EXPECT_EQ(target(c.row, 1), float(c.source + 1000));
    } else {
      // Row 107 lies a third of the way from source 95 to source 16, 95 - 79 / 3 = 68.67, and row
      // 108 two thirds of the way, 42.33. The thirds are not exact in a float, hence the
      // tolerance.
      EXPECT_NEAR(target(c.row, 0), c.x, 1e-4f);
      EXPECT_NEAR(target(c.row, 1), c.y, 1e-4f);
    }
  }
}

TEST(LandmarkConversion, RemapInPlaceEqualsOutOfPlaceAndTakesTheFirstTwoColumns) {
  const PointMatrix wide = Random(130, 3);
  PointMatrix apart;
  Face().Remap(wide.leftCols(2), apart);
  PointMatrix fromWide;
  Face().Remap(wide, fromWide);
  ASSERT_EQ(fromWide.cols(), 2);
  EXPECT_EQ(fromWide, apart);
  // Source and target are one object that goes from 130 x 3 to 142 x 2, so Remap must not
  // overwrite or resize it before the rows are read.
  PointMatrix same = wide;
  Face().Remap(same, same);
  EXPECT_EQ(same, apart);
  // Every source row lands somewhere, once.
  const PointMatrix numbered = NumberedRows(130, 2);
  PointMatrix t;
  Face().Remap(numbered, t);
  std::set<int> seen;
  for (int r = 0; r < 142; ++r)
    if (Face().m_vecSourceIndex[r] >= 0) seen.insert(static_cast<int>(t(r, 0)));
  // Column 0 of a copied row is its source's number, so 130 distinct values mean that no source
  // row is dropped.
  EXPECT_EQ(seen.size(), 130u);
}

// conv points into the set that GetLandmarkConversions returns by reference, so it owns nothing
// and relies on that set staying alive.
struct Scheme {
  const char* name;
  const LandmarkConversion* conv;
  int sources, targets;
};

std::vector<Scheme> Schemes() {
  const LandmarkConversionSet& s = GetLandmarkConversions();
  return {{"face", &s.m_convFace, 130, 142},
          {"lips", &s.m_convLips, 28, 34},
          {"forehead", &s.m_convForehead, 40, 52}};
}

TEST(LandmarkConversion, SegmentsNameExactlyTheSynthesisedRowsAndFillsRewriteOnlyThem) {
  const std::vector<Scheme> schemes = Schemes();
  ASSERT_EQ(schemes.size(), 3u);
  for (const Scheme& s : schemes) {
    SCOPED_TRACE(s.name);
    ASSERT_EQ(int(s.conv->m_vecSourceIndex.size()), s.targets);
    // Three views of one table: rows with a negative source index, rows the segments fill, and
    // source rows already taken.
    std::set<int> synthesised, named, used;
    for (int t = 0; t < s.targets; ++t) {
      const int src = s.conv->m_vecSourceIndex[t];
      if (src < 0)
        synthesised.insert(t);
      else
        EXPECT_TRUE(used.insert(src).second) << "source " << src << " used twice";
    }
    // A set is ordered, so its last element is the largest source index; below s.sources, Remap
    // reads no row past a full source.
    EXPECT_LT(*used.rbegin(), s.sources);
    for (const InterpolationSegment& seg : s.conv->m_vecSegments) {
      EXPECT_FALSE(seg.m_vecPoints.empty());
      // Both ends of a segment must be copied rows. No fill then reads a row that another one
      // writes, and the order of the segments does not matter.
      EXPECT_EQ(synthesised.count(int(seg.m_nFrom)), 0u);
      EXPECT_EQ(synthesised.count(int(seg.m_nTo)), 0u);
      for (int p : seg.m_vecPoints) EXPECT_TRUE(named.insert(p).second) << p;
    }
    // Equality works both ways: a synthesised row missing from the segments would never be filled,
    // and a copied row named there would be overwritten.
    EXPECT_EQ(named, synthesised);

    // The third column doubles as the one-value-per-point input for FillValues, so both fills
    // start from the same numbers and can be compared exactly.
    const PointMatrix before = Random(s.targets, 3);
    PointMatrix after = before;
    s.conv->FillPoints(after);
    FloatVector values = before.col(2);
    s.conv->FillValues(values);
    for (int r = 0; r < s.targets; ++r) {
      SCOPED_TRACE(r);
      if (synthesised.count(r) == 0) {
        EXPECT_EQ(after.row(r), before.row(r));
        EXPECT_EQ(values(r), before(r, 2));
      } else {
        EXPECT_NE(after.row(r), before.row(r));
        EXPECT_EQ(values(r), after(r, 2));  // the same formula on one value per point
      }
    }
  }
  // The set's own fills are the lip and forehead conversions'.
  const PointMatrix lips = Random(34, 2), forehead = Random(52, 2);
  PointMatrix a = lips, b = lips;
  GetLandmarkConversions().FillLipPoints(a);
  GetLandmarkConversions().m_convLips.FillPoints(b);
  EXPECT_EQ(a, b);
  a = forehead, b = forehead;
  GetLandmarkConversions().FillForeheadPoints(a);
  GetLandmarkConversions().m_convForehead.FillPoints(b);
  EXPECT_EQ(a, b);
}

TEST(LandmarkConversion, FillValuesPutsTwoPointsAtThirdsAndOneAtTheMidpoint) {
  FloatVector v = FloatVector::Zero(142);
  v(89) = 0.0f;
  v(125) = 3.0f;
  v(83) = 1.0f;
  v(85) = 2.0f;
  Face().FillValues(v);
  // From 0 at row 89 to 3 at row 125, the two rows between get 0 + 3 / 3 = 1 and 2; row 84, alone
  // between 83 and 85, gets (1 + 2) / 2 = 1.5.
  EXPECT_EQ(v(107), 1.0f);
  EXPECT_EQ(v(108), 2.0f);
  EXPECT_EQ(v(84), 1.5f);
}

TEST(LandmarkConversion, InputsTooSmallForTheTablesAreRefused) {
  const LandmarkConversionSet& set = GetLandmarkConversions();
  struct Case {
    const char* what;
    Eigen::Index rows, cols;
  };
  const std::vector<Case> remaps = {{"129 rows", 129, 2}, {"one column", 130, 1}, {"empty", 0, 0}};
  ASSERT_FALSE(remaps.empty());
  for (const Case& c : remaps) {
    SCOPED_TRACE(c.what);
    PointMatrix target = Random(142, 2);
    Face().Remap(Random(c.rows, c.cols), target);
    // A refused Remap empties the target instead of leaving its old 142 rows, so callers can tell
    // by the size. In place, this costs them the source as well.
    EXPECT_EQ(target.size(), 0);
    PointMatrix same = Random(c.rows, c.cols);
    Face().Remap(same, same);
    EXPECT_EQ(same.size(), 0);
  }
  // The fills need every row up to the largest one their segments name: 125 (the chin) for
  // the face, 21 for the lips, 51 for the forehead; one row fewer is refused.
  const std::vector<Scheme> schemes = Schemes();
  // In the order of Schemes(). Used as a row count, each number leaves that very row out, since
  // the last index is one less.
  const int largest[] = {125, 21, 51};
  for (size_t i = 0; i < schemes.size(); ++i) {
    const Scheme& s = schemes[i];
    SCOPED_TRACE(s.name);
    const PointMatrix small = Random(largest[i], 2);
    PointMatrix points = small;
    s.conv->FillPoints(points);
    // Unlike Remap, a refused fill leaves its argument as it was, so the caller gets no sign of it
    // in the data.
    EXPECT_EQ(points, small);
    const FloatVector shortValues = FloatVector::Random(largest[i]);
    FloatVector values = shortValues;
    s.conv->FillValues(values);
    EXPECT_EQ(values, shortValues);
    // One more row and the fill runs.
    PointMatrix enough = Random(largest[i] + 1, 2), enoughBefore = enough;
    s.conv->FillPoints(enough);
    // The limit is the largest row named, not the size of the layout: 126 rows are enough for the
    // face although Remap writes 142.
    EXPECT_NE(enough, enoughBefore);
  }
  PointMatrix lips = Random(21, 2), lipsBefore = lips;
  set.FillLipPoints(lips);
  EXPECT_EQ(lips, lipsBefore);
  PointMatrix forehead = Random(51, 2), foreheadBefore = forehead;
  set.FillForeheadPoints(forehead);
  EXPECT_EQ(forehead, foreheadBefore);
}

TEST(ReferenceFaceShape, HoldsItsExtremesAndTellingRowsAndObeysTheFill) {
  const PointMatrix& s = GetReferenceFaceShape();
  ASSERT_EQ(s.rows(), 142);
  ASSERT_EQ(s.cols(), 2);
  Eigen::Index r = 0;
  // minCoeff also stores the row of the extreme in r, which the next line checks; the loop further
  // down rules out ties.
  EXPECT_EQ(s.col(0).minCoeff(&r), -6e-8f);
  EXPECT_EQ(r, 110);
  EXPECT_EQ(s.col(0).maxCoeff(&r), 1.0f);
  EXPECT_EQ(r, 140);
  EXPECT_EQ(s.col(1).minCoeff(&r), 0.010069f);
  EXPECT_EQ(r, 11);
  EXPECT_EQ(s.col(1).maxCoeff(&r), 0.989931f);
  EXPECT_EQ(r, 125);
  // Each extreme is held by its row alone.
  for (Eigen::Index i = 0; i < 142; ++i) {
    if (i != 110) {
      EXPECT_GT(s(i, 0), s(110, 0)) << i;
    }
    if (i != 140) {
      EXPECT_LT(s(i, 0), s(140, 0)) << i;
    }
    if (i != 11) {
      EXPECT_GT(s(i, 1), s(11, 1)) << i;
    }
    if (i != 125) {
      EXPECT_LT(s(i, 1), s(125, 1)) << i;
    }
  }
  const struct {
    int row;
    float x, y;
  } telling[] = {{0, 0.112185f, 0.077730f},   {11, 0.748993f, 0.010069f},
                 {22, 0.373228f, 0.187700f},  {35, 0.277687f, 0.166742f},
                 {58, 0.494454f, 0.498589f},  {73, 0.303978f, 0.628197f},
                 {83, 0.688020f, 0.628047f},  {89, 0.494158f, 0.742086f},
                 {107, 0.494699f, 0.824701f}, {108, 0.495240f, 0.907316f},
                 {109, 0.000810f, 0.159228f}, {125, 0.495782f, 0.989931f},
                 {140, 1.000000f, 0.228990f}, {141, 0.998479f, 0.160689f}};
  static_assert(sizeof(telling) / sizeof(telling[0]) == 14, "fourteen telling rows");
  for (const auto& t : telling) {
    EXPECT_EQ(s(t.row, 0), t.x) << t.row;
    EXPECT_EQ(s(t.row, 1), t.y) << t.row;
  }
  PointMatrix filled = s;
  Face().FillPoints(filled);
  // Rows 107 and 108 show it: y goes from 0.742086 at row 89 to 0.989931 at row 125, a third of
  // that is 0.082615, giving 0.824701 and 0.907316. The tolerance covers the table's six decimals.
  EXPECT_LE((filled - s).cwiseAbs().maxCoeff(), 1e-6f);
  // The eyes' centres repeat as their rings' centres; the mirrored side is to the right.
  EXPECT_EQ(s.row(26), s.row(35));
  EXPECT_EQ(s.row(44), s.row(53));
  // A table with left and right swapped would fail here, even if its extremes and fills still
  // agreed.
  EXPECT_LT(s(35, 0), s(53, 0));
  EXPECT_LT(s(73, 0), s(83, 0));
}

TEST(ReferenceFaceShape, EveryNameAndEveryThreadGetsTheOneObject) {
  const PointMatrix* shape = &GetReferenceFaceShape();
  // Addresses are compared, not values: an equal copy under another name would fail.
  EXPECT_EQ(&meanFaceTemplate142(), shape);
  EXPECT_EQ(&MeanFace142(), shape);
  EXPECT_EQ(&referenceFaceShape(), shape);
  std::vector<const void*> seen(16);
  std::vector<std::thread> threads;
  for (size_t i = 0; i < seen.size(); ++i)
    threads.emplace_back([&seen, i] {
      // Each thread writes only its own element of a vector that never grows, so no lock is
      // needed; i is captured by value because the loop goes on changing it.
      seen[i] = (i % 2) ? static_cast<const void*>(&GetLandmarkConversions())
                        : static_cast<const void*>(&GetReferenceFaceShape());
    });
  // Joining first makes the threads' writes visible to the checks below.
  for (std::thread& t : threads) t.join();
  for (size_t i = 0; i < seen.size(); ++i)
    EXPECT_EQ(seen[i], (i % 2) ? static_cast<const void*>(&GetLandmarkConversions())
                               : static_cast<const void*>(shape));
}

}  // namespace
}  // namespace LVAI
