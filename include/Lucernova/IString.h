#pragma once

#include <cstddef>

#include "Lucernova/Export.h"

namespace Lucernova {

// Text that crosses the library boundary: a handle to a library-owned string. A handle
// whose inner object could not be allocated has no storage: c_str() is null, size() 0.
class LUCERNOVA_EXPORT IString {
 public:
  IString();
  IString(const char* s);  // NOLINT: implicit on purpose, like a string literal
  IString(const IString& o);
  ~IString();

  IString& operator=(const char* s);
  IString& operator=(const IString& o);

  const char* c_str() const;
  const char* data() const;
  size_t size() const;
  bool empty() const;

 private:
  void* m_pString;
};

}  // namespace Lucernova
