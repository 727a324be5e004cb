/*
 * Runs the models listed in a JSON manifest through two engines, OpenCV DNN directly and an MNN
 * interpreter session, and requires byte-identical outputs. The manifest path comes from the
 * LV_MODEL_MANIFEST environment variable, and model files are looked up in the manifest's own
 * directory. Both engines are fed the same seeded random blobs, keyed by input name, so any
 * difference comes from the execution and not from the data. The whole list is run with one thread
 * and then with four.
 */
#include <MNN/Interpreter.hpp>

#include "StandInModels.h"

#include <gtest/gtest.h>
#include <nlohmann/json.hpp>
#include <opencv2/core.hpp>
#include <opencv2/dnn.hpp>

#include <cstdlib>
#include <fstream>
#include <random>

using namespace lv_mnn_test;

namespace {

std::vector<int> ShapeOf(const nlohmann::json& entry) { return entry.at("shape").get<std::vector<int>>(); }

// The fixed seed makes the blob repeatable: equal shape and seed give equal values, drawn from -1
// up to but not including 1.
cv::Mat Random(const std::vector<int>& shape, uint32_t seed) {
  cv::Mat blob(shape, CV_32F);
  std::mt19937 rng(seed);
  std::uniform_real_distribution<float> uniform(-1.0f, 1.0f);
  for (size_t k = 0; k < blob.total(); ++k) blob.ptr<float>()[k] = uniform(rng);
  return blob;
}

// Outputs of plain OpenCV DNN over the model file: the graph itself (a TFL3 envelope's from
// its payload offset), or each sub-graph of a composite by the manifest's file offsets.
std::map<std::string, cv::Mat> PlainRun(const nlohmann::json& entry, const std::vector<uint8_t>& model,
                                        const std::map<std::string, cv::Mat>& inputs) {
  std::map<std::string, cv::Mat> outputs;
  // Builds a fresh net for one ONNX byte range, feeds it by input name and collects its outputs by
  // name. A manifest input missing from the map throws through at().
  auto run = [&](const uint8_t* data, size_t size, const nlohmann::json& ins, const nlohmann::json& outs) {
    cv::dnn::Net net = cv::dnn::readNetFromONNX(reinterpret_cast<const char*>(data), size);
    for (const auto& in : ins) net.setInput(inputs.at(in.at("name").get<std::string>()), in.at("name").get<std::string>());
    std::vector<std::string> names;
    for (const auto& out : outs) names.push_back(out.at("name").get<std::string>());
    std::vector<cv::Mat> results;
    net.forward(results, names);
    // The clone gives each result storage of its own, independent of the net, which is destroyed
    // when the lambda returns.
    for (size_t k = 0; k < names.size(); ++k) outputs[names[k]] = results[k].clone();
  };
  // Graph offsets count from the start of the file, so the caller must pass the whole file and not
  // the trimmed payload. Each sub-graph reads from the same input map; outputs of an earlier graph
  // are not passed on to a later one.
  if (entry.contains("graphs")) {
    for (const auto& graph : entry.at("graphs")) {
      const size_t offset = graph.at("offset").get<size_t>(), size = graph.at("size").get<size_t>();
      EXPECT_LE(offset + size, model.size());
      // EXPECT_LE only records the failure, so this return is what keeps the parser from reading
      // past the vector.
      if (offset + size > model.size()) return outputs;
      run(model.data() + offset, size, graph.at("inputs"), graph.at("outputs"));
    }
  } else {
    // Without a payload_offset the value is 0 and the whole file is parsed.
    const size_t payload = entry.value("payload_offset", size_t(0));
    run(model.data() + payload, model.size() - payload, entry.at("inputs"), entry.at("outputs"));
  }
  return outputs;
}

// Every model of the cache gives the same bits through the stand-in as through plain
// OpenCV DNN, on one thread and on four; a TFL3 envelope's payload is what is run, the
// envelope itself is refused.
TEST(MnnStandInRealModel, ManifestModelsAreBitIdenticalToPlainDnn) {
  const char* manifestPath = std::getenv("LV_MODEL_MANIFEST");
  ASSERT_NE(manifestPath, nullptr);
  std::ifstream in(manifestPath);
  ASSERT_TRUE(in.good()) << manifestPath;
  const nlohmann::json manifest = nlohmann::json::parse(in);
  // For "/data/m/list.json" this yields "/data/m".
  const std::string root = std::string(manifestPath).substr(0, std::string(manifestPath).rfind('/'));
  const nlohmann::json& models = manifest.at("models");
  ASSERT_FALSE(models.empty());
  for (int threads : {1, 4}) {
    for (const auto& entry : models) {
      SCOPED_TRACE(entry.at("file").get<std::string>() + " on " + std::to_string(threads) + " threads");
      // A glue other than the identity computes its outputs itself: its own tests cover it.
      if (entry.contains("glue") && entry.at("glue").value("name", "") != "identity") continue;
      // A data file (the 3D face model) is no network.
      if (entry.at("container") == "data") continue;
      const std::vector<uint8_t> file = ReadBytes(root + "/" + entry.at("file").get<std::string>());
      // ReadBytes returns an empty vector for a file it can't open, so this check also reports a
      // missing model.
      ASSERT_EQ(file.size(), entry.at("size").get<size_t>());
      std::vector<uint8_t> bytes = file;
      if (entry.at("container") == "tfl3") {
        ::testing::internal::CaptureStderr();
        EXPECT_EQ(MNN::Interpreter::createFromBuffer(bytes.data(), bytes.size()), nullptr);
        ::testing::internal::GetCapturedStderr();
        // From here bytes holds just the payload while file stays complete, because PlainRun
        // applies the offset itself.
        const size_t payload = entry.at("payload_offset").get<size_t>();
        ASSERT_LT(payload, bytes.size());
        bytes.erase(bytes.begin(), bytes.begin() + static_cast<long>(payload));
      }
      std::map<std::string, cv::Mat> inputs;
      // Seeds restart at 1 for each model, so the inputs of one model differ from each other but
      // are the same on one and on four threads.
      uint32_t seed = 1;
      for (const auto& input : entry.at("inputs"))
        inputs[input.at("name").get<std::string>()] = Random(ShapeOf(input), seed++);

      // This setting is global to OpenCV, so it must precede PlainRun and also stays in force for
      // the session below.
      cv::setNumThreads(threads);
      const std::map<std::string, cv::Mat> expected = PlainRun(entry, file, inputs);

      InterpreterPtr net(MNN::Interpreter::createFromBuffer(bytes.data(), bytes.size()));
      ASSERT_NE(net, nullptr);
      MNN::ScheduleConfig config;
      config.numThread = threads;
      MNN::Session* session = net->createSession(config);
      ASSERT_NE(session, nullptr);
      for (const auto& input : inputs) {
        MNN::Tensor* tensor = net->getSessionInput(session, input.first.c_str());
        ASSERT_NE(tensor, nullptr) << input.first;
        ASSERT_EQ(tensor->elementSize(), static_cast<int>(input.second.total()));
        // The host tensor wraps the blob's memory without copying it, so the blob must outlive it.
        // CAFFE marks the data as NCHW, which is how the blob is laid out.
        std::unique_ptr<MNN::Tensor> host(MNN::Tensor::create<float>(
            tensor->shape(), const_cast<float*>(input.second.ptr<float>()), MNN::Tensor::CAFFE));
        ASSERT_TRUE(tensor->copyFromHostTensor(host.get()));
      }
      ASSERT_EQ(net->runSession(session), MNN::NO_ERROR);
      // Equal counts show that PlainRun produced no fewer outputs than the manifest lists; a name
      // it lacks would throw at expected.at().
      ASSERT_EQ(expected.size(), entry.at("outputs").size());
      for (const auto& output : entry.at("outputs")) {
        const std::string name = output.at("name").get<std::string>();
        MNN::Tensor* tensor = net->getSessionOutput(session, name.c_str());
        ASSERT_NE(tensor, nullptr) << name;
        EXPECT_EQ(tensor->shape(), ShapeOf(output)) << name;
        const cv::Mat& want = expected.at(name);
        ASSERT_EQ(static_cast<size_t>(tensor->elementSize()), want.total()) << name;
        // memcmp is stricter than float comparison: 0.0 and -0.0 differ, while NaNs with the same
        // bits match. The output is read straight from host(), with no layout conversion.
        EXPECT_EQ(std::memcmp(tensor->host<float>(), want.ptr<float>(), want.total() * sizeof(float)), 0) << name;
      }
    }
  }
}

}  // namespace
