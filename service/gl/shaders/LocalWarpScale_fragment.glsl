// The local warp over scale nodes only.
#define LOCAL_WARP_KIND 0
#include "LocalWarp_include.glsl"
