// The image-based-light fragment stage: single-scatter specular, image light only.
#include "ImageBasedLight_include.glsl"
