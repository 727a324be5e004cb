#pragma once

#include <cstddef>

#include "Lucernova/Export.h"
#include "Lucernova/IPoint.h"

namespace Lucernova {

class Image;

// A sequence that crosses the library boundary: a handle to a library-owned dynamic
// array. Defined inside the library for exactly float, int, IPoint_<float>, unsigned char
// and Image. A handle whose inner object could not be allocated has no storage: queries
// report an empty vector and mutators do nothing.
template <typename T>
class LUCERNOVA_EXPORT IVector {
 public:
  IVector();
  explicit IVector(size_t n);
  IVector(size_t n, const T& v);
  IVector(const IVector& o);
  IVector(IVector&& o);
  ~IVector();

  IVector& operator=(const IVector& o);
  IVector& operator=(IVector&& o);

  void assign(size_t n, const T& v);
  size_t size() const;
  size_t capacity() const;
  size_t max_size() const;
  bool empty() const;
  void reserve(size_t n);
  void shrink_to_fit();

  T& operator[](size_t i);
  const T& operator[](size_t i) const;
  T& at(size_t i);
  const T& at(size_t i) const;
  T& front();
  const T& front() const;
  T& back();
  const T& back() const;
  T* data();
  const T* data() const;

  void pop_back();
  void push_back(const T& v);
  void push_back(T&& v);
  void clear();
  void resize(size_t n);
  void resize(size_t n, const T& v);
  void swap(IVector& o);

 private:
  void* m_pVector;
};

extern template class IVector<float>;
extern template class IVector<int>;
extern template class IVector<IPoint_<float>>;
extern template class IVector<unsigned char>;
extern template class IVector<Image>;

}  // namespace Lucernova
