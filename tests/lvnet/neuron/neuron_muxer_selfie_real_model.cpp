// The selfie segmentation of the model cache as one of three networks of a DLA-muxer package,
// chosen by name through the Neuron engine CreateEngine builds for backend type 5 on the
// stand-in runtime: on the Grace Hopper and astronaut photos the mask codes the muxer session
// gives (its tensors are the output's bytes, without dequantisation) lie within one output
// step of cv::dnn on the source graph with the pixels at v / 255, run synchronously and
// behind a fence. The program loads the stand-in from the test-library folder once for all
// its cases. Needs LV_MODEL_MANIFEST (the cache).
#include <dlfcn.h>
#include <gtest/gtest.h>
#include <unistd.h>

#include <algorithm>
#include <cmath>
#include <cstdint>
#include <cstdlib>
#include <memory>
#include <opencv2/dnn.hpp>
#include <opencv2/imgcodecs.hpp>
#include <opencv2/imgproc.hpp>
#include <string>

#include "lvnet/backends/neuron/NeuronBackend.h"
#include "lvnet/backends/neuron/NeuronRuntime.h"
#include "lvnet/core/Engine.h"
#include "lvnet/core/Mat.h"

namespace {

constexpr int kSide = 256;
constexpr float kStep = 1.0f / 255.0f;  // the packed output's scale

std::string CacheDir() {
  const char* manifest = std::getenv("LV_MODEL_MANIFEST");
  if (manifest == nullptr) return std::string();
  const std::string m(manifest);
  return m.substr(0, m.rfind('/'));
}

TEST(NeuronMuxerSelfieRealModel, NetworkChosenByNameMatchesOpenCvDnn) {
  const std::string cache = CacheDir();
  ASSERT_FALSE(cache.empty()) << "LV_MODEL_MANIFEST is not set";
  const std::string model = cache + "/vendor/neuron/selfie_segmentation_256_muxer.zip";
  ASSERT_EQ(access(model.c_str(), R_OK), 0) << model;
  // The table finds the stand-in as "./libneuron_runtime.7.so".
  ASSERT_EQ(chdir(LV_TESTLIB_DIR), 0);
  ASSERT_NE(dlopen(LV_TESTLIB_DIR "/libdmabufheap.so", RTLD_NOW), nullptr);
  ASSERT_TRUE(LVNet::NeuronRuntime::instance().isLoaded());

  LVNet::EngineConfig config;
  config.backendType = 5;
  config.device = 5;
  std::unique_ptr<LVNet::Engine> engine(LVNet::CreateEngine(config));
  ASSERT_NE(dynamic_cast<LVNet::NeuronBackend*>(engine.get()), nullptr);
  ASSERT_EQ(engine->LoadNamedModel(model.c_str(), "selfie"), 0);
  ASSERT_EQ(engine->Init(), 0);
  EXPECT_EQ(engine->GetInputHeight(), kSide);
  EXPECT_EQ(engine->GetInputWidth(), kSide);
  EXPECT_EQ(engine->GetInputChannels(), 4);
  ASSERT_EQ(engine->GetOutputCount(), 1);

  cv::dnn::Net reference = cv::dnn::readNetFromONNX(cache + "/onnx/selfie_segmentation.onnx");
  ASSERT_FALSE(reference.empty());
  for (const char* photo : {"grace_hopper_512x512.jpg", "astronaut.png"}) {
    const cv::Mat bgr = cv::imread(std::string(LV_SAMPLE_DIR) + "/" + photo);
    ASSERT_FALSE(bgr.empty()) << "no sample photo in " << LV_SAMPLE_DIR;
    cv::Mat small, rgb, rgba;
    cv::resize(bgr, small, cv::Size(kSide, kSide), 0, 0, cv::INTER_AREA);
    cv::cvtColor(small, rgb, cv::COLOR_BGR2RGB);
    cv::cvtColor(small, rgba, cv::COLOR_BGR2RGBA);
    ASSERT_TRUE(rgba.isContinuous());
    reference.setInput(cv::dnn::blobFromImage(rgb, 1.0 / 255.0));
    const cv::Mat want = reference.forward();
    ASSERT_EQ(want.total(), static_cast<size_t>(kSide) * kSide);
    for (const bool fenced : {false, true}) {
      SCOPED_TRACE(std::string(photo) + (fenced ? " fenced" : " synchronous"));
      const LVNet::Mat image(kSide, kSide, LVNet::MAT_RGBA, rgba.data);
      ASSERT_EQ(engine->InferMatAsync(image, nullptr, nullptr, !fenced), 0);
      ASSERT_EQ(engine->Wait(), 0);
      const LVNet::Tensor mask = engine->GetOutputTensor("0");
      ASSERT_EQ(mask.count(), int64_t{kSide} * kSide);
      const float* w = want.ptr<float>();
      double worst = 0.0;
      int64_t person = 0;
      for (int64_t i = 0; i < mask.count(); ++i) {
        const float got = mask.data()[i] * kStep;
        worst = std::max(worst, std::fabs(static_cast<double>(got) - w[i]));
        person += got > 0.5f ? 1 : 0;
      }
      EXPECT_LE(worst, kStep * 1.0001);
      // A person fills part of the frame, not all of it.
      EXPECT_GT(person, mask.count() / 10);
      EXPECT_LT(person, mask.count() * 9 / 10);
    }
  }
}

}  // namespace
