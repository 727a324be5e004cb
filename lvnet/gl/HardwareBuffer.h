#pragma once
// An Android hardware buffer reached through the platform's "libnativewindow.so", opened at
// run time; every operation does nothing below API level 26 of that library.

#include <android/hardware_buffer.h>

#include <cstdint>

#include "lvnet/core/Mat.h"

namespace LVNet {

// Opens "libnativewindow.so" and resolves its hardware-buffer functions; returns the API
// level they support (26 with the base set, 29 with isSupported and lockAndGetInfo, else 0).
int LoadHardwareBufferApi();

// The hardware-buffer format of a Mat format, 0 when refused.
uint32_t HardwareBufferFormatOf(MatFormat format);

class HardwareBuffer {
 public:
  HardwareBuffer() = default;
  ~HardwareBuffer() { release(); }
  HardwareBuffer(const HardwareBuffer&) = delete;
  HardwareBuffer& operator=(const HardwareBuffer&) = delete;

  // Width `cols`, height `rows`, one layer, CPU read and write often, GPU sampling and
  // colour output; the stride is read back from the buffer.
  bool create(int32_t rows, int32_t cols, MatFormat format);
  void release();
  // The address of the buffer's first byte for CPU reading, or null.
  void* lock();
  void unlock();

  AHardwareBuffer* buffer() const { return m_pBuffer; }
  MatFormat format() const { return m_pBuffer ? m_eFormat : MAT_NONE; }
  int32_t rows() const { return m_nRows; }
  int32_t cols() const { return m_nCols; }
  int32_t stride() const { return m_nStride; }
  int64_t byteSize() const;

  bool m_bNotOwned = false;

 private:
  AHardwareBuffer* m_pBuffer = nullptr;
  int32_t m_nFence = -1;
  int32_t m_nRows = 0;
  int32_t m_nCols = 0;
  int32_t m_nStride = 0;
  MatFormat m_eFormat = MAT_NONE;
};

}  // namespace LVNet
