// The Neuron engine of backend types 5 and 11 on the Neuron stand-in runtime: which session
// it builds for each major version and type, when a file load hands it to the DLA-muxer
// session, what it answers without a session, and its deprecated operations. Each case runs
// in a fresh copy of the test binary (EXPECT_EXIT, "threadsafe"), since the runtime table
// loads once per process; the session built shows in the stand-in's call counts.

#include <dlfcn.h>
#include <gtest/gtest.h>
#include <lv_platform/StandInRuntime.h>
#include <stdlib.h>
#include <unistd.h>

#include <cstdint>
#include <cstdio>
#include <cstring>
#include <memory>
#include <string>
#include <vector>

#include "NeuronStandInControl.h"
#include "NeuronTestSupport.h"
#include "lvnet/backends/neuron/NeuronBackend.h"
#include "lvnet/backends/neuron/NeuronRuntime.h"
#include "lvnet/backends/neuron/NeuronSession4.h"
#include "lvnet/backends/neuron/NeuronSession5.h"
#include "lvnet/core/Engine.h"
#include "lvnet/core/Mat.h"
#include "support/LogCapture.h"

namespace {

using namespace lvneurontest;

using LVNet::Mat;
using LVNet::NeuronBackend;

LVNet::EngineConfig NeuronConfig(int32_t type, int32_t device = 5) {
  LVNet::EngineConfig config;
  config.backendType = type;
  config.device = device;
  return config;
}

// Runs body in a fresh process: with the stand-in reporting `major` (its own 7.1.2 for 0)
// when `withRuntime` is set, else in an empty folder where no runtime library is found.
template <typename Body>
void InFreshProcess(bool withRuntime, int major, Body body) {
  // In this style the child is a new start of the test binary that runs the same test again up to
  // this statement. Code in a test before the call therefore runs in the child too, and whatever
  // the body captures by reference is rebuilt there.
  GTEST_FLAG_SET(death_test_style, "threadsafe");
  // The child's own failed expectations do not reach the parent; they are printed there and turned
  // into exit code 1. Codes 3 to 7 each name a setup step that failed, so a broken environment can
  // be told from a failed test.
  EXPECT_EXIT(
      {
        std::string folder;
        if (withRuntime) {
          folder = LV_TESTLIB_DIR;
          if (access((folder + "/libneuron_runtime.7.so").c_str(), R_OK) != 0) _exit(3);
          // Loaded by full path so that a later lookup by plain name finds it already in the
          // process.
          if (dlopen((folder + "/libdmabufheap.so").c_str(), RTLD_NOW) == nullptr) _exit(6);
        } else {
          // The name must be a writable array because mkdtemp replaces the trailing X characters
          // in place.
          char empty[] = "/tmp/lv_neuron_backend_none_XXXXXX";
          if (mkdtemp(empty) == nullptr) _exit(4);
          folder = empty;
        }
        if (chdir(folder.c_str()) != 0) _exit(5);
        if (withRuntime && major != 0) {
          // The version is set before the table loads, so it resolves that major's families.
          void* lib = dlopen("./libneuron_runtime.7.so", RTLD_NOW);
          // A library that did not load and a missing symbol both give null here, so the single
          // check below covers the two.
          const auto entry = lib != nullptr ? reinterpret_cast<LvStandInControlEntry>(
                                                  dlsym(lib, LV_STANDIN_CONTROL_ENTRY))
                                            : nullptr;
          if (entry == nullptr) _exit(7);
          // Minor and patch stay 1 and 2, so major 6 is reported as 6.1.2. The library handle
          // stays open, which keeps this setting in place when the runtime table loads.
          entry()->setVersion(major, 1, 2, nullptr);
        }
        body();
        if (!withRuntime) rmdir(folder.c_str());
        PrintFailures();
        _exit(::testing::Test::HasFailure() ? 1 : 0);
      },
      ::testing::ExitedWithCode(0), "");
}

// Which session a load reached: 4 the first interface, 5 the second, 6 the muxer.
int SessionReached() {
  // The evidence is the create call each session makes: first, second and muxer counts of 0, 1, 0
  // give 5. The second interface has two ways to create, from a file or a buffer, and they are
  // added together.
  const uint64_t first = Calls("NeuronRuntime_create");
  const uint64_t second = Calls("NeuronRuntimeV2_create") +
                          Calls("NeuronRuntimeV2_createFromBuffer");
  const uint64_t muxer = Calls("NeuronDLAMuxer_createWithOptions");
  // Anything but exactly one create gives 0, so a load that tried two sessions fails the check
  // just like one that reached none. It is only meaningful after a single load.
  if (first + second + muxer != 1) return 0;
  return first == 1 ? 4 : second == 1 ? 5 : 6;
}

constexpr int kWarn = 5;
constexpr int kError = 6;

// Keeps the order in which the lines were logged, so comparing against a list checks level, text
// and sequence together.
std::vector<std::pair<int, std::string>> Lines(const lvtest::LogCapture& log) {
  std::vector<std::pair<int, std::string>> lines;
  for (const lvtest::LogEntry& e : log.Entries()) lines.emplace_back(e.priority, e.text);
  return lines;
}

const std::string kDeprecated = "This API has been deprecated!";

// ---- choosing the session -----------------------------------------------------------------

TEST(LVNetNeuronBackendTest, SessionByMajorTypeAndFile) {
  struct Case {
    int major;
    int32_t type;
    const char* file;
    const char* name;  // LoadNamedModel when set
    int session;       // reached by the load
    int code;
  };
  // Type 11 takes the first interface at the majors tried, 5 and 7. Type 5 takes the second from
  // major 5 on and falls back to the first at 4. A muxer package overrides either choice on 6 and
  // 7.
  const std::vector<Case> cases = {
      {7, 11, "u8_conv.nbg", nullptr, 4, 0},
      {7, 5, "u8_conv.nbg", nullptr, 5, 0},
      {6, 5, "u8_conv.nbg", nullptr, 5, 0},
      {5, 5, "u8_conv.nbg", nullptr, 5, 0},
      {5, 11, "u8_conv.nbg", nullptr, 4, 0},
      {4, 5, "u8_conv.nbg", nullptr, 4, 0},
      {7, 5, "muxer_three.zip", nullptr, 6, 0},
      {6, 5, "muxer_three.zip", nullptr, 6, 0},
      {7, 11, "muxer_three.zip", "rgba", 6, 0},
      {7, 5, "muxer_three.zip", "none", 6, -150003},
      // A zip asking for version 2.0, or any zip on a runtime without the muxer, is the chosen
      // session's to refuse.
      {7, 5, "muxer_three_v20.zip", nullptr, 5, -150003},
      {5, 5, "muxer_three.zip", nullptr, 5, -150003},
      {7, 11, "muxer_three_v20.zip", nullptr, 4, -150003},
  };
  ASSERT_FALSE(cases.empty());
  for (const Case& c : cases) {
    SCOPED_TRACE(std::to_string(c.major) + " type " + std::to_string(c.type) + " " + c.file);
    // Each case needs its own process because the reported version counts only until the table has
    // loaded.
    InFreshProcess(true, c.major, [&] {
      NeuronBackend backend(NeuronConfig(c.type));
      const std::string path = Fixture(c.file);
      EXPECT_EQ(c.name != nullptr ? backend.LoadNamedModel(path.c_str(), c.name)
                                  : backend.LoadModel(path.c_str()),
                c.code);
      // Checked for failing loads as well: the package without a model called "none" still reaches
      // the muxer, while the version 2.0 package is refused by the session chosen from the type.
      EXPECT_EQ(SessionReached(), c.session);
      if (c.code == 0) {
        ASSERT_EQ(backend.Init(), 0);
        // The one successful named case picks the "rgba" model with 4 input channels; the other
        // models loaded here take 3.
        EXPECT_EQ(backend.GetInputChannels(), c.name != nullptr ? 4 : 3);
        EXPECT_EQ(backend.GetOutputCount(), 1);
        EXPECT_STREQ(backend.GetOutputName(0), "0");
        EXPECT_GT(backend.GetLoadTime(), 0.0f);
      }
    });
  }
}

// A muxer package replaces the session, and a later package replaces the muxer session.
TEST(LVNetNeuronBackendTest, PackagesLoadedAgain) {
  // Major 0 leaves the version as the test runtime reports it, 7.1.2, which has the muxer.
  InFreshProcess(true, 0, [] {
    NeuronBackend backend(NeuronConfig(5));
    ASSERT_EQ(backend.LoadModel(Fixture("muxer_three.zip").c_str()), 0);
    ASSERT_EQ(backend.LoadNamedModel(Fixture("muxer_three.zip").c_str(), "two"), 0);
    ASSERT_EQ(backend.InitWithSize(0, 0), 0);
    // Two channels show that the answers now come from the model named "two", not from the one
    // loaded first.
    EXPECT_EQ(backend.GetInputChannels(), 2);
    EXPECT_EQ(Calls("NeuronDLAMuxer_createWithOptions"), 2u);
    // Two creates and one release: the first muxer session was let go when the second load
    // replaced it, and the second is still in use.
    EXPECT_EQ(Calls("NeuronDLAMuxer_release"), 1u);
    // A file that does not open still reaches the session, which reports it.
    EXPECT_EQ(backend.LoadModel("/nonexistent/model.zip"), -150003);
  });
}

TEST(LVNetNeuronBackendTest, FactoryBuildsItForTypesFiveAndEleven) {
  // No runtime is found in this process, which shows that building the engine does not depend on
  // one. Only the load fails, with the code for a missing session.
  InFreshProcess(false, 0, [] {
    for (const int32_t type : {5, 11}) {
      SCOPED_TRACE(type);
      std::unique_ptr<LVNet::Engine> engine(LVNet::CreateEngine(NeuronConfig(type)));
      ASSERT_NE(engine, nullptr);
      EXPECT_NE(dynamic_cast<NeuronBackend*>(engine.get()), nullptr);
      EXPECT_EQ(engine->GetBackendType(), type);
      EXPECT_EQ(engine->LoadFromFile(Fixture("u8_conv.nbg").c_str()), -150000);
    }
  });
}

// ---- without a session --------------------------------------------------------------------

TEST(LVNetNeuronBackendTest, AnswersWithoutASession) {
  InFreshProcess(false, 0, [] {
    NeuronBackend backend(NeuronConfig(5));
    const std::string path = Fixture("u8_conv.nbg");
    const Mat image(1, 8, 8, LVNet::MAT_RGB, LVNet::MEM_CPU);
    uint8_t pixels[8 * 8 * 3] = {};
    const float mean[3] = {0, 0, 0}, scale[3] = {1, 1, 1};
    // The capture starts after the backend and the image are built, so it holds only what the
    // calls below log.
    lvtest::LogCapture log;
    // The elements of a braced list are evaluated from left to right, so the calls run in the
    // order written and the index printed on a failure identifies the call.
    const std::vector<int> codes = {
        backend.LoadModel(path.c_str()),
        backend.LoadNamedModel(path.c_str(), "x"),
        backend.LoadModelFromMemory(pixels, sizeof(pixels)),
        backend.Init(),
        backend.InitWithSize(0, 0),
        backend.RunImage(pixels, LVNet::MAT_RGB, 8, 8),
        backend.RunImageNormalized(pixels, LVNet::MAT_RGB, 8, 8, mean, scale),
        backend.RunPixels(pixels, LVNet::MAT_RGB, 8, 8, mean, scale),
        backend.RunMat(image, mean, scale),
        backend.InferMatAsync(image, mean, scale, false),
        backend.Wait(),
        backend.SetPerformanceMode(1102),
        backend.SetPerformanceLevel(1, 50),
        backend.BindInputs(),
        backend.BindOutput("0", 0),
        backend.LoadAndInit(path.c_str(), true),
        backend.LoadAndInitFromMemory(pixels, sizeof(pixels), true),
    };
    ASSERT_EQ(codes.size(), 17u);
    for (size_t i = 0; i < codes.size(); ++i) EXPECT_EQ(codes[i], -150000) << i;
    for (const float t : {backend.GetLoadTime(), backend.GetInitTime(),
                          backend.GetFirstPreprocessTime(), backend.GetFirstInferenceTime(),
                          backend.GetFirstOutputTime(), backend.GetTotalPreprocessTime(),
                          backend.GetTotalInferenceTime(), backend.GetTotalOutputTime()}) {
      EXPECT_EQ(t, 0.0f);
    }
    for (const int32_t v : {backend.GetInputBatch(), backend.GetInputChannels(),
                            backend.GetInputHeight(), backend.GetInputWidth(),
                            backend.GetOutputCount()}) {
      EXPECT_EQ(v, 0);
    }
    EXPECT_STREQ(backend.GetOutputName(0), "");
    EXPECT_TRUE(backend.GetOutputMat("0", nullptr, nullptr).empty());
    EXPECT_TRUE(backend.GetOutputTensor("0").empty());
    EXPECT_FALSE(backend.SupportsDevice(5));
    EXPECT_FALSE(backend.IsQuantizedInput());
    // The buffer starts as "x" so that the empty result proves the call wrote a terminator instead
    // of leaving the caller's bytes alone.
    char version[200] = "x";
    backend.GetVersionText(version);
    EXPECT_STREQ(version, "");
    const LVNet::Shape4 dims = backend.GetOutputDims(0);
    // The bitwise OR is zero only when each of the four sizes is zero.
    EXPECT_EQ(dims.n | dims.c | dims.h | dims.w, 0);
    const LVNet::OutputBlob desc = backend.GetOutputDesc("0");
    EXPECT_EQ(desc.n | desc.c | desc.h | desc.w, 0);
    EXPECT_EQ(desc.data, nullptr);
    // Nothing above logs; the deprecated operations below do, at their levels.
    EXPECT_TRUE(log.Entries().empty());
    // SetPerformanceLevel and GetOutputDesc log the deprecation text when a session exists but
    // stayed silent above. This call logs it even without one.
    const LVNet::OutputBlob info = backend.GetOutputInfo(0);
    EXPECT_EQ(info.n | info.c | info.h | info.w, 0);
    EXPECT_EQ(backend.LegacyOperationA(), -1000);
    EXPECT_EQ(backend.LegacyOperationB(), -1000);
    // The query warns, while the two legacy operations log errors and answer -1000, a different
    // code from the -150000 for a missing session.
    EXPECT_EQ(Lines(log), (std::vector<std::pair<int, std::string>>{
                              {kWarn, kDeprecated}, {kError, kDeprecated}, {kError, kDeprecated}}));
    // The base keeps the record's fields.
    EXPECT_EQ(backend.GetBackendKind(), 5);
    EXPECT_EQ(backend.GetDeviceKind(), 5);
  });
}

// ---- forwarding ---------------------------------------------------------------------------

TEST(LVNetNeuronBackendTest, PerformanceLevelBands) {
  struct Band {
    int kind;
    int level;
    int32_t mode;
  };
  // Levels fall into bands of 25, cut to 0 through 4: level 74 is band 2, so kind 1 gives 1100 + 2
  // = 1102. Kinds other than 1 count from 1205, so kind 7 at level 75 gives 1208. Negative levels
  // land in the lowest band and levels from 100 up in the highest.
  const std::vector<Band> bands = {
      {1, -40, 1100}, {1, 0, 1100},  {1, 24, 1100},  {1, 25, 1101},   {1, 49, 1101},
      {1, 50, 1102},  {1, 74, 1102}, {1, 75, 1103},  {1, 99, 1103},   {1, 100, 1104},
      {1, 500, 1104}, {2, -1, 1205}, {2, 24, 1205},  {2, 30, 1206},   {0, 50, 1207},
      {7, 75, 1208},  {2, 99, 1208}, {2, 100, 1209}, {-3, 1000, 1209},
  };
  ASSERT_FALSE(bands.empty());
  for (const Band& b : bands) {
    EXPECT_EQ(NeuronBackend::ModeForLevel(b.kind, b.level), b.mode) << b.kind << " " << b.level;
  }
  // The session is asked for the mode's QoS, after the deprecation warning.
  InFreshProcess(true, 0, [&] {
    const LvNeuronStandInControl* neuron = Neuron();
    ASSERT_NE(neuron, nullptr);
    // Type 11 selects the first interface, whose session supplies the expected options further
    // down.
    NeuronBackend backend(NeuronConfig(11));
    ASSERT_EQ(backend.LoadModel(Fixture("u8_conv.nbg").c_str()), 0);
    ASSERT_EQ(backend.Init(), 0);
    for (const Band& b : bands) {
      SCOPED_TRACE(std::to_string(b.kind) + " " + std::to_string(b.level));
      // A new capture for each band keeps the earlier warnings out, so exactly one line is
      // expected each time.
      lvtest::LogCapture log;
      // The number of requests so far is also the index of the next one, which is how the new
      // record is fetched below.
      const size_t before = neuron->qosCount();
      ASSERT_EQ(backend.SetPerformanceLevel(b.kind, b.level), 0);
      EXPECT_EQ(Lines(log), (std::vector<std::pair<int, std::string>>{{kWarn, kDeprecated}}));
      ASSERT_EQ(neuron->qosCount(), before + 1);
      NeuronQoSOptions got;
      ASSERT_EQ(neuron->qos(before, &got), 0);
      const NeuronQoSOptions want = LVNet::NeuronSession4::QoSForMode(b.mode);
      EXPECT_EQ(std::memcmp(&got, &want, sizeof(got)), 0);
    }
  });
}

TEST(LVNetNeuronBackendTest, RunsForwardedAsTheSessionsRun) {
  InFreshProcess(true, 0, [] {
    Mat image(1, 8, 8, LVNet::MAT_RGB, LVNet::MEM_CPU);
    // The 8 x 8 x 3 = 192 bytes get varied values that wrap at 256: index 37 gives 259, stored as
    // 3.
    for (int64_t i = 0; i < image.byteSize(); ++i) image.data()[i] = static_cast<uint8_t>(i * 7);
    // The second interface: RunMat runs synchronously, Infer with the flag clear enqueues.
    {
      NeuronBackend backend(NeuronConfig(5));
      ASSERT_EQ(backend.LoadModel(Fixture("u8_conv.nbg").c_str()), 0);
      ASSERT_EQ(backend.Init(), 0);
      ASSERT_EQ(backend.RunMat(image, nullptr, nullptr), 0);
      EXPECT_EQ(Calls("NeuronRuntimeV2_run"), 1u);
      EXPECT_EQ(Calls("NeuronRuntimeV2_enqueue"), 0u);
      const Mat sync = backend.GetOutputMat("0", nullptr, nullptr);
      // The bytes are copied out before the second run, so the comparison does not depend on what
      // that run does to the output memory.
      const std::vector<uint8_t> first(sync.data(), sync.data() + sync.byteSize());
      ASSERT_EQ(backend.InferMatAsync(image, nullptr, nullptr, false), 0);
      // The run was only queued, so the output may be read only after Wait has returned.
      ASSERT_EQ(backend.Wait(), 0);
      EXPECT_EQ(Calls("NeuronRuntimeV2_enqueue"), 1u);
      const Mat async = backend.GetOutputMat("0", nullptr, nullptr);
      EXPECT_EQ(std::vector<uint8_t>(async.data(), async.data() + async.byteSize()), first);
      EXPECT_TRUE(backend.IsQuantizedInput());
      EXPECT_TRUE(backend.SupportsDevice(5));
      const LVNet::Shape4 dims = backend.GetOutputDims(0);
      // The product does not depend on which size is which: 8 x 8 positions with 2 channels make
      // 128 values.
      EXPECT_EQ(dims.n * dims.c * dims.h * dims.w, 8 * 8 * 2);
      // Created only now, so that the first entry is the warning from GetOutputDesc and not
      // something logged by the runs above.
      lvtest::LogCapture log;
      backend.GetOutputDesc("0");
      // Must end the body if the log is empty, since the next line reads its first entry.
      ASSERT_FALSE(log.Entries().empty());
      EXPECT_EQ(Lines(log)[0], std::make_pair(kWarn, kDeprecated));
    }
    // The muxer session: the same roads reach its synchronous and fenced inference.
    NeuronBackend backend(NeuronConfig(5));
    ASSERT_EQ(backend.LoadModel(Fixture("muxer_three.zip").c_str()), 0);
    ASSERT_EQ(backend.Init(), 0);
    ASSERT_EQ(backend.RunMat(image, nullptr, nullptr), 0);
    ASSERT_EQ(backend.RunPixels(image.data(), LVNet::MAT_RGB, 8, 8, nullptr, nullptr), 0);
    // RunMat and RunPixels each account for one synchronous inference. The asynchronous call below
    // is counted under a separate entry point and leaves this figure alone.
    EXPECT_EQ(Calls("NeuronDLAMuxer_inference"), 2u);
    ASSERT_EQ(backend.InferMatAsync(image, nullptr, nullptr, false), 0);
    EXPECT_EQ(Calls("NeuronDLAMuxer_inferenceFenced"), 1u);
    EXPECT_EQ(backend.Wait(), 0);
    EXPECT_EQ(backend.SetPerformanceMode(1102), 0);
    char version[200];
    backend.GetVersionText(version);
    EXPECT_STREQ(version, "version: 7.1.2");
    EXPECT_FALSE(backend.GetOutputTensor("0").empty());
  });
}

}  // namespace
