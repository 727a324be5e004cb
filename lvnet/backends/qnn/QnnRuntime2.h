#pragma once
// The process-wide gateway to the QNN libraries for the second and third session forms. The
// libraries are never linked: the first instance() call opens a backend library for the
// caller's device kind, reads its interface provider and copies the provider's entry points
// into one 58-entry table of fixed layout whatever the provider's QNN version, then opens
// the QNN system library. Device initialisation creates the QNN log, backend and (for the
// HTP kind) device once for all sessions; the last release frees them. Libraries that were
// kept stay open until the process ends.

#include <atomic>
#include <cstdint>
#include <string>

#include "lv_vendor/Qnn.h"

namespace LVNet {

struct QnnGraphInfo;

// A table position's entry-point type, by its role; void* for a position nobody calls yet.
template <int position>
struct QnnTableSlot {
  using Fn = void*;
};
#define LVNET_QNN_TABLE_SLOT(position, type) \
  template <>                                \
  struct QnnTableSlot<position> {            \
    using Fn = type;                         \
  };
LVNET_QNN_TABLE_SLOT(1, QnnBackendCreateFn)
LVNET_QNN_TABLE_SLOT(3, QnnBackendGetBuildIdFn)
LVNET_QNN_TABLE_SLOT(7, QnnBackendFreeFn)
LVNET_QNN_TABLE_SLOT(23, QnnLogCreateFn)
LVNET_QNN_TABLE_SLOT(25, QnnLogFreeFn)
LVNET_QNN_TABLE_SLOT(31, QnnMemRegisterFn)
LVNET_QNN_TABLE_SLOT(32, QnnMemDeregisterFn)
LVNET_QNN_TABLE_SLOT(33, QnnDeviceGetPlatformInfoFn)
LVNET_QNN_TABLE_SLOT(34, QnnDeviceFreePlatformInfoFn)
LVNET_QNN_TABLE_SLOT(36, QnnDeviceCreateFn)
LVNET_QNN_TABLE_SLOT(39, QnnDeviceFreeFn)
LVNET_QNN_TABLE_SLOT(54, QnnSystemContextCreateFn)
LVNET_QNN_TABLE_SLOT(55, QnnSystemContextGetBinaryInfoFn)
LVNET_QNN_TABLE_SLOT(57, QnnSystemContextFreeFn)
#undef LVNET_QNN_TABLE_SLOT

// 58 entry-point addresses in the runtime's own order: 0 to 53 the core interface (49 to 51
// never filled), 54 to 57 the system interface. A position the provider lacks stays null.
struct QnnFunctionTable {
  static constexpr int kSize = 58;
  void* entries[kSize] = {};

  template <int position>
  typename QnnTableSlot<position>::Fn get() const {
    static_assert(position >= 0 && position < kSize, "no such table position");
    return reinterpret_cast<typename QnnTableSlot<position>::Fn>(entries[position]);
  }
};

struct QnnLibraryList;

// The backend library of a device kind: each configured library path, then the kind's own
// list, opened with RTLD_NOW | RTLD_GLOBAL until one exports QnnInterface_getProviders (one
// without it is closed again). Its handle, with that entry point and the path it was opened
// from; null when none does.
void* qnnOpenBackendLibrary(const QnnLibraryList& list, void** getProviders, std::string* path);

// The library flavour of a backend library path: each rule whose text the path contains
// overwrites the value, starting from `current`; a result of 0 becomes 1000.
int32_t qnnLibraryFlavour(const std::string& path, int32_t current);

class QnnRuntime2 {
 public:
  // Provider-record areas, one per layout, with their sizes in bytes.
  enum RecordLayout : int {
    kRecordBefore28,  // 320
    kRecord28Marked,  // 368, 2.8 builds whose id holds "v2.14.7"
    kRecord28Other,   // 368
    kRecord29,        // 384, 2.9 and 2.10
    kRecord211,       // 408
    kRecord212,       // 432
    kRecord213,       // 440
    kRecord214,       // 440
    kRecord215,       // 448, 2.15 and later
    kRecordLayoutCount
  };
  static constexpr int kLargestRecord = 448;
  static int recordSize(RecordLayout layout);

