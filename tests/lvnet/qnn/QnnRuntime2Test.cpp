// The QNN runtime of the later session forms: library search, flavours and provider answers
// with libraries of our own, and what it reports with no QNN library at all. Every case runs
// in a fresh process, since the runtime is built once per process.

#include "lvnet/backends/qnn/QnnRuntime2.h"

#include <dlfcn.h>
#include <gtest/gtest.h>
#include <stdlib.h>
#include <unistd.h>

#include <cstring>
#include <string>
#include <vector>

#include "lvnet/backends/common/VendorCalls.h"
#include "lvnet/backends/qnn/QnnLibraryTable.h"
#include "lvnet/core/WrapperSettingsTesting.h"
#include "lvnet/qnn/QnnRuntime2TestSupport.h"

namespace {

using LVNet::QnnRuntime2;
using namespace lvqnntest;

class LVNetQnnRuntime2Test : public ::testing::Test {
 protected:
  void SetUp() override {
    GTEST_FLAG_SET(death_test_style, "threadsafe");
    m_dir = MakeFolder("lv_qnn_runtime");
    ASSERT_FALSE(m_dir.empty());
  }
  void TearDown() override { Clean(); }
  void Clean() {
    for (const std::string& made : m_made) unlink(made.c_str());
    for (auto it = m_folders.rbegin(); it != m_folders.rend(); ++it) rmdir(it->c_str());
    rmdir(m_dir.c_str());
  }

  // A link named `name` (may hold one sub-folder) in the case's folder to `target`.
  std::string Link(const std::string& name, const char* target) {
    const size_t slash = name.find('/');
    if (slash != std::string::npos) {
      const std::string folder = m_dir + "/" + name.substr(0, slash);
      if (mkdir(folder.c_str(), 0700) == 0) m_folders.push_back(folder);
    }
    const std::string path = m_dir + "/" + name;
    EXPECT_EQ(symlink(target, path.c_str()), 0) << path;
    m_made.push_back(path);
    return path;
  }

  // The child's start: its working folder is the case's own, nothing steers the library.
  void EnterChild() {
    if (chdir(m_dir.c_str()) != 0) std::_Exit(3);
    unsetenv("ADSP_LIBRARY_PATH");
    unsetenv("LVNET_ENABLE_UPD");
    unsetenv("LVNET_ENABLE_PD");
    unsetenv("LV_QNN_TINY_MODE");
    WatchOpens();
    CaptureLog();
    ChildCleanups().push_back([this] { Clean(); });
  }

