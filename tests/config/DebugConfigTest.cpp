/*
 * Checks how the shared DebugConfig object is filled from a JSON file in a directory and then, if
 * that file was loaded, from system properties. The object, the log threshold, the file log and
 * the properties are all process-wide, so the fixture puts them back around each test and gives it
 * a temporary directory of its own. A typical test writes the JSON text, sets properties, calls
 * Load and compares fields with the defaults or the written values. Failing input is covered as
 * well: a type error leaves the fields read before it in place, while a parse error applies
 * nothing. The last tests call the emulation getters after a load, to see when a changed property
 * still counts.
 */
#include "config/DebugConfig.h"

#include <gtest/gtest.h>
#include <stdlib.h>

#include <filesystem>
#include <fstream>
#include <iterator>
#include <set>
#include <sstream>
#include <string>
#include <vector>

#include "config/log/Log.h"
#include "config/log/LogFacade.h"
#include "core/Json.h"
#include "lv_platform/SystemProperties.h"
#include "support/LogCapture.h"

namespace {

namespace fs = std::filesystem;
using LVCore::DebugConfig;
using LVCore::g_bFileLogOn;
using LVCore::g_nLogLevel;
using LVCore::LogFacade;
using LVCore::lv_json;

// These are cleared before and after each test. A property that a test sets but that is missing
// here would keep its value and reach the next test.
const char* const kProperties[] = {
    "vendor.debug.lv.enableEmulateGenderRT", "vendor.debug.lv.emulateGender",
    "vendor.debug.lv.enableEmulateAgeRT",    "vendor.debug.lv.emulateAge",
    "vendor.debug.lv.enableGpuMismatched",
};

// Copies the stream buffer in binary mode, so line ends stay as written. A file that can't be
// opened gives an empty string, which then fails the caller's search for the expected text.
std::string ReadFile(const fs::path& path) {
  std::ifstream in(path, std::ios::binary);
  std::ostringstream out;
  out << in.rdbuf();
  return out.str();
}

// SetUp and TearDown both do the clearing, so a test starts clean even when something other than
// this fixture changed the shared state first, and it leaves nothing behind for tests that don't
// use the fixture.
class DebugConfigTest : public ::testing::Test {
 protected:
  void SetUp() override {
    // mkdtemp replaces the six X characters in place, so this has to be a writable array and not a
    // pointer to a literal. If it fails, the assertion ends SetUp, GoogleTest skips the test body,
    // and TearDown still runs with an empty m_dir.
    char pattern[] = "/tmp/lv_debugcfg_XXXXXX";
    ASSERT_NE(mkdtemp(pattern), nullptr);
    m_dir = pattern;
    for (const char* name : kProperties) lv_platform::ClearSystemProperty(name);
    Config().ResetForTesting();
    // A load can lower the threshold but not raise it, so a threshold left low by an earlier test
    // would hide what the next load does to it.
    g_nLogLevel.store(LVCore::kLogError);
  }

  void TearDown() override {
    // A log file opened by a test lies under m_dir, so the file log is handled before the
    // directory is removed further down.
    if (g_bFileLogOn.load()) LogFacade::GetInstance().EnableFileLog(nullptr, true, true, "Basic");
    LogFacade::GetInstance().SetLevel(LVCore::kLogError);
    for (const char* name : kProperties) lv_platform::ClearSystemProperty(name);
    Config().ResetForTesting();
    // The overload with an error code keeps a failed removal from throwing out of TearDown.
    std::error_code ec;
    fs::remove_all(m_dir, ec);
  }

  static DebugConfig& Config() { return DebugConfig::GetInstance(); }

  // Opening the stream truncates, so a second call replaces the earlier document. The temporary
  // stream is destroyed at the end of the statement, which puts the text on disk before Load can
  // run.
  void WriteDebugFile(const std::string& text) {
    std::ofstream(m_dir / "lucernova_param_debug.json", std::ios::binary) << text;
  }

  // The directory goes in without a trailing slash; the loader is expected to join it with the
  // file name by a "/", as the message checked in the first test shows.
  void Load() { Config().LoadParamDebugJson(m_dir.string()); }

