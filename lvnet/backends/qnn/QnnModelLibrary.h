#pragma once
// Model libraries: shared libraries that compose their graphs into a QNN context through
// "QnnModel_composeGraphs". One given in memory is written to a temporary file first, opened
// from there and deleted at once.

#include <array>
#include <cstdint>

namespace LVNet {

// The folders a library given in memory is written to, tried in order.
using TempFolderList = std::array<const char*, 2>;
extern const TempFolderList kModelLibraryTempFolders;  // "/data/local/tmp/", "/tmp/"

// Where loadLibraryFromMemory writes; kModelLibraryTempFolders unless a test replaced it.
// Null restores the default.
void setModelLibraryTempFolders(const TempFolderList* folders);
const TempFolderList& modelLibraryTempFolders();

// Writes the bytes to a new, exclusively created, owner-only file ("." + size + a unique
// suffix) in the first folder that accepts one, opens it with the dynamic loader and the
// given flags, and deletes it whether the open succeeded or not. Null when size is 0 or
// less, no folder accepts the file or the loader refuses it.
void* loadLibraryFromMemory(const void* data, int64_t size, int flags);

}  // namespace LVNet
