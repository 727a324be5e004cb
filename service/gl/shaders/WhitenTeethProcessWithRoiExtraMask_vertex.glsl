// The teeth whitening quad with a per-face extra mask, read through the mask matrix.
#define WHITEN_TEETH_ROI_EXTRA_MASK
#include "WhitenTeethProcessVertex_include.glsl"
