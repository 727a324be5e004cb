#include "core/JsonFile.h"

#include <sys/stat.h>

#include <cerrno>
#include <cstdlib>
#include <cstring>
#include <memory>
#include <string>

#include "core/AssetCallbacks.h"
#include "core/FileUtils.h"

namespace LVCore {

namespace {

struct FreeDeleter {
  void operator()(unsigned char* block) const { std::free(block); }
};

// Strict: one value with only white space around it, errors thrown, no callback, no comments.
lv_json ParseText(const unsigned char* text, std::size_t length) {
  const char* begin = reinterpret_cast<const char*>(text);
  return lv_json::parse(begin, begin + length, nullptr, true, false);
}

// Hands the asset buffer back to the host's free callback on every way out.
class AssetBuffer {
 public:
  explicit AssetBuffer(Lucernova::CallBackAssetsFreeBuffer freeBuffer) : m_free(freeBuffer) {}
  ~AssetBuffer() {
    if (m_bRead) m_free(&m_pData);
  }
  AssetBuffer(const AssetBuffer&) = delete;
  AssetBuffer& operator=(const AssetBuffer&) = delete;

  unsigned char** Slot() { return &m_pData; }
  unsigned char* Data() const { return m_pData; }
  void MarkRead() { m_bRead = true; }

 private:
  Lucernova::CallBackAssetsFreeBuffer m_free;
  unsigned char* m_pData = nullptr;
  bool m_bRead = false;
};

enum class PathKind { kMissing, kDirectory, kOther };

PathKind Classify(const std::string& path) {
  struct stat info {};
  if (stat(path.c_str(), &info) != 0) return PathKind::kMissing;
  return S_ISDIR(info.st_mode) ? PathKind::kDirectory : PathKind::kOther;
}

// Makes sure `path` is a directory: creates it when missing. A mkdir that loses a race
// with another creator still succeeds when the directory is there afterwards.
bool EnsureDirectory(const std::string& path) {
  switch (Classify(path)) {
    case PathKind::kDirectory: return true;
    case PathKind::kOther: return false;
    case PathKind::kMissing: break;
  }
  if (mkdir(path.c_str(), 0775) == 0) return true;
  return errno == EEXIST && Classify(path) == PathKind::kDirectory;
}

}  // namespace

bool ReadJsonFile(const char* path, lv_json& result, bool decode) {
  std::size_t size = 0;
  std::unique_ptr<unsigned char, FreeDeleter> block(ReadWholeFile(path, &size));
  if (!block) return false;
  // The text ends at its first zero byte; the block carries one behind its content.
  std::uint64_t length = strnlen(reinterpret_cast<const char*>(block.get()), size);
  if (decode) DecodeResourceText(block.get(), length);
  result = ParseText(block.get(), static_cast<std::size_t>(length));
  return true;
}

bool LoadJsonFile(const char* path, lv_json& value, bool decode) {
  if (ReadJsonFile(path, value, decode)) return true;

  const Lucernova::CallBackAssetsCheckFileExist exists = AssetCallbacks::CheckFileExist();
  const Lucernova::CallBackAssetsReadData readData = AssetCallbacks::ReadData();
  const Lucernova::CallBackAssetsFreeBuffer freeBuffer = AssetCallbacks::FreeBuffer();
  if (exists == nullptr || readData == nullptr || freeBuffer == nullptr) return false;
  if (path == nullptr || !exists(path)) return false;

  AssetBuffer buffer(freeBuffer);
  int size = 0;
  if (readData(path, buffer.Slot(), &size) < 0) return false;
  buffer.MarkRead();
  if (buffer.Data() == nullptr) return false;

  // The text ends at its first zero byte, and a positive size bounds the search, so an
  // unterminated buffer is never read past its end.
  const char* text = reinterpret_cast<const char*>(buffer.Data());
  std::uint64_t length =
      size > 0 ? strnlen(text, static_cast<std::size_t>(size)) : std::strlen(text);
  if (decode) DecodeResourceText(buffer.Data(), length);
  value = ParseText(buffer.Data(), static_cast<std::size_t>(length));
  return true;
}

int MakeDirs(const char* path) {
  if (path == nullptr || *path == '\0') return -1;
  std::string copy(path);
  if (copy.back() == '/') copy.pop_back();
  if (Classify(copy) == PathKind::kDirectory) return 0;
  for (std::size_t i = 1; i < copy.size(); ++i) {
    if (copy[i] != '/') continue;
    if (!EnsureDirectory(copy.substr(0, i))) return -1;
  }
  return EnsureDirectory(copy) ? 0 : -1;
}

}  // namespace LVCore
