#pragma once
// The face-analysis model registry: model ids mapped to a model's bytes in memory or to the
// path of a model file. It never reads a model itself; copies share the bytes.

#include <algorithm>
#include <cstddef>
#include <cstdint>
#include <map>
#include <string>

#include "core/LvaiTensor.h"

namespace LVAI {

// Model bytes: owned storage shared by every copy, or the caller's bytes, never freed here.
class ModelBytes : public BasicBuffer<uint8_t> {
 public:
  // The caller's bytes, which must outlive every holder.
  void wrap(const uint8_t* bytes, std::size_t size) {
    wrapElements(const_cast<uint8_t*>(bytes), size);
  }
  std::size_t size() const { return static_cast<std::size_t>(end - data); }
};

struct ModelEntry {
  enum Kind : int32_t { kNone = 0, kFilePath = 1, kMemory = 2 };

  // kFilePath: the path with its terminating zero byte; kMemory: the model bytes.
  ModelBytes bytes;
  int32_t kind = kNone;

  // The path text of a kFilePath entry, empty otherwise.
  const char* path() const {
    return kind == kFilePath && bytes.data != nullptr ? reinterpret_cast<const char*>(bytes.data)
                                                      : "";
  }
  // The same text up to its zero byte, or to the end of bytes that lack one.
  std::string pathText() const {
    if (kind != kFilePath || bytes.data == nullptr) return std::string();
    const char* text = reinterpret_cast<const char*>(bytes.data);
    return std::string(text, std::find(text, text + bytes.size(), '\0'));
  }

  // A deep copy with the same kind: the bytes in a new 16-byte-aligned block of the same
  // length, owned by the copy alone. Without bytes, or when the block cannot be had, the
  // copy holds none.
  ModelEntry Clone() const;
  // Makes the bytes `size` long: a block held by this entry alone that holds at least
  // `size` and fewer than twice as many bytes stays (only the end moves); otherwise a new
  // 16-byte-aligned block replaces it. Size 0 only releases. False when no block of that
  // size could be had (the entry then holds no bytes).
  bool Reserve(std::size_t size);
  // Moving (the implicit operations) drops the old block and takes the other's, leaving
  // the other without bytes.
};

// Model ids in ascending order; lookups are the map's own.
class ModelRegistry : public std::map<int32_t, ModelEntry> {
 public:
  // Registers the bytes under `id`, replacing any entry of it: a private 16-byte-aligned
  // copy with `copy` set, else the caller's bytes. 0, or -1 (with the entry of `id` removed)
  // for empty bytes.
  int appendFromBuffer(int32_t id, const void* data, std::size_t size, bool copy);
  // Registers the path of an existing file (or folder) under `id`, replacing any entry of
  // it. 0, or -1 (with the entry of `id` removed) when the path names nothing.
  int appendFilePath(int32_t id, const char* path, std::size_t length);
  // True when an entry was removed.
  bool erase(int32_t id);
};

// The registry's entry under its other name.
using DataBuffer = ModelEntry;

}  // namespace LVAI
