#include "lvnet/backends/common/EnvPathList.h"

#include <cstdio>
#include <cstdlib>
#include <cstring>
#include <mutex>

namespace LVNet {

namespace {

constexpr int kEntryCount = 64;
constexpr size_t kEntrySize = 512;

struct EnvTable {
  std::mutex mutex;
  int used = 0;
  char entries[kEntryCount][kEntrySize] = {};
};

// Never freed: the environment points into the entries until the process ends.
EnvTable& Table() {
  static EnvTable* table = new EnvTable();
  return *table;
}

}  // namespace

EnvPathList::EnvPathList(const char* name) : m_strName(name != nullptr ? name : "") {
  const char* current = m_strName.empty() ? nullptr : std::getenv(m_strName.c_str());
  if (current != nullptr) m_strValue.assign(current, strnlen(current, kEntrySize - 1));
}

EnvPathList& EnvPathList::prepend(const char* text) {
  m_strValue = std::string(text != nullptr ? text : "") + ";" + m_strValue;
  return *this;
}

void EnvPathList::apply() {
  // A text without "=" would make putenv remove a variable, and a key that fills the entry
  // could never be found again: such names are not applied.
  const std::string key = m_strName + "=";
  if (m_strName.empty() || m_strName.find('=') != std::string::npos ||
      key.size() >= kEntrySize - 1) {
    return;
  }
  EnvTable& table = Table();
  std::lock_guard<std::mutex> lock(table.mutex);
  int slot = table.used;
  for (int i = 0; i < table.used; ++i) {
    if (std::strncmp(table.entries[i], key.c_str(), key.size()) == 0) {
      slot = i;
      break;
    }
  }
  if (slot >= kEntryCount) return;
  std::snprintf(table.entries[slot], kEntrySize, "%s=%s", m_strName.c_str(), m_strValue.c_str());
  putenv(table.entries[slot]);
  if (slot == table.used) ++table.used;
}

}  // namespace LVNet
