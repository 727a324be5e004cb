/*
 * Checks the per-frame face record, which static functions fill through a shared-pointer holder.
 * SetFaceCount has to come first, because it makes the items that the per-face setters then
 * address by index; a bad index or a missing record is logged and ignored. Landmarks, visibility,
 * lip mask and parsing planes are kept as pointers into the caller's arrays, so those arrays must
 * outlive their use through the record. Clear drops the items between frames but keeps their
 * storage. Most checks compare a whole item with a default one, so a stray write to another member
 * shows up too.
 */
#include "service/core/FaceDataObj.h"

#include <gtest/gtest.h>

#include <algorithm>
#include <functional>
#include <iterator>
#include <memory>
#include <string>
#include <vector>

#include "support/LogCapture.h"

using ServiceEngine::FaceDataItem;
using ServiceEngine::FaceDataObj;

namespace {

// Both parameters share N, so arrays of different length do not compile. Elements compare with ==,
// which for an array of pointers means the same addresses.
template <typename T, std::size_t N>
bool SameArray(const T (&a)[N], const T (&b)[N]) {
  return std::equal(std::begin(a), std::end(a), std::begin(b));
}

// Every member, so "changes nothing" means nothing.
bool SameItem(const FaceDataItem& a, const FaceDataItem& b) {
  // Pointers compare by address, not by the data behind them, so two items match only when they
  // point into the same arrays. A member added to the item must be added here too, or the tests
  // that expect no change would overlook a write to it.
  return a.m_bHasLandmarks == b.m_bHasLandmarks &&
         a.m_bHasForeheadLandmarks == b.m_bHasForeheadLandmarks &&
         a.m_nLandmarkCount == b.m_nLandmarkCount && a.m_pLandmarks == b.m_pLandmarks &&
         a.m_bHasVisibility == b.m_bHasVisibility &&
         a.m_nVisibilityCount == b.m_nVisibilityCount && a.m_pVisibility == b.m_pVisibility &&
         a.m_bHasFaceBox == b.m_bHasFaceBox && SameArray(a.m_arrFaceBox, b.m_arrFaceBox) &&
         SameArray(a.m_arrCarriedValues, b.m_arrCarriedValues) &&
         a.m_bHasFaceId == b.m_bHasFaceId && a.m_nFaceId == b.m_nFaceId &&
         a.m_bHasGender == b.m_bHasGender && a.m_nGender == b.m_nGender &&
         a.m_bHasAge == b.m_bHasAge && a.m_nAge == b.m_nAge &&
         a.m_bHasLipMask == b.m_bHasLipMask &&
         SameArray(a.m_arrLipMaskTransform, b.m_arrLipMaskTransform) &&
         a.m_pLipMaskData == b.m_pLipMaskData && a.m_nLipMaskWidth == b.m_nLipMaskWidth &&
         a.m_nLipMaskHeight == b.m_nLipMaskHeight && a.m_bHasFaceParsing == b.m_bHasFaceParsing &&
         SameArray(a.m_arrFaceParsingDescriptor, b.m_arrFaceParsingDescriptor) &&
         a.m_nFaceParsingWidth == b.m_nFaceParsingWidth &&
         a.m_nFaceParsingHeight == b.m_nFaceParsingHeight &&
         SameArray(a.m_arrFaceParsingPlanes, b.m_arrFaceParsingPlanes) &&
         a.m_bHasFurther == b.m_bHasFurther && a.m_nFurtherValue == b.m_nFurtherValue &&
         a.m_nFurtherValue64 == b.m_nFurtherValue64;
}

// The caller's face-features arrays the record points into.
struct FaceArrays {
  // 194 entries lie above the least count of 118 that the point setters take, so calls with these
  // arrays are accepted.
  std::vector<LVCore::Vector2> points = std::vector<LVCore::Vector2>(194, {1.0f, 2.0f});
  std::vector<float> visibility = std::vector<float>(194, 0.5f);
  // Sixteen bytes fit the 4 by 4 mask that the setter table passes, and four bytes per plane fit
  // its 2 by 2 parsing size.
  std::vector<uint8_t> mask = std::vector<uint8_t>(16, 255);
  uint8_t planes[6][4] = {};
  float transform[6] = {1.0f, 0.0f, 10.0f, 0.0f, 1.0f, 20.0f};
  uint8_t descriptor[ServiceEngine::kFaceParsingDescriptorSize] = {};
  FaceArrays() {
    // Gives neighbouring bytes different values, so a shifted or shortened copy is noticed: i = 0
    // gives 0xF0, i = 1 gives 0xF0 ^ 0x25 = 0xD5, and i = 7 gives 0xF3 once 259 ^ 0xF0 is cut to
    // eight bits.
    for (int i = 0; i < ServiceEngine::kFaceParsingDescriptorSize; ++i)
      descriptor[i] = static_cast<uint8_t>(0xF0 ^ (i * 37));
  }
};

// A per-face setter with everything but the holder and the face index bound.
struct PerFaceSetter {
  // Goes into the expected log text as it stands, so it must spell the setter's name exactly.
  const char* name;
  std::function<void(FaceDataObj::Holder*, int32_t)> set;
};

// Several of the lambdas hold the arrays by reference, so the FaceArrays passed in must outlive
// the returned list; the fixture's member does. The bound values differ from the defaults, which
// makes any write visible. A new per-face setter belongs in this table, and the size check in the
// index test has to go up with it.
std::vector<PerFaceSetter> AllPerFaceSetters(const FaceArrays& a) {
  return {
      {"SetFaceId", [](FaceDataObj::Holder* h, int32_t i) { FaceDataObj::SetFaceId(h, 9, i); }},
      {"SetFaceBox",
       [](FaceDataObj::Holder* h, int32_t i) { FaceDataObj::SetFaceBox(h, 1, 2, 3, 4, i); }},
      {"SetLandmarks",
       [&a](FaceDataObj::Holder* h, int32_t i) {
         FaceDataObj::SetLandmarks(h, a.points.data(), 194, i);
       }},
      {"SetLandmarkVisibility",
       [&a](FaceDataObj::Holder* h, int32_t i) {
         FaceDataObj::SetLandmarkVisibility(h, a.visibility.data(), 194, i);
       }},
      {"SetForeheadFlag",
       [](FaceDataObj::Holder* h, int32_t i) { FaceDataObj::SetForeheadFlag(h, 1, i); }},
      {"SetGender", [](FaceDataObj::Holder* h, int32_t i) { FaceDataObj::SetGender(h, 2, i); }},
      {"SetAge", [](FaceDataObj::Holder* h, int32_t i) { FaceDataObj::SetAge(h, 41, i); }},
      {"SetLipMask",
       [&a](FaceDataObj::Holder* h, int32_t i) {
         FaceDataObj::SetLipMask(h, a.mask.data(), 4, 4, a.transform, i);
       }},
      {"SetFaceParsing",
       [&a](FaceDataObj::Holder* h, int32_t i) {
         FaceDataObj::SetFaceParsing(h, a.planes[0], a.planes[1], a.planes[2], a.planes[3],
                                     a.planes[4], a.planes[5], 2, 2, a.descriptor, i);
       }},
  };
}

class FaceDataObjTest : public ::testing::Test {
 protected:
  // Gives each test its own empty record, with no items until SetFaceCount is called.
  void SetUp() override { FaceDataObj::Create(&m_holder); }
  FaceDataObj& Record() { return *m_holder; }
  // Uses at(), so asking for a face that is not there throws instead of reading past the list. The
  // reference points into the vector and may dangle once the face count changes.
  const FaceDataItem& Item(std::size_t i) { return m_holder->m_vecFaceItems.at(i); }

