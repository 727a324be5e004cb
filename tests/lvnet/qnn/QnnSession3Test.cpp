// The third-form QNN session's construction, loading, performance votes, provider queries and
// release on the QNN stand-in reporting core API 2.14 or 2.15: containers, plain context
// binaries and the test model library from a file and from memory, the chain of context
// calls with their configuration lists and signals, graphs retrieved by index and given
// their HVX threads, refused and cut files, the DCVS votes by mode code, and what release
// frees. Every case runs in a fresh process, as the runtime is process-wide.

#include "lvnet/backends/qnn/QnnSession3.h"

#include <dlfcn.h>
#include <gtest/gtest.h>
#include <sys/stat.h>
#include <unistd.h>

#include <cstdio>
#include <cstring>
#include <fstream>
#include <iterator>
#include <ostream>
#include <string>
#include <vector>

#include "QnnRuntime2TestSupport.h"
#include "QnnSessionTestFolder.h"
#include "QnnStandInControl.h"
#include "lv_platform/StandInRuntime.h"
#include "lvnet/backends/common/ContainerKeys.h"
#include "lvnet/backends/common/Scramble.h"
#include "lvnet/backends/common/VendorCalls.h"
#include "lvnet/core/WrapperSettingsTesting.h"

namespace {

using LVNet::QnnSession3;
using namespace lvqnntest;

constexpr int kLogInfo = 4;
constexpr int32_t kFamily = 6;
constexpr const char* kIncompatible = "The model is incompatible with device, try to load model.";
constexpr const char* kNotRetrieved = "Unable to retrieve graph handle for graph Idx: 0";
constexpr const char* kRefusedCode = "Warning code: -1000018";

std::string StandIn(const std::string& name) { return std::string(LV_TESTLIB_DIR) + "/qnn/" + name; }
std::string Fixture(const std::string& name) {
  return std::string(LV_VENDOR_FIXTURE_DIR) + "/qnn/" + name;
}
// The test model library built for the 440-byte record the session hands from 2.13 on.
std::string ModelLibrary() { return StandIn("model/440/libLvQnnTestModel.so"); }

std::vector<uint8_t> ReadBytes(const std::string& path) {
  std::ifstream file(path, std::ios::binary);
  return std::vector<uint8_t>((std::istreambuf_iterator<char>(file)),
                              std::istreambuf_iterator<char>());
}

template <typename T>
void Put(std::vector<uint8_t>& bytes, T value) {
  const auto* raw = reinterpret_cast<const uint8_t*>(&value);
  bytes.insert(bytes.end(), raw, raw + sizeof(value));
}

// A 10203 container around a context binary, written here as the packer writes it.
std::vector<uint8_t> Container(const std::vector<uint8_t>& binary, int32_t backendCode) {
  std::vector<uint8_t> bytes = {0xFF, 0xFA, 0xFF, 0xFB, 0xFF, 0xFC, 0xFF, 0xFD};
  Put<uint32_t>(bytes, 100400);
  Put<uint32_t>(bytes, 10203);
  Put<uint64_t>(bytes, binary.size());
  Put<uint64_t>(bytes, 0);
  Put<int32_t>(bytes, backendCode);
  std::vector<uint8_t> payload = binary;
  LVNet::scrambleWords(payload.data(), payload.size(), LVNet::kQnnContainerKey);
  bytes.insert(bytes.end(), payload.begin(), payload.end());
  return bytes;
}

LVNet::EngineConfig Config(int32_t device, int32_t mode = 0) {
  LVNet::EngineConfig config;
  config.backendType = 6;
  config.device = device;
  config.performanceMode = mode;
  return config;
}

struct Version {
  int32_t minor;
  const char* build;
};
constexpr Version k214 = {14, "v2.14.0.lvstandin"};
constexpr Version k215 = {15, "v2.15.0.lvstandin"};

// ---- fixture -----------------------------------------------------------------------------------

class LVNetQnnSession3Test : public QnnSessionFolderTest {
 protected:
  LVNetQnnSession3Test() : QnnSessionFolderTest("lv_qnn_session3") {}

