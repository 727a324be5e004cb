// The first-generation QNN session's run side on the QNN stand-in reporting core API 1.12:
// initialisation and binding, input 0 prepared from images (copied, bound in place,
// requantised or normalised, padded to the model batch), synchronous and background
// execution, the outputs, and the HTP's performance votes. Models are cache documents built
// here around the stand-in's context binaries. Every case runs in a fresh process, as the
// runtime is process-wide; the sanitizers watch every failure road.

#include <dlfcn.h>
#include <gtest/gtest.h>
#include <unistd.h>

#include <cmath>
#include <cstring>
#include <fstream>
#include <iterator>
#include <memory>
#include <string>
#include <vector>

#include "QnnContextBinary.h"
#include "QnnRuntime2TestSupport.h"
#include "QnnStandInControl.h"
#include "QnnSession1Documents.h"
#include "QnnStandInTestSupport.h"
#include "lv_platform/StandInRuntime.h"
#include "lvnet/backends/qnn/QnnCacheFormats.h"
#include "lvnet/backends/qnn/QnnSession1.h"

namespace {

using LVNet::Mat;
using LVNet::QnnSession1;
using namespace lvqnntest;

// Priority as the capture hook reports it, for comparison in CountLogged. The threshold that
// EnterChild stores is LVCore's own constant of the same name.
constexpr int kLogInfo = 4;

std::string StandInPath() { return std::string(LV_TESTLIB_DIR) + "/qnn/htp/libQnnHtp.so"; }
std::string Fixture(const std::string& name) {
  return std::string(LV_VENDOR_FIXTURE_DIR) + "/" + name;
}

// A path that cannot be opened gives an empty vector and no error, so a caller notices only
// through what it does with the bytes.
std::vector<uint8_t> Bytes(const std::string& path) {
  std::ifstream file(path, std::ios::binary);
  return std::vector<uint8_t>((std::istreambuf_iterator<char>(file)),
                              std::istreambuf_iterator<char>());
}

// CountLogged compares whole lines, so this has to match the logged text exactly.
std::string WarningText(int code) { return "Warning code: " + std::to_string(code); }

// A stand-in context binary with its parsed graphs and its document.
struct Model {
  std::vector<uint8_t> binary;
  lv_qnn::ContextBinary parsed;
  // Built from `binary` and `parsed` at load time. A case that edits either one afterwards must
  // build it again, or the session still sees the old description.
  std::vector<uint8_t> document;
  // Throws when there is no graph; LoadFixture makes sure there is at least one.
  const lv_qnn::BinaryGraph& graph() const { return parsed.graphs.at(0); }
};

Model LoadFixture(const std::string& name) {
  Model m;
  m.binary = Bytes(Fixture(name));
  std::string error;
  // A failed check is only recorded, and the child carries on to exit with 1 at its end.
  LVQ_TRUE(lv_qnn::ReadContextBinary(m.binary.data(), m.binary.size(), m.parsed, error));
  // Keeps graph() from throwing after a failed parse, so the child still reaches its cleanups and
  // reports the check above.
  if (m.parsed.graphs.empty()) m.parsed.graphs.emplace_back();
  m.document = QnnSession1Test::Document(m.binary, m.parsed);
  return m;
}

// Sessions here pair device 5 with the Htp and Dsp link names and device 0 with libQnnCpu.so. The
// mode given here is the one the session votes again on its runs.
LVNet::EngineConfig Config(int32_t device, int32_t mode = 0) {
  LVNet::EngineConfig config;
  config.backendType = 6;
  config.device = device;
  config.performanceMode = mode;
  return config;
}

// Pixels of a seeded image: n images of rows x cols of `channels` bytes.
Mat Image(int32_t n, int32_t rows, int32_t cols, LVNet::MatFormat format,
          LVNet::MemType kind = LVNet::MEM_CPU, uint32_t seed = 11) {
  Mat image(n, rows, cols, format, kind);
  uint8_t* data = image.data();
  LVQ_TRUE(data != nullptr);
  // The null test skips the fill after a failed allocation, which the check above has already
  // recorded.
  for (int64_t i = 0; data != nullptr && i < image.byteSize(); ++i) {
    // A fixed pattern, so that expected values can be worked out from the image. With seed 11 the
    // first bytes are 121, 158, 195, 232 and then 13, as 269 wraps. The term that steps every 32
    // bytes breaks the period of 256 that i * 37 alone would have.
    data[i] = static_cast<uint8_t>((i * 37 + seed * 11 + (i >> 5) * 3) & 0xFF);
  }
  return image;
}

// Counts warnings of any tag and text, where CountLogged wants the "[LVNet]" tag and one exact
// text. Cases use it to show that no other warning came out.
int CountWarnings() {
  int count = 0;
  for (const LogLine& line : Logged()) count += line.priority == kLogWarning ? 1 : 0;
  return count;
}

// ---- fixture -----------------------------------------------------------------------------

class LVNetQnnSession1RunTest : public ::testing::Test {
 protected:
  void SetUp() override {
    GTEST_FLAG_SET(death_test_style, "threadsafe");
    // The threadsafe style runs the test again from the start in the child, so parent and child
    // each make a folder of their own. The parent never calls EnterChild and has only its empty
    // folder to remove.
    m_dir = MakeFolder("lv_qnn_session1_run");
    ASSERT_FALSE(m_dir.empty());
  }
  void TearDown() override { Clean(); }
  void Clean() {
    // Links go first, because rmdir refuses a folder that still holds entries.
    for (const std::string& made : m_made) unlink(made.c_str());
    rmdir(m_dir.c_str());
  }

