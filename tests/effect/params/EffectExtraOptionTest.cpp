/*
 * Tests how an option object is filled from JSON files and how a parameter value is mapped along a
 * piecewise linear curve. Most tests hand a fragment of JSON members to a shared file helper,
 * which loads it into the object, and then read the lists back through the getters. Several loads
 * into one object show which state a load replaces, which it keeps and which it only adds to. Log
 * captures check the messages, and the mode flag, set before a load, decides which sub-lists
 * count.
 */
#include <gtest/gtest.h>

#include <cmath>
#include <limits>
#include <set>
#include <string>
#include <vector>

#include "ExtraOptionFiles.h"
#include "core/Json.h"
#include "effect/params/EffectExtraOption.h"
#include "support/LogCapture.h"

namespace {

using Lucernova::EffectExtraOption;
using Lucernova::FixValueItem;
using Lucernova::InterpolateParamValue;
using Lucernova::MappingItem;
using LVCore::lv_json;

constexpr int kDebug = 3;  // Android priorities
constexpr int kInfo = 4;
constexpr int kError = 6;

// GoogleTest builds a new fixture for each test, so each one starts with its own helper and its
// own file numbering.
class EffectExtraOptionTest : public ::testing::Test {
 protected:
  std::string Write(const std::string& text) { return m_files.Write(text); }
  void LoadBody(EffectExtraOption& option, const std::string& body) {
    m_files.LoadBody(option, body);
  }
  std::string Dir() const { return m_files.Dir().string(); }

  // Compares only the start and the end of a message, because the text between the second bracket
  // pair is not fixed by these tests. Priority and tag must match as well.
  static bool Logged(const lvtest::LogCapture& cap, int priority, const std::string& head,
                     const std::string& tail) {
    for (const lvtest::LogEntry& e : cap.Entries()) {
      // rfind with position 0 can match only at the start, which makes it a prefix test. The size
      // check has to come before compare, since a tail longer than the text would wrap the
      // unsigned start position and compare would throw.
      if (e.priority == priority && e.tag == "LucernovaSDK" && e.text.rfind(head, 0) == 0 &&
          e.text.size() >= tail.size() &&
          e.text.compare(e.text.size() - tail.size(), tail.size(), tail) == 0) {
        return true;
      }
    }
    return false;
  }

  lvtest::ExtraOptionFiles m_files;
};

// Members only, with neither the outer braces nor a "Type"; LoadBody has to supply both, as a
// document lacking the type is refused. Flag 10201 appears both as a mapping item and in the
// gradient list, which is what gives the gradient map an entry.
const char kFullBody[] = R"(
  "RetouchFactorType": 2, "UVMapping": true,
  "NormalList": {"All": [1, 7], "Preview": [9], "Capture": [8]},
  "FixValueList": {"All": [{"Flag": 300, "value": 0.5}]},
  "MappingList": [{"SrcFlag": 0, "All": [{"Flag": 10201, "UIValue": [0, 1],
                                          "EffectValue": [0, 2]}]}],
  "GradientList": [10201])";

TEST_F(EffectExtraOptionTest, FullFileFillsEveryList) {
  lvtest::LogCapture cap;
  EffectExtraOption option;
  LoadBody(option, kFullBody);
  EXPECT_TRUE(option.IsLoaded());
  EXPECT_EQ(option.GetRetouchFactorType(), 2);
  EXPECT_TRUE(option.GetUVMapping());
  // A new object is in preview mode, so 9 joins the common 1 and 7, and the capture entry 8 is
  // left out.
  EXPECT_EQ(option.GetNormalList(), (std::set<int32_t>{1, 7, 9}));
  ASSERT_EQ(option.GetFixValues().size(), 1u);
  EXPECT_EQ(option.GetFixValues()[0].Flag, 300);
  EXPECT_FLOAT_EQ(option.GetFixValues()[0].Value, 0.5f);
  ASSERT_NE(option.FindMapping(0), nullptr);
  EXPECT_EQ(option.FindMapping(0)->at(0).Flag, 10201);
  EXPECT_EQ(option.FindMapping(1), nullptr);
  EXPECT_EQ(option.GetGradientFlags(), std::vector<int32_t>{10201});
  EXPECT_EQ(option.GetGradientMap().count(10201), 1u);

  EXPECT_TRUE(Logged(cap, kDebug, "[Load][", "], load ExtraOption: " + Dir() + "/option0.json"));
  EXPECT_TRUE(Logged(cap, kInfo, "[LoadNormlList][", "], NormalList is configured"));
  EXPECT_TRUE(Logged(cap, kInfo, "[LoadFixValueList][", "], FixValueList is configured"));
  EXPECT_TRUE(Logged(cap, kInfo, "[LoadMappingList][", "], MappingList is configured"));

  // Reset also empties the gradient flags and map, which a later load by itself may leave in
  // place.
  option.Reset();
  EXPECT_FALSE(option.IsLoaded());
  EXPECT_EQ(option.GetRetouchFactorType(), -1);
  EXPECT_FALSE(option.GetUVMapping());
  EXPECT_TRUE(option.GetNormalList().empty());
  EXPECT_TRUE(option.GetFixValues().empty());
  EXPECT_TRUE(option.GetMappingList().empty());
  EXPECT_TRUE(option.GetGradientFlags().empty());
  EXPECT_TRUE(option.GetGradientMap().empty());
  EXPECT_FALSE(option.IsCaptureMode());
}

