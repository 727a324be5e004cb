#pragma once
// The built-in shader texts of the exported layer's programs (format conversion and
// moisturizing), embedded by the build from render/gl/shaders/.

#include <string>

namespace Lucernova {

// The text of render/gl/shaders/<name>.glsl as the build embedded it; empty when the
// build holds no such file.
std::string ShaderText(const char* name);

}  // namespace Lucernova
