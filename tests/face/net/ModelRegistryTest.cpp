#include "face/net/ModelRegistry.h"

#include <gtest/gtest.h>
#include <unistd.h>

#include <cstdio>
#include <cstring>
#include <filesystem>
#include <memory>
#include <string>

#include "support/LogCapture.h"

namespace {

namespace fs = std::filesystem;

const uint8_t kModel[] = {8, 4, 18, 6, 'l', 'v', 't', 'e', 's', 't'};

class ModelRegistryTest : public ::testing::Test {
 protected:
  void SetUp() override {
    m_dir = fs::temp_directory_path() / ("lv_registry_" + std::to_string(::getpid()));
    fs::create_directories(m_dir);
    m_file = (m_dir / "model.bin").string();
    std::FILE* f = std::fopen(m_file.c_str(), "wb");
    ASSERT_NE(f, nullptr);
    std::fwrite(kModel, 1, sizeof(kModel), f);
    std::fclose(f);
  }
  void TearDown() override { fs::remove_all(m_dir); }

  fs::path m_dir;
  std::string m_file;
};

TEST_F(ModelRegistryTest, EmptyBytesAreReportedAndRemoveTheEarlierEntry) {
  struct Case {
    const void* data;
    std::size_t size;
    bool copy;
  };
  const Case cases[] = {{kModel, 0, false}, {kModel, 0, true}, {nullptr, 10, false}, {nullptr, 10, true}};
  ASSERT_GT(std::size(cases), 0u);
  for (const Case& c : cases) {
    LVAI::ModelRegistry registry;
    ASSERT_EQ(registry.appendFromBuffer(65, kModel, sizeof(kModel), true), 0);
    ASSERT_EQ(registry.appendFromBuffer(66, kModel, sizeof(kModel), true), 0);
    lvtest::LogCapture log;
    EXPECT_EQ(registry.appendFromBuffer(65, c.data, c.size, c.copy), -1);
    EXPECT_EQ(log.Texts(), std::vector<std::string>{"appendFromBuffer empty, key(65)"});
    EXPECT_EQ(registry.count(65), 0u);
    EXPECT_EQ(registry.count(66), 1u);
  }
}

TEST_F(ModelRegistryTest, PathThatNamesNothingIsReportedAndRemovesTheEarlierEntry) {
  const std::string missing = (m_dir / "absent.bin").string();
  const std::string withZero = m_file + std::string(1, '\0') + "x";
  struct Case {
    const char* path;
    std::size_t length;
    std::string shown;
  };
  const Case cases[] = {
      {missing.c_str(), missing.size(), missing},
      {nullptr, 5, ""},
      // A zero byte inside the given length would store a path naming another file.
      {withZero.c_str(), withZero.size(), m_file},
  };
  ASSERT_GT(std::size(cases), 0u);
  for (const Case& c : cases) {
    LVAI::ModelRegistry registry;
    ASSERT_EQ(registry.appendFilePath(69, m_file.c_str(), m_file.size()), 0);
    lvtest::LogCapture log;
    EXPECT_EQ(registry.appendFilePath(69, c.path, c.length), -1);
    EXPECT_EQ(log.Texts(), std::vector<std::string>{
                               "appendFilePath file doesn't exists or filename error, key(69) - file(" +
                               c.shown + ")"});
    EXPECT_EQ(registry.count(69), 0u);
  }
}

TEST_F(ModelRegistryTest, FilePathEntryEndsWithAZeroByteAndOpensAsAPath) {
  LVAI::ModelRegistry registry;
  // Only the given length counts: the text goes on past it.
  const std::string longer = m_file + "trailing";
  ASSERT_EQ(registry.appendFilePath(69, longer.c_str(), m_file.size()), 0);
  const LVAI::ModelEntry& entry = registry.at(69);
  EXPECT_EQ(entry.kind, LVAI::ModelEntry::kFilePath);
  ASSERT_EQ(entry.bytes.size(), m_file.size() + 1);
  EXPECT_EQ(entry.bytes.data[m_file.size()], 0);
  EXPECT_STREQ(entry.path(), m_file.c_str());
  std::FILE* f = std::fopen(reinterpret_cast<const char*>(entry.bytes.data), "rb");
  ASSERT_NE(f, nullptr);
  std::fclose(f);
  // A folder exists too.
  EXPECT_EQ(registry.appendFilePath(70, m_dir.c_str(), m_dir.string().size()), 0);
}

TEST_F(ModelRegistryTest, SecondRegistrationOfAnIdReplacesTheFirst) {
  LVAI::ModelRegistry registry;
  const uint8_t other[] = {1, 2, 3};
  ASSERT_EQ(registry.appendFromBuffer(17, kModel, sizeof(kModel), true), 0);
  ASSERT_EQ(registry.appendFromBuffer(17, other, sizeof(other), false), 0);
  ASSERT_EQ(registry.size(), 1u);
  EXPECT_EQ(registry.at(17).bytes.data, other);
  EXPECT_EQ(registry.at(17).bytes.size(), sizeof(other));
  ASSERT_EQ(registry.appendFilePath(17, m_file.c_str(), m_file.size()), 0);
  EXPECT_EQ(registry.size(), 1u);
  EXPECT_EQ(registry.at(17).kind, LVAI::ModelEntry::kFilePath);
  EXPECT_TRUE(registry.erase(17));
  EXPECT_FALSE(registry.erase(17));
}

TEST_F(ModelRegistryTest, CopiedBytesAreAlignedAndSharedByCopies) {
  auto original = std::make_unique<LVAI::ModelRegistry>();
  ASSERT_EQ(original->appendFromBuffer(17, kModel, sizeof(kModel), true), 0);
  ASSERT_EQ(original->appendFromBuffer(18, kModel, sizeof(kModel), false), 0);
  const uint8_t* copied = original->at(17).bytes.data;
  EXPECT_NE(copied, kModel);
  EXPECT_EQ(reinterpret_cast<uintptr_t>(copied) % 16, 0u);
  EXPECT_EQ(original->at(18).bytes.data, kModel);
  EXPECT_EQ(original->at(18).bytes.refCount(), 0);

  LVAI::ModelRegistry copy;
  ASSERT_EQ(copy.appendFromBuffer(99, kModel, sizeof(kModel), true), 0);
  copy = *original;
  copy = copy;
  EXPECT_EQ(copy.count(99), 0u);
  ASSERT_EQ(copy.size(), 2u);
  EXPECT_EQ(copy.at(17).bytes.data, copied);
  EXPECT_EQ(copy.at(17).bytes.refCount(), 2);
  original.reset();
  // The copy still holds the bytes (a freed buffer would be caught by the address sanitizer).
  EXPECT_EQ(copy.at(17).bytes.refCount(), 1);
  EXPECT_EQ(std::memcmp(copy.at(17).bytes.data, kModel, sizeof(kModel)), 0);
  EXPECT_EQ(copy.at(17).kind, LVAI::ModelEntry::kMemory);
}

}  // namespace
