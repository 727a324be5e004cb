#include "lvnet/snpe/SnpeWrapperEngine.h"

#include <dlfcn.h>
#include <gtest/gtest.h>
#include <unistd.h>

#include <cstdlib>
#include <cstring>
#include <memory>
#include <string>
#include <vector>

#include "lvnet/core/Mat.h"
#include "lvnet/snpe/SnpeSelectorEngine.h"
#include "lvnet/snpe/SnpeWrapperLibrary.h"
#include "support/LogCapture.h"

namespace {

using LVNet::Engine;
using LVNet::EngineConfig;

const float kMean[3] = {0.0f, 0.0f, 0.0f};
const float kScale[3] = {1.0f, 1.0f, 1.0f};

EngineConfig SnpeConfig(int device = 5, int mode = 2) {
  EngineConfig config;
  config.backendType = 2;
  config.device = device;
  config.performanceMode = mode;
  return config;
}

TEST(SnpeWrapperEngine, WithoutTheLibraryEveryOperationFailsWithItsCode) {
  lvtest::LogCapture log;
  std::unique_ptr<Engine> engine(LVNet::CreateEngine(SnpeConfig()));
  ASSERT_NE(engine, nullptr);
  EXPECT_EQ(engine->GetBackendType(), 2);
  uint8_t pixels[4 * 4 * 3] = {};
  const LVNet::Mat input(4, 4, LVNet::MAT_RGB, static_cast<void*>(pixels));
  const float floats[12] = {};
  EXPECT_EQ(engine->LoadFromFile("model.dlc"), -120000);
  EXPECT_EQ(engine->LoadFromBuffer(pixels, sizeof(pixels)), -120000);
  EXPECT_EQ(engine->Init(), -120000);
  EXPECT_EQ(engine->InitDevice(3, 4), -120000);
  EXPECT_EQ(engine->Infer(pixels, LVNet::MAT_RGB, 4, 4), -120000);
  EXPECT_EQ(engine->Forward(pixels, LVNet::MAT_RGB, 4, 4, kMean, kScale), -120000);
  EXPECT_EQ(engine->InferMat(input, kMean, kScale), -120000);
  EXPECT_EQ(engine->InferMatAsync(input, kMean, kScale, false), -120000);
  EXPECT_EQ(engine->InferFloat(floats, 3, 2, 2, kMean, kScale), -120000);
  EXPECT_EQ(engine->GetOutputCount(), 0);
  EXPECT_STREQ(engine->GetOutputName(0), "");
  EXPECT_EQ(engine->GetOutput("out").data, nullptr);
  EXPECT_TRUE(engine->GetOutputTensor(nullptr).empty());
  float offset = 7, scale = 7;
  EXPECT_TRUE(engine->GetOutputMat("out", &offset, &scale).empty());
  EXPECT_FALSE(engine->IsDeviceAvailable(5));
  char version[200] = "stale";
  engine->GetVersion(version);
  EXPECT_STREQ(version, "");
  EXPECT_TRUE(engine->IsQuantizedInput());
  EXPECT_EQ(engine->SetPerformanceMode(1001), -1009);
  EXPECT_EQ(engine->GetOutputShape(0).n, 0);
  EXPECT_EQ(engine->LoadAndInit("model.dlc", true), -120000);
  // A background load reports through the next Wait.
  EXPECT_EQ(engine->LoadAndInit("model.dlc", false), 0);
  EXPECT_EQ(engine->Wait(), -120000);
  EXPECT_EQ(engine->LoadAndInit(pixels, sizeof(pixels), false), 0);
  EXPECT_EQ(engine->InferMat(input, kMean, kScale), -120000);
  EXPECT_TRUE(log.Entries().empty());
}

TEST(SnpeWrapperEngine, DevicesAndPerformanceModesMapToRuntimesAndProfiles) {
  struct Case {
    int mode;
    int profile;
  };
  const std::vector<Case> profiles = {
      {0, 0},    {1, 1},    {2, 2},    {1001, 8}, {1002, 0}, {1003, 3}, {1004, 3}, {1005, 8},
      {1006, 8}, {1007, 0}, {1008, 3}, {1009, 3}, {1100, 4}, {1104, 4}, {1105, 5}, {1109, 5},
      {1110, 8}, {1200, 6}, {1201, 6}, {1202, 2}, {1203, 7}, {1204, 7}, {1205, 6}, {1206, 6},
      {1207, 2}, {1208, 7}, {1209, 7}, {3, 8},    {-1, 8},
  };
  ASSERT_FALSE(profiles.empty());
  for (const Case& c : profiles) EXPECT_EQ(LVNet::SnpeProfileForMode(c.mode), c.profile) << c.mode;
  EXPECT_EQ(LVNet::SnpeRuntimeForDevice(0), 1);
  EXPECT_EQ(LVNet::SnpeRuntimeForDevice(4), 2);
  EXPECT_EQ(LVNet::SnpeRuntimeForDevice(5), 3);
  EXPECT_EQ(LVNet::SnpeRuntimeForDevice(6), 0);
}

// The engine bound to our stand-in of the wrapper library, found as "./liblvwrapper.so" from
// the folder of the test runtimes. Each case runs in a child process, so the binding and its
// reference count start afresh.
class BoundSnpeWrapper : public testing::Test {
 protected:
  // The child runs this test alone in a fresh copy of the binary, not in a fork of a process
  // that has threads.
  void SetUp() override { GTEST_FLAG_SET(death_test_style, "threadsafe"); }

