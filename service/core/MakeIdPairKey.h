#pragma once

#include <cstdint>
#include <string>

namespace ServiceEngine {

// "<first>_<second>" in plain decimal: the name of a shader file pair.
std::string MakeIdPairKey(std::uint32_t first, std::uint32_t second);

// "<first>_<second>" in signed decimal (a minus sign for negative values): the name of a
// built-in resource file.
std::string MakeBuiltInResourceName(std::int32_t first, std::int32_t second);

// First id of every shader file name under "OGL/" (the files of the shader-name switch).
constexpr std::uint32_t kShaderFileIdPrefix = 1166466556u;

}  // namespace ServiceEngine
