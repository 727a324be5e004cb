// The capture renderer's inference device: the QNN engine it makes at device initialisation
// holds the runtime's accelerator device open until the device is released, and without the
// QNN libraries the device and its engine still exist and answer the runtime's status. Every
// case runs in a fresh process, as the QNN runtime is process-wide.

#include "render/capture/InferenceDevice.h"

#include <dlfcn.h>
#include <gtest/gtest.h>
#include <unistd.h>

#include <cstring>
#include <string>

#include "Lucernova/PrismoraImage.h"
#include "lv_platform/StandInRuntime.h"
#include "lvnet/backends/qnn/QnnBackend.h"
#include "lvnet/backends/qnn/QnnRuntime2.h"
#include "lvnet/qnn/QnnRuntime2TestSupport.h"
#include "render/capture/PrismoraImageImpl.h"

namespace {

using Lucernova::InferenceDevice;
using Lucernova::PrismoraImage;
using Lucernova::PrismoraImageImpl;
using namespace lvqnntest;

class InferenceDeviceTest : public ::testing::Test {
 protected:
  void SetUp() override {
    // In this style a death test's child runs the test binary again instead of continuing a fork,
    // so it starts with no QNN state from the parent and goes through SetUp itself.
    GTEST_FLAG_SET(death_test_style, "threadsafe");
    m_dir = MakeFolder("lv_inference_device");
    ASSERT_FALSE(m_dir.empty());
  }
  void TearDown() override { Clean(); }
  // The links go first, because rmdir removes only an empty directory. Failures are ignored, so a
  // repeated call does no harm.
  void Clean() {
    for (const std::string& made : m_made) unlink(made.c_str());
    rmdir(m_dir.c_str());
  }
  // Prepares the child: it works from the test's folder and drops the two library path variables,
  // so settings of the host cannot influence the case. If the folder cannot be entered, the child
  // ends at once with code 3.
  void EnterChild() {
    if (chdir(m_dir.c_str()) != 0) std::_Exit(3);
    unsetenv("ADSP_LIBRARY_PATH");
    unsetenv("DSP_LIBRARY_PATH");
    // A death test's child ends without reaching TearDown, so its folder is handed to the child's
    // own cleanup list.
    ChildCleanups().push_back([this] { Clean(); });
  }

  // The engine of the live device, as the QNN engine it must be.
  static LVNet::QnnBackend* DeviceEngine() {
    // Null means either that no device is live or that its engine is of another type; the cases
    // check the device separately where the difference matters.
    const InferenceDevice* device = PrismoraImageImpl::GetDevice();
    if (device == nullptr) return nullptr;
    return dynamic_cast<LVNet::QnnBackend*>(device->Engine());
  }

  std::string m_dir;
  std::vector<std::string> m_made;
};

// Initialisation still answers 1 and leaves one live device; the missing libraries show only at
// the engine, whose LoadModel and Init both answer -160001. Release answers 0 and takes LiveCount
// from 1 back to 0.
TEST_F(InferenceDeviceTest, WithoutQnnLibrariesTheDeviceAndItsEngineAnswerTheStatus) {
  LVQ_IN_FRESH_PROCESS({
    EnterChild();
    LVQ_EQ(InferenceDevice::LiveCount(), 0);
    LVQ_EQ(PrismoraImage::InitDevice(), 1);
    LVQ_EQ(InferenceDevice::LiveCount(), 1);
    const InferenceDevice* device = PrismoraImageImpl::GetDevice();
    LVQ_TRUE(device != nullptr);
    if (device == nullptr) return;
    LVQ_EQ(device->Descriptor().backendType, 6);
    LVQ_EQ(device->Descriptor().deviceOption, 5);
    LVNet::QnnBackend* engine = DeviceEngine();
    LVQ_TRUE(engine != nullptr);
    if (engine == nullptr) return;
    LVQ_EQ(engine->GetDeviceKind(), 5);
    LVQ_EQ(engine->form(), LVNet::QnnBackend::kFormNone);
    LVQ_EQ(engine->LoadModel("model.bin"), -160001);
    LVQ_EQ(engine->Init(), -160001);
    LVQ_EQ(engine->SupportsDevice(5), false);
    LVQ_EQ(PrismoraImage::DeInitDevice(), 0);
    LVQ_EQ(InferenceDevice::LiveCount(), 0);
    LVQ_TRUE(PrismoraImageImpl::GetDevice() == nullptr);
  });
}

#ifdef LV_TESTLIB_DIR
TEST_F(InferenceDeviceTest, TheQnnEngineKeepsTheDeviceOpenUntilTheDeviceIsReleased) {
  // Both link names and the path opened in the child lead to one file, and the dynamic loader
  // keeps one copy per file. The version set through the control entry is therefore the one the
  // runtime reads.
  const std::string standIn = std::string(LV_TESTLIB_DIR) + "/qnn/htp/libQnnHtp.so";
  for (const char* name : {"libQnnHtp.so", "libQnnSystem.so"}) {
    const std::string path = m_dir + "/" + name;
    ASSERT_EQ(symlink(standIn.c_str(), path.c_str()), 0) << path;
    m_made.push_back(path);
  }
  struct Case {
    int32_t minor;
    const char* build;
    // Which of session2 and session3 must be non-null; the other must be null.
    int session;
  };
  const std::vector<Case> cases = {{13, "v2.13.0.lvstandin", 2}, {15, "v2.15.0.lvstandin", 3}};
  ASSERT_FALSE(cases.empty());
  // Each version needs its own child, since the runtime keeps what it initialised for the life of
  // the process. Minor 13 must give session2 and minor 15 session3.
  for (const Case& c : cases) {
    SCOPED_TRACE(c.build);
    LVQ_IN_FRESH_PROCESS({
      EnterChild();
      void* library = dlopen(standIn.c_str(), RTLD_NOW | RTLD_GLOBAL);
      LVQ_TRUE(library != nullptr);
      if (library == nullptr) return;
      const auto entry =
          reinterpret_cast<LvStandInControlEntry>(dlsym(library, LV_STANDIN_CONTROL_ENTRY));
      LVQ_TRUE(entry != nullptr);
      if (entry == nullptr) return;
      entry()->setVersion(2, c.minor, 0, c.build);
      LVNet::QnnRuntime2& runtime = LVNet::QnnRuntime2::instance(5);
      LVQ_EQ(runtime.isInitialised(), false);
      LVQ_EQ(PrismoraImage::InitDevice(), 1);
      LVNet::QnnBackend* engine = DeviceEngine();
      LVQ_TRUE(engine != nullptr);
      if (engine == nullptr) return;
      LVQ_EQ(engine->status(), 0);
      LVQ_EQ(engine->session2() != nullptr, c.session == 2);
      LVQ_EQ(engine->session3() != nullptr, c.session == 3);
      LVQ_EQ(runtime.isInitialised(), true);
      // A second initialisation keeps the one engine.
      LVQ_EQ(PrismoraImage::InitDevice(), 1);
      LVQ_TRUE(DeviceEngine() == engine);
      LVQ_EQ(InferenceDevice::LiveCount(), 1);
      LVQ_EQ(PrismoraImage::DeInitDevice(), 0);
      LVQ_EQ(runtime.isInitialised(), false);
      LVQ_EQ(InferenceDevice::LiveCount(), 0);
    });
  }
}
#endif

}  // namespace
