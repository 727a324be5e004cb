/*
 * Writes small JSON files into a new temporary folder for each test, loads them with ParamConfig
 * and checks the fields, the getters and the log. Loading reads lucernova_param.json first and
 * goes on to render/GlobalConfig.json only if that succeeded; a missing file is logged and leaves
 * defaults. Factor elements with unfit lists are dropped quietly, while wrong JSON types raise
 * type_error and malformed text raises parse_error. Loading twice into one object merges into its
 * factor maps, which several tests depend on or avoid by using a new object.
 */
#include "config/ParamConfig.h"

#include <gtest/gtest.h>
#include <stdlib.h>

#include <climits>
#include <filesystem>
#include <fstream>
#include <string>
#include <vector>

#include "config/log/Log.h"
#include "support/LogCapture.h"

namespace {

namespace fs = std::filesystem;
using LVCore::lv_json;
using LVCore::ParamConfig;

class ParamConfigTest : public ::testing::Test {
 protected:
  void SetUp() override {
    // mkdtemp overwrites the X characters in place, so this has to be a writable array, and it
    // holds the folder name afterwards.
    char pattern[] = "/tmp/lv_paramcfg_XXXXXX";
    ASSERT_NE(mkdtemp(pattern), nullptr);
    m_dir = pattern;
  }
  void TearDown() override {
    // With an error_code the removal does not throw, so a cleanup problem cannot replace the
    // test's own result.
    std::error_code ec;
    fs::remove_all(m_dir, ec);
  }

  void WriteParam(const std::string& text) {
    // The temporary stream is closed at the end of the statement, so the text is complete on disk
    // before a load. Writing again replaces the earlier content.
    std::ofstream(m_dir / "lucernova_param.json", std::ios::binary) << text;
  }
  void WriteGlobalConfig(const std::string& text) {
    // Does nothing if the folder is already there, so a test may write this file more than once.
    fs::create_directories(m_dir / "render");
    std::ofstream(m_dir / "render" / "GlobalConfig.json", std::ios::binary) << text;
  }
  // A parameter file whose "FactorConfig" holds only `factors`.
  void WriteFactors(const std::string& factors) {
    WriteParam(R"({"FactorConfig": )" + factors + "}");
  }
  void Load() { m_config.LoadParamJson(m_dir.string()); }

  // Loading must fail with a type error whose message holds `fragment`.
  void ExpectTypeError(const std::string& fragment) {
    try {
      Load();
      // Reached only if the load returned normally. An exception of another type passes the
      // handler by and fails the test as well.
      ADD_FAILURE() << "no type error";
    } catch (const lv_json::type_error& e) {
      EXPECT_NE(std::string(e.what()).find(fragment), std::string::npos) << e.what();
    }
  }

