// The teeth whitening quad without an extra mask.
#include "WhitenTeethProcessVertex_include.glsl"
