/*
 * Drives the renderer configuration from files on disk to the values it hands out. A category file
 * names a fusion file, whose entries are filtered by mode and use, and LoadConfig takes the face,
 * strategy and effect settings from those that match. Before a successful load the getters return
 * false or a default. The run-time face schedule takes a second path: the engine's loaded cells
 * say which face data they need, the parameters say which refinements are worth running, and the
 * loaded Runtime section then overrides the result. That path therefore needs a load, an engine
 * and a parameter getter before it is used.
 */
#include <gtest/gtest.h>
#include <stdlib.h>

#include <algorithm>
#include <filesystem>
#include <fstream>
#include <functional>
#include <iterator>
#include <map>
#include <set>
#include <string>
#include <vector>

#include "Lucernova/RendererEnums.h"
#include "core/Json.h"
#include "effect/params/RendererConfig.h"
#include "support/LogCapture.h"

namespace {

using Lucernova::EngineMode;
using Lucernova::FaceConfig;
using Lucernova::FaceScheduleConfig;
using Lucernova::PrismoraConfig;
using Lucernova::RendererConfig;
using Lucernova::SkinSegmentConfig;
using LVCore::lv_json;

constexpr int kWarn = 5;  // Android priority

// An effect engine whose loaded cells each require a fixed set of face-data categories.
class FakeEngine : public Lucernova::IEffectFaceDataQuery {
 public:
  explicit FakeEngine(std::vector<std::set<int32_t>> cells = {}) : m_cells(std::move(cells)) {}
  size_t GetLoadedCellCount() override { return m_cells.size(); }
  bool CellHasRequireData(size_t index, int32_t category) override {
    // The index is recorded before the lookup, and at() throws for an index beyond the loaded
    // cells, so a query outside GetLoadedCellCount cannot pass unnoticed.
    asked.push_back(index);
    return m_cells.at(index).count(category) != 0;
  }
  std::vector<size_t> asked;  // cell indices in the order they were asked

 private:
  std::vector<std::set<int32_t>> m_cells;
};

// With this whole set required, a field that stays off in a run-time case is held back by the
// parameters and not by a missing need.
const std::set<int32_t> kEveryCategory = {1, 2, 3, 4, 5, 6, 21, 22};

class RendererConfigTest : public ::testing::Test {
 protected:
  RendererConfigTest() {
    // mkdtemp replaces the trailing X characters in place, so the pattern has to be a writable
    // array and not a pointer to a literal.
    char pattern[] = "/tmp/lv_rendercfg_XXXXXX";
    // The fatal ASSERT macros return from the function and cannot be used in a constructor, so a
    // failure is only recorded here.
    if (mkdtemp(pattern) == nullptr) ADD_FAILURE() << "mkdtemp failed";
    m_dir = pattern;
    // The getter notes each flag it is asked for, so a test can check the queries themselves. A
    // parameter that was not put into the map reads as 0.
    m_config.SetParamGetter([this](int32_t flag) {
      m_vecAskedFlags.push_back(flag);
      const auto it = m_mapParams.find(flag);
      return it == m_mapParams.end() ? 0.0f : it->second;
    });
  }
  ~RendererConfigTest() override {
    // The overload with an error code keeps a failed clean-up from throwing out of the destructor,
    // which would end the whole test program.
    std::error_code ec;
    std::filesystem::remove_all(m_dir, ec);
  }

  // Writes `text` to `name` under the temporary directory and returns its path.
  std::string Write(const std::string& name, const std::string& text) {
    const std::filesystem::path path = m_dir / name;
    // Names such as "sub/first.json" need their directory first, because ofstream does not create
    // it.
    std::filesystem::create_directories(path.parent_path());
    // The stream is a temporary, so the text is flushed and the file closed at the end of this
    // statement, before a caller can read it. Opening also truncates, which lets a test rewrite
    // the same name.
    std::ofstream(path, std::ios::binary) << text;
    return path.string();
  }
  // A fusion file of "Type" "Config" with the given entries.
  std::string WriteFusion(const std::string& name, const std::string& entries) {
    // `entries` goes between the brackets as it stands: it can be empty, which gives an empty
    // array, or hold several objects separated by commas.
    return Write(name, R"({"Type": "Config", "Lucernova": [)" + entries + "]}");
  }
  // A category file naming one fusion file and one effect path.
  std::string WriteCategory(const std::string& fusionPath, const std::string& effectPath) {
    // A relative fusion path is resolved against the directory of the category file, so a bare
    // "fusion.json" finds the file written beside it.
    return Write("category.json", R"({"Type": "ConfigCategory", "Lucernova": [
        {"FusionConfigurePath": ")" + fusionPath +
                                      R"(", "EffectConfigurePath": ")" + effectPath + R"("}]})");
  }
  // Loads a configuration whose fusion file holds `entries`.
  bool Load(const std::string& entries, bool capture = false) {
    WriteFusion("fusion.json", entries);
    // The capture mode has to be set before LoadConfig, since it decides which entries match while
    // the files are read.
    m_config.SetCaptureMode(capture);
    m_config.SetConfigPath(WriteCategory("fusion.json", "render/Effect/a.json"));
    return m_config.LoadConfig();
  }

  // Compares only the start and the end of a warning, so the text between the opening bracket and
  // the message is free to vary.
  static bool Warned(const lvtest::LogCapture& cap, const std::string& head,
                     const std::string& tail) {
    for (const lvtest::LogEntry& e : cap.Entries()) {
      // The size test guards the subtraction below, which would wrap for a text shorter than the
      // tail and make compare throw.
      if (e.priority == kWarn && e.tag == "LucernovaSDK" && e.text.rfind(head, 0) == 0 &&
          e.text.size() >= tail.size() &&
          e.text.compare(e.text.size() - tail.size(), tail.size(), tail) == 0) {
        return true;
      }
    }
    return false;
  }

  std::filesystem::path m_dir;
  RendererConfig m_config;
  std::map<int32_t, float> m_mapParams;
  std::vector<int32_t> m_vecAskedFlags;
};

