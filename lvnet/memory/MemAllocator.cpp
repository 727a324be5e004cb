#include "lvnet/memory/MemAllocator.h"

#include <dlfcn.h>
#include <sys/ioctl.h>
#include <sys/mman.h>
#include <unistd.h>

#include <mutex>
#include <type_traits>
#include <string>
#include <vector>

#include "lv_platform/LibraryLoader.h"
#include "lvnet/core/LVNetLog.h"

namespace LVNet {

namespace {

// Linux DMA_BUF_SET_NAME, the form that takes a 64-bit argument.
constexpr unsigned long kDmaBufSetName = 1074291201UL;
// rpcmem's system heap and its cached-memory flag.
constexpr int kRpcMemHeapId = 25;
constexpr uint32_t kRpcMemFlags = 1;
constexpr const char* kMtkIonClientName = "lucernova_lvnet";

template <typename Fn>
Fn Resolve(void* handle, const char* name) {
  return reinterpret_cast<Fn>(lv_platform::LibrarySymbol(handle, name));
}

// Opens the first candidate that loads, lazily bound.
void* OpenFirst(const std::vector<std::string>& candidates) {
  for (const std::string& name : candidates) {
    void* handle = lv_platform::OpenLibrary(name.c_str(), RTLD_LAZY);
    if (handle != nullptr) return handle;
  }
  return nullptr;
}

const std::vector<std::string> g_ionCandidates = {"libion.so"};
const std::vector<std::string> g_rpcMemCandidates = {"/vendor/lib64/libcdsprpc.so",
                                                     "libcdsprpc.so"};
const std::vector<std::string> g_dmabufHeapCandidates = {"libdmabufheap.so"};

struct IonApi {
  int (*open)() = nullptr;
  int (*close)(int fd) = nullptr;
  int (*allocFd)(int fd, size_t length, size_t align, unsigned int heapMask, unsigned int flags,
                 int* handleFd) = nullptr;
};

struct RpcMemApi {
  void (*init)() = nullptr;
  void (*deinit)() = nullptr;
  void* (*alloc)(int heapId, uint32_t flags, int bytes) = nullptr;
  void (*free)(void* pointer) = nullptr;
  int (*toFd)(void* pointer) = nullptr;
};

struct DmabufHeapApi {
  void* (*create)() = nullptr;
  void (*destroy)(void* allocator) = nullptr;
  int (*alloc)(void* allocator, const char* heapName, size_t length, unsigned int heapFlags,
               size_t legacyAlign) = nullptr;
  void* allocSystem = nullptr;
  void* mapNameToIonHeap = nullptr;
  void* cpuSyncStart = nullptr;
  void* cpuSyncEnd = nullptr;
  void* checkIonSupport = nullptr;
};

struct Loaded {
  std::mutex mutex;
  int useCount = 0;
};

Loaded g_ion;
IonApi g_ionApi;
Loaded g_rpcMem;
RpcMemApi g_rpcMemApi;
std::mutex g_dmabufMutex;
DmabufHeapApi g_dmabufApi;

bool RpcMemLoaded() {
  std::lock_guard<std::mutex> lock(g_rpcMem.mutex);
  return g_rpcMem.useCount > 0;
}

void* MapShared(int32_t bytes, int fd) {
  void* address = mmap(nullptr, static_cast<size_t>(bytes), PROT_READ | PROT_WRITE, MAP_SHARED,
                       fd, 0);
  return address == MAP_FAILED ? nullptr : address;
}

}  // namespace

// ---- loading -------------------------------------------------------------------------------

bool LoadIon() {
  std::lock_guard<std::mutex> lock(g_ion.mutex);
  if (g_ion.useCount == 0) {
    void* handle = OpenFirst(g_ionCandidates);
    if (handle == nullptr) return false;
    g_ionApi.open = Resolve<decltype(g_ionApi.open)>(handle, "ion_open");
    g_ionApi.close = Resolve<decltype(g_ionApi.close)>(handle, "ion_close");
    g_ionApi.allocFd = Resolve<decltype(g_ionApi.allocFd)>(handle, "ion_alloc_fd");
  }
  ++g_ion.useCount;
  return true;
}

bool LoadRpcMem() {
  std::lock_guard<std::mutex> lock(g_rpcMem.mutex);
  if (g_rpcMem.useCount == 0) {
    void* handle = OpenFirst(g_rpcMemCandidates);
    if (handle == nullptr) return false;
    g_rpcMemApi.init = Resolve<decltype(g_rpcMemApi.init)>(handle, "rpcmem_init");
    g_rpcMemApi.deinit = Resolve<decltype(g_rpcMemApi.deinit)>(handle, "rpcmem_deinit");
    g_rpcMemApi.alloc = Resolve<decltype(g_rpcMemApi.alloc)>(handle, "rpcmem_alloc");
    g_rpcMemApi.free = Resolve<decltype(g_rpcMemApi.free)>(handle, "rpcmem_free");
    g_rpcMemApi.toFd = Resolve<decltype(g_rpcMemApi.toFd)>(handle, "rpcmem_to_fd");
  }
  ++g_rpcMem.useCount;
  return true;
}

bool LoadDmabufHeap() {
  std::lock_guard<std::mutex> lock(g_dmabufMutex);
  void* handle = OpenFirst(g_dmabufHeapCandidates);
  if (handle == nullptr) return false;
  DmabufHeapApi& api = g_dmabufApi;
  api.create = Resolve<decltype(api.create)>(handle, "CreateDmabufHeapBufferAllocator");
  api.destroy = Resolve<decltype(api.destroy)>(handle, "FreeDmabufHeapBufferAllocator");
  api.alloc = Resolve<decltype(api.alloc)>(handle, "DmabufHeapAlloc");
  api.allocSystem = Resolve<void*>(handle, "DmabufHeapAllocSystem");
  api.mapNameToIonHeap = Resolve<void*>(handle, "MapDmabufHeapNameToIonHeap");
  api.cpuSyncStart = Resolve<void*>(handle, "DmabufHeapCpuSyncStart");
  api.cpuSyncEnd = Resolve<void*>(handle, "DmabufHeapCpuSyncEnd");
  api.checkIonSupport = Resolve<void*>(handle, "CheckIonSupport");
  return true;
}

bool IonAvailable() { return LoadIon(); }

bool DmabufHeapAvailable() { return LoadDmabufHeap(); }

bool MtkIonAvailable() {
  MtkIonLibrary library;
  return library.ready();
}

bool RpcMemAvailable() {
  static std::mutex mutex;
  static int verdict = 0;  // 1 passed, -1 failed, 0 not tested yet
  std::lock_guard<std::mutex> lock(mutex);
  if (verdict != 0) return verdict > 0;
  if (!LoadRpcMem()) return false;
  void* probe = g_rpcMemApi.alloc ? g_rpcMemApi.alloc(kRpcMemHeapId, kRpcMemFlags, 64) : nullptr;
  if (probe != nullptr && g_rpcMemApi.free != nullptr) g_rpcMemApi.free(probe);
  verdict = probe != nullptr ? 1 : -1;
  return verdict > 0;
}

// ---- common records ------------------------------------------------------------------------

void MemAllocator::Record(int32_t fd, void* address, int64_t bytes) {
  m_fdToAddress[fd] = address;
  m_addressToBytes[address] = bytes;
  m_addressToFd[address] = fd;
}

bool MemAllocator::Forget(void* pointer, int32_t* fd, int64_t* bytes) {
  if (m_addressToFd.empty()) return false;
  *fd = m_addressToFd.at(pointer);
  *bytes = m_addressToBytes.at(pointer);
  m_fdToAddress.erase(*fd);
  m_addressToBytes.erase(pointer);
  m_addressToFd.erase(pointer);
  return true;
}

bool MemAllocator::Lookup(void* pointer, int32_t* fd) const {
  auto it = m_addressToFd.find(pointer);
  if (it == m_addressToFd.end()) return false;
  *fd = it->second;
  return true;
}

// ---- ION -----------------------------------------------------------------------------------

IonAllocator::IonAllocator() {
  if (LoadIon() && g_ionApi.open != nullptr) m_nHandle = g_ionApi.open();
}

IonAllocator::~IonAllocator() {
  if (m_nHandle >= 0 && g_ionApi.close != nullptr) g_ionApi.close(m_nHandle);
}

void* IonAllocator::Alloc(int32_t bytes) {
  if (m_nHandle < 0 || bytes <= 0 || g_ionApi.allocFd == nullptr) return nullptr;
  int fd = -1;
  const int code = g_ionApi.allocFd(m_nHandle, static_cast<size_t>(bytes), 0, 1, 1, &fd);
  if (code != 0) {
    LogError("Fail to get ion buffer handle, byte_num = %d, code: %d", bytes, code);
    return nullptr;
  }
  void* address = MapShared(bytes, fd);
  if (address == nullptr) {
    LogError("Fail to map fd, code: %d", 0);
    close(fd);
    return nullptr;
  }
  Record(fd, address, bytes);
  return address;
}

void IonAllocator::Free(void* pointer) {
  if (m_nHandle < 0) return;
  int32_t fd = -1;
  int64_t bytes = 0;
  if (!Forget(pointer, &fd, &bytes)) return;
  if (munmap(pointer, static_cast<size_t>(bytes)) != 0) {
    LogError("Fail to get unmap virtual memory");
  } else if (close(fd) != 0) {
    LogError("Fail to free ion buffer (free ion_import ref cnt)");
  }
}

int32_t IonAllocator::ToFd(void* pointer) {
  if (m_nHandle < 0) return -1;
  int32_t fd = -1;
  if (Lookup(pointer, &fd)) return fd;
  LogError("ToFd failed, data: %p", pointer);
  return -1;
}

// ---- rpcmem --------------------------------------------------------------------------------

RpcMemAllocator::RpcMemAllocator() { LoadRpcMem(); }

void* RpcMemAllocator::Alloc(int32_t bytes) {
  if (!RpcMemLoaded() || bytes <= 0 || g_rpcMemApi.alloc == nullptr) return nullptr;
  void* address = g_rpcMemApi.alloc(kRpcMemHeapId, kRpcMemFlags, bytes);
  if (address == nullptr) return nullptr;
  const int fd = g_rpcMemApi.toFd != nullptr ? g_rpcMemApi.toFd(address) : -1;
  Record(fd, address, bytes);
  return address;
}

void RpcMemAllocator::Free(void* pointer) {
  if (!RpcMemLoaded()) return;
  int32_t fd = -1;
  int64_t bytes = 0;
  if (!Forget(pointer, &fd, &bytes)) return;
  if (g_rpcMemApi.free != nullptr) g_rpcMemApi.free(pointer);
}

int32_t RpcMemAllocator::ToFd(void* pointer) {
  int32_t fd = -1;
  if (Lookup(pointer, &fd)) return fd;
  LogError("ToFd failed, data: %p\n", pointer);
  return -1;
}

// ---- DMA-BUF heaps -------------------------------------------------------------------------

DmabufHeapAllocator::DmabufHeapAllocator(int32_t heapSelector) : m_nHeapSelector(heapSelector) {
  if (LoadDmabufHeap() && g_dmabufApi.create != nullptr) m_pHandle = g_dmabufApi.create();
}

DmabufHeapAllocator::~DmabufHeapAllocator() {
  if (m_pHandle != nullptr && g_dmabufApi.destroy != nullptr) g_dmabufApi.destroy(m_pHandle);
}

const char* DmabufHeapAllocator::heapName() const {
  if (m_nHeapSelector == MEM_DMABUF_MTK_MM_UNCACHED) return "mtk_mm-uncached";
  if (m_nHeapSelector == MEM_DMABUF_MTK_MM) return "mtk_mm";
  return "system";
}

void* DmabufHeapAllocator::Alloc(int32_t bytes) {
  if (m_pHandle == nullptr || bytes <= 0 || g_dmabufApi.alloc == nullptr) return nullptr;
  const int fd = g_dmabufApi.alloc(m_pHandle, heapName(), static_cast<size_t>(bytes), 0, 0);
  if (fd < 1) return nullptr;
  void* address = MapShared(bytes, fd);
  if (address == nullptr) {
    LogError("Failed to map fd, code: %d", fd);
    close(fd);
    return nullptr;
  }
  static const char kName[] = "lvmem";
  if (ioctl(fd, kDmaBufSetName, kName) != 0) LVNET_WARN_ONCE("Failed to set dma name %d", fd);
  Record(fd, address, bytes);
  return address;
}

void DmabufHeapAllocator::Free(void* pointer) {
  if (m_pHandle == nullptr) return;
  int32_t fd = -1;
  int64_t bytes = 0;
  if (!Forget(pointer, &fd, &bytes)) return;
  if (munmap(pointer, static_cast<size_t>(bytes)) != 0) {
    LogError("Failed to get unmap virtual memory");
  } else {
    close(fd);
  }
}

int32_t DmabufHeapAllocator::ToFd(void* pointer) {
  if (m_pHandle == nullptr) return -1;
  int32_t fd = -1;
  if (Lookup(pointer, &fd)) return fd;
  LogError("ToFd failed, data: %p", pointer);
  return -1;
}

// ---- MediaTek ION --------------------------------------------------------------------------

MtkIonLibrary::MtkIonLibrary() {
  m_pHandle = lv_platform::OpenLibrary("libion_mtk.so", RTLD_LAZY);
  if (m_pHandle == nullptr) return;
  // Resolution stops at the first missing symbol.
  auto get = [](void* handle, const char* name, auto& slot) {
    slot = reinterpret_cast<std::remove_reference_t<decltype(slot)>>(
        lv_platform::LibrarySymbol(handle, name));
    return slot != nullptr;
  };
  const bool mtk =
      get(m_pHandle, "mt_ion_open", mt_ion_open) && get(m_pHandle, "mt_ion_close", mt_ion_close) &&
      get(m_pHandle, "ion_share_close", ion_share_close) &&
      get(m_pHandle, "ion_custom_ioctl", ion_custom_ioctl) &&
      get(m_pHandle, "ion_alloc_mm", ion_alloc_mm) &&
      get(m_pHandle, "ion_alloc_camera", ion_alloc_camera) &&
      get(m_pHandle, "ion_alloc_syscontig", ion_alloc_syscontig) &&
      get(m_pHandle, "ion_mmap", ion_mmap) && get(m_pHandle, "ion_munmap", ion_munmap) &&
      get(m_pHandle, "ion_cache_sync_flush_all", ion_cache_sync_flush_all) &&
      get(m_pHandle, "ion_cache_sync_flush_range", ion_cache_sync_flush_range) &&
      get(m_pHandle, "ion_cache_sync_flush_range_va", ion_cache_sync_flush_range_va) &&
      get(m_pHandle, "ion_dma_map_area", ion_dma_map_area) &&
      get(m_pHandle, "ion_dma_unmap_area", ion_dma_unmap_area) &&
      get(m_pHandle, "ion_dma_map_area_va", ion_dma_map_area_va) &&
      get(m_pHandle, "ion_dma_unmap_area_va", ion_dma_unmap_area_va);
  if (!mtk) return;
  m_pIonHandle = lv_platform::OpenLibrary("libion.so", RTLD_LAZY);
  if (m_pIonHandle == nullptr) return;
  m_bReady = get(m_pIonHandle, "ion_import", ion_import) &&
             get(m_pIonHandle, "ion_free", ion_free) && get(m_pIonHandle, "ion_share", ion_share);
}

MtkIonLibrary::~MtkIonLibrary() {
  if (m_pIonHandle != nullptr) lv_platform::CloseLibrary(m_pIonHandle);
  if (m_pHandle != nullptr) lv_platform::CloseLibrary(m_pHandle);
}

MtkIonAllocator::MtkIonAllocator() {
  if (m_library.ready()) m_nHandle = m_library.mt_ion_open(kMtkIonClientName);
}

MtkIonAllocator::~MtkIonAllocator() {
  if (m_nHandle >= 0) {
    m_library.mt_ion_close(m_nHandle);
    m_nHandle = -1;
  }
}

void* MtkIonAllocator::Alloc(int32_t bytes) {
  if (m_nHandle < 0 || bytes <= 0) return nullptr;
  int ionHandle = 0;
  if (m_library.ion_alloc_mm(m_nHandle, static_cast<size_t>(bytes), 0, 3, &ionHandle) != 0) {
    LogError("Fail to get ion buffer handle, byte_num = %d\n", bytes);
    return nullptr;
  }
  int shareFd = -1;
  if (m_library.ion_share(m_nHandle, ionHandle, &shareFd) != 0) {
    LogError("Fail to get ion buffer share handle\n");
    return nullptr;
  }
  void* address = m_library.ion_mmap(m_nHandle, nullptr, static_cast<size_t>(bytes),
                                     PROT_READ | PROT_WRITE, MAP_SHARED, shareFd, 0);
  if (address == nullptr || address == MAP_FAILED) {
    LogError("Fail to map fd\n");
    return nullptr;
  }
  Record(shareFd, address, bytes);
  return address;
}

void MtkIonAllocator::Free(void* pointer) {
  int32_t shareFd = -1;
  int64_t bytes = 0;
  if (!Forget(pointer, &shareFd, &bytes)) return;
  int handle = 0;
  if (m_library.ion_import(m_nHandle, shareFd, &handle) != 0) {
    LogError("Fail to get import share buffer fd\n");
  } else if (m_library.ion_free(m_nHandle, handle) != 0) {
    LogError("Fail to free ion buffer (free ion_import ref cnt)\n");
  } else if (m_library.ion_munmap(m_nHandle, pointer, static_cast<size_t>(bytes)) != 0) {
    LogError("Fail to get unmap virtual memory\n");
  } else if (m_library.ion_share_close(m_nHandle, shareFd) != 0) {
    LogError("Fail to close share buffer fd\n");
  } else if (m_library.ion_free(m_nHandle, handle) != 0) {
    LogError("Fail to free ion buffer (free ion_alloc_mm ref cnt)\n");
  }
}

int32_t MtkIonAllocator::ToFd(void* pointer) {
  int32_t fd = -1;
  if (Lookup(pointer, &fd)) return fd;
  LogError("ToFd failed, data: %p\n", pointer);
  return -1;
}

}  // namespace LVNet
