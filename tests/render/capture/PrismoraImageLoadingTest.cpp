// The capture renderer's effect configuration loading on the surfaceless context: the
// capture's reading of packets (its skipped mode and the spot-removal items), categories
// with the slots they replace, the extra options' UV-mapping switch, the unloads and the
// refresh.

#include <android/log.h>

#include <string>
#include <vector>

#include "render/capture/CaptureTestSupport.h"
#include "service/core/UVMapService.h"
#include "support/NeutralResources.h"

namespace Lucernova {
namespace {

// The loading tests share small JSON files written into the fixture's folder. Most check three
// things after a load: the return code, the slot's path and cells in m_mapEffectConfig, and
// whether m_bRefreshEffectConfig asks for a new active list.
class PrismoraImageLoadingTest : public CaptureTest {
 protected:
  // Reads the switch where the service engine keeps it, not the copy in the extra options. It may
  // be called only after a successful Initialize, because m_pServiceEngine is null until then.
  bool UVMapOn() {
    return m_pImpl->m_pServiceEngine->GetServiceContext()->GetUVMapService()->m_bEnable;
  }
};

TEST_F(PrismoraImageLoadingTest, BeforeInitializeLoadingAndUnloadingAreRefused) {
  PrismoraImageImpl& impl = Make();
  // The packet is valid and on disk, so -2000 can only come from the missing Initialize and not
  // from the file.
  const std::string packet = WritePacket("p.json", {202});
  EXPECT_EQ(impl.LoadEffectConfig(3, packet.c_str()), -2000);
  EXPECT_EQ(impl.UnloadEffectConfig(3), -2000);
  // This call has no return code, so the refusal shows only in the unchanged map and flag.
  impl.RefreshEffectConfig();
  EXPECT_TRUE(impl.m_mapEffectConfig.empty());
  EXPECT_FALSE(impl.m_bRefreshEffectConfig);
}

TEST_F(PrismoraImageLoadingTest, PreviewItemsAndItemsWithoutIndexAreIgnored) {
  PrismoraImageImpl& impl = Make();
  ASSERT_EQ(impl.Initialize(), 0);
  WritePacket("unused.json", {202});  // writes unused.json_cells.json
  WriteFile("packet.json", R"({"Type": "Effect", "Lucernova": [
      {"Index": 1, "Mode": "Preview", "ConfigurePath": "unused.json_cells.json"},
      {"ConfigurePath": "unused.json_cells.json"},
      {"Index": 2, "Mode": "Capture", "ConfigurePath": "unused.json_cells.json"}]})");
  // All three items name the same cell file with one cell, so the size of the slot counts the
  // accepted items: reading one of the skipped items as well would give 2.
  EXPECT_EQ(impl.LoadEffectConfig(4, Path("packet.json").c_str()), 0);
  EXPECT_EQ(impl.m_mapEffectConfig[4].strPath, Path("packet.json"));
  EXPECT_EQ(impl.m_mapEffectConfig[4].vecEffectData.size(), 1u);  // only the capture item
}