// A schedule read back through its getters, for comparisons.
struct ScheduleValues {
  bool npu = false, standalone = false, innerFD = false, mouthMask = false, mouthRobust = false,
       eyeRobust = false, forehead = false, faceParsing = false, face3D = false, gender = false,
       ageDivide = false, age = false;
  int maxFaces = 0, threadNum = 0, threadMode = 0;
  Lucernova::FACEBOX_ADJUST_TYPE boxType = Lucernova::FACEBOX_ADJUST_TYPE_NONE;

  // The getters write into their argument and return the schedule, which allows the chaining. They
  // cover the same sixteen attributes that IsSameFaceSchedule compares.
  explicit ScheduleValues(FaceScheduleConfig& s) {
    s.getEnableNPU(npu).getEnableStandaloneThread(standalone).getEnableInnerFD(innerFD);
    s.getMaxFaceCount(maxFaces).getFaceboxAdjustType(boxType).getEnableMouthMask(mouthMask);
    s.getEnableMouthRobost(mouthRobust).getEnableEyeRobost(eyeRobust);
    s.getEnableForehead(forehead).getEnableFaceParsing(faceParsing).getEnableFace3D(face3D);
    s.getFAThreadNum(threadNum).getFAThreadMode(threadMode).getEnableGender(gender);
    s.getEnableAgeDivide(ageDivide).getEnableAge(age);
  }
};

// ---- Category and fusion files ----

TEST_F(RendererConfigTest, RejectsCategoryFilesThatAreNotConfigCategories) {
  // The first three rows are valid JSON that breaks one rule each: the wrong Type, no Type, and no
  // "Lucernova" list. The empty file fails earlier, with the message for a file that could not be
  // read.
  const struct {
    const char* text;
    const char* message;
  } cases[] = {
      {R"({"Type": "Config", "Lucernova": []})", "], invalid config file: "},
      {R"({"Lucernova": []})", "], invalid config file: "},
      {R"({"Type": "ConfigCategory"})", "], invalid config file: "},
      {"", "], parse config file failed: "},  // an empty file cannot be read
  };
  ASSERT_GT(std::size(cases), 0u);
  for (const auto& c : cases) {
    SCOPED_TRACE(c.text);
    const std::string path = Write("category.json", c.text);
    // A new capture for each row keeps a warning of an earlier row from satisfying the check
    // below.
    lvtest::LogCapture cap;
    m_config.SetConfigPath(path);
    EXPECT_FALSE(m_config.LoadConfig());
    EXPECT_FALSE(m_config.IsLoaded());
    EXPECT_TRUE(Warned(cap, "[LoadConfig][", c.message + path));
  }
  lvtest::LogCapture cap;
  // A missing file ends in the same warning as an empty one.
  m_config.SetConfigPath((m_dir / "missing.json").string());
  EXPECT_FALSE(m_config.LoadConfig());
  EXPECT_TRUE(Warned(cap, "[LoadConfig][",
                     "], parse config file failed: " + (m_dir / "missing.json").string()));
}

TEST_F(RendererConfigTest, LastCategoryElementDecidesAndAnIncompleteOneFails) {
  WriteFusion("sub/first.json", R"({"Mode": "All", "UseFor": "All", "Prismora":
                                     {"Strategy": "Std_Sequential"}})");
  WriteFusion("sub/second.json", R"({"Mode": "All", "UseFor": "All", "Prismora":
                                      {"Strategy": "Lite"}})");
  m_config.SetConfigPath(Write("cfg/category.json", R"({"Type": "ConfigCategory", "Lucernova": [
      {"FusionConfigurePath": "../sub/first.json", "EffectConfigurePath": "first/effect.json"},
      {"FusionConfigurePath": "../sub/second.json", "EffectConfigurePath": "second/effect.json"}
  ]})"));
  // The elements are read in order and each complete one overwrites both paths, so the fusion file
  // of the second is the one that gets parsed.
  ASSERT_TRUE(m_config.LoadConfig());
  std::string effect;
  EXPECT_TRUE(m_config.GetEffectConfigurePath(effect));
  EXPECT_EQ(effect, "second/effect.json");
  EXPECT_EQ(m_config.GetEngineMode(), EngineMode::Lite);  // read from the second fusion file

  lvtest::LogCapture cap;
  // The last element lacks EffectConfigurePath, which fails the load even though the first one is
  // complete.
  const std::string path = Write("cfg/category.json", R"({"Type": "ConfigCategory", "Lucernova": [
      {"FusionConfigurePath": "../sub/first.json", "EffectConfigurePath": "third/effect.json"},
      {"FusionConfigurePath": "../sub/second.json"}]})");
  EXPECT_FALSE(m_config.LoadConfig());
  EXPECT_TRUE(Warned(cap, "[LoadConfig][", "], invalid configuration item: " + path));
  // The getter returns false but still writes the path left by the first element, so a caller has
  // to check the result before using the string.
  EXPECT_FALSE(m_config.GetEffectConfigurePath(effect));
  EXPECT_EQ(effect, "third/effect.json");
  // The earlier load had given Lite; after a failed reload the getter goes back to the default and
  // does not keep the old mode.
  EXPECT_EQ(m_config.GetEngineMode(), EngineMode::Std);  // not loaded
}

