// The 468-point face mesh of the model cache through the first-generation QNN session on the
// stand-in reporting core API 1.12: the 8-bit context binary with its outputs made 16-bit (the
// 16-bit binary's scales and offsets), in a 10200 container for the HTP, run on Grace Hopper's
// face crop (192 x 192 RGB) with mean 0 and scale 1/255, which the 8-bit input's codes equal.
// The pixels must be bound as they are (no requantisation warning), and the 1404 coordinates
// lie within one output step of the graph on cv::dnn from the same input. Needs
// LV_MODEL_MANIFEST.
#include <dlfcn.h>
#include <unistd.h>

#include <opencv2/imgcodecs.hpp>
#include <opencv2/imgproc.hpp>

#include <cstdio>
#include <cstdlib>
#include <string>
#include <vector>

#include "QnnStandInControl.h"
#include "lv_platform/StandInRuntime.h"
#include "lvnet/backends/qnn/QnnSession1.h"
#include "lvnet/qnn/QnnRuntime2TestSupport.h"
#include "lvnet/qnn/QnnSession1Documents.h"
#include "lvnet/qnn/QnnStandInTestSupport.h"

namespace {

using namespace QnnStandInTest;

std::string CacheDir() {
  const char* manifest = std::getenv("LV_MODEL_MANIFEST");
  if (manifest == nullptr) return std::string();
  const std::string m(manifest);
  return m.substr(0, m.rfind('/'));
}

// Rewrites the record of an output of the 8-bit binary (id, name, then data type, scale and
// offset) with the 16-bit tensor's type, scale and offset; false when the record is not found.
bool MakeOutputSixteenBit(std::vector<uint8_t>& bytes, const lv_qnn::BinaryTensor& from,
                          const lv_qnn::BinaryTensor& to) {
  std::vector<uint8_t> pattern(8 + from.name.size() + 4);
  const uint32_t length = static_cast<uint32_t>(from.name.size());
  std::memcpy(pattern.data(), &from.id, 4);
  std::memcpy(pattern.data() + 4, &length, 4);
  std::memcpy(pattern.data() + 8, from.name.data(), from.name.size());
  std::memcpy(pattern.data() + 8 + from.name.size(), &from.dataType, 4);
  const auto at = std::search(bytes.begin(), bytes.end(), pattern.begin(), pattern.end());
  if (at == bytes.end()) return false;
  uint8_t* record = &*at + 8 + from.name.size();
  std::memcpy(record, &to.dataType, 4);
  std::memcpy(record + 4, &to.scale, 4);
  std::memcpy(record + 8, &to.offset, 4);
  return true;
}

TEST(QnnSession1FaceMeshRealModel, CoordinatesFollowCvDnnOnTheBoundPixels) {
  const std::string cache = CacheDir();
  ASSERT_FALSE(cache.empty()) << "LV_MODEL_MANIFEST is not set";
  const cv::Mat bgr = cv::imread(std::string(LV_SAMPLE_DIR) + "/grace_hopper_512x512.jpg");
  ASSERT_FALSE(bgr.empty()) << "no sample photo in " << LV_SAMPLE_DIR;
  cv::Mat crop, rgb;
  cv::resize(bgr(cv::Rect(128, 96, 272, 272)), crop, cv::Size(192, 192), 0, 0, cv::INTER_AREA);
  cv::cvtColor(crop, rgb, cv::COLOR_BGR2RGB);
  ASSERT_TRUE(rgb.isContinuous());

  // The 8-bit binary with 16-bit outputs, as a 10200 container.
  std::vector<uint8_t> bytes = ReadFile(cache + "/vendor/qnn/face_landmark_u8.bin");
  const std::vector<uint8_t> wide = ReadFile(cache + "/vendor/qnn/face_landmark_u16.bin");
  ASSERT_FALSE(bytes.empty());
  ASSERT_FALSE(wide.empty());
  const lv_qnn::ContextBinary narrowGraphs = Parse(bytes);
  const lv_qnn::ContextBinary wideGraphs = Parse(wide);
  ASSERT_EQ(narrowGraphs.graphs.size(), 1u);
  ASSERT_EQ(wideGraphs.graphs.size(), 1u);
  ASSERT_EQ(narrowGraphs.graphs[0].outputs.size(), 2u);
  for (size_t o = 0; o < 2; ++o) {
    ASSERT_TRUE(MakeOutputSixteenBit(bytes, narrowGraphs.graphs[0].outputs[o],
                                     wideGraphs.graphs[0].outputs[o]));
  }
  const lv_qnn::ContextBinary binary = Parse(bytes);
  ASSERT_EQ(binary.graphs.size(), 1u);
  const lv_qnn::BinaryGraph& graph = binary.graphs[0];
  const lv_qnn::BinaryTensor& input = graph.inputs.at(0);
  ASSERT_EQ(input.dataType, static_cast<uint32_t>(QNN_DATA_TYPE_UFIXED_POINT_8));
  ASSERT_EQ(input.offset, 0);
  ASSERT_EQ(input.scale, 1.0f / 255.0f);
  const lv_qnn::BinaryTensor* coordinates = nullptr;
  for (const auto& t : graph.outputs) {
    ASSERT_EQ(t.dataType, static_cast<uint32_t>(QNN_DATA_TYPE_UFIXED_POINT_16));
    if (Elements(t.dims) == 1404) coordinates = &t;
  }
  ASSERT_NE(coordinates, nullptr);

  // The stand-in as ./libQnnHtp.so of a folder of our own.
  const std::string dir = lvqnntest::MakeFolder("lv_qnn_session1_real");
  ASSERT_FALSE(dir.empty());
  const std::string link = dir + "/libQnnHtp.so";
  const std::string modelPath = dir + "/face_landmark.qnn";
  const std::string standIn = TestlibDir() + "/htp/libQnnHtp.so";
  ASSERT_EQ(symlink(standIn.c_str(), link.c_str()), 0);
  {
    const std::vector<uint8_t> container =
        QnnSession1Test::Container10200(3, QnnSession1Test::Document(bytes, binary));
    FILE* file = std::fopen(modelPath.c_str(), "wb");
    ASSERT_NE(file, nullptr);
    ASSERT_EQ(std::fwrite(container.data(), 1, container.size(), file), container.size());
    ASSERT_EQ(std::fclose(file), 0);
  }
  ASSERT_EQ(chdir(dir.c_str()), 0);
  void* library = dlopen(standIn.c_str(), RTLD_NOW | RTLD_GLOBAL);
  ASSERT_NE(library, nullptr) << dlerror();
  const LvStandInControl* common =
      reinterpret_cast<LvStandInControlEntry>(dlsym(library, LV_STANDIN_CONTROL_ENTRY))();
  ASSERT_NE(common, nullptr);
  common->setVersion(1, 12, 0, "v1.12.0.lvstandin");
  lvqnntest::CaptureLog();

  LVNet::EngineConfig config;
  config.backendType = 6;
  config.device = 5;
  LVNet::EngineShared shared;
  {
    LVNet::QnnSession1 session(config, &shared);
    ASSERT_EQ(session.LoadAndInit(modelPath.c_str(), true), 0);
    const float mean[3] = {0, 0, 0};
    const float scale[3] = {1 / 255.0f, 1 / 255.0f, 1 / 255.0f};
    ASSERT_EQ(session.RunImageNormalized(rgb.data, LVNet::MAT_RGB, 192, 192, mean, scale), 0);
    EXPECT_EQ(lvqnntest::CountLogged(lvqnntest::kLogWarning, "Warning code: -1000005"), 0);
    // The pixels themselves were the input.
    LvStandInBoundBuffer bound{};
    ASSERT_EQ(common->bound(0, &bound), 0);
    EXPECT_EQ(bound.data, static_cast<const void*>(rgb.data));

    const std::vector<uint8_t> pixels(rgb.data, rgb.data + rgb.total() * 3);
    const std::vector<std::vector<float>> ref = Reference(graph, {Decode(input, pixels)});
    size_t index = 0;
    for (size_t o = 0; o < graph.outputs.size(); ++o) {
      if (&graph.outputs[o] == coordinates) index = o;
    }
    const LVNet::OutputBlob blob = session.GetOutputDesc(coordinates->name.c_str());
    ASSERT_NE(blob.data, nullptr);
    EXPECT_EQ(blob.n, 1);
    EXPECT_EQ(blob.c, 1);
    EXPECT_EQ(blob.h, 1);
    EXPECT_EQ(blob.w, 1404);
    ASSERT_EQ(ref[index].size(), 1404u);
    const double lo = coordinates->scale * coordinates->offset;
    const double hi = coordinates->scale * (65535.0 + coordinates->offset);
    size_t compared = 0;
    for (size_t i = 0; i < 1404; ++i) {
      const float want = ref[index][i];
      if (want < lo || want > hi) continue;
      ++compared;
      ASSERT_NEAR(blob.data[i], want, coordinates->scale) << i;
    }
    EXPECT_EQ(compared, 1404u);
  }
  unlink(modelPath.c_str());
  unlink(link.c_str());
  rmdir(dir.c_str());
}

}  // namespace
