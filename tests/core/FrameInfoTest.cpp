/*
 * Checks the record behind a FrameInfo: its defaults, unchecked setters, copies, moves and log
 * lines. Fill and the three Expect helpers describe the states an object can show (filled,
 * default, without a record), and the tests move objects between these states and compare all
 * eight fields. The record is allocated during construction, so a test that wants an object
 * without one must arm the allocation failure before it builds that object.
 */
#include "Lucernova/FrameInfo.h"

#include <android/log.h>
#include <gtest/gtest.h>

#include <cmath>
#include <string>
#include <vector>

#include "core/RecordTestHooks.h"
#include "support/LogCapture.h"

using Lucernova::CameraType;
using Lucernova::FrameInfo;

namespace {

static_assert(Lucernova::kCameraType_Unset == -1 && Lucernova::kCameraType_0 == 0 &&
                  Lucernova::kCameraType_1 == 1,
              "the camera type numbers are part of the interface");

// Makes the next record allocations fail for the guard's lifetime.
struct RecordAllocFailure {
  explicit RecordAllocFailure(int count) { LVCore::FailNextRecordAllocations(count); }
  // Zero clears whatever is left of the count, so a test that returns early can't make a later
  // test's allocations fail.
  ~RecordAllocFailure() { LVCore::FailNextRecordAllocations(0); }
};

// Each value differs from the field's default and from -1, so a field that was not stored or
// copied shows up. 0.25 and 1.5 are exact in binary, which lets ExpectFilled compare them with ==.
void Fill(FrameInfo& f) {
  f.setCameraType(Lucernova::kCameraType_1);
  f.setISO(800);
  f.setLuxIndex(321);
  f.setFlashTag(1);
  f.setSoftLightTag(2);
  f.setExposure(0.25f);
  f.setAdrc(1.5f);
  f.setColorTemperature(5500);
}

void ExpectFilled(const FrameInfo& f) {
  EXPECT_EQ(f.getCameraType(), Lucernova::kCameraType_1);
  EXPECT_EQ(f.getISO(), 800);
  EXPECT_EQ(f.getLuxIndex(), 321);
  EXPECT_EQ(f.getFlashTag(), 1);
  EXPECT_EQ(f.getSoftLightTag(), 2);
  EXPECT_EQ(f.getExposure(), 0.25f);
  EXPECT_EQ(f.getAdrc(), 1.5f);
  EXPECT_EQ(f.getColorTemperature(), 5500);
}

void ExpectDefaults(const FrameInfo& f) {
  EXPECT_EQ(f.getCameraType(), Lucernova::kCameraType_Unset);
  EXPECT_EQ(f.getISO(), 150);
  EXPECT_EQ(f.getLuxIndex(), 170);
  EXPECT_EQ(f.getFlashTag(), 0);
  EXPECT_EQ(f.getSoftLightTag(), 0);
  EXPECT_EQ(f.getExposure(), 0.0f);
  // 0.0f == -0.0f is true, so the sign of a zero needs its own check.
  EXPECT_FALSE(std::signbit(f.getExposure()));
  EXPECT_EQ(f.getAdrc(), 0.0f);
  EXPECT_TRUE(std::signbit(f.getAdrc())) << "the ADRC default is negative zero";
  EXPECT_EQ(f.getColorTemperature(), 0);
}

// The camera type is -1 in a new object too; the other seven fields are what tell a missing record
// from the defaults.
void ExpectNoRecord(const FrameInfo& f) {
  EXPECT_EQ(f.getCameraType(), -1);
  EXPECT_EQ(f.getISO(), -1);
  EXPECT_EQ(f.getLuxIndex(), -1);
  EXPECT_EQ(f.getFlashTag(), -1);
  EXPECT_EQ(f.getSoftLightTag(), -1);
  EXPECT_EQ(f.getExposure(), -1.0f);
  EXPECT_EQ(f.getAdrc(), -1.0f);
  EXPECT_EQ(f.getColorTemperature(), -1);
}

// Gives a header line and seven field lines; the camera type has none. Label "FrameInfo" and first
// value "150" give "FrameInfo:" and then "FrameInfo: iso 150".
std::vector<std::string> ExpectedLines(const std::string& label, const char* values[7]) {
  std::vector<std::string> lines{label + ":"};
  const char* names[7] = {"iso",           "nLuxIndex", "nFlashTag",        "nSoftLightTag",
                          "fExposure",     "fAdrc",     "nColorTemperature"};
  for (int i = 0; i < 7; ++i) lines.push_back(label + ": " + names[i] + " " + values[i]);
  return lines;
}

}  // namespace

TEST(FrameInfo, NewObjectHoldsTheDefaults) {
  FrameInfo f;
  ExpectDefaults(f);
}

