#version 300 es
// Foggy mean blur along one axis, nine taps a whole number of texels apart on a source of the
// canvas size: every tap is a texel, fetched with the coordinate clamped to the edge, which is
// what a linear read at the texel's centre gives. 0.1111 times the sum in the order of the
// linear form; alpha 1. u_texel_step: the texels between two taps. Compacted names: j
// s_texture.
precision highp float;
precision highp sampler2D;
uniform sampler2D j;
uniform vec2 u_texel_step;
out vec4 o;
void main() {
  ivec2 last = textureSize(j, 0) - 1;
  ivec2 p = ivec2(gl_FragCoord.xy);
  ivec2 d = ivec2(u_texel_step);
  vec4 c = texelFetch(j, p, 0);
  vec4 t1 = texelFetch(j, clamp(p - d, ivec2(0), last), 0);
  vec4 t2 = texelFetch(j, clamp(p - 2 * d, ivec2(0), last), 0);
  vec4 t3 = texelFetch(j, clamp(p - 3 * d, ivec2(0), last), 0);
  vec4 t4 = texelFetch(j, clamp(p - 4 * d, ivec2(0), last), 0);
  vec4 t5 = texelFetch(j, clamp(p + d, ivec2(0), last), 0);
  vec4 t6 = texelFetch(j, clamp(p + 2 * d, ivec2(0), last), 0);
  vec4 t7 = texelFetch(j, clamp(p + 3 * d, ivec2(0), last), 0);
  vec4 t8 = texelFetch(j, clamp(p + 4 * d, ivec2(0), last), 0);
  vec3 s = c.rgb + t1.rgb + t2.rgb + t3.rgb + t4.rgb + t5.rgb + t6.rgb + t7.rgb + t8.rgb;
  o = vec4(0.1111 * s, 1.0);
}
