// The QNN engine of backend type 6 over the QNN stand-in: the session form it builds from the
// version the runtimes find, what reaches that form, and the answers without a form. Every
// case runs in a fresh process, as the runtimes are process-wide.

#include "lvnet/backends/qnn/QnnBackend.h"

#include <dlfcn.h>
#include <gtest/gtest.h>
#include <unistd.h>

#include <cstdio>
#include <cstring>
#include <memory>
#include <string>
#include <vector>

#include "QnnRuntime2TestSupport.h"
#include "QnnStandInControl.h"
#include "lv_platform/StandInRuntime.h"
#include "lvnet/backends/qnn/QnnRuntime1.h"
#include "lvnet/backends/qnn/QnnRuntime2.h"
#include "lvnet/backends/qnn/QnnSession1.h"
#include "lvnet/core/Mat.h"

namespace {

using LVNet::QnnBackend;
using namespace lvqnntest;

std::string StandIn(const std::string& name) { return std::string(LV_TESTLIB_DIR) + "/qnn/" + name; }
std::string Fixture(const std::string& name) {
  return std::string(LV_VENDOR_FIXTURE_DIR) + "/" + name;
}

// Fields not set here keep the defaults of EngineConfig.
LVNet::EngineConfig Config(int32_t device) {
  LVNet::EngineConfig config;
  config.backendType = 6;
  config.device = device;
  return config;
}

// The engine the factory builds for type 6, as the dispatcher it is.
std::unique_ptr<QnnBackend> Create(int32_t device) {
  // The cast checks the concrete type. An engine of another type is deleted, so it doesn't leak,
  // and the caller gets null, which the tests check before going on.
  LVNet::Engine* engine = LVNet::CreateEngine(Config(device));
  auto* backend = dynamic_cast<QnnBackend*>(engine);
  if (backend == nullptr) delete engine;
  return std::unique_ptr<QnnBackend>(backend);
}

struct Version {
  int32_t major, minor;
  const char* build;
};

class LVNetQnnBackendTest : public ::testing::Test {
 protected:
  void SetUp() override {
    // In this style GoogleTest starts the test binary again for a death test instead of going on
    // from a fork, so process-wide state begins anew.
    GTEST_FLAG_SET(death_test_style, "threadsafe");
    m_dir = MakeFolder("lv_qnn_backend");
    ASSERT_FALSE(m_dir.empty());
  }
  void TearDown() override { Clean(); }
  // The links go first, because rmdir removes only an empty folder. Results are ignored, so
  // calling it again does no harm.
  void Clean() {
    for (const std::string& made : m_made) unlink(made.c_str());
    rmdir(m_dir.c_str());
  }

  // The stand-in as "./libQnnHtp.so" and "./libQnnSystem.so" of the case's folder.
  void LinkBackend() {
    // Both names lead to one file, which the loader opens once. The version set through the handle
    // in EnterChild is therefore the one seen through either link.
    for (const char* name : {"libQnnHtp.so", "libQnnSystem.so"}) {
      const std::string path = m_dir + "/" + name;
      if (symlink(StandIn("htp/libQnnHtp.so").c_str(), path.c_str()) != 0) {
        // Counted as a child failure rather than asserted, since this also runs inside a child.
        std::fprintf(stderr, "cannot link %s\n", path.c_str());
        ++ChildFailures();
      }
      m_made.push_back(path);
    }
  }

  // The child's start in the case's folder; with a version, the stand-in opened and reporting
  // it.
  void EnterChild(const Version* version) {
    // The libraries are looked for as "./...", so the working folder decides whether they are
    // found. The exit codes 3, 4 and 5 tell which step of the start failed.
    if (chdir(m_dir.c_str()) != 0) std::_Exit(3);
    // Cleared so that settings inherited from the caller's environment can't change the outcome.
    unsetenv("ADSP_LIBRARY_PATH");
    unsetenv("DSP_LIBRARY_PATH");
    unsetenv("LVNET_ENABLE_UPD");
    unsetenv("LVNET_ENABLE_PD");
    CaptureLog();
    // The child removes the folder through this entry; it captures the fixture, which must still
    // be alive when the cleanups run.
    ChildCleanups().push_back([this] { Clean(); });
    // Without a version nothing is opened and the control pointers stay null, so such a case must
    // not use them.
    if (version == nullptr) return;
    void* library = dlopen(StandIn("htp/libQnnHtp.so").c_str(), RTLD_NOW | RTLD_GLOBAL);
    if (library == nullptr) std::_Exit(4);
    m_pCommon = reinterpret_cast<LvStandInControlEntry>(dlsym(library, LV_STANDIN_CONTROL_ENTRY))();
    m_pOwn = reinterpret_cast<LvQnnStandInControlEntry>(
        dlsym(library, LV_QNN_STANDIN_CONTROL_ENTRY))();
    if (m_pCommon == nullptr || m_pOwn == nullptr || m_pOwn->size != sizeof(LvQnnStandInControl)) {
      std::_Exit(5);
    }
    // Must happen before the first engine is made, because the version decides which form it
    // builds.
    m_pCommon->setVersion(version->major, version->minor, 0, version->build);
  }

