/*
 * Exercises the refiner that turns one incoming parameter into engine values: it filters flags,
 * maps a source flag through curves to its destinations, sets fixed values and refines both per
 * face by gender and age. The tests load an option body, call the refiner with recording setters
 * and compare the calls in order. SetMappingParamValue remembers the source values that
 * RefineParamsValue later replays for each face, so a source has to be set before it can be
 * refined. Tables cover the free functions that pick a factor and judge the gender, and the last
 * test copies a mapping into a degree record.
 */
#include <gtest/gtest.h>

#include <limits>
#include <string>
#include <tuple>
#include <vector>

#include "ExtraOptionFiles.h"
#include "Lucernova/FaceFeatures.h"
#include "effect/params/ParamsRefiner.h"
#include "support/LogCapture.h"

namespace {

using Lucernova::AgeThresholds;
using Lucernova::EffectExtraOption;
using Lucernova::FaceFeatures;
using Lucernova::GenderAgeFactors;
using Lucernova::IsMaleFace;
using Lucernova::ParamsRefiner;
using Lucernova::SelectGenderAgeFactor;
using Lucernova::SpotlessDegree;

constexpr int kDebug = 3;  // Android priority

// Every (flag, value) a setter received, in order.
struct SetCalls {
  std::vector<std::pair<int, float>> calls;
  // The returned callback records through `this`, so the object has to outlive it and stay where
  // it is. The callback's status comes from `result`, which gives 0 unless a test passes its own
  // function.
  ParamsRefiner::ValueSetter Setter(int (*result)(int) = [](int) { return 0; }) {
    return [this, result](int flag, float value) {
      calls.emplace_back(flag, value);
      return result(flag);
    };
  }
};

// Every (flag, value, faceId) a per-face setter received, in order.
struct FaceCalls {
  std::vector<std::tuple<int, float, int>> calls;
  ParamsRefiner::FaceValueSetter Setter() {
    return [this](int flag, float value, int faceId) {
      calls.emplace_back(flag, value, faceId);
      // Each per-face call reports -1, and the refinement test still expects the full list of
      // calls, so a non-zero status must not end the walk.
      return -1;
    };
  }
};

class ParamsRefinerTest : public ::testing::Test {
 protected:
  // A load replaces what the refiner reads: once a body with only a NormalList is in, source flag
  // 1 of the earlier MappingList is no longer mapped.
  void LoadBody(const std::string& body) { m_files.LoadBody(m_options, body); }

  lvtest::ExtraOptionFiles m_files;
  EffectExtraOption m_options;
  // The refiner works on the address of m_options, so the order of these members matters: the
  // options are built before it and destroyed after it.
  ParamsRefiner m_refiner{&m_options};
};

TEST_F(ParamsRefinerTest, UnmappedFlagsPassOnlyBeforeALoadOrThroughTheNormalList) {
  // Nothing loaded, or no options at all: every flag passes, 238 included.
  ParamsRefiner without;
  for (int flag : {0, 238, 10103, -5}) {
    EXPECT_TRUE(m_refiner.IsProcessFlag(flag)) << flag;
    EXPECT_TRUE(without.IsProcessFlag(flag)) << flag;
    EXPECT_FALSE(without.IsMappingFlag(flag)) << flag;
  }

  LoadBody(R"("MappingList": [{"SrcFlag": 1, "All": [{"Flag": 2, "UIValue": [],
                                                      "EffectValue": []}]}])");
  lvtest::LogCapture cap;
  EXPECT_FALSE(m_refiner.IsProcessFlag(5));
  EXPECT_TRUE(m_refiner.IsMappingFlag(1));
  // Flag 2 is only a destination; IsMappingFlag looks at source flags.
  EXPECT_FALSE(m_refiner.IsMappingFlag(2));
  bool logged = false;
  for (const lvtest::LogEntry& e : cap.Entries()) {
    const std::string tail = "], ignored flag = 5 ";
    // The text is matched by its start and its end, which leaves the part between the brackets
    // open. The size test has to come before compare, because for a shorter text the unsigned
    // difference would wrap and compare would throw std::out_of_range.
    logged |= e.priority == kDebug && e.text.rfind("[IsProcessFlag][", 0) == 0 &&
              e.text.size() > tail.size() &&
              e.text.compare(e.text.size() - tail.size(), tail.size(), tail) == 0;
  }
  EXPECT_TRUE(logged);

  LoadBody(R"("NormalList": {"All": [5, 238]})");
  EXPECT_TRUE(m_refiner.IsProcessFlag(5));
  EXPECT_TRUE(m_refiner.IsProcessFlag(238));
  EXPECT_FALSE(m_refiner.IsProcessFlag(6));
  EXPECT_FALSE(m_refiner.IsMappingFlag(1));
}