  // The values all differ from the defaults listed in ExpectPropertyDefaults, so a single property
  // that got through would be noticed.
  static void SetAllProperties() {
    lv_platform::SetSystemProperty("vendor.debug.lv.enableEmulateGenderRT", "1");
    lv_platform::SetSystemProperty("vendor.debug.lv.emulateGender", "1");
    lv_platform::SetSystemProperty("vendor.debug.lv.enableEmulateAgeRT", "1");
    lv_platform::SetSystemProperty("vendor.debug.lv.emulateAge", "33");
    lv_platform::SetSystemProperty("vendor.debug.lv.enableGpuMismatched", "0");
  }

  // The properties set by SetAllProperties were not applied.
  static void ExpectPropertyDefaults() {
    // This switch is the one that starts as true, which is why SetAllProperties gives it "0" and
    // the other switches "1".
    EXPECT_TRUE(Config().enableGpuMismatched);
    EXPECT_FALSE(Config().enableEmulateGenderRT);
    // -1 stands for no emulated value. It differs from 0, which a property can yield.
    EXPECT_EQ(Config().emulateGender.load(), -1);
    EXPECT_FALSE(Config().enableEmulateAgeRT);
    EXPECT_EQ(Config().emulateAge.load(), -1);
  }

  fs::path m_dir;
};

// Every field of the record that a load resets, with the value given; the log level apart.
void ExpectFileDefaults(const DebugConfig& c) {
  EXPECT_EQ(c.DebugSavePath, "");
  const bool falseSwitches[] = {
      c.EnableLogSave,           c.EnableLifeCycleLog,
      c.EnableAllReturn,         c.EnableBypass,
      c.EnablePrismoraEmulate,   c.EnableFaceEmulate,
      c.EnableTimeProfile,       c.EnableFaceDrawLmk,
      c.EnablePrismoraDrawLmk,   c.EnablePrismoraDrawFps,
      c.EnablePrismoraDrawInf,   c.EnablePrismoraDrawEnvInf,
      c.EnablePrismoraPreviewIODump, c.EnablePrismoraCaptureIODump,
      c.EnableFaceTrackerIODump, c.EnableFaceDetectorIODump,
      c.EnablePrismoraPreviewParamLog, c.EnablePrismoraCaptureParamLog,
      c.EnableFaceRetouchEnvLightDebug, c.EnableMakeupEnvLightDebug,
      c.EnableGenderEmulate.Enable,
  };
  // The index is printed on failure because an array element no longer carries its field name;
  // count through the list above to find the field.
  for (size_t i = 0; i < std::size(falseSwitches); ++i) EXPECT_FALSE(falseSwitches[i]) << i;
  EXPECT_TRUE(c.EnableFaceRetouchEnvLight);
  EXPECT_TRUE(c.EnableMakeupEnvLight);
  EXPECT_EQ(c.EnableGenderEmulate.EmulateFrame, 0);

  const auto& e = c.EnableEffect;
  const auto& a = e.EnableAIEffect;
  EXPECT_FALSE(e.EnableEffectIgnoringInterface);
  EXPECT_FALSE(e.MagicEngine.EnableInit);
  EXPECT_FALSE(e.FaceRetouchEngine.EnableInit);
  const bool inits[] = {a.E2ESpotless.EnableInit,  a.SkinUnify.EnableInit,
                        a.E2EWrinkle.EnableInit,   a.E2EEyebrow.EnableInit,
                        a.E2EGrease.EnableInit,    a.E2ENeckline.EnableInit,
                        a.E2ESkintuner.EnableInit, a.E2EDimple.EnableInit,
                        a.E2EFaceparsing.EnableInit, a.E2EAcneLight.EnableInit,
                        a.AcneTiny.EnableInit};
  for (size_t i = 0; i < std::size(inits); ++i) EXPECT_FALSE(inits[i]) << i;
  const int32_t acceleration[] = {
      a.E2ESpotless.HardwareAccelerationType, a.SkinUnify.HardwareAccelerationType,
      a.E2EWrinkle.HardwareAccelerationType,  a.E2EEyebrow.HardwareAccelerationType,
      a.E2EGrease.HardwareAccelerationType,   a.E2ENeckline.HardwareAccelerationType,
      a.E2ESkintuner.HardwareAccelerationType, a.AcneTiny.HardwareAccelerationType};
  // Same order as the array above: E2EGrease, E2ENeckline and E2ESkintuner start at 1, the others
  // at 0. An entry added to one array has to be added to the other at the same position, and the
  // bound 8 below adjusted.
  const int32_t expected[] = {0, 0, 0, 0, 1, 1, 1, 0};
  for (size_t i = 0; i < 8; ++i) EXPECT_EQ(acceleration[i], expected[i]) << i;
  EXPECT_EQ(a.E2EAcneLight.APIAccelerationType, 0);
  EXPECT_FALSE(a.E2EAcneLight.EnableDirectBlend);
  EXPECT_EQ(a.E2EAcneLight.BlendStrategy, 0);
}

TEST_F(DebugConfigTest, WithoutDebugFileDefaultsStayAndPropertiesAreIgnored) {
  // Set on purpose although there is no file: a missing file must also keep the loader from
  // reading the properties.
  SetAllProperties();
  const std::string path = m_dir.string() + "/lucernova_param_debug.json";
  {
    lvtest::LogCapture cap(LVCore::kLogInfo);
    Load();
    bool logged = false;
    for (const lvtest::LogEntry& e : cap.Entries()) {
      // The whole text is compared, path included, so this also fixes which file name the loader
      // looks for in the directory.
      if (e.text == "load failed: " + path) {
        logged = true;
        EXPECT_EQ(e.priority, ANDROID_LOG_INFO);
        EXPECT_EQ(e.tag, LV_TAG_SDK);
      }
    }
    EXPECT_TRUE(logged);
  }
  ExpectFileDefaults(Config());
  // Stays 0 here, whereas a file without the key gives 7. The level therefore tells whether a
  // document was loaded at all.
  EXPECT_EQ(Config().EnableLogLevel, 0);
  ExpectPropertyDefaults();

  // The message has info priority, so with the threshold at warn the same failed load must stay
  // silent.
  lvtest::LogCapture quiet(LVCore::kLogWarn);
  Load();
  EXPECT_FALSE(quiet.Contains("load failed"));
}

TEST_F(DebugConfigTest, EmptyObjectGivesLoadDefaultsThenReadsProperties) {
  // An empty object is the smallest document that counts as loaded, and that is enough for the
  // properties to be read.
  WriteDebugFile("{}");
  SetAllProperties();
  lvtest::LogCapture cap(LVCore::kLogDebug);
  Load();
  ExpectFileDefaults(Config());
  EXPECT_EQ(Config().EnableLogLevel, 7);
  EXPECT_FALSE(Config().enableGpuMismatched);
  EXPECT_TRUE(Config().enableEmulateGenderRT);
  EXPECT_EQ(Config().emulateGender.load(), 1);
  EXPECT_TRUE(Config().enableEmulateAgeRT);
  EXPECT_EQ(Config().emulateAge.load(), 33);

  // One debug line per property, in the reading order.
  const char* const fragments[] = {
      "enableEmulateGenderRT from property: 1", "emulateGender from property: 1",
      "enableEmulateAgeRT from property: 1", "emulateAge from property: 33",
      "enableGpuMismatched from property: 0"};
  std::vector<lvtest::LogEntry> lines;
  for (const lvtest::LogEntry& e : cap.Entries())
    if (e.text.find("from property") != std::string::npos) lines.push_back(e);
  ASSERT_EQ(lines.size(), 5u);
  std::set<std::string> callSites;
  for (size_t i = 0; i < 5; ++i) {
    // Searching backwards from position 0 can match at the very start and nowhere else, so this is
    // a test for a prefix.
    EXPECT_EQ(lines[i].text.rfind("[LoadFromProp][", 0), 0u) << lines[i].text;
    EXPECT_NE(lines[i].text.find(fragments[i]), std::string::npos) << lines[i].text;
    EXPECT_EQ(lines[i].priority, ANDROID_LOG_DEBUG);
    // Keeps the text up to the second closing bracket. In "[LoadFromProp][12] x" the first bracket
    // is followed by "[", so "] " is found at 17 and the 18 characters "[LoadFromProp][12]" go
    // into the set. Two reads that shared a call site would collapse to one entry.
    callSites.insert(lines[i].text.substr(0, lines[i].text.find("] ") + 1));
  }
  // Each line names the read it comes from, not a shared helper's line.
  EXPECT_EQ(callSites.size(), 5u);
}

TEST_F(DebugConfigTest, EveryKeyIsReadIntoItsField) {
  // The values are the opposite of the defaults or numbers that differ from them, so a key that
  // was not read shows up. The acceleration types 11 to 18 are all different, so a value stored in
  // the wrong effect shows too, and the 99 under E2EDimple would stand out if it reached one of
  // the fields compared below.
  WriteDebugFile(R"({
    "EnableLifeCycleLog": true, "EnableAllReturn": true, "EnableBypass": true,
    "EnablePrismoraEmulate": true, "EnableFaceEmulate": true, "EnableTimeProfile": true,
    "EnableFaceDrawLmk": true, "EnablePrismoraDrawLmk": true, "EnablePrismoraDrawFps": true,
    "EnablePrismoraDrawInf": true, "EnablePrismoraDrawEnvInf": true,
    "EnablePrismoraPreviewIODump": true, "EnablePrismoraCaptureIODump": true,
    "EnableFaceTrackerIODump": true, "EnableFaceDetectorIODump": true,
    "EnablePrismoraPreviewParamLog": true, "EnablePrismoraCaptureParamLog": true,
    "EnableFaceRetouchEnvLightDebug": true, "EnableFaceRetouchEnvLight": false,
    "EnableMakeupEnvLightDebug": true, "EnableMakeupEnvLight": false,
    "EnableGenderEmulate": {"Enable": true, "EmulateFrame": 12},
    "DebugSavePath": "x",
    "EnableEffect": {
      "EnableEffectIgnoringInterface": true,
      "MagicEngine": {"EnableInit": true},
      "FaceRetouchEngine": {"EnableInit": true},
      "EnableAIEffect": {
        "E2ESpotless": {"EnableInit": true, "HardwareAccelerationType": 11},
        "SkinUnify": {"EnableInit": true, "HardwareAccelerationType": 12},
        "E2EWrinkle": {"EnableInit": true, "HardwareAccelerationType": 13},
        "E2EEyebrow": {"EnableInit": true, "HardwareAccelerationType": 14},
        "E2EGrease": {"EnableInit": true, "HardwareAccelerationType": 15},
        "E2ENeckline": {"EnableInit": true, "HardwareAccelerationType": 16},
        "E2ESkintuner": {"EnableInit": true, "HardwareAccelerationType": 17},
        "E2EDimple": {"EnableInit": true, "HardwareAccelerationType": 99},
        "E2EFaceparsing": {"EnableInit": true},
        "E2EAcneLight": {"EnableInit": true, "APIAccelerationType": 3,
                         "EnableDirectBlend": true, "BlendStrategy": 4},
        "AcneTiny": {"EnableInit": true, "HardwareAccelerationType": 18}
      }
    }
  })");
  Load();
  const DebugConfig& c = Config();
  EXPECT_EQ(c.DebugSavePath, "x");
  const bool trueSwitches[] = {
      c.EnableLifeCycleLog,      c.EnableAllReturn,
      c.EnableBypass,            c.EnablePrismoraEmulate,
      c.EnableFaceEmulate,       c.EnableTimeProfile,
      c.EnableFaceDrawLmk,       c.EnablePrismoraDrawLmk,
      c.EnablePrismoraDrawFps,   c.EnablePrismoraDrawInf,
      c.EnablePrismoraDrawEnvInf, c.EnablePrismoraPreviewIODump,
      c.EnablePrismoraCaptureIODump, c.EnableFaceTrackerIODump,
      c.EnableFaceDetectorIODump, c.EnablePrismoraPreviewParamLog,
      c.EnablePrismoraCaptureParamLog, c.EnableFaceRetouchEnvLightDebug,
      c.EnableMakeupEnvLightDebug, c.EnableGenderEmulate.Enable,
  };
  for (size_t i = 0; i < std::size(trueSwitches); ++i) EXPECT_TRUE(trueSwitches[i]) << i;
  EXPECT_FALSE(c.EnableFaceRetouchEnvLight);
  EXPECT_FALSE(c.EnableMakeupEnvLight);
  EXPECT_EQ(c.EnableGenderEmulate.EmulateFrame, 12);

