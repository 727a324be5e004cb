// The shared effect loader over a real effect engine on the surfaceless context: category
// and packet files into the slots, what a load into slot 0 replaces, the items a renderer
// skips, failures, the unload of slots and the activation of the loaded cells.

#include <gtest/gtest.h>
#include <stdlib.h>

#include <filesystem>
#include <fstream>
#include <iterator>
#include <map>
#include <memory>
#include <stdexcept>
#include <string>
#include <vector>

#include "core/Json.h"
#include "effect/engine/EngineInterface.h"
#include "render/common/EffectConfigLoader.h"
#include "service/core/PathService.h"
#include "service/core/ServiceContext.h"
#include "support/GLTestEnvironment.h"
#include "support/LogCapture.h"

namespace Lucernova {
namespace {

// One cell exposing each flag given.
std::string CellsFile(const std::vector<int>& flags) {
  // Each flag becomes one cell, so the length of the list is the cell count a slot should show
  // after loading: {4} gives 1 cell and {202, 203} gives 2. The comma goes before every entry but
  // the first, and an empty list gives a valid document with an empty array.
  std::string text = R"({"Effects": [)";
  for (size_t i = 0; i < flags.size(); ++i) {
    if (i > 0) text += ",";
    text += R"({"EffectName": "NONE", "DegreeParam": {"ParamFlag": )" + std::to_string(flags[i]) +
            R"(, "Default": 0}})";
  }
  return text + "]}";
}

// The file name is pasted into the JSON without escaping, so it must hold no quote or backslash.
// The single item has an Index and no Mode, so neither of the rules that skip packet items applies
// to it.
std::string PacketFile(const std::string& cells) {
  return R"({"Type": "Effect", "Lucernova": [{"Index": 0, "ConfigurePath": ")" + cells + R"("}]})";
}

// Owns the slot map and the refresh flag that the loader works on, and counts hook calls so that
// tests can see which steps of a load ran. The loader, the engine and the context depend on each
// other in that order, so they are built from the context up and torn down from the loader down.
class EffectConfigLoaderTest : public lvtest::GLTest {
 protected:
  void SetUp() override {
    lvtest::GLTest::SetUp();
    // mkdtemp replaces the six X characters in place, which is why the pattern is a writable
    // string and is itself the directory name after the call.
    std::string pattern = (std::filesystem::temp_directory_path() / "lv_loader_XXXXXX").string();
    ASSERT_NE(mkdtemp(pattern.data()), nullptr);
    m_strRoot = pattern + "/";
    m_pContext = std::make_unique<ServiceEngine::ServiceContext>();
    m_pContext->GetPathService()->SetPath(m_strRoot, ServiceEngine::kPathTypeBuiltIn);
    m_pEngine = std::make_unique<EffectEngine::EngineInterface>();
    // The engine gets a raw pointer to the context, so the context must outlive it; TearDown
    // therefore resets the engine first.
    m_pEngine->SetServiceContext(m_pContext.get());
    ASSERT_TRUE(m_pEngine->Initialize());

    EffectConfigHooks hooks;
    hooks.strSkippedMode = "Capture";
    hooks.engine = [this] { return m_pEngine.get(); };
    // Enter and leave must balance. Tests expect a depth of 0 after a load, also when the load
    // ends in an exception.
    hooks.enterScope = [this] { ++m_nScopeDepth; };
    hooks.leaveScope = [this] { --m_nScopeDepth; };
    hooks.slotZeroLoad = [this] { ++m_nSlotZeroLoads; };
    hooks.loadExtraOption = [this](const std::string& path) { m_vecExtraOptions.push_back(path); };
    hooks.afterParse = [this] { ++m_nAfterParse; };
    // The hook records the index and then does the real unloading through m_pLoader. That pointer
    // is still null here, which is fine because the lambda captures this and reads the member only
    // when it runs. Direct calls of UnloadSlots in tests bypass the hook and leave no entry in
    // m_vecUnloads.
    hooks.unload = [this](int index) {
      m_vecUnloads.push_back(index);
      m_pLoader->UnloadSlots(index);
    };
    hooks.loadDump = [this] { ++m_nDumps; };
    m_pLoader = std::make_unique<EffectConfigLoader>(m_mapSlots, m_bRefresh, std::move(hooks));

    // The two cell files differ in size, 1 cell against 2, so a cell count alone tells which
    // packet a slot holds.
    WriteFile("cells_a.json", CellsFile({4}));
    WriteFile("cells_b.json", CellsFile({202, 203}));
    WriteFile("packet_a.json", PacketFile("cells_a.json"));
    WriteFile("packet_b.json", PacketFile("cells_b.json"));
  }
  void TearDown() override {
    // Index 0 stands for every slot, so this empties them all while the engine that holds the
    // cells is still alive.
    m_pLoader->UnloadSlots(0);
    m_pLoader.reset();
    m_pEngine.reset();
    m_pContext.reset();
    std::filesystem::remove_all(m_strRoot);
    lvtest::GLTest::TearDown();
  }

