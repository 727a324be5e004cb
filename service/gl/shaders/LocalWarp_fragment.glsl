// The local warp over node lists of mixed kinds.
#include "LocalWarp_include.glsl"
