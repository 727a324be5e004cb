/*
 * Checks how the asset callbacks given to FileManager are kept in two places: the FileManager
 * getters return the one set last, while LVCore::ResourceAssetCallbacks holds on to the first one
 * set after a reset. The fake callbacks are templates over an index, so instances 0 and 1 have
 * different addresses and count their reads separately. Callbacks and counters outlive a test, so
 * the fixture clears them before each one. The last two tests cover what the setters log and at
 * which threshold.
 */
#include <gtest/gtest.h>

#include <cstdio>
#include <string>

#include "Lucernova/FileManager.h"
#include "core/AssetCallbacks.h"
#include "core/JsonFile.h"
#include "support/LogCapture.h"

using Lucernova::FileManager;

namespace {

// Indexed by the template argument of ReadAsset, so a test can tell which of the two callbacks did
// the reading.
int g_readCalls[2];

template <int N>
int ReadAsset(const char*, unsigned char** buffer, int* size) {
  ++g_readCalls[N];
  // The array holds 9 bytes, 8 characters and the terminating null; the size handed out leaves the
  // null out.
  static unsigned char text[] = "{\"n\": 0}";
  // Index 6 is the digit, after the brace, the quoted n, the colon and the blank, so ReadAsset<1>
  // yields {"n": 1}. One character is written, so N has to stay within 0 to 9.
  text[6] = static_cast<unsigned char>('0' + N);
  *buffer = text;
  *size = static_cast<int>(sizeof(text) - 1);
  return 0;
}
template <int N>
void FreeAsset(unsigned char** buffer) {
  *buffer = nullptr;
}
template <int N>
bool AssetExists(const char* path) {
  return std::string(path) == "asset:/cfg.json";
}

// The C library decides how %p looks, so expected log texts are built with the same conversion
// instead of being spelled out.
std::string PointerText(const void* p) {
  char text[32];
  std::snprintf(text, sizeof(text), "%p", p);
  return text;
}

class FileManagerTest : public ::testing::Test {
 protected:
  void SetUp() override {
    // Without this the first-set slots could still hold callbacks of an earlier test, and a later
    // set would not replace them.
    LVCore::ResetAssetCallbacksForTest();
    g_readCalls[0] = g_readCalls[1] = 0;
  }
  void TearDown() override { LVCore::ResetAssetCallbacksForTest(); }
};

}  // namespace

TEST_F(FileManagerTest, NothingIsSetAtFirst) {
  EXPECT_EQ(FileManager::GetCallBackAssetsReadData(), nullptr);
  EXPECT_EQ(FileManager::GetCallBackAssetsFreeBuffer(), nullptr);
  EXPECT_EQ(FileManager::GetCallBackAssetsCheckFileExist(), nullptr);
  EXPECT_EQ(LVCore::ResourceAssetCallbacks::ReadData(), nullptr);
}

TEST_F(FileManagerTest, KeepsTheLatestWhileTheServiceEngineKeepsTheFirst) {
  FileManager::SetCallBackAssetsReadData(ReadAsset<0>);
  FileManager::SetCallBackAssetsFreeBuffer(FreeAsset<0>);
  FileManager::SetCallBackAssetsCheckFileExist(AssetExists<0>);
  FileManager::SetCallBackAssetsReadData(ReadAsset<1>);
  FileManager::SetCallBackAssetsFreeBuffer(FreeAsset<1>);
  FileManager::SetCallBackAssetsCheckFileExist(AssetExists<1>);

  EXPECT_EQ(FileManager::GetCallBackAssetsReadData(), &ReadAsset<1>);
  EXPECT_EQ(FileManager::GetCallBackAssetsFreeBuffer(), &FreeAsset<1>);
  EXPECT_EQ(FileManager::GetCallBackAssetsCheckFileExist(), &AssetExists<1>);
  EXPECT_EQ(LVCore::ResourceAssetCallbacks::ReadData(), &ReadAsset<0>);
  EXPECT_EQ(LVCore::ResourceAssetCallbacks::FreeBuffer(), &FreeAsset<0>);
  EXPECT_EQ(LVCore::ResourceAssetCallbacks::CheckFileExist(), &AssetExists<0>);

  // The JSON reader takes the latest.
  LVCore::lv_json value;
  ASSERT_TRUE(LVCore::LoadJsonFile("asset:/cfg.json", value, false));
  // The 1 can come only from ReadAsset<1>; ReadAsset<0> would have delivered 0.
  EXPECT_EQ(value["n"], 1);
  EXPECT_EQ(g_readCalls[0], 0);
  EXPECT_EQ(g_readCalls[1], 1);

  // Null replaces the current callback only.
  FileManager::SetCallBackAssetsFreeBuffer(nullptr);
  EXPECT_EQ(FileManager::GetCallBackAssetsFreeBuffer(), nullptr);
  EXPECT_EQ(LVCore::ResourceAssetCallbacks::FreeBuffer(), &FreeAsset<0>);
  // The read and exists callbacks are still set; the missing free callback alone makes the load
  // fail.
  EXPECT_FALSE(LVCore::LoadJsonFile("asset:/cfg.json", value, false));
}

TEST_F(FileManagerTest, OnlyTheReadCallbackIsLogged) {
  lvtest::LogCapture cap(LVCore::kLogInfo);
  FileManager::SetCallBackAssetsCheckFileExist(AssetExists<0>);
  FileManager::SetCallBackAssetsFreeBuffer(FreeAsset<0>);
  EXPECT_TRUE(cap.Entries().empty());

  const std::string first = PointerText(reinterpret_cast<const void*>(&ReadAsset<0>));
  const std::string second = PointerText(reinterpret_cast<const void*>(&ReadAsset<1>));
  FileManager::SetCallBackAssetsReadData(ReadAsset<0>);
  FileManager::SetCallBackAssetsReadData(ReadAsset<1>);
  const auto entries = cap.Entries();
  // Two sets give three lines: each set logs the pointer it was given, and the first one, which
  // also fills the empty first-set slot, logs a g_pAssertReadData line as well.
  ASSERT_EQ(entries.size(), 3u);
  EXPECT_EQ(entries[0].text, "FileManager::SetAssertReadData ptr = " + first);
  EXPECT_EQ(entries[1].text, "FileManager::SetAssertReadData g_pAssertReadData = " + first);
  EXPECT_EQ(entries[2].text, "FileManager::SetAssertReadData ptr = " + second);
  for (const auto& entry : entries) {
    // The captured priority is the log level plus 2, so the two scales must not be compared
    // directly.
    EXPECT_EQ(entry.priority, LVCore::kLogInfo + 2);
    EXPECT_EQ(entry.tag, "ServiceEngine");
  }
}

TEST_F(FileManagerTest, ReadCallbackLinesAreBelowTheDefaultThreshold) {
  lvtest::LogCapture cap(LVCore::kLogError);
  FileManager::SetCallBackAssetsReadData(ReadAsset<0>);
  EXPECT_TRUE(cap.Entries().empty());
  // The threshold silences the lines but not the set itself.
  EXPECT_EQ(LVCore::ResourceAssetCallbacks::ReadData(), &ReadAsset<0>);
}
