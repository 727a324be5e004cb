#include <gtest/gtest.h>

#include <sys/stat.h>
#include <unistd.h>

#include <cstdlib>
#include <cstring>
#include <filesystem>
#include <fstream>
#include <string>
#include <thread>
#include <vector>

#include "core/AssetCallbacks.h"
#include "core/FileUtils.h"
#include "core/JsonFile.h"

namespace fs = std::filesystem;
using LVCore::lv_json;

namespace {

class TempDir {
 public:
  TempDir() {
    std::string pattern = (fs::temp_directory_path() / "lv_json_XXXXXX").string();
    m_path = mkdtemp(pattern.data());
  }
  ~TempDir() { fs::remove_all(m_path); }
  std::string File(const std::string& name, const std::string& content) const {
    const std::string path = m_path + "/" + name;
    std::ofstream(path, std::ios::binary) << content;
    return path;
  }
  std::string Missing(const std::string& name) const { return m_path + "/" + name; }
  const std::string& Path() const { return m_path; }

 private:
  std::string m_path;
};

std::string Encode(const std::string& plain) {
  static const char* digits = "0123456789abcdef";
  std::string text = LVCore::kResourceTextMarker;
  for (unsigned char c : plain) {
    text += digits[c >> 4];
    text += digits[c & 15];
  }
  return text;
}

// The host's assets: one asset path and its bytes, and a record of every call.
struct FakeAssets {
  std::string path;
  std::string bytes;          // handed out as they stand; add the zero byte yourself
  int reportedSize = -1;      // -1: the byte count
  int readResult = 0;
  bool handOutNull = false;
  int existsCalls = 0;
  int readCalls = 0;
  int freeCalls = 0;
  unsigned char* handedOut = nullptr;
  unsigned char* freed = nullptr;
};
FakeAssets g_assets;

bool FakeExists(const char* path) {
  ++g_assets.existsCalls;
  return g_assets.path == path;
}

int FakeRead(const char* path, unsigned char** buffer, int* size) {
  ++g_assets.readCalls;
  if (g_assets.readResult < 0 || g_assets.path != path) return g_assets.readResult;
  if (g_assets.handOutNull) {
    *buffer = nullptr;
    return 0;
  }
  // Exactly the bytes given, so ASan flags any read past them.
  auto* block = static_cast<unsigned char*>(std::malloc(g_assets.bytes.size()));
  std::memcpy(block, g_assets.bytes.data(), g_assets.bytes.size());
  *buffer = block;
  *size = g_assets.reportedSize >= 0 ? g_assets.reportedSize
                                     : static_cast<int>(g_assets.bytes.size());
  g_assets.handedOut = block;
  return g_assets.readResult;
}

void FakeFree(unsigned char** buffer) {
  ++g_assets.freeCalls;
  g_assets.freed = *buffer;
  std::free(*buffer);
  *buffer = nullptr;
}

int TotalCalls() { return g_assets.existsCalls + g_assets.readCalls + g_assets.freeCalls; }

class LoadJsonFileTest : public ::testing::Test {
 protected:
  void SetUp() override {
    LVCore::ResetAssetCallbacksForTest();
    g_assets = FakeAssets{};
  }
  void TearDown() override { LVCore::ResetAssetCallbacksForTest(); }

  void SetAllCallbacks() {
    LVCore::AssetCallbacks::SetCheckFileExist(FakeExists);
    LVCore::AssetCallbacks::SetReadData(FakeRead);
    LVCore::AssetCallbacks::SetFreeBuffer(FakeFree);
  }
  // An asset that lies only in the assets: the path names no file.
  void AddAsset(const std::string& bytes) {
    g_assets.path = m_dir.Missing("asset.json");
    g_assets.bytes = bytes;
  }

  TempDir m_dir;
};

mode_t ModeOf(const std::string& path) {
  struct stat info {};
  EXPECT_EQ(stat(path.c_str(), &info), 0) << path;
  return info.st_mode & 07777;
}

}  // namespace

TEST(ReadJsonFile, ParsesOneDocumentUpToTheFirstZeroByte) {
  TempDir dir;
  struct Case {
    std::string content;
    const char* expected;  // dump of the result
  } cases[] = {
      {" \n\t{\"b\": 1, \"a\": [true, null]}\r\n ", R"({"b":1,"a":[true,null]})"},
      {std::string("{\"x\":2}\0 trailing garbage {", 25), R"({"x":2})"},
      {"[1,2,3]", "[1,2,3]"},
      {"\"text\"", "\"text\""},
  };
  for (const Case& c : cases) {
    for (bool decode : {false, true}) {
      lv_json result = {{"old", 1}};
      ASSERT_TRUE(LVCore::ReadJsonFile(dir.File("doc.json", c.content).c_str(), result, decode));
      EXPECT_EQ(result.dump(), c.expected) << decode;
    }
  }
}