  void WriteFile(const std::string& name, const std::string& text) {
    std::ofstream(m_strRoot + name) << text;
  }
  std::string Path(const std::string& name) const { return m_strRoot + name; }
  // Uses find, so that asking about a slot does not create it. A slot that is absent and one that
  // was emptied both count as 0 here; SlotPath tells them apart, with "<absent>" for the first and
  // an empty string for the second.
  size_t CellCount(int slot) const {
    const auto found = m_mapSlots.find(slot);
    return found == m_mapSlots.end() ? 0 : found->second.vecEffectData.size();
  }
  std::string SlotPath(int slot) const {
    const auto found = m_mapSlots.find(slot);
    return found == m_mapSlots.end() ? std::string("<absent>") : found->second.strPath;
  }

  std::string m_strRoot;
  std::unique_ptr<ServiceEngine::ServiceContext> m_pContext;
  std::unique_ptr<EffectEngine::EngineInterface> m_pEngine;
  std::map<int32_t, EffectSlot> m_mapSlots;
  bool m_bRefresh = false;
  std::unique_ptr<EffectConfigLoader> m_pLoader;
  int m_nScopeDepth = 0;
  int m_nSlotZeroLoads = 0;
  int m_nAfterParse = 0;
  int m_nDumps = 0;
  std::vector<int> m_vecUnloads;
  std::vector<std::string> m_vecExtraOptions;
};

// The slash stays in the result and a path without one gives an empty string, so a caller can
// append a relative name in both cases without adding a separator.
TEST(EffectFileDirectory, KeepsTheTextUpToTheLastSlash) {
  const std::vector<std::pair<std::string, std::string>> cases = {
      {"/res/render/Effect/a.json", "/res/render/Effect/"},
      {"a.json", ""},
      {"dir/", "dir/"},
      {"", ""},
  };
  ASSERT_FALSE(cases.empty());
  for (const auto& [path, directory] : cases)
    EXPECT_EQ(EffectFileDirectory(path), directory) << path;
}

// Slots 20 and 50 are filled first with 1 and 2 cells. The category then sends its first item to
// the extra option hook, replaces slot 20, drops the third item for want of an Index and fills
// slot 60. Slot 50 is not named, so it is emptied.
TEST_F(EffectConfigLoaderTest, CategoryAtSlotZeroKeepsExactlyTheSlotsItNames) {
  ASSERT_EQ(m_pLoader->LoadEffectPacket(Path("packet_a.json"), 20), 0);
  ASSERT_EQ(m_pLoader->LoadEffectPacket(Path("packet_b.json"), 50), 0);
  ASSERT_EQ(CellCount(50), 2u);
  WriteFile("category.json", R"({"Type": "EffectCategory", "Lucernova": [
      {"ExtraOptionPath": "extra.json"},
      {"Index": 20, "ConfigurePath": "packet_b.json"},
      {"ConfigurePath": "packet_a.json"},
      {"Index": 60, "ConfigurePath": "packet_a.json"}]})");

