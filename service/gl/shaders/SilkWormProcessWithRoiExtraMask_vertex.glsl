#define SILK_WORM_EXTRA_COORD 2
#include "SilkWormVertex_include.glsl"