TEST_F(RendererConfigTest, FusionFileFailuresFailTheLoad) {
  // No category element: the fusion path is the category file's directory itself.
  lvtest::LogCapture cap;
  m_config.SetConfigPath(Write("category.json", R"({"Type": "ConfigCategory", "Lucernova": []})"));
  EXPECT_FALSE(m_config.LoadConfig());
  // The expected path ends in a slash because an empty fusion name is appended to the directory.
  EXPECT_TRUE(
      Warned(cap, "[parseFaceConfig][", "], parse config file failed: " + m_dir.string() + "/"));

  cap.Clear();
  // A fusion file has to carry the Type "Config"; the category's own Type is refused here although
  // the list is present.
  const std::string fusion = Write("fusion.json", R"({"Type": "ConfigCategory", "Lucernova": []})");
  m_config.SetConfigPath(WriteCategory("fusion.json", "e.json"));
  EXPECT_FALSE(m_config.LoadConfig());
  EXPECT_TRUE(Warned(cap, "[parseFaceConfig][", "], invalid config file: " + fusion));

  std::optional<PrismoraConfig> prismora;
  cap.Clear();
  // The parser for the other sections applies the same Type rule by itself and leaves its output
  // empty on failure.
  EXPECT_FALSE(RendererConfig::parsePrismoraConfig(fusion, "Preview", "Initialize", prismora));
  EXPECT_FALSE(prismora.has_value());
  EXPECT_TRUE(Warned(cap, "[parsePrismoraConfig][", "], invalid config file: " + fusion));
}

TEST_F(RendererConfigTest, WrongJsonKindsThrowTheReadersTypeError) {
  // Each of these values is converted directly, so a wrong kind raises the JSON library's
  // type_error and leaves LoadConfig as an exception, not as false. Other keys are more lenient: a
  // Face key or a Strategy of the wrong kind is skipped.
  const char* cases[] = {
      R"({"Mode": 1, "UseFor": "All"})",
      R"({"Mode": "All", "UseFor": "All", "Prismora": {"E2E": {"EnableE2Eacne": 1}}})",
      R"({"Mode": "All", "UseFor": "All", "Prismora":
          {"E2E": {"E2EacneHardwareAccelerationType": "GPU"}}})",
      R"({"Mode": "All", "UseFor": "All", "Prismora": {"FaceRetouch": {"EnableFaceRetouch": 0}}})",
      R"({"Mode": "All", "UseFor": "All", "Prismora": {"SkinSegment": {"AsyncWithFa": "no"}}})",
  };
  ASSERT_GT(std::size(cases), 0u);
  for (const char* entry : cases) {
    SCOPED_TRACE(entry);
    EXPECT_THROW(Load(entry), lv_json::type_error);
    EXPECT_FALSE(m_config.IsLoaded());
  }
  // The category file of the last Load still points here, so rewriting the fusion file alone
  // changes what is read. An object in place of the list also throws.
  Write("fusion.json", R"({"Type": "Config", "Lucernova": {}})");
  EXPECT_THROW(m_config.LoadConfig(), lv_json::type_error);
  m_config.SetConfigPath(Write("category.json", R"({"Type": "ConfigCategory", "Lucernova": [
      {"FusionConfigurePath": 3, "EffectConfigurePath": "e.json"}]})"));
  EXPECT_THROW(m_config.LoadConfig(), lv_json::type_error);
  // Text that breaks off is a parse_error, unlike an empty file, for which LoadConfig returns
  // false.
  Write("category.json", "{\"Type\": ");
  EXPECT_THROW(m_config.LoadConfig(), lv_json::parse_error);
}

// ---- Face settings ----

