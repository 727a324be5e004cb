/*
 * Checks how rows of a point matrix are picked through index tables and how a square box is fitted
 * around the picked points. The tables are pinned first, because the later tests take their
 * expected rows from them. Selection is then tested on matrices whose values tell their own row
 * and column, and its result is fed to the box functions. Input that cannot satisfy a table has to
 * end in an empty matrix and then an all-zero box.
 */
#include "core/LandmarkSelection.h"

#include <gtest/gtest.h>

#include <algorithm>
#include <vector>

#include "core/FaceTransforms.h"

namespace {

using LVAI::Box4f;
using LVAI::PointMatrix;

// Each value encodes its origin as 1000 * column + row, so row 141 holds 141 in x and 1141 in y.
// This stays unambiguous as long as there are at most 1000 rows.
PointMatrix Numbered(int rows, int cols = 2) {
  PointMatrix points(rows, cols);
  for (int r = 0; r < rows; ++r) {
    for (int c = 0; c < cols; ++c) points(r, c) = static_cast<float>(1000 * c + r);
  }
  return points;
}

TEST(LandmarkSelectionTest, TablesNameTheirRows) {
  EXPECT_EQ(LVAI::kLandmarkIndex5, (std::array<int32_t, 5>{26, 44, 57, 73, 83}));
  EXPECT_EQ(LVAI::kLandmarkIndex12,
            (std::array<int32_t, 12>{5, 6, 7, 8, 9, 10, 11, 12, 13, 14, 15, 16}));
  EXPECT_EQ(LVAI::kLandmarkIndex15, (std::array<int32_t, 15>{0, 4, 9, 13, 18, 26, 22, 36, 44,
                                                             40, 63, 57, 70, 73, 83}));
  EXPECT_EQ(LVAI::kLandmarkIndex17,
            (std::array<int32_t, 17>{109, 117, 125, 133, 141, 0, 4, 13, 9, 18, 22, 40, 36, 54,
                                     57, 73, 83}));
  // This table is the identity: entry i is i, so selecting with it keeps the first 118 rows in
  // their order.
  for (std::size_t i = 0; i < LVAI::kLandmarkIndex118.size(); ++i) {
    EXPECT_EQ(LVAI::kLandmarkIndex118[i], static_cast<int32_t>(i));
  }
  EXPECT_EQ(LVAI::kLandmarkIndex118.size(), 118u);
}

TEST(LandmarkSelectionTest, SelectionFollowsTheTableOrder) {
  const PointMatrix points = Numbered(130);
  const PointMatrix selected = LVAI::selectLandmarks(points, LVAI::kLandmarkIndex15);
  ASSERT_EQ(selected.rows(), 15);
  ASSERT_EQ(selected.cols(), 2);
  for (int k = 0; k < 15; ++k) {
    EXPECT_EQ(selected(k, 0), points(LVAI::kLandmarkIndex15[k], 0)) << k;
    EXPECT_EQ(selected(k, 1), points(LVAI::kLandmarkIndex15[k], 1)) << k;
  }
  // Rows 26 and 22 come out in table order, not in input order.
  EXPECT_EQ(selected(5, 0), 26.0f);
  EXPECT_EQ(selected(6, 0), 22.0f);
  // Only x and y of a wider matrix are taken.
  const PointMatrix wide = LVAI::selectLandmarks(Numbered(142, 3), LVAI::kLandmarkIndex17);
  ASSERT_EQ(wide.rows(), 17);
  ASSERT_EQ(wide.cols(), 2);
  // Entry 4 of the 17-entry table is 141, the last row of this input.
  EXPECT_EQ(wide(4, 0), 141.0f);
  EXPECT_EQ(wide(4, 1), 1141.0f);
}

TEST(LandmarkSelectionTest, SeventeenPointSquareBoxComesFromPointsFiveToSixteen) {
  PointMatrix points(17, 2);
  // Rows 5 to 16 run from x 45 to 56 and from y 62.5 to 68, which gives the extent checked at the
  // end.
  for (int r = 0; r < 17; ++r) points.row(r) << 40.0f + r, 60.0f + 0.5f * r;
  const Box4f before =
      LVAI::squareBoundingBox(LVAI::selectLandmarks(points, LVAI::kLandmarkIndex12));
  // Rows 0 to 4 are thrown far off; if even one of them entered the selection, the box would move.
  for (int r = 0; r < 5; ++r) points.row(r) << -500.0f * (r + 1), 900.0f;
  const Box4f after =
      LVAI::squareBoundingBox(LVAI::selectLandmarks(points, LVAI::kLandmarkIndex12));
  // The larger extent, 11, becomes both sides, centred on the points: 50.5 - 5.5 = 45 and 65.25 -
  // 5.5 = 59.75.
  EXPECT_EQ(after, before);
  // Extent 11 x 5.5 around (50.5, 65.25).
  EXPECT_EQ(before, (Box4f{45.0f, 59.75f, 11.0f, 11.0f}));
}

TEST(LandmarkSelectionTest, InputsTooSmallForTheTableGiveAnEmptySelection) {
  struct Case {
    int rows;
    int cols;
    const int32_t* table;
    std::size_t count;
  };
  // A table needs one row more than its largest index: 83 rows end at index 82, so index 83 is out
  // of reach. One such index empties the whole selection; no partial result is returned.
  const std::vector<Case> cases = {
      {0, 2, LVAI::kLandmarkIndex15.data(), 15},   // no points at all
      {0, 0, LVAI::kLandmarkIndex12.data(), 12},
      {83, 2, LVAI::kLandmarkIndex15.data(), 15},  // largest index is 83
      {83, 2, LVAI::kLandmarkIndex5.data(), 5},
      {16, 2, LVAI::kLandmarkIndex12.data(), 12},  // largest index is 16
      {141, 2, LVAI::kLandmarkIndex17.data(), 17},  // largest index is 141
      {117, 2, LVAI::kLandmarkIndex118.data(), 118},
      {130, 1, LVAI::kLandmarkIndex15.data(), 15},  // no y column
      {130, 2, nullptr, 15},
  };
  ASSERT_FALSE(cases.empty());
  for (const Case& c : cases) {
    SCOPED_TRACE(testing::Message() << c.rows << " x " << c.cols << ", " << c.count);
    const PointMatrix points = Numbered(c.rows, c.cols);
    const PointMatrix selected = LVAI::selectLandmarks(points, c.table, c.count);
    EXPECT_EQ(selected.size(), 0);
    EXPECT_EQ(points, Numbered(c.rows, c.cols));
    EXPECT_EQ(LVAI::squareBoundingBox(selected), (Box4f{0, 0, 0, 0}));
  }
  // The smallest sets that hold every index are served.
  EXPECT_EQ(LVAI::selectLandmarks(Numbered(84), LVAI::kLandmarkIndex15).rows(), 15);
  EXPECT_EQ(LVAI::selectLandmarks(Numbered(17), LVAI::kLandmarkIndex12).rows(), 12);
  // Index 141 needs 142 rows, one more than the refused case above.
  EXPECT_EQ(LVAI::selectLandmarks(Numbered(142), LVAI::kLandmarkIndex17).rows(), 17);
  // Boxes of no points are all zero.
  EXPECT_EQ(LVAI::pointsBoundingBox(PointMatrix(0, 2), 142), (Box4f{0, 0, 0, 0}));
  EXPECT_EQ(LVAI::squareBoundingBox(PointMatrix(0, 2)), (Box4f{0, 0, 0, 0}));
}

}  // namespace
