#define BRIGHT_EYE_EXTRA_COORD 1
#include "BrightEyeProcessVertex_include.glsl"
