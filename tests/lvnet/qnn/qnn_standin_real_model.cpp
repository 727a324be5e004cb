// The 468-point face mesh of the model cache, packed as our QNN context binary in float, 8-bit
// and 16-bit fixed point, run by the QNN stand-in through its own entries on the Grace Hopper
// photo (192 x 192, RGB in [0, 1], channel last), against the binary's own graph on cv::dnn
// from the same input values: float within 1e-5, fixed point within one
// output step wherever the reference lies inside the output's range. Needs LV_MODEL_MANIFEST.
#include <opencv2/imgcodecs.hpp>
#include <opencv2/imgproc.hpp>

#include <cstdlib>

#include "lvnet/qnn/QnnStandInTestSupport.h"

namespace {

using namespace QnnStandInTest;

// Feeds one photo through three encodings of the same network and compares each decoded output
// with a reference computed from the graph stored in the same binary. The cache folder comes from
// the environment, the photo is prepared once, and one backend serves the three passes. A pass
// parses the binary, creates a context, retrieves the graph by name, encodes the input, executes
// into buffers owned by the test and decodes these. The context is freed before the next pass, the
// backend after the last.
std::string CacheDir() {
  const char* manifest = std::getenv("LV_MODEL_MANIFEST");
  if (manifest == nullptr) return std::string();
  const std::string m(manifest);
  return m.substr(0, m.rfind('/'));
}

TEST(QnnStandInFaceMeshRealModel, OutputsMatchCvDnnInEveryDataType) {
  const std::string cache = CacheDir();
  ASSERT_FALSE(cache.empty()) << "LV_MODEL_MANIFEST is not set";
  const cv::Mat bgr = cv::imread(std::string(LV_SAMPLE_DIR) + "/grace_hopper_512x512.jpg");
  ASSERT_FALSE(bgr.empty()) << "no sample photo in " << LV_SAMPLE_DIR;
  cv::Mat small, rgb, unit;
  cv::resize(bgr, small, cv::Size(192, 192), 0, 0, cv::INTER_AREA);
  cv::cvtColor(small, rgb, cv::COLOR_BGR2RGB);
  rgb.convertTo(unit, CV_32F, 1.0 / 255.0);
  // The conversion allocates one continuous block, so a flat pointer range covers the image: 192 *
  // 192 pixels times 3 channels is 110592 floats, the element count of the input checked below.
  const std::vector<float> pixels(unit.ptr<float>(), unit.ptr<float>() + unit.total() * 3);

  Library lib(TestlibDir() + "/htp/libQnnHtp.so");
  ASSERT_TRUE(lib.ready()) << dlerror();
  const Version v{2, 15, 0, ""};
  lib.SetVersion(v);
  const QnnInterfaceProvider* provider = Provider(lib);
  ASSERT_NE(provider, nullptr);
  const std::array<void*, 58> table = FillTable(*provider, v);
  QnnBackendHandle backend = nullptr;
  ASSERT_EQ(At<QnnBackendCreateFn>(table, 1)(nullptr, nullptr, &backend), 0u);

  for (const char* type : {"float", "u8", "u16"}) {
    SCOPED_TRACE(type);
    const std::vector<uint8_t> bytes =
        ReadFile(cache + "/vendor/qnn/face_landmark_" + type + ".bin");
    ASSERT_FALSE(bytes.empty());
    const lv_qnn::ContextBinary binary = Parse(bytes);
    ASSERT_EQ(binary.graphs.size(), 1u);
    const lv_qnn::BinaryGraph& graph = binary.graphs[0];
    ASSERT_EQ(graph.inputs.size(), 1u);
    ASSERT_EQ(graph.inputs[0].dims, (std::vector<uint32_t>{1, 192, 192, 3}));
    ASSERT_EQ(graph.outputs.size(), 2u);

    QnnContextHandle context = nullptr;
    ASSERT_EQ(At<QnnContextCreateFromBinaryFn>(table, 12)(backend, nullptr, nullptr, bytes.data(),
                                                          bytes.size(), &context, nullptr),
              0u)
        << lib.qnn->lastError();
    QnnGraphHandle g = nullptr;
    ASSERT_EQ(At<QnnGraphRetrieveFn>(table, 18)(context, graph.name.c_str(), &g), 0u);

    std::vector<uint8_t> inCodes = Encode(graph.inputs[0], pixels);
    std::vector<std::vector<uint8_t>> outCodes;
    std::vector<TensorRecord> outs;
    for (const auto& t : graph.outputs) {
      outCodes.emplace_back(Elements(t.dims) * lv_qnn::ElementBytes(t.dataType));
    }
    // The records carry raw pointers into outCodes, and the results are read back from there after
    // execution, so outCodes must keep its buffers until the comparison is done.
    for (size_t i = 0; i < graph.outputs.size(); ++i) {
      outs.emplace_back(graph.outputs[i], 1, outCodes[i].data(), outCodes[i].size());
    }
    const std::vector<TensorRecord> ins = {
        TensorRecord(graph.inputs[0], 1, inCodes.data(), inCodes.size())};
    std::vector<unsigned char> packedIn = Pack(ins, sizeof(QnnTensorSlot));
    std::vector<unsigned char> packedOut = Pack(outs, sizeof(QnnTensorSlot));
    ASSERT_EQ(At<QnnGraphExecuteFn>(table, 19)(g, packedIn.data(), 1, packedOut.data(),
                                               static_cast<uint32_t>(outs.size()), nullptr,
                                               nullptr),
              0u)
        << lib.qnn->lastError();

    // The reference starts from the decoded input codes, not from the original pixels, so the
    // rounding of the input to 8 or 16 bits is the same on both sides and does not count as an
    // output error.
    const std::vector<std::vector<float>> ref =
        Reference(graph, {Decode(graph.inputs[0], inCodes)});
    for (size_t o = 0; o < graph.outputs.size(); ++o) {
      const lv_qnn::BinaryTensor& t = graph.outputs[o];
      SCOPED_TRACE(t.name);
      const std::vector<float> got = Decode(t, outCodes[o]);
      ASSERT_EQ(got.size(), ref[o].size());
      size_t compared = 0;
      for (size_t i = 0; i < got.size(); ++i) {
        const float r = ref[o][i];
        if (t.dataType == QNN_DATA_TYPE_FLOAT_32) {
          ASSERT_NEAR(got[i], r, 1e-5) << i;
          ++compared;
          continue;
        }
        const double top = t.dataType == QNN_DATA_TYPE_UFIXED_POINT_8 ? 255.0 : 65535.0;
        // A code c stands for scale * (c + offset). With scale 0.5, offset -7 and 8 bits the range
        // is -3.5 to 0.5 * 248 = 124, and a reference beyond it has no code that could match, so
        // the element is passed over.
        if (r < t.scale * t.offset || r > t.scale * (top + t.offset)) continue;
        ASSERT_NEAR(got[i], r, t.scale) << i;
        ++compared;
      }
      // Without this, an output whose reference lies wholly outside the range would pass with
      // nothing compared. More than half of the elements must have been checked.
      EXPECT_GT(compared, got.size() / 2);
    }
    EXPECT_EQ(At<QnnContextFreeFn>(table, 13)(context, nullptr), 0u);
  }
  EXPECT_EQ(At<QnnBackendFreeFn>(table, 7)(backend), 0u);
  EXPECT_TRUE(lib.Traps().empty());
}

}  // namespace