TEST(ReadJsonFile, UnreadableFilesGiveFalseAndMalformedOnesThrow) {
  TempDir dir;
  lv_json result = {{"kept", true}};
  const lv_json before = result;
  EXPECT_FALSE(LVCore::ReadJsonFile(dir.Missing("none.json").c_str(), result, false));
  EXPECT_FALSE(LVCore::ReadJsonFile(dir.File("empty.json", "").c_str(), result, false));
  EXPECT_FALSE(LVCore::ReadJsonFile(dir.Path().c_str(), result, false));
  EXPECT_EQ(result, before);

  const char* malformed[] = {"{\"a\": 1} x", "{\"a\": 1}{}", "{\"a\": }", "   ", "// c\n{}",
                             "{\"a\": 1,}"};
  for (const char* content : malformed) {
    EXPECT_THROW(LVCore::ReadJsonFile(dir.File("bad.json", content).c_str(), result, false),
                 lv_json::parse_error)
        << content;
    EXPECT_EQ(result, before);
  }
  const std::string zeroFirst("\0{}", 3);
  EXPECT_THROW(LVCore::ReadJsonFile(dir.File("zero.json", zeroFirst).c_str(), result, false),
               lv_json::parse_error);
}

TEST(ReadJsonFile, DecodesEncodedResourceTextOnlyWhenAsked) {
  TempDir dir;
  const std::string path = dir.File("enc.json", Encode("{\"secret\": 42}\n"));
  lv_json result;
  ASSERT_TRUE(LVCore::ReadJsonFile(path.c_str(), result, true));
  EXPECT_EQ(result.dump(), R"({"secret":42})");
  EXPECT_THROW(LVCore::ReadJsonFile(path.c_str(), result, false), lv_json::parse_error);

  // Bytes behind a zero byte are no part of the text, encoded or not.
  const std::string tail = dir.File("tail.json", Encode("[7]") + '\0' + "zz");
  ASSERT_TRUE(LVCore::ReadJsonFile(tail.c_str(), result, true));
  EXPECT_EQ(result.dump(), "[7]");
}

TEST(JsonType, KeepsKeyOrderAndExtendedPrecision) {
  const lv_json value = lv_json::parse(
      R"({"zeta": 1, "alpha": 0.1, "mid": -3, "big": 18446744073709551615, "f": 2.7})");
  std::vector<std::string> keys;
  for (auto it = value.begin(); it != value.end(); ++it) keys.push_back(it.key());
  EXPECT_EQ(keys, (std::vector<std::string>{"zeta", "alpha", "mid", "big", "f"}));

  EXPECT_TRUE(value["alpha"].is_number_float());
  EXPECT_EQ(value["alpha"].get<long double>(), 0.1L);  // not 0.1 rounded to double first
  EXPECT_EQ(value["alpha"].get<float>(), 0.1f);
  EXPECT_EQ(value["f"].get<int>(), 2);
  EXPECT_EQ(value["mid"].get<std::int64_t>(), -3);
  EXPECT_EQ(value["big"].get<std::uint64_t>(), 18446744073709551615u);
  EXPECT_TRUE(lv_json(true).get<int>() == 1);

  try {
    value["zeta"].get<std::string>();
    ADD_FAILURE() << "no type error";
  } catch (const lv_json::type_error& e) {
    EXPECT_EQ(e.id, 302);
    EXPECT_NE(std::string(e.what()).find("type must be string, but is number"),
              std::string::npos);
  }
  EXPECT_THROW(lv_json("x").get<bool>(), lv_json::type_error);
}

TEST(JsonType, WritesFloatsThatReadBackUnchanged) {
  struct Case {
    long double value;
    const char* text;  // null: only the round trip is checked
  } cases[] = {{0.5L, "0.5"}, {100.0L, "100.0"}, {-2.25L, "-2.25"}, {0.0L, "0.0"},
               {0.1L, nullptr}, {1e300L, nullptr}, {3.4e-4000L, nullptr}};
  for (const Case& c : cases) {
    const std::string text = lv_json(c.value).dump();
    if (c.text != nullptr) {
      EXPECT_EQ(text, c.text);
    }
    EXPECT_EQ(lv_json::parse(text).get<long double>(), c.value) << text;
  }
  EXPECT_EQ(lv_json(std::numeric_limits<long double>::infinity()).dump(), "null");
  const lv_json object = {{"b", 1.5L}, {"a", 2}};
  EXPECT_EQ(object.dump(), R"({"b":1.5,"a":2})");
}

