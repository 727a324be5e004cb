/*
 * Checks the static file functions: existence tests, whole-file reads, decoding, JSON parsing,
 * copying and path splitting. Reads try the disk first and turn to the asset callbacks only when
 * the file is not there. Those callbacks sit in shared slots that keep the first function they are
 * given, so a test that needs its own callback has to start with empty slots. Read and decoded
 * buffers belong to the caller, who frees them with delete[]. ParseWithJsonFile joins the steps:
 * it reads the file, decodes it if it carries the marker, and parses the text up to its first zero
 * byte.
 */
#include <gtest/gtest.h>

#include <cstring>
#include <filesystem>
#include <fstream>
#include <memory>
#include <sstream>
#include <string>

#include "service/core/FileManager.h"
#include "service/core/ServiceTestSupport.h"
#include "support/LogCapture.h"

using ServiceEngine::FileManager;

namespace {

// The expected log lines contain an address as printed by %p, so the tests build theirs with the
// same format.
std::string PointerText(const void* p) {
  char text[32];
  std::snprintf(text, sizeof(text), "%p", p);
  return text;
}

// The marker and two hexadecimal digits per byte.
std::string Encode(const std::string& plain) {
  // The high half of each byte comes first, so 'k', which is 0x6b, becomes "6b". Reading the bytes
  // as unsigned char keeps the table index from going negative for values above 127.
  static const char kDigits[] = "0123456789abcdef";
  std::string encoded = "#LVRES1\n";
  for (unsigned char c : plain) {
    encoded.push_back(kDigits[c >> 4]);
    encoded.push_back(kDigits[c & 15]);
  }
  return encoded;
}

// Binary mode keeps the bytes as they are. A file that cannot be opened reads as an empty string.
std::string ReadBack(const std::string& path) {
  std::ifstream in(path, std::ios::binary);
  std::stringstream content;
  content << in.rdbuf();
  return content.str();
}

class ResourceFileManagerTest : public ::testing::Test {
 protected:
  lvtest::FakeAssets m_assets;
  lvtest::TempDir m_dir;
};

// These three stand for a second set of callbacks; the tests only compare their addresses.
int OtherRead(const char*, unsigned char**, int*) { return -1; }
void OtherFree(unsigned char**) {}
bool OtherExists(const char*) { return true; }

TEST_F(ResourceFileManagerTest, EachCallbackSlotKeepsTheFirstCallback) {
  // Captures from the lowest level up, because the lines checked here are logged as info.
  lvtest::LogCapture cap(LVCore::kLogVerbose);
  m_assets.Install();
  const auto first = FileManager::GetAssertReadData();
  ASSERT_NE(first, nullptr);
  cap.Clear();

  FileManager::SetAssertReadData(&OtherRead);
  FileManager::SetAssertFreeBuffer(&OtherFree);
  FileManager::SetAssertCheckFileExist(&OtherExists);
  EXPECT_EQ(FileManager::GetAssertReadData(), first);
  EXPECT_NE(FileManager::GetAssertFreeBuffer(), &OtherFree);
  EXPECT_NE(FileManager::GetAssertCheckFileExist(), &OtherExists);
  // The refused read callback is still announced, but not stored.
  const std::string given = PointerText(reinterpret_cast<const void*>(&OtherRead));
  // A single entry also shows that the free and exist setters log nothing when they refuse a
  // callback.
  ASSERT_EQ(cap.Entries().size(), 1u);
  EXPECT_EQ(cap.Entries()[0].text, "FileManager::SetAssertReadData ptr = " + given);
  EXPECT_EQ(cap.Entries()[0].priority, 4);  // info

  // A first read callback logs both lines.
  LVCore::ResetAssetCallbacksForTest();
  cap.Clear();
  FileManager::SetAssertReadData(&OtherRead);
  EXPECT_EQ(cap.Texts(), (std::vector<std::string>{
                             "FileManager::SetAssertReadData ptr = " + given,
                             "FileManager::SetAssertReadData g_pAssertReadData = " + given}));
}

TEST_F(ResourceFileManagerTest, CheckFileExistAsksTheAssetsOnlyForFilesMissingOnDisk) {
  const std::string onDisk = m_dir.File("a.txt", "x");
  EXPECT_TRUE(FileManager::CheckFileExist(onDisk));
  EXPECT_FALSE(FileManager::CheckFileExist("asset:/b.txt"));  // no callback yet

  m_assets.files["asset:/b.txt"] = "y";
  m_assets.Install();
  EXPECT_TRUE(FileManager::CheckFileExist(onDisk));
  EXPECT_TRUE(FileManager::CheckFileExist("asset:/b.txt"));
  EXPECT_FALSE(FileManager::CheckFileExist("asset:/c.txt"));
  // The file on disk is missing from the queries, so it was answered without asking the assets.
  EXPECT_EQ(m_assets.queries, (std::vector<std::string>{"asset:/b.txt", "asset:/c.txt"}));
  // A directory is not a file.
  EXPECT_FALSE(FileManager::CheckFileExist(m_dir.Path()));

  lvtest::LogCapture cap;
  EXPECT_FALSE(FileManager::CheckFileExist(""));
  EXPECT_TRUE(cap.Contains("FileManager::CheckFileExist:: strPath is empty"));
  // The third query is the directory's path: it is no file on disk, so the assets were asked about
  // it too. The empty path returned before that and added none.
  EXPECT_EQ(m_assets.queries.size(), 3u);
}

TEST_F(ResourceFileManagerTest, ReadsDiskFilesWholeWithATrailingZero) {
  // The explicit length of 5 keeps the zero byte inside the content; from a plain literal the
  // string would end after "ab".
  const std::string content("ab\0cd", 5);
  // Starts at a value that is not the answer, so the check proves the call wrote the length.
  std::size_t length = 99;
  std::unique_ptr<char[]> buffer(
      FileManager::ReadFile2String(m_dir.File("f.bin", content), length));
  ASSERT_NE(buffer, nullptr);
  EXPECT_EQ(length, 5u);
  EXPECT_EQ(std::string(buffer.get(), 5), content);
  // The closing zero sits one past the reported length: five bytes of content, then index 5.
  EXPECT_EQ(buffer[5], '\0');

  // An empty file: a one-byte buffer holding the zero, of length 0.
  length = 99;
  buffer.reset(FileManager::ReadFile2String(m_dir.File("empty.txt", ""), length));
  ASSERT_NE(buffer, nullptr);
  EXPECT_EQ(length, 0u);
  EXPECT_EQ(buffer[0], '\0');
}

TEST_F(ResourceFileManagerTest, ReadsAssetsThroughTheCallbacksAndFreesTheirBufferOnce) {
  m_assets.files["asset:/shader.glsl"] = "void main(){}";
  m_assets.Install();
  std::size_t length = 0;
  std::unique_ptr<char[]> buffer(FileManager::ReadFile2String("asset:/shader.glsl", length));
  ASSERT_NE(buffer, nullptr);
  EXPECT_EQ(length, 13u);
  // The text is still readable after the assets' own buffer was freed, so the caller holds a
  // separate copy.
  EXPECT_STREQ(buffer.get(), "void main(){}");
  EXPECT_EQ(m_assets.readCalls, 1);
  EXPECT_EQ(m_assets.freeCalls, 1);
}

TEST_F(ResourceFileManagerTest, FailedReadsGiveNullWithTheOpenError) {
  lvtest::LogCapture cap;
  std::size_t length = 7;
  // Empty path: null, length untouched, nothing logged.
  EXPECT_EQ(FileManager::ReadFile2String("", length), nullptr);
  EXPECT_EQ(length, 7u);
  EXPECT_TRUE(cap.Entries().empty());

  // Missing on disk without callbacks.
  EXPECT_EQ(FileManager::ReadFile2String("/nonexistent/x.json", length), nullptr);
  // Unlike an empty path, a failed open does write the length, setting it to 0.
  EXPECT_EQ(length, 0u);
  EXPECT_TRUE(
      cap.Contains("FileManager::ReadFile2String::Could not open file /nonexistent/x.json!"));

  // The assets answer success with an empty buffer: still no file, and their buffer goes back.
  m_assets.forcedLength = 0;
  m_assets.Install();
  cap.Clear();
  EXPECT_EQ(FileManager::ReadFile2String("asset:/empty", length), nullptr);
  EXPECT_EQ(length, 0u);
  EXPECT_TRUE(cap.Contains("FileManager::ReadFile2String::Could not open file asset:/empty!"));
  // The assets handed out a buffer even though its length was 0, so it has to be freed although
  // the read fails.
  EXPECT_EQ(m_assets.freeCalls, 1);
}

TEST_F(ResourceFileManagerTest, ReadWithoutAFreeCallbackLeavesTheAssetsAlone) {
  m_assets.files["asset:/a"] = "a";
  FileManager::SetAssertFreeBuffer(nullptr);  // an empty slot stays empty
  EXPECT_EQ(FileManager::GetAssertFreeBuffer(), nullptr);
  // Fills the read slot while the free slot is empty. Without a way to return the assets' buffer
  // the read callback is not called at all, hence the count of 0 below.
  FileManager::SetAssertReadData(&lvtest::FakeAssets::Read);
  std::size_t length = 0;
  EXPECT_EQ(FileManager::ReadFile2String("asset:/a", length), nullptr);
  EXPECT_EQ(m_assets.readCalls, 0);
}

TEST_F(ResourceFileManagerTest, DecodesEncodedTextIntoANewBuffer) {
  // Seven characters become 22: eight for the marker and two for each byte.
  const std::string encoded = Encode("{\"k\":1}");
  EXPECT_TRUE(FileManager::IsEncodedString(encoded.data(), encoded.size()));
  EXPECT_FALSE(FileManager::IsEncodedString("{\"k\":1}", 7));

  std::unique_ptr<char[]> decoded(FileManager::TryToDecodeString(encoded.data(), encoded.size()));
  ASSERT_NE(decoded, nullptr);
  EXPECT_STREQ(decoded.get(), "{\"k\":1}");
  // Plain text is copied as it is.
  decoded.reset(FileManager::TryToDecodeString("plain", 3));
  EXPECT_STREQ(decoded.get(), "pla");

  lvtest::LogCapture cap;
  // A zero length and a null pointer are refused alike, and each logs its own line.
  EXPECT_EQ(FileManager::TryToDecodeString("plain", 0), nullptr);
  EXPECT_EQ(FileManager::TryToDecodeString(nullptr, 4), nullptr);
  EXPECT_EQ(cap.Texts(),
            (std::vector<std::string>{"FileManager::TryToDecodeString:: Invalid param",
                                      "FileManager::TryToDecodeString:: Invalid param"}));
}

TEST_F(ResourceFileManagerTest, ParsesPlainAndEncodedJsonFiles) {
  LVCore::lv_json value;
  ASSERT_TRUE(
      FileManager::ParseWithJsonFile(m_dir.File("p.json", "{\"a\": [1, 2]}").c_str(), value));
  EXPECT_EQ(value["a"][1].get<int>(), 2);
  ASSERT_TRUE(
      FileManager::ParseWithJsonFile(m_dir.File("e.json", Encode("{\"b\": true}")).c_str(), value));
  EXPECT_TRUE(value["b"].get<bool>());
  // The text ends at its first zero byte.
  ASSERT_TRUE(FileManager::ParseWithJsonFile(
      m_dir.File("z.json", std::string("{\"c\": 3}\0garbage", 16)).c_str(), value));
  EXPECT_EQ(value["c"].get<int>(), 3);
}

TEST_F(ResourceFileManagerTest, JsonFileErrors) {
  LVCore::lv_json value = {{"kept", 1}};
  lvtest::LogCapture cap;
  EXPECT_FALSE(FileManager::ParseWithJsonFile("/nonexistent/g.json", value));
  EXPECT_TRUE(cap.Contains(
      "FileManager::ParseWithJsonFile::Failed to read file with path:/nonexistent/g.json"));
  EXPECT_FALSE(FileManager::ParseWithJsonFile(nullptr, value));
  // Neither an unreadable file nor a null path touches the output value.
  EXPECT_EQ(value, (LVCore::lv_json{{"kept", 1}}));

  // Broken JSON is thrown as a parse error and not returned as false, so a caller that only tests
  // the result has to catch it as well.
  EXPECT_THROW(FileManager::ParseWithJsonFile(m_dir.File("bad.json", "{\"a\": ").c_str(), value),
               LVCore::lv_json::parse_error);
  // An empty file reads as an empty text, which is no JSON document.
  EXPECT_THROW(FileManager::ParseWithJsonFile(m_dir.File("empty.json", "").c_str(), value),
               LVCore::lv_json::parse_error);
}

TEST_F(ResourceFileManagerTest, CopyFileCreatesTheDestinationDirectories) {
  const std::string source = m_dir.File("src.txt", "copy me");
  const std::string destination = m_dir.Path() + "/a/b/c/dst.txt";
  // None of a, b and c exists yet; the copy has to make all three.
  FileManager::CopyFile(source, destination);
  EXPECT_EQ(ReadBack(destination), "copy me");

  // Replaces an existing file.
  FileManager::CopyFile(m_dir.File("src2.txt", "new"), destination);
  EXPECT_EQ(ReadBack(destination), "new");

  // Missing or empty sources leave the destination alone.
  FileManager::CopyFile(m_dir.Path() + "/missing.txt", destination);
  FileManager::CopyFile(m_dir.File("empty.txt", ""), destination);
  EXPECT_EQ(ReadBack(destination), "new");
  FileManager::CopyFile(m_dir.File("empty.txt", ""), m_dir.Path() + "/x/y.txt");
  // The empty source is turned away before any directory is made, so not even /x appears.
  EXPECT_FALSE(std::filesystem::exists(m_dir.Path() + "/x"));
}

TEST(ResourceFileManagerPathTest, SplitsPathsAtTheLastSeparator) {
  struct Case {
    const char* path;
    const char* name;
    const char* extension;
    const char* directory;
  };
  // The extension is whatever follows the last dot of the whole path, and without a dot it is the
  // path itself, as for "noext" and "/res/dir/". The directory keeps its closing separator and is
  // empty when the path has none.
  const Case cases[] = {
      {"/res/Material/eye.png", "eye.png", "png", "/res/Material/"},
      {"eye.png", "eye.png", "png", ""},
      {"/res/dir/", "", "/res/dir/", "/res/dir/"},
      {"archive.tar.gz", "archive.tar.gz", "gz", ""},
      {"noext", "noext", "noext", ""},
      {"", "", "", ""},
  };
  for (const Case& c : cases) {
    EXPECT_EQ(FileManager::GetFileNameFromPath(c.path), c.name) << c.path;
    EXPECT_EQ(FileManager::GetFileExtension(c.path), c.extension) << c.path;
    EXPECT_EQ(FileManager::GetDirectoryFromPath(c.path), c.directory) << c.path;
  }
}

}  // namespace
