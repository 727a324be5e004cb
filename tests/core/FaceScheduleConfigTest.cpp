/*
 * Checks the configuration object's setters, getters, copies, moves and log output through text
 * snapshots. Snapshot turns the options into "name=value" lines, and tests compare the whole list
 * with kDefaults, a changed version of it, or the form expected when the object has no record. A
 * setter that also touches a foreign option is therefore caught. SetterCases is the shared table
 * of one call per case, used singly, all together, and on an object whose record allocation was
 * made to fail. The order of entries in Snapshot and kDefaults must stay the same.
 */
#include "Lucernova/FaceScheduleConfig.h"

#include <android/log.h>
#include <gtest/gtest.h>

#include <cstdio>
#include <functional>
#include <initializer_list>
#include <iterator>
#include <string>
#include <utility>
#include <vector>

#include "core/FaceScheduleConfigImpl.h"
#include "core/RecordTestHooks.h"
#include "support/LogCapture.h"

using Lucernova::ALG_ACC_TYPE;
using Lucernova::FACE_ROLL_TYPE;
using Lucernova::FACEBOX_ADJUST_TYPE;
using Lucernova::FaceScheduleConfig;
using Lucernova::IString;
using Lucernova::IVector;
using LVCore::FaceScheduleConfigImpl;