  EXPECT_EQ(m_pLoader->LoadEffectConfig(0, Path("category.json").c_str()), 0);
  EXPECT_EQ(SlotPath(20), Path("packet_b.json"));
  EXPECT_EQ(CellCount(20), 2u);
  EXPECT_EQ(SlotPath(60), Path("packet_a.json"));
  EXPECT_EQ(CellCount(60), 1u);
  // The emptied slot stays in the map with an empty path; an erased one would read "<absent>".
  EXPECT_EQ(SlotPath(50), "");
  EXPECT_EQ(CellCount(50), 0u);
  EXPECT_EQ(m_vecExtraOptions, std::vector<std::string>{Path("extra.json")});
  // Exactly one call of each hook also shows that the two direct LoadEffectPacket calls above ran
  // none of these steps; they belong to LoadEffectConfig.
  EXPECT_EQ(m_nSlotZeroLoads, 1);
  EXPECT_EQ(m_nAfterParse, 1);
  EXPECT_TRUE(m_bRefresh);
  EXPECT_EQ(m_nDumps, 1);
  EXPECT_EQ(m_nScopeDepth, 0);
  // Only the old slot the category did not name was unloaded (20 once, for its new packet).
  EXPECT_EQ(m_vecUnloads, (std::vector<int>{20, 50}));
  // Slot 20 holds 2 cells and slot 60 holds 1. The old cell of slot 20 and the two of slot 50 must
  // have left the engine's list too, or it would hold 6.
  EXPECT_EQ(m_pEngine->GetEffectDataList().size(), 3u);
}

// An effect file loaded into slot 0 replaces every other slot and keeps its own, also when
// slot 0 was loaded before.
TEST_F(EffectConfigLoaderTest, AnEffectFileLoadedIntoSlotZeroKeepsOnlyItsOwnSlot) {
  EXPECT_EQ(m_pLoader->LoadEffectConfig(0, Path("packet_a.json").c_str()), 0);
  EXPECT_EQ(CellCount(0), 1u);
  EXPECT_EQ(m_pLoader->LoadEffectConfig(0, Path("packet_a.json").c_str()), 0);
  EXPECT_EQ(CellCount(0), 1u);
  EXPECT_EQ(SlotPath(0), Path("packet_a.json"));
  ASSERT_EQ(m_pLoader->LoadEffectPacket(Path("packet_b.json"), 5), 0);
  EXPECT_EQ(m_pLoader->LoadEffectConfig(0, Path("packet_b.json").c_str()), 0);
  EXPECT_EQ(SlotPath(0), Path("packet_b.json"));
  EXPECT_EQ(CellCount(0), 2u);
  EXPECT_EQ(CellCount(5), 0u);
  // Before this load the engine held 1 cell for slot 0 and 2 for slot 5. Only the 2 new ones of
  // slot 0 remain, so both old sets were removed from the engine and not just from the slots.
  EXPECT_EQ(m_pEngine->GetEffectDataList().size(), 2u);
}

