// The 468-point face mesh of the model cache through the type-6 engine that LVNet::CreateEngine
// builds (device 5) on the QNN stand-in at core API 1.12, 2.13 and 2.15: the 8-bit context
// binary in a 10200 container for the first session form and in a 10203 container for the
// second and third, run on Grace Hopper's face crop (192 x 192 RGB) with mean 0 and scale
// 1/255. Each version runs in a fresh process (the runtimes are process-wide) and writes its
// outputs; the three forms give identical outputs, within one output step of the graph on
// cv::dnn from the same input. Needs LV_MODEL_MANIFEST.
#include <dlfcn.h>
#include <sys/stat.h>
#include <unistd.h>

#include <opencv2/imgcodecs.hpp>
#include <opencv2/imgproc.hpp>

#include <cstdio>
#include <cstdlib>
#include <memory>
#include <string>
#include <vector>

#include "lv_platform/StandInRuntime.h"
#include "lvnet/backends/common/ContainerKeys.h"
#include "lvnet/backends/common/Scramble.h"
#include "lvnet/backends/qnn/QnnBackend.h"
#include "lvnet/core/Engine.h"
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

template <typename T>
void Put(std::vector<uint8_t>& bytes, T value) {
  const auto* raw = reinterpret_cast<const uint8_t*>(&value);
  bytes.insert(bytes.end(), raw, raw + sizeof(value));
}

// A 10203 container around a context binary, laid out as the packer writes it.
std::vector<uint8_t> Container10203(const std::vector<uint8_t>& binary, int32_t backendCode) {
  std::vector<uint8_t> bytes = {0xFF, 0xFA, 0xFF, 0xFB, 0xFF, 0xFC, 0xFF, 0xFD};
  Put<uint32_t>(bytes, 100400);
  Put<uint32_t>(bytes, 10203);
  Put<uint64_t>(bytes, binary.size());
  Put<uint64_t>(bytes, 0);
  Put<int32_t>(bytes, backendCode);
  std::vector<uint8_t> payload = binary;
  LVNet::scrambleWords(payload.data(), payload.size(), LVNet::kQnnContainerKey);
  bytes.insert(bytes.end(), payload.begin(), payload.end());
  return bytes;
}

bool WriteBytes(const std::string& path, const void* data, size_t size) {
  FILE* file = std::fopen(path.c_str(), "wb");
  if (file == nullptr) return false;
  const bool ok = size == 0 || std::fwrite(data, 1, size, file) == size;
  return std::fclose(file) == 0 && ok;
}

std::vector<float> ReadFloats(const std::string& path) {
  const std::vector<uint8_t> bytes = ReadFile(path);
  std::vector<float> out(bytes.size() / sizeof(float));
  if (!out.empty()) std::memcpy(out.data(), bytes.data(), out.size() * sizeof(float));
  return out;
}

struct Form {
  int32_t major, minor;
  const char* build;
  const char* model;  // file in the case's folder
  int session;
};

