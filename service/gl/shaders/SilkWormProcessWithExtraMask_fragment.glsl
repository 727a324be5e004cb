#define SILK_WORM_EXTRA_MASK
#include "SilkWormProcess_include.glsl"