TEST_F(PrismoraImageLoadingTest, ASpotRemovalItemSetsItsMembersAndLoadsNoCells) {
  PrismoraImageImpl& impl = Make();
  ASSERT_EQ(impl.Initialize(), 0);
  WritePacket("unused.json", {202});
  WriteFile("spotless.json", R"({"Type": "Effect", "Lucernova": [
      {"Index": 1, "ConfigurePath": "unused.json_cells.json",
       "ManualSpotless": {"Enable": true, "Type": 2,
                          "DegreeParam": {"MaleFactor": 0.7, "RuleType": 1,
                                          "NonlinearUIData": [0, 0.5, 1]},
                          "BlackHead": {"Enable": true, "DefaultDegree": 0.3,
                                        "DegreeParam": {"OlderFactor": 0.2}}}}]})");
  // The inner loader is called directly, with the path first and the slot second, the reverse of
  // LoadEffectConfig. It applies no defaults, so the black-head strength of 0.3 can still be seen
  // below.
  EXPECT_EQ(impl.LoadEffectPacket(Path("spotless.json"), 15), 0);
  // The item also names an existing cell file with a cell in it. The presence of "ManualSpotless"
  // alone makes the loader leave that file unread.
  EXPECT_TRUE(impl.m_mapEffectConfig[15].vecEffectData.empty());
  EXPECT_TRUE(impl.m_bManualSpotlessEnable);
  EXPECT_EQ(impl.m_nManualSpotlessType, 2);
  EXPECT_TRUE(impl.m_bBlackHeadEnable);
  EXPECT_FLOAT_EQ(impl.m_fBlackHeadDegree, 0.3f);
  EXPECT_FLOAT_EQ(impl.m_manualSpotlessDegree.MaleFactor, 0.7f);
  EXPECT_EQ(impl.m_manualSpotlessDegree.RuleType, 1);
  EXPECT_EQ(impl.m_manualSpotlessDegree.NonlinearUIData, (std::vector<float>{0.0f, 0.5f, 1.0f}));
  EXPECT_FLOAT_EQ(impl.m_blackHeadDegree.OlderFactor, 0.2f);
  // The file gives black heads no MaleFactor, so it keeps 1; the 0.7 above belongs to the other
  // degree set and must not spill over.
  EXPECT_FLOAT_EQ(impl.m_blackHeadDegree.MaleFactor, 1.0f);

  // Through the outer loader the defaults applied after the load set 10201, and with it the
  // black-head strength, to 0; the switches stay.
  impl.m_mapEffectConfig[15].strPath.clear();
  // The stored path was cleared just before, because a slot that already holds this path would not
  // parse the packet again and the switches would go untested.
  EXPECT_EQ(impl.LoadEffectConfig(15, Path("spotless.json").c_str()), 0);
  EXPECT_TRUE(impl.m_bBlackHeadEnable);
  EXPECT_FLOAT_EQ(impl.m_fBlackHeadDegree, 0.0f);

  // Slot 15 (like slot 0) ends black-head removal; spot removal keeps its switch.
  EXPECT_EQ(impl.UnloadEffectConfig(15), 0);
  EXPECT_FALSE(impl.m_bBlackHeadEnable);
  EXPECT_TRUE(impl.m_bManualSpotlessEnable);

  // A spot-removal value that is not an object has none of the keys, and still loads no cells.
  WriteFile("plain.json", R"({"Type": "Effect", "Lucernova": [
      {"Index": 1, "ConfigurePath": "unused.json_cells.json", "ManualSpotless": 3}]})");
  EXPECT_EQ(impl.LoadEffectConfig(16, Path("plain.json").c_str()), 0);
  EXPECT_TRUE(impl.m_mapEffectConfig[16].vecEffectData.empty());
  // The type is still the 2 of the earlier packet: a missing key leaves the member as it was and
  // does not reset it.
  EXPECT_EQ(impl.m_nManualSpotlessType, 2);
}