  template <typename Body>
  static void InChild(Body body) {
    EXPECT_EXIT(
        {
          if (chdir(LV_TESTLIB_DIR) != 0) _exit(3);
          void* library = dlopen("./liblvwrapper.so", RTLD_NOW);
          if (library == nullptr) _exit(4);
          body(library);
          _exit(testing::Test::HasFailure() ? 1 : 0);
        },
        testing::ExitedWithCode(0), "");
  }

  template <typename F>
  static F Find(void* library, const char* name) {
    return reinterpret_cast<F>(dlsym(library, name));
  }
};

TEST_F(BoundSnpeWrapper, InitChecksOptionsDeviceAndPassesTheProfile) {
  InChild([](void* library) {
    auto read = Find<void (*)(int*)>(library, "lvwrapper_test_read");
    ASSERT_NE(read, nullptr);
    int seen[6] = {};
    unsetenv("ADSP_LIBRARY_PATH");
    {
      LVNet::SnpeWrapperEngine engine(SnpeConfig(5, 1200));
      const char* adsp = getenv("ADSP_LIBRARY_PATH");
      ASSERT_NE(adsp, nullptr);
      EXPECT_STREQ(adsp, "/system/vendor/lib/rfsa/adsp;/system/lib/rfsa/adsp;");
      EXPECT_TRUE(LVNet::SnpeWrapperLibrary::Instance().IsBound());
      ASSERT_NE(engine.handle, nullptr);
      EXPECT_EQ(engine.LoadFromFile("model.dlc"), 0);
      EXPECT_EQ(engine.LoadFromFile(""), -120002);
      EXPECT_EQ(engine.InitDevice(3, 4), -1005);
      EXPECT_EQ(engine.InitDevice(0, 4), 0);
      read(seen);
      EXPECT_EQ(std::vector<int>(seen, seen + 4), (std::vector<int>{0, 4, 3, 6}));
      EXPECT_EQ(engine.GetInputBatch(), 1);
      EXPECT_EQ(engine.GetInputChannels(), 3);
      EXPECT_EQ(engine.GetInputHeight(), 8);
      EXPECT_EQ(engine.GetInputWidth(), 8);
      EXPECT_TRUE(engine.IsDeviceAvailable(5));
      EXPECT_FALSE(engine.IsDeviceAvailable(0));
      EXPECT_FALSE(engine.IsDeviceAvailable(6));
      char version[200] = {};
      engine.GetVersion(version);
      EXPECT_STREQ(version, "version: lvwrapper-test 1.0");
    }
    read(seen);
    EXPECT_EQ(seen[5], 1);  // the instance was released
    EXPECT_FALSE(LVNet::SnpeWrapperLibrary::Instance().IsBound());
    LVNet::SnpeWrapperEngine cpu(SnpeConfig(0, 1001));
    EXPECT_EQ(cpu.Init(), 0);
    read(seen);
    EXPECT_EQ(std::vector<int>(seen, seen + 4), (std::vector<int>{0, 0, 1, 8}));
    LVNet::SnpeWrapperEngine gpu(SnpeConfig(4, 2));
    EXPECT_EQ(gpu.Init(), 0);
    read(seen);
    EXPECT_EQ(seen[2], 2);
    EXPECT_EQ(seen[3], 2);
    LVNet::SnpeWrapperEngine other(SnpeConfig(6, 2));
    EXPECT_EQ(other.Init(), -1003);
  });
}

TEST_F(BoundSnpeWrapper, OutputsAreChannelFirstInABufferSizedForTheirDims) {
  InChild([](void* library) {
    auto setDims = Find<void (*)(int, int, int, int)>(library, "lvwrapper_test_set_dims");
    auto setNet = Find<void (*)(int, int, int, int)>(library, "lvwrapper_test_set_net");
    ASSERT_NE(setDims, nullptr);
    ASSERT_NE(setNet, nullptr);
    LVNet::SnpeWrapperEngine engine(SnpeConfig());
    ASSERT_EQ(engine.Init(), 0);
    EXPECT_EQ(engine.GetOutputCount(), 1);
    EXPECT_STREQ(engine.GetOutputName(0), "out");
    EXPECT_STREQ(engine.GetOutputName(1), "");

    setDims(1, 1, 1, 10);
    LVNet::OutputBlob blob = engine.GetOutput("out");
    EXPECT_EQ(std::vector<int>({blob.n, blob.c, blob.h, blob.w}), (std::vector<int>{1, 1, 1, 10}));
    ASSERT_NE(blob.data, nullptr);
    EXPECT_FLOAT_EQ(blob.data[9], (1.0f + 9.0f) * 0.5f);
    float* first = blob.data;
    EXPECT_EQ(engine.GetOutput(nullptr).data, first);  // same name, same buffer

    // Raw value i at channel-last (y, x, ch) goes to channel-first (ch, y, x).
    setDims(1, 20, 20, 3);
    blob = engine.GetOutput("");
    EXPECT_EQ(std::vector<int>({blob.n, blob.c, blob.h, blob.w}), (std::vector<int>{1, 3, 20, 20}));
    ASSERT_NE(blob.data, nullptr);
    for (int y : {0, 7, 19})
      for (int x : {0, 11, 19})
        for (int ch = 0; ch < 3; ++ch) {
          const int raw = static_cast<uint8_t>((y * 20 + x) * 3 + ch);
          EXPECT_FLOAT_EQ(blob.data[(ch * 20 + y) * 20 + x], (1.0f + raw) * 0.5f);
        }
    LVNet::Tensor tensor = engine.GetOutputTensor("out");
    EXPECT_EQ(tensor.dim(1), 3);
    EXPECT_EQ(tensor.dim(3), 20);

    setNet(4, 3, 8, 8);
    ASSERT_EQ(engine.Init(), 0);
    setDims(4, 1, 1, 1);
    blob = engine.GetOutput("out");
    EXPECT_EQ(std::vector<int>({blob.n, blob.c, blob.h, blob.w}), (std::vector<int>{4, 1, 1, 1}));
    EXPECT_EQ(engine.GetOutput("missing").data, nullptr);

    float offset = 0, scale = 0;
    setDims(1, 20, 20, 3);
    LVNet::Mat mat = engine.GetOutputMat("out", &offset, &scale);
    EXPECT_EQ(offset, 1.0f);
    EXPECT_EQ(scale, 0.5f);
    EXPECT_EQ(mat.format(), LVNet::MAT_RGB);
    EXPECT_EQ(mat.rows().count, 20);
    setDims(1, 5, 4, 1);
    mat = engine.GetOutputMat("out", &offset, &scale);
    EXPECT_EQ(mat.format(), LVNet::MAT_GRAY);
    EXPECT_EQ(mat.rows().count, 5);
    EXPECT_EQ(mat.cols().count, 4);
    EXPECT_EQ(mat.data()[3], 3);  // a view of the raw values
  });
}

TEST_F(BoundSnpeWrapper, BackgroundRunsReportThroughWaitAndEndBeforeTheEngine) {
  InChild([](void* library) {
    auto setStatus = Find<void (*)(int)>(library, "lvwrapper_test_set_infer_status");
    auto read = Find<void (*)(int*)>(library, "lvwrapper_test_read");
    ASSERT_NE(setStatus, nullptr);
    std::vector<uint8_t> pixels(8 * 8 * 3, 10);
    const LVNet::Mat input(8, 8, LVNet::MAT_RGB, static_cast<void*>(pixels.data()));
    {
      std::unique_ptr<Engine> engine(LVNet::CreateEngine(SnpeConfig()));
      EXPECT_EQ(engine->LoadAndInit("model.dlc", false), 0);
      EXPECT_EQ(engine->InferMatAsync(input, kMean, kScale, false), 0);
      EXPECT_EQ(engine->Wait(), 0);
      setStatus(5);
      EXPECT_EQ(engine->InferMatAsync(input, kMean, kScale, false), 0);
      EXPECT_EQ(engine->Wait(), -160011);
      EXPECT_EQ(engine->InferMat(input, kMean, kScale), -120004);
      setStatus(0);
      EXPECT_EQ(engine->InferMat(input, kMean, kScale), 0);
      // Destroyed with a run still going: the run ends first.
      EXPECT_EQ(engine->InferMatAsync(input, kMean, kScale, false), 0);
    }
    int seen[6] = {};
    read(seen);
    EXPECT_EQ(seen[4], 5);
    EXPECT_EQ(seen[5], 1);
    std::unique_ptr<Engine> engine(LVNet::CreateEngine(SnpeConfig()));
    EXPECT_EQ(engine->LoadAndInit("", false), 0);
    EXPECT_EQ(engine->InferMat(input, kMean, kScale), -120002);  // the load's status
  });
}

TEST_F(BoundSnpeWrapper, InputsOfAnotherShapeAreFittedWithOneWarningPerKind) {
  InChild([](void*) {
    LVNet::SnpeWrapperEngine engine(SnpeConfig());
    ASSERT_EQ(engine.Init(), 0);  // the network takes 1 x 3 x 8 x 8
    std::vector<uint8_t> large(16 * 16 * 3, 200);
    const LVNet::Mat big(16, 16, LVNet::MAT_RGB, static_cast<void*>(large.data()));
    std::vector<uint8_t> rgba(8 * 8 * 4, 100);
    const LVNet::Mat four(8, 8, LVNet::MAT_RGBA, static_cast<void*>(rgba.data()));
    const LVNet::Mat pair(2, 8, 8, LVNet::MAT_RGB, LVNet::MEM_CPU);
    lvtest::LogCapture log;
    testing::internal::CaptureStdout();
    for (int run = 0; run < 2; ++run) {
      EXPECT_EQ(engine.InferMat(big, kMean, kScale), 0);
      EXPECT_EQ(engine.InferMat(four, kMean, kScale), 0);
      EXPECT_EQ(engine.InferMat(pair, kMean, kScale), 0);
    }
    testing::internal::GetCapturedStdout();
    EXPECT_EQ(log.Texts(), (std::vector<std::string>{"Warning code: -1000000",
                                                     "Warning code: -1000003",
                                                     "Warning code: -1000006"}));
    EXPECT_EQ(engine.preprocessCount, 6);
    EXPECT_EQ(engine.inferCount, 6);
  });
}

}  // namespace
