/*
 * Holds the ordered library paths for each QNN backend and for the system library, and wraps
 * dlopen and dlclose so that two optional observers see each call. A caller picks a list by device
 * kind or straight from the table, then tries its paths through qnnOpenLibrary, which makes one
 * attempt per call. The observers are process-wide atomics shared by all threads.
 */
#include "QnnLibraryTable.h"

#include <dlfcn.h>

#include <atomic>

namespace LVNet {
namespace {

// Entries with a slash are opened as given, ./ being the process's working directory; the bare
// name at the end leaves the search to the dynamic linker.
constexpr const char* kCpuPaths[] = {
    "./libQnnCpu.so",
    "/vendor/lib64/libQnnCpuLV.so",
    "/vendor/lib64/libQnnCpu.so",
    "/system/lib64/libQnnCpu.so",
    "libQnnCpu.so",
};

constexpr const char* kGpuPaths[] = {
    "./libQnnGpu.so",
    "/vendor/lib64/libQnnGpuLV.so",
    "/vendor/lib64/libQnnGpu.so",
    "/system/lib64/libQnnGpu.so",
    "libQnnGpu.so",
};

constexpr const char* kHtpPaths[] = {
    "./libQnnHtp.so",
    "./libQnnHtpAltPrepV69Stub.so",
    "./libQnnHtpAltPrepStub.so",
    "./libQnnHtpStub.so",
    "./libQnnDspV66Stub.so",
    "./libQnnDspV65Stub.so",
    "./libQnnHta.so",
    "/vendor/lib64/camera/libQnnHtp.so",
    "/vendor/lib64/camera/libQnnHtpAltPrepV69Stub.so",
    "/vendor/lib64/libQnnHtp.so",
    "/vendor/lib64/libQnnHtpAltPrepStubLV.so",
    "/vendor/lib64/libQnnHtpAltPrepV69Stub.so",
    "/vendor/lib64/libQnnHtpAltPrepStub.so",
    "/vendor/lib64/libQnnHtpStub.so",
    "/vendor/lib64/libQnnDspV66Stub.so",
    "/vendor/lib64/libQnnDspV65Stub.so",
    "/vendor/lib64/libQnnHta.so",
    "/system/lib64/libQnnHtp.so",
    "/system/lib64/libQnnHtpAltPrepStub.so",
    "/system/lib64/libQnnHtpStub.so",
    "/system/lib64/libQnnDspV66Stub.so",
    "/system/lib64/libQnnDspV65Stub.so",
    "/system/lib64/libQnnHta.so",
    "libQnnHtp.so",
};

// The system library comes from the system folder before the vendor one.
constexpr const char* kSystemPaths[] = {
    "./libQnnSystem.so",
    "/system/lib64/libQnnSystem.so",
    "/vendor/lib64/libQnnSystem.so",
    "libQnnSystem.so",
};

template <size_t N>
constexpr QnnLibraryList listOf(const char* const (&paths)[N]) {
  return QnnLibraryList{paths, N};
}

std::atomic<QnnLibraryOpenObserver> g_openObserver{nullptr};
std::atomic<QnnLibraryCloseObserver> g_closeObserver{nullptr};

}  // namespace

// The order must follow QnnLibraryKind, because lookups index with its values.
const std::array<QnnLibraryList, kQnnLibraryKindCount> kQnnLibraryTable = {
    listOf(kCpuPaths), listOf(kGpuPaths), listOf(kHtpPaths), listOf(kSystemPaths)};

const QnnLibraryList* qnnLibrariesForDevice(uint32_t deviceKind) {
  switch (deviceKind) {
    case 0:
    case 6:
      return &kQnnLibraryTable[kQnnCpuLibraries];
    case 4:
      return &kQnnLibraryTable[kQnnGpuLibraries];
    case 5:
      return &kQnnLibraryTable[kQnnHtpLibraries];
    default:
      return nullptr;
  }
}

void* qnnOpenLibrary(const char* path, int flags) {
  void* handle = path != nullptr ? dlopen(path, flags) : nullptr;
  // The observer is loaded once into a local, so a concurrent reset to null cannot come between
  // the test and the call. A null path is reported too, with a null handle.
  if (QnnLibraryOpenObserver observer = g_openObserver.load()) observer(path, flags, handle);
  return handle;
}

void qnnCloseLibrary(void* handle) {
  if (handle == nullptr) return;
  // Reported before dlclose, while the handle is still open.
  if (QnnLibraryCloseObserver observer = g_closeObserver.load()) observer(handle);
  dlclose(handle);
}

void setQnnLibraryObservers(QnnLibraryOpenObserver onOpen, QnnLibraryCloseObserver onClose) {
  g_openObserver.store(onOpen);
  g_closeObserver.store(onClose);
}

}  // namespace LVNet