  // The stand-in as "./<backend>" and "./libQnnSystem.so" of the case's folder.
  void LinkBackend(const char* backend = "libQnnHtp.so") {
    Link(backend, StandIn("htp/libQnnHtp.so"));
    Link("libQnnSystem.so", StandIn("htp/libQnnHtp.so"));
  }

  // The child's start: its own folder, the stand-in reporting the version, info lines captured.
  void EnterChild(const Version& version) {
    EnterFolder();
    OpenStandIn(StandIn("htp/libQnnHtp.so"));
    m_pCommon->setVersion(2, version.minor, 0, version.build);
    LVNet::resetVendorCalls();
  }
};

// ---- loading -------------------------------------------------------------------------------

TEST_F(LVNetQnnSession3Test, EveryRoadGivesItsGraphsTheHvxThreadsOfTheModeCode) {
  enum Road { kContainerFile, kContainerMemory, kPlainFile, kLibraryFile, kLibraryMemory };
  struct Case {
    Road road;
    int32_t mode;
    uint64_t threads;
    bool warns;
  };
  const std::vector<Case> cases = {
      {kContainerFile, 1003, 4, true},  {kContainerFile, 0, 2, true},
      {kContainerMemory, 1204, 4, true}, {kContainerMemory, 1005, 2, true},
      {kPlainFile, 1100, 4, true},       {kPlainFile, 2, 2, true},
      {kLibraryFile, 1003, 4, false},    {kLibraryMemory, 0, 2, false},
  };
  ASSERT_FALSE(cases.empty());
  LinkBackend();
  const std::string container = Fixture("conv_u8_10203.bin");
  const std::string plain = Fixture("conv_u8.bin");
  LVQ_IN_FRESH_PROCESS({
    EnterChild(k215);
    const std::vector<uint8_t> containerBytes = ReadBytes(container);
    const std::vector<uint8_t> libraryBytes = ReadBytes(ModelLibrary());
    for (const Case& c : cases) {
      std::fprintf(stderr, "road %d mode %d\n", static_cast<int>(c.road), c.mode);
      const size_t configs = m_pOwn->graphConfigCount();
      const int warned4 = CountLogged(kLogWarning, "set hvx threads to 4 for graph");
      const int warned2 = CountLogged(kLogWarning, "set hvx threads to 2 for graph");
      const uint64_t retrievals = LVNet::vendorCallCount(kFamily, 18);
      QnnSession3 session(Config(5, c.mode), nullptr);
      LVQ_EQ(session.runtimeStatus(), 0);
      int32_t loaded = -1;
      switch (c.road) {
        case kContainerFile: loaded = session.LoadModel(container.c_str()); break;
        case kContainerMemory:
          loaded = session.LoadModelFromMemory(containerBytes.data(), containerBytes.size());
          break;
        case kPlainFile: loaded = session.LoadModel(plain.c_str()); break;
        case kLibraryFile: loaded = session.LoadModel(ModelLibrary().c_str()); break;
        case kLibraryMemory:
          loaded = session.LoadModelFromMemory(libraryBytes.data(), libraryBytes.size());
          break;
      }
      LVQ_EQ(loaded, 0);
      LVQ_EQ(session.state()->graphs.graphCount(), 1u);
      LVQ_TRUE(session.state()->graphs.graphHandle(0) != nullptr);
      const std::vector<LvQnnStandInGraphConfig> got = GraphConfigsFrom(configs);
      LVQ_EQ(got.size(), 1u);
      if (got.size() == 1) {
        LVQ_EQ(got[0].liveGraph, 1);
        LVQ_EQ(got[0].configCount, 1u);
        LVQ_EQ(got[0].option, QNN_CONFIG_OPTION_CUSTOM);
        LVQ_EQ(got[0].customOption, QNN_HTP_GRAPH_OPTION_HVX_THREADS);
        LVQ_EQ(got[0].customValue, c.threads);
      }
      const int warned = CountLogged(kLogWarning, "set hvx threads to 4 for graph") - warned4 +
                         CountLogged(kLogWarning, "set hvx threads to 2 for graph") - warned2;
      LVQ_EQ(warned, c.warns ? 1 : 0);
      // Graphs come by index from the binary's names; the entry is noted at its test and call.
      const bool retrieved = c.road != kLibraryFile && c.road != kLibraryMemory;
      LVQ_EQ(LVNet::vendorCallCount(kFamily, 18) - retrievals, retrieved ? 2u : 0u);
      LVQ_TRUE(session.GetLoadTime() > 0.0f);
    }
    LVQ_EQ(m_pOwn->liveContexts(), 0u);
  });
}

TEST_F(LVNetQnnSession3Test, ContainerBackendCodeMustBelongToTheDevice) {
  LinkBackend();
  const std::string gpu = Fixture("session3_gpu_10203.bin");
  const std::string htp = Fixture("conv_u8_10203.bin");
  LVQ_IN_FRESH_PROCESS({
    EnterChild(k215);
    struct Case {
      std::string path;
      int32_t expected;
    };
    const std::vector<Case> cases = {{gpu, -160006}, {htp, 0}};
    for (const Case& c : cases) {
      const std::vector<uint8_t> bytes = ReadBytes(c.path);
      LVQ_TRUE(bytes.size() > 36);
      for (const bool fromFile : {true, false}) {
        QnnSession3 session(Config(5), nullptr);
        const int32_t loaded = fromFile ? session.LoadModel(c.path.c_str())
                                        : session.LoadModelFromMemory(bytes.data(), bytes.size());
        LVQ_EQ(loaded, c.expected);
        LVQ_EQ(m_pOwn->liveContexts(), c.expected == 0 ? 1u : 0u);
      }
    }
  });
}

struct ChainCase {
  const char* name;
  Version version;
  const char* steer;  // null: nothing refused
  int64_t answer;
  int32_t expected;
  // (position, list entries) of each context-from-binary call of one load.
  std::vector<std::pair<uint32_t, uint32_t>> calls;
  int refusedWarnings;  // after two loads
};

void PrintTo(const ChainCase& c, std::ostream* out) { *out << c.name; }

class LVNetQnnSession3ChainTest : public LVNetQnnSession3Test,
                                  public ::testing::WithParamInterface<ChainCase> {};

TEST_P(LVNetQnnSession3ChainTest, ContextCallsFallBackAsTheirAnswersSay) {
  const ChainCase c = GetParam();
  LinkBackend();
  const std::string container = Fixture("conv_u8_10203.bin");
  LVQ_IN_FRESH_PROCESS({
    EnterChild(c.version);
    if (c.steer != nullptr) m_pCommon->failEntry(c.steer, c.answer, 0);
    for (int load = 0; load < 2; ++load) {
      const size_t first = m_pOwn->contextConfigCount();
      QnnSession3 session(Config(5), nullptr);
      LVQ_EQ(session.LoadModel(container.c_str()), c.expected);
      const std::vector<LvQnnStandInContextConfig> got = ContextConfigsFrom(first);
      LVQ_EQ(got.size(), c.calls.size());
      for (size_t i = 0; i < got.size() && i < c.calls.size(); ++i) {
        LVQ_EQ(got[i].position, c.calls[i].first);
        LVQ_EQ(got[i].configCount, c.calls[i].second);
        if (got[i].configCount == 1) {
          LVQ_EQ(got[i].option, QNN_CONTEXT_CONFIG_OPTION_8);
          LVQ_EQ(got[i].value, 1u);
        }
        LVQ_EQ(got[i].hasSignal, got[i].position == 53 ? 1 : 0);
      }
      LVQ_EQ(m_pOwn->liveContexts(), c.expected == 0 ? 1u : 0u);
    }
    LVQ_EQ(CountLogged(kLogWarning, kRefusedCode), c.refusedWarnings);
    LVQ_EQ(m_pOwn->liveContexts(), 0u);
  });
}

const std::vector<ChainCase> kChainCases = {
    {"minor14", k214, nullptr, 0, 0, {{12, 1}}, 0},
    {"minor14ListRefused", k214, "contextCreateFromBinary.config", 7, 0, {{12, 1}, {12, 0}}, 1},
    {"minor14Refused", k214, "contextCreateFromBinary", 7, -160007, {{12, 1}, {12, 0}}, 1},
    {"signalled", k215, nullptr, 0, 0, {{53, 1}}, 0},
    {"signalledAsksForOlder", k215, "contextCreateFromBinaryWithSignal", 1000, 0,
     {{53, 1}, {12, 1}}, 0},
    {"signalledNotCreated", k215, "contextCreateFromBinaryWithSignal", 5013, -160019, {{53, 1}}, 0},
    {"signalledListRefused", k215, "contextCreateFromBinaryWithSignal.config", 5011, 0,
     {{53, 1}, {53, 0}}, 1},
    {"signalledRetryNotCreated", k215, "contextCreateFromBinaryWithSignal", 5011, -160007,
     {{53, 1}, {53, 0}}, 1},
    {"signalledFailed", k215, "contextCreateFromBinaryWithSignal", 7, -160007, {{53, 1}}, 0},
};

INSTANTIATE_TEST_SUITE_P(Chain, LVNetQnnSession3ChainTest, ::testing::ValuesIn(kChainCases),
                         [](const ::testing::TestParamInfo<ChainCase>& info) {
                           return std::string(info.param.name);
                         });

TEST(LVNetQnnSession3ChainTable, IsNotEmpty) { EXPECT_FALSE(kChainCases.empty()); }

TEST_F(LVNetQnnSession3Test, SignalsCarryTheTimeOutAndReleaseFreesThemAndTheContextOnce) {
  LinkBackend();
  const std::string container = Fixture("conv_u8_10203.bin");
  for (const Version& version : {k214, k215}) {
    LVQ_IN_FRESH_PROCESS({
      EnterChild(version);
      LVNet::SetInitDeviceTimeoutMsForTesting(1234);
      const std::vector<uint8_t> bytes = ReadBytes(container);
      for (const bool fromFile : {true, false}) {
        // The context signal of a buffer load needs 2.15; the load signal 2.14.
        const uint32_t signals = fromFile || version.minor >= 15 ? 2u : 1u;
        const uint64_t freedSignals = m_pOwn->positionCount(43);
        const uint64_t freedContexts = m_pOwn->positionCount(13);
        {
          QnnSession3 session(Config(5), nullptr);
          const int32_t loaded = fromFile ? session.LoadModel(container.c_str())
                                          : session.LoadModelFromMemory(bytes.data(), bytes.size());
          LVQ_EQ(loaded, 0);
          LVQ_EQ(m_pOwn->liveSignals(), signals);
          LVQ_EQ(m_pOwn->lastSignalTimeoutUs(), 1234000u);
          LVQ_EQ(m_pOwn->liveContexts(), 1u);
          LVQ_EQ(m_pOwn->positionCount(53), version.minor >= 15 ? (fromFile ? 1u : 2u) : 0u);
        }
        LVQ_EQ(m_pOwn->liveSignals(), 0u);
        LVQ_EQ(m_pOwn->liveContexts(), 0u);
        LVQ_EQ(m_pOwn->positionCount(43) - freedSignals, static_cast<uint64_t>(signals));
        LVQ_EQ(m_pOwn->positionCount(13) - freedContexts, 1u);
      }
      LVQ_EQ(std::string(m_pOwn->lastError()), std::string());
    });
  }
}

TEST_F(LVNetQnnSession3Test, PlainContextBinariesOfAnotherDeviceAreStillTried) {
  LinkBackend();
  const std::string gpu = Fixture("conv_u16.bin");
  const std::string htp = Fixture("conv_u8.bin");
  LVQ_IN_FRESH_PROCESS({
    EnterChild(k215);
    struct Case {
      std::string path;
      int infos;
    };
    for (const Case& c : std::vector<Case>{{gpu, 1}, {htp, 0}}) {
      const int before = CountLogged(kLogInfo, kIncompatible);
      QnnSession3 session(Config(5), nullptr);
      LVQ_EQ(session.LoadModel(c.path.c_str()), 0);
      LVQ_EQ(CountLogged(kLogInfo, kIncompatible) - before, c.infos);
      LVQ_EQ(session.state()->graphs.graphCount(), 1u);
      LVQ_EQ(m_pOwn->positionCount(53), 0u);
    }
  });
}

TEST_F(LVNetQnnSession3Test, BuffersOfNoModelShapeLoadNothing) {
  LinkBackend();
  const std::string plain = Fixture("conv_u8.bin");
  LVQ_IN_FRESH_PROCESS({
    EnterChild(k215);
    const std::vector<uint8_t> container = ReadBytes(Fixture("conv_u8_10203.bin"));
    struct Case {
      const char* name;
      std::vector<uint8_t> bytes;
    };
    const std::vector<Case> cases = {
        {"plain context binary", ReadBytes(plain)},
        {"text", {'m', 'o', 'd', 'e', 'l', ' ', 'f', 'i', 'l', 'e'}},
        {"signature without its format code", {container.begin(), container.begin() + 15}},
        {"one byte", {0x7F}},
    };
    for (const Case& c : cases) {
      std::fprintf(stderr, "case %s\n", c.name);
      QnnSession3 session(Config(5), nullptr);
      LVQ_EQ(session.LoadModelFromMemory(c.bytes.data(), c.bytes.size()), 0);
      LVQ_TRUE(session.state()->graphs.empty());
      LVQ_TRUE(session.state()->context == nullptr);
      LVQ_TRUE(session.GetLoadTime() > 0.0f);
      LVQ_EQ(session.Init(), -160008);
    }
    QnnSession3 session(Config(5), nullptr);
    LVQ_EQ(session.LoadModelFromMemory(nullptr, 16), 0);
    LVQ_EQ(m_pOwn->liveContexts(), 0u);
    LVQ_EQ(m_pOwn->positionCount(12) + m_pOwn->positionCount(53), 0u);
  });
}

TEST_F(LVNetQnnSession3Test, ModelLibrariesAreOpenedFromTheWorkingFolderAndFinalised) {
  LinkBackend();
  Link("model.so", ModelLibrary());
  LVQ_IN_FRESH_PROCESS({
    EnterChild(k215);
    const auto tried = [](const std::string& path) {
      for (const std::string& t : Opens().tried) {
        if (t == path) return true;
      }
      return false;
    };
    {
      QnnSession3 session(Config(5), nullptr);
      LVQ_EQ(session.LoadModel("model.so"), 0);
      LVQ_TRUE(tried("./model.so"));
      LVQ_EQ(session.state()->graphs.graphCount(), 1u);
      LVQ_EQ(m_pOwn->positionCount(8), 1u);
      LVQ_EQ(m_pOwn->positionCount(17), 1u);
    }
    {
      const std::string absolute = ModelLibrary();
      QnnSession3 session(Config(5), nullptr);
      LVQ_EQ(session.LoadModel(absolute.c_str()), 0);
      LVQ_TRUE(tried(absolute));
    }
    // Refusals of the library road, each with its code.
    struct Case {
      const char* steer;
      int32_t expected;
    };
    const std::vector<Case> cases = {
        {"contextCreate", -160007}, {"graphSetConfig", -160023}, {"graphFinalize", -160010}};
    for (const Case& c : cases) {
      m_pCommon->failEntry(c.steer, 7, 0);
      QnnSession3 session(Config(5), nullptr);
      LVQ_EQ(session.LoadModel("model.so"), c.expected);
      m_pCommon->reset();
      m_pCommon->setVersion(2, 15, 0, k215.build);
    }
    LVQ_EQ(m_pOwn->liveContexts(), 0u);
  });
}

TEST_F(LVNetQnnSession3Test, GraphsThatCannotBeRetrievedAreSkippedOrConfiguredAsNull) {
  LinkBackend();
  const std::string container = Fixture("conv_u8_10203.bin");
  const std::string plain = Fixture("conv_u8.bin");
  LVQ_IN_FRESH_PROCESS({
    EnterChild(k215);
    m_pCommon->failEntry("graphRetrieve", 7, 0);
    {
      const size_t configs = m_pOwn->graphConfigCount();
      QnnSession3 session(Config(5), nullptr);
      LVQ_EQ(session.LoadModel(container.c_str()), 0);
      LVQ_EQ(CountLogged(kLogInfo, kNotRetrieved), 1);
      LVQ_EQ(GraphConfigsFrom(configs).size(), 0u);
    }
    {
      // The plain binary's null handle is configured all the same; the library refuses it.
      const size_t configs = m_pOwn->graphConfigCount();
      QnnSession3 session(Config(5), nullptr);
      LVQ_EQ(session.LoadModel(plain.c_str()), -160023);
      LVQ_EQ(CountLogged(kLogInfo, kNotRetrieved), 2);
      const std::vector<LvQnnStandInGraphConfig> got = GraphConfigsFrom(configs);
      LVQ_EQ(got.size(), 1u);
      if (!got.empty()) LVQ_EQ(got[0].liveGraph, 0);
    }
    LVQ_EQ(m_pOwn->liveContexts(), 0u);
  });
}

TEST_F(LVNetQnnSession3Test, RefusedFilesGiveTheirCodes) {
  LinkBackend();
  const std::string empty = Write("empty.bin", {});
  const std::string garbage = Write("garbage.bin", std::vector<uint8_t>(64, 0x5A));
  LVQ_IN_FRESH_PROCESS({
    EnterChild(k215);
    QnnSession3 session(Config(5), nullptr);
    LVQ_EQ(session.LoadModel("missing.bin"), -1004);
    LVQ_EQ(session.LoadModel(nullptr), -1004);
    // A file too short for the header is taken for a container, which cannot be read.
    LVQ_EQ(session.LoadModel(empty.c_str()), -160005);
    LVQ_EQ(session.LoadModel(garbage.c_str()), -160021);
    LVQ_EQ(session.GetLoadTime(), 0.0f);
  });
}

TEST_F(LVNetQnnSession3Test, EveryCutOfAContainerOrItsBinaryInformationIsRefused) {
  LinkBackend();
  const std::vector<uint8_t> container = ReadBytes(Fixture("conv_u8_10203.bin"));
  const std::vector<uint8_t> binary = ReadBytes(Fixture("conv_u8.bin"));
  ASSERT_GT(container.size(), 36u);
  ASSERT_GT(binary.size(), 8u);
  std::vector<std::string> cutFiles;
  for (size_t cut = 0; cut < container.size(); ++cut) {
    cutFiles.push_back(Write("cut" + std::to_string(cut) + ".bin",
                             {container.begin(), container.begin() + cut}));
  }
  LVQ_IN_FRESH_PROCESS({
    EnterChild(k215);
    QnnSession3 session(Config(5), nullptr);
    for (size_t cut = 0; cut < container.size(); ++cut) {
      LVQ_EQ(session.LoadModel(cutFiles[cut].c_str()), -160005);
      const std::vector<uint8_t> bytes(container.begin(), container.begin() + cut);
      // A buffer too short for the format code is no container and loads nothing.
      LVQ_EQ(session.LoadModelFromMemory(bytes.data(), bytes.size()), cut < 16 ? 0 : -160005);
    }
    // Whole containers around cut binaries: the binary information is refused.
    for (size_t cut = 0; cut < binary.size(); ++cut) {
      const std::vector<uint8_t> bytes =
          Container({binary.begin(), binary.begin() + cut}, 3);
      LVQ_EQ(session.LoadModelFromMemory(bytes.data(), bytes.size()), cut == 0 ? -160005 : -160021);
    }
    LVQ_EQ(m_pOwn->liveContexts(), 0u);
    const std::vector<uint8_t> whole = Container(binary, 3);
    LVQ_EQ(session.LoadModelFromMemory(whole.data(), whole.size()), 0);
  });
}

TEST_F(LVNetQnnSession3Test, LoadAndInitOnTheLoadThreadIsJoinedByTheNextLoadAndByDestruction) {
  LinkBackend();
  const std::string container = Fixture("conv_u8_10203.bin");
  LVQ_IN_FRESH_PROCESS({
    EnterChild(k215);
    m_pCommon->setExecutionDelayMs(0);
    {
      QnnSession3 session(Config(5), nullptr);
      LVQ_EQ(session.LoadAndInit(container.c_str(), true), 0);
      LVQ_EQ(session.GetInitTime(), 0.001f);
      LVQ_EQ(session.GetInputHeight(), 8);
      LVQ_EQ(session.GetInputWidth(), 8);
      LVQ_EQ(session.GetInputChannels(), 3);
      LVQ_EQ(session.LoadAndInit("missing.bin", true), -1004);
    }
    {
      QnnSession3 session(Config(5), nullptr);
      LVQ_EQ(session.LoadAndInit(container.c_str(), false), 0);
      // The next load waits for the thread, then replaces its model.
      LVQ_EQ(session.LoadModel(container.c_str()), 0);
      LVQ_EQ(m_pOwn->liveContexts(), 1u);
      LVQ_EQ(session.LoadAndInitFromMemory(nullptr, 0, false), 0);
    }
    LVQ_EQ(m_pOwn->liveContexts(), 0u);
    LVQ_EQ(m_pOwn->liveSignals(), 0u);
  });
}

// ---- performance mode, provider queries and release ------------------------------------------

TEST_F(LVNetQnnSession3Test, PerformanceVotesFollowTheModeCodeTable) {
  struct Case {
    uint32_t code;
    uint32_t latency;
    uint32_t mode;
    uint32_t corner;
  };
  const std::vector<Case> cases = {
      {1203, 1000, 4, 80},  {1101, 1000, 16, 96}, {1200, 1000, 4, 16},  {1000, 1000, 2, 48},
      {1009, 100, 2, 128},  {1105, 100, 16, 32},  {1104, 1000, 16, 144}, {1209, 100, 4, 96},
      {1, 100, 16, 128},    {2, 1000, 4, 32},
  };
  ASSERT_FALSE(cases.empty());
  LinkBackend();
  LVQ_IN_FRESH_PROCESS({
    EnterChild(k215);
    {
      QnnSession3 session(Config(5), nullptr);
      LVQ_EQ(session.libraryFlavour(), 5);
      for (const Case& c : cases) {
        const size_t votes = m_pOwn->voteCount();
        LVQ_EQ(session.SetPerformanceMode(c.code), 0);
        LVQ_EQ(m_pOwn->voteCount(), votes + 1);
        LvQnnStandInVote vote{};
        LVQ_EQ(m_pOwn->vote(votes, &vote), 0);
        uint32_t words[17];
        std::memcpy(words, &vote.config, sizeof(words));
        const uint32_t id = vote.powerConfigId;
        const uint32_t expected[17] = {1, id, 1, 1, c.mode, 1, c.latency, 0, 0, 1,
                                       c.corner, c.corner, c.corner, 1, c.corner, c.corner,
                                       c.corner};
        LVQ_TRUE(id != 0);
        for (int w = 0; w < 17; ++w) LVQ_EQ(words[w], expected[w]);
        // The same code again sends nothing.
        LVQ_EQ(session.SetPerformanceMode(c.code), 0);
        LVQ_EQ(m_pOwn->voteCount(), votes + 1);
      }
      const size_t votes = m_pOwn->voteCount();
      LVQ_EQ(session.SetPerformanceMode(1500), 0);
      LVQ_EQ(session.SetPerformanceMode(0), 0);
      LVQ_EQ(m_pOwn->voteCount(), votes);
      LVQ_EQ(LVNet::vendorEventCount("sp"), 1u);
      LVQ_EQ(CountLogged(kLogWarning, "set freq to 1203"), 1);
      LVQ_EQ(LVNet::vendorEventCount("fp"), 0u);
    }
    LVQ_EQ(LVNet::vendorEventCount("fp"), 1u);
    // A session that never voted destroys no id.
    { QnnSession3 session(Config(5), nullptr); }
    LVQ_EQ(LVNet::vendorEventCount("fp"), 1u);
    // A refused id creation is -1009 and records nothing.
    m_pCommon->failEntry("perfCreatePowerConfigId", 7, 0);
    {
      QnnSession3 session(Config(5), nullptr);
      LVQ_EQ(session.SetPerformanceMode(1203), -1009);
    }
    LVQ_EQ(LVNet::vendorEventCount("sp"), 1u);
  });
}

TEST_F(LVNetQnnSession3Test, OffTheHtpNoVoteIsSentAndNoHtpLibraryGivesNoVersionText) {
  LinkBackend("libQnnGpu.so");
  LVQ_IN_FRESH_PROCESS({
    EnterChild(k215);
    QnnSession3 session(Config(4), nullptr);
    LVQ_EQ(session.runtimeStatus(), 0);
    LVQ_EQ(session.SetPerformanceMode(1203), -1009);
    LVQ_EQ(LVNet::vendorCallCount(kFamily, 35), 0u);
    LVQ_EQ(m_pOwn->positionCount(35), 0u);
    LVQ_EQ(m_pOwn->voteCount(), 0u);
    char text[200];
    std::memset(text, 'x', sizeof(text));
    session.GetVersionText(text);
    LVQ_EQ(std::string(text), std::string());
    LVQ_EQ(session.SupportsDevice(4), true);
    LVQ_EQ(session.SupportsDevice(5), false);
    LVQ_EQ(session.SupportsDevice(7), false);
    // The provider queries open lazily and never unload.
    for (size_t i = 0; i < Opens().tried.size(); ++i) {
      if (Opens().tried[i].find("libQnnHtp") != std::string::npos) LVQ_EQ(Opens().flags[i], 0x1001);
    }
  });
}

TEST_F(LVNetQnnSession3Test, TheVersionTextDescribesTheHtpProvider) {
  LinkBackend();
  LVQ_IN_FRESH_PROCESS({
    EnterChild(k215);
    int32_t major = -1, minor = -1;
    LVQ_EQ(QnnSession3::queryRuntime(5, &major, &minor), 0);
    LVQ_EQ(major, 2);
    LVQ_EQ(minor, 15);
    QnnSession3 session(Config(5), nullptr);
    LVQ_EQ(session.coreMajor(), 2);
    LVQ_EQ(session.coreMinor(), 15);
    char text[200];
    session.GetVersionText(text);
    const std::string got(text);
    LVQ_EQ(got.rfind("ID: ", 0), 0u);
    LVQ_TRUE(got.find("core version : v2.15.0") != std::string::npos);
    LVQ_TRUE(got.size() >= 10 && got.compare(got.size() - 10, 10, ", type : 5") == 0);
    LVQ_TRUE(got.size() < 200);
    LVQ_EQ(session.SupportsDevice(5), true);
    LVQ_EQ(session.SupportsDevice(0), false);
    LVQ_EQ(session.ReleaseModel(), 0);
  });
}

TEST_F(LVNetQnnSession3Test, ReleaseModelFreesTheContextOnceAndTheSessionStaysUsable) {
  LinkBackend();
  const std::string container = Fixture("conv_u8_10203.bin");
  LVQ_IN_FRESH_PROCESS({
    EnterChild(k215);
    {
      QnnSession3 session(Config(5), nullptr);
      LVQ_EQ(session.LoadModel(container.c_str()), 0);
      LVQ_EQ(session.ReleaseModel(), 0);
      LVQ_EQ(m_pOwn->liveContexts(), 0u);
      LVQ_TRUE(session.state()->graphs.empty());
      LVQ_EQ(session.ReleaseModel(), 0);
      LVQ_EQ(m_pOwn->positionCount(13), 1u);
      LVQ_EQ(session.LoadModel(container.c_str()), 0);
      LVQ_EQ(m_pOwn->liveContexts(), 1u);
      m_pCommon->failEntry("contextFree", 7, 0);
    }
    LVQ_EQ(CountLogged(kLogError, "Failed to free ctx"), 1);
    m_pCommon->reset();
    m_pCommon->setVersion(2, 15, 0, k215.build);
    m_pCommon->failEntry("deviceGetInfrastructure", 7, 0);
    { QnnSession3 session(Config(5), nullptr); }
    LVQ_EQ(CountLogged(kLogError, "Failed to get inf."), 1);
  });
}

}  // namespace
