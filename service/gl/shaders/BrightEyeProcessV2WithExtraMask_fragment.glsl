#define BRIGHT_EYE_EXTRA_MASK
#include "BrightEyeProcessV2_include.glsl"