  // The child's start: the rpcmem library, the stand-in as ./<linkName> of the case's folder
  // reporting 1.12, lines from info up captured.
  void EnterChild(const std::string& linkName = "libQnnHtp.so") {
    // Setup failures leave at once with their own exit codes: 3 for the folder or link, 4 for a
    // library that does not load, 5 for a null control table. Failed checks exit with 1, and any
    // code but 0 fails the case.
    if (chdir(m_dir.c_str()) != 0) std::_Exit(3);
    const std::string path = m_dir + "/" + linkName;
    if (symlink(StandInPath().c_str(), path.c_str()) != 0) std::_Exit(3);
    m_made.push_back(path);
    // Capturing `this` is sound because the child runs its cleanups and leaves through _Exit while
    // the fixture still exists.
    ChildCleanups().push_back([this] { Clean(); });
    // An inherited value would make the child depend on the environment of whoever started the
    // tests.
    unsetenv("ADSP_LIBRARY_PATH");
    const std::string rpcmem = std::string(LV_TESTLIB_DIR) + "/libcdsprpc.so";
    // Loaded globally before any session or MEM_RPCMEM image is made, so its symbols are already
    // visible to lookups that come later in the child.
    if (dlopen(rpcmem.c_str(), RTLD_NOW | RTLD_GLOBAL) == nullptr) std::_Exit(4);
    CaptureLog();
    // Has to follow CaptureLog, which sets the threshold to warnings. Without this the info lines
    // about the memory configuration would not be captured.
    LVCore::g_nLogLevel.store(LVCore::kLogInfo);
    // The link in the folder leads to this same file, so the loader gives a session that opens the
    // link the instance loaded here, and the control tables steer the library under test. The
    // handle is never closed, which keeps both table pointers valid until the child exits.
    void* library = dlopen(StandInPath().c_str(), RTLD_NOW | RTLD_GLOBAL);
    if (library == nullptr) std::_Exit(4);
    m_pCommon = reinterpret_cast<LvStandInControlEntry>(dlsym(library, LV_STANDIN_CONTROL_ENTRY))();
    m_pOwn = reinterpret_cast<LvQnnStandInControlEntry>(
        dlsym(library, LV_QNN_STANDIN_CONTROL_ENTRY))();
    if (m_pCommon == nullptr || m_pOwn == nullptr) std::_Exit(5);
    // Set before EnterChild returns, and thus before any case constructs a session, so the runtime
    // meets version 1.12 from its first query.
    m_pCommon->setVersion(1, 12, 0, "v1.12.0.lvstandin");
  }

  // A session of the device kind with the model loaded from memory and initialised.
  std::unique_ptr<QnnSession1> Open(const Model& model, int32_t device = 5, int32_t mode = 0) {
    // Callers declare the model before the session, so the document bytes passed by pointer here
    // outlive it. The session is returned even when loading or Init fails; the failure is kept as
    // a failed check.
    std::unique_ptr<QnnSession1> session(new QnnSession1(Config(device, mode), &m_shared));
    LVQ_EQ(session->LoadModelFromMemory(model.document.data(), model.document.size()), 0);
    LVQ_EQ(session->Init(), 0);
    return session;
  }

  // The bytes the last execution read for its buffer at index (inputs first).
  std::vector<uint8_t> Bound(size_t index) {
    LvStandInBoundBuffer buffer{};
    // An unknown index or a null buffer gives an empty vector, which the size checks in the cases
    // then catch. With one input and one output, index 0 is the input and 1 the output.
    if (m_pCommon->bound(index, &buffer) != 0 || buffer.data == nullptr) return {};
    const uint8_t* data = static_cast<const uint8_t*>(buffer.data);
    // A copy, so a case can go on comparing these bytes after a later run has reused the buffer.
    return std::vector<uint8_t>(data, data + buffer.size);
  }

