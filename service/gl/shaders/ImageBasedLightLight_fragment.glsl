// The image-based-light fragment stage: single-scatter specular, image and direction lights.
#define IBL_DIRECTION_LIGHTS
#include "ImageBasedLight_include.glsl"
