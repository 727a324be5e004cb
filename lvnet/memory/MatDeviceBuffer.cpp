#include "lvnet/memory/MatDeviceBuffer.h"

#include <limits>

namespace LVNet {

namespace {

// n x rows x cols x channels x element bytes when it fits the 32-bit sizes the allocators
// take, else 0.
int32_t BufferBytes(int32_t n, int32_t rows, int32_t cols, int32_t channels, int32_t elemBytes) {
  if (n <= 0 || rows <= 0 || cols <= 0 || channels <= 0 || elemBytes <= 0) return 0;
  const int64_t bytes = static_cast<int64_t>(n) * rows * cols;
  if (bytes > std::numeric_limits<int32_t>::max()) return 0;
  const int64_t total = bytes * channels * elemBytes;
  return total > std::numeric_limits<int32_t>::max() ? 0 : static_cast<int32_t>(total);
}

bool In(int32_t value, std::initializer_list<int32_t> set) {
  for (int32_t v : set)
    if (v == value) return true;
  return false;
}

}  // namespace

MatDeviceBuffer::MatDeviceBuffer(int32_t n, int32_t rows, int32_t cols, MatFormat format,
                                 int32_t memType) {
  const int32_t channels = MatChannelCount(format);
  const int32_t elemBytes = MatElemBytes(format);
  const int32_t bytes = BufferBytes(n, rows, cols, channels, elemBytes);
  if (bytes == 0) return;
  if (In(memType, {MEM_DEVICE, MEM_DMABUF_MTK_MM, MEM_DMABUF_MTK_MM_UNCACHED}) &&
      DmabufHeapAvailable()) {
    m_pAllocator = std::make_unique<DmabufHeapAllocator>(memType);
    m_eMemType = static_cast<MemType>(memType);
  } else if (In(memType, {MEM_MTK_ION, MEM_DEVICE}) && MtkIonAvailable()) {
    m_pAllocator = std::make_unique<MtkIonAllocator>();
    m_eMemType = MEM_MTK_ION;
  } else if (In(memType, {MEM_RPCMEM, MEM_DEVICE}) && RpcMemAvailable()) {
    m_pAllocator = std::make_unique<RpcMemAllocator>();
    m_eMemType = MEM_RPCMEM;
  } else if (In(memType, {MEM_DEVICE, MEM_ION}) && IonAvailable()) {
    m_pAllocator = std::make_unique<IonAllocator>();
    m_eMemType = MEM_ION;
  } else if (memType == MEM_DMABUF && DmabufHeapAvailable()) {
    m_pAllocator = std::make_unique<DmabufHeapAllocator>(MEM_DMABUF);
    m_eMemType = MEM_DMABUF;
  } else {
    return;
  }
  m_pData = m_pAllocator->Alloc(bytes);
  if (m_pData == nullptr) {
    m_pAllocator.reset();
    return;
  }
  m_nBatch = n;
  m_nRows = rows;
  m_nCols = cols;
  m_eFormat = format;
  m_nChannels = m_nAllocChannels = channels;
  m_nPixelBytes = channels * elemBytes;
}

MatDeviceBuffer::MatDeviceBuffer(int32_t n, int32_t rows, int32_t cols, int32_t channels,
                                 int32_t allocChannels, int32_t elemType, int32_t memType) {
  const MatFormat format = AnyChannelFormat(elemType);
  const int32_t elemBytes = MatElemBytes(format);
  if (channels <= 0) return;
  const int32_t bytes = BufferBytes(n, rows, cols, allocChannels, elemBytes);
  if (bytes == 0) return;
  const bool dmabuf = In(memType, {MEM_DEVICE, MEM_DMABUF, MEM_DMABUF_MTK_MM,
                                   MEM_DMABUF_MTK_MM_UNCACHED}) &&
                      DmabufHeapAvailable();
  if (dmabuf && In(memType, {MEM_DMABUF_MTK_MM, MEM_DMABUF_MTK_MM_UNCACHED})) {
    m_pAllocator = std::make_unique<DmabufHeapAllocator>(memType);
    m_eMemType = static_cast<MemType>(memType);
  } else if (dmabuf) {
    m_pAllocator = std::make_unique<DmabufHeapAllocator>(MEM_DMABUF);
    m_eMemType = MEM_DMABUF;
  } else if (In(memType, {MEM_MTK_ION, MEM_DEVICE}) && MtkIonAvailable()) {
    m_pAllocator = std::make_unique<MtkIonAllocator>();
    m_eMemType = MEM_MTK_ION;
  } else if (In(memType, {MEM_RPCMEM, MEM_DEVICE}) && RpcMemAvailable()) {
    m_pAllocator = std::make_unique<RpcMemAllocator>();
    m_eMemType = MEM_RPCMEM;
  } else if (In(memType, {MEM_DEVICE, MEM_ION}) && IonAvailable()) {
    m_pAllocator = std::make_unique<IonAllocator>();
    m_eMemType = MEM_ION;
  } else {
    return;
  }
  m_pData = m_pAllocator->Alloc(bytes);
  if (m_pData == nullptr) {
    m_pAllocator.reset();
    return;
  }
  m_nBatch = n;
  m_nRows = rows;
  m_nCols = cols;
  m_eFormat = format;
  m_nChannels = channels;
  m_nAllocChannels = allocChannels;
  m_nPixelBytes = allocChannels * elemBytes;
}

void MatDeviceBuffer::Release() {
  if (!m_pAllocator) return;
  m_pAllocator->Free(m_pData);
  m_pAllocator.reset();
  m_pData = nullptr;
}

int64_t MatDeviceBuffer::byteSize() const {
  const int32_t c = IsAnyChannelFormat(m_eFormat) ? m_nChannels : MatChannelCount(m_eFormat);
  return static_cast<int64_t>(m_nBatch) * m_nRows * m_nCols * c * MatElemBytes(m_eFormat);
}

std::unique_ptr<MemAllocator> CreateTensorAllocator() {
  if (DmabufHeapAvailable()) return std::make_unique<DmabufHeapAllocator>(MEM_DMABUF);
  if (MtkIonAvailable()) return std::make_unique<MtkIonAllocator>();
  if (RpcMemAvailable()) return std::make_unique<RpcMemAllocator>();
  if (IonAvailable()) return std::make_unique<IonAllocator>();
  return nullptr;
}

}  // namespace LVNet