  // Every answer of an engine that holds no session, its status being `status`.
  static void ExpectNoForm(QnnBackend& engine, int32_t status) {
    // With mean 0 and scale 1 the normalised calls have valid arguments, so the status can't come
    // from a null pointer.
    static const float kMean[3] = {0.0f, 0.0f, 0.0f};
    static const float kScale[3] = {1.0f, 1.0f, 1.0f};
    // Sixty-four bytes: a full 4 x 4 RGBA image, also used as model bytes.
    uint8_t pixels[4 * 4 * 4] = {};
    const LVNet::Mat image(4, 4, LVNet::MAT_RGBA, static_cast<void*>(pixels));
    LVQ_EQ(engine.form(), QnnBackend::kFormNone);
    // With no form there must be no session of any kind behind it.
    LVQ_TRUE(engine.session1() == nullptr && engine.session2() == nullptr &&
             engine.session3() == nullptr);
    LVQ_EQ(engine.status(), status);
    // Calls that return a code must give the engine's own status, whatever their arguments.
    LVQ_EQ(engine.LoadModel("model.bin"), status);
    LVQ_EQ(engine.LoadModelFromMemory(pixels, sizeof(pixels)), status);
    LVQ_EQ(engine.Init(), status);
    LVQ_EQ(engine.InitWithSize(640, 0), status);
    LVQ_EQ(engine.RunImage(pixels, 1, 4, 4), status);
    LVQ_EQ(engine.RunImageNormalized(pixels, 1, 4, 4, kMean, kScale), status);
    LVQ_EQ(engine.RunPixels(pixels, 1, 4, 4, kMean, kScale), status);
    LVQ_EQ(engine.RunMat(image, kMean, kScale), status);
    LVQ_EQ(engine.InferMatAsync(image, kMean, kScale, false), status);
    LVQ_EQ(engine.Wait(), status);
    // The count also answers with the status, so a caller has to expect a negative number here,
    // not zero.
    LVQ_EQ(engine.GetOutputCount(), status);
    LVQ_EQ(engine.SetPerformanceMode(1203), status);
    LVQ_EQ(engine.BindInputs(), status);
    LVQ_EQ(engine.BindOutput("output", 0), status);
    LVQ_EQ(engine.LoadAndInit("model.bin", true), status);
    LVQ_EQ(engine.LoadAndInitFromMemory(pixels, sizeof(pixels), false), status);
    LVQ_EQ(engine.SetBatch(2), status);
    LVQ_EQ(engine.ReleaseModel(), status);
    // From here on the answers have no room for a status and are empty, false or zero instead.
    LVQ_EQ(std::string(engine.GetOutputName(0)), std::string());
    char text[200];
    // Filled with x and left without an end mark, so that an empty string proves the call wrote
    // one.
    std::memset(text, 'x', sizeof(text));
    engine.GetVersionText(text);
    LVQ_EQ(std::string(text), std::string());
    LVQ_EQ(engine.SupportsDevice(5), false);
    LVQ_EQ(engine.IsQuantizedInput(), false);
    LVQ_EQ(engine.GetLoadTime(), 0.0f);
    LVQ_EQ(engine.GetTotalInferenceTime(), 0.0f);
    LVQ_EQ(engine.GetInputBatch() + engine.GetInputChannels() + engine.GetInputHeight() +
               engine.GetInputWidth(),
           0);
    // A zero shape and a null data pointer tell the caller that there is no output to read.
    const LVNet::Shape4 dims = engine.GetOutputDims(0);
    LVQ_EQ(dims.n + dims.c + dims.h + dims.w, 0);
    const LVNet::OutputBlob desc = engine.GetOutputDesc("output");
    LVQ_TRUE(desc.n == 0 && desc.c == 0 && desc.h == 0 && desc.w == 0 && desc.data == nullptr);
    LVQ_TRUE(engine.GetOutputTensor("output").empty());
    float offset = -1.0f, scale = -1.0f;
    LVQ_TRUE(engine.GetOutputMat("output", &offset, &scale).empty());
  }

