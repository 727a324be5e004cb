// The first-generation QNN session's loading and release on the QNN stand-in reporting core
// API 1.12: cache documents and containers built here around the stand-in's own context
// binaries, from a file and from memory, the test model libraries, the codes of refused
// files, the load times, the provider queries, and release after each outcome (the sanitizers
// catch anything freed twice). Every case runs in a fresh process, as the runtime is
// process-wide.

#include "lvnet/backends/qnn/QnnSession1.h"

#include <dlfcn.h>
#include <gtest/gtest.h>
#include <sys/stat.h>
#include <unistd.h>

#include <cstdio>
#include <cstring>
#include <fstream>
#include <iterator>
#include <string>
#include <vector>

#include "QnnContextBinary.h"
#include "QnnRuntime2TestSupport.h"
#include "QnnSessionTestFolder.h"
#include "QnnStandInControl.h"
#include "qnn_compose1_probe.h"
#include "lv_platform/StandInRuntime.h"
#include "lvnet/backends/common/VendorCalls.h"
#include "lvnet/backends/qnn/QnnCacheFormats.h"
#include "lvnet/backends/qnn/QnnCacheLayoutA_generated.h"
#include "lvnet/backends/qnn/QnnCacheLayoutB_generated.h"
#include "lvnet/backends/qnn/QnnRuntime1.h"
#include "lvnet/core/WrapperSettingsTesting.h"