  FaceDataObj::Holder m_holder;
  FaceArrays m_arrays;
};

TEST_F(FaceDataObjTest, CreateMakesAnEmptyRecordAndDestroyReleasesIt) {
  ASSERT_NE(m_holder, nullptr);
  EXPECT_EQ(Record().m_nFrameWidth, 0);
  EXPECT_EQ(Record().m_nFrameHeight, 0);
  EXPECT_EQ(Record().m_nFaceCount, 0);
  EXPECT_TRUE(Record().m_vecFaceItems.empty());

  // Create replaces what the holder held.
  FaceDataObj::SetFrameSize(&m_holder, 720, 1280);
  // A weak pointer does not keep the record alive, so its expiry proves that the holder was the
  // last owner and that Create let the old record go.
  std::weak_ptr<FaceDataObj> first = m_holder;
  FaceDataObj::Create(&m_holder);
  EXPECT_TRUE(first.expired());
  EXPECT_EQ(Record().m_nFrameWidth, 0);

  std::weak_ptr<FaceDataObj> second = m_holder;
  FaceDataObj::Destroy(&m_holder);
  EXPECT_EQ(m_holder, nullptr);
  EXPECT_TRUE(second.expired());
}

TEST_F(FaceDataObjTest, FrameSizeKeepsItsOrder) {
  // Width and height differ, so swapping them would be caught.
  FaceDataObj::SetFrameSize(&m_holder, 720, 1280);
  EXPECT_EQ(Record().m_nFrameWidth, 720);
  EXPECT_EQ(Record().m_nFrameHeight, 1280);
}

TEST_F(FaceDataObjTest, NewItemsTakeTheDefaults) {
  FaceDataObj::SetFaceCount(&m_holder, 3);
  EXPECT_EQ(Record().m_nFaceCount, 3);
  ASSERT_EQ(Record().m_vecFaceItems.size(), 3u);
  const FaceDataItem defaults;
  for (const FaceDataItem& item : Record().m_vecFaceItems) EXPECT_TRUE(SameItem(item, defaults));
  // Comparing new items with a default item passes whatever the defaults are, so these lines pin
  // the values themselves. The id starts at -1 because 0 is a valid id.
  EXPECT_EQ(defaults.m_nFaceId, -1);
  EXPECT_EQ(defaults.m_bHasFaceId, 0);
  EXPECT_EQ(defaults.m_bHasLandmarks, 0);
  EXPECT_EQ(defaults.m_pLandmarks, nullptr);
  EXPECT_EQ(defaults.m_bHasFaceParsing, 0);
  EXPECT_EQ(defaults.m_nLipMaskWidth, 0);
  EXPECT_EQ(defaults.m_nFaceParsingHeight, 0);
  EXPECT_EQ(defaults.m_nFurtherValue64, 0u);
}

TEST_F(FaceDataObjTest, NonPositiveFaceCountsChangeNothing) {
  FaceDataObj::SetFaceCount(&m_holder, 2);
  // Marks the second face, so a list rebuilt at the same size would also be noticed by its lost
  // id.
  FaceDataObj::SetFaceId(&m_holder, 4, 1);
  for (int32_t count : {-1, 0}) {
    SCOPED_TRACE(count);
    FaceDataObj::SetFaceCount(&m_holder, count);
    EXPECT_EQ(Record().m_nFaceCount, 2);
    ASSERT_EQ(Record().m_vecFaceItems.size(), 2u);
    EXPECT_EQ(Item(1).m_nFaceId, 4);
  }

  FaceDataObj::Clear(&m_holder);
  // On a cleared record the count of 0 is ignored as before, and the record stays empty because of
  // Clear. A frame without faces therefore needs Clear; SetFaceCount with 0 would leave the last
  // frame's faces in place.
  FaceDataObj::SetFaceCount(&m_holder, 0);
  EXPECT_EQ(Record().m_nFaceCount, 0);
  EXPECT_TRUE(Record().m_vecFaceItems.empty());
}

TEST_F(FaceDataObjTest, ResizingKeepsTheLeadingItemsAndDefaultsTheNewOnes) {
  FaceDataObj::SetFaceCount(&m_holder, 3);
  FaceDataObj::SetFaceId(&m_holder, 7, 0);
  // Id 8 sits on the face that shrinking to one item removes. Growing back to three must give face
  // 2 the default -1, not the old 8.
  FaceDataObj::SetFaceId(&m_holder, 8, 2);
  FaceDataObj::SetFaceCount(&m_holder, 1);
  ASSERT_EQ(Record().m_vecFaceItems.size(), 1u);
  EXPECT_EQ(Item(0).m_nFaceId, 7);
  FaceDataObj::SetFaceCount(&m_holder, 3);
  EXPECT_EQ(Item(0).m_nFaceId, 7);
  EXPECT_TRUE(SameItem(Item(2), FaceDataItem()));
}

TEST_F(FaceDataObjTest, ClearKeepsTheItemStorageButDropsTheItems) {
  FaceDataObj::SetFaceCount(&m_holder, 4);
  // Leaves a value in the first item, so stale data in the reused storage would show in the last
  // comparison.
  FaceDataObj::SetAge(&m_holder, 33, 0);
  FaceDataObj::SetFrameSize(&m_holder, 640, 480);
  // Capacity and data address together show that Clear gives no memory back and that a following
  // frame with as many faces needs no new allocation.
  const std::size_t capacity = Record().m_vecFaceItems.capacity();
  const FaceDataItem* storage = Record().m_vecFaceItems.data();

  FaceDataObj::Clear(&m_holder);
  EXPECT_EQ(Record().m_nFaceCount, 0);
  EXPECT_TRUE(Record().m_vecFaceItems.empty());
  EXPECT_EQ(Record().m_vecFaceItems.capacity(), capacity);
  EXPECT_EQ(Record().m_nFrameWidth, 640);  // the next frame sets it again

  // The next frame's faces reuse the storage and start from the defaults.
  FaceDataObj::SetFaceCount(&m_holder, 4);
  EXPECT_EQ(Record().m_vecFaceItems.data(), storage);
  EXPECT_TRUE(SameItem(Item(0), FaceDataItem()));
}

// Pins the limit from both sides: 117 points are refused and 118 are taken, for landmarks and
// visibility alike. A refused call must leave flag, pointer and count at their defaults, not just
// the flag.
TEST_F(FaceDataObjTest, PointSetsNeedMoreThan117Points) {
  struct Case {
    const char* name;
    const void* data;
    int32_t count;
    bool taken;
  };
  const std::vector<Case> cases = {
      {"117 points", m_arrays.points.data(), 117, false},
      {"negative count", m_arrays.points.data(), -118, false},
      {"null data", nullptr, 194, false},
      {"118 points", m_arrays.points.data(), 118, true},
      {"194 points", m_arrays.points.data(), 194, true},
  };
  ASSERT_FALSE(cases.empty());
  for (const Case& c : cases) {
    SCOPED_TRACE(c.name);
    // Each case starts from a default item; otherwise a refused call could be hidden by what an
    // earlier case stored.
    FaceDataObj::Clear(&m_holder);
    FaceDataObj::SetFaceCount(&m_holder, 1);
    const auto* points = static_cast<const LVCore::Vector2*>(c.data);
    // Visibility is null whenever the points are, so both setters meet the same case.
    const float* values = c.data != nullptr ? m_arrays.visibility.data() : nullptr;
    FaceDataObj::SetLandmarks(&m_holder, points, c.count, 0);
    FaceDataObj::SetLandmarkVisibility(&m_holder, values, c.count, 0);
    const FaceDataItem& item = Item(0);
    EXPECT_EQ(item.m_bHasLandmarks, c.taken ? 1 : 0);
    EXPECT_EQ(item.m_pLandmarks, c.taken ? points : nullptr);
    EXPECT_EQ(item.m_nLandmarkCount, c.taken ? c.count : 0);
    EXPECT_EQ(item.m_bHasVisibility, c.taken ? 1 : 0);
    EXPECT_EQ(item.m_pVisibility, c.taken ? values : nullptr);
    EXPECT_EQ(item.m_nVisibilityCount, c.taken ? c.count : 0);
  }
}

TEST_F(FaceDataObjTest, FaceIdStaysMinusOneUntilANonNegativeIdIsGiven) {
  FaceDataObj::SetFaceCount(&m_holder, 1);
  EXPECT_EQ(Item(0).m_nFaceId, -1);
  FaceDataObj::SetFaceId(&m_holder, -5, 0);
  EXPECT_EQ(Item(0).m_nFaceId, -1);
  EXPECT_EQ(Item(0).m_bHasFaceId, 0);
  // Zero is the smallest id taken, and it sets the flag as well.
  FaceDataObj::SetFaceId(&m_holder, 0, 0);
  EXPECT_EQ(Item(0).m_nFaceId, 0);
  EXPECT_EQ(Item(0).m_bHasFaceId, 1);
  // A negative id is ignored, not stored, so it cannot unset an id given earlier: the 0 stays.
  FaceDataObj::SetFaceId(&m_holder, -1, 0);
  EXPECT_EQ(Item(0).m_nFaceId, 0);
}

TEST_F(FaceDataObjTest, ValueSettersWriteTheFaceTheIndexNames) {
  FaceDataObj::SetFaceCount(&m_holder, 2);
  FaceDataObj::SetFaceBox(&m_holder, 10.5f, 20.0f, 30.0f, 40.25f, 1);
  FaceDataObj::SetForeheadFlag(&m_holder, 1, 1);
  FaceDataObj::SetGender(&m_holder, 2, 1);
  FaceDataObj::SetAge(&m_holder, 27, 1);

  // All four writes named face 1, so face 0 must still equal a default item in every member.
  EXPECT_TRUE(SameItem(Item(0), FaceDataItem()));
  const FaceDataItem& item = Item(1);
  EXPECT_EQ(item.m_bHasFaceBox, 1);
  // Four different values in argument order, so two swapped box edges would be caught.
  const float box[4] = {10.5f, 20.0f, 30.0f, 40.25f};
  EXPECT_TRUE(SameArray(item.m_arrFaceBox, box));
  EXPECT_EQ(item.m_bHasForeheadLandmarks, 1);
  EXPECT_EQ(item.m_bHasGender, 1);
  EXPECT_EQ(item.m_nGender, 2u);
  EXPECT_EQ(item.m_bHasAge, 1);
  EXPECT_EQ(item.m_nAge, 27u);

  // A zero is written like any other value here, so the forehead flag can be taken back on the
  // same face.
  FaceDataObj::SetForeheadFlag(&m_holder, 0, 1);
  EXPECT_EQ(Item(1).m_bHasForeheadLandmarks, 0);
}

TEST_F(FaceDataObjTest, CarriedAndFurtherValuesAreWrittenByNoSetter) {
  FaceDataObj::SetFaceCount(&m_holder, 1);
  // These members are written straight into the item, since the setters under test are expected to
  // leave them alone.
  FaceDataItem& item = Record().m_vecFaceItems[0];
  const float carried[3] = {1.5f, -2.0f, 3.25f};
  std::copy(std::begin(carried), std::end(carried), std::begin(item.m_arrCarriedValues));
  item.m_bHasFurther = 1;
  item.m_nFurtherValue = 77;
  // Needs more than 32 bits, so a store through a narrower type would lose the leading 1 and fail
  // the check.
  item.m_nFurtherValue64 = 0x123456789ull;
  const std::vector<PerFaceSetter> setters = AllPerFaceSetters(m_arrays);
  ASSERT_FALSE(setters.empty());
  // Index 0 is valid and all the data is present, so the setters really write, and the values
  // above have to survive that.
  for (const PerFaceSetter& s : setters) s.set(&m_holder, 0);

  EXPECT_TRUE(SameArray(Item(0).m_arrCarriedValues, carried));
  EXPECT_EQ(Item(0).m_bHasFurther, 1);
  EXPECT_EQ(Item(0).m_nFurtherValue, 77u);
  EXPECT_EQ(Item(0).m_nFurtherValue64, 0x123456789ull);
}

TEST_F(FaceDataObjTest, LipMaskNeedsData) {
  FaceDataObj::SetFaceCount(&m_holder, 1);
  // Without data the call is dropped as a whole: size and transform stay at their defaults too.
  FaceDataObj::SetLipMask(&m_holder, nullptr, 4, 4, m_arrays.transform, 0);
  EXPECT_TRUE(SameItem(Item(0), FaceDataItem()));

  // Width 4 and height 3 differ, so a swap of the two would be seen.
  FaceDataObj::SetLipMask(&m_holder, m_arrays.mask.data(), 4, 3, m_arrays.transform, 0);
  const FaceDataItem& item = Item(0);
  EXPECT_EQ(item.m_bHasLipMask, 1);
  EXPECT_EQ(item.m_pLipMaskData, m_arrays.mask.data());
  EXPECT_EQ(item.m_nLipMaskWidth, 4);
  EXPECT_EQ(item.m_nLipMaskHeight, 3);
  EXPECT_TRUE(SameArray(item.m_arrLipMaskTransform, m_arrays.transform));
}

TEST_F(FaceDataObjTest, FaceParsingNeedsAllSixPlanes) {
  const uint8_t* planes[6];
  for (int p = 0; p < 6; ++p) planes[p] = m_arrays.planes[p];
  // Takes away one plane per pass: with missing = 2 only the third pointer is null and the other
  // five are good. Each pass must be refused completely, whichever plane is absent.
  for (int missing = 0; missing < 6; ++missing) {
    SCOPED_TRACE(missing);
    FaceDataObj::Clear(&m_holder);
    FaceDataObj::SetFaceCount(&m_holder, 1);
    const uint8_t* given[6];
    std::copy(std::begin(planes), std::end(planes), std::begin(given));
    given[missing] = nullptr;
    FaceDataObj::SetFaceParsing(&m_holder, given[0], given[1], given[2], given[3], given[4],
                                given[5], 2, 2, m_arrays.descriptor, 0);
    EXPECT_EQ(Item(0).m_bHasFaceParsing, 0);
    EXPECT_TRUE(SameItem(Item(0), FaceDataItem()));
  }

  // Needs no Clear, because the last pass was refused and left the item at its defaults.
  FaceDataObj::SetFaceParsing(&m_holder, planes[0], planes[1], planes[2], planes[3], planes[4],
                              planes[5], 2, 3, m_arrays.descriptor, 0);
  const FaceDataItem& item = Item(0);
  EXPECT_EQ(item.m_bHasFaceParsing, 1);
  EXPECT_TRUE(SameArray(item.m_arrFaceParsingPlanes, planes));  // in argument order
  EXPECT_EQ(item.m_nFaceParsingWidth, 2);
  EXPECT_EQ(item.m_nFaceParsingHeight, 3);
  EXPECT_TRUE(SameArray(item.m_arrFaceParsingDescriptor, m_arrays.descriptor));
}

TEST_F(FaceDataObjTest, AnIndexOutsideTheFacesChangesNothing) {
  const std::vector<PerFaceSetter> setters = AllPerFaceSetters(m_arrays);
  // Fixes the table's length, so a setter dropped from it cannot silently escape this test.
  ASSERT_EQ(setters.size(), 9u);
  FaceDataObj::SetFaceCount(&m_holder, 2);
  lvtest::LogCapture cap(LVCore::kLogError);
  for (const PerFaceSetter& s : setters) {
    // With two faces, 2 is the first index past the end, -1 lies below the range and 1000000 is
    // far outside it.
    for (int32_t index : {2, -1, 1000000}) {
      SCOPED_TRACE(std::string(s.name) + " at " + std::to_string(index));
      // Emptied before each call, so the message found below belongs to this setter and this
      // index, for example "FaceDataObj::SetAge::face index 2 is outside [0, 2)".
      cap.Clear();
      s.set(&m_holder, index);
      ASSERT_EQ(Record().m_vecFaceItems.size(), 2u);
      EXPECT_EQ(Record().m_nFaceCount, 2);
      EXPECT_TRUE(SameItem(Item(0), FaceDataItem()));
      EXPECT_TRUE(SameItem(Item(1), FaceDataItem()));
      EXPECT_TRUE(cap.Contains("FaceDataObj::" + std::string(s.name) + "::face index " +
                               std::to_string(index) + " is outside [0, 2)"));
    }
  }

  // A record filled by hand with a count above its items is not overrun either.
  Record().m_nFaceCount = 5;
  for (const PerFaceSetter& s : setters) s.set(&m_holder, 2);
  ASSERT_EQ(Record().m_vecFaceItems.size(), 2u);
  // The same setters do write a face inside the list.
  for (const PerFaceSetter& s : setters) s.set(&m_holder, 1);
  // The values come from the setter table. They show that the refusals above were due to the index
  // and not to the arguments.
  EXPECT_EQ(Item(1).m_nFaceId, 9);
  EXPECT_EQ(Item(1).m_bHasFaceParsing, 1);
  EXPECT_TRUE(SameItem(Item(0), FaceDataItem()));
}

TEST_F(FaceDataObjTest, AMissingRecordIsReportedAndNothingHappens) {
  const std::vector<PerFaceSetter> setters = AllPerFaceSetters(m_arrays);
  ASSERT_FALSE(setters.empty());
  // A holder that exists but owns no record, as opposed to a null pointer to a holder; the loop
  // puts both through the same calls.
  FaceDataObj::Holder empty;
  lvtest::LogCapture cap(LVCore::kLogError);
  // The cast gives both entries of the braced list one type, which the loop needs to deduce it.
  for (FaceDataObj::Holder* holder : {static_cast<FaceDataObj::Holder*>(nullptr), &empty}) {
    cap.Clear();
    FaceDataObj::Clear(holder);
    FaceDataObj::SetFrameSize(holder, 1, 1);
    FaceDataObj::SetFaceCount(holder, 1);
    for (const PerFaceSetter& s : setters) s.set(holder, 0);
    EXPECT_TRUE(cap.Contains("FaceDataObj::SetFaceCount::face data record is nullptr"));
    EXPECT_TRUE(cap.Contains("FaceDataObj::SetFaceParsing::face data record is nullptr"));
    // Destroy has to accept both cases as well, so destroying twice does no harm.
    FaceDataObj::Destroy(holder);
  }
  EXPECT_EQ(empty, nullptr);
  cap.Clear();
  // Create needs a holder to put the record in, so its message names the holder; the other
  // functions report a missing record.
  FaceDataObj::Create(nullptr);
  EXPECT_TRUE(cap.Contains("FaceDataObj::Create::holder is nullptr"));
}

}  // namespace
