#include "service/core/FileManager.h"

#include <cstdlib>
#include <cstring>
#include <memory>

#include "config/log/Log.h"
#include "core/AssetCallbacks.h"
#include "core/FileStream.h"
#include "core/FileUtils.h"

namespace ServiceEngine {

namespace {

using LVCore::ResourceAssetCallbacks;

struct FreeDeleter {
  void operator()(unsigned char* block) const { std::free(block); }
};

char* NewTerminatedCopy(const void* data, std::size_t length) {
  char* copy = new char[length + 1];
  if (length > 0) std::memcpy(copy, data, length);
  copy[length] = '\0';
  return copy;
}

// The disk road of ReadFile2String; false when the file does not open.
bool ReadFromDisk(const std::string& path, char*& result, std::size_t& length) {
  std::unique_ptr<LVCore::FileStream> stream =
      LVCore::FileStream::Open(path.c_str(), LVCore::FileStream::kModeRead);
  if (!stream) return false;
  const long size = stream->GetSize();
  const std::size_t n = size > 0 ? static_cast<std::size_t>(size) : 0;
  std::unique_ptr<char[]> buffer(new char[n + 1]);
  const std::size_t read = n > 0 ? stream->Read(buffer.get(), 1, n) : 0;
  if (read < n) {
    LV_LOGE(LV_TAG_SERVICE, "FileManager::%s::failed to read file: %s; %lu-%lu; msg: %s.",
            "ReadFile2String", path.c_str(), static_cast<unsigned long>(n),
            static_cast<unsigned long>(read), LVCore::IoErrorText().c_str());
    result = nullptr;
    return true;
  }
  buffer[n] = '\0';
  length = n;
  result = buffer.release();
  return true;
}

// The asset road of ReadFile2String; null when the callbacks do not give the file.
char* ReadFromAssets(const std::string& path, std::size_t& length) {
  const Lucernova::CallBackAssetsReadData readData = ResourceAssetCallbacks::ReadData();
  const Lucernova::CallBackAssetsFreeBuffer freeBuffer = ResourceAssetCallbacks::FreeBuffer();
  if (readData == nullptr || freeBuffer == nullptr) return nullptr;
  unsigned char* data = nullptr;
  int size = 0;
  if (readData(path.c_str(), &data, &size) != 0) return nullptr;
  char* copy = nullptr;
  if (data != nullptr && size > 0) {
    copy = NewTerminatedCopy(data, static_cast<std::size_t>(size));
    length = static_cast<std::size_t>(size);
  }
  // A successful read hands over a buffer even when it is empty; it goes back either way.
  if (data != nullptr) freeBuffer(&data);
  return copy;
}

}  // namespace

void FileManager::SetAssertReadData(Lucernova::CallBackAssetsReadData callback) {
  ResourceAssetCallbacks::SetReadData(callback);
}

void FileManager::SetAssertFreeBuffer(Lucernova::CallBackAssetsFreeBuffer callback) {
  ResourceAssetCallbacks::SetFreeBuffer(callback);
}

void FileManager::SetAssertCheckFileExist(Lucernova::CallBackAssetsCheckFileExist callback) {
  ResourceAssetCallbacks::SetCheckFileExist(callback);
}

Lucernova::CallBackAssetsReadData FileManager::GetAssertReadData() {
  return ResourceAssetCallbacks::ReadData();
}

Lucernova::CallBackAssetsFreeBuffer FileManager::GetAssertFreeBuffer() {
  return ResourceAssetCallbacks::FreeBuffer();
}

Lucernova::CallBackAssetsCheckFileExist FileManager::GetAssertCheckFileExist() {
  return ResourceAssetCallbacks::CheckFileExist();
}

bool FileManager::CheckFileExist(const std::string& path) {
  if (path.empty()) {
    LV_LOGE(LV_TAG_SERVICE, "FileManager::%s:: strPath is empty", __FUNCTION__);
    return false;
  }
  if (LVCore::FileStream::Open(path.c_str(), LVCore::FileStream::kModeRead)) return true;
  const Lucernova::CallBackAssetsCheckFileExist exists = ResourceAssetCallbacks::CheckFileExist();
  return exists != nullptr && exists(path.c_str());
}

char* FileManager::ReadFile2String(const std::string& path, std::size_t& length) {
  if (path.empty()) return nullptr;
  length = 0;
  char* result = nullptr;
  if (ReadFromDisk(path, result, length)) return result;
  result = ReadFromAssets(path, length);
  if (result == nullptr) {
    LV_LOGE(LV_TAG_SERVICE, "FileManager::%s::Could not open file %s!", __FUNCTION__, path.c_str());
  }
  return result;
}

bool FileManager::IsEncodedString(const char* text, std::size_t length) {
  return LVCore::IsEncodedResourceText(reinterpret_cast<const unsigned char*>(text), length);
}

char* FileManager::TryToDecodeString(const char* text, std::size_t length) {
  if (text == nullptr || length == 0) {
    LV_LOGE(LV_TAG_SERVICE, "FileManager::%s:: Invalid param", __FUNCTION__);
    return nullptr;
  }
  char* copy = NewTerminatedCopy(text, length);
  std::uint64_t decoded = length;
  LVCore::DecodeResourceText(reinterpret_cast<unsigned char*>(copy), decoded);
  copy[decoded] = '\0';
  return copy;
}

bool FileManager::ParseWithJsonFile(const char* path, LVCore::lv_json& value) {
  const std::string pathText = path != nullptr ? path : "";
  std::size_t length = 0;
  std::unique_ptr<char[]> buffer(ReadFile2String(pathText, length));
  if (!buffer) {
    LV_LOGE(LV_TAG_SERVICE, "FileManager::%s::Failed to read file with path:%s", __FUNCTION__,
            pathText.c_str());
    return false;
  }
  std::uint64_t textLength = length;
  LVCore::DecodeResourceText(reinterpret_cast<unsigned char*>(buffer.get()), textLength);
  // The text ends at its first zero byte; the buffer always carries one behind its content.
  const std::size_t end = strnlen(buffer.get(), static_cast<std::size_t>(textLength));
  value = LVCore::lv_json::parse(buffer.get(), buffer.get() + end, nullptr, true, false);
  return true;
}

void FileManager::CopyFile(const std::string& source, const std::string& destination) {
  std::size_t size = 0;
  std::unique_ptr<unsigned char, FreeDeleter> content(LVCore::ReadWholeFile(source.c_str(), &size));
  if (!content || size == 0) return;
  const std::string directory = GetDirectoryFromPath(destination);
  if (!directory.empty()) LVCore::MakeDirectories(directory);
  LVCore::WriteWholeFile(destination.c_str(), content.get(), size);
}

std::string FileManager::GetFileNameFromPath(const std::string& path) {
  const std::size_t slash = path.rfind('/');
  return slash == std::string::npos ? path : path.substr(slash + 1);
}

std::string FileManager::GetFileExtension(const std::string& path) {
  const std::size_t dot = path.rfind('.');
  return dot == std::string::npos ? path : path.substr(dot + 1);
}

std::string FileManager::GetDirectoryFromPath(const std::string& path) {
  const std::size_t slash = path.rfind('/');
  return slash == std::string::npos ? std::string() : path.substr(0, slash + 1);
}

std::string FileManager::WithTrailingSlash(const std::string& directory) {
  return directory.empty() || directory.back() == '/' ? directory : directory + "/";
}

}  // namespace ServiceEngine