TEST_F(EffectExtraOptionTest, RejectedFileChangesNothing) {
  // A null text stands for a path at which no file is written.
  struct Case {
    const char* text;
    const char* message;
  };
  // The type must be present, spelled in the exact case, and belong to an object at the top level;
  // an array holding a valid object is refused too. None of these throws: each is logged as an
  // error and the load stops.
  const std::vector<Case> cases = {
      {R"({"Type": "EffectOption", "RetouchFactorType": 5, "NormalList": {"All": [3]}})",
       "], invalid ExtraOption config file: "},
      {R"({"Type": "effectextraoption", "NormalList": {"All": [3]}})",
       "], invalid ExtraOption config file: "},
      {R"({"RetouchFactorType": 5, "NormalList": {"All": [3]}})",
       "], invalid ExtraOption config file: "},
      {R"([{"Type": "EffectExtraOption"}])", "], invalid ExtraOption config file: "},
      {nullptr, "], parse ExtraOption config file failed: "},  // no file
  };
  ASSERT_FALSE(cases.empty());
  for (const Case& c : cases) {
    EffectExtraOption option;
    LoadBody(option, kFullBody);
    // Brings the object back to its initial state, so a 5 or a 3 found afterwards could only come
    // from the refused file.
    option.Reset();
    // Begins after the good load, so only messages of the refused one are searched.
    lvtest::LogCapture cap;
    const std::string path = c.text != nullptr ? Write(c.text) : Dir() + "/missing.json";
    option.Load(path);
    EXPECT_FALSE(option.IsLoaded()) << path;
    EXPECT_EQ(option.GetRetouchFactorType(), -1) << path;
    EXPECT_TRUE(option.GetNormalList().empty()) << path;
    EXPECT_TRUE(Logged(cap, kError, "[Load][", c.message + path)) << path;
  }

  // A loaded object keeps its lists and its loaded mark.
  lvtest::LogCapture cap;
  EffectExtraOption option;
  LoadBody(option, kFullBody);
  // A refused file does not act as a reset: the three common and preview entries from the first
  // load are still there.
  option.Load(Write(R"({"Type": "Other", "RetouchFactorType": 5})"));
  EXPECT_TRUE(option.IsLoaded());
  EXPECT_EQ(option.GetRetouchFactorType(), 2);
  EXPECT_EQ(option.GetNormalList().size(), 3u);
}

TEST_F(EffectExtraOptionTest, SwitchesTakeOnlyTheirOwnKind) {
  EffectExtraOption option;
  // The same object is loaded again and again below, so each expectation also depends on the value
  // left by the load before it.
  LoadBody(option, R"("RetouchFactorType": 3, "UVMapping": true)");
  EXPECT_EQ(option.GetRetouchFactorType(), 3);
  EXPECT_TRUE(option.GetUVMapping());
  // A float, a string or a number where a boolean belongs leaves the previous value.
  LoadBody(option, R"("RetouchFactorType": 4.0, "UVMapping": 0)");
  EXPECT_EQ(option.GetRetouchFactorType(), 3);
  EXPECT_TRUE(option.GetUVMapping());
  LoadBody(option, R"("RetouchFactorType": "5", "UVMapping": false)");
  EXPECT_EQ(option.GetRetouchFactorType(), 3);
  EXPECT_FALSE(option.GetUVMapping());
  // A missing key keeps the value too.
  LoadBody(option, "");
  EXPECT_EQ(option.GetRetouchFactorType(), 3);
}

