#pragma once
// The built-in shader texts of the moisturizing programs (YUVToGray, GaussFilter,
// RetouchMoisturizing).

#include <string>

namespace Lucernova {

// The text of render/gl/shaders/<name>.glsl as the build embedded it; empty when the
// build holds no such file.
std::string MoisturizingShaderText(const char* name);

}  // namespace Lucernova