TEST_F(RendererConfigTest, FaceSectionsMatchModeAndUseAndTheLastReplacesWhole) {
  // An entry without Mode or without UseFor matches nothing, even if its other key says All, so
  // EnableGender stays unset in each row. The Capture/Runtime entry does match the last row, but
  // it has no Face section and leaves the one from the All entry in place.
  const std::string path = WriteFusion("fusion.json", R"(
      {"Mode": "All", "UseFor": "All", "Face": {"EnableNPU": true, "MaxFaceCount": 4}},
      {"Mode": "Preview", "UseFor": "Initialize", "Face": {"EnableAge": true}},
      {"UseFor": "All", "Face": {"EnableGender": true}},
      {"Mode": "All", "Face": {"EnableGender": true}},
      {"Mode": "Capture", "UseFor": "Runtime"})");
  const struct {
    const char* mode;
    const char* use;
    bool fromAllEntry;  // else from the Preview/Initialize entry
  } cases[] = {
      {"Preview", "Initialize", false},
      {"Preview", "Runtime", true},
      {"Capture", "Initialize", true},
      {"Capture", "Runtime", true},
  };
  ASSERT_GT(std::size(cases), 0u);
  for (const auto& c : cases) {
    SCOPED_TRACE(std::string(c.mode) + "/" + c.use);
    std::optional<FaceConfig> face;
    ASSERT_TRUE(RendererConfig::parseFaceConfig(path, c.mode, c.use, face));
    ASSERT_TRUE(face.has_value());
    EXPECT_FALSE(face->EnableGender.has_value());
    // Preview/Initialize matches both the All entry and its own. The later section replaces the
    // earlier one as a whole, so EnableNPU and MaxFaceCount are gone there and not merged in.
    if (c.fromAllEntry) {
      EXPECT_EQ(face->EnableNPU, true);
      EXPECT_EQ(face->MaxFaceCount, 4);
      EXPECT_FALSE(face->EnableAge.has_value());
    } else {
      EXPECT_FALSE(face->EnableNPU.has_value());
      EXPECT_FALSE(face->MaxFaceCount.has_value());
      EXPECT_EQ(face->EnableAge, true);
    }
  }

  // No match keeps what `out` held before.
  const std::string previewOnly =
      WriteFusion("preview.json",
                  R"({"Mode": "Preview", "UseFor": "Initialize", "Face": {"EnableAge": true}})");
  std::optional<FaceConfig> kept = FaceConfig{};
  // A preset value in the output makes it visible whether the parser resets it.
  kept->EnableFace = false;
  ASSERT_TRUE(RendererConfig::parseFaceConfig(previewOnly, "Capture", "Initialize", kept));
  EXPECT_EQ(kept->EnableFace, false);
  std::optional<FaceConfig> none;
  // No matching entry is not an error: the call returns true and the output stays empty.
  ASSERT_TRUE(RendererConfig::parseFaceConfig(previewOnly, "Preview", "Runtime", none));
  EXPECT_FALSE(none.has_value());
}

TEST_F(RendererConfigTest, FaceKeysAreTakenOnlyWithValuesOfTheirKind) {
  // Switches accept only booleans and numeric keys only numbers. The 1 for EnableNPU, the strings
  // for EnableInnerFD and MaxFaceCount and the true for NumThread are therefore dropped one by
  // one, while the rest of the section is still taken.
  const std::string path = WriteFusion("fusion.json", R"(
      {"Mode": "All", "UseFor": "All", "Face": {
        "EnableFace": false, "EnableNPU": 1, "EnableInnerFD": "true", "MaxFaceCount": "3",
        "FaceboxAdjustType": 2.9, "NumThread": true, "ModeThread": -1.5, "EnableAge": false}})");
  std::optional<FaceConfig> face;
  ASSERT_TRUE(RendererConfig::parseFaceConfig(path, "Capture", "Runtime", face));
  ASSERT_TRUE(face.has_value());
  EXPECT_EQ(face->EnableFace, false);
  EXPECT_FALSE(face->EnableNPU.has_value());
  EXPECT_FALSE(face->EnableInnerFD.has_value());
  EXPECT_FALSE(face->MaxFaceCount.has_value());
  EXPECT_EQ(face->FaceboxAdjustType, 2);  // truncated
  EXPECT_FALSE(face->NumThread.has_value());
  // The fraction is cut off toward zero, so -1.5 becomes -1 and not -2.
  EXPECT_EQ(face->ModeThread, -1);
  EXPECT_EQ(face->EnableAge, false);

  // A "Face" value that is not an object still replaces the earlier section.
  const std::string other = WriteFusion("other.json", R"(
      {"Mode": "All", "UseFor": "All", "Face": {"EnableAge": true}},
      {"Mode": "All", "UseFor": "All", "Face": [1]})");
  ASSERT_TRUE(RendererConfig::parseFaceConfig(other, "Capture", "Runtime", face));
  // The section counts as present with no key set, which differs from having no section at all.
  ASSERT_TRUE(face.has_value());
  EXPECT_FALSE(face->EnableAge.has_value());
}

TEST_F(RendererConfigTest, InitializeSectionReachesTheScheduleAndTheSwitches) {
  FaceScheduleConfig schedule;
  // Nothing has been loaded yet, so the getters with a result return false, while
  // GetEnableAutoInnerFD falls back to true.
  EXPECT_FALSE(m_config.ApplyInitializeFaceConfig(schedule));
  bool enableFace = false;
  EXPECT_FALSE(m_config.GetEnableFace(enableFace));
  EXPECT_FALSE(enableFace);  // untouched
  EXPECT_TRUE(m_config.GetEnableAutoInnerFD());

  // The entry is for Capture only, so the load has to run in capture mode to see it. Its switches
  // are set against their defaults, which shows that each one arrives in the schedule.
  ASSERT_TRUE(Load(R"({"Mode": "Capture", "UseFor": "Initialize", "Face": {
      "EnableFace": false, "EnableNPU": true, "EnableStandaloneThread": true,
      "EnableInnerFD": true, "MaxFaceCount": 3, "FaceboxAdjustType": 3,
      "EnableMouthMask": true, "EnableMouthRobost": true, "EnableEyeRobost": true,
      "EnableForehead": true, "EnableFaceParsing": true, "EnableFace3D": true,
      "NumThread": 2, "ModeThread": 1, "EnableGender": true, "EnableAgeDivide": true,
      "EnableAge": true, "EnableAutoInnerFD": false}})",
                   /*capture=*/true));
  ASSERT_TRUE(m_config.ApplyInitializeFaceConfig(schedule));
  const ScheduleValues v(schedule);
  EXPECT_TRUE(v.npu && v.standalone && v.innerFD && v.mouthMask && v.mouthRobust && v.eyeRobust &&
              v.forehead && v.faceParsing && v.face3D && v.gender && v.ageDivide && v.age);
  EXPECT_EQ(v.maxFaces, 3);
  EXPECT_EQ(v.boxType, Lucernova::FACEBOX_ADJUST_TYPE_3);
  EXPECT_EQ(v.threadNum, 2);
  EXPECT_EQ(v.threadMode, 1);
  // Set to the opposite first, so that the false below can only come from the getter.
  enableFace = true;
  EXPECT_TRUE(m_config.GetEnableFace(enableFace));
  EXPECT_FALSE(enableFace);
  EXPECT_FALSE(m_config.GetEnableAutoInnerFD());

  // The same file read in preview mode has no matching section: defaults everywhere.
  RendererConfig fresh;
  fresh.SetConfigPath((m_dir / "category.json").string());
  ASSERT_TRUE(fresh.LoadConfig());
  FaceScheduleConfig untouched;
  // A load without a matching section still counts as a success: the call returns true and leaves
  // the schedule at its own defaults, such as 10 faces.
  ASSERT_TRUE(fresh.ApplyInitializeFaceConfig(untouched));
  EXPECT_EQ(ScheduleValues(untouched).maxFaces, 10);
  // After a load the getter writes true when the key is absent, whereas before a load it returned
  // false and left its argument alone.
  EXPECT_TRUE(fresh.GetEnableFace(enableFace));
  EXPECT_TRUE(enableFace);
  EXPECT_TRUE(fresh.GetEnableAutoInnerFD());
}

