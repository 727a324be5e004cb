// Model libraries: the temporary file a library given in memory goes through, and the
// runtime's opening and composing, with model libraries of our own built per record size.

#include <dirent.h>
#include <dlfcn.h>
#include <gtest/gtest.h>
#include <stdlib.h>
#include <sys/stat.h>
#include <unistd.h>

#include <cstring>
#include <fstream>
#include <iterator>
#include <string>
#include <vector>

#include "lvnet/backends/qnn/QnnLibraryTable.h"
#include "lvnet/backends/qnn/QnnModelLibrary.h"
#include "lvnet/backends/qnn/QnnRuntime2.h"
#include "lvnet/backends/qnn/QnnTensors.h"
#include "lvnet/qnn/QnnRuntime2TestSupport.h"

namespace {

using LVNet::QnnGraphInfo;
using LVNet::QnnRuntime2;
using namespace lvqnntest;

// The probe library returns a pointer to this layout and the test reads it through a cast symbol,
// so field order and types here must match the library's own definition. The compiler cannot
// notice a difference between the two.
struct LvQnnComposeProbeState {
  int calls;
  int recordBytes;
  void* backend;
  void* firstEntry;
  void* lastEntry;
  QnnContextHandle context;
  const QnnGraphConfig** graphConfigs;
  uint32_t graphConfigCount;
  QnnModelGraphInfo*** graphs;
  uint32_t* graphCount;
  bool debug;
  QnnLogCallback log;
  uint32_t maxLogLevel;
};

// ComposeLibrary(320) gives "<dir>/liblv_qnn_compose_320.so"; the number is the record size that
// library was built for.
std::string ComposeLibrary(int bytes) {
  return std::string(LV_QNN_COMPOSE_LIBRARY_DIR) + "/liblv_qnn_compose_" + std::to_string(bytes) +
         ".so";
}

// A file that cannot be opened gives an empty vector rather than an error, because the iterator
// over a failed stream equals the end iterator at once. Callers that depend on the content have to
// check the size.
std::vector<unsigned char> ReadFile(const std::string& path) {
  std::ifstream file(path, std::ios::binary);
  return std::vector<unsigned char>(std::istreambuf_iterator<char>(file), {});
}

// A folder that cannot be opened also gives an empty list, so an empty result means "no leftover
// file" only when the folder is known to exist. SetUp asserts that both folders were made.
std::vector<std::string> FolderEntries(const std::string& folder) {
  std::vector<std::string> names;
  DIR* dir = opendir(folder.c_str());
  if (dir == nullptr) return names;
  while (const dirent* entry = readdir(dir)) {
    if (std::strcmp(entry->d_name, ".") != 0 && std::strcmp(entry->d_name, "..") != 0) {
      names.push_back(entry->d_name);
    }
  }
  closedir(dir);
  return names;
}

// What the open observer saw of each temporary file while it existed.
struct TempSighting {
  std::string path;
  bool existed = false;
  mode_t mode = 0;
};
// The list is a function-local static because the observer is a lambda without captures, passed
// with a null user pointer, and so has no other way to reach its results.
std::vector<TempSighting>& Sightings() {
  static std::vector<TempSighting> sightings;
  return sightings;
}

// Starts each test from an empty list. The observer has to call stat while the library is being
// opened, since the tests expect the file to be gone when the load returns.
void WatchTempFiles() {
  Sightings().clear();
  LVNet::setQnnLibraryObservers(
      [](const char* path, int, void*) {
        TempSighting seen;
        seen.path = path != nullptr ? path : "";
        struct stat info;
        seen.existed = stat(seen.path.c_str(), &info) == 0;
        // st_mode also carries the file type; the mask keeps the permission and set-id bits, so a
        // regular file of mode 0100600 is recorded as 0600.
        seen.mode = seen.existed ? (info.st_mode & 07777) : 0;
        Sightings().push_back(seen);
      },
      nullptr);
}

// Gives each test two folders of its own as the temporary folder list, in a fixed order, and
// records the temporary files opened there. Process-wide settings are changed here, so TearDown
// has to put them back.
class LVNetQnnModelLibraryTest : public ::testing::Test {
 protected:
  void SetUp() override {
    // In this style gtest starts the test binary again for a death-test child, which then runs
    // SetUp itself instead of continuing from a fork of the parent.
    GTEST_FLAG_SET(death_test_style, "threadsafe");
    m_first = MakeFolder("lv_qnn_tmp_a");
    m_second = MakeFolder("lv_qnn_tmp_b");
    ASSERT_FALSE(m_first.empty());
    ASSERT_FALSE(m_second.empty());
    // The slash is part of the folder entry because the file name is appended directly to it. Both
    // strings must have their final value before c_str() is taken for m_folders below.
    m_firstSlash = m_first + "/";
    m_secondSlash = m_second + "/";
    m_folders = {m_firstSlash.c_str(), m_secondSlash.c_str()};
    LVNet::setModelLibraryTempFolders(&m_folders);
    WatchTempFiles();
  }
  void TearDown() override {
    // Null brings back the built-in list. The fixture's list holds pointers into its own strings,
    // so it must not stay installed once the fixture is destroyed.
    LVNet::setModelLibraryTempFolders(nullptr);
    LVNet::setQnnLibraryObservers(nullptr, nullptr);
    // rmdir removes only an empty folder, so a temporary file left behind would also leave its
    // folder behind.
    rmdir(m_first.c_str());
    rmdir(m_second.c_str());
  }
  // Queues TearDown for the child process. The lambda captures this, so the fixture must still be
  // alive when the queued cleanups run.
  void ChildCleansUp() {
    ChildCleanups().push_back([this] { TearDown(); });
  }

