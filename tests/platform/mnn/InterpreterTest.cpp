#include <MNN/Interpreter.hpp>
#include <lv_platform/MnnStandInTest.h>

#include "StandInModels.h"

#include <gtest/gtest.h>

#include <algorithm>
#include <cstring>
#include <thread>

using namespace lv_mnn_test;

namespace {

class MnnStandIn : public ::testing::Test {
 protected:
  // The hooks are process-wide, so a setting left over by one test would reach the next. Resetting
  // on both sides also covers tests that don't use this fixture.
  void SetUp() override { lv_platform::ResetMnnStandInTestState(); }
  void TearDown() override { lv_platform::ResetMnnStandInTestState(); }
};

// Copies through a host tensor of the same shape in NCHW order, so packing and pad channels are
// gone from the result. The null data pointer makes create allocate the memory itself.
std::vector<float> Read(const MNN::Tensor* tensor) {
  std::unique_ptr<MNN::Tensor> host(MNN::Tensor::create<float>(tensor->shape(), nullptr, MNN::Tensor::CAFFE));
  EXPECT_TRUE(tensor->copyToHostTensor(host.get()));
  return std::vector<float>(host->host<float>(), host->host<float>() + host->elementSize());
}

// The host tensor wraps the vector's memory, which is why values is taken by value and has to live
// until the copy is done. It must hold as many floats as the tensor's shape asks for.
void Write(MNN::Tensor* tensor, std::vector<float> values) {
  std::unique_ptr<MNN::Tensor> host(MNN::Tensor::create<float>(tensor->shape(), values.data(), MNN::Tensor::CAFFE));
  ASSERT_TRUE(tensor->copyFromHostTensor(host.get()));
}

std::vector<float> Relu(std::vector<float> v) {
  for (float& x : v) x = std::max(x, 0.0f);
  return v;
}

// The backend settings are stored as a pointer, so the caller's BackendConfig has to outlive the
// createSession call. A null pointer leaves the defaults.
MNN::ScheduleConfig Config(int threads = 1, MNN::BackendConfig* backend = nullptr) {
  MNN::ScheduleConfig config;
  config.numThread = threads;
  config.backendConfig = backend;
  return config;
}

// Both model forms run the same arithmetic: the conv and relu outputs exactly, the rank-2
// input plain.
TEST_F(MnnStandIn, OnnxAndCompositeModelsRunTheirGraphsExactly) {
  const char* files[] = {"small.onnx", "small.lvcm"};
  for (const char* file : files) {
    SCOPED_TRACE(file);
    InterpreterPtr net(MNN::Interpreter::createFromFile(ModelPath(file).c_str()));
    ASSERT_NE(net, nullptr);
    MNN::Session* session = net->createSession(Config());
    ASSERT_NE(session, nullptr);
    MNN::Tensor* in = net->getSessionInput(session, "in");
    MNN::Tensor* aux = net->getSessionInput(session, "aux");
    ASSERT_NE(in, nullptr);
    ASSERT_NE(aux, nullptr);
    EXPECT_EQ(net->getSessionInput(session, "missing"), nullptr);
    // A null name gives the first input, while an unknown name gives null.
    EXPECT_EQ(net->getSessionInput(session, nullptr), in);
    EXPECT_EQ(in->shape(), (std::vector<int>{1, 3, 4, 5}));
    EXPECT_EQ(aux->shape(), (std::vector<int>{1, 2}));
    EXPECT_EQ(in->getDimensionType(), MNN::Tensor::CAFFE_C4);
    EXPECT_EQ(in->size(), 4 * 4 * 5 * 4);  // three channels padded to four
    EXPECT_EQ(aux->size(), 2 * 4);
    // elementSize counts the real values, 3 * 4 * 5 = 60, whereas size above is in bytes and
    // includes the pad channel: 320. The rank-2 input has no padding.
    EXPECT_EQ(in->elementSize(), 60);

    const std::vector<float> input = SmallInput(4, 5);
    Write(in, input);
    Write(aux, {1.0f, 3.0f});
    ASSERT_EQ(net->runSession(session), MNN::NO_ERROR);
    MNN::Tensor* conv = net->getSessionOutput(session, "conv");
    MNN::Tensor* relu = net->getSessionOutput(session, "relu");
    MNN::Tensor* plus = net->getSessionOutput(session, "plus");
    ASSERT_TRUE(conv && relu && plus);
    // An input name is not accepted as an output.
    EXPECT_EQ(net->getSessionOutput(session, "in"), nullptr);
    EXPECT_EQ(conv->shape(), (std::vector<int>{1, 6, 4, 5}));
    EXPECT_EQ(plus->shape(), (std::vector<int>{1, 2}));
    EXPECT_EQ(Read(conv), SmallConv(input, 4, 5));
    EXPECT_EQ(Read(relu), Relu(SmallConv(input, 4, 5)));
    // The model adds 0.5 to the first value and -2 to the second: {1, 3} becomes {1.5, 1}.
    EXPECT_EQ(Read(plus), (std::vector<float>{1.5f, 1.0f}));
    // Output host memory is NCHW.
    EXPECT_EQ(std::vector<float>(conv->host<float>(), conv->host<float>() + 120), SmallConv(input, 4, 5));
  }
}

// The caller may write the packed layout itself: NC4HW4 floats on the single-precision
// backend, NC8HW8 half floats on the half-precision one (precision 2 with the hook only).
TEST_F(MnnStandIn, InputHostMemoryIsTheBackendsPackedLayout) {
  struct Case {
    bool halfArithmetic;
    MNN::BackendConfig::PrecisionMode precision;
    MNNForwardType backend;
    // Number of channels packed together, which also selects how the test fills the input below.
    int group;
  };
  // Two conditions are needed for half floats: the hook on and low precision. With one of them
  // missing the session stays on the plain CPU backend with groups of four.
  const Case cases[] = {
      {false, MNN::BackendConfig::Precision_Normal, MNN_FORWARD_CPU, 4},
      {false, MNN::BackendConfig::Precision_Low, MNN_FORWARD_CPU, 4},
      {true, MNN::BackendConfig::Precision_Normal, MNN_FORWARD_CPU, 4},
      {true, MNN::BackendConfig::Precision_High, MNN_FORWARD_CPU, 4},
      {true, MNN::BackendConfig::Precision_Low, MNN_FORWARD_CPU_EXTENSION, 8},
  };
  const std::vector<float> input = SmallInput(4, 5);
  for (const Case& c : cases) {
    SCOPED_TRACE(::testing::Message() << "half arithmetic " << c.halfArithmetic << ", precision " << c.precision);
    // Set before the interpreter and session exist, since the backend is looked up on the finished
    // session below.
    lv_platform::SetMnnHalfPrecisionArithmetic(c.halfArithmetic);
    InterpreterPtr net(MNN::Interpreter::createFromFile(ModelPath("small.onnx").c_str()));
    ASSERT_NE(net, nullptr);
    MNN::BackendConfig backend;
    backend.precision = c.precision;
    MNN::Session* session = net->createSession(Config(1, &backend));
    ASSERT_NE(session, nullptr);
    MNN::Tensor* in = net->getSessionInput(session, "in");
    const MNN::Backend* holder = net->getBackend(session, in);
    ASSERT_NE(holder, nullptr);
    EXPECT_EQ(holder->type(), c.backend);
    // A null tensor belongs to no backend.
    EXPECT_EQ(net->getBackend(session, nullptr), nullptr);
    const int plane = 20;
    if (c.group == 4) {
      ASSERT_EQ(in->size(), plane * 4 * 4);
      float* packed = in->host<float>();
      std::fill(packed, packed + plane * 4, -99.0f);  // the pad channel must not matter
      // Pixel i has its channels side by side: channel 2 of pixel 7 goes to 7 * 4 + 2 = 30 and
      // comes from input[2 * 20 + 7].
      for (int ch = 0; ch < 3; ++ch)
        for (int i = 0; i < plane; ++i) packed[i * 4 + ch] = input[static_cast<size_t>(ch * plane + i)];
    } else {
      // Eight half floats take as many bytes as four floats, 320 here, so the size alone doesn't
      // tell the two layouts apart; the backend type checked above does.
      ASSERT_EQ(in->size(), plane * 8 * 2);
      uint16_t* packed = in->host<uint16_t>();
      // 0x3C00 is 1.0 as a half float. It stays in channels 3 to 7, where it must not influence
      // the result.
      std::fill(packed, packed + plane * 8, uint16_t(0x3C00));
      for (int ch = 0; ch < 3; ++ch)
        for (int i = 0; i < plane; ++i) {
          // Small integers: sign, exponent and mantissa of the half written out.
          const float v = input[static_cast<size_t>(ch * plane + i)];
          uint16_t h = 0;
          // Zero has no leading one bit, so the formula below can't express it; its half is all
          // zero bits.
          if (v != 0.0f) {
            const int m = static_cast<int>(std::abs(v));
            int e = 0;
            while ((1 << (e + 1)) <= m) ++e;
            // For v = -5, m is 5 and e is 2: sign 0x8000, exponent 17 << 10 = 0x4400 and mantissa
            // 1 << 8 = 0x0100 give 0xC500. The shift by 10 - e needs values below 2048 in size.
            h = static_cast<uint16_t>((v < 0 ? 0x8000 : 0) | ((e + 15) << 10) | ((m - (1 << e)) << (10 - e)));
          }
          packed[i * 8 + ch] = h;
        }
    }
    Write(net->getSessionInput(session, "aux"), {0.0f, 0.0f});
    ASSERT_EQ(net->runSession(session), MNN::NO_ERROR);
    // Compared without tolerance in both precisions, which works because the inputs are small
    // integers.
    EXPECT_EQ(Read(net->getSessionOutput(session, "conv")), SmallConv(input, 4, 5));
    // Reading the packed input back gives NCHW again.
    EXPECT_EQ(Read(in), input);
  }
}

// A path names the inputs a session takes and the outputs it computes.
TEST_F(MnnStandIn, PathSelectsTheSessionsTensors) {
  InterpreterPtr net(MNN::Interpreter::createFromFile(ModelPath("small.onnx").c_str()));
  ASSERT_NE(net, nullptr);
  MNN::ScheduleConfig relu = Config();
  // Names one branch of the graph, so the session runs without a value for the other input.
  relu.path.inputs = {"in"};
  relu.path.outputs = {"relu"};
  MNN::Session* reluSession = net->createSession(relu);
  ASSERT_NE(reluSession, nullptr);
  EXPECT_EQ(net->getSessionInput(reluSession, "aux"), nullptr);
  // conv is computed on the way to relu, but an output that the path doesn't name can't be
  // fetched.
  EXPECT_EQ(net->getSessionOutput(reluSession, "conv"), nullptr);
  EXPECT_EQ(net->getSessionOutput(reluSession, "plus"), nullptr);
  const std::vector<float> input = SmallInput(4, 5);
  Write(net->getSessionInput(reluSession, "in"), input);
  ASSERT_EQ(net->runSession(reluSession), MNN::NO_ERROR);
  EXPECT_EQ(Read(net->getSessionOutput(reluSession, "relu")), Relu(SmallConv(input, 4, 5)));

  MNN::ScheduleConfig plus = Config();
  plus.path.inputs = {"aux"};
  plus.path.outputs = {"plus"};
  // A second session on the same interpreter takes the other branch. Adding {0.5, -2} to {-1, 2}
  // gives {-0.5, 0}.
  MNN::Session* plusSession = net->createSession(plus);
  ASSERT_NE(plusSession, nullptr);
  Write(net->getSessionInput(plusSession, "aux"), {-1.0f, 2.0f});
  ASSERT_EQ(net->runSession(plusSession), MNN::NO_ERROR);
  EXPECT_EQ(Read(net->getSessionOutput(plusSession, "plus")), (std::vector<float>{-0.5f, 0.0f}));
  // A session's tensors are its own.
  EXPECT_EQ(net->getSessionInput(plusSession, "in"), nullptr);
  // The tensor comes from the other session, so this one reports no backend for it.
  EXPECT_EQ(net->getBackend(plusSession, net->getSessionInput(reluSession, "in")), nullptr);
}

// Creation fails, with a line on standard error, for a path or glue the model lacks, after
// the model was released, and when the test hook says so.
TEST_F(MnnStandIn, SessionCreationFailures) {
  struct Case {
    const char* file;
    std::vector<std::string> inputs, outputs;
    const char* message;
  };
  // Each model loads without trouble and fails at session creation, with a message that names the
  // cause. Unknown glue and unknown operators belong here too, so a loaded interpreter is no proof
  // that a session can be made.
  const std::vector<Case> cases = {
      {"small.onnx", {"nope"}, {}, "no input nope"},
      {"small.onnx", {}, {"nope"}, "no tensor nope"},
      {"small.lvcm", {}, {"nope"}, "no tensor nope"},
      {"unknown_glue.lvcm", {}, {}, "no glue function no_such_glue"},
      {"unknown_op.onnx", {}, {}, "Create Session error: OpenCV"},
  };
  ASSERT_FALSE(cases.empty());
  for (const Case& c : cases) {
    SCOPED_TRACE(c.message);
    InterpreterPtr net(MNN::Interpreter::createFromFile(ModelPath(c.file).c_str()));
    ASSERT_NE(net, nullptr);
    MNN::ScheduleConfig config = Config();
    config.path.inputs = c.inputs;
    config.path.outputs = c.outputs;
    ::testing::internal::CaptureStderr();
    EXPECT_EQ(net->createSession(config), nullptr);
    EXPECT_NE(::testing::internal::GetCapturedStderr().find(c.message), std::string::npos);
  }

  InterpreterPtr net(MNN::Interpreter::createFromFile(ModelPath("small.onnx").c_str()));
  ASSERT_NE(net, nullptr);
  // Counts creations from here on: the first succeeds, the second fails, and the third succeeds
  // again. That leaves the two live sessions counted below.
  lv_platform::FailMnnSessionCreation(2);
  MNN::Session* first = net->createSession(Config());
  EXPECT_NE(first, nullptr);
  ::testing::internal::CaptureStderr();
  EXPECT_EQ(net->createSession(Config()), nullptr);
  EXPECT_NE(::testing::internal::GetCapturedStderr().find("Create Session error"), std::string::npos);
  EXPECT_NE(net->createSession(Config()), nullptr);
  EXPECT_EQ(lv_platform::LiveMnnSessions(), 2);

  // Gives up the model data but not the sessions already made from it.
  net->releaseModel();
  ::testing::internal::CaptureStderr();
  EXPECT_EQ(net->createSession(Config()), nullptr);
  EXPECT_NE(::testing::internal::GetCapturedStderr().find("released"), std::string::npos);
  // Sessions made before keep running.
  Write(net->getSessionInput(first, "in"), SmallInput(4, 5));
  EXPECT_EQ(net->runSession(first), MNN::NO_ERROR);
  EXPECT_TRUE(net->releaseSession(first));
  // Releasing the same session again returns false and leaves the count alone.
  EXPECT_FALSE(net->releaseSession(first));
  // The one left is the third creation, whose pointer wasn't kept. It goes away with the
  // interpreter below, which brings both counts to zero.
  EXPECT_EQ(lv_platform::LiveMnnSessions(), 1);
  net.reset();
  EXPECT_EQ(lv_platform::LiveMnnSessions(), 0);
  EXPECT_EQ(lv_platform::LiveMnnInterpreters(), 0);
}

// resizeTensor records the shape the next run takes; an OpenCV error becomes a non-zero
// result, and the session runs again after a good shape.
TEST_F(MnnStandIn, ResizedInputDrivesTheNextRun) {
  // Direct and deferred resizing must look the same from outside. The mode is set before the
  // session is created.
  for (MNN::Interpreter::SessionMode mode : {MNN::Interpreter::Session_Resize_Direct, MNN::Interpreter::Session_Resize_Defer}) {
    SCOPED_TRACE(mode);
    InterpreterPtr net(MNN::Interpreter::createFromFile(ModelPath("small.onnx").c_str()));
    ASSERT_NE(net, nullptr);
    net->setSessionMode(mode);
    MNN::Session* session = net->createSession(Config());
    ASSERT_NE(session, nullptr);
    MNN::Tensor* in = net->getSessionInput(session, "in");
    net->resizeTensor(in, 1, 3, 2, 7);
    net->resizeSession(session);
    EXPECT_EQ(in->shape(), (std::vector<int>{1, 3, 2, 7}));
    // Three channels are padded to four, so 2 * 7 * 4 floats of 4 bytes.
    EXPECT_EQ(in->size(), 2 * 7 * 4 * 4);
    const std::vector<float> input = SmallInput(2, 7);
    Write(in, input);
    ASSERT_EQ(net->runSession(session), MNN::NO_ERROR);
    MNN::Tensor* conv = net->getSessionOutput(session, "conv");
    EXPECT_EQ(conv->shape(), (std::vector<int>{1, 6, 2, 7}));
    EXPECT_EQ(Read(conv), SmallConv(input, 2, 7));

    net->resizeTensor(in, {1, 4, 2, 2});  // the weights take three channels
    net->resizeSession(session);
    ::testing::internal::CaptureStderr();
    // The resize calls accept the four channels; the mismatch with the weights comes out when the
    // session runs.
    EXPECT_NE(net->runSession(session), MNN::NO_ERROR);
    EXPECT_NE(::testing::internal::GetCapturedStderr().find("runSession error"), std::string::npos);

    ::testing::internal::CaptureStderr();
    net->resizeTensor(in, {1, -3, 2, 2});
    EXPECT_FALSE(::testing::internal::GetCapturedStderr().empty());
    // A negative size is refused with a message, and the tensor keeps the shape it had, even
    // though that one can't run either.
    EXPECT_EQ(in->shape(), (std::vector<int>{1, 4, 2, 2}));
    // No resizeSession follows here, and the run still takes the new shape.
    net->resizeTensor(in, {1, 3, 4, 5});
    Write(in, SmallInput(4, 5));
    ASSERT_EQ(net->runSession(session), MNN::NO_ERROR);
    // conv was fetched before these resizes, so this also shows that an output pointer stays
    // usable across them and across a failed run.
    EXPECT_EQ(Read(conv), SmallConv(SmallInput(4, 5), 4, 5));
  }
}

// OpenCV has one pool: a model with several sessions runs each on one thread. The backend
// modes are recorded.
TEST_F(MnnStandIn, ThreadCountAndBackendModes) {
  InterpreterPtr net(MNN::Interpreter::createFromFile(ModelPath("small.onnx").c_str()));
  ASSERT_NE(net, nullptr);
  MNN::BackendConfig backend;
  backend.memory = MNN::BackendConfig::Memory_Low;
  backend.power = MNN::BackendConfig::Power_High;
  // As the single session of its interpreter it keeps the four threads it asked for, until the
  // second one is created below.
  MNN::Session* first = net->createSession(Config(4, &backend));
  ASSERT_NE(first, nullptr);
  EXPECT_EQ(lv_platform::MnnSessionThreadCount(first), 4);
  EXPECT_EQ(lv_platform::MnnSessionBackendConfig(first).memory, MNN::BackendConfig::Memory_Low);
  EXPECT_EQ(lv_platform::MnnSessionBackendConfig(first).power, MNN::BackendConfig::Power_High);
  MNN::Session* second = net->createSession(Config(4));
  ASSERT_NE(second, nullptr);
  // The count of an existing session changes too, not just that of the new one.
  EXPECT_EQ(lv_platform::MnnSessionThreadCount(first), 1);
  EXPECT_EQ(lv_platform::MnnSessionThreadCount(second), 1);
  EXPECT_EQ(lv_platform::MnnSessionBackendConfig(second).memory, MNN::BackendConfig::Memory_Normal);
  net->releaseSession(second);
  // The requested count is remembered, so the first session gets its four threads back once it is
  // alone.
  EXPECT_EQ(lv_platform::MnnSessionThreadCount(first), 4);
  EXPECT_EQ(lv_platform::MnnSessionThreadCount(nullptr), 0);
}

// Sessions share no mutable state: four threads on four sessions give the serial results.
TEST_F(MnnStandIn, ParallelSessionsEqualSerialRuns) {
  for (const char* file : {"small.onnx", "small.lvcm"}) {
    SCOPED_TRACE(file);
    InterpreterPtr net(MNN::Interpreter::createFromFile(ModelPath(file).c_str()));
    ASSERT_NE(net, nullptr);
    std::vector<MNN::Session*> sessions;
    for (int k = 0; k < 4; ++k) sessions.push_back(net->createSession(Config(4)));
    ASSERT_EQ(std::count(sessions.begin(), sessions.end(), nullptr), 0);
    // Shifts the input by k - round, so in any one round the four sessions have different inputs
    // and a mix-up between them changes the result. Session 3 in round 1 adds 2. The shifts are
    // whole numbers, which keeps the comparison exact.
    auto inputOf = [](int k, int round) {
      std::vector<float> in = SmallInput(4, 5);
      for (float& v : in) v += static_cast<float>(k - round);
      return in;
    };
    std::vector<std::vector<float>> results(4);
    // One counter per thread: a worker writes to its own element, so no lock is needed, and the
    // main thread reads them after the joins.
    std::vector<int> failures(4, 0);
    std::vector<std::thread> workers;
    for (int k = 0; k < 4; ++k)
      workers.emplace_back([&, k] {
        for (int round = 0; round < 20; ++round) {
          MNN::Tensor* in = net->getSessionInput(sessions[k], "in");
          std::vector<float> values = inputOf(k, round);
          std::unique_ptr<MNN::Tensor> host(MNN::Tensor::create<float>(in->shape(), values.data(), MNN::Tensor::CAFFE));
          in->copyFromHostTensor(host.get());
          if (net->runSession(sessions[k]) != MNN::NO_ERROR) ++failures[k];
          // The expected values are computed anew from this round's input, so a result left over
          // from the round before counts as a failure.
          if (Read(net->getSessionOutput(sessions[k], "conv")) != SmallConv(values, 4, 5)) ++failures[k];
        }
      });
    // Joining must come before failures is read and before net leaves the scope, since the workers
    // use both.
    for (std::thread& worker : workers) worker.join();
    EXPECT_EQ(failures, std::vector<int>(4, 0));
  }
}

// Everything that is not a whole model gives no interpreter and one line on standard error.
TEST_F(MnnStandIn, RefusesWhatIsNotAModel) {
  // Both models are read as whole, valid files first; the damaged cases below are made from copies
  // of them.
  const std::vector<uint8_t> onnx = ReadBytes(ModelPath("small.onnx"));
  const std::vector<uint8_t> lvcm = ReadBytes(ModelPath("small.lvcm"));
  ASSERT_GT(onnx.size(), 100u);
  ASSERT_GT(lvcm.size(), 100u);
  struct Case {
    std::string what;
    std::vector<uint8_t> bytes;
  };
  std::vector<Case> cases;
  cases.push_back({"one zero byte", {0}});
  cases.push_back({"text", {'h', 'e', 'l', 'l', 'o'}});
  // A TFL3 envelope is another runtime's model.
  std::vector<uint8_t> tfl3 = {0x18, 0, 0, 0, 'T', 'F', 'L', '3', 'L', 'V', 'D', 'N', 'N', 0, 0, 0};
  // The valid ONNX bytes after the envelope must not rescue it: a model is recognised from its
  // start, not searched for inside the data.
  tfl3.insert(tfl3.end(), 12, 0);
  tfl3.insert(tfl3.end(), onnx.begin(), onnx.end());
  cases.push_back({"TFL3 envelope", tfl3});
  cases.push_back({"short raw weight", ReadBytes(ModelPath("short_raw.onnx"))});
  // Every cut of both models.
  for (size_t cut = 1; cut < onnx.size(); ++cut)
    cases.push_back({"ONNX cut at " + std::to_string(cut), std::vector<uint8_t>(onnx.begin(), onnx.begin() + cut)});
  // Starts at one byte, as the empty buffer is tested separately below. No prefix of a model may
  // pass as a shorter model.
  for (size_t cut = 1; cut < lvcm.size(); ++cut)
    cases.push_back({"LVCM cut at " + std::to_string(cut), std::vector<uint8_t>(lvcm.begin(), lvcm.begin() + cut)});
  // The graph field's length (after the header fields) stated one byte longer than what
  // follows, and a varint without its last byte.
  {
    std::vector<uint8_t> bad = onnx;
    // The tag byte is the field number and wire type together, 7 << 3 | 2 = 0x3A. The check after
    // the search makes sure that the length byte changed below exists.
    size_t pos = 0;
    while (pos < bad.size() && bad[pos] != 0x3A) ++pos;  // field 7, length-delimited
    ASSERT_LT(pos + 2, bad.size());
    // A varint stores its lowest seven bits first, so adding one to this byte makes the stated
    // length one longer.
    bad[pos + 1] = static_cast<uint8_t>(bad[pos + 1] + 1);
    cases.push_back({"graph length one past the end", bad});
    std::vector<uint8_t> endless = onnx;
    endless.resize(pos + 2);
    // The high bit promises another byte, but the buffer was cut right after this one.
    endless[pos + 1] |= 0x80;
    cases.push_back({"unfinished varint", endless});
  }
  {
    // LVCM: header length past the data, and a sub-graph offset past the end.
    std::vector<uint8_t> bad = lvcm;
    bad[8] = 0xFF;
    bad[9] = 0xFF;
    cases.push_back({"LVCM header length", bad});
    std::string text(lvcm.begin(), lvcm.end());
    const size_t at = text.find("\"size\":");
    ASSERT_NE(at, std::string::npos);
    // The key with its quotes and colon is seven characters long, so at + 7 is the first digit of
    // the number.
    text[at + 7] = '9';  // a first digit of 9 makes the size larger than the file
    cases.push_back({"LVCM sub-graph size", std::vector<uint8_t>(text.begin(), text.end())});
  }
  // Makes sure the loops over the cuts really added their cases.
  ASSERT_GT(cases.size(), onnx.size());
  for (const Case& c : cases) {
    SCOPED_TRACE(c.what);
    ::testing::internal::CaptureStderr();
    InterpreterPtr net(MNN::Interpreter::createFromBuffer(c.bytes.data(), c.bytes.size()));
    // Fetching the text also ends the capture, so it is done once per case, before the checks.
    const std::string line = ::testing::internal::GetCapturedStderr();
    EXPECT_EQ(net, nullptr);
    EXPECT_NE(line.find("Invalid Model"), std::string::npos) << line;
  }

  ::testing::internal::CaptureStderr();
  // Five refused calls: null data, zero length, a missing file, a directory and a null path. Each
  // has to write one line, hence the count of five newlines below.
  EXPECT_EQ(MNN::Interpreter::createFromBuffer(nullptr, 10), nullptr);
  EXPECT_EQ(MNN::Interpreter::createFromBuffer(onnx.data(), 0), nullptr);
  EXPECT_EQ(MNN::Interpreter::createFromFile(ModelPath("missing.onnx").c_str()), nullptr);
  EXPECT_EQ(MNN::Interpreter::createFromFile(LV_MNN_TEST_MODELS), nullptr);
  EXPECT_EQ(MNN::Interpreter::createFromFile(nullptr), nullptr);
  const std::string lines = ::testing::internal::GetCapturedStderr();
  EXPECT_EQ(std::count(lines.begin(), lines.end(), '\n'), 5) << lines;
  EXPECT_NE(lines.find("Can't open file:" + ModelPath("missing.onnx")), std::string::npos);
  // A refused model must not leave a half-built interpreter behind.
  EXPECT_EQ(lv_platform::LiveMnnInterpreters(), 0);
}

// The buffer form keeps its own copy of the bytes.
TEST_F(MnnStandIn, BufferModelKeepsItsOwnCopy) {
  std::vector<uint8_t> bytes = ReadBytes(ModelPath("small.lvcm"));
  InterpreterPtr net(MNN::Interpreter::createFromBuffer(bytes.data(), bytes.size()));
  ASSERT_NE(net, nullptr);
  // Overwriting comes before freeing, because freed memory may still hold the old bytes and would
  // hide a pointer into the caller's buffer. The session is created after this, so it depends on
  // the interpreter's copy.
  std::fill(bytes.begin(), bytes.end(), 0xEE);
  bytes.clear();
  bytes.shrink_to_fit();
  MNN::Session* session = net->createSession(Config());
  ASSERT_NE(session, nullptr);
  Write(net->getSessionInput(session, "in"), SmallInput(4, 5));
  Write(net->getSessionInput(session, "aux"), {0.0f, 0.0f});
  ASSERT_EQ(net->runSession(session), MNN::NO_ERROR);
  // Exact results after the caller's bytes are gone show that the weights came from the copy as
  // well.
  EXPECT_EQ(Read(net->getSessionOutput(session, "conv")), SmallConv(SmallInput(4, 5), 4, 5));
}

}  // namespace