  fs::path m_dir;
  ParamConfig m_config;
};

// An EnvLight element over four lux breakpoints with the given list texts.
std::string EnvLight(int type, const char* high, const char* low, const char* step,
                     const char* maxFactor) {
  // The four lists come in as JSON text, so a test can give them any length against the four
  // LuxArray entries. The single values are the same in each element and are checked for type 2 in
  // the list test.
  return R"({"Type": )" + std::to_string(type) +
         R"(, "LuxArray": [10, 100, 1000, 10000], "FaceShadowPerc": 0.25, "K": 1.5,)" +
         R"( "HighThreshold": )" + high + R"(, "LowThreshold": )" + low + R"(, "Step": )" +
         step + R"(, "FaceShadowThreshold": 40, "MinFactor": 0.1, "MaxFactor": )" + maxFactor +
         "}";
}

// The file names are joined to the folder as paths: a folder given with its trailing '/' (as
// the renderers keep it) reads the same files, and the log names each with one separator.
TEST_F(ParamConfigTest, AFolderWithATrailingSlashNamesItsFilesWithOneSeparator) {
  const std::string folders[] = {m_dir.string(), m_dir.string() + "/"};
  ASSERT_GT(std::size(folders), 0u);
  for (const std::string& folder : folders) {
    SCOPED_TRACE(folder);
    // The second round would otherwise find the parameter file written by the first and log no
    // failure for it.
    fs::remove(m_dir / "lucernova_param.json");
    {
      lvtest::LogCapture cap(LVCore::kLogError);
      ParamConfig missing;
      missing.LoadParamJson(folder);
      ASSERT_EQ(cap.Entries().size(), 1u);
      EXPECT_EQ(cap.Entries()[0].text,
                "load lucernova_param.json failed: " + m_dir.string() + "/lucernova_param.json");
    }
    WriteParam(R"({"EffectGLSLPath": "glsl/"})");
    {
      lvtest::LogCapture cap(LVCore::kLogError);
      // A new object, so the loaded flag and the path below can come only from this load.
      ParamConfig loaded;
      loaded.LoadParamJson(folder);
      EXPECT_TRUE(loaded.m_bParamLoaded);
      EXPECT_EQ(loaded.GetEffectGLSLPath(), "glsl/");
      ASSERT_EQ(cap.Entries().size(), 1u);
      EXPECT_EQ(cap.Entries()[0].text, "load GlobalConfig.json failed: " + m_dir.string() +
                                           "/render/GlobalConfig.json");
    }
  }
}

TEST_F(ParamConfigTest, WithoutParameterFileEverythingKeepsItsDefault) {
  WriteGlobalConfig(R"({"ChildAgeThreshold": 9})");
  {
    lvtest::LogCapture cap(LVCore::kLogError);
    Load();
    const std::string expected =
        "load lucernova_param.json failed: " + m_dir.string() + "/lucernova_param.json";
    // The single entry also shows that GlobalConfig.json was not tried, although it exists in this
    // test.
    ASSERT_EQ(cap.Entries().size(), 1u);
    EXPECT_EQ(cap.Entries()[0].text, expected);
    EXPECT_EQ(cap.Entries()[0].priority, ANDROID_LOG_ERROR);
    EXPECT_EQ(cap.Entries()[0].tag, LV_TAG_SDK);
  }
  EXPECT_FALSE(m_config.m_bParamLoaded);
  EXPECT_FALSE(m_config.m_bGlobalConfigLoaded);  // not read without the parameter file
  EXPECT_TRUE(m_config.m_mapEnvLight.empty());
  EXPECT_TRUE(m_config.m_mapRetouch.empty());
  EXPECT_EQ(m_config.m_fFillLightFactor, 1.0f);
  EXPECT_FALSE(m_config.GetEnableGenderSmooth());
  EXPECT_FALSE(m_config.GetEnableGenderMultiFrames());
  EXPECT_FALSE(m_config.GetEnableFaceRetouch());
  EXPECT_EQ(m_config.GetEffectGLSLPath(), "render/BuildIn/");
  // The getter joins folder and path as plain text, unlike the loading of the files, so a folder
  // without a trailing '/' runs straight into "render". Mode 1 picks the capture file and mode 0
  // the preview file.
  EXPECT_EQ(m_config.GetDefaultEffectPath(1),
            m_dir.string() + "render/Effect/configuration_capture_classical.json");
  EXPECT_EQ(m_config.GetDefaultEffectPath(0),
            m_dir.string() + "render/Effect/configuration_preview_classical.json");
  float out[4] = {-1.0f, -2.0f, -3.0f, -4.0f};
  // Returns 0 even though nothing was loaded and nothing is written, so a caller has to fill in
  // its own defaults beforehand.
  EXPECT_EQ(m_config.GetAgeThresholds(out[0], out[1], out[2], out[3]), 0);
  EXPECT_EQ(out[0], -1.0f);
  EXPECT_EQ(out[3], -4.0f);
}

TEST_F(ParamConfigTest, RetouchEntriesAreKeptOnlyWithMatchingNonEmptyLists) {
  // Type 1 is complete. Type 2 has three ISO values for two factors, type 3 lacks the capture
  // lists, -1 is negative, the next has no Type, and the string and the number are no objects, so
  // all of these are passed over. 4.9 is cut to 4 and so meets the entry before it.
  WriteFactors(R"({"Retouch": [
    {"Type": 1, "PreviewIso": [100, 200], "PreviewFactor": [0.5, 1],
                "CaptureIso": [100], "CaptureFactor": [0.75]},
    {"Type": 2, "PreviewIso": [1, 2, 3], "PreviewFactor": [1, 2],
                "CaptureIso": [1], "CaptureFactor": [1]},
    {"Type": 3, "PreviewIso": [1], "PreviewFactor": [1]},
    {"Type": -1, "PreviewIso": [1], "PreviewFactor": [1], "CaptureIso": [1], "CaptureFactor": [1]},
    {"PreviewIso": [1], "PreviewFactor": [1], "CaptureIso": [1], "CaptureFactor": [1]},
    "not an object", 42,
    {"Type": 4, "PreviewIso": [1], "PreviewFactor": [1], "CaptureIso": [1], "CaptureFactor": [1]},
    {"Type": 4.9, "PreviewIso": [7], "PreviewFactor": [2], "CaptureIso": [8], "CaptureFactor": [3]}
  ]})");
  Load();
  ASSERT_EQ(m_config.m_mapRetouch.size(), 2u);
  const LVCore::RetouchFactor& first = *m_config.m_mapRetouch.at(1);
  EXPECT_EQ(first.PreviewIso, (std::vector<int32_t>{100, 200}));
  EXPECT_EQ(first.PreviewFactor, (std::vector<float>{0.5f, 1.0f}));
  EXPECT_EQ(first.CaptureIso, (std::vector<int32_t>{100}));
  EXPECT_EQ(first.CaptureFactor, (std::vector<float>{0.75f}));
  // The later element of type 4 replaced the earlier one.
  EXPECT_EQ(m_config.m_mapRetouch.at(4)->PreviewIso, (std::vector<int32_t>{7}));
  EXPECT_EQ(m_config.m_mapRetouch.at(4)->CaptureFactor, (std::vector<float>{3.0f}));
}

