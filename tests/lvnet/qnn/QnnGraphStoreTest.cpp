// The third QNN session form's graph store: graphs composed by model libraries of our own
// built per record size (tests/lvnet/qnn/qnn_store_probe.cpp), graphs read from context
// binaries written here through the QNN stand-in's system interface, the lookups of both
// record layouts and of a store without one, buffer binding and release. Cases that need the
// process-wide runtime or a once-per-process warning run in a fresh process.

#include <dlfcn.h>
#include <gtest/gtest.h>
#include <stdlib.h>
#include <sys/stat.h>
#include <unistd.h>

#include <cstring>
#include <fstream>
#include <iterator>
#include <memory>
#include <string>
#include <vector>

#include "QnnStandInControl.h"
#include "lv_platform/StandInRuntime.h"
#include "lvnet/backends/common/VendorCalls.h"
#include "lvnet/backends/qnn/QnnGraphStore.h"
#include "lvnet/backends/qnn/QnnLibraryTable.h"
#include "lvnet/backends/qnn/QnnRuntime2.h"
#include "lvnet/backends/qnn/QnnSharedBuffer.h"
#include "lvnet/core/Mat.h"
#include "lvnet/core/WrapperSettingsTesting.h"
#include "lvnet/qnn/QnnRuntime2TestSupport.h"