TEST(FrameInfo, SettersStoreValuesWithoutRangeChecks) {
  FrameInfo f;
  Fill(f);
  ExpectFilled(f);

  f.setCameraType(static_cast<CameraType>(7));
  f.setISO(-5);
  f.setExposure(-3.0f);
  f.setAdrc(NAN);
  EXPECT_EQ(f.getCameraType(), 7);
  EXPECT_EQ(f.getISO(), -5);
  EXPECT_EQ(f.getExposure(), -3.0f);
  // NaN is unequal even to itself, so EXPECT_EQ could not check it.
  EXPECT_TRUE(std::isnan(f.getAdrc()));
}

TEST(FrameInfo, CopiesAndMovesCopyEveryFieldAndLeaveTheSource) {
  FrameInfo src;
  Fill(src);

  FrameInfo copied(src);
  ExpectFilled(copied);

  FrameInfo moved(std::move(src));
  ExpectFilled(moved);
  ExpectFilled(src);  // NOLINT(bugprone-use-after-move): a move copies

  FrameInfo assigned;
  FrameInfo& r1 = (assigned = src);
  EXPECT_EQ(&r1, &assigned);
  ExpectFilled(assigned);

  FrameInfo moveAssigned;
  FrameInfo& r2 = (moveAssigned = std::move(src));
  EXPECT_EQ(&r2, &moveAssigned);
  ExpectFilled(moveAssigned);
  ExpectFilled(src);  // NOLINT(bugprone-use-after-move)

  // The copies are independent records.
  copied.setISO(100);
  EXPECT_EQ(src.getISO(), 800);

  FrameInfo& self = src;
  src = self;
  src = std::move(self);
  ExpectFilled(src);
}

TEST(FrameInfo, WithoutARecordSettersDoNothingAndGettersReturnMinusOne) {
  // A count of 1 hits `none` alone; `filled`, `copied` and `moved` below get their records.
  RecordAllocFailure failure(1);
  FrameInfo none;
  ExpectNoRecord(none);
  Fill(none);
  ExpectNoRecord(none);

  {
    lvtest::LogCapture cap;
    none.logOutput(nullptr);
    none.logOutput("Preview");
    EXPECT_TRUE(cap.Entries().empty());
  }

  FrameInfo filled;
  Fill(filled);
  // Assignment needs a record on both sides: a source without one leaves the target's values
  // alone, and a target without one does not gain one.
  filled = none;
  ExpectFilled(filled);
  filled = std::move(none);
  ExpectFilled(filled);
  none = filled;
  ExpectNoRecord(none);
  none = std::move(filled);
  ExpectNoRecord(none);

  // A copy of an object without a record has a record of its own, with the defaults.
  FrameInfo copied(none);
  ExpectDefaults(copied);
  FrameInfo moved(std::move(none));
  ExpectDefaults(moved);
}

TEST(FrameInfo, CopyWhoseRecordFailsHasNoRecord) {
  FrameInfo src;
  Fill(src);
  // Armed after `src` is built, so the failure falls on the copy's record.
  RecordAllocFailure failure(1);
  FrameInfo copied(src);
  ExpectNoRecord(copied);
  ExpectFilled(src);
}

TEST(FrameInfo, LogOutputWritesEightVerboseLinesInOrder) {
  FrameInfo defaults;
  FrameInfo filled;
  Fill(filled);
  const char* defaultValues[7] = {"150", "170", "0", "0", "0.000000", "-0.000000", "0"};
  const char* filledValues[7] = {"800", "321", "1", "2", "0.250000", "1.500000", "5500"};

  // A null tag gives the bare label, while an empty tag still adds the dash.
  struct Case {
    const FrameInfo* info;
    const char* tag;
    std::string label;
    const char** values;
  } cases[] = {
      {&defaults, nullptr, "FrameInfo", defaultValues},
      {&defaults, "", "FrameInfo-", defaultValues},
      {&filled, "Capture", "FrameInfo-Capture", filledValues},
  };
  for (const Case& c : cases) {
    SCOPED_TRACE(c.label);
    lvtest::LogCapture cap;
    c.info->logOutput(c.tag);
    EXPECT_EQ(cap.Texts(), ExpectedLines(c.label, c.values));
    for (const lvtest::LogEntry& e : cap.Entries()) {
      EXPECT_EQ(e.priority, ANDROID_LOG_VERBOSE);
      EXPECT_EQ(e.tag, "LucernovaSDK");
    }
  }
}

TEST(FrameInfo, LogOutputIsSilentAboveVerbose) {
  FrameInfo f;
  // With the capture's level at debug, the header line is dropped along with the field lines.
  lvtest::LogCapture cap(LVCore::kLogDebug);
  f.logOutput("Preview");
  EXPECT_TRUE(cap.Entries().empty());
}
