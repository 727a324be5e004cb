// The local warp over rotate nodes only.
#define LOCAL_WARP_KIND 1
#include "LocalWarp_include.glsl"
