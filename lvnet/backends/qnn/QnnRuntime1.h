#pragma once
// The process-wide gateway to the first generation of the QNN libraries (core API major 1),
// used by the first session form and its shared buffers. The libraries are never linked: the
// first instance() call opens a backend library for the caller's device kind, reads its
// interface provider and copies the provider's entry points into one 35-entry table of fixed
// layout whatever the provider's minor version. The backend is initialised once for all
// sessions and terminated when the last holder lets go; the library stays open.

#include <atomic>
#include <cstdint>

#include "lv_vendor/Qnn.h"

namespace LVNet {

struct QnnGraphInfo1;
struct QnnTensorWrapper1;

// The vendor-call family under which first-generation table positions are noted (the later
// table's positions are noted under the QNN backend kind, 6).
constexpr int32_t kQnnCallFamily1 = 61;

// A first-generation table position's entry-point type, by its role; void* for a position
// nobody calls.
template <int position>
struct QnnTable1Slot {
  using Fn = void*;
};
#define LVNET_QNN_TABLE1_SLOT(position, type) \
  template <>                                 \
  struct QnnTable1Slot<position> {            \
    using Fn = type;                          \
  };
LVNET_QNN_TABLE1_SLOT(3, QnnBackendInitialize1Fn)
LVNET_QNN_TABLE1_SLOT(6, QnnPerfInfrastructure1Fn)
LVNET_QNN_TABLE1_SLOT(9, QnnBackendTerminate1Fn)
LVNET_QNN_TABLE1_SLOT(10, QnnContextCreate1Fn)
LVNET_QNN_TABLE1_SLOT(14, QnnContextCreateFromBinary1Fn)
LVNET_QNN_TABLE1_SLOT(15, QnnContextFree1Fn)
LVNET_QNN_TABLE1_SLOT(18, QnnGraphFinalize1Fn)
LVNET_QNN_TABLE1_SLOT(19, QnnGraphRetrieve1Fn)
LVNET_QNN_TABLE1_SLOT(20, QnnGraphExecute1Fn)
LVNET_QNN_TABLE1_SLOT(32, QnnMemRegister1Fn)
LVNET_QNN_TABLE1_SLOT(33, QnnMemDeregister1Fn)
#undef LVNET_QNN_TABLE1_SLOT

// 35 entry-point addresses in the runtime's own order: 0 to 33 the provider's entries in the
// order of minor versions 5 to 11, 34 the entry that minor version 12 inserted at its 15. A
// position the provider lacks stays null.
struct QnnFunctionTable1 {
  static constexpr int kSize = 35;
  void* entries[kSize] = {};

  template <int position>
  typename QnnTable1Slot<position>::Fn get() const {
    static_assert(position >= 0 && position < kSize, "no such table position");
    return reinterpret_cast<typename QnnTable1Slot<position>::Fn>(entries[position]);
  }
};

// The system interface's three entries (create a handle, context-binary information, free).
// This runtime never opens a system library: they are always null.
struct QnnSystemInterface1 {
  void* entries[3] = {};
};

class QnnRuntime1 {
 public:
  // Created by the first call of the process with that caller's device kind; later kinds are
  // ignored. Never destroyed.
  static QnnRuntime1& instance(uint32_t deviceKind);

  int32_t status() const;
  // The provider's core API version; 0 while the status is not 0.
  int32_t apiMajor() const;
  int32_t apiMinor() const;
  int32_t apiPatch() const;
  // The backend library's handle; null while the status is not 0.
  void* libraryHandle() const;
  // Which backend library file was found; 0 before construction.
  static int32_t libraryFlavour();
  QnnFunctionTable1 functionTable() const { return m_table; }
  QnnSystemInterface1 systemInterface() const { return m_system; }

  // Initialises the backend for the first holder; later holders only count. 0, or -160004
  // (then also the status, for good).
  int32_t acquire();
  // The last holder terminates the backend. Always 0.
  int32_t release();
  // True while a holder is counted or once the backend answered that it was initialised
  // elsewhere.
  static bool inUse();

  QnnRuntime1(const QnnRuntime1&) = delete;
  QnnRuntime1& operator=(const QnnRuntime1&) = delete;

 private:
  explicit QnnRuntime1(uint32_t deviceKind);
  void construct();
  bool readProvider(QnnInterfaceGetProviders1Fn getProviders, void* area, uint32_t entries);

  std::atomic<int32_t> m_nStatus{0};
  void* m_oldestRecord[QNN1_FUNCTION_ENTRIES_OLDEST] = {};
  QnnFunctionTable1 m_table;
  void* m_middleRecord[QNN1_FUNCTION_ENTRIES_MIDDLE] = {};
  void* m_newestRecord[QNN1_FUNCTION_ENTRIES_NEWEST] = {};
  QnnSystemInterface1 m_system;
  void* m_pLibrary = nullptr;
  int32_t m_nApiMajor = 0;
  int32_t m_nApiMinor = 0;
  int32_t m_nApiPatch = 0;
  uint32_t m_nDeviceKind = 0;
};

// Frees each wrapper's name and both dimension arrays, then the array (std::free). The
// caller's pointer is not cleared. Returns 0.
int32_t qnnFreeTensorWrappers1(QnnTensorWrapper1* wrappers, uint32_t count);
// Frees a graph list: every graph's name and tensor wrappers, the block of records the first
// pointer addresses, the pointer list; clears *graphs. 0, or 1 when graphs or *graphs is null.
int32_t qnnFreeGraphsInfo1(QnnGraphInfo1*** graphs, uint32_t count);

}  // namespace LVNet