namespace {

using LVNet::QnnGraphStore;
using LVNet::QnnRuntime2;
using namespace lvqnntest;

// The data type the store's lookups give where there is no tensor record to read, and for a type
// the newer layout refuses.
constexpr uint32_t kUndefined = 0x7fffffffu;
constexpr int32_t kQnnFamily = 6;

// ---- the probe model libraries ------------------------------------------------------------

struct LvQnnStoreProbeSetup {
  // The test writes this block through a raw pointer got from the probe library, so field order
  // and sizes must match the library's own definition. It has to be filled before a compose call,
  // which reads it.
  uint32_t graphCount;
  // Size of one tensor record the probe lays out. It must equal the layout the store picks from
  // its version, 144 bytes from minor 14 on and 120 at 13 and below, or the second input would be
  // read from the wrong address.
  uint32_t slotBytes;
  // Type given to input 0 of each graph. Input 1 and the output stay at 0x232 whatever is set
  // here.
  uint32_t inputType;
  // What the probe's compose entry returns. Any test that sets it to nonzero expects the store's
  // own error code, not this number.
  int32_t result;
};

// What the probe noted about its calls, read in place through a const pointer. The layout must
// match the library's definition just as the setup block's does.
struct LvQnnStoreProbeState {
  int calls;
  int recordBytes;
  void* backend;
  void* firstEntry;
  // Last pointer of the record the probe received. With 368 bytes that is index 368 / 8 - 1 = 45,
  // which Record fills with 46, so a record cut at the wrong size shows here.
  void* lastEntry;
  QnnContextHandle context;
  const QnnGraphConfig** graphConfigs;
  uint32_t graphConfigCount;
  bool debug;
  bool hadLog;
  uint32_t maxLogLevel;
  int freeCalls;
  uint32_t freedCount;
  // The list composed last, kept so that a test can hand it back itself when the store does not.
  QnnModelGraphInfo** lastList;
  uint32_t lastCount;
};

std::string ProbePath(int bytes) {
  return std::string(LV_QNN_STORE_PROBE_DIR) + "/liblv_qnn_store_probe_" + std::to_string(bytes) +
         ".so";
}

// A file that cannot be opened gives an empty vector and no error, so the caller has to check the
// size.
std::vector<uint8_t> ReadFile(const std::string& path) {
  std::ifstream file(path, std::ios::binary);
  return std::vector<uint8_t>(std::istreambuf_iterator<char>(file), {});
}

// One probe library, opened by the test as the store opens it, so both reach one instance.
struct Probe {
  // When dlopen fails, setup and state stay null, so a test must check handle before it touches
  // either. The loader counts references: opening the same path again returns the same instance,
  // and what is written to setup here is seen by the library the store calls.
  explicit Probe(int bytes) : path(ProbePath(bytes)) {
    handle = dlopen(path.c_str(), RTLD_NOW | RTLD_GLOBAL);
    if (handle == nullptr) return;
    setup = reinterpret_cast<LvQnnStoreProbeSetup* (*)()>(dlsym(handle, "LvQnnStoreProbe_setup"))();
    state = reinterpret_cast<const LvQnnStoreProbeState* (*)()>(
        dlsym(handle, "LvQnnStoreProbe_state"))();
  }
  // Gives up just the test's own reference. As long as a Probe lives, state stays readable even
  // after the store has closed its handle.
  ~Probe() {
    if (handle != nullptr) dlclose(handle);
  }
  std::string path;
  void* handle = nullptr;
  LvQnnStoreProbeSetup* setup = nullptr;
  const LvQnnStoreProbeState* state = nullptr;
};

// A provider record of 448 bytes whose entry i holds i + 1, so that the part handed over shows.
struct Record {
  Record() {
    // 56 pointers of 8 bytes make the 448, more than the largest record any probe takes (440). No
    // entry is null and no two are equal, so comparing one value is enough to tell which index it
    // came from.
    for (size_t i = 0; i < 56; ++i) entries[i] = reinterpret_cast<void*>(i + 1);
  }
  void* entries[56];
};

// Made-up addresses that the tests compare and never dereference. They differ from each other so
// that swapped arguments would show.
void* const kBackend = reinterpret_cast<void*>(0xb0);
void* const kContext = reinterpret_cast<void*>(0xc0);

// Records of what the library table closed, to see when the store closes a library.
std::vector<void*>& Closed() {
  // A function-level static, because the observer lambda captures nothing and still has to reach
  // the list. It lives for the whole process, which is why SetUp empties it.
  static std::vector<void*> closed;
  return closed;
}

class LVNetQnnGraphStoreTest : public ::testing::Test {
 protected:
  void SetUp() override {
    // In this style a death test runs the test binary again for its child instead of continuing
    // from a fork, so state left by earlier cases in this process does not reach it.
    GTEST_FLAG_SET(death_test_style, "threadsafe");
    Closed().clear();
    LVNet::setQnnLibraryObservers(nullptr, [](void* handle) { Closed().push_back(handle); });
  }
  // The observers belong to the process, not to the fixture, so they are taken off again before
  // other tests run.
  void TearDown() override { LVNet::setQnnLibraryObservers(nullptr, nullptr); }
};

// The graphs every probe composes, read through the store's lookups.
void ExpectProbeGraphs(const QnnGraphStore& store, uint32_t count, uint32_t inputType) {
  // An ASSERT in this helper returns from the helper alone. The calling test goes on to its
  // release and later checks.
  ASSERT_EQ(store.graphCount(), count);
  EXPECT_FALSE(store.empty());
  for (uint32_t g = 0; g < count; ++g) {
    SCOPED_TRACE(g);
    // The probe numbers its handles from 0x1000, so graph 1 must answer 0x1001. A lookup that
    // ignored the index would fail from the second graph on.
    EXPECT_EQ(store.graphHandle(g), reinterpret_cast<void*>(static_cast<uintptr_t>(0x1000 + g)));
    ASSERT_NE(store.graphName(g), nullptr);
    EXPECT_STREQ(store.graphName(g), ("graph" + std::to_string(g)).c_str());
    EXPECT_EQ(store.inputCount(g), 2u);
    EXPECT_EQ(store.outputCount(g), 1u);
    // Starting values that no tensor here has, so an output the lookup left unwritten is noticed.
    int32_t n = -1, c = -1, h = -1, w = -1;
    // The second input sits one record of the layout's size after the first.
    EXPECT_EQ(store.inputDims(g, 1, n, c, h, w), 1);
    EXPECT_EQ(std::vector<int32_t>({n, c, h, w}), std::vector<int32_t>({1, 1, 2, 2}));
    // The batch passed in replaces the first dimension in the answer: 5 comes back both as the
    // return value and in n, while 3, 4 and 4 come from the record.
    EXPECT_EQ(store.inputDimsWithBatch(g, 0, n, c, h, w, 5), 1);
    EXPECT_EQ(std::vector<int32_t>({n, c, h, w}), std::vector<int32_t>({5, 3, 4, 4}));
    EXPECT_EQ(store.outputDims(g, 0, n, c, h, w), 1);
    EXPECT_EQ(std::vector<int32_t>({n, c, h, w}), std::vector<int32_t>({1, 6, 1, 1}));
    EXPECT_EQ(store.inputDataType(g, 0), inputType);
    EXPECT_EQ(store.inputDataType(g, 1), 0x232u);
    EXPECT_EQ(store.outputDataType(g, 0), 0x232u);
    // 9 is no valid answer here, so the check proves that the lookup wrote the size.
    uint32_t size = 9;
    store.inputElementSize(g, 1, size);
    EXPECT_EQ(size, 4u);
    EXPECT_STREQ(store.outputName(g, 0), ("out" + std::to_string(g)).c_str());
    EXPECT_FLOAT_EQ(store.inputScale(g, 0), 0.5f);
    EXPECT_EQ(store.inputOffset(g, 0), -7);
    ASSERT_NE(store.input(g, 1), nullptr);
    EXPECT_STREQ(store.input(g, 1)->name, "in1");
  }
}

TEST_F(LVNetQnnGraphStoreTest, ModelLibrariesGetTheRecordOfTheirVersionAndFillItsList) {
  struct Case {
    int32_t minor;
    int recordBytes;
    uint32_t slotBytes;  // the tensor layout the store reads
  };
  // The two sizes change at different versions. The provider record is 320 bytes at minor 7, 368
  // at 8 and 440 at 13, while the tensor record grows from 120 to 144 only between 13 and 14.
  // Minor 13 therefore pairs the large provider record with the small tensor layout, and a store
  // that derived one from the other would fail on it.
  const std::vector<Case> cases = {
      {14, 440, 144}, {15, 440, 144}, {13, 440, 120}, {8, 368, 120}, {7, 320, 120}};
  ASSERT_FALSE(cases.empty());
  const Record record;
  for (const Case& c : cases) {
    SCOPED_TRACE(c.minor);
    Probe probe(c.recordBytes);
    ASSERT_NE(probe.handle, nullptr) << dlerror();
    *probe.setup = {2, c.slotBytes, 0x408, 0};
    {
      // The store sits in an inner scope so that its destructor runs while the probe is still open
      // and the closed list can be checked right after.
      QnnGraphStore store(2, c.minor, "v2.x");
      ASSERT_EQ(store.loadModelLibrary(kBackend, &record, probe.path.c_str(), kContext), 0);
      EXPECT_EQ(probe.state->calls, 1);
      EXPECT_EQ(probe.state->recordBytes, c.recordBytes);
      EXPECT_EQ(probe.state->firstEntry, record.entries[0]);
      EXPECT_EQ(probe.state->lastEntry, record.entries[c.recordBytes / 8 - 1]);
      EXPECT_EQ(probe.state->backend, kBackend);
      EXPECT_EQ(probe.state->context, kContext);
      EXPECT_EQ(probe.state->graphConfigs, nullptr);
      EXPECT_EQ(probe.state->graphConfigCount, 0u);
      EXPECT_FALSE(probe.state->debug);
      EXPECT_TRUE(probe.state->hadLog);
      EXPECT_EQ(probe.state->maxLogLevel, 1u);
      EXPECT_NE(store.libraryHandle(), nullptr);
      ExpectProbeGraphs(store, 2, 0x408);

      // Release hands the list back to the library and leaves the library open.
      EXPECT_EQ(store.release(), 0);
      EXPECT_EQ(probe.state->freeCalls, 1);
      EXPECT_EQ(probe.state->freedCount, 2u);
      // The store forgets the handle at release, yet the observer has seen no close: the two
      // events are separate, and the close comes with the destructor.
      EXPECT_EQ(store.libraryHandle(), nullptr);
      EXPECT_TRUE(Closed().empty());
    }
    // Exactly one, because the observer sees closes made through the library table and the probe's
    // own dlclose goes around it.
    EXPECT_EQ(Closed().size(), 1u) << "the store closes the library it opened when it goes";
    Closed().clear();
  }
}

TEST_F(LVNetQnnGraphStoreTest, AComposedListResizesTheRecordsToItsCount) {
  Probe probe(440);
  ASSERT_NE(probe.handle, nullptr) << dlerror();
  const Record record;
  // One store serves both compositions, five graphs and then three, so records left over from the
  // larger list would show in the second count.
  QnnGraphStore store(2, 14, "");
  *probe.setup = {5, 144, 0x416, 0};
  ASSERT_EQ(store.loadModelLibrary(kBackend, &record, probe.path.c_str(), kContext), 0);
  ExpectProbeGraphs(store, 5, 0x416);
  EXPECT_EQ(store.release(), 0);
  *probe.setup = {3, 144, 0x408, 0};
  // Takes a handle that is already open, unlike loadModelLibrary, which opens the path first. Both
  // end in the same composition.
  ASSERT_EQ(store.composeGraphs(kBackend, &record, probe.handle, kContext), 0);
  ExpectProbeGraphs(store, 3, 0x408);
  EXPECT_EQ(store.release(), 0);
  // The count handed back is that of the second list, 3, and not the 5 of the first.
  EXPECT_EQ(probe.state->freedCount, 3u);

  // A failing composition, and a library without the entry.
  probe.setup->result = 42;
  // The library's 42 is not passed on: a failing composition has its own code.
  EXPECT_EQ(store.composeGraphs(kBackend, &record, probe.handle, kContext), -160009);
  void* empty = dlopen(LV_QNN_EMPTY_LIBRARY, RTLD_NOW | RTLD_LOCAL);
  ASSERT_NE(empty, nullptr);
  EXPECT_EQ(store.composeGraphs(kBackend, &record, empty, kContext), -160008);
  // The file opens, so the failure is the missing entry (-160008) and not the failed open
  // (-160020) that a path to nothing gives.
  EXPECT_EQ(store.loadModelLibrary(kBackend, &record, LV_QNN_EMPTY_LIBRARY, kContext), -160008);
  dlclose(empty);
}

TEST_F(LVNetQnnGraphStoreTest, EachOlderRecordSizeReachesItsProbe) {
  // Minor 0 is the low end of the range and must share the 320-byte record with 7; 8 is the first
  // to get 368.
  const std::vector<std::pair<int32_t, int>> cases = {{0, 320}, {7, 320}, {8, 368}};
  ASSERT_FALSE(cases.empty());
  const Record record;
  for (const auto& c : cases) {
    SCOPED_TRACE(c.first);
    Probe probe(c.second);
    ASSERT_NE(probe.handle, nullptr);
    *probe.setup = {1, 120, 0x408, 0};
    QnnGraphStore store(2, c.first, "");
    ASSERT_EQ(store.composeGraphs(kBackend, &record, probe.handle, kContext), 0);
    EXPECT_EQ(probe.state->recordBytes, c.second);
    ExpectProbeGraphs(store, 1, 0x408);
    EXPECT_EQ(store.release(), 0);
  }
}

TEST_F(LVNetQnnGraphStoreTest, AStoreOfTheFirstGenerationAnswersNeutrallyAndStaysEmpty) {
  Probe probe(320);
  ASSERT_NE(probe.handle, nullptr);
  *probe.setup = {2, 120, 0x408, 0};
  const Record record;
  // Minor 30 under major 1 shows that the minor number alone does not choose the layout: under
  // major 2 it would lie above the step at 14. The library is still called, with the 320-byte
  // record, but the store has no layout to keep its graphs in.
  QnnGraphStore store(1, 30, "v1");
  EXPECT_EQ(store.composeGraphs(kBackend, &record, probe.handle, kContext), 0);
  EXPECT_EQ(probe.state->recordBytes, 320);
  EXPECT_TRUE(store.empty());
  EXPECT_EQ(store.graphCount(), 0u);
  EXPECT_EQ(store.graphHandle(0), nullptr);
  // Accepted without effect: the lookup on the next line still gives null.
  store.setGraphHandle(0, kContext);
  EXPECT_EQ(store.graphHandle(0), nullptr);
  EXPECT_EQ(store.graphName(0), nullptr);
  EXPECT_EQ(store.inputCount(0), 0u);
  EXPECT_EQ(store.outputCount(0), 0u);
  EXPECT_EQ(store.inputs(0), nullptr);
  EXPECT_EQ(store.outputs(0), nullptr);
  // Four different values, so that an output which is overwritten or swapped shows. Without a
  // record the lookups leave all four alone and return n as it came in, 11; even the batch of 3 is
  // not applied.
  int32_t n = 11, c = 12, h = 13, w = 14;
  EXPECT_EQ(store.inputDims(0, 0, n, c, h, w), 11);
  EXPECT_EQ(store.outputDimsWithBatch(0, 0, n, c, h, w, 3), 11);
  EXPECT_EQ(std::vector<int32_t>({n, c, h, w}), std::vector<int32_t>({11, 12, 13, 14}));
  uint32_t size = 9;
  store.inputElementSize(0, 0, size);
  EXPECT_EQ(size, 0u);
  size = 9;
  store.outputElementSize(0, 0, size);
  EXPECT_EQ(size, 0u);
  EXPECT_EQ(store.inputDataType(0, 0), kUndefined);
  EXPECT_EQ(store.outputDataType(0, 0), kUndefined);
  EXPECT_EQ(store.outputName(0, 0), nullptr);
  EXPECT_FLOAT_EQ(store.inputScale(0, 0), 1.0f);
  EXPECT_FLOAT_EQ(store.outputScale(0, 0), 1.0f);
  EXPECT_EQ(store.inputOffset(0, 0), 0);
  EXPECT_EQ(store.outputOffset(0, 0), 0);
  // An empty buffer is enough, since binding finds no tensor to write to. Bind and batch calls
  // still return 0, so a caller cannot tell from the result that nothing happened.
  const LVNet::QnnSharedBuffer none;
  EXPECT_EQ(store.bindInput(0, 0, none), 0);
  EXPECT_EQ(store.bindOutput(0, 0, none), 0);
  EXPECT_EQ(store.setInputBatch(0, 0, 4), 0);
  EXPECT_EQ(store.setOutputBatch(0, 0, 4), 0);
  EXPECT_EQ(store.release(), 0);
  EXPECT_EQ(probe.state->freeCalls, 0) << "without a layout nothing is handed back";
  // The store did not hand this list back, so the test does it through the library's own free
  // function, with the pointer and count the probe noted. The function takes the address of the
  // pointer, hence the local variable.
  QnnModelGraphInfo** list = probe.state->lastList;
  reinterpret_cast<QnnModelFreeGraphsInfoFn>(dlsym(probe.handle, "QnnModel_freeGraphsInfo"))(
      &list, probe.state->lastCount);
}

TEST_F(LVNetQnnGraphStoreTest, IndicesPastTheRecordsGiveTheNeutralValues) {
  Probe probe(440);
  ASSERT_NE(probe.handle, nullptr);
  *probe.setup = {1, 144, 0x408, 0};
  const Record record;
  // One graph with two inputs and one output: the indices used below, graph 1, input 2 and output
  // 1, are each the first one past the end, where an off-by-one in the bounds check would show.
  QnnGraphStore store(2, 15, "");
  ASSERT_EQ(store.composeGraphs(kBackend, &record, probe.handle, kContext), 0);
  EXPECT_EQ(store.graphName(1), nullptr);
  EXPECT_EQ(store.inputCount(1), 0u);
  EXPECT_EQ(store.input(0, 2), nullptr);
  EXPECT_EQ(store.output(0, 1), nullptr);
  EXPECT_EQ(store.outputName(0, 1), nullptr);
  int32_t n = 3, c = 4, h = 5, w = 6;
  EXPECT_EQ(store.inputDims(0, 2, n, c, h, w), 3);
  EXPECT_EQ(store.inputDataType(0, 2), kUndefined);
  EXPECT_FLOAT_EQ(store.outputScale(0, 1), 1.0f);
  // Returns 0 although there is no such tensor, as the other setters do for a missing record.
  EXPECT_EQ(store.setInputBatch(0, 2, 8), 0);
  EXPECT_EQ(store.release(), 0);
}

TEST_F(LVNetQnnGraphStoreTest, BatchesRewriteTheFirstDimensionAndHandlesAreStored) {
  Probe probe(440);
  ASSERT_NE(probe.handle, nullptr);
  *probe.setup = {1, 144, 0x408, 0};
  const Record record;
  QnnGraphStore store(2, 14, "");
  ASSERT_EQ(store.composeGraphs(kBackend, &record, probe.handle, kContext), 0);
  // Different batches on input 1 and output 0, so that a write to the wrong tensor shows in the
  // lookups below.
  EXPECT_EQ(store.setInputBatch(0, 1, 3), 0);
  EXPECT_EQ(store.setOutputBatch(0, 0, 4), 0);
  // Both calls report success, and input 0 must keep the batch of 1 that the probe gave it.
  EXPECT_EQ(store.setInputBatch(0, 0, 0), 0);
  EXPECT_EQ(store.setInputBatch(0, 0, -2), 0);
  int32_t n = 0, c = 0, h = 0, w = 0;
  EXPECT_EQ(store.inputDims(0, 1, n, c, h, w), 3);
  EXPECT_EQ(store.outputDims(0, 0, n, c, h, w), 4);
  EXPECT_EQ(store.inputDims(0, 0, n, c, h, w), 1) << "a batch of 0 or less changes nothing";
  store.setGraphHandle(0, kContext);
  EXPECT_EQ(store.graphHandle(0), kContext);
  EXPECT_EQ(store.release(), 0);
}

TEST_F(LVNetQnnGraphStoreTest, AMovedStoreKeepsItsGraphsAndClosesTheLibraryOnce) {
  Probe probe(440);
  ASSERT_NE(probe.handle, nullptr);
  *probe.setup = {2, 144, 0x408, 0};
  const Record record;
  {
    // Declared outside the inner scope so that it outlives the store it is moved from. When that
    // one goes, its destructor must not close the library, which now belongs to target.
    QnnGraphStore target(2, 14, "");
    {
      QnnGraphStore made(2, 14, "build");
      ASSERT_EQ(made.loadModelLibrary(kBackend, &record, probe.path.c_str(), kContext), 0);
      target = std::move(made);
    }
    EXPECT_TRUE(Closed().empty());
    EXPECT_EQ(target.buildId(), "build");
    ExpectProbeGraphs(target, 2, 0x408);
    // Covers move construction after the move assignment above. At the end of the scope moved is
    // destroyed first and the emptied target after it, and between them they may close the library
    // just once.
    QnnGraphStore moved(std::move(target));
    ExpectProbeGraphs(moved, 2, 0x408);
    EXPECT_EQ(moved.release(), 0);
  }
  EXPECT_EQ(Closed().size(), 1u);
}

// ---- data types -----------------------------------------------------------------------------

TEST_F(LVNetQnnGraphStoreTest, AnUnsupportedTypeIsRefusedInTheNewerLayoutOnly) {
  // The process is fresh so that the log holds nothing from other cases. In the newer layout both
  // the type lookup and the size lookup log the error, giving counts of 1 and then 2, so the
  // message is per call and not once per process. The older layout returns 0x216 unchanged, and
  // the count stays at 2.
  LVQ_IN_FRESH_PROCESS({
    CaptureLog();
    Probe probe(440);
    LVQ_TRUE(probe.handle != nullptr);
    if (probe.handle == nullptr) return;
    const Record record;
    const std::string message = "Datatype not supported yet! 0X216";

    *probe.setup = {1, 144, 0x216, 0};
    QnnGraphStore newer(2, 14, "");
    LVQ_EQ(newer.composeGraphs(kBackend, &record, probe.handle, kContext), 0);
    LVQ_EQ(newer.inputDataType(0, 0), kUndefined);
    LVQ_EQ(CountLogged(kLogError, message), 1);
    uint32_t size = 9;
    newer.inputElementSize(0, 0, size);
    LVQ_EQ(size, 0u);
    LVQ_EQ(CountLogged(kLogError, message), 2);
    LVQ_EQ(newer.release(), 0);

    *probe.setup = {1, 120, 0x216, 0};
    QnnGraphStore older(2, 13, "");
    LVQ_EQ(older.composeGraphs(kBackend, &record, probe.handle, kContext), 0);
    LVQ_EQ(older.inputDataType(0, 0), 0x216u);
    LVQ_EQ(CountLogged(kLogError, message), 2);
    LVQ_EQ(older.release(), 0);
  });
}

// ---- opening libraries ----------------------------------------------------------------------

TEST_F(LVNetQnnGraphStoreTest, AMissingLibraryWarnsOncePerSite) {
  // The warning is kept once per process, so an earlier case could already have used it up.
  // Opening by path fails three times and warns once: the null path adds nothing, as its site has
  // already warned. Opening from memory is a second site, and its three failures bring the total
  // to 2.
  LVQ_IN_FRESH_PROCESS({
    CaptureLog();
    const Record record;
    const std::string prefix = "Unable to load model. dlerror() or c++shared: ";
    auto warnings = [&](const std::string& part) {
      int count = 0;
      for (const LogLine& line : Logged()) {
        // An empty part is found in any text, so warnings("") counts every warning with the
        // prefix, whatever dlerror said.
        if (line.priority == kLogWarning && line.text.compare(0, prefix.size(), prefix) == 0 &&
            line.text.find(part) != std::string::npos) {
          ++count;
        }
      }
      return count;
    };
    QnnGraphStore store(2, 15, "");
    const std::string missing = "/nonexistent/lv_qnn_missing_model.so";
    LVQ_EQ(store.loadModelLibrary(kBackend, &record, missing.c_str(), kContext), -160020);
    LVQ_EQ(store.loadModelLibrary(kBackend, &record, missing.c_str(), kContext), -160020);
    LVQ_EQ(store.loadModelLibrary(kBackend, &record, nullptr, kContext), -160020);
    LVQ_EQ(warnings(missing), 1);
    LVQ_EQ(warnings(""), 1);
    LVQ_TRUE(store.libraryHandle() == nullptr);
    // From memory: bytes that are no library, then a size of 0, then none at all.
    const std::vector<uint8_t> junk(64, 0x5a);
    LVQ_EQ(store.loadModelLibraryFromMemory(kBackend, &record, junk.data(), 64, kContext),
           -160020);
    LVQ_EQ(store.loadModelLibraryFromMemory(kBackend, &record, junk.data(), 0, kContext),
           -160020);
    LVQ_EQ(store.loadModelLibraryFromMemory(kBackend, &record, nullptr, -5, kContext), -160020);
    LVQ_EQ(warnings(""), 2);
    LVQ_TRUE(store.empty());
  });
}

TEST_F(LVNetQnnGraphStoreTest, ALibraryFromMemoryComposesAndIsClosedWithTheStore) {
  const std::vector<uint8_t> bytes = ReadFile(ProbePath(440));
  // Stops here if the library file was missing or unreadable, as ReadFile would then have returned
  // an empty vector.
  ASSERT_GT(bytes.size(), 1000u);
  const Record record;
  {
    // Minor 13 is needed because its layout has the 120-byte records this library writes by
    // default. The test has no Probe here, so it cannot set another size.
    QnnGraphStore store(2, 13, "");
    ASSERT_EQ(store.loadModelLibraryFromMemory(kBackend, &record, bytes.data(),
                                               static_cast<int32_t>(bytes.size()), kContext),
              0);
    // The library's own defaults: one graph in 120-byte records.
    ExpectProbeGraphs(store, 1, 0x408);
    EXPECT_EQ(store.release(), 0);
    EXPECT_TRUE(Closed().empty());
  }
  EXPECT_EQ(Closed().size(), 1u);
}

// ---- buffers ----------------------------------------------------------------------------------

QnnErrorCode HandingRegister(QnnContextHandle, const QnnMemDescriptor*, uint32_t,
                             QnnMemHandle* handles) {
  // Static, so the address stays valid after the call and is not null, which is all the tests need
  // of a handle. Only the first handle is written, so it suits a registration of one descriptor.
  static char slot;
  handles[0] = &slot;
  return 0;
}
// Reports success and does nothing, since the handle given out above owns nothing.
QnnErrorCode QuietDeregister(const QnnMemHandle*, uint32_t) { return 0; }

TEST_F(LVNetQnnGraphStoreTest, ARegisteredBufferBindsItsHandleAnyOtherItsBytes) {
  // The function table and the globally loaded libcdsprpc.so stay for the whole process, so they
  // are kept to a child. After each bind, memType tells which part of memory counts: 1 for the
  // handle, 0 for the client buffer with pointer and size. The plain 1 x 2 x 3 RGBA Mat gives 2 *
  // 3 * 4 = 24 bytes. Binding in both orders shows that neither kind is stuck once set.
  LVQ_IN_FRESH_PROCESS({
    const std::string rpcmem = std::string(LV_TESTLIB_DIR) + "/libcdsprpc.so";
    LVQ_TRUE(dlopen(rpcmem.c_str(), RTLD_NOW | RTLD_GLOBAL) != nullptr);
    static LVNet::QnnFunctionTable table;
    table.entries[31] = reinterpret_cast<void*>(&HandingRegister);
    table.entries[32] = reinterpret_cast<void*>(&QuietDeregister);
    LVNet::setQnnSharedBufferTableForTesting(&table, true);
    Probe probe(440);
    LVQ_TRUE(probe.handle != nullptr);
    if (probe.handle == nullptr) return;
    *probe.setup = {1, 144, 0x408, 0};
    const Record record;
    QnnGraphStore store(2, 15, "");
    LVQ_EQ(store.composeGraphs(kBackend, &record, probe.handle, kContext), 0);

    const LVNet::Mat device(1, 4, 4, LVNet::MAT_RGBA, LVNet::MEM_RPCMEM);
    LVQ_TRUE(!device.empty());
    const LVNet::QnnSharedBuffer registered(kContext, device);
    LVQ_TRUE(registered.memHandle() != nullptr);
    LVQ_EQ(store.bindInput(0, 0, registered), 0);
    const QnnTensorV1* in0 = store.input(0, 0);
    LVQ_EQ(in0->memType, 1u);
    LVQ_TRUE(in0->memory.memHandle == registered.memHandle());

    const LVNet::Mat cpu(1, 2, 3, LVNet::MAT_RGBA, LVNet::MEM_CPU);
    const LVNet::QnnSharedBuffer plain(kContext, cpu);
    LVQ_TRUE(plain.memHandle() == nullptr);
    // Over a handle bound before, then on an output.
    LVQ_EQ(store.bindInput(0, 0, plain), 0);
    LVQ_EQ(in0->memType, 0u);
    LVQ_TRUE(in0->memory.clientBuffer.data == plain.data());
    LVQ_EQ(in0->memory.clientBuffer.dataSize, static_cast<uint32_t>(plain.byteSize()));
    LVQ_EQ(store.bindOutput(0, 0, plain), 0);
    const QnnTensorV1* out0 = store.output(0, 0);
    LVQ_EQ(out0->memType, 0u);
    LVQ_EQ(out0->memory.clientBuffer.dataSize, 24u);
    LVQ_EQ(store.bindOutput(0, 0, registered), 0);
    LVQ_EQ(out0->memType, 1u);
    LVQ_EQ(store.release(), 0);
    LVNet::setQnnSharedBufferTableForTesting(nullptr, false);
  });
}

// ---- context-binary information ---------------------------------------------------------------

// Our context binary (the packer's layout) with float tensors and a placeholder model per
// graph: the system interface reads only the records.
struct TensorPlan {
  std::string name;
  // Written to the binary in this order, batch first and channels last: {1, 8, 8, 3} is read back
  // as c 3, h 8, w 8.
  std::vector<uint32_t> dims;
};
struct GraphPlan {
  std::string name;
  std::vector<TensorPlan> inputs;
  std::vector<TensorPlan> outputs;
};

void PutU32(std::vector<uint8_t>& out, uint32_t value) {
  // Lowest byte first on any host: 0x232 becomes 32 02 00 00.
  for (int i = 0; i < 4; ++i) out.push_back(static_cast<uint8_t>(value >> (8 * i)));
}
void PutName(std::vector<uint8_t>& out, const std::string& name) {
  // The length goes in front and no terminating zero follows, so "b0" takes six bytes: 02 00 00 00
  // and the two letters.
  PutU32(out, static_cast<uint32_t>(name.size()));
  out.insert(out.end(), name.begin(), name.end());
}

std::vector<uint8_t> ContextBinary(const std::vector<GraphPlan>& graphs) {
  std::vector<uint8_t> out = {0x10, 0x00, 0x00, 0x00, 0x0C, 0x14, 0x04, 0x00};
  out.insert(out.end(), {'L', 'V', 'Q', 'B'});
  PutU32(out, 1);
  PutU32(out, 3);
  PutU32(out, static_cast<uint32_t>(graphs.size()));
  // The total size is known only at the end, so its place is kept as an offset; a pointer would go
  // stale when the vector grows. The offset is 8 + 4 + 3 * 4 = 24.
  const size_t sizeAt = out.size();
  PutU32(out, 0);
  PutU32(out, 0);
  // Runs on across both lists and all graphs, so no id repeats within a binary: in TwoGraphs the
  // first graph has 1 to 3 and the second 4 to 8.
  uint32_t id = 1;
  for (const GraphPlan& graph : graphs) {
    PutName(out, graph.name);
    PutU32(out, static_cast<uint32_t>(graph.inputs.size()));
    PutU32(out, static_cast<uint32_t>(graph.outputs.size()));
    // Inputs come before outputs, in the order of the two counts written just above; the records
    // themselves do not say which list they belong to.
    for (const auto* list : {&graph.inputs, &graph.outputs}) {
      for (const TensorPlan& t : *list) {
        PutU32(out, id++);
        PutName(out, t.name);
        PutU32(out, 0x232);
        PutU32(out, 0);
        PutU32(out, 0);
        PutU32(out, static_cast<uint32_t>(t.dims.size()));
        for (uint32_t d : t.dims) PutU32(out, d);
      }
    }
    PutU32(out, 4);
    out.insert(out.end(), {1, 2, 3, 4});
  }
  const uint32_t size = static_cast<uint32_t>(out.size());
  // Replaces the zeros put at offset 24 with the length of the whole binary, the header included.
  std::memcpy(out.data() + sizeAt, &size, 4);
  return out;
}

// Two graphs of 2 and 3 inputs.
std::vector<uint8_t> TwoGraphs() {
  // Tensor counts, ranks and sizes differ between the graphs, so records taken from the wrong
  // graph or the wrong list give other numbers.
  return ContextBinary({
      {"first", {{"a0", {1, 8, 8, 3}}, {"a1", {1, 4}}}, {{"a_out", {1, 2, 2, 5}}}},
      {"second",
       {{"b0", {2, 3}}, {"b1", {1, 6, 7, 2}}, {"b2", {9}}},
       {{"b_out", {1, 1, 1, 4}}, {"b_out2", {1, 3, 3, 1}}}},
  });
}

std::string StandIn(const std::string& name) {
  return std::string(LV_TESTLIB_DIR) + "/qnn/" + name;
}

class LVNetQnnGraphStoreBinaryTest : public ::testing::Test {
 protected:
  void SetUp() override {
    GTEST_FLAG_SET(death_test_style, "threadsafe");
    m_dir = MakeFolder("lv_qnn_store");
    ASSERT_FALSE(m_dir.empty());
    for (const char* name : {"libQnnHtp.so", "libQnnSystem.so"}) {
      const std::string path = m_dir + "/" + name;
      ASSERT_EQ(symlink(StandIn(std::string("htp/") + name).c_str(), path.c_str()), 0);
      // Noted only once the link exists, so Clean removes just what was made, even when a later
      // step of SetUp fails.
      m_made.push_back(path);
    }
  }
  void TearDown() override { Clean(); }
  void Clean() {
    // The links go first because rmdir removes only an empty folder. Results are ignored, so a
    // second run on a folder that is already gone does no harm.
    for (const std::string& made : m_made) unlink(made.c_str());
    rmdir(m_dir.c_str());
  }

