#include "face/net/Net.h"

#include <gtest/gtest.h>
#include <lv_platform/MnnStandInTest.h>

#include <cstring>
#include <memory>
#include <random>
#include <string>
#include <thread>
#include <vector>

#include "face/net/OnnxModels.h"
#include "support/LogCapture.h"

namespace {

constexpr uint32_t kInput = 1001;
constexpr uint32_t kDouble = 2297057791u;  // 2 x input
constexpr uint32_t kRelu = 781131034u;     // max(input, 0)
constexpr uint32_t kConvOut = 2002;

LVAI::Tensor Ramp(const std::vector<int>& shape, float start, float step) {
  LVAI::Tensor t(shape);
  for (int k = 0; k < t.count; ++k) t.data[k] = start + step * static_cast<float>(k);
  return t;
}

std::vector<float> Values(const LVAI::Tensor& t) {
  return t.data != nullptr ? std::vector<float>(t.data, t.data + t.count) : std::vector<float>();
}

class NetTest : public ::testing::Test {
 protected:
  void SetUp() override {
    lv_platform::ResetMnnStandInTestState();
    m_model = lvtest::TwoOutputModel();
    ASSERT_EQ(m_registry.appendFromBuffer(1, m_model.data(), m_model.size(), true), 0);
  }
  void TearDown() override { lv_platform::ResetMnnStandInTestState(); }

  const LVAI::ModelEntry& entry() { return m_registry.at(1); }