TEST_F(EffectConfigLoaderTest, TheSamePacketIntoOneSlotIsNotReadAgain) {
  EXPECT_EQ(m_pLoader->LoadEffectConfig(5, Path("packet_b.json").c_str()), 0);
  // The cell pointers are kept, not just their number, because a reload of the same file would
  // also give two cells. Equal pointers show that the slot was left alone.
  const std::vector<EffectEngine::EffectData*> first = m_mapSlots[5].vecEffectData;
  ASSERT_EQ(first.size(), 2u);
  // The packet file is gone: a second read would fail.
  std::filesystem::remove(Path("packet_b.json"));
  m_bRefresh = false;
  // The outer loader has to parse the file before it knows its type, so a missing file fails even
  // though the slot already holds it. LoadEffectPacket compares the path with the slot first and
  // returns 0 without touching the file.
  EXPECT_EQ(m_pLoader->LoadEffectConfig(5, Path("packet_b.json").c_str()), -1);
  EXPECT_EQ(m_pLoader->LoadEffectPacket(Path("packet_b.json"), 5), 0);
  EXPECT_EQ(m_mapSlots[5].vecEffectData, first);

  // Through the outer loader: the slot path matches, so only the parameters are reset again.
  WriteFile("packet_b.json", PacketFile("cells_b.json"));
  const int afterParse = m_nAfterParse;
  EXPECT_EQ(m_pLoader->LoadEffectConfig(5, Path("packet_b.json").c_str()), 0);
  EXPECT_EQ(m_nAfterParse, afterParse + 1);
  EXPECT_EQ(m_mapSlots[5].vecEffectData, first);
  EXPECT_TRUE(m_bRefresh);
}

TEST_F(EffectConfigLoaderTest, ANullPathUnloadsTheSlotAndRaisesTheRefreshFlag) {
  ASSERT_EQ(m_pLoader->LoadEffectPacket(Path("packet_b.json"), 3), 0);
  ASSERT_EQ(m_pLoader->LoadEffectPacket(Path("packet_a.json"), 4), 0);
  // Cleared after both loads, so that a raised flag below can only come from the call with the
  // null path.
  m_bRefresh = false;
  EXPECT_EQ(m_pLoader->LoadEffectConfig(3, nullptr), 0);
  EXPECT_EQ(m_vecUnloads, std::vector<int>{3});
  EXPECT_EQ(CellCount(3), 0u);
  EXPECT_EQ(SlotPath(3), "");
  EXPECT_EQ(CellCount(4), 1u);
  EXPECT_TRUE(m_bRefresh);
  EXPECT_EQ(m_nAfterParse, 0);
}

// The first item is dropped for its Mode, the second for its missing Index and the third for its
// missing ConfigurePath. Only the last one loads, since "Preview" is not the skipped mode of this
// fixture. Had either of the first two loaded cells_b, the slot would hold more than 1 cell.
TEST_F(EffectConfigLoaderTest, PacketItemsOfTheSkippedModeOrWithoutIndexAreIgnored) {
  WriteFile("packet.json", R"({"Type": "Effect", "Lucernova": [
      {"Index": 0, "Mode": "Capture", "ConfigurePath": "cells_b.json"},
      {"ConfigurePath": "cells_b.json"},
      {"Index": 0},
      {"Index": 1, "Mode": "Preview", "ConfigurePath": "cells_a.json"}]})");
  EXPECT_EQ(m_pLoader->LoadEffectPacket(Path("packet.json"), 7), 0);
  EXPECT_EQ(CellCount(7), 1u);
  EXPECT_EQ(m_pEngine->GetEffectParamTypes(m_mapSlots[7].vecEffectData[0]).count(4), 1u);
}

// A packetItem hook that returns true claims the item, and the loader then leaves its
// ConfigurePath alone: the 2 cells of cells_b never arrive. An item answered with false goes the
// normal way. The skipped mode is "Preview" here, so the "Capture" item loads, and the hooks left
// unset are not needed for that.
TEST_F(EffectConfigLoaderTest, ARendererTakesItsOwnPacketItems) {
  EffectConfigHooks hooks;
  hooks.strSkippedMode = "Preview";
  hooks.engine = [this] { return m_pEngine.get(); };
  int taken = 0;
  hooks.packetItem = [&taken](const LVCore::lv_json& item) {
    if (!item.contains("ManualSpotless")) return false;
    ++taken;
    return true;
  };
  std::map<int32_t, EffectSlot> slots;
  bool refresh = false;
  EffectConfigLoader loader(slots, refresh, std::move(hooks));
  WriteFile("packet.json", R"({"Type": "Effect", "Lucernova": [
      {"Index": 0, "ManualSpotless": {"Enable": true}, "ConfigurePath": "cells_b.json"},
      {"Index": 1, "Mode": "Capture", "ConfigurePath": "cells_a.json"}]})");
  EXPECT_EQ(loader.LoadEffectPacket(Path("packet.json"), 2), 0);
  EXPECT_EQ(taken, 1);
  EXPECT_EQ(slots[2].vecEffectData.size(), 1u);
  // These slots are local to the test and TearDown does not know them, so their cells are unloaded
  // here while the engine still exists.
  loader.UnloadSlots(0);
}

