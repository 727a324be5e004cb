// The selfie segmentation of the model cache, packed for the Neuron runtime (layout 10100),
// through the stand-in runtime's own entries: on the Grace Hopper and astronaut photos the
// 8-bit mask, dequantised with the description block's scale and zero point, lies within one
// output step of cv::dnn on the source graph with the pixels at v / 255. Needs
// LV_MODEL_MANIFEST (the cache).
#include <dlfcn.h>
#include <gtest/gtest.h>
#include <opencv2/dnn.hpp>
#include <opencv2/imgcodecs.hpp>
#include <opencv2/imgproc.hpp>

#include <cmath>
#include <cstdint>
#include <cstdlib>
#include <cstring>
#include <fstream>
#include <iterator>
#include <string>
#include <vector>

#include "lv_vendor/Neuron.h"

namespace {

constexpr int kSide = 256;
// The network starts at this byte of the packed file and runs to its end. The fields read from
// fixed places below all lie before it.
constexpr size_t kNetworkOffset = 304;

// The cache is the folder that holds the manifest, so "/data/cache/list.json" gives "/data/cache".
// An unset variable gives an empty string, which the test turns into a failure with a message.
std::string CacheDir() {
  const char* manifest = std::getenv("LV_MODEL_MANIFEST");
  if (manifest == nullptr) return std::string();
  const std::string m(manifest);
  return m.substr(0, m.rfind('/'));
}

// A file that cannot be opened gives an empty vector, not an error, so the caller has to check the
// size before it indexes into the bytes.
std::vector<uint8_t> ReadFile(const std::string& path) {
  std::ifstream in(path, std::ios::binary);
  return std::vector<uint8_t>(std::istreambuf_iterator<char>(in), std::istreambuf_iterator<char>());
}

// Copies the bytes because a position in a byte buffer need not be aligned for a float. The value
// is taken in the host's byte order.
float F32(const uint8_t* p) {
  float value;
  std::memcpy(&value, p, 4);
  return value;
}

// The header gives just the signature through decltype, and the address comes from the opened
// library. A name the library lacks gives null, so the test checks all the pointers before it
// calls one.
template <typename Fn>
Fn Entry(void* handle, const char* name) {
  return reinterpret_cast<Fn>(dlsym(handle, name));
}

TEST(NeuronSelfieRealModel, StandInMaskMatchesOpenCvDnnWithinOneOutputStep) {
  const std::string cache = CacheDir();
  ASSERT_FALSE(cache.empty()) << "LV_MODEL_MANIFEST is not set";
  const std::vector<uint8_t> packed =
      ReadFile(cache + "/vendor/neuron/selfie_segmentation_256_10100.pkg");
  ASSERT_GT(packed.size(), kNetworkOffset);
  uint32_t layout = 0;
  uint64_t size = 0;
  // The size field counts the network alone. It must equal what is left of the file after the
  // offset, so a truncated file stops here and not inside the runtime.
  std::memcpy(&layout, &packed[12], 4);
  std::memcpy(&size, &packed[16], 8);
  ASSERT_EQ(layout, 10100u);
  ASSERT_EQ(size, packed.size() - kNetworkOffset);
  // The scale is at byte 112 and the zero point at byte 240, both below 304, so the size check
  // above covers these reads.
  const float scale = F32(&packed[32 + 80]);
  const float zero = F32(&packed[32 + 208]);
  EXPECT_FLOAT_EQ(scale, 1.0f / 255.0f);
  EXPECT_EQ(zero, 0.0f);

  void* lib = dlopen((std::string(LV_TESTLIB_DIR) + "/libneuron_runtime.7.so").c_str(),
                     RTLD_NOW | RTLD_LOCAL);
  ASSERT_NE(lib, nullptr) << dlerror();
  const auto create = Entry<decltype(&NeuronRuntime_create)>(lib, "NeuronRuntime_create");
  const auto load = Entry<decltype(&NeuronRuntime_loadNetworkFromBuffer)>(
      lib, "NeuronRuntime_loadNetworkFromBuffer");
  const auto inputSize =
      Entry<decltype(&NeuronRuntime_getInputSize)>(lib, "NeuronRuntime_getInputSize");
  const auto dimsOf = Entry<decltype(&NeuronRuntime_getInputPaddedDimensions)>(
      lib, "NeuronRuntime_getInputPaddedDimensions");
  const auto setInput = Entry<decltype(&NeuronRuntime_setInput)>(lib, "NeuronRuntime_setInput");
  const auto setOutput = Entry<decltype(&NeuronRuntime_setOutput)>(lib, "NeuronRuntime_setOutput");
  const auto infer = Entry<decltype(&NeuronRuntime_inference)>(lib, "NeuronRuntime_inference");
  const auto release = Entry<decltype(&NeuronRuntime_release)>(lib, "NeuronRuntime_release");
  ASSERT_TRUE(create && load && inputSize && dimsOf && setInput && setOutput && infer && release);

  const NeuronCreateOptions options = {4, 1, 0, 1, 1, 0};
  void* runtime = nullptr;
  ASSERT_EQ(create(&options, &runtime), 0);
  ASSERT_EQ(load(runtime, &packed[kNetworkOffset], packed.size() - kNetworkOffset), 0);
  size_t bytes = 0;
  NeuronDims dims;
  ASSERT_EQ(inputSize(runtime, 0, &bytes), 0);
  ASSERT_EQ(dimsOf(runtime, 0, &dims), 0);
  // The padded dimensions equal the plain image, 256 x 256 x 4 = 262144 bytes, so the pixels can
  // be handed over without row padding.
  EXPECT_EQ(std::vector<uint32_t>(dims.dims, dims.dims + 4),
            (std::vector<uint32_t>{1, kSide, kSide, 4}));
  EXPECT_EQ(bytes, size_t{kSide} * kSide * 4);

  cv::dnn::Net reference = cv::dnn::readNetFromONNX(cache + "/onnx/selfie_segmentation.onnx");
  ASSERT_FALSE(reference.empty());
  for (const char* photo : {"grace_hopper_512x512.jpg", "astronaut.png"}) {
    SCOPED_TRACE(photo);
    const cv::Mat bgr = cv::imread(std::string(LV_SAMPLE_DIR) + "/" + photo);
    ASSERT_FALSE(bgr.empty()) << "no sample photo in " << LV_SAMPLE_DIR;
    cv::Mat small, rgba, rgb;
    // Both networks get their pixels from this one resized image, so the resize adds nothing to
    // the difference measured below.
    cv::resize(bgr, small, cv::Size(kSide, kSide), 0, 0, cv::INTER_AREA);
    cv::cvtColor(small, rgba, cv::COLOR_BGR2RGBA);
    cv::cvtColor(small, rgb, cv::COLOR_BGR2RGB);
    // The runtime gets one pointer and one byte count, so there must be no gaps between the rows.
    ASSERT_TRUE(rgba.isContinuous());
    // A fresh zeroed mask for each photo: a run that writes nothing fails the person count and
    // cannot pass on the previous photo's result.
    std::vector<uint8_t> mask(size_t{kSide} * kSide, 0);
    // Both buffers are locals of this iteration, so they are set again before each run. total()
    // counts pixels, hence the factor 4.
    ASSERT_EQ(setInput(runtime, 0, rgba.data, rgba.total() * 4, -1), 0);
    ASSERT_EQ(setOutput(runtime, 0, mask.data(), mask.size(), -1), 0);
    ASSERT_EQ(infer(runtime), 0);

    // The source graph takes three float channels, while the packed network takes four bytes per
    // pixel.
    reference.setInput(cv::dnn::blobFromImage(rgb, 1.0 / 255.0));
    const cv::Mat want = reference.forward();
    ASSERT_EQ(want.total(), mask.size());
    const float* w = want.ptr<float>();
    double worst = 0.0;
    size_t person = 0;
    for (size_t i = 0; i < mask.size(); ++i) {
      const float got = (mask[i] - zero) * scale;
      worst = std::max(worst, std::fabs(static_cast<double>(got) - w[i]));
      // With scale 1/255 and zero point 0, code 128 gives 0.502 and counts as person, while 127
      // gives 0.498 and does not.
      person += got > 0.5f ? 1 : 0;
    }
    // The small factor leaves room for float rounding when the difference is exactly one step.
    EXPECT_LE(worst, scale * 1.0001);
    // A person fills part of the frame, not all of it.
    EXPECT_GT(person, mask.size() / 10);
    // For 65536 pixels the count must be above 6553 and below 58982, so a constant mask fails.
    EXPECT_LT(person, mask.size() * 9 / 10);
  }
  release(runtime);
}

}  // namespace