namespace {

using LVNet::QnnSession1;
using namespace lvqnntest;

constexpr int kLogInfo = 4;
constexpr const char* kNotDeserialized = "Could not deserialize binary file.";
constexpr const char* kIncompatible = "The model is incompatible with device, try to load model.";

std::string StandIn(const std::string& name) { return std::string(LV_TESTLIB_DIR) + "/qnn/" + name; }
std::string Fixture(const std::string& name) {
  return std::string(LV_VENDOR_FIXTURE_DIR) + "/qnn/" + name;
}

std::vector<uint8_t> ReadBytes(const std::string& path) {
  std::ifstream file(path, std::ios::binary);
  return std::vector<uint8_t>((std::istreambuf_iterator<char>(file)),
                              std::istreambuf_iterator<char>());
}

// ---- documents and containers ----------------------------------------------------------------

struct LayoutA {
  using Document = LVNet::QnnCacheA::CacheDocumentBuilder;
  using Graph = LVNet::QnnCacheA::CacheGraphBuilder;
  using Tensor = LVNet::QnnCacheA::CacheTensorBuilder;
  using Quant = LVNet::QnnCacheA::CacheQuantBuilder;
  using TensorTable = LVNet::QnnCacheA::CacheTensor;
  using GraphTable = LVNet::QnnCacheA::CacheGraph;
};
struct LayoutB {
  using Document = LVNet::QnnCacheB::CacheDocumentBuilder;
  using Graph = LVNet::QnnCacheB::CacheGraphBuilder;
  using Tensor = LVNet::QnnCacheB::CacheTensorBuilder;
  using Quant = LVNet::QnnCacheB::CacheQuantBuilder;
  using TensorTable = LVNet::QnnCacheB::CacheTensor;
  using GraphTable = LVNet::QnnCacheB::CacheGraph;
};

template <typename L>
flatbuffers::Offset<typename L::TensorTable> BuildTensor(flatbuffers::FlatBufferBuilder& b,
                                                         const lv_qnn::BinaryTensor& t,
                                                         bool isInput) {
  const auto name = b.CreateString(t.name);
  const auto maxDims = b.CreateVector(t.dims);
  const auto currentDims = b.CreateVector(t.dims);
  typename L::Quant q(b);
  q.add_scale(t.scale);
  q.add_offset(t.offset);
  const auto quant = q.Finish();
  typename L::Tensor tb(b);
  tb.add_id(t.id);
  tb.add_type(isInput ? 0 : 1);
  tb.add_data_type(t.dataType);
  tb.add_encoding_definition(t.dataType == 0x232 ? 0 : 1);
  tb.add_quant(quant);
  tb.add_rank(static_cast<uint32_t>(t.dims.size()));
  tb.add_max_dimensions(maxDims);
  tb.add_current_dimensions(currentDims);
  tb.add_name(name);
  return tb.Finish();
}

// What a corrupted document states beyond its vectors.
struct Overstated {
  uint32_t graphs = 0;
  uint32_t binaryBytes = 0;
  uint32_t inputs = 0;
};

// A cache document holding the context binary and the description of its graphs.
template <typename L>
std::vector<uint8_t> BuildDocument(const std::vector<uint8_t>& binary,
                                   const lv_qnn::ContextBinary& parsed,
                                   const Overstated& over = Overstated()) {
  flatbuffers::FlatBufferBuilder b;
  std::vector<flatbuffers::Offset<typename L::GraphTable>> graphs;
  for (const lv_qnn::BinaryGraph& g : parsed.graphs) {
    std::vector<flatbuffers::Offset<typename L::TensorTable>> ins, outs;
    for (const auto& t : g.inputs) ins.push_back(BuildTensor<L>(b, t, true));
    for (const auto& t : g.outputs) outs.push_back(BuildTensor<L>(b, t, false));
    const auto insVector = b.CreateVector(ins);
    const auto outsVector = b.CreateVector(outs);
    const auto name = b.CreateString(g.name);
    typename L::Graph gb(b);
    gb.add_name(name);
    gb.add_input_count(static_cast<uint32_t>(ins.size()) + over.inputs);
    gb.add_inputs(insVector);
    gb.add_output_count(static_cast<uint32_t>(outs.size()));
    gb.add_outputs(outsVector);
    graphs.push_back(gb.Finish());
  }
  const auto graphVector = b.CreateVector(graphs);
  const auto binaryVector = b.CreateVector(binary);
  typename L::Document db(b);
  db.add_graph_count(static_cast<uint32_t>(graphs.size()) + over.graphs);
  db.add_graphs(graphVector);
  db.add_context_binary_size(static_cast<uint32_t>(binary.size()) + over.binaryBytes);
  db.add_context_binary(binaryVector);
  b.Finish(db.Finish());
  return std::vector<uint8_t>(b.GetBufferPointer(), b.GetBufferPointer() + b.GetSize());
}

// The 36-byte header, then the payload (scrambled for 10201).
std::vector<uint8_t> Container(uint32_t version, int32_t deviceCode, std::vector<uint8_t> payload) {
  std::vector<uint8_t> out = {0xFF, 0xFA, 0xFF, 0xFB, 0xFF, 0xFC, 0xFF, 0xFD};
  out.resize(LVNet::kQnnContainerHeaderBytes1, 0);
  const uint64_t size = payload.size();
  std::memcpy(out.data() + 12, &version, 4);
  std::memcpy(out.data() + 16, &size, 8);
  std::memcpy(out.data() + 32, &deviceCode, 4);
  if (version == LVNet::kQnnContainerVersionB) {
    LVNet::qnnUnscramblePayload1(payload.data(), payload.size());
  }
  out.insert(out.end(), payload.begin(), payload.end());
  return out;
}

// The stand-in's HTP binary of the 8-bit conv and its graphs.
struct Model {
  std::vector<uint8_t> binary;
  lv_qnn::ContextBinary parsed;
  std::vector<uint8_t> documentA, documentB;
};

Model ConvModel() {
  Model m;
  m.binary = ReadBytes(Fixture("conv_u8.bin"));
  std::string error;
  EXPECT_TRUE(lv_qnn::ReadContextBinary(m.binary.data(), m.binary.size(), m.parsed, error))
      << error;
  m.documentA = BuildDocument<LayoutA>(m.binary, m.parsed);
  m.documentB = BuildDocument<LayoutB>(m.binary, m.parsed);
  return m;
}

// The loaded graphs against the binary's: names, handles and every wrapper field the document
// carried (documents describe every tensor as scale and offset; a model library leaves the
// float ones undefined).
void ExpectGraphs(const QnnSession1& session, const lv_qnn::ContextBinary& parsed,
                  bool fromLibrary = false) {
  LVQ_EQ(session.graphCount(), static_cast<uint32_t>(parsed.graphs.size()));
  if (session.graphCount() != parsed.graphs.size() || session.graphs() == nullptr) return;
  for (size_t g = 0; g < parsed.graphs.size(); ++g) {
    const LVNet::QnnGraphInfo1& info = *session.graphs()[g];
    const lv_qnn::BinaryGraph& want = parsed.graphs[g];
    LVQ_EQ(std::string(info.name), want.name);
    LVQ_TRUE(info.graph != nullptr);
    LVQ_EQ(info.numInputTensors, static_cast<uint32_t>(want.inputs.size()));
    LVQ_EQ(info.numOutputTensors, static_cast<uint32_t>(want.outputs.size()));
    auto check = [fromLibrary](const LVNet::QnnTensorWrapper1* got, const std::vector<lv_qnn::BinaryTensor>& ts,
                    uint32_t count, uint32_t type) {
      for (size_t i = 0; i < ts.size() && i < count; ++i) {
        const QnnTensor1& r = got[i].tensor;
        LVQ_EQ(std::string(got[i].name != nullptr ? got[i].name : ""), ts[i].name);
        LVQ_EQ(r.id, ts[i].id);
        LVQ_EQ(r.type, type);
        LVQ_EQ(r.dataType, ts[i].dataType);
        const bool undefined = fromLibrary && ts[i].dataType == QNN_DATA_TYPE_FLOAT_32;
        LVQ_EQ(r.encoding, undefined ? static_cast<uint32_t>(QNN_UNDEFINED) : 0u);
        LVQ_EQ(r.quant.scaleOffset.scale, ts[i].scale);
        LVQ_EQ(r.quant.scaleOffset.offset, ts[i].offset);
        LVQ_EQ(r.rank, static_cast<uint32_t>(ts[i].dims.size()));
        for (size_t d = 0; d < ts[i].dims.size() && d < r.rank; ++d) {
          LVQ_EQ(r.maxDimensions[d], ts[i].dims[d]);
          LVQ_EQ(r.currentDimensions[d], ts[i].dims[d]);
        }
      }
    };
    check(info.inputTensors, want.inputs, info.numInputTensors, 0);
    check(info.outputTensors, want.outputs, info.numOutputTensors, 1);
  }
}

LVNet::EngineConfig Config(int32_t device) {
  LVNet::EngineConfig config;
  config.backendType = 6;
  config.device = device;
  return config;
}

// ---- fixture -----------------------------------------------------------------------------------

class LVNetQnnSession1Test : public QnnSessionFolderTest {
 protected:
  LVNetQnnSession1Test() : QnnSessionFolderTest("lv_qnn_session1") {}