  // The child's start: the stand-in loaded and reporting core API 2.<minor>, the runtime of
  // kind 5 built over it. Null when the stand-in is not there.
  const LvQnnStandInControl* EnterChild(int32_t minor, const LvStandInControl** common) {
    if (chdir(m_dir.c_str()) != 0) std::_Exit(3);
    // A value inherited from the caller's environment must not influence the run.
    unsetenv("ADSP_LIBRARY_PATH");
    CaptureLog();
    // A death-test child ends inside the tested statement and does not get to TearDown, so the
    // clean-up is registered separately.
    ChildCleanups().push_back([this] { Clean(); });
    void* library = dlopen(StandIn("htp/libQnnHtp.so").c_str(), RTLD_NOW | RTLD_GLOBAL);
    LVQ_TRUE(library != nullptr);
    if (library == nullptr) return nullptr;
    *common = reinterpret_cast<LvStandInControlEntry>(dlsym(library, LV_STANDIN_CONTROL_ENTRY))();
    const auto* own = reinterpret_cast<LvQnnStandInControlEntry>(
        dlsym(library, LV_QNN_STANDIN_CONTROL_ENTRY))();
    (*common)->setVersion(2, minor, 0, ("v2." + std::to_string(minor) + ".0.lv").c_str());
    LVQ_EQ(QnnRuntime2::instance(5).status(), 0);
    return own;
  }

