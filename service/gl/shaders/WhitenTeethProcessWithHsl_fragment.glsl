// Teeth whitening by the eight colour bands inside the teeth mask.
#include "FragmentFetch_include.glsl"
#include "WhitenTeethHsl_include.glsl"
#include "WhitenTeethProcess_include.glsl"
