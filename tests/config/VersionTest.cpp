/*
 * Checks the exported version texts, the mapping of log levels and the one-time set-up of the
 * resources path. The private version text is undone in steps: GroupBytes gives the bytes, the
 * test derives the key from a known prefix, and Fields splits the result. The level tests hold a
 * LogCapture while they change the global threshold. The set-up tests write debug files into a
 * TempDir, then let a child process call the set-up and report through ExitWith.
 */
#include <gtest/gtest.h>

#include <cctype>
#include <climits>
#include <cstdio>
#include <cstdlib>
#include <cstring>
#include <filesystem>
#include <fstream>
#include <regex>
#include <string>
#include <vector>

#include "Lucernova/Version.h"
#include "config/DebugConfig.h"
#include "config/log/Log.h"
#include "core/Json.h"
#include "support/LogCapture.h"

namespace fs = std::filesystem;

namespace {

// Undoes the "\xNN" groups of the private version text.
std::vector<unsigned char> GroupBytes(const std::string& text) {
  std::vector<unsigned char> bytes;
  // A group is four characters with its digits at offset 2, so "\x4a\xff" gives 0x4a and 0xff. A
  // shorter tail is ignored, and std::stoi throws when it finds no hex digit, so the caller checks
  // the form before and the length after.
  for (std::size_t i = 0; i + 4 <= text.size(); i += 4) {
    bytes.push_back(static_cast<unsigned char>(std::stoi(text.substr(i + 2, 2), nullptr, 16)));
  }
  return bytes;
}

// Splits "NAME:value,NAME:value," into its pairs; empty when the text is not of that form.
std::vector<std::pair<std::string, std::string>> Fields(const std::string& text) {
  std::vector<std::pair<std::string, std::string>> fields;
  std::size_t start = 0;
  while (start < text.size()) {
    // The name ends at the first colon and the value at the next comma, so a value may hold colons
    // but no comma: "A:1:2,B:3," gives (A, 1:2) and (B, 3).
    const std::size_t colon = text.find(':', start);
    const std::size_t comma = text.find(',', colon);
    // A last pair without its comma discards the pairs found so far.
    if (colon == std::string::npos || comma == std::string::npos) return {};
    fields.emplace_back(text.substr(start, colon - start), text.substr(colon + 1, comma - colon - 1));
    start = comma + 1;
  }
  return fields;
}

// Owned by the parent of a death test: the child leaves through _Exit, which runs no destructors,
// so the directory stays until the parent's object goes.
class TempDir {
 public:
  TempDir() {
    std::string pattern = (fs::temp_directory_path() / "lv_version_XXXXXX").string();
    m_path = mkdtemp(pattern.data());
    m_path += "/";
  }
  ~TempDir() { fs::remove_all(m_path); }
  // The resources directory, with its trailing separator.
  const std::string& Path() const { return m_path; }
  void WriteDebugFile(const std::string& content) const {
    // The temporary stream closes at the end of the statement, so the content is written out
    // before the next call; a second write replaces the first.
    std::ofstream(m_path + "lucernova_param_debug.json") << content;
  }

 private:
  std::string m_path;
};

// Exits the child of a death test: 0 when `ok`, else 1 after saying why.
[[noreturn]] void ExitWith(bool ok, const char* why) {
  if (!ok) std::fprintf(stderr, "child check failed: %s\n", why);
  std::fflush(stderr);
  std::_Exit(ok ? 0 : 1);
}

}  // namespace

TEST(Version, IsTheBuildTimeInIso8601Form) {
  const char* v = Lucernova::GetVersion();
  ASSERT_NE(v, nullptr);
  ASSERT_EQ(std::strlen(v), 19u);
  for (int i = 0; i < 19; ++i) {
    char c = v[i];
    switch (i) {
      case 4: case 7: EXPECT_EQ(c, '-') << i; break;
      case 10: EXPECT_EQ(c, 'T') << i; break;
      case 13: case 16: EXPECT_EQ(c, ':') << i; break;
      default: EXPECT_TRUE(std::isdigit(static_cast<unsigned char>(c))) << i;
    }
  }
  // Compares addresses, so repeated calls must return the same storage.
  EXPECT_EQ(v, Lucernova::GetVersion());
}

