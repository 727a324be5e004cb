// Colour dispersion over the whole frame.
// Compacted names: j s_texture, dpA u_glitch, dpB u_time, dpC u_hor_offset_factor,
// dpD u_num_levels, wG u_degree.
#ifdef GL_FRAGMENT_PRECISION_HIGH
precision highp float;
precision highp sampler2D;
#else
precision mediump float;
#endif
varying vec2 v_texcoord;
uniform sampler2D j;
uniform float dpA;
uniform float dpB;
uniform float dpC;
uniform float dpD;
uniform float wG;
#include "Dispersion_include.glsl"
void main() { gl_FragColor = DispersedPixel(v_texcoord, 1.0); }
