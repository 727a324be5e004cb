#define SILK_WORM_EXTRA_COORD 0
#include "SilkWormVertex_include.glsl"
