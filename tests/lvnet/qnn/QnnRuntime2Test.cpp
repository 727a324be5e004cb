// The QNN runtime of the later session forms: library search, flavours and provider answers
// with libraries of our own, and what it reports with no QNN library at all. Every case runs
// in a fresh process, since the runtime is built once per process.

#include <dlfcn.h>
#include <gtest/gtest.h>
#include <stdlib.h>
#include <unistd.h>

#include <atomic>
#include <chrono>
#include <cstring>
#include <string>
#include <thread>
#include <vector>

#include "QnnStandInControl.h"
#include "lv_platform/StandInRuntime.h"
#include "lvnet/backends/common/VendorCalls.h"
#include "lvnet/backends/qnn/QnnLibraryTable.h"
#include "lvnet/backends/qnn/QnnRuntime2.h"
#include "lvnet/backends/qnn/QnnTensors.h"
#include "lvnet/core/WrapperSettingsTesting.h"
#include "lvnet/qnn/QnnRuntime2TestSupport.h"
#include "lvnet/qnn/QnnRuntimeTestFolder.h"

namespace {

using LVNet::QnnGraphInfo;
using LVNet::QnnRuntime2;
using namespace lvqnntest;

// Every case built on this fixture works in two steps: the parent makes library links in the
// case's folder with Link, then a child process calls EnterChild before anything else and builds
// the runtime there. EnterChild has to come first, because the "./lib..." candidates are resolved
// against the working folder and the steering variables are set after it.
class LVNetQnnRuntime2Test : public QnnRuntimeFolderTest {
 protected:
  LVNetQnnRuntime2Test() : QnnRuntimeFolderTest("lv_qnn_runtime") {}

