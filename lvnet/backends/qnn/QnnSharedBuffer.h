#pragma once
// A Mat paired with the QNN memory handle of its registration with a QNN context, so that an
// accelerator reads and writes device memory without a copy. Copies share the Mat's storage,
// the handle and one registration count; the holder that drops the count to 0 deregisters.
// Registration goes through the function table of the process-wide QNN runtime.

#include <atomic>
#include <cstdint>

#include "lvnet/core/Mat.h"

namespace LVNet {

struct QnnFunctionTable;

class QnnSharedBuffer {
 public:
  QnnSharedBuffer();
  // Wraps an existing Mat: device memory is shared and registered when the runtime's device
  // is initialised; CPU memory is shared; GL memory is wrapped, not owned, over its CPU
  // address, which stays valid only as long as the source Mat does.
  QnnSharedBuffer(void* context, const Mat& mat);
  // Allocates a Mat of a pixel format, registered when it is device memory; memType is a Mat
  // memory kind, the vendor kinds (9, 11) included.
  QnnSharedBuffer(void* context, int32_t batch, int32_t rows, int32_t cols, MatFormat format,
                  int32_t memType);
  // Allocates a Mat of a tensor shape, registered when it is device memory.
  QnnSharedBuffer(void* context, int32_t batch, int32_t rows, int32_t cols, int32_t channels,
                  int32_t allocChannels, ElemType elemType, int32_t memType);
  QnnSharedBuffer(const QnnSharedBuffer& other);
  QnnSharedBuffer& operator=(QnnSharedBuffer&& other) noexcept;
  QnnSharedBuffer& operator=(const QnnSharedBuffer&) = delete;
  ~QnnSharedBuffer();

  // Drops this holder's Mat and its share of the registration.
  void release();

  bool empty() const { return m_mat.empty(); }
  int64_t byteSize() const { return m_mat.byteSize(); }
  uint8_t* data() const { return m_mat.data(); }
  void* memHandle() const { return m_pMemHandle; }
  Mat mat() const { return m_mat; }

 private:
  void registerWith(void* context);

  Mat m_mat;
  void* m_pMemHandle = nullptr;
  std::atomic<int32_t>* m_pRegistrationCount = nullptr;
};

// For tests: the buffers use `table` and take the device as initialised when `initialised`
// is true, in place of the runtime's; a null table gives the runtime back.
void setQnnSharedBufferTableForTesting(const QnnFunctionTable* table, bool initialised);

}  // namespace LVNet