namespace {

static_assert(Lucernova::ALG_ACC_TYPE_NONE == 0 && Lucernova::ALG_ACC_TYPE_16 == 16 &&
                  Lucernova::ALG_ACC_TYPE_17 == 17 && Lucernova::ALG_ACC_TYPE_32 == 32,
              "the landmark accuracy numbers are part of the interface");

// Makes the next count record allocations fail. The destructor sets the number back to 0, so
// failures that were not used up cannot reach a later test, even when an assertion ends this one
// early.
struct RecordAllocFailure {
  explicit RecordAllocFailure(int count) { LVCore::FailNextRecordAllocations(count); }
  ~RecordAllocFailure() { LVCore::FailNextRecordAllocations(0); }
};

IVector<int> List(std::initializer_list<int> values) {
  IVector<int> v;
  for (int x : values) v.push_back(x);
  return v;
}

std::string Str(bool v) { return v ? "1" : "0"; }
std::string Str(int v) { return std::to_string(v); }
std::string Str(float v) {
  // Nine significant digits are enough to tell any two different floats apart, so equal text means
  // equal values.
  char buf[32];
  std::snprintf(buf, sizeof buf, "%.9g", v);
  return buf;
}
// A string without storage prints differently from an empty one, which a plain conversion to text
// could not show.
std::string Str(const IString& s) {
  return s.c_str() != nullptr ? "\"" + std::string(s.c_str()) + "\"" : "<no storage>";
}
std::string Str(const IVector<int>& v) {
  std::string s = "{";
  for (size_t i = 0; i < v.size(); ++i) s += (i ? "," : "") + std::to_string(v[i]);
  return s + "}";
}

// Reads one option twice, into out-parameters that start at two different values, so a
// getter that leaves its out-parameter alone shows as "untouched".
template <typename T>
std::string Read(FaceScheduleConfig& c, FaceScheduleConfig& (FaceScheduleConfig::*get)(T&),
                 const T& a, const T& b) {
  T x = a;
  T y = b;
  EXPECT_EQ(&(c.*get)(x), &c) << "getters return the object";
  EXPECT_EQ(&(c.*get)(y), &c);
  std::string sx = Str(x);
  return sx == Str(y) ? sx : "untouched";
}

// The start values only have to differ from each other. Even a stored 12345 would be reported
// correctly, because the result depends on both reads agreeing and not on the start values being
// unusual.
std::string ReadType(FaceScheduleConfig& c, FaceScheduleConfig& (FaceScheduleConfig::*get)(int&)) {
  return Read<int>(c, get, 12345, -12345);
}

// A bool has no spare value to mark "not written": one of the two start values always equals the
// stored one. Reading from both false and true is what makes an untouched parameter visible.
std::string ReadFlag(FaceScheduleConfig& c, FaceScheduleConfig& (FaceScheduleConfig::*get)(bool&)) {
  return Read<bool>(c, get, false, true);
}

std::string ReadFloat(FaceScheduleConfig& c,
                      FaceScheduleConfig& (FaceScheduleConfig::*get)(float&)) {
  return Read<float>(c, get, 12345.0f, -12345.0f);
}

// Enum values are printed as integers, so values without a name can be checked too.
template <typename E>
std::string ReadEnum(FaceScheduleConfig& c, FaceScheduleConfig& (FaceScheduleConfig::*get)(E&)) {
  E x = static_cast<E>(12345);
  E y = static_cast<E>(-12345);
  (c.*get)(x);
  (c.*get)(y);
  return x == y ? Str(static_cast<int>(x)) : "untouched";
}

// Reads the list both ways, by copy and by pointer, and reports both. The start lists differ in
// content and length, so a getter that appended instead of replacing would leave two different
// lists and show as "untouched".
std::string ReadList(FaceScheduleConfig& c,
                     FaceScheduleConfig& (FaceScheduleConfig::*get)(IVector<int>&),
                     const IVector<int>* (FaceScheduleConfig::*view)() const) {
  IVector<int> x = List({-99});
  IVector<int> y = List({-98, -97});
  EXPECT_EQ(&(c.*get)(x), &c);
  (c.*get)(y);
  const IVector<int>* stored = (c.*view)();
  std::string s = Str(x) == Str(y) ? Str(x) : "untouched";
  return s + (stored != nullptr ? " stored " + Str(*stored) : " stored null");
}

// Every option of the record as "name=value", in field order; the strategy flags come
// from the record itself since they have no getter.
std::vector<std::string> Snapshot(FaceScheduleConfig& c) {
  using C = FaceScheduleConfig;
  // Null when the object has no record; the strategy flags then read "no record".
  const FaceScheduleConfigImpl* impl = FaceScheduleConfigImpl::Of(c);
  auto strategyFlag = [impl](bool FaceScheduleConfigImpl::*flag) {
    return impl != nullptr ? Str(impl->*flag) : "no record";
  };
  // This getter fills two parameters at once, so it needs two start values for each. They are
  // judged separately, and a getter that wrote only one of them would be noticed.
  FACE_ROLL_TYPE rollA = static_cast<FACE_ROLL_TYPE>(12345);
  FACE_ROLL_TYPE rollB = static_cast<FACE_ROLL_TYPE>(-12345);
  bool asyncA = false;
  bool asyncB = true;
  EXPECT_EQ(&c.getFaceRollType(rollA, asyncA), &c);
  c.getFaceRollType(rollB, asyncB);

  return {
      "resourcePath=" + Read<IString>(c, &C::getResourcePath, IString("a"), IString("b")),
      "enableNPU=" + ReadFlag(c, &C::getEnableNPU),
      "enableStandaloneThread=" + ReadFlag(c, &C::getEnableStandaloneThread),
      "enableInnerFD=" + ReadFlag(c, &C::getEnableInnerFD),
      "enableFDASync=" + ReadFlag(c, &C::getEnableFDASync),
      "fdThreadNum=" + ReadType(c, &C::getFDThreadNum),
      "maxFaceCount=" + ReadType(c, &C::getMaxFaceCount),
      "minFaceRatio=" + ReadFloat(c, &C::getMinFaceRatio),
      "fdIntervalFrames=" + ReadType(c, &C::getFDIntervalFrames),
      "fdIntervalFramesSpeedupRatio=" + ReadFloat(c, &C::getFDIntervalFramesSpeedupRatio),
      "faceRollAsync=" + (asyncA == asyncB ? Str(asyncA) : "untouched"),
      "faceRollType=" + (rollA == rollB ? Str(static_cast<int>(rollA)) : "untouched"),
      "faceboxAdjustType=" + ReadEnum<FACEBOX_ADJUST_TYPE>(c, &C::getFaceboxAdjustType),
      "enableMouthMask=" + ReadFlag(c, &C::getEnableMouthMask),
      "enableMouthRobost=" + ReadFlag(c, &C::getEnableMouthRobost),
      "enableEyeRobost=" + ReadFlag(c, &C::getEnableEyeRobost),
      "enableForehead=" + ReadFlag(c, &C::getEnableForehead),
      "enableFaceParsing=" + ReadFlag(c, &C::getEnableFaceParsing),
      "enableFace3D=" + ReadFlag(c, &C::getEnableFace3D),
      "faceLandmarkType=" + ReadEnum<ALG_ACC_TYPE>(c, &C::getFaceLandmarkType),
      "faThreadNum=" + ReadType(c, &C::getFAThreadNum),
      "faThreadMode=" + ReadType(c, &C::getFAThreadMode),
      "maxFaceAlignmentCount=" + ReadType(c, &C::getMaxFaceAlignmentCount),
      "enableFaceLandmarkTypeStrategy=" +
          strategyFlag(&FaceScheduleConfigImpl::enableFaceLandmarkTypeStrategy_),
      "faceLandmarkTypeStrategy=" +
          ReadList(c, &C::getFaceLandmarkTypeStrategy, &C::getFaceLandmarkTypeStrategy),
      "enableMouthMaskStrategy=" + strategyFlag(&FaceScheduleConfigImpl::enableMouthMaskStrategy_),
      "mouthMaskStrategy=" + ReadList(c, &C::getMouthMaskStrategy, &C::getMouthMaskStrategy),
      "enableEyeRobostStrategy=" + strategyFlag(&FaceScheduleConfigImpl::enableEyeRobostStrategy_),
      "eyeRobostStrategy=" + ReadList(c, &C::getEyeRobostStrategy, &C::getEyeRobostStrategy),
      "faceConfidenceKillThreshold=" + ReadFloat(c, &C::getFaceConfidenceKillThreshold),
      "enableAsyncAttr=" + ReadFlag(c, &C::getEnableAsyncAttr),
      "enableGender=" + ReadFlag(c, &C::getEnableGender),
      "enableAgeDivide=" + ReadFlag(c, &C::getEnableAgeDivide),
      "enableAge=" + ReadFlag(c, &C::getEnableAge),
  };
}

// The expected snapshot of a new object, entry by entry in the order Snapshot returns. A new
// option has to be added to both at the same place. The ratio goes through Str because 0.05f is
// not exact and prints as 0.0500000007.
const std::vector<std::string> kDefaults = {
    "resourcePath=\"\"",
    "enableNPU=0",
    "enableStandaloneThread=0",
    "enableInnerFD=0",
    "enableFDASync=1",
    "fdThreadNum=0",
    "maxFaceCount=10",
    "minFaceRatio=" + Str(0.05f),
    "fdIntervalFrames=7",
    "fdIntervalFramesSpeedupRatio=1.5",
    "faceRollAsync=0",
    "faceRollType=0",
    "faceboxAdjustType=0",
    "enableMouthMask=0",
    "enableMouthRobost=0",
    "enableEyeRobost=0",
    "enableForehead=0",
    "enableFaceParsing=0",
    "enableFace3D=0",
    "faceLandmarkType=0",
    "faThreadNum=0",
    "faThreadMode=0",
    "maxFaceAlignmentCount=10",
    "enableFaceLandmarkTypeStrategy=0",
    "faceLandmarkTypeStrategy={} stored {}",
    "enableMouthMaskStrategy=0",
    "mouthMaskStrategy={} stored {}",
    "enableEyeRobostStrategy=0",
    "eyeRobostStrategy={} stored {}",
    "faceConfidenceKillThreshold=0.5",
    "enableAsyncAttr=0",
    "enableGender=0",
    "enableAgeDivide=0",
    "enableAge=0",
};

// The defaults with some entries replaced ("name=value").
std::vector<std::string> DefaultsWith(const std::vector<std::string>& changes) {
  std::vector<std::string> out = kDefaults;
  for (const std::string& change : changes) {
    // The prefix includes the equals sign. Without it a change to enableAge would also match
    // enableAgeDivide and overwrite both entries.
    std::string name = change.substr(0, change.find('=') + 1);
    bool found = false;
    for (std::string& entry : out) {
      if (entry.compare(0, name.size(), name) == 0) {
        entry = change;
        found = true;
      }
    }
    // A misspelled name fails here instead of silently leaving the defaults as the expectation.
    EXPECT_TRUE(found) << change;
  }
  return out;
}

// One setter call together with the snapshot entries it must change. The call returns the setter's
// own result, so a test can check that it is the same object.
struct SetterCase {
  const char* what;
  std::function<FaceScheduleConfig&(FaceScheduleConfig&)> set;
  std::vector<std::string> changes;
};

// One non-default value for every setter; none is range-checked.
const std::vector<SetterCase>& SetterCases() {
  // Built on the first call and shared afterwards, so the returned reference stays valid for the
  // rest of the program.
  static const std::vector<SetterCase> cases = {
      {"setResourcePath", [](FaceScheduleConfig& c) -> FaceScheduleConfig& {
         return c.setResourcePath("/data/lucernova");
       }, {"resourcePath=\"/data/lucernova\""}},
      {"setEnableNPU", [](FaceScheduleConfig& c) -> FaceScheduleConfig& {
         return c.setEnableNPU(true);
       }, {"enableNPU=1"}},
      {"setEnableStandaloneThread", [](FaceScheduleConfig& c) -> FaceScheduleConfig& {
         return c.setEnableStandaloneThread(true);
       }, {"enableStandaloneThread=1"}},
      {"setEnableInnerFD", [](FaceScheduleConfig& c) -> FaceScheduleConfig& {
         return c.setEnableInnerFD(true);
       }, {"enableInnerFD=1"}},
      {"setEnableFDASync", [](FaceScheduleConfig& c) -> FaceScheduleConfig& {
         // The default is true here, so the value that shows a change is false.
         return c.setEnableFDASync(false);
       }, {"enableFDASync=0"}},
      {"setFDThreadNum", [](FaceScheduleConfig& c) -> FaceScheduleConfig& {
         return c.setFDThreadNum(3);
       }, {"fdThreadNum=3"}},
      {"setMaxFaceCount", [](FaceScheduleConfig& c) -> FaceScheduleConfig& {
         // A negative count is stored as given, not clamped.
         return c.setMaxFaceCount(-3);
       }, {"maxFaceCount=-3"}},
      {"setMinFaceRatio", [](FaceScheduleConfig& c) -> FaceScheduleConfig& {
         // 1.25 has an exact binary form, so its text has no rounding digits.
         return c.setMinFaceRatio(1.25f);
       }, {"minFaceRatio=1.25"}},
      {"setFDIntervalFrames", [](FaceScheduleConfig& c) -> FaceScheduleConfig& {
         return c.setFDIntervalFrames(-1);
       }, {"fdIntervalFrames=-1"}},
      {"setFDIntervalFramesSpeedupRatio", [](FaceScheduleConfig& c) -> FaceScheduleConfig& {
         return c.setFDIntervalFramesSpeedupRatio(2.25f);
       }, {"fdIntervalFramesSpeedupRatio=2.25"}},
      {"setFaceRollType", [](FaceScheduleConfig& c) -> FaceScheduleConfig& {
         // One call sets two options, so two entries are expected to change.
         return c.setFaceRollType(Lucernova::FACE_ROLL_TYPE_2, true);
       }, {"faceRollType=2", "faceRollAsync=1"}},
      {"setFaceRollType unnamed value", [](FaceScheduleConfig& c) -> FaceScheduleConfig& {
         // The second argument equals the default of faceRollAsync, which leaves one changed
         // entry.
         return c.setFaceRollType(static_cast<FACE_ROLL_TYPE>(9), false);
       }, {"faceRollType=9"}},
      {"setFaceboxAdjustType", [](FaceScheduleConfig& c) -> FaceScheduleConfig& {
         return c.setFaceboxAdjustType(Lucernova::FACEBOX_ADJUST_TYPE_3);
       }, {"faceboxAdjustType=3"}},
      {"setEnableMouthMask", [](FaceScheduleConfig& c) -> FaceScheduleConfig& {
         return c.setEnableMouthMask(true);
       }, {"enableMouthMask=1"}},
      {"setEnableMouthRobost", [](FaceScheduleConfig& c) -> FaceScheduleConfig& {
         return c.setEnableMouthRobost(true);
       }, {"enableMouthRobost=1"}},
      {"setEnableEyeRobost", [](FaceScheduleConfig& c) -> FaceScheduleConfig& {
         return c.setEnableEyeRobost(true);
       }, {"enableEyeRobost=1"}},
      {"setEnableForehead", [](FaceScheduleConfig& c) -> FaceScheduleConfig& {
         return c.setEnableForehead(true);
       }, {"enableForehead=1"}},
      {"setEnableFaceParsing", [](FaceScheduleConfig& c) -> FaceScheduleConfig& {
         return c.setEnableFaceParsing(true);
       }, {"enableFaceParsing=1"}},
      {"setEnableFace3D", [](FaceScheduleConfig& c) -> FaceScheduleConfig& {
         return c.setEnableFace3D(true);
       }, {"enableFace3D=1"}},
      {"setFaceLandmarkType", [](FaceScheduleConfig& c) -> FaceScheduleConfig& {
         return c.setFaceLandmarkType(Lucernova::ALG_ACC_TYPE_17);
       }, {"faceLandmarkType=17"}},
      {"setFaceLandmarkType unnamed value", [](FaceScheduleConfig& c) -> FaceScheduleConfig& {
         return c.setFaceLandmarkType(static_cast<ALG_ACC_TYPE>(48));
       }, {"faceLandmarkType=48"}},
      {"setFAThreadNum", [](FaceScheduleConfig& c) -> FaceScheduleConfig& {
         return c.setFAThreadNum(4);
       }, {"faThreadNum=4"}},
      {"setFAThreadMode", [](FaceScheduleConfig& c) -> FaceScheduleConfig& {
         return c.setFAThreadMode(1);
       }, {"faThreadMode=1"}},
      {"setMaxFaceAlignmentCount", [](FaceScheduleConfig& c) -> FaceScheduleConfig& {
         return c.setMaxFaceAlignmentCount(5);
       }, {"maxFaceAlignmentCount=5"}},
      {"setFaceLandmarkTypeStrategy", [](FaceScheduleConfig& c) -> FaceScheduleConfig& {
         // Giving a non-empty list also raises the matching enable flag, so two entries change.
         return c.setFaceLandmarkTypeStrategy(List({16, 32}));
       }, {"enableFaceLandmarkTypeStrategy=1", "faceLandmarkTypeStrategy={16,32} stored {16,32}"}},
      {"setMouthMaskStrategy", [](FaceScheduleConfig& c) -> FaceScheduleConfig& {
         return c.setMouthMaskStrategy(List({0, 1, 1}));
       }, {"enableMouthMaskStrategy=1", "mouthMaskStrategy={0,1,1} stored {0,1,1}"}},
      {"setEyeRobostStrategy", [](FaceScheduleConfig& c) -> FaceScheduleConfig& {
         return c.setEyeRobostStrategy(List({7}));
       }, {"enableEyeRobostStrategy=1", "eyeRobostStrategy={7} stored {7}"}},
      {"setFaceConfidenceKillThreshold", [](FaceScheduleConfig& c) -> FaceScheduleConfig& {
         return c.setFaceConfidenceKillThreshold(0.75f);
       }, {"faceConfidenceKillThreshold=0.75"}},
      {"setEnableAsyncAttr", [](FaceScheduleConfig& c) -> FaceScheduleConfig& {
         return c.setEnableAsyncAttr(true);
       }, {"enableAsyncAttr=1"}},
      {"setEnableGender", [](FaceScheduleConfig& c) -> FaceScheduleConfig& {
         return c.setEnableGender(true);
       }, {"enableGender=1"}},
      {"setEnableAgeDivide", [](FaceScheduleConfig& c) -> FaceScheduleConfig& {
         return c.setEnableAgeDivide(true);
       }, {"enableAgeDivide=1"}},
      {"setEnableAge", [](FaceScheduleConfig& c) -> FaceScheduleConfig& {
         return c.setEnableAge(true);
       }, {"enableAge=1"}},
  };
  return cases;
}

// A configuration with every option away from its default.
void SetEverything(FaceScheduleConfig& c) {
  // The cases run in table order, and where two set the same option the later one stays:
  // faceRollType ends as 9 and faceLandmarkType as 48.
  for (const SetterCase& s : SetterCases()) s.set(c);
}

// The snapshot expected from an object without a record, derived from the names in kDefaults so
// the two cannot drift apart. Getters leave their parameters alone, list views are null, and flags
// read straight from the record have nothing to read.
std::vector<std::string> Untouched() {
  std::vector<std::string> out;
  for (const std::string& entry : kDefaults) {
    std::string name = entry.substr(0, entry.find('=') + 1);
    // Three kinds are told apart by name: "enableMouthMaskStrategy=" becomes "no record",
    // "mouthMaskStrategy=" becomes "untouched stored null", and a name without "Strategy=" becomes
    // plain "untouched".
    if (name.find("Strategy=") != std::string::npos && name.find("enable") == 0)
      out.push_back(name + "no record");
    else if (name.find("Strategy=") != std::string::npos)
      out.push_back(name + "untouched stored null");
    else
      out.push_back(name + "untouched");
  }
  return out;
}

}  // namespace