// LoadEffectConfig answers -1 when the file itself cannot be parsed, while a packet that fails
// gives -2002, also when it was reached through a category. In both cases the steps that follow a
// good load are left out.
TEST_F(EffectConfigLoaderTest, FailuresAreReportedAndLeaveTheRefreshFlagDown) {
  WriteFile("broken.json", "{ not json");
  WriteFile("not_packet.json", R"({"Type": "Config", "Lucernova": []})");
  {
    lvtest::LogCapture log;
    EXPECT_EQ(m_pLoader->LoadEffectConfig(4, Path("missing.json").c_str()), -1);
    EXPECT_TRUE(log.Contains("parseWithJsonFile failed, filePath: " + Path("missing.json") + "."));
    EXPECT_EQ(m_pLoader->LoadEffectConfig(4, Path("broken.json").c_str()), -1);
  }
  EXPECT_EQ(m_nAfterParse, 0);
  EXPECT_EQ(m_pLoader->LoadEffectPacket("", 4), -2002);
  {
    lvtest::LogCapture log;
    EXPECT_EQ(m_pLoader->LoadEffectPacket(Path("not_packet.json"), 4), -2002);
    EXPECT_TRUE(log.Contains("could not find Lucernova, filePath: " + Path("not_packet.json")));
  }
  EXPECT_FALSE(m_bRefresh);

  // One failed packet of a category: the others load, the result is -2002, no refresh.
  ASSERT_EQ(m_pLoader->LoadEffectPacket(Path("packet_a.json"), 9), 0);
  WriteFile("category.json", R"({"Type": "EffectCategory", "Lucernova": [
      {"Index": 8, "ConfigurePath": "packet_b.json"},
      {"Index": 9, "ConfigurePath": "missing.json"}]})");
  // The failure of the item for slot 9 does not undo slot 8, which was loaded before it. The
  // caller sees only the error code and has to expect a partly applied category.
  EXPECT_EQ(m_pLoader->LoadEffectConfig(8, Path("category.json").c_str()), -2002);
  EXPECT_EQ(CellCount(8), 2u);
  EXPECT_EQ(SlotPath(9), Path("packet_a.json"));  // the failed packet left its slot as it was
  EXPECT_FALSE(m_bRefresh);
  // No dump after a failure is the default; the fixture does not set bDumpAfterFailure, unlike the
  // next test.
  EXPECT_EQ(m_nDumps, 0);
}

TEST_F(EffectConfigLoaderTest, ARendererMayAskForTheDumpAfterAFailedLoad) {
  EffectConfigHooks hooks;
  hooks.engine = [this] { return m_pEngine.get(); };
  int dumps = 0;
  hooks.loadDump = [&dumps] { ++dumps; };
  // With this set the dump hook runs after both outcomes, so the count is 1 after the missing file
  // and 2 after the good one. The refresh flag still follows success only.
  hooks.bDumpAfterFailure = true;
  std::map<int32_t, EffectSlot> slots;
  bool refresh = false;
  EffectConfigLoader loader(slots, refresh, std::move(hooks));
  EXPECT_EQ(loader.LoadEffectConfig(1, Path("missing.json").c_str()), -1);
  EXPECT_EQ(dumps, 1);
  EXPECT_FALSE(refresh);
  EXPECT_EQ(loader.LoadEffectConfig(1, Path("packet_a.json").c_str()), 0);
  EXPECT_EQ(dumps, 2);
  EXPECT_TRUE(refresh);
  loader.UnloadSlots(0);
}

