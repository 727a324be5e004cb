#pragma once
// The face-analysis float tensor: a flat row-major run of floats with its shape. Storage
// is shared by reference counting, so copies are cheap and see each other's writes.

#include <cstddef>
#include <cstdint>
#include <vector>

#include "core/SharedImage.h"

namespace LVAI {

// Typed storage over the shared byte buffer: owned aligned storage counted across copies
// (with 64 spare bytes), or caller memory that is never freed here. `data`, `end` and
// `capacityEnd` mirror the byte range and change only through these operations.
template <typename T>
class BasicBuffer : protected LVCore::SharedBuffer {
 public:
  BasicBuffer() = default;
  BasicBuffer(const BasicBuffer& o) = default;
  BasicBuffer& operator=(const BasicBuffer& o) = default;
  BasicBuffer(BasicBuffer&& o) noexcept : LVCore::SharedBuffer(std::move(o)) {
    sync();
    o.sync();
  }
  // Takes over the other's storage and leaves it empty.
  BasicBuffer& operator=(BasicBuffer&& o) noexcept {
    if (this == &o) return *this;
    LVCore::SharedBuffer::operator=(std::move(o));
    sync();
    o.sync();
    return *this;
  }
  ~BasicBuffer() override = default;

  // `count` elements at `alignment`. A sole owner whose allocation holds at least `count`
  // and less than twice it keeps it when `reuse` is set; otherwise new storage replaces it
  // (none when that allocation fails). A count of 0 or less releases the storage.
  void allocate(int count, bool reuse, std::size_t alignment) {
    if (count <= 0) {
      release();
      return;
    }
    resize(static_cast<std::size_t>(count) * sizeof(T), reuse, alignment);
    sync();
  }
  // Drops the storage (freed when this was its last sharer).
  void release() {
    letGo();
    sync();
  }
  // Holders of owned storage; 0 for caller memory or none.
  int32_t refCount() const { return useCount(); }

  T* data = nullptr;
  T* end = nullptr;
  T* capacityEnd = nullptr;

 protected:
  // Caller memory of `count` elements, not owned.
  void wrapElements(T* elements, std::size_t count) {
    LVCore::SharedBuffer::operator=(
        LVCore::SharedBuffer(count * sizeof(T), reinterpret_cast<unsigned char*>(elements), {}));
    sync();
  }

 private:
  void sync() {
    data = reinterpret_cast<T*>(begin());
    end = reinterpret_cast<T*>(LVCore::SharedBuffer::end());
    capacityEnd = data != nullptr ? reinterpret_cast<T*>(begin() + capacity()) : nullptr;
  }
};

using Buffer = BasicBuffer<float>;

// False, with the report "Invalid Shape", when a dimension is below 1 or the element count
// does not fit 32 bits; an empty shape is valid.
bool checkShape(const std::vector<int>& shape);

class Tensor : public Buffer {
 public:
  Tensor() = default;
  // Owned storage of the shape's element count (16-byte aligned, reuse allowed). A shape
  // that checkShape refuses gives count 0 and no storage.
  explicit Tensor(const std::vector<int>& shape);
  Tensor(const Tensor& o) = default;
  Tensor& operator=(const Tensor& o) = default;
  Tensor(Tensor&& o) noexcept;
  Tensor& operator=(Tensor&& o) noexcept;
  ~Tensor() override;

  // The caller's floats under this shape, neither owned nor freed; the caller keeps them
  // alive. A refused shape gives an empty tensor.
  static Tensor wrap(const std::vector<int>& shape, float* data);

  // Storage for n floats: a sole owner whose block holds at least n and fewer than 2n keeps
  // it (only the end moves); otherwise a new 16-byte-aligned block replaces it. n of 0 or
  // less only releases. The shape and count stay as they were: the caller sets them.
  void Reserve(int n);

  // Element-wise on a tensor whose last three dimensions are channels, height and width;
  // each throws std::out_of_range for fewer than three dimensions. subtract(z): v - z,
  // nothing for z 0; scale(q): v * q, nothing for q 1; dequantize(z, q): (v - z) * q, by
  // subtract when q is 1 and by scale when z is 0.
  void subtract(float zeroPoint);
  void scale(float factor);
  void dequantize(float zeroPoint, float factor);

  std::vector<int> shape;
  int count = 0;  // product of the dimensions, 0 for an empty shape
};

}  // namespace LVAI