TEST_F(ParamsRefinerTest, MappingSetsEveryDestinationFromTheIncomingValue) {
  LoadBody(R"("MappingList": [
      {"SrcFlag": 1, "All": [
          {"Flag": 600, "UIValue": [0, 1], "EffectValue": [0, 10]},
          {"Flag": 601, "UIValue": [0, 10], "EffectValue": [0, 100]},
          {"Flag": 10001, "UIValue": [0, 1], "EffectValue": [0, 10]},
          {"Flag": 10201, "UIValue": [0, 1], "EffectValue": [0, 10]},
          {"Flag": 10250, "UIValue": [0, 1], "EffectValue": [0, 10]},
          {"Flag": 10251, "UIValue": [0, 1], "EffectValue": [0, 10]},
          {"Flag": 10252, "UIValue": [0, 1], "EffectValue": [0, 10]},
          {"Flag": 10255, "UIValue": [0, 1], "EffectValue": [0, 10]},
          {"Flag": 10261, "UIValue": [0, 1], "EffectValue": [0, 10]},
          {"Flag": 10262, "UIValue": [0, 1], "EffectValue": [0, 10]}]},
      {"SrcFlag": 2, "All": [{"Flag": 700, "UIValue": [0, 1], "EffectValue": [0, 4],
                              "DegreeParam": {}}]}])");
  SetCalls set;
  lvtest::LogCapture cap;
  // A non-zero status neither stops the walk nor is final: 600 reports 3, 10251 replaces it with
  // 7, and the zeros of the flags after it leave the 7 standing.
  const int result = m_refiner.SetMappingParamValue(
      1, set.Setter([](int flag) { return flag == 600     ? 3
                                          : flag == 10251 ? 7
                                                          : 0; }), 0.5f);
  EXPECT_EQ(result, 7);  // the last non-zero status
  // Some destinations get the curve's result and others the incoming 0.5 unchanged. For 600 the
  // curve gives 0.5 x 10 = 5, and for 601 it reads 0.5 on a range of 0 to 10, which also gives 5.
  // Flags 10251 and 10262 use the curve although their neighbours 10250, 10252 and 10261 do not,
  // so the split cannot be written as one plain range.
  const std::vector<std::pair<int, float>> expected = {
      {600, 5.0f},   {601, 5.0f},   {10001, 0.5f}, {10201, 0.5f}, {10250, 0.5f},
      {10251, 5.0f}, {10252, 0.5f}, {10255, 0.5f}, {10261, 0.5f}, {10262, 5.0f},
  };
  ASSERT_EQ(set.calls.size(), expected.size());
  for (size_t i = 0; i < expected.size(); ++i) {
    EXPECT_EQ(set.calls[i].first, expected[i].first) << i;
    EXPECT_FLOAT_EQ(set.calls[i].second, expected[i].second) << i;
  }
  EXPECT_TRUE(
      cap.Contains("], flag = 1, value = 0.500000, mapping to: flag = 600, value = 5.000000"));
  // Only a source with an item that has factors is remembered.
  EXPECT_TRUE(m_refiner.GetSourceValues().empty());

  // An empty DegreeParam is enough to make source 2 remembered. The second call replaces 0.25 with
  // 0.75 and adds no second entry.
  EXPECT_EQ(m_refiner.SetMappingParamValue(2, set.Setter(), 0.25f), 0);
  EXPECT_EQ(m_refiner.SetMappingParamValue(2, set.Setter(), 0.75f), 0);
  ASSERT_EQ(m_refiner.GetSourceValues().size(), 1u);
  EXPECT_FLOAT_EQ(m_refiner.GetSourceValues().at(2), 0.75f);
  // An unmapped flag sets nothing.
  set.calls.clear();
  EXPECT_EQ(m_refiner.SetMappingParamValue(3, set.Setter(), 1.0f), 0);
  EXPECT_TRUE(set.calls.empty());
  m_refiner.ClearSourceValues();
  EXPECT_TRUE(m_refiner.GetSourceValues().empty());
}