  const auto& e = c.EnableEffect;
  const auto& a = e.EnableAIEffect;
  EXPECT_TRUE(e.EnableEffectIgnoringInterface);
  EXPECT_TRUE(e.MagicEngine.EnableInit);
  EXPECT_TRUE(e.FaceRetouchEngine.EnableInit);
  const bool inits[] = {a.E2ESpotless.EnableInit,  a.SkinUnify.EnableInit,
                        a.E2EWrinkle.EnableInit,   a.E2EEyebrow.EnableInit,
                        a.E2EGrease.EnableInit,    a.E2ENeckline.EnableInit,
                        a.E2ESkintuner.EnableInit, a.E2EDimple.EnableInit,
                        a.E2EFaceparsing.EnableInit, a.E2EAcneLight.EnableInit,
                        a.AcneTiny.EnableInit};
  for (size_t i = 0; i < std::size(inits); ++i) EXPECT_TRUE(inits[i]) << i;
  const int32_t acceleration[] = {
      a.E2ESpotless.HardwareAccelerationType, a.SkinUnify.HardwareAccelerationType,
      a.E2EWrinkle.HardwareAccelerationType,  a.E2EEyebrow.HardwareAccelerationType,
      a.E2EGrease.HardwareAccelerationType,   a.E2ENeckline.HardwareAccelerationType,
      a.E2ESkintuner.HardwareAccelerationType, a.AcneTiny.HardwareAccelerationType};
  // The array follows the document but skips the three effects not compared here, so E2ESkintuner
  // at index 6 has 17 and AcneTiny at index 7 has 18.
  for (int32_t i = 0; i < 8; ++i) EXPECT_EQ(acceleration[i], 11 + i) << i;
  EXPECT_EQ(a.E2EAcneLight.APIAccelerationType, 3);
  EXPECT_TRUE(a.E2EAcneLight.EnableDirectBlend);
  EXPECT_EQ(a.E2EAcneLight.BlendStrategy, 4);