TEST_F(ParamConfigTest, EnvLightListsHoldOneValueOrOnePerLuxBreakpoint) {
  // Types 2 and 3 fit. Type 4 has two HighThreshold values for four breakpoints, type 5 has an
  // empty list, type 6 has no LuxArray and the last type is negative, so none of these is stored.
  WriteFactors(R"({"EnvLight": [)" +
               EnvLight(1, "[900]", "[1, 2, 3, 4]", "[0.5, 0.5, 0.5, 0.5]", "[1, 2, 3]") + ", " +
               EnvLight(2, "[900]", "[1, 2, 3, 4]", "[0.5, 0.5, 0.5, 0.5]", "[2.5]") + ", " +
               EnvLight(3, "[9, 9, 9, 9]", "[5]", "[0.5, 0.5, 0.5, 0.6]", "[2, 2, 2, 2]") +
               ", " + EnvLight(4, "[1, 2]", "[5]", "[0.5]", "[2]") + ", " +
               EnvLight(5, "[]", "[5]", "[0.5]", "[2]") + ", " +
               R"({"Type": 6, "HighThreshold": [1], "LowThreshold": [1], "Step": [1],
                   "MaxFactor": [1]}, )" +
               EnvLight(-1, "[1]", "[1]", "[1]", "[1]") + "]}");
  Load();
  ASSERT_EQ(m_config.m_mapEnvLight.size(), 2u);
  EXPECT_EQ(m_config.m_mapEnvLight.count(1), 0u);  // three MaxFactor values for four breakpoints

  const LVCore::EnvLightFactor& two = *m_config.m_mapEnvLight.at(2);
  EXPECT_EQ(two.LuxArray, (std::vector<int32_t>{10, 100, 1000, 10000}));
  EXPECT_EQ(two.FaceShadowPerc, 0.25f);
  EXPECT_EQ(two.K, 1.5f);
  EXPECT_EQ(two.HighThreshold, (std::vector<int32_t>{900}));
  EXPECT_EQ(two.LowThreshold, (std::vector<int32_t>{1, 2, 3, 4}));
  EXPECT_EQ(two.Step, (std::vector<float>{0.5f, 0.5f, 0.5f, 0.5f}));
  EXPECT_EQ(two.FaceShadowThreshold, 40);
  EXPECT_EQ(two.MinFactor, 0.1f);
  EXPECT_EQ(two.MaxFactor, (std::vector<float>{2.5f}));
  // The flag tells that one value holds for all breakpoints, whether the list has a single entry,
  // as [900] here, or four equal ones, as Step.
  EXPECT_TRUE(two.HighThresholdUniform);
  // 1, 2, 3, 4 differ, so a value has to be chosen by breakpoint.
  EXPECT_FALSE(two.LowThresholdUniform);
  EXPECT_TRUE(two.StepUniform);
  EXPECT_TRUE(two.MaxFactorUniform);

  const LVCore::EnvLightFactor& three = *m_config.m_mapEnvLight.at(3);
  EXPECT_TRUE(three.HighThresholdUniform);  // four equal values
  EXPECT_TRUE(three.LowThresholdUniform);
  EXPECT_FALSE(three.StepUniform);  // 0.6 differs from 0.5
  EXPECT_TRUE(three.MaxFactorUniform);
}