  std::string m_dir;
  std::vector<std::string> m_made;
};

// The binary in a heap block of exactly its size.
int32_t ReadInfo(QnnGraphStore& store, const std::vector<uint8_t>& binary, size_t size) {
  // With no spare bytes behind the data, a memory checker can catch a read past the end. The block
  // is freed on return, so whatever the store answers afterwards has to come from its own copies.
  // A size of 0 still gets one byte to point at.
  std::unique_ptr<uint8_t[]> exact(new uint8_t[size == 0 ? 1 : size]);
  std::memcpy(exact.get(), binary.data(), size);
  return store.readBinaryInfo(exact.get(), static_cast<uint32_t>(size));
}

void CheckTwoGraphs(const QnnGraphStore& store, bool slots) {
  LVQ_EQ(store.graphCount(), 2u);
  LVQ_EQ(store.inputCount(0), 2u);
  LVQ_EQ(store.inputCount(1), 3u);
  LVQ_EQ(store.outputCount(0), 1u);
  LVQ_EQ(store.outputCount(1), 2u);
  LVQ_EQ(std::string(store.graphName(0) ? store.graphName(0) : ""), "first");
  LVQ_EQ(std::string(store.graphName(1) ? store.graphName(1) : ""), "second");
  // Reading the information yields names and tensors but no graph handles; those stay null until
  // setGraphHandle stores them.
  LVQ_TRUE(store.graphHandle(0) == nullptr);
  int32_t n = 0, c = 0, h = 0, w = 0;
  // The first graph's copies after the second graph was read, and the handle freed.
  LVQ_EQ(store.inputDims(0, 0, n, c, h, w), 1);
  // Packs three dimensions into one number: {1, 8, 8, 3} gives 3 * 10000 + 8 * 100 + 8 = 30808.
  // Shorter shapes are filled with ones in front, so {1, 4} becomes c 1, h 1, w 4 and gives 10104,
  // and {9} gives 10109.
  LVQ_EQ(c * 10000 + h * 100 + w, 30808);
  LVQ_EQ(store.inputDims(0, 1, n, c, h, w), 1);
  LVQ_EQ(c * 10000 + h * 100 + w, 10104);
  LVQ_EQ(store.inputDims(1, 1, n, c, h, w), 1);
  LVQ_EQ(c * 10000 + h * 100 + w, 20607);
  LVQ_EQ(store.inputDims(1, 2, n, c, h, w), 1);
  LVQ_EQ(c * 10000 + h * 100 + w, 10109);
  LVQ_EQ(store.outputDims(1, 1, n, c, h, w), 1);
  LVQ_EQ(c * 10000 + h * 100 + w, 10303);
  LVQ_EQ(std::string(store.outputName(1, 1) ? store.outputName(1, 1) : ""), "b_out2");
  LVQ_EQ(std::string(store.input(1, 0)->name), "b0");
  LVQ_EQ(store.inputDataType(1, 2), 0x232u);
  LVQ_EQ(store.input(0, 1)->memType, 0u);
  // Version-2 records of the newer layout carry copies of their dynamic flags.
  const auto* slot = reinterpret_cast<const QnnTensorSlot*>(store.input(1, 1));
  LVQ_EQ(slot->head.version, slots ? 2u : 1u);
  // The flags are looked at only in the newer layout, because the older record has no such field
  // to read.
  if (slots) {
    LVQ_TRUE(slot->dynamicDimensions != nullptr);
    if (slot->dynamicDimensions != nullptr) {
      // Four flags for the four dimensions of b1, {1, 6, 7, 2}, none of them marked dynamic.
      for (int i = 0; i < 4; ++i) LVQ_EQ(static_cast<int>(slot->dynamicDimensions[i]), 0);
    }
  }
}

TEST_F(LVNetQnnGraphStoreBinaryTest, TwoGraphsGiveCopiesOfTheirTensorsInEitherLayout) {
  struct Case {
    int32_t minor;
    uint32_t infoVersion;
  };
  // Information versions 1 and 2 are read on both sides of the layout change at minor 14. The
  // tensor layout follows the store's version and not the version of the information.
  const std::vector<Case> cases = {{15, 1}, {15, 2}, {14, 2}, {13, 1}, {13, 2}};
  ASSERT_FALSE(cases.empty());
  for (const Case& c : cases) {
    // Puts both values into one number: 152 stands for minor 15 with information version 2.
    SCOPED_TRACE(c.minor * 10 + c.infoVersion);
    // Each case needs its own process, as the runtime is built once and keeps the API version it
    // was built with.
    LVQ_IN_FRESH_PROCESS({
      const LvStandInControl* common = nullptr;
      const LvQnnStandInControl* own = EnterChild(c.minor, &common);
      if (own == nullptr) return;
      own->setBinaryInfoVersion(c.infoVersion);
      LVNet::resetVendorCalls();
      QnnGraphStore store(2, c.minor, "");
      const std::vector<uint8_t> binary = TwoGraphs();
      LVQ_EQ(ReadInfo(store, binary, binary.size()), 0);
      LVQ_EQ(own->positionCount(54), 1u);
      LVQ_EQ(own->positionCount(55), 1u);
      LVQ_EQ(own->positionCount(57), 1u);
      // Each entry is noted when it is looked up and again when it is called.
      LVQ_EQ(LVNet::vendorCallCount(kQnnFamily, 54), 2u);
      LVQ_EQ(LVNet::vendorCallCount(kQnnFamily, 55), 2u);
      LVQ_EQ(LVNet::vendorCallCount(kQnnFamily, 57), 2u);
      CheckTwoGraphs(store, c.minor >= 14);
      LVQ_EQ(store.release(), 0);
      LVQ_TRUE(store.empty());
    });
  }
}

TEST_F(LVNetQnnGraphStoreBinaryTest, RefusedInformationKeepsTheSystemHandle) {
  // Creating the system handle is counted at position 54 and freeing it at 57, so counts of 2 and
  // 0 after two refusals mean that neither handle was freed. The last part makes creation and then
  // freeing fail; both give -160007, the second even though the binary itself was read without
  // trouble.
  LVQ_IN_FRESH_PROCESS({
    const LvStandInControl* common = nullptr;
    const LvQnnStandInControl* own = EnterChild(15, &common);
    if (own == nullptr) return;
    const std::vector<uint8_t> binary = TwoGraphs();
    const std::vector<uint32_t> versions = {3, 0};
    for (uint32_t version : versions) {
      // 3 and 0 lie just outside the versions 1 and 2 that the store reads.
      own->setBinaryInfoVersion(version);
      QnnGraphStore store(2, 15, "");
      LVQ_EQ(ReadInfo(store, binary, binary.size()), -160021);
      LVQ_TRUE(store.empty());
    }
    LVQ_EQ(own->positionCount(54), 2u);
    LVQ_EQ(own->positionCount(57), 0u);

    // Every cut of the binary is refused by the system interface.
    own->setBinaryInfoVersion(1);
    for (size_t cut = 1; cut < binary.size(); ++cut) {
      // A new store for each length, so that no cut can profit from records of the one before.
      QnnGraphStore store(2, 15, "");
      const int32_t result = ReadInfo(store, binary, cut);
      LVQ_EQ(result, -160021);
      // One unexpected result is enough; without the break a single cause would fail again at each
      // following length.
      if (result != -160021) break;
    }
    LVQ_EQ(own->positionCount(57), 0u);

    // A system handle that cannot be created, or freed.
    common->failEntry("systemContextCreate", 7, 0);
    QnnGraphStore store(2, 15, "");
    LVQ_EQ(ReadInfo(store, binary, binary.size()), -160007);
    LVQ_EQ(CountLogged(kLogError, "Could not create system handle."), 1);
    common->reset();
    common->failEntry("systemContextFree", 9, 0);
    QnnGraphStore freed(2, 15, "");
    LVQ_EQ(ReadInfo(freed, binary, binary.size()), -160007);
  });
}

TEST_F(LVNetQnnGraphStoreBinaryTest, AFirstGenerationStoreReadsNothingAndFreesTheHandle) {
  // Information version 3 makes a second-generation store return -160021. Here the result is 0 and
  // the free at position 57 is counted once, so the store finishes without judging the version and
  // keeps no graphs.
  LVQ_IN_FRESH_PROCESS({
    const LvStandInControl* common = nullptr;
    const LvQnnStandInControl* own = EnterChild(15, &common);
    if (own == nullptr) return;
    own->setBinaryInfoVersion(3);
    QnnGraphStore store(1, 9, "");
    const std::vector<uint8_t> binary = TwoGraphs();
    LVQ_EQ(ReadInfo(store, binary, binary.size()), 0);
    LVQ_TRUE(store.empty());
    LVQ_EQ(own->positionCount(57), 1u);
  });
}

TEST_F(LVNetQnnGraphStoreBinaryTest, ReadingAgainAfterReleaseGivesTheNewBinarysGraphs) {
  // Goes from two graphs to one, so that a graph count or name left from the first binary would
  // show after the second read.
  LVQ_IN_FRESH_PROCESS({
    const LvStandInControl* common = nullptr;
    const LvQnnStandInControl* own = EnterChild(14, &common);
    if (own == nullptr) return;
    QnnGraphStore store(2, 14, "");
    const std::vector<uint8_t> two = TwoGraphs();
    LVQ_EQ(ReadInfo(store, two, two.size()), 0);
    LVQ_EQ(store.release(), 0);
    LVQ_TRUE(store.empty());
    const std::vector<uint8_t> one =
        ContextBinary({{"only", {{"x", {1, 5, 5, 1}}}, {{"y", {1, 1, 1, 2}}}}});
    LVQ_EQ(ReadInfo(store, one, one.size()), 0);
    LVQ_EQ(store.graphCount(), 1u);
    LVQ_EQ(std::string(store.graphName(0)), "only");
    LVQ_EQ(std::string(store.outputName(0, 0)), "y");
    LVQ_EQ(store.release(), 0);
  });
}

TEST(LVNetQnnGraphStoreNoSystemTest, AProviderWithoutASystemLibraryReadsNoBinary) {
  // This test has no fixture to set the style, so it does so itself.
  GTEST_FLAG_SET(death_test_style, "threadsafe");
  // The runtime comes up with status 0 and only the reading fails, with -160016, a code apart from
  // the -160007 of a system handle that cannot be created. The environment variables and the
  // library path must be set before the first call of instance, which builds the runtime for the
  // whole process.
  LVQ_IN_FRESH_PROCESS({
    const std::string dir = MakeFolder("lv_qnn_store_nosystem");
    const std::string folder = dir + "/camera";
    const std::string path = folder + "/libQnnHtp.so";
    LVQ_EQ(mkdir(folder.c_str(), 0700), 0);
    LVQ_EQ(symlink(LV_QNN_TINY_PROVIDER, path.c_str()), 0);
    ChildCleanups().push_back([=] {
      // From the inside out, the link, its folder and then the parent, because rmdir refuses a
      // folder that still holds something.
      unlink(path.c_str());
      rmdir(folder.c_str());
      rmdir(dir.c_str());
    });
    if (chdir(dir.c_str()) != 0) std::_Exit(3);
    setenv("LV_QNN_TINY_MODE", "v2", 1);
    setenv("LV_QNN_TINY_MINOR", "15", 1);
    LVNet::SetLibraryPathsForTesting({path});
    LVQ_EQ(QnnRuntime2::instance(5).status(), 0);
    QnnGraphStore store(2, 15, "");
    const std::vector<uint8_t> binary = TwoGraphs();
    LVQ_EQ(ReadInfo(store, binary, binary.size()), -160016);
    LVQ_TRUE(store.empty());
  });
}

}  // namespace
