// The local warp over translate nodes only.
#define LOCAL_WARP_KIND 2
#include "LocalWarp_include.glsl"