TEST_F(ParamsRefinerTest, FixedValuesAreSetInOrderWithTheirPlainValue) {
  LoadBody(R"("FixValueList": {"All": [{"Flag": 5, "value": 0.5},
                                       {"Flag": 6, "value": 2, "DegreeParam": {"MaleFactor": 0}}],
                               "Preview": [{"Flag": 7, "value": 1}]})");
  SetCalls set;
  lvtest::LogCapture cap;
  // The -4 comes from the first of three flags, so the later zeros must not reset the status.
  EXPECT_EQ(m_refiner.SetFixParamValue(set.Setter([](int flag) { return flag == 5 ? -4 : 0; })),
            -4);
  // Flag 6 keeps its plain 2 in spite of MaleFactor 0, because factors count only in the per-face
  // refinement. The Preview entry follows those under All.
  const std::vector<std::pair<int, float>> expected = {{5, 0.5f}, {6, 2.0f}, {7, 1.0f}};
  EXPECT_EQ(set.calls, expected);
  EXPECT_TRUE(cap.Contains("], flag = 6, value = 2.000000"));
}

TEST_F(ParamsRefinerTest, RefinementSetsPerFaceValuesByGenderAndAge) {
  LoadBody(R"(
      "FixValueList": {"All": [{"Flag": 5, "value": 0.5},
                               {"Flag": 6, "value": 2,
                                "DegreeParam": {"MaleFactor": 0.5, "FemaleFactor": 1.5}}]},
      "MappingList": [
        {"SrcFlag": 1, "All": [
            {"Flag": 600, "UIValue": [0, 1], "EffectValue": [0, 10],
             "DegreeParam": {"MaleFactor": 0.1, "FemaleFactor": 0.2}},
            {"Flag": 601, "UIValue": [0, 1], "EffectValue": [0, 10]},
            {"Flag": 10255, "UIValue": [0, 1], "EffectValue": [0, 10], "DegreeParam": {}}]},
        {"SrcFlag": 3, "All": [
            {"Flag": 602, "UIValue": [0, 1], "EffectValue": [0, 100], "DegreeParam": {}}]}])");
  // With these bounds age 30 lies in the adult band between 20 and 50, which has no factor of its
  // own, so gender decides for it.
  AgeThresholds thresholds;
  thresholds.ChildAgeThreshold = 10;
  thresholds.YouthAgeThreshold = 20;
  thresholds.ElderlyAgeThreshold = 50;
  thresholds.OlderAgeThreshold = 70;
  m_refiner.SetAgeThresholds(thresholds);
  SetCalls set;
  // This call stores 0.5 for source 1, the input of the per-face values below. Source 3 has not
  // been set yet, which is why flag 602 is missing from the first list.
  m_refiner.SetMappingParamValue(1, set.Setter(), 0.5f);

  FaceFeatures faces;
  faces.setFaceCount(2);
  faces.setFaceID(0, 21);
  faces.setGender(0, 0.9f, 0.1f);
  faces.setAge(0, 30.0f);
  faces.setFaceID(1, 22);  // no gender and no age: male by default
  FaceCalls perFace;
  m_refiner.RefineParamsValue(&faces, perFace.Setter());
  // Faces form the outer loop, and within a face the fixed values come before the mapped ones.
  // Flags 5 and 601 have no DegreeParam and get no per-face call; 10255 has one and still gets
  // none.
  const std::vector<std::tuple<int, float, int>> expected = {
      {6, 1.0f, 21},
      {600, 0.5f, 21},  // male 0.5 x 2; male 0.1 x curve 5
      {6, 1.0f, 22},
      {600, 0.5f, 22},
  };
  ASSERT_EQ(perFace.calls.size(), expected.size());
  for (size_t i = 0; i < expected.size(); ++i) {
    EXPECT_EQ(std::get<0>(perFace.calls[i]), std::get<0>(expected[i])) << i;
    EXPECT_FLOAT_EQ(std::get<1>(perFace.calls[i]), std::get<1>(expected[i])) << i;
    EXPECT_EQ(std::get<2>(perFace.calls[i]), std::get<2>(expected[i])) << i;
  }

  // A female face; a remembered source is walked in flag order.
  m_refiner.SetMappingParamValue(3, set.Setter(), 0.25f);
  faces.setFaceCount(1);
  faces.setFaceID(0, 4);
  faces.setGender(0, 0.2f, 0.8f);
  faces.setAge(0, 30.0f);
  perFace.calls.clear();
  m_refiner.RefineParamsValue(&faces, perFace.Setter());
  // Source 1 still holds its 0.5 from before, so 600 is set again beside the new 602. The lowered
  // face count keeps the second face out.
  ASSERT_EQ(perFace.calls.size(), 3u);
  EXPECT_FLOAT_EQ(std::get<1>(perFace.calls[0]), 3.0f);  // flag 6: 1.5 x 2
  EXPECT_FLOAT_EQ(std::get<1>(perFace.calls[1]), 1.0f);  // flag 600: 0.2 x 5
  EXPECT_EQ(std::get<0>(perFace.calls[2]), 602);
  EXPECT_FLOAT_EQ(std::get<1>(perFace.calls[2]), 25.0f);  // factor 1 x curve at 0.25

  // No faces: nothing.
  perFace.calls.clear();
  m_refiner.RefineParamsValue(nullptr, perFace.Setter());
  FaceFeatures none;
  m_refiner.RefineParamsValue(&none, perFace.Setter());
  EXPECT_TRUE(perFace.calls.empty());
}