TEST_F(EffectExtraOptionTest, ModeSelectsTheSubLists) {
  const std::string body = R"(
    "NormalList": {"All": [5, 1, 5], "Capture": [20, 1], "Preview": [30], "Other": [40]},
    "FixValueList": {"Preview": [{"Flag": 2, "value": 2}], "All": [{"Flag": 1, "value": 1}],
                     "Capture": [{"Flag": 3, "value": 3}]},
    "MappingList": [{"SrcFlag": 7, "Capture": [{"Flag": 73, "UIValue": [], "EffectValue": []}],
                     "All": [{"Flag": 71, "UIValue": [], "EffectValue": []}],
                     "Preview": [{"Flag": 72, "UIValue": [], "EffectValue": []}]}])";
  // The vectors hold flags in the order the option stores them, so the comparison covers order as
  // well as content.
  struct Case {
    bool capture;
    std::set<int32_t> normal;
    std::vector<int32_t> fixed;
    std::vector<int32_t> mapped;
  };
  // The common entries come first and the mode's entries follow, whatever their order in the file:
  // "Preview" is written before "All" in the fixed values, yet the result is 1, 2. The normal list
  // is a set, so the repeated 5 appears once, and the sub-list "Other" is ignored in both modes.
  const std::vector<Case> cases = {
      {false, {1, 5, 30}, {1, 2}, {71, 72}},
      {true, {1, 5, 20}, {1, 3}, {71, 73}},
  };
  ASSERT_FALSE(cases.empty());
  for (const Case& c : cases) {
    EffectExtraOption option;
    // Set ahead of the load, because loading already depends on it: a capture-mode object skips
    // the gradient list altogether.
    option.SetCaptureMode(c.capture);
    LoadBody(option, body);
    EXPECT_EQ(option.GetNormalList(), c.normal) << c.capture;
    std::vector<int32_t> fixed;
    for (const FixValueItem& item : option.GetFixValues()) fixed.push_back(item.Flag);
    EXPECT_EQ(fixed, c.fixed) << c.capture;
    std::vector<int32_t> mapped;
    // Stops the test before the pointer is dereferenced in the loop below. The mapping items have
    // empty curves, which are accepted since both lengths are equal.
    ASSERT_NE(option.FindMapping(7), nullptr);
    for (const MappingItem& item : *option.FindMapping(7)) mapped.push_back(item.Flag);
    EXPECT_EQ(mapped, c.mapped) << c.capture;
  }
}

TEST_F(EffectExtraOptionTest, LaterLoadReplacesTheListsAndEmptiesMissingOnes) {
  EffectExtraOption option;
  LoadBody(option, kFullBody);
  // A string where the array belongs is treated as no list and does not throw, but the old entries
  // 1, 7 and 9 are still dropped.
  LoadBody(option, R"("NormalList": {"All": "not a list"})");
  EXPECT_TRUE(option.IsLoaded());
  EXPECT_TRUE(option.GetNormalList().empty());
  EXPECT_TRUE(option.GetFixValues().empty());
  EXPECT_TRUE(option.GetMappingList().empty());
  // Without a "GradientList" the gradient flags and map stay.
  EXPECT_EQ(option.GetGradientFlags(), std::vector<int32_t>{10201});
  // The map holds its own entry for 10201, which outlives the mapping list it was taken from.
  EXPECT_EQ(option.GetGradientMap().size(), 1u);
}

