#pragma once
// The service layer's one way of reading resource files: the file system first, then the
// host's assets through the callbacks it registered.

#include <cstddef>
#include <string>

#include "Lucernova/FileManager.h"
#include "core/Json.h"

namespace ServiceEngine {

class FileManager {
 public:
  // Each slot keeps the first callback it is given; later calls change nothing.
  // SetAssertReadData also logs the pointer given and, when it is stored, the stored one.
  static void SetAssertReadData(Lucernova::CallBackAssetsReadData callback);
  static void SetAssertFreeBuffer(Lucernova::CallBackAssetsFreeBuffer callback);
  static void SetAssertCheckFileExist(Lucernova::CallBackAssetsCheckFileExist callback);

  static Lucernova::CallBackAssetsReadData GetAssertReadData();
  static Lucernova::CallBackAssetsFreeBuffer GetAssertFreeBuffer();
  static Lucernova::CallBackAssetsCheckFileExist GetAssertCheckFileExist();

  // A readable file on disk, else the exists callback's answer (false without one).
  static bool CheckFileExist(const std::string& path);

  // The whole file, from disk or else from the assets, in a new[] array of length + 1 bytes
  // ending in a zero byte (release with delete[]). Null on failure, with `length` 0; an empty
  // path returns null and leaves `length` alone.
  static char* ReadFile2String(const std::string& path, std::size_t& length);

  static bool IsEncodedString(const char* text, std::size_t length);

  // A new[] copy of the first `length` bytes, decoded when they are encoded resource text,
  // with a zero byte after the content. Null for a null text or a zero length.
  static char* TryToDecodeString(const char* text, std::size_t length);

  // Reads, decodes when encoded and parses strictly. False, with `value` untouched, when the
  // file cannot be read; malformed text throws the JSON reader's parse error.
  static bool ParseWithJsonFile(const char* path, LVCore::lv_json& value);

  // Copies a non-empty readable file, creating the destination's directories first. Reports
  // nothing.
  static void CopyFile(const std::string& source, const std::string& destination);

  // The text after the last "/" (all of it when there is none).
  static std::string GetFileNameFromPath(const std::string& path);
  // The text after the last "." (all of it when there is none).
  static std::string GetFileExtension(const std::string& path);
  // The text up to and including the last "/" (empty when there is none).
  static std::string GetDirectoryFromPath(const std::string& path);
  // The directory ending in one "/"; an empty directory stays empty.
  static std::string WithTrailingSlash(const std::string& directory);
};

}  // namespace ServiceEngine
