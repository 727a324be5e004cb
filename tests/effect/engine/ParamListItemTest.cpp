// The items the list controls are filled with: what an added item holds, and that adding
// leaves the selection alone.

#include <gtest/gtest.h>

#include "effect/engine/ParamControl.h"

namespace {

using EffectEngine::ParamComboBoxControl;
using EffectEngine::ParamPathListControl;

TEST(ParamListItemTest, ComboItemsWithOneIdAreBothKeptAndSelectByIdPicksTheFirst) {
  ParamComboBoxControl combo;
  combo.AddItem(4, "first");
  combo.AddItem(4, "second", false);
  combo.AddItem(9, "other");
  EXPECT_EQ(combo.GetCurrentIndex(), -1);  // adding selects nothing
  EXPECT_FALSE(combo.IsChanged());

  const auto& items = combo.GetItems();
  ASSERT_EQ(items.size(), 3u);
  EXPECT_EQ(items[0].nValue, 4);
  EXPECT_EQ(items[1].nValue, 4);
  // At the time of adding, the second text equals the label for each item, whether it is enabled
  // or not.
  for (const auto& item : items) EXPECT_EQ(item.strExtraText, item.strLabel);
  EXPECT_EQ(items[1].strLabel, "second");
  EXPECT_TRUE(items[0].bEnabled);
  EXPECT_FALSE(items[1].bEnabled);

  combo.SelectValue(4);
  // Both items 0 and 1 carry id 4, and the search stops at the lower index.
  EXPECT_EQ(combo.GetCurrentIndex(), 0);
  combo.SetDefaultValue(9);
  // Setting a default moves the current selection as well: id 9 sits at index 2.
  EXPECT_EQ(combo.GetCurrentIndex(), 2);
  combo.SetDefaultValue(4);
  EXPECT_EQ(combo.GetDefaultIndex(), 0);
}

TEST(ParamListItemTest, PathListItemKeepsItsAddedPathAsInitialPathAfterAChange) {
  ParamPathListControl list;
  list.AddItem("warm", "luts/warm.png");
  list.AddItem("cold", "luts/cold.png");
  EXPECT_EQ(list.GetCurrentIndex(), -1);  // adding selects nothing
  EXPECT_FALSE(list.IsChanged());
  ASSERT_EQ(list.GetItems().size(), 2u);
  for (const auto& item : list.GetItems()) EXPECT_EQ(item.strExtraText, item.strPath);

  // SetCurrentPath writes to the selected item, so an index has to be selected first; adding items
  // leaves it at -1.
  list.SelectIndex(1);
  list.SetCurrentPath("other/chosen.png");
  const auto& items = list.GetItems();
  EXPECT_EQ(list.GetPath(1), "other/chosen.png");
  // The change replaced strPath alone. The second text still holds the path given to AddItem, so
  // the initial path can be recovered from it.
  EXPECT_EQ(items[1].strExtraText, "luts/cold.png");
  EXPECT_EQ(items[1].strLabel, "cold");
  EXPECT_EQ(items[0].strPath, "luts/warm.png");
  EXPECT_EQ(items[0].strExtraText, "luts/warm.png");
}

}  // namespace