TEST_F(ParamConfigTest, NumbersConvertAsTheJsonReaderDoes) {
  WriteFactors(R"({"EnvLight": [{"Type": 7,
    "LuxArray": [true, 2.9, -2.9, 4294967297], "FaceShadowPerc": true, "K": 3,
    "HighThreshold": [1e12], "LowThreshold": [-1e12], "Step": [false, 1, 0.25, true],
    "FaceShadowThreshold": 4294967295, "MinFactor": 1e-3, "MaxFactor": [2]}]})");
  Load();
  const LVCore::EnvLightFactor& f = *m_config.m_mapEnvLight.at(7);
  // true becomes 1, fractions are cut toward zero, so -2.9 gives -2, and an integer beyond 32 bits
  // keeps its low bits: 4294967297 is 2^32 + 1 and gives 1.
  EXPECT_EQ(f.LuxArray, (std::vector<int32_t>{1, 2, -2, 1}));
  EXPECT_EQ(f.FaceShadowPerc, 1.0f);
  EXPECT_EQ(f.K, 3.0f);
  // 1e12 is a floating-point number in JSON and ends at the int32 limit, whereas an oversized
  // integer wraps as above.
  EXPECT_EQ(f.HighThreshold, (std::vector<int32_t>{INT32_MAX}));
  EXPECT_EQ(f.LowThreshold, (std::vector<int32_t>{INT32_MIN}));
  EXPECT_EQ(f.Step, (std::vector<float>{0.0f, 1.0f, 0.25f, 1.0f}));
  EXPECT_EQ(f.FaceShadowThreshold, -1);  // low 32 bits
  EXPECT_EQ(f.MinFactor, 1e-3f);
}

TEST_F(ParamConfigTest, FillLightTakesTheLastNumericFactor) {
  // Strings, nulls, elements without the key and elements that are no objects are passed over and
  // leave the factor found so far. With no usable element the default of 1.0 stays.
  const std::pair<const char*, float> cases[] = {
      {R"([{"Factor": 0.8}, {"Factor": "1.5"}])", 0.8f},
      {R"([{"Factor": 2}, {}, 5, {"Factor": null}])", 2.0f},
      {R"([{"Factor": 0.5}, {"Factor": 0.25}])", 0.25f},
      {R"([{"Factor": true}])", 1.0f},
      {R"([])", 1.0f},
  };
  for (const auto& c : cases) {
    SCOPED_TRACE(c.first);
    // A new object for each case, so no factor from an earlier case can be carried over.
    ParamConfig fresh;
    WriteFactors(std::string(R"({"FillLight": )") + c.first + "}");
    fresh.LoadParamJson(m_dir.string());
    EXPECT_EQ(fresh.m_fFillLightFactor, c.second);
  }
}

TEST_F(ParamConfigTest, WrongTypesRaiseTheReaderTypeError) {
  // A boolean is refused as Type, although the other numeric fields convert it. An empty object
  // does not pass for an empty list either.
  const std::pair<const char*, const char*> cases[] = {
      {R"({"FactorConfig": {"Retouch": [{"Type": true}]}})", "type must be number, but is boolean"},
      {R"({"FactorConfig": {"EnvLight": [{"Type": "1"}]}})", "type must be number, but is string"},
      {R"({"FactorConfig": {"Retouch": {}}})", "type must be array, but is object"},
      {R"({"FactorConfig": {"EnvLight": 3}})", "type must be array, but is number"},
      {R"({"FactorConfig": {"FillLight": "x"}})", "type must be array, but is string"},
      {R"({"FactorConfig": {"EnvLight": [{"Type": 1, "LuxArray": 5}]}})",
       "type must be array, but is number"},
      {R"({"FactorConfig": {"Retouch": [{"Type": 1, "PreviewIso": ["a"]}]}})",
       "type must be number, but is string"},
      {R"({"FactorConfig": {"EnvLight": [{"Type": 1, "K": null}]}})",
       "type must be number, but is null"},
  };
  for (const auto& c : cases) {
    SCOPED_TRACE(c.first);
    // Each case overwrites the file and loads into the same object, so a load that threw must not
    // keep the next one from running.
    WriteParam(c.first);
    ExpectTypeError(c.second);
  }
}