  std::string m_model;
  LVAI::ModelRegistry m_registry;
  LVAI::NetConfig m_config;
};

TEST_F(NetTest, SessionsAreOnlyAddedAndTheUsableCountIsTheSmallestPath) {
  struct Case {
    const char* what;
    int paths;
    int first, second;  // session counts of the constructor and of a later createSessions
    int failNth;        // the creation that fails, 0 for none
    std::vector<size_t> perPath;
    size_t usable;
  };
  const Case cases[] = {
      {"no sessions at construction", 0, 0, 0, 0, {}, 0},
      {"0 adds nothing", 0, 1, 0, 0, {1}, 1},
      {"3 over 1 adds 2", 0, 1, 3, 0, {3}, 3},
      {"a smaller count removes nothing", 0, 3, 1, 0, {3}, 3},
      {"two paths", 2, 2, 0, 0, {2, 2}, 2},
      {"two paths grow together", 2, 1, 3, 0, {3, 3}, 3},
      // Creations go path by path: the fifth is the second of path 1.
      {"one failed creation in path 1", 2, 3, 0, 5, {3, 2}, 2},
      {"the failed session is made by the next call", 2, 3, 3, 5, {3, 3}, 3},
  };
  ASSERT_GT(std::size(cases), 0u);
  for (const Case& c : cases) {
    SCOPED_TRACE(c.what);
    LVAI::NetConfig config;
    for (int p = 0; p < c.paths; ++p)
      EXPECT_EQ(config.addPath("p" + std::to_string(p), {"1001"}, {p == 0 ? "2297057791" : "781131034"}), p);
    const int sessionsBefore = lv_platform::LiveMnnSessions();
    lvtest::LogCapture log;
    lv_platform::FailMnnSessionCreation(c.failNth);
    {
      LVAI::Net net(entry(), c.first, config);
      ASSERT_TRUE(net.hasInterpreter());
      net.createSessions(c.second, config);
      std::vector<size_t> perPath;
      for (int p = 0; p < std::max(1, c.paths); ++p)
        if (net.sessionCount(p) != 0 || !c.perPath.empty()) perPath.push_back(net.sessionCount(p));
      EXPECT_EQ(perPath, c.perPath);
      EXPECT_EQ(net.sessionCount(-1), c.usable);
      EXPECT_EQ(net.sessionCount(7), 0u);
      EXPECT_EQ(log.Contains("failed to create Net session"), c.failNth != 0);
    }
    // The destructor releases every session it made.
    EXPECT_EQ(lv_platform::LiveMnnSessions(), sessionsBefore);
    lv_platform::FailMnnSessionCreation(0);
  }
}

TEST_F(NetTest, BoundOutputsAreDeliveredInNameOrderAndTheBindingsGo) {
  LVAI::Net net(entry(), 1, m_config);
  ASSERT_EQ(net.getInputShape(kInput), (std::vector<int>{1, 3, 4, 4}));
  EXPECT_TRUE(net.getInputShape(4242).empty());

  LVAI::Tensor input = Ramp({1, 3, 4, 4}, -10.0f, 0.5f);
  std::vector<std::string> order;
  LVAI::Tensor doubled, relu, replaced;
  net.setInput(kInput, &input)
      .setOutput(kRelu, &replaced)
      .setOutput(kRelu, [&](LVAI::Tensor& t) { order.push_back("781131034"); relu = t; })
      .setOutput(kDouble, [&](LVAI::Tensor& t) { order.push_back("2297057791"); doubled = t; });
  net.forward(0, 0);
  EXPECT_EQ(order, (std::vector<std::string>{"2297057791", "781131034"}));
  EXPECT_EQ(replaced.count, 0);  // the second callback of a name replaced the first
  ASSERT_EQ(doubled.shape, (std::vector<int>{1, 3, 4, 4}));
  ASSERT_EQ(relu.count, 48);
  for (int k = 0; k < 48; ++k) {
    EXPECT_EQ(doubled.data[k], 2.0f * input.data[k]) << k;
    EXPECT_EQ(relu.data[k], std::max(input.data[k], 0.0f)) << k;
  }

  // Nothing bound any more: the run delivers nothing.
  order.clear();
  net.forward(0, 0);
  EXPECT_TRUE(order.empty());

  // A destination shares the delivered storage.
  LVAI::Tensor destination({2});
  net.setInput(kInput, &input).setOutput(kDouble, &destination).forward(0, 0);
  EXPECT_EQ(destination.shape, (std::vector<int>{1, 3, 4, 4}));
  EXPECT_EQ(Values(destination), Values(doubled));
  EXPECT_EQ(destination.refCount(), 1);
}

TEST_F(NetTest, ForwardOnAMissingPathKeepsTheBindings) {
  LVAI::Net net(entry(), 1, m_config);
  LVAI::Tensor input = Ramp({1, 3, 4, 4}, 1.0f, 1.0f);
  LVAI::Tensor out;
  net.setInput(kInput, &input).setOutput(kDouble, &out);
  lvtest::LogCapture log;
  net.forward(0, 1);
  net.forward(1, 0);
  net.forward(-1, 0);
  EXPECT_EQ(log.Texts(), (std::vector<std::string>{"forward error", "forward error", "forward error"}));
  EXPECT_EQ(out.count, 0);
  net.forward(0, 0);
  ASSERT_EQ(out.count, 48);
  EXPECT_EQ(out.data[47], 96.0f);
  EXPECT_EQ(log.Texts().size(), 3u);
}

TEST_F(NetTest, UnknownAndShortBindingsAreSkippedWithTheirMessages) {
  LVAI::Net net(entry(), 1, m_config);
  LVAI::Tensor good = Ramp({1, 3, 4, 4}, 1.0f, 1.0f);
  // 12 floats for an input of 48: reading the input's count would run far past its storage.
  LVAI::Tensor shortTensor = Ramp({1, 3, 2, 2}, 100.0f, 1.0f);
  LVAI::Tensor out;
  lvtest::LogCapture log;
  net.setInput(kInput, &good)
      .setInput(kInput, &shortTensor)
      .setInput(kInput, nullptr)
      .setInput(555, &good)
      .setOutput(556, &out)
      .setOutput(kDouble, &out);
  net.forward(0, 0);
  EXPECT_EQ(log.Texts(), (std::vector<std::string>{"input 1001 size mismatch", "input 1001 size mismatch",
                                                   "input 555 not found", "output 556 not found"}));
  // The good binding's values reached the network; the short ones did not.
  ASSERT_EQ(out.count, 48);
  EXPECT_EQ(out.data[0], 2.0f);
  EXPECT_EQ(out.data[47], 96.0f);

  // The list form skips a short source the same way, and null tensors.
  log.Clear();
  MNN::Tensor* in = net.getInput("1001", 0, 0);
  MNN::Tensor* o = net.getOutput("2297057791", 0, 0);
  ASSERT_NE(in, nullptr);
  ASSERT_NE(o, nullptr);
  EXPECT_EQ(net.getInput("9", 0, 0), nullptr);
  LVAI::Tensor listOut;
  net.forward({{in, &good}, {in, &shortTensor}, {nullptr, &good}}, {{nullptr, &listOut}, {o, nullptr}, {o, &listOut}}, 0, 0);
  EXPECT_EQ(log.Texts(), (std::vector<std::string>{"input #1 size mismatch", "input tensor is null",
                                                   "output tensor is null", "output tensor is null"}));
  EXPECT_EQ(Values(listOut), Values(out));

  // Resizing skips a binding without three dimensions.
  log.Clear();
  LVAI::Tensor flat = Ramp({48}, 0.0f, 1.0f);
  net.setInput(kInput, &flat).setInput(556, &good).resize(0, 0);
  net.resize(0, 3);
  EXPECT_EQ(log.Texts(), (std::vector<std::string>{"input 1001 size mismatch", "input 556 not found",
                                                   "resize error"}));
}

TEST_F(NetTest, ResizeGivesTheInputTheBoundShapeAndKeepsTheBindings) {
  for (const int resizeMode : {6, 7}) {
    SCOPED_TRACE(resizeMode);
    LVAI::NetConfig config;
    config.resizeMode = resizeMode;
    LVAI::Net net(entry(), 1, config);
    LVAI::Tensor input = Ramp({3, 6, 5}, -40.0f, 1.0f);
    LVAI::Tensor out;
    net.setInput(kInput, &input).setOutput(kDouble, &out).resize(0, 0);
    EXPECT_EQ(net.getInputShape(kInput), (std::vector<int>{1, 3, 6, 5}));
    net.forward(0, 0);
    ASSERT_EQ(out.shape, (std::vector<int>{1, 3, 6, 5}));
    for (int k = 0; k < 90; ++k) ASSERT_EQ(out.data[k], 2.0f * input.data[k]) << k;
  }
}

TEST_F(NetTest, ListOutputsKeepADestinationOfTheSameCountAndReallocateOthers) {
  LVAI::Net net(entry(), 1, m_config);
  MNN::Tensor* in = net.getInput("1001", 0, 0);
  MNN::Tensor* o = net.getOutput("781131034", 0, 0);
  ASSERT_NE(in, nullptr);
  ASSERT_NE(o, nullptr);
  LVAI::Tensor input = Ramp({1, 3, 4, 4}, -24.0f, 1.0f);

  LVAI::Tensor same({3, 16});
  float* const sameData = same.data;
  LVAI::Tensor smaller({1, 3, 2, 2});
  LVAI::Tensor shared({1, 2, 4, 4});
  // A buffer with two holders is not reused when the count changes.
  const LVAI::Tensor sharer = Ramp({1, 2, 4, 4}, 5.0f, 0.0f);
  shared = sharer;
  const float* const sharedData = shared.data;
  net.forward({{in, &input}}, {{o, &same}, {o, &smaller}, {o, &shared}}, 0, 0);
  EXPECT_EQ(same.data, sameData);
  EXPECT_NE(shared.data, sharedData);
  EXPECT_EQ(sharer.data, sharedData);
  EXPECT_EQ(sharer.data[31], 5.0f);
  for (LVAI::Tensor* t : {&same, &smaller, &shared}) {
    EXPECT_EQ(t->shape, (std::vector<int>{1, 3, 4, 4}));
    ASSERT_EQ(t->count, 48);
    ASSERT_GE(t->end - t->data, 48);
    for (int k = 0; k < 48; ++k) EXPECT_EQ(t->data[k], std::max(input.data[k], 0.0f)) << k;
  }
  // The lists are the caller's: nothing was bound or cleared.
  LVAI::Tensor bound;
  net.setOutput(kRelu, &bound);
  net.forward({{in, &input}}, {}, 0, 0);
  EXPECT_EQ(bound.count, 0);
}

TEST_F(NetTest, BackendTypeFollowsPrecisionAndHalfPrecisionArithmetic) {
  struct Case {
    bool halfArithmetic;
    int precision;
    int32_t type;
  };
  const Case cases[] = {{false, 0, 0}, {false, 2, 0}, {true, 0, 0}, {true, 2, 1}};
  ASSERT_GT(std::size(cases), 0u);
  for (const Case& c : cases) {
    SCOPED_TRACE(std::to_string(c.halfArithmetic) + " " + std::to_string(c.precision));
    lv_platform::SetMnnHalfPrecisionArithmetic(c.halfArithmetic);
    LVAI::NetConfig config;
    config.precisionMode = c.precision;
    LVAI::Net net(entry(), 1, config);
    MNN::Tensor* in = net.getInput("1001", 0, 0);
    ASSERT_NE(in, nullptr);
    EXPECT_EQ(net.getBackendType(in, 0, 0), c.type);
    lvtest::LogCapture log;
    EXPECT_EQ(net.getBackendType(in, 1, 0), 11);
    EXPECT_EQ(log.Texts(), std::vector<std::string>{"getBackendType error"});
  }
}

TEST_F(NetTest, NetWithoutInterpreterReportsEveryOperation) {
  const std::string broken = m_model.substr(0, m_model.size() / 2);
  LVAI::ModelRegistry registry;
  ASSERT_EQ(registry.appendFromBuffer(2, broken.data(), broken.size(), false), 0);
  LVAI::ModelEntry none;
  struct Maker {
    const char* what;
    std::function<std::unique_ptr<LVAI::Net>()> make;
  };
  const LVAI::NetConfig config;
  const Maker makers[] = {
      {"truncated entry", [&] { return std::make_unique<LVAI::Net>(registry.at(2), 1, config); }},
      {"empty entry", [&] { return std::make_unique<LVAI::Net>(none, 1, config); }},
      {"truncated bytes", [&] { return std::make_unique<LVAI::Net>(broken.data(), broken.size(), 1, config); }},
      {"null bytes", [&] { return std::make_unique<LVAI::Net>(static_cast<const void*>(nullptr), 8, 1, config); }},
      {"missing file", [&] { return std::make_unique<LVAI::Net>("/nonexistent/model.onnx", 1, config); }},
  };
  ASSERT_GT(std::size(makers), 0u);
  for (const Maker& m : makers) {
    SCOPED_TRACE(m.what);
    lvtest::LogCapture log;
    std::unique_ptr<LVAI::Net> net = m.make();
    EXPECT_FALSE(net->hasInterpreter());
    EXPECT_EQ(log.Texts(), std::vector<std::string>{"failed to create Net"});
    log.Clear();
    LVAI::Tensor t({1, 3, 4, 4});
    net->createSessions(2, config);
    EXPECT_EQ(net->sessionCount(-1), 0u);
    EXPECT_TRUE(net->getInputShape(kInput).empty());
    EXPECT_EQ(net->getInput("1001", 0, 0), nullptr);
    EXPECT_EQ(net->getOutput("1001", 0, 0), nullptr);
    EXPECT_EQ(net->getBackendType(nullptr, 0, 0), 11);
    net->setInput(kInput, &t).setOutput(kDouble, &t).resize(0, 0);
    net->forward(0, 0);
    net->forward({}, {}, 0, 0);
    net->forward_inputs_without_copy({}, {}, 0, 0);
    EXPECT_EQ(log.Texts(), (std::vector<std::string>{"getInputShape error", "getInput error", "getOutput error",
                                                     "getBackendType error", "resize error", "forward error",
                                                     "forward error", "forward_inputs_without_copy error"}));
  }
}

TEST_F(NetTest, FourThreadsOnFourSessionsGiveTheSerialResults) {
  const std::string conv = lvtest::ConvModel();
  LVAI::NetConfig config;
  config.numThread = 4;
  LVAI::Net net(conv.data(), conv.size(), 4, config);
  ASSERT_EQ(net.sessionCount(-1), 4u);
  constexpr int kRounds = 6;
  std::vector<std::vector<LVAI::Tensor>> inputs(4);
  std::mt19937 random(7);
  std::uniform_real_distribution<float> value(-2.0f, 2.0f);
  for (auto& list : inputs)
    for (int r = 0; r < kRounds; ++r) {
      LVAI::Tensor t({1, 3, 8, 8});
      for (int k = 0; k < t.count; ++k) t.data[k] = value(random);
      list.push_back(t);
    }
  // Serial runs, all on session 0, through the bindings.
  std::vector<std::vector<std::vector<float>>> expected(4);
  for (int k = 0; k < 4; ++k)
    for (int r = 0; r < kRounds; ++r) {
      LVAI::Tensor out;
      net.setInput(1001, &inputs[k][r]).setOutput(kConvOut, &out).forward(0, 0);
      ASSERT_EQ(out.shape, (std::vector<int>{1, 4, 8, 8}));
      expected[k].push_back(Values(out));
    }

  std::vector<std::vector<std::vector<float>>> got(4);
  std::vector<std::thread> threads;
  for (int k = 0; k < 4; ++k)
    threads.emplace_back([&, k] {
      MNN::Tensor* in = net.getInput("1001", k, 0);
      MNN::Tensor* o = net.getOutput("2002", k, 0);
      LVAI::Tensor out;
      for (int r = 0; r < kRounds; ++r) {
        net.forward({{in, &inputs[k][r]}}, {{o, &out}}, k, 0);
        got[k].push_back(Values(out));
      }
    });
  for (std::thread& t : threads) t.join();
  for (int k = 0; k < 4; ++k) EXPECT_EQ(got[k], expected[k]) << "session " << k;
  // Sanity: the network is not the identity of a constant.
  EXPECT_NE(expected[0][0], expected[1][0]);
}

}  // namespace

