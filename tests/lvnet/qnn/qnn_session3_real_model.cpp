// The 468-point face mesh of the model cache through the third-form QNN session on the stand-in
// at core API 2.15, on Grace Hopper's face crop (192 x 192 RGB) in rpcmem memory with mean 0
// and scale 1/255, which the 8-bit input's codes equal. The 8-bit context binary runs in 10203
// containers for the HTP with its outputs as they are, made 16-bit (the 16-bit binary's scales
// and offsets) and made float: the image must be bound in place (no requantisation warning),
// and the 1404 coordinates lie within one output step of the graph on cv::dnn (float within
// 1e-5 of the value). The same binary as a plain context binary and composed by a model library built
// around it gives the container's outputs bit for bit. Needs LV_MODEL_MANIFEST.
#include <dlfcn.h>
#include <unistd.h>

#include <opencv2/imgcodecs.hpp>
#include <opencv2/imgproc.hpp>

#include <algorithm>
#include <cmath>
#include <cstdio>
#include <cstdlib>
#include <cstring>
#include <string>
#include <vector>

#include "QnnStandInControl.h"
#include "lv_platform/StandInRuntime.h"
#include "lvnet/backends/common/ContainerKeys.h"
#include "lvnet/backends/common/Scramble.h"
#include "lvnet/backends/qnn/QnnSession3.h"
#include "lvnet/qnn/QnnRuntime2TestSupport.h"
#include "lvnet/qnn/QnnStandInTestSupport.h"