TEST(FaceScheduleConfig, NewObjectHoldsTheDefaults) {
  FaceScheduleConfig c;
  EXPECT_EQ(Snapshot(c), kDefaults);
}

// Each case starts from a new object and compares the full snapshot, so a setter that wrote into a
// neighbouring field fails even though its own option is right.
TEST(FaceScheduleConfig, EachSetterChangesOnlyItsOwnOptionAndReturnsTheObject) {
  for (const SetterCase& s : SetterCases()) {
    SCOPED_TRACE(s.what);
    FaceScheduleConfig c;
    EXPECT_EQ(&s.set(c), &c);
    EXPECT_EQ(Snapshot(c), DefaultsWith(s.changes));
  }
}

TEST(FaceScheduleConfig, SettersChainAndLaterValuesWin) {
  FaceScheduleConfig c;
  int count = 0;
  bool innerFD = false;
  // Getters return the object as well, so they can stand in the middle of a chain. The second
  // setMaxFaceCount replaces the 3 before the getter runs.
  c.setMaxFaceCount(3).setEnableInnerFD(true).setMaxFaceCount(-3).getMaxFaceCount(count)
      .getEnableInnerFD(innerFD);
  EXPECT_EQ(count, -3);
  EXPECT_TRUE(innerFD);
}