// ---- Run-time face schedule ----

TEST_F(RendererConfigTest, EngineFaceConfigFollowsTheCellsAndTheParameters) {
  // A refinement is on only if a cell needs its category and a parameter calls for it, while
  // gender and age follow the cells alone. In the rows where every category is needed, 0.6 or 0.3
  // for flag 213 adds mouth refinement, and 0.1 for flag 301 adds five fields at once.
  const struct {
    std::set<int32_t> need;
    // The values the getter returns for flags 301, 201, 213 and 232. The resting value of 213 is
    // 0.5 and that of the others is 0, so leaving 213 out of the map would read as 0 and count as
    // a change.
    float p301, p201, p213, p232;
    FaceConfig expected;  // only the eight run-time fields are compared
  } cases[] = {
      // Landmark refinements stay off while nothing asks for them.
      {kEveryCategory, 0.0f, 0.0f, 0.5f, 0.0f,
       [] {
         FaceConfig c;
         c.EnableEyeRobost = c.EnableMouthRobost = c.EnableMouthMask = false;
         c.EnableForehead = c.EnableFaceParsing = c.EnableFace3D = false;
         c.EnableGender = c.EnableAge = true;
         return c;
       }()},
      {kEveryCategory, 0.0f, 0.0f, 0.6f, 0.0f,
       [] {
         FaceConfig c;
         c.EnableEyeRobost = c.EnableMouthMask = c.EnableForehead = false;
         c.EnableFaceParsing = c.EnableFace3D = false;
         c.EnableMouthRobost = c.EnableGender = c.EnableAge = true;
         return c;
       }()},
      // Any mouth size but the neutral 0.5 asks for them, smaller ones too.
      {kEveryCategory, 0.0f, 0.0f, 0.3f, 0.0f,
       [] {
         FaceConfig c;
         c.EnableEyeRobost = c.EnableMouthMask = c.EnableForehead = false;
         c.EnableFaceParsing = c.EnableFace3D = false;
         c.EnableMouthRobost = c.EnableGender = c.EnableAge = true;
         return c;
       }()},
      {kEveryCategory, 0.0f, 0.3f, 0.5f, 0.2f,
       [] {
         // With 201 at 0.3 and 232 at 0.2, the eye refinement and the forehead come on; the mouth
         // stays off because 213 is at its resting 0.5.
         FaceConfig c;
         c.EnableMouthRobost = c.EnableMouthMask = c.EnableFaceParsing = false;
         c.EnableFace3D = false;
         c.EnableEyeRobost = c.EnableForehead = c.EnableGender = c.EnableAge = true;
         return c;
       }()},
      {kEveryCategory, 0.1f, 0.0f, 0.5f, 0.0f,
       [] {
         // Flag 301 alone brings in the eye, mouth, mask, parsing and 3D fields, but not the
         // forehead, since 232 is 0.
         FaceConfig c;
         c.EnableEyeRobost = c.EnableMouthRobost = c.EnableMouthMask = true;
         c.EnableFaceParsing = c.EnableFace3D = c.EnableGender = c.EnableAge = true;
         c.EnableForehead = false;
         return c;
       }()},
      // Parameters alone turn nothing on.
      {{},
       1.0f,
       1.0f,
       0.9f,
       1.0f,
       [] {
         FaceConfig c;
         c.EnableEyeRobost = c.EnableMouthRobost = c.EnableMouthMask = false;
         c.EnableForehead = c.EnableFaceParsing = c.EnableFace3D = false;
         c.EnableGender = c.EnableAge = false;
         return c;
       }()},
      {{3, 6},
       1.0f,
       1.0f,
       0.9f,
       1.0f,
       [] {
         // All four parameters ask for refinements, yet the needs {3, 6} let only the mouth mask
         // and the 3D face through.
         FaceConfig c;
         c.EnableEyeRobost = c.EnableMouthRobost = c.EnableForehead = false;
         c.EnableFaceParsing = c.EnableGender = c.EnableAge = false;
         c.EnableMouthMask = c.EnableFace3D = true;
         return c;
       }()},
  };
  ASSERT_GT(std::size(cases), 0u);
  for (size_t i = 0; i < std::size(cases); ++i) {
    SCOPED_TRACE(i);
    const auto& c = cases[i];
    // The needs are spread over a second cell, behind one that needs nothing.
    FakeEngine engine({{}, c.need});
    // The engine lives for one row only and is passed by address, so it has to be set again before
    // each generate call.
    m_config.SetMagicEngine(&engine);
    m_mapParams = {{301, c.p301}, {201, c.p201}, {213, c.p213}, {232, c.p232}};
    m_vecAskedFlags.clear();
    ASSERT_TRUE(m_config.GenerateEngineRuntimeFaceConfig());
    // All four parameters are read once each and in this order, even in the row where no cell
    // needs anything.
    EXPECT_EQ(m_vecAskedFlags, (std::vector<int32_t>{301, 201, 213, 232}));
    const auto& got = m_config.GetEngineFaceConfig();
    ASSERT_TRUE(got.has_value());
    EXPECT_EQ(got->EnableEyeRobost, c.expected.EnableEyeRobost);
    EXPECT_EQ(got->EnableMouthRobost, c.expected.EnableMouthRobost);
    EXPECT_EQ(got->EnableMouthMask, c.expected.EnableMouthMask);
    EXPECT_EQ(got->EnableForehead, c.expected.EnableForehead);
    EXPECT_EQ(got->EnableFaceParsing, c.expected.EnableFaceParsing);
    EXPECT_EQ(got->EnableFace3D, c.expected.EnableFace3D);
    EXPECT_EQ(got->EnableGender, c.expected.EnableGender);
    EXPECT_EQ(got->EnableAge, c.expected.EnableAge);
    // Fields on which the engine has no say stay empty and are not set to false, so "no opinion"
    // can be told apart from "off".
    EXPECT_FALSE(got->EnableNPU.has_value());
    EXPECT_FALSE(got->MaxFaceCount.has_value());
    EXPECT_FALSE(got->EnableAgeDivide.has_value());
    // The first cell needs nothing, and the search must go on to the second one.
    EXPECT_NE(std::find(engine.asked.begin(), engine.asked.end(), 1u), engine.asked.end());
  }

  lvtest::LogCapture cap;
  m_config.SetMagicEngine(nullptr);
  EXPECT_FALSE(m_config.GenerateEngineRuntimeFaceConfig());
  // The result of the last row is dropped when the engine is missing, so a stale configuration
  // cannot be read after a failure.
  EXPECT_FALSE(m_config.GetEngineFaceConfig().has_value());
  EXPECT_TRUE(Warned(cap, "[GenerateEngineRuntimeFaceConfig][", "], MagicEngine is null"));
}

