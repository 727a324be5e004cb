#include "SilkWormProcess_include.glsl"