// Null means "leave it", while an empty string is a real value that replaces the path. The two
// must not be treated alike.
TEST(FaceScheduleConfig, NullResourcePathKeepsTheStoredPath) {
  FaceScheduleConfig c;
  c.setResourcePath("/sdcard/res").setResourcePath(nullptr);
  IString path;
  c.getResourcePath(path);
  EXPECT_STREQ(path.c_str(), "/sdcard/res");
  c.setResourcePath("");
  c.getResourcePath(path);
  EXPECT_STREQ(path.c_str(), "");
}

TEST(FaceScheduleConfig, EmptyStrategyTakesTheListOutOfForceAndKeepsIt) {
  using C = FaceScheduleConfig;
  // Holds the setter as a member pointer, so the three strategies run through the same steps. The
  // entry names end in an equals sign, and a value is appended to form the expected snapshot
  // entry.
  struct ListCase {
    const char* name;
    C& (C::*set)(const IVector<int>&);
    const char* flagEntry;
    const char* listEntry;
  } cases[] = {
      {"faceLandmarkTypeStrategy", &C::setFaceLandmarkTypeStrategy,
       "enableFaceLandmarkTypeStrategy=", "faceLandmarkTypeStrategy="},
      {"mouthMaskStrategy", &C::setMouthMaskStrategy, "enableMouthMaskStrategy=",
       "mouthMaskStrategy="},
      {"eyeRobostStrategy", &C::setEyeRobostStrategy, "enableEyeRobostStrategy=",
       "eyeRobostStrategy="},
  };
  for (const ListCase& lc : cases) {
    SCOPED_TRACE(lc.name);
    FaceScheduleConfig c;
    IVector<int> given = List({1, 2});
    EXPECT_EQ(&(c.*lc.set)(given), &c);
    given[0] = 42;  // the record holds its own copy
    EXPECT_EQ(Snapshot(c), DefaultsWith({std::string(lc.flagEntry) + "1",
                                         std::string(lc.listEntry) + "{1,2} stored {1,2}"}));

    // An empty list lowers the flag and leaves the stored list at {1,2}. Code that wants to know
    // whether a strategy applies has to look at the flag, not at the list's size.
    EXPECT_EQ(&(c.*lc.set)(IVector<int>()), &c);
    EXPECT_EQ(Snapshot(c), DefaultsWith({std::string(lc.flagEntry) + "0",
                                         std::string(lc.listEntry) + "{1,2} stored {1,2}"}));

    // A longer and then a shorter list replace the stored one and put it back in force.
    (c.*lc.set)(List({5, 6, 7}));
    (c.*lc.set)(List({9}));
    // Only {9} may remain; leftovers of {5,6,7} would mean the shorter list was written over the
    // longer one without cutting it.
    EXPECT_EQ(Snapshot(c), DefaultsWith({std::string(lc.flagEntry) + "1",
                                         std::string(lc.listEntry) + "{9} stored {9}"}));
  }
}

