/*
 * Drives the NeuroPilot TFLite engine through the public Engine interface, from creation to load,
 * init, run and output reading. Each test first starts itself again in a child process, with the
 * test runtime on the library path or with no library path, so one test's library state can't
 * reach the next. Models are built in memory as small ONNX graphs inside the envelope, so expected
 * shapes and values follow from the dimensions given. Outputs are read in three forms (descriptor,
 * dims, tensor), which may order the same data differently.
 */
#include "lvnet/backends/neuropilot/TFLiteBackend.h"

#include <gtest/gtest.h>
#include <lv_platform/SystemProperties.h>
#include <unistd.h>

#include <cmath>
#include <cstdio>
#include <memory>
#include <string>
#include <vector>

#include "TFLiteTestSupport.h"
#include "lvnet/core/Mat.h"

namespace {

using LVNet::Engine;
using LVNet::EngineConfig;
using LVNet::TFLiteBackend;
using LVNetTest::IdentityEnvelope;
using LVNetTest::LogRecorder;

// Backend type 4 selects the TFLite engine. The caller owns the result, and destroying it also has
// to end a load still running.
std::unique_ptr<Engine> MakeEngine(int device, int mode = 0) {
  EngineConfig config;
  config.backendType = 4;
  config.device = device;
  config.performanceMode = mode;
  return std::unique_ptr<Engine>(LVNet::CreateEngine(config));
}

// Compares in the order n, c, h, w. A list of another length simply compares unequal.
bool SameShape(const LVNet::OutputBlob& blob, std::vector<int32_t> dims) {
  return std::vector<int32_t>{blob.n, blob.c, blob.h, blob.w} == dims;
}

// The argument false removes the library path in the child, so opening the runtime fails and the
// engine has to live on without it.
TEST(TFLiteBackend, WithoutTheRuntimeEveryOperationFailsCleanly) {
  LV_RUN_IN_FRESH_PROCESS(false);
  // The recorder is installed before the engine exists, so a line logged during creation is caught
  // too.
  LogRecorder recorder;
  std::unique_ptr<Engine> engine = MakeEngine(5);
  ASSERT_NE(engine, nullptr);
  const std::vector<uint8_t> model = IdentityEnvelope({1, 8, 8, 3});
  uint8_t pixels[8 * 8 * 3] = {};
  float floats[8 * 8 * 3] = {};
  // A braced list is evaluated from left to right, so the calls run in the order written and a
  // mismatch at index k points at the k-th call.
  const std::vector<int> results = {
      engine->LoadModelFromMemory(model.data(), model.size()),
      engine->LoadModel("/nonexistent.tfl"),
      engine->Init(),
      engine->InitWithSize(0, 4),
      engine->RunImage(pixels, LVNet::MAT_RGB, 8, 8),
      engine->RunFloat(floats, 3, 8, 8, nullptr, nullptr),
      engine->RunMat(LVNet::Mat(8, 8, LVNet::MAT_RGB, pixels), nullptr, nullptr),
  };
  EXPECT_EQ(results, std::vector<int>(results.size(), TFLiteBackend::kErrorOptions));
  EXPECT_EQ(engine->GetOutputCount(), 0);
  EXPECT_STREQ(engine->GetOutputName(0), "");
  EXPECT_TRUE(SameShape(engine->GetOutputDesc("0"), {0, 0, 0, 0}));
  EXPECT_EQ(engine->GetOutputDesc("0").data, nullptr);
  EXPECT_TRUE(engine->GetOutputTensor("0").empty());
  EXPECT_FALSE(engine->SupportsDevice(5));
  // Filled beforehand, so that an empty string proves the call wrote to the buffer.
  char version[256] = "unchanged";
  engine->GetVersionText(version);
  EXPECT_STREQ(version, "");
  // The engine goes before the lines are taken, so those logged by its destruction are included.
  engine.reset();
  bool openLine = false;
  for (const auto& line : recorder.Take()) {
    // Other lines may be logged as well; one exact match, line break included, is enough.
    if (line.text == "TFLite error: unable to open library libtflite_mtk.so\n") openLine = true;
  }
  EXPECT_TRUE(openLine);
}

// The values a and b go to InitWithSize in that order. A row whose result is not 0 leaves shape
// empty, because the loop stops before comparing it.
struct InitCase {
  const char* what;
  std::vector<int64_t> dims;
  int a, b;
  int result;
  std::vector<int32_t> shape;  // batch, channels, height, width after a successful init
};

TEST(TFLiteBackend, InitReadsTheSingleInputsShape) {
  LV_RUN_IN_FRESH_PROCESS(true);
  // With b = 0, {1, 224, 224, 3} is read as height, width, channels after the batch; b = 4 makes
  // the second dimension the channels. In the channel-first rows the expected height is the last
  // dimension and the width the one before it: {2, 3, 8, 3} gives 3 channels, height 3, width 8.
  // Lower ranks are filled up with ones, so {4, 6} becomes 4 channels of 1 x 6, while {5, 6, 2} is
  // height, width, channels.
  const std::vector<InitCase> cases = {
      {"NHWC", {1, 224, 224, 3}, 0, 0, 0, {1, 3, 224, 224}},
      {"NHWC taken as NCHW", {1, 224, 224, 3}, 0, 4, 0, {1, 224, 3, 224}},
      {"width and height", {1, 224, 224, 3}, 640, 480, -1005, {}},
      {"width 3 means NCHW", {2, 3, 8, 3}, 0, 0, 0, {2, 3, 3, 8}},
      {"rank 1", {7}, 0, 0, 0, {1, 7, 1, 1}},
      {"rank 2", {4, 6}, 0, 0, 0, {1, 4, 1, 6}},
      {"rank 3", {5, 6, 2}, 0, 0, 0, {1, 2, 5, 6}},
      {"rank 5", {1, 2, 3, 4, 5}, 0, 0, -1008, {}},
  };
  ASSERT_FALSE(cases.empty());
  for (const InitCase& c : cases) {
    SCOPED_TRACE(c.what);
    std::unique_ptr<Engine> engine = MakeEngine(5);
    const std::vector<uint8_t> model = IdentityEnvelope(c.dims);
    // Loading has to succeed even for the rank 5 row; the shape is refused at init, not at load.
    ASSERT_EQ(engine->LoadModelFromMemory(model.data(), model.size()), 0);
    ASSERT_EQ(engine->InitWithSize(c.a, c.b), c.result);
    if (c.result != 0) continue;
    EXPECT_EQ((std::vector<int32_t>{engine->GetInputBatch(), engine->GetInputChannels(),
                                    engine->GetInputHeight(), engine->GetInputWidth()}),
              c.shape);
  }

  using LVNetTest::Envelope;
  using LVNetTest::OnnxModel;
  using LVNetTest::ValueInfo;
  // Two inputs joined by an Add: the model loads, but init takes a single input and answers -1009.
  const std::vector<uint8_t> twoInputs = Envelope(
      OnnxModel({ValueInfo("a", {1, 4}), ValueInfo("b", {1, 4})}, {ValueInfo("y", {1, 4})},
                {{"Add", {"a", "b"}, {"y"}, {}}}));
  std::unique_ptr<Engine> engine = MakeEngine(5);
  ASSERT_EQ(engine->LoadModelFromMemory(twoInputs.data(), twoInputs.size()), 0);
  EXPECT_EQ(engine->Init(), -1009);
}

TEST(TFLiteBackend, LoadFailuresGiveTheirCodes) {
  LV_RUN_IN_FRESH_PROCESS(true);
  const std::vector<uint8_t> model = IdentityEnvelope({1, 8, 8, 3});
  // A device the runtime has no acceleration mode for.
  std::unique_ptr<Engine> cpuOnly = MakeEngine(2);
  // The model is valid here, so the code comes from the device alone.
  EXPECT_EQ(cpuOnly->LoadModelFromMemory(model.data(), model.size()), -140000);
  EXPECT_EQ(cpuOnly->Init(), -1009);  // no interpreter: no input
  // Bytes that are not the envelope, and a cut envelope.
  std::unique_ptr<Engine> engine = MakeEngine(5);
  // The envelope's header is 28 bytes (4 + 4 + 8 + 4 + 4 + 4), so what remains is the plain ONNX
  // graph.
  const std::vector<uint8_t> bare(model.begin() + 28, model.end());
  EXPECT_EQ(engine->LoadModelFromMemory(bare.data(), bare.size()), -140003);
  // One byte short, the payload no longer fills the size written in the header.
  EXPECT_EQ(engine->LoadModelFromMemory(model.data(), model.size() - 1), -140003);
  EXPECT_EQ(engine->LoadModelFromMemory(nullptr, 0), -140003);
  EXPECT_EQ(engine->LoadModel("/nonexistent.tfl"), -140003);
  // After the failed loads there is no interpreter to set a mode on, hence the same code as Init
  // above.
  EXPECT_EQ(engine->SetPerformanceMode(1), -1009);
  // Device support is answered without a loaded model, but it needs the runtime: the test without
  // it expects false for 5.
  EXPECT_TRUE(engine->SupportsDevice(5));
  EXPECT_FALSE(engine->SupportsDevice(7));
  EXPECT_FALSE(engine->SupportsDevice(-1));
  // Has to be set before the text is asked for, since the number in it comes from this property:
  // 30 gives NDK-30.
  lv_platform::SetSystemProperty("ro.build.version.sdk", "30");
  char version[256] = {};
  engine->GetVersionText(version);
  EXPECT_STREQ(version, "version: NDK-30");
}

TEST(TFLiteBackend, RunsAnImageThroughTheRuntimeAndReadsOutputs) {
  LV_RUN_IN_FRESH_PROCESS(true);
  using LVNetTest::Envelope;
  using LVNetTest::OnnxModel;
  using LVNetTest::ValueInfo;
  // NHWC 1 x 4 x 5 x 3 in, the NCHW planes out, and a rank-2 10 x 4 copy of nothing else.
  const int H = 4, W = 5, C = 3;
  // The permutation {0, 3, 1, 2} moves the channels forward, so {1, 4, 5, 3} becomes {1, 3, 4, 5}.
  const std::vector<uint8_t> model = Envelope(OnnxModel(
      {ValueInfo("x", {1, H, W, C})}, {ValueInfo("planes", {1, C, H, W})},
      {{"Transpose", {"x"}, {"planes"}, {0, 3, 1, 2}}}));
  // A writable array, because mkstemp puts the chosen name in place of the X characters.
  char path[] = "/tmp/lvnet_tflite_XXXXXX";
  const int fd = mkstemp(path);
  ASSERT_GE(fd, 0);
  ASSERT_EQ(write(fd, model.data(), model.size()), static_cast<ssize_t>(model.size()));
  close(fd);
  std::unique_ptr<Engine> engine = MakeEngine(5);
  // The flag true makes the load synchronous, so the file can be removed as soon as the call
  // returns. The result is asserted after unlink, so a failed load leaves no file behind.
  const int loaded = engine->LoadAndInit(path, true);
  unlink(path);
  ASSERT_EQ(loaded, 0);
  ASSERT_EQ(engine->GetOutputCount(), 1);
  // Outputs are named by their index in decimal, not by the graph's name "planes"; an index past
  // the end gives an empty string.
  EXPECT_STREQ(engine->GetOutputName(0), "0");
  EXPECT_STREQ(engine->GetOutputName(1), "");

  std::vector<uint8_t> pixels(H * W * C);
  // As 251 is prime and there are 60 pixels, all values differ, so a swapped row, column or
  // channel shows up.
  for (size_t i = 0; i < pixels.size(); ++i) pixels[i] = static_cast<uint8_t>(i * 7 % 251);
  const float mean[3] = {10.0f, 20.0f, 30.0f};
  const float scale[3] = {0.5f, 0.25f, 2.0f};
  ASSERT_EQ(engine->RunMat(LVNet::Mat(H, W, LVNet::MAT_RGB, pixels.data()), mean, scale), 0);
  // The record keeps the runtime's order (1, C, H, W) read as (N, H, W, Ch).
  const LVNet::OutputBlob blob = engine->GetOutputDesc("0");
  ASSERT_TRUE(SameShape(blob, {1, C, H, W}));
  ASSERT_NE(blob.data, nullptr);
  double worst = 0.0;
  for (int c = 0; c < C; ++c) {
    for (int y = 0; y < H; ++y) {
      for (int x = 0; x < W; ++x) {
        // For c = 0, y = 0, x = 1 the pixel at index 3 is 21, and (21 - 10) * 0.5 = 5.5 is
        // expected at blob index 1.
        const float expected = (pixels[(y * W + x) * C + c] - mean[c]) * scale[c];
        worst = std::fmax(worst, std::fabs(blob.data[(c * H + y) * W + x] - expected));
      }
    }
  }
  EXPECT_LE(worst, 1e-5);
  // The dims put the last dimension in the channel place: {1, 5, 3, 4} here, against {1, 3, 4, 5}
  // in the descriptor.
  const LVNet::Shape4 dims = engine->GetOutputDims(0);
  EXPECT_EQ((std::vector<int32_t>{dims.n, dims.c, dims.h, dims.w}),
            (std::vector<int32_t>{1, W, C, H}));
  // As a tensor, (N, H, W, Ch) = (1, C, H, W) becomes (1, W, C, H), channel-major.
  const LVNet::Tensor tensor = engine->GetOutputTensor("0");
  ASSERT_FALSE(tensor.empty());
  ASSERT_EQ((std::vector<int32_t>{tensor.dim(0), tensor.dim(1), tensor.dim(2), tensor.dim(3)}),
            (std::vector<int32_t>{1, W, C, H}));
  for (int x = 0; x < W; ++x) {
    for (int c = 0; c < C; ++c) {
      for (int y = 0; y < H; ++y) {
        const float raw = blob.data[(c * H + y) * W + x];
        // For x = 2, c = 1, y = 3 the tensor index is (2 * 3 + 1) * 4 + 3 = 31 and the blob index
        // (1 * 4 + 3) * 5 + 2 = 37. The values are copied between layouts, so they must be equal
        // exactly.
        EXPECT_EQ(tensor.data()[(x * C + c) * H + y], raw);
      }
    }
  }
  // A name that matches no output gives a zero shape or an empty tensor, not an error code.
  EXPECT_TRUE(SameShape(engine->GetOutputDesc("12"), {0, 0, 0, 0}));
  EXPECT_TRUE(SameShape(engine->GetOutputDesc("1"), {0, 0, 0, 0}));
  EXPECT_TRUE(engine->GetOutputTensor("12").empty());

  // A grey image of another size is resized and converted to the input's 3 channels.
  std::vector<uint8_t> grey(8 * 10, 100);
  EXPECT_EQ(engine->RunImage(grey.data(), LVNet::MAT_GRAY, 8, 10), 0);
  // A null name stands for the first output. Since the buffer is reused, blob now shows this run's
  // values, which is why the earlier comparisons come before it.
  const LVNet::OutputBlob again = engine->GetOutputDesc(nullptr);
  EXPECT_EQ(again.data, blob.data);  // one buffer per output, reused
  // A uniform image stays uniform when resized; the tolerance of 1 leaves room for rounding.
  for (int i = 0; i < C * H * W; ++i) EXPECT_NEAR(again.data[i], 100.0f, 1.0f);
  // Floats pass unchanged.
  std::vector<float> floats(H * W * C);
  // Steps of one from -3.5 are exact in a float and include negative values, so equality can be
  // demanded.
  for (size_t i = 0; i < floats.size(); ++i) floats[i] = static_cast<float>(i) - 3.5f;
  ASSERT_EQ(engine->RunFloat(floats.data(), C, H, W, nullptr, nullptr), 0);
  const LVNet::OutputBlob third = engine->GetOutputDesc("0");
  // Channel 1, row 2, column 3: input index (2 * 5 + 3) * 3 + 1 = 40 holds 36.5, expected at
  // output index (4 + 2) * 5 + 3 = 33.
  EXPECT_EQ(third.data[(1 * H + 2) * W + 3], floats[(2 * W + 3) * C + 1]);
  // No floats, or a Mat that cannot be made, are refused.
  EXPECT_EQ(engine->RunFloat(nullptr, C, H, W, nullptr, nullptr), -1016);
  EXPECT_EQ(engine->RunTensor(LVNet::Tensor(LVNet::MEM_CPU), nullptr, nullptr), -1016);
  EXPECT_NE(engine->RunImage(nullptr, LVNet::MAT_RGB, H, W), 0);
}

// An LVCM container with one sub-graph, its offset counted from the container's first byte.
std::string LvcmContainer(const std::string& graph, const std::string& interfaceJson) {
  std::string header;
  size_t offset = 0;
  // The header's length depends on the offset's digits: settle it in a few rounds.
  for (int round = 0; round < 4; ++round) {
    // If the header is 150 bytes with the offset "0", the next offset is 162; its three digits
    // make the header 152 and the offset 164, which then stays the same.
    header = "{\"glue\": {\"name\": \"identity\", \"parameters\": {}}, " + interfaceJson +
             ", \"graphs\": [{\"name\": \"g\", \"offset\": " + std::to_string(offset) +
             ", \"size\": " + std::to_string(graph.size()) + "}]}";
    // Twelve bytes come before the header: the four letters and two 32-bit numbers.
    offset = 12 + header.size();
  }
  std::string bytes = "LVCM";
  for (uint32_t v : {1u, static_cast<uint32_t>(header.size())}) {
    // Least significant byte first: 300 is written as 2C 01 00 00.
    for (int i = 0; i < 4; ++i) bytes.push_back(static_cast<char>(v >> (8 * i)));
  }
  return bytes + header + graph;
}

TEST(TFLiteBackend, RunsACompositePayload) {
  LV_RUN_IN_FRESH_PROCESS(true);
  using LVNetTest::Envelope;
  using LVNetTest::OnnxModel;
  using LVNetTest::ValueInfo;
  const std::string graph =
      OnnxModel({ValueInfo("x", {1, 2, 5, 4})}, {ValueInfo("y", {1, 4, 2, 5})},
                {{"Transpose", {"x"}, {"y"}, {0, 3, 1, 2}}});
  // The shapes in the JSON repeat those of the graph, and kind 2 marks the payload as a container.
  const std::vector<uint8_t> model = Envelope(
      LvcmContainer(graph, "\"inputs\": [{\"name\": \"x\", \"shape\": [1, 2, 5, 4]}], "
                           "\"outputs\": [{\"name\": \"y\", \"shape\": [1, 4, 2, 5]}]"),
      2);
  std::unique_ptr<Engine> engine = MakeEngine(0);
  ASSERT_EQ(engine->LoadAndInitFromMemory(model.data(), model.size(), true), 0);
  EXPECT_EQ(engine->GetInputChannels(), 4);
  std::vector<float> input(2 * 5 * 4);
  for (size_t i = 0; i < input.size(); ++i) input[i] = static_cast<float>(i);
  ASSERT_EQ(engine->RunFloat(input.data(), 4, 2, 5, nullptr, nullptr), 0);
  const LVNet::OutputBlob blob = engine->GetOutputDesc("0");
  ASSERT_TRUE(SameShape(blob, {1, 4, 2, 5}));
  for (int c = 0; c < 4; ++c) {
    // Here p counts through the 2 x 5 plane, so c = 1, p = 2 compares output 12 with input 9.
    for (int p = 0; p < 10; ++p) EXPECT_EQ(blob.data[c * 10 + p], input[p * 4 + c]);
  }
  // The same bytes outside the envelope are refused.
  std::unique_ptr<Engine> bare = MakeEngine(0);
  EXPECT_EQ(bare->LoadModelFromMemory(model.data() + 28, model.size() - 28), -140003);
}

TEST(TFLiteBackend, ALaterModelWithALargerOutputGetsLargerOutputStorage) {
  LV_RUN_IN_FRESH_PROCESS(true);
  std::unique_ptr<Engine> engine = MakeEngine(0);
  const std::vector<uint8_t> small = IdentityEnvelope({1, 4});
  const std::vector<uint8_t> large = IdentityEnvelope({1, 2, 4, 8});
  ASSERT_EQ(engine->LoadAndInitFromMemory(small.data(), small.size(), true), 0);
  // The output's shape and storage are there after init, before any run.
  EXPECT_TRUE(SameShape(engine->GetOutputDesc("0"), {1, 1, 1, 4}));
  EXPECT_EQ(engine->GetOutputTensor("0").count(), 4);
  // The same engine takes the second model without a release in between; storage kept from the
  // first would hold 4 floats where 64 are needed.
  ASSERT_EQ(engine->LoadAndInitFromMemory(large.data(), large.size(), true), 0);
  std::vector<float> input(2 * 4 * 8);
  for (size_t i = 0; i < input.size(); ++i) input[i] = static_cast<float>(i) + 0.5f;
  ASSERT_EQ(engine->RunFloat(input.data(), 8, 2, 4, nullptr, nullptr), 0);
  const LVNet::OutputBlob blob = engine->GetOutputDesc("0");
  ASSERT_TRUE(SameShape(blob, {1, 2, 4, 8}));
  EXPECT_EQ(blob.data[63], input[63]);
  const LVNet::Tensor tensor = engine->GetOutputTensor("0");
  ASSERT_EQ(tensor.count(), 64);
  EXPECT_EQ(tensor.dim(1), 8);
  // The tensor is {1, 8, 2, 4}, so its last element is (7 * 2 + 1) * 4 + 3 = 63, the same index as
  // in the input.
  EXPECT_EQ(tensor.data()[63], input[63]);  // plane 7, last row and column
}

// For a model of shape dims, the expected answers of GetOutputDesc, GetOutputDims and
// GetOutputTensor, each in the order n, c, h, w.
struct OutputCase {
  std::vector<int64_t> dims;
  std::vector<int32_t> desc, shape, tensor;
};

TEST(TFLiteBackend, OutputShapesFollowTheirRank) {
  LV_RUN_IN_FRESH_PROCESS(true);
  // The three forms need not agree: {10, 4} has its 10 as height in the descriptor and tensor but
  // as channels in the dims. {2, 3, 4} keeps its order in the descriptor, while the other two take
  // the 4 as channels. {1, 2, 1, 5} stays as it is in the descriptor and is one channel of 5 x 2
  // elsewhere.
  const std::vector<OutputCase> cases = {
      {{10, 4}, {1, 1, 10, 4}, {1, 10, 1, 4}, {1, 1, 10, 4}},
      {{1, 10}, {1, 1, 1, 10}, {1, 1, 1, 10}, {1, 1, 1, 10}},
      {{6}, {1, 1, 1, 6}, {1, 1, 1, 6}, {1, 1, 1, 6}},
      {{2, 3, 4}, {1, 2, 3, 4}, {1, 4, 2, 3}, {1, 4, 2, 3}},
      {{1, 2, 3, 1}, {1, 1, 2, 3}, {1, 1, 2, 3}, {1, 1, 2, 3}},
      {{1, 2, 1, 5}, {1, 2, 1, 5}, {1, 1, 5, 2}, {1, 1, 5, 2}},
  };
  ASSERT_FALSE(cases.empty());
  for (const OutputCase& c : cases) {
    SCOPED_TRACE(::testing::PrintToString(c.dims));
    std::unique_ptr<Engine> engine = MakeEngine(0);
    const std::vector<uint8_t> model = IdentityEnvelope(c.dims);
    ASSERT_EQ(engine->LoadModelFromMemory(model.data(), model.size()), 0);
    // Read after the load alone, without init or a run, so shapes and storage must already exist.
    const LVNet::OutputBlob blob = engine->GetOutputDesc("0");
    EXPECT_TRUE(SameShape(blob, c.desc));
    EXPECT_NE(blob.data, nullptr);
    const LVNet::Shape4 dims = engine->GetOutputDims(0);
    EXPECT_EQ((std::vector<int32_t>{dims.n, dims.c, dims.h, dims.w}), c.shape);
    const LVNet::Tensor tensor = engine->GetOutputTensor("0");
    EXPECT_EQ((std::vector<int32_t>{tensor.dim(0), tensor.dim(1), tensor.dim(2), tensor.dim(3)}),
              c.tensor);
  }
}

TEST(TFLiteBackend, AsynchronousLoadIsCollectedBeforeAnother) {
  LV_RUN_IN_FRESH_PROCESS(true);
  const std::vector<uint8_t> model = IdentityEnvelope({1, 6, 6, 3});
  std::unique_ptr<Engine> engine = MakeEngine(4);
  // The flag false returns 0 once the load is started; its real result comes later.
  ASSERT_EQ(engine->LoadAndInitFromMemory(model.data(), model.size(), false), 0);
  // Refused because nobody has collected the first load with Wait, so the answer doesn't hang on
  // how fast that load is.
  EXPECT_EQ(engine->LoadAndInitFromMemory(model.data(), model.size(), false),
            TFLiteBackend::kErrorLoaderBusy);
  EXPECT_EQ(engine->Wait(), 0);
  EXPECT_EQ(engine->GetInputChannels(), 3);
  EXPECT_EQ(engine->GetInputHeight(), 6);
  // A failing asynchronous load is reported by the next image run.
  const std::vector<uint8_t> cut(model.begin(), model.begin() + 20);
  // Twenty bytes end inside the 28-byte header. Starting still succeeds, as the failure is found
  // by the load itself.
  ASSERT_EQ(engine->LoadAndInitFromMemory(cut.data(), cut.size(), false), 0);
  uint8_t pixels[6 * 6 * 3] = {};
  EXPECT_EQ(engine->RunImage(pixels, LVNet::MAT_RGB, 6, 6), -140003);
  // The run reported the code without using it up, so Wait gives it again and the engine can then
  // take another load.
  EXPECT_EQ(engine->Wait(), -140003);
  // Destroying an engine with a load still running waits for it.
  ASSERT_EQ(engine->LoadAndInitFromMemory(model.data(), model.size(), false), 0);
  engine.reset();
}

}  // namespace
