#include "lvnet/core/Engine.h"

#include <android/log.h>
#include <gtest/gtest.h>

#include <cstring>
#include <functional>
#include <memory>
#include <string>
#include <vector>

#include "lvnet/core/Mat.h"
#include "support/LogCapture.h"

namespace {

using LVNet::Engine;
using LVNet::EngineConfig;

const float kMean[3] = {0.0f, 0.0f, 0.0f};
const float kScale[3] = {1.0f, 1.0f, 1.0f};

EngineConfig ConfigOf(int backendType, int device = 5, int mode = 1) {
  EngineConfig config;
  config.backendType = backendType;
  config.device = device;
  config.performanceMode = mode;
  config.cacheDir = "/tmp/lv-cache";
  return config;
}

// Every default operation that reports: its API number and the integer form of its result.
struct DefaultCase {
  int api;
  long result;
  std::function<long(Engine&)> call;
};

std::vector<DefaultCase> DefaultCases() {
  return {
      {17, -1000, [](Engine& e) { return e.LoadFromFile("m"); }},
      {27, -1000, [](Engine& e) { return e.LoadFromBuffer("m", 1); }},
      {42, -1000, [](Engine& e) { return e.Init(); }},
      {47, -1000, [](Engine& e) { return e.InitDevice(0, 0); }},
      {67, -1000, [](Engine& e) { return e.Infer(nullptr, 1, 1, 1); }},
      {77, -1000, [](Engine& e) { return e.InferNormalized(nullptr, 1, 1, 1, kMean, kScale); }},
      {82, -1000, [](Engine& e) { return e.InferFloat(nullptr, 3, 1, 1, kMean, kScale); }},
      {87, -1000, [](Engine& e) { return e.InferMat(LVNet::Mat(), kMean, kScale); }},
      {172, -1000, [](Engine& e) { return e.InferTensor(LVNet::Tensor(), kMean, kScale); }},
      {132, 0, [](Engine& e) { return e.GetOutputCount(); }},
      {137, 0, [](Engine& e) { return static_cast<long>(std::string(e.GetOutputName(0)).size()); }},
      {127, 1, [](Engine& e) { float o = 0, s = 0; return static_cast<long>(e.GetOutputMat("x", &o, &s).empty()); }},
      {122, 1, [](Engine& e) { return static_cast<long>(e.GetOutputTensor("x").empty()); }},
      {97, -1000, [](Engine& e) { return e.Wait(); }},
      {167, 0, [](Engine& e) { return static_cast<long>(e.IsDeviceAvailable(5)); }},
      {72, -1000, [](Engine& e) { return e.Forward(nullptr, 1, 1, 1, kMean, kScale); }},
      {117, 0, [](Engine& e) { return static_cast<long>(e.GetOutput("x").data != nullptr); }},
      {102, -1000, [](Engine& e) { return e.SetPerformance(2, 10); }},
      {112, 0, [](Engine& e) { return static_cast<long>(e.GetOutputAt(0).n); }},
      {57, -1000, [](Engine& e) { return e.LegacyOperation57(); }},
      {62, -1000, [](Engine& e) { return e.LegacyOperation62(); }},
      {107, -1000, [](Engine& e) { return e.SetPerformanceMode(1001); }},
      {92, -1000, [](Engine& e) { return e.InferMatAsync(LVNet::Mat(), kMean, kScale, false); }},
      {199, -1000, [](Engine& e) { return e.Execute(); }},
      {209, -1000, [](Engine& e) { return e.BindInput("in", 0); }},
      {32, -1000, [](Engine& e) { return e.LoadAndInit("m", true); }},
      {37, -1000, [](Engine& e) { return e.LoadAndInit("m", 1, true); }},
      {22, -1000, [](Engine& e) { return e.LoadGraphFromFile("m", "g"); }},
      {204, -1000, [](Engine& e) { return e.ExecuteGraph(0); }},
      {52, -1000, [](Engine& e) { return e.Unload(); }},
  };
}

TEST(Engine, EveryDefaultOperationReportsItsApiNumberAndFails) {
  const auto cases = DefaultCases();
  ASSERT_EQ(cases.size(), 30u);
  Engine engine(ConfigOf(7));
  for (const DefaultCase& c : cases) {
    SCOPED_TRACE("API " + std::to_string(c.api));
    lvtest::LogCapture log;
    testing::internal::CaptureStderr();
    EXPECT_EQ(c.call(engine), c.result);
    const std::string err = testing::internal::GetCapturedStderr();
    const std::string text = "Unsupported API " + std::to_string(c.api);
    const auto entries = log.Entries();
    ASSERT_EQ(entries.size(), 1u);
    EXPECT_EQ(entries[0].priority, ANDROID_LOG_ERROR);
    EXPECT_EQ(entries[0].tag, "[LVNet]");
    EXPECT_EQ(entries[0].text, text);
    EXPECT_EQ(err, "\033[0;31m[LVNet]:E: \033[0m\033[0;31m" + text + "\033[0m\n");
  }
}

TEST(Engine, GettersAnswerFromTheConfigurationAndFieldsSilently) {
  lvtest::LogCapture log;
  const EngineConfig config = ConfigOf(4, 5, 1003);
  Engine engine(config);
  EXPECT_EQ(engine.GetBackendType(), 4);
  EXPECT_EQ(engine.GetDevice(), 5);
  EXPECT_EQ(engine.GetPerformanceMode(), 1003);
  EXPECT_STREQ(engine.GetCacheDir(), "/tmp/lv-cache");
  EXPECT_TRUE(engine.IsBackendType(4));
  EXPECT_TRUE(engine.IsDevice(5));
  EXPECT_FALSE(engine.IsDevice(6));
  EXPECT_TRUE(engine.IsPerformanceMode(1003));
  EXPECT_EQ(engine.GetInputBatch(), 1);
  EXPECT_EQ(engine.GetInputChannels(), 0);
  EXPECT_EQ(engine.GetInputHeight(), 0);
  EXPECT_EQ(engine.GetInputWidth(), 0);
  EXPECT_EQ(engine.GetLoadTime(), 0.0f);
  EXPECT_EQ(engine.GetTotalOutputTime(), 0.0f);
  EXPECT_FALSE(engine.IsQuantizedInput());
  EXPECT_EQ(engine.Reserved(), 0);
  const LVNet::Shape4 shape = engine.GetOutputShape(0);
  EXPECT_EQ(shape.n + shape.c + shape.h + shape.w, 0);
  char version[200];
  std::memset(version, 'x', sizeof(version));
  engine.GetVersion(version);
  EXPECT_STREQ(version, "");
  EXPECT_TRUE(log.Entries().empty());
  ASSERT_NE(engine.shared, nullptr);
  EXPECT_EQ(engine.shared->cacheDir, "/tmp/lv-cache");
}

TEST(Engine, SharedRecordCopiesTheTextAndANullDirectoryBecomesEmpty) {
  std::string dir = "/tmp/owned";
  EngineConfig config = ConfigOf(4);
  config.cacheDir = dir.c_str();
  config.sharedMemorySize = 4096;
  int memory = 0;
  config.sharedMemory = &memory;
  Engine engine(config);
  dir.assign("changed");
  EXPECT_EQ(engine.shared->cacheDir, "/tmp/owned");
  EXPECT_EQ(engine.shared->sharedMemorySize, 4096u);
  EXPECT_EQ(engine.shared->sharedMemory, &memory);
  config.cacheDir = nullptr;
  Engine other(config);
  EXPECT_EQ(other.shared->cacheDir, "");
}

TEST(Engine, SharedMemoryNeedsBothItsSizeAndItsBlock) {
  int memory = 0;
  struct Case {
    uint64_t size;
    void* block;
    bool shared;
  };
  const Case cases[] = {{4096, &memory, true}, {0, &memory, false}, {4096, nullptr, false},
                        {0, nullptr, false}};
  for (const Case& c : cases) {
    EngineConfig config = ConfigOf(4);
    config.sharedMemorySize = c.size;
    config.sharedMemory = c.block;
    Engine engine(config);
    EXPECT_EQ(engine.shared->HasSharedMemory(), c.shared) << c.size << " " << c.block;
  }
}

TEST(EngineFactory, UnsupportedTypesGiveTheNullEngine) {
  const std::vector<int> types = {0, 1, 3, 7, 8, 9, 10, 12, 13, -1, 1000};
  ASSERT_FALSE(types.empty());
  for (int type : types) {
    SCOPED_TRACE("backend type " + std::to_string(type));
    std::unique_ptr<Engine> engine(LVNet::CreateEngine(ConfigOf(type)));
    ASSERT_NE(engine, nullptr);
    lvtest::LogCapture log;
    EXPECT_EQ(engine->LoadFromFile("model.bin"), -1001);
    EXPECT_EQ(engine->LoadFromBuffer("m", 1), -1001);
    EXPECT_EQ(engine->Init(), -1001);
    EXPECT_EQ(engine->InitDevice(0, 0), -1001);
    EXPECT_EQ(engine->Infer(nullptr, 1, 2, 2), -1001);
    EXPECT_EQ(engine->Forward(nullptr, 1, 2, 2, kMean, kScale), -1001);
    EXPECT_FALSE(engine->IsDeviceAvailable(5));
    EXPECT_EQ(engine->GetBackendType(), 1000);
    EXPECT_TRUE(log.Entries().empty());  // the null engine's own answers are silent
    testing::internal::CaptureStderr();
    EXPECT_EQ(engine->GetOutputCount(), 0);
    testing::internal::GetCapturedStderr();
    EXPECT_EQ(log.Texts(), std::vector<std::string>{"Unsupported API 132"});
    // Constructed without the configuration.
    EXPECT_EQ(engine->GetDevice(), 0);
    EXPECT_EQ(engine->GetPerformanceMode(), 0);
    EXPECT_EQ(engine->GetCacheDir(), nullptr);
    EXPECT_EQ(engine->shared->cacheDir, "");
    EXPECT_EQ(engine->GetInputBatch(), 1);
  }
}

TEST(EngineFactory, TypeFourGivesTheTFLiteEngineOfTheConfiguration) {
  std::unique_ptr<Engine> engine(LVNet::CreateEngine(ConfigOf(4, 5, 1)));
  ASSERT_NE(engine, nullptr);
  EXPECT_EQ(engine->GetBackendType(), 4);
  EXPECT_TRUE(engine->IsDevice(5));
  EXPECT_TRUE(engine->IsPerformanceMode(1));
  EXPECT_EQ(engine->shared->cacheDir, "/tmp/lv-cache");
}

// The vendor backends' names reach the same operations.
TEST(Engine, BackendNamesForwardToTheSameOperations) {
  LVNet::BackendConfig config = ConfigOf(9, 4, 2);
  LVNet::Backend backend(config);
  lvtest::LogCapture log;
  testing::internal::CaptureStderr();
  EXPECT_EQ(backend.LoadModel("m"), -1000);
  EXPECT_EQ(backend.LoadModelFromMemory("m", 1), -1000);
  EXPECT_EQ(backend.InitWithSize(0, 0), -1000);
  EXPECT_EQ(backend.RunImage(nullptr, 1, 1, 1), -1000);
  EXPECT_EQ(backend.RunImageNormalized(nullptr, 1, 1, 1, kMean, kScale), -1000);
  EXPECT_EQ(backend.RunFloat(nullptr, 3, 1, 1, kMean, kScale), -1000);
  EXPECT_EQ(backend.RunMat(LVNet::Mat(), kMean, kScale), -1000);
  EXPECT_EQ(backend.RunTensor(LVNet::Tensor(), kMean, kScale), -1000);
  EXPECT_FALSE(backend.SupportsDevice(5));
  EXPECT_EQ(backend.RunPixels(nullptr, 1, 1, 1, kMean, kScale), -1000);
  EXPECT_EQ(backend.GetOutputDesc("x").data, nullptr);
  EXPECT_EQ(backend.SetPerformanceLevel(2, 10), -1000);
  EXPECT_EQ(backend.GetOutputInfo(0).n, 0);
  EXPECT_EQ(backend.LegacyOperationA(), -1000);
  EXPECT_EQ(backend.LegacyOperationB(), -1000);
  EXPECT_EQ(backend.BindInputs(), -1000);
  EXPECT_EQ(backend.BindOutput("x", 0), -1000);
  EXPECT_EQ(backend.LoadAndInitFromMemory("m", 1, true), -1000);
  EXPECT_EQ(backend.LoadNamedModel("m", "n"), -1000);
  EXPECT_EQ(backend.SetBatch(2), -1000);
  EXPECT_EQ(backend.ReleaseModel(), -1000);
  testing::internal::GetCapturedStderr();
  EXPECT_EQ(log.Texts(),
            (std::vector<std::string>{
                "Unsupported API 17", "Unsupported API 27", "Unsupported API 47",
                "Unsupported API 67", "Unsupported API 77", "Unsupported API 82",
                "Unsupported API 87", "Unsupported API 172", "Unsupported API 167",
                "Unsupported API 72", "Unsupported API 117", "Unsupported API 102",
                "Unsupported API 112", "Unsupported API 57", "Unsupported API 62",
                "Unsupported API 199", "Unsupported API 209", "Unsupported API 37",
                "Unsupported API 22", "Unsupported API 204", "Unsupported API 52"}));
  log.Clear();
  EXPECT_EQ(backend.GetFirstInferenceTime(), 0.0f);
  EXPECT_EQ(backend.GetTotalInferenceTime(), 0.0f);
  char version[200] = "x";
  backend.GetVersionText(version);
  EXPECT_STREQ(version, "");
  EXPECT_EQ(backend.GetBackendKind(), 9);
  EXPECT_EQ(backend.GetDeviceKind(), 4);
  EXPECT_EQ(backend.GetModeCode(), 2);
  EXPECT_TRUE(backend.IsBackendKind(9));
  EXPECT_FALSE(backend.IsDeviceKind(5));
  EXPECT_TRUE(backend.IsModeCode(2));
  EXPECT_EQ(backend.GetOutputDims(0).w, 0);
  EXPECT_EQ(backend.ReservedOperation(), 0);
  EXPECT_TRUE(log.Entries().empty());
}

}  // namespace
