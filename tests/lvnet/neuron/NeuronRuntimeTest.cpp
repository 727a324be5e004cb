// The Neuron runtime table loads once per process, so each case runs the probe in a fresh
// process with its own working folder (for the "./" names), library path and extra library
// paths. Most cases use a library that defines every name of the table, so the families the
// table resolves show in the counts (3 always-looked-up names, 17 first-interface slots, 17
// of the second interface's 18, 26 of the muxer); one case loads the stand-in runtime, which
// lacks some names.

#include "lvnet/backends/neuron/NeuronRuntime.h"

#include <gtest/gtest.h>
#include <stdlib.h>
#include <unistd.h>

#include <string>
#include <type_traits>
#include <utility>
#include <vector>

#include "lvnet/common/ChildProcess.h"

namespace {

using LVNet::NeuronRuntime;

// The folder doubles as a library search path entry, so a case that passes Names("7") lets the
// loader find only the libraries in that one folder.
std::string Names(const std::string& variant) {
  return std::string(LV_NEURON_NAMES_DIR) + "/" + variant;
}
// The plain variant has no suffix in its file name. NamesLib("7") ends in
// "/7/libneuron_runtime.7.so", NamesLib("plain") in "/plain/libneuron_runtime.so".
std::string NamesLib(const std::string& variant) {
  return Names(variant) + (variant == "plain" ? "/libneuron_runtime.so"
                                              : "/libneuron_runtime." + variant + ".so");
}

// The cases fill this by position, so the order of the fields is part of every entry in the table
// below.
struct TableCase {
  const char* what;
  std::string libraryPath;  // LD_LIBRARY_PATH, or empty
  std::string cwdLink;      // a file linked into the working folder under its own name
  // Steps for the probe, such as "names:<library>:8" to have that library report major 8, or
  // "check:<library>" to print whether it is open afterwards.
  std::vector<std::string> args;
  std::string expected;
};

// Gives each test a temporary folder that serves as the probe's working folder, holding at most
// one link at a time.
class LVNetNeuronRuntimeTest : public ::testing::Test {
 protected:
  void SetUp() override {
    // mkdtemp writes the final name over the X's, so this must be a writable array and not a
    // pointer to a literal.
    char folder[] = "/tmp/lv_neuron_table_XXXXXX";
    ASSERT_NE(mkdtemp(folder), nullptr);
    m_dir = folder;
  }
  void TearDown() override {
    // The link goes first, because rmdir removes only an empty folder.
    if (!m_link.empty()) unlink(m_link.c_str());
    rmdir(m_dir.c_str());
  }

  // Takes away the link of the case before, so a "./" library from one case can't be found by the
  // next, then runs the probe and returns what it printed.
  std::string Run(const TableCase& c) {
    if (!m_link.empty()) unlink(m_link.c_str());
    m_link.clear();
    if (!c.cwdLink.empty()) {
      // symlink succeeds even when its target does not exist, so a library that was not built has
      // to be caught here.
      EXPECT_EQ(access(c.cwdLink.c_str(), R_OK), 0) << c.cwdLink;
      // The substring starts at the last slash, so ".../5/libneuron_runtime.5.so" becomes
      // "<m_dir>/libneuron_runtime.5.so".
      m_link = m_dir + c.cwdLink.substr(c.cwdLink.rfind('/'));
      EXPECT_EQ(symlink(c.cwdLink.c_str(), m_link.c_str()), 0);
    }
    std::vector<std::pair<std::string, std::string>> env;
    if (!c.libraryPath.empty()) env.emplace_back("LD_LIBRARY_PATH", c.libraryPath);
    const lvtest::ChildResult result = lvtest::RunProbe(LV_NEURON_PROBE_PATH, c.args, env, m_dir);
    // A bad exit is recorded without stopping, so the output is still compared and shows how far
    // the probe came.
    EXPECT_EQ(result.exitCode, 0);
    return result.out;
  }

