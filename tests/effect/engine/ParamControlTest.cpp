/*
 * Exercises the editor controls as plain value holders, without any user interface. The thread
 * through the tests is the change mark: some setters raise it, others store quietly, and Dispatch
 * runs the attached action for a marked control and then clears the mark. Around that, the tests
 * fix the starting values, the difference between default and current value, and what happens on
 * an absent key, an index out of range or an incomplete array.
 */
#include <gtest/gtest.h>

#include <functional>
#include <memory>
#include <string>
#include <vector>

#include "effect/engine/ParamControl.h"

namespace EffectEngine {
namespace {

TEST(ParamControlTest, EachControlCarriesItsTypeNumberAndTheBaseDefaults) {
  struct Case {
    const char* name;
    // A factory instead of a finished object, because the controls are different classes that
    // share just the base pointer.
    std::function<std::unique_ptr<ParamControlBase>()> make;
    // The expected number is written out as a literal, so a shift in the numbering fails here
    // instead of passing unnoticed.
    int32_t type;
  };
  const std::vector<Case> cases = {
      {"slider", [] { return std::make_unique<ParamSliderControl>(); }, 0},
      {"bool", [] { return std::make_unique<ParamBoolControl>(); }, 1},
      {"check", [] { return std::make_unique<ParamCheckControl>(); }, 7},
      {"path", [] { return std::make_unique<ParamPathControl>(); }, 8},
      {"combo", [] { return std::make_unique<ParamComboBoxControl>(); }, 11},
      {"path list", [] { return std::make_unique<ParamPathListControl>(); }, 12},
      {"face slider", [] { return std::make_unique<ParamFaceSliderControl>(); }, 13},
      {"degree", [] { return std::make_unique<DegreeParamControl>(); }, 15},
      {"roi", [] { return std::make_unique<ParamRoiRectControl>(); }, 16},
      {"color", [] { return std::make_unique<ParamColorControl>(); }, 17},
  };
  ASSERT_FALSE(cases.empty());
  for (const Case& c : cases) {
    const std::unique_ptr<ParamControlBase> control = c.make();
    EXPECT_EQ(control->GetControlType(), c.type) << c.name;
    // -1 stands for no parameter flag assigned yet.
    EXPECT_EQ(control->GetParamFlag(), -1) << c.name;
    EXPECT_FALSE(control->IsChanged()) << c.name;
    EXPECT_TRUE(control->IsEnabled()) << c.name;
    EXPECT_TRUE(control->IsVisible()) << c.name;
    EXPECT_EQ(control->GetLabel(), "") << c.name;
    EXPECT_EQ(control->GetKeyName(), "") << c.name;
  }
}

TEST(ParamControlTest, DispatchCallsTheActionOnlyAfterAChangeAndExactlyOnce) {
  ParamSliderControl slider;
  int calls = 0;
  // Starts at a value the slider is not given, so the later check proves that the action ran and
  // read the slider at that moment.
  float seen = -1.0f;
  slider.SetDispatchFunction([&] {
    ++calls;
    seen = slider.GetValue();
  });

  slider.Dispatch();
  EXPECT_EQ(calls, 0);

  slider.SetValue(0.25f);  // a value alone is not a change
  slider.Dispatch();
  EXPECT_EQ(calls, 0);

  // Two dispatches follow one mark. The first runs the action and clears the mark, the second
  // finds nothing to do, so the count stops at 1.
  slider.SetChanged(true);
  slider.Dispatch();
  slider.Dispatch();
  EXPECT_EQ(calls, 1);
  EXPECT_FLOAT_EQ(seen, 0.25f);
  EXPECT_FALSE(slider.IsChanged());

  // Without an action the mark is still cleared, so a later action does not run for it.
  ParamBoolControl flag;
  flag.SetChanged(true);
  flag.Dispatch();
  EXPECT_FALSE(flag.IsChanged());
  // The action is attached after the mark was cleared, so this dispatch has nothing to report and
  // the count stays at 1 from the slider.
  flag.SetDispatchFunction([&] { ++calls; });
  flag.Dispatch();
  EXPECT_EQ(calls, 1);
}

TEST(ParamControlTest, BaseSettersAndTheChainingVisibilitySetter) {
  ParamBoolControl control;
  control.SetParamFlag(304);
  control.SetLabel("全局颜色");
  control.SetKeyName("GlobalColor");
  control.SetEnabled(false);
  // The setter returns the control itself, so calls can be chained.
  EXPECT_EQ(control.SetVisible(false), &control);
  EXPECT_EQ(control.GetParamFlag(), 304);
  EXPECT_EQ(control.GetLabel(), "全局颜色");
  EXPECT_EQ(control.GetKeyName(), "GlobalColor");
  EXPECT_FALSE(control.IsEnabled());
  EXPECT_FALSE(control.IsVisible());
}

TEST(ParamControlTest, SliderRangeStartsAtTenDownToZero) {
  ParamSliderControl slider;
  EXPECT_FLOAT_EQ(slider.GetUpperBound(), 10.0f);
  EXPECT_FLOAT_EQ(slider.GetLowerBound(), 0.0f);
  // The lower bound comes first; swapped arguments would show up in the two checks below.
  slider.SetRange(-1.0f, 1.0f);
  EXPECT_FLOAT_EQ(slider.GetLowerBound(), -1.0f);
  EXPECT_FLOAT_EQ(slider.GetUpperBound(), 1.0f);
  ParamFaceSliderControl face;
  EXPECT_FLOAT_EQ(face.GetUpperBound(), 10.0f);
}

TEST(ParamControlTest, CheckControlSetsBothQuietlyAndTheValueAsAChange) {
  ParamCheckControl check;
  // Setting the default also moves the current value to it and leaves the change mark down, so
  // loading a default does not trigger an action.
  check.SetDefaultValue(true);
  EXPECT_TRUE(check.GetDefaultValue());
  EXPECT_TRUE(check.GetValue());
  EXPECT_FALSE(check.IsChanged());

  // An ordinary set touches the current value alone: the default stays true while the value
  // becomes false, and the mark goes up.
  check.SetValue(false);
  EXPECT_TRUE(check.GetDefaultValue());
  EXPECT_FALSE(check.GetValue());
  EXPECT_TRUE(check.IsChanged());
}

TEST(ParamControlTest, PathControlSetsDefaultAndCurrentPath) {
  ParamPathControl path;
  // One call fills both the default and the current path, quietly.
  path.SetPath("render/Effect/material.png");
  EXPECT_EQ(path.GetPath(), "render/Effect/material.png");
  EXPECT_EQ(path.GetDefaultPath(), "render/Effect/material.png");
  EXPECT_FALSE(path.IsChanged());
}

TEST(ParamControlTest, ComboBoxSelectsByKeyAndIgnoresAnAbsentKey) {
  ParamComboBoxControl combo;
  EXPECT_EQ(combo.GetCurrentValue(), 0);  // no current item yet
  combo.AddItem(2, "two");
  combo.AddItem(7, "seven", false);
  // A repeated key is kept as an item of its own; the list now holds the keys 2, 7, 7 at the
  // indices 0, 1, 2.
  combo.AddItem(7, "seven again");
  ASSERT_EQ(combo.GetItems().size(), 3u);
  EXPECT_FALSE(combo.GetItems()[1].bEnabled);

  // Both index 1 and index 2 carry the key 7, and the search stops at index 1.
  combo.SetDefaultValue(7);  // the first item with the key, without a change
  EXPECT_EQ(combo.GetCurrentIndex(), 1);
  EXPECT_EQ(combo.GetDefaultIndex(), 1);
  EXPECT_EQ(combo.GetCurrentValue(), 7);
  EXPECT_FALSE(combo.IsChanged());

  // No item has the key 5. Both calls leave the current and default index at 1 and raise no mark,
  // so a stale key cannot wipe the selection.
  combo.SelectValue(5);
  combo.SetDefaultValue(5);
  EXPECT_EQ(combo.GetCurrentIndex(), 1);
  EXPECT_EQ(combo.GetDefaultIndex(), 1);
  EXPECT_FALSE(combo.IsChanged());

  // Selecting by key moves the current index alone; the default remains at 1.
  combo.SelectValue(2);
  EXPECT_EQ(combo.GetCurrentIndex(), 0);
  EXPECT_EQ(combo.GetDefaultIndex(), 1);
  EXPECT_TRUE(combo.IsChanged());

  // Three items make 2 the last valid index. After selecting 3 there is no current item, and the
  // value falls back to 0 as it did before any item was added.
  combo.SelectIndex(3);  // outside the list
  EXPECT_EQ(combo.GetCurrentValue(), 0);
  // Sets the default and the current index together, which brings a valid selection back: index 2
  // holds the second item with key 7.
  combo.SetDefaultIndex(2);
  EXPECT_EQ(combo.GetCurrentValue(), 7);
  EXPECT_EQ(combo.GetDefaultIndex(), 2);
}

TEST(ParamControlTest, PathListReplacesOnlyTheCurrentItemsPath) {
  ParamPathListControl list;
  list.AddItem("a", "a.png");
  list.AddItem("b", "b.png");
  EXPECT_EQ(list.GetPath(1), "b.png");
  // An index past the end or below zero gives an empty path instead of reading outside the list.
  EXPECT_EQ(list.GetPath(2), "");
  EXPECT_EQ(list.GetPath(-1), "");

  list.SetCurrentPath("lost.png");  // no current item
  EXPECT_FALSE(list.IsChanged());
  EXPECT_EQ(list.GetPath(0), "a.png");

  // Makes the first item current without raising the mark, whereas SelectIndex below does raise
  // it.
  list.SetDefaultIndex(0);
  EXPECT_EQ(list.GetCurrentIndex(), 0);
  EXPECT_FALSE(list.IsChanged());
  list.SelectIndex(1);
  EXPECT_TRUE(list.IsChanged());
  // Lowers the mark left by SelectIndex, so the next check shows what SetCurrentPath does by
  // itself.
  list.SetChanged(false);
  list.SetCurrentPath("c.png");
  EXPECT_TRUE(list.IsChanged());
  EXPECT_EQ(list.GetPath(0), "a.png");
  EXPECT_EQ(list.GetPath(1), "c.png");
  EXPECT_EQ(list.GetDefaultIndex(), 0);
}

TEST(ParamControlTest, FaceSliderKeepsAValuePerFaceAndTheMostRecentFace) {
  ParamFaceSliderControl slider;
  slider.SetValue(0.3f);
  EXPECT_EQ(slider.GetSelectedFace(), -1);
  EXPECT_TRUE(slider.GetFaceIndices().empty());
  EXPECT_FLOAT_EQ(slider.GetFaceValue(5), 0.3f);  // the plain value for a face without one

  // Setting a face again moves it to the end of the list: after 5 and 9 the order is 5, 9, and
  // setting 5 once more makes it 9, 5. The last one is the selected face.
  slider.SetFaceValue(5, 0.8f);
  EXPECT_TRUE(slider.IsChanged());
  slider.SetFaceValue(9, 0.1f);
  slider.SetFaceValue(5, 0.6f);
  EXPECT_EQ(slider.GetFaceIndices(), (std::vector<int32_t>{9, 5}));
  EXPECT_EQ(slider.GetSelectedFace(), 5);
  EXPECT_TRUE(slider.HasFaceValue(9));
  EXPECT_FALSE(slider.HasFaceValue(1));
  EXPECT_FLOAT_EQ(slider.GetFaceValue(5), 0.6f);
  EXPECT_FLOAT_EQ(slider.GetFaceValue(9), 0.1f);
  // The values per face are kept apart from the plain value, which still serves the faces without
  // one.
  EXPECT_FLOAT_EQ(slider.GetValue(), 0.3f);
}

TEST(ParamControlTest, RectAndColorTakeOnlyAFullSetOfFour) {
  ParamRoiRectControl rect;
  const float partial[3] = {1.0f, 2.0f, 3.0f};
  EXPECT_FALSE(rect.SetValue(partial, 3));
  // A null array is refused even with the right count, so the pointer is checked as well as the
  // length.
  EXPECT_FALSE(rect.SetValue(nullptr, 4));
  EXPECT_FALSE(rect.IsChanged());
  // A refused call stores nothing: the first element is still 0, not the 1 from the partial array.
  EXPECT_FLOAT_EQ(rect.GetValue()[0], 0.0f);

  const float full[4] = {0.1f, 0.2f, 0.5f, 0.6f};
  EXPECT_TRUE(rect.SetValue(full, 4));
  EXPECT_TRUE(rect.IsChanged());
  for (int i = 0; i < 4; ++i) EXPECT_FLOAT_EQ(rect.GetValue()[i], full[i]) << i;
  EXPECT_TRUE(rect.SetDefaultValue(full, 4));
  EXPECT_FLOAT_EQ(rect.GetDefaultValue()[3], 0.6f);

  ParamColorControl color;
  EXPECT_TRUE(color.GetFirstOption());
  EXPECT_TRUE(color.GetSecondOption());
  const int rgb[3] = {255, 128, 0};
  EXPECT_FALSE(color.SetColorValue(rgb, 3));
  EXPECT_FALSE(color.IsChanged());
  const int rgba[4] = {255, 128, 0, 255};
  EXPECT_TRUE(color.SetColorValue(rgba, 4));
  EXPECT_TRUE(color.IsChanged());
  int count = 0;
  // Returns a pointer to the values and reports their number through the argument.
  const int* got = color.GetColorValue(&count);
  EXPECT_EQ(count, 4);
  EXPECT_EQ(std::vector<int>(got, got + 4), std::vector<int>(rgba, rgba + 4));
}

TEST(ParamControlTest, DegreeEditorCarriesItsSettingsAndEverySetterIsAChange) {
  DegreeParamControl editor;
  EXPECT_EQ(editor.GetSelectedParamFlag(), -1);
  for (int f = 0; f < DegreeParamControl::kFactorCount; ++f) {
    EXPECT_FLOAT_EQ(editor.GetFactor(f), 1.0f) << f;
  }

  // Collected as functions, so one loop can apply the same check to all of them and the values
  // they leave can be read back afterwards.
  const std::vector<std::function<void()>> setters = {
      [&] {
        editor.SetParamFlagOptions({{-1, "默认程度"}, {4, "亮眼"}});
      },
      [&] { editor.SetSelectedParamFlag(4); },
      [&] { editor.SetDefaultDegree(0.5f); },
      [&] {
        editor.SetDegreeRuleOptions({{0, "keep"}, {1, "range"}, {2, "curve"}});
      },
      [&] { editor.SetDegreeRule(2); },
      [&] { editor.SetRange(0.2f, 0.6f); },
      [&] {
        editor.SetNonLinearUIData({0.0f, 0.5f, 1.0f});
      },
      [&] {
        editor.SetNonLinearValueData({0.0f, 0.8f, 1.0f});
      },
      [&] { editor.SetFactor(DegreeParamControl::kChildFactor, 0.4f); },
      [&] { editor.SetEnableGlobalMaleCoef(true); },
      [&] {
        editor.SetCoefTypeOptions({{0, "male"}, {1, "smooth"}});
      },
      [&] {
        editor.SetCoefTypeList({1, 2});
      },
      [&] { editor.SetResDegreeClamp(true, 0.1f, 0.9f); },
  };
  ASSERT_FALSE(setters.empty());
  for (std::size_t i = 0; i < setters.size(); ++i) {
    // Lowered before each setter; otherwise the mark of the first would let all the later ones
    // pass.
    editor.SetChanged(false);
    setters[i]();
    EXPECT_TRUE(editor.IsChanged()) << "setter " << i;
  }

  EXPECT_EQ(editor.GetParamFlagOptions().size(), 2u);
  EXPECT_EQ(editor.GetParamFlagOptions()[1].strLabel, "亮眼");
  EXPECT_EQ(editor.GetSelectedParamFlag(), 4);
  EXPECT_FLOAT_EQ(editor.GetDefaultDegree(), 0.5f);
  EXPECT_EQ(editor.GetDegreeRuleOptions().size(), 3u);
  EXPECT_EQ(editor.GetDegreeRule(), 2);
  EXPECT_FLOAT_EQ(editor.GetRangeMin(), 0.2f);
  EXPECT_FLOAT_EQ(editor.GetRangeMax(), 0.6f);
  EXPECT_EQ(editor.GetNonLinearUIData(), (std::vector<float>{0.0f, 0.5f, 1.0f}));
  EXPECT_EQ(editor.GetNonLinearValueData(), (std::vector<float>{0.0f, 0.8f, 1.0f}));
  EXPECT_FLOAT_EQ(editor.GetFactor(DegreeParamControl::kChildFactor), 0.4f);
  // Changing the child factor must leave its neighbour at the starting value of 1.
  EXPECT_FLOAT_EQ(editor.GetFactor(DegreeParamControl::kMaleFactor), 1.0f);
  EXPECT_TRUE(editor.GetEnableGlobalMaleCoef());
  EXPECT_EQ(editor.GetCoefTypeOptions().size(), 2u);
  EXPECT_EQ(editor.GetCoefTypeList(), (std::vector<int32_t>{1, 2}));
  EXPECT_TRUE(editor.GetResDegreeClampEnable());
  EXPECT_FLOAT_EQ(editor.GetResDegreeClampMin(), 0.1f);
  EXPECT_FLOAT_EQ(editor.GetResDegreeClampMax(), 0.9f);

  // A factor outside the list is neither stored nor a change.
  editor.SetChanged(false);
  // kFactorCount is one past the last valid index, and -1 lies just below the first, so both edges
  // are tried. Reading outside the list gives 0, which differs from the starting value of 1.
  editor.SetFactor(DegreeParamControl::kFactorCount, 3.0f);
  editor.SetFactor(-1, 3.0f);
  EXPECT_FALSE(editor.IsChanged());
  EXPECT_FLOAT_EQ(editor.GetFactor(DegreeParamControl::kFactorCount), 0.0f);
}

}  // namespace
}  // namespace EffectEngine