// The pointer refers to the object's own list, so a view taken before the setter call sees the
// values set afterwards. The three strategies must not share one list.
TEST(FaceScheduleConfig, ListGetterWithoutArgumentReturnsTheStoredList) {
  FaceScheduleConfig c;
  const IVector<int>* before = c.getMouthMaskStrategy();
  ASSERT_NE(before, nullptr);
  EXPECT_TRUE(before->empty());
  c.setMouthMaskStrategy(List({3, 4}));
  EXPECT_EQ(c.getMouthMaskStrategy(), before) << "the pointer stays valid while the object lives";
  ASSERT_EQ(before->size(), 2u);
  EXPECT_EQ((*before)[1], 4);
  EXPECT_NE(c.getFaceLandmarkTypeStrategy(), before);
  EXPECT_NE(c.getEyeRobostStrategy(), before);
}

TEST(FaceScheduleConfig, CopiesAndMovesCopyEveryOptionAndLeaveTheSource) {
  struct Route {
    const char* name;
    std::function<void(FaceScheduleConfig& src, FaceScheduleConfig& dst)> run;
  } routes[] = {
      {"copy assignment", [](FaceScheduleConfig& s, FaceScheduleConfig& d) {
         EXPECT_EQ(&(d = s), &d);
       }},
      {"move assignment", [](FaceScheduleConfig& s, FaceScheduleConfig& d) {
         EXPECT_EQ(&(d = std::move(s)), &d);
       }},
      {"copy()", [](FaceScheduleConfig& s, FaceScheduleConfig& d) { d.copy(s); }},
      {"move()", [](FaceScheduleConfig& s, FaceScheduleConfig& d) { d.move(std::move(s)); }},
  };
  FaceScheduleConfig src;
  SetEverything(src);
  const std::vector<std::string> expected = Snapshot(src);
  // Guards the comparisons below: if the source still held the defaults, a copy that did nothing
  // could pass.
  ASSERT_NE(expected, kDefaults);

  // Each route fills an object that already exists and has content of its own. The move routes
  // must leave the source as full as the copy routes do.
  for (const Route& r : routes) {
    SCOPED_TRACE(r.name);
    FaceScheduleConfig dst;
    // Longer lists in the target than in the source must not survive.
    dst.setFaceLandmarkTypeStrategy(List({1, 2, 3, 4, 5}));
    r.run(src, dst);
    EXPECT_EQ(Snapshot(dst), expected);
    EXPECT_EQ(Snapshot(src), expected);
    // Changes a number, a string and a list in the copy; storage shared with the source would show
    // up in the source's snapshot.
    dst.setMaxFaceCount(1).setResourcePath("/other").setEyeRobostStrategy(List({1, 1}));
    EXPECT_EQ(Snapshot(src), expected) << "the copy is independent";
  }

  // The constructors are checked apart from the routes because they create the record they fill.
  FaceScheduleConfig copied(src);
  EXPECT_EQ(Snapshot(copied), expected);
  FaceScheduleConfig moved(std::move(src));
  EXPECT_EQ(Snapshot(moved), expected);
  EXPECT_EQ(Snapshot(src), expected);  // NOLINT(bugprone-use-after-move): a move copies

  // Copying an object onto itself changes nothing.
  FaceScheduleConfig& self = src;
  // An assignment that cleared the target before reading the source would lose the values here,
  // since both are the same object.
  src = self;
  src = std::move(self);
  src.copy(self);
  src.move(std::move(self));
  EXPECT_EQ(Snapshot(src), expected);
}

