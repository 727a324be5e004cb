// The third-form QNN session's run side on the QNN stand-in at core API 2.15: batches, input 0
// in float, 8-bit and 16-bit fixed point against each other, the quantised-input flag and its
// warning, output descriptions, images and names, images beyond the batch, and executions
// the accelerator refuses, in place and on the execution thread. Every case runs in a fresh
// process, as the runtime is process-wide.

#include <dirent.h>
#include <dlfcn.h>
#include <gtest/gtest.h>
#include <unistd.h>

#include <algorithm>
#include <cmath>
#include <cstdio>
#include <cstring>
#include <string>
#include <vector>

#include "QnnRuntime2TestSupport.h"
#include "QnnStandInControl.h"
#include "QnnStandInTestSupport.h"
#include "lv_platform/StandInRuntime.h"
#include "lvnet/backends/common/VendorCalls.h"
#include "lvnet/backends/qnn/QnnSession3.h"

namespace {

using LVNet::QnnSession3;
using namespace lvqnntest;

constexpr int kLogInfo = 4;
constexpr const char* kRequantised = "Warning code: -1000005";
constexpr const char* kBatchWarning = "Warning code: -1000006";
constexpr float kMean[3] = {127.5f, 127.5f, 127.5f};
constexpr float kScale[3] = {1.0f / 127.5f, 1.0f / 127.5f, 1.0f / 127.5f};

std::string StandIn(const std::string& name) { return std::string(LV_TESTLIB_DIR) + "/qnn/" + name; }
std::string Fixture(const std::string& name) {
  return std::string(LV_VENDOR_FIXTURE_DIR) + "/qnn/" + name;
}

LVNet::EngineConfig Config() {
  LVNet::EngineConfig config;
  config.backendType = 6;
  config.device = 5;
  return config;
}

// An RGB image of `batch` 8 x 8 pictures with a pattern of its seed.
LVNet::Mat Image(int32_t batch, int seed) {
  LVNet::Mat image(batch, 8, 8, LVNet::MAT_RGB, LVNet::MEM_CPU);
  uint8_t* data = image.data();
  for (int64_t i = 0; i < image.byteSize(); ++i) {
    data[i] = static_cast<uint8_t>((i * 37 + seed * 101 + (i / 24) * 11) % 256);
  }
  return image;
}

class LVNetQnnSession3RunTest : public ::testing::Test {
 protected:
  void SetUp() override {
    GTEST_FLAG_SET(death_test_style, "threadsafe");
    m_dir = MakeFolder("lv_qnn_session3_run");
    ASSERT_FALSE(m_dir.empty());
    for (const char* name : {"libQnnHtp.so", "libQnnSystem.so"}) {
      const std::string path = m_dir + "/" + name;
      ASSERT_EQ(symlink(StandIn("htp/libQnnHtp.so").c_str(), path.c_str()), 0) << path;
      m_made.push_back(path);
    }
  }
  void TearDown() override { Clean(); }
  void Clean() {
    for (const std::string& made : m_made) unlink(made.c_str());
    rmdir(m_dir.c_str());
  }

  // The child's start: its own folder, the stand-in at 2.15, warnings and info captured.
  void EnterChild() {
    if (chdir(m_dir.c_str()) != 0) std::_Exit(3);
    unsetenv("ADSP_LIBRARY_PATH");
    CaptureLog();
    LVCore::g_nLogLevel.store(LVCore::kLogInfo);
    ChildCleanups().push_back([this] { Clean(); });
    void* library = dlopen(StandIn("htp/libQnnHtp.so").c_str(), RTLD_NOW | RTLD_GLOBAL);
    if (library == nullptr) std::_Exit(4);
    m_pCommon = reinterpret_cast<LvStandInControlEntry>(dlsym(library, LV_STANDIN_CONTROL_ENTRY))();
    if (m_pCommon == nullptr) std::_Exit(5);
    m_pCommon->setVersion(2, 15, 0, "v2.15.0.lvstandin");
    LVNet::resetVendorCalls();
  }