TEST_F(ParamConfigTest, EntriesStoredBeforeATypeErrorStay) {
  WriteFactors(R"({"Retouch": [
    {"Type": 1, "PreviewIso": [1], "PreviewFactor": [1], "CaptureIso": [1], "CaptureFactor": [1]},
    {"Type": false}]})");
  ExpectTypeError("type must be number, but is boolean");
  // Elements are stored one by one while reading and are not taken back on an error, so whoever
  // catches the exception holds a partly filled map.
  EXPECT_EQ(m_config.m_mapRetouch.count(1), 1u);
}

TEST_F(ParamConfigTest, GettersReadTheLoadedDocument) {
  WriteParam(R"({
    "FaceTrackerStrategy": {"EnableGenderSmooth": true, "EnableGenderMultiFrames": true},
    "PrismoraImageInit": {"EnableFaceRetouch": true},
    "EffectGLSLPath": "glsl/",
    "PreviewDefaultEffectPath": "p.json",
    "CaptureDefaultEffectPath": "c.json"})");
  Load();
  EXPECT_TRUE(m_config.GetEnableGenderSmooth());
  EXPECT_TRUE(m_config.GetEnableGenderMultiFrames());
  EXPECT_TRUE(m_config.GetEnableFaceRetouch());
  EXPECT_EQ(m_config.GetEffectGLSLPath(), "glsl/");
  // The path from the file replaces the built-in one, and the folder is still put in front of it
  // as plain text.
  EXPECT_EQ(m_config.GetDefaultEffectPath(0), m_dir.string() + "p.json");
  EXPECT_EQ(m_config.GetDefaultEffectPath(1), m_dir.string() + "c.json");
  // Other modes look nothing up.
  EXPECT_EQ(m_config.GetDefaultEffectPath(2),
            m_dir.string() + "render/Effect/configuration_preview_classical.json");
  // The file's p.json is not used here: modes other than 0 and 1 get the built-in preview path.
  EXPECT_EQ(m_config.GetDefaultEffectPath(-1),
            m_dir.string() + "render/Effect/configuration_preview_classical.json");
}

TEST_F(ParamConfigTest, GettersWithMissingOrWrongValues) {
  // Covers three ways to false: the value itself, a missing key, and a parent that is not an
  // object.
  WriteParam(R"({"FaceTrackerStrategy": {"EnableGenderSmooth": false},
                 "PrismoraImageInit": 5})");
  Load();
  EXPECT_FALSE(m_config.GetEnableGenderSmooth());
  EXPECT_FALSE(m_config.GetEnableGenderMultiFrames());
  EXPECT_FALSE(m_config.GetEnableFaceRetouch());

  WriteParam(R"({"FaceTrackerStrategy": {"EnableGenderSmooth": "yes"}, "EffectGLSLPath": 3,
                 "CaptureDefaultEffectPath": []})");
  Load();
  // The load accepted these values. Their types are checked when a getter looks them up, so the
  // error surfaces there and not in Load().
  EXPECT_THROW(m_config.GetEnableGenderSmooth(), lv_json::type_error);
  EXPECT_THROW(m_config.GetEffectGLSLPath(), lv_json::type_error);
  EXPECT_THROW(m_config.GetDefaultEffectPath(1), lv_json::type_error);

  // An array is valid JSON, so the load succeeds. The GLSL path and the gender switch fall back to
  // their defaults, but the effect path lookup of mode 0 throws.
  WriteParam("[1, 2]");
  Load();
  EXPECT_EQ(m_config.GetEffectGLSLPath(), "render/BuildIn/");
  EXPECT_FALSE(m_config.GetEnableGenderSmooth());
  try {
    m_config.GetDefaultEffectPath(0);
    ADD_FAILURE() << "no type error";
  } catch (const lv_json::type_error& e) {
    EXPECT_NE(std::string(e.what()).find("cannot use value() with array"), std::string::npos)
        << e.what();
  }
  // Mode 2 makes no lookup in the document, so even an array at the top does no harm.
  EXPECT_EQ(m_config.GetDefaultEffectPath(2),
            m_dir.string() + "render/Effect/configuration_preview_classical.json");
}