  // A second load starts again from the defaults.
  WriteDebugFile(R"({"EnableBypass": true})");
  // There is no ResetForTesting in between, so the load itself must clear what the first one set.
  // Fields whose default is true have to come back as well, not just be set to false.
  Load();
  EXPECT_FALSE(Config().EnableAllReturn);
  EXPECT_TRUE(Config().EnableBypass);
  EXPECT_TRUE(Config().EnableFaceRetouchEnvLight);
  EXPECT_FALSE(Config().EnableEffect.EnableAIEffect.AcneTiny.EnableInit);
}

TEST_F(DebugConfigTest, ParentsThatAreNotObjectsHaveNoKeys) {
  // A parent of the wrong type counts as having no keys, at the top level as well as further down.
  // This differs from a leaf value of the wrong type, which throws in the tests below.
  const char* const documents[] = {
      R"({"EnableGenderEmulate": true, "EnableEffect": [1, 2]})",
      R"({"EnableEffect": {"MagicEngine": 5, "EnableAIEffect": "x"}})",
      R"([{"EnableAllReturn": true}])",
      "17",
  };
  for (const char* text : documents) {
    SCOPED_TRACE(text);
    Config().ResetForTesting();
    lv_platform::SetSystemProperty("vendor.debug.lv.enableGpuMismatched", "0");
    WriteDebugFile(text);
    EXPECT_NO_THROW(Load());
    ExpectFileDefaults(Config());
    EXPECT_EQ(Config().EnableLogLevel, 7);
    // The properties come after the JSON keys, so this value shows that the load ran to its end.
    EXPECT_FALSE(Config().enableGpuMismatched);
  }
}