  std::string m_dir;
  std::vector<std::string> m_made;
  const LvStandInControl* m_pCommon = nullptr;
};

// Input 1 gets a device buffer at Init (from the rpcmem test allocator), registered with the
// context; input 0 takes a device image in place when the model's codes are its pixels.
TEST_F(LVNetQnnSession3RunTest, InitBindsTheFurtherInputsInDeviceMemoryAndRunsTheImageInPlace) {
  const std::string model = Fixture("run3_two_inputs.bin");
  const std::string rpcmem = std::string(LV_TESTLIB_DIR) + "/libcdsprpc.so";
  LVQ_IN_FRESH_PROCESS({
    EnterChild();
    LVQ_TRUE(dlopen(rpcmem.c_str(), RTLD_NOW | RTLD_GLOBAL) != nullptr);
    QnnSession3 session(Config(), nullptr);
    LVQ_EQ(session.LoadModel(model.c_str()), 0);
    LVQ_EQ(CountLogged(kLogInfo, "Unsuppoted multi-input"), 0);
    LVQ_EQ(session.Init(), 0);
    LVQ_EQ(CountLogged(kLogInfo, "Unsuppoted multi-input"), 1);
    LVNet::QnnSession3State& state = *session.state();
    LVQ_EQ(state.inputBuffers.size(), 2u);
    LVQ_EQ(state.outputBuffers.size(), 2u);
    LVQ_TRUE(state.inputBuffers[0].empty());
    const LVNet::Mat second = state.inputBuffers[1].mat();
    LVQ_TRUE(LVNet::IsMemTypeCompatible(second.memType(), LVNet::MEM_DEVICE));
    LVQ_TRUE(state.inputBuffers[1].memHandle() != nullptr);
    LVQ_EQ(second.byteSize(), 64);
    for (const LVNet::QnnSharedBuffer& out : state.outputBuffers) LVQ_TRUE(!out.empty());
    if (second.byteSize() == 64) {
      for (int i = 0; i < 64; ++i) second.data()[i] = static_cast<uint8_t>(200 - i);
    }

    LVNet::Mat image(1, 8, 8, LVNet::MAT_RGB, LVNet::MEM_RPCMEM);
    LVQ_TRUE(!image.empty());
    if (image.empty()) return;
    for (int64_t i = 0; i < image.byteSize(); ++i) image.data()[i] = static_cast<uint8_t>(i * 5 + 1);
    const float zero[3] = {0.0f, 0.0f, 0.0f};
    const float unit[3] = {1.0f / 255.0f, 1.0f / 255.0f, 1.0f / 255.0f};
    LVQ_EQ(session.RunMat(image, zero, unit), 0);
    LVQ_TRUE(state.inputBuffers[0].data() == image.data());
    LVQ_EQ(CountLogged(kLogWarning, kRequantised), 0);
    float offset = 1.0f, scale = 0.0f;
    const LVNet::Mat echoed = session.GetOutputMat("output", &offset, &scale);
    const LVNet::Mat echoedSecond = session.GetOutputMat("second_out", &offset, &scale);
    LVQ_EQ(offset, 0.0f);
    LVQ_EQ(echoed.byteSize(), image.byteSize());
    LVQ_EQ(echoedSecond.byteSize(), 64);
    if (echoed.byteSize() == image.byteSize() && echoedSecond.byteSize() == 64) {
      LVQ_EQ(std::memcmp(echoed.data(), image.data(), static_cast<size_t>(image.byteSize())), 0);
      LVQ_EQ(std::memcmp(echoedSecond.data(), second.data(), 64), 0);
    }
    // A normalisation the codes do not match is written into a buffer of the session's own.
    const float shifted[3] = {0.0f, 0.0f, 1.0f};
    LVQ_EQ(session.RunMat(image, shifted, unit), 0);
    LVQ_TRUE(state.inputBuffers[0].data() != image.data());
    LVQ_EQ(CountLogged(kLogWarning, kRequantised), 1);
  });
}

TEST_F(LVNetQnnSession3RunTest, BatchesAreMultiplesOfTheModelBatchAndImagesNeverExceedThem) {
  const std::string model = Fixture("run3_conv_u8_batch2.bin");
  LVQ_IN_FRESH_PROCESS({
    EnterChild();
    QnnSession3 session(Config(), nullptr);
    LVQ_EQ(session.LoadModel(model.c_str()), 0);
    LVQ_EQ(session.Init(), 0);
    LVQ_EQ(session.GetInputBatch(), 2);
    LVQ_EQ(session.InitWithSize(8, 8), -1005);
    LVQ_EQ(session.SetBatch(-1), -1010);
    LVQ_EQ(session.SetBatch(3), -160018);
    LVQ_EQ(session.SetBatch(4), 0);
    LVQ_EQ(session.GetInputBatch(), 4);
    LVQ_EQ(session.GetInputHeight(), 8);
    LVQ_EQ(session.GetInputChannels(), 3);

    // Three images (not a multiple of the model batch: warned) run padded to four; the outputs
    // follow the session batch.
    LVQ_EQ(session.RunMat(Image(3, 1), kMean, kScale), 0);
    const LVNet::OutputBlob three = session.GetOutputDesc("output");
    LVQ_EQ(three.n, 4);
    LVQ_EQ(three.c, 4);
    LVQ_TRUE(three.data != nullptr);
    // The padding image is a copy of the first, so are its outputs.
    if (three.data != nullptr) {
      const size_t image = 4 * 8 * 8;
      LVQ_EQ(std::memcmp(three.data, three.data + 3 * image, image * sizeof(float)), 0);
    }
    LVQ_EQ(CountLogged(kLogWarning, kBatchWarning), 1);

    // Five images do not fit the four of input 0: warned, refused, nothing executed.
    const uint64_t executions = m_pCommon->callCount("graphExecute");
    LVQ_EQ(session.RunMat(Image(5, 2), kMean, kScale), -1010);
    LVQ_EQ(CountLogged(kLogWarning, kBatchWarning), 2);
    LVQ_EQ(m_pCommon->callCount("graphExecute"), executions);
    LVQ_EQ(session.RunMat(LVNet::Mat(), kMean, kScale), -1013);

    // A run leaves the model's own batch to later batch changes and to Init, on both roads.
    for (const bool synchronous : {true, false}) {
      LVQ_EQ(session.SetBatch(4), 0);
      LVQ_EQ(session.Infer(Image(4, 3), kMean, kScale, synchronous), 0);
      LVQ_EQ(session.Wait(), 0);
      LVQ_EQ(session.SetBatch(2), 0);
      LVQ_EQ(session.GetInputBatch(), 2);
      LVQ_EQ(session.SetBatch(4), 0);
      LVQ_EQ(session.Infer(Image(4, 3), kMean, kScale, synchronous), 0);
      LVQ_EQ(session.Init(), 0);
      LVQ_EQ(session.GetInputBatch(), 2);
    }
  });
}

// The same conv in float, 8-bit and 16-bit fixed point gives the same outputs within the
// fixed-point steps; the float output is the buffer (channels last), the others are planes.
TEST_F(LVNetQnnSession3RunTest, EveryInputTypeGivesTheFloatModelsOutputsAndItsFlag) {
  const std::string floatModel = Fixture("conv_float.bin");
  const std::string u8Model = Fixture("conv_u8_10203.bin");
  const std::string u16Model = Fixture("run3_conv_u16.bin");
  LVQ_IN_FRESH_PROCESS({
    EnterChild();
    const LVNet::Mat image = Image(1, 5);
    std::vector<float> reference;  // planar
    {
      QnnSession3 session(Config(), nullptr);
      LVQ_EQ(session.LoadModel(floatModel.c_str()), 0);
      LVQ_EQ(session.Init(), 0);
      LVQ_EQ(session.IsQuantizedInput(), 1);
      LVQ_EQ(session.RunMat(image, kMean, kScale), 0);
      LVQ_EQ(session.IsQuantizedInput(), 0);
      const LVNet::OutputBlob blob = session.GetOutputDesc("");
      LVQ_EQ(blob.n, 1);
      LVQ_EQ(blob.c, 4);
      LVQ_EQ(blob.h, 8);
      LVQ_EQ(blob.w, 8);
      LVQ_TRUE(blob.data == reinterpret_cast<float*>(session.state()->outputBuffers[0].data()));
      if (blob.data != nullptr) {
        reference.resize(256);
        for (int p = 0; p < 64; ++p) {
          for (int k = 0; k < 4; ++k) reference[k * 64 + p] = blob.data[p * 4 + k];
        }
      }
    }
    LVQ_EQ(reference.size(), 256u);
    LVQ_EQ(CountLogged(kLogWarning, kRequantised), 0);
    struct Case {
      const std::string* path;
      bool quantised;
      float tolerance;  // a few output steps of the [-8, 8] range and the input's rounding
    };
    const std::vector<Case> cases = {{&u8Model, true, 0.2f}, {&u16Model, true, 0.01f}};
    ASSERT_FALSE(cases.empty());
    for (const Case& c : cases) {
      std::fprintf(stderr, "model %s\n", c.path->c_str());
      QnnSession3 session(Config(), nullptr);
      LVQ_EQ(session.LoadModel(c.path->c_str()), 0);
      LVQ_EQ(session.Init(), 0);
      LVQ_EQ(session.RunMat(image, kMean, kScale), 0);
      LVQ_EQ(session.IsQuantizedInput(), c.quantised ? 1 : 0);
      const LVNet::OutputBlob blob = session.GetOutputDesc("output");
      LVQ_EQ(blob.c, 4);
      LVQ_TRUE(blob.data != nullptr);
      if (blob.data == nullptr || reference.size() != 256u) continue;
      float worst = 0.0f;
      for (size_t i = 0; i < 256; ++i) worst = std::max(worst, std::fabs(blob.data[i] - reference[i]));
      LVQ_TRUE(worst <= c.tolerance);
      if (worst > c.tolerance) std::fprintf(stderr, "worst %g\n", worst);
    }
    // The 16-bit model's uniform normalisation warns once on its own site, across runs.
    QnnSession3 again(Config(), nullptr);
    LVQ_EQ(again.LoadModel(u16Model.c_str()), 0);
    LVQ_EQ(again.Init(), 0);
    const int before = CountLogged(kLogWarning, kRequantised);
    LVQ_EQ(again.RunMat(image, kMean, kScale), 0);
    LVQ_EQ(again.RunMat(image, kMean, kScale), 0);
    LVQ_EQ(CountLogged(kLogWarning, kRequantised), before);
    LVQ_TRUE(before >= 1);
  });
}

TEST_F(LVNetQnnSession3RunTest, FixedPointDescriptionsArePlanesOfOneBufferEveryRun) {
  const std::string model = Fixture("conv_u8_10203.bin");
  LVQ_IN_FRESH_PROCESS({
    EnterChild();
    QnnSession3 session(Config(), nullptr);
    LVQ_EQ(session.LoadModel(model.c_str()), 0);
    LVQ_EQ(session.Init(), 0);
    const float* first = nullptr;
    for (int run = 0; run < 2; ++run) {
      LVQ_EQ(session.RunMat(Image(1, 10 + run), kMean, kScale), 0);
      float offset = 0.0f, scale = 0.0f;
      const LVNet::Mat codes = session.GetOutputMat("output", &offset, &scale);
      LVQ_EQ(codes.byteSize(), 256);
      LVQ_TRUE(scale > 0.0f);
      const LVNet::OutputBlob blob = session.GetOutputDesc("output");
      if (run == 0) first = blob.data;
      LVQ_TRUE(blob.data != nullptr && blob.data == first);
      if (blob.data == nullptr || codes.byteSize() != 256) continue;
      int wrong = 0;
      for (int p = 0; p < 64; ++p) {
        for (int k = 0; k < 4; ++k) {
          const float expected = scale * (static_cast<float>(codes.data()[p * 4 + k]) + offset);
          if (std::fabs(blob.data[k * 64 + p] - expected) > 1e-6f) ++wrong;
        }
      }
      LVQ_EQ(wrong, 0);
      const LVNet::Tensor tensor = session.GetOutputTensor("output");
      LVQ_TRUE(tensor.data() == static_cast<const void*>(first));
    }
    // Names, dims and unknown names.
    LVQ_EQ(session.GetOutputCount(), 1);
    LVQ_EQ(std::string(session.GetOutputName(0)), "output");
    LVQ_EQ(std::string(session.GetOutputName(1)), "");
    LVQ_EQ(std::string(session.GetOutputName(-1)), "");
    const LVNet::Shape4 dims = session.GetOutputDims(0);
    LVQ_EQ(dims.n, 1);
    LVQ_EQ(dims.c, 4);
    LVQ_EQ(dims.h, 8);
    LVQ_EQ(dims.w, 8);
    LVQ_EQ(session.GetOutputDims(3).c, 0);
    const LVNet::OutputBlob unknown = session.GetOutputDesc("nothing");
    LVQ_EQ(unknown.n + unknown.c + unknown.h + unknown.w, 0);
    LVQ_TRUE(unknown.data == nullptr);
    float offset = 7.0f, scale = 9.0f;
    LVQ_TRUE(session.GetOutputMat("nothing", &offset, &scale).empty());
    LVQ_EQ(offset, 7.0f);
    LVQ_EQ(scale, 9.0f);
    LVQ_EQ(session.BindOutput("nothing", 0), -1011);
    LVQ_EQ(session.BindOutput("output", 0), 0);
  });
}

// Threads of this process now.
int ThreadCount() {
  DIR* dir = opendir("/proc/self/task");
  if (dir == nullptr) return -1;
  int count = 0;
  while (const dirent* entry = readdir(dir)) {
    if (entry->d_name[0] != '.') ++count;
  }
  closedir(dir);
  return count;
}

TEST_F(LVNetQnnSession3RunTest, RefusedExecutionsGiveTheirCodesInPlaceAndAtWait) {
  const std::string model = Fixture("conv_u8_10203.bin");
  LVQ_IN_FRESH_PROCESS({
    EnterChild();
    QnnSession3 session(Config(), nullptr);
    LVQ_EQ(session.LoadModel(model.c_str()), 0);
    LVQ_EQ(session.Init(), 0);
    const LVNet::Mat image = Image(1, 3);
    LVQ_EQ(session.Infer(image, kMean, kScale, false), 0);
    LVQ_EQ(session.Wait(), 0);
    struct Case {
      int64_t answer;
      int32_t expected;
    };
    const std::vector<Case> cases = {{6033, -160022}, {3004, -160011}};
    ASSERT_FALSE(cases.empty());
    for (const Case& c : cases) {
      m_pCommon->failEntry("graphExecute", c.answer, 0);
      LVQ_EQ(session.Infer(image, kMean, kScale, false), 0);
      LVQ_EQ(session.Wait(), c.expected);
      LVQ_EQ(session.Wait(), 0);
      LVQ_EQ(session.RunMat(image, kMean, kScale), c.expected);
    }
    // A run while the last execution is still out joins it first.
    m_pCommon->reset();
    m_pCommon->setVersion(2, 15, 0, "v2.15.0.lvstandin");
    m_pCommon->setExecutionDelayMs(50);
    LVQ_EQ(session.Infer(image, kMean, kScale, false), 0);
    LVQ_EQ(session.Infer(image, kMean, kScale, false), 0);
    LVQ_EQ(session.Wait(), 0);
    LVQ_EQ(m_pCommon->callCount("graphExecute"), 2u);
    // Position 19 is noted at its null test and at each call.
    LVQ_TRUE(LVNet::vendorCallCount(6, 19) >= 2u * 6u);
    LVQ_TRUE(session.GetTotalInferenceTime() >= session.GetFirstInferenceTime());
    LVQ_TRUE(session.GetFirstPreprocessTime() > 0.0f);
  });
}

TEST_F(LVNetQnnSession3RunTest, AsynchronousRunsShareOneWorkerThatReleaseAndDestructionJoin) {
  const std::string model = Fixture("conv_u8_10203.bin");
  LVQ_IN_FRESH_PROCESS({
    EnterChild();
    const LVNet::Mat image = Image(1, 3);
    int before = 0;
    {
      QnnSession3 session(Config(), nullptr);
      LVQ_EQ(session.LoadModel(model.c_str()), 0);
      LVQ_EQ(session.Init(), 0);
      LVQ_EQ(session.RunMat(image, kMean, kScale), 0);
      before = ThreadCount();
      LVQ_TRUE(before > 0);
      // Two runs in a row, a run after a wait and a wait with nothing out: one thread.
      LVQ_EQ(session.Infer(image, kMean, kScale, false), 0);
      LVQ_EQ(ThreadCount(), before + 1);
      LVQ_EQ(session.Infer(image, kMean, kScale, false), 0);
      LVQ_EQ(session.Wait(), 0);
      LVQ_EQ(ThreadCount(), before + 1);
      LVQ_EQ(session.Infer(image, kMean, kScale, false), 0);
      LVQ_EQ(session.Wait(), 0);
      LVQ_EQ(session.Wait(), 0);
      LVQ_EQ(ThreadCount(), before + 1);
      LVQ_EQ(m_pCommon->callCount("graphExecute"), 4u);
      // Release waits for the run out and ends the worker; a run after a new load starts one.
      m_pCommon->setExecutionDelayMs(100);
      LVQ_EQ(session.Infer(image, kMean, kScale, false), 0);
      LVQ_EQ(session.ReleaseModel(), 0);
      LVQ_EQ(m_pCommon->callCount("graphExecute"), 5u);
      LVQ_EQ(ThreadCount(), before);
      LVQ_EQ(session.LoadModel(model.c_str()), 0);
      LVQ_EQ(session.Init(), 0);
      LVQ_EQ(session.Infer(image, kMean, kScale, false), 0);
      LVQ_EQ(ThreadCount(), before + 1);
      // A new load, from a path or from memory, with a run still out lets the run finish on
      // the graphs it started on before it frees them; the next run goes on the new ones.
      LVQ_EQ(session.LoadModel(model.c_str()), 0);
      LVQ_EQ(m_pCommon->callCount("graphExecute"), 6u);
      LVQ_EQ(session.Init(), 0);
      LVQ_EQ(session.Infer(image, kMean, kScale, false), 0);
      const std::vector<uint8_t> bytes = QnnStandInTest::ReadFile(model);
      LVQ_TRUE(!bytes.empty());
      LVQ_EQ(session.LoadAndInitFromMemory(bytes.data(), bytes.size(), true), 0);
      LVQ_EQ(m_pCommon->callCount("graphExecute"), 7u);
      LVQ_EQ(session.Wait(), 0);
      LVQ_EQ(session.Infer(image, kMean, kScale, false), 0);
      // Destruction with that run still out waits for it and joins the worker.
    }
    LVQ_EQ(m_pCommon->callCount("graphExecute"), 8u);
    LVQ_EQ(ThreadCount(), before);
  });
}

}  // namespace
