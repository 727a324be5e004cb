#include "Lucernova/IString.h"

#include <new>
#include <string>
#include <utility>

#include "core/ContainerTestHooks.h"

namespace {

std::string* Text(void* p) { return static_cast<std::string*>(p); }

// The text object itself never throws on allocation (null instead); its characters do.
template <typename... Args>
std::string* NewText(Args&&... args) {
  if (LVCore::TestHooks::InnerAllocationShouldFail()) return nullptr;
  return new (std::nothrow) std::string(std::forward<Args>(args)...);
}

}  // namespace

namespace Lucernova {

IString::IString() : m_pString(NewText()) {}

IString::IString(const char* s) : m_pString(s != nullptr ? NewText(s) : nullptr) {}

IString::IString(const IString& o)
    : m_pString(o.m_pString != nullptr ? NewText(*Text(o.m_pString)) : nullptr) {}

IString::~IString() { delete Text(m_pString); }

IString& IString::operator=(const char* s) {
  if (s == nullptr) return *this;
  // The new text is built before the old one goes, since `s` may point into it.
  std::string* text = NewText(s);
  delete Text(m_pString);
  m_pString = text;
  return *this;
}

IString& IString::operator=(const IString& o) {
  if (this == &o || o.m_pString == nullptr) return *this;
  std::string* text = NewText(*Text(o.m_pString));
  delete Text(m_pString);
  m_pString = text;
  return *this;
}

const char* IString::c_str() const {
  return m_pString != nullptr ? Text(m_pString)->c_str() : nullptr;
}

const char* IString::data() const { return c_str(); }

size_t IString::size() const { return m_pString != nullptr ? Text(m_pString)->size() : 0; }

bool IString::empty() const { return size() == 0; }

}  // namespace Lucernova
