// The selfie segmentation of the model cache through the Neuron session of the runtime's
// second interface on the stand-in runtime: the packed model (layout 10100) and the compiled
// network inside it as a raw network, each from a file and from memory, at the runtime majors
// 5, 6 and 7 (the stand-in reports the one a case sets, and reads that major's record
// layout), run and enqueued, and both files through the engine the factory builds for backend
// type 5 on device 5. On the Grace Hopper and astronaut photos the mask lies within one
// output step of cv::dnn on the source graph with the pixels at v / 255. The program loads the
// stand-in from the test-library folder once for all its cases. Needs LV_MODEL_MANIFEST (the
// cache).
#include <dlfcn.h>
#include <gtest/gtest.h>
#include <lv_platform/StandInRuntime.h>
#include <unistd.h>

#include <algorithm>
#include <cmath>
#include <cstdint>
#include <cstdlib>
#include <cstring>
#include <fstream>
#include <iterator>
#include <memory>
#include <opencv2/dnn.hpp>
#include <opencv2/imgcodecs.hpp>
#include <opencv2/imgproc.hpp>
#include <string>
#include <vector>

#include "lvnet/backends/neuron/NeuronRuntime.h"
#include "lvnet/backends/neuron/NeuronSession5.h"
#include "lvnet/core/Engine.h"
#include "lvnet/core/Mat.h"

