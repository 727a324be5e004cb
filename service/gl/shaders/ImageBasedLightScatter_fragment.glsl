// The image-based-light fragment stage: multi-scatter specular, image light only.
#define IBL_MULTI_SCATTER
#include "ImageBasedLight_include.glsl"