// An unknown or absent Type counts as a success without cells: the result is 0, and the hook after
// parsing and the refresh flag still follow, once for each of the two loads.
TEST_F(EffectConfigLoaderTest, DocumentsOfOtherTypesLoadNothingButStillResetTheParameters) {
  WriteFile("other.json", R"({"Type": "Config", "Lucernova": []})");
  WriteFile("untyped.json", R"({"Lucernova": []})");
  EXPECT_EQ(m_pLoader->LoadEffectConfig(2, Path("other.json").c_str()), 0);
  EXPECT_EQ(m_pLoader->LoadEffectConfig(2, Path("untyped.json").c_str()), 0);
  EXPECT_EQ(m_nAfterParse, 2);
  EXPECT_TRUE(m_bRefresh);
  EXPECT_EQ(CellCount(2), 0u);
}

// A document that parses but holds a value of the wrong JSON kind ends in an exception and not in
// an error code, so callers need to handle both ways of failing.
TEST_F(EffectConfigLoaderTest, ValuesOfTheWrongKindThrow) {
  WriteFile("not_array.json", R"({"Type": "Effect", "Lucernova": {"Index": 0}})");
  WriteFile("bad_type.json", R"({"Type": 3, "Lucernova": []})");
  WriteFile("bad_index.json", R"({"Type": "EffectCategory", "Lucernova": [
      {"Index": "one", "ConfigurePath": "packet_a.json"}]})");
  EXPECT_THROW(m_pLoader->LoadEffectPacket(Path("not_array.json"), 1), std::exception);
  EXPECT_THROW(m_pLoader->LoadEffectConfig(1, Path("bad_type.json").c_str()), std::exception);
  EXPECT_THROW(m_pLoader->LoadEffectConfig(1, Path("bad_index.json").c_str()), std::exception);
  // A scope entered before the throw must have been left again while the exception passed through.
  EXPECT_EQ(m_nScopeDepth, 0);
}

TEST_F(EffectConfigLoaderTest, AnIndexBeyondIntOrWithAFractionThrowsAsAWrongKindDoes) {
  // 2147483648 is one more than the largest 32-bit int and -3000000000 lies below the smallest.
  // 2.5 would lose its fraction, and 1e400 is beyond even a double.
  const char* refused[] = {"1e10", "-3000000000", "2147483648", "2.5", "1e400"};
  ASSERT_GT(std::size(refused), 0u);
  for (const char* index : refused) {
    SCOPED_TRACE(index);
    WriteFile("category.json", std::string(R"({"Type": "EffectCategory", "Lucernova": [
        {"Index": )") + index + R"(, "ConfigurePath": "packet_a.json"}]})");
    EXPECT_THROW(m_pLoader->LoadEffectConfig(1, Path("category.json").c_str()),
                 LVCore::lv_json::type_error);
    // Converting a floating value outside the int range is undefined in C++ and often yields
    // INT32_MIN, so a slot under that key would betray an unchecked cast.
    EXPECT_EQ(m_mapSlots.count(INT32_MIN), 0u);
  }
  // An integral floating value is the integer.
  WriteFile("category.json", R"({"Type": "EffectCategory", "Lucernova": [
      {"Index": 3.0, "ConfigurePath": "packet_a.json"}]})");
  // The cells arrive in slot 3 although 1 was passed: for a category the index of each item picks
  // the slot, not the argument.
  EXPECT_EQ(m_pLoader->LoadEffectConfig(1, Path("category.json").c_str()), 0);
  EXPECT_EQ(CellCount(3), 1u);
}

