// The QNN runtime of the first generation over the QNN stand-in reporting core API 1.x: the
// library search and flavour, the table filled by minor version, backend initialisation with
// its configuration, counted holders and the uncounted state, and the graph-list release
// routines. Runtime cases run in a fresh process each, since the runtime is built once per
// process.

#include "lvnet/backends/qnn/QnnRuntime1.h"

#include <dlfcn.h>
#include <gtest/gtest.h>
#include <stdlib.h>
#include <unistd.h>

#include <atomic>
#include <cstdlib>
#include <cstring>
#include <string>
#include <thread>
#include <vector>

#include "QnnStandInControl.h"
#include "lv_platform/StandInRuntime.h"
#include "lvnet/backends/common/VendorCalls.h"
#include "lvnet/backends/qnn/QnnCacheFormats.h"
#include "lvnet/backends/qnn/QnnLibraryTable.h"
#include "lvnet/core/WrapperSettingsTesting.h"
#include "lvnet/qnn/QnnRuntime2TestSupport.h"
#include "lvnet/qnn/QnnRuntimeTestFolder.h"

namespace {

using LVNet::QnnFunctionTable1;
using LVNet::QnnRuntime1;
using namespace lvqnntest;

std::string StandIn(const std::string& name) { return std::string(LV_TESTLIB_DIR) + "/qnn/" + name; }

// The stand-in library a case's link leads to, loaded in the child, with its two controls.
struct StandInLibrary {
  const LvStandInControl* common = nullptr;
  const LvQnnStandInControl* qnn = nullptr;

  // Opens the library through the same link the runtime will find, so both share one loaded copy
  // and the controls steer what the runtime sees. Build this before QnnRuntime1::instance(), which
  // reads the version while it is constructed. The handle is not closed, so the control pointers
  // stay valid for the child's lifetime.
  explicit StandInLibrary(const std::string& path) {
    void* library = dlopen(path.c_str(), RTLD_NOW | RTLD_GLOBAL);
    LVQ_TRUE(library != nullptr);
    // A failure is recorded and both controls stay null; the cases then stop at ok() instead of
    // calling through a null pointer.
    if (library == nullptr) return;
    const auto commonEntry =
        reinterpret_cast<LvStandInControlEntry>(dlsym(library, LV_STANDIN_CONTROL_ENTRY));
    const auto qnnEntry =
        reinterpret_cast<LvQnnStandInControlEntry>(dlsym(library, LV_QNN_STANDIN_CONTROL_ENTRY));
    LVQ_TRUE(commonEntry != nullptr && qnnEntry != nullptr);
    if (commonEntry == nullptr || qnnEntry == nullptr) return;
    common = commonEntry();
    qnn = qnnEntry();
  }
  bool ok() const { return common != nullptr && qnn != nullptr; }
};

class LVNetQnnRuntime1Test : public QnnRuntimeFolderTest {
 protected:
  LVNetQnnRuntime1Test() : QnnRuntimeFolderTest("lv_qnn_runtime1") {}

  // A link named `name` (may hold one sub-folder) in the case's folder to the stand-in.
  std::string Link(const std::string& name) {
    return QnnRuntimeFolderTest::Link(name, StandIn("htp/libQnnHtp.so").c_str());
  }