TEST_F(LoadJsonFileTest, ReadsTheFileSystemFirst) {
  SetAllCallbacks();
  const std::string path = m_dir.File("cfg.json", R"({"from": "file"})");
  g_assets.path = path;
  g_assets.bytes = std::string(R"({"from": "asset"})") + '\0';
  lv_json value;
  ASSERT_TRUE(LVCore::LoadJsonFile(path.c_str(), value, false));
  EXPECT_EQ(value["from"], "file");
  EXPECT_EQ(TotalCalls(), 0);
}

TEST_F(LoadJsonFileTest, NeedsAllThreeCallbacks) {
  AddAsset(std::string("{}") + '\0');
  lv_json value = 7;
  EXPECT_FALSE(LVCore::LoadJsonFile(g_assets.path.c_str(), value, false));

  for (int missing = 0; missing < 3; ++missing) {
    SetAllCallbacks();
    if (missing == 0) LVCore::AssetCallbacks::SetCheckFileExist(nullptr);
    if (missing == 1) LVCore::AssetCallbacks::SetReadData(nullptr);
    if (missing == 2) LVCore::AssetCallbacks::SetFreeBuffer(nullptr);
    EXPECT_FALSE(LVCore::LoadJsonFile(g_assets.path.c_str(), value, false)) << missing;
    EXPECT_EQ(TotalCalls(), 0) << missing;
  }
  EXPECT_EQ(value, 7);
}

TEST_F(LoadJsonFileTest, ReadsAnAssetAndHandsItsBufferBack) {
  SetAllCallbacks();
  AddAsset(std::string(R"({"k": [1, 2]})") + '\0' + "ignored }{");
  lv_json value = {{"old", 1}};
  ASSERT_TRUE(LVCore::LoadJsonFile(g_assets.path.c_str(), value, false));
  EXPECT_EQ(value.dump(), R"({"k":[1,2]})");
  EXPECT_EQ(g_assets.existsCalls, 1);
  EXPECT_EQ(g_assets.readCalls, 1);
  EXPECT_EQ(g_assets.freeCalls, 1);
  EXPECT_EQ(g_assets.freed, g_assets.handedOut);
}

TEST_F(LoadJsonFileTest, AnAssetIsNeverReadPastItsReportedSize) {
  SetAllCallbacks();
  AddAsset(R"({"unterminated": true})");  // no zero byte at all
  lv_json value;
  ASSERT_TRUE(LVCore::LoadJsonFile(g_assets.path.c_str(), value, false));
  EXPECT_EQ(value.dump(), R"({"unterminated":true})");

  // The size also ends a terminated text early.
  g_assets.bytes = std::string(R"({"a":1}, more)") + '\0';
  g_assets.reportedSize = 7;
  ASSERT_TRUE(LVCore::LoadJsonFile(g_assets.path.c_str(), value, false));
  EXPECT_EQ(value.dump(), R"({"a":1})");

  // Without a size the zero byte ends it.
  g_assets.bytes = std::string(R"({"b":2})") + '\0' + "tail";
  g_assets.reportedSize = 0;
  ASSERT_TRUE(LVCore::LoadJsonFile(g_assets.path.c_str(), value, false));
  EXPECT_EQ(value.dump(), R"({"b":2})");
  EXPECT_EQ(g_assets.freeCalls, 3);
}

TEST_F(LoadJsonFileTest, DecodesAnEncodedAsset) {
  SetAllCallbacks();
  AddAsset(Encode(R"({"enc": "yes"})") + '\0');  // the size counts the zero byte too
  lv_json value;
  ASSERT_TRUE(LVCore::LoadJsonFile(g_assets.path.c_str(), value, true));
  EXPECT_EQ(value["enc"], "yes");

  for (int size : {0, static_cast<int>(g_assets.bytes.size()) - 1}) {
    g_assets.reportedSize = size;
    value = nullptr;
    ASSERT_TRUE(LVCore::LoadJsonFile(g_assets.path.c_str(), value, true)) << size;
    EXPECT_EQ(value["enc"], "yes") << size;
  }
  EXPECT_EQ(g_assets.freeCalls, 3);
}

TEST_F(LoadJsonFileTest, RefusalsOfTheHostGiveFalse) {
  SetAllCallbacks();
  AddAsset(std::string("{}") + '\0');
  lv_json value = 3;

  EXPECT_FALSE(LVCore::LoadJsonFile(m_dir.Missing("other.json").c_str(), value, false));
  EXPECT_EQ(g_assets.existsCalls, 1);
  EXPECT_EQ(g_assets.readCalls, 0);

  g_assets.readResult = -1;
  EXPECT_FALSE(LVCore::LoadJsonFile(g_assets.path.c_str(), value, false));
  EXPECT_EQ(g_assets.readCalls, 1);
  EXPECT_EQ(g_assets.freeCalls, 0);

  g_assets.readResult = 0;
  g_assets.handOutNull = true;
  EXPECT_FALSE(LVCore::LoadJsonFile(g_assets.path.c_str(), value, false));
  EXPECT_EQ(value, 3);
}

