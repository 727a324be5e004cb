#version 300 es
// Foggy mean blur along one axis, nine taps a whole number of texels apart on a source of the
// canvas size, all read as texels: 0.1111 times the sum; alpha 1.
precision highp float;
precision highp sampler2D;
#include "RetouchFoggyMeanTexelTaps_include.glsl"
out vec4 o;
void main() { o = vec4(0.1111 * FoggyTapSum(), 1.0); }