TEST(QnnBackendFaceMeshRealModel, TheThreeFormsGiveCvDnnsOutputsWithinOneStep) {
  GTEST_FLAG_SET(death_test_style, "threadsafe");
  const std::string cache = CacheDir();
  ASSERT_FALSE(cache.empty()) << "LV_MODEL_MANIFEST is not set";
  const cv::Mat bgr = cv::imread(std::string(LV_SAMPLE_DIR) + "/grace_hopper_512x512.jpg");
  ASSERT_FALSE(bgr.empty()) << "no sample photo in " << LV_SAMPLE_DIR;
  cv::Mat crop, rgb;
  cv::resize(bgr(cv::Rect(128, 96, 272, 272)), crop, cv::Size(192, 192), 0, 0, cv::INTER_AREA);
  cv::cvtColor(crop, rgb, cv::COLOR_BGR2RGB);
  ASSERT_TRUE(rgb.isContinuous());

  const std::vector<uint8_t> bytes = ReadFile(cache + "/vendor/qnn/face_landmark_u8.bin");
  ASSERT_FALSE(bytes.empty());
  const lv_qnn::ContextBinary binary = Parse(bytes);
  ASSERT_EQ(binary.graphs.size(), 1u);
  const lv_qnn::BinaryGraph& graph = binary.graphs[0];
  const lv_qnn::BinaryTensor& input = graph.inputs.at(0);
  ASSERT_EQ(input.dataType, static_cast<uint32_t>(QNN_DATA_TYPE_UFIXED_POINT_8));
  ASSERT_FALSE(graph.outputs.empty());

  // The children re-run this test up to their case, so they find the parent's folder by its
  // process id and leave the files to it.
  const bool child = !GTEST_FLAG_GET(internal_run_death_test).empty();
  const std::string dir = std::string("/tmp/lv_qnn_backend_real_") +
                          std::to_string(child ? getppid() : getpid());
  std::vector<std::string> made;
  const std::string standIn = TestlibDir() + "/htp/libQnnHtp.so";
  if (!child) {
    ASSERT_EQ(mkdir(dir.c_str(), 0700), 0) << dir;
    for (const char* name : {"libQnnHtp.so", "libQnnSystem.so"}) {
      made.push_back(dir + "/" + name);
      ASSERT_EQ(symlink(standIn.c_str(), made.back().c_str()), 0);
    }
    const std::vector<uint8_t> first =
        QnnSession1Test::Container10200(3, QnnSession1Test::Document(bytes, binary));
    const std::vector<uint8_t> later = Container10203(bytes, 3);
    made.push_back(dir + "/face_landmark.10200");
    ASSERT_TRUE(WriteBytes(made.back(), first.data(), first.size()));
    made.push_back(dir + "/face_landmark.10203");
    ASSERT_TRUE(WriteBytes(made.back(), later.data(), later.size()));
  }

  const std::vector<Form> forms = {{1, 12, "v1.12.0.lvstandin", "face_landmark.10200", 1},
                                   {2, 13, "v2.13.0.lvstandin", "face_landmark.10203", 2},
                                   {2, 15, "v2.15.0.lvstandin", "face_landmark.10203", 3}};
  ASSERT_FALSE(forms.empty());
  for (const Form& f : forms) {
    SCOPED_TRACE(f.build);
    LVQ_IN_FRESH_PROCESS({
      if (chdir(dir.c_str()) != 0) std::_Exit(3);
      void* library = dlopen(standIn.c_str(), RTLD_NOW | RTLD_GLOBAL);
      if (library == nullptr) std::_Exit(4);
      const auto entry =
          reinterpret_cast<LvStandInControlEntry>(dlsym(library, LV_STANDIN_CONTROL_ENTRY));
      if (entry == nullptr || entry() == nullptr) std::_Exit(5);
      entry()->setVersion(f.major, f.minor, 0, f.build);
      LVNet::EngineConfig config;
      config.backendType = 6;
      config.device = 5;
      std::unique_ptr<LVNet::Engine> engine(LVNet::CreateEngine(config));
      auto* qnn = dynamic_cast<LVNet::QnnBackend*>(engine.get());
      LVQ_TRUE(qnn != nullptr);
      if (qnn == nullptr) return;
      LVQ_EQ(qnn->session1() != nullptr, f.session == 1);
      LVQ_EQ(qnn->session2() != nullptr, f.session == 2);
      LVQ_EQ(qnn->session3() != nullptr, f.session == 3);
      LVQ_EQ(engine->LoadAndInit(f.model, true), 0);
      const float mean[3] = {0, 0, 0};
      const float scale[3] = {1 / 255.0f, 1 / 255.0f, 1 / 255.0f};
      LVQ_EQ(engine->RunImageNormalized(rgb.data, LVNet::MAT_RGB, 192, 192, mean, scale), 0);
      for (size_t o = 0; o < graph.outputs.size(); ++o) {
        const LVNet::OutputBlob blob = engine->GetOutputDesc(graph.outputs[o].name.c_str());
        const size_t count = Elements(graph.outputs[o].dims);
        LVQ_TRUE(blob.data != nullptr);
        LVQ_EQ(static_cast<size_t>(blob.n) * blob.c * blob.h * blob.w, count);
        if (blob.data == nullptr) continue;
        const std::string out = std::string(f.model) + "." + std::to_string(f.session) + "." +
                                std::to_string(o);
        LVQ_TRUE(WriteBytes(out, blob.data, count * sizeof(float)));
      }
    });
  }

  // cv::dnn on the input the codes stand for; every form within one output step of it, and
  // the forms' outputs identical.
  const std::vector<uint8_t> pixels(rgb.data, rgb.data + rgb.total() * 3);
  const std::vector<std::vector<float>> ref = Reference(graph, {Decode(input, pixels)});
  ASSERT_EQ(ref.size(), graph.outputs.size());
  for (size_t o = 0; o < graph.outputs.size(); ++o) {
    SCOPED_TRACE(graph.outputs[o].name);
    const lv_qnn::BinaryTensor& t = graph.outputs[o];
    const double lo = t.scale * t.offset, hi = t.scale * (255.0 + t.offset);
    std::vector<std::vector<float>> got;
    for (const Form& f : forms) {
      const std::string path = dir + "/" + f.model + "." + std::to_string(f.session) + "." +
                               std::to_string(o);
      got.push_back(ReadFloats(path));
      made.push_back(path);
      ASSERT_EQ(got.back().size(), ref[o].size()) << f.build;
    }
    size_t compared = 0;
    for (size_t i = 0; i < ref[o].size(); ++i) {
      EXPECT_EQ(got[1][i], got[0][i]) << i;
      EXPECT_EQ(got[2][i], got[0][i]) << i;
      if (ref[o][i] < lo || ref[o][i] > hi) continue;
      ++compared;
      EXPECT_NEAR(got[0][i], ref[o][i], t.scale) << i;
    }
    std::printf("output %s: %zu of %zu values within the codes' range compared\n", t.name.c_str(),
                compared, ref[o].size());
    EXPECT_GT(compared, 0u);
  }
  for (const std::string& path : made) unlink(path.c_str());
  rmdir(dir.c_str());
}

}  // namespace