TEST_F(LoadJsonFileTest, MalformedDocumentsThrowFromEitherRoad) {
  SetAllCallbacks();
  // A malformed file is not replaced by a valid asset of the same path.
  const std::string path = m_dir.File("bad.json", R"({"a": 1,})");
  g_assets.path = path;
  g_assets.bytes = std::string(R"({"a": 1})") + '\0';
  lv_json value = {{"before", 1}};
  const lv_json before = value;
  EXPECT_THROW(LVCore::LoadJsonFile(path.c_str(), value, false), lv_json::parse_error);
  EXPECT_EQ(TotalCalls(), 0);
  EXPECT_EQ(value, before);

  AddAsset(std::string(R"({"a": )") + '\0');
  try {
    LVCore::LoadJsonFile(g_assets.path.c_str(), value, false);
    ADD_FAILURE() << "no parse error";
  } catch (const lv_json::parse_error& e) {
    EXPECT_EQ(e.id, 101);
  }
  EXPECT_EQ(g_assets.freeCalls, 1);
  EXPECT_EQ(g_assets.freed, g_assets.handedOut);
  EXPECT_EQ(value, before);
}

TEST(MakeDirs, CreatesMissingComponentsWithMode0775) {
  TempDir dir;
  const fs::path oldCwd = fs::current_path();
  const mode_t oldMask = umask(0);
  fs::current_path(dir.Path());

  EXPECT_EQ(LVCore::MakeDirs("p/q/r/"), 0);
  for (const char* level : {"p", "p/q", "p/q/r"}) {
    EXPECT_TRUE(fs::is_directory(level)) << level;
    EXPECT_EQ(ModeOf(level), 0775u) << level;
  }
  chmod("p/q", 0700);
  EXPECT_EQ(LVCore::MakeDirs("p/q"), 0);  // an existing directory is left alone
  EXPECT_EQ(ModeOf("p/q"), 0700u);
  EXPECT_EQ(LVCore::MakeDirs("p//q//s"), 0);
  EXPECT_TRUE(fs::is_directory("p/q/s"));
  EXPECT_EQ(LVCore::MakeDirs("t"), 0);
  EXPECT_TRUE(fs::is_directory("t"));

  fs::current_path(oldCwd);
  umask(oldMask);
}

TEST(MakeDirs, FailsForEmptyRootAndBlockedPaths) {
  TempDir dir;
  std::ofstream(dir.Path() + "/file") << "x";
  EXPECT_EQ(LVCore::MakeDirs(""), -1);
  EXPECT_EQ(LVCore::MakeDirs("/"), -1);
  EXPECT_EQ(LVCore::MakeDirs(nullptr), -1);
  EXPECT_EQ(LVCore::MakeDirs((dir.Path() + "/file/sub/").c_str()), -1);
  EXPECT_EQ(LVCore::MakeDirs((dir.Path() + "/file").c_str()), -1);
  EXPECT_EQ(LVCore::MakeDirs((dir.Path() + "/made/file2").c_str()), 0);
  // Components made before the failure stay.
  std::ofstream(dir.Path() + "/made/file2/f") << "x";
  EXPECT_EQ(LVCore::MakeDirs((dir.Path() + "/made/new/f/g").c_str()), 0);
  EXPECT_EQ(LVCore::MakeDirs((dir.Path() + "/made/file2/f/g").c_str()), -1);
  EXPECT_TRUE(fs::is_directory(dir.Path() + "/made/file2"));
  EXPECT_EQ(LVCore::MakeDirs((dir.Path()).c_str()), 0);
  EXPECT_EQ(LVCore::MakeDirs((dir.Path() + "/").c_str()), 0);
}

TEST(MakeDirs, ThreadsCreatingTheSameTreeAllSucceed) {
  TempDir dir;
  for (int round = 0; round < 20; ++round) {
    const std::string path = dir.Path() + "/r" + std::to_string(round) + "/a/b/c/d/e";
    std::vector<int> results(8, 1);
    std::vector<std::thread> threads;
    for (int& result : results) {
      threads.emplace_back([&path, &result] { result = LVCore::MakeDirs(path.c_str()); });
    }
    for (std::thread& t : threads) t.join();
    for (int result : results) EXPECT_EQ(result, 0) << path;
  }
}
