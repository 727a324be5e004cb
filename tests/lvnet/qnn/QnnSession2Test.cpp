// The second-form QNN session's construction, loading and release on the QNN stand-in
// reporting core API 2.13 or 2.5: containers from a file and from memory restored through
// the system interface, with the context configuration first and without it, graphs retrieved
// and given their HVX threads, the test model libraries, containers with a metadata document,
// refused and cut files, the load thread, release and destruction. Every case runs in a fresh
// process, as the runtime is process-wide.

#include "lvnet/backends/qnn/QnnSession2.h"

#include <dlfcn.h>
#include <gtest/gtest.h>
#include <stdlib.h>
#include <sys/stat.h>
#include <unistd.h>

#include <cstdarg>
#include <cstdio>
#include <cstring>
#include <fstream>
#include <iterator>
#include <memory>
#include <string>
#include <vector>

#if defined(__SANITIZE_ADDRESS__)
#include <sanitizer/asan_interface.h>
#endif

#include "QnnContextBinary.h"
#include "QnnRuntime2TestSupport.h"
#include "QnnSessionTestFolder.h"
#include "QnnStandInControl.h"
#include "lv_platform/StandInRuntime.h"
#include "lvnet/backends/common/ContainerKeys.h"
#include "lvnet/backends/common/Scramble.h"
#include "lvnet/backends/common/VendorCalls.h"
#include "lvnet/backends/qnn/QnnMetadataDocument_generated.h"
#include "lvnet/core/WrapperSettingsTesting.h"

namespace {

using LVNet::QnnSession2;
using namespace lvqnntest;

constexpr int kLogInfo = 4;
constexpr int32_t kFamily = 6;
// Expected at info level when raw GPU bytes reach a session on device 5, and expected to be absent
// for raw HTP bytes there.
constexpr const char* kIncompatible = "The model is incompatible with device, try to load model.";
// The same text comes from both roads but at different levels: info when the container was loaded
// from a file, error when it came from memory.
constexpr const char* kNotRetrieved = "Unable to retrieve graph handle for graph Idx: 0";
constexpr const char* kRefusedCode = "Warning code: -1000018";
// Logged by both roads when a container of format 10203 states a payload size of 0 or one larger
// than the bytes that follow the header.
constexpr const char* kNotDeserialized = "Could not deserialize binary file.";
constexpr const char* kNoSystemInterface = "Failed to get systeminterface";

// LV_TESTLIB_DIR and LV_VENDOR_FIXTURE_DIR are string macros fixed when the test is built, so
// these paths do not depend on the working folder, which EnterChild changes.
std::string StandIn(const std::string& name) { return std::string(LV_TESTLIB_DIR) + "/qnn/" + name; }
std::string Fixture(const std::string& name) {
  return std::string(LV_VENDOR_FIXTURE_DIR) + "/qnn/" + name;
}
// The test model library built for the record the runtime hands at that minor version.
std::string ModelLibrary(int32_t minor) {
  // The library's folder is named after the record size in bytes, and several minors can share one
  // size: 5 gives 320, 9 and 10 both give 384, 12 gives 432, and 13 or anything later gives 440. A
  // library of another size would read the runtime's record with the wrong layout, so a new size
  // needs its own step here and its own built library.
  const int bytes = minor < 8 ? 320 : minor == 8 ? 368 : minor <= 10 ? 384 : minor == 11 ? 408
                    : minor == 12 ? 432 : 440;
  return StandIn("model/" + std::to_string(bytes) + "/libLvQnnTestModel.so");
}

// A file that cannot be opened gives an empty vector and no error, so a test that depends on the
// contents should assert that they are not empty before it uses them.
std::vector<uint8_t> ReadBytes(const std::string& path) {
  std::ifstream file(path, std::ios::binary);
  return std::vector<uint8_t>((std::istreambuf_iterator<char>(file)),
                              std::istreambuf_iterator<char>());
}

// Appends the value's bytes in the host's order. Callers name T explicitly because it fixes the
// field's width: Put<uint32_t> of 10203 (0x27DB) adds four bytes, DB 27 00 00 on a little-endian
// host, while a deduced type could shift every later field.
template <typename T>
void Put(std::vector<uint8_t>& bytes, T value) {
  const auto* raw = reinterpret_cast<const uint8_t*>(&value);
  bytes.insert(bytes.end(), raw, raw + sizeof(value));
}

// A container header of a format code around a context binary, scrambled as the packer does;
// statedSize replaces the payload size in the header.
std::vector<uint8_t> Container(const std::vector<uint8_t>& binary, int32_t backendCode,
                               uint32_t format = 10203, int64_t statedSize = -1) {
  // The header built here is 36 bytes: the 8 marker bytes, a 4-byte number at 8, the format code
  // at 12, the 8-byte payload size at 16, 8 zero bytes at 24 and the backend code at 32. The
  // payload starts at 36. The cut test relies on the format code ending at byte 16.
  std::vector<uint8_t> bytes = {0xFF, 0xFA, 0xFF, 0xFB, 0xFF, 0xFC, 0xFF, 0xFD};
  Put<uint32_t>(bytes, 100400);
  Put<uint32_t>(bytes, format);
  // Any negative statedSize means the real size. 0 has to count as a stated value, since one case
  // needs a header that claims an empty payload in front of real bytes.
  Put<uint64_t>(bytes, statedSize >= 0 ? static_cast<uint64_t>(statedSize) : binary.size());
  Put<uint64_t>(bytes, 0);
  Put<int32_t>(bytes, backendCode);
  // scrambleWords works in place, so it is given a copy and the caller's binary can be wrapped
  // again for the next case. The header stays unscrambled.
  std::vector<uint8_t> payload = binary;
  LVNet::scrambleWords(payload.data(), payload.size(), LVNet::kQnnContainerKey);
  bytes.insert(bytes.end(), payload.begin(), payload.end());
  return bytes;
}

// A container with a metadata document naming deviceCode around a context binary.
std::vector<uint8_t> MetadataContainer(const std::vector<uint8_t>& binary, int32_t deviceCode) {
  // FlatBuffers cannot build a string or vector while a table is open, so the strings come before
  // the entry, the entry before the vector and the vector before the document. The buffer may be
  // read only after Finish().
  flatbuffers::FlatBufferBuilder b;
  const auto entry = LVNet::QnnMetadata::CreateMetadataEntry(b, 0, b.CreateString("model"),
                                                             b.CreateString("conv"));
  const auto entries = b.CreateVector(&entry, 1);
  b.Finish(LVNet::QnnMetadata::CreateMetadataDocument(b, 1, deviceCode, 0, entries));
  // The document is copied out of the builder because its length is needed for the header, which
  // goes in front of it.
  const std::vector<uint8_t> document(b.GetBufferPointer(), b.GetBufferPointer() + b.GetSize());
  std::vector<uint8_t> bytes = {0xFF, 0xFA, 0xFF, 0xFB, 0xFF, 0xFC, 0xFF, 0xFD};
  Put<uint32_t>(bytes, 100400);
  Put<uint32_t>(bytes, 10204);
  // Rounds the document's length up to a multiple of 8: 61 becomes 68 and then 64, while 64
  // becomes 71 and then 64 again. The header stores this padded length, so the payload is found at
  // 32 plus this value.
  const uint64_t offset = (document.size() + 7) & ~static_cast<uint64_t>(7);
  Put<uint64_t>(bytes, offset);
  // In this format the payload size is a 4-byte field at 24, after the document's length, where
  // format 10203 has an 8-byte size at 16. The two headers cannot be read with one layout.
  Put<uint32_t>(bytes, static_cast<uint32_t>(binary.size()));
  Put<uint32_t>(bytes, 0);
  bytes.insert(bytes.end(), document.begin(), document.end());
  // Fills the gap between the document's end and the padded offset with zeros. Without it the
  // payload would start earlier than the header says whenever the document's length is not a
  // multiple of 8.
  bytes.resize(32 + offset, 0);
  std::vector<uint8_t> payload = binary;
  LVNet::scrambleWords(payload.data(), payload.size(), LVNet::kQnnContainerKey);
  bytes.insert(bytes.end(), payload.begin(), payload.end());
  return bytes;
}

LVNet::EngineConfig Config(int32_t device, int32_t mode = 0) {
  // Fields not set here keep the defaults of EngineConfig. The performance mode matters to these
  // tests because the number of HVX threads requested for a graph follows from it.
  LVNet::EngineConfig config;
  config.backendType = 6;
  config.device = device;
  config.performanceMode = mode;
  return config;
}

// The graph name the stand-in's binary carries.
std::string GraphName(const std::vector<uint8_t>& binary) {
  // An unreadable binary and one without graphs both give an empty name, so the caller asserts
  // that the name is not empty before comparing with it.
  lv_qnn::ContextBinary parsed;
  std::string error;
  if (!lv_qnn::ReadContextBinary(binary.data(), binary.size(), parsed, error) ||
      parsed.graphs.empty()) {
    return std::string();
  }
  return parsed.graphs[0].name;
}

// Sends a formatted line through the session's model-library log callback.
void LogThroughCallback(const char* format, ...) {
  // logCallback takes a va_list, as a model library's logging does, so the variable arguments are
  // gathered here and closed after the call. The level 2 and the time 12345 are fixed, and the
  // tests expect the line at info level with neither of them in the text.
  va_list args;
  va_start(args, format);
  QnnSession2::logCallback(format, 2, 12345, args);
  va_end(args);
}

// True when the block has been freed (as far as the build can tell).
bool Freed(const void* block) {
#if defined(__SANITIZE_ADDRESS__)
  // Asks only about the block's first byte. Freed memory stays poisoned until the allocator hands
  // it out again, so the question must come soon after the release. The pointer is used as an
  // address and never read through.
  return __asan_address_is_poisoned(block) != 0;
#else
  static_cast<void>(block);
  // Without AddressSanitizer there is nothing to ask, so the checks built on this function pass
  // whatever happened. Only the sanitizer build tests that the memory was given back.
  return true;
#endif
}

// A core version 2.<minor> with the build string reported beside it. The two are kept together so
// that ResetStandIn can report the same pair again.
struct Version {
  int32_t minor;
  const char* build;
};
constexpr Version k213 = {13, "v2.13.0.lvstandin"};
constexpr Version k212 = {12, "v2.12.0.lvstandin"};
constexpr Version k205 = {5, "v2.5.0.lvstandin"};

// ---- fixture -----------------------------------------------------------------------------------

class LVNetQnnSession2Test : public QnnSessionFolderTest {
 protected:
  // The name given to the base class is for the folder in which each case's links and files are
  // made.
  LVNetQnnSession2Test() : QnnSessionFolderTest("lv_qnn_session2") {}

