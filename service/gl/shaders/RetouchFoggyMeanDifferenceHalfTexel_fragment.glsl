#version 320 es
// The foggy mean's second pass, taps an odd number of half texels apart, with the squared
// difference in the second target.
precision highp float;
precision highp sampler2D;
#include "RetouchFoggyMeanHalfTexelTaps_include.glsl"
#include "RetouchFoggyMeanDifference_include.glsl"
