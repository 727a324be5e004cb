#pragma once
// The compile log of a shader and the link log of a program, as text.

#include <GLES3/gl32.h>

#include <string>

namespace LVCore {

// The driver's info log of `shader` (`program`); empty when the driver keeps none.
std::string ShaderInfoLog(GLuint shader);
std::string ProgramInfoLog(GLuint program);

}  // namespace LVCore