TEST_F(PrismoraImageLoadingTest, ASlotZeroCategoryKeepsExactlyTheSlotsItNames) {
  // Slot 0 is not in the map: the default configuration is a category that names no slot.
  PrismoraImageImpl& impl =
      Make(ResourcesWithParamFile(R"({"CaptureDefaultEffectPath": "none.json"})"));
  WriteFile("res/none.json", R"({"Type": "EffectCategory", "Lucernova": []})");
  ASSERT_EQ(impl.Initialize(), 0);
  ASSERT_EQ(impl.m_mapEffectConfig.count(0), 0u);
  const std::string one = WritePacket("one.json", {202});
  const std::string two = WritePacket("two.json", {203});
  const std::string five = WritePacket("five.json", {204});
  // Slots 1 and 5 are filled beforehand with a packet the category does not use. Slot 1 must then
  // be replaced, slot 5 emptied, and slot 2 made new.
  ASSERT_EQ(impl.LoadEffectConfig(1, five.c_str()), 0);
  ASSERT_EQ(impl.LoadEffectConfig(5, five.c_str()), 0);
  WriteFile("category.json", R"({"Type": "EffectCategory", "Lucernova": [
      {"Index": 1, "ConfigurePath": "one.json"}, {"Index": 2, "ConfigurePath": "two.json"}]})");
  EXPECT_EQ(impl.LoadEffectConfig(0, Path("category.json").c_str()), 0);
  EXPECT_EQ(impl.m_mapEffectConfig[1].strPath, one);
  EXPECT_EQ(impl.m_mapEffectConfig[1].vecEffectData.size(), 1u);
  EXPECT_EQ(impl.m_mapEffectConfig[2].strPath, two);
  EXPECT_EQ(impl.m_mapEffectConfig[2].vecEffectData.size(), 1u);
  // operator[] adds an empty entry if the slot is gone, so these two lines prove that nothing is
  // loaded in slot 5, not that its entry still exists.
  EXPECT_TRUE(impl.m_mapEffectConfig[5].strPath.empty());
  EXPECT_TRUE(impl.m_mapEffectConfig[5].vecEffectData.empty());
  // The category only spreads its packets over other slots; it is not itself recorded under 0.
  // count is used so that the check does not create the entry.
  EXPECT_EQ(impl.m_mapEffectConfig.count(0), 0u);
}

TEST_F(PrismoraImageLoadingTest, TheExtraOptionsUVMappingReachesTheServiceEngine) {
  PrismoraImageImpl& impl = Make();
  ASSERT_EQ(impl.Initialize(), 0);
  // Establishes the starting state, so that the switch seen on below is the work of the load.
  ASSERT_FALSE(UVMapOn());
  WriteFile("extra.json", R"({"Type": "EffectExtraOption", "UVMapping": true})");
  // The item has no "Index" and no cells; it only points to the options file, whose path is taken
  // relative to the category.
  WriteFile("category.json", R"({"Type": "EffectCategory", "Lucernova": [
      {"ExtraOptionPath": "extra.json"}]})");
  EXPECT_EQ(impl.LoadEffectConfig(40, Path("category.json").c_str()), 0);
  EXPECT_TRUE(impl.m_extraOption.GetUVMapping());
  EXPECT_TRUE(UVMapOn());

  // Unloading slot 0 resets the extra options and hands the switch, now off, over.
  EXPECT_EQ(impl.UnloadEffectConfig(0), 0);
  // The options came in through slot 40 but go with slot 0: there is one set for the renderer, not
  // one for each slot.
  EXPECT_FALSE(impl.m_extraOption.IsLoaded());
  EXPECT_FALSE(UVMapOn());
}

TEST_F(PrismoraImageLoadingTest, TheSamePacketTwiceIsNotParsedAgain) {
  PrismoraImageImpl& impl = Make();
  ASSERT_EQ(impl.Initialize(), 0);
  const std::string packet = WritePacket("p.json", {202});
  ASSERT_EQ(impl.LoadEffectConfig(3, packet.c_str()), 0);
  EffectEngine::EffectData* first = Cell(3, 0);
  // 0.9 differs from the default of 0.5, so the last check can tell a reapplied default from an
  // untouched value.
  impl.m_pEffectEngine->SetEffectParamValue(first, 202, 0.9f);
  WriteFile("p.json", "not json any more");
  EXPECT_EQ(impl.LoadEffectConfig(3, packet.c_str()), -1);  // the outer file is read again
  // The new content is valid but has no items. If the packet were parsed again, the slot would end
  // up with no cells instead of one.
  WriteFile("p.json", R"({"Type": "Effect", "Lucernova": []})");
  EXPECT_EQ(impl.LoadEffectConfig(3, packet.c_str()), 0);
  ASSERT_EQ(impl.m_mapEffectConfig[3].vecEffectData.size(), 1u);
  EXPECT_EQ(Cell(3, 0), first);                 // the packet itself was not reloaded
  EXPECT_FLOAT_EQ(CellValue(3, 0, 202), 0.5f);  // but the defaults were applied again
}