TEST(FaceScheduleConfig, WithoutARecordNothingChangesAndListViewsAreNull) {
  // The failure must be armed before the first object is built. It is spent on that one, so the
  // objects created later in this test get their records.
  RecordAllocFailure failure(1);
  FaceScheduleConfig none;
  EXPECT_EQ(FaceScheduleConfigImpl::Of(none), nullptr);
  const std::vector<std::string> untouched = Untouched();
  EXPECT_EQ(Snapshot(none), untouched);
  // Setters have nowhere to store the value but still return the object, so a chain of calls keeps
  // working.
  for (const SetterCase& s : SetterCases()) EXPECT_EQ(&s.set(none), &none) << s.what;
  EXPECT_EQ(Snapshot(none), untouched);

  FaceScheduleConfig full;
  SetEverything(full);
  const std::vector<std::string> fullValues = Snapshot(full);
  // A source without a record leaves the target's options as they are; they are not reset to the
  // defaults.
  full = none;
  full = std::move(none);
  full.copy(none);
  full.move(std::move(none));
  EXPECT_EQ(Snapshot(full), fullValues);
  // In the other direction, assignment does not create the missing record: the object stays
  // without one even though the source is complete.
  none = full;
  none = std::move(full);
  none.copy(full);
  none.move(std::move(full));
  EXPECT_EQ(Snapshot(none), untouched);

  // A copy of an object without a record has a record of its own, with the defaults.
  FaceScheduleConfig copied(none);
  EXPECT_EQ(Snapshot(copied), kDefaults);
  FaceScheduleConfig moved(std::move(none));
  EXPECT_EQ(Snapshot(moved), kDefaults);
}

