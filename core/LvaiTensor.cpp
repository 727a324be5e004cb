/*
 * Builds float tensors whose element count is checked before storage is reserved or wrapped, and
 * applies zero-point and scale arithmetic to them in place. The constructor and wrap pass their
 * shape through checkShape, then keep the count that bounds the element-wise loops. Since copies
 * share storage, arithmetic on one tensor changes the values its copies see.
 */
#include "core/LvaiTensor.h"

#include <cstdint>
#include <limits>
#include <stdexcept>
#include <utility>

#include "core/LvaiError.h"

namespace LVAI {

namespace {

constexpr std::size_t kTensorAlignment = 16;

// The product of the dimensions when every one is at least 1 and the product fits a
// 32-bit count; -1 otherwise. 0 for an empty shape.
int64_t CheckedCount(const std::vector<int>& shape) {
  if (shape.empty()) return 0;
  int64_t count = 1;
  for (const int dim : shape) {
    if (dim < 1) return -1;
    // Both factors fit 31 bits here, so the 64-bit product cannot overflow before it is tested.
    // {65536, 32768} reaches 2147483648, one above the limit, and is refused.
    count *= dim;
    if (count > std::numeric_limits<int32_t>::max()) return -1;
  }
  return count;
}

}  // namespace

bool checkShape(const std::vector<int>& shape) {
  if (CheckedCount(shape) >= 0) return true;
  logError("Invalid Shape");
  return false;
}

Tensor::Tensor(const std::vector<int>& shape_) : shape(shape_) {
  if (!checkShape(shape)) return;
  count = static_cast<int>(CheckedCount(shape));
  Reserve(count);
  // Without storage the tensor holds nothing, so writes sized by the count cannot land.
  if (data == nullptr) count = 0;
}

Tensor::Tensor(Tensor&& o) noexcept
    : Buffer(std::move(o)), shape(std::move(o.shape)), count(o.count) {
  // Moving an int only copies it, so the count is cleared by hand; otherwise the emptied tensor
  // would still claim elements.
  o.shape.clear();
  o.count = 0;
}

Tensor& Tensor::operator=(Tensor&& o) noexcept {
  if (this == &o) return *this;
  Buffer::operator=(std::move(o));
  shape = std::move(o.shape);
  count = o.count;
  o.shape.clear();
  o.count = 0;
  return *this;
}

Tensor::~Tensor() = default;

Tensor Tensor::wrap(const std::vector<int>& shape, float* data) {
  Tensor tensor;
  // The shape is kept even when it is refused or data is null; a count of 0 then tells that there
  // are no elements.
  tensor.shape = shape;
  if (!checkShape(shape)) return tensor;
  const int64_t count = CheckedCount(shape);
  if (count == 0 || data == nullptr) return tensor;
  tensor.wrapElements(data, static_cast<std::size_t>(count));
  tensor.count = static_cast<int>(count);
  return tensor;
}

void Tensor::Reserve(int n) { allocate(n, true, kTensorAlignment); }

namespace {

void RequireImageDims(const Tensor& t) {
  if (t.shape.size() < 3) throw std::out_of_range("tensor has fewer than three dimensions");
}

}  // namespace

void Tensor::subtract(float zeroPoint) {
  RequireImageDims(*this);
  if (zeroPoint == 0.0f || data == nullptr) return;
  for (int i = 0; i < count; ++i) data[i] = data[i] - zeroPoint;
}

void Tensor::scale(float factor) {
  RequireImageDims(*this);
  if (factor == 1.0f || data == nullptr) return;
  for (int i = 0; i < count; ++i) data[i] = data[i] * factor;
}

void Tensor::dequantize(float zeroPoint, float factor) {
  RequireImageDims(*this);
  if (factor == 1.0f) {
    subtract(zeroPoint);
  } else if (zeroPoint == 0.0f) {
    scale(factor);
  } else if (data != nullptr) {
    for (int i = 0; i < count; ++i) data[i] = (data[i] - zeroPoint) * factor;
  }
}

}  // namespace LVAI
