// The image-based-light fragment stage: multi-scatter specular, image and direction lights.
#define IBL_DIRECTION_LIGHTS
#define IBL_MULTI_SCATTER
#include "ImageBasedLight_include.glsl"
