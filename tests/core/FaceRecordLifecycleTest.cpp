// How face records are built, copied, moved and destroyed, and what a list rotation prints
// for a visibility vector of no known layout.
#include <gtest/gtest.h>

#include <memory>
#include <string>
#include <utility>

#include "core/FaceFeaturesInternal.h"
#include "core/FaceTransforms.h"

namespace {

using LVAI::FaceFeaturesInternal;
using LVAI::FaceInternal;

// Weak pointers watch the identity records without keeping them alive, so expired() tells which
// faces were destroyed. Face 0 must survive as the same object, not as a rebuilt copy, hence the
// comparison of its 3D record's address.
TEST(FaceRecordLifecycleTest, ShrinkingDestroysTheSurplusFromTheBack) {
  FaceFeaturesInternal list;
  list.faces.resize(3);
  std::weak_ptr<LVAI::IdentityRecord> identities[3];
  for (int i = 0; i < 3; ++i) {
    list.faces[i].id = 20 + i;
    identities[i] = list.faces[i].identity;
  }
  const LVAI::Face3DRecord* firstFace3D = list.faces[0].face3D.get();
  list.faces.resize(1);
  EXPECT_FALSE(identities[0].expired());
  EXPECT_TRUE(identities[1].expired());
  EXPECT_TRUE(identities[2].expired());
  EXPECT_EQ(list.faces[0].id, 20);
  EXPECT_EQ(list.faces[0].face3D.get(), firstFace3D);
}

TEST(FaceRecordLifecycleTest, MoveConstructionEmptiesTheSource) {
  FaceInternal source;
  source.landmarks = LVAI::PointMatrix::Constant(5, 2, 3.0f);
  source.visibility = LVAI::FloatVector::Ones(5);
  source.attributes[0] = 31.0f;
  const float* storage = source.landmarks.data();
  // Held separately because the move leaves source.face3D null; there would be nothing left to
  // compare with.
  const std::shared_ptr<LVAI::Face3DRecord> face3D = source.face3D;
  FaceInternal moved(std::move(source));
  EXPECT_EQ(moved.landmarks.data(), storage);
  EXPECT_EQ(moved.face3D, face3D);
  EXPECT_EQ(moved.attributes.at(0), 31.0f);
  EXPECT_EQ(source.landmarks.size(), 0);
  EXPECT_EQ(source.visibility.size(), 0);
  EXPECT_TRUE(source.attributes.empty());
  // A moved-from record has no 3D record, unlike a new one, so it must be assigned again before
  // code that dereferences face3D gets it.
  EXPECT_FALSE(source.face3D);
}

TEST(FaceRecordLifecycleTest, CopyAssignmentReusesMatchingStorageAndSurvivesSelf) {
  FaceInternal source;
  source.landmarks = LVAI::PointMatrix::Constant(4, 2, 1.0f);
  source.attributeVotes[97] = 2;
  FaceInternal target;
  // The shape matches the source while the values differ, so the copy has to change the content
  // without allocating new storage.
  target.landmarks = LVAI::PointMatrix::Constant(4, 2, 7.0f);
  const float* storage = target.landmarks.data();
  target = source;
  EXPECT_EQ(target.landmarks.data(), storage);
  EXPECT_EQ(target.landmarks, source.landmarks);
  EXPECT_EQ(target.attributeVotes.max_load_factor(), 1.0f);

  // Assigning through a reference reaches the same object without the compiler's self-assignment
  // warning.
  FaceInternal& self = target;
  target = self;
  EXPECT_EQ(target.landmarks, source.landmarks);
  EXPECT_EQ(target.attributeVotes.at(97), 2);
  target = std::move(self);
  EXPECT_EQ(target.landmarks, source.landmarks);
  // Copying shares the 3D record instead of duplicating it, and moving the object onto itself must
  // not drop it.
  EXPECT_EQ(target.face3D, source.face3D);
}

// Code 7 mirrors and code 6 does not. Length 100 is unknown, so that vector is passed on unchanged
// with one message; length 130 is known and gets reordered. The evenly spaced values differ from
// each other, so a changed order is visible.
TEST(FaceRecordLifecycleTest, RotationTellsOnceForEachFaceWithAnUnknownVisibilityLength) {
  FaceFeaturesInternal list;
  list.faces.resize(3);
  list.faces[0].visibility = LVAI::FloatVector::LinSpaced(100, 0.0f, 99.0f);
  // No visibility at all: nothing to reorder, nothing to tell.
  list.faces[2].visibility = LVAI::FloatVector::LinSpaced(130, 0.0f, 129.0f);
  FaceFeaturesInternal out;
  // gtest allows one capture of stdout at a time, so each must be fetched before the next begins.
  testing::internal::CaptureStdout();
  LVAI::rotateFaces(list, out, 1, 7, 64, 48);
  const std::string printed = testing::internal::GetCapturedStdout();
  EXPECT_EQ(printed, "mirrorVisibility maybe something went wrong. \n");
  EXPECT_EQ(out.faces[0].visibility, list.faces[0].visibility);
  EXPECT_EQ(out.faces[1].visibility.size(), 0);
  EXPECT_NE(out.faces[2].visibility, list.faces[2].visibility);
  // A code that does not mirror leaves every vector alone and prints nothing.
  testing::internal::CaptureStdout();
  LVAI::rotateFaces(list, out, 1, 6, 64, 48);
  EXPECT_EQ(testing::internal::GetCapturedStdout(), "");
}

}  // namespace
