#define BRIGHT_EYE_EXTRA_MASK
#define BRIGHT_EYE_PUPIL
#include "BrightEyeProcessV2_include.glsl"
