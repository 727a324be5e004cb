// The selfie segmentation of the model cache, packed for the Neuron runtime (layout 10100),
// through the Neuron session of the runtime's first interface on the stand-in runtime: on the
// Grace Hopper and astronaut photos the mask GetOutputTensor gives lies within one output step
// of cv::dnn on the source graph with the pixels at v / 255, and GetOutputMat gives the
// negated zero point and the scale. The program loads the stand-in from the test-library
// folder once for all its cases. Needs LV_MODEL_MANIFEST (the cache).
#include <dlfcn.h>
#include <gtest/gtest.h>
#include <unistd.h>

#include <algorithm>
#include <cmath>
#include <cstdint>
#include <cstdlib>
#include <cstring>
#include <opencv2/dnn.hpp>
#include <opencv2/imgcodecs.hpp>
#include <opencv2/imgproc.hpp>
#include <string>

#include "lvnet/backends/neuron/NeuronRuntime.h"
#include "lvnet/backends/neuron/NeuronSession4.h"
#include "lvnet/core/Mat.h"

namespace {

constexpr int kSide = 256;

std::string CacheDir() {
  const char* manifest = std::getenv("LV_MODEL_MANIFEST");
  if (manifest == nullptr) return std::string();
  const std::string m(manifest);
  return m.substr(0, m.rfind('/'));
}

TEST(NeuronSessionSelfieRealModel, MaskMatchesOpenCvDnnWithinOneOutputStep) {
  const std::string cache = CacheDir();
  ASSERT_FALSE(cache.empty()) << "LV_MODEL_MANIFEST is not set";
  const std::string model = cache + "/vendor/neuron/selfie_segmentation_256_10100.pkg";
  ASSERT_EQ(access(model.c_str(), R_OK), 0) << model;
  // The table finds the stand-in as "./libneuron_runtime.7.so".
  ASSERT_EQ(chdir(LV_TESTLIB_DIR), 0);
  ASSERT_NE(dlopen(LV_TESTLIB_DIR "/libdmabufheap.so", RTLD_NOW), nullptr);
  ASSERT_TRUE(LVNet::NeuronRuntime::instance().isLoaded());

  LVNet::EngineConfig config;
  config.backendType = 11;
  config.device = 5;
  LVNet::NeuronSession4 session(config);
  ASSERT_EQ(session.LoadAndInit(model.c_str(), true), 0);
  EXPECT_EQ(session.GetInputHeight(), kSide);
  EXPECT_EQ(session.GetInputWidth(), kSide);
  EXPECT_EQ(session.GetInputChannels(), 4);
  ASSERT_EQ(session.GetOutputCount(), 1);
  float offset = 0.0f, scale = 0.0f;
  ASSERT_FALSE(session.GetOutputMat("0", &offset, &scale).empty());
  EXPECT_FLOAT_EQ(scale, 1.0f / 255.0f);
  EXPECT_EQ(offset, 0.0f);

  cv::dnn::Net reference = cv::dnn::readNetFromONNX(cache + "/onnx/selfie_segmentation.onnx");
  ASSERT_FALSE(reference.empty());
  for (const char* photo : {"grace_hopper_512x512.jpg", "astronaut.png"}) {
    SCOPED_TRACE(photo);
    const cv::Mat bgr = cv::imread(std::string(LV_SAMPLE_DIR) + "/" + photo);
    ASSERT_FALSE(bgr.empty()) << "no sample photo in " << LV_SAMPLE_DIR;
    cv::Mat small, rgb;
    cv::resize(bgr, small, cv::Size(kSide, kSide), 0, 0, cv::INTER_AREA);
    cv::cvtColor(small, rgb, cv::COLOR_BGR2RGB);
    ASSERT_TRUE(rgb.isContinuous());
    // A three-channel image: the session converts it to the input's four channels.
    ASSERT_EQ(session.RunImage(rgb.data, LVNet::MAT_RGB, kSide, kSide), 0);
    const LVNet::Tensor mask = session.GetOutputTensor("0");
    ASSERT_EQ(mask.count(), int64_t{kSide} * kSide);

    reference.setInput(cv::dnn::blobFromImage(rgb, 1.0 / 255.0));
    const cv::Mat want = reference.forward();
    ASSERT_EQ(want.total(), static_cast<size_t>(mask.count()));
    const float* w = want.ptr<float>();
    double worst = 0.0;
    int64_t person = 0;
    for (int64_t i = 0; i < mask.count(); ++i) {
      const float got = mask.data()[i];
      worst = std::max(worst, std::fabs(static_cast<double>(got) - w[i]));
      person += got > 0.5f ? 1 : 0;
    }
    EXPECT_LE(worst, scale * 1.0001);
    // A person fills part of the frame, not all of it.
    EXPECT_GT(person, mask.count() / 10);
    EXPECT_LT(person, mask.count() * 9 / 10);
  }
}

}  // namespace
