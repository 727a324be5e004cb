#include "Lucernova/IVector.h"

#include <algorithm>
#include <cstdint>
#include <iterator>
#include <new>
#include <stdexcept>
#include <type_traits>
#include <utility>
#include <vector>

#include "Lucernova/Image.h"
#include "core/ContainerTestHooks.h"

namespace {

template <typename T>
std::vector<T>* Vec(void* p) {
  return static_cast<std::vector<T>*>(p);
}

template <typename T>
const std::vector<T>* Vec(const void* p) {
  return static_cast<const std::vector<T>*>(p);
}

// The largest count a caller may ask for: what a 64-bit allocator can address, capped at
// the largest signed 64-bit value.
template <typename T>
constexpr size_t MaxCount() {
  return static_cast<size_t>(std::min<uint64_t>(UINT64_MAX / sizeof(T), INT64_MAX));
}

// Throws before anything changes: the length error above MaxCount, and the allocation
// failure for counts the standard container could never hold.
template <typename T>
void CheckCount(size_t n) {
  if (n > MaxCount<T>()) throw std::length_error("IVector: count exceeds max_size()");
  if (n > std::vector<T>().max_size()) throw std::bad_alloc();
}

// The inner object itself never throws on allocation (null instead); its buffer does.
template <typename T, typename... Args>
std::vector<T>* NewInner(Args&&... args) {
  if (LVCore::TestHooks::InnerAllocationShouldFail()) return nullptr;
  return new (std::nothrow) std::vector<T>(std::forward<Args>(args)...);
}

// Destroys the elements last to first (the standard container goes first to last, which
// matters for images whose release callbacks run on destruction). The capacity stays.
template <typename T>
void DestroyAll(std::vector<T>& v) {
  if constexpr (std::is_trivially_destructible_v<T>) {
    v.clear();
  } else {
    while (!v.empty()) v.pop_back();
  }
}

// Grows the buffer for `n` elements to max(2 x capacity, n), as a vector growing by
// resize is expected to; the standard container would grow from the size instead.
template <typename T>
void GrowForResize(std::vector<T>& v, size_t n) {
  CheckCount<T>(n);
  const size_t capacity = v.capacity();
  if (n <= capacity) return;
  const size_t limit = std::min(MaxCount<T>(), v.max_size());
  const size_t doubled = capacity > limit / 2 ? limit : 2 * capacity;
  v.reserve(std::min(std::max(doubled, n), limit));
}

[[noreturn]] void ThrowNoStorage() { throw std::out_of_range("IVector: no storage"); }

}  // namespace

