// The committed makeup materials are what tools/gen_makeup_materials.py writes, byte for byte:
// the script runs twice into scratch folders and both runs match the committed files. Every
// file the script writes is compared, so a new material family needs no change here; the
// list below is what the landed packets cannot do without.

#include <gtest/gtest.h>
#include <stdlib.h>

#include <algorithm>
#include <cstdlib>
#include <filesystem>
#include <fstream>
#include <iterator>
#include <string>
#include <vector>

namespace {

const char* const kMaterials[] = {"blush_01.png",
                                  "blush_image_01.png",
                                  "lipstick_mask_01.png",
                                  "lipstick_lut_01.png",
                                  "lipstick_image_01.png",
                                  "eye_shadow_mask_left_01.png",
                                  "eye_shadow_mask_right_01.png",
                                  "eye_shadow_image_01.png",
                                  "eye_shadow_lut_01.png"};

std::string Bytes(const std::string& path) {
  std::ifstream in(path, std::ios::binary);
  return std::string(std::istreambuf_iterator<char>(in), std::istreambuf_iterator<char>());
}

std::string RunScript(const std::string& root) {
  std::string pattern = ::testing::TempDir() + "makeup-materials-XXXXXX";
  std::vector<char> buffer(pattern.begin(), pattern.end());
  buffer.push_back('\0');
  if (mkdtemp(buffer.data()) == nullptr) return std::string();
  const std::string out = buffer.data();
  const std::string command = "/usr/bin/python3 '" + root +
                              "/tools/gen_makeup_materials.py' --output '" + out + "' > /dev/null";
  EXPECT_EQ(std::system(command.c_str()), 0) << command;
  return out;
}

TEST(MakeupMaterialsTest, TheCommittedMaterialsAreWhatTheScriptWrites) {
  const std::string root = std::string(LV_RESOURCES_DIR) + "/..";
  const std::string first = RunScript(root);
  const std::string second = RunScript(root);
  ASSERT_FALSE(first.empty());
  ASSERT_FALSE(second.empty());
  std::vector<std::string> written_names;
  for (const auto& entry : std::filesystem::directory_iterator(first))
    written_names.push_back(entry.path().filename().string());
  ASSERT_GT(std::size(kMaterials), 0u);
  for (const char* name : kMaterials) {
    EXPECT_NE(std::find(written_names.begin(), written_names.end(), name), written_names.end())
        << name << " is not written";
  }
  for (const std::string& name : written_names) {
    SCOPED_TRACE(name);
    const std::string written = Bytes(first + "/" + name);
    ASSERT_FALSE(written.empty());
    EXPECT_TRUE(written == Bytes(second + "/" + name)) << "two runs differ";
    EXPECT_TRUE(written == Bytes(root + "/resources/render/Effect/makeup/" + name))
        << "run tools/gen_makeup_materials.py again";
  }
  std::error_code ignored;
  std::filesystem::remove_all(first, ignored);
  std::filesystem::remove_all(second, ignored);
}

}  // namespace