// One load: `value` is raw JSON text put unquoted into the document, `stored` is what
// EnableLogLevel holds afterwards, and the two thresholds are the log level before and after the
// load.
struct LogLevelCase {
  const char* value;
  int32_t stored;
  int startThreshold;
  int threshold;
};

TEST_F(DebugConfigTest, LogLevelIsConvertedMappedAndOnlyLowers) {
  // Booleans count as 1 and 0, and fractions are cut towards zero, so -2.7 gives -2. An integer
  // too large keeps its low 32 bits: 4294967299 is 2^32 + 3 and gives 3. A floating-point 1e12 is
  // clamped to INT32_MAX instead. For the threshold, 0 and 1 give 0, 2 gives 1, 3 gives 2 and 4
  // gives 3, while negative values and those above 5 leave it at 4. The last two rows start at 1:
  // level 3 would mean 2, which is not lower, so 1 stays.
  const LogLevelCase cases[] = {
      {"3", 3, 4, 2},           {"6", 6, 4, 4},          {"9", 9, 4, 4},
      {"-1", -1, 4, 4},         {"0", 0, 4, 0},          {"1", 1, 4, 0},
      {"2", 2, 4, 1},           {"4", 4, 4, 3},          {"5", 5, 4, 4},
      {"true", 1, 4, 0},        {"false", 0, 4, 0},      {"2.7", 2, 4, 1},
      {"-2.7", -2, 4, 4},       {"4294967299", 3, 4, 2}, {"1e12", INT32_MAX, 4, 4},
      {"-1e12", INT32_MIN, 4, 4}, {"5", 5, 1, 1},        {"3", 3, 1, 1},
  };
  for (const LogLevelCase& c : cases) {
    SCOPED_TRACE(c.value);
    // Needed in each round, because the case before may have lowered the threshold and a load
    // would not raise it again.
    LogFacade::GetInstance().SetLevel(c.startThreshold);
    WriteDebugFile(std::string(R"({"EnableLogLevel": )") + c.value + "}");
    Load();
    EXPECT_EQ(Config().EnableLogLevel, c.stored);
    EXPECT_EQ(g_nLogLevel.load(), c.threshold);
  }
}

