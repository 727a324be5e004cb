#pragma once
// Device memory that the kernel can share with an accelerator by file descriptor, from the
// vendor and kernel libraries opened at run time: ION, MediaTek ION, rpcmem and DMA-BUF heaps.
// Each allocator hands out CPU-mapped memory and tells the descriptor behind a pointer.

#include <cstddef>
#include <cstdint>
#include <unordered_map>

#include "lvnet/core/Mat.h"

namespace LVNet {

class MemAllocator {
 public:
  virtual ~MemAllocator() = default;
  // A CPU pointer to `bytes` mapped bytes, or null.
  virtual void* Alloc(int32_t bytes) = 0;
  // Unmaps and returns memory that Alloc gave; a pointer it did not give, while others are
  // recorded, throws std::out_of_range.
  virtual void Free(void* pointer) = 0;
  // The descriptor of the buffer behind a pointer Alloc gave, or -1.
  virtual int32_t ToFd(void* pointer) = 0;

 protected:
  void Record(int32_t fd, void* address, int64_t bytes);
  // Looks the pointer up and removes its entries; false when nothing is recorded at all.
  bool Forget(void* pointer, int32_t* fd, int64_t* bytes);
  bool Lookup(void* pointer, int32_t* fd) const;

  std::unordered_map<int32_t, void*> m_fdToAddress;
  std::unordered_map<void*, int64_t> m_addressToBytes;
  std::unordered_map<void*, int32_t> m_addressToFd;
};

class IonAllocator : public MemAllocator {
 public:
  IonAllocator();
  ~IonAllocator() override;
  void* Alloc(int32_t bytes) override;
  void Free(void* pointer) override;
  int32_t ToFd(void* pointer) override;

 private:
  int32_t m_nHandle = -1;
};

class RpcMemAllocator : public MemAllocator {
 public:
  RpcMemAllocator();
  void* Alloc(int32_t bytes) override;
  void Free(void* pointer) override;
  int32_t ToFd(void* pointer) override;
};

class DmabufHeapAllocator : public MemAllocator {
 public:
  // `heapSelector`: MEM_DMABUF_MTK_MM_UNCACHED, MEM_DMABUF_MTK_MM, anything else "system".
  explicit DmabufHeapAllocator(int32_t heapSelector);
  ~DmabufHeapAllocator() override;
  void* Alloc(int32_t bytes) override;
  void Free(void* pointer) override;
  int32_t ToFd(void* pointer) override;

  int32_t heapSelector() const { return m_nHeapSelector; }
  // The heap name Alloc asks for.
  const char* heapName() const;

 private:
  void* m_pHandle = nullptr;
  int32_t m_nHeapSelector;
};

// The MediaTek ION symbol table; ready only when every symbol of both libraries resolved.
class MtkIonLibrary {
 public:
  MtkIonLibrary();
  ~MtkIonLibrary();
  MtkIonLibrary(const MtkIonLibrary&) = delete;
  MtkIonLibrary& operator=(const MtkIonLibrary&) = delete;

  bool ready() const { return m_bReady; }

  int (*mt_ion_open)(const char* name) = nullptr;
  int (*mt_ion_close)(int fd) = nullptr;
  int (*ion_share_close)(int fd, int shareFd) = nullptr;
  void* ion_custom_ioctl = nullptr;
  int (*ion_alloc_mm)(int fd, size_t length, size_t align, unsigned int flags,
                      int* handle) = nullptr;
  void* ion_alloc_camera = nullptr;
  void* ion_alloc_syscontig = nullptr;
  void* (*ion_mmap)(int fd, void* address, size_t length, int prot, int flags, int shareFd,
                    long offset) = nullptr;
  int (*ion_munmap)(int fd, void* address, size_t length) = nullptr;
  void* ion_cache_sync_flush_all = nullptr;
  void* ion_cache_sync_flush_range = nullptr;
  void* ion_cache_sync_flush_range_va = nullptr;
  void* ion_dma_map_area = nullptr;
  void* ion_dma_unmap_area = nullptr;
  void* ion_dma_map_area_va = nullptr;
  void* ion_dma_unmap_area_va = nullptr;
  int (*ion_import)(int fd, int shareFd, int* handle) = nullptr;
  int (*ion_free)(int fd, int handle) = nullptr;
  int (*ion_share)(int fd, int handle, int* shareFd) = nullptr;

 private:
  void* m_pHandle = nullptr;
  void* m_pIonHandle = nullptr;
  bool m_bReady = false;
};

class MtkIonAllocator : public MemAllocator {
 public:
  MtkIonAllocator();
  ~MtkIonAllocator() override;
  void* Alloc(int32_t bytes) override;
  void Free(void* pointer) override;
  int32_t ToFd(void* pointer) override;

 private:
  MtkIonLibrary m_library;
  int32_t m_nHandle = -1;
};

bool LoadIon();
bool LoadRpcMem();
bool LoadDmabufHeap();

bool IonAvailable();
bool DmabufHeapAvailable();
bool MtkIonAvailable();
// The first answer after a successful load of rpcmem is kept for the process: a 64-byte test
// allocation that succeeds or fails.
bool RpcMemAvailable();

}  // namespace LVNet