namespace Lucernova {

template <typename T>
IVector<T>::IVector() : m_pVector(NewInner<T>()) {}

template <typename T>
IVector<T>::IVector(size_t n) : m_pVector(nullptr) {
  CheckCount<T>(n);
  m_pVector = NewInner<T>(n);
}

template <typename T>
IVector<T>::IVector(size_t n, const T& v) : m_pVector(nullptr) {
  CheckCount<T>(n);
  m_pVector = NewInner<T>(n, v);
}

// A copy or move of a vector without storage has no storage either.
template <typename T>
IVector<T>::IVector(const IVector& o)
    : m_pVector(o.m_pVector != nullptr ? NewInner<T>(*Vec<T>(o.m_pVector)) : nullptr) {}

template <typename T>
IVector<T>::IVector(IVector&& o)
    : m_pVector(o.m_pVector != nullptr ? NewInner<T>(std::move(*Vec<T>(o.m_pVector))) : nullptr) {}

template <typename T>
IVector<T>::~IVector() {
  if (m_pVector == nullptr) return;
  DestroyAll(*Vec<T>(m_pVector));
  delete Vec<T>(m_pVector);
}

template <typename T>
IVector<T>& IVector<T>::operator=(const IVector& o) {
  if (this == &o || m_pVector == nullptr || o.m_pVector == nullptr) return *this;
  *Vec<T>(m_pVector) = *Vec<T>(o.m_pVector);
  return *this;
}

template <typename T>
IVector<T>& IVector<T>::operator=(IVector&& o) {
  if (m_pVector == nullptr || o.m_pVector == nullptr) return *this;
  std::vector<T>& v = *Vec<T>(m_pVector);
  DestroyAll(v);
  if (this == &o) {
    std::vector<T>().swap(v);
  } else {
    v = std::move(*Vec<T>(o.m_pVector));
  }
  return *this;
}

template <typename T>
void IVector<T>::assign(size_t n, const T& v) {
  if (m_pVector == nullptr) return;
  CheckCount<T>(n);
  Vec<T>(m_pVector)->assign(n, v);
}

template <typename T>
size_t IVector<T>::size() const {
  return m_pVector != nullptr ? Vec<T>(m_pVector)->size() : 0;
}

template <typename T>
size_t IVector<T>::capacity() const {
  return m_pVector != nullptr ? Vec<T>(m_pVector)->capacity() : 0;
}

template <typename T>
size_t IVector<T>::max_size() const {
  return m_pVector != nullptr ? MaxCount<T>() : 0;
}

template <typename T>
bool IVector<T>::empty() const {
  return size() == 0;
}

template <typename T>
void IVector<T>::reserve(size_t n) {
  if (m_pVector == nullptr) return;
  CheckCount<T>(n);
  Vec<T>(m_pVector)->reserve(n);
}

template <typename T>
void IVector<T>::shrink_to_fit() {
  if (m_pVector == nullptr) return;
  std::vector<T>& v = *Vec<T>(m_pVector);
  if (v.capacity() <= v.size()) return;
  try {
    // Exactly size() elements; element moves do not throw, only the allocation can.
    std::vector<T> fitted(std::make_move_iterator(v.begin()), std::make_move_iterator(v.end()));
    v.swap(fitted);
  } catch (const std::bad_alloc&) {
    // Keeping the larger buffer is harmless.
  }
}

template <typename T>
T& IVector<T>::operator[](size_t i) {
  if (m_pVector == nullptr) ThrowNoStorage();
  return (*Vec<T>(m_pVector))[i];
}

template <typename T>
const T& IVector<T>::operator[](size_t i) const {
  if (m_pVector == nullptr) ThrowNoStorage();
  return (*Vec<T>(m_pVector))[i];
}

template <typename T>
T& IVector<T>::at(size_t i) {
  if (m_pVector == nullptr) ThrowNoStorage();
  return Vec<T>(m_pVector)->at(i);
}

template <typename T>
const T& IVector<T>::at(size_t i) const {
  if (m_pVector == nullptr) ThrowNoStorage();
  return Vec<T>(m_pVector)->at(i);
}

template <typename T>
T& IVector<T>::front() {
  if (m_pVector == nullptr) ThrowNoStorage();
  return Vec<T>(m_pVector)->front();
}

template <typename T>
const T& IVector<T>::front() const {
  if (m_pVector == nullptr) ThrowNoStorage();
  return Vec<T>(m_pVector)->front();
}

template <typename T>
T& IVector<T>::back() {
  if (m_pVector == nullptr) ThrowNoStorage();
  return Vec<T>(m_pVector)->back();
}

template <typename T>
const T& IVector<T>::back() const {
  if (m_pVector == nullptr) ThrowNoStorage();
  return Vec<T>(m_pVector)->back();
}

template <typename T>
T* IVector<T>::data() {
  return m_pVector != nullptr ? Vec<T>(m_pVector)->data() : nullptr;
}

template <typename T>
const T* IVector<T>::data() const {
  return m_pVector != nullptr ? Vec<T>(m_pVector)->data() : nullptr;
}

template <typename T>
void IVector<T>::pop_back() {
  // Popping an empty vector would corrupt it; it is a no-op instead.
  if (m_pVector == nullptr || Vec<T>(m_pVector)->empty()) return;
  Vec<T>(m_pVector)->pop_back();
}

// The standard container grows a full buffer to max(2 x capacity, size + 1) and builds
// the new element before the old ones move, so appending an element of the vector
// itself is safe.
template <typename T>
void IVector<T>::push_back(const T& v) {
  if (m_pVector == nullptr) return;
  CheckCount<T>(Vec<T>(m_pVector)->size() + 1);
  Vec<T>(m_pVector)->push_back(v);
}

template <typename T>
void IVector<T>::push_back(T&& v) {
  if (m_pVector == nullptr) return;
  CheckCount<T>(Vec<T>(m_pVector)->size() + 1);
  Vec<T>(m_pVector)->push_back(std::move(v));
}

template <typename T>
void IVector<T>::clear() {
  if (m_pVector == nullptr) return;
  DestroyAll(*Vec<T>(m_pVector));
}

template <typename T>
void IVector<T>::resize(size_t n) {
  if (m_pVector == nullptr) return;
  std::vector<T>& vec = *Vec<T>(m_pVector);
  GrowForResize(vec, n);
  vec.resize(n);
}

template <typename T>
void IVector<T>::resize(size_t n, const T& v) {
  if (m_pVector == nullptr) return;
  CheckCount<T>(n);
  std::vector<T>& vec = *Vec<T>(m_pVector);
  if (n <= vec.capacity()) {
    vec.resize(n, v);
    return;
  }
  // `v` may be an element of this vector, which growing the buffer would free.
  const T value(v);
  GrowForResize(vec, n);
  vec.resize(n, value);
}

template <typename T>
void IVector<T>::swap(IVector& o) {
  if (m_pVector == nullptr || o.m_pVector == nullptr) return;
  Vec<T>(m_pVector)->swap(*Vec<T>(o.m_pVector));
}

// The class template is exported, so these instantiations are too; no other element
// type exists for callers.
template class IVector<float>;
template class IVector<int>;
template class IVector<IPoint_<float>>;
template class IVector<unsigned char>;
template class IVector<Image>;

}  // namespace Lucernova