  std::string m_dir;
  std::vector<std::string> m_made;
  // Passed by address to the sessions; as a fixture member it outlives those a case creates.
  LVNet::EngineShared m_shared;
  // Both control tables stay null until EnterChild has run, so they are usable only inside a
  // child.
  const LvStandInControl* m_pCommon = nullptr;
  const LvQnnStandInControl* m_pOwn = nullptr;
};

// ---- initialisation and binding ----------------------------------------------------------

TEST_F(LVNetQnnSession1RunTest, InitSizesBatchesAndOutputNames) {
  // One session goes through the whole sequence, so each refusal also shows that the session
  // remains usable: InitWithSize(640, 480) fails and the next call succeeds. The model has batch
  // 4; a batch of 6 is refused while 8, twice the model's, is accepted. The float input then takes
  // 8 * 8 * 8 * 3 * 4 = 6144 bytes and the output 8192. Counter 20 rises by one per execution, so
  // reading it before and after the run of twelve images proves that nothing was executed.
  LVQ_IN_FRESH_PROCESS({
    EnterChild();
    const Model model = LoadFixture("qnn1run/conv_float_b4.bin");
    QnnSession1 session(Config(5), &m_shared);
    LVQ_EQ(session.LoadModelFromMemory(model.document.data(), model.document.size()), 0);
    LVQ_EQ(session.InitWithSize(640, 480), -1005);
    LVQ_EQ(session.InitWithSize(640, 0), 0);
    LVQ_EQ(session.GetInputBatch(), 4);
    LVQ_EQ(session.GetInputChannels(), 3);
    LVQ_EQ(session.GetInputHeight(), 8);
    LVQ_EQ(session.GetInputWidth(), 8);
    LVQ_EQ(session.GetOutputCount(), 1);
    LVQ_EQ(session.GetOutputName(0), std::string("output"));
    LVQ_EQ(session.GetOutputName(1), std::string());
    LVQ_EQ(session.GetOutputName(-1), std::string());
    const LVNet::Shape4 dims = session.GetOutputDims(0);
    LVQ_EQ(dims.n, 4);
    LVQ_EQ(dims.c, 4);
    LVQ_EQ(dims.h, 8);
    LVQ_EQ(dims.w, 8);
    LVQ_EQ(session.BindOutput("no such output", 0), -1011);
    LVQ_EQ(session.BindOutput("output", 0), 0);
    LVQ_EQ(session.BindOutput(nullptr, 0), 0);

    LVQ_EQ(session.SetBatch(-1), -1010);
    LVQ_EQ(session.SetBatch(6), -160018);
    LVQ_EQ(session.SetBatch(8), 0);
    LVQ_EQ(session.GetInputBatch(), 8);

    // Eight images run as one padded batch of 8, the output grown to hold them.
    const float mean[3] = {127.5f, 127.5f, 127.5f};
    const float scale[3] = {1 / 127.5f, 1 / 127.5f, 1 / 127.5f};
    const Mat eight = Image(8, 8, 8, LVNet::MAT_RGB);
    LVQ_EQ(session.RunMat(eight, mean, scale), 0);
    LVQ_EQ(Bound(0).size(), 8u * 8 * 8 * 3 * 4);
    LVQ_EQ(Bound(1).size(), 8u * 8 * 8 * 4 * 4);
    LVQ_EQ(session.GetOutputDesc("output").n, 8);

    // More images than the batch: the warning, then a refusal with nothing executed.
    const uint64_t executions = m_pOwn->positionCount1(20);
    const Mat twelve = Image(12, 8, 8, LVNet::MAT_RGB);
    LVQ_EQ(session.RunMat(twelve, mean, scale), -1010);
    LVQ_EQ(m_pOwn->positionCount1(20), executions);
    LVQ_EQ(CountLogged(kLogWarning, WarningText(-1000006)), 1);
  });
}

// Mean 0 and scale 1 turn each pixel byte into the float of the same value, so the first float
// bound must equal the first byte of the image.
TEST_F(LVNetQnnSession1RunTest, OneImageOnABatchOfFourIsPaddedWithCopiesOnEveryRun) {
  LVQ_IN_FRESH_PROCESS({
    EnterChild();
    const Model model = LoadFixture("qnn1run/conv_float_b4.bin");
    std::unique_ptr<QnnSession1> session = Open(model);
    const float mean[3] = {0, 0, 0};
    const float scale[3] = {1, 1, 1};
    const Mat one = Image(1, 8, 8, LVNet::MAT_RGB);
    for (int run = 1; run <= 2; ++run) {
      LVQ_EQ(session->RunMat(one, mean, scale), 0);
      // The padding warning comes on every run, so the count equals the run number. The warnings
      // about size, format and requantising are checked elsewhere to appear once over repeated
      // runs.
      LVQ_EQ(CountLogged(kLogWarning, WarningText(-1000006)), run);
    }
    const std::vector<uint8_t> input = Bound(0);
    const size_t image = 8 * 8 * 3 * sizeof(float);
    LVQ_EQ(input.size(), 4 * image);
    if (input.size() != 4 * image) return;
    for (int k = 1; k < 4; ++k) {
      // Compares copies 1 to 3 with the first, at byte offsets 768, 1536 and 2304. The size test
      // above returns early because a shorter buffer would be read past its end; that return
      // leaves only the child's lambda, so cleanups and the exit code still follow.
      LVQ_TRUE(std::memcmp(input.data(), input.data() + k * image, image) == 0);
    }
    float first = 0;
    std::memcpy(&first, input.data(), sizeof(first));
    LVQ_EQ(first, static_cast<float>(one.data()[0]));
  });
}

// Mean and scale have three entries, so the fourth channel has nothing to be normalised with. The
// image's own fourth bytes are mostly non-zero (the first is 232), which shows that they are not
// passed through.
TEST_F(LVNetQnnSession1RunTest, AFourChannelFloatInputHasAZeroFourthValue) {
  LVQ_IN_FRESH_PROCESS({
    EnterChild();
    const Model model = LoadFixture("qnn1run/conv_float_rgba.bin");
    std::unique_ptr<QnnSession1> session = Open(model);
    const float mean[3] = {10, 20, 30};
    const float scale[3] = {0.5f, 0.25f, 2.0f};
    const Mat image = Image(1, 8, 8, LVNet::MAT_RGBA);
    LVQ_EQ(session->RunMat(image, mean, scale), 0);
    LVQ_EQ(session->IsQuantizedInput(), 0);
    const std::vector<uint8_t> input = Bound(0);
    LVQ_EQ(input.size(), 8u * 8 * 4 * 4);
    std::vector<float> values(input.size() / 4);
    std::memcpy(values.data(), input.data(), values.size() * 4);
    LVQ_TRUE(!values.empty());
    for (size_t p = 0; p < values.size() / 4; ++p) {
      for (int k = 0; k < 3; ++k) {
        // Exact equality works because the scales are powers of two and the rest are small
        // integers. The first pixel, 121, 158, 195, becomes 55.5, 34.5 and 330.
        LVQ_EQ(values[p * 4 + k], (image.data()[p * 4 + k] - mean[k]) * scale[k]);
      }
      LVQ_EQ(values[p * 4 + 3], 0.0f);
    }
  });
}

// ---- the 8-bit input ---------------------------------------------------------------------

TEST_F(LVNetQnnSession1RunTest, AMatchingDeviceImageIsBoundInPlaceAndOtherMeansRequantise) {
  // Three phases share one session and one log, so the warning counts add up and the order
  // matters: no warnings after the matching means, one in total after the shifted mean, and only
  // then the uniform mean of 10. Repeating a run with the same means adds no warning, but changing
  // the means does, which takes -1000005 from 1 to 2. The first phase proves binding in place by
  // finding the image's own fd in the last registration.
  LVQ_IN_FRESH_PROCESS({
    EnterChild();
    const Model model = LoadFixture("qnn1run/conv_u8_unit.bin");
    LVQ_EQ(model.graph().inputs.at(0).offset, 0);
    std::unique_ptr<QnnSession1> session = Open(model);
    const Mat image = Image(1, 8, 8, LVNet::MAT_RGB, LVNet::MEM_RPCMEM);
    LVQ_TRUE(image.fd() >= 0);
    const float mean[3] = {0, 0, 0};
    const float scale[3] = {1 / 255.0f, 1 / 255.0f, 1 / 255.0f};
    for (int run = 0; run < 2; ++run) LVQ_EQ(session->RunMat(image, mean, scale), 0);
    LvQnnStandInRegistration registration{};
    LVQ_EQ(m_pOwn->lastRegistration(&registration), 0);
    LVQ_EQ(registration.fd, image.fd());
    LVQ_EQ(CountWarnings(), 0);
    LVQ_TRUE(Bound(0) == std::vector<uint8_t>(image.data(), image.data() + image.byteSize()));

    // Means that differ take the float road: one warning over every run, never the image.
    const std::vector<uint8_t> before(image.data(), image.data() + image.byteSize());
    const float shifted[3] = {0, 0, 1};
    for (int run = 0; run < 2; ++run) LVQ_EQ(session->RunMat(image, shifted, scale), 0);
    LVQ_EQ(CountLogged(kLogWarning, WarningText(-1000005)), 1);
    LVQ_EQ(CountWarnings(), 1);
    LVQ_TRUE(std::vector<uint8_t>(image.data(), image.data() + image.byteSize()) == before);
    const std::vector<uint8_t> input = Bound(0);
    LVQ_EQ(input.size(), before.size());
    for (size_t i = 0; i < input.size() && i < before.size(); ++i) {
      // The scale of 1/255 cancels against the model's, leaving code = pixel - mean. Only the
      // third channel has a mean, 1, so 195 becomes 194, and a pixel of 0 would give -1 and is
      // held at 0.
      const int expected = i % 3 == 2 ? std::max(0, before[i] - 1) : before[i];
      LVQ_EQ(static_cast<int>(input[i]), expected);
    }

    // A uniform mean the codes do not match: requantised from a copy of the device pixels.
    const float ten[3] = {10, 10, 10};
    for (int run = 0; run < 2; ++run) LVQ_EQ(session->RunMat(image, ten, scale), 0);
    LVQ_EQ(CountLogged(kLogWarning, WarningText(-1000005)), 2);
    LVQ_EQ(CountLogged(kLogWarning, WarningText(-1000004)), 1);
    const std::vector<uint8_t> requantised = Bound(0);
    LVQ_EQ(requantised.size(), before.size());
    for (size_t i = 0; i < requantised.size() && i < before.size(); ++i) {
      // The same arithmetic with a mean of 10 on all channels: 121 becomes 111, and pixels below
      // 10 end at 0.
      LVQ_EQ(static_cast<int>(requantised[i]), std::max(0, before[i] - 10));
    }
  });
}

// ---- execution ---------------------------------------------------------------------------

TEST_F(LVNetQnnSession1RunTest, BackgroundRunsAreReadByWaitAndFailuresByTheirCodes) {
  // The 30 ms delay keeps a run outstanding after Infer returns, so Infer reports only that the
  // run was started and Wait brings its result. Three background runs leave counter 20 at 3
  // although Wait was called only twice. The injected failure stays in force: it surfaces as
  // -160011 from Wait for a background run and directly from RunMat for a synchronous one.
  // LoadAndInit with false returns 0 even for a path that does not exist; the error, -1004, comes
  // from the runs, and again on the second.
  LVQ_IN_FRESH_PROCESS({
    EnterChild();
    const Model model = LoadFixture("qnn/conv_float.bin");
    std::unique_ptr<QnnSession1> session = Open(model);
    const float mean[3] = {0, 0, 0};
    const float scale[3] = {1, 1, 1};
    const Mat image = Image(1, 8, 8, LVNet::MAT_RGB);
    m_pCommon->setExecutionDelayMs(30);
    LVQ_EQ(session->Infer(image, mean, scale, false), 0);
    LVQ_EQ(session->Wait(), 0);
    LVQ_EQ(m_pOwn->positionCount1(20), 1u);
    // A second background run joins the first before it starts.
    LVQ_EQ(session->Infer(image, mean, scale, false), 0);
    LVQ_EQ(session->Infer(image, mean, scale, false), 0);
    LVQ_EQ(session->Wait(), 0);
    LVQ_EQ(m_pOwn->positionCount1(20), 3u);
    m_pCommon->failEntry("graphExecute", 6033, 0);
    LVQ_EQ(session->Infer(image, mean, scale, false), 0);
    LVQ_EQ(session->Wait(), -160011);
    LVQ_EQ(session->RunMat(image, mean, scale), -160011);
    // Released with a background run outstanding: it is joined first.
    LVQ_EQ(session->Infer(image, mean, scale, false), 0);
    session.reset();

    QnnSession1 failing(Config(5), &m_shared);
    LVQ_EQ(failing.LoadAndInit("/no/such/model.bin", false), 0);
    LVQ_EQ(failing.RunMat(image, mean, scale), -1004);
    LVQ_EQ(failing.RunMat(image, mean, scale), -1004);
  });
}

// Conversion still has to end in the model's own input, 8 * 8 * 3 floats or 768 bytes, whatever
// the image was. For the refused model only the binary is halved while its description stays
// whole, so the document itself is well formed and the refusal comes from the binary. The outputs
// are then queried to show that a failed load gives zero counts, null data and empty results.
TEST_F(LVNetQnnSession1RunTest, BadImagesAndModelsFailCleanly) {
  LVQ_IN_FRESH_PROCESS({
    EnterChild();
    const Model model = LoadFixture("qnn/conv_float.bin");
    std::unique_ptr<QnnSession1> session = Open(model);
    const float mean[3] = {0, 0, 0};
    const float scale[3] = {1, 1, 1};
    LVQ_EQ(session->RunMat(Mat(), mean, scale), -1013);
    // A wrong size is resized and a wrong format converted, each warned once.
    const Mat wide = Image(1, 12, 20, LVNet::MAT_RGBA);
    for (int run = 0; run < 2; ++run) LVQ_EQ(session->RunMat(wide, mean, scale), 0);
    LVQ_EQ(CountLogged(kLogWarning, WarningText(-1000000)), 1);
    LVQ_EQ(CountLogged(kLogWarning, WarningText(-1000003)), 1);
    LVQ_EQ(Bound(0).size(), 8u * 8 * 3 * 4);
    LVQ_EQ(session->BindOutput("nothing", 0), -1011);

    // A context binary cut short is refused by the stand-in; nothing runs after.
    Model cut = model;
    cut.binary.resize(cut.binary.size() / 2);
    cut.document = QnnSession1Test::Document(cut.binary, cut.parsed);
    QnnSession1 refused(Config(5), &m_shared);
    LVQ_EQ(refused.LoadModelFromMemory(cut.document.data(), cut.document.size()), -160007);
    LVQ_TRUE(refused.Init() != 0);
    LVQ_TRUE(refused.RunMat(wide, mean, scale) != 0);
    LVQ_EQ(refused.GetOutputCount(), 0);
    LVQ_EQ(refused.GetOutputDesc(nullptr).data, static_cast<float*>(nullptr));
    LVQ_TRUE(refused.GetOutputMat(nullptr, nullptr, nullptr).empty());
  });
}

// ---- outputs -----------------------------------------------------------------------------

TEST_F(LVNetQnnSession1RunTest, FixedPointOutputsArePlanarFloatsAndFloatOutputsTheirBuffer) {
  // No run happens in the first child: codes are written straight into the output through the Mat,
  // and GetOutputDesc sees them, so the Mat shares the output's memory. Changing `parsed` needs
  // the document rebuilt before Open. The second child uses the CPU link and device 0; there the
  // blob's pointer equals the bound buffer, so a float output is handed out without a copy, and
  // GetOutputMat, meant for fixed-point codes, refuses it.
  LVQ_IN_FRESH_PROCESS({
    EnterChild();
    // The description claims an 8-bit (1, 2, 2, 3) output of scale 0.5 and offset -10.
    Model model = LoadFixture("qnn1run/conv_u8_unit.bin");
    lv_qnn::BinaryTensor& out = model.parsed.graphs.at(0).outputs.at(0);
    out.dims = {1, 2, 2, 3};
    out.scale = 0.5f;
    out.offset = -10;
    model.document = QnnSession1Test::Document(model.binary, model.parsed);
    std::unique_ptr<QnnSession1> session = Open(model);
    float offset = 0, scale = 0;
    Mat raw = session->GetOutputMat("output", &offset, &scale);
    LVQ_EQ(offset, -10.0f);
    LVQ_EQ(scale, 0.5f);
    LVQ_EQ(raw.byteSize(), 12);
    for (int i = 0; i < 12 && raw.data() != nullptr; ++i) {
      // Codes 10 to 21 decode as (code - 10) * 0.5. Channel 0 holds every third code, 10, 13, 16
      // and 19, which gives the plane 0, 1.5, 3, 4.5 expected below.
      raw.data()[i] = static_cast<uint8_t>(10 + i);
    }
    const LVNet::OutputBlob blob = session->GetOutputDesc("output");
    LVQ_EQ(blob.n, 1);
    LVQ_EQ(blob.c, 3);
    LVQ_EQ(blob.h, 2);
    LVQ_EQ(blob.w, 2);
    LVQ_TRUE(blob.data != nullptr);
    const float plane0[4] = {0.0f, 1.5f, 3.0f, 4.5f};
    for (int i = 0; i < 4 && blob.data != nullptr; ++i) LVQ_EQ(blob.data[i], plane0[i]);
    const LVNet::Tensor tensor = session->GetOutputTensor(nullptr);
    LVQ_EQ(tensor.data(), blob.data);
    LVQ_EQ(tensor.dim(1), 3);
    LVQ_EQ(session->GetOutputDesc("nothing").data, static_cast<float*>(nullptr));
    LVQ_TRUE(session->GetOutputMat("nothing", &offset, &scale).empty());

    // The per-axis encoding is refused by both readers.
    session->graphs()[0]->outputTensors[0].tensor.encoding = 1;
    const LVNet::OutputBlob none = session->GetOutputDesc(nullptr);
    LVQ_EQ(none.n + none.c + none.h + none.w, 0);
    LVQ_EQ(none.data, static_cast<float*>(nullptr));
    LVQ_TRUE(session->GetOutputMat(nullptr, &offset, &scale).empty());
    LVQ_EQ(CountLogged(kLogError, "UNSUPPOTED PER-CHANNEL"), 2);

  });
  // A float output: its own buffer (here a client buffer on the CPU), as the runtime wrote it.
  LVQ_IN_FRESH_PROCESS({
    EnterChild("libQnnCpu.so");
    const Model floats = LoadFixture("qnn/conv_float_cpu.bin");
    std::unique_ptr<QnnSession1> second = Open(floats, 0);
    float offset = 0, scale = 0;
    const float mean[3] = {0, 0, 0};
    const float unit[3] = {1, 1, 1};
    LVQ_EQ(second->RunMat(Image(1, 8, 8, LVNet::MAT_RGB), mean, unit), 0);
    LvStandInBoundBuffer bound{};
    LVQ_EQ(m_pCommon->bound(1, &bound), 0);
    const LVNet::OutputBlob direct = second->GetOutputDesc(nullptr);
    LVQ_EQ(static_cast<const void*>(direct.data), bound.data);
    LVQ_EQ(second->GetOutputDesc(nullptr).data, direct.data);
    LVQ_EQ(direct.n, 1);
    LVQ_EQ(direct.c, 4);
    LVQ_TRUE(second->GetOutputMat(nullptr, &offset, &scale).empty());
    LVQ_EQ(CountLogged(kLogError, "UNSUPPOTED Float"), 1);
  });
}

// Reading the output at batch 1 first makes the session hold floats for one image, 256 of them.
// Batch 3 needs 768, so storage kept at its first size would be too small for the later images.
TEST_F(LVNetQnnSession1RunTest, AnOutputsFloatsGrowWithTheBatch) {
  LVQ_IN_FRESH_PROCESS({
    EnterChild();
    const Model model = LoadFixture("qnn1run/conv_u8_unit.bin");
    std::unique_ptr<QnnSession1> session = Open(model);
    const float mean[3] = {0, 0, 0};
    const float scale[3] = {1 / 255.0f, 1 / 255.0f, 1 / 255.0f};
    LVQ_EQ(session->RunMat(Image(1, 8, 8, LVNet::MAT_RGB), mean, scale), 0);
    LVQ_EQ(session->GetOutputDesc(nullptr).n, 1);
    LVQ_EQ(session->SetBatch(3), 0);
    const Mat three = Image(3, 8, 8, LVNet::MAT_RGB, LVNet::MEM_CPU, 9);
    LVQ_EQ(session->RunMat(three, mean, scale), 0);
    const LVNet::OutputBlob blob = session->GetOutputDesc(nullptr);
    LVQ_EQ(blob.n, 3);
    LVQ_EQ(blob.c, 4);
    // Every image's planes, the last one included, are the codes the runtime wrote.
    const lv_qnn::BinaryTensor& out = model.graph().outputs.at(0);
    const std::vector<float> written = QnnStandInTest::Decode(out, Bound(1));
    LVQ_EQ(written.size(), 3u * 64 * 4);
    if (blob.data == nullptr || written.size() != 3u * 64 * 4) return;
    for (int i = 0; i < 3; ++i) {
      for (int p = 0; p < 64; ++p) {
        for (int k = 0; k < 4; ++k) {
          // The session gives planes per image, while the decoded buffer is interleaved by pixel.
          // For image 2, channel 1, pixel 5 the indices are 581 and 533; for the very last value
          // both are 767.
          LVQ_EQ(blob.data[(i * 4 + k) * 64 + p], written[(i * 64 + p) * 4 + k]);
        }
      }
    }
  });
}

TEST_F(LVNetQnnSession1RunTest, OutputShapesFoldUnitDimensions) {
  struct Case {
    // Replaces the output's extents in the description only; the context binary stays as it was.
    std::vector<uint32_t> dims;
    LVNet::Shape4 desc;  // n, c, h, w
    // Expected from GetOutputDims, kept apart from `desc` because the two come from separate
    // calls, though they agree in each row.
    LVNet::Shape4 outputDims;
  };
  // A single extent above 1 ends in w whichever axis it came from: {1, 4, 1, 1} gives w = 4 and
  // {1, 1, 1, 6} gives w = 6. With two of them, {1, 5, 7}, the last becomes c and the other w.
  const std::vector<Case> cases = {
      {{1, 1000}, {1, 1, 1, 1000}, {1, 1, 1, 1000}},
      {{1000}, {1, 1, 1, 1000}, {1, 1, 1, 1000}},
      {{1, 5, 7}, {1, 7, 1, 5}, {1, 7, 1, 5}},
      {{1, 1, 1, 6}, {1, 1, 1, 6}, {1, 1, 1, 6}},
      {{1, 4, 1, 1}, {1, 1, 1, 4}, {1, 1, 1, 4}},
  };
  // An empty table would let the loop pass without checking anything.
  ASSERT_FALSE(cases.empty());
  for (const Case& c : cases) {
    // The child rebuilds the table and walks the loop again until it reaches its own case, so the
    // rows and their order must be the same on every start.
    LVQ_IN_FRESH_PROCESS({
      EnterChild();
      Model model = LoadFixture("qnn1run/conv_u8_unit.bin");
      model.parsed.graphs.at(0).outputs.at(0).dims = c.dims;
      model.document = QnnSession1Test::Document(model.binary, model.parsed);
      std::unique_ptr<QnnSession1> session = Open(model);
      const LVNet::OutputBlob blob = session->GetOutputDesc(nullptr);
      LVQ_EQ(blob.n, c.desc.n);
      LVQ_EQ(blob.c, c.desc.c);
      LVQ_EQ(blob.h, c.desc.h);
      LVQ_EQ(blob.w, c.desc.w);
      const LVNet::Shape4 dims = session->GetOutputDims(0);
      LVQ_EQ(dims.n, c.outputDims.n);
      LVQ_EQ(dims.c, c.outputDims.c);
      LVQ_EQ(dims.h, c.outputDims.h);
      LVQ_EQ(dims.w, c.outputDims.w);
    });
  }
}

// ---- against cv::dnn ---------------------------------------------------------------------

TEST_F(LVNetQnnSession1RunTest, ConvModelsInEachTypeFollowCvDnn) {
  struct Case {
    const char* fixture;
    float mean[3];
    float scale[3];
    bool quantized;
    // Two runs with the same means may warn only once, hence 1 and not 2 for the rows that
    // requantise.
    int requantised;  // -1000005 warnings expected over two runs
  };
  // The unit and 16-bit fixtures appear twice, once with values that need no requantising and once
  // with a changed channel. In the last row both a mean and a scale differ from the row before.
  const std::vector<Case> cases = {
      {"qnn/conv_float.bin", {127.5f, 127.5f, 127.5f}, {1 / 127.5f, 1 / 127.5f, 1 / 127.5f},
       false, 0},
      {"qnn1run/conv_u8_unit.bin", {0, 0, 0}, {1 / 255.0f, 1 / 255.0f, 1 / 255.0f}, true, 0},
      {"qnn1run/conv_u8_unit.bin", {0, 0, 1}, {1 / 255.0f, 1 / 255.0f, 1 / 255.0f}, true, 1},
      {"qnn/conv_u8.bin", {127.5f, 100.0f, 127.5f}, {1 / 127.5f, 1 / 100.0f, 1 / 127.5f}, true,
       1},
      {"qnn1run/conv_u16.bin", {127.5f, 127.5f, 127.5f}, {1 / 127.5f, 1 / 127.5f, 1 / 127.5f},
       true, 0},
      {"qnn1run/conv_u16.bin", {127.5f, 120.0f, 127.5f}, {1 / 127.5f, 1 / 127.5f, 1 / 120.0f},
       true, 1},
  };
  ASSERT_FALSE(cases.empty());
  for (const Case& c : cases) {
    // Set in the parent, where EXPECT_EXIT reports a failing child, so the message names the
    // model.
    SCOPED_TRACE(c.fixture);
    LVQ_IN_FRESH_PROCESS({
      EnterChild();
      const Model model = LoadFixture(c.fixture);
      std::unique_ptr<QnnSession1> session = Open(model);
      const Mat image = Image(1, 8, 8, LVNet::MAT_RGB, LVNet::MEM_CPU, 5);
      LVQ_EQ(session->RunMat(image, c.mean, c.scale), 0);
      LVQ_EQ(session->RunMat(image, c.mean, c.scale), 0);
      LVQ_EQ(CountLogged(kLogWarning, WarningText(-1000005)), c.requantised);
      const lv_qnn::BinaryTensor& in = model.graph().inputs.at(0);
      const lv_qnn::BinaryTensor& out = model.graph().outputs.at(0);
      // The reference sees the input as the model received it.
      const std::vector<float> seen = QnnStandInTest::Decode(in, Bound(0));
      LVQ_EQ(seen.size(), 8u * 8 * 3);
      if (seen.size() != 8u * 8 * 3) return;
      for (size_t i = 0; i < seen.size(); ++i) {
        // The value an unlimited input type would receive; the lines below allow for the limits of
        // the real one.
        const float normalised = (image.data()[i] - c.mean[i % 3]) * c.scale[i % 3];
        // Zero marks a float input, which is neither clamped nor allowed a rounding error.
        const float step = in.dataType == QNN_DATA_TYPE_FLOAT_32 ? 0.0f : in.scale;
        // The range the input type can represent, from code 0 to the top code. An 8-bit tensor of
        // scale 0.5 and offset -10, for example, spans -5 to 122.5.
        const float lo = in.scale * in.offset;
        const float hi = in.scale * ((in.dataType == QNN_DATA_TYPE_UFIXED_POINT_8 ? 255 : 65535) +
                                     in.offset);
        // Fixed-point codes saturate, so the expectation must too: in the row with mean 1 a
        // third-channel pixel of 0 normalises to -1/255, below what an offset of 0 can hold.
        const float clamped = step == 0 ? normalised : std::min(std::max(normalised, lo), hi);
        // Rounding to the nearest code is off by at most half a step; 1e-6 covers the float
        // arithmetic.
        LVQ_TRUE(std::fabs(seen[i] - clamped) <= step * 0.5f + 1e-6f);
      }
      const std::vector<float> ref = QnnStandInTest::Reference(model.graph(), {seen})[0];
      const LVNet::OutputBlob blob = session->GetOutputDesc(nullptr);
      LVQ_EQ(blob.c, 4);
      LVQ_EQ(ref.size(), 8u * 8 * 4);
      if (blob.data == nullptr || ref.size() != 8u * 8 * 4) return;
      const bool isFloat = out.dataType == QNN_DATA_TYPE_FLOAT_32;
      const double top = out.dataType == QNN_DATA_TYPE_UFIXED_POINT_8 ? 255.0 : 65535.0;
      const double lo = out.scale * out.offset, hi = out.scale * (top + out.offset);
      size_t compared = 0;
      for (int p = 0; p < 64; ++p) {
        for (int k = 0; k < 4; ++k) {
          const float want = ref[p * 4 + k];
          // Float outputs stay interleaved; fixed-point ones come as planes.
          const float got = isFloat ? blob.data[p * 4 + k] : blob.data[k * 64 + p];
          // The reference is unbounded while the output saturates at its end codes, so values
          // outside the range cannot be compared and are left out.
          if (!isFloat && (want < lo || want > hi)) continue;
          // Counted so that skipping cannot hollow out the case: more than half of the 256 values
          // have to be compared.
          ++compared;
          // Fixed-point outputs may be a whole step off, twice what the input check allows.
          LVQ_TRUE(std::fabs(got - want) <= (isFloat ? 1e-5 : out.scale * 1.0 + 1e-6));
        }
      }
      LVQ_TRUE(compared > 128);
      LVQ_EQ(static_cast<int>(session->IsQuantizedInput()), c.quantized ? 1 : 0);
    });
  }
}

// ---- performance votes -------------------------------------------------------------------

using Settings = std::vector<std::pair<uint32_t, uint32_t>>;

TEST_F(LVNetQnnSession1RunTest, ModeCodesVoteByLibraryFlavour) {
  struct Case {
    const char* link;
    int32_t device;
    int32_t mode;
    // Option and value pairs in the order sent. A vector keeps the repeated entries, such as three
    // times {6, 128}, so both their number and their order are checked.
    Settings power;
    Settings memory;
    // Whether counter 6 has moved after the vote. It does for modes 1010 and 999 too, which send
    // no settings, and stays at zero only for the CPU library.
    bool fetched;
  };
  // Shared by the two Htp rows that vote; the Dsp rows expect no memory settings at all.
  const Settings memory = {{1, 16}, {2, 2}, {3, 2}};
  const std::vector<Case> cases = {
      {"libQnnHtp.so", 5, 1203,
       {{1, 1}, {2, 1000}, {4, 4}, {6, 128}, {6, 128}, {6, 128}, {7, 128}, {7, 128}, {7, 128}},
       memory, true},
      {"libQnnHtpStub.so", 5, 1,
       {{1, 1}, {2, 40}, {4, 16}, {6, 128}, {6, 128}, {6, 128}, {7, 128}, {7, 128}, {7, 128}},
       memory, true},
      {"libQnnDspV65Stub.so", 5, 1005, {{1, 1}, {2, 1000}, {4, 1}, {5, 32}, {5, 32}, {5, 32}},
       {}, true},
      {"libQnnDspV66Stub.so", 5, 1207, {{1, 1}, {2, 1000}, {4, 4}, {5, 80}, {5, 80}, {5, 80}},
       {}, true},
      {"libQnnHtp.so", 5, 1010, {}, {}, true},
      {"libQnnHtp.so", 5, 999, {}, {}, true},
      {"libQnnCpu.so", 0, 1203, {}, {}, false},
  };
  ASSERT_FALSE(cases.empty());
  for (const Case& c : cases) {
    // The mode is part of the trace because libQnnHtp.so appears in three rows.
    SCOPED_TRACE(std::string(c.link) + " " + std::to_string(c.mode));
    // No model is loaded: a session whose runtime came up can vote by itself.
    LVQ_IN_FRESH_PROCESS({
      EnterChild(c.link);
      QnnSession1 session(Config(c.device), &m_shared);
      LVQ_EQ(session.runtimeStatus(), 0);
      LVQ_EQ(session.SetPerformanceMode(c.mode), 0);
      LVQ_EQ(m_pOwn->positionCount1(6) > 0, c.fetched);
      Settings power, memoryGot;
      for (size_t i = 0; i < m_pOwn->settingCount1(); ++i) {
        LvQnnStandInSetting1 s{};
        LVQ_EQ(m_pOwn->setting1(i, &s), 0);
        (s.memory ? memoryGot : power).push_back({s.option, s.value});
        // Power settings travel together in the first call and memory settings in the second.
        LVQ_EQ(s.call, s.memory ? 2u : 1u);
      }
      LVQ_TRUE(power == c.power);
      LVQ_TRUE(memoryGot == c.memory);
    });
  }
}

TEST_F(LVNetQnnSession1RunTest, EveryRunVotesTheCreationModeAndFailuresWarnAsDocumented) {
  // Each run adds nine power and three memory settings, so run 1 fills indices 0 to 11 and run 2
  // starts at 12; index 12 + 8 is the last power entry of run 2. The total of 24 also shows that
  // opening the session voted nothing. With both entries failing, four votes follow, three direct
  // and one from RunMat: the power failure warns once, the memory failure logs an info line each
  // time, and the calls still return 0.
  LVQ_IN_FRESH_PROCESS({
    EnterChild();
    const Model model = LoadFixture("qnn/conv_float.bin");
    std::unique_ptr<QnnSession1> session = Open(model, 5, 1105);
    const float mean[3] = {0, 0, 0};
    const float unit[3] = {1, 1, 1};
    const Mat image = Image(1, 8, 8, LVNet::MAT_RGB);
    LVQ_EQ(session->RunMat(image, mean, unit), 0);
    LVQ_EQ(session->RunMat(image, mean, unit), 0);
    // Two runs, each a power list of nine and a memory list of three, on one id.
    LVQ_EQ(m_pOwn->settingCount1(), 24u);
    LvQnnStandInSetting1 first{}, last{};
    LVQ_EQ(m_pOwn->setting1(1, &first), 0);
    LVQ_EQ(first.value, 40u);
    LVQ_EQ(m_pOwn->setting1(12 + 8, &last), 0);
    LVQ_EQ(last.option, 7u);
    LVQ_EQ(last.value, 32u);
    LVQ_EQ(first.powerConfigId, last.powerConfigId);

    m_pCommon->failEntry("perfSetPowerConfig", 7, 0);
    m_pCommon->failEntry("perfSetMemoryConfig", 9, 0);
    for (int i = 0; i < 3; ++i) LVQ_EQ(session->SetPerformanceMode(1203), 0);
    LVQ_EQ(session->RunMat(image, mean, unit), 0);
    LVQ_EQ(CountLogged(kLogWarning, "Unable to set p config 7."), 1);
    LVQ_EQ(CountLogged(kLogInfo, "Unable to set m config 9."), 4);
  });
}

}  // namespace
