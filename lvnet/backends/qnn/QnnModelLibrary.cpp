#include "lvnet/backends/qnn/QnnModelLibrary.h"

#include <dlfcn.h>
#include <unistd.h>

#include <atomic>
#include <cerrno>
#include <cstring>
#include <string>

#include "lvnet/backends/qnn/QnnLibraryTable.h"
#include "lvnet/backends/qnn/QnnRuntime2.h"
#include "lvnet/backends/qnn/QnnTensors.h"
#include "lvnet/core/LVNetLog.h"

namespace LVNet {

const TempFolderList kModelLibraryTempFolders = {"/data/local/tmp/", "/tmp/"};

namespace {

std::atomic<const TempFolderList*> g_tempFolders{&kModelLibraryTempFolders};

constexpr int32_t kOpenFailed = -160008;
constexpr int32_t kComposeFailed = -160009;

void logOpenFailure() {
  // Read once: a second dlerror() call would give null.
  const char* error = dlerror();
  LVNET_LOGE("Unable to load model. dlerror() or c++shared: %s", error != nullptr ? error : "");
}

// The model library receives the record by value, typed by its size.
template <typename Record, typename Compose>
int32_t callCompose(void* symbol, const void* record, QnnBackendHandle backend,
                    QnnContextHandle context, const QnnGraphConfig** graphConfigs,
                    uint32_t configCount, QnnGraphInfo*** graphsInfo, uint32_t* graphCount,
                    bool debug, QnnLogCallback logCallback, uint32_t logLevel) {
  Record copy;
  std::memcpy(&copy, record, sizeof(copy));
  const auto compose = reinterpret_cast<Compose>(symbol);
  // The graph records are the model library's own layout of QnnGraphInfo.
  return compose(backend, copy, context, graphConfigs, configCount,
                 reinterpret_cast<QnnModelGraphInfo***>(graphsInfo), graphCount, debug, logCallback,
                 logLevel);
}

bool writeAll(int fd, const unsigned char* data, size_t size) {
  while (size > 0) {
    const ssize_t written = write(fd, data, size);
    if (written < 0 && errno == EINTR) continue;
    if (written <= 0) return false;
    data += written;
    size -= static_cast<size_t>(written);
  }
  return true;
}

}  // namespace

void setModelLibraryTempFolders(const TempFolderList* folders) {
  g_tempFolders.store(folders != nullptr ? folders : &kModelLibraryTempFolders);
}

const TempFolderList& modelLibraryTempFolders() { return *g_tempFolders.load(); }

void* loadLibraryFromMemory(const void* data, int64_t size, int flags) {
  // A failure before the loader runs must not show an older loader error.
  dlerror();
  if (size <= 0 || data == nullptr) return nullptr;
  std::string path;
  int fd = -1;
  for (const char* folder : modelLibraryTempFolders()) {
    if (folder == nullptr) continue;
    path = std::string(folder) + "." + std::to_string(size) + "XXXXXX";
    // mkstemp creates the file exclusively with owner-only read and write access.
    fd = mkstemp(&path[0]);
    if (fd >= 0) break;
  }
  if (fd < 0) return nullptr;
  const bool written =
      writeAll(fd, static_cast<const unsigned char*>(data), static_cast<size_t>(size));
  const bool closed = close(fd) == 0;
  void* library = written && closed ? qnnOpenLibrary(path.c_str(), flags) : nullptr;
  unlink(path.c_str());
  return library;
}

int32_t QnnRuntime2::loadModelLibrary(const char* path, void* context, void** libraryHandle,
                                      const QnnGraphConfig** graphConfigs, uint32_t configCount,
                                      QnnGraphInfo*** graphsInfo, uint32_t* graphCount, bool debug,
                                      QnnLogCallback logCallback, uint32_t logLevel) {
  if (libraryHandle == nullptr) return kOpenFailed;
  dlerror();
  // A null path would open the program itself.
  void* library = path != nullptr ? qnnOpenLibrary(path, RTLD_NOW | RTLD_GLOBAL) : nullptr;
  if (library == nullptr) {
    logOpenFailure();
    return kOpenFailed;
  }
  *libraryHandle = library;
  return composeGraphs(context, libraryHandle, graphConfigs, configCount, graphsInfo, graphCount,
                       debug, logCallback, logLevel);
}

int32_t QnnRuntime2::loadModelLibraryFromMemory(const void* data, int64_t size, void* context,
                                                void** libraryHandle,
                                                const QnnGraphConfig** graphConfigs,
                                                uint32_t configCount, QnnGraphInfo*** graphsInfo,
                                                uint32_t* graphCount, bool debug,
                                                QnnLogCallback logCallback, uint32_t logLevel) {
  if (libraryHandle == nullptr) return kOpenFailed;
  void* library = loadLibraryFromMemory(data, size, RTLD_NOW | RTLD_GLOBAL);
  if (library == nullptr) {
    logOpenFailure();
    return kOpenFailed;
  }
  *libraryHandle = library;
  return composeGraphs(context, libraryHandle, graphConfigs, configCount, graphsInfo, graphCount,
                       debug, logCallback, logLevel);
}

int32_t QnnRuntime2::composeGraphs(void* context, void** libraryHandle,
                                   const QnnGraphConfig** graphConfigs, uint32_t configCount,
                                   QnnGraphInfo*** graphsInfo, uint32_t* graphCount, bool debug,
                                   QnnLogCallback logCallback, uint32_t logLevel) {
  if (libraryHandle == nullptr || *libraryHandle == nullptr) return kOpenFailed;
  void* symbol = dlsym(*libraryHandle, "QnnModel_composeGraphs");
  if (symbol == nullptr) return kOpenFailed;

  // From 2.13 on the model library receives the leading 440 bytes of the record in use, so a
  // 2.14 or later provider hands over its own entries rather than an unfilled area.
  const bool v2 = m_nApiMajor >= 2;
  const int minor = m_nApiMinor;
  const void* record = m_records[kRecordBefore28];
  int size = recordSize(kRecordBefore28);
  if (v2 && minor >= 13) {
    record = providerRecord();
    size = 440;
  } else if (v2 && minor >= 8) {
    record = providerRecord();
    size = recordSize(layoutInUse());
  }
  int32_t result = 0;
  switch (size) {
#define LVNET_QNN_COMPOSE_CASE(bytes)                                                           \
  case bytes:                                                                                   \
    result = callCompose<QnnFunctionRecord##bytes, QnnModelComposeGraphsFn##bytes>(             \
        symbol, record, m_pBackend, context, graphConfigs, configCount, graphsInfo, graphCount, \
        debug, logCallback, logLevel);                                                          \
    break;
    LVNET_QNN_COMPOSE_CASE(320)
    LVNET_QNN_COMPOSE_CASE(368)
    LVNET_QNN_COMPOSE_CASE(384)
    LVNET_QNN_COMPOSE_CASE(408)
    LVNET_QNN_COMPOSE_CASE(432)
    LVNET_QNN_COMPOSE_CASE(440)
#undef LVNET_QNN_COMPOSE_CASE
    default:
      return kComposeFailed;
  }
  return result != 0 ? kComposeFailed : 0;
}

}  // namespace LVNet
