#define BRIGHT_EYE_PUPIL
#include "BrightEyeProcessV2_include.glsl"