  // Created by the first call of the process with that caller's device kind; later kinds are
  // ignored. Never destroyed.
  static QnnRuntime2& instance(uint32_t deviceKind);

  int32_t status() const { return m_nStatus.load(); }
  // The provider's core API version; 0 while the status is not 0.
  int32_t apiMajor() const { return m_nStatus == 0 ? m_nApiMajor : 0; }
  int32_t apiMinor() const { return m_nStatus == 0 ? m_nApiMinor : 0; }
  int32_t apiPatch() const { return m_nStatus == 0 ? m_nApiPatch : 0; }
  // Filled only for core API 2.8 providers; empty while the status is not 0.
  std::string buildId() const { return m_nStatus == 0 ? m_strBuildId : std::string(); }
  void* backendHandle() const { return m_nStatus == 0 ? m_pBackend : nullptr; }
  void* deviceHandle() const { return m_nStatus == 0 ? m_pDevice : nullptr; }
  // Which backend library file was found; 0 before construction.
  static int32_t libraryFlavour();
  QnnFunctionTable functionTable() const { return m_table; }
  // The area of the provider record in the layout of the provider's version.
  const void* providerRecord() const;

  // Creates log, backend and device for the first holder; later holders only count. The
  // codes it sets in status() (-1021, -160004, -160013) stay.
  int32_t initDevice(bool useSignedPD);
  // The last holder frees device, backend and log.
  int32_t releaseDevice();
  bool isInitialised() const;

  // Opens a model library and asks it to compose its graphs into `context` with the provider
  // record of this provider's version. The library's handle goes into *libraryHandle.
  int32_t loadModelLibrary(const char* path, void* context, void** libraryHandle,
                           const QnnGraphConfig** graphConfigs, uint32_t configCount,
                           QnnGraphInfo*** graphsInfo, uint32_t* graphCount, bool debug,
                           QnnLogCallback logCallback, uint32_t logLevel);
  int32_t loadModelLibraryFromMemory(const void* data, int64_t size, void* context,
                                     void** libraryHandle, const QnnGraphConfig** graphConfigs,
                                     uint32_t configCount, QnnGraphInfo*** graphsInfo,
                                     uint32_t* graphCount, bool debug, QnnLogCallback logCallback,
                                     uint32_t logLevel);
  // The shared second half: the library whose handle *libraryHandle holds composes.
  int32_t composeGraphs(void* context, void** libraryHandle, const QnnGraphConfig** graphConfigs,
                        uint32_t configCount, QnnGraphInfo*** graphsInfo, uint32_t* graphCount,
                        bool debug, QnnLogCallback logCallback, uint32_t logLevel);

  QnnRuntime2(const QnnRuntime2&) = delete;
  QnnRuntime2& operator=(const QnnRuntime2&) = delete;

 private:
  explicit QnnRuntime2(uint32_t deviceKind);
  void construct();
  void loadSystemInterface();
  RecordLayout layoutInUse() const;
  // Keeps the first failure: a status once failed never changes again.
  void setFailure(int32_t code);

  void* m_pBackend = nullptr;
  std::atomic<int32_t> m_nStatus{0};
  QnnFunctionTable m_table;
  alignas(8) unsigned char m_records[kRecordLayoutCount][kLargestRecord] = {};
  // System records: three entries for the oldest variant, four otherwise.
  void* m_systemRecordOld[3] = {};
  void* m_systemRecord[4] = {};
  void* m_pBackendLibrary = nullptr;
  void* m_pSystemLibrary = nullptr;
  void* m_pDevice = nullptr;
  int32_t m_nApiMajor = 0;
  int32_t m_nApiMinor = 0;
  int32_t m_nApiPatch = 0;
  uint32_t m_nDeviceKind = 0;
  void* m_pLog = nullptr;
  std::string m_strBuildId;
};

}  // namespace LVNet