TEST(SelectGenderAgeFactorTest, AgeBandThenGender) {
  GenderAgeFactors factors;
  // The six factors differ from one another, so the returned number tells which branch was taken.
  factors.FemaleFactor = 0.1f;
  factors.MaleFactor = 0.2f;
  factors.ChildFactor = 0.3f;
  factors.YouthFactor = 0.4f;
  factors.ElderlyFactor = 0.5f;
  factors.OlderFactor = 0.6f;
  GenderAgeFactors noAge = factors;
  // A negative factor means that the band has no value of its own, and the choice falls back to
  // the gender factor.
  noAge.ChildFactor = noAge.YouthFactor = noAge.ElderlyFactor = noAge.OlderFactor = -1.0f;
  AgeThresholds bands;
  bands.ChildAgeThreshold = 14;
  bands.YouthAgeThreshold = 20;
  bands.ElderlyAgeThreshold = 50;
  bands.OlderAgeThreshold = 70;
  const AgeThresholds unset;
  // NaN fails every ordered comparison, so a check for `age < 0` alone would not sort it out as
  // unknown.
  const float nan = std::numeric_limits<float>::quiet_NaN();
  // The rows hold pointers to the locals above, which have to stay alive until the loop below is
  // done.
  struct Case {
    float male, female, age;
    const AgeThresholds* thresholds;
    const GenderAgeFactors* factors;
    float expected;
  };
  const std::vector<Case> cases = {
      {0.9f, 0.1f, 12, &bands, &factors, 0.3f},  // child
      {0.9f, 0.1f, 14, &bands, &factors, 0.3f},  // bounds are inclusive
      {0.9f, 0.1f, 12, &bands, &noAge, 0.2f},    // negative child factor: the gender
      {0.1f, 0.9f, 12, &bands, &noAge, 0.1f},
      {0.9f, 0.1f, 18, &bands, &factors, 0.4f},  // youth
      {0.9f, 0.1f, 30, &bands, &factors, 0.2f},  // adult band: the gender
      {0.1f, 0.9f, 50, &bands, &factors, 0.1f},
      {0.1f, 0.9f, 60, &bands, &factors, 0.5f},  // elderly
      {0.1f, 0.9f, 70, &bands, &factors, 0.5f},
      {0.1f, 0.9f, 71, &bands, &factors, 0.6f},  // older
      {0.1f, 0.9f, 71, &bands, &noAge, 0.1f},
      {0.1f, 0.9f, -1, &bands, &factors, 0.1f},  // unknown age: the gender
      {0.1f, 0.9f, nan, &bands, &factors, 0.1f},
      {0.1f, 0.9f, 0, &unset, &factors, 0.6f},  // unset thresholds: every known age is older
      {0.1f, 0.9f, 40, &unset, &factors, 0.6f},
      {0.45f, 0.55f, -1, &bands, &factors, 0.2f},  // undecided scores count as male
      {-1, -1, -1, &bands, &factors, 0.2f},
  };
  ASSERT_FALSE(cases.empty());
  for (size_t i = 0; i < cases.size(); ++i) {
    const Case& c = cases[i];
    EXPECT_FLOAT_EQ(SelectGenderAgeFactor(c.male, c.female, c.age, *c.thresholds, *c.factors),
                    c.expected)
        << i;
  }
}