// The source is built and filled first, so the single failure hits the copy's allocation. Armed
// earlier, it would have taken the source's record instead.
TEST(FaceScheduleConfig, CopyWhoseRecordFailsHasNoRecord) {
  FaceScheduleConfig src;
  SetEverything(src);
  RecordAllocFailure failure(1);
  FaceScheduleConfig copied(src);
  EXPECT_EQ(FaceScheduleConfigImpl::Of(copied), nullptr);
  EXPECT_EQ(Snapshot(copied), Untouched());
}

namespace {

// Builds the complete expected output: a line with only the label and a colon, then one line for
// each of the 27 names with its value. Values are matched to names by position, so the caller's
// list has to follow the same order.
std::vector<std::string> ExpectedLogLines(const std::string& label,
                                          const std::vector<std::string>& values) {
  static const char* const kNames[] = {
      "resourcePath_",
      "enableInnerFD_",
      "maxFaceCount_",
      "minFaceRatio_",
      "facedetection_interval_frames_",
      "facedetection_interval_frames_speedup_ratio_",
      "faceRollType",
      "faceRollAsync",
      "faceboxAdjustType_",
      "enableMouthMask_",
      "enableMouthRobost_",
      "enableEyeRobost_",
      "faceLandmarkType_",
      "numThread_",
      "modeThread_",
      "enableStandaloneThread_",
      "enableFaceLandmarkTypeStrategy_",
      "enableMouthMaskStrategy_",
      "enableEyeRobostStrategy_",
      "faceConfidenceKillThreshold_",
      "enableAsyncAttr_",
      "enableGender_",
      "enableAgeDivide_",
      "enableAge_",
      "enableForehead_",
      "enableFaceParsing_",
      "enableFace3D_",
  };
  // A failed EXPECT does not return, so the loop below is bounded by both sizes and cannot run
  // past the shorter one.
  EXPECT_EQ(values.size(), std::size(kNames));
  std::vector<std::string> lines{label + ":"};
  for (size_t i = 0; i < values.size() && i < std::size(kNames); ++i)
    lines.push_back(label + ": " + kNames[i] + " " + values[i]);
  return lines;
}

}  // namespace

