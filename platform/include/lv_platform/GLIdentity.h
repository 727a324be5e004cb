#pragma once
// Test seam of the GL stand-in: the strings glGetString reports, so that vendor-specific
// paths can run on this machine's driver.

#include <GLES2/gl2.h>

namespace lv_platform {

// From now on glGetString(name) returns a copy of `value` (null: the string is unavailable),
// with or without a current context.
void SetGLStringOverride(GLenum name, const char* value);
// glGetString(name) asks the driver again.
void ClearGLStringOverride(GLenum name);
void ClearGLStringOverrides();

}  // namespace lv_platform