TEST_F(DebugConfigTest, WrongTypeStopsTheLoadAfterTheKeysBeforeIt) {
  SetAllProperties();
  // The keys are read in the loader's own order, not in that of the text. EnableLifeCycleLog and
  // EnableLogLevel stand after the bad key here and are still applied; EnableBypass stands before
  // it and is not.
  WriteDebugFile(R"({"EnableBypass": true, "EnableAllReturn": 1, "EnableLifeCycleLog": true,
                     "EnableLogLevel": 3, "EnableMakeupEnvLight": false})");
  try {
    Load();
    // Reached when nothing was thrown; it ends the test, as the checks below make sense only after
    // a type error.
    FAIL() << "no type error";
  } catch (const lv_json::type_error& e) {
    EXPECT_NE(std::string(e.what()).find("type must be boolean, but is number"),
              std::string::npos)
        << e.what();
  }
  EXPECT_TRUE(Config().EnableLifeCycleLog);
  EXPECT_EQ(Config().EnableLogLevel, 3);
  EXPECT_EQ(g_nLogLevel.load(), LVCore::kLogInfo);  // the lowered threshold stays
  EXPECT_FALSE(Config().EnableAllReturn);
  EXPECT_FALSE(Config().EnableBypass);
  // Still the default, because the exception left the loader before this key; the properties,
  // which come later still, are untouched for the same reason.
  EXPECT_TRUE(Config().EnableMakeupEnvLight);
  ExpectPropertyDefaults();
}

TEST_F(DebugConfigTest, WrongTypeMessagesNameTheExpectedType) {
  // A null is an error and not the same as a missing key, which would just leave the default. The
  // nested rows show that a leaf is checked this strictly at any depth, as long as its parents are
  // objects.
  const std::pair<const char*, const char*> cases[] = {
      {R"({"DebugSavePath": 5})", "type must be string, but is number"},
      {R"({"EnableLogLevel": "3"})", "type must be number, but is string"},
      {R"({"EnableTimeProfile": null})", "type must be boolean, but is null"},
      {R"({"EnableEffect": {"MagicEngine": {"EnableInit": 1}}})",
       "type must be boolean, but is number"},
      {R"({"EnableEffect": {"EnableAIEffect": {"E2EAcneLight": {"BlendStrategy": []}}}})",
       "type must be number, but is array"},
      {R"({"EnableGenderEmulate": {"EmulateFrame": {}}})", "type must be number, but is object"},
  };
  for (const auto& c : cases) {
    SCOPED_TRACE(c.first);
    WriteDebugFile(c.first);
    try {
      Load();
      // Unlike FAIL, this records the failure and goes on, so the remaining documents are still
      // tried.
      ADD_FAILURE() << "no type error";
    } catch (const lv_json::type_error& e) {
      EXPECT_NE(std::string(e.what()).find(c.second), std::string::npos) << e.what();
    }
  }
}

TEST_F(DebugConfigTest, MalformedFileThrowsAndAppliesNothing) {
  SetAllProperties();
  // The text breaks off after a complete and valid first key. That key must not be applied, so
  // parsing has to finish before the first field is written.
  WriteDebugFile(R"({"EnableBypass": true,)");
  EXPECT_THROW(Load(), lv_json::parse_error);
  EXPECT_FALSE(Config().EnableBypass);
  // Not 7, so even the defaults that a load brings with it were not put in place.
  EXPECT_EQ(Config().EnableLogLevel, 0);
  ExpectPropertyDefaults();
}