  std::string m_dir;
  std::vector<std::string> m_made;
  const LvStandInControl* m_pCommon = nullptr;
  const LvQnnStandInControl* m_pOwn = nullptr;
};

TEST_F(LVNetQnnBackendTest, TheVersionFoundChoosesTheFormAndLoadsReachIt) {
  // The expected form and session for one reported version, with a model file which that session
  // can load.
  struct Case {
    Version version;
    int32_t form;
    int session;  // 1, 2 or 3
    const char* model;
  };
  // Version 1.12 gives the first form with its own kind of model file. Among the later versions
  // the minor number decides: 13 gives the second session, 14 and 15 the third.
  const std::vector<Case> cases = {
      {{1, 12, "v1.12.0.lvstandin"}, QnnBackend::kFormFirst, 1, "qnn1/conv_float.10200"},
      {{2, 13, "v2.13.0.lvstandin"}, QnnBackend::kFormLater, 2, "qnn/conv_u8_10203.bin"},
      {{2, 14, "v2.14.0.lvstandin"}, QnnBackend::kFormLater, 3, "qnn/conv_u8_10203.bin"},
      {{2, 15, "v2.15.0.lvstandin"}, QnnBackend::kFormLater, 3, "qnn/conv_u8_10203.bin"},
      // The major version is not consulted: 3.0 is below minor 14.
      {{3, 0, "v3.0.0.lvstandin"}, QnnBackend::kFormLater, 2, "qnn/conv_u8_10203.bin"},
  };
  ASSERT_FALSE(cases.empty());
  // The links must be in place before an engine is made, since a runtime that found no library
  // keeps that result.
  LinkBackend();
  for (const Case& c : cases) {
    SCOPED_TRACE(c.version.build);
    LVQ_IN_FRESH_PROCESS({
      EnterChild(&c.version);
      std::unique_ptr<QnnBackend> engine = Create(5);
      LVQ_TRUE(engine != nullptr);
      if (engine == nullptr) return;
      LVQ_EQ(engine->status(), 0);
      LVQ_EQ(engine->form(), c.form);
      LVQ_EQ(engine->session1() != nullptr, c.session == 1);
      LVQ_EQ(engine->session2() != nullptr, c.session == 2);
      LVQ_EQ(engine->session3() != nullptr, c.session == 3);
      LVQ_EQ(engine->LoadModel(Fixture(c.model).c_str()), 0);
      LVQ_EQ(m_pOwn->liveContexts(), 1u);
      if (c.session == 1) {
        // The graph count is read from the first session itself; name and count of the outputs
        // then go through the dispatcher and must agree with the model's single output.
        LVQ_EQ(engine->session1()->graphCount(), 1u);
        LVQ_EQ(std::string(engine->GetOutputName(0)), std::string("output"));
        LVQ_EQ(engine->GetOutputCount(), 1);
      }
      engine.reset();
      LVQ_EQ(m_pOwn->liveContexts(), 0u);
    });
  }
}

TEST_F(LVNetQnnBackendTest, ReleaseModelReachesOnlyTheSecondAndThirdForms) {
  // contextsAfter is the number of live contexts left once ReleaseModel has returned.
  struct Case {
    Version version;
    const char* model;
    uint32_t contextsAfter;
  };
  // On the first form the call has no effect, so the context stays; on the other two it drops from
  // 1 to 0.
  const std::vector<Case> cases = {
      {{1, 12, "v1.12.0.lvstandin"}, "qnn1/conv_float.10200", 1u},
      {{2, 13, "v2.13.0.lvstandin"}, "qnn/conv_u8_10203.bin", 0u},
      {{2, 15, "v2.15.0.lvstandin"}, "qnn/conv_u8_10203.bin", 0u},
  };
  ASSERT_FALSE(cases.empty());
  LinkBackend();
  for (const Case& c : cases) {
    SCOPED_TRACE(c.version.build);
    // ReleaseModel returns 0 in all three rows, so its result can't tell whether anything was
    // freed. The context count shows that, and for the first form the graph that is still held.
    LVQ_IN_FRESH_PROCESS({
      EnterChild(&c.version);
      std::unique_ptr<QnnBackend> engine = Create(5);
      LVQ_TRUE(engine != nullptr && engine->status() == 0);
      if (engine == nullptr) return;
      LVQ_EQ(engine->LoadModel(Fixture(c.model).c_str()), 0);
      LVQ_EQ(engine->ReleaseModel(), 0);
      LVQ_EQ(m_pOwn->liveContexts(), c.contextsAfter);
      if (engine->session1() != nullptr) LVQ_EQ(engine->session1()->graphCount(), 1u);
    });
  }
}

TEST_F(LVNetQnnBackendTest, LoadAndInitPassesTheFlagOn) {
  // Synchronous loads are done when they return; asynchronous ones when Wait returns.
  struct Case {
    Version version;
    const char* model;
  };
  // One row for the first form and one for the later form, here with its third session.
  const std::vector<Case> cases = {
      {{1, 12, "v1.12.0.lvstandin"}, "qnn1/conv_float.10200"},
      {{2, 15, "v2.15.0.lvstandin"}, "qnn/conv_u8_10203.bin"},
  };
  ASSERT_FALSE(cases.empty());
  LinkBackend();
  for (const Case& c : cases) {
    SCOPED_TRACE(c.version.build);
    // After the synchronous load the context and input height are checked at once; after the
    // asynchronous one they may be read only when Wait has returned. The second load replaces the
    // first on the same engine, so the count stays at 1 instead of reaching 2.
    LVQ_IN_FRESH_PROCESS({
      EnterChild(&c.version);
      std::unique_ptr<QnnBackend> engine = Create(5);
      LVQ_TRUE(engine != nullptr && engine->status() == 0);
      if (engine == nullptr) return;
      const std::string path = Fixture(c.model);
      LVQ_EQ(engine->LoadAndInit(path.c_str(), true), 0);
      LVQ_EQ(m_pOwn->liveContexts(), 1u);
      LVQ_EQ(engine->GetInputHeight(), 8);
      LVQ_EQ(engine->LoadAndInit(path.c_str(), false), 0);
      LVQ_EQ(engine->Wait(), 0);
      LVQ_EQ(m_pOwn->liveContexts(), 1u);
      LVQ_EQ(engine->GetInputWidth(), 8);
    });
  }
}

TEST_F(LVNetQnnBackendTest, AFailedFirstRuntimeLeavesNoFormAndEveryAnswerNeutral) {
  // A first-generation version, which the second runtime refuses with -160012.
  const Version first = {1, 12, "v1.12.0.lvstandin"};
  // The order matters: asking for the first runtime before LinkBackend fixes its failure for the
  // whole process, and links made afterwards don't change it. The engine reports that first
  // status, -160001, and not the second runtime's -160012.
  LVQ_IN_FRESH_PROCESS({
    EnterChild(&first);
    // The first runtime is made while no library can be found and keeps its status; the
    // second then finds a first-generation library.
    LVQ_EQ(LVNet::QnnRuntime1::instance(5).status(), -160001);
    LinkBackend();
    std::unique_ptr<QnnBackend> engine = Create(5);
    LVQ_TRUE(engine != nullptr);
    if (engine == nullptr) return;
    LVQ_EQ(LVNet::QnnRuntime2::instance(5).status(), -160012);
    ExpectNoForm(*engine, -160001);
  });
}

TEST_F(LVNetQnnBackendTest, ADeviceKindWithoutLibrariesOrNoLibraryLeavesNoForm) {
  struct Case {
    int32_t device;
    int32_t status;
  };
  // No links are made in this test. Device 5 has library names to look for and fails to find them,
  // giving -160001; kinds 7 and 2 have none, giving -160000.
  const std::vector<Case> cases = {{5, -160001}, {7, -160000}, {2, -160000}};
  ASSERT_FALSE(cases.empty());
  for (const Case& c : cases) {
    SCOPED_TRACE(c.device);
    LVQ_IN_FRESH_PROCESS({
      EnterChild(nullptr);
      std::unique_ptr<QnnBackend> engine = Create(c.device);
      LVQ_TRUE(engine != nullptr);
      if (engine == nullptr) return;
      ExpectNoForm(*engine, c.status);
    });
  }
}

}  // namespace
