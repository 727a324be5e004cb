// What the material script tests share: a script that authors committed materials runs twice
// into scratch folders, both runs write the same bytes, and every file it writes matches the
// committed one. Every written file is compared, so a new material family needs no change in
// the tests; `required` names what the landed packets cannot do without. A family may write
// into a sibling of the script's output folder (the filter script's finishing families do):
// the output is a folder inside the scratch folder, and the whole scratch folder is compared
// against resources/render/Effect/.

#ifndef LUCERNOVA_TESTS_TOOLS_MATERIALSSCRIPTTESTSUPPORT_H
#define LUCERNOVA_TESTS_TOOLS_MATERIALSSCRIPTTESTSUPPORT_H

#include <gtest/gtest.h>
#include <stdlib.h>

#include <algorithm>
#include <cstdlib>
#include <filesystem>
#include <fstream>
#include <iterator>
#include <string>
#include <vector>

namespace MaterialsScriptTest {

inline std::string Bytes(const std::string& path) {
  std::ifstream in(path, std::ios::binary);
  return std::string(std::istreambuf_iterator<char>(in), std::istreambuf_iterator<char>());
}

// Runs tools/<script> with its output in `folder` of a new scratch folder and returns the
// scratch folder (empty when none).
inline std::string RunScript(const std::string& root, const std::string& script,
                             const std::string& folder) {
  std::string pattern = ::testing::TempDir() + "materials-XXXXXX";
  std::vector<char> buffer(pattern.begin(), pattern.end());
  buffer.push_back('\0');
  if (mkdtemp(buffer.data()) == nullptr) return std::string();
  const std::string scratch = buffer.data();
  const std::string command = "/usr/bin/python3 '" + root + "/tools/" + script + "' --output '" +
                              scratch + "/" + folder + "' > /dev/null";
  EXPECT_EQ(std::system(command.c_str()), 0) << command;
  return scratch;
}

// Every file below `scratch`, as paths relative to it.
inline std::vector<std::string> WrittenFiles(const std::string& scratch) {
  std::vector<std::string> names;
  for (const auto& entry : std::filesystem::recursive_directory_iterator(scratch)) {
    if (entry.is_regular_file()) {
      names.push_back(std::filesystem::relative(entry.path(), scratch).generic_string());
    }
  }
  std::sort(names.begin(), names.end());
  return names;
}

// `folder` is the committed folder below resources/render/Effect/ the script writes into.
inline void ExpectCommittedMaterialsAreWhatTheScriptWrites(const std::string& script,
                                                           const std::string& folder,
                                                           const std::vector<std::string>& required) {
  const std::string root = std::string(LV_RESOURCES_DIR) + "/..";
  const std::string first = RunScript(root, script, folder);
  const std::string second = RunScript(root, script, folder);
  ASSERT_FALSE(first.empty());
  ASSERT_FALSE(second.empty());
  const std::vector<std::string> written_names = WrittenFiles(first);
  EXPECT_EQ(written_names, WrittenFiles(second)) << "two runs write other files";
  ASSERT_FALSE(required.empty());
  for (const std::string& name : required) {
    const std::string path = folder + "/" + name;
    EXPECT_NE(std::find(written_names.begin(), written_names.end(), path), written_names.end())
        << path << " is not written";
  }
  for (const std::string& name : written_names) {
    SCOPED_TRACE(name);
    const std::string written = Bytes(first + "/" + name);
    ASSERT_FALSE(written.empty());
    EXPECT_TRUE(written == Bytes(second + "/" + name)) << "two runs differ";
    EXPECT_TRUE(written == Bytes(root + "/resources/render/Effect/" + name))
        << "run tools/" << script << " again";
  }
  std::error_code ignored;
  std::filesystem::remove_all(first, ignored);
  std::filesystem::remove_all(second, ignored);
}

}  // namespace MaterialsScriptTest

#endif  // LUCERNOVA_TESTS_TOOLS_MATERIALSSCRIPTTESTSUPPORT_H