TEST_F(DebugConfigTest, ShortSavePathOpensNoLogFile) {
  // Neither text names a directory to save in. The switch is on in both documents, so it must be
  // the path that keeps the file from being opened.
  for (const char* path : {"", "/"}) {
    SCOPED_TRACE(path);
    WriteDebugFile(std::string(R"({"EnableLogSave": true, "DebugSavePath": ")") + path +
                   R"(", "EnableBypass": true})");
    EXPECT_NO_THROW(Load());
    EXPECT_FALSE(g_bFileLogOn.load());
    // Shows that the load carried on with later keys after it passed over the log file.
    EXPECT_TRUE(Config().EnableBypass);
  }
}

TEST_F(DebugConfigTest, LogSaveCreatesTheDirectoryAndAppendsToTheLogFile) {
  // Two levels that don't exist yet, so the load has to create the parent as well.
  const fs::path saveDir = m_dir / "dump" / "deep";
  const std::string savePath = saveDir.string() + "/";

  // "EnableLogSave" comes first in the file; the path is read before it all the same.
  WriteDebugFile(R"({"EnableLogSave": true, "DebugSavePath": ")" + savePath +
                 R"(", "EnableAllReturn": 1})");
  // The error is provoked on purpose: opening the file is an effect that is not undone when a
  // later key stops the load.
  EXPECT_THROW(Load(), lv_json::type_error);
  ASSERT_TRUE(fs::is_directory(saveDir));
  EXPECT_TRUE(g_bFileLogOn.load());  // opened before the type error

  LV_LOGE("ServiceEngine", "after the debug load %d", 77);
  // The file is read while the log is still on, so the line must have reached it by the time the
  // log call returns.
  const std::string text = ReadFile(saveDir / "LucernovaLog.txt");
  EXPECT_NE(text.find("[TServiceEngine-Error]"), std::string::npos) << text;
  EXPECT_NE(text.find("after the debug load 77"), std::string::npos) << text;

  // A second load appends instead of truncating.
  LogFacade::GetInstance().EnableFileLog(nullptr, true, true, "Basic");
  WriteDebugFile(R"({"EnableLogSave": true, "DebugSavePath": ")" + savePath + R"("})");
  Load();
  ASSERT_TRUE(g_bFileLogOn.load());
  LV_LOGE("ServiceEngine", "second session");
  const std::string appended = ReadFile(saveDir / "LucernovaLog.txt");
  // The complete old content has to be the start of the new one. A truncated file would fail here
  // even if it contained the second line.
  EXPECT_EQ(appended.rfind(text, 0), 0u);
  EXPECT_NE(appended.find("second session"), std::string::npos);
}

TEST_F(DebugConfigTest, UncreatableSaveDirectoryOpensNoFileAndLoadingGoesOn) {
  // A regular file stands where the save path needs a directory, so "plain/sub" can't be created,
  // whatever rights the test runs with.
  std::ofstream(m_dir / "plain") << "a file, not a directory";
  WriteDebugFile(R"({"EnableLogSave": true, "DebugSavePath": ")" + (m_dir / "plain").string() +
                 R"(/sub/", "EnableBypass": true})");
  EXPECT_NO_THROW(Load());
  EXPECT_FALSE(g_bFileLogOn.load());
  // The field keeps what the document asked for, while g_bFileLogOn tells whether a file was
  // really opened. Code that needs to know about the file must look at the latter.
  EXPECT_TRUE(Config().EnableLogSave);
  EXPECT_TRUE(Config().EnableBypass);
}

// Describes one emulated value so that the same steps run for gender and age. The getter is a
// pointer to member, called as (Config().*e.getter)(), and `function` is the prefix of the log
// lines that this getter writes.
struct EmulationCase {
  const char* name;
  const char* switchProperty;
  const char* valueProperty;
  int32_t (DebugConfig::*getter)();
  const char* function;
};

const EmulationCase kEmulations[] = {
    {"gender", "vendor.debug.lv.enableEmulateGenderRT", "vendor.debug.lv.emulateGender",
     &DebugConfig::GetEmulateGender, "[GetEmulateGender]["},
    {"age", "vendor.debug.lv.enableEmulateAgeRT", "vendor.debug.lv.emulateAge",
     &DebugConfig::GetEmulateAge, "[GetEmulateAge]["},
};

