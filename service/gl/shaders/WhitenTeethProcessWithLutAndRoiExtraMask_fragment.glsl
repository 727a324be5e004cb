// Teeth whitening through the colour look-up image inside the teeth mask, weighted by a per-face
// extra mask read at the coordinate the mask matrix gives.
#define WHITEN_TEETH_EXTRA_MASK
#define WHITEN_TEETH_ROI_EXTRA_MASK
#include "FragmentFetch_include.glsl"
#include "WhitenTeethLut_include.glsl"
#include "WhitenTeethProcess_include.glsl"