TEST_F(RendererConfigTest, RuntimeSectionOverridesOnlyTheEngineDecidedFields) {
  ASSERT_TRUE(Load(R"(
      {"Mode": "Preview", "UseFor": "Runtime", "Face": {"EnableNPU": true, "MaxFaceCount": 2,
        "EnableMouthMask": false, "EnableFace3D": true, "EnableAgeDivide": true}})"));
  FakeEngine engine({kEveryCategory});
  // Only 301 is set, and the other parameters read as 0 through the getter.
  m_mapParams = {{301, 1.0f}};

  FaceScheduleConfig schedule;
  // Both fields start as off although the engine will ask for them, so the update below has
  // something to change.
  schedule.setEnableFace3D(false).setEnableAge(false);
  {
    lvtest::LogCapture cap;
    EXPECT_FALSE(m_config.GetRuntimeFaceSchedule(schedule));  // no engine yet
    EXPECT_TRUE(Warned(cap, "[GenerateEngineRuntimeFaceConfig][", "], MagicEngine is null"));
  }
  // The snapshot is taken after the failed call, so the later comparison measures only the
  // successful one.
  FaceScheduleConfig before(schedule);
  EXPECT_TRUE(RendererConfig::IsSameFaceSchedule(before, schedule));

  m_config.SetMagicEngine(&engine);
  ASSERT_TRUE(m_config.GetRuntimeFaceSchedule(schedule));
  // The Runtime section is laid over the engine's result, but just for the eight fields the engine
  // decides. Its EnableNPU, its MaxFaceCount of 2 and its EnableAgeDivide have no effect here,
  // though the Initialize path would apply such keys.
  const ScheduleValues v(schedule);
  EXPECT_FALSE(v.npu);        // not a run-time field
  EXPECT_EQ(v.maxFaces, 10);  // default kept
  EXPECT_FALSE(v.ageDivide);  // not a run-time field
  EXPECT_FALSE(v.mouthMask);  // needed, but the section turns it off
  EXPECT_TRUE(v.face3D && v.eyeRobust && v.mouthRobust && v.faceParsing && v.gender && v.age);
  EXPECT_FALSE(v.forehead);  // P232 is 0
  EXPECT_FALSE(RendererConfig::IsSameFaceSchedule(before, schedule));

  // Unloaded: false and untouched, even with an engine.
  RendererConfig unloaded;
  // The engine is set, so the false below comes from the missing load alone.
  unloaded.SetMagicEngine(&engine);
  FaceScheduleConfig copy(before);
  EXPECT_FALSE(unloaded.GetRuntimeFaceSchedule(copy));
  EXPECT_TRUE(RendererConfig::IsSameFaceSchedule(before, copy));

  // A missing parameter getter is the owner's error.
  RendererConfig noGetter;
  // With an engine in place the early return for a null engine is not taken. The call reaches the
  // empty std::function, and calling that throws.
  noGetter.SetMagicEngine(&engine);
  EXPECT_THROW(noGetter.GenerateEngineRuntimeFaceConfig(), std::bad_function_call);
}

TEST_F(RendererConfigTest, IsSameFaceScheduleSeesEachOfTheSixteenAttributes) {
  using Change = std::function<void(FaceScheduleConfig&)>;
  // Each change moves one attribute away from its default; a setter called with the default value
  // would leave the schedules equal and prove nothing.
  const std::vector<Change> changes = {
      [](FaceScheduleConfig& s) { s.setEnableNPU(true); },
      [](FaceScheduleConfig& s) { s.setEnableStandaloneThread(true); },
      [](FaceScheduleConfig& s) { s.setEnableInnerFD(true); },
      [](FaceScheduleConfig& s) { s.setMaxFaceCount(3); },
      [](FaceScheduleConfig& s) { s.setFaceboxAdjustType(Lucernova::FACEBOX_ADJUST_TYPE_2); },
      [](FaceScheduleConfig& s) { s.setEnableMouthMask(true); },
      [](FaceScheduleConfig& s) { s.setEnableMouthRobost(true); },
      [](FaceScheduleConfig& s) { s.setEnableEyeRobost(true); },
      [](FaceScheduleConfig& s) { s.setEnableForehead(true); },
      [](FaceScheduleConfig& s) { s.setEnableFaceParsing(true); },
      [](FaceScheduleConfig& s) { s.setEnableFace3D(true); },
      [](FaceScheduleConfig& s) { s.setFAThreadNum(4); },
      [](FaceScheduleConfig& s) { s.setFAThreadMode(2); },
      [](FaceScheduleConfig& s) { s.setEnableGender(true); },
      [](FaceScheduleConfig& s) { s.setEnableAgeDivide(true); },
      [](FaceScheduleConfig& s) { s.setEnableAge(true); },
  };
  ASSERT_EQ(changes.size(), 16u);
  const FaceScheduleConfig base;
  for (size_t i = 0; i < changes.size(); ++i) {
    SCOPED_TRACE(i);
    FaceScheduleConfig changed(base);
    EXPECT_TRUE(RendererConfig::IsSameFaceSchedule(base, changed));
    changes[i](changed);
    // Checked in both directions, because the result must not depend on which schedule comes
    // first.
    EXPECT_FALSE(RendererConfig::IsSameFaceSchedule(base, changed));
    EXPECT_FALSE(RendererConfig::IsSameFaceSchedule(changed, base));
  }
  // Options outside the sixteen do not count.
  FaceScheduleConfig other(base);
  // Two schedules can thus differ in such options and still compare as the same, so a true result
  // does not mean that they are identical.
  other.setMinFaceRatio(0.5f).setFDThreadNum(3);
  EXPECT_TRUE(RendererConfig::IsSameFaceSchedule(base, other));
}

// ---- Strategy and AI effects ----

TEST_F(RendererConfigTest, StrategyChoosesTheEngineMode) {
  // Names are compared with their exact spelling: "lite" is not "Lite" and falls back to Std. A
  // missing strategy, or a fusion file without entries, gives Std as well and does not fail the
  // load.
  const struct {
    const char* entries;
    EngineMode mode;
  } cases[] = {
      {R"({"Mode": "All", "UseFor": "All", "Prismora": {"Strategy": "lite"}})", EngineMode::Std},
      {R"({"Mode": "All", "UseFor": "All", "Prismora": {"Strategy": "Std_Sequential"}})",
       EngineMode::Std_Sequential},
      {R"({"Mode": "Preview", "UseFor": "Initialize", "Prismora": {"Strategy": "Lite"}})",
       EngineMode::Lite},
      {R"({"Mode": "All", "UseFor": "All", "Prismora": {"Strategy": "Std"}})", EngineMode::Std},
      {R"({"Mode": "All", "UseFor": "All", "Prismora": {}})", EngineMode::Std},
      {"", EngineMode::Std},
      // The later strategy wins; one that is not a string is ignored.
      {R"({"Mode": "All", "UseFor": "All", "Prismora": {"Strategy": "Lite"}},
          {"Mode": "Preview", "UseFor": "All", "Prismora": {"Strategy": "Std_Sequential"}},
          {"Mode": "All", "UseFor": "All", "Prismora": {"Strategy": 2}})",
       EngineMode::Std_Sequential},
      // Neither another mode nor a run-time entry counts.
      {R"({"Mode": "Capture", "UseFor": "All", "Prismora": {"Strategy": "Lite"}},
          {"Mode": "Preview", "UseFor": "Runtime", "Prismora": {"Strategy": "Lite"}})",
       EngineMode::Std},
  };
  ASSERT_GT(std::size(cases), 0u);
  for (const auto& c : cases) {
    SCOPED_TRACE(c.entries);
    // The same object is loaded again for each row. The last row has no matching entry and follows
    // one that gave Std_Sequential, so it also shows that a load resets the mode.
    ASSERT_TRUE(Load(c.entries));
    EXPECT_EQ(m_config.GetEngineMode(), c.mode);
  }
  EXPECT_EQ(RendererConfig().GetEngineMode(), EngineMode::Std);
}

