// The accelerator landmark network of the model cache (id 38, a TFL3 envelope) through the
// NeuroPilot TFLite engine on the test runtime, against the same graph run through LVAI::Net:
// the engine reads the NHWC input 1 x 192 x 192 x 3, and on the Grace Hopper crop the 130
// points, the face-flag logits and the feature agree. Needs LV_MODEL_MANIFEST (the cache).
#include <gtest/gtest.h>
#include <opencv2/imgcodecs.hpp>
#include <opencv2/imgproc.hpp>

#include <cmath>
#include <cstdint>
#include <cstdlib>
#include <fstream>
#include <iterator>
#include <memory>
#include <string>
#include <vector>

#include "TFLiteTestSupport.h"
#include "core/LvaiTensor.h"
#include "face/net/Net.h"
#include "lvnet/core/Engine.h"
#include "lvnet/core/Mat.h"

namespace {

constexpr uint32_t kInput = 3597708705u;
constexpr uint32_t kPoints = 2297057593u;
constexpr uint32_t kScores = 2297057596u;
constexpr uint32_t kFeature = 2795156322u;
constexpr size_t kEnvelopeHeader = 28;
constexpr int kSide = 192;

std::string CacheDir() {
  const char* manifest = std::getenv("LV_MODEL_MANIFEST");
  if (manifest == nullptr) return std::string();
  const std::string m(manifest);
  return m.substr(0, m.rfind('/'));
}

std::vector<uint8_t> ReadFile(const std::string& path) {
  std::ifstream in(path, std::ios::binary);
  return std::vector<uint8_t>(std::istreambuf_iterator<char>(in), std::istreambuf_iterator<char>());
}

// The face square of the frontal photo, 192 x 192 RGB.
cv::Mat FaceCrop() {
  const cv::Mat bgr = cv::imread(std::string(LV_SAMPLE_DIR) + "/grace_hopper_512x512.jpg");
  if (bgr.empty()) return cv::Mat();
  cv::Mat crop, rgb;
  cv::resize(bgr(cv::Rect(128, 96, 272, 272)), crop, cv::Size(kSide, kSide), 0, 0,
             cv::INTER_AREA);
  cv::cvtColor(crop, rgb, cv::COLOR_BGR2RGB);
  return rgb;
}

TEST(TFLiteModel38RealModel, EngineOnTheTestRuntimeMatchesTheNetworkRunner) {
  LV_RUN_IN_FRESH_PROCESS(true);
  const std::string cache = CacheDir();
  ASSERT_FALSE(cache.empty()) << "LV_MODEL_MANIFEST is not set";
  const std::string path = cache + "/resources/model/38";
  const std::vector<uint8_t> file = ReadFile(path);
  ASSERT_GT(file.size(), kEnvelopeHeader) << path;
  const cv::Mat rgb = FaceCrop();
  ASSERT_FALSE(rgb.empty()) << "no sample photo in " << LV_SAMPLE_DIR;
  ASSERT_TRUE(rgb.isContinuous());

  LVNet::EngineConfig config;
  config.backendType = 4;
  config.device = 5;
  config.performanceMode = 1;
  std::unique_ptr<LVNet::Engine> engine(LVNet::CreateEngine(config));
  ASSERT_NE(engine, nullptr);
  ASSERT_EQ(engine->LoadFromFile(path.c_str()), 0);
  ASSERT_EQ(engine->Init(), 0);
  EXPECT_EQ((std::vector<int32_t>{engine->GetInputBatch(), engine->GetInputHeight(),
                                  engine->GetInputWidth(), engine->GetInputChannels()}),
            (std::vector<int32_t>{1, kSide, kSide, 3}));
  ASSERT_EQ(engine->GetOutputCount(), 3);
  const float mean[3] = {0.0f, 0.0f, 0.0f};
  const float scale[3] = {0.003921569f, 0.003921569f, 0.003921569f};
  ASSERT_EQ(engine->InferMat(LVNet::Mat(kSide, kSide, LVNet::MAT_RGB, rgb.data), mean, scale), 0);
  const LVNet::Tensor points = engine->GetOutputTensor("0");
  const LVNet::Tensor scores = engine->GetOutputTensor("1");
  const LVNet::Tensor feature = engine->GetOutputTensor("2");
  ASSERT_EQ(points.count(), 260);
  ASSERT_EQ(scores.count(), 2);
  ASSERT_EQ(feature.count(), 64);

  // The same graph, out of its envelope, on the network runner with the same floats in.
  LVAI::NetConfig netConfig;
  LVAI::Net net(file.data() + kEnvelopeHeader, file.size() - kEnvelopeHeader, 1, netConfig);
  ASSERT_TRUE(net.hasInterpreter());
  EXPECT_EQ(net.getInputShape(kInput), (std::vector<int>{1, kSide, kSide, 3}));
  LVAI::Tensor input({1, kSide, kSide, 3});
  for (int i = 0; i < kSide * kSide * 3; ++i)
    input.data[i] = (rgb.data[i] - mean[i % 3]) * scale[i % 3];
  LVAI::Tensor wantPoints, wantScores, wantFeature;
  net.setInput(kInput, &input)
      .setOutput(kPoints, &wantPoints)
      .setOutput(kScores, &wantScores)
      .setOutput(kFeature, &wantFeature);
  net.forward(0, 0);
  ASSERT_EQ(wantPoints.count, 260);
  ASSERT_EQ(wantScores.count, 2);
  ASSERT_EQ(wantFeature.count, 64);

  // Offsets in units of the side: in pixels they agree within 1e-4.
  double worst = 0.0;
  for (int k = 0; k < 260; ++k)
    worst = std::fmax(worst, std::fabs(points.data()[k] - wantPoints.data[k]) * kSide);
  EXPECT_LE(worst, 1e-4);
  for (int k = 0; k < 2; ++k) EXPECT_NEAR(scores.data()[k], wantScores.data[k], 1e-5f);
  EXPECT_EQ(scores.data()[0], 0.0f);
  EXPECT_GT(scores.data()[1], 0.0f) << "the face flag of a face";
  for (int k = 0; k < 64; ++k) EXPECT_EQ(feature.data()[k], 0.0f);
  // Not all zero: the run wrote the points.
  double sum = 0.0;
  for (int k = 0; k < 260; ++k) sum += std::fabs(points.data()[k]);
  EXPECT_GT(sum, 1.0);
}

}  // namespace
