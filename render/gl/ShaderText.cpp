/*
 * Finds a shader text by exact, case-sensitive name, walking the embedded table until the entry
 * whose name is null.
 */
#include "render/gl/ShaderText.h"

#include <cstring>

namespace Lucernova {

namespace {

#include "EmbeddedShaders.inc"

}  // namespace

std::string ShaderText(const char* name) {
  for (const auto* entry = kEmbeddedShaders; entry->name != nullptr; ++entry) {
    if (std::strcmp(entry->name, name) == 0) return std::string(entry->text, entry->length);
  }
  return std::string();
}

}  // namespace Lucernova