namespace {

constexpr int kSide = 256;
constexpr size_t kNetworkOffset = 304;  // of a 10100 packed model

std::string CacheDir() {
  const char* manifest = std::getenv("LV_MODEL_MANIFEST");
  if (manifest == nullptr) return std::string();
  const std::string m(manifest);
  return m.substr(0, m.rfind('/'));
}

std::vector<uint8_t> ReadBytes(const std::string& path) {
  std::ifstream file(path, std::ios::binary);
  return std::vector<uint8_t>(std::istreambuf_iterator<char>(file),
                              std::istreambuf_iterator<char>());
}

uint32_t U32(const uint8_t* p) {
  uint32_t v;
  std::memcpy(&v, p, 4);
  return v;
}

const LvStandInControl* Control() {
  void* lib = dlopen("./libneuron_runtime.7.so", RTLD_NOW | RTLD_NOLOAD);
  if (lib == nullptr) return nullptr;
  dlclose(lib);  // the table keeps its own reference
  const auto entry = reinterpret_cast<LvStandInControlEntry>(dlsym(lib, LV_STANDIN_CONTROL_ENTRY));
  return entry != nullptr ? entry() : nullptr;
}

struct Photo {
  std::string name;
  cv::Mat rgb;   // kSide x kSide
  cv::Mat want;  // cv::dnn's mask
};

TEST(NeuronSession5SelfieRealModel, MaskMatchesOpenCvDnnAtEveryMajorRunAndEnqueued) {
  const std::string cache = CacheDir();
  ASSERT_FALSE(cache.empty()) << "LV_MODEL_MANIFEST is not set";
  const std::string packedPath = cache + "/vendor/neuron/selfie_segmentation_256_10100.pkg";
  const std::vector<uint8_t> packed = ReadBytes(packedPath);
  ASSERT_GT(packed.size(), kNetworkOffset + 32) << packedPath;
  ASSERT_EQ(U32(&packed[12]), 10100u);
  const std::vector<uint8_t> raw(packed.begin() + kNetworkOffset, packed.end());
  // The raw network's output codes, read from its one output record.
  const uint32_t inputs = U32(&raw[16]);
  ASSERT_EQ(U32(&raw[20]), 1u);
  const uint8_t* outRecord = &raw[32 + 32 * size_t{inputs}];
  float outScale = 0.0f;
  std::memcpy(&outScale, outRecord + 24, 4);
  const int32_t outZero = static_cast<int32_t>(U32(outRecord + 28));
  ASSERT_GT(outScale, 0.0f);

  char tmp[] = "/tmp/lv_neuron5_selfie_XXXXXX";
  ASSERT_NE(mkdtemp(tmp), nullptr);
  const std::string rawPath = std::string(tmp) + "/selfie.nbg";
  {
    std::ofstream file(rawPath, std::ios::binary);
    file.write(reinterpret_cast<const char*>(raw.data()), static_cast<std::streamsize>(raw.size()));
    ASSERT_TRUE(static_cast<bool>(file));
  }

  // The table finds the stand-in as "./libneuron_runtime.7.so".
  ASSERT_EQ(chdir(LV_TESTLIB_DIR), 0);
  ASSERT_NE(dlopen(LV_TESTLIB_DIR "/libdmabufheap.so", RTLD_NOW), nullptr);
  ASSERT_TRUE(LVNet::NeuronRuntime::instance().isLoaded());
  const LvStandInControl* control = Control();
  ASSERT_NE(control, nullptr);

  cv::dnn::Net reference = cv::dnn::readNetFromONNX(cache + "/onnx/selfie_segmentation.onnx");
  ASSERT_FALSE(reference.empty());
  std::vector<Photo> photos;
  for (const char* name : {"grace_hopper_512x512.jpg", "astronaut.png"}) {
    const cv::Mat bgr = cv::imread(std::string(LV_SAMPLE_DIR) + "/" + name);
    ASSERT_FALSE(bgr.empty()) << "no sample photo " << name << " in " << LV_SAMPLE_DIR;
    Photo photo;
    photo.name = name;
    cv::Mat small;
    cv::resize(bgr, small, cv::Size(kSide, kSide), 0, 0, cv::INTER_AREA);
    cv::cvtColor(small, photo.rgb, cv::COLOR_BGR2RGB);
    ASSERT_TRUE(photo.rgb.isContinuous());
    reference.setInput(cv::dnn::blobFromImage(photo.rgb, 1.0 / 255.0));
    photo.want = reference.forward().clone();
    ASSERT_EQ(photo.want.total(), size_t{kSide} * kSide);
    photos.push_back(photo);
  }

  LVNet::EngineConfig config;
  config.backendType = 5;
  config.device = 5;
  int cases = 0;
  for (int major : {5, 6, 7}) {
    control->setVersion(major, 0, 0, nullptr);
    // The session itself on every road, and the engine the factory builds for type 5 from
    // the two files.
    for (int road = 0; road < 6; ++road) {
      const bool isPacked = road % 2 == 0;
      const bool fromFile = road < 2 || road >= 4;
      const bool viaFactory = road >= 4;
      SCOPED_TRACE(std::to_string(major) + (isPacked ? " packed" : " raw") +
                   (fromFile ? " file" : " memory") + (viaFactory ? " through the factory" : ""));
      std::unique_ptr<LVNet::Engine> engine(viaFactory ? LVNet::CreateEngine(config)
                                                       : new LVNet::NeuronSession5(config));
      ASSERT_NE(engine, nullptr);
      LVNet::Engine& session = *engine;
      if (fromFile) {
        ASSERT_EQ(session.LoadAndInit((isPacked ? packedPath : rawPath).c_str(), true), 0);
      } else {
        const std::vector<uint8_t>& bytes = isPacked ? packed : raw;
        ASSERT_EQ(session.LoadAndInitFromMemory(bytes.data(), bytes.size(), true), 0);
      }
      EXPECT_EQ(session.GetInputHeight(), kSide);
      EXPECT_EQ(session.GetInputWidth(), kSide);
      ASSERT_EQ(session.GetOutputCount(), 1);
      for (bool enqueued : {false, true}) {
        for (const Photo& photo : photos) {
          SCOPED_TRACE(photo.name + (enqueued ? " enqueued" : " run"));
          ++cases;
          const LVNet::Mat image(kSide, kSide, LVNet::MAT_RGB, photo.rgb.data);
          ASSERT_EQ(session.InferMatAsync(image, nullptr, nullptr, !enqueued), 0);
          if (enqueued) {
            ASSERT_EQ(session.Wait(), 0);
          }
          const LVNet::Tensor mask = session.GetOutputTensor("0");
          ASSERT_EQ(mask.count(), int64_t{kSide} * kSide);
          const float* w = photo.want.ptr<float>();
          double worst = 0.0;
          int64_t person = 0;
          for (int64_t i = 0; i < mask.count(); ++i) {
            float got = mask.data()[i];
            // A raw network's codes are given plainly.
            if (!isPacked) got = (got - static_cast<float>(outZero)) * outScale;
            worst = std::max(worst, std::fabs(static_cast<double>(got) - w[i]));
            person += got > 0.5f ? 1 : 0;
          }
          EXPECT_LE(worst, outScale * 1.0001);
          // A person fills part of the frame, not all of it.
          EXPECT_GT(person, mask.count() / 10);
          EXPECT_LT(person, mask.count() * 9 / 10);
        }
      }
    }
  }
  EXPECT_EQ(cases, 3 * 6 * 2 * 2);
  unlink(rawPath.c_str());
  rmdir(tmp);
}

}  // namespace