TEST(SetLogLevel, MapsTheExportedScaleOntoTheLoggerLevels) {
  lvtest::LogCapture cap(LVCore::kLogError);
  // Levels 1 to 7 map to one less, so 4 gives 3. Level 0 joins 1 at threshold 0, and values
  // outside 0 to 7 give 6, the same as level 7.
  const struct {
    int level;
    int threshold;
  } cases[] = {{0, 0}, {1, 0}, {2, 1}, {3, 2}, {4, 3}, {5, 4}, {6, 5},
               {7, 6}, {-1, 6}, {9, 6}, {INT_MAX, 6}, {INT_MIN, 6}};
  for (const auto& c : cases) {
    Lucernova::SetLogLevel(static_cast<Lucernova::LogLevel>(c.level));
    EXPECT_EQ(LVCore::g_nLogLevel.load(), c.threshold) << c.level;
  }
  EXPECT_EQ(Lucernova::LOG_LEVEL_VERBOSE, 1);
  EXPECT_EQ(Lucernova::LOG_LEVEL_OFF, 7);
}

TEST(SetLogLevel, OutOfRangeValuesSilenceEveryMessage) {
  lvtest::LogCapture cap(LVCore::kLogVerbose);
  for (int level : {7, -1}) {
    Lucernova::SetLogLevel(static_cast<Lucernova::LogLevel>(level));
    LV_LOGF(LV_TAG_SDK, "fatal %d", level);
    LV_LOGE(LV_TAG_SDK, "error %d", level);
  }
  EXPECT_TRUE(cap.Entries().empty());
  // Shows that the capture still receives messages, so the emptiness above comes from the
  // threshold. It has to follow that check, which its message would fail.
  Lucernova::SetLogLevel(Lucernova::LOG_LEVEL_FATAL);
  LV_LOGF(LV_TAG_SDK, "passes");
  LV_LOGE(LV_TAG_SDK, "dropped");
  EXPECT_EQ(cap.Texts(), std::vector<std::string>{"passes"});
}

TEST(SetLogLevel, RaisesAThresholdTheDebugFileLowered) {
  lvtest::LogCapture cap(LVCore::kLogError);
  LVCore::LogFacade::GetInstance().SetLevel(LVCore::kLogDebug);
  Lucernova::SetLogLevel(Lucernova::LOG_LEVEL_INFO);
  EXPECT_EQ(LVCore::g_nLogLevel.load(), LVCore::kLogInfo);
}

TEST(PrivateVersion, IsTheScrambledBuildInformation) {
  const char* first = Lucernova::GetPrivateVersion();
  ASSERT_NE(first, nullptr);
  EXPECT_EQ(first, Lucernova::GetPrivateVersion());
  const std::string text = first;
  ASSERT_TRUE(std::regex_match(text, std::regex("(\\\\x[0-9a-f]{2})+"))) << text;
  const std::vector<unsigned char> scrambled = GroupBytes(text);
  ASSERT_EQ(scrambled.size() * 4, text.size());

  // The key follows from the known start of the text; the other 8 bytes of "GIT_VERSION:"
  // and everything after them must then decode consistently.
  const std::string prefix = "GIT_VERSION:";
  ASSERT_GT(scrambled.size(), prefix.size());
  std::string key;
  for (int i = 0; i < 8; ++i) {
    // Scrambling is plain ^ ~key, so the key byte is ~(scrambled ^ plain). For 'G' (0x47) and an
    // example key digit '1' (0x31), 0x47 ^ 0xce = 0x89, and ~(0x89 ^ 0x47) gives 0x31 again. The
    // cast drops the high bits that ~ sets in the promoted int.
    key += static_cast<char>(~(scrambled[i] ^ static_cast<unsigned char>(prefix[i])));
  }
  ASSERT_TRUE(std::regex_match(key, std::regex("[0-9]{8}"))) << key;
  std::string plain;
  for (std::size_t i = 0; i < scrambled.size(); ++i) {
    plain += static_cast<char>(scrambled[i] ^ static_cast<unsigned char>(~key[i % 8]));
  }
  // The first eight characters match by construction; the last four, "ION:", test that the key
  // repeats after eight bytes.
  EXPECT_EQ(plain.compare(0, prefix.size(), prefix), 0) << plain;
  ASSERT_EQ(plain.back(), ',');

  const auto fields = Fields(plain);
  ASSERT_EQ(fields.size(), 7u) << plain;
  const char* order[] = {"GIT_VERSION", "GIT_BRANCH",  "GIT_HEAD",      "BUILD_TIMEZ",
                         "BUILD_TIME",  "COMPILE_INFO", "TOOLCHAIN_INFO"};
  for (int i = 0; i < 7; ++i) EXPECT_EQ(fields[i].first, order[i]);
  EXPECT_EQ(fields[4].second, Lucernova::GetVersion());
  EXPECT_TRUE(std::regex_match(fields[3].second,
                               std::regex("\\d{4}-\\d\\d-\\d\\dT\\d\\d:\\d\\d:\\d\\dZ")))
      << fields[3].second;
  EXPECT_TRUE(std::regex_match(fields[2].second, std::regex("[0-9a-f]{8}|unknown")))
      << fields[2].second;
  EXPECT_FALSE(fields[1].second.empty());
  EXPECT_TRUE(std::regex_match(fields[5].second, std::regex("\\S+ .+ \\S+ \\S+\\.\\S+")))
      << fields[5].second;
  EXPECT_TRUE(std::regex_match(fields[6].second, std::regex("\\S+ \\d+\\.\\d+\\.\\d+\\.\\d+")))
      << fields[6].second;
}

