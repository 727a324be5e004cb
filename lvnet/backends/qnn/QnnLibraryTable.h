#pragma once
// The file paths every QNN component tries, in order, to open a QNN backend library or the
// QNN system library, and the one function through which QNN code opens and closes them.

#include <array>
#include <cstddef>
#include <cstdint>

namespace LVNet {

// An ordered list of library paths.
struct QnnLibraryList {
  const char* const* paths;
  size_t count;

  const char* const* begin() const { return paths; }
  const char* const* end() const { return paths + count; }
  size_t size() const { return count; }
  const char* operator[](size_t i) const { return paths[i]; }
};

enum QnnLibraryKind : int {
  kQnnCpuLibraries,
  kQnnGpuLibraries,
  kQnnHtpLibraries,
  kQnnSystemLibraries,
  kQnnLibraryKindCount
};

// The four lists (5 CPU, 5 GPU, 24 HTP, 4 system paths), fixed for the life of the process.
extern const std::array<QnnLibraryList, kQnnLibraryKindCount> kQnnLibraryTable;

// The backend list of a device kind: 0 and 6 CPU, 4 GPU, 5 HTP; null for any other kind.
const QnnLibraryList* qnnLibrariesForDevice(uint32_t deviceKind);

// dlopen(path, flags): null when the library does not open. Every attempt is reported to
// the observer, if one is set.
void* qnnOpenLibrary(const char* path, int flags);
// dlclose of a handle qnnOpenLibrary returned; a null handle is ignored.
void qnnCloseLibrary(void* handle);

// Test hook: sees each open attempt (its path, flags and the handle, null on failure) and
// each close. Null hooks stop the reports.
using QnnLibraryOpenObserver = void (*)(const char* path, int flags, void* handle);
using QnnLibraryCloseObserver = void (*)(void* handle);
void setQnnLibraryObservers(QnnLibraryOpenObserver onOpen, QnnLibraryCloseObserver onClose);

}  // namespace LVNet
