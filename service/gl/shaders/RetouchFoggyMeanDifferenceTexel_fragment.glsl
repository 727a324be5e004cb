#version 320 es
// The foggy mean's second pass, taps a whole number of texels apart, with the squared
// difference in the second target.
precision highp float;
precision highp sampler2D;
#include "RetouchFoggyMeanTexelTaps_include.glsl"
#include "RetouchFoggyMeanDifference_include.glsl"
