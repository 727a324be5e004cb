#pragma once
// A Mat's pixels in device memory: one allocator object, chosen for the requested memory kind
// among the ones this device offers, created for the buffer and destroyed with it.

#include <cstdint>
#include <memory>

#include "lvnet/core/Mat.h"
#include "lvnet/memory/MemAllocator.h"

namespace LVNet {

class MatDeviceBuffer {
 public:
  MatDeviceBuffer() = default;
  MatDeviceBuffer(int32_t n, int32_t rows, int32_t cols, MatFormat format, int32_t memType);
  MatDeviceBuffer(int32_t n, int32_t rows, int32_t cols, int32_t channels, int32_t allocChannels,
                  int32_t elemType, int32_t memType);
  ~MatDeviceBuffer() { Release(); }
  MatDeviceBuffer(const MatDeviceBuffer&) = delete;
  MatDeviceBuffer& operator=(const MatDeviceBuffer&) = delete;

  // Returns the memory to its allocator and destroys the allocator.
  void Release();

  int32_t batch() const { return m_nBatch; }
  int32_t rowCount() const { return m_nRows; }
  int32_t colCount() const { return m_nCols; }
  DimInfo channelDim() const { return {m_nChannels, m_nPixelBytes, m_nAllocChannels}; }
  MatFormat format() const { return m_eFormat; }
  MemType memType() const { return m_eMemType; }
  void* data() const { return m_pAllocator ? m_pData : nullptr; }
  int64_t byteSize() const;
  bool empty() const { return byteSize() == 0; }
  int32_t fd() const { return m_pAllocator ? m_pAllocator->ToFd(m_pData) : -1; }
  const MemAllocator* allocator() const { return m_pAllocator.get(); }

 private:
  std::unique_ptr<MemAllocator> m_pAllocator;
  int32_t m_nBatch = 1;
  int32_t m_nRows = 0;
  int32_t m_nCols = 0;
  int32_t m_nChannels = 0;
  int32_t m_nPixelBytes = 0;
  int32_t m_nAllocChannels = 0;
  MatFormat m_eFormat = MAT_NONE;
  void* m_pData = nullptr;
  MemType m_eMemType = MEM_DEVICE;
};

// The allocator of a Tensor's device record: the first of DMA-BUF heaps ("system"), MediaTek
// ION, rpcmem and ION that this device offers; null when none.
std::unique_ptr<MemAllocator> CreateTensorAllocator();

}  // namespace LVNet
