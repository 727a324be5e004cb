// Teeth whitening through the colour look-up image inside the teeth mask, weighted by a whole-frame
// extra mask read at the screen point.
#define WHITEN_TEETH_EXTRA_MASK
#include "FragmentFetch_include.glsl"
#include "WhitenTeethLut_include.glsl"
#include "WhitenTeethProcess_include.glsl"