  std::string m_dir;
  std::vector<std::string> m_made;
  std::vector<std::string> m_folders;
};

void ExpectNoAccessibleState(const QnnRuntime2& runtime) {
  LVQ_EQ(runtime.apiMajor(), 0);
  LVQ_EQ(runtime.apiMinor(), 0);
  LVQ_EQ(runtime.apiPatch(), 0);
  LVQ_EQ(runtime.buildId(), std::string());
  LVQ_TRUE(runtime.backendHandle() == nullptr);
  LVQ_TRUE(runtime.deviceHandle() == nullptr);
  LVQ_EQ(runtime.isInitialised(), false);
}

TEST(LVNetQnnLibraryFlavour, RulesRunInOrderAndTheLastMatchWins) {
  struct Case {
    const char* path;
    int32_t current;
    int32_t expected;
  };
  const std::vector<Case> cases = {
      {"./libQnnCpu.so", 0, 1},
      {"/vendor/lib64/libQnnGpuLV.so", 0, 1000},  // the LV variants match no rule
      {"libQnnGpu.so", 0, 1},
      {"/vendor/lib64/libQnnDspV65Stub.so", 0, 1},
      {"/vendor/lib64/libQnnDspV66Stub.so", 0, 2},
      {"./libQnnHtpStub.so", 0, 3},
      {"/system/lib64/libQnnHtpAltPrepStub.so", 0, 4},
      {"./libQnnHtp.so", 0, 5},
      {"/vendor/lib64/camera/libQnnHtpAltPrepV69Stub.so", 0, 100},
      {"/vendor/lib64/camera/libQnnHtp.so", 0, 101},
      {"./libQnnHtpAltPrepV69Stub.so", 0, 1000},  // only under camera/
      {"/opt/libSomething.so", 0, 1000},
      {"/opt/libSomething.so", 7, 7},  // no match keeps the value so far
      {"./libQnnHtp.so", 101, 5},
  };
  ASSERT_FALSE(cases.empty());
  for (const Case& c : cases) {
    EXPECT_EQ(LVNet::qnnLibraryFlavour(c.path, c.current), c.expected) << c.path;
  }
}

TEST_F(LVNetQnnRuntime2Test, KindsWithoutAListOpenNothingAndReportNoDevice) {
  const std::vector<uint32_t> kinds = {1, 2, 3, 7};
  ASSERT_FALSE(kinds.empty());
  for (const uint32_t kind : kinds) {
    SCOPED_TRACE(kind);
    LVQ_IN_FRESH_PROCESS({
      EnterChild();
      LVNet::resetVendorCalls();
      QnnRuntime2& runtime = QnnRuntime2::instance(kind);
      LVQ_EQ(runtime.status(), -160000);
      LVQ_EQ(Opens().tried.size(), 0u);
      LVQ_EQ(QnnRuntime2::libraryFlavour(), 0);
      ExpectNoAccessibleState(runtime);
      const LVNet::QnnFunctionTable table = runtime.functionTable();
      for (void* entry : table.entries) LVQ_TRUE(entry == nullptr);
      // Nothing to call: the backend entry is missing, the status keeps its code.
      LVQ_EQ(runtime.initDevice(false), -160004);
      LVQ_EQ(runtime.status(), -160000);
      LVQ_EQ(runtime.releaseDevice(), 0);
      LVQ_EQ(LVNet::vendorCallCount(6, 1), 1u);
    });
  }
}

TEST_F(LVNetQnnRuntime2Test, WithNoQnnLibraryEveryListIsWalkedAndTheRuntimeReportsIt) {
  struct Case {
    uint32_t kind;
    LVNet::QnnLibraryKind list;
  };
  const std::vector<Case> cases = {{0, LVNet::kQnnCpuLibraries},
                                   {6, LVNet::kQnnCpuLibraries},
                                   {4, LVNet::kQnnGpuLibraries},
                                   {5, LVNet::kQnnHtpLibraries}};
  ASSERT_FALSE(cases.empty());
  for (const Case& c : cases) {
    SCOPED_TRACE(c.kind);
    LVQ_IN_FRESH_PROCESS({
      EnterChild();
      QnnRuntime2& runtime = QnnRuntime2::instance(c.kind);
      LVQ_EQ(runtime.status(), -160001);
      const std::vector<std::string> expected = ListList(LVNet::kQnnLibraryTable[c.list]);
      LVQ_EQ(Opens().tried.size(), expected.size());
      LVQ_TRUE(Opens().tried == expected);
      for (int flags : Opens().flags) LVQ_EQ(flags, RTLD_NOW | RTLD_GLOBAL);
      LVQ_EQ(QnnRuntime2::libraryFlavour(), 0);
      ExpectNoAccessibleState(runtime);
      LVQ_EQ(runtime.initDevice(true), -160004);
      LVQ_EQ(runtime.status(), -160001);
      LVQ_EQ(runtime.isInitialised(), false);
    });
  }
}

TEST_F(LVNetQnnRuntime2Test, TheFirstCallersKindDecidesAndLaterKindsShareTheRuntime) {
  LVQ_IN_FRESH_PROCESS({
    EnterChild();
    QnnRuntime2& first = QnnRuntime2::instance(5);
    const size_t tried = Opens().tried.size();
    QnnRuntime2& second = QnnRuntime2::instance(0);
    LVQ_TRUE(&first == &second);
    LVQ_EQ(tried, 24u);
    LVQ_EQ(Opens().tried.size(), 24u);
    LVQ_TRUE(Opens().tried == ListList(LVNet::kQnnLibraryTable[LVNet::kQnnHtpLibraries]));
  });
}

TEST_F(LVNetQnnRuntime2Test, ExtraPathsComeFirstAndACandidateWithoutTheQueryIsClosed) {
  const std::string empty = Link("libLvEmpty.so", LV_QNN_EMPTY_LIBRARY);
  const std::string tiny = Link("libLvTiny.so", LV_QNN_TINY_PROVIDER);
  Link("libQnnHtp.so", LV_QNN_TINY_PROVIDER);  // "./libQnnHtp.so", never reached
  LVQ_IN_FRESH_PROCESS({
    EnterChild();
    LVNet::SetLibraryPathsForTesting({m_dir + "/missing.so", empty, tiny});
    QnnRuntime2& runtime = QnnRuntime2::instance(5);
    // The tiny provider's query fails: the search ended at it.
    LVQ_EQ(runtime.status(), -160002);
    const std::vector<std::string> expected = {m_dir + "/missing.so", empty, tiny};
    LVQ_TRUE(Opens().tried == expected);
    LVQ_EQ(Opens().closed.size(), 1u);
    if (Opens().closed.size() == 1 && Opens().opened.size() == 3) {
      LVQ_TRUE(Opens().opened[1] != nullptr);
      LVQ_TRUE(Opens().closed[0] == Opens().opened[1]);
    }
    LVQ_EQ(QnnRuntime2::libraryFlavour(), 1000);
  });
}

TEST_F(LVNetQnnRuntime2Test, TheFoundPathGivesTheFlavourAndCameraLibrariesExtendTheDspPath) {
  struct Case {
    const char* name;     // link in the case's folder
    bool throughExtra;    // as an extra path, else found as "./<name>"
    int32_t flavour;
    const char* dspPath;  // ADSP_LIBRARY_PATH afterwards, null when unset
  };
  const std::vector<Case> cases = {
      {"camera/libQnnHtp.so", true, 101, "/vendor/lib64/camera;/vendor/etc/camera;"},
      {"camera/libQnnHtpAltPrepV69Stub.so", true, 100, "/vendor/lib64/camera;/vendor/etc/camera;"},
      {"libQnnHtp.so", false, 5, nullptr},
      {"libQnnHtpStub.so", false, 3, nullptr},
      {"libQnnDspV66Stub.so", false, 2, nullptr},
      {"libLvUnnamed.so", true, 1000, nullptr},
  };
  ASSERT_FALSE(cases.empty());
  for (const Case& c : cases) {
    SCOPED_TRACE(c.name);
    const std::string path = Link(c.name, LV_QNN_TINY_PROVIDER);
    LVQ_IN_FRESH_PROCESS({
      EnterChild();
      if (c.throughExtra) LVNet::SetLibraryPathsForTesting({path});
      QnnRuntime2& runtime = QnnRuntime2::instance(5);
      LVQ_EQ(runtime.status(), -160002);
      LVQ_EQ(QnnRuntime2::libraryFlavour(), c.flavour);
      const char* dsp = getenv("ADSP_LIBRARY_PATH");
      LVQ_EQ(dsp != nullptr, c.dspPath != nullptr);
      if (dsp != nullptr && c.dspPath != nullptr) LVQ_EQ(std::string(dsp), std::string(c.dspPath));
    });
    unlink(path.c_str());
    m_made.pop_back();
  }
}

TEST_F(LVNetQnnRuntime2Test, ProviderListAnswersGiveTheirCodes) {
  struct Case {
    const char* mode;
    int32_t status;
  };
  const std::vector<Case> cases = {
      {"fail", -160002}, {"null", -160002}, {"zero", -160003}, {"firstgen", -160012}};
  ASSERT_FALSE(cases.empty());
  const std::string tiny = Link("libQnnCpu.so", LV_QNN_TINY_PROVIDER);
  for (const Case& c : cases) {
    SCOPED_TRACE(c.mode);
    LVQ_IN_FRESH_PROCESS({
      EnterChild();
      setenv("LV_QNN_TINY_MODE", c.mode, 1);
      QnnRuntime2& runtime = QnnRuntime2::instance(0);
      LVQ_EQ(runtime.status(), c.status);
      LVQ_EQ(QnnRuntime2::libraryFlavour(), 1);
      ExpectNoAccessibleState(runtime);
      // The search ended at "./libQnnCpu.so" and no system library was looked for.
      LVQ_EQ(Opens().tried.size(), 1u);
    });
  }
}

}  // namespace
