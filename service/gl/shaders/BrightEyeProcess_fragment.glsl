#include "BrightEyeProcess_include.glsl"