TEST(IsMaleFaceTest, ScoresDecide) {
  // The band applies to the male score. Inside it the female score is ignored, so 0.59 against 0.9
  // still counts as male. Outside it the larger score wins and a tie is male: 0.3 against 0.7 is
  // female, 0 against 0 is male.
  struct Case {
    float male, female;
    bool expected;
  };
  // The undecided band is compared in double precision: 0.4f lies just above 0.4 and is
  // inside it, 0.6f just above 0.6 and outside.
  const std::vector<Case> cases = {
      {0.45f, 0.55f, true}, {0.3f, 0.7f, false},  {-1, -1, true},      {0.5f, 0.5f, true},
      {0.4f, 0.7f, true},   {0.39f, 0.7f, false}, {0.6f, 0.7f, false}, {0.59f, 0.9f, true},
      {0.7f, 0.3f, true},   {0.0f, 0.0f, true},   {-1, 0.2f, false},
  };
  ASSERT_FALSE(cases.empty());
  for (const Case& c : cases) {
    EXPECT_EQ(IsMaleFace(c.male, c.female), c.expected) << c.male << " " << c.female;
  }
}

TEST_F(ParamsRefinerTest, DegreeMappingCopiesTheLastItemWithFactors) {
  SpotlessDegree record;
  EXPECT_EQ(record.RuleType, 0);
  EXPECT_FLOAT_EQ(record.DegreeFactor, 1.0f);
  EXPECT_EQ(record.NonlinearUIData, (std::vector<float>{0, 1}));
  EXPECT_EQ(record.NonlinearValueData, (std::vector<float>{0, 1}));
  EXPECT_EQ(
      std::vector<int32_t>({record.ChildAge, record.YouthAge, record.ElderlyAge, record.OlderAge}),
      (std::vector<int32_t>{8, 16, 50, 60}));

  // Source 9 is listed first, but sources are walked in flag order, so it comes after source 2.
  // Its second item, with the curve up to 8, has no DegreeParam and is passed over, which leaves
  // the curve up to 9 as the last candidate.
  LoadBody(R"("MappingList": [
      {"SrcFlag": 9, "All": [{"Flag": 10201, "UIValue": [0, 1], "EffectValue": [0, 9],
                              "DegreeParam": {"ChildFactor": 0.9}},
                             {"Flag": 10201, "UIValue": [0, 1], "EffectValue": [0, 8]}]},
      {"SrcFlag": 2, "All": [{"Flag": 10201, "UIValue": [0, 0.5, 1], "EffectValue": [0, 2, 3],
                              "DegreeParam": {"MaleFactor": 0.2, "OlderFactor": 0.7}}]}])");
  m_refiner.CopyDegreeMapping(10256, record);
  EXPECT_EQ(record.RuleType, 0);  // no item targets it
  // A value other than the default 1 shows that the copy leaves DegreeFactor alone.
  record.DegreeFactor = 0.25f;
  m_refiner.CopyDegreeMapping(10201, record);
  EXPECT_EQ(record.RuleType, 1);
  EXPECT_FLOAT_EQ(record.DegreeFactor, 0.25f);
  EXPECT_EQ(record.NonlinearUIData, (std::vector<float>{0, 1}));
  EXPECT_EQ(record.NonlinearValueData, (std::vector<float>{0, 9}));  // source 9 comes last
  EXPECT_FLOAT_EQ(record.ChildFactor, 0.9f);
  // Source 9 gives only ChildFactor, and its other factors read as 1. If the items were merged,
  // source 2 would leave 0.2 here and 0.7 in OlderFactor.
  EXPECT_FLOAT_EQ(record.MaleFactor, 1.0f);  // every factor is copied
  EXPECT_FLOAT_EQ(record.OlderFactor, 1.0f);
}

}  // namespace
