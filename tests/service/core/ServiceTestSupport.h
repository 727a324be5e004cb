#pragma once
// Small helpers of the service-core tests: a scratch directory and a fake set of host
// assets served through the resource file manager's callbacks.

#include <stdlib.h>

#include <filesystem>
#include <fstream>
#include <map>
#include <string>
#include <vector>

#include "core/AssetCallbacks.h"
#include "service/core/FileManager.h"

namespace lvtest {

// A fresh directory under the system temp dir, removed with everything in it.
class TempDir {
 public:
  TempDir() {
    std::string pattern = (std::filesystem::temp_directory_path() / "lv_service_XXXXXX").string();
    m_path = mkdtemp(pattern.data());
  }
  ~TempDir() { std::filesystem::remove_all(m_path); }
  TempDir(const TempDir&) = delete;
  TempDir& operator=(const TempDir&) = delete;

  // Writes `content` to `name` below the directory, creating the directories on the way,
  // and returns the full path.
  std::string File(const std::string& name, const std::string& content) const {
    const std::filesystem::path path = std::filesystem::path(m_path) / name;
    std::filesystem::create_directories(path.parent_path());
    std::ofstream(path, std::ios::binary) << content;
    return path.string();
  }
  const std::string& Path() const { return m_path; }

 private:
  std::string m_path;
};

// Host assets kept in memory. Install() hands the three callbacks to the resource file
// manager (whose slots keep the first callback, so the fixture clears them around each
// test); every existence query is recorded in order.
class FakeAssets {
 public:
  FakeAssets() {
    Instance() = this;
    LVCore::ResetAssetCallbacksForTest();
  }
  ~FakeAssets() {
    LVCore::ResetAssetCallbacksForTest();
    Instance() = nullptr;
  }
  FakeAssets(const FakeAssets&) = delete;
  FakeAssets& operator=(const FakeAssets&) = delete;

  void Install() const {
    ServiceEngine::FileManager::SetAssertReadData(&Read);
    ServiceEngine::FileManager::SetAssertFreeBuffer(&Free);
    ServiceEngine::FileManager::SetAssertCheckFileExist(&Exists);
  }

  std::map<std::string, std::string> files;
  std::vector<std::string> queries;  // every path the exists callback was asked about
  int readCalls = 0;
  int freeCalls = 0;
  // When set, the read callback succeeds with a buffer of this length whatever the file.
  int forcedLength = -1;

  // The callbacks, for tests that install only some of them.
  static int Read(const char* path, unsigned char** data, int* length) {
    FakeAssets* self = Instance();
    ++self->readCalls;
    if (self->forcedLength >= 0) {
      *data = new unsigned char[self->forcedLength + 1]();
      *length = self->forcedLength;
      return 0;
    }
    const auto it = self->files.find(path);
    if (it == self->files.end()) return -1;
    *data = new unsigned char[it->second.size() + 1]();
    std::copy(it->second.begin(), it->second.end(), *data);
    *length = static_cast<int>(it->second.size());
    return 0;
  }
  static void Free(unsigned char** data) {
    ++Instance()->freeCalls;
    delete[] * data;
    *data = nullptr;
  }
  static bool Exists(const char* path) {
    FakeAssets* self = Instance();
    self->queries.push_back(path);
    return self->files.count(path) != 0;
  }

 private:
  static FakeAssets*& Instance() {
    static FakeAssets* instance = nullptr;
    return instance;
  }
};

}  // namespace lvtest
