#define BRIGHT_EYE_EXTRA_COORD 0
#include "BrightEyeProcessVertex_include.glsl"