  std::string m_first, m_second, m_firstSlash, m_secondSlash;
  // Holds bare pointers into m_firstSlash and m_secondSlash; changing either string later would
  // leave them dangling.
  LVNet::TempFolderList m_folders = {};
};

TEST_F(LVNetQnnModelLibraryTest, TheDefaultFoldersAreTheDeviceTempThenTmp) {
  EXPECT_STREQ(LVNet::kModelLibraryTempFolders[0], "/data/local/tmp/");
  EXPECT_STREQ(LVNet::kModelLibraryTempFolders[1], "/tmp/");
  LVNet::setModelLibraryTempFolders(nullptr);
  // Compares addresses, not text: after a reset the accessor must return the built-in array
  // itself, not a copy of it.
  EXPECT_EQ(&LVNet::modelLibraryTempFolders(), &LVNet::kModelLibraryTempFolders);
}

TEST_F(LVNetQnnModelLibraryTest, ALibraryInMemoryOpensFromAnOwnerOnlyFileThatIsGoneAtOnce) {
  const std::vector<unsigned char> bytes = ReadFile(ComposeLibrary(320));
  // An unreadable library would give no bytes and turn this into the size 0 case, so the size is
  // checked before loading.
  ASSERT_GT(bytes.size(), 1000u);
  void* library = LVNet::loadLibraryFromMemory(bytes.data(), static_cast<int64_t>(bytes.size()),
                                               RTLD_NOW | RTLD_LOCAL);
  ASSERT_NE(library, nullptr);
  // The symbol is looked up after the load has returned and the file's name is gone; the mapped
  // library stays usable until dlclose.
  EXPECT_NE(dlsym(library, "QnnModel_composeGraphs"), nullptr);
  dlclose(library);
  ASSERT_EQ(Sightings().size(), 1u);
  const TempSighting& seen = Sightings()[0];
  // For a library of 16000 bytes the path must start with "<first folder>/.16000", and something
  // more must follow it.
  const std::string stem = m_firstSlash + "." + std::to_string(bytes.size());
  EXPECT_EQ(seen.path.compare(0, stem.size(), stem), 0) << seen.path;
  EXPECT_GT(seen.path.size(), stem.size()) << "a unique suffix follows the size";
  EXPECT_TRUE(seen.existed);
  EXPECT_EQ(seen.mode, 0600u);
  EXPECT_TRUE(FolderEntries(m_first).empty());
  EXPECT_TRUE(FolderEntries(m_second).empty());
}

TEST_F(LVNetQnnModelLibraryTest, FailedOpensAndRefusedFoldersLeaveNoFile) {
  // These bytes are no library, so the file gets written and the open is attempted, but the loader
  // rejects it. That reaches the cleanup after a failed open.
  const std::vector<unsigned char> garbage(4096, 0x5a);
  EXPECT_EQ(LVNet::loadLibraryFromMemory(garbage.data(), 4096, RTLD_NOW), nullptr);
  ASSERT_EQ(Sightings().size(), 1u);
  EXPECT_TRUE(Sightings()[0].existed);
  EXPECT_TRUE(FolderEntries(m_first).empty());

  // Size 0 (or less) writes nothing and opens nothing.
  EXPECT_EQ(LVNet::loadLibraryFromMemory(garbage.data(), 0, RTLD_NOW), nullptr);
  EXPECT_EQ(LVNet::loadLibraryFromMemory(garbage.data(), -5, RTLD_NOW), nullptr);
  // The count is still 1 from the first load, which shows that neither call got as far as an open.
  EXPECT_EQ(Sightings().size(), 1u);

  // The first folder refuses: the second takes the file.
  const std::string missing = m_first + "/missing/";
  LVNet::TempFolderList secondOnly = {missing.c_str(), m_secondSlash.c_str()};
  LVNet::setModelLibraryTempFolders(&secondOnly);
  // The result is null whichever folder is used, so the path in the second sighting is what proves
  // the fallback.
  EXPECT_EQ(LVNet::loadLibraryFromMemory(garbage.data(), 4096, RTLD_NOW), nullptr);
  ASSERT_EQ(Sightings().size(), 2u);
  EXPECT_EQ(Sightings()[1].path.compare(0, m_secondSlash.size(), m_secondSlash), 0);
  EXPECT_TRUE(FolderEntries(m_second).empty());

  // Neither folder takes one: nothing is opened.
  LVNet::TempFolderList none = {missing.c_str(), "/proc/lv-no-such-folder/"};
  LVNet::setModelLibraryTempFolders(&none);
  EXPECT_EQ(LVNet::loadLibraryFromMemory(garbage.data(), 4096, RTLD_NOW), nullptr);
  EXPECT_EQ(Sightings().size(), 2u);
  // Both replacement lists are locals, so the fixture's list is installed again before they go out
  // of scope.
  LVNet::setModelLibraryTempFolders(&m_folders);
}

// The loader's text is appended to this prefix. Being an array, its length is sizeof minus one for
// the terminating null.
const char kOpenError[] = "Unable to load model. dlerror() or c++shared: ";

TEST_F(LVNetQnnModelLibraryTest, OpeningFailuresLogTheLoaderTextAndGiveTheirCode) {
  struct Case {
    const char* what;
    int kind;  // 0 a path, 1 memory of size 0, 2 memory with no folder, 3 memory of garbage
    // True where the load gives up before calling the loader, so that nothing may follow the
    // prefix.
    bool emptyLoaderText;
  };
  const std::vector<Case> cases = {{"missing path", 0, false},
                                   {"size 0", 1, true},
                                   {"no folder", 2, true},
                                   {"not a library", 3, false}};
  ASSERT_FALSE(cases.empty());
  for (const Case& c : cases) {
    SCOPED_TRACE(c.what);
    LVQ_IN_FRESH_PROCESS({
      ChildCleansUp();
      CaptureLog();
      QnnRuntime2& runtime = QnnRuntime2::instance(7);
      // An earlier loader failure must not show up in the message.
      dlopen("/proc/lv-no-such-library.so", RTLD_NOW);
      void* slot = nullptr;
      QnnGraphInfo** graphs = nullptr;
      uint32_t graphCount = 0;
      const std::vector<unsigned char> garbage(512, 0x33);
      LVNet::TempFolderList none = {"/proc/lv-no-folder-a/", "/proc/lv-no-folder-b/"};
      int32_t result = 0;
      if (c.kind == 0) {
        result = runtime.loadModelLibrary("/proc/lv-no-such-model.so", nullptr, &slot, nullptr, 0,
                                          &graphs, &graphCount, false, nullptr, 1);
      } else {
        if (c.kind == 2) LVNet::setModelLibraryTempFolders(&none);
        // Kind 1 passes a valid pointer with size 0; kinds 2 and 3 pass the 512 bytes of filler,
        // and only kind 3 has a folder that can take the file.
        result = runtime.loadModelLibraryFromMemory(garbage.data(), c.kind == 1 ? 0 : 512, nullptr,
                                                    &slot, nullptr, 0, &graphs, &graphCount, false,
                                                    nullptr, 1);
      }
      LVQ_EQ(result, -160008);
      LVQ_TRUE(slot == nullptr);
      std::vector<std::string> errors;
      for (const LogLine& line : Logged()) {
        // Counts only errors under this tag, so other log lines cannot disturb the expected single
        // message.
        if (line.priority == kLogError && line.tag == "[LVNet]") errors.push_back(line.text);
      }
      LVQ_EQ(errors.size(), 1u);
      if (errors.size() == 1) {
        LVQ_EQ(errors[0].compare(0, sizeof(kOpenError) - 1, kOpenError), 0);
        // Equal lengths mean that no loader text follows. The failed dlopen earlier in the child
        // left an error pending, which would make the message longer if it were picked up.
        LVQ_EQ(errors[0].size() == sizeof(kOpenError) - 1, c.emptyLoaderText);
        if (c.kind == 0) LVQ_TRUE(errors[0].find("lv-no-such-model.so") != std::string::npos);
      }
      LVQ_TRUE(FolderEntries(m_first).empty());
    });
  }
}

// The code is the same -160008 as for a failed open, so the two differ only by the slot and the
// log: here the library did open, its handle is handed back, and no message is written.
TEST_F(LVNetQnnModelLibraryTest, ALibraryWithoutComposeKeepsItsHandleAndLogsNothing) {
  LVQ_IN_FRESH_PROCESS({
    ChildCleansUp();
    CaptureLog();
    QnnRuntime2& runtime = QnnRuntime2::instance(7);
    void* slot = nullptr;
    QnnGraphInfo** graphs = nullptr;
    uint32_t graphCount = 0;
    LVQ_EQ(runtime.loadModelLibrary(LV_QNN_EMPTY_LIBRARY, nullptr, &slot, nullptr, 0, &graphs,
                                    &graphCount, false, nullptr, 1),
           -160008);
    LVQ_TRUE(slot != nullptr);
    if (slot != nullptr) LVQ_TRUE(dlsym(slot, "LvQnnEmptyLibraryMarker") != nullptr);
    // From memory: the same, and the file is gone.
    const std::vector<unsigned char> bytes = ReadFile(LV_QNN_EMPTY_LIBRARY);
    void* memorySlot = nullptr;
    LVQ_EQ(runtime.loadModelLibraryFromMemory(bytes.data(), static_cast<int64_t>(bytes.size()),
                                              nullptr, &memorySlot, nullptr, 0, &graphs,
                                              &graphCount, false, nullptr, 1),
           -160008);
    LVQ_TRUE(memorySlot != nullptr);
    LVQ_TRUE(FolderEntries(m_first).empty());
    LVQ_EQ(Logged().size(), 0u);
  });
}

// Compose's 0 becomes 0, and a non-zero result of either sign, 3 or -1, becomes -160009. The
// handle is stored in both outcomes, which is also how the test reaches the probe's record of the
// call.
TEST_F(LVNetQnnModelLibraryTest, ComposeReceivesEveryArgumentAndItsResultDecides) {
  struct Case {
    const char* result;  // LV_QNN_COMPOSE_RESULT
    bool fromMemory;
    int32_t expected;
  };
  const std::vector<Case> cases = {
      {"0", false, 0}, {"0", true, 0}, {"3", false, -160009}, {"-1", true, -160009}};
  ASSERT_FALSE(cases.empty());
  for (const Case& c : cases) {
    SCOPED_TRACE(std::string(c.result) + (c.fromMemory ? " memory" : " path"));
    LVQ_IN_FRESH_PROCESS({
      ChildCleansUp();
      setenv("LV_QNN_COMPOSE_RESULT", c.result, 1);
      // With no QNN library the provider version reads 0: the oldest record, 320 bytes.
      QnnRuntime2& runtime = QnnRuntime2::instance(7);
      void* slot = nullptr;
      QnnGraphInfo** graphs = nullptr;
      uint32_t graphCount = 0;
      int contextMarker = 0;
      QnnGraphConfig config = {};
      const QnnGraphConfig* configs[] = {&config, nullptr};
      auto logCallback = [](const char*, uint32_t, uint64_t, va_list) {};
      const std::string path = ComposeLibrary(320);
      int32_t result = 0;
      if (c.fromMemory) {
        const std::vector<unsigned char> bytes = ReadFile(path);
        result = runtime.loadModelLibraryFromMemory(
            bytes.data(), static_cast<int64_t>(bytes.size()), &contextMarker, &slot, configs, 1,
            &graphs, &graphCount, true, logCallback, 4);
      } else {
        result = runtime.loadModelLibrary(path.c_str(), &contextMarker, &slot, configs, 1, &graphs,
                                          &graphCount, true, logCallback, 4);
      }
      LVQ_EQ(result, c.expected);
      LVQ_TRUE(slot != nullptr);
      const auto state = slot != nullptr ? reinterpret_cast<const LvQnnComposeProbeState* (*)()>(
                                               dlsym(slot, "LvQnnComposeProbe_state"))
                                         : nullptr;
      LVQ_TRUE(state != nullptr);
      if (state != nullptr) {
        const LvQnnComposeProbeState& seen = *state();
        LVQ_EQ(seen.calls, 1);
        // The probe reports the record size it was built with, confirming that the 320-byte
        // library was the one opened.
        LVQ_EQ(seen.recordBytes, 320);
        LVQ_TRUE(seen.backend == nullptr);
        LVQ_TRUE(seen.firstEntry == nullptr);
        LVQ_TRUE(seen.context == &contextMarker);
        // Pointer identity is checked here and for the context, graph list and count: the runtime
        // must pass the caller's own addresses on, not copies.
        LVQ_TRUE(seen.graphConfigs == configs);
        LVQ_EQ(seen.graphConfigCount, 1u);
        // The runtime and the model library name the graph record differently, so the cast only
        // lines up the types; what is compared is the address of the caller's variable.
        LVQ_TRUE(seen.graphs == reinterpret_cast<QnnModelGraphInfo***>(&graphs));
        LVQ_TRUE(seen.graphCount == &graphCount);
        LVQ_EQ(seen.debug, true);
        LVQ_TRUE(seen.log == static_cast<QnnLogCallback>(logCallback));
        LVQ_EQ(seen.maxLogLevel, 4u);
      }
      LVQ_TRUE(FolderEntries(m_first).empty());
    });
  }
}

}  // namespace
