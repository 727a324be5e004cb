/*
 * Checks how a category file is turned into a map from slot index to packet path, with small JSON
 * documents written to a temporary directory. A test writes a document with Write and passes the
 * returned path to GetEffectPacketMap, often with a map that already holds entries, so that added,
 * replaced and untouched ones can be told apart. There are three outcomes: 0 with the items merged
 * in or the document ignored, -1 for a file that cannot be parsed, and an exception for values of
 * the wrong kind.
 */
#include <android/log.h>
#include <gtest/gtest.h>
#include <stdlib.h>

#include <filesystem>
#include <fstream>
#include <iterator>
#include <map>
#include <stdexcept>
#include <string>
#include <vector>

#include "core/Json.h"
#include "render/common/EffectPacketMap.h"
#include "support/LogCapture.h"

namespace Lucernova {
namespace {

class EffectPacketMapTest : public ::testing::Test {
 protected:
  void SetUp() override {
    std::string pattern = (std::filesystem::temp_directory_path() / "lv_packets_XXXXXX").string();
    ASSERT_NE(mkdtemp(pattern.data()), nullptr);
    m_strRoot = pattern + "/";
  }
  void TearDown() override { std::filesystem::remove_all(m_strRoot); }

  // The temporary stream is destroyed at the end of the statement, which closes the file, so the
  // text is on disk before the path is returned. Writing the same name again replaces the old
  // text.
  std::string Write(const std::string& name, const std::string& text) {
    std::ofstream(m_strRoot + name) << text;
    return m_strRoot + name;
  }

  std::string m_strRoot;
};

TEST_F(EffectPacketMapTest, CategoryItemsGiveFullPathsAndTheLaterIndexWins) {
  const std::string path = Write("modes.json", R"({"Type": "EffectCategory", "Lucernova": [
      {"Index": 1, "ConfigurePath": "a.json"},
      {"Index": 2, "ConfigurePath": "sub/b.json"},
      {"Index": 1, "ConfigurePath": "c.json"},
      {"Index": 3},
      {"ConfigurePath": "d.json"},
      {"Index": 4, "ConfigurePath": "e.json", "ExtraOptionPath": "x.json"}]})");
  // The map is merged into, not cleared: 2 is overwritten because the file names it, and 9
  // survives because it does not. Index 1 appears twice and ends as c.json. The item with only an
  // Index and the one with only a path leave no entry.
  std::map<int, std::string> out = {{2, "kept?"}, {9, "untouched"}};
  ASSERT_EQ(GetEffectPacketMap(path.c_str(), out), 0);
  const std::map<int, std::string> expected = {{1, m_strRoot + "c.json"},
                                               {2, m_strRoot + "sub/b.json"},
                                               {4, m_strRoot + "e.json"},
                                               {9, "untouched"}};
  EXPECT_EQ(out, expected);
}

// The Type must match exactly, including case, and a document without items or one that is not an
// object is passed over as well. All this counts as success: 0, an unchanged map and not a single
// log line.
TEST_F(EffectPacketMapTest, OnlyAnEffectCategoryIsRead) {
  const std::vector<std::string> documents = {
      R"({"Type": "Config", "Lucernova": [{"Index": 1, "ConfigurePath": "a.json"}]})",
      R"({"Type": "Effect", "Lucernova": [{"Index": 1, "ConfigurePath": "a.json"}]})",
      R"({"Type": "effectcategory", "Lucernova": [{"Index": 1, "ConfigurePath": "a.json"}]})",
      R"({"Lucernova": [{"Index": 1, "ConfigurePath": "a.json"}]})",
      R"({"Type": "EffectCategory"})",
      R"([1, 2])",
  };
  ASSERT_FALSE(documents.empty());
  for (const std::string& text : documents) {
    const std::string path = Write("other.json", text);
    std::map<int, std::string> out = {{5, "x"}};
    lvtest::LogCapture log;
    EXPECT_EQ(GetEffectPacketMap(path.c_str(), out), 0) << text;
    EXPECT_EQ(out, (std::map<int, std::string>{{5, "x"}})) << text;
    EXPECT_TRUE(log.Entries().empty()) << text;
  }
}