  std::string m_dir;
  // Empty when no link exists; Run and TearDown both rely on that before they unlink.
  std::string m_link;
};

TEST_F(LVNetNeuronRuntimeTest, TheFirstLibraryThatOpensEndsTheSearchAndItsMajorPicksTheFamilies) {
  const std::string notLoaded = "loaded=0 major=0 version=0.0.0 ";
  const std::string lib7 = NamesLib("7"), lib6 = NamesLib("6"), lib5 = NamesLib("5");
  const std::string plain = NamesLib("plain");
  // A library can be opened and still not count as loaded. Reporting 8 gives version=8.4.9 with
  // major=0 and only the 3 always-looked-up names, and the trailing "open ...=0" line proves that
  // the search did not go on to the next library.
  const std::vector<TableCase> cases = {
      {"no library opens", "", "", {},
       notLoaded + "always=0 first=0 second=0 muxer=0 library=none\n"},
      {"only the plain name, reporting 5: first and second interfaces, no muxer", Names("plain"),
       "", {},
       "loaded=1 major=5 version=5.4.9 always=3 first=17 second=17 muxer=0 "
       "library=plain/libneuron_runtime.so\n"},
      {".7.so reporting 8 stops the search though .6.so is on the path",
       Names("7") + ":" + Names("6"), "", {"names:" + lib7 + ":8", "check:" + lib6},
       "loaded=0 major=0 version=8.4.9 always=3 first=0 second=0 muxer=0 "
       "library=7/libneuron_runtime.7.so\n"
                   "open 6/libneuron_runtime.6.so=0\n"},
      {"a failing version query stops the search", Names("7") + ":" + Names("6"), "",
       {"names:" + lib7 + ":fail", "check:" + lib6},
       notLoaded + "always=3 first=0 second=0 muxer=0 library=7/libneuron_runtime.7.so\n"
                   "open 6/libneuron_runtime.6.so=0\n"},
      {"the extra library paths come before the list", Names("7"), "",
       {"extra:" + m_dir + "/missing.so", "extra:" + lib6, "check:" + lib7},
       "loaded=1 major=6 version=6.4.9 always=3 first=17 second=17 muxer=26 "
       "library=6/libneuron_runtime.6.so\n"
       "open 7/libneuron_runtime.7.so=0\n"},
      {"major 7: muxer, second and first; a later failing query reads as major 0", Names("7"),
       "", {"refail:" + lib7},
       "loaded=1 major=7 version=7.4.9 always=3 first=17 second=17 muxer=26 "
       "library=7/libneuron_runtime.7.so\n"
       "major after failure=0\n"},
      {"major 4: the first interface only", Names("7"), "", {"names:" + lib7 + ":4"},
       "loaded=1 major=4 version=4.4.9 always=3 first=17 second=0 muxer=0 "
       "library=7/libneuron_runtime.7.so\n"},
      {"major 3 is not loaded", Names("7"), "", {"names:" + lib7 + ":3"},
       "loaded=0 major=0 version=3.4.9 always=3 first=0 second=0 muxer=0 "
       "library=7/libneuron_runtime.7.so\n"},
      {"./libneuron_runtime.5.so comes before the plain name", Names("plain"), lib5, {},
       "loaded=1 major=5 version=5.4.9 always=3 first=17 second=17 muxer=0 "
       "library=./libneuron_runtime.5.so\n"},
      {"the stand-in: loaded whatever names it lacks", LV_TESTLIB_DIR, "", {},
       "loaded=1 major=7 version=7.1.2 always=3 first=12 second=14 muxer=18 "
       "library=testlib/libneuron_runtime.7.so\n"},
      {"eight threads at once: one table", Names("6"), "", {"threads:8"},
       "threads=8 same=1\n"
       "loaded=1 major=6 version=6.4.9 always=3 first=17 second=17 muxer=26 "
       "library=6/libneuron_runtime.6.so\n"},
  };
  ASSERT_FALSE(cases.empty());
  for (const TableCase& c : cases) {
    SCOPED_TRACE(c.what);
    EXPECT_EQ(Run(c), c.expected);
  }
}

// The leading :: picks the global function declaration and not the table entry of the same name. A
// slot whose type drifts from its declaration stops the build here instead of calling through a
// wrong signature.
#define LV_CHECK_NEURON_SLOT(name)                                                         \
  static_assert(                                                                           \
      std::is_same<NeuronRuntime::Slot<NeuronRuntime::name>::Fn, decltype(&::name)>::value, \
      #name " is typed by its declaration");
LV_NEURON_DECLARED_ENTRIES(LV_CHECK_NEURON_SLOT)
#undef LV_CHECK_NEURON_SLOT
static_assert(std::is_same<NeuronRuntime::Slot<NeuronRuntime::kUnresolvedSecondSlot>::Fn,
                           void*>::value,
              "the unresolved slot stays untyped");

// The expected names come from the same list macros, with an empty string put by hand where the
// unresolved slot lies: 3 + 17 + 9 names come before it, so it has index 29.
TEST(LVNetNeuronRuntimeTableTest, SixtyFourSlotsInTableOrderWithOneNeverResolved) {
  const char* const expected[] = {
#define LV_NEURON_NAME(name) #name,
      LV_NEURON_ALWAYS_ENTRIES(LV_NEURON_NAME) LV_NEURON_FIRST_ENTRIES(LV_NEURON_NAME)
          LV_NEURON_SECOND_ENTRIES_A(LV_NEURON_NAME) "",
      LV_NEURON_SECOND_ENTRIES_B(LV_NEURON_NAME) LV_NEURON_MUXER_ENTRIES(LV_NEURON_NAME)
#undef LV_NEURON_NAME
  };
  static_assert(sizeof(expected) / sizeof(expected[0]) == 64, "64 names");
  for (int slot = 0; slot < NeuronRuntime::kEntryCount; ++slot) {
    EXPECT_STREQ(NeuronRuntime::entryName(static_cast<NeuronRuntime::Entry>(slot)),
                 expected[slot]);
  }
  // The starts follow from the family sizes: 3, then 3 + 17 = 20, then 20 + 18 = 38 with the
  // unresolved slot counted. The muxer's 26 names end the table at 64.
  EXPECT_EQ(NeuronRuntime::kFirstInterfaceBegin, 3);
  EXPECT_EQ(NeuronRuntime::kSecondInterfaceBegin, 20);
  EXPECT_EQ(NeuronRuntime::kUnresolvedSecondSlot, 29);
  EXPECT_EQ(NeuronRuntime::kMuxerBegin, 38);
  // These names are spelled out, so they also hold the table against something other than the
  // macros that built the expected list.
  EXPECT_STREQ(NeuronRuntime::entryName(NeuronRuntime::NeuronRuntimeV2_getOutputNumber),
               "NeuronRuntimeV2_getOutputNumber");
  EXPECT_STREQ(NeuronRuntime::entryName(NeuronRuntime::NeuronRuntimeV2_getInputSize),
               "NeuronRuntimeV2_getInputSize");
  EXPECT_STREQ(NeuronRuntime::entryName(NeuronRuntime::NeuronDLAMuxer_inferenceFenced),
               "NeuronDLAMuxer_inferenceFenced");
  // Slot 63 is the last one; the index just past it must give an empty string and not read beyond
  // the table.
  EXPECT_STREQ(NeuronRuntime::entryName(static_cast<NeuronRuntime::Entry>(64)), "");
}

}  // namespace
