// The foggy box mean's tap sum, taps a whole number of texels apart on a source of the canvas
// size: every tap is a texel, fetched with the coordinate clamped to the edge (what a linear
// read at the texel's centre gives), summed in the order of the linear form (the centre, -1 ..
// -4, +1 .. +4 steps). u_texel_step: the texels between two taps. Compacted names: j
// s_texture.
uniform sampler2D j;
uniform vec2 u_texel_step;
vec3 FoggyTapSum() {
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
  return c.rgb + t1.rgb + t2.rgb + t3.rgb + t4.rgb + t5.rgb + t6.rgb + t7.rgb + t8.rgb;
}