  // The stand-in as "./<backend>" and "./libQnnSystem.so" of the case's folder.
  void LinkBackend(const char* backend = "libQnnHtp.so") {
    Link(backend, StandIn("htp/libQnnHtp.so"));
    Link("libQnnSystem.so", StandIn("htp/libQnnHtp.so"));
  }

  // The child's start: its own folder, the stand-in reporting 2.<minor>, info lines captured.
  void EnterChild(const Version& version, bool openStandIn = true) {
    // The folder comes first because sessions open their libraries as "./...". The version has to
    // be set before the first session is constructed, since the runtime is made once per process
    // and keeps what it was told then.
    EnterFolder();
    LVNet::resetVendorCalls();
    if (!openStandIn) return;
    OpenStandIn(StandIn("htp/libQnnHtp.so"));
    m_version = version;
    m_pCommon->setVersion(2, version.minor, 0, version.build);
  }
  // No steering, the version kept.
  void ResetStandIn() {
    // The version is set again after reset() so that sessions constructed later in the same
    // process still meet the version the case started with.
    m_pCommon->reset();
    m_pCommon->setVersion(2, m_version.minor, 0, m_version.build);
  }

  Version m_version = k213;
};

// ---- construction and readiness ------------------------------------------------------------------

TEST_F(LVNetQnnSession2Test, WithoutALibraryEveryOperationAnswersTheRuntimeStatus) {
  // The model file is a valid container and no backend is linked into the folder, so -160001 can
  // come only from the missing runtime and not from the contents. state() is null here, yet Wait
  // and ReleaseModel must answer 0, even twice, and the getters must give fixed values: batch 1,
  // quantised 1 and 0 for the rest.
  const std::string model = Write("model.bin", ReadBytes(Fixture("conv_u8_10203.bin")));
  LVQ_IN_FRESH_PROCESS({
    EnterChild(k213, false);
    QnnSession2 session(Config(5), nullptr);
    LVQ_EQ(session.runtimeStatus(), -160001);
    LVQ_TRUE(session.state() == nullptr);
    LVQ_EQ(session.LoadModel(model.c_str()), -160001);
    const std::vector<uint8_t> bytes(16, 0x11);
    LVQ_EQ(session.LoadModelFromMemory(bytes.data(), bytes.size()), -160001);
    LVQ_EQ(session.LoadAndInit(model.c_str(), false), -160001);
    LVQ_EQ(session.LoadAndInitFromMemory(bytes.data(), bytes.size(), true), -160001);
    LVQ_EQ(session.InitWithSize(0, 0), -160001);
    LVQ_EQ(session.SetBatch(2), -160001);
    LVQ_EQ(session.Wait(), 0);
    LVQ_EQ(session.ReleaseModel(), 0);
    LVQ_EQ(session.ReleaseModel(), 0);
    LVQ_EQ(session.GetInputBatch(), 1);
    LVQ_EQ(session.GetInputChannels(), 0);
    LVQ_EQ(session.GetInputHeight(), 0);
    LVQ_EQ(session.GetInputWidth(), 0);
    LVQ_EQ(session.IsQuantizedInput(), 1);
    LVQ_EQ(session.GetLoadTime(), 0.0f);
    LVQ_EQ(session.GetInitTime(), 0.0f);
    LVQ_EQ(session.coreMinor(), 0);
  });
}

// ---- context binaries in containers ---------------------------------------------------------------

TEST_F(LVNetQnnSession2Test, ContainersAreRestoredWithTheConfigurationFirstAndTheirGraphsConfigured) {
  // The threads field is the value expected in the graph's custom configuration for that
  // performance mode.
  struct Case {
    bool fromFile;
    int32_t mode;
    uint64_t threads;
  };
  // Modes 0 and 1005 must ask for 2 threads, and 1003, 1204 and 1100 for 4. Both roads get a mode
  // of each kind, so neither can pass with a constant.
  const std::vector<Case> cases = {
      {true, 0, 2}, {true, 1003, 4}, {false, 1204, 4}, {false, 1005, 2}, {true, 1100, 4}};
  ASSERT_FALSE(cases.empty());
  LinkBackend();
  const std::string path = Fixture("conv_u8_10203.bin");
  const std::vector<uint8_t> bytes = ReadBytes(path);
  // The name is read from the bare binary because the payload inside the container is scrambled
  // and ReadContextBinary could not parse it there.
  const std::string graphName = GraphName(ReadBytes(Fixture("conv_u8.bin")));
  ASSERT_FALSE(graphName.empty());
  LVQ_IN_FRESH_PROCESS({
    EnterChild(k213);
    for (const Case& c : cases) {
      // The cases of a loop share one child process, so the label on stderr tells which of them a
      // failed check belongs to.
      std::fprintf(stderr, "case mode %d from %s\n", c.mode, c.fromFile ? "file" : "memory");
      const size_t graphConfigs = m_pOwn->graphConfigCount();
      const size_t contextConfigs = m_pOwn->contextConfigCount();
      // Zeroed for each case so that the count of 2 expected below belongs to a single load.
      LVNet::resetVendorCalls();
      {
        // The session lives in a block of its own so that its destructor has run before the live
        // contexts are counted again, which tests that destruction alone frees the context.
        QnnSession2 session(Config(5, c.mode), nullptr);
        LVQ_EQ(session.runtimeStatus(), 0);
        LVQ_EQ(session.coreMinor(), 13);
        const int32_t loaded = c.fromFile ? session.LoadModel(path.c_str())
                                          : session.LoadModelFromMemory(bytes.data(), bytes.size());
        LVQ_EQ(loaded, 0);
        LVQ_TRUE(session.GetLoadTime() > 0.0f);
        LVQ_TRUE(session.state()->context != nullptr);
        LVQ_EQ(session.state()->graphCount, 1u);
        // Keeps graphsInfo[0] from being read when the count check just above has failed.
        if (session.state()->graphCount == 1) {
          const LVNet::QnnGraphInfo& graph = *session.state()->graphsInfo[0];
          LVQ_EQ(std::string(graph.name), graphName);
          LVQ_TRUE(graph.graph != nullptr);
          LVQ_EQ(graph.numInputTensors, 1u);
          LVQ_EQ(graph.numOutputTensors, 1u);
        }
        LVQ_EQ(m_pOwn->liveContexts(), 1u);
        // One restore, with the context configuration.
        const std::vector<LvQnnStandInContextConfig> lists = ContextConfigsFrom(contextConfigs);
        LVQ_EQ(lists.size(), 1u);
        if (lists.size() == 1) {
          // Position 12 is the restore from a binary, the entry that another test sets to null.
          // The single configuration in its list must carry option 8 with the value 1.
          LVQ_EQ(lists[0].position, 12u);
          LVQ_EQ(lists[0].configCount, 1u);
          LVQ_EQ(lists[0].option, 8u);
          LVQ_EQ(lists[0].value, 1u);
        }
        const std::vector<LvQnnStandInGraphConfig> graphs = GraphConfigsFrom(graphConfigs);
        LVQ_EQ(graphs.size(), 1u);
        if (graphs.size() == 1) {
          LVQ_EQ(graphs[0].liveGraph, 1);
          LVQ_EQ(graphs[0].configCount, 1u);
          LVQ_EQ(graphs[0].option, 0u);
          LVQ_EQ(graphs[0].customOption, 6u);
          LVQ_EQ(graphs[0].customValue, c.threads);
        }
        // Each system-interface entry noted before its null test and before its call.
        for (const int32_t position : {54, 55, 57}) {
          // An entry that is present is noted twice in a load, once for the test and once for the
          // call. A null entry stops at 1, which is what the test of missing entries looks for.
          LVQ_EQ(LVNet::vendorCallCount(kFamily, position), 2u);
        }
        LVQ_EQ(session.Init(), 0);
        LVQ_EQ(session.GetInputBatch(), 1);
        LVQ_EQ(session.GetInputHeight(), 8);
        LVQ_EQ(session.GetInputWidth(), 8);
        LVQ_EQ(session.GetInputChannels(), 3);
      }
      LVQ_EQ(m_pOwn->liveContexts(), 0u);
    }
    LVQ_EQ(CountLogged(kLogWarning, kRefusedCode), 0);
  });
}

// The steering name with ".config" refuses only a restore that carries a list, so the second
// attempt without one succeeds and the load answers 0. When every restore is refused the load
// fails with -160007, and the number of warnings must still not grow.
TEST_F(LVNetQnnSession2Test, ARefusedContextConfigurationWarnsOncePerRoadAndTheRestoreGoesWithout) {
  LinkBackend();
  const std::string path = Fixture("conv_u8_10203.bin");
  const std::vector<uint8_t> bytes = ReadBytes(path);
  LVQ_IN_FRESH_PROCESS({
    EnterChild(k213);
    m_pCommon->failEntry("contextCreateFromBinary.config", 5011, 0);
    for (int round = 0; round < 2; ++round) {
      // Two rounds over two roads make four sessions and eight restores, yet only two warnings may
      // appear. The memory of having warned must therefore outlive a session and be kept apart for
      // each road.
      for (const bool fromFile : {true, false}) {
        const size_t contextConfigs = m_pOwn->contextConfigCount();
        QnnSession2 session(Config(5), nullptr);
        LVQ_EQ(fromFile ? session.LoadModel(path.c_str())
                        : session.LoadModelFromMemory(bytes.data(), bytes.size()),
               0);
        LVQ_TRUE(session.state()->context != nullptr);
        const std::vector<LvQnnStandInContextConfig> lists = ContextConfigsFrom(contextConfigs);
        LVQ_EQ(lists.size(), 2u);
        if (lists.size() == 2) {
          // The order matters: the attempt with one configuration comes first and the one with an
          // empty list only after the refusal.
          LVQ_EQ(lists[0].configCount, 1u);
          LVQ_EQ(lists[1].configCount, 0u);
        }
      }
    }
    // Once for the file road and once for the memory road.
    LVQ_EQ(CountLogged(kLogWarning, kRefusedCode), 2);
    // A restore refused without the configuration too fails the load.
    ResetStandIn();
    m_pCommon->failEntry("contextCreateFromBinary", 7, 0);
    QnnSession2 session(Config(5), nullptr);
    LVQ_EQ(session.LoadModel(path.c_str()), -160007);
    LVQ_EQ(session.LoadModelFromMemory(bytes.data(), bytes.size()), -160007);
    LVQ_EQ(CountLogged(kLogWarning, kRefusedCode), 2);
  });
}

TEST_F(LVNetQnnSession2Test, BeforeMinor13TheRestoreHasNoListAndBeforeMinor6GraphsGetNoThreads) {
  struct Case {
    Version version;
    // The number of configurations in the one call recorded for the graph. With 0 the call is
    // still recorded, but its list is empty, so the tests below expect one record in both cases.
    uint32_t graphConfigCount;
  };
  // 2.5 lies below both limits and 2.12 between them, so the two rows tell the graph's threads
  // apart from the restore's list: the first has neither and the second only the threads.
  const std::vector<Case> cases = {{k205, 0}, {k212, 1}};
  ASSERT_FALSE(cases.empty());
  LinkBackend();
  const std::string path = Fixture("conv_u8_10203.bin");
  // The loop stands outside the fresh process because the runtime keeps the version it was made
  // with, so each version needs a process of its own. The records then start at 0 for each
  // version.
  for (const Case& c : cases) {
    // The library must fit the version the child will report: 320 bytes for 2.5 and 432 for 2.12.
    const std::string library = ModelLibrary(c.version.minor);
    LVQ_IN_FRESH_PROCESS({
      EnterChild(c.version);
      {
        QnnSession2 session(Config(5), nullptr);
        LVQ_EQ(session.coreMinor(), c.version.minor);
        LVQ_EQ(session.LoadModel(path.c_str()), 0);
        const std::vector<LvQnnStandInContextConfig> lists = ContextConfigsFrom(0);
        LVQ_EQ(lists.size(), 1u);
        if (!lists.empty()) LVQ_EQ(lists[0].configCount, 0u);
        const std::vector<LvQnnStandInGraphConfig> graphs = GraphConfigsFrom(0);
        LVQ_EQ(graphs.size(), 1u);
        if (!graphs.empty()) LVQ_EQ(graphs[0].configCount, c.graphConfigCount);
      }
      {
        // The model library's graphs likewise, then finalised.
        const size_t first = m_pOwn->graphConfigCount();
        QnnSession2 session(Config(5), nullptr);
        LVQ_EQ(session.LoadModel(library.c_str()), 0);
        LVQ_EQ(m_pOwn->positionCount(17), 1u);
        const std::vector<LvQnnStandInGraphConfig> graphs = GraphConfigsFrom(first);
        LVQ_EQ(graphs.size(), 1u);
        if (!graphs.empty()) LVQ_EQ(graphs[0].configCount, c.graphConfigCount);
      }
    });
  }
}

// Device 4 must take only the GPU container, devices 5 and 6 take the HTP one, and device 0
// refuses the HTP one. A mismatch gives -160006 by either road. Only "libQnnGpu.so" is linked, so
// the first case has to stay a GPU session.
TEST_F(LVNetQnnSession2Test, TheContainersDeviceCodeMustBelongToTheSessionsDevice) {
  LinkBackend("libQnnGpu.so");
  const std::string htp = Fixture("conv_u8_10203.bin");
  const std::string gpu = Fixture("session3_gpu_10203.bin");
  const std::vector<uint8_t> htpBytes = ReadBytes(htp);
  const std::vector<uint8_t> gpuBytes = ReadBytes(gpu);
  LVQ_IN_FRESH_PROCESS({
    EnterChild(k213);
    struct Case {
      int32_t device;
      const std::string* path;
      const std::vector<uint8_t>* bytes;
      int32_t expected;
    };
    // The runtime is made for the GPU by the first session; later kinds share it.
    const std::vector<Case> cases = {{4, &htp, &htpBytes, -160006}, {4, &gpu, &gpuBytes, 0},
                                     {5, &gpu, &gpuBytes, -160006}, {0, &htp, &htpBytes, -160006},
                                     {6, &htp, &htpBytes, 0}};
    for (const Case& c : cases) {
      std::fprintf(stderr, "case device %d %s\n", c.device, c.path->c_str());
      QnnSession2 session(Config(c.device), nullptr);
      LVQ_EQ(session.runtimeStatus(), 0);
      LVQ_EQ(session.LoadModel(c.path->c_str()), c.expected);
      session.ReleaseModel();
      // Released first, so the memory road starts without what the file road loaded. Only two of
      // the five cases are accepted, each by two roads, which makes the 4 system contexts counted
      // at the end: a refused device code is answered before one is created.
      LVQ_EQ(session.LoadModelFromMemory(c.bytes->data(), c.bytes->size()), c.expected);
    }
    LVQ_EQ(m_pOwn->positionCount(54) + 0, 4u);
  });
}

// A graph whose handle cannot be retrieved does not fail the load: the answer is 0 and the graph
// is still counted. The context has been restored by then, so destroying the session must still
// free it.
TEST_F(LVNetQnnSession2Test, GraphsThatCannotBeRetrievedStillLoadWithTheirMessageByRoad) {
  LinkBackend();
  const std::string path = Fixture("conv_u8_10203.bin");
  const std::vector<uint8_t> bytes = ReadBytes(path);
  LVQ_IN_FRESH_PROCESS({
    EnterChild(k213);
    m_pCommon->failEntry("graphRetrieve", 7, 0);
    {
      QnnSession2 session(Config(5), nullptr);
      LVQ_EQ(session.LoadModel(path.c_str()), 0);
      LVQ_EQ(session.state()->graphCount, 1u);
      LVQ_EQ(CountLogged(kLogInfo, kNotRetrieved), 1);
      LVQ_EQ(CountLogged(kLogError, kNotRetrieved), 0);
    }
    {
      QnnSession2 session(Config(5), nullptr);
      LVQ_EQ(session.LoadModelFromMemory(bytes.data(), bytes.size()), 0);
      LVQ_EQ(session.state()->graphCount, 1u);
      LVQ_EQ(CountLogged(kLogError, kNotRetrieved), 1);
    }
    LVQ_EQ(m_pOwn->liveContexts(), 0u);
  });
}

// ---- refused and unknown contents -----------------------------------------------------------------

TEST_F(LVNetQnnSession2Test, RefusedAndUnknownContentsGiveTheirCodesByRoad) {
  LinkBackend();
  const std::vector<uint8_t> binary = ReadBytes(Fixture("conv_u8.bin"));
  const std::vector<uint8_t> metadata = ReadBytes(Fixture("session2_u8_10204.bin"));
  ASSERT_GT(binary.size(), 8u);
  ASSERT_GT(metadata.size(), 32u);
  // 16 bytes are just enough to hold a format code, so the contents are judged by their values and
  // not by their length.
  std::vector<uint8_t> random(16);
  uint32_t seed = 12345;
  for (uint8_t& byte : random) {
    // A fixed seed gives the same bytes in every run, so a failure can be repeated. The byte is
    // taken from bits 16 to 23 because the low bits of such a generator repeat after a short
    // period.
    seed = seed * 1103515245u + 12345u;
    byte = static_cast<uint8_t>(seed >> 16);
  }
  // The leading bytes are what the session recognises, and zeros fill the rest up to 64. The GPU
  // form is kept out of the table because its info message is counted separately after the loop.
  std::vector<uint8_t> htpRaw = {0x10, 0x00, 0x00, 0x00, 0x0C, 0x14, 0x04, 0x00};
  htpRaw.resize(64, 0);
  std::vector<uint8_t> gpuRaw = {0x10, 0x00, 0x00, 0x00, 0x0C, 0x00, 0x14, 0x00};
  gpuRaw.resize(64, 0);
  // The ELF magic with the class byte 1, meaning 32-bit, and no usable header behind it. It is
  // taken for a library by both roads and then cannot be opened, so both answer -160008.
  std::vector<uint8_t> elf32 = {0x7F, 0x45, 0x4C, 0x46, 0x01, 0x01, 0x01, 0x00};
  elf32.resize(64, 0);
  // Each row has an answer for each road, since the roads differ. Contents that are not recognised
  // are -160005 from a file but 0 from memory, where nothing is loaded, while a recognised
  // container of format 10203 with a bad size is refused by both.
  struct Case {
    const char* what;
    std::vector<uint8_t> bytes;
    int32_t fromFile;
    int32_t fromMemory;
    const char* error;  // logged at error level by both roads, or null
  };
  const std::vector<Case> cases = {
      {"16 random bytes", random, -160005, 0, nullptr},
      {"another format code", Container(binary, 3, 10205), -160005, 0, nullptr},
      {"payload size 0", Container(binary, 3, 10203, 0), -160005, -160005, kNotDeserialized},
      {"payload size past the end", Container(binary, 3, 10203, binary.size() + 1), -160005,
       -160005, kNotDeserialized},
      {"payload size 2^64 - 1", Container(binary, 3, 10203, INT64_MAX), -160005, -160005,
       kNotDeserialized},
      {"metadata container", metadata, -160007, -160008, nullptr},
      // The file road reads the metadata's device code before it gives up.
      {"metadata container of the CPU", MetadataContainer(binary, 1), -160006, -160008, nullptr},
      {"metadata container of the HTP", MetadataContainer(binary, 3), -160007, -160008, nullptr},
      {"unreadable metadata container",
       std::vector<uint8_t>(metadata.begin(), metadata.begin() + 40), -160007, -160008, nullptr},
      {"raw HTP binary", htpRaw, -160005, 0, nullptr},
      {"32-bit ELF that is no library", elf32, -160008, -160008, "l64m32"},
  };
  ASSERT_FALSE(cases.empty());
  std::vector<std::string> paths;
  // Written before the child starts and kept in the order of the cases, so paths[i] holds the
  // bytes of cases[i].
  for (size_t i = 0; i < cases.size(); ++i) paths.push_back(Write("case" + std::to_string(i), cases[i].bytes));
  const std::string gpuRawPath = Write("gpu_raw.bin", gpuRaw);
  // 20 bytes reach past the place of the format code but not to the end of a 36-byte header.
  const std::string shortFile = Write("short.bin", std::vector<uint8_t>(20, 0xFF));
  LVQ_IN_FRESH_PROCESS({
    EnterChild(k213);
    QnnSession2 session(Config(5), nullptr);
    for (size_t i = 0; i < cases.size(); ++i) {
      const Case& c = cases[i];
      std::fprintf(stderr, "case %s\n", c.what);
      // Three rows expect the same message in one growing log, so the count before the two loads
      // is subtracted. Each road must add exactly one, which makes 2.
      const int errorsBefore = c.error != nullptr ? CountLogged(kLogError, c.error) : 0;
      LVQ_EQ(session.LoadModel(paths[i].c_str()), c.fromFile);
      LVQ_EQ(session.LoadModelFromMemory(c.bytes.data(), c.bytes.size()), c.fromMemory);
      if (c.error != nullptr) LVQ_EQ(CountLogged(kLogError, c.error) - errorsBefore, 2);
      LVQ_EQ(session.state()->graphCount, 0u);
      // A row whose memory road answers -160008 is allowed to keep a context. The release that
      // follows gives it back, which the count of live contexts at the end depends on.
      LVQ_TRUE(session.state()->context == nullptr || c.fromMemory == -160008);
      session.ReleaseModel();
    }
    // What the metadata road said; the HTP signature on the HTP says nothing.
    LVQ_EQ(CountLogged(kLogError, kNoSystemInterface), 3);
    LVQ_EQ(CountLogged(kLogInfo, kIncompatible), 0);
    LVQ_EQ(session.LoadModel(gpuRawPath.c_str()), -160005);
    LVQ_EQ(CountLogged(kLogInfo, kIncompatible), 1);
    LVQ_EQ(session.LoadModel(shortFile.c_str()), -160005);
    LVQ_EQ(session.LoadModel("missing.bin"), -1004);
    LVQ_EQ(session.LoadModel(nullptr), -1004);
    // The accepted buffers loaded nothing: initialisation finds no graph.
    LVQ_EQ(session.LoadModelFromMemory(random.data(), random.size()), 0);
    LVQ_EQ(session.Init(), -160008);
    LVQ_EQ(session.LoadModelFromMemory(nullptr, 16), 0);
    LVQ_EQ(m_pOwn->liveContexts(), 0u);
  });
}

TEST_F(LVNetQnnSession2Test, EveryCutOfAContainerIsRefusedWithoutReadingPastIt) {
  LinkBackend();
  const std::vector<uint8_t> container = ReadBytes(Fixture("conv_u8_10203.bin"));
  // The container must be longer than its 36-byte header so that the cuts fall both inside the
  // header and inside the payload.
  ASSERT_GT(container.size(), 36u);
  std::vector<std::string> cutFiles;
  // Cuts run from 0 to one byte less than the whole. The complete container is loaded by the same
  // session at the end, which shows that the refusals left it usable.
  for (size_t cut = 0; cut < container.size(); ++cut) {
    cutFiles.push_back(Write("cut" + std::to_string(cut) + ".bin",
                             {container.begin(), container.begin() + cut}));
  }
  LVQ_IN_FRESH_PROCESS({
    EnterChild(k213);
    QnnSession2 session(Config(5), nullptr);
    for (size_t cut = 0; cut < container.size(); ++cut) {
      LVQ_EQ(session.LoadModel(cutFiles[cut].c_str()), -160005);
      // In a block of exactly the cut's size.
      std::unique_ptr<uint8_t[]> bytes(new uint8_t[cut == 0 ? 1 : cut]);
      // As the block ends where the cut does, a sanitizer build reports a read of even one byte
      // too many. For a cut of 0 the block has one byte that is never set, and the length passed
      // on is still 0.
      std::memcpy(bytes.get(), container.data(), cut);
      // A buffer too short for the format code is no container and loads nothing.
      LVQ_EQ(session.LoadModelFromMemory(bytes.get(), cut), cut < 16 ? 0 : -160005);
    }
    LVQ_EQ(m_pOwn->liveContexts(), 0u);
    LVQ_EQ(session.LoadModelFromMemory(container.data(), container.size()), 0);
  });
}

// Each block sets one table entry to null in its own session. A vendorCallCount of 1 shows that
// the entry was noted and tested, and a positionCount that does not move shows that nothing was
// called. The file road looks at position 12 before it creates a system context, so position 54
// stays at 0 there.
TEST_F(LVNetQnnSession2Test, MissingTableEntriesAreNotedButNeverCalled) {
  LinkBackend();
  Link("model.so", ModelLibrary(13));
  const std::string path = Fixture("conv_u8_10203.bin");
  const std::vector<uint8_t> bytes = ReadBytes(path);
  LVQ_IN_FRESH_PROCESS({
    EnterChild(k213);
    {
      QnnSession2 session(Config(5), nullptr);
      session.state()->table.entries[12] = nullptr;
      LVNet::resetVendorCalls();
      LVQ_EQ(session.LoadModel(path.c_str()), -160007);
      LVQ_EQ(CountLogged(kLogError, "contextCreateFromBinaryFnHandle is nullptr."), 1);
      LVQ_EQ(LVNet::vendorCallCount(kFamily, 12), 1u);
      LVQ_EQ(LVNet::vendorCallCount(kFamily, 54), 0u);
      // From memory the binary information is read, then neither restore can be called.
      LVQ_EQ(session.LoadModelFromMemory(bytes.data(), bytes.size()), -160007);
      LVQ_EQ(m_pOwn->positionCount(12), 0u);
      session.ReleaseModel();
    }
    {
      QnnSession2 session(Config(5), nullptr);
      session.state()->table.entries[55] = nullptr;
      const uint64_t created = m_pOwn->positionCount(54);
      LVQ_EQ(session.LoadModelFromMemory(bytes.data(), bytes.size()), -160007);
      LVQ_EQ(CountLogged(kLogError, kNoSystemInterface), 1);
      LVQ_EQ(m_pOwn->positionCount(54), created);
    }
    {
      QnnSession2 session(Config(5), nullptr);
      session.state()->table.entries[8] = nullptr;
      LVNet::resetVendorCalls();
      LVQ_EQ(session.LoadModel("model.so"), -160007);
      LVQ_EQ(LVNet::vendorCallCount(kFamily, 8), 1u);
      LVQ_EQ(m_pOwn->positionCount(8), 0u);
    }
    {
      // A power id without the performance infrastructure at destruction.
      QnnSession2 session(Config(5), nullptr);
      session.state()->powerConfigId = 3;
      session.state()->table.entries[35] = nullptr;
    }
    LVQ_EQ(CountLogged(kLogError, "Failed to get inf."), 1);
    // Refused system calls, each with its message by road.
    struct Refusal {
      // The steer field names the system call to refuse. The messages are kept per road because
      // their texts can differ, as with the final number after a refused free.
      const char* steer;
      const char* fileMessage;
      const char* memoryMessage;
    };
    const std::vector<Refusal> refusals = {
        {"systemContextCreate", "Could not create system handle.", "Could not create system handle."},
        {"systemContextGetBinaryInfo", "Failed to get context binary info",
         "Failed to get context binary info."},
        {"systemContextFree", "Could not free system handle. 4", "Could not free system handle. 2"},
    };
    for (const Refusal& r : refusals) {
      // Clears the refusal of the row before, which would otherwise stop the load earlier than the
      // call this row is about.
      ResetStandIn();
      m_pCommon->failEntry(r.steer, 7, 0);
      QnnSession2 session(Config(5), nullptr);
      LVQ_EQ(session.LoadModel(path.c_str()), -160007);
      session.ReleaseModel();
      // Even a refused free, which comes when the binary information has already been read, must
      // fail the load on both roads.
      LVQ_EQ(session.LoadModelFromMemory(bytes.data(), bytes.size()), -160007);
      // At least 1 and not exactly 1, because the first row has the same text for both roads and
      // so finds it twice.
      LVQ_TRUE(CountLogged(kLogError, r.fileMessage) >= 1);
      LVQ_TRUE(CountLogged(kLogError, r.memoryMessage) >= 1);
    }
    ResetStandIn();
    m_pOwn->setBinaryInfoVersion(3);
    QnnSession2 session(Config(5), nullptr);
    LVQ_EQ(session.LoadModelFromMemory(bytes.data(), bytes.size()), -160007);
    LVQ_EQ(CountLogged(kLogError, "Failed to copy info."), 1);
    LVQ_EQ(session.LoadModel(path.c_str()), -160007);
    LVQ_EQ(CountLogged(kLogError, "Failed to copy info."), 1);
  });
}

// ---- model libraries -------------------------------------------------------------------------------

TEST_F(LVNetQnnSession2Test, ModelLibrariesAreOpenedFromTheWorkingFolderAndFinalised) {
  LinkBackend();
  // The name has no slash, and dlopen would look for such a name only on the system's search path.
  // The session has to turn it into "./model.so" to find this link.
  Link("model.so", ModelLibrary(13));
  const std::vector<uint8_t> library = ReadBytes(ModelLibrary(13));
  ASSERT_FALSE(library.empty());
  LVQ_IN_FRESH_PROCESS({
    EnterChild(k213);
    const auto tried = [](const std::string& path) {
      // An exact comparison of the path as it was handed over, so "model.so" would not count as
      // "./model.so".
      for (const std::string& t : Opens().tried) {
        if (t == path) return true;
      }
      return false;
    };
    {
      QnnSession2 session(Config(5, 1002), nullptr);
      LVQ_EQ(session.LoadModel("model.so"), 0);
      LVQ_TRUE(tried("./model.so"));
      LVQ_TRUE(session.modelLibrary() != nullptr);
      LVQ_EQ(session.state()->graphCount, 1u);
      LVQ_EQ(m_pOwn->positionCount(8), 1u);
      LVQ_EQ(m_pOwn->positionCount(17), 1u);
      const std::vector<LvQnnStandInGraphConfig> graphs = GraphConfigsFrom(0);
      LVQ_EQ(graphs.size(), 1u);
      if (!graphs.empty()) LVQ_EQ(graphs[0].customValue, 4u);
      LVQ_EQ(session.Init(), 0);
      LVQ_EQ(session.GetInputHeight(), 8);
    }
    {
      QnnSession2 session(Config(5), nullptr);
      LVQ_EQ(session.LoadModelFromMemory(library.data(), library.size()), 0);
      LVQ_EQ(session.state()->graphCount, 1u);
    }
    {
      const std::string absolute = ModelLibrary(13);
      QnnSession2 session(Config(5), nullptr);
      LVQ_EQ(session.LoadModel(absolute.c_str()), 0);
      LVQ_TRUE(tried(absolute));
    }
    // Refusals of the library road, each with its code and message.
    struct Case {
      const char* steer;
      // A refused graph configuration is only logged and the load still answers 0, since the
      // threads are a tuning matter. A refused finalisation fails the load.
      int32_t expected;
      const char* message;
    };
    const std::vector<Case> cases = {{"contextCreate", -160007, nullptr},
                                     {"graphSetConfig", 0, "Failed in setConfig()"},
                                     {"graphFinalize", -160010, "Failed in graphFinalize()"}};
    for (const Case& c : cases) {
      // Each row starts without the refusal of the row before, so the code and the message belong
      // to this row's call alone.
      ResetStandIn();
      m_pCommon->failEntry(c.steer, 7, 0);
      QnnSession2 session(Config(5), nullptr);
      LVQ_EQ(session.LoadModel("model.so"), c.expected);
      // The row for contextCreate has no message to look for. Each of the other texts belongs to
      // one row with one load, so exactly 1 is expected.
      if (c.message != nullptr) LVQ_EQ(CountLogged(kLogError, c.message), 1);
    }
    LVQ_EQ(m_pOwn->liveContexts(), 0u);
  });
}

// Runs both kinds of model through the same steps, since the graph list of a library and that of a
// container come about differently but must be released alike.
TEST_F(LVNetQnnSession2Test, ReleaseFreesTheGraphListOnceAndTheContextOnce) {
  LinkBackend();
  Link("model.so", ModelLibrary(13));
  const std::string container = Fixture("conv_u8_10203.bin");
  LVQ_IN_FRESH_PROCESS({
    EnterChild(k213);
    for (const char* model : {"model.so", container.c_str()}) {
      std::fprintf(stderr, "case %s\n", model);
      // Position 13 counts the calls that free a context. It runs on over both models, so the
      // checks below use the difference from this value.
      const uint64_t freed = m_pOwn->positionCount(13);
      QnnSession2 session(Config(5), nullptr);
      LVQ_EQ(session.LoadModel(model), 0);
      // Kept before the release because the session then sets its own pointer to null. Afterwards
      // the copy serves only as an address for Freed().
      LVNet::QnnGraphInfo** list = session.state()->graphsInfo;
      LVQ_TRUE(list != nullptr);
      LVQ_EQ(session.ReleaseModel(), 0);
      LVQ_TRUE(session.state()->graphsInfo == nullptr);
      LVQ_EQ(session.state()->graphCount, 0u);
      LVQ_TRUE(session.state()->context == nullptr);
      LVQ_TRUE(Freed(list));
      LVQ_EQ(m_pOwn->positionCount(13) - freed, 1u);
      LVQ_EQ(m_pOwn->liveContexts(), 0u);
      // The second release frees nothing; the library stays open.
      LVQ_EQ(session.ReleaseModel(), 0);
      // Still 1 and not 2: the first release has set the context to null, so the second has
      // nothing to hand to the runtime.
      LVQ_EQ(m_pOwn->positionCount(13) - freed, 1u);
      // Both sides are true for "model.so" and both false for the container, which never opens a
      // library.
      LVQ_EQ(session.modelLibrary() != nullptr, std::string(model) == "model.so");
    }
    // A context that cannot be freed is reported and forgotten.
    m_pCommon->failEntry("contextFree", 7, 0);
    QnnSession2 session(Config(5), nullptr);
    LVQ_EQ(session.LoadModel(container.c_str()), 0);
    LVQ_EQ(session.ReleaseModel(), 0);
    LVQ_EQ(CountLogged(kLogError, "Failed to free ctx"), 1);
    LVQ_TRUE(session.state()->context == nullptr);
    LVQ_EQ(session.ReleaseModel(), 0);
    LVQ_EQ(CountLogged(kLogError, "Failed to free ctx"), 1);
  });
}

// With no QnnModel_freeGraphsInfo to call, the session must itself free three blocks: the list,
// the records and the graph's name. Their addresses are taken before the release, since the list
// can no longer be read afterwards. The environment variable is set before the load because the
// probe library takes its binary from there.
TEST_F(LVNetQnnSession2Test, ALibraryWithoutTheGraphListReleaseHasItsListFreedByTheSession) {
  LinkBackend();
  const std::string binary = Fixture("model_graph.bin");
  LVQ_IN_FRESH_PROCESS({
    EnterChild(k213);
    setenv("LV_QNN_PROBE_BINARY", binary.c_str(), 1);
    QnnSession2 session(Config(5), nullptr);
    LVQ_EQ(session.LoadModel(LV_QNN_SESSION2_NOFREE), 0);
    LVQ_TRUE(dlsym(session.modelLibrary(), "QnnModel_freeGraphsInfo") == nullptr);
    LVQ_EQ(session.state()->graphCount, 1u);
    if (session.state()->graphCount != 1) return;
    LVNet::QnnGraphInfo** list = session.state()->graphsInfo;
    LVNet::QnnGraphInfo* records = list[0];
    char* name = records->name;
    LVQ_EQ(std::string(name), "probe_graph_0");
    // The library reported through the session's log callback.
    LVQ_EQ(CountLogged(kLogInfo, "probe composed 1 graphs"), 1);
    LVQ_EQ(session.ReleaseModel(), 0);
    LVQ_TRUE(session.state()->graphsInfo == nullptr);
    LVQ_TRUE(Freed(list));
    LVQ_TRUE(Freed(records));
    LVQ_TRUE(Freed(name));
  });
}

TEST_F(LVNetQnnSession2Test, TheLogCallbackWritesAtMost1000CharactersAtInfoLevel) {
  // No session is constructed in this test. The callback is a static function and has to work
  // without one.
  LinkBackend();
  LVQ_IN_FRESH_PROCESS({
    EnterChild(k213);
    LogThroughCallback("graph %s has %d nodes", "g0", 12);
    LVQ_EQ(CountLogged(kLogInfo, "graph g0 has 12 nodes"), 1);
    const std::string longText(1500, 'x');
    LogThroughCallback("%s", longText.c_str());
    LVQ_EQ(CountLogged(kLogInfo, std::string(1000, 'x')), 1);
    // The text is the message, never a format of its own.
    LogThroughCallback("%s", "100%s done");
    LVQ_EQ(CountLogged(kLogInfo, "100%s done"), 1);
  });
}

// ---- initialisation ------------------------------------------------------------------------------

TEST_F(LVNetQnnSession2Test, InitTakesOnlyTheModelsSizeAndBindsEveryOutput) {
  // The model is 8 x 8, so 640 x 480 is refused with -1005, while 640 x 0 passes because a size
  // with a zero side is not compared. Outputs can be bound only after initialisation, so the same
  // BindOutput call gives -1011 before it and 0 after it. A batch set to 3 shows in the input's
  // first dimension until BindInputs() brings it back to 1.
  LinkBackend();
  const std::string container = Fixture("conv_u8_10203.bin");
  LVQ_IN_FRESH_PROCESS({
    EnterChild(k213);
    QnnSession2 session(Config(5), nullptr);
    // Nothing loaded: no graph to initialise or bind.
    LVQ_EQ(session.Init(), -160008);
    LVQ_EQ(session.BindOutput(nullptr, 0), -1011);
    LVQ_EQ(session.LoadModel(container.c_str()), 0);
    LVQ_EQ(session.BindOutput("output", 0), -1011);
    LVQ_EQ(session.InitWithSize(640, 480), -1005);
    LVQ_EQ(session.InitWithSize(640, 0), 0);
    LVQ_EQ(session.GetInputBatch(), 1);
    LVQ_EQ(session.GetInputChannels(), 3);
    LVNet::QnnSession2State& s = *session.state();
    LVQ_EQ(s.outputTensorCount, 1u);
    LVQ_EQ(s.outputBuffers.size(), 1u);
    if (s.outputBuffers.size() == 1 && s.outputTensors != nullptr) {
      // 8 x 8 x 4 codes as four-channel pixels, bound to the session's record.
      LVQ_EQ(s.outputBuffers[0].mat().format(), static_cast<int32_t>(LVNet::MAT_RGBA));
      // 256 bytes, one for each quantised code.
      LVQ_EQ(s.outputBuffers[0].byteSize(), 8 * 8 * 4);
      LVQ_EQ(std::string(s.outputTensors[0].name), "output");
      LVQ_EQ(s.outputTensors[0].rank, 4u);
      // memType tells which member of the record's memory is in use: the plain buffer's address
      // for 0, otherwise the handle of the shared memory. Only that member may be compared.
      if (s.outputTensors[0].memType == 0) {
        LVQ_TRUE(s.outputTensors[0].memory.clientBuffer.data == s.outputBuffers[0].data());
      } else {
        LVQ_TRUE(s.outputTensors[0].memory.memHandle == s.outputBuffers[0].memHandle());
      }
    }
    LVQ_EQ(session.BindOutput("nothing", 0), -1011);
    LVQ_EQ(session.BindOutput("output", 0), 0);
    LVQ_EQ(session.SetBatch(-1), -1010);
    LVQ_EQ(session.SetBatch(3), 0);
    LVQ_EQ(session.GetInputBatch(), 3);
    if (s.inputTensors != nullptr) LVQ_EQ(s.inputTensors[0].dimensions[0], 3u);
    LVQ_EQ(session.BindInputs(), 0);
    LVQ_EQ(session.GetInputBatch(), 1);
  });
}

// ---- load and init ---------------------------------------------------------------------------------

TEST_F(LVNetQnnSession2Test, LoadAndInitRunsOnTheLoadThreadWhoseResultTheNextWaitReturns) {
  // With true as its last argument the load call waits and answers the final code. With false it
  // answers 0 at once and the code comes from Wait(), which gives the same code again when called
  // twice and a new one after the next load.
  LinkBackend();
  const std::string container = Fixture("conv_u8_10203.bin");
  const std::vector<uint8_t> bytes = ReadBytes(container);
  // Contents that neither road recognises. From a file the load itself fails with -160005, while
  // from memory the load passes with nothing loaded and the initialisation then answers -160008.
  const std::string random = Write("random.bin", std::vector<uint8_t>(16, 0x37));
  LVQ_IN_FRESH_PROCESS({
    EnterChild(k213);
    {
      QnnSession2 session(Config(5), nullptr);
      LVQ_EQ(session.LoadAndInit(container.c_str(), true), 0);
      LVQ_EQ(session.GetInputHeight(), 8);
      LVQ_EQ(session.GetInitTime(), 0.001f);
      LVQ_TRUE(session.GetLoadTime() > 0.0f);
    }
    {
      QnnSession2 session(Config(5), nullptr);
      LVQ_EQ(session.LoadAndInit(random.c_str(), true), -160005);
      LVQ_EQ(session.GetLoadTime(), 0.0f);
      // Loaded, nothing to initialise.
      const std::vector<uint8_t> unknown(16, 0x37);
      LVQ_EQ(session.LoadAndInitFromMemory(unknown.data(), unknown.size(), true), -160008);
    }
    {
      QnnSession2 session(Config(5), nullptr);
      LVQ_EQ(session.LoadAndInit(random.c_str(), false), 0);
      LVQ_EQ(session.Wait(), -160005);
      LVQ_EQ(session.Wait(), -160005);
      LVQ_EQ(session.LoadAndInitFromMemory(bytes.data(), bytes.size(), false), 0);
      LVQ_EQ(session.Wait(), 0);
      LVQ_EQ(session.GetInputWidth(), 8);
      LVQ_EQ(session.state()->graphCount, 1u);
    }
    {
      // Release and destruction join a load thread that was never waited for.
      QnnSession2 session(Config(5), nullptr);
      LVQ_EQ(session.LoadAndInit(container.c_str(), false), 0);
      LVQ_EQ(session.ReleaseModel(), 0);
      LVQ_EQ(session.state()->graphCount, 0u);
      LVQ_EQ(session.LoadAndInit(container.c_str(), false), 0);
    }
    LVQ_EQ(m_pOwn->liveContexts(), 0u);
  });
}

}  // namespace
