// The teeth whitening quad with a whole-frame extra mask, read at the screen point.
#include "WhitenTeethProcessVertex_include.glsl"