// Counts the lines that begin with the prefix. The lines that Load writes begin with
// "[LoadFromProp][" and don't count, even though they mention the same properties.
size_t CountFrom(const lvtest::LogCapture& cap, const char* function) {
  size_t n = 0;
  for (const std::string& text : cap.Texts())
    if (text.rfind(function, 0) == 0) ++n;
  return n;
}

TEST_F(DebugConfigTest, RunTimeSwitchFollowsThePropertyAndLogsEachChangeOnce) {
  for (const EmulationCase& e : kEmulations) {
    SCOPED_TRACE(e.name);
    Config().ResetForTesting();
    WriteDebugFile("{}");
    lv_platform::SetSystemProperty(e.switchProperty, "1");
    lv_platform::SetSystemProperty(e.valueProperty, "1");
    Load();
    // Created after the load, so it holds just what the getter calls write. The first call finds
    // the value already loaded and has nothing to report.
    lvtest::LogCapture cap(LVCore::kLogDebug);
    EXPECT_EQ((Config().*e.getter)(), 1);
    EXPECT_EQ(CountFrom(cap, e.function), 0u);

    lv_platform::SetSystemProperty(e.valueProperty, "0");
    EXPECT_EQ((Config().*e.getter)(), 0);
    EXPECT_EQ((Config().*e.getter)(), 0);
    // Ends the test on a mismatch, because the next line takes the last entry and an empty list
    // has none.
    ASSERT_EQ(CountFrom(cap, e.function), 1u);
    EXPECT_NE(cap.Texts().back().find("from property: 0"), std::string::npos);

    lv_platform::SetSystemProperty(e.valueProperty, "7");
    EXPECT_EQ((Config().*e.getter)(), 7);
    // Text without digits is read as 0, a change from 7, so it is logged like the others: 1 to 0,
    // 0 to 7 and 7 to 0 make three lines.
    lv_platform::SetSystemProperty(e.valueProperty, "abc");
    EXPECT_EQ((Config().*e.getter)(), 0);
    EXPECT_EQ(CountFrom(cap, e.function), 3u);

    lv_platform::SetSystemProperty(e.valueProperty, "5");
    EXPECT_EQ((Config().*e.getter)(), 5);
    lv_platform::ClearSystemProperty(e.valueProperty);  // an emptied property keeps the value
    EXPECT_EQ((Config().*e.getter)(), 5);
  }
}

TEST_F(DebugConfigTest, WithoutRunTimeSwitchTheLoadedValueHolds) {
  for (const EmulationCase& e : kEmulations) {
    SCOPED_TRACE(e.name);
    Config().ResetForTesting();
    WriteDebugFile("{}");
    // The switch governs just the later reads by the getter. The value itself is still taken from
    // the property once, during the load, which is why 1 is expected further down.
    lv_platform::SetSystemProperty(e.switchProperty, "0");
    lv_platform::SetSystemProperty(e.valueProperty, "1");
    Load();
    lv_platform::SetSystemProperty(e.valueProperty, "0");
    EXPECT_EQ((Config().*e.getter)(), 1);
    lv_platform::SetSystemProperty(e.valueProperty, "-1");
    EXPECT_EQ((Config().*e.getter)(), 1);
  }
}

TEST_F(DebugConfigTest, PropertyTextsParseLikeAtoi) {
  // Leading blanks are skipped, a sign is accepted and reading stops at the first character that
  // is not a digit, so "+4x" gives 4. Numbers out of range are clamped to the ends of int32_t; the
  // C standard leaves that case undefined for atoi itself.
  const std::pair<const char*, int32_t> cases[] = {
      {"12", 12}, {"  -3", -3}, {"+4x", 4}, {"abc", 0}, {"99999999999", INT32_MAX},
      {"-99999999999", INT32_MIN},
  };
  for (const auto& c : cases) {
    SCOPED_TRACE(c.first);
    Config().ResetForTesting();
    WriteDebugFile("{}");
    lv_platform::SetSystemProperty("vendor.debug.lv.emulateAge", c.first);
    lv_platform::SetSystemProperty("vendor.debug.lv.enableGpuMismatched", c.first);
    Load();
    EXPECT_EQ(Config().emulateAge.load(), c.second);
    // Any value other than 0 turns the switch on, so "  -3" gives true and "abc" gives false.
    EXPECT_EQ(Config().enableGpuMismatched, c.second != 0);
  }
}

}  // namespace
