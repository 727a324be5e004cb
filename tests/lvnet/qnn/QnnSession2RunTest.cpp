// The second-form QNN session's binding, run, outputs and performance votes on the QNN stand-in
// reporting core API 2.13 (2.10 for the votes): initialisation and binding, input 0 prepared
// from images (bound in place, requantised or normalised, padded to the model batch),
// synchronous and background execution, the outputs, the HTP's DCVS votes and the provider
// queries. Models are 10203 containers built here around the stand-in's context binaries;
// shapes the conv fixtures cannot give are written into the session's graph records before
// initialisation. Every case runs in a fresh process, as the runtime is process-wide.

#include <dlfcn.h>
#include <gtest/gtest.h>
#include <unistd.h>

#include <cmath>
#include <cstdlib>
#include <cstring>
#include <fstream>
#include <iterator>
#include <memory>
#include <string>
#include <vector>

#include "QnnRuntime2TestSupport.h"
#include "QnnStandInControl.h"
#include "lv_platform/StandInRuntime.h"
#include "lvnet/backends/common/ContainerKeys.h"
#include "lvnet/backends/common/Scramble.h"
#include "lvnet/backends/common/VendorCalls.h"
#include "lvnet/backends/qnn/QnnSession2.h"

namespace {

using LVNet::Mat;
using LVNet::QnnSession2;
using namespace lvqnntest;

std::string StandIn(const std::string& name) { return std::string(LV_TESTLIB_DIR) + "/qnn/" + name; }
std::string Fixture(const std::string& name) {
  return std::string(LV_VENDOR_FIXTURE_DIR) + "/qnn2run/" + name;
}

std::vector<uint8_t> Bytes(const std::string& path) {
  std::ifstream file(path, std::ios::binary);
  return std::vector<uint8_t>((std::istreambuf_iterator<char>(file)),
                              std::istreambuf_iterator<char>());
}

template <typename T>
void Put(std::vector<uint8_t>& bytes, T value) {
  const auto* raw = reinterpret_cast<const uint8_t*>(&value);
  bytes.insert(bytes.end(), raw, raw + sizeof(value));
}

// A 10203 container of an HTP context binary, written as the packer writes it.
std::vector<uint8_t> Container(const std::vector<uint8_t>& binary) {
  std::vector<uint8_t> bytes = {0xFF, 0xFA, 0xFF, 0xFB, 0xFF, 0xFC, 0xFF, 0xFD};
  Put<uint32_t>(bytes, 100400);
  Put<uint32_t>(bytes, 10203);
  Put<uint64_t>(bytes, binary.size());
  Put<uint64_t>(bytes, 0);
  Put<int32_t>(bytes, 3);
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

std::string WarningText(int code) { return "Warning code: " + std::to_string(code); }

int CountWarnings() {
  int count = 0;
  for (const LogLine& line : Logged()) count += line.priority == kLogWarning ? 1 : 0;
  return count;
}

// Pixels of a seeded image: n images of rows x cols.
Mat Image(int32_t n, int32_t rows, int32_t cols, LVNet::MatFormat format,
          LVNet::MemType kind = LVNet::MEM_CPU) {
  Mat image(n, rows, cols, format, kind);
  uint8_t* data = image.data();
  LVQ_TRUE(data != nullptr);
  for (int64_t i = 0; data != nullptr && i < image.byteSize(); ++i) {
    data[i] = static_cast<uint8_t>((i * 37 + 121 + (i >> 5) * 3) & 0xFF);
  }
  return image;
}

// One more record at the end of a graph's tensor list: a deep copy of `from`.
void AppendTensor(QnnTensorV1*& tensors, uint32_t& count, const QnnTensorV1& from) {
  auto* grown = static_cast<QnnTensorV1*>(std::calloc(count + 1, sizeof(QnnTensorV1)));
  LVQ_TRUE(grown != nullptr);
  if (grown == nullptr) return;
  for (uint32_t i = 0; i < count; ++i) LVNet::qnnCopyTensorInfo(&grown[i], &tensors[i]);
  LVNet::qnnCopyTensorInfo(&grown[count], &from);
  LVNet::qnnFreeTensors(tensors, count);
  tensors = grown;
  ++count;
}

LVNet::QnnGraphInfo& Graph0(QnnSession2& session) { return *session.state()->graphsInfo[0]; }

constexpr int kLogInfo = 4;
const float kZero[3] = {0, 0, 0};
const float kUnit[3] = {1, 1, 1};

// ---- fixture -----------------------------------------------------------------------------

class LVNetQnnSession2RunTest : public ::testing::Test {
 protected:
  void SetUp() override {
    GTEST_FLAG_SET(death_test_style, "threadsafe");
    m_dir = MakeFolder("lv_qnn_session2_run");
    ASSERT_FALSE(m_dir.empty());
  }
  void TearDown() override { Clean(); }
  void Clean() {
    for (const std::string& made : m_made) unlink(made.c_str());
    rmdir(m_dir.c_str());
  }
  void Link(const std::string& name, const std::string& target) {
    const std::string path = m_dir + "/" + name;
    if (symlink(target.c_str(), path.c_str()) != 0) std::_Exit(3);
    m_made.push_back(path);
  }

  // The child's start: the rpcmem library, the stand-in as ./<backend> and ./libQnnSystem.so
  // of the case's folder reporting 2.<minor>, lines from info up captured, opens watched.
  void EnterChild(int32_t minor = 13, const char* folder = "htp",
                  const char* backend = "libQnnHtp.so") {
    if (chdir(m_dir.c_str()) != 0) std::_Exit(3);
    const std::string library = StandIn(std::string(folder) + "/" + backend);
    Link(backend, library);
    Link("libQnnSystem.so", library);
    ChildCleanups().push_back([this] { Clean(); });
    unsetenv("ADSP_LIBRARY_PATH");
    unsetenv("LVNET_ENABLE_UPD");
    unsetenv("LVNET_ENABLE_PD");
    const std::string rpcmem = std::string(LV_TESTLIB_DIR) + "/libcdsprpc.so";
    if (dlopen(rpcmem.c_str(), RTLD_NOW | RTLD_GLOBAL) == nullptr) std::_Exit(4);
    CaptureLog();
    LVCore::g_nLogLevel.store(LVCore::kLogInfo);
    void* handle = dlopen(library.c_str(), RTLD_NOW | RTLD_GLOBAL);
    if (handle == nullptr) std::_Exit(4);
    m_pCommon = reinterpret_cast<LvStandInControlEntry>(dlsym(handle, LV_STANDIN_CONTROL_ENTRY))();
    m_pOwn = reinterpret_cast<LvQnnStandInControlEntry>(
        dlsym(handle, LV_QNN_STANDIN_CONTROL_ENTRY))();
    if (m_pCommon == nullptr || m_pOwn == nullptr) std::_Exit(5);
    const std::string build = "v2." + std::to_string(minor) + ".0.lvstandin";
    m_pCommon->setVersion(2, minor, 0, build.c_str());
    WatchOpens();
  }

  // An HTP session with the fixture loaded from memory (initialised unless told otherwise).
  std::unique_ptr<QnnSession2> Open(const std::string& fixture, int32_t mode = 0,
                                    bool init = true, LVNet::EngineShared* shared = nullptr) {
    m_container = Container(Bytes(Fixture(fixture)));
    std::unique_ptr<QnnSession2> session(
        new QnnSession2(Config(5, mode), shared != nullptr ? shared : &m_shared));
    LVQ_EQ(session->runtimeStatus(), 0);
    LVQ_EQ(session->LoadModelFromMemory(m_container.data(), m_container.size()), 0);
    LVQ_TRUE(session->state() != nullptr && session->state()->graphCount == 1);
    if (init) LVQ_EQ(session->Init(), 0);
    return session;
  }

  // The bytes the last execution read for its buffer at index (inputs first).
  std::vector<uint8_t> Bound(size_t index) {
    LvStandInBoundBuffer buffer{};
    if (m_pCommon->bound(index, &buffer) != 0 || buffer.data == nullptr) return {};
    const uint8_t* data = static_cast<const uint8_t*>(buffer.data);
    return std::vector<uint8_t>(data, data + buffer.size);
  }

  std::vector<LvQnnStandInVote> Votes() const {
    std::vector<LvQnnStandInVote> out;
    for (size_t i = 0; i < m_pOwn->voteCount(); ++i) {
      LvQnnStandInVote vote{};
      m_pOwn->vote(i, &vote);
      out.push_back(vote);
    }
    return out;
  }

  std::string m_dir;
  std::vector<std::string> m_made;
  std::vector<uint8_t> m_container;
  LVNet::EngineShared m_shared;
  const LvStandInControl* m_pCommon = nullptr;
  const LvQnnStandInControl* m_pOwn = nullptr;
};

// ---- initialisation and binding ----------------------------------------------------------

TEST_F(LVNetQnnSession2RunTest, InitSizesBatchesAndUnloadedSessions) {
  LVQ_IN_FRESH_PROCESS({
    EnterChild();
    std::unique_ptr<QnnSession2> session = Open("conv_float_b4.bin", 0, false);
    // Outputs cannot be bound before initialisation has made the records.
    LVQ_EQ(session->BindOutput(nullptr, 0), -1011);
    LVQ_EQ(session->InitWithSize(640, 480), -1005);
    LVQ_EQ(session->InitWithSize(640, 0), 0);
    LVQ_EQ(session->GetInputBatch(), 4);
    LVQ_EQ(session->GetInputChannels(), 3);
    LVQ_EQ(session->GetInputHeight(), 8);
    LVQ_EQ(session->GetInputWidth(), 8);
    LVQ_EQ(session->BindOutput("no such output", 0), -1011);
    LVQ_EQ(session->BindOutput("output", 0), 0);

    LVQ_EQ(session->SetBatch(-1), -1010);
    LVQ_EQ(session->SetBatch(6), -160018);
    LVQ_EQ(session->SetBatch(8), 0);
    LVQ_EQ(session->GetInputBatch(), 8);
    LVNet::QnnSession2State& s = *session->state();
    LVQ_EQ(s.inputTensors[0].dimensions[0], 8u);
    LVQ_EQ(s.outputTensors[0].dimensions[0], 8u);

    // Eight images run as one batch of 8, the output buffer grown to hold them.
    const float mean[3] = {127.5f, 127.5f, 127.5f};
    const float scale[3] = {1 / 127.5f, 1 / 127.5f, 1 / 127.5f};
    LVQ_EQ(session->RunMat(Image(8, 8, 8, LVNet::MAT_RGB), mean, scale), 0);
    LVQ_EQ(Bound(0).size(), 8u * 8 * 8 * 3 * 4);
    LVQ_EQ(Bound(1).size(), 8u * 8 * 8 * 4 * 4);
    LVQ_EQ(session->GetOutputDesc("output").n, 8);
    // More images than the batch: the warning, then a refusal with nothing executed.
    const uint64_t executions = m_pOwn->positionCount(19);
    LVQ_EQ(session->RunMat(Image(12, 8, 8, LVNet::MAT_RGB), mean, scale), -1010);
    LVQ_EQ(m_pOwn->positionCount(19), executions);
    LVQ_EQ(CountLogged(kLogWarning, WarningText(-1000006)), 1);

    // A buffer that is no model: accepted, nothing to initialise or run.
    QnnSession2 empty(Config(5), &m_shared);
    const std::vector<uint8_t> random = {1, 2, 3, 4, 5, 6, 7, 8, 9, 10, 11, 12, 13, 14, 15, 16};
    LVQ_EQ(empty.LoadModelFromMemory(random.data(), random.size()), 0);
    LVQ_EQ(empty.Init(), -160008);
    LVQ_EQ(empty.SetBatch(4), -160008);
    LVQ_EQ(empty.BindOutput(nullptr, 0), -1011);
    LVQ_EQ(empty.RunMat(Image(1, 8, 8, LVNet::MAT_RGB), kZero, kUnit), -160008);
    LVQ_EQ(empty.GetOutputCount(), 0);
    LVQ_EQ(std::string(empty.GetOutputName(0)), std::string());
    LVQ_EQ(empty.GetOutputDesc(nullptr).data, static_cast<float*>(nullptr));
    LVQ_TRUE(empty.GetOutputMat(nullptr, nullptr, nullptr).empty());
  });
}

TEST_F(LVNetQnnSession2RunTest, BuffersFollowTheLayoutTableAndSharedNamesBindTheFirst) {
  // A 16-bit (1, 1, 1, 3) output folds to three channels of one pixel: format 19.
  LVQ_IN_FRESH_PROCESS({
    EnterChild();
    std::unique_ptr<QnnSession2> session = Open("conv_u16_1x1.bin");
    const Mat out = session->state()->outputBuffers.at(0).mat();
    LVQ_EQ(static_cast<int>(out.format()), static_cast<int>(LVNet::MAT_16UC3));
    LVQ_EQ(out.byteSize(), 6);
  });
  // Input 1 of 1 x 8 x 8 x 4 bytes: pixel format 1 is asked in kind 9, or 11 with an external
  // allocator; the Mat makes neither, so the buffer comes from its dims in rpcmem (kind 5).
  for (const bool external : {false, true}) {
    LVQ_IN_FRESH_PROCESS({
      EnterChild();
      LVNet::EngineShared shared;
      uint8_t block[64] = {};
      if (external) {
        shared.sharedMemory = block;
        shared.sharedMemorySize = sizeof(block);
      }
      std::unique_ptr<QnnSession2> session = Open("conv_u8_unit.bin", 0, false, &shared);
      LVNet::QnnGraphInfo& graph = Graph0(*session);
      AppendTensor(graph.inputTensors, graph.numInputTensors, graph.inputTensors[0]);
      graph.inputTensors[1].dimensions[3] = 4;
      LVQ_EQ(session->Init(), 0);
      LVQ_EQ(CountLogged(kLogInfo, "Unsuppoted multi-input"), 1);
      const LVNet::QnnSharedBuffer& input1 = session->state()->inputBuffers.at(1);
      LVQ_EQ(static_cast<int>(input1.mat().memType()), static_cast<int>(LVNet::MEM_RPCMEM));
      LVQ_EQ(input1.byteSize(), 8 * 8 * 4);
      LVQ_EQ(input1.mat().channels(), 4);
      LVQ_TRUE(input1.memHandle() != nullptr);
      LVQ_TRUE(session->state()->inputTensors[1].memory.memHandle == input1.memHandle());
    });
  }
  // Two outputs of one name: binding by the name replaces the first one's buffer only.
  LVQ_IN_FRESH_PROCESS({
    EnterChild();
    std::unique_ptr<QnnSession2> session = Open("conv_u8_unit.bin", 0, false);
    LVNet::QnnGraphInfo& graph = Graph0(*session);
    AppendTensor(graph.outputTensors, graph.numOutputTensors, graph.outputTensors[0]);
    LVQ_EQ(session->Init(), 0);
    LVNet::QnnSession2State& s = *session->state();
    const Mat first = s.outputBuffers.at(0).mat();
    const Mat second = s.outputBuffers.at(1).mat();
    LVQ_EQ(session->BindOutput("output", 0), 0);
    LVQ_TRUE(s.outputBuffers.at(0).mat() != first);
    LVQ_TRUE(!(s.outputBuffers.at(1).mat() != second));
    LVQ_EQ(static_cast<int>(s.outputBuffers.at(0).mat().memType()),
           static_cast<int>(LVNet::MEM_CPU));
    LVQ_EQ(s.outputTensors[0].memory.clientBuffer.data,
           static_cast<void*>(s.outputBuffers.at(0).data()));
  });
}

// ---- the input ---------------------------------------------------------------------------

TEST_F(LVNetQnnSession2RunTest, AMatchingImageIsInputZeroAndOtherMeansRequantise) {
  LVQ_IN_FRESH_PROCESS({
    EnterChild();
    std::unique_ptr<QnnSession2> session = Open("conv_u8_unit.bin");
    const Mat image = Image(1, 8, 8, LVNet::MAT_RGB, LVNet::MEM_RPCMEM);
    LVQ_TRUE(image.fd() >= 0);
    const float scale[3] = {1 / 255.0f, 1 / 255.0f, 1 / 255.0f};
    for (int run = 0; run < 2; ++run) LVQ_EQ(session->RunMat(image, kZero, scale), 0);
    LVQ_EQ(CountWarnings(), 0);
    LVQ_TRUE(!(session->state()->inputBuffers.at(0).mat() != image));
    LVQ_TRUE(Bound(0) == std::vector<uint8_t>(image.data(), image.data() + image.byteSize()));

    // Means that differ take the float road, warned once; the caller's image is not written.
    const std::vector<uint8_t> before(image.data(), image.data() + image.byteSize());
    const float shifted[3] = {0, 0, 1};
    for (int run = 0; run < 2; ++run) LVQ_EQ(session->RunMat(image, shifted, scale), 0);
    LVQ_EQ(CountLogged(kLogWarning, WarningText(-1000005)), 1);
    LVQ_EQ(CountWarnings(), 1);
    LVQ_TRUE(std::vector<uint8_t>(image.data(), image.data() + image.byteSize()) == before);
    LVQ_TRUE(session->state()->inputBuffers.at(0).mat() != image);
    const std::vector<uint8_t> input = Bound(0);
    LVQ_EQ(input.size(), before.size());
    for (size_t i = 0; i < input.size() && i < before.size(); ++i) {
      const int expected = i % 3 == 2 ? std::max(0, before[i] - 1) : before[i];
      LVQ_EQ(static_cast<int>(input[i]), expected);
    }
    // A uniform mean the codes do not match: requantised from a copy of the device pixels.
    const float ten[3] = {10, 10, 10};
    LVQ_EQ(session->RunMat(image, ten, scale), 0);
    LVQ_EQ(CountLogged(kLogWarning, WarningText(-1000005)), 2);
    LVQ_EQ(CountLogged(kLogWarning, WarningText(-1000004)), 1);
    const std::vector<uint8_t> requantised = Bound(0);
    LVQ_EQ(requantised.size(), before.size());
    for (size_t i = 0; i < requantised.size() && i < before.size(); ++i) {
      LVQ_EQ(static_cast<int>(requantised[i]), std::max(0, before[i] - 10));
    }
  });
}

TEST_F(LVNetQnnSession2RunTest, OneImageOnABatchOfFourIsPaddedAndTheFlagFollowsTheType) {
  LVQ_IN_FRESH_PROCESS({
    EnterChild();
    std::unique_ptr<QnnSession2> session = Open("conv_float_b4.bin");
    const Mat one = Image(1, 8, 8, LVNet::MAT_RGB);
    for (int run = 1; run <= 2; ++run) {
      LVQ_EQ(session->RunMat(one, kZero, kUnit), 0);
      LVQ_EQ(CountLogged(kLogWarning, WarningText(-1000006)), run);
    }
    LVQ_EQ(session->IsQuantizedInput(), 0);
    const std::vector<uint8_t> input = Bound(0);
    const size_t image = 8 * 8 * 3 * sizeof(float);
    LVQ_EQ(input.size(), 4 * image);
    if (input.size() != 4 * image) return;
    for (int k = 1; k < 4; ++k) {
      LVQ_TRUE(std::memcmp(input.data(), input.data() + k * image, image) == 0);
    }
    float first = 0;
    std::memcpy(&first, input.data(), sizeof(first));
    LVQ_EQ(first, static_cast<float>(one.data()[0]));
    // The pointer roads wrap the caller's pixels; a four-channel image is converted once.
    const Mat rgba = Image(1, 8, 8, LVNet::MAT_RGBA);
    LVQ_EQ(session->RunImage(rgba.data(), LVNet::MAT_RGBA, 8, 8), 0);
    LVQ_EQ(session->RunPixels(rgba.data(), LVNet::MAT_RGBA, 8, 8, kZero, kUnit), 0);
    LVQ_EQ(CountLogged(kLogWarning, WarningText(-1000003)), 1);
    LVQ_EQ(session->RunMat(Mat(), kZero, kUnit), -1013);

    // A 16-bit input sets the flag again, whether its normalisation is uniform or not.
    std::unique_ptr<QnnSession2> sixteen = Open("conv_u16.bin");
    LVQ_EQ(sixteen->RunMat(one, kZero, kUnit), 0);
    LVQ_EQ(sixteen->IsQuantizedInput(), 1);
    const float mean[3] = {127.5f, 120.0f, 127.5f};
    const float scale[3] = {1 / 127.5f, 1 / 127.5f, 1 / 120.0f};
    LVQ_EQ(sixteen->RunMat(one, mean, scale), 0);
    LVQ_EQ(sixteen->IsQuantizedInput(), 1);
    LVQ_EQ(Bound(0).size(), 8u * 8 * 3 * 2);
  });
}

// ---- execution ---------------------------------------------------------------------------

TEST_F(LVNetQnnSession2RunTest, BackgroundRunsAreReadByWait) {
  LVQ_IN_FRESH_PROCESS({
    EnterChild();
    std::unique_ptr<QnnSession2> session = Open("conv_float_b4.bin");
    const Mat image = Image(4, 8, 8, LVNet::MAT_RGB);
    m_pCommon->setExecutionDelayMs(30);
    LVQ_EQ(session->Infer(image, kZero, kUnit, false), 0);
    // Outputs are not read while the execution may still write them.
    LVQ_EQ(session->GetOutputDesc(nullptr).data, static_cast<float*>(nullptr));
    LVQ_EQ(session->Wait(), 0);
    LVQ_EQ(m_pOwn->positionCount(19), 1u);
    LVQ_TRUE(session->GetOutputDesc(nullptr).data != nullptr);
    // A second background run joins the first before it starts.
    LVQ_EQ(session->Infer(image, kZero, kUnit, false), 0);
    LVQ_EQ(session->Infer(image, kZero, kUnit, false), 0);
    LVQ_EQ(session->Wait(), 0);
    LVQ_EQ(m_pOwn->positionCount(19), 3u);
    m_pCommon->failEntry("graphExecute", 6033, 0);
    LVQ_EQ(session->Infer(image, kZero, kUnit, false), 0);
    LVQ_EQ(session->Wait(), -160011);
    LVQ_EQ(session->RunMat(image, kZero, kUnit), -160011);
    // Destroyed with a background run outstanding: it is joined first.
    LVQ_EQ(session->Infer(image, kZero, kUnit, false), 0);
    session.reset();
  });
}

// ---- outputs -----------------------------------------------------------------------------

TEST_F(LVNetQnnSession2RunTest, FixedPointOutputsArePlanarFloatsAndFloatOutputsTheirBuffer) {
  LVQ_IN_FRESH_PROCESS({
    EnterChild();
    std::unique_ptr<QnnSession2> session = Open("conv_u8_2x2.bin");
    LVQ_EQ(session->GetOutputCount(), 1);
    LVQ_EQ(std::string(session->GetOutputName(0)), std::string("output"));
    LVQ_EQ(std::string(session->GetOutputName(1)), std::string());
    LVQ_EQ(std::string(session->GetOutputName(-1)), std::string());
    float offset = 0, scale = 0;
    Mat raw = session->GetOutputMat("output", &offset, &scale);
    LVQ_EQ(offset, -10.0f);
    LVQ_EQ(scale, 0.5f);
    LVQ_EQ(raw.byteSize(), 12);
    for (int i = 0; i < 12 && raw.data() != nullptr; ++i) raw.data()[i] = static_cast<uint8_t>(10 + i);
    const LVNet::OutputBlob blob = session->GetOutputDesc("output");
    LVQ_EQ(blob.n, 1);
    LVQ_EQ(blob.c, 3);
    LVQ_EQ(blob.h, 2);
    LVQ_EQ(blob.w, 2);
    LVQ_EQ(blob.reserved, 0u);
    LVQ_TRUE(blob.data != nullptr);
    const float plane0[4] = {0.0f, 1.5f, 3.0f, 4.5f};
    for (int i = 0; i < 4 && blob.data != nullptr; ++i) LVQ_EQ(blob.data[i], plane0[i]);
    const LVNet::Tensor tensor = session->GetOutputTensor(nullptr);
    LVQ_EQ(tensor.data(), blob.data);
    LVQ_EQ(tensor.dim(1), 3);
    const LVNet::Shape4 dims = session->GetOutputDims(0);
    LVQ_EQ(dims.n, 1);
    LVQ_EQ(dims.c, 3);
    LVQ_EQ(dims.h, 2);
    LVQ_EQ(dims.w, 2);
    LVQ_EQ(session->GetOutputDesc("nothing").data, static_cast<float*>(nullptr));
    offset = 7;
    LVQ_TRUE(session->GetOutputMat("nothing", &offset, &scale).empty());
    LVQ_EQ(offset, 7.0f);

    // A larger batch grows the output's float buffer: every value of both images is read.
    LVQ_EQ(session->SetBatch(2), 0);
    LVQ_EQ(session->RunMat(Image(2, 2, 2, LVNet::MAT_RGB), kZero, kUnit), 0);
    const LVNet::OutputBlob two = session->GetOutputDesc(nullptr);
    LVQ_EQ(two.n, 2);
    LVQ_EQ(session->state()->outputFloats.at("output").size(), 24u);
    const uint8_t* codes = session->state()->outputBuffers.at(0).data();
    for (int i = 0; i < 2 && two.data != nullptr && codes != nullptr; ++i) {
      LVQ_EQ(two.data[(i * 3 + 2) * 4 + 3], 0.5f * (codes[(i * 4 + 3) * 3 + 2] - 10));
    }

    // The per-axis encoding is refused by both readers.
    Graph0(*session).outputTensors[0].quantizeParams.encoding = 1;
    const LVNet::OutputBlob none = session->GetOutputDesc(nullptr);
    LVQ_EQ(none.n + none.c + none.h + none.w, 0);
    LVQ_TRUE(session->GetOutputMat(nullptr, &offset, &scale).empty());
    LVQ_EQ(CountLogged(kLogError, "UNSUPPOTED PER-CHANNEL"), 2);
  });
  // A float output: the description points at the buffer the runtime wrote, no float buffer.
  LVQ_IN_FRESH_PROCESS({
    EnterChild();
    std::unique_ptr<QnnSession2> session = Open("conv_float_b4.bin");
    LVQ_EQ(session->RunMat(Image(4, 8, 8, LVNet::MAT_RGB), kZero, kUnit), 0);
    const LVNet::OutputBlob direct = session->GetOutputDesc(nullptr);
    LVQ_EQ(static_cast<void*>(direct.data),
           static_cast<void*>(session->state()->outputBuffers.at(0).data()));
    const std::vector<uint8_t> written = Bound(1);
    LVQ_EQ(written.size(), 4u * 8 * 8 * 4 * 4);
    LVQ_TRUE(direct.data != nullptr && written.size() == 4u * 8 * 8 * 4 * 4 &&
             std::memcmp(direct.data, written.data(), written.size()) == 0);
    LVQ_EQ(direct.n, 4);
    LVQ_EQ(direct.c, 4);
    LVQ_TRUE(session->state()->outputFloats.empty());
    float offset = 0, scale = 0;
    LVQ_TRUE(session->GetOutputMat(nullptr, &offset, &scale).empty());
    LVQ_EQ(CountLogged(kLogError, "UNSUPPOTED Float"), 1);
  });
}

TEST_F(LVNetQnnSession2RunTest, OutputShapesByRankTakeTheSessionBatch) {
  struct Case {
    std::vector<uint32_t> dims;
    LVNet::Shape4 desc;  // n, c, h, w
    LVNet::Shape4 outputDims;
  };
  const std::vector<Case> cases = {
      {{1000}, {1, 1, 1, 1}, {1, 1, 1, 1000}},
      {{1, 200}, {1, 1, 1, 200}, {1, 1, 1, 200}},
      {{1, 5, 7}, {1, 7, 1, 5}, {1, 7, 1, 5}},
      {{1, 1, 1, 6}, {1, 1, 1, 6}, {1, 1, 1, 6}},
      {{1, 4, 1, 1}, {1, 1, 1, 4}, {1, 1, 1, 4}},
      {{1, 2, 3, 4, 5}, {0, 0, 0, 0}, {1, 0, 0, 0}},
      {{1, 1000}, {0, 0, 0, 0}, {1, 1, 1, 1000}},
  };
  ASSERT_FALSE(cases.empty());
  for (const Case& c : cases) {
    LVQ_IN_FRESH_PROCESS({
      EnterChild();
      std::unique_ptr<QnnSession2> session = Open("conv_u8_unit.bin");
      // The buffer bound at initialisation (8 x 8 x 4 codes) holds every shape below; one
      // that needs more is refused rather than read past.
      QnnTensorV1& record = Graph0(*session).outputTensors[0];
      std::free(record.dimensions);
      record.dimensions = static_cast<uint32_t*>(std::calloc(c.dims.size(), sizeof(uint32_t)));
      std::memcpy(record.dimensions, c.dims.data(), c.dims.size() * sizeof(uint32_t));
      record.rank = static_cast<uint32_t>(c.dims.size());
      const LVNet::OutputBlob blob = session->GetOutputDesc(nullptr);
      LVQ_EQ(blob.n, c.desc.n);
      LVQ_EQ(blob.c, c.desc.c);
      LVQ_EQ(blob.h, c.desc.h);
      LVQ_EQ(blob.w, c.desc.w);
      const LVNet::Shape4 dims = session->GetOutputDims(0);
      LVQ_EQ(dims.n, c.outputDims.n);
      LVQ_EQ(dims.c, c.outputDims.c);
      LVQ_EQ(dims.h, c.outputDims.h);
      LVQ_EQ(dims.w, c.outputDims.w);
    });
  }
}

// ---- performance votes and provider queries ----------------------------------------------

TEST_F(LVNetQnnSession2RunTest, ModeCodesSendOneDcvsRecord) {
  struct Case {
    int32_t mode;
    uint32_t corner, powerMode, latency;  // 0 corner: nothing sent
  };
  const std::vector<Case> cases = {
      {1203, 80, 4, 1000}, {1, 128, 16, 100}, {1108, 128, 16, 100}, {2, 32, 4, 1000},
      {1007, 96, 2, 100},  {1109, 144, 16, 100}, {1210, 0, 0, 0},    {999, 0, 0, 0},
  };
  ASSERT_FALSE(cases.empty());
  for (const Case& c : cases) {
    SCOPED_TRACE(c.mode);
    LVQ_IN_FRESH_PROCESS({
      EnterChild(10);
      QnnSession2 session(Config(5), &m_shared);
      LVQ_EQ(session.runtimeStatus(), 0);
      LVQ_EQ(session.libraryFlavour(), 5);
      LVQ_EQ(session.coreMinor(), 10);
      for (int call = 0; call < 2; ++call) LVQ_EQ(session.SetPerformanceMode(c.mode), 0);
      const std::vector<LvQnnStandInVote> votes = Votes();
      const std::string freq = "set freq to " + std::to_string(c.mode);
      if (c.corner == 0) {
        LVQ_EQ(votes.size(), 0u);
        LVQ_EQ(CountLogged(kLogWarning, freq), 0);
        return;
      }
      LVQ_EQ(CountLogged(kLogWarning, freq), 1);
      LVQ_EQ(votes.size(), 2u);
      for (const LvQnnStandInVote& vote : votes) {
        const QnnHtpPowerConfig& r = vote.config;
        LVQ_EQ(r.option, 1u);
        LVQ_TRUE(vote.powerConfigId != 0 && r.contextId == vote.powerConfigId);
        LVQ_EQ(r.setDcvsEnable + r.dcvsEnable, 2u);
        LVQ_EQ(r.powerMode, c.powerMode);
        LVQ_EQ(r.setSleepLatency, 1u);
        LVQ_EQ(r.sleepLatency, c.latency);
        LVQ_EQ(r.setSleepDisable + r.sleepDisable, 0u);
        LVQ_EQ(r.setBusParams + r.setCoreParams, 2u);
        for (uint32_t v : {r.busVoltageCornerMin, r.busVoltageCornerTarget, r.busVoltageCornerMax,
                           r.coreVoltageCornerMin, r.coreVoltageCornerTarget,
                           r.coreVoltageCornerMax}) {
          LVQ_EQ(v, c.corner);
        }
      }
      LVQ_EQ(votes[0].powerConfigId, votes[1].powerConfigId);
    });
  }
}

TEST_F(LVNetQnnSession2RunTest, VotesNeedTheHtpAndTheQueriesProbeTheLists) {
  // Every run votes the creation record's mode code.
  LVQ_IN_FRESH_PROCESS({
    EnterChild(10);
    std::unique_ptr<QnnSession2> session = Open("conv_float_b4.bin", 1203);
    for (int run = 0; run < 2; ++run) {
      LVQ_EQ(session->RunMat(Image(4, 8, 8, LVNet::MAT_RGB), kZero, kUnit), 0);
    }
    LVQ_EQ(Votes().size(), 2u);
    // Each entry is noted before its null test and again before its call.
    LVNet::resetVendorCalls();
    LVQ_EQ(session->RunMat(Image(4, 8, 8, LVNet::MAT_RGB), kZero, kUnit), 0);
    LVQ_EQ(LVNet::vendorCallCount(6, 19), 2u);
    LVQ_EQ(LVNet::vendorCallCount(6, 35), 2u);
    LVQ_EQ(Votes().size(), 3u);
    // The infrastructure refused: no vote, -1009.
    m_pCommon->failEntry("deviceGetInfrastructure", 5, 0);
    LVQ_EQ(session->SetPerformanceMode(1203), -1009);
    LVQ_EQ(Votes().size(), 3u);

    // Kind 3 has no list: nothing is opened.
    Opens() = OpenRecord();
    LVQ_TRUE(!session->SupportsDevice(3));
    LVQ_TRUE(!session->SupportsDevice(-1));
    LVQ_EQ(Opens().tried.size(), 0u);
    LVQ_TRUE(session->SupportsDevice(5));
    LVQ_TRUE(!Opens().tried.empty());
    LVQ_EQ(Opens().closed.size(), 1u);
    char text[200];
    std::memset(text, 'x', sizeof(text));
    session->GetVersionText(text);
    LVQ_EQ(std::string(text).rfind("ID: ", 0), 0u);
    LVQ_TRUE(std::string(text).find("core version : v2.10.0") != std::string::npos);
    LVQ_TRUE(std::string(text).find("type : 5") != std::string::npos);
  });
  // The GPU never votes.
  LVQ_IN_FRESH_PROCESS({
    EnterChild(10, "gpu", "libQnnGpu.so");
    QnnSession2 session(Config(4), &m_shared);
    LVQ_EQ(session.runtimeStatus(), 0);
    LVQ_EQ(session.SetPerformanceMode(1203), -1009);
    LVQ_EQ(m_pOwn->positionCount(35), 0u);
  });
  // Flavour 5 below core API 2.2 does not vote either.
  LVQ_IN_FRESH_PROCESS({
    EnterChild(1);
    QnnSession2 session(Config(5), &m_shared);
    LVQ_EQ(session.SetPerformanceMode(1203), -1009);
    LVQ_EQ(Votes().size(), 0u);
  });
}

}  // namespace
