#define BRIGHT_EYE_EXTRA_MASK
#include "BrightEyeProcess_include.glsl"
