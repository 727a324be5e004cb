#define BRIGHT_EYE_EXTRA_COORD 2
#include "BrightEyeProcessVertex_include.glsl"
