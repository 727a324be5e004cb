/*
 * Keeps models under integer ids, with raw bytes and path texts held in the same kind of buffer.
 * Both append methods finish a local entry before moving it into the map, so a half-filled one is
 * never visible. A failed append also drops what the id held before, so a later lookup finds
 * nothing rather than an outdated model.
 */
#include "face/net/ModelRegistry.h"

#include <sys/stat.h>

#include <cstring>
#include <limits>
#include <string>

#include "core/LvaiError.h"

namespace LVAI {

namespace {

constexpr std::size_t kModelAlignment = 16;

}  // namespace

ModelEntry ModelEntry::Clone() const {
  ModelEntry copy;
  copy.kind = kind;
  const std::size_t size = bytes.size();
  if (bytes.data != nullptr && size != 0 && copy.Reserve(size))
    std::memcpy(copy.bytes.data, bytes.data, size);
  return copy;
}

bool ModelEntry::Reserve(std::size_t size) {
  // The buffer counts in 32 bits.
  if (size > static_cast<std::size_t>(std::numeric_limits<int>::max())) {
    bytes.release();
    return false;
  }
  bytes.allocate(static_cast<int>(size), true, kModelAlignment);
  return size == 0 || bytes.data != nullptr;
}

int ModelRegistry::appendFromBuffer(int32_t id, const void* data, std::size_t size, bool copy) {
  ModelEntry entry;
  entry.kind = ModelEntry::kMemory;
  bool stored = data != nullptr && size != 0;
  if (stored && copy) {
    // The buffer counts in 32 bits; a larger model cannot be held.
    stored = size <= static_cast<std::size_t>(std::numeric_limits<int>::max());
    if (stored) {
      entry.bytes.allocate(static_cast<int>(size), false, kModelAlignment);
      stored = entry.bytes.data != nullptr;
      // The copy is taken before the old entry of this id is replaced, so data may point into that
      // entry.
      if (stored) std::memcpy(entry.bytes.data, data, size);
    }
  } else if (stored) {
    entry.bytes.wrap(static_cast<const uint8_t*>(data), size);
  }
  if (!stored) {
    logError("appendFromBuffer empty, key(%d)", id);
    std::map<int32_t, ModelEntry>::erase(id);
    return -1;
  }
  (*this)[id] = std::move(entry);
  return 0;
}

// The path need not end in a zero byte, since text adds one. The length must stay below the int
// limit because length + 1 is cast to int later.
int ModelRegistry::appendFilePath(int32_t id, const char* path, std::size_t length) {
  const std::string text = path != nullptr ? std::string(path, length) : std::string();
  struct stat info;
  // A zero byte inside the text would make the stored path name another file.
  const bool exists = path != nullptr && text.find('\0') == std::string::npos &&
                      length < static_cast<std::size_t>(std::numeric_limits<int>::max()) &&
                      ::stat(text.c_str(), &info) == 0;
  if (!exists) {
    logError("appendFilePath file doesn't exists or filename error, key(%d) - file(%s)", id,
             text.c_str());
    std::map<int32_t, ModelEntry>::erase(id);
    return -1;
  }
  ModelEntry entry;
  entry.kind = ModelEntry::kFilePath;
  // One byte more than the path keeps its zero byte: a path of 5 characters takes 6 bytes.
  entry.bytes.allocate(static_cast<int>(length + 1), false, kModelAlignment);
  if (entry.bytes.data == nullptr) {
    logError("appendFilePath file doesn't exists or filename error, key(%d) - file(%s)", id,
             text.c_str());
    std::map<int32_t, ModelEntry>::erase(id);
    return -1;
  }
  std::memcpy(entry.bytes.data, text.c_str(), length + 1);
  (*this)[id] = std::move(entry);
  return 0;
}

// The qualified name is needed, as a plain erase(id) would call this method again without end. The
// map returns 0 or 1 here.
bool ModelRegistry::erase(int32_t id) { return std::map<int32_t, ModelEntry>::erase(id) != 0; }

}  // namespace LVAI