TEST_F(EffectPacketMapTest, APathWithoutADirectoryGivesTheConfigurePathAlone) {
  Write("here.json", R"({"Type": "EffectCategory", "Lucernova": [{"Index": 7,
      "ConfigurePath": "p.json"}]})");
  // The working directory belongs to the whole process. It is put back before the first ASSERT,
  // which could leave the test early and strand later tests in a directory that TearDown removes.
  const std::filesystem::path saved = std::filesystem::current_path();
  std::filesystem::current_path(m_strRoot);
  std::map<int, std::string> out;
  const int result = GetEffectPacketMap("here.json", out);
  std::filesystem::current_path(saved);
  ASSERT_EQ(result, 0);
  EXPECT_EQ(out, (std::map<int, std::string>{{7, "p.json"}}));
}

TEST_F(EffectPacketMapTest, UnreadableFileIsReportedAndWrongKindsThrow) {
  const std::vector<std::string> paths = {m_strRoot + "missing.json",
                                          Write("broken.json", R"({"Type": )")};
  ASSERT_FALSE(paths.empty());
  for (const std::string& path : paths) {
    std::map<int, std::string> out = {{1, "x"}};
    lvtest::LogCapture log;
    EXPECT_EQ(GetEffectPacketMap(path.c_str(), out), -1);
    EXPECT_EQ(out.size(), 1u);
    ASSERT_EQ(log.Entries().size(), 1u);
    EXPECT_EQ(log.Entries()[0].priority, ANDROID_LOG_ERROR);
    const std::string text = log.Entries()[0].text;
    // Only the head and the tail of the message are compared; what stands between the second pair
    // of brackets is left open.
    EXPECT_EQ(text.rfind("[GetEffectPacketMap][", 0), 0u) << text;
    const std::string tail = "] parseWithJsonFile failed, filePath: " + path + ".";
    ASSERT_GT(text.size(), tail.size());
    EXPECT_EQ(text.substr(text.size() - tail.size()), tail);
  }
  std::map<int, std::string> out;
  EXPECT_EQ(GetEffectPacketMap(nullptr, out), -1);

  const std::vector<std::string> wrongKinds = {
      R"({"Type": 5, "Lucernova": []})",
      R"({"Type": "EffectCategory", "Lucernova": {"Index": 1}})",
      R"({"Type": "EffectCategory", "Lucernova": [{"Index": "1", "ConfigurePath": "a"}]})",
      R"({"Type": "EffectCategory", "Lucernova": [{"Index": 1, "ConfigurePath": 2}]})",
  };
  for (const std::string& text : wrongKinds) {
    const std::string path = Write("kind.json", text);
    EXPECT_THROW(GetEffectPacketMap(path.c_str(), out), std::exception) << text;
  }
}

TEST_F(EffectPacketMapTest, AnIndexBeyondIntOrWithAFractionThrowsAsAWrongKindDoes) {
  // -2147483649 is one below the smallest 32-bit int. 4294967296 is 2 to the power of 32, which
  // would turn into index 0 if only its low 32 bits were kept.
  const char* refused[] = {"1e10", "-2147483649", "4294967296", "7.5"};
  ASSERT_GT(std::size(refused), 0u);
  for (const char* index : refused) {
    SCOPED_TRACE(index);
    const std::string path =
        Write("index.json", std::string(R"({"Type": "EffectCategory", "Lucernova": [
            {"Index": )") + index + R"(, "ConfigurePath": "p.json"}]})");
    std::map<int, std::string> out;
    EXPECT_THROW(GetEffectPacketMap(path.c_str(), out), LVCore::lv_json::type_error);
    // The index is checked before anything is stored, so a refused item leaves no entry behind.
    EXPECT_TRUE(out.empty());
  }
  // 7.0 is written as a floating value but has no fraction, so it is accepted as key 7.
  const std::string path = Write("index.json", R"({"Type": "EffectCategory", "Lucernova": [
      {"Index": 7.0, "ConfigurePath": "p.json"}]})");
  std::map<int, std::string> out;
  ASSERT_EQ(GetEffectPacketMap(path.c_str(), out), 0);
  EXPECT_EQ(out.size(), 1u);
  EXPECT_EQ(out.count(7), 1u);
}

}  // namespace
}  // namespace Lucernova
