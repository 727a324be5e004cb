/*
 * Checks the in-memory face list and the free functions that read and write it. The first tests
 * look at FaceInternal itself: its default values, and what copying, moving and resizing do to its
 * matrices and shared sub-records. The list copy test separates copyFaceList, which shares the 3D
 * face, from cloneFaceList, which does not. The accessor tests then run setters and getters on a
 * list from ListWithFaces, including a null list, an index past the end and missing arguments.
 * Several also read list.faces directly, to compare the stored value with the one the getter
 * returns.
 */
#include "core/FaceFeaturesInternal.h"

#include <gtest/gtest.h>

#include <cmath>
#include <memory>
#include <new>
#include <vector>

namespace {

using LVAI::FaceFeaturesInternal;
using LVAI::FaceInternal;

// Gives count interleaved x, y pairs whose values rise by one, so a value tells its flat index:
// with base 1, point 1 is (3, 4).
std::vector<float> Points(std::size_t count, float base) {
  std::vector<float> xy(2 * count);
  for (std::size_t i = 0; i < xy.size(); ++i) xy[i] = base + static_cast<float>(i);
  return xy;
}

FaceFeaturesInternal ListWithFaces(std::size_t count) {
  FaceFeaturesInternal list;
  LVAI::SetFaceCount(&list, count);
  // Ids from 100 upwards differ from the default -1, so a kept face can be told from a newly made
  // one.
  for (std::size_t i = 0; i < count; ++i) LVAI::SetFaceId(&list, i, static_cast<int>(100 + i));
  return list;
}

TEST(FaceInternalTest, DefaultRecordHoldsItsDocumentedValues) {
  FaceInternal face;
  EXPECT_EQ(face.id, -1);
  EXPECT_EQ(face.trackFrameCount, 0);
  EXPECT_TRUE(std::isnan(face.confidence));
  EXPECT_EQ(face.previousConfidence, -1.0f);
  EXPECT_TRUE(std::isnan(face.pitch));
  EXPECT_TRUE(std::isnan(face.yaw));
  EXPECT_TRUE(std::isnan(face.roll));
  EXPECT_EQ(face.accuracyType, -1);
  EXPECT_EQ(face.stageFlags, 15);
  EXPECT_EQ(face.attributeState, 0);
  // The 3D and identity records exist from the start, while faceParsing stays null until one is
  // set; code that uses faceParsing has to test it first.
  ASSERT_TRUE(face.face3D);
  EXPECT_TRUE(face.face3D->matrix.isZero());
  EXPECT_EQ(face.face3D->vertices.cols(), 0);
  EXPECT_EQ(face.face3D->pitch, 0.0f);
  ASSERT_TRUE(face.identity);
  EXPECT_EQ(face.identity->identityId, -2);
  EXPECT_EQ(face.identity->embeddingValid, 0);
  EXPECT_FALSE(face.faceParsing);
  EXPECT_TRUE(face.mouthMask.empty());
  EXPECT_EQ(face.landmarks.size(), 0);
  for (float v : face.box) EXPECT_EQ(v, 0.0f);
}

TEST(FaceInternalTest, CopyOwnsMatricesButSharesSubRecords) {
  FaceInternal source;
  source.landmarks = LVAI::PointMatrix::Constant(3, 2, 1.0f);
  source.attributes[3] = 0.5f;
  FaceInternal copy(source);
  copy.landmarks(0, 0) = 9.0f;
  copy.attributes[3] = 0.7f;
  EXPECT_EQ(source.landmarks(0, 0), 1.0f);
  EXPECT_EQ(source.attributes[3], 0.5f);

  // The copy holds the same pointer, so a write through it shows in the source. Independent
  // sub-records need copyFaceList or cloneFaceList.
  copy.face3D->roll = 1.25f;
  EXPECT_EQ(source.face3D->roll, 1.25f);
  EXPECT_EQ(copy.identity, source.identity);

  FaceInternal assigned;
  assigned = source;
  EXPECT_EQ(assigned.landmarks, source.landmarks);
  EXPECT_EQ(assigned.face3D, source.face3D);
}

TEST(FaceInternalTest, MoveAssignmentHandsTheTargetsStorageToTheSource) {
  FaceInternal a;
  FaceInternal b;
  // Both matrices are non-empty and differ in size, so the swap shows in the pointers and in the
  // row count.
  a.landmarks = LVAI::PointMatrix::Constant(4, 2, 1.0f);
  b.landmarks = LVAI::PointMatrix::Constant(6, 2, 2.0f);
  const float* aStorage = a.landmarks.data();
  const float* bStorage = b.landmarks.data();
  auto bParsing = std::make_shared<LVAI::FaceParsingRecord>();
  b.faceParsing = bParsing;
  a = std::move(b);
  EXPECT_EQ(a.landmarks.data(), bStorage);
  EXPECT_EQ(a.landmarks.rows(), 6);
  // The source is not empty after the move: it holds the target's old matrix, whose memory lives
  // on until b is destroyed or assigned again.
  EXPECT_EQ(b.landmarks.data(), aStorage);
  EXPECT_EQ(a.faceParsing, bParsing);
}

TEST(FaceInternalTest, ShrinkingTheListKeepsTheFirstFace) {
  FaceFeaturesInternal list = ListWithFaces(3);
  const std::vector<float> xy = Points(5, 0.0f);
  LVAI::SetLandmarks(&list, 0, xy.data(), 5);
  ASSERT_EQ(LVAI::SetFaceCount(&list, 1), 0);
  ASSERT_EQ(LVAI::GetFaceCount(&list), 1);
  EXPECT_EQ(LVAI::GetFaceId(&list, 0), 100);
  std::size_t count = 0;
  const float* points = LVAI::GetLandmarks(&list, 0, count);
  ASSERT_EQ(count, 5u);
  EXPECT_EQ(points[9], 9.0f);
  // Growing again must not bring back the dropped face: index 1 had id 101 and now has the default
  // -1.
  ASSERT_EQ(LVAI::SetFaceCount(&list, 2), 0);
  EXPECT_EQ(LVAI::GetFaceId(&list, 1), -1);
}

TEST(FaceListCopyTest, DeepCopyClonesMasksParsingAndIdentityButSharesThe3DFace) {
  FaceFeaturesInternal source = ListWithFaces(1);
  source.listFlags = 7;
  source.listState = 3;
  source.frameWidth = 64.0f;
  const unsigned char mask[4] = {1, 2, 3, 4};
  const float transform[6] = {1, 0, 0, 0, 1, 0};
  LVAI::SetMouthMask(&source, 0, mask, 2, 2, transform);
  auto parsing = LVAI::CreateFaceParsing();
  LVAI::Image image;
  ASSERT_TRUE(image.create(2, 2, LVCore::PIX_GRAY8, 1));
  image.plane0[0] = 42;
  LVAI::SetFaceParsingImages(parsing, {image});
  ASSERT_EQ(LVAI::SetFaceParsing(&source, 0, parsing), 0);

  // Gives the copy its own mask pixels, parsing record and identity, so changing those leaves the
  // source alone. The 3D face is still the same object in both lists.
  FaceFeaturesInternal copy = LVAI::copyFaceList(source);
  EXPECT_EQ(copy.listFlags, 7);
  EXPECT_EQ(copy.listState, 3);
  EXPECT_EQ(copy.frameWidth, 64.0f);
  const FaceInternal& s = source.faces[0];
  FaceInternal& c = copy.faces[0];
  EXPECT_NE(c.mouthMask.plane0, s.mouthMask.plane0);
  EXPECT_EQ(c.mouthMask.plane0[3], 4);
  ASSERT_TRUE(c.faceParsing);
  EXPECT_NE(c.faceParsing, s.faceParsing);
  EXPECT_NE(c.faceParsing->images[0].plane0, s.faceParsing->images[0].plane0);
  EXPECT_EQ(c.faceParsing->images[0].plane0[0], 42);
  EXPECT_NE(c.identity, s.identity);
  EXPECT_EQ(c.face3D, s.face3D);

  // Unlike copyFaceList, this also duplicates the 3D face, so the matrix write below does not
  // reach the source.
  FaceFeaturesInternal clone = LVAI::cloneFaceList(source);
  ASSERT_TRUE(clone.faces[0].face3D);
  EXPECT_NE(clone.faces[0].face3D, s.face3D);
  clone.faces[0].face3D->matrix(0, 0) = 5.0f;
  EXPECT_EQ(s.face3D->matrix(0, 0), 0.0f);
}

TEST(FaceAccessorTest, MissingListAndBadIndexGiveThePlaceholders) {
  FaceFeaturesInternal list = ListWithFaces(2);
  // Both failures must give the same results. The cast gives the null the same type as &list,
  // which the braced list needs for its element type to be deduced.
  for (FaceFeaturesInternal* target : {static_cast<FaceFeaturesInternal*>(nullptr), &list}) {
    SCOPED_TRACE(target == nullptr ? "no list" : "index out of range");
    // Equal to the face count, so it is the first index past the end.
    const std::size_t i = 2;
    EXPECT_EQ(LVAI::GetFaceId(target, i), -1);
    EXPECT_EQ(LVAI::GetConfidence(target, i), -1.0f);
    EXPECT_EQ(LVAI::GetBox(target, i), (LVAI::Box4f{-1.0f, -1.0f, 0.0f, 0.0f}));
    EXPECT_EQ(LVAI::GetAccuracyType(target, i), 0);
    // The 7 is there to be overwritten: the getters must reset the count to 0 even when they
    // return null. It is set again before the next calls for the same reason.
    std::size_t count = 7;
    EXPECT_EQ(LVAI::GetLandmarks(target, i, count), nullptr);
    EXPECT_EQ(count, 0u);
    count = 7;
    EXPECT_EQ(LVAI::GetVisibility(target, i, count), nullptr);
    EXPECT_EQ(count, 0u);
    count = 7;
    EXPECT_EQ(LVAI::GetFace3DVertices(target, i, count), nullptr);
    EXPECT_EQ(count, 0u);
    float angles[3] = {5, 5, 5};
    // Unlike the counts and mask sizes, the angles are left as they were, so a caller has to
    // initialise them.
    LVAI::GetPoseAngles(target, i, angles);
    EXPECT_EQ(angles[0], 5.0f);
    int width = 3, height = 3;
    float transform[6];
    EXPECT_EQ(LVAI::GetMouthMask(target, i, width, height, transform), nullptr);
    EXPECT_EQ(width, 0);
    EXPECT_EQ(height, 0);
    const uint32_t keys[1] = {3};
    float values[1];
    EXPECT_EQ(LVAI::GetAttributes(target, i, keys, values, 1), -1);
    EXPECT_EQ(LVAI::SetFaceParsing(target, i, LVAI::CreateFaceParsing()), -1);
    // Returns an empty record here, not a null handle, so the result can be dereferenced.
    LVAI::FaceParsingHandle parsing = LVAI::GetFaceParsing(target, i);
    ASSERT_TRUE(parsing);
    EXPECT_TRUE(parsing->images.empty());
    // Writes past the list are ignored.
    LVAI::SetFaceId(target, i, 9);
    LVAI::SetBox(target, i, 1, 2, 3, 4);
    LVAI::SetLandmarks(target, i, Points(3, 0).data(), 3);
  }
  EXPECT_EQ(LVAI::GetFaceCount(nullptr), -1);
  EXPECT_EQ(LVAI::SetFaceCount(nullptr, 3), -1);
  EXPECT_EQ(LVAI::GetListState(nullptr), -1);
  // The ignored writes must not have grown the list either.
  EXPECT_EQ(LVAI::GetFaceCount(&list), 2);
}

TEST(FaceAccessorTest, ScalarFieldsReadBackWhatWasSet) {
  FaceFeaturesInternal list = ListWithFaces(1);
  LVAI::SetConfidence(&list, 0, 0.75f);
  LVAI::SetBox(&list, 0, 1, 2, 3, 4);
  list.faces[0].accuracyType = 34;
  list.listState = 2;
  EXPECT_EQ(LVAI::GetConfidence(&list, 0), 0.75f);
  EXPECT_EQ(LVAI::GetBox(&list, 0), (LVAI::Box4f{1, 2, 3, 4}));
  EXPECT_EQ(LVAI::GetAccuracyType(&list, 0), 34);
  EXPECT_EQ(LVAI::GetListState(&list), 2);
}

// The rule for a pointer and its count: both given stores a copy, both missing clears the field,
// and only one missing leaves it unchanged.
TEST(FaceAccessorTest, PointSettersFollowTheStorageRule) {
  FaceFeaturesInternal list = ListWithFaces(1);
  const std::vector<float> xy = Points(5, 1.0f);
  LVAI::SetLandmarks(&list, 0, xy.data(), 5);
  std::size_t count = 0;
  ASSERT_NE(LVAI::GetLandmarks(&list, 0, count), nullptr);
  EXPECT_EQ(count, 5u);

  LVAI::SetLandmarks(&list, 0, nullptr, 5);  // one of the two missing: unchanged
  LVAI::SetLandmarks(&list, 0, xy.data(), 0);
  const float* points = LVAI::GetLandmarks(&list, 0, count);
  ASSERT_EQ(count, 5u);
  EXPECT_EQ(points[2], 3.0f);
  // Flat element 2 is the x of point 1, so landmarks hold one point per row with x and y side by
  // side.
  EXPECT_EQ(list.faces[0].landmarks(1, 0), 3.0f);

  LVAI::SetLandmarks(&list, 0, nullptr, 0);
  EXPECT_EQ(LVAI::GetLandmarks(&list, 0, count), nullptr);
  EXPECT_EQ(count, 0u);
  EXPECT_EQ(list.faces[0].landmarks.size(), 0);

  const float vis[3] = {0.1f, 0.2f, 0.3f};
  LVAI::SetVisibility(&list, 0, vis, 3);
  const float* read = LVAI::GetVisibility(&list, 0, count);
  ASSERT_EQ(count, 3u);
  EXPECT_EQ(read[2], 0.3f);

  const std::vector<float> xyz = {1, 2, 3, 4, 5, 6};
  LVAI::SetFace3DVertices(&list, 0, xyz.data(), 2);
  const float* vertices = LVAI::GetFace3DVertices(&list, 0, count);
  ASSERT_EQ(count, 2u);
  EXPECT_EQ(vertices[3], 4.0f);
  // Vertices hold one point per column instead: flat element 3 is the x of vertex 1, at row 0,
  // column 1.
  EXPECT_EQ(list.faces[0].face3D->vertices(0, 1), 4.0f);
  LVAI::SetFace3DVertices(&list, 0, nullptr, 0);
  EXPECT_EQ(LVAI::GetFace3DVertices(&list, 0, count), nullptr);

  // Twice this count no longer fits a signed size, so the matrix allocation throws. That has to
  // happen before any copying, as xy holds just 5 points.
  EXPECT_THROW(LVAI::SetLandmarks(&list, 0, xy.data(), std::size_t(-1) / 2), std::bad_alloc);
}

TEST(FaceAccessorTest, ForeheadPointsExistOnlyFor194Landmarks) {
  FaceFeaturesInternal list = ListWithFaces(1);
  std::size_t count = 9;
  LVAI::SetLandmarks(&list, 0, Points(142, 0).data(), 142);
  EXPECT_EQ(LVAI::GetForeheadLandmarks(&list, 0, count), nullptr);
  EXPECT_EQ(count, 0u);
  LVAI::SetLandmarks(&list, 0, Points(194, 0).data(), 194);
  const float* forehead = LVAI::GetForeheadLandmarks(&list, 0, count);
  // The forehead points are rows 142 to 193. With base 0 a value equals its flat index: row 142
  // starts at 2 x 142 = 284, and the last y is at 2 x 193 + 1 = 387.
  ASSERT_NE(forehead, nullptr);
  EXPECT_EQ(count, 52u);
  EXPECT_EQ(forehead[0], 284.0f);  // x of row 142
  EXPECT_EQ(forehead[103], 387.0f);  // y of row 193
}

TEST(FaceAccessorTest, PoseAnglesAreStoredRawAndReadWrapped) {
  FaceFeaturesInternal list = ListWithFaces(1);
  LVAI::SetPoseAngles(&list, 0, 4.0f, 4.0f, -0.5f);
  EXPECT_EQ(list.faces[0].yaw, 4.0f);
  float angles[3];
  LVAI::GetPoseAngles(&list, 0, angles);
  // 4.0 lies beyond pi, so the getter takes off 2 pi and gives about -2.2832. The -0.5 is in range
  // and comes back unchanged.
  EXPECT_NEAR(angles[0], -2.2832f, 1e-4f);
  EXPECT_NEAR(angles[1], 4.0f - 2.0f * static_cast<float>(M_PI), 1e-6f);
  EXPECT_EQ(angles[2], -0.5f);
  LVAI::GetPoseAngles(&list, 0, nullptr);  // no out pointer: nothing happens

  const float matrix[16] = {1, 2, 3, 4, 5, 6, 7, 8, 9, 10, 11, 12, 13, 14, 15, 16};
  const float euler[3] = {0.1f, 0.2f, 0.3f};
  LVAI::SetFace3DMatrix(&list, 0, matrix);
  LVAI::SetFace3DPoseEuler(&list, 0, euler);
  float m[16], e[3];
  LVAI::GetFace3DMatrix(&list, 0, m);
  LVAI::GetFace3DPoseEuler(&list, 0, e);
  EXPECT_EQ(m[15], 16.0f);
  EXPECT_EQ(e[2], 0.3f);
}

TEST(FaceAccessorTest, AttributesStopAtTheFirstMissingKey) {
  FaceFeaturesInternal list = ListWithFaces(1);
  const uint32_t keys[2] = {3, 4};
  const float set[1] = {0.9f};
  // Only key 3 is stored, as the count is 1.
  LVAI::SetAttributes(&list, 0, keys, set, 1);
  float values[2] = {-5, -5};
  // On failure the output can be partly filled: the value before the missing key is written, the
  // one after it is untouched. A caller must not use the array after -1.
  EXPECT_EQ(LVAI::GetAttributes(&list, 0, keys, values, 2), -1);
  EXPECT_EQ(values[0], 0.9f);
  EXPECT_EQ(values[1], -5.0f);
  // Asking for zero keys counts as a failure, not as an empty success.
  EXPECT_EQ(LVAI::GetAttributes(&list, 0, keys, values, 0), -1);
  EXPECT_EQ(LVAI::GetAttributes(&list, 0, keys, values, 1), 0);

  LVAI::SetAttributes(&list, 0, keys, nullptr, 1);  // erase
  EXPECT_TRUE(list.faces[0].attributes.empty());
}

TEST(FaceAccessorTest, MouthMaskIsAPrivateCopyOfTheCallersPixels) {
  FaceFeaturesInternal list = ListWithFaces(1);
  const float transform[6] = {1, 2, 3, 4, 5, 6};
  {
    // The vector is destroyed at the end of this block, before the mask is read, so the list must
    // hold its own pixels.
    std::vector<unsigned char> pixels(6 * 4);
    for (std::size_t i = 0; i < pixels.size(); ++i) pixels[i] = static_cast<unsigned char>(i);
    LVAI::SetMouthMask(&list, 0, pixels.data(), 6, 4, transform);
  }
  int width = 0, height = 0;
  float out[6];
  const unsigned char* mask = LVAI::GetMouthMask(&list, 0, width, height, out);
  ASSERT_NE(mask, nullptr);
  EXPECT_EQ(width, 6);
  EXPECT_EQ(height, 4);
  EXPECT_EQ(mask[23], 23);
  EXPECT_EQ(out[5], 6.0f);
  EXPECT_EQ(list.faces[0].mouthMask.format, LVCore::PIX_GRAY8);
  EXPECT_EQ(list.faces[0].mouthMask.stride0, 6);
  // Without room for the transform the getter reports no mask at all and sets the sizes to 0,
  // although the mask is still stored.
  EXPECT_EQ(LVAI::GetMouthMask(&list, 0, width, height, nullptr), nullptr);
  EXPECT_EQ(width, 0);

  const unsigned char other[1] = {1};
  LVAI::SetMouthMask(&list, 0, other, 1, 1, nullptr);  // one missing: unchanged
  EXPECT_EQ(list.faces[0].mouthMask.width, 6);
  LVAI::SetMouthMask(&list, 0, nullptr, 0, 0, nullptr);
  EXPECT_TRUE(list.faces[0].mouthMask.empty());
  // Clearing removes the pixels only; the transform from the first call stays, so it does not tell
  // whether a mask exists.
  EXPECT_EQ(list.faces[0].mouthMaskTransform[0], 1.0f);
}

TEST(FaceAccessorTest, FaceParsingIsCopiedInAndOut) {
  FaceFeaturesInternal list = ListWithFaces(1);
  LVAI::FaceParsingHandle handle = LVAI::CreateFaceParsing();
  LVAI::Image image;
  ASSERT_TRUE(image.create(4, 4, LVCore::PIX_GRAY8, 1));
  LVAI::SetFaceParsingImages(handle, std::vector<LVAI::Image>(7, image));
  const float matrix[6] = {2, 0, 1, 0, 2, 1};
  LVAI::SetFaceParsingMatrix(handle, matrix);
  LVAI::SetFaceParsingSize(handle, 64, 48);
  ASSERT_EQ(LVAI::SetFaceParsing(&list, 0, handle), 0);

  // Changing the handle after it was stored must not reach the list, which keeps 64 as width and
  // its 7 images.
  LVAI::SetFaceParsingSize(handle, 1, 1);
  LVAI::SetFaceParsingImages(handle, {});
  const LVAI::FaceParsingRecord& stored = *list.faces[0].faceParsing;
  EXPECT_EQ(stored.width, 64);
  EXPECT_EQ(stored.images.size(), 7u);
  // Only the record is copied: its images point to the same pixels, so a write through
  // image.plane0 would also show in the stored record.
  EXPECT_EQ(stored.images[0].plane0, image.plane0);  // pixels stay shared

  LVAI::FaceParsingHandle read = LVAI::GetFaceParsing(&list, 0);
  EXPECT_NE(read, list.faces[0].faceParsing);
  float m[6];
  LVAI::GetFaceParsingMatrix(read, m);
  EXPECT_EQ(m[2], 1.0f);
  EXPECT_EQ(LVAI::GetFaceParsingImages(read).size(), 7u);
  // Takes the handle by reference and resets it; the list keeps its own record.
  LVAI::ReleaseFaceParsing(read);
  EXPECT_FALSE(read);
  EXPECT_EQ(LVAI::SetFaceParsing(&list, 0, nullptr), -1);
}

}  // namespace
