#pragma once
// The folder of one QNN runtime case: made before the case, it receives links to test
// libraries (a link may sit in one sub-folder of its own) and is the child's working folder;
// the links, sub-folders and folder are removed after the case and at the child's exit.

#include <gtest/gtest.h>
#include <stdlib.h>
#include <sys/stat.h>
#include <unistd.h>

#include <initializer_list>
#include <string>
#include <vector>

#include "lvnet/qnn/QnnRuntime2TestSupport.h"

namespace lvqnntest {

class QnnRuntimeFolderTest : public ::testing::Test {
 protected:
  explicit QnnRuntimeFolderTest(const char* stem) : m_stem(stem) {}

  void SetUp() override {
    GTEST_FLAG_SET(death_test_style, "threadsafe");
    m_dir = MakeFolder(m_stem);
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

  // The child's start: its working folder is the case's own, without the variables named,
  // its library opens watched and its log captured.
  void EnterFolder(std::initializer_list<const char*> unset) {
    if (chdir(m_dir.c_str()) != 0) std::_Exit(3);
    for (const char* variable : unset) unsetenv(variable);
    WatchOpens();
    CaptureLog();
    ChildCleanups().push_back([this] { Clean(); });
  }

  std::string m_dir;
  std::vector<std::string> m_made;
  std::vector<std::string> m_folders;

 private:
  const char* m_stem;
};

}  // namespace lvqnntest
