#pragma once
// A Mat paired with the QNN memory handle of its registration with the first-generation QNN
// backend (which registers memory without a context). Copies share the Mat's storage, the
// handle and one registration count; the holder that drops the count to 0 deregisters.
// Registration goes through the function table of the first-generation runtime, and only
// when a holder has the backend initialised, the provider is of minor version 5 or later, the
// library is an HTP one (flavour 3 or more) and offers registration.

#include <atomic>
#include <cstdint>

#include "lvnet/core/Mat.h"

namespace LVNet {

class QnnSharedBuffer1 {
 public:
  QnnSharedBuffer1();
  // Wraps an existing Mat: device memory is shared and registered when it can be; CPU, GL
  // texture and the other accepted kinds are shared unregistered.
  explicit QnnSharedBuffer1(const Mat& mat);
  // Allocates a Mat of a pixel format: device memory when it can be registered, else only
  // CPU memory (kind 0); other kinds give an empty buffer.
  QnnSharedBuffer1(int32_t batch, int32_t rows, int32_t cols, MatFormat format, int32_t memType);
  // Allocates a Mat of a tensor shape, by the same rules.
  QnnSharedBuffer1(int32_t batch, int32_t rows, int32_t cols, int32_t channels,
                   int32_t allocChannels, ElemType elemType, int32_t memType);
  QnnSharedBuffer1(const QnnSharedBuffer1& other);
  QnnSharedBuffer1& operator=(QnnSharedBuffer1&& other) noexcept;
  QnnSharedBuffer1& operator=(const QnnSharedBuffer1&) = delete;
  ~QnnSharedBuffer1();

  // Drops this holder's Mat and its share of the registration.
  void release();

  bool empty() const { return m_mat.empty(); }
  int64_t byteSize() const { return m_mat.byteSize(); }
  uint8_t* data() const { return m_mat.data(); }
  int32_t fd() const { return m_mat.fd(); }
  void* memHandle() const { return m_pMemHandle; }
  Mat mat() const { return m_mat; }

 private:
  void registerMemory();

  Mat m_mat;
  void* m_pMemHandle = nullptr;
  std::atomic<int32_t>* m_pRegistrationCount = nullptr;
};

}  // namespace LVNet
