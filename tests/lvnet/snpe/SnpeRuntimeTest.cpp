// The SNPE runtime table loads once per process, so each case runs the probe in a fresh
// process with its own working folder (for "./libSNPE.so") and library path (for the plain
// "libSNPE.so"). The test libraries append their open, version-query, delete and close events
// to a log file, and the probe writes "done" there after reading the table, so the log shows
// which libraries were tried and whether the accepted one stayed open.

#include "lvnet/backends/snpe/SnpeRuntime.h"

#include <gtest/gtest.h>
#include <stdlib.h>
#include <unistd.h>

#include <cstdio>
#include <fstream>
#include <set>
#include <sstream>
#include <string>
#include <vector>

#include "lvnet/common/ChildProcess.h"

namespace {

using LVNet::SnpeRuntime;

std::string TestLibDir(const char* variant) {
  return std::string(LV_TESTLIB_DIR) + "/snpe" + variant;
}

struct SnpeCase {
  const char* what;
  const char* pathVariant;  // folder on the library path, or null
  const char* cwdVariant;   // library linked as ./libSNPE.so, or null
  std::vector<std::pair<std::string, std::string>> env;
  std::vector<std::string> args;
  std::string expectedOut;
  std::string expectedLog;
};

class LVNetSnpeRuntimeTest : public ::testing::Test {
 protected:
  void SetUp() override {
    char folder[] = "/tmp/lv_snpe_test_XXXXXX";
    ASSERT_NE(mkdtemp(folder), nullptr);
    m_dir = folder;
  }
  void TearDown() override {
    unlink((m_dir + "/libSNPE.so").c_str());
    unlink((m_dir + "/events.log").c_str());
    rmdir(m_dir.c_str());
  }

  std::string Run(const SnpeCase& c, std::string* log) {
    unlink((m_dir + "/libSNPE.so").c_str());
    unlink((m_dir + "/events.log").c_str());
    if (c.cwdVariant != nullptr) {
      const std::string target = TestLibDir(c.cwdVariant) + "/libSNPE.so";
      EXPECT_EQ(access(target.c_str(), R_OK), 0) << target;
      EXPECT_EQ(symlink(target.c_str(), (m_dir + "/libSNPE.so").c_str()), 0);
    }
    auto env = c.env;
    env.emplace_back("LV_SNPE_TEST_LOG", m_dir + "/events.log");
    if (c.pathVariant != nullptr) env.emplace_back("LD_LIBRARY_PATH", TestLibDir(c.pathVariant));
    const lvtest::ChildResult result = lvtest::RunProbe(LV_SNPE_PROBE_PATH, c.args, env, m_dir);
    EXPECT_EQ(result.exitCode, 0);
    std::ifstream file(m_dir + "/events.log");
    std::stringstream text;
    text << file.rdbuf();
    *log = text.str();
    return result.out;
  }

  std::string m_dir;
};

TEST_F(LVNetSnpeRuntimeTest, LoadsOnlyTheFirstLibraryThatOpensAndOnlyMajorTwo) {
  const std::string notLoaded0 = "loaded=0 major=0 minor=0 teeny=0 build= version=0 later=0\n";
  const std::vector<SnpeCase> cases = {
      {"no library opens", nullptr, nullptr, {}, {}, notLoaded0, "done\n"},
      {"major 1 on the library path: closed, version kept, ./libSNPE.so not tried", "1", "2",
       {}, {},
       "loaded=0 major=1 minor=7 teeny=3 build=1.7.3.test version=0 later=0\n",
       "open 1\nversion 1\nclose 1\ndone\n"},
      {"major 2 on the library path: kept open, version object kept, its later names resolved",
       "2", "1", {}, {},
       "loaded=1 major=2 minor=7 teeny=3 build=2.7.3.test version=7 later=45\n",
       "open 2\nversion 2\ndone\nclose 2\n"},
      {"major 2 as ./libSNPE.so when the plain name does not open", nullptr, "2", {}, {},
       "loaded=1 major=2 minor=7 teeny=3 build=2.7.3.test version=7 later=45\n",
       "open 2\nversion 2\ndone\nclose 2\n"},
      {"major 2 lacking three later names: their slots stay null", "2partial", nullptr, {}, {},
       "loaded=1 major=2 minor=7 teeny=3 build=2.7.3.partial version=7 later=42\n",
       "open 2\nversion 2\ndone\nclose 2\n"},
      {"no version query: closed, no later path", "noquery", "1", {}, {}, notLoaded0,
       "open 2\nclose 2\ndone\n"},
      {"a null version object: closed, no later path", "2", "1",
       {{"LV_SNPE_TEST_NULL_VERSION", "1"}}, {}, notLoaded0, "open 2\nversion 2\nclose 2\ndone\n"},
      {"eight threads at once: one table, one load", "2", nullptr, {}, {"threads:8"},
       "loaded=1 major=2 minor=7 teeny=3 build=2.7.3.test version=7 later=45\n"
       "threads=8 same=1\n",
       "open 2\nversion 2\ndone\nclose 2\n"},
  };
  ASSERT_FALSE(cases.empty());
  for (const SnpeCase& c : cases) {
    SCOPED_TRACE(c.what);
    std::string log;
    EXPECT_EQ(Run(c, &log), c.expectedOut);
    EXPECT_EQ(log, c.expectedLog);
  }
}

TEST(LVNetSnpeRuntimeTableTest, SlotsFollowTheNameListWithTheVersionFamilyFirst) {
  static_assert(SnpeRuntime::kEntryCount == 142, "142 entry points");
  static_assert(SnpeRuntime::kVersionEntryCount == 7, "seven version names");
  const char* const versionFamily[] = {
      "Snpe_Util_GetLibraryVersion", "Snpe_DlVersion_Delete",   "Snpe_DlVersion_GetMajor",
      "Snpe_DlVersion_GetMinor",     "Snpe_DlVersion_GetTeeny", "Snpe_DlVersion_GetBuild",
      "Snpe_DlVersion_ToString"};
  for (int slot = 0; slot < SnpeRuntime::kVersionEntryCount; ++slot) {
    EXPECT_STREQ(SnpeRuntime::entryName(static_cast<SnpeRuntime::Entry>(slot)),
                 versionFamily[slot]);
  }
  EXPECT_STREQ(SnpeRuntime::entryName(SnpeRuntime::Snpe_Util_IsRuntimeAvailable),
               "Snpe_Util_IsRuntimeAvailable");
  EXPECT_EQ(SnpeRuntime::Snpe_Util_IsRuntimeAvailable, 7);
  EXPECT_STREQ(SnpeRuntime::entryName(SnpeRuntime::Snpe_SNPE_GetDiagLogInterface_Ref),
               "Snpe_SNPE_GetDiagLogInterface_Ref");
  EXPECT_EQ(SnpeRuntime::Snpe_SNPE_GetDiagLogInterface_Ref, 141);
  std::set<std::string> names;
  for (int slot = 0; slot < SnpeRuntime::kEntryCount; ++slot) {
    const std::string name = SnpeRuntime::entryName(static_cast<SnpeRuntime::Entry>(slot));
    EXPECT_EQ(name.rfind("Snpe_", 0), 0u) << slot;
    names.insert(name);
  }
  EXPECT_EQ(names.size(), 142u);
}

}  // namespace
