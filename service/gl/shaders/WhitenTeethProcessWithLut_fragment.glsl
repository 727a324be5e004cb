// Teeth whitening through the colour look-up image inside the teeth mask.
#include "FragmentFetch_include.glsl"
#include "WhitenTeethLut_include.glsl"
#include "WhitenTeethProcess_include.glsl"