TEST_F(RendererConfigTest, AIEffectKeysMapToTheirTypesAndTheFirstValueWins) {
  std::map<int32_t, bool> enables;
  std::map<int32_t, int32_t> accelerations;
  EXPECT_FALSE(m_config.GetAIEffectEnables(enables));
  EXPECT_FALSE(m_config.GetHardwareAccelerationTypes(accelerations));

  // The switches are merged key by key over the entries, and the first value found stays. Type 0
  // keeps false and acceleration 3 from the first entry although the second says true and 1, and
  // dimple stays true although the last entry says false. Face sections and the strategy work the
  // other way round: there the later one wins.
  ASSERT_TRUE(Load(R"(
      {"Mode": "All", "UseFor": "All", "Prismora": {"E2E": {"EnableE2Eacne": false,
        "E2EacneHardwareAccelerationType": 3}}},
      {"Mode": "Preview", "UseFor": "Initialize", "Prismora": {"E2E": {
        "EnableE2Eacne": true, "EnableE2Ewrinkle": true, "EnableE2EskinUnify": false,
        "EnableE2Eeyebrow": true, "EnableE2Egrease": false, "EnableE2Eneckline": true,
        "EnableE2Eskintuner": false, "EnableE2Edimple": true, "EnableE2Efaceparsing": false,
        "EnableE2EacneTiny": true, "EnableE2EacneLight": false,
        "E2EacneHardwareAccelerationType": 1, "E2EwrinkleHardwareAccelerationType": 2,
        "E2EskinUnifyHardwareAccelerationType": 3.7, "E2EeyebrowHardwareAccelerationType": 0,
        "E2EgreaseHardwareAccelerationType": true, "E2EnecklineHardwareAccelerationType": 2,
        "E2EskintunerHardwareAccelerationType": 3, "E2EacneTinyHardwareAccelerationType": 1,
        "E2EdimpleHardwareAccelerationType": 2},
        "FaceRetouch": {"EnableFaceRetouch": true}}},
      {"Mode": "Preview", "UseFor": "Runtime", "Prismora": {"E2E": {"EnableE2Edimple": false,
        "EnableE2EcustomOnly": true}, "FaceRetouch": {"EnableFaceRetouch": false}}})"));
  ASSERT_TRUE(m_config.GetAIEffectEnables(enables));
  EXPECT_EQ(enables, (std::map<int32_t, bool>{{0, false},
                                              {1, true},
                                              {2, false},
                                              {3, true},
                                              {4, false},
                                              {5, true},
                                              {6, false},
                                              {7, true},
                                              {8, false},
                                              {9, true},
                                              {10, true},
                                              {100, false}}));
  ASSERT_TRUE(m_config.GetHardwareAccelerationTypes(accelerations));
  // Dimple has no acceleration key; a boolean counts as 0 or 1, a fraction is truncated.
  EXPECT_EQ(accelerations, (std::map<int32_t, int32_t>{
                               {0, 3}, {1, 2}, {2, 3}, {3, 0}, {4, 1}, {5, 2}, {6, 3}, {9, 1}}));
}

TEST_F(RendererConfigTest, SkinSegmentComesFromTheLastMatchingSection) {
  SkinSegmentConfig out;
  EXPECT_FALSE(m_config.GetSkinSegmentConfig(out));

  // An empty SkinSegment object yields the defaults 0, false and true. Without such an object only
  // InputSize is written, as 0, and the two switches keep what the caller had. In the fourth row
  // the later section replaces the earlier one whole, so AsyncWithFa falls back to false. In the
  // last row the Runtime entry is left out; otherwise its empty object would give 0 in place of
  // 96.
  const struct {
    const char* entries;
    SkinSegmentConfig expected;  // from an out record of {7, true, false}
  } cases[] = {
      {R"({"Mode": "All", "UseFor": "All", "Prismora": {"SkinSegment": {}}})", {0, false, true}},
      {R"({"Mode": "All", "UseFor": "All", "Prismora": {}})", {0, true, false}},
      {R"({"Mode": "All", "UseFor": "All", "Prismora": {"SkinSegment": 5}})", {0, true, false}},
      {R"({"Mode": "All", "UseFor": "All", "Prismora": {"SkinSegment": {"InputSize": 256,
            "AsyncWithFa": true, "UseInnerSkinDetect": false}}},
          {"Mode": "Preview", "UseFor": "All", "Prismora": {"SkinSegment": {"InputSize": 128}}})",
       {128, false, true}},
      {R"({"Mode": "Preview", "UseFor": "Initialize", "Prismora": {"SkinSegment": {
            "InputSize": 96, "AsyncWithFa": true, "UseInnerSkinDetect": false}}},
          {"Mode": "Preview", "UseFor": "Runtime", "Prismora": {"SkinSegment": {}}})",
       {96, true, false}},
  };
  ASSERT_GT(std::size(cases), 0u);
  for (const auto& c : cases) {
    SCOPED_TRACE(c.entries);
    ASSERT_TRUE(Load(c.entries));
    // The preset differs from the defaults in all three fields, so it shows which of them the
    // getter wrote.
    out = {7, true, false};
    // True means that a configuration is loaded, not that a SkinSegment section was found: the
    // second and third rows return it too.
    ASSERT_TRUE(m_config.GetSkinSegmentConfig(out));
    EXPECT_EQ(out.InputSize, c.expected.InputSize);
    EXPECT_EQ(out.AsyncWithFa, c.expected.AsyncWithFa);
    EXPECT_EQ(out.UseInnerSkinDetect, c.expected.UseInnerSkinDetect);
  }
}

}  // namespace