// An unusable item is not dropped: it keeps its place with flag -1 and value 0, so eight entries
// give eight results. A fractional flag is cut to its whole part, 8.9 to 8, and a "DegreeParam"
// that is not an object is ignored while the item itself stays valid.
TEST_F(EffectExtraOptionTest, FixedValuesNeedNumericFlagAndValue) {
  EffectExtraOption option;
  LoadBody(option, R"("FixValueList": {"All": [
      {"Flag": 5},
      {"Flag": 6, "value": 0.25},
      {"value": 1.0},
      {"Flag": "7", "value": 1.0},
      {"Flag": 8.9, "value": 2},
      7,
      {"Flag": 9, "value": 3, "DegreeParam": {"MaleFactor": 0.5, "ChildFactor": -1}},
      {"Flag": 10, "value": 4, "DegreeParam": [1, 2]}
  ]})");
  struct Expected {
    int32_t flag;
    float value;
    bool degree;
  };
  const std::vector<Expected> expected = {
      {-1, 0.0f, false}, {6, 0.25f, false}, {-1, 0.0f, false}, {-1, 0.0f, false},
      {8, 2.0f, false},  {-1, 0.0f, false}, {9, 3.0f, true},   {10, 4.0f, false},
  };
  const std::vector<FixValueItem>& items = option.GetFixValues();
  // Fatal on a mismatch, because the loop and the look at item 6 index by position.
  ASSERT_EQ(items.size(), expected.size());
  for (size_t i = 0; i < items.size(); ++i) {
    EXPECT_EQ(items[i].Flag, expected[i].flag) << i;
    EXPECT_FLOAT_EQ(items[i].Value, expected[i].value) << i;
    EXPECT_EQ(items[i].HasDegree, expected[i].degree) << i;
  }
  // Factors missing from the object stay at 1, and a negative one is kept as given, not clamped.
  const Lucernova::GenderAgeFactors& f = items[6].Factors;
  EXPECT_FLOAT_EQ(f.MaleFactor, 0.5f);
  EXPECT_FLOAT_EQ(f.ChildFactor, -1.0f);
  for (float other : {f.FemaleFactor, f.YouthFactor, f.ElderlyFactor, f.OlderFactor}) {
    EXPECT_FLOAT_EQ(other, 1.0f);
  }
}

// Unlike fixed values, bad mapping items leave no placeholder. An item needs a flag and two arrays
// of equal length, so 45 with two empty arrays passes while 41 with two against one does not.
TEST_F(EffectExtraOptionTest, InvalidMappingItemsAreSkippedAndLogged) {
  lvtest::LogCapture cap;
  EffectExtraOption option;
  LoadBody(option, R"("MappingList": [
      {"All": [{"Flag": 1, "UIValue": [0, 1], "EffectValue": [0, 1]}]},
      {"SrcFlag": "3", "All": [{"Flag": 1, "UIValue": [0, 1], "EffectValue": [0, 1]}]},
      {"SrcFlag": 4, "All": [
          {"Flag": 41, "UIValue": [0, 1], "EffectValue": [0]},
          {"UIValue": [0, 1], "EffectValue": [0, 1]},
          {"Flag": 43, "EffectValue": [0, 1]},
          {"Flag": 44, "UIValue": [0, 1], "EffectValue": 1},
          {"Flag": 45, "UIValue": [], "EffectValue": []},
          {"Flag": 46, "UIValue": [0, 100], "EffectValue": [10, 20],
           "DegreeParam": {"FemaleFactor": 0.8}}]},
      {"SrcFlag": 4, "All": [{"Flag": 99, "UIValue": [0, 1], "EffectValue": [0, 1]}]},
      {"SrcFlag": 5, "All": [{"Flag": 51, "UIValue": [0], "EffectValue": []}]},
      {"SrcFlag": 5, "Preview": [{"Flag": 52, "UIValue": [0], "EffectValue": [1]}]}
  ])");
  // Only sources 4 and 5 remain. The first stored group of a source wins: the second group for 4
  // is neither merged nor put in its place, so flag 99 does not appear.
  ASSERT_EQ(option.GetMappingList().size(), 2u);
  const std::vector<MappingItem>* items = option.FindMapping(4);
  ASSERT_NE(items, nullptr);
  ASSERT_EQ(items->size(), 2u);
  EXPECT_EQ((*items)[0].Flag, 45);
  EXPECT_TRUE((*items)[0].UIValue.empty());
  EXPECT_EQ((*items)[1].Flag, 46);
  EXPECT_EQ((*items)[1].UIValue, (std::vector<float>{0.0f, 100.0f}));
  EXPECT_EQ((*items)[1].EffectValue, (std::vector<float>{10.0f, 20.0f}));
  EXPECT_TRUE((*items)[1].HasDegree);
  EXPECT_FLOAT_EQ((*items)[1].Factors.FemaleFactor, 0.8f);
  // A group whose items were all skipped is not stored, so a later group of its flag is.
  ASSERT_NE(option.FindMapping(5), nullptr);
  EXPECT_EQ(option.FindMapping(5)->at(0).Flag, 52);

  // Two groups (no numeric "SrcFlag") and five items were refused, each with one line.
  int errors = 0;
  // Counts all matching lines itself, since Logged stops at the first one.
  for (const lvtest::LogEntry& e : cap.Entries()) {
    const std::string tail = "], invalid MappingItem config";
    if (e.priority == kError && e.text.rfind("[LoadMappingList][", 0) == 0 &&
        e.text.size() > tail.size() &&
        e.text.compare(e.text.size() - tail.size(), tail.size(), tail) == 0) {
      ++errors;
    }
  }
  // The five items are 41, the one with no flag, 43, 44 and 51. The repeated group for source 4 is
  // passed over silently and adds nothing to the count.
  EXPECT_EQ(errors, 7);
}

