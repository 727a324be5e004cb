/*
 * Joins two integers with an underscore: 12 and 7 give "12_7", while signed -1 and 7 give "-1_7".
 */
#include "service/core/MakeIdPairKey.h"

namespace ServiceEngine {

std::string MakeIdPairKey(std::uint32_t first, std::uint32_t second) {
  return std::to_string(first) + "_" + std::to_string(second);
}

std::string MakeBuiltInResourceName(std::int32_t first, std::int32_t second) {
  return std::to_string(first) + "_" + std::to_string(second);
}

}  // namespace ServiceEngine
