// The QNN library search table: its four lists path by path, the list each device kind
// selects, and the open function that reports every attempt. Walks that must find nothing run
// in a fresh process (gtest's threadsafe death-test style) inside an empty working folder, so
// no library loaded by another test is found again by its name.

#include "lvnet/backends/qnn/QnnLibraryTable.h"

#include <dlfcn.h>
#include <gtest/gtest.h>
#include <stdlib.h>
#include <unistd.h>

#include <cstdio>
#include <string>
#include <vector>

namespace {

using namespace LVNet;

const std::vector<std::string> kCpu = {
    "./libQnnCpu.so", "/vendor/lib64/libQnnCpuLV.so", "/vendor/lib64/libQnnCpu.so",
    "/system/lib64/libQnnCpu.so", "libQnnCpu.so"};
const std::vector<std::string> kGpu = {
    "./libQnnGpu.so", "/vendor/lib64/libQnnGpuLV.so", "/vendor/lib64/libQnnGpu.so",
    "/system/lib64/libQnnGpu.so", "libQnnGpu.so"};
const std::vector<std::string> kHtp = {
    "./libQnnHtp.so",
    "./libQnnHtpAltPrepV69Stub.so",
    "./libQnnHtpAltPrepStub.so",
    "./libQnnHtpStub.so",
    "./libQnnDspV66Stub.so",
    "./libQnnDspV65Stub.so",
    "./libQnnHta.so",
    "/vendor/lib64/camera/libQnnHtp.so",
    "/vendor/lib64/camera/libQnnHtpAltPrepV69Stub.so",
    "/vendor/lib64/libQnnHtp.so",
    "/vendor/lib64/libQnnHtpAltPrepStubLV.so",
    "/vendor/lib64/libQnnHtpAltPrepV69Stub.so",
    "/vendor/lib64/libQnnHtpAltPrepStub.so",
    "/vendor/lib64/libQnnHtpStub.so",
    "/vendor/lib64/libQnnDspV66Stub.so",
    "/vendor/lib64/libQnnDspV65Stub.so",
    "/vendor/lib64/libQnnHta.so",
    "/system/lib64/libQnnHtp.so",
    "/system/lib64/libQnnHtpAltPrepStub.so",
    "/system/lib64/libQnnHtpStub.so",
    "/system/lib64/libQnnDspV66Stub.so",
    "/system/lib64/libQnnDspV65Stub.so",
    "/system/lib64/libQnnHta.so",
    "libQnnHtp.so"};
const std::vector<std::string> kSystem = {"./libQnnSystem.so", "/system/lib64/libQnnSystem.so",
                                          "/vendor/lib64/libQnnSystem.so", "libQnnSystem.so"};

std::vector<std::string> Paths(const QnnLibraryList& list) {
  return std::vector<std::string>(list.begin(), list.end());
}

struct Attempt {
  std::string path;
  int flags;
  void* handle;
};

std::vector<Attempt>& Attempts() {
  static std::vector<Attempt>* attempts = new std::vector<Attempt>();
  return *attempts;
}
std::vector<void*>& Closes() {
  static std::vector<void*>* closes = new std::vector<void*>();
  return *closes;
}

void Watch() {
  Attempts().clear();
  Closes().clear();
  setQnnLibraryObservers(
      [](const char* path, int flags, void* handle) {
        Attempts().push_back({path != nullptr ? path : "(null)", flags, handle});
      },
      [](void* handle) { Closes().push_back(handle); });
}

// Walks a list as the runtimes do: the first path that opens ends the walk.
void* Walk(const QnnLibraryList& list, int flags) {
  for (const char* path : list) {
    if (void* handle = qnnOpenLibrary(path, flags)) return handle;
  }
  return nullptr;
}

// In a fresh process, moves into an empty folder; false when it cannot.
bool EnterEmptyFolder() {
  char folder[] = "/tmp/lv_qnn_table_XXXXXX";
  return mkdtemp(folder) != nullptr && chdir(folder) == 0;
}

// Prints each mismatch to standard error; the child exits with the number of mismatches.
int g_childFailures = 0;
void ChildCheck(bool ok, const std::string& what) {
  if (ok) return;
  std::fprintf(stderr, "mismatch: %s\n", what.c_str());
  ++g_childFailures;
}

TEST(LVNetQnnLibraryTableTest, ListsHoldTheirPathsInOrder) {
  EXPECT_EQ(Paths(kQnnLibraryTable[kQnnCpuLibraries]), kCpu);
  EXPECT_EQ(Paths(kQnnLibraryTable[kQnnGpuLibraries]), kGpu);
  EXPECT_EQ(Paths(kQnnLibraryTable[kQnnHtpLibraries]), kHtp);
  EXPECT_EQ(Paths(kQnnLibraryTable[kQnnSystemLibraries]), kSystem);
}

TEST(LVNetQnnLibraryTableTest, DeviceKindSelectsItsList) {
  struct Case {
    uint32_t kind;
    const std::vector<std::string>* expected;  // null: no list
  };
  const std::vector<Case> cases = {
      {0, &kCpu},    {6, &kCpu},    {4, &kGpu},       {5, &kHtp},       {1, nullptr},
      {2, nullptr},  {3, nullptr},  {7, nullptr},     {11, nullptr},    {0xffffffffu, nullptr}};
  ASSERT_FALSE(cases.empty());
  for (const Case& c : cases) {
    const QnnLibraryList* list = qnnLibrariesForDevice(c.kind);
    if (c.expected == nullptr) {
      EXPECT_EQ(list, nullptr) << "kind " << c.kind;
    } else {
      ASSERT_NE(list, nullptr) << "kind " << c.kind;
      EXPECT_EQ(Paths(*list), *c.expected) << "kind " << c.kind;
    }
  }
  // Kinds 0 and 6 share the one CPU list of the table.
  EXPECT_EQ(qnnLibrariesForDevice(0), &kQnnLibraryTable[kQnnCpuLibraries]);
  EXPECT_EQ(qnnLibrariesForDevice(6), qnnLibrariesForDevice(0));
}

TEST(LVNetQnnLibraryTableTest, KindSixWalksExactlyTheCpuList) {
  GTEST_FLAG_SET(death_test_style, "threadsafe");
  EXPECT_EXIT(
      {
        ChildCheck(EnterEmptyFolder(), "empty folder");
        Watch();
        const QnnLibraryList* list = qnnLibrariesForDevice(6);
        ChildCheck(list != nullptr && Walk(*list, RTLD_NOW | RTLD_GLOBAL) == nullptr,
                   "nothing opens");
        ChildCheck(Attempts().size() == kCpu.size(), "attempt count");
        for (size_t i = 0; i < Attempts().size() && i < kCpu.size(); ++i) {
          ChildCheck(Attempts()[i].path == kCpu[i], "path " + std::to_string(i));
          ChildCheck(Attempts()[i].flags == (RTLD_NOW | RTLD_GLOBAL), "flags");
        }
        ChildCheck(qnnLibrariesForDevice(3) == nullptr, "kind 3 has no list");
        std::fflush(stderr);
        std::_Exit(g_childFailures);
      },
      ::testing::ExitedWithCode(0), "");
}

TEST(LVNetQnnLibraryTableTest, HtpLookupWithNothingLoadableTriesAll24InOrder) {
  GTEST_FLAG_SET(death_test_style, "threadsafe");
  EXPECT_EXIT(
      {
        ChildCheck(EnterEmptyFolder(), "empty folder");
        Watch();
        const QnnLibraryList* list = qnnLibrariesForDevice(5);
        ChildCheck(list != nullptr && Walk(*list, RTLD_NOW) == nullptr, "nothing opens");
        ChildCheck(Attempts().size() == 24, "24 attempts");
        for (size_t i = 0; i < Attempts().size() && i < kHtp.size(); ++i) {
          ChildCheck(Attempts()[i].path == kHtp[i], "path " + std::to_string(i));
          ChildCheck(Attempts()[i].flags == RTLD_NOW, "flags");
          ChildCheck(Attempts()[i].handle == nullptr, "no handle");
        }
        ChildCheck(Closes().empty(), "nothing closed");
        std::fflush(stderr);
        std::_Exit(g_childFailures);
      },
      ::testing::ExitedWithCode(0), "");
}

TEST(LVNetQnnLibraryTableTest, OpenAndCloseReportHandlesAndFlags) {
  Watch();
  const std::string real = std::string(LV_TESTLIB_DIR) + "/libcdsprpc.so";
  const int flags = RTLD_LAZY | RTLD_NODELETE;
  void* handle = qnnOpenLibrary(real.c_str(), flags);
  ASSERT_NE(handle, nullptr) << dlerror();
  EXPECT_EQ(dlsym(handle, "rpcmem_alloc") != nullptr, true);
  EXPECT_EQ(qnnOpenLibrary("/nonexistent/libQnnHtp.so", RTLD_NOW), nullptr);
  EXPECT_EQ(qnnOpenLibrary(nullptr, RTLD_NOW), nullptr);  // never the main program's handle
  qnnCloseLibrary(handle);
  qnnCloseLibrary(nullptr);
  setQnnLibraryObservers(nullptr, nullptr);
  EXPECT_EQ(qnnOpenLibrary("/nonexistent/libQnnCpu.so", RTLD_NOW), nullptr);  // not reported

  ASSERT_EQ(Attempts().size(), 3u);
  EXPECT_EQ(Attempts()[0].path, real);
  EXPECT_EQ(Attempts()[0].flags, flags);
  EXPECT_EQ(Attempts()[0].handle, handle);
  EXPECT_EQ(Attempts()[1].path, "/nonexistent/libQnnHtp.so");
  EXPECT_EQ(Attempts()[1].handle, nullptr);
  EXPECT_EQ(Attempts()[2].path, "(null)");
  EXPECT_EQ(Closes(), std::vector<void*>{handle});
}

}  // namespace