// Groups are walked by ascending source flag and not in file order, and a later item replaces an
// earlier one of the same flag.
TEST_F(EffectExtraOptionTest, GradientMapHoldsTheLastItemOfEachListedFlag) {
  const std::string body = R"(
    "MappingList": [
      {"SrcFlag": 20, "All": [{"Flag": 10201, "UIValue": [0, 1], "EffectValue": [0, 3]}]},
      {"SrcFlag": 10, "All": [{"Flag": 10201, "UIValue": [0, 1], "EffectValue": [0, 1]},
                              {"Flag": 10256, "UIValue": [0, 1], "EffectValue": [0, 1]},
                              {"Flag": 10256, "UIValue": [0, 1], "EffectValue": [0, 2]},
                              {"Flag": 600, "UIValue": [0, 1], "EffectValue": [0, 2]}]}],
    "GradientList": [10256, 10201, 777])";
  EffectExtraOption preview;
  LoadBody(preview, body);
  const auto& map = preview.GetGradientMap();
  // Listed flag 777 has no mapping item and 600 has one but is not listed, so neither gets an
  // entry.
  ASSERT_EQ(map.size(), 2u);
  EXPECT_FLOAT_EQ(map.at(10201).EffectValue[1], 3.0f);  // source 20 comes after source 10
  EXPECT_FLOAT_EQ(map.at(10256).EffectValue[1], 2.0f);  // the later item of source 10
  EXPECT_EQ(preview.GetGradientFlags(), (std::vector<int32_t>{10256, 10201, 777}));

  // Entries are only added or replaced by later loads.
  LoadBody(preview, R"("MappingList": [{"SrcFlag": 1, "All": [
      {"Flag": 600, "UIValue": [0, 1], "EffectValue": [0, 5]},
      {"Flag": 10201, "UIValue": [0, 1], "EffectValue": [0, 7]}]}],
      "GradientList": [600])");
  // The flag list is replaced by each load that has one, but the map grows: 600 is added to the
  // two entries already there.
  EXPECT_EQ(preview.GetGradientMap().size(), 3u);
  EXPECT_FLOAT_EQ(preview.GetGradientMap().at(600).EffectValue[1], 5.0f);
  // The new curve ending at 7 is not taken over, because this load's gradient list does not name
  // 10201.
  EXPECT_FLOAT_EQ(preview.GetGradientMap().at(10201).EffectValue[1], 3.0f);
  // A present but empty list clears the flags, in contrast to an absent key, which keeps them. The
  // map is untouched in both cases.
  LoadBody(preview, R"("GradientList": [])");
  EXPECT_TRUE(preview.GetGradientFlags().empty());
  EXPECT_EQ(preview.GetGradientMap().size(), 3u);

  EffectExtraOption capture;
  // In capture mode the same body, with the same mapping items, leaves both the gradient flags and
  // the map empty.
  capture.SetCaptureMode(true);
  LoadBody(capture, body);
  EXPECT_TRUE(capture.GetGradientFlags().empty());
  EXPECT_TRUE(capture.GetGradientMap().empty());
  // Not even read: a wrong kind inside it does not throw.
  EXPECT_NO_THROW(LoadBody(capture, R"("GradientList": ["x"])"));
}

