// The list control: its type number, mirror pairing of entry i with n - 1 - i (the middle of
// an odd list alone), edits that set a partner too, labels rebuilt with the values or the
// switch, the selection, and the changed mark of owner and host setters.

#include <gtest/gtest.h>

#include <string>
#include <vector>

#include "effect/engine/ParamControl.h"

namespace EffectEngine {
namespace {

std::vector<float> Ramp(int count) {
  std::vector<float> values;
  for (int i = 0; i < count; ++i) values.push_back(static_cast<float>(i));
  return values;
}

TEST(ParamListControlTest, ANewControlHasTypeTwentyThreeAndNoEntries) {
  const ParamListControl control;
  EXPECT_EQ(control.GetControlType(), 23);
  EXPECT_EQ(control.GetControlType(), kParamControlList);
  EXPECT_FALSE(control.IsChanged());
  EXPECT_TRUE(control.GetValues().empty());
  EXPECT_TRUE(control.GetEntryLabels().empty());
  EXPECT_FALSE(control.GetMirrorPairing());
  EXPECT_EQ(control.GetSelectedIndex(), -1);
  EXPECT_EQ(control.GetPairedIndex(0), -1);
}

TEST(ParamListControlTest, MirrorPairingPairsEachEntryWithItsMirrorAndLeavesAnOddMiddleAlone) {
  struct Case {
    int count;
    std::vector<int32_t> partners;
    std::vector<std::string> labels;
  };
  const std::vector<Case> cases = {
      {1, {0}, {"0"}},
      {2, {1, 0}, {"0/1", "1/0"}},
      {4, {3, 2, 1, 0}, {"0/3", "1/2", "2/1", "3/0"}},
      {5, {4, 3, 2, 1, 0}, {"0/4", "1/3", "2", "3/1", "4/0"}},
  };
  ASSERT_FALSE(cases.empty());
  for (const Case& c : cases) {
    ParamListControl control;
    control.SetMirrorPairing(true);
    control.SetDefaultValues(Ramp(c.count));
    for (int i = 0; i < c.count; ++i) {
      EXPECT_EQ(control.GetPairedIndex(i), c.partners[i]) << c.count;
    }
    EXPECT_EQ(control.GetEntryLabels(), c.labels) << c.count;
    EXPECT_EQ(control.GetPairedIndex(c.count), -1);
    EXPECT_EQ(control.GetPairedIndex(-1), -1);
    EXPECT_FALSE(control.IsChanged()) << "the owner's fill leaves the mark";
  }

  // Twenty-four contour factors: 0 with 23, 11 with 12, nothing alone.
  ParamListControl control;
  control.SetDefaultValues(std::vector<float>(24, 1.3f));
  control.SetMirrorPairing(true);
  EXPECT_EQ(control.GetPairedIndex(0), 23);
  EXPECT_EQ(control.GetPairedIndex(11), 12);
  EXPECT_EQ(control.GetPairedIndex(23), 0);
  for (int i = 0; i < 24; ++i) EXPECT_NE(control.GetPairedIndex(i), i) << i;
}

TEST(ParamListControlTest, AnEditSetsItsPartnerUnderPairingAndOnlyItselfWithout) {
  ParamListControl control;
  control.SetRange(0.0f, 5.0f);
  control.SetMirrorPairing(true);
  control.SetDefaultValues(Ramp(5));
  control.SetValue(1, 2.5f);
  EXPECT_TRUE(control.IsChanged());
  EXPECT_EQ(control.GetValues(), std::vector<float>({0.0f, 2.5f, 2.0f, 2.5f, 4.0f}));
  control.SetValue(2, 9.0f);  // the middle entry stands alone
  EXPECT_EQ(control.GetValues(), std::vector<float>({0.0f, 2.5f, 9.0f, 2.5f, 4.0f}));
  EXPECT_EQ(control.GetDefaultValues(), Ramp(5));
  EXPECT_FLOAT_EQ(control.GetLowerBound(), 0.0f);
  EXPECT_FLOAT_EQ(control.GetUpperBound(), 5.0f);

  // Switching the pairing off rebuilds the partners and labels.
  control.SetMirrorPairing(false);
  EXPECT_EQ(control.GetEntryLabels(), std::vector<std::string>({"0", "1", "2", "3", "4"}));
  control.SetValue(0, 7.0f);
  EXPECT_EQ(control.GetValues(), std::vector<float>({7.0f, 2.5f, 9.0f, 2.5f, 4.0f}));

  // An index outside the list changes nothing and leaves the mark.
  ParamListControl other;
  other.SetDefaultValues(Ramp(3));
  other.SetValue(3, 1.0f);
  other.SetValue(-1, 1.0f);
  EXPECT_EQ(other.GetValues(), Ramp(3));
  EXPECT_FALSE(other.IsChanged());
}

TEST(ParamListControlTest, NewValuesRebuildTheLabelsAndASelectionBeyondThemIsCleared) {
  ParamListControl control;
  control.SetMirrorPairing(true);
  control.SetDefaultValues(Ramp(6));
  control.SelectIndex(5);
  EXPECT_TRUE(control.IsChanged());
  EXPECT_EQ(control.GetSelectedIndex(), 5);
  control.SetChanged(false);
  control.SelectIndex(6);  // outside: kept
  control.SelectIndex(-2);
  EXPECT_EQ(control.GetSelectedIndex(), 5);
  EXPECT_FALSE(control.IsChanged());

  control.SetValues(Ramp(3));
  EXPECT_TRUE(control.IsChanged());
  EXPECT_EQ(control.GetEntryLabels(), std::vector<std::string>({"0/2", "1", "2/0"}));
  EXPECT_EQ(control.GetSelectedIndex(), -1);
  control.SelectIndex(-1);
  EXPECT_EQ(control.GetSelectedIndex(), -1);

  int calls = 0;
  control.SetDispatchFunction([&calls] { ++calls; });
  control.Dispatch();
  control.Dispatch();
  EXPECT_EQ(calls, 1);
}

}  // namespace
}  // namespace EffectEngine