  // The stand-in as "./libQnnHtp.so" and "./libQnnCpu.so" of the case's folder.
  void LinkBackends() {
    Link("libQnnHtp.so", StandIn("htp/libQnnHtp.so"));
    Link("libQnnCpu.so", StandIn("htp/libQnnHtp.so"));
  }

  // The child's start: its own folder, the stand-in reporting 1.12, info lines captured.
  void EnterChild(bool openStandIn = true) {
    EnterFolder();
    if (!openStandIn) return;
    OpenStandIn(StandIn("htp/libQnnHtp.so"));
    m_pCommon->setVersion(1, 12, 0, "v1.12.0.lvstandin");
  }
};

// ---- model files -------------------------------------------------------------------------------

TEST_F(LVNetQnnSession1Test, DocumentsAndContainersLoadTheirGraphsFromFileAndMemory) {
  const Model model = ConvModel();
  ASSERT_FALSE(model.parsed.graphs.empty());
  struct Case {
    const char* name;
    std::vector<uint8_t> bytes;
  };
  const std::vector<Case> cases = {
      {"plain document", model.documentA},
      {"10200 container", Container(10200, 3, model.documentA)},
      {"10201 container", Container(10201, 3, model.documentB)},
  };
  ASSERT_FALSE(cases.empty());
  LinkBackends();
  std::vector<std::string> paths;
  for (const Case& c : cases) paths.push_back(Write(std::string(c.name) + ".bin", c.bytes));
  LVQ_IN_FRESH_PROCESS({
    EnterChild();
    for (size_t i = 0; i < cases.size(); ++i) {
      for (const bool fromFile : {true, false}) {
        std::fprintf(stderr, "case %s from %s\n", cases[i].name, fromFile ? "file" : "memory");
        const uint64_t retrievals = m_pOwn->positionCount1(19);
        {
          QnnSession1 session(Config(5), nullptr);
          LVQ_EQ(session.runtimeStatus(), 0);
          const int32_t loaded =
              fromFile ? session.LoadModel(paths[i].c_str())
                       : session.LoadModelFromMemory(cases[i].bytes.data(), cases[i].bytes.size());
          LVQ_EQ(loaded, 0);
          LVQ_TRUE(session.context() != nullptr);
          ExpectGraphs(session, model.parsed);
          LVQ_EQ(m_pOwn->positionCount1(19) - retrievals,
                 static_cast<uint64_t>(model.parsed.graphs.size()));
          LVQ_EQ(m_pOwn->liveContexts(), 1u);
          LVQ_TRUE(LVNet::vendorCallCount(LVNet::kQnnCallFamily1, 14) > 0);
          LVQ_TRUE(session.GetLoadTime() > 0.0f);
          session.Release();
          LVQ_EQ(m_pOwn->liveContexts(), 0u);
        }
        LVQ_EQ(m_pOwn->backendInitialized1(), 0);
      }
    }
    LVQ_EQ(CountLogged(kLogError, kNotDeserialized), 0);
  });
}

TEST_F(LVNetQnnSession1Test, ThePackersDocumentsAndContainersGiveTheGraphsItWrote) {
  struct Case {
    std::string file;
    std::string binary;  // the context binary the file was packed from
    int32_t device;
    int32_t code;
  };
  std::vector<Case> cases;
  for (const char* type : {"float", "u8", "u16"}) {
    for (const char* form : {"doc", "10200", "10201"}) {
      cases.push_back({std::string("conv_") + type + "." + form,
                       std::string("conv_") + type + ".bin", 5, 0});
    }
  }
  cases.push_back({"conv_float.10202", "conv_float.bin", 5, -160005});
  cases.push_back({"conv_float_gpu.10200", "conv_float.bin", 5, -160006});
  cases.push_back({"conv_float_gpu.10200", "conv_float.bin", 6, 0});
  ASSERT_FALSE(cases.empty());
  LinkBackends();
  const std::string folder = std::string(LV_VENDOR_FIXTURE_DIR) + "/qnn1/";
  LVQ_IN_FRESH_PROCESS({
    EnterChild();
    for (const Case& c : cases) {
      const std::vector<uint8_t> bytes = ReadBytes(folder + c.file);
      const std::vector<uint8_t> binary = ReadBytes(folder + c.binary);
      lv_qnn::ContextBinary parsed;
      std::string error;
      LVQ_TRUE(lv_qnn::ReadContextBinary(binary.data(), binary.size(), parsed, error));
      LVQ_TRUE(!bytes.empty());
      for (const bool fromFile : {true, false}) {
        std::fprintf(stderr, "%s on kind %d from %s\n", c.file.c_str(), c.device,
                     fromFile ? "file" : "memory");
        Logged().clear();
        QnnSession1 session(Config(c.device), nullptr);
        const std::string path = folder + c.file;
        LVQ_EQ(fromFile ? session.LoadModel(path.c_str())
                        : session.LoadModelFromMemory(bytes.data(), bytes.size()),
               c.code);
        int errors = 0;
        for (const LogLine& line : Logged()) errors += line.priority == kLogError ? 1 : 0;
        LVQ_EQ(errors, 0);
        if (c.code == 0) ExpectGraphs(session, parsed);
        session.Release();
        LVQ_EQ(m_pOwn->liveContexts(), 0u);
      }
    }
  });
}

TEST_F(LVNetQnnSession1Test, RefusedFilesAndBuffersGiveTheirCodes) {
  const Model model = ConvModel();
  std::vector<uint8_t> gpuDocument = model.documentA;
  const uint8_t gpuLead[8] = {0x10, 0x00, 0x00, 0x00, 0x0C, 0x00, 0x14, 0x00};
  ASSERT_GE(gpuDocument.size(), 8u);
  // The document layout A makes with all four fields set is the one signed for the GPU.
  ASSERT_EQ(std::memcmp(gpuDocument.data(), gpuLead, 8), 0);
  std::vector<uint8_t> garbage(64);
  for (size_t i = 0; i < garbage.size(); ++i) garbage[i] = static_cast<uint8_t>(i * 37 + 11);
  std::vector<uint8_t> htpLead = {0x10, 0x00, 0x00, 0x00, 0x0C, 0x14, 0x04, 0x00};
  htpLead.insert(htpLead.end(), garbage.begin(), garbage.begin() + 40);
  std::vector<uint8_t> elf32 = {0x7F, 0x45, 0x4C, 0x46, 0x01, 0x01, 0x01, 0x00};
  elf32.resize(64, 0);

  struct Case {
    const char* name;
    std::vector<uint8_t> bytes;
    int32_t device;
    int32_t fileCode;
    int32_t memoryCode;
    const char* error;  // logged on the file road, or null for no error at all
    bool info;          // the incompatibility info is logged
  };
  const std::vector<Case> cases = {
      {"10202 container", Container(10202, 3, model.documentA), 5, -160005, -160005, nullptr, false},
      {"device code 2 on the HTP", Container(10200, 2, model.documentA), 5, -160006, -160006,
       nullptr, false},
      {"device code 2 on kind 6", Container(10200, 2, model.documentA), 6, 0, 0, nullptr, false},
      {"scrambled, device code 1 on the HTP", Container(10201, 1, model.documentB), 5, -160006,
       -160006, nullptr, false},
      {"GPU document on the HTP", gpuDocument, 5, 0, 0, nullptr, true},
      {"GPU document on the GPU", gpuDocument, 4, 0, 0, nullptr, false},
      {"HTP lead on the CPU", htpLead, 6, -160005, -160005, kNotDeserialized, true},
      {"HTP lead on the HTP", htpLead, 5, -160005, -160005, kNotDeserialized, false},
      {"8 garbage bytes", std::vector<uint8_t>(garbage.begin(), garbage.begin() + 8), 5, -160005,
       -160005, kNotDeserialized, false},
      {"31 garbage bytes", std::vector<uint8_t>(garbage.begin(), garbage.begin() + 31), 5,
       -160005, -160005, kNotDeserialized, false},
      {"64 garbage bytes", garbage, 5, -160005, -160005, kNotDeserialized, false},
      {"10200 with half its payload",
       Container(10200, 3, std::vector<uint8_t>(model.documentA.begin(),
                                                model.documentA.begin() +
                                                    model.documentA.size() / 2)),
       5, -160005, -160005, "6 Could not deserialize binary file.", false},
      {"10201 with an empty payload", Container(10201, 3, {}), 5, -160005, -160005,
       "5 Could not deserialize binary file.", false},
      {"32-bit ELF", elf32, 5, -160008, -160008, "l64m32", false},
  };
  ASSERT_FALSE(cases.empty());
  LinkBackends();
  std::vector<std::string> paths;
  for (size_t i = 0; i < cases.size(); ++i) {
    paths.push_back(Write("case" + std::to_string(i) + ".bin", cases[i].bytes));
  }
  LVQ_IN_FRESH_PROCESS({
    EnterChild();
    for (size_t i = 0; i < cases.size(); ++i) {
      const Case& c = cases[i];
      for (const bool fromFile : {true, false}) {
        std::fprintf(stderr, "case %s from %s\n", c.name, fromFile ? "file" : "memory");
        Logged().clear();
        QnnSession1 session(Config(c.device), nullptr);
        const int32_t loaded = fromFile ? session.LoadModel(paths[i].c_str())
                                        : session.LoadModelFromMemory(c.bytes.data(), c.bytes.size());
        LVQ_EQ(loaded, fromFile ? c.fileCode : c.memoryCode);
        int errors = 0;
        for (const LogLine& line : Logged()) errors += line.priority == kLogError ? 1 : 0;
        if (fromFile && c.error != nullptr) {
          LVQ_EQ(CountLogged(kLogError, c.error), 1);
        } else if (c.error == nullptr) {
          LVQ_EQ(errors, 0);
        }
        LVQ_EQ(CountLogged(kLogInfo, kIncompatible), c.info ? 1 : 0);
        if (loaded == 0) ExpectGraphs(session, model.parsed);
        if (loaded != 0) {
          LVQ_EQ(session.graphCount(), 0u);
          LVQ_EQ(session.GetLoadTime(), 0.0f);
        }
        session.Release();
        session.Release();
        LVQ_EQ(m_pOwn->liveContexts(), 0u);
      }
    }
    // Missing files and an absent buffer.
    QnnSession1 session(Config(5), nullptr);
    LVQ_EQ(session.LoadModel("missing.bin"), -1004);
    LVQ_EQ(session.LoadModel(nullptr), -1004);
    LVQ_EQ(session.LoadModelFromMemory(nullptr, 0), -160005);
  });
}

TEST_F(LVNetQnnSession1Test, RefusedContextsAndGraphRetrievalsAreReportedByRoad) {
  const Model model = ConvModel();
  const std::vector<uint8_t> container = Container(10200, 3, model.documentA);
  LinkBackends();
  const std::string documentPath = Write("document.bin", model.documentA);
  const std::string containerPath = Write("container.bin", container);
  struct Case {
    const char* steer;  // the stand-in role made to fail
    const char* road;   // "document", "container" (files) or "memory"
    int32_t code;
    int priority;       // of the one line logged, 0 for none
    const char* text;
  };
  const char* kRetrieve = "Unable to retrieve graph handle for graph Idx: 0";
  const std::vector<Case> cases = {
      {"contextCreateFromBinary", "document", -160007, kLogError,
       "Could not create context from binary."},
      {"contextCreateFromBinary", "container", -160007, kLogError,
       "Could not create context from binary."},
      {"contextCreateFromBinary", "memory", -160007, 0, nullptr},
      {"graphRetrieve", "document", 0, 0, nullptr},
      {"graphRetrieve", "container", 0, kLogInfo, kRetrieve},
      {"graphRetrieve", "memory", 0, kLogError, kRetrieve},
  };
  ASSERT_FALSE(cases.empty());
  LVQ_IN_FRESH_PROCESS({
    EnterChild();
    QnnSession1 holder(Config(5), nullptr);  // keeps the backend initialised across resets
    for (const Case& c : cases) {
      std::fprintf(stderr, "%s on the %s road\n", c.steer, c.road);
      m_pCommon->failEntry(c.steer, 7, 0);
      Logged().clear();
      const std::string road = c.road;
      // The document carries the GPU lead: on the GPU it loads without the info line.
      QnnSession1 session(Config(road == "document" ? 4 : 5), nullptr);
      const int32_t loaded =
          road == "memory" ? session.LoadModelFromMemory(container.data(), container.size())
                           : session.LoadModel(road == "document" ? documentPath.c_str()
                                                                  : containerPath.c_str());
      LVQ_EQ(loaded, c.code);
      LVQ_EQ(static_cast<int>(Logged().size()), c.priority != 0 ? 1 : 0);
      if (c.priority != 0) LVQ_EQ(CountLogged(c.priority, c.text), 1);
      LVQ_EQ(session.graphCount(), loaded == 0 ? 1u : 0u);
      if (loaded == 0) LVQ_TRUE(session.graphs()[0]->graph == nullptr);
      session.Release();
      m_pCommon->reset();
      m_pCommon->setVersion(1, 12, 0, "v1.12.0.lvstandin");
      LVQ_EQ(m_pOwn->liveContexts(), 0u);
    }
    holder.Release();
  });
}

TEST_F(LVNetQnnSession1Test, EveryCutOfADocumentOrContainerIsRefusedAndReleasedOnce) {
  const Model model = ConvModel();
  const std::vector<uint8_t> container = Container(10201, 3, model.documentB);
  ASSERT_GT(model.documentA.size(), 36u);
  std::vector<std::vector<uint8_t>> overstated;
  for (const Overstated& over : {Overstated{1, 0, 0}, Overstated{0, 1, 0}, Overstated{0, 0, 1}}) {
    overstated.push_back(BuildDocument<LayoutA>(model.binary, model.parsed, over));
    overstated.push_back(Container(10200, 3, overstated.back()));
    overstated.push_back(Container(10201, 3, BuildDocument<LayoutB>(model.binary, model.parsed, over)));
  }
  LinkBackends();
  LVQ_IN_FRESH_PROCESS({
    EnterChild();
    QnnSession1 session(Config(5), nullptr);
    // Every cut of the document, on the buffer road (a copy sized exactly, so reading past the
    // cut is caught), and every cut of the scrambled container. The document's last bytes
    // are alignment padding, which the document may lose.
    struct Whole {
      const std::vector<uint8_t>* bytes;
      size_t padding;
    };
    for (const Whole& whole : {Whole{&model.documentA, 8}, Whole{&container, 0}}) {
      for (size_t cut = 0; cut < whole.bytes->size(); ++cut) {
        std::vector<uint8_t> part(whole.bytes->begin(), whole.bytes->begin() + cut);
        const int32_t loaded =
            session.LoadModelFromMemory(part.empty() ? nullptr : part.data(), part.size());
        if (cut + whole.padding < whole.bytes->size()) {
          if (loaded != -160005) std::fprintf(stderr, "cut %zu: %d\n", cut, loaded);
          LVQ_EQ(loaded, -160005);
        } else {
          LVQ_TRUE(loaded == 0 || loaded == -160005);
        }
      }
    }
    session.Release();
    LVQ_EQ(m_pOwn->liveContexts(), 0u);
    QnnSession1 again(Config(5), nullptr);
    // Each corrupted count or size, as a document and inside a container, on both roads.
    for (const std::vector<uint8_t>& bytes : overstated) {
      LVQ_EQ(again.LoadModelFromMemory(bytes.data(), bytes.size()), -160005);
      LVQ_EQ(again.LoadModel(Write("overstated.bin", bytes).c_str()), -160005);
    }
    LVQ_EQ(again.graphCount(), 0u);
    LVQ_EQ(m_pOwn->liveContexts(), 0u);
    LVQ_EQ(again.LoadModelFromMemory(container.data(), container.size()), 0);
    LVQ_EQ(m_pOwn->liveContexts(), 1u);
    again.Release();
    LVQ_EQ(m_pOwn->liveContexts(), 0u);
  });
}

// ---- model libraries -----------------------------------------------------------------------

TEST_F(LVNetQnnSession1Test, ModelLibrariesAreOpenedComposedAndFinalised) {
  LinkBackends();
  Link("model.so", StandIn("model/first/libLvQnnTestModel.so"));
  const std::string empty = StandIn("model/first-empty/libLvQnnTestModel.so");
  std::vector<uint8_t> fakeElf = {0x7F, 0x45, 0x4C, 0x46, 0x02, 0x01, 0x01, 0x00};
  fakeElf.resize(64, 0);
  const std::string fake = Write("fake.so", fakeElf);
  const std::string graphBinary = Fixture("model_graph.bin");
  const uint8_t elf64[8] = {0x7F, 0x45, 0x4C, 0x46, 0x02, 0x01, 0x01, 0x00};
  for (const std::string& library : {StandIn("model/first/libLvQnnTestModel.so"), empty}) {
    const std::vector<uint8_t> head = ReadBytes(library);
    ASSERT_GE(head.size(), 8u) << library;
    ASSERT_EQ(std::memcmp(head.data(), elf64, 8), 0) << library;
  }
  LVQ_IN_FRESH_PROCESS({
    EnterChild();
    lv_qnn::ContextBinary parsed;
    std::string error;
    const std::vector<uint8_t> bytes = ReadBytes(graphBinary);
    LVQ_TRUE(lv_qnn::ReadContextBinary(bytes.data(), bytes.size(), parsed, error));
    {
      QnnSession1 session(Config(5), nullptr);
      const uint64_t finalised = m_pOwn->positionCount1(18);
      LVQ_EQ(session.LoadModel("model.so"), 0);
      LVQ_TRUE(!Opens().tried.empty());
      LVQ_EQ(Opens().tried.back(), std::string("./model.so"));
      LVQ_EQ(Opens().flags.back(), RTLD_NOW | RTLD_GLOBAL);
      LVQ_TRUE(session.modelLibrary() != nullptr);
      LVQ_EQ(m_pOwn->positionCount1(18) - finalised, 1u);
      LVQ_EQ(session.graphCount(), 1u);
      ExpectGraphs(session, parsed, true);
      LVQ_EQ(m_pOwn->liveContexts(), 1u);
      // Loading again replaces the model: the first library's graphs and context go.
      LVQ_EQ(session.LoadModel(empty.c_str()), 0);
      LVQ_EQ(Opens().tried.back(), empty);
      LVQ_EQ(session.graphCount(), 0u);
      LVQ_EQ(m_pOwn->liveContexts(), 1u);
      const size_t closedBefore = Opens().closed.size();
      session.Release();
      LVQ_EQ(Opens().closed.size(), closedBefore + 1);
      LVQ_EQ(m_pOwn->liveContexts(), 0u);
    }
    struct Failure {
      std::string path;
      const char* steer;  // a role of the stand-in made to fail, or null
      int32_t code;
      const char* error;
    };
    const std::vector<Failure> failures = {
        {fake, nullptr, -160008, "Unable to load model. dlerror() or c++shared: "},
        {LV_QNN_EMPTY_LIBRARY, nullptr, -160008, nullptr},
        {"model.so", "contextCreate", -160007, nullptr},
        {"model.so", "graphFinalize", -160010, nullptr},
    };
    LVQ_TRUE(!failures.empty());
    for (const Failure& f : failures) {
      std::fprintf(stderr, "failure %s %s\n", f.path.c_str(), f.steer != nullptr ? f.steer : "");
      Logged().clear();
      if (f.steer != nullptr) m_pCommon->failEntry(f.steer, 7, 0);
      QnnSession1 session(Config(5), nullptr);
      LVQ_EQ(session.LoadModel(f.path.c_str()), f.code);
      if (f.error != nullptr) {
        int matching = 0;
        for (const LogLine& line : Logged()) {
          matching += line.priority == kLogError && line.text.rfind(f.error, 0) == 0 ? 1 : 0;
        }
        LVQ_EQ(matching, 1);
      }
      session.Release();
      m_pCommon->reset();
      m_pCommon->setVersion(1, 12, 0, "v1.12.0.lvstandin");
      LVQ_EQ(m_pOwn->liveContexts(), 0u);
    }
  });
}

TEST_F(LVNetQnnSession1Test, TheHtpGetsItsGraphConfigurationAndReleaseFreesGraphsBeforeTheContext) {
  LinkBackends();
  LVQ_IN_FRESH_PROCESS({
    EnterChild();
    // Held here too, so that its record outlives the sessions' closing of it.
    void* probe = dlopen(LV_QNN_COMPOSE1_PROBE, RTLD_NOW);
    LVQ_TRUE(probe != nullptr);
    if (probe == nullptr) return;
    const LvCompose1Probe* record =
        reinterpret_cast<LvCompose1ProbeRecordFn>(dlsym(probe, "LvCompose1Probe_Record"))();
    struct Case {
      int32_t device;
      uint32_t entries;
    };
    for (const Case& c : {Case{5, 1}, Case{6, 0}, Case{0, 0}}) {
      std::fprintf(stderr, "device kind %d\n", c.device);
      const int32_t composed = record->composeCalls;
      const int32_t freed = record->freeCalls;
      QnnSession1 session(Config(c.device), nullptr);
      LVQ_EQ(session.LoadModel(LV_QNN_COMPOSE1_PROBE), 0);
      LVQ_EQ(record->composeCalls, composed + 1);
      LVQ_EQ(record->hadBackendLibrary, 1);
      LVQ_EQ(record->hadContext, 1);
      LVQ_EQ(record->configCount, 0u);
      LVQ_EQ(record->configEntries, c.entries);
      if (c.entries == 1) {
        LVQ_EQ(record->firstHasName, 0);
        LVQ_EQ(record->firstOption, 3u);
        LVQ_EQ(record->firstValue, 1u);
      }
      LVQ_EQ(record->debug, 0);
      LVQ_EQ(session.graphCount(), 0u);
      session.Release();
      // The library's own release ran while the context and the backend were still alive.
      LVQ_EQ(record->freeCalls, freed + 1);
      LVQ_EQ(record->freeGraphCount, 0u);
      LVQ_EQ(record->liveContextsAtFree, 1);
      LVQ_EQ(record->backendInitializedAtFree, 1);
      LVQ_EQ(m_pOwn->liveContexts(), 0u);
      LVQ_EQ(m_pOwn->backendInitialized1(), 0);
    }
    dlclose(probe);
  });
}

// ---- times, threads, queries -------------------------------------------------------------------

TEST_F(LVNetQnnSession1Test, OnlyTheFirstLoadWritesTheLoadTimeAndLoadAndInitAlways) {
  const Model model = ConvModel();
  LinkBackends();
  const std::string path = Write("model.bin", Container(10200, 3, model.documentA));
  LVQ_IN_FRESH_PROCESS({
    EnterChild();
    QnnSession1 session(Config(5), nullptr);
    LVQ_EQ(session.LoadModel(path.c_str()), 0);
    const float first = session.GetLoadTime();
    LVQ_TRUE(first > 0.0f);
    usleep(20000);
    LVQ_EQ(session.LoadModelFromMemory(model.documentA.data(), model.documentA.size()), 0);
    LVQ_EQ(session.GetLoadTime(), first);
    LVQ_EQ(session.LoadModel(path.c_str()), 0);
    LVQ_EQ(session.GetLoadTime(), first);
    // Load-and-init measures itself, on the caller's thread and on the load thread.
    usleep(20000);
    LVQ_EQ(session.LoadAndInit(path.c_str(), true), 0);
    LVQ_TRUE(session.GetLoadTime() != first);
    LVQ_EQ(session.GetInitTime(), 0.001f);
    LVQ_EQ(session.LoadAndInitFromMemory(model.documentA.data(), model.documentA.size(), false),
           0);
    LVQ_EQ(session.Wait(), 0);
    LVQ_EQ(session.graphCount(), 1u);
    LVQ_EQ(session.GetInitTime(), 0.001f);
    // A background load's failure waits for Wait.
    LVQ_EQ(session.LoadAndInit("missing.bin", false), 0);
    LVQ_EQ(session.Wait(), -1004);
    LVQ_EQ(session.LoadAndInit("missing.bin", true), -1004);
    LVQ_EQ(session.LoadAndInit(path.c_str(), false), 0);
    session.Release();  // joins the load thread first
    LVQ_EQ(m_pOwn->liveContexts(), 0u);
    LVQ_EQ(session.LoadModel(path.c_str()), 0);  // released: the stored status, nothing done
    LVQ_EQ(m_pOwn->liveContexts(), 0u);
  });
}

TEST_F(LVNetQnnSession1Test, ProviderQueriesAndReleaseCalls) {
  LinkBackends();
  LVQ_IN_FRESH_PROCESS({
    EnterChild();
    LVNet::resetVendorCalls();
    QnnSession1 first(Config(5), nullptr);
    QnnSession1 second(Config(5), nullptr);
    LVQ_EQ(m_pOwn->positionCount1(3), 1u);
    LVQ_TRUE(first.SupportsDevice(5));
    LVQ_TRUE(first.SupportsDevice(0));
    LVQ_TRUE(!first.SupportsDevice(4));  // no GPU library here
    LVQ_TRUE(!first.SupportsDevice(7));
    char text[200];
    std::memset(text, 'x', sizeof(text));
    first.GetVersionText(text);
    LVQ_EQ(std::string(text).rfind("ID: ", 0), 0u);
    LVQ_TRUE(std::string(text).find("core version : v1.12.0") != std::string::npos);
    LVQ_TRUE(std::string(text).find(", type : 5") != std::string::npos);
    // The last holder's release terminates the backend.
    first.Release();
    LVQ_EQ(m_pOwn->positionCount1(9), 0u);
    LVQ_EQ(m_pOwn->backendInitialized1(), 1);
    second.Release();
    LVQ_EQ(m_pOwn->positionCount1(9), 1u);
    LVQ_EQ(m_pOwn->backendInitialized1(), 0);
    // Released, the session is not ready: an empty version text.
    first.GetVersionText(text);
    LVQ_EQ(std::string(text), std::string());
  });
}

TEST_F(LVNetQnnSession1Test, WithoutALibraryEveryOperationAnswersTheRuntimeStatus) {
  LVQ_IN_FRESH_PROCESS({
    EnterChild(false);
    QnnSession1 session(Config(5), nullptr);
    const int32_t status = session.runtimeStatus();
    LVQ_TRUE(status != 0);
    LVQ_EQ(status, LVNet::QnnRuntime1::instance(5).status());
    LVQ_EQ(session.LoadModel("missing.bin"), status);
    const uint8_t bytes[40] = {};
    LVQ_EQ(session.LoadModelFromMemory(bytes, sizeof(bytes)), status);
    LVQ_EQ(session.LoadAndInit("missing.bin", true), status);
    LVQ_EQ(session.Init(), status);
    LVQ_TRUE(!session.SupportsDevice(5));
    char text[200] = "x";
    session.GetVersionText(text);
    LVQ_EQ(std::string(text), std::string());
    session.Release();
  });
}

}  // namespace
