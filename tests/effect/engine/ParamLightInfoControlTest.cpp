// The light-information control: its construction values, the capacity that sizes every list,
// the active count bounded by the capacity, and the list setters with their changed mark.
// Also the slider's host flag, which is stored only.

#include <gtest/gtest.h>

#include <string>
#include <vector>

#include "effect/engine/ParamControl.h"

namespace EffectEngine {
namespace {

using LightList = ParamLightInfoControl::LightList;

// Every list of `control` holds `count` entries, positions and colours three values each.
void ExpectSlots(const ParamLightInfoControl& control, std::size_t count) {
  // ASSERT here leaves just this helper, not the calling test, and it keeps the loop below from
  // indexing a list of another size.
  ASSERT_EQ(control.GetLightPositions().size(), count);
  ASSERT_EQ(control.GetLightColors().size(), count);
  ASSERT_EQ(control.GetLightIntensities().size(), count);
  ASSERT_EQ(control.GetLightValues().size(), count);
  // With a count of 0 the loop does not run, so an empty control is checked by its list sizes
  // alone. Intensities and values are flat lists with one number per slot, so they have no inner
  // size to check.
  for (std::size_t i = 0; i < count; ++i) {
    EXPECT_EQ(control.GetLightPositions()[i].size(), 3u) << i;
    EXPECT_EQ(control.GetLightColors()[i].size(), 3u) << i;
  }
}

TEST(ParamLightInfoControlTest, ANewControlHasTypeNineteenNoSlotsAndItsConstructionValues) {
  const ParamLightInfoControl control;
  // The literal pins the number itself and the next line ties the enumerator to it, so renumbering
  // the enumerator fails here.
  EXPECT_EQ(control.GetControlType(), 19);
  EXPECT_EQ(control.GetControlType(), kParamControlLightInfo);
  EXPECT_EQ(control.GetParamFlag(), -1);
  EXPECT_FALSE(control.IsChanged());
  EXPECT_EQ(control.GetLightCapacity(), 0);
  EXPECT_EQ(control.GetActiveLightCount(), 0);
  ExpectSlots(control, 0);
  EXPECT_TRUE(control.GetFlag1());
  EXPECT_TRUE(control.GetFlag2());
  EXPECT_TRUE(control.GetFlag3());
  // Position and value ranges start with the larger number at index 0, 1000 before -1000, while
  // the intensity range runs upwards from 0 to 5. Code reading these pairs can't take index 0 as
  // the minimum.
  EXPECT_FLOAT_EQ(control.m_fPositionRange[0], 1000.0f);
  EXPECT_FLOAT_EQ(control.m_fPositionRange[1], -1000.0f);
  EXPECT_FLOAT_EQ(control.m_fValueRange[0], 1000.0f);
  EXPECT_FLOAT_EQ(control.m_fValueRange[1], -1000.0f);
  EXPECT_FLOAT_EQ(control.m_fIntensityRange[0], 0.0f);
  EXPECT_FLOAT_EQ(control.m_fIntensityRange[1], 5.0f);
}

TEST(ParamLightInfoControlTest, CapacitySizesEveryListWithZerosAndIgnoresCountsBelowOne) {
  ParamLightInfoControl control;
  control.SetLightCapacity(3);
  ExpectSlots(control, 3);
  for (std::size_t i = 0; i < 3; ++i) {
    EXPECT_EQ(control.GetLightPositions()[i], std::vector<float>({0.0f, 0.0f, 0.0f})) << i;
    EXPECT_EQ(control.GetLightColors()[i], std::vector<float>({0.0f, 0.0f, 0.0f})) << i;
    EXPECT_FLOAT_EQ(control.GetLightIntensities()[i], 0.0f) << i;
    EXPECT_FLOAT_EQ(control.GetLightValues()[i], 0.0f) << i;
  }
  EXPECT_EQ(control.GetLightCapacity(), 3);
  EXPECT_EQ(control.GetActiveLightCount(), 0);
  // Sizing the lists is not an edit: the mark stays clear, and the active count stays 0 although
  // three slots now exist.
  EXPECT_FALSE(control.IsChanged());

  // The capacity of 3 has to be in place before this, because a count of 2 is refused on a control
  // without slots.
  control.SetActiveLightCount(2);
  control.SetLightPositions({{1, 2, 3}, {4, 5, 6}, {7, 8, 9}});
  // The two setters above set the mark. It is cleared so that a refused capacity can be seen to
  // leave it alone.
  control.SetChanged(false);
  for (int refused : {0, -1}) {
    SCOPED_TRACE(refused);
    control.SetLightCapacity(refused);
    EXPECT_EQ(control.GetLightCapacity(), 3);
    EXPECT_EQ(control.GetActiveLightCount(), 2);
    ExpectSlots(control, 3);
    // The last slot is the first to be lost in any shrink, so its values show that the refused
    // call did not touch the lists.
    EXPECT_EQ(control.GetLightPositions()[2], std::vector<float>({7, 8, 9}));
    EXPECT_FALSE(control.IsChanged());
  }

  // A smaller capacity drops the last slots and a larger one adds zeros; the count stays.
  control.SetLightCapacity(2);
  ExpectSlots(control, 2);
  EXPECT_EQ(control.GetLightPositions()[1], std::vector<float>({4, 5, 6}));
  control.SetLightCapacity(4);
  ExpectSlots(control, 4);
  EXPECT_EQ(control.GetLightPositions()[1], std::vector<float>({4, 5, 6}));
  // Slot 3 did not exist at capacity 2, so it comes back as zeros, while slot 1 has kept its
  // values through both changes.
  EXPECT_EQ(control.GetLightPositions()[3], std::vector<float>({0, 0, 0}));
  // A count of 2 stays within the capacity at each step: 3, then 2, then 4.
  EXPECT_EQ(control.GetActiveLightCount(), 2);
  EXPECT_FALSE(control.IsChanged());
}

TEST(ParamLightInfoControlTest, ActiveCountIsTakenFromZeroToTheCapacityAndMarksTheChange) {
  struct Case {
    int32_t count;
    bool taken;
  };
  // With a capacity of 3, the counts 4 and -1 lie one step outside the range, and 3 and 0 are its
  // two ends, both included.
  const std::vector<Case> cases = {{4, false}, {-1, false}, {3, true}, {0, true}, {1, true}};
  ASSERT_FALSE(cases.empty());
  for (const Case& c : cases) {
    SCOPED_TRACE(c.count);
    ParamLightInfoControl control;
    control.SetLightCapacity(3);
    // The starting count of 2 is not among the cases, so a refused count reads back as 2 and
    // cannot be mistaken for a taken one.
    control.SetActiveLightCount(2);
    control.SetChanged(false);
    control.SetActiveLightCount(c.count);
    EXPECT_EQ(control.GetActiveLightCount(), c.taken ? c.count : 2);
    // The mark follows acceptance: a refused count leaves it clear, so a later Dispatch would have
    // nothing to run for.
    EXPECT_EQ(control.IsChanged(), c.taken);
  }
  // Without slots only a count of 0 fits.
  ParamLightInfoControl empty;
  empty.SetActiveLightCount(1);
  EXPECT_EQ(empty.GetActiveLightCount(), 0);
  EXPECT_FALSE(empty.IsChanged());
}

TEST(ParamLightInfoControlTest, ListSettersFillTheSlotsTheInputReachesAndMarkTheChange) {
  ParamLightInfoControl control;
  control.SetLightCapacity(3);

  // Empty inputs change nothing and leave the mark as it was.
  control.SetLightPositions({});
  control.SetLightColors({});
  control.SetLightIntensities({});
  EXPECT_FALSE(control.IsChanged());
  ExpectSlots(control, 3);

  // Four values fill three; entries past the capacity are not read.
  control.SetLightPositions({{1, 2, 3, 4}, {5, 6, 7, 8}, {9, 10, 11, 12}, {13, 14, 15, 16}});
  EXPECT_TRUE(control.IsChanged());
  ExpectSlots(control, 3);
  // The entry {1, 2, 3, 4} is cut to the three values a slot holds, so the 4 is dropped.
  EXPECT_EQ(control.GetLightPositions()[0], std::vector<float>({1, 2, 3}));
  EXPECT_EQ(control.GetLightPositions()[2], std::vector<float>({9, 10, 11}));

  // The mark is cleared before each setter so that each one has to set it by itself.
  control.SetChanged(false);
  control.SetLightColors({{0.5f, 0.25f, 1.0f, 9.0f}, {0.1f, 0.2f, 0.3f}, {1, 1, 1}});
  EXPECT_TRUE(control.IsChanged());
  EXPECT_EQ(control.GetLightColors()[0], std::vector<float>({0.5f, 0.25f, 1.0f}));
  EXPECT_EQ(control.GetLightColors()[1], std::vector<float>({0.1f, 0.2f, 0.3f}));

  control.SetChanged(false);
  control.SetLightIntensities({10, 20, 30, 40});
  EXPECT_TRUE(control.IsChanged());
  EXPECT_EQ(control.GetLightIntensities(), std::vector<float>({10, 20, 30}));

  // Fewer entries, or an entry of fewer values, than the slots hold: only what is there is
  // copied and the rest keeps its values.
  control.SetLightPositions({{-1, -2}});
  // Two values written over {1, 2, 3} replace the first two, and the 3 stays in place.
  EXPECT_EQ(control.GetLightPositions()[0], std::vector<float>({-1, -2, 3}));
  EXPECT_EQ(control.GetLightPositions()[1], std::vector<float>({5, 6, 7}));
  // The outer list has entries, so this is not the empty input from above: the empty first entry
  // leaves slot 0 as it was, and the second entry still reaches slot 1.
  control.SetLightColors({{}, {0.9f, 0.8f, 0.7f}});
  EXPECT_EQ(control.GetLightColors()[0], std::vector<float>({0.5f, 0.25f, 1.0f}));
  EXPECT_EQ(control.GetLightColors()[1], std::vector<float>({0.9f, 0.8f, 0.7f}));
  control.SetLightIntensities({5});
  EXPECT_EQ(control.GetLightIntensities(), std::vector<float>({5, 20, 30}));
  ExpectSlots(control, 3);
  // None of the setters used above writes the values list, so it still holds the zeros it got from
  // the capacity.
  EXPECT_FLOAT_EQ(control.GetLightValues()[0], 0.0f);

  // Without slots a setter has nothing to fill but still marks the change.
  ParamLightInfoControl empty;
  empty.SetLightPositions({{1, 2, 3}});
  ExpectSlots(empty, 0);
  // An input with one entry marks the change even though no slot took it, unlike the empty inputs
  // at the start of this test.
  EXPECT_TRUE(empty.IsChanged());
}

TEST(ParamLightInfoControlTest, HostFlagsAreStoredAndDispatchRunsTheActionOnceAfterASetter) {
  ParamLightInfoControl control;
  // The flags start out true, so writing false, true, false changes the outer two, and a value
  // stored in its neighbour's place would show.
  control.SetFlag1(false);
  control.SetFlag2(true);
  control.SetFlag3(false);
  EXPECT_FALSE(control.GetFlag1());
  EXPECT_TRUE(control.GetFlag2());
  EXPECT_FALSE(control.GetFlag3());
  EXPECT_FALSE(control.IsChanged());  // the flags are not a change

  control.SetLightCapacity(3);
  int calls = 0;
  // -1 is never an accepted count, so it stands for an action that has not run.
  int seenCount = -1;
  // The action captures the control and both locals by reference, so they must outlive every
  // Dispatch. Reading the count inside shows that the new value is already stored when the action
  // runs.
  control.SetDispatchFunction([&] {
    ++calls;
    seenCount = control.GetActiveLightCount();
  });
  control.Dispatch();
  // Setting the flags and the capacity left the mark clear, so this Dispatch had no change to act
  // on.
  EXPECT_EQ(calls, 0);
  control.SetActiveLightCount(2);
  control.Dispatch();
  control.Dispatch();
  // The first Dispatch after the setter runs the action and the mark is cleared, so the second one
  // finds nothing to do.
  EXPECT_EQ(calls, 1);
  EXPECT_EQ(seenCount, 2);
  EXPECT_FALSE(control.IsChanged());
}

TEST(ParamLightInfoControlTest, SliderFlagStartsOffAndIsStored) {
  ParamSliderControl slider;
  EXPECT_FALSE(slider.GetSliderFlag());
  slider.SetSliderFlag(true);
  EXPECT_TRUE(slider.GetSliderFlag());
  // Like the host flags of the light control, the slider's flag is stored without marking a
  // change, so setting it does not make Dispatch run an action.
  EXPECT_FALSE(slider.IsChanged());
  slider.SetSliderFlag(false);
  EXPECT_FALSE(slider.GetSliderFlag());
}

TEST(ParamLightInfoControlTest, ComboItemsCarryTheirLabelAsSecondTextInBothForms) {
  ParamComboBoxControl combo;
  combo.AddItem(1, "公共参数");
  combo.AddItem(3, "Bump(凹凸素材)", true);
  combo.AddItem(4, "off", false);
  ASSERT_EQ(combo.GetItems().size(), 3u);
  EXPECT_EQ(combo.GetItems()[0].strExtraText, "公共参数");
  // The form without a third argument adds an enabled item. The other two items pass the state
  // explicitly, once each way.
  EXPECT_TRUE(combo.GetItems()[0].bEnabled);
  EXPECT_EQ(combo.GetItems()[1].strLabel, "Bump(凹凸素材)");
  EXPECT_EQ(combo.GetItems()[1].strExtraText, "Bump(凹凸素材)");
  EXPECT_TRUE(combo.GetItems()[1].bEnabled);
  EXPECT_FALSE(combo.GetItems()[2].bEnabled);
}

}  // namespace
}  // namespace EffectEngine
