/*
 * Exercises a record of detected faces through its exported setters and getters, and looks into
 * the private record behind it wherever stored state differs from what a getter returns. Data
 * enters either through those setters or through small helpers that write the internal arrays
 * directly. Landmark, visibility, mask and upright data are read from views rebuilt while a stale
 * flag is set, so a test that writes internals directly needs the view to be stale still, or calls
 * setDetectionShape to make it so. Fixture values encode their own index, which lets an
 * expectation show where a point came from. Process-wide hooks, namely the allocation failure
 * count and the model factory, are changed through scope guards that put them back.
 */
#include <android/log.h>
#include <gtest/gtest.h>

#include <cmath>
#include <cstdint>
#include <iterator>
#include <set>
#include <string>
#include <vector>

#include "Lucernova/FaceFeatures.h"
#include "core/FaceFeaturesImpl.h"
#include "core/RecordTestHooks.h"
#include "support/LogCapture.h"

using Lucernova::FaceFeatures;
using Lucernova::Image;
using Lucernova::IPoint_;
using Lucernova::IVector;
using Lucernova::Rect_;
using LVCore::FaceFeaturesImpl;
using LVCore::kLandmarkExportOrder;

namespace {

constexpr float kPi = 3.14159265f;

// Makes the next count record allocations fail. The destructor sets the number back to 0, so
// failures not yet used up cannot reach a later test, even when an ASSERT returns early.
struct RecordAllocFailure {
  explicit RecordAllocFailure(int count) { LVCore::FailNextRecordAllocations(count); }
  ~RecordAllocFailure() { LVCore::FailNextRecordAllocations(0); }
};

// Bypasses the exported interface and raises no stale flag. The record must have storage, and at()
// throws for an index past the stored faces. Fetch the reference again after setFaceCount, because
// that replaces the faces.
LVAI::FaceInternal& FaceOf(FaceFeatures& f, std::size_t i) {
  return FaceFeaturesImpl::Of(f)->m_pInternal->faces.at(i);
}

// Internal point k of face i becomes (k + offset, 1000 + k + offset).
void SetInternalPoints(FaceFeatures& f, std::size_t i, int count, float offset = 0.0f) {
  // Row k is point k, with x in column 0 and y in column 1. The gap of 1000 keeps the axes apart:
  // with no offset, point 109 is (109, 1109), so a swapped axis or a wrong index shows up in the
  // value.
  LVAI::PointMatrix points(count, 2);
  for (int k = 0; k < count; ++k) {
    points(k, 0) = static_cast<float>(k) + offset;
    points(k, 1) = 1000.0f + static_cast<float>(k) + offset;
  }
  // The whole matrix is replaced, so the face's point count becomes exactly count. A view parsed
  // before this call would still hold the old points.
  FaceOf(f, i).landmarks = points;
}

// Value k is k / 1000, so internal point 109 reads back as 0.109. Like SetInternalPoints, this
// replaces the whole array and leaves the stale flags alone.
void SetInternalVisibility(FaceFeatures& f, std::size_t i, int count) {
  LVAI::FloatVector values(count);
  for (int k = 0; k < count; ++k) values[k] = static_cast<float>(k) / 1000.0f;
  FaceOf(f, i).visibility = values;
}

// Counts entries, not occurrences: an entry with the right priority counts once however often the
// fragment appears in it. The same text logged at another priority is left out.
int CountContaining(const lvtest::LogCapture& log, const std::string& fragment, int priority) {
  int n = 0;
  for (const lvtest::LogEntry& e : log.Entries()) {
    if (e.priority == priority && e.text.find(fragment) != std::string::npos) ++n;
  }
  return n;
}

TEST(FaceFeaturesTest, LandmarkExportOrderIsAPermutationWithTheListedRuns) {
  std::set<int> seen(kLandmarkExportOrder, kLandmarkExportOrder + 142);
  // The set drops duplicates, so 142 distinct values with minimum 0 and maximum 141 can only be
  // each of 0..141 exactly once.
  EXPECT_EQ(seen.size(), 142u);
  EXPECT_EQ(*seen.begin(), 0);
  EXPECT_EQ(*seen.rbegin(), 141);
  // The three loops pin the consecutive runs: exported 0..32 come from internal 109..141, 33..50
  // from 0..17, and 66..74 from 18..26.
  for (int j = 0; j <= 32; ++j) EXPECT_EQ(kLandmarkExportOrder[j], 109 + j);
  for (int j = 33; j <= 50; ++j) EXPECT_EQ(kLandmarkExportOrder[j], j - 33);
  for (int j = 66; j <= 74; ++j) EXPECT_EQ(kLandmarkExportOrder[j], 18 + j - 66);
  // Single entries outside the runs above. Exported 117 and 118 lie on either side of the cut for
  // the reduced export, which holds only the first 118 points.
  EXPECT_EQ(kLandmarkExportOrder[51], 57);
  EXPECT_EQ(kLandmarkExportOrder[90], 73);
  EXPECT_EQ(kLandmarkExportOrder[117], 103);
  EXPECT_EQ(kLandmarkExportOrder[118], 28);
  EXPECT_EQ(kLandmarkExportOrder[141], 108);
}

TEST(FaceFeaturesTest, NewRecordHasNoFacesAndTheDefaultShape) {
  FaceFeatures f;
  EXPECT_EQ(f.getFaceCount(), 0u);
  // Starting at 7 proves that the getter writes all three outputs, since none of the expected
  // defaults is 7.
  int w = 7, h = 7, o = 7;
  f.getDetectionShape(w, h, o);
  EXPECT_EQ(w, 0);
  EXPECT_EQ(h, 0);
  EXPECT_EQ(o, 1);
  const FaceFeaturesImpl* impl = FaceFeaturesImpl::Of(f);
  ASSERT_NE(impl, nullptr);
  EXPECT_FLOAT_EQ(impl->m_fConfidenceThreshold, 1.0f);
  EXPECT_EQ(impl->m_nMaxFaceCount, 10);
  EXPECT_FALSE(impl->m_bConfidenceGate);
  // Views start out stale, so the first read of a record builds them instead of returning
  // something never filled.
  EXPECT_TRUE(impl->m_bLandmarkDirty && impl->m_bUprightDirty &&
              impl->m_lipMask.m_bMouthClosedReset);
  EXPECT_EQ(f.getFaceLandmark2D(0), nullptr);
  EXPECT_EQ(f.getMouthMask(0, nullptr), nullptr);
}

TEST(FaceFeaturesTest, SetFaceCountReplacesEveryFaceWithDefaults) {
  FaceFeatures f;
  f.setFaceCount(2);
  f.setFaceID(0, 42);
  // Growing from 2 to 3 does not keep the first two faces: the id 42 set on face 0 is gone and
  // reads as -1 again.
  f.setFaceCount(3);
  ASSERT_EQ(f.getFaceCount(), 3u);
  for (std::size_t i = 0; i < 3; ++i) {
    EXPECT_EQ(f.getFaceID(i), -1);
    // NaN means the face exists but has no confidence yet. An index outside the faces gives -1
    // instead, as checked further down, so the two cases can be told apart.
    EXPECT_TRUE(std::isnan(f.getFaceConfidence(i)));
    const Rect_<float> box = f.getFaceBox(i);
    EXPECT_EQ(box.x, 0.0f);
    EXPECT_EQ(box.y, 0.0f);
    EXPECT_EQ(box.width, 0.0f);
    EXPECT_EQ(box.height, 0.0f);
    EXPECT_TRUE(std::isnan(f.getPitchRadian(i)));
    EXPECT_TRUE(std::isnan(f.getYawRadian(i)));
    EXPECT_TRUE(std::isnan(f.getRollRadian(i)));
  }
  // Index 5 is past the three faces. The box placeholder sits at (-1, -1) with no size, whereas an
  // existing face that was never given a box has one at (0, 0).
  const Rect_<float> bad = f.getFaceBox(5);
  EXPECT_EQ(bad.x, -1.0f);
  EXPECT_EQ(bad.y, -1.0f);
  EXPECT_EQ(bad.width, 0.0f);
  EXPECT_EQ(bad.height, 0.0f);
  EXPECT_TRUE(std::isnan(f.getPitchRadian(5)));
  EXPECT_EQ(f.getFaceID(5), -1);
  EXPECT_EQ(f.getFaceConfidence(5), -1.0f);
  f.setFaceID(5, 3);  // a bad index changes nothing and does not fail
  EXPECT_EQ(f.getFaceCount(), 3u);
}

TEST(FaceFeaturesTest, FaceCountIsCappedButEveryStoredFaceStaysReachable) {
  FaceFeatures f;
  f.setFaceCount(12);
  // Ids run from 100 to 111, so an id minus 100 is the index of its face.
  for (std::size_t i = 0; i < 12; ++i) f.setFaceID(i, 100 + static_cast<int>(i));
  EXPECT_EQ(f.getFaceCount(), 10u);
  // Access by index goes by the stored faces, not by the reported count of 10, so face 11 can
  // still be read and written.
  EXPECT_EQ(f.getFaceID(11), 111);
  EXPECT_EQ(f.getIndexByFaceID(105), 5);
  EXPECT_EQ(f.getIndexByFaceID(111), -1);  // stored, but past the reported count
  EXPECT_EQ(f.getIndexByFaceID(7), -1);
}

TEST(FaceFeaturesTest, ScalarSettersStoreAndGettersNormaliseAngles) {
  FaceFeatures f;
  f.setFaceCount(1);
  f.setFaceConfidence(0, 0.75f);
  Rect_<float> box(1.5f, 2.5f, 30.0f, 40.0f);
  f.setFaceBox(0, box);
  EXPECT_EQ(f.getFaceConfidence(0), 0.75f);
  EXPECT_EQ(f.getFaceBox(0).width, 30.0f);
  EXPECT_EQ(f.getFaceBox(0).y, 2.5f);

  f.setPitchRadian(0, 4.0f);
  // Reading wraps the angle by a full turn: 4.0 - 2 * pi is about -2.2832. The stored value is
  // left alone by the read.
  EXPECT_NEAR(f.getPitchRadian(0), -2.2832f, 1e-4f);
  EXPECT_EQ(FaceOf(f, 0).pitch, 4.0f);  // stored as given

  f.setYawRadian(0, 7.0f);  // the other two are now stored normalised
  EXPECT_NEAR(FaceOf(f, 0).pitch, -2.2832f, 1e-4f);
  EXPECT_EQ(FaceOf(f, 0).yaw, 7.0f);
  // An angle that was never set stays NaN through the normalising, so it still reads as unset.
  EXPECT_TRUE(std::isnan(FaceOf(f, 0).roll));

  // The result range is [-pi, pi), closed below and open above, so pi itself becomes -pi. Several
  // turns are removed too: 20 - 6 * pi is about 1.1504.
  struct Case {
    float in;
    float out;
  } cases[] = {{0.0f, 0.0f},     {kPi, -kPi},
               {-kPi, -kPi},     {3.0f * kPi / 2.0f, -kPi / 2.0f},
               {-4.0f, 2.2832f}, {20.0f, 20.0f - 6.0f * kPi}};
  for (const Case& c : cases) {
    f.setRollRadian(0, c.in);
    const float got = f.getRollRadian(0);
    EXPECT_NEAR(got, c.out, 1e-4f) << c.in;
    // The lower bound has a little slack for float rounding around -pi, while the upper bound is
    // strict because pi must not come back.
    EXPECT_GE(got, -kPi - 1e-6f) << c.in;
    EXPECT_LT(got, kPi) << c.in;
  }
}

TEST(FaceFeaturesTest, RecordWithoutStorageReturnsPlaceholders) {
  // Has to come before f, whose construction uses up the single failure. The record named good,
  // made further down, then gets its storage normally.
  RecordAllocFailure failure(1);
  FaceFeatures f;
  f.setFaceCount(3);
  EXPECT_EQ(f.getFaceCount(), 0u);
  EXPECT_EQ(f.getFaceID(0), -1);
  // Looking for -1, the id that faces without one report, still finds nothing here because there
  // are no faces to search.
  EXPECT_EQ(f.getIndexByFaceID(-1), -1);
  EXPECT_EQ(f.getFaceConfidence(0), -1.0f);
  // Without a record the box is at (0, 0), unlike the (-1, -1) given for a bad index on a working
  // record.
  EXPECT_EQ(f.getFaceBox(0).x, 0.0f);
  EXPECT_EQ(f.getFaceBox(0).width, 0.0f);
  EXPECT_TRUE(std::isnan(f.getPitchRadian(0)));
  EXPECT_EQ(f.getFaceLandmark2D(0), nullptr);
  EXPECT_EQ(f.getFaceLandmark2DVisable(0), nullptr);
  // The 9 shows that the count is set to 0 even though no points are returned, so a caller can
  // loop over n without checking the pointer first.
  std::size_t n = 9;
  EXPECT_EQ(f.getForeheadLandmark2D(0, n), nullptr);
  EXPECT_EQ(n, 0u);
  float m[6] = {};
  EXPECT_EQ(f.getMouthMask(0, m), nullptr);
  EXPECT_EQ(f.getFaceParsing(0, m), nullptr);
  EXPECT_EQ(f.getFace3D(0, n, nullptr), nullptr);
  float male = 0.0f, female = 0.0f;
  EXPECT_EQ(f.getGender(0, male, female), -1);
  EXPECT_EQ(male, -1.0f);
  EXPECT_EQ(female, -1.0f);
  // Setters with a result report -1 when there is no record. A bad index on a working record gives
  // 0 instead, as the attribute test shows.
  EXPECT_EQ(f.setGender(0, 1.0f, 2.0f), -1);
  EXPECT_EQ(f.setAge(0, 30.0f), -1);
  EXPECT_EQ(f.getAge(0), -1.0f);
  EXPECT_EQ(f.getFaceLandmarkAccuracyType(0), Lucernova::ALG_ACC_TYPE_NONE);
  // The shape placeholder is (-1, -1, 0), distinct from the (0, 0, 1) of a new record. The outputs
  // start at other values, and the setDetectionShape call in between has no effect.
  int w = 0, h = 0, o = 5;
  f.setDetectionShape(10, 10, 1);
  f.getDetectionShape(w, h, o);
  EXPECT_EQ(w, -1);
  EXPECT_EQ(h, -1);
  EXPECT_EQ(o, 0);
  EXPECT_EQ(f.serialize("/tmp/unused.face"), -1);
  EXPECT_EQ(f.deserialize("/tmp/unused.face"), -1);

  FaceFeatures good;
  float identity[6] = {1, 0, 0, 0, 1, 0};
  // The missing record is tried as source and as target, because the operations need storage on
  // both sides.
  EXPECT_EQ(FaceFeatures::rotate(f, good, 1), -1);
  EXPECT_EQ(FaceFeatures::rotate(good, f, 1), -1);
  EXPECT_EQ(FaceFeatures::resize(good, f, 1, 1, 2, 2), -1);
  EXPECT_EQ(FaceFeatures::warp(f, good, identity), -1);

  FaceFeatures copy(f);  // a copy of a record-less object has no record either
  copy.getDetectionShape(w, h, o);
  EXPECT_EQ(w, -1);
  good = f;
  good.getDetectionShape(w, h, o);
  EXPECT_EQ(w, -1);
}

TEST(FaceFeaturesTest, AttributesUseTheirKeysAndStopAtTheFirstMissingOne) {
  FaceFeatures f;
  f.setFaceCount(1);
  // Key 3 holds the male value. With only that one present, getGender fills male, stops at the
  // missing female value, leaves female at -1 and returns -1, so outputs can be half filled on
  // failure.
  FaceOf(f, 0).attributes[3] = 0.8f;
  float male = 0.0f, female = 0.0f;
  EXPECT_EQ(f.getGender(0, male, female), -1);
  EXPECT_EQ(male, 0.8f);
  EXPECT_EQ(female, -1.0f);
  EXPECT_EQ(f.getAge(0), -1.0f);

  EXPECT_EQ(f.setGender(0, 0.3f, 0.7f), 0);
  EXPECT_EQ(f.getGender(0, male, female), 0);
  EXPECT_EQ(male, 0.3f);
  EXPECT_EQ(female, 0.7f);
  EXPECT_EQ(f.setAgeDivide(0, 0.25f, 0.5f), 0);
  // The pair's first value is stored under key 2 and the second under key 1, so the key order runs
  // against the argument order. The age itself has key 0.
  EXPECT_EQ(FaceOf(f, 0).attributes.at(2), 0.25f);
  EXPECT_EQ(FaceOf(f, 0).attributes.at(1), 0.5f);
  float first = 0.0f, second = 0.0f;
  EXPECT_EQ(f.getAgeDivide(0, first, second), 0);
  EXPECT_EQ(first, 0.25f);
  EXPECT_EQ(second, 0.5f);
  EXPECT_EQ(f.setAge(0, 31.0f), 0);
  EXPECT_EQ(f.getAge(0), 31.0f);
  EXPECT_EQ(FaceOf(f, 0).attributes.at(0), 31.0f);

  EXPECT_EQ(f.setGender(4, 1.0f, 1.0f), 0);  // a bad index changes nothing, still 0
  EXPECT_EQ(f.getGender(4, male, female), -1);
  EXPECT_EQ(male, -1.0f);
  EXPECT_EQ(female, -1.0f);
  EXPECT_EQ(f.getAge(4), -1.0f);
}

TEST(FaceFeaturesTest, AccuracyTypeIsReportedInTheExportedCodes) {
  FaceFeatures f;
  f.setFaceCount(1);
  // Only the internal codes 33, 34 and 35 have an exported counterpart. An internal 16 is not
  // passed through as ALG_ACC_TYPE_16 but gives NONE, like -1.
  struct Case {
    int32_t internal;
    Lucernova::ALG_ACC_TYPE exported;
  } cases[] = {{33, Lucernova::ALG_ACC_TYPE_16},
               {34, Lucernova::ALG_ACC_TYPE_17},
               {35, Lucernova::ALG_ACC_TYPE_32},
               {16, Lucernova::ALG_ACC_TYPE_NONE},
               {-1, Lucernova::ALG_ACC_TYPE_NONE}};
  for (const Case& c : cases) {
    FaceOf(f, 0).accuracyType = c.internal;
    // Called before every read: if the setter stored its argument, the cases expecting another
    // code would fail.
    f.setFaceLandmarkAccuracyType(0, Lucernova::ALG_ACC_TYPE_32);  // ignored
    EXPECT_EQ(f.getFaceLandmarkAccuracyType(0), c.exported) << c.internal;
  }
  EXPECT_EQ(f.getFaceLandmarkAccuracyType(3), Lucernova::ALG_ACC_TYPE_NONE);
}

TEST(FaceFeaturesTest, LandmarkSetterRefusesShortListsAndScattersIntoInternalOrder) {
  FaceFeatures f;
  f.setFaceCount(1);
  // The half offset gives stored coordinates that the whole-numbered lists set below cannot match,
  // so a partial write would show.
  SetInternalPoints(f, 0, 142, 0.5f);
  const LVAI::PointMatrix before = FaceOf(f, 0).landmarks;

  // One point fewer than the 118 of the reduced export.
  IVector<IPoint_<float>> shortList(117, IPoint_<float>(3.0f, 4.0f));
  {
    lvtest::LogCapture log;
    f.setFaceLandmark2D(0, &shortList);
    EXPECT_EQ(CountContaining(log, "set faceLmk err 117", ANDROID_LOG_ERROR), 1);
  }
  // The whole matrix is compared, since a refused list must not leave some of its points behind.
  EXPECT_TRUE(FaceOf(f, 0).landmarks == before);

  IVector<IPoint_<float>> points(142);
  // Point j is (2j, 3j + 1), different for every j, so any misplaced point is noticed. Exported
  // 33, for example, has x = 66 and belongs in internal row 0.
  for (std::size_t j = 0; j < 142; ++j) points[j] = IPoint_<float>(j * 2.0f, j * 3.0f + 1.0f);
  f.setFaceLandmark2D(0, &points);
  const LVAI::PointMatrix& stored = FaceOf(f, 0).landmarks;
  ASSERT_EQ(stored.rows(), 142);
  EXPECT_EQ(stored(109, 0), 0.0f);  // exported 0 is internal 109
  EXPECT_EQ(stored(0, 0), 66.0f);   // exported 33 is internal 0
  EXPECT_EQ(stored(108, 1), 141 * 3.0f + 1.0f);

  // Makes the landmark view stale, so the read below gathers the points from the stored matrix and
  // has to undo the setter's scattering exactly.
  f.setDetectionShape(200, 100, 1);
  IVector<IPoint_<float>>* back = f.getFaceLandmark2D(0);
  ASSERT_NE(back, nullptr);
  ASSERT_EQ(back->size(), 142u);
  for (std::size_t j = 0; j < 142; ++j) {
    EXPECT_EQ((*back)[j].x, points[j].x) << j;
    EXPECT_EQ((*back)[j].y, points[j].y) << j;
  }
  f.setFaceLandmark2D(3, &points);  // bad index: nothing
  f.setFaceLandmark2D(0, nullptr);
  EXPECT_EQ(FaceOf(f, 0).landmarks.rows(), 142);
}

TEST(FaceFeaturesTest, FullInternalSetGives142LandmarksAnd52ForeheadPoints) {
  FaceFeatures f;
  f.setFaceCount(2);
  // 194 is 142 face points followed by 52 forehead points in rows 142..193. Face 1 gets just the
  // first 142 and therefore has no forehead.
  SetInternalPoints(f, 0, 194);
  SetInternalPoints(f, 1, 142);
  IVector<IPoint_<float>>* list = f.getFaceLandmark2D(0);
  ASSERT_NE(list, nullptr);
  ASSERT_EQ(list->size(), 142u);
  for (std::size_t j = 0; j < 142; ++j) EXPECT_EQ((*list)[j].x, kLandmarkExportOrder[j]);
  std::size_t n = 0;
  IPoint_<float>* forehead = f.getForeheadLandmark2D(0, n);
  ASSERT_NE(forehead, nullptr);
  ASSERT_EQ(n, 52u);
  // The forehead is exported in stored order, without the reordering used for face points: entry 0
  // is row 142, and entry 51 is row 193 with y = 1193.
  EXPECT_EQ(forehead[0].x, 142.0f);
  EXPECT_EQ(forehead[51].y, 1193.0f);
  EXPECT_EQ(f.getForeheadLandmark2D(1, n), nullptr);
  EXPECT_EQ(n, 0u);

  // Replacing the face points keeps the forehead points.
  IVector<IPoint_<float>> points(142, IPoint_<float>(7.0f, 8.0f));
  f.setFaceLandmark2D(0, &points);
  ASSERT_EQ(FaceOf(f, 0).landmarks.rows(), 194);
  EXPECT_EQ(FaceOf(f, 0).landmarks(0, 0), 7.0f);
  EXPECT_EQ(FaceOf(f, 0).landmarks(142, 0), 142.0f);
  EXPECT_EQ(FaceOf(f, 0).landmarks(193, 1), 1193.0f);
}

TEST(FaceFeaturesTest, ShortInternalSetsExport118PointsOrStayStale) {
  FaceFeatures f;
  f.setFaceCount(2);
  // Two short sets with different outcomes: 130 points are enough for the 118-point export, while
  // 100 points give no export at all.
  SetInternalPoints(f, 0, 130);
  SetInternalPoints(f, 1, 100);
  lvtest::LogCapture log;
  ASSERT_NE(f.getFaceLandmark2D(0), nullptr);
  EXPECT_EQ(f.getFaceLandmark2D(0)->size(), 118u);
  EXPECT_EQ((*f.getFaceLandmark2D(0))[33].x, 0.0f);     // internal 0
  EXPECT_EQ((*f.getFaceLandmark2D(0))[32].x, -1.0f);    // internal 141 lies past the set
  EXPECT_EQ((*f.getFaceLandmark2D(0))[20].y, 1129.0f);  // internal 129
  // At least one rather than exactly one, because the failed face leaves the view stale and every
  // further read parses and logs again.
  EXPECT_GE(CountContaining(log, "faceLmk count err 100", ANDROID_LOG_DEBUG), 1);
  ASSERT_NE(f.getFaceLandmark2D(1), nullptr);
  // A face that cannot be parsed still gives a list, only an empty one. Null is kept for cases
  // such as a bad index.
  EXPECT_EQ(f.getFaceLandmark2D(1)->size(), 0u);
  EXPECT_TRUE(FaceFeaturesImpl::Of(f)->m_bLandmarkDirty);

  // The view stays stale, so the next read parses the repaired face.
  SetInternalPoints(f, 1, 142);
  ASSERT_EQ(f.getFaceLandmark2D(1)->size(), 142u);
  EXPECT_FALSE(FaceFeaturesImpl::Of(f)->m_bLandmarkDirty);
}

TEST(FaceFeaturesTest, ReducedSetsGivePlaceholdersForPointsPastTheirCount) {
  // From 118 to 141 points the export has the same 118 entries. What changes is how many of them
  // name an internal point the face does not have.
  const int counts[] = {118, 120, 130, 141};
  ASSERT_GT(std::size(counts), 0u);
  for (int count : counts) {
    SCOPED_TRACE(count);
    FaceFeatures f;
    f.setFaceCount(1);
    SetInternalPoints(f, 0, count);
    SetInternalVisibility(f, 0, count);
    IVector<IPoint_<float>>* list = f.getFaceLandmark2D(0);
    IVector<float>* visibility = f.getFaceLandmark2DVisable(0);
    ASSERT_NE(list, nullptr);
    ASSERT_NE(visibility, nullptr);
    ASSERT_EQ(list->size(), 118u);
    ASSERT_EQ(visibility->size(), 118u);
    int past = 0;
    for (std::size_t j = 0; j < 118; ++j) {
      const int source = kLandmarkExportOrder[j];
      // The exported entry exists, but its source row does not, so it must hold (-1, -1) rather
      // than read past the matrix. With 130 points, exported 21..32 are affected, as they name
      // internal 130..141.
      if (source >= count) {
        ++past;
        EXPECT_EQ((*list)[j].x, -1.0f) << j;
        EXPECT_EQ((*list)[j].y, -1.0f) << j;
      } else {
        EXPECT_EQ((*list)[j].x, static_cast<float>(source)) << j;
        EXPECT_EQ((*list)[j].y, 1000.0f + static_cast<float>(source)) << j;
        EXPECT_FLOAT_EQ((*visibility)[j], static_cast<float>(source) / 1000.0f) << j;
      }
    }
    // Exported 0..32 are internal 109..141, so every internal point from count to 141 is named.
    EXPECT_EQ(past, 142 - count);
  }
}

TEST(FaceFeaturesTest, ConfidenceGateGivesPlaceholderPointsAndFullVisibility) {
  FaceFeatures f;
  f.setFaceCount(2);
  for (std::size_t i = 0; i < 2; ++i) {
    SetInternalPoints(f, i, 142);
    SetInternalVisibility(f, i, 142);
  }
  f.setFaceConfidence(0, 0.5f);
  f.setFaceConfidence(1, 0.6f);
  // The gate and its threshold are set before the first read, so the views are built with them.
  // Changing them directly afterwards would not raise a stale flag.
  FaceFeaturesImpl::Of(f)->m_bConfidenceGate = true;
  FaceFeaturesImpl::Of(f)->m_fConfidenceThreshold = 0.6f;
  // Face 0 has confidence 0.5, below the threshold of 0.6. It keeps its full 142 entries, but the
  // points are placeholders and the visibility is 1.
  for (std::size_t j = 0; j < 142; ++j) {
    EXPECT_EQ((*f.getFaceLandmark2D(0))[j].x, -1.0f);
    EXPECT_EQ((*f.getFaceLandmark2D(0))[j].y, -1.0f);
    EXPECT_EQ((*f.getFaceLandmark2DVisable(0))[j], 1.0f);
  }
  // Face 1 equals the threshold and passes, so only a confidence strictly below it is gated.
  // Exported 0 is internal 109, hence 109 and 0.109.
  EXPECT_EQ((*f.getFaceLandmark2D(1))[0].x, 109.0f);
  EXPECT_FLOAT_EQ((*f.getFaceLandmark2DVisable(1))[0], 0.109f);
}

TEST(FaceFeaturesTest, VisibilitySetterWarnsButStoresAndParseFailureDoesNotRetry) {
  FaceFeatures f;
  f.setFaceCount(1);
  // Unlike the landmark setter, this one accepts a short list: it logs an error, scatters the 100
  // values given and fills the other internal entries up to 142 with 0.
  IVector<float> shortList(100, 0.5f);
  {
    lvtest::LogCapture log;
    f.setFaceLandmark2DVisable(0, &shortList);
    EXPECT_EQ(CountContaining(log, "set faceLmkVis err 100", ANDROID_LOG_ERROR), 1);
  }
  const LVAI::FloatVector& stored = FaceOf(f, 0).visibility;
  ASSERT_EQ(stored.size(), 142);
  EXPECT_EQ(stored[109], 0.5f);  // exported 0
  EXPECT_EQ(stored[kLandmarkExportOrder[99]], 0.5f);
  EXPECT_EQ(stored[kLandmarkExportOrder[100]], 0.0f);  // past the given values

  // 50 values are too few to parse. The getter still returns a list, and the view counts as fresh
  // afterwards, whereas a failed landmark parse stays stale.
  FaceOf(f, 0).visibility.resize(50);
  lvtest::LogCapture log;
  ASSERT_NE(f.getFaceLandmark2DVisable(0), nullptr);
  EXPECT_EQ(CountContaining(log, "faceVis count err 50", ANDROID_LOG_ERROR), 1);
  EXPECT_FALSE(FaceFeaturesImpl::Of(f)->m_bVisibilityDirty);
  // The log count must stay at 1 after this second read, which shows that the failed parse is not
  // repeated.
  f.getFaceLandmark2DVisable(0);
  EXPECT_EQ(CountContaining(log, "faceVis count err", ANDROID_LOG_ERROR), 1);
}

TEST(FaceFeaturesTest, ForeheadSetterRebuildsTheFacePointsFromTheExportedList) {
  FaceFeatures f;
  f.setFaceCount(1);
  SetInternalPoints(f, 0, 142);
  std::vector<float> forehead(2 * 52);
  // Coordinates are interleaved x, y and the fill numbers them in sequence, so point 0 has x =
  // 5000 and point 51 has y = 5000 + 103 = 5103.
  for (std::size_t k = 0; k < forehead.size(); ++k) forehead[k] = 5000.0f + k;
  f.setForeheadLandmark2D(0, forehead.data(), 52);
  const LVAI::PointMatrix& stored = FaceOf(f, 0).landmarks;
  ASSERT_EQ(stored.rows(), 194);
  // The 142 face points go out through the export order and back again, so each must land in the
  // row it came from.
  for (int k = 0; k < 142; ++k) EXPECT_EQ(stored(k, 0), static_cast<float>(k)) << k;
  EXPECT_EQ(stored(142, 0), 5000.0f);
  EXPECT_EQ(stored(193, 1), 5103.0f);
  // A null pointer, a count of 0 and a bad index are each ignored, and the forehead set before
  // stays.
  f.setForeheadLandmark2D(0, nullptr, 52);
  f.setForeheadLandmark2D(0, forehead.data(), 0);
  f.setForeheadLandmark2D(2, forehead.data(), 52);
  EXPECT_EQ(FaceOf(f, 0).landmarks.rows(), 194);

  // A 118-point export leaves the internal points it does not name at (0, 0).
  SetInternalPoints(f, 0, 120);
  // Writing the 120 points directly raised no flag. This call makes the landmark view stale, so
  // the forehead setter rebuilds from the new points and not from the 142 parsed earlier.
  f.setDetectionShape(0, 0, 1);
  f.setForeheadLandmark2D(0, forehead.data(), 1);
  // The rebuilt face part has 142 rows even from a shorter export, so the one forehead point lands
  // in row 142 and the total is 143.
  ASSERT_EQ(FaceOf(f, 0).landmarks.rows(), 143);
  EXPECT_EQ(FaceOf(f, 0).landmarks(84, 0), 0.0f);  // internal 84 is exported 134
  // Internal 73 is exported 90, inside the first 118, so its value survives the rebuild.
  EXPECT_EQ(FaceOf(f, 0).landmarks(73, 0), 73.0f);
  EXPECT_EQ(FaceOf(f, 0).landmarks(142, 0), 5000.0f);
}

TEST(FaceFeaturesTest, MouthMaskIsStoredAsACopyAndReadAsAView) {
  FaceFeatures f;
  f.setFaceCount(2);
  f.setDetectionShape(64, 48, 6);
  std::vector<unsigned char> pixels(4 * 3);
  for (std::size_t k = 0; k < pixels.size(); ++k) pixels[k] = static_cast<unsigned char>(10 * k);
  Image mask = Image::create_gray(4, 3, pixels.data());
  float m[6] = {1, 0, 5, 0, 1, 7};
  f.setMouthMask(0, &mask, m);
  pixels[0] = 99;  // the record keeps its own copy

  float out[6] = {};
  Image* view = f.getMouthMask(0, out);
  ASSERT_NE(view, nullptr);
  EXPECT_EQ(view->width, 4);
  EXPECT_EQ(view->height, 3);
  EXPECT_EQ(view->stride0, 4);
  // The image made from the pixels carries no say here: the view takes its orientation from the
  // record's detection shape, set to 6 above.
  EXPECT_EQ(view->orientation, 6);
  EXPECT_EQ(view->format, Image::kImageFormat_GRAY);
  EXPECT_EQ(view->plane0[0], 0);
  EXPECT_EQ(view->plane0[11], 110);
  for (int k = 0; k < 6; ++k) EXPECT_EQ(out[k], m[k]);
  // Without a place for the transform the getter returns an empty image, just as for a face with
  // no mask. Only an index past the faces gives null.
  EXPECT_TRUE(f.getMouthMask(0, nullptr)->empty());
  EXPECT_TRUE(f.getMouthMask(1, out)->empty());
  EXPECT_EQ(f.getMouthMask(2, out), nullptr);

  Image other = Image::create_gray(2, 2, pixels.data());
  f.setMouthMask(0, &other, nullptr);  // no transform: nothing
  EXPECT_EQ(f.getMouthMask(0, out)->width, 4);
  // An empty image does not clear the mask, and a missing transform does not replace it: the
  // 4-wide mask is still there after both calls.
  Image empty;
  f.setMouthMask(0, &empty, m);
  EXPECT_EQ(f.getMouthMask(0, out)->width, 4);
}

TEST(FaceFeaturesTest, FaceParsingNeedsSevenMasksAndATransform) {
  FaceFeatures f;
  f.setFaceCount(1);
  f.setDetectionShape(320, 240, 1);
  // These buffers have to outlive every use of the parsing views, because the record keeps
  // pointers to the pixels, unlike the mouth mask.
  std::vector<std::vector<unsigned char>> storage(7);
  IVector<Image> masks;
  for (int k = 0; k < 7; ++k) {
    storage[k].assign(6 * 5, static_cast<unsigned char>(k + 1));
    masks.push_back(Image::create_gray(6, 5, storage[k].data()));
  }
  float m[6] = {2, 0, 1, 0, 2, 3};
  IVector<Image> six;
  for (int k = 0; k < 6; ++k) six.push_back(masks[k]);
  // Six masks, or seven without a transform, store nothing. The getter then gives an empty list
  // for the existing face, not null.
  f.setFaceParsing(0, &six, m);
  f.setFaceParsing(0, &masks, nullptr);
  float out[6] = {};
  ASSERT_NE(f.getFaceParsing(0, out), nullptr);
  EXPECT_EQ(f.getFaceParsing(0, out)->size(), 0u);

  f.setFaceParsing(0, &masks, m);
  IVector<Image>* views = f.getFaceParsing(0, out);
  ASSERT_NE(views, nullptr);
  ASSERT_EQ(views->size(), 7u);
  for (int k = 0; k < 7; ++k) {
    EXPECT_EQ((*views)[k].plane0, storage[k].data()) << "masks are not copied";
    EXPECT_EQ((*views)[k].width, 6);
    EXPECT_EQ((*views)[k].stride0, 6);
  }
  for (int k = 0; k < 6; ++k) EXPECT_EQ(out[k], m[k]);
  const LVAI::FaceParsingRecord& record = *FaceOf(f, 0).faceParsing;
  // The parsing record takes its size from the detection shape at the time of the call, 320 x 240,
  // not from the 6 x 5 masks.
  EXPECT_EQ(record.width, 320);
  EXPECT_EQ(record.height, 240);
  EXPECT_EQ(f.getFaceParsing(1, out), nullptr);

  f.setDetectionShape(100, 80, 1);  // every face's parsing record takes the new size
  EXPECT_EQ(FaceOf(f, 0).faceParsing->width, 100);
  EXPECT_EQ(FaceOf(f, 0).faceParsing->images.size(), 7u);
}

TEST(FaceFeaturesTest, Face3DVerticesPoseAndAngles) {
  FaceFeatures f;
  f.setFaceCount(1);
  const float v[6] = {1, 2, 3, 4, 5, 6};
  float pose[16];
  for (int k = 0; k < 16; ++k) pose[k] = static_cast<float>(k);
  // The count is in vertices of three floats, so six floats make 2 and got[5] is the last
  // coordinate of the second vertex.
  f.setFace3D(0, v, 2, pose);
  std::size_t count = 0;
  float back[16] = {};
  const float* got = f.getFace3D(0, count, back);
  ASSERT_NE(got, nullptr);
  EXPECT_EQ(count, 2u);
  EXPECT_EQ(got[5], 6.0f);
  EXPECT_EQ(back[15], 15.0f);

  f.setFace3D(0, nullptr, 4, nullptr);  // one of them missing: vertices kept
  EXPECT_NE(f.getFace3D(0, count, nullptr), nullptr);
  EXPECT_EQ(count, 2u);
  // A null pointer together with a count of 0 is how the vertices are cleared. The null pointer
  // with a count of 4 above changed nothing.
  f.setFace3D(0, nullptr, 0, nullptr);
  EXPECT_EQ(f.getFace3D(0, count, nullptr), nullptr);
  EXPECT_EQ(count, 0u);
  EXPECT_EQ(f.getFace3D(1, count, back), nullptr);

  const float e[3] = {0.1f, 0.2f, 0.3f};
  f.setFace3DPoseEuler(0, e);
  float eb[3] = {};
  f.getFace3DPoseEuler(0, eb);
  EXPECT_EQ(eb[2], 0.3f);
  // A null destination is accepted. There is nothing to compare, the call only has to return.
  f.getFace3DPoseEuler(0, nullptr);
}

TEST(FaceFeaturesTest, DetectionShapeMarksEveryViewStaleWithOneLipBitPerFace) {
  FaceFeatures f;
  f.setFaceCount(3);
  FaceFeaturesImpl& impl = *FaceFeaturesImpl::Of(f);
  // A new record starts with its views stale, so they are built, or their flags cleared by hand,
  // beforehand. Otherwise a raised flag would not show that setDetectionShape raised it.
  impl.ParseLandmary();
  impl.ResizeMouthMaskViews();
  impl.ResizeRefinedLipMaskViews();
  impl.m_bUprightDirty = false;
  impl.m_lipMask.m_bMouthClosedReset = false;
  impl.m_lipMask.m_bLipVotesDirty = false;
  f.setDetectionShape(40, 30, 8);
  EXPECT_TRUE(impl.m_bUprightDirty);
  EXPECT_TRUE(impl.m_bLandmarkDirty);
  EXPECT_TRUE(impl.m_bVisibilityDirty);
  EXPECT_TRUE(impl.m_bMouthMaskDirty);
  EXPECT_TRUE(impl.m_bFaceParsingDirty);
  EXPECT_TRUE(impl.m_bRefinedLipMaskDirty);
  EXPECT_TRUE(impl.m_lipMask.m_bMouthClosedReset);
  EXPECT_TRUE(impl.m_lipMask.m_bLipVotesDirty);
  // The lip state has one stale bit per face rather than a single flag, so its length must match
  // the 3 faces.
  EXPECT_EQ(impl.m_lipMask.m_bitsLipStateDirty, std::vector<bool>(3, true));
  int w = 0, h = 0, o = 0;
  f.getDetectionShape(w, h, o);
  EXPECT_EQ(w, 40);
  EXPECT_EQ(h, 30);
  EXPECT_EQ(o, 8);
}

TEST(FaceFeaturesTest, FurtherViewsAreKeptCopiedAndMarkedStale) {
  FaceFeatures a;
  a.setFaceCount(2);
  FaceFeaturesImpl& impl = *FaceFeaturesImpl::Of(a);
  EXPECT_TRUE(impl.m_bLandmarkListDirty);
  EXPECT_TRUE(impl.m_abIndexListsDirty[0] && impl.m_abIndexListsDirty[1]);
  impl.m_vecLandmarkList.resize(2);
  impl.m_vecLandmarkList[1].push_back(IPoint_<float>(3.0f, 4.0f));
  for (int k = 0; k < 4; ++k) impl.m_aIndexLists[k] = {k, k + 10};
  // The flags are lowered by hand so that the copy shows they are carried over with the contents
  // instead of being reset to stale.
  impl.m_bLandmarkListDirty = false;
  impl.m_abIndexListsDirty = {{false, false}};

  FaceFeatures b(a);
  const FaceFeaturesImpl& copy = *FaceFeaturesImpl::Of(b);
  EXPECT_FALSE(copy.m_bLandmarkListDirty);
  EXPECT_FALSE(copy.m_abIndexListsDirty[0] || copy.m_abIndexListsDirty[1]);
  ASSERT_EQ(copy.m_vecLandmarkList.size(), 2u);
  ASSERT_EQ(copy.m_vecLandmarkList[1].size(), 1u);
  EXPECT_EQ(copy.m_vecLandmarkList[1][0].y, 4.0f);
  EXPECT_EQ(copy.m_aIndexLists[3], (std::vector<int32_t>{3, 13}));

  // Stale again with every other view; the contents wait for whoever rebuilds them.
  a.setDetectionShape(64, 48, 1);
  EXPECT_TRUE(impl.m_bLandmarkListDirty);
  EXPECT_TRUE(impl.m_abIndexListsDirty[0] && impl.m_abIndexListsDirty[1]);
  EXPECT_EQ(impl.m_aIndexLists[0], (std::vector<int32_t>{0, 10}));
  // The copy has flags of its own, so marking the original stale leaves it fresh.
  EXPECT_FALSE(copy.m_bLandmarkListDirty);
}

TEST(FaceFeaturesTest, CopyAssignmentKeepsTheTargetsFaceCountLimitAndVoteSwitch) {
  FaceFeatures a;
  a.setFaceCount(3);
  // The limit of 2 and the vote switch are settings of this one record. The checks below tell them
  // apart from the threshold and gate, which do travel with a copy.
  FaceFeaturesImpl::Of(a)->m_nMaxFaceCount = 2;
  FaceFeaturesImpl::Of(a)->m_bForceMouthVotes = true;
  FaceFeaturesImpl::Of(a)->m_fConfidenceThreshold = 0.25f;
  FaceFeaturesImpl::Of(a)->m_bConfidenceGate = true;
  a.setDetectionShape(30, 20, 6);

  FaceFeatures constructed(a);
  // The copy starts from the default limit of 10, so it reports all 3 faces although the source
  // reports only 2.
  EXPECT_EQ(FaceFeaturesImpl::Of(constructed)->m_nMaxFaceCount, 10);
  EXPECT_FALSE(FaceFeaturesImpl::Of(constructed)->m_bForceMouthVotes);
  EXPECT_EQ(constructed.getFaceCount(), 3u);

  // The exported assignment replaces the whole private record, as a copy construction.
  FaceFeatures replaced;
  FaceFeaturesImpl::Of(replaced)->m_nMaxFaceCount = 1;
  replaced = a;
  EXPECT_EQ(FaceFeaturesImpl::Of(replaced)->m_nMaxFaceCount, 10);
  EXPECT_EQ(replaced.getFaceCount(), 3u);

  // Assigning the private record, as rotate, resize and warp do, keeps the target's own.
  FaceFeatures assigned;
  FaceFeaturesImpl::Of(assigned)->m_nMaxFaceCount = 1;
  *FaceFeaturesImpl::Of(assigned) = *FaceFeaturesImpl::Of(a);
  const FaceFeaturesImpl& target = *FaceFeaturesImpl::Of(assigned);
  EXPECT_EQ(target.m_nMaxFaceCount, 1);
  EXPECT_FALSE(target.m_bForceMouthVotes);
  // All 3 faces were copied, but the target's own limit of 1 still caps what is reported.
  // InternalFaceCount ignores the limit.
  EXPECT_EQ(assigned.getFaceCount(), 1u);
  EXPECT_EQ(target.InternalFaceCount(), 3u);
  EXPECT_EQ(target.m_fConfidenceThreshold, 0.25f);
  EXPECT_TRUE(target.m_bConfidenceGate);
  int w = 0, h = 0, o = 0;
  assigned.getDetectionShape(w, h, o);
  EXPECT_EQ(w, 30);
  EXPECT_EQ(h, 20);
  EXPECT_EQ(o, 6);

  FaceFeaturesImpl::Of(assigned)->m_bForceMouthVotes = true;
  // Resize assigns into the private record the target already has, so its limit and vote switch
  // survive. They would be lost if it replaced that record as the exported assignment does.
  ASSERT_EQ(FaceFeatures::resize(a, assigned, 30, 20, 60, 40), 0);
  EXPECT_EQ(target.m_nMaxFaceCount, 1);
  EXPECT_TRUE(target.m_bForceMouthVotes);
}

// A stand-in model factory that counts the models it made.
int g_nModelsMade = 0;
// Each call returns a newly allocated object, so two models can be told apart by comparing
// pointers.
std::shared_ptr<void> CountingModelFactory() {
  ++g_nModelsMade;
  return std::make_shared<int>(g_nModelsMade);
}

// Installs a factory for one scope. The previous one is read in the initialiser, before the body
// replaces it, and restored on destruction. It must be created before the records it is meant to
// serve, as the model is made during their construction.
struct FaceModelFactoryScope {
  explicit FaceModelFactoryScope(LVCore::FaceModelFactory factory)
      : m_previous(LVCore::GetFaceModelFactory()) {
    LVCore::SetFaceModelFactory(factory);
  }
  ~FaceModelFactoryScope() { LVCore::SetFaceModelFactory(m_previous); }
  LVCore::FaceModelFactory m_previous;
};

TEST(FaceFeaturesTest, EachRecordMakesItsOwnFaceModelOnceAndNeverCopiesIt) {
  {
    FaceModelFactoryScope none(nullptr);
    FaceFeatures f;
    ASSERT_NE(FaceFeaturesImpl::Of(f)->m_pFaceModel, nullptr);
    // With no factory the holder still exists and only the model inside is null, so code may reach
    // through m_pFaceModel but has to check model.
    EXPECT_EQ(FaceFeaturesImpl::Of(f)->m_pFaceModel->model, nullptr);
  }
  FaceModelFactoryScope counting(&CountingModelFactory);
  g_nModelsMade = 0;
  FaceFeatures a;
  EXPECT_EQ(g_nModelsMade, 1);
  // Keeping a shared pointer holds the model alive, so its address cannot be reused by a later
  // model and make the comparisons below misleading.
  const std::shared_ptr<void> modelA = FaceFeaturesImpl::Of(a)->m_pFaceModel->model;
  ASSERT_NE(modelA, nullptr);
  FaceFeatures b(a);
  EXPECT_EQ(g_nModelsMade, 2);
  const std::shared_ptr<void> modelB = FaceFeaturesImpl::Of(b)->m_pFaceModel->model;
  EXPECT_NE(modelB, modelA);
  *FaceFeaturesImpl::Of(b) = *FaceFeaturesImpl::Of(a);
  EXPECT_EQ(g_nModelsMade, 2);
  EXPECT_EQ(FaceFeaturesImpl::Of(b)->m_pFaceModel->model, modelB);
  float rot[6] = {1, 0, 0, 0, 1, 0};
  ASSERT_EQ(FaceFeatures::warp(a, b, rot), 0);
  EXPECT_EQ(FaceFeaturesImpl::Of(b)->m_pFaceModel->model, modelB);
  EXPECT_EQ(FaceFeaturesImpl::Of(a)->m_pFaceModel->model, modelA);
  // The exported assignment's new private record makes a model of its own.
  b = a;
  EXPECT_EQ(g_nModelsMade, 3);
  EXPECT_NE(FaceFeaturesImpl::Of(b)->m_pFaceModel->model, modelA);
}

TEST(FaceFeaturesTest, VoteHistoriesKeepFiveValuesStartingAlternately) {
  LVCore::VoteHistory history = LVCore::MakeVoteHistory();
  EXPECT_EQ(history, (LVCore::VoteHistory{1, 0, 1, 0, 1}));
  EXPECT_EQ(LVCore::SumVotes(history), 3);
  LVCore::PushVote(history, 0);
  LVCore::PushVote(history, 0);
  // Each push drops the oldest value at the front and appends at the back: 1 0 1 0 1 becomes 0 1 0
  // 1 0, then 1 0 1 0 0.
  EXPECT_EQ(history, (LVCore::VoteHistory{1, 0, 1, 0, 0}));
  std::vector<LVCore::VoteHistory> all(1, history);
  // Growing keeps the histories already there and gives only the added faces a fresh alternating
  // one.
  LVCore::GrowVoteHistories(all, 3);
  ASSERT_EQ(all.size(), 3u);
  EXPECT_EQ(all[0], history);
  EXPECT_EQ(all[2], LVCore::MakeVoteHistory());
}

// A face with 142 landmarks, a box, angles, 3D data and a mouth mask.
void FillFace(FaceFeatures& f, std::size_t i) {
  SetInternalPoints(f, i, 142);
  // The box is deliberately unrelated to the landmarks, whose y starts at 1000, so a test can see
  // whether a result was computed from the box or from the points.
  Rect_<float> box(10.0f, 20.0f, 30.0f, 5.0f);
  f.setFaceBox(i, box);
  f.setPitchRadian(i, 0.1f);
  f.setYawRadian(i, 0.2f);
  f.setRollRadian(i, 0.3f);
  const float v[6] = {1, 2, 3, 4, 5, 6};
  float pose[16] = {1, 0, 0, 0, 0, 1, 0, 0, 0, 0, 1, 0, 0, 0, 0, 1};
  f.setFace3D(i, v, 2, pose);
}

TEST(FaceFeaturesTest, CopiesAreIndependentDownTo3DFaceData) {
  FaceFeatures a;
  a.setFaceCount(1);
  FillFace(a, 0);
  a.setDetectionShape(100, 50, 1);
  FaceFeaturesImpl::Of(a)->m_fConfidenceThreshold = 0.4f;

  FaceFeatures b(a);
  EXPECT_EQ(FaceFeaturesImpl::Of(b)->m_fConfidenceThreshold, 0.4f);
  // The 3D data is held through a pointer, so copying the face alone would share it. The copy
  // needs its own object, or the setFace3D on b below would change a.
  EXPECT_NE(FaceOf(a, 0).face3D.get(), FaceOf(b, 0).face3D.get());
  const float v[3] = {9, 9, 9};
  float pose[16] = {};
  b.setFace3D(0, v, 1, pose);
  b.setFaceID(0, 77);
  std::size_t count = 0;
  float poseA[16] = {};
  const float* va = a.getFace3D(0, count, poseA);
  ASSERT_EQ(count, 2u);
  EXPECT_EQ(va[0], 1.0f);
  EXPECT_EQ(poseA[0], 1.0f);
  EXPECT_EQ(a.getFaceID(0), -1);

  FaceFeatures c;
  c = a;
  float rot[6] = {0, -1, 60, 1, 0, 0};
  // Source and target are the same object, so the warp has to work in place. It maps (x, y) to (60
  // - y, x), which takes point 5 from (5, 1005) to (-945, 5), while a must keep its values.
  ASSERT_EQ(FaceFeatures::warp(c, c, rot), 0);
  a.getFace3D(0, count, poseA);
  EXPECT_EQ(poseA[0], 1.0f);
  EXPECT_EQ(poseA[1], 0.0f);
  EXPECT_EQ(FaceOf(a, 0).landmarks(5, 0), 5.0f);
  EXPECT_NE(FaceOf(c, 0).landmarks(5, 0), 5.0f);

  c = c;  // self-assignment keeps the record
  EXPECT_EQ(c.getFaceCount(), 1u);
}

TEST(FaceFeaturesTest, RotateReexpressesFacesForTheTargetOrientation) {
  FaceFeatures src;
  src.setFaceCount(1);
  FillFace(src, 0);
  src.setDetectionShape(100, 50, 1);
  FaceFeatures dst;
  ASSERT_EQ(FaceFeatures::rotate(src, dst, 6), 0);
  const Rect_<float> box = dst.getFaceBox(0);
  // The box (10, 20, 30, 5) in a 100 x 50 image turns into x = 20 and y = 100 - 10 - 30 = 59, with
  // width and height exchanged like those of the image.
  EXPECT_EQ(box.x, 20.0f);
  EXPECT_EQ(box.y, 59.0f);
  EXPECT_EQ(box.width, 5.0f);
  EXPECT_EQ(box.height, 30.0f);
  int w = 0, h = 0, o = 0;
  dst.getDetectionShape(w, h, o);
  EXPECT_EQ(w, 50);
  EXPECT_EQ(h, 100);
  EXPECT_EQ(o, 6);
  // (x, y) becomes (y, W - 1 - x); internal point 109 is exported 0.
  EXPECT_EQ((*dst.getFaceLandmark2D(0))[0].x, 1109.0f);
  // The result is -10, outside the image: rotated points are not clamped to the frame.
  EXPECT_EQ((*dst.getFaceLandmark2D(0))[0].y, 99.0f - 109.0f);
  // The roll gains three quarter turns and is then wrapped into range: 0.3 + 4.7124 - 6.2832 is
  // about -1.2708.
  EXPECT_NEAR(dst.getRollRadian(0), 0.3f + 3.0f * kPi / 2.0f - 2.0f * kPi, 1e-5f);
  EXPECT_EQ(src.getFaceBox(0).x, 10.0f);  // the source stays as it was
  src.getDetectionShape(w, h, o);
  EXPECT_EQ(o, 1);

  // To its own orientation a record keeps its faces, with its angles normalised.
  src.setPitchRadian(0, 4.0f);
  ASSERT_EQ(FaceFeatures::rotate(src, src, 1), 0);
  EXPECT_EQ(src.getFaceBox(0).y, 20.0f);
  EXPECT_NEAR(FaceOf(src, 0).pitch, -2.2832f, 1e-4f);
  EXPECT_EQ(FaceOf(src, 0).landmarks(7, 1), 1007.0f);
}

TEST(FaceFeaturesTest, ResizeScalesFacesAndSetsTheTargetSize) {
  FaceFeatures src;
  src.setFaceCount(1);
  FillFace(src, 0);
  src.setDetectionShape(100, 50, 3);
  FaceFeatures dst;
  // The factors are 200 / 100 = 2 for x and 25 / 50 = 0.5 for y, so the box (10, 20, 30, 5)
  // becomes (20, 10, 60, 2.5). The orientation is carried over, and the roll stays 0.3 despite the
  // unequal factors.
  ASSERT_EQ(FaceFeatures::resize(src, dst, 100, 50, 200, 25), 0);
  const Rect_<float> box = dst.getFaceBox(0);
  EXPECT_EQ(box.x, 20.0f);
  EXPECT_EQ(box.y, 10.0f);
  EXPECT_EQ(box.width, 60.0f);
  EXPECT_EQ(box.height, 2.5f);
  int w = 0, h = 0, o = 0;
  dst.getDetectionShape(w, h, o);
  EXPECT_EQ(w, 200);
  EXPECT_EQ(h, 25);
  EXPECT_EQ(o, 3);
  EXPECT_NEAR(dst.getRollRadian(0), 0.3f, 1e-6f);
  EXPECT_EQ(src.getFaceBox(0).x, 10.0f);

  // A size of 0 scales nothing but still sets the target size.
  ASSERT_EQ(FaceFeatures::resize(src, dst, 0, 50, 300, 30), 0);
  // The box is back at 10, not at the 20 left by the first resize: every call starts from a copy
  // of the source and overwrites the target.
  EXPECT_EQ(dst.getFaceBox(0).x, 10.0f);
  dst.getDetectionShape(w, h, o);
  EXPECT_EQ(w, 300);
}

TEST(FaceFeaturesTest, WarpMapsPointsAndTakesTheBoxFromTheLandmarks) {
  FaceFeatures src;
  src.setFaceCount(1);
  FillFace(src, 0);
  src.setDetectionShape(200, 1200, 1);
  FaceFeatures dst;
  // A pure shift by (5, -7), stored as two rows of three. Point 3 moves from (3, 1003) to (8,
  // 996).
  float m[6] = {1, 0, 5, 0, 1, -7};
  ASSERT_EQ(FaceFeatures::warp(src, dst, m), 0);
  EXPECT_EQ(FaceOf(dst, 0).landmarks(3, 0), 8.0f);
  EXPECT_EQ(FaceOf(dst, 0).landmarks(3, 1), 996.0f);
  const Rect_<float> box = dst.getFaceBox(0);
  // The landmarks span 0..141 in x and 1000..1141 in y, so after the shift the box starts at (5,
  // 993) and is 141 on each side. The box given to the source plays no part.
  EXPECT_EQ(box.x, 5.0f);
  EXPECT_EQ(box.y, 993.0f);
  EXPECT_EQ(box.width, 141.0f);
  EXPECT_EQ(box.height, 141.0f);
  EXPECT_NEAR(dst.getRollRadian(0), 0.3f, 1e-6f);
  EXPECT_EQ(src.getFaceBox(0).x, 10.0f);
  float srcPose[16] = {}, dstPose[16] = {};
  std::size_t count = 0;
  src.getFace3D(0, count, srcPose);
  dst.getFace3D(0, count, dstPose);
  EXPECT_EQ(srcPose[12], 0.0f);  // the source's 3D pose is not moved with the copy
  // The whole pose is compared, since the point is only that the target's pose changed while the
  // source's did not.
  EXPECT_NE(std::vector<float>(srcPose, srcPose + 16), std::vector<float>(dstPose, dstPose + 16));
  EXPECT_EQ(FaceFeatures::warp(src, dst, nullptr), -1);
}

TEST(FaceFeaturesTest, UprightCopyIsRebuiltOnlyWhenStale) {
  FaceFeatures f;
  f.setFaceCount(1);
  FillFace(f, 0);
  f.setDetectionShape(100, 50, 6);
  FaceFeaturesImpl& impl = *FaceFeaturesImpl::Of(f);
  LVAI::FaceFeaturesInternal* upright = impl.UprightFaces();
  ASSERT_NE(upright, nullptr);
  ASSERT_EQ(upright->faces.size(), 1u);
  EXPECT_FALSE(impl.m_bUprightDirty);
  // 6 back to 1 maps (x, y) of the 100 x 50 record to (H - 1 - y, x).
  EXPECT_EQ(upright->faces[0].landmarks(0, 0), 49.0f - 1000.0f);
  EXPECT_EQ(upright->faces[0].landmarks(0, 1), 0.0f);
  f.setFaceID(0, 5);
  // setFaceID does not mark the upright copy stale, so the old id of -1 is still served from the
  // kept copy.
  EXPECT_EQ(impl.UprightFaces()->faces[0].id, -1);
  // The same shape as before is enough: the call raises the stale flag without comparing values,
  // and the next read rebuilds the copy with id 5.
  f.setDetectionShape(100, 50, 6);
  EXPECT_EQ(impl.UprightFaces()->faces[0].id, 5);
}

}  // namespace