TEST(FaceScheduleConfig, LogOutputWritesTwentyEightDebugLinesInOrder) {
  FaceScheduleConfig defaults;
  // Floats are logged with six decimals, so the default ratio reads 0.050000 here, while the
  // snapshot shows its rounding digits.
  const std::vector<std::string> defaultValues = {
      "",   "0", "10", "0.050000", "7", "1.500000", "0", "0", "0", "0", "0", "0", "0", "0",
      "0",  "0", "0",  "0",        "0", "0.500000", "0", "0", "0", "0", "0", "0", "0"};

  // Flags alternate so that two swapped lines show; the options that are not logged are
  // set too, and must not appear.
  FaceScheduleConfig mixed;
  // Four options set here have no log line: NPU, FDASync, FDThreadNum and MaxFaceAlignmentCount.
  // The 9 and 8 given to the last two occur nowhere in mixedValues, so logging either in place of
  // another option would be noticed.
  mixed.setResourcePath("/data/res")
      .setEnableNPU(true)
      .setEnableFDASync(false)
      .setFDThreadNum(9)
      .setMaxFaceAlignmentCount(8)
      .setEnableInnerFD(true)
      .setMaxFaceCount(-3)
      .setMinFaceRatio(0.125f)
      .setFDIntervalFrames(12)
      .setFDIntervalFramesSpeedupRatio(2.25f)
      .setFaceRollType(Lucernova::FACE_ROLL_TYPE_2, true)
      .setFaceboxAdjustType(Lucernova::FACEBOX_ADJUST_TYPE_3)
      .setEnableMouthRobost(true)
      .setFaceLandmarkType(Lucernova::ALG_ACC_TYPE_32)
      .setFAThreadNum(4)
      .setFAThreadMode(5)
      .setEnableStandaloneThread(true)
      .setFaceLandmarkTypeStrategy(List({16}))
      .setEyeRobostStrategy(List({1, 0}))
      .setFaceConfidenceKillThreshold(0.75f)
      .setEnableGender(true)
      .setEnableAge(true)
      .setEnableFaceParsing(true);
  const std::vector<std::string> mixedValues = {
      "/data/res", "1", "-3", "0.125000", "12", "2.250000", "2", "1", "3", "0", "1", "0", "32",
      "4",         "5", "1",  "1",        "0",  "1",        "0.750000", "0", "1", "0", "1",
      "0",         "1", "0"};

  // A null tag gives the bare label; otherwise the tag follows after a hyphen, as in
  // "FaceScheduleConfig-FaceDetector".
  struct Case {
    FaceScheduleConfig* config;
    const char* tag;
    std::string label;
    const std::vector<std::string>* values;
  } cases[] = {
      {&defaults, nullptr, "FaceScheduleConfig", &defaultValues},
      {&defaults, "FaceDetector", "FaceScheduleConfig-FaceDetector", &defaultValues},
      {&mixed, "FaceTracker", "FaceScheduleConfig-FaceTracker", &mixedValues},
  };
  for (const Case& c : cases) {
    SCOPED_TRACE(c.label);
    // Created anew for each case, so the captured lines belong to that case's call alone.
    lvtest::LogCapture cap;
    FaceScheduleConfigImpl::Of(*c.config)->logOutput(c.tag);
    const std::vector<std::string> expected = ExpectedLogLines(c.label, *c.values);
    // One label line plus 27 options. The fixed number keeps the test from passing if a name and
    // its value were removed from both lists together.
    EXPECT_EQ(expected.size(), 28u);
    EXPECT_EQ(cap.Texts(), expected);
    for (const lvtest::LogEntry& e : cap.Entries()) {
      EXPECT_EQ(e.priority, ANDROID_LOG_DEBUG);
      EXPECT_EQ(e.tag, "LucernovaSDK");
    }
  }
}

// With the level at info, the debug lines fall below the threshold and none may come through, the
// label line included.
TEST(FaceScheduleConfig, LogOutputIsSilentAboveDebug) {
  FaceScheduleConfig c;
  lvtest::LogCapture cap(LVCore::kLogInfo);
  FaceScheduleConfigImpl::Of(c)->logOutput("FaceDetector");
  EXPECT_TRUE(cap.Entries().empty());
}
