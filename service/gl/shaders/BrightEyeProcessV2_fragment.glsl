#include "BrightEyeProcessV2_include.glsl"
