#define SILK_WORM_EXTRA_COORD 1
#include "SilkWormVertex_include.glsl"