  // The child's start: its working folder is the case's own, nothing steers the library.
  void EnterChild() {
    // LD_LIBRARY_PATH is not among the names handed over here. The system interface case sets it
    // in the parent and depends on the child still having it.
    EnterFolder({"ADSP_LIBRARY_PATH", "LVNET_ENABLE_UPD", "LVNET_ENABLE_PD", "LV_QNN_TINY_MODE"});
  }
};

// The accessors answer with zeros, an empty string and null handles as long as the runtime's
// status is not 0, even if a provider was found. This helper is therefore used after every kind of
// failed construction: no list (-160000), no library (-160001) and a rejected provider (-160002,
// -160003, -160012).
void ExpectNoAccessibleState(const QnnRuntime2& runtime) {
  LVQ_EQ(runtime.apiMajor(), 0);
  LVQ_EQ(runtime.apiMinor(), 0);
  LVQ_EQ(runtime.apiPatch(), 0);
  LVQ_EQ(runtime.buildId(), std::string());
  LVQ_TRUE(runtime.backendHandle() == nullptr);
  LVQ_TRUE(runtime.deviceHandle() == nullptr);
  LVQ_EQ(runtime.isInitialised(), false);
}

// What the tiny provider's roles received (its LvQnnTiny_state).
struct LvQnnTinyState {
  // Indexed by function table position: 1 and 7 create and free the backend, 23 and 25 the log, 36
  // and 39 the device, so 40 slots reach just as far as the device free. The counters are atomic
  // because the timeout case polls one while another thread is inside the provider. The struct is
  // read through a pointer obtained from the provider, so field order and types must match the
  // provider's own definition.
  std::atomic<int> calls[40];
  int lastLogLevel;
  // Domain of the last device creation: 0 unsigned, 1 signed, and -1 while no device has been
  // created.
  int lastDomain;
  void* lastFreedDevice;
  void* lastFreedBackend;
  // The log handle that backend creation received, null when the runtime had no log to pass on.
  void* backendLog;
};

// The tiny provider as the runtime loaded it, in this (child) process.
LvQnnTinyState& Tiny() {
  // A zeroed fallback lets a missing provider show up as a failed check below instead of a null
  // dereference in the caller.
  static LvQnnTinyState none = {};
  // RTLD_NOLOAD only finds a library that is already loaded, so this must run after
  // QnnRuntime2::instance has opened the provider. The loader recognises the same file behind a
  // different path, so the state returned belongs to the copy the runtime opened through its link.
  void* library = dlopen(LV_QNN_TINY_PROVIDER, RTLD_NOW | RTLD_NOLOAD);
  const auto state =
      library != nullptr
          ? reinterpret_cast<LvQnnTinyState* (*)()>(dlsym(library, "LvQnnTiny_state"))
          : nullptr;
  LVQ_TRUE(state != nullptr);
  return state != nullptr ? *state() : none;
}

// Gives the address of one of the tiny provider's system functions, so that a case can tell by
// pointer identity which of them landed at a table position. As with Tiny, the provider has to be
// loaded already.
void* TinySystemEntry(int index) {
  void* library = dlopen(LV_QNN_TINY_PROVIDER, RTLD_NOW | RTLD_NOLOAD);
  const auto entry = library != nullptr
                         ? reinterpret_cast<void* (*)(int)>(dlsym(library, "LvQnnTiny_systemEntry"))
                         : nullptr;
  return entry != nullptr ? entry(index) : nullptr;
}

// These texts are handed to CountLogged to count the runtime's warnings, so a change of wording in
// the runtime has to be repeated here.
const char kSignedRefused[] =
    "Failed to create signedPD device, using \"export LVNET_ENABLE_UPD=ON\" to switch Unsigned "
    "PD or register device with tool.";
const char kUnsignedRefused[] = "Failed to create unsignedPD device.";
const char kNoSystem[] = "Failed to load system interface.";

// A plain TEST is enough, since the flavour is worked out from the path text and the value passed
// in, without opening a library. A later rule overwrites an earlier one:
// "/vendor/lib64/camera/libQnnHtp.so" ends in the name that gives 5 elsewhere, yet comes out as
// 101. A match also replaces a value carried in, as 101 becoming 5 in the last row shows.
TEST(LVNetQnnLibraryFlavour, RulesRunInOrderAndTheLastMatchWins) {
  struct Case {
    const char* path;
    // The flavour known so far. With no matching rule, 0 turns into 1000 while any other value,
    // such as 7, is kept.
    int32_t current;
    int32_t expected;
  };
  const std::vector<Case> cases = {
      {"./libQnnCpu.so", 0, 1},
      {"/vendor/lib64/libQnnGpuLV.so", 0, 1000},  // the LV variants match no rule
      {"libQnnGpu.so", 0, 1},
      {"/vendor/lib64/libQnnDspV65Stub.so", 0, 1},
      {"/vendor/lib64/libQnnDspV66Stub.so", 0, 2},
      {"./libQnnHtpStub.so", 0, 3},
      {"/system/lib64/libQnnHtpAltPrepStub.so", 0, 4},
      {"./libQnnHtp.so", 0, 5},
      {"/vendor/lib64/camera/libQnnHtpAltPrepV69Stub.so", 0, 100},
      {"/vendor/lib64/camera/libQnnHtp.so", 0, 101},
      {"./libQnnHtpAltPrepV69Stub.so", 0, 1000},  // only under camera/
      {"/opt/libSomething.so", 0, 1000},
      {"/opt/libSomething.so", 7, 7},  // no match keeps the value so far
      {"./libQnnHtp.so", 101, 5},
  };
  // An empty table would let the loop pass without checking anything; the other table-driven cases
  // have the same guard.
  ASSERT_FALSE(cases.empty());
  for (const Case& c : cases) {
    EXPECT_EQ(LVNet::qnnLibraryFlavour(c.path, c.current), c.expected) << c.path;
  }
}

// Kinds without a library list give status -160000 and no open is attempted. initDevice then fails
// with its own code, -160004, but the status keeps the first error, and releaseDevice still
// returns 0 because there is nothing to free. The call counter for position 1 reads 1 although no
// function was there to call: the attempt itself is counted.
TEST_F(LVNetQnnRuntime2Test, KindsWithoutAListOpenNothingAndReportNoDevice) {
  const std::vector<uint32_t> kinds = {1, 2, 3, 7};
  ASSERT_FALSE(kinds.empty());
  for (const uint32_t kind : kinds) {
    SCOPED_TRACE(kind);
    // Each kind needs its own child, since a second instance call in the same process would return
    // the runtime built for the first kind.
    LVQ_IN_FRESH_PROCESS({
      EnterChild();
      LVNet::resetVendorCalls();
      QnnRuntime2& runtime = QnnRuntime2::instance(kind);
      LVQ_EQ(runtime.status(), -160000);
      LVQ_EQ(Opens().tried.size(), 0u);
      LVQ_EQ(QnnRuntime2::libraryFlavour(), 0);
      ExpectNoAccessibleState(runtime);
      const LVNet::QnnFunctionTable table = runtime.functionTable();
      for (void* entry : table.entries) LVQ_TRUE(entry == nullptr);
      // Nothing to call: the backend entry is missing, the status keeps its code.
      LVQ_EQ(runtime.initDevice(false), -160004);
      LVQ_EQ(runtime.status(), -160000);
      LVQ_EQ(runtime.releaseDevice(), 0);
      LVQ_EQ(LVNet::vendorCallCount(6, 1), 1u);
    });
  }
}

// Here a list exists but none of its entries opens, which gives -160001 rather than the -160000 of
// a kind without a list. Comparing the whole vector of tried paths fixes their order as well as
// their number, and each open must use RTLD_NOW | RTLD_GLOBAL.
TEST_F(LVNetQnnRuntime2Test, WithNoQnnLibraryEveryListIsWalkedAndTheRuntimeReportsIt) {
  struct Case {
    uint32_t kind;
    // Row of kQnnLibraryTable that the kind has to walk; kinds 0 and 6 share the CPU row.
    LVNet::QnnLibraryKind list;
  };
  const std::vector<Case> cases = {{0, LVNet::kQnnCpuLibraries},
                                   {6, LVNet::kQnnCpuLibraries},
                                   {4, LVNet::kQnnGpuLibraries},
                                   {5, LVNet::kQnnHtpLibraries}};
  ASSERT_FALSE(cases.empty());
  for (const Case& c : cases) {
    SCOPED_TRACE(c.kind);
    LVQ_IN_FRESH_PROCESS({
      EnterChild();
      QnnRuntime2& runtime = QnnRuntime2::instance(c.kind);
      LVQ_EQ(runtime.status(), -160001);
      const std::vector<std::string> expected = ListList(LVNet::kQnnLibraryTable[c.list]);
      LVQ_EQ(Opens().tried.size(), expected.size());
      LVQ_TRUE(Opens().tried == expected);
      for (int flags : Opens().flags) LVQ_EQ(flags, RTLD_NOW | RTLD_GLOBAL);
      LVQ_EQ(QnnRuntime2::libraryFlavour(), 0);
      ExpectNoAccessibleState(runtime);
      LVQ_EQ(runtime.initDevice(true), -160004);
      LVQ_EQ(runtime.status(), -160001);
      LVQ_EQ(runtime.isInitialised(), false);
    });
  }
}

// The HTP list has 24 candidates, all tried by the first call. If the second call with kind 0
// built or searched again, the count would rise above 24 or CPU names would appear among the
// paths, so both the count and the list are compared after it.
TEST_F(LVNetQnnRuntime2Test, TheFirstCallersKindDecidesAndLaterKindsShareTheRuntime) {
  LVQ_IN_FRESH_PROCESS({
    EnterChild();
    QnnRuntime2& first = QnnRuntime2::instance(5);
    const size_t tried = Opens().tried.size();
    QnnRuntime2& second = QnnRuntime2::instance(0);
    LVQ_TRUE(&first == &second);
    LVQ_EQ(tried, 24u);
    LVQ_EQ(Opens().tried.size(), 24u);
    LVQ_TRUE(Opens().tried == ListList(LVNet::kQnnLibraryTable[LVNet::kQnnHtpLibraries]));
  });
}

// The three extra paths cover three outcomes: missing.so does not open, the empty library opens
// but lacks the provider query and is closed again, and the tiny provider has the query. Having
// the query ends the search even though its answer is a failure, so the status is -160002 and
// "./libQnnHtp.so" is not tried. The flavour is 1000 because libLvTiny.so matches no rule.
TEST_F(LVNetQnnRuntime2Test, ExtraPathsComeFirstAndACandidateWithoutTheQueryIsClosed) {
  const std::string empty = Link("libLvEmpty.so", LV_QNN_EMPTY_LIBRARY);
  const std::string tiny = Link("libLvTiny.so", LV_QNN_TINY_PROVIDER);
  Link("libQnnHtp.so", LV_QNN_TINY_PROVIDER);  // "./libQnnHtp.so", never reached
  LVQ_IN_FRESH_PROCESS({
    EnterChild();
    LVNet::SetLibraryPathsForTesting({m_dir + "/missing.so", empty, tiny});
    QnnRuntime2& runtime = QnnRuntime2::instance(5);
    // The tiny provider's query fails: the search ended at it.
    LVQ_EQ(runtime.status(), -160002);
    const std::vector<std::string> expected = {m_dir + "/missing.so", empty, tiny};
    LVQ_TRUE(Opens().tried == expected);
    LVQ_EQ(Opens().closed.size(), 1u);
    if (Opens().closed.size() == 1 && Opens().opened.size() == 3) {
      // The opened handles line up with the tried paths: 0 is missing.so, 1 the empty library, 2
      // the tiny provider. The single closed handle must therefore be entry 1, and the provider
      // stays open.
      LVQ_TRUE(Opens().opened[1] != nullptr);
      LVQ_TRUE(Opens().closed[0] == Opens().opened[1]);
    }
    LVQ_EQ(QnnRuntime2::libraryFlavour(), 1000);
  });
}

// LV_QNN_TINY_MODE is left unset, so the provider's query fails with -160002 in every row. Flavour
// and DSP path are still set, which shows that they come from the path found and not from the
// provider's answer. Only flavours 100 and 101 touch ADSP_LIBRARY_PATH, and since EnterChild deals
// with that variable first, the result holds just the two camera folders.
TEST_F(LVNetQnnRuntime2Test, TheFoundPathGivesTheFlavourAndCameraLibrariesExtendTheDspPath) {
  struct Case {
    const char* name;   // link in the case's folder
    // The camera rows need the extra path because the flavour rules look for "camera/" in the
    // path, and libLvUnnamed.so because the lists do not lead to it.
    bool throughExtra;  // as an extra path, else found as "./<name>"
    int32_t flavour;
    const char* dspPath;  // ADSP_LIBRARY_PATH afterwards, null when unset
  };
  const std::vector<Case> cases = {
      {"camera/libQnnHtp.so", true, 101, "/vendor/lib64/camera;/vendor/etc/camera;"},
      {"camera/libQnnHtpAltPrepV69Stub.so", true, 100, "/vendor/lib64/camera;/vendor/etc/camera;"},
      {"libQnnHtp.so", false, 5, nullptr},
      {"libQnnHtpStub.so", false, 3, nullptr},
      {"libQnnDspV66Stub.so", false, 2, nullptr},
      {"libLvUnnamed.so", true, 1000, nullptr},
  };
  ASSERT_FALSE(cases.empty());
  for (const Case& c : cases) {
    SCOPED_TRACE(c.name);
    const std::string path = Link(c.name, LV_QNN_TINY_PROVIDER);
    LVQ_IN_FRESH_PROCESS({
      EnterChild();
      if (c.throughExtra) LVNet::SetLibraryPathsForTesting({path});
      QnnRuntime2& runtime = QnnRuntime2::instance(5);
      LVQ_EQ(runtime.status(), -160002);
      LVQ_EQ(QnnRuntime2::libraryFlavour(), c.flavour);
      const char* dsp = getenv("ADSP_LIBRARY_PATH");
      LVQ_EQ(dsp != nullptr, c.dspPath != nullptr);
      if (dsp != nullptr && c.dspPath != nullptr) LVQ_EQ(std::string(dsp), std::string(c.dspPath));
    });
    // A link left behind could be found as "./<name>" by the next row's search and give that row
    // the wrong flavour.
    unlink(path.c_str());
    // This drops the last entry of m_made, so it is right only while the link just removed is the
    // latest one made.
    m_made.pop_back();
  }
}

// A provider that answers badly ends the search just as a good one does: exactly one path is tried
// and the runtime does not go on to later candidates. A failed query and a null list share
// -160002, an empty list gives -160003 and an unsuitable provider generation -160012. The flavour
// is 1 throughout, as it follows from the name libQnnCpu.so.
TEST_F(LVNetQnnRuntime2Test, ProviderListAnswersGiveTheirCodes) {
  struct Case {
    const char* mode;
    int32_t status;
  };
  const std::vector<Case> cases = {
      {"fail", -160002}, {"null", -160002}, {"zero", -160003}, {"firstgen", -160012}};
  ASSERT_FALSE(cases.empty());
  const std::string tiny = Link("libQnnCpu.so", LV_QNN_TINY_PROVIDER);
  for (const Case& c : cases) {
    SCOPED_TRACE(c.mode);
    LVQ_IN_FRESH_PROCESS({
      EnterChild();
      setenv("LV_QNN_TINY_MODE", c.mode, 1);
      QnnRuntime2& runtime = QnnRuntime2::instance(0);
      LVQ_EQ(runtime.status(), c.status);
      LVQ_EQ(QnnRuntime2::libraryFlavour(), 1);
      ExpectNoAccessibleState(runtime);
      // The search ended at "./libQnnCpu.so" and no system library was looked for.
      LVQ_EQ(Opens().tried.size(), 1u);
    });
  }
}

// The tiny provider of core API 2.<minor>, found as `name` in the case's folder (through the
// extra paths when the name holds a folder or matches no list entry, else as "./<name>").
#define LVQ_TINY_V2(minor)             \
  setenv("LV_QNN_TINY_MODE", "v2", 1); \
  setenv("LV_QNN_TINY_MINOR", #minor, 1)

// Device initialisation counts its holders. Two initDevice calls bring the count to 2 with a
// single creation; the first release leaves 1 and frees nothing, the second reaches 0 and frees
// device, backend and log. A third release returns 0 without another free, and the initDevice
// after it creates backend and device a second time, so their counters go from 1 to 2.
TEST_F(LVNetQnnRuntime2Test, DeviceInitialisationCreatesOnceAndTheLastReleaseFrees) {
  const std::string path = Link("camera/libQnnHtp.so", LV_QNN_TINY_PROVIDER);
  LVQ_IN_FRESH_PROCESS({
    EnterChild();
    LVQ_TINY_V2(7);
    LVNet::SetLibraryPathsForTesting({path});
    LVNet::SetRuntimeLogLevelForTesting(3);
    QnnRuntime2& runtime = QnnRuntime2::instance(5);
    LVQ_EQ(runtime.status(), 0);
    LVQ_EQ(runtime.apiMajor(), 2);
    LVQ_EQ(runtime.apiMinor(), 7);
    LVQ_EQ(runtime.apiPatch(), 1);
    LVQ_EQ(QnnRuntime2::libraryFlavour(), 101);
    // 2.7.1 takes the first system library that opens; there is none.
    LVQ_EQ(CountLogged(kLogWarning, kNoSystem), 1);
    LVNet::resetVendorCalls();
    LvQnnTinyState& tiny = Tiny();

    LVQ_EQ(runtime.initDevice(false), 0);
    LVQ_EQ(runtime.isInitialised(), true);
    LVQ_EQ(tiny.lastLogLevel, 3);
    LVQ_TRUE(tiny.backendLog != nullptr);
    LVQ_TRUE(runtime.backendHandle() != nullptr);
    LVQ_TRUE(runtime.deviceHandle() != nullptr);
    LVQ_EQ(tiny.lastDomain, 0);
    LVQ_EQ(runtime.initDevice(false), 0);
    const std::vector<int> created = {23, 1, 36, 33, 34};
    for (int position : created) {
      // Positions 23, 1 and 36 create log, backend and device, while 33 and 34 fetch and free the
      // platform information. All stay at one call after two initialisations, since the second
      // only adds a holder.
      LVQ_EQ(tiny.calls[position].load(), 1);
      // One call that reaches the provider adds two to this counter, hence 2 beside a provider
      // count of 1. An attempt on a missing entry adds only one, as the case for kinds without a
      // list shows.
      LVQ_EQ(LVNet::vendorCallCount(6, position), 2u);
    }
    void* device = runtime.deviceHandle();
    void* backend = runtime.backendHandle();

    LVQ_EQ(runtime.releaseDevice(), 0);
    LVQ_EQ(runtime.isInitialised(), true);
    for (int position : {39, 7, 25}) LVQ_EQ(tiny.calls[position].load(), 0);
    LVQ_EQ(runtime.releaseDevice(), 0);
    LVQ_EQ(runtime.isInitialised(), false);
    for (int position : {39, 7, 25}) {
      // Positions 39, 7 and 25 free device, backend and log. They were still at 0 after the first
      // release, so the free belongs to the last holder alone.
      LVQ_EQ(tiny.calls[position].load(), 1);
      LVQ_EQ(LVNet::vendorCallCount(6, position), 2u);
    }
    LVQ_TRUE(tiny.lastFreedDevice == device);
    LVQ_TRUE(tiny.lastFreedBackend == backend);
    // A release without a holder frees nothing more.
    LVQ_EQ(runtime.releaseDevice(), 0);
    LVQ_EQ(tiny.calls[39].load(), 1);
    // The next initialisation creates them anew.
    LVQ_EQ(runtime.initDevice(false), 0);
    LVQ_EQ(tiny.calls[1].load(), 2);
    LVQ_EQ(tiny.calls[36].load(), 2);
    LVQ_EQ(runtime.status(), 0);
  });
}

// The rows sit on both sides of the range: 1 and 5 create a log, while 0, 6 and -1 do not. A log
// that cannot be created is no reason to fail: initDevice still returns 0, the backend is given a
// null log and the release skips the log free. The device free behaves differently, since it is
// called even for the CPU kind, which never created a device, and then receives null.
TEST_F(LVNetQnnRuntime2Test, AVendorLogIsCreatedOnlyForLevelsOneToFive) {
  struct Case {
    int level;
    // The refused creation still reaches the provider and is counted, so this row expects one
    // creation together with one logged error.
    bool logFails;
    int created;       // log-create calls
    int loggerErrors;  // "Failed to init logger"
  };
  const std::vector<Case> cases = {{0, false, 0, 0}, {1, false, 1, 0},  {5, false, 1, 0},
                                   {6, false, 0, 0}, {-1, false, 0, 0}, {2, true, 1, 1}};
  ASSERT_FALSE(cases.empty());
  Link("libQnnCpu.so", LV_QNN_TINY_PROVIDER);
  for (const Case& c : cases) {
    SCOPED_TRACE(c.level);
    LVQ_IN_FRESH_PROCESS({
      EnterChild();
      LVQ_TINY_V2(7);
      if (c.logFails) setenv("LV_QNN_TINY_LOG_FAIL", "1", 1);
      LVNet::SetRuntimeLogLevelForTesting(c.level);
      QnnRuntime2& runtime = QnnRuntime2::instance(0);
      LVQ_EQ(runtime.initDevice(false), 0);
      LvQnnTinyState& tiny = Tiny();
      LVQ_EQ(tiny.calls[23].load(), c.created);
      LVQ_EQ(CountLogged(kLogError, "Failed to init logger"), c.loggerErrors);
      // Without a log the backend gets none, and release frees none.
      LVQ_EQ(tiny.backendLog != nullptr, c.created == 1 && !c.logFails);
      LVQ_EQ(runtime.releaseDevice(), 0);
      LVQ_EQ(tiny.calls[25].load(), c.created == 1 && !c.logFails ? 1 : 0);
      // No device for the CPU kind: the device free receives the null handle.
      LVQ_EQ(tiny.calls[36].load(), 0);
      LVQ_EQ(tiny.calls[39].load(), 1);
      LVQ_TRUE(tiny.lastFreedDevice == nullptr);
    });
  }
}

// A signed domain needs all of this at once: an HTP device, core API 2.2 or later, a flavour other
// than 2 or 3, a request through the flag or LVNET_ENABLE_PD=ON, and LVNET_ENABLE_UPD not set to
// ON. Each row changes one or two of these conditions. With both variables ON, for example, the
// unsigned one wins and the domain is 0.
TEST_F(LVNetQnnRuntime2Test, TheProtectionDomainFollowsKindVersionFlavourFlagAndEnvironment) {
  struct Case {
    const char* what;
    uint32_t kind;
    const char*
        name;  // the library's link; a folder or an unknown name goes through the extra paths
    const char* minor;
    bool flag;
    const char* unsignedEnv;  // LVNET_ENABLE_UPD, null unset
    const char* signedEnv;    // LVNET_ENABLE_PD
    // The value -1 keeps "no device created" apart from the unsigned domain's 0, so the CPU row
    // cannot pass by accident.
    int domain;               // -1 no device, 0 unsigned, 1 signed
  };
  const std::vector<Case> cases = {
      {"flavour 5 with the flag", 5, "libQnnHtp.so", "7", true, nullptr, nullptr, 1},
      {"flavour 4", 5, "libQnnHtpAltPrepStub.so", "7", true, nullptr, nullptr, 1},
      {"flavour 100", 5, "camera/libQnnHtpAltPrepV69Stub.so", "7", true, nullptr, nullptr, 1},
      {"flavour 101", 5, "camera/libQnnHtp.so", "7", true, nullptr, nullptr, 1},
      {"flavour 1000", 5, "libLvUnnamed.so", "7", true, nullptr, nullptr, 1},
      {"flavour 3 stays unsigned", 5, "libQnnHtpStub.so", "7", true, nullptr, nullptr, 0},
      {"flavour 2 stays unsigned", 5, "libQnnDspV66Stub.so", "7", true, nullptr, nullptr, 0},
      {"core 2.1 stays unsigned", 5, "libQnnHtp.so", "1", true, nullptr, nullptr, 0},
      {"core 2.2 is enough", 5, "libQnnHtp.so", "2", true, nullptr, nullptr, 1},
      {"no flag", 5, "libQnnHtp.so", "7", false, nullptr, nullptr, 0},
      {"the signed variable asks", 5, "libQnnHtp.so", "7", false, nullptr, "ON", 1},
      {"only exactly ON counts", 5, "libQnnHtp.so", "7", false, nullptr, "on", 0},
      {"both ON: unsigned", 5, "libQnnHtp.so", "7", true, "ON", "ON", 0},
      {"the unsigned variable wins over the flag", 5, "libQnnHtp.so", "7", true, "ON", nullptr, 0},
      {"the unsigned variable only when ON", 5, "libQnnHtp.so", "7", true, "1", nullptr, 1},
      {"no device for the CPU kind", 0, "libQnnCpu.so", "7", true, nullptr, "ON", -1},
  };
  ASSERT_FALSE(cases.empty());
  for (const Case& c : cases) {
    SCOPED_TRACE(c.what);
    const std::string name = c.name;
    // Decided from the link's name: a name with a folder has to keep "camera/" in the path the
    // runtime sees, and libLvUnnamed.so can be reached only when it is handed over directly.
    const bool extra = name.find('/') != std::string::npos || name == "libLvUnnamed.so";
    const std::string path = Link(name, LV_QNN_TINY_PROVIDER);
    LVQ_IN_FRESH_PROCESS({
      EnterChild();
      setenv("LV_QNN_TINY_MODE", "v2", 1);
      setenv("LV_QNN_TINY_MINOR", c.minor, 1);
      if (c.unsignedEnv != nullptr) setenv("LVNET_ENABLE_UPD", c.unsignedEnv, 1);
      if (c.signedEnv != nullptr) setenv("LVNET_ENABLE_PD", c.signedEnv, 1);
      if (extra) LVNet::SetLibraryPathsForTesting({path});
      QnnRuntime2& runtime = QnnRuntime2::instance(c.kind);
      LVQ_EQ(runtime.status(), 0);
      LVQ_EQ(runtime.initDevice(c.flag), 0);
      LVQ_EQ(Tiny().lastDomain, c.domain);
      LVQ_EQ(runtime.deviceHandle() != nullptr, c.domain >= 0);
    });
    // The rows differ mainly in the library's name, so an older link must not stay where the next
    // row's search could pick it up instead.
    unlink(path.c_str());
    m_made.pop_back();
  }
}

// With core 2.7, flavour 5 and no environment request, the flag alone picks the domain and so the
// expected warning. Two refused attempts give two creations each of backend and device but only
// one warning. The status is sticky: after the refusal is lifted initDevice returns 0, yet status
// stays at -160013, and deviceHandle therefore still answers null.
TEST_F(LVNetQnnRuntime2Test, ARefusedDeviceWarnsOnceAndItsCodeStays) {
  struct Case {
    bool signedDomain;
    const char* warning;
  };
  const std::vector<Case> cases = {{true, kSignedRefused}, {false, kUnsignedRefused}};
  ASSERT_FALSE(cases.empty());
  Link("libQnnHtp.so", LV_QNN_TINY_PROVIDER);
  for (const Case& c : cases) {
    SCOPED_TRACE(c.warning);
    LVQ_IN_FRESH_PROCESS({
      EnterChild();
      LVQ_TINY_V2(7);
      setenv("LV_QNN_TINY_REFUSE_DEVICE", "1", 1);
      LVNet::SetRuntimeLogLevelForTesting(2);
      QnnRuntime2& runtime = QnnRuntime2::instance(5);
      LVQ_EQ(runtime.initDevice(c.signedDomain), -160013);
      LVQ_EQ(runtime.status(), -160013);
      LVQ_EQ(runtime.isInitialised(), false);
      LVQ_EQ(runtime.initDevice(c.signedDomain), -160013);
      LVQ_EQ(CountLogged(kLogWarning, c.warning), 1);
      LVQ_EQ(CountLogged(kLogWarning, c.signedDomain ? kUnsignedRefused : kSignedRefused), 0);
      LvQnnTinyState& tiny = Tiny();
      // No retry with the other domain; log and backend of each attempt stay created.
      LVQ_EQ(tiny.calls[36].load(), 2);
      LVQ_EQ(tiny.lastDomain, c.signedDomain ? 1 : 0);
      LVQ_EQ(tiny.calls[1].load(), 2);
      LVQ_EQ(tiny.calls[7].load(), 0);
      LVQ_EQ(tiny.calls[25].load(), 0);
      // Later successes do not reset the code.
      unsetenv("LV_QNN_TINY_REFUSE_DEVICE");
      LVQ_EQ(runtime.initDevice(c.signedDomain), 0);
      LVQ_EQ(runtime.status(), -160013);
      LVQ_TRUE(runtime.deviceHandle() == nullptr);
    });
  }
}

// The holder thread spends 1500 ms in backend creation, while other callers give up after 100 ms
// with -1021. Waiting until the provider has counted that call guarantees that the lock is taken
// before the clock starts, and the check for 90 ms leaves 10 ms for timer rounding. The two
// timed-out calls need about 200 ms, well inside the holder's stay, and log a single warning. The
// holder's success does not clear the status, so apiMinor reads 0 although the provider is 2.7.
TEST_F(LVNetQnnRuntime2Test, InitialisationTimesOutWhileAnotherThreadHoldsTheRuntime) {
  Link("libQnnHtp.so", LV_QNN_TINY_PROVIDER);
  LVQ_IN_FRESH_PROCESS({
    EnterChild();
    LVQ_TINY_V2(7);
    setenv("LV_QNN_TINY_SLOW_MS", "1500", 1);
    LVNet::SetInitDeviceTimeoutMsForTesting(100);
    QnnRuntime2& runtime = QnnRuntime2::instance(5);
    LVQ_EQ(runtime.status(), 0);
    std::atomic<int32_t> first{1};
    std::thread holder([&] { first = runtime.initDevice(false); });
    // The holder sits in backend creation, inside the runtime's lock.
    while (Tiny().calls[1].load() == 0) std::this_thread::sleep_for(std::chrono::milliseconds(5));
    const auto start = std::chrono::steady_clock::now();
    LVQ_EQ(runtime.initDevice(false), -1021);
    const auto waited = std::chrono::steady_clock::now() - start;
    LVQ_TRUE(waited >= std::chrono::milliseconds(90));
    LVQ_EQ(runtime.initDevice(false), -1021);
    holder.join();
    LVQ_EQ(first.load(), 0);
    LVQ_EQ(CountLogged(kLogWarning, "timeout for init device"), 1);
    LVQ_EQ(runtime.status(), -1021);
    // Final: a later initialisation succeeds as a holder, the status stays.
    LVQ_EQ(runtime.initDevice(false), 0);
    LVQ_EQ(runtime.status(), -1021);
    LVQ_EQ(runtime.apiMinor(), 0);
    LVQ_EQ(Tiny().calls[1].load(), 1);
  });
}

// The core version and build select one of three ways to find and map the system library. They
// differ in whether a library without the query is skipped or ends the search with -160016, and in
// which system function goes to which position. For 2.7.1, the list {0, 1, -1, 2} means that
// position 56 stays null and position 57 holds the provider's entry 2.
TEST_F(LVNetQnnRuntime2Test, TheSystemInterfaceVariantFollowsTheCoreVersion) {
  struct Case {
    const char* what;
    const char* minor;
    const char* patch;
    // Null leaves LV_QNN_TINY_BUILD unset. The 2.8 row needs a build id starting with v2.14.7 to
    // be treated as marked, and that id is also read back through buildId.
    const char* build;  // LV_QNN_TINY_BUILD for 2.8
    bool emptyFirst;    // "./libQnnSystem.so" lacks the query; the tiny one is on the library path
    int32_t status;
    std::vector<int> entries;  // tiny system entries at positions 54 to 57, -1 null
  };
  const std::vector<Case> cases = {
      {"2.8 marked: variant one swaps entries 2 and 3",
       "8",
       "0",
       "v2.14.7.1",
       true,
       0,
       {0, 1, 3, 2}},
      {"2.7.2: variant two skips a library without the query",
       "7",
       "2",
       nullptr,
       true,
       0,
       {0, 1, 2, 3}},
      {"2.7.1: variant three takes the first that opens",
       "7",
       "1",
       nullptr,
       false,
       0,
       {0, 1, -1, 2}},
      {"2.7.1: variant three stops at a library without the query",
       "7",
       "1",
       nullptr,
       true,
       -160016,
       {-1, -1, -1, -1}},
  };
  ASSERT_FALSE(cases.empty());
  // The system library goes on the library path of the child, which inherits it.
  const std::string systemFolder = m_dir + "/system";
  ASSERT_EQ(mkdir(systemFolder.c_str(), 0700), 0);
  // The folder is made directly with mkdir rather than through Link, so it has to be entered in
  // the fixture's list by hand.
  m_folders.push_back(systemFolder);
  Link("system/libQnnSystem.so", LV_QNN_TINY_PROVIDER);
  Link("libQnnCpu.so", LV_QNN_TINY_PROVIDER);
  const char* oldPath = getenv("LD_LIBRARY_PATH");
  // A copy is needed because the setenv below may invalidate the pointer that getenv returned.
  // After that point oldPath serves only to tell whether the variable was set at all.
  const std::string savedPath = oldPath != nullptr ? oldPath : "";
  // The dynamic loader reads LD_LIBRARY_PATH when a program starts, so setting it inside the child
  // would have no effect on the search by bare name.
  setenv("LD_LIBRARY_PATH", systemFolder.c_str(), 1);
  for (const Case& c : cases) {
    SCOPED_TRACE(c.what);
    // Both kinds of row use the same link name, so "./libQnnSystem.so" is either a library without
    // the query, with the usable one waiting in the system folder, or the usable one itself.
    if (c.emptyFirst)
      Link("libQnnSystem.so", LV_QNN_EMPTY_LIBRARY);
    else
      Link("libQnnSystem.so", LV_QNN_TINY_PROVIDER);
    LVQ_IN_FRESH_PROCESS({
      EnterChild();
      setenv("LV_QNN_TINY_MODE", "v2", 1);
      setenv("LV_QNN_TINY_MINOR", c.minor, 1);
      setenv("LV_QNN_TINY_PATCH", c.patch, 1);
      if (c.build != nullptr) setenv("LV_QNN_TINY_BUILD", c.build, 1);
      QnnRuntime2& runtime = QnnRuntime2::instance(0);
      LVQ_EQ(runtime.status(), c.status);
      if (c.build != nullptr && c.status == 0) LVQ_EQ(runtime.buildId(), std::string(c.build));
      const LVNet::QnnFunctionTable table = runtime.functionTable();
      for (int i = 0; i < 4; ++i) {
        // Comparing addresses shows exactly which provider function was placed there, so a swap
        // such as 3 before 2 is noticed where a mere null check would miss it.
        void* expected = c.entries[i] >= 0 ? TinySystemEntry(c.entries[i]) : nullptr;
        LVQ_TRUE(table.entries[54 + i] == expected);
      }
      LVQ_EQ(CountLogged(kLogWarning, kNoSystem), 0);
    });
    // The next row puts a possibly different library under this name. The other two links were
    // made before the loop and are kept, so the entry popped below is this one.
    unlink((m_dir + "/libQnnSystem.so").c_str());
    m_made.pop_back();
  }
  // A variable that was unset before is removed again rather than left as an empty string, since
  // the two are not the same to later readers.
  if (oldPath != nullptr)
    setenv("LD_LIBRARY_PATH", savedPath.c_str(), 1);
  else
    unsetenv("LD_LIBRARY_PATH");
}

// The QNN stand-in's libraries and model libraries.
std::string StandIn(const std::string& name) {
  // StandIn("htp/libQnnHtp.so"), for example, gives the build's test library folder followed by
  // "/qnn/htp/libQnnHtp.so".
  return std::string(LV_TESTLIB_DIR) + "/qnn/" + name;
}

// A role of the stand-in: the table position the backends call it at and its steering name.
struct Role {
  int position;
  const char* name;
  int fromMinor;  // the provider versions whose table holds it (core API 2.<minor> on)
};

TEST_F(LVNetQnnRuntime2Test, EveryVersionsTableReachesEachRoleAndModelLibrariesGetTheirRecord) {
  struct Case {
    int minor;
    int patch;
    const char* build;
    // The size grows with the core version, from 320 at 2.7 to 440 at 2.13 and 2.15. It also names
    // the folder of the model library to load, such as "model/368/", so each version is paired
    // with the model library for its record size.
    int recordBytes;  // the record a model library receives
  };
  // Version 2.8 appears twice because its build id matters: only the one containing "v2.14.7"
  // takes positions 44 and 45 straight from the record. It is also the only version for which
  // buildId is expected to be non-empty.
  const std::vector<Case> cases = {
      {7, 1, "v2.7.1.lv", 320},    {7, 2, "v2.7.2.lv", 320},   {8, 0, "v2.14.7.1234", 368},
      {8, 0, "v2.8.0.other", 368}, {9, 0, "v2.9.0.lv", 384},   {11, 0, "v2.11.0.lv", 408},
      {13, 0, "v2.13.0.lv", 440},  {15, 0, "v2.15.0.lv", 440},
  };
  // Position 56 is left out on purpose of the loop below, as it depends on the patch number too:
  // it is null for 2.7.1 and filled for the other versions, which a separate check covers.
  const std::vector<Role> roles = {
      {1, "backendCreate", 0},
      {3, "backendGetBuildId", 0},
      {7, "backendFree", 0},
      {8, "contextCreate", 0},
      {12, "contextCreateFromBinary", 0},
      {13, "contextFree", 0},
      {15, "graphSetConfig", 0},
      {17, "graphFinalize", 0},
      {18, "graphRetrieve", 0},
      {19, "graphExecute", 0},
      {23, "logCreate", 0},
      {25, "logFree", 0},
      {31, "memRegister", 0},
      {32, "memDeregister", 0},
      {33, "deviceGetPlatformInfo", 0},
      {34, "deviceFreePlatformInfo", 0},
      {35, "deviceGetInfrastructure", 0},
      {36, "deviceCreate", 0},
      {39, "deviceFree", 0},
      {40, "signalCreate", 8},
      {43, "signalFree", 8},
      {53, "contextCreateFromBinaryWithSignal", 15},
      {54, "systemContextCreate", 0},
      {55, "systemContextGetBinaryInfo", 0},
      {57, "systemContextFree", 0},
  };
  ASSERT_FALSE(cases.empty());
  ASSERT_FALSE(roles.empty());
  Link("libQnnHtp.so", StandIn("htp/libQnnHtp.so").c_str());
  Link("libQnnSystem.so", StandIn("htp/libQnnSystem.so").c_str());
  for (const Case& c : cases) {
    SCOPED_TRACE(c.build);
    LVQ_IN_FRESH_PROCESS({
      EnterChild();
      LVNet::SetRuntimeLogLevelForTesting(3);
      void* library = dlopen(StandIn("htp/libQnnHtp.so").c_str(), RTLD_NOW | RTLD_GLOBAL);
      LVQ_TRUE(library != nullptr);
      if (library == nullptr) return;
      const auto common =
          reinterpret_cast<LvStandInControlEntry>(dlsym(library, LV_STANDIN_CONTROL_ENTRY))();
      const auto own = reinterpret_cast<LvQnnStandInControlEntry>(
          dlsym(library, LV_QNN_STANDIN_CONTROL_ENTRY))();
      common->setVersion(2, c.minor, c.patch, c.build);

      QnnRuntime2& runtime = QnnRuntime2::instance(5);
      LVQ_EQ(runtime.status(), 0);
      LVQ_EQ(runtime.apiMinor(), c.minor);
      LVQ_EQ(runtime.apiPatch(), c.patch);
      LVQ_EQ(runtime.buildId(), c.minor == 8 ? std::string(c.build) : std::string());
      LVQ_EQ(QnnRuntime2::libraryFlavour(), 5);
      LVQ_EQ(CountLogged(kLogWarning, kNoSystem), 0);
      // The kept record is the provider's, whole.
      LVQ_EQ(
          std::memcmp(runtime.providerRecord(), own->functionRecord(), own->functionRecordBytes()),
          0);

      LVQ_EQ(runtime.initDevice(true), 0);
      LVQ_EQ(own->lastDeviceDomain(), 1);
      const LVNet::QnnFunctionTable table = runtime.functionTable();
      QnnContextHandle context = nullptr;
      const auto createContext = reinterpret_cast<QnnContextCreateFn>(table.entries[8]);
      LVQ_TRUE(createContext != nullptr);
      if (createContext == nullptr) return;
      LVQ_EQ(createContext(runtime.backendHandle(), runtime.deviceHandle(), nullptr, &context), 0u);
      void* model = nullptr;
      QnnGraphInfo** graphs = nullptr;
      uint32_t graphCount = 0;
      const std::string modelPath =
          StandIn("model/" + std::to_string(c.recordBytes) + "/libLvQnnTestModel.so");
      LVQ_EQ(runtime.loadModelLibrary(modelPath.c_str(), context, &model, nullptr, 0, &graphs,
                                      &graphCount, false, nullptr, 1),
             0);
      LvQnnStandInCompose compose = {};
      LVQ_EQ(own->lastCompose(&compose), 0);
      LVQ_EQ(compose.recordBytes, static_cast<uint32_t>(c.recordBytes));
      LVQ_EQ(compose.recordMatches, 1);
      LVQ_EQ(graphCount, 1u);
      const auto freeGraphs =
          model != nullptr
              ? reinterpret_cast<QnnModelFreeGraphsInfoFn>(dlsym(model, "QnnModel_freeGraphsInfo"))
              : nullptr;
      if (freeGraphs != nullptr) {
        // The graph records are given back through the model library's own function, which takes
        // the address of the array pointer, and this happens before the context is freed. The cast
        // relies on QnnGraphInfo and QnnModelGraphInfo having the same layout.
        freeGraphs(reinterpret_cast<QnnModelGraphInfo***>(&graphs), graphCount);
      }
      reinterpret_cast<QnnContextFreeFn>(table.entries[13])(context, nullptr);
      LVQ_EQ(runtime.releaseDevice(), 0);
      LVQ_EQ(runtime.isInitialised(), false);

      // Each role, steered to answer at once, is reached through its position; positions the
      // version lacks stay null, and 49 to 51 are never filled.
      using AnyEntry = QnnErrorCode (*)(void*, void*, void*, void*, void*, void*, void*, void*);
      for (const Role& role : roles) {
        void* entry = table.entries[role.position];
        // At 2.7 this branch covers positions 40, 43 and 53, from 2.8 to 2.13 only position 53,
        // and at 2.15 none.
        if (c.minor < role.fromMinor) {
          LVQ_TRUE(entry == nullptr);
          continue;
        }
        LVQ_TRUE(entry != nullptr);
        // The failed check above does not leave the loop, so a null entry has to be skipped before
        // it is called.
        if (entry == nullptr) continue;
        common->failEntry(role.name, 4321, 0);
        // Initialisation, model loading and release have already used several positions, so only
        // the difference across this one call says anything.
        const uint64_t before = own->positionCount(static_cast<uint32_t>(role.position));
        // One signature with eight pointers serves for every role. That works because a steered
        // entry answers before it looks at its arguments, so the nulls are not used.
        LVQ_EQ(reinterpret_cast<AnyEntry>(entry)(nullptr, nullptr, nullptr, nullptr, nullptr,
                                                 nullptr, nullptr, nullptr),
               4321u);
        LVQ_EQ(own->positionCount(static_cast<uint32_t>(role.position)), before + 1);
      }
      for (int position : {49, 50, 51}) LVQ_TRUE(table.entries[position] == nullptr);
      // 2.8 other builds take positions 44 and 45 from entries 27 and 31.
      if (c.minor == 8) {
        // The provider's record is read as a plain array of pointers, so these indices are slots
        // in the record and not positions in the runtime's table.
        const auto* record = static_cast<void* const*>(own->functionRecord());
        const bool marked = std::strstr(c.build, "v2.14.7") != nullptr;
        // For "v2.14.7.1234" slot 44 is expected at position 44; for "v2.8.0.other" slot 27 is
        // expected there, and slot 31 at position 45.
        LVQ_TRUE(table.entries[44] == record[marked ? 44 : 27]);
        LVQ_TRUE(table.entries[45] == record[marked ? 45 : 31]);
      }
      LVQ_TRUE((table.entries[56] == nullptr) == (c.minor == 7 && c.patch < 2));
      LVQ_EQ(own->trapCount(), 0u);
      for (size_t i = 0; i < own->trapCount(); ++i) {
        // Reached only when the check above has already failed; the printed numbers tell which
        // traps were hit.
        uint32_t number = 0;
        own->trap(i, &number);
        std::fprintf(stderr, "trap %u\n", number);
      }
    });
  }
}

// The entry is made to fail only after the runtime has been built with status 0, so each code
// comes from device handling alone. Failed creations are returned by initDevice and stay in the
// status. Failed frees of device or backend are returned by releaseDevice but leave the status at
// 0, and a failed log free shows up only as a warning. A failing platform information call changes
// nothing.
TEST_F(LVNetQnnRuntime2Test, FailingVendorCallsGiveTheirCodes) {
  struct Case {
    const char* role;  // the stand-in's entry made to fail
    int32_t init;      // what initialisation returns
    int32_t release;   // what the last release returns
    int32_t status;    // the runtime's status afterwards
    int freeLoggerWarnings;
  };
  const std::vector<Case> cases = {
      {"backendCreate", -160004, 0, -160004, 0},
      {"deviceCreate", -160013, 0, -160013, 0},
      {"deviceFree", 0, -160014, 0, 0},
      {"backendFree", 0, -160015, 0, 0},
      {"logFree", 0, 0, 0, 1},
      {"deviceGetPlatformInfo", 0, 0, 0, 0},  // nothing reads the information
  };
  ASSERT_FALSE(cases.empty());
  Link("libQnnHtp.so", StandIn("htp/libQnnHtp.so").c_str());
  Link("libQnnSystem.so", StandIn("htp/libQnnSystem.so").c_str());
  for (const Case& c : cases) {
    SCOPED_TRACE(c.role);
    LVQ_IN_FRESH_PROCESS({
      EnterChild();
      LVNet::SetRuntimeLogLevelForTesting(1);
      void* library = dlopen(StandIn("htp/libQnnHtp.so").c_str(), RTLD_NOW | RTLD_GLOBAL);
      LVQ_TRUE(library != nullptr);
      if (library == nullptr) return;
      const auto common =
          reinterpret_cast<LvStandInControlEntry>(dlsym(library, LV_STANDIN_CONTROL_ENTRY))();
      const auto own = reinterpret_cast<LvQnnStandInControlEntry>(
          dlsym(library, LV_QNN_STANDIN_CONTROL_ENTRY))();
      QnnRuntime2& runtime = QnnRuntime2::instance(5);
      LVQ_EQ(runtime.status(), 0);
      common->failEntry(c.role, 9, 0);
      LVQ_EQ(runtime.initDevice(false), c.init);
      if (c.init == 0) {
        // One initialisation means one holder, so this release is also the last and runs the
        // frees. The runtime counts as uninitialised afterwards even when one of them failed.
        LVQ_EQ(runtime.releaseDevice(), c.release);
        LVQ_EQ(runtime.isInitialised(), false);
      }
      LVQ_EQ(runtime.status(), c.status);
      LVQ_EQ(CountLogged(kLogWarning, "Failed to free logger"), c.freeLoggerWarnings);
      LVQ_EQ(own->trapCount(), 0u);
    });
  }
}

}  // namespace
