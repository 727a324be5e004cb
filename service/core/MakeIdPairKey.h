#pragma once

#include <cstdint>
#include <string>

namespace ServiceEngine {

// "<first>_<second>" in plain decimal: the name of a shader file pair.
std::string MakeIdPairKey(std::uint32_t first, std::uint32_t second);

}  // namespace ServiceEngine