TEST_F(EffectExtraOptionTest, MalformedOrWrongKindThrowsAndKeepsWhatWasRead) {
  EffectExtraOption option;
  EXPECT_THROW(option.Load(Write(R"({"Type": "EffectExtraOption", )")), lv_json::parse_error);
  EXPECT_FALSE(option.IsLoaded());
  // A type of the wrong JSON kind throws, whereas a string with the wrong text is merely logged
  // and refused.
  EXPECT_THROW(option.Load(Write(R"({"Type": 5})")), lv_json::type_error);

  // Quoting matters differently by place: a mapping item's flag given as "2" throws here, while a
  // missing flag only skips the item, and a quoted flag among the fixed values gives the -1
  // placeholder.
  const std::vector<std::string> wrongKinds = {
      R"("MappingList": [{"SrcFlag": 1, "All": [{"Flag": 2, "UIValue": ["a"], "EffectValue": [1]}]}])",
      R"("MappingList": [{"SrcFlag": 1, "All": [{"Flag": "2", "UIValue": [], "EffectValue": []}]}])",
      R"("MappingList": [{"SrcFlag": 1, "All": [{"Flag": 2, "UIValue": [], "EffectValue": [],
                                                  "DegreeParam": {"MaleFactor": "x"}}]}])",
      R"("GradientList": [null])",
  };
  ASSERT_FALSE(wrongKinds.empty());
  for (const std::string& wrong : wrongKinds) {
    // A new object for each case, so the entries 4 and 3 found after the exception must come from
    // the load that threw.
    EffectExtraOption fresh;
    EXPECT_THROW(
        LoadBody(
            fresh,
            R"("NormalList": {"All": [4]}, "FixValueList": {"All": [{"Flag": 3, "value": 1}]}, )" +
                wrong),
        lv_json::type_error)
        << wrong;
    // The loaded mark is not set by a load that throws, although the normal list and fixed values
    // read before the failure remain. A caller that catches the exception therefore holds a partly
    // filled object.
    EXPECT_FALSE(fresh.IsLoaded()) << wrong;
    EXPECT_EQ(fresh.GetNormalList(), std::set<int32_t>{4}) << wrong;
    ASSERT_EQ(fresh.GetFixValues().size(), 1u) << wrong;
    EXPECT_EQ(fresh.GetFixValues()[0].Flag, 3) << wrong;
  }
  // A wrong element inside the array throws, while a value that is no array at all just gives an
  // empty list.
  EffectExtraOption normal;
  EXPECT_THROW(LoadBody(normal, R"("NormalList": {"All": [1, "2"]})"), lv_json::type_error);
}

TEST(InterpolateParamValueTest, CurveCases) {
  const float nan = std::numeric_limits<float>::quiet_NaN();
  struct Case {
    std::vector<float> x;
    std::vector<float> y;
    float input;
    float expected;
  };
  // Between two points the value is linear: 75 lies halfway from 50 to 100, so the result is 30 +
  // 0.5 * 70 = 65. The first segment that contains the input decides, and a segment contains it
  // only if its start is not above its end. For points 100, 0, 50 the input 25 is therefore found
  // in the second segment, 10 + 0.5 * 10 = 15, and 75 in none, so it comes back unchanged.
  const std::vector<Case> cases = {
      {{0, 50, 100}, {0, 30, 100}, 25, 15},
      {{0, 50, 100}, {0, 30, 100}, 75, 65},
      {{0, 50, 100}, {0, 30, 100}, 150, 150},  // outside: passes through, not clamped
      {{0, 50, 100}, {0, 30, 100}, -1, -1},
      {{0, 50, 100}, {0, 30, 100}, 50, 30},  // a shared point takes the first segment's end
      {{0, 50, 100}, {0, 30, 100}, 100, 100},
      {{0, 100}, {1, 0}, 25, 0.75f},  // falling effect values
      {{0}, {5}, 0, 0},               // fewer than two points
      {{0, 1}, {5}, 0.5f, 0.5f},      // lengths differ
      {{}, {}, 3, 3},
      {{50, 50}, {3, 4}, 50, 3},            // equal points: the start value
      {{0, 0, 100}, {7, 9, 100}, 0, 7},     // zero-width segment at the start
      {{100, 0, 50}, {0, 10, 20}, 25, 15},  // not ascending: walked as written
      {{100, 0, 50}, {0, 10, 20}, 75, 75},  // the falling segment holds nothing
  };
  ASSERT_FALSE(cases.empty());
  for (const Case& c : cases) {
    EXPECT_FLOAT_EQ(InterpolateParamValue(c.x, c.y, c.input), c.expected) << c.input;
  }
  // NaN compares false with every bound, so no segment holds it and it passes through. It has a
  // check of its own because NaN is not equal even to itself.
  EXPECT_TRUE(std::isnan(InterpolateParamValue({0, 1}, {0, 1}, nan)));
}

}  // namespace
