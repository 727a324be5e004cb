// BlazeFace front-128 of the model cache, packed as plain and scrambled SNPE containers, through
// the SNPE engine on the stand-in "libSNPE.so", against the same channel-last graph on
// cv::dnn: Grace Hopper scaled to 128, normalised to [-1, 1] with mean 127.5 and scale
// 1/127.5, which the engine copies byte for byte. Every dequantised output lies within one
// output step of the float network wherever the float value is inside the output's
// calibrated range. Needs LV_MODEL_MANIFEST (the cache).
#include <dlfcn.h>
#include <gtest/gtest.h>

#include <cmath>
#include <cstdint>
#include <cstdlib>
#include <memory>
#include <opencv2/dnn.hpp>
#include <opencv2/imgcodecs.hpp>
#include <opencv2/imgproc.hpp>
#include <string>
#include <vector>

#include "SnpeBackendTestSupport.h"
#include "lvnet/backends/snpe/SnpeBackend.h"
#include "lvnet/core/Mat.h"
#include "platform/runtimes/snpe/SnpeStandIn.h"

namespace {

constexpr int kSide = 128;
const char* const kOutputs[] = {"Identity:0", "Identity_1:0", "Identity_2:0", "Identity_3:0"};

std::string CacheDir() {
  const char* manifest = std::getenv("LV_MODEL_MANIFEST");
  if (manifest == nullptr) return std::string();
  const std::string m(manifest);
  return m.substr(0, m.rfind('/'));
}

// The photo scaled to the network's side, RGB.
cv::Mat Photo() {
  const cv::Mat bgr = cv::imread(std::string(LV_SAMPLE_DIR) + "/grace_hopper_512x512.jpg");
  if (bgr.empty()) return cv::Mat();
  cv::Mat small, rgb;
  cv::resize(bgr, small, cv::Size(kSide, kSide), 0, 0, cv::INTER_AREA);
  cv::cvtColor(small, rgb, cv::COLOR_BGR2RGB);
  return rgb;
}

// The program's only test: the runtime table opens the stand-in from the working folder.
TEST(SnpeBlazeFaceRealModel, OutputsMatchTheFloatNetworkWithinOneStep) {
  const std::string cache = CacheDir();
  ASSERT_FALSE(cache.empty()) << "LV_MODEL_MANIFEST is not set";
  const std::string variant = SnpeTest::VariantDir(SnpeTest::kMajor2);
  ASSERT_EQ(access((variant + "/libSNPE.so").c_str(), R_OK), 0) << "no stand-in in " << variant;
  ASSERT_EQ(chdir(variant.c_str()), 0);
  ASSERT_TRUE(LVNet::SnpeRuntime::instance().isLoaded());
  {
    const cv::Mat rgb = Photo();
    ASSERT_FALSE(rgb.empty()) << "no sample photo in " << LV_SAMPLE_DIR;
    ASSERT_TRUE(rgb.isContinuous());

    cv::Mat normalised;
    rgb.convertTo(normalised, CV_32F, 1.0 / 127.5, -1.0);
    void* library = dlopen("./libSNPE.so", RTLD_NOW | RTLD_NOLOAD);
    ASSERT_NE(library, nullptr);
    const auto lastInput = reinterpret_cast<LvSnpeStandInLastInputFn>(
        dlsym(library, LV_SNPE_STANDIN_LAST_INPUT_ENTRY));
    dlclose(library);
    ASSERT_NE(lastInput, nullptr);

    for (const char* file : {"blazeface_front_128.dlc", "blazeface_front_128_scrambled.dlc"}) {
      SCOPED_TRACE(file);
      LVNet::SnpeBackend backend(SnpeTest::SnpeConfig(0));
      const std::string path = cache + "/vendor/snpe/" + file;
      ASSERT_EQ(backend.LoadAndInit(path.c_str(), true), 0) << path;
      ASSERT_EQ((std::vector<int32_t>{backend.GetInputBatch(), backend.GetInputHeight(),
                                      backend.GetInputWidth(), backend.GetInputChannels()}),
                (std::vector<int32_t>{1, kSide, kSide, 3}));
      ASSERT_EQ(backend.GetOutputCount(), 4);
      const float mean[3] = {127.5f, 127.5f, 127.5f};
      const float scale[3] = {1 / 127.5f, 1 / 127.5f, 1 / 127.5f};
      const LVNet::Mat image(kSide, kSide, LVNet::MAT_RGB, rgb.data);
      ASSERT_EQ(backend.RunMat(image, mean, scale), 0);

      const float* fed = nullptr;
      size_t fedCount = 0;
      uint64_t fedOffset = 0;
      float fedStep = 0.0f;
      ASSERT_EQ(lastInput("input:0", &fed, &fedCount, &fedOffset, &fedStep), 0);
      ASSERT_EQ(fedCount, static_cast<size_t>(kSide) * kSide * 3);
      EXPECT_EQ(fedOffset, 128u);
      EXPECT_FLOAT_EQ(fedStep, 2.0f / 255.0f);
      double inputError = 0.0;
      for (size_t i = 0; i < fedCount; ++i) {
        inputError = std::max(inputError, static_cast<double>(std::fabs(
                                              fed[i] - normalised.ptr<float>()[i])));
      }
      EXPECT_LE(inputError, 0.5 * fedStep + 1e-6);

      // The float reference: the source graph, channel last, on the values the network read.
      cv::dnn::Net net =
          cv::dnn::readNetFromONNX(cache + "/src/face_detection_front_128x128_barracuda.onnx");
      ASSERT_FALSE(net.empty());
      std::vector<float> fedValues(fed, fed + fedCount);
      const int dims[4] = {1, kSide, kSide, 3};
      net.setInput(cv::Mat(4, dims, CV_32F, fedValues.data()));
      std::vector<cv::Mat> reference;
      net.forward(reference, std::vector<cv::String>(std::begin(kOutputs), std::end(kOutputs)));
      ASSERT_EQ(reference.size(), 4u);

      for (int o = 0; o < 4; ++o) {
        SCOPED_TRACE(kOutputs[o]);
        float offset = 0.0f, step = 0.0f;
        ASSERT_FALSE(backend.GetOutputMat(kOutputs[o], &offset, &step).empty());
        ASSERT_GT(step, 0.0f);
        const LVNet::Tensor tensor = backend.GetOutputTensor(kOutputs[o]);
        ASSERT_FALSE(tensor.empty());
        const cv::Mat& ref = reference[o];
        ASSERT_EQ(static_cast<size_t>(tensor.count()), ref.total());
        // The tensor is channel first; the reference keeps the graph's channel-last order.
        const int32_t N = tensor.dim(0), C = tensor.dim(1), H = tensor.dim(2), W = tensor.dim(3);
        const double lo = -offset * static_cast<double>(step);
        const double hi = (255.0 - offset) * static_cast<double>(step);
        size_t compared = 0, outside = 0;
        double worst = 0.0;
        for (int32_t i = 0; i < N; ++i) {
          for (int32_t j = 0; j < C; ++j) {
            for (int32_t k = 0; k < H; ++k) {
              for (int32_t l = 0; l < W; ++l) {
                const float got = tensor.data()[((i * C + j) * H + k) * W + l];
                const float want = ref.ptr<float>()[((i * H + k) * W + l) * C + j];
                if (want < lo || want > hi) {
                  ++outside;
                  continue;
                }
                ++compared;
                worst = std::max(worst, static_cast<double>(std::fabs(got - want)));
              }
            }
          }
        }
        EXPECT_GT(compared, ref.total() * 9 / 10) << outside << " values outside the range";
        EXPECT_LE(worst, step + 1e-4) << "step " << step;
      }
    }
  }
}

}  // namespace