namespace {

using namespace QnnStandInTest;

std::string CacheDir() {
  const char* manifest = std::getenv("LV_MODEL_MANIFEST");
  if (manifest == nullptr) return std::string();
  const std::string m(manifest);
  return m.substr(0, m.rfind('/'));
}

// Rewrites the record of an output (id, name, then data type, scale and offset) with another
// type, scale and offset; false when the record is not found.
bool Retype(std::vector<uint8_t>& bytes, const lv_qnn::BinaryTensor& from, uint32_t dataType,
            float scale, int32_t offset) {
  std::vector<uint8_t> pattern(8 + from.name.size() + 4);
  const uint32_t length = static_cast<uint32_t>(from.name.size());
  std::memcpy(pattern.data(), &from.id, 4);
  std::memcpy(pattern.data() + 4, &length, 4);
  std::memcpy(pattern.data() + 8, from.name.data(), from.name.size());
  std::memcpy(pattern.data() + 8 + from.name.size(), &from.dataType, 4);
  const auto at = std::search(bytes.begin(), bytes.end(), pattern.begin(), pattern.end());
  if (at == bytes.end()) return false;
  uint8_t* record = &*at + 8 + from.name.size();
  std::memcpy(record, &dataType, 4);
  std::memcpy(record + 4, &scale, 4);
  std::memcpy(record + 8, &offset, 4);
  return true;
}

// A 10203 container for the HTP (backend code 3) around a context binary.
std::vector<uint8_t> Container(const std::vector<uint8_t>& binary) {
  std::vector<uint8_t> bytes = {0xFF, 0xFA, 0xFF, 0xFB, 0xFF, 0xFC, 0xFF, 0xFD};
  auto put = [&bytes](const auto value) {
    const auto* raw = reinterpret_cast<const uint8_t*>(&value);
    bytes.insert(bytes.end(), raw, raw + sizeof(value));
  };
  put(uint32_t{100400});
  put(uint32_t{10203});
  put(static_cast<uint64_t>(binary.size()));
  put(uint64_t{0});
  put(int32_t{3});
  std::vector<uint8_t> payload = binary;
  LVNet::scrambleWords(payload.data(), payload.size(), LVNet::kQnnContainerKey);
  bytes.insert(bytes.end(), payload.begin(), payload.end());
  return bytes;
}

bool Write(const std::string& path, const std::vector<uint8_t>& bytes) {
  FILE* file = std::fopen(path.c_str(), "wb");
  if (file == nullptr) return false;
  const bool ok = std::fwrite(bytes.data(), 1, bytes.size(), file) == bytes.size();
  return std::fclose(file) == 0 && ok;
}

// The coordinates of one run of a model file, read through the output description.
struct MeshRun {
  std::vector<float> coordinates;
  bool inPlace = false;
};

MeshRun RunModel(const std::string& path, const LVNet::Mat& image, const std::string& output) {
  MeshRun run;
  LVNet::EngineConfig config;
  config.backendType = 6;
  config.device = 5;
  LVNet::QnnSession3 session(config, nullptr);
  EXPECT_EQ(session.LoadModel(path.c_str()), 0) << path;
  EXPECT_EQ(session.Init(), 0) << path;
  const float mean[3] = {0, 0, 0};
  const float scale[3] = {1 / 255.0f, 1 / 255.0f, 1 / 255.0f};
  EXPECT_EQ(session.Infer(image, mean, scale, false), 0) << path;
  EXPECT_EQ(session.Wait(), 0) << path;
  LVNet::QnnSession3State* state = session.state();
  run.inPlace = state != nullptr && !state->inputBuffers.empty() &&
                state->inputBuffers[0].data() == image.data() &&
                state->inputBuffers[0].memHandle() != nullptr;
  const LVNet::OutputBlob blob = session.GetOutputDesc(output.c_str());
  EXPECT_EQ(blob.n, 1) << path;
  EXPECT_EQ(static_cast<int64_t>(blob.c) * blob.h * blob.w, 1404) << path;
  if (blob.data != nullptr && static_cast<int64_t>(blob.n) * blob.c * blob.h * blob.w == 1404) {
    run.coordinates.assign(blob.data, blob.data + 1404);
  }
  return run;
}

TEST(QnnSession3FaceMeshRealModel, CoordinatesFollowCvDnnOnTheImageBoundInPlace) {
  const std::string cache = CacheDir();
  ASSERT_FALSE(cache.empty()) << "LV_MODEL_MANIFEST is not set";
  const cv::Mat bgr = cv::imread(std::string(LV_SAMPLE_DIR) + "/grace_hopper_512x512.jpg");
  ASSERT_FALSE(bgr.empty()) << "no sample photo in " << LV_SAMPLE_DIR;
  cv::Mat crop, rgb;
  cv::resize(bgr(cv::Rect(128, 96, 272, 272)), crop, cv::Size(192, 192), 0, 0, cv::INTER_AREA);
  cv::cvtColor(crop, rgb, cv::COLOR_BGR2RGB);
  ASSERT_TRUE(rgb.isContinuous());

  const std::vector<uint8_t> narrow = ReadFile(cache + "/vendor/qnn/face_landmark_u8.bin");
  const std::vector<uint8_t> wide = ReadFile(cache + "/vendor/qnn/face_landmark_u16.bin");
  ASSERT_FALSE(narrow.empty());
  ASSERT_FALSE(wide.empty());
  const lv_qnn::ContextBinary narrowGraphs = Parse(narrow);
  const lv_qnn::ContextBinary wideGraphs = Parse(wide);
  ASSERT_EQ(narrowGraphs.graphs.size(), 1u);
  ASSERT_EQ(wideGraphs.graphs.size(), 1u);
  const lv_qnn::BinaryGraph& graph = narrowGraphs.graphs[0];
  ASSERT_EQ(graph.outputs.size(), 2u);
  const lv_qnn::BinaryTensor& input = graph.inputs.at(0);
  ASSERT_EQ(input.dataType, static_cast<uint32_t>(QNN_DATA_TYPE_UFIXED_POINT_8));
  ASSERT_EQ(input.offset, 0);
  ASSERT_EQ(input.scale, 1.0f / 255.0f);
  size_t index = 2;
  for (size_t o = 0; o < 2; ++o) {
    if (Elements(graph.outputs[o].dims) == 1404) index = o;
  }
  ASSERT_LT(index, 2u);
  const std::string output = graph.outputs[index].name;

  std::vector<uint8_t> sixteen = narrow;
  std::vector<uint8_t> floats = narrow;
  for (size_t o = 0; o < 2; ++o) {
    const lv_qnn::BinaryTensor& to = wideGraphs.graphs[0].outputs[o];
    ASSERT_TRUE(Retype(sixteen, graph.outputs[o], to.dataType, to.scale, to.offset));
    ASSERT_TRUE(Retype(floats, graph.outputs[o], QNN_DATA_TYPE_FLOAT_32, 0.0f, 0));
  }

  // The stand-in as ./libQnnHtp.so and ./libQnnSystem.so of a folder of our own.
  const std::string dir = lvqnntest::MakeFolder("lv_qnn_session3_real");
  ASSERT_FALSE(dir.empty());
  const std::string standIn = TestlibDir() + "/htp/libQnnHtp.so";
  std::vector<std::string> made;
  for (const char* name : {"libQnnHtp.so", "libQnnSystem.so"}) {
    made.push_back(dir + "/" + name);
    ASSERT_EQ(symlink(standIn.c_str(), made.back().c_str()), 0);
  }
  struct Case {
    const char* name;
    const std::vector<uint8_t>* binary;
    uint32_t type;
    float step;  // the coordinates' output step; for float, relative
  };
  const lv_qnn::BinaryTensor& wideOut = wideGraphs.graphs[0].outputs[index];
  const std::vector<Case> cases = {
      {"mesh_u8.qnn", &narrow, QNN_DATA_TYPE_UFIXED_POINT_8, graph.outputs[index].scale},
      {"mesh_u16.qnn", &sixteen, QNN_DATA_TYPE_UFIXED_POINT_16, wideOut.scale},
      {"mesh_float.qnn", &floats, QNN_DATA_TYPE_FLOAT_32, 1e-5f},
  };
  ASSERT_FALSE(cases.empty());
  for (const Case& c : cases) {
    made.push_back(dir + "/" + c.name);
    ASSERT_TRUE(Write(made.back(), Container(*c.binary)));
  }
  const std::string plain = dir + "/mesh_plain.bin";
  made.push_back(plain);
  ASSERT_TRUE(Write(plain, narrow));

  ASSERT_EQ(chdir(dir.c_str()), 0);
  const std::string rpcmem = std::string(LV_TESTLIB_DIR) + "/libcdsprpc.so";
  ASSERT_NE(dlopen(rpcmem.c_str(), RTLD_NOW | RTLD_GLOBAL), nullptr) << dlerror();
  void* library = dlopen(standIn.c_str(), RTLD_NOW | RTLD_GLOBAL);
  ASSERT_NE(library, nullptr) << dlerror();
  const LvStandInControl* common =
      reinterpret_cast<LvStandInControlEntry>(dlsym(library, LV_STANDIN_CONTROL_ENTRY))();
  ASSERT_NE(common, nullptr);
  common->setVersion(2, 15, 0, "v2.15.0.lvstandin");
  lvqnntest::CaptureLog();

  LVNet::Mat image(1, 192, 192, LVNet::MAT_RGB, LVNet::MEM_RPCMEM);
  ASSERT_FALSE(image.empty());
  ASSERT_EQ(image.memType(), LVNet::MEM_RPCMEM);
  ASSERT_EQ(image.byteSize(), static_cast<int64_t>(rgb.total() * 3));
  std::memcpy(image.data(), rgb.data, rgb.total() * 3);

  const std::vector<uint8_t> pixels(rgb.data, rgb.data + rgb.total() * 3);
  const std::vector<std::vector<float>> ref = Reference(graph, {Decode(input, pixels)});
  ASSERT_EQ(ref[index].size(), 1404u);

  std::vector<float> first;
  for (const Case& c : cases) {
    SCOPED_TRACE(c.name);
    const lv_qnn::ContextBinary retyped = Parse(*c.binary);
    ASSERT_EQ(retyped.graphs.size(), 1u);
    ASSERT_EQ(retyped.graphs[0].outputs[index].dataType, c.type);
    const MeshRun run = RunModel(dir + "/" + c.name, image, output);
    EXPECT_TRUE(run.inPlace);
    ASSERT_EQ(run.coordinates.size(), 1404u);
    const lv_qnn::BinaryTensor& t = retyped.graphs[0].outputs[index];
    const double top = c.type == QNN_DATA_TYPE_UFIXED_POINT_8 ? 255.0 : 65535.0;
    size_t compared = 0;
    for (size_t i = 0; i < 1404; ++i) {
      const float want = ref[index][i];
      if (c.type != QNN_DATA_TYPE_FLOAT_32 &&
          (want < t.scale * t.offset || want > t.scale * (top + t.offset))) {
        continue;
      }
      ++compared;
      // Float: 1e-5 of the value, as cv::dnn may sum in another order on another thread.
      const float allowed =
          c.type == QNN_DATA_TYPE_FLOAT_32 ? c.step * std::max(1.0f, std::fabs(want)) : c.step;
      ASSERT_NEAR(run.coordinates[i], want, allowed) << i;
    }
    EXPECT_EQ(compared, 1404u);
    if (first.empty()) first = run.coordinates;
  }
  EXPECT_EQ(lvqnntest::CountLogged(lvqnntest::kLogWarning, "Warning code: -1000005"), 0);

  // The plain context binary and the model library give the 8-bit container's outputs.
  for (const std::string& path : {plain, std::string(LV_QNN_MESH_MODEL_LIBRARY)}) {
    SCOPED_TRACE(path);
    const MeshRun run = RunModel(path, image, output);
    EXPECT_TRUE(run.inPlace);
    ASSERT_EQ(run.coordinates.size(), 1404u);
    EXPECT_EQ(std::memcmp(run.coordinates.data(), first.data(), 1404 * sizeof(float)), 0);
  }
  for (const std::string& path : made) unlink(path.c_str());
  rmdir(dir.c_str());
}

}  // namespace