TEST_F(ParamConfigTest, AgeThresholdsWriteOnlyTheKeysPresent) {
  WriteParam("{}");
  WriteGlobalConfig(R"({"YouthAgeThreshold": 18.5, "Other": 1})");
  Load();
  ASSERT_TRUE(m_config.m_bGlobalConfigLoaded);
  // The outputs stand in the order child, youth, elderly, older. Different starting values show
  // which of them were written.
  float out[4] = {-1.0f, -2.0f, -3.0f, -4.0f};
  EXPECT_EQ(m_config.GetAgeThresholds(out[0], out[1], out[2], out[3]), 0);
  EXPECT_EQ(out[0], -1.0f);
  EXPECT_EQ(out[1], 18.5f);
  EXPECT_EQ(out[2], -3.0f);
  EXPECT_EQ(out[3], -4.0f);

  WriteGlobalConfig(R"({"ChildAgeThreshold": 12, "YouthAgeThreshold": 25,
                        "ElderlyAgeThreshold": 60, "OlderAgeThreshold": 75})");
  Load();
  EXPECT_EQ(m_config.GetAgeThresholds(out[0], out[1], out[2], out[3]), 0);
  // JSON integers are accepted for the float outputs, and the second load replaced the earlier
  // GlobalConfig values.
  EXPECT_EQ(out[0], 12.0f);
  EXPECT_EQ(out[1], 25.0f);
  EXPECT_EQ(out[2], 60.0f);
  EXPECT_EQ(out[3], 75.0f);
}

TEST_F(ParamConfigTest, MissingGlobalConfigIsLoggedAndLeavesOutputs) {
  // An empty object is enough for the parameter file to count as loaded, so the load goes on to
  // the global one.
  WriteParam("{}");
  lvtest::LogCapture cap(LVCore::kLogError);
  Load();
  EXPECT_TRUE(m_config.m_bParamLoaded);
  EXPECT_FALSE(m_config.m_bGlobalConfigLoaded);
  EXPECT_TRUE(cap.Contains("load GlobalConfig.json failed: " + m_dir.string() +
                           "/render/GlobalConfig.json"));
  float out[4] = {-1.0f, -2.0f, -3.0f, -4.0f};
  EXPECT_EQ(m_config.GetAgeThresholds(out[0], out[1], out[2], out[3]), 0);
  EXPECT_EQ(out[1], -2.0f);
}

TEST_F(ParamConfigTest, ReloadKeepsEntriesOfTypesTheNewFileLacks) {
  // Ends with a comma, so CaptureFactor can be added with a different number in each place.
  const char* entry = R"("PreviewIso": [1], "PreviewFactor": [1], "CaptureIso": [1], )";
  WriteFactors(std::string(R"({"Retouch": [{"Type": 1, )") + entry +
               R"("CaptureFactor": [1]}, {"Type": 2, )" + entry + R"("CaptureFactor": [2]}]})");
  Load();
  // Copies the shared_ptr, so the entry of the first load lives on after the map lets go of it.
  const std::shared_ptr<LVCore::RetouchFactor> kept = m_config.m_mapRetouch.at(2);
  WriteFactors(std::string(R"({"Retouch": [{"Type": 2, )") + entry +
               R"("CaptureFactor": [5]}]})");
  Load();
  // Type 1 is missing from the second file and stays from the first; type 2 gets a new entry,
  // while the one held outside the map is not written to.
  ASSERT_EQ(m_config.m_mapRetouch.size(), 2u);
  EXPECT_EQ(m_config.m_mapRetouch.at(1)->CaptureFactor, (std::vector<float>{1.0f}));
  EXPECT_EQ(m_config.m_mapRetouch.at(2)->CaptureFactor, (std::vector<float>{5.0f}));
  EXPECT_EQ(kept->CaptureFactor, (std::vector<float>{2.0f}));  // a holder keeps its entry
}

TEST_F(ParamConfigTest, MalformedFilesRaiseTheParseError) {
  // The text stops where a value is expected.
  WriteParam(R"({"FactorConfig": )");
  EXPECT_THROW(Load(), lv_json::parse_error);
  // A valid parameter file has to be in place first, as the global file is not read without it.
  WriteParam("{}");
  WriteGlobalConfig("{,}");
  EXPECT_THROW(Load(), lv_json::parse_error);
}

}  // namespace