TEST_F(PrismoraImageLoadingTest, ANullPathEmptiesTheSlotAndRaisesTheRefreshFlag) {
  PrismoraImageImpl& impl = Make(lvtest::NeutralResources());
  ASSERT_EQ(impl.Initialize(), 0);
  const std::string packet = WritePacket("p.json", {300});
  ASSERT_EQ(impl.LoadEffectConfig(3, packet.c_str()), 0);
  // The load alone leaves the flag as it was; whether a cell needs environment light is worked out
  // in RefreshEffectConfig.
  EXPECT_FALSE(impl.m_bInnerEnvEnable);
  impl.RefreshEffectConfig();
  EXPECT_FALSE(impl.m_bRefreshEffectConfig);
  EXPECT_TRUE(impl.m_bInnerEnvEnable);  // a cell exposes flag 300
  // One cell from the neutral default and one from this packet. After the slot is emptied and the
  // refresh has run again, only the default's cell is left.
  EXPECT_EQ(impl.m_pEffectEngine->GetActiveEffectData().size(), 2u);

  EXPECT_EQ(impl.LoadEffectConfig(3, nullptr), 0);
  // Emptying a slot changes the map at once but the active list only at the next refresh, so the
  // raised flag is what tells the renderer that the list is out of date.
  EXPECT_TRUE(impl.m_bRefreshEffectConfig);
  EXPECT_TRUE(impl.m_mapEffectConfig[3].vecEffectData.empty());
  EXPECT_TRUE(impl.m_mapEffectConfig[3].strPath.empty());
  impl.RefreshEffectConfig();
  EXPECT_FALSE(impl.m_bInnerEnvEnable);
  EXPECT_EQ(impl.m_pEffectEngine->GetActiveEffectData().size(), 1u);
}

TEST_F(PrismoraImageLoadingTest, FailedLoadsAreReportedAndDumpedWithoutRefresh) {
  PrismoraImageImpl& impl = Make(lvtest::NeutralResources());
  ASSERT_EQ(impl.Initialize(), 0);
  WriteFile("category.json", R"({"Type": "EffectCategory", "Lucernova": [
      {"Index": 5, "ConfigurePath": "missing.json"}]})");
  lvtest::LogCapture log;
  // The category itself opens and parses; the packet it names is what is missing, which gives
  // -2002. When the outer file is the missing one, as further down, the result is -1.
  EXPECT_EQ(impl.LoadEffectConfig(5, Path("category.json").c_str()), -2002);
  EXPECT_FALSE(impl.m_bRefreshEffectConfig);
  EXPECT_TRUE(log.Contains("PrismoraImage: m_bInnerEnvEnable 0"));  // dumped all the same
  EXPECT_EQ(impl.LoadEffectConfig(5, Path("nothing.json").c_str()), -1);
  EXPECT_TRUE(log.Contains("parseWithJsonFile failed, filePath: " + Path("nothing.json") + "."));
  EXPECT_TRUE(log.Contains("], nIndex = 5, pEffectPath = " + Path("nothing.json")));
  // The shared loader's lines carry the capture renderer's tag.
  int loaderLines = 0;
  for (const lvtest::LogEntry& entry : log.Entries()) {
    if (entry.text.find("parseWithJsonFile failed") == std::string::npos) continue;
    ++loaderLines;
    EXPECT_EQ(entry.tag, "ServiceEngine");
  }
  // Keeps the tag check from passing on an empty set: if the loader's message changed, the loop
  // would skip every entry.
  EXPECT_GT(loaderLines, 0);
}

}  // namespace
}  // namespace Lucernova