// The set-up is once per process, so each case runs in a child process of its own.
TEST(SetSetGlobalResourcesPathDeathTest, OnlyTheFirstCallLoads) {
  TempDir first, second;
  // The files differ in both settings, so the final values tell which one was read.
  first.WriteDebugFile(R"({"EnableBypass": true, "DebugSavePath": "/first/"})");
  second.WriteDebugFile(R"({"EnableBypass": false, "DebugSavePath": "/second/"})");
  EXPECT_EXIT(
      {
        LVCore::DebugConfig& config = LVCore::DebugConfig::GetInstance();
        Lucernova::SetSetGlobalResourcesPath(first.Path().c_str());
        if (!config.EnableBypass) ExitWith(false, "first file not loaded");
        Lucernova::SetSetGlobalResourcesPath(second.Path().c_str());
        ExitWith(config.EnableBypass && config.DebugSavePath == "/first/",
                 "second call loaded its file");
      },
      ::testing::ExitedWithCode(0), "");
}

TEST(SetSetGlobalResourcesPathDeathTest, AnExceptionLeavesTheSetUpToTheNextCall) {
  TempDir dir, other;
  // A string where a boolean is expected makes the load throw; the set-up must then still count as
  // not done.
  dir.WriteDebugFile(R"({"EnableBypass": "yes"})");
  other.WriteDebugFile(R"({"EnableBypass": false, "DebugSavePath": "/other/"})");
  const std::string mended = R"({"EnableBypass": true, "DebugSavePath": "/mended/"})";
  EXPECT_EXIT(
      {
        LVCore::DebugConfig& config = LVCore::DebugConfig::GetInstance();
        bool threw = false;
        try {
          Lucernova::SetSetGlobalResourcesPath(dir.Path().c_str());
        } catch (const LVCore::lv_json::type_error&) {
          threw = true;
        }
        if (!threw) ExitWith(false, "no type error");
        dir.WriteDebugFile(mended);
        Lucernova::SetSetGlobalResourcesPath(dir.Path().c_str());
        if (!config.EnableBypass || config.DebugSavePath != "/mended/") {
          ExitWith(false, "retry did not load the mended file");
        }
        Lucernova::SetSetGlobalResourcesPath(other.Path().c_str());
        ExitWith(config.EnableBypass && config.DebugSavePath == "/mended/",
                 "a call after the completed set-up loaded again");
      },
      ::testing::ExitedWithCode(0), "");
}

TEST(SetSetGlobalResourcesPathDeathTest, ANullPathIsIgnored) {
  TempDir dir;
  // EnableBypass is false until a file sets it, so a true value after the second call shows that
  // the null call did not use up the one-time set-up.
  dir.WriteDebugFile(R"({"EnableBypass": true})");
  EXPECT_EXIT(
      {
        Lucernova::SetSetGlobalResourcesPath(nullptr);
        if (LVCore::DebugConfig::GetInstance().EnableBypass) ExitWith(false, "loaded");
        Lucernova::SetSetGlobalResourcesPath(dir.Path().c_str());
        ExitWith(LVCore::DebugConfig::GetInstance().EnableBypass, "no set-up after null");
      },
      ::testing::ExitedWithCode(0), "");
}
