// Teeth whitening by the eight colour bands inside the teeth mask, weighted by a per-face
// extra mask read at the coordinate the mask matrix gives.
#define WHITEN_TEETH_EXTRA_MASK
#define WHITEN_TEETH_ROI_EXTRA_MASK
#include "FragmentFetch_include.glsl"
#include "WhitenTeethHsl_include.glsl"
#include "WhitenTeethProcess_include.glsl"
