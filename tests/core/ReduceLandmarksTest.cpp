/*
 * Checks how dense face landmarks are cut down to 118 or 130 points through a fixed index table.
 * The faces are synthetic, and each coordinate and visibility encodes its own point index, so a
 * reduced entry tells which source point it came from. One test pins the table itself, and the
 * others run the reduction on lists of faces and compare every slot with the table, or check that
 * faces too small for it keep their size.
 */
#include <gtest/gtest.h>

#include <set>

#include "core/ReduceLandmarks.h"

namespace {

using LVCore::kLandmarkReductionTable;

// A face whose point k lies at (k, 1000 + k) with visibility k / 1000.
LVAI::FaceInternal MakeFace(int points, int visibilities) {
  // The two counts are separate so that a face can have fewer visibilities than points, or the
  // reverse.
  LVAI::FaceInternal face;
  face.landmarks.resize(points, 2);
  for (int k = 0; k < points; ++k) {
    face.landmarks(k, 0) = static_cast<float>(k);
    face.landmarks(k, 1) = static_cast<float>(1000 + k);
  }
  face.visibility.resize(visibilities);
  for (int k = 0; k < visibilities; ++k) face.visibility(k) = static_cast<float>(k) / 1000.0f;
  return face;
}

TEST(ReduceLandmarksTest, TableIsADistinctSelectionOfTheDensePoints) {
  std::set<int> seen;
  for (int32_t entry : kLandmarkReductionTable) {
    EXPECT_GE(entry, 0);
    EXPECT_LT(entry, 142);
    EXPECT_TRUE(seen.insert(entry).second) << "repeated entry " << entry;
  }
  // With 130 distinct entries below 142, twelve of the dense points are dropped.
  EXPECT_EQ(seen.size(), 130u);
  // The lip roles the lip masks and the mouth tests rely on: outer corners, the middles of
  // the outer edges and of the inner edges, the inner corners.
  EXPECT_EQ(kLandmarkReductionTable[86], 73);
  EXPECT_EQ(kLandmarkReductionTable[92], 83);
  EXPECT_EQ(kLandmarkReductionTable[89], 78);
  EXPECT_EQ(kLandmarkReductionTable[95], 89);
  EXPECT_EQ(kLandmarkReductionTable[98], 95);
  EXPECT_EQ(kLandmarkReductionTable[102], 101);
  EXPECT_EQ(kLandmarkReductionTable[100], 98);
  EXPECT_EQ(kLandmarkReductionTable[104], 104);
  EXPECT_EQ(kLandmarkReductionTable[0], 109);
  // Slot 117 is the last one kept in a reduction to 118 points, and slot 129 the last in one to
  // 130.
  EXPECT_EQ(kLandmarkReductionTable[117], 45);
  EXPECT_EQ(kLandmarkReductionTable[129], 50);
}

TEST(ReduceLandmarksTest, DenseFacesTakeTheTableEntries) {
  struct Case {
    int points;
    bool use118;
    int expected;
  };
  // Faces with 194 points use the same table as those with 142, so their points from 142 up are
  // never selected.
  const Case cases[] = {{142, true, 118}, {142, false, 130}, {194, true, 118}, {194, false, 130}};
  for (const Case& c : cases) {
    LVAI::FaceFeaturesInternal list;
    list.faces.push_back(MakeFace(c.points, c.points));
    LVCore::ReduceLandmarks(list, c.use118);
    const LVAI::FaceInternal& face = list.faces[0];
    // The sizes are asserted fatally because the loop below indexes up to the expected count.
    ASSERT_EQ(face.landmarks.rows(), c.expected) << c.points;
    ASSERT_EQ(face.landmarks.cols(), 2);
    ASSERT_EQ(face.visibility.size(), c.expected);
    for (int j = 0; j < c.expected; ++j) {
      // For j = 86 the source is 73, so the slot must hold (73, 1073) with visibility 0.073.
      const int source = kLandmarkReductionTable[j];
      EXPECT_EQ(face.landmarks(j, 0), static_cast<float>(source)) << j;
      EXPECT_EQ(face.landmarks(j, 1), static_cast<float>(1000 + source)) << j;
      EXPECT_EQ(face.visibility(j), static_cast<float>(source) / 1000.0f) << j;
    }
  }
}

TEST(ReduceLandmarksTest, FacesWithoutEnoughPointsOrVisibilitiesStayAsTheyAre) {
  struct Case {
    int points;
    int visibilities;
  };
  // Both counts must reach 142. The pairs 142/141 and 141/142 each miss by one on one side, and
  // 194/0 has plenty of points but no visibilities.
  const Case cases[] = {{106, 106}, {118, 118}, {141, 141}, {142, 141}, {141, 142}, {194, 0}};
  for (const Case& c : cases) {
    LVAI::FaceFeaturesInternal list;
    list.faces.push_back(MakeFace(c.points, c.visibilities));
    LVCore::ReduceLandmarks(list, true);
    const LVAI::FaceInternal& face = list.faces[0];
    EXPECT_EQ(face.landmarks.rows(), c.points);
    EXPECT_EQ(face.visibility.size(), c.visibilities);
    if (c.points > 5) {
      EXPECT_EQ(face.landmarks(5, 0), 5.0f);
    }
  }
}

TEST(ReduceLandmarksTest, EachFaceOfAListIsJudgedOnItsOwn) {
  LVAI::FaceFeaturesInternal list;
  list.faces.push_back(MakeFace(106, 106));
  list.faces.push_back(MakeFace(194, 194));
  // A face with no landmarks at all must pass through without being indexed.
  list.faces.push_back(LVAI::FaceInternal());
  LVCore::ReduceLandmarks(list, false);
  EXPECT_EQ(list.faces[0].landmarks.rows(), 106);
  EXPECT_EQ(list.faces[1].landmarks.rows(), 130);
  EXPECT_EQ(list.faces[2].landmarks.rows(), 0);
  // Slot 86 takes dense point 73, which shows the middle face was really remapped and not just cut
  // to 130 rows.
  EXPECT_EQ(list.faces[1].landmarks(86, 0), 73.0f);
}

}  // namespace
