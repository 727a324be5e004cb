#pragma once
// The keys of a JSON object in the order it holds them, for tests of what a record writes.

#include <string>
#include <vector>

#include "core/Json.h"

namespace lvtest {

inline std::vector<std::string> JsonKeys(const LVCore::lv_json& object) {
  std::vector<std::string> keys;
  for (auto it = object.begin(); it != object.end(); ++it) keys.push_back(it.key());
  return keys;
}

}  // namespace lvtest
