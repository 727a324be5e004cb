// The committed built-in materials of the text and anchored image cells and the text cell's
// metrics table are what tools/gen_glyph_strip.py writes, byte for byte, on every run.

#include <gtest/gtest.h>
#include <stdlib.h>

#include <cstdlib>
#include <filesystem>
#include <string>
#include <vector>

#include "MaterialsScriptTestSupport.h"

namespace {

// Runs the script into a new scratch folder, the metrics beside the images.
std::string RunGlyphScript(const std::string& root) {
  std::string pattern = ::testing::TempDir() + "glyphs-XXXXXX";
  std::vector<char> buffer(pattern.begin(), pattern.end());
  buffer.push_back('\0');
  if (mkdtemp(buffer.data()) == nullptr) return std::string();
  const std::string out = buffer.data();
  const std::string command = "/usr/bin/python3 '" + root + "/tools/gen_glyph_strip.py' --output '" +
                              out + "' --metrics '" + out + "/AlphabetMetrics.inc' > /dev/null";
  EXPECT_EQ(std::system(command.c_str()), 0) << command;
  return out;
}

TEST(GlyphStripTest, TheCommittedStripMarkAndMetricsAreWhatTheScriptWrites) {
  const std::string root = std::string(LV_RESOURCES_DIR) + "/..";
  const std::string first = RunGlyphScript(root);
  const std::string second = RunGlyphScript(root);
  ASSERT_FALSE(first.empty());
  ASSERT_FALSE(second.empty());
  const std::vector<std::pair<std::string, std::string>> files = {
      {"1166466556_252005700", root + "/resources/render/BuildIn/Material/1166466556_252005700"},
      {"1166466556_252005701", root + "/resources/render/BuildIn/Material/1166466556_252005701"},
      {"AlphabetMetrics.inc", root + "/effect/filters/AlphabetMetrics.inc"}};
  ASSERT_FALSE(files.empty());
  for (const auto& file : files) {
    SCOPED_TRACE(file.first);
    const std::string written = MaterialsScriptTest::Bytes(first + "/" + file.first);
    ASSERT_FALSE(written.empty());
    EXPECT_TRUE(written == MaterialsScriptTest::Bytes(second + "/" + file.first));
    EXPECT_TRUE(written == MaterialsScriptTest::Bytes(file.second))
        << "run tools/gen_glyph_strip.py again";
  }
  // The built-in mark is the mark the filter materials script ships.
  EXPECT_EQ(MaterialsScriptTest::Bytes(first + "/1166466556_252005701"),
            MaterialsScriptTest::Bytes(root + "/resources/render/Effect/filter/mark_01.png"));
  std::error_code ignored;
  std::filesystem::remove_all(first, ignored);
  std::filesystem::remove_all(second, ignored);
}

}  // namespace