namespace {

TEST(NetDamagedModelTest, EveryPrefixAndACorruptedLengthGiveANetWithoutInterpreter) {
  const std::string model = lvtest::TwoOutputModel();
  std::vector<std::size_t> cuts;
  for (std::size_t cut = 1; cut < model.size(); cut += 1) cuts.push_back(cut);
  ASSERT_GT(cuts.size(), 10u);
  LVAI::NetConfig config;
  for (const std::size_t cut : cuts) {
    const std::string prefix = model.substr(0, cut);
    lvtest::LogCapture log;
    LVAI::Net net(prefix.data(), prefix.size(), 1, config);
    EXPECT_FALSE(net.hasInterpreter()) << "cut " << cut;
    EXPECT_EQ(log.Texts(), std::vector<std::string>{"failed to create Net"}) << "cut " << cut;
  }
  // The graph's stated length (the varint after its key, 0x3A) made 16383, past the model.
  std::string corrupted = model;
  const std::size_t graphKey = corrupted.find('\x3a');
  ASSERT_NE(graphKey, std::string::npos);
  corrupted[graphKey + 1] = '\xff';
  corrupted[graphKey + 2] = '\x7f';
  lvtest::LogCapture log;
  LVAI::Net net(corrupted.data(), corrupted.size(), 1, config);
  EXPECT_FALSE(net.hasInterpreter());
  EXPECT_EQ(log.Texts(), std::vector<std::string>{"failed to create Net"});
}

}  // namespace