  // Names the variables that could alter a result if inherited: the camera case expects both DSP
  // paths to be unset unless the runtime sets them, and LVNET_ENABLE_UPD changes the backend
  // configuration.
  void EnterChild() {
    EnterFolder({"ADSP_LIBRARY_PATH", "DSP_LIBRARY_PATH", "LVNET_ENABLE_UPD", "LVNET_ENABLE_PD"});
  }
};

// The first request decides the kind: asking for 0 after 5 returns the same object, and the list
// of tried names holds the HTP names and nothing from a second search. With no library to find,
// the status is -160001, and acquire() returns that same code without counting a holder.
TEST_F(LVNetQnnRuntime1Test, KindsFiveThenZeroShareOneRuntimeThatSearchedTheHtpList) {
  LVQ_IN_FRESH_PROCESS({
    EnterChild();
    QnnRuntime1& first = QnnRuntime1::instance(5);
    QnnRuntime1& second = QnnRuntime1::instance(0);
    LVQ_TRUE(&first == &second);
    LVQ_EQ(first.status(), -160001);
    LVQ_TRUE(Opens().tried == ListList(LVNet::kQnnLibraryTable[LVNet::kQnnHtpLibraries]));
    LVQ_TRUE(first.libraryHandle() == nullptr);
    LVQ_EQ(first.apiMajor(), 0);
    LVQ_EQ(first.acquire(), -160001);
    LVQ_EQ(QnnRuntime1::inUse(), false);
  });
}

TEST_F(LVNetQnnRuntime1Test, TheFoundPathGivesTheFlavourAndCameraLibrariesExtendBothDspPaths) {
  // The flavour comes from the path the library was found under, not from its content, since the
  // same binary stands behind each name.
  struct Case {
    const char* name;
    bool throughExtra;  // else found as "./<name>"
    int32_t flavour;
    bool camera;
  };
  const std::vector<Case> cases = {
      {"camera/libQnnHtp.so", true, 101, true},
      {"libQnnHtp.so", false, 5, false},
      {"libQnnHtpAltPrepStubLV.so", true, 1000, false},
  };
  ASSERT_FALSE(cases.empty());
  // The exact value expected when the variable was unset before: the two camera folders, each
  // closed by a semicolon, with no older value after them.
  const char kPrefixed[] = "/vendor/lib64/camera;/vendor/etc/camera;";
  for (const Case& c : cases) {
    SCOPED_TRACE(c.name);
    const std::string path = Link(c.name);
    LVQ_IN_FRESH_PROCESS({
      EnterChild();
      if (c.throughExtra) LVNet::SetLibraryPathsForTesting({path});
      StandInLibrary lib(path);
      if (!lib.ok()) return;
      lib.common->setVersion(1, 6, 2, nullptr);
      QnnRuntime1& runtime = QnnRuntime1::instance(5);
      LVQ_EQ(runtime.status(), 0);
      LVQ_EQ(QnnRuntime1::libraryFlavour(), c.flavour);
      LVQ_EQ(runtime.apiMajor(), 1);
      LVQ_EQ(runtime.apiMinor(), 6);
      LVQ_EQ(runtime.apiPatch(), 2);
      LVQ_TRUE(runtime.libraryHandle() != nullptr);
      for (const char* variable : {"ADSP_LIBRARY_PATH", "DSP_LIBRARY_PATH"}) {
        const char* value = getenv(variable);
        // Checks both directions: the camera library sets the variable, and the other two leave it
        // unset.
        LVQ_EQ(value != nullptr, c.camera);
        if (value != nullptr && c.camera) LVQ_EQ(std::string(value), std::string(kPrefixed));
      }
      // This runtime never looks for a system library.
      for (void* entry : runtime.systemInterface().entries) LVQ_TRUE(entry == nullptr);
    });
    // The link is removed along with its entry in m_made, so the next case starts from a folder
    // where the search cannot meet this library.
    unlink(path.c_str());
    m_made.pop_back();
  }
}

TEST_F(LVNetQnnRuntime1Test, AProviderWithoutANameOrOfAnotherMajorIsRefused) {
  const std::string path = Link("libQnnHtp.so");
  LVQ_IN_FRESH_PROCESS({
    EnterChild();
    StandInLibrary lib(path);
    if (!lib.ok()) return;  // the stand-in reports 2.15 of its own
    QnnRuntime1& runtime = QnnRuntime1::instance(5);
    LVQ_EQ(runtime.status(), -160012);
    LVQ_TRUE(runtime.libraryHandle() == nullptr);
    LVQ_EQ(runtime.apiMinor(), 0);
    LVQ_EQ(QnnRuntime1::libraryFlavour(), 5);
  });
}

// The provider list is asked for again in a newer layout once the minor version is known, and a
// failure in any of these calls ends the construction. What the first call reported is then
// dropped: the major reads 0 and the handle is null.
TEST_F(LVNetQnnRuntime1Test, ProviderListFailuresGiveTheirCodes) {
  struct Case {
    const char* entry;
    // A non-zero value is returned as the call's error; 0 makes the call succeed while handing
    // back a null list.
    int64_t result;
    // Selects which call fails. With skip 1 at minor 6 the first call succeeds and the second
    // fails; with skip 2 at minor 12 the first two succeed and the third fails.
    uint32_t skip;  // calls answered normally first
    int minor;
    int32_t status;
  };
  // A failed call and a null list share -160002, while the ".none" entry gives -160003, in the
  // first layout as well as in the newest.
  const std::vector<Case> cases = {
      {"QnnInterface_getProviders", 9, 0, 3, -160002},
      {"QnnInterface_getProviders", 0, 0, 3, -160002},  // a null list
      {"QnnInterface_getProviders.none", 0, 0, 3, -160003},
      {"QnnInterface_getProviders", 9, 1, 6, -160002},  // the middle-layout call
      {"QnnInterface_getProviders.none", 0, 2, 12, -160003},  // the newest-layout call
  };
  ASSERT_FALSE(cases.empty());
  const std::string path = Link("libQnnHtp.so");
  for (const Case& c : cases) {
    SCOPED_TRACE(std::string(c.entry) + " from minor " + std::to_string(c.minor));
    LVQ_IN_FRESH_PROCESS({
      EnterChild();
      StandInLibrary lib(path);
      if (!lib.ok()) return;
      lib.common->setVersion(1, c.minor, 0, nullptr);
      lib.common->failEntry(c.entry, c.result, c.skip);
      QnnRuntime1& runtime = QnnRuntime1::instance(5);
      LVQ_EQ(runtime.status(), c.status);
      LVQ_EQ(runtime.apiMajor(), 0);
      LVQ_TRUE(runtime.libraryHandle() == nullptr);
    });
  }
}

// The table has fixed positions whatever the library's minor version, so callers need not know the
// record's layout. Beyond comparing pointers, the case calls through the table: acquire and
// release account for positions 3 and 9, the direct calls for 10, 15 and 6, each once. A wrongly
// placed entry would show up as a missing count or a trap.
TEST_F(LVNetQnnRuntime1Test, TheTableIsFilledByMinorVersionAndNoTrapFires) {
  struct Case {
    int minor;
    // Size of the library's record in pointers; with 8-byte pointers, 32 entries are 256 bytes.
    uint32_t recordEntries;
  };
  // The minors sit on both sides of the layout changes: 3 and 6 around the step at 5, 11 and 12
  // around the step at 12. 14 shows that the last layout continues.
  const std::vector<Case> cases = {{3, 32}, {6, 34}, {11, 34}, {12, 35}, {14, 35}};
  ASSERT_FALSE(cases.empty());
  const std::string path = Link("libQnnHtp.so");
  for (const Case& c : cases) {
    SCOPED_TRACE("1." + std::to_string(c.minor));
    LVQ_IN_FRESH_PROCESS({
      EnterChild();
      StandInLibrary lib(path);
      if (!lib.ok()) return;
      lib.common->setVersion(1, c.minor, 0, nullptr);
      QnnRuntime1& runtime = QnnRuntime1::instance(5);
      LVQ_EQ(runtime.status(), 0);
      LVQ_EQ(lib.qnn->functionRecordBytes(), c.recordEntries * sizeof(void*));
      void* const* record = static_cast<void* const*>(lib.qnn->functionRecord());
      const QnnFunctionTable1 table = runtime.functionTable();
      for (int p = 0; p < QnnFunctionTable1::kSize; ++p) {
        void* expected = nullptr;
        if (c.minor < 5) {
          // Below minor 5 the record ends after 32 entries, so the remaining positions must be
          // null and not read from beyond it.
          expected = p < 32 ? record[p] : nullptr;
        } else if (c.minor < 12) {
          // From 5 to 11 the record has 34 entries in table order; position 34 has no source and
          // stays null.
          expected = p < 34 ? record[p] : nullptr;
        } else {
          // From minor 12 the record has an extra entry at 15, which moves the later ones up by
          // one. Position 14 reads record[14], 20 reads record[21] and 33 reads record[34]; the
          // extra entry itself lands at position 34, so the older positions keep their meaning.
          expected = p < 15 ? record[p] : p < 34 ? record[p + 1] : record[15];
        }
        // Counts a failure for each differing position and goes on, so one run shows the whole
        // pattern of a shifted table.
        if (table.entries[p] != expected) {
          std::fprintf(stderr, "position %d differs\n", p);
          ++ChildFailures();
        }
      }
      // Every role the first form calls is where it looks, so no trap answers.
      LVQ_EQ(runtime.acquire(), 0);
      const auto createContext = table.get<10>();
      QnnContextHandle context = nullptr;
      LVQ_TRUE(createContext != nullptr);
      if (createContext != nullptr) LVQ_EQ(createContext(nullptr, &context), 0u);
      const auto freeContext = table.get<15>();
      if (freeContext != nullptr) LVQ_EQ(freeContext(context, nullptr), 0u);
      const QnnPerfInfrastructure* infra = nullptr;
      if (table.get<6>() != nullptr) LVQ_EQ(table.get<6>()(&infra), 0u);
      LVQ_TRUE(infra != nullptr);
      LVQ_EQ(table.get<32>() != nullptr, c.minor >= 5);
      LVQ_EQ(table.get<33>() != nullptr, c.minor >= 5);
      LVQ_EQ(runtime.release(), 0);
      LVQ_EQ(lib.qnn->positionCount1(3), 1u);
      LVQ_EQ(lib.qnn->positionCount1(10), 1u);
      LVQ_EQ(lib.qnn->positionCount1(15), 1u);
      LVQ_EQ(lib.qnn->positionCount1(6), 1u);
      LVQ_EQ(lib.qnn->positionCount1(9), 1u);
      LVQ_EQ(lib.qnn->trapCount(), 0u);
    });
  }
}

// Shows which configuration record, if one, reaches backend initialisation. The switch, the
// flavour, the minor version and the requested kind each decide a row, so a change to one
// condition should break only the rows that depend on it.
TEST_F(LVNetQnnRuntime1Test, TheBackendConfigurationFollowsTheSwitchFlavourAndMinor) {
  struct Case {
    const char* name;
    int kind;
    int minor;
    // Sets LVNET_ENABLE_UPD to "ON" before the runtime is built; the first row then gets no record
    // where the same library would otherwise get one.
    bool unsignedSwitch;
    // With 0 the list holds just its terminating null entry; the custom fields are compared only
    // when there is one record.
    uint32_t records;  // before the null entry
    uint32_t customOption;
    uint32_t customValue;
  };
  // Flavours 3 and 4 at the same minor 6 differ only in the library name, and only flavour 4 gets
  // the record. For libQnnHtp.so the minor picks the form: 12 gives option 2 with value 1, while 3
  // and 2 give option 4 with value 0.
  const std::vector<Case> cases = {
      {"libQnnHtp.so", 5, 6, true, 0, 0, 0},              // "LVNET_ENABLE_UPD" "ON"
      {"libQnnHtpStub.so", 5, 6, false, 0, 0, 0},         // flavour 3
      {"libQnnHtpAltPrepStub.so", 5, 6, false, 1, 2, 1},  // flavour 4: option 2, true
      {"libQnnHtp.so", 5, 12, false, 1, 2, 1},
      {"libQnnHtp.so", 5, 3, false, 1, 4, 0},             // minor 2 to 4: option 4, no value
      {"libQnnHtp.so", 5, 2, false, 1, 4, 0},
      {"libQnnCpu.so", 0, 6, false, 0, 0, 0},             // not the HTP kind
  };
  ASSERT_FALSE(cases.empty());
  for (const Case& c : cases) {
    SCOPED_TRACE(std::string(c.name) + " 1." + std::to_string(c.minor));
    const std::string path = Link(c.name);
    LVQ_IN_FRESH_PROCESS({
      EnterChild();
      LVNet::SetLibraryPathsForTesting({path});
      if (c.unsignedSwitch) setenv("LVNET_ENABLE_UPD", "ON", 1);
      StandInLibrary lib(path);
      if (!lib.ok()) return;
      lib.common->setVersion(1, c.minor, 0, nullptr);
      QnnRuntime1& runtime = QnnRuntime1::instance(c.kind);
      LVQ_EQ(runtime.status(), 0);
      LVQ_EQ(runtime.acquire(), 0);
      LvQnnStandInBackendInit1 init{};
      LVQ_EQ(lib.qnn->lastBackendInit1(&init), 0);
      LVQ_EQ(init.configCount, c.records);
      if (c.records == 1) {
        LVQ_EQ(init.option, 0u);
        LVQ_EQ(init.hasCustom, 1);
        LVQ_EQ(init.customOption, c.customOption);
        LVQ_EQ(init.customValue, c.customValue);
      }
    });
    // Several rows use the name libQnnHtp.so, so each link has to be gone before the next row
    // makes its own.
    unlink(path.c_str());
    m_made.pop_back();
  }
}

// Construction succeeds with status 0 and only acquire() fails, which then overwrites the status
// and drops the handle and version. The failure is lasting: the steering is lifted by letting 1000
// further calls answer normally, yet the next acquire() returns the stored code without calling
// the backend.
TEST_F(LVNetQnnRuntime1Test, AcquisitionFailuresSetTheFinalStatus) {
  struct Case {
    int minor;
    const char* failing;  // steered role, or null
    // Calls to backend initialisation over the whole case, checked after the first acquisition and
    // again after the second.
    uint64_t initCalls;
  };
  // At 1.1 acquisition fails before the backend is called, hence 0 calls. At 1.6 the call is made
  // once and answers 77. Both end in -160004.
  const std::vector<Case> cases = {{1, nullptr, 0}, {6, "backendInitialize", 1}};
  ASSERT_FALSE(cases.empty());
  const std::string path = Link("libQnnHtp.so");
  for (const Case& c : cases) {
    SCOPED_TRACE(c.minor);
    LVQ_IN_FRESH_PROCESS({
      EnterChild();
      StandInLibrary lib(path);
      if (!lib.ok()) return;
      lib.common->setVersion(1, c.minor, 0, nullptr);
      if (c.failing != nullptr) lib.common->failEntry(c.failing, 77, 0);
      QnnRuntime1& runtime = QnnRuntime1::instance(5);
      LVQ_EQ(runtime.status(), 0);
      LVQ_EQ(runtime.acquire(), -160004);
      LVQ_EQ(runtime.status(), -160004);
      LVQ_EQ(QnnRuntime1::inUse(), false);
      LVQ_EQ(runtime.apiMinor(), 0);
      LVQ_TRUE(runtime.libraryHandle() == nullptr);
      LVQ_EQ(lib.qnn->positionCount1(3), c.initCalls);
      // Final: a later acquisition neither initialises nor counts.
      if (c.failing != nullptr) lib.common->failEntry(c.failing, 0, 1000);
      LVQ_EQ(runtime.acquire(), -160004);
      LVQ_EQ(lib.qnn->positionCount1(3), c.initCalls);
      LVQ_EQ(QnnRuntime1::inUse(), false);
    });
  }
}

// Result 4001 counts as success, but the runtime did not start the backend and so must not stop
// it. From then on holders are not counted: each acquire() calls initialise again, release() does
// not terminate, and inUse() stays true even after as many releases as acquisitions. A later
// result of 0 does not bring counting back, so the totals end at 3 initialisations and 0
// terminations.
TEST_F(LVNetQnnRuntime1Test, AnAlreadyInitialisedBackendLeavesTheRuntimeUncounted) {
  const std::string path = Link("libQnnHtp.so");
  LVQ_IN_FRESH_PROCESS({
    EnterChild();
    StandInLibrary lib(path);
    if (!lib.ok()) return;
    lib.common->setVersion(1, 6, 0, nullptr);
    lib.common->failEntry("backendInitialize", 4001, 0);
    QnnRuntime1& runtime = QnnRuntime1::instance(5);
    LVQ_EQ(QnnRuntime1::inUse(), false);
    LVQ_EQ(runtime.acquire(), 0);
    LVQ_EQ(runtime.status(), 0);
    LVQ_EQ(QnnRuntime1::inUse(), true);
    LVQ_EQ(runtime.acquire(), 0);
    LVQ_EQ(lib.qnn->positionCount1(3), 2u);
    LVQ_EQ(runtime.release(), 0);
    LVQ_EQ(runtime.release(), 0);
    LVQ_EQ(lib.qnn->positionCount1(9), 0u);
    LVQ_EQ(QnnRuntime1::inUse(), true);
    // 0 from then on is success as well, still uncounted.
    lib.common->failEntry("backendInitialize", 0, 1000);
    LVQ_EQ(runtime.acquire(), 0);
    LVQ_EQ(runtime.release(), 0);
    LVQ_EQ(lib.qnn->positionCount1(3), 3u);
    LVQ_EQ(lib.qnn->positionCount1(9), 0u);
  });
}

// Position 3 counts initialisations and position 9 terminations. Two acquisitions give 1 and 0,
// the first release changes neither, and the second brings them to 1 and 1. The surplus release
// must not push the holder count below zero, or the next acquisition would not be seen as the
// first; it does initialise again, and the totals end at 2 and 2.
TEST_F(LVNetQnnRuntime1Test, TheFirstHolderInitialisesAndTheLastTerminates) {
  const std::string path = Link("libQnnHtp.so");
  LVQ_IN_FRESH_PROCESS({
    EnterChild();
    StandInLibrary lib(path);
    if (!lib.ok()) return;
    lib.common->setVersion(1, 6, 0, nullptr);
    QnnRuntime1& runtime = QnnRuntime1::instance(5);
    LVQ_EQ(runtime.acquire(), 0);
    LVQ_EQ(runtime.acquire(), 0);
    LVQ_EQ(lib.qnn->backendInitialized1(), 1);
    LVQ_EQ(runtime.release(), 0);
    LVQ_EQ(QnnRuntime1::inUse(), true);
    LVQ_EQ(lib.qnn->positionCount1(9), 0u);
    LVQ_EQ(runtime.release(), 0);
    LVQ_EQ(QnnRuntime1::inUse(), false);
    LVQ_EQ(lib.qnn->positionCount1(3), 1u);
    LVQ_EQ(lib.qnn->positionCount1(9), 1u);
    LVQ_EQ(lib.qnn->backendInitialized1(), 0);
    // A release with no holder changes nothing; the next acquisition initialises again.
    LVQ_EQ(runtime.release(), 0);
    LVQ_EQ(lib.qnn->positionCount1(9), 1u);
    LVQ_EQ(runtime.acquire(), 0);
    LVQ_EQ(lib.qnn->positionCount1(3), 2u);
    LVQ_EQ(runtime.release(), 0);
    LVQ_EQ(lib.qnn->positionCount1(9), 2u);
    // The calls are noted under the first generation's family, not the later table's.
    LVQ_TRUE(LVNet::vendorCallCount(LVNet::kQnnCallFamily1, 3) >= 2);
    LVQ_TRUE(LVNet::vendorCallCount(LVNet::kQnnCallFamily1, 9) >= 2);
    LVQ_EQ(LVNet::vendorCallCount(6, 3), 0u);
  });
}

// Both threads must get 0 from a single initialisation, so the one that arrives second may not
// start its own while the first is still inside the call. The results start at 1, so a thread that
// stored nothing cannot pass for a success. The two concurrent releases must likewise terminate
// once, not twice and not never.
TEST_F(LVNetQnnRuntime1Test, TwoFirstAcquisitionsAtOnceInitialiseOnce) {
  const std::string path = Link("libQnnHtp.so");
  LVQ_IN_FRESH_PROCESS({
    EnterChild();
    StandInLibrary lib(path);
    if (!lib.ok()) return;
    lib.common->setVersion(1, 6, 0, nullptr);
    // Initialisation takes long enough for the second thread to arrive meanwhile.
    lib.common->setExecutionDelayMs(200);
    QnnRuntime1& runtime = QnnRuntime1::instance(5);
    std::atomic<int32_t> results[2] = {{1}, {1}};
    std::thread a([&] { results[0] = runtime.acquire(); });
    std::thread b([&] { results[1] = runtime.acquire(); });
    a.join();
    b.join();
    LVQ_EQ(results[0].load(), 0);
    LVQ_EQ(results[1].load(), 0);
    LVQ_EQ(lib.qnn->positionCount1(3), 1u);
    std::thread c([&] { runtime.release(); });
    std::thread d([&] { runtime.release(); });
    c.join();
    d.join();
    LVQ_EQ(lib.qnn->positionCount1(9), 1u);
    LVQ_EQ(QnnRuntime1::inUse(), false);
  });
}

// ---- graph-list release, in this process (the leak checker sees what stays) ------------------

char* Text(const char* text) {
  // Names are copied to the heap because the release routines take ownership and free them; a
  // string literal could not be handed over. The extra byte holds the terminating null.
  char* copy = static_cast<char*>(std::malloc(std::strlen(text) + 1));
  std::strcpy(copy, text);
  return copy;
}

// Builds an array the release routines can own: one block for the wrappers, plus a separate
// allocation for each name and each dimension array. calloc leaves the remaining fields zero, so
// there are no stray pointers to free.
LVNet::QnnTensorWrapper1* Wrappers(uint32_t count) {
  auto* wrappers =
      static_cast<LVNet::QnnTensorWrapper1*>(std::calloc(count, sizeof(LVNet::QnnTensorWrapper1)));
  for (uint32_t i = 0; i < count; ++i) {
    wrappers[i].name = Text("tensor");
    // The rank matches the length of both dimension arrays, two entries each.
    wrappers[i].tensor.rank = 2;
    wrappers[i].tensor.maxDimensions = static_cast<uint32_t*>(std::calloc(2, sizeof(uint32_t)));
    wrappers[i].tensor.currentDimensions = static_cast<uint32_t*>(std::calloc(2, sizeof(uint32_t)));
  }
  return wrappers;
}

// Ownership of the whole structure passes to the release call: the list, the record block, the
// names and the tensor arrays. The test frees nothing itself, so a part the routine misses is left
// for the leak checker to report.
TEST(LVNetQnnRuntime1FreeTest, GraphListsAreFreedWholeAndTheCallersPointerCleared) {
  struct Case {
    uint32_t graphs;
    uint32_t inputs;
    uint32_t outputs;
  };
  // Covers no graphs, one graph, and several graphs, with unequal input and output counts so that
  // mixing up the two would be noticed.
  const std::vector<Case> cases = {{0, 0, 0}, {1, 1, 2}, {3, 2, 1}};
  ASSERT_FALSE(cases.empty());
  for (const Case& c : cases) {
    SCOPED_TRACE(c.graphs);
    // With 0 graphs one record is still allocated, because calloc with a count of 0 may return
    // null, and a null list is the refused case tested below.
    const uint32_t records = c.graphs == 0 ? 1 : c.graphs;
    auto* block =
        static_cast<LVNet::QnnGraphInfo1*>(std::calloc(records, sizeof(LVNet::QnnGraphInfo1)));
    auto** list = static_cast<LVNet::QnnGraphInfo1**>(std::calloc(records, sizeof(void*)));
    // The list entries point into one shared block, so only list[0] is an address that free()
    // accepts; freeing each entry would be invalid. The entry is set even for 0 graphs, since the
    // block is reachable only through it.
    for (uint32_t g = 0; g < records; ++g) list[g] = &block[g];
    for (uint32_t g = 0; g < c.graphs; ++g) {
      block[g].name = Text("graph");
      block[g].inputTensors = Wrappers(c.inputs);
      block[g].numInputTensors = c.inputs;
      block[g].outputTensors = Wrappers(c.outputs);
      block[g].numOutputTensors = c.outputs;
    }
    // Takes the address of the list pointer, which is what lets the routine set the caller's
    // variable to null.
    EXPECT_EQ(LVNet::qnnFreeGraphsInfo1(&list, c.graphs), 0);
    EXPECT_EQ(list, nullptr);
  }
  LVNet::QnnGraphInfo1** none = nullptr;
  // A null list and a null address both return 1, even though the count claims one graph, so the
  // pointers have to be checked before the count is used.
  EXPECT_EQ(LVNet::qnnFreeGraphsInfo1(&none, 1), 1);
  EXPECT_EQ(LVNet::qnnFreeGraphsInfo1(nullptr, 1), 1);

  LVNet::QnnTensorWrapper1* wrappers = Wrappers(3);
  // The array is passed by value, so the caller's pointer is not cleared and must not be used
  // after this call.
  EXPECT_EQ(LVNet::qnnFreeTensorWrappers1(wrappers, 3), 0);
}

}  // namespace
