#pragma once
// The folder of one QNN session case and the child's start: made before the case, it receives
// links to the stand-in and written model files and is the child's working folder; the files
// and folder are removed after the case and at the child's exit. The child opens the stand-in
// once more to reach its two control entries.

#include <dlfcn.h>
#include <gtest/gtest.h>
#include <stdlib.h>
#include <unistd.h>

#include <cstdint>
#include <cstdio>
#include <string>
#include <vector>

#include "QnnRuntime2TestSupport.h"
#include "QnnStandInControl.h"
#include "lv_platform/StandInRuntime.h"

namespace lvqnntest {

class QnnSessionFolderTest : public ::testing::Test {
 protected:
  explicit QnnSessionFolderTest(const char* stem) : m_stem(stem) {}

  void SetUp() override {
    GTEST_FLAG_SET(death_test_style, "threadsafe");
    m_dir = MakeFolder(m_stem);
    ASSERT_FALSE(m_dir.empty());
  }
  void TearDown() override { Clean(); }
  void Clean() {
    for (const std::string& made : m_made) unlink(made.c_str());
    rmdir(m_dir.c_str());
  }

  std::string Link(const std::string& name, const std::string& target) {
    const std::string path = m_dir + "/" + name;
    EXPECT_EQ(symlink(target.c_str(), path.c_str()), 0) << path;
    m_made.push_back(path);
    return path;
  }
  std::string Write(const std::string& name, const std::vector<uint8_t>& bytes) {
    const std::string path = m_dir + "/" + name;
    EXPECT_TRUE(WriteFile(path, bytes)) << path;
    m_made.push_back(path);
    return path;
  }

  // The child's start: its own folder without the device variables, its library opens
  // watched and its info lines captured.
  void EnterFolder() {
    if (chdir(m_dir.c_str()) != 0) std::_Exit(3);
    unsetenv("ADSP_LIBRARY_PATH");
    unsetenv("LVNET_ENABLE_UPD");
    unsetenv("LVNET_ENABLE_PD");
    WatchOpens();
    CaptureLog();
    LVCore::g_nLogLevel.store(LVCore::kLogInfo);
    ChildCleanups().push_back([this] { Clean(); });
  }

  // The stand-in at `path` and its common and own control entries; the child exits with 4
  // when the library does not open and 5 when an entry is missing or of another size.
  void OpenStandIn(const std::string& path) {
    m_pLibrary = dlopen(path.c_str(), RTLD_NOW | RTLD_GLOBAL);
    if (m_pLibrary == nullptr) std::_Exit(4);
    m_pCommon =
        reinterpret_cast<LvStandInControlEntry>(dlsym(m_pLibrary, LV_STANDIN_CONTROL_ENTRY))();
    m_pOwn = reinterpret_cast<LvQnnStandInControlEntry>(
        dlsym(m_pLibrary, LV_QNN_STANDIN_CONTROL_ENTRY))();
    if (m_pCommon == nullptr || m_pOwn == nullptr || m_pOwn->size != sizeof(LvQnnStandInControl)) {
      std::_Exit(5);
    }
  }

  std::vector<LvQnnStandInGraphConfig> GraphConfigsFrom(size_t first) const {
    std::vector<LvQnnStandInGraphConfig> out;
    for (size_t i = first; i < m_pOwn->graphConfigCount(); ++i) {
      LvQnnStandInGraphConfig record{};
      m_pOwn->graphConfig(i, &record);
      out.push_back(record);
    }
    return out;
  }
  std::vector<LvQnnStandInContextConfig> ContextConfigsFrom(size_t first) const {
    std::vector<LvQnnStandInContextConfig> out;
    for (size_t i = first; i < m_pOwn->contextConfigCount(); ++i) {
      LvQnnStandInContextConfig record{};
      m_pOwn->contextConfig(i, &record);
      out.push_back(record);
    }
    return out;
  }

  std::string m_dir;
  std::vector<std::string> m_made;
  void* m_pLibrary = nullptr;
  const LvStandInControl* m_pCommon = nullptr;
  const LvQnnStandInControl* m_pOwn = nullptr;

 private:
  static bool WriteFile(const std::string& path, const std::vector<uint8_t>& bytes) {
    FILE* file = std::fopen(path.c_str(), "wb");
    if (file == nullptr) return false;
    const bool ok =
        bytes.empty() || std::fwrite(bytes.data(), 1, bytes.size(), file) == bytes.size();
    return std::fclose(file) == 0 && ok;
  }

  const char* m_stem;
};

}  // namespace lvqnntest
