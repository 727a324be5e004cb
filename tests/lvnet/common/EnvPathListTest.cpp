// Environment path lists. The table of applied texts is process-wide and never freed, so
// every case that applies runs its steps in a fresh process (the probe's step language is in
// env_probe.cpp); building a value touches only the list and is checked here.

#include "lvnet/backends/common/EnvPathList.h"

#include <gtest/gtest.h>

#include <cstdlib>
#include <string>
#include <vector>

#include "lvnet/common/ChildProcess.h"

namespace {

using LVNet::EnvPathList;

struct EnvCase {
  const char* what;
  std::vector<std::string> steps;
  std::string expected;
};

TEST(LVNetEnvPathListTest, AppliedListsReachTheEnvironmentAsTheTableAllows) {
  const std::string x507(507, 'x');
  const std::vector<EnvCase> cases = {
      {"unset variable: one prepend leaves a trailing semicolon",
       {"list:ADSP_LIBRARY_PATH:/a", "get:ADSP_LIBRARY_PATH"}, "ADSP_LIBRARY_PATH=/a;\n"},
      {"prepends go in front of the old value",
       {"set:LV_ENV_X=x", "list:LV_ENV_X:/b:/a", "get:LV_ENV_X"}, "LV_ENV_X=/a;/b;x\n"},
      {"a list without prepends applies the current value",
       {"set:LV_ENV_X=x", "list:LV_ENV_X", "get:LV_ENV_X"}, "LV_ENV_X=x\n"},
      // With the first name's entry reused, 1 + 62 + 1 names fill the 64 entries exactly.
      {"the same name twice keeps one entry",
       {"list:LV_ENV_R:1", "list:LV_ENV_R:2", "fill:LV_ENV_F:62", "list:LV_ENV_LAST:z",
        "get:LV_ENV_R", "get:LV_ENV_LAST"},
       "LV_ENV_R=2;1;\nLV_ENV_LAST=z;\n"},
      {"a 65th name is ignored and keeps its old value",
       {"fill:LV_ENV_F:64", "set:LV_ENV_LATE=old", "list:LV_ENV_LATE:/new", "get:LV_ENV_LATE",
        "get:LV_ENV_F0", "get:LV_ENV_F63"},
       "LV_ENV_LATE=old\nLV_ENV_F0=v;\nLV_ENV_F63=v;\n"},
      {"a 65th unset name stays unset",
       {"fill:LV_ENV_F:64", "list:LV_ENV_NEW:/new", "get:LV_ENV_NEW"}, "LV_ENV_NEW unset\n"},
      {"a full table still updates its own names",
       {"fill:LV_ENV_F:64", "list:LV_ENV_F5:/w", "get:LV_ENV_F5"}, "LV_ENV_F5=/w;v;\n"},
      // "LVL=" and the terminator leave 507 characters of value in 512 bytes.
      {"a long value is cut to fit its entry",
       {"long:LVL=x*600", "list:LVL", "get:LVL"}, "LVL=" + x507 + "\n"},
      {"a long value with a prepend keeps its front",
       {"long:LVL=x*600", "list:LVL:/p", "get:LVL"}, "LVL=/p;" + x507.substr(3) + "\n"},
      {"a value of exactly 507 characters is kept whole",
       {"long:LVL=y*504", "list:LVL:/p", "get:LVL"}, "LVL=/p;" + std::string(504, 'y') + "\n"},
      {"a name holding '=' is not applied",
       {"set:LV_ENV_EQ=keep", "list:LV_ENV_EQ=bad:/x", "get:LV_ENV_EQ"}, "LV_ENV_EQ=keep\n"},
  };
  ASSERT_FALSE(cases.empty());
  for (const EnvCase& c : cases) {
    SCOPED_TRACE(c.what);
    const lvtest::ChildResult result = lvtest::RunProbe(LV_ENV_PROBE_PATH, c.steps, {}, "/");
    EXPECT_EQ(result.exitCode, 0);
    EXPECT_EQ(result.out, c.expected);
  }
}

TEST(LVNetEnvPathListTest, ValueStartsFromTheVariableCutTo511Characters) {
  setenv("LV_ENV_TEST_LONG", std::string(600, 'q').c_str(), 1);
  EXPECT_EQ(EnvPathList("LV_ENV_TEST_LONG").value(), std::string(511, 'q'));
  unsetenv("LV_ENV_TEST_LONG");
  EXPECT_EQ(EnvPathList("LV_ENV_TEST_LONG").value(), "");

  EnvPathList list("LV_ENV_TEST_LONG");
  EXPECT_EQ(&list.prepend("/b").prepend("/a"), &list);
  EXPECT_EQ(list.value(), "/a;/b;");
  EXPECT_EQ(list.name(), "LV_ENV_TEST_LONG");
  EXPECT_EQ(std::getenv("LV_ENV_TEST_LONG"), nullptr);  // nothing applied yet
}

TEST(LVNetEnvPathListTest, EnvSetterIsTheSameList) {
  static_assert(std::is_same<LVNet::EnvSetter, EnvPathList>::value, "one class, two names");
  const lvtest::ChildResult result = lvtest::RunProbe(
      LV_ENV_PROBE_PATH,
      {"set:ADSP_LIBRARY_PATH=/vendor/dsp", "list:ADSP_LIBRARY_PATH:/system/vendor/lib/rfsa/adsp:"
                                            "/system/lib/rfsa/adsp",
       "get:ADSP_LIBRARY_PATH"},
      {}, "/");
  EXPECT_EQ(result.out,
            "ADSP_LIBRARY_PATH=/system/lib/rfsa/adsp;/system/vendor/lib/rfsa/adsp;/vendor/dsp\n");
}

}  // namespace