TEST_F(EffectConfigLoaderTest, UnloadingEmptiesOneSlotOrEverySlot) {
  ASSERT_EQ(m_pLoader->LoadEffectPacket(Path("packet_a.json"), 1), 0);
  ASSERT_EQ(m_pLoader->LoadEffectPacket(Path("packet_b.json"), 2), 0);
  m_bRefresh = false;
  m_pLoader->UnloadSlots(30);  // a slot never used: created empty, nothing removed
  EXPECT_FALSE(m_bRefresh);
  EXPECT_EQ(m_mapSlots.count(30), 1u);
  m_pLoader->UnloadSlots(2);
  EXPECT_TRUE(m_bRefresh);
  EXPECT_EQ(CellCount(2), 0u);
  EXPECT_EQ(CellCount(1), 1u);
  m_pLoader->UnloadSlots(0);
  // The three slots are 1, 2 and 30, the last one made by the unload of a slot that was never
  // used.
  EXPECT_EQ(m_mapSlots.size(), 3u);  // every slot stays, empty; slot 0 is not made
  for (const auto& entry : m_mapSlots) {
    EXPECT_TRUE(entry.second.vecEffectData.empty());
    EXPECT_TRUE(entry.second.strPath.empty());
  }
  EXPECT_TRUE(m_pEngine->GetEffectDataList().empty());
}

// Slot 10 is loaded before slot 2, yet the expected list starts with the cells of slot 2: the
// order follows the slot number, as the ordered map gives it, and not the time of loading.
TEST_F(EffectConfigLoaderTest, ActivationAddsEverySlotsCellsInOrderAndFindsTheLightFlags) {
  WriteFile("cells_light.json", CellsFile({300}));
  WriteFile("packet_light.json", PacketFile("cells_light.json"));
  ASSERT_EQ(m_pLoader->LoadEffectPacket(Path("packet_b.json"), 10), 0);
  ASSERT_EQ(m_pLoader->LoadEffectPacket(Path("packet_light.json"), 2), 0);
  bool innerEnv = false;
  // Both outputs start with the opposite of the expected value, so each check shows that the call
  // wrote them.
  bool needSource = true;
  m_pLoader->ActivateEffectConfig(innerEnv, needSource, false);
  EXPECT_TRUE(innerEnv);
  EXPECT_FALSE(needSource);  // no service engine
  std::vector<EffectEngine::EffectData*> expected = m_mapSlots[2].vecEffectData;
  expected.insert(expected.end(), m_mapSlots[10].vecEffectData.begin(),
                  m_mapSlots[10].vecEffectData.end());
  EXPECT_EQ(m_pEngine->GetActiveEffectData(), expected);

  m_pLoader->UnloadSlots(2);
  // Each activation works out its result afresh. With the cell of flag 300 gone innerEnv falls
  // back to false, and the active list is replaced, giving 2 cells and not 3 + 2.
  m_pLoader->ActivateEffectConfig(innerEnv, needSource, false);
  EXPECT_FALSE(innerEnv);
  EXPECT_EQ(m_pEngine->GetActiveEffectData().size(), 2u);
}

// The hooks are empty, so no engine can be reached. With false as the last argument both outputs
// keep their values; with true only needSource is cleared and innerEnv still stays as it was.
TEST_F(EffectConfigLoaderTest, ActivationWithoutAnEngineChangesNothingUnlessAsked) {
  EffectConfigHooks hooks;
  std::map<int32_t, EffectSlot> slots;
  bool refresh = false;
  EffectConfigLoader loader(slots, refresh, std::move(hooks));
  bool innerEnv = true;
  bool needSource = true;
  loader.ActivateEffectConfig(innerEnv, needSource, false);
  EXPECT_TRUE(innerEnv);
  EXPECT_TRUE(needSource);
  loader.ActivateEffectConfig(innerEnv, needSource, true);
  EXPECT_TRUE(innerEnv);
  EXPECT_FALSE(needSource);
}

}  // namespace
}  // namespace Lucernova
