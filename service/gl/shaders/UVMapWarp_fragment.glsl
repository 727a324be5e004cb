// Warps the source by a packed offset map: each pixel samples the source at its own position
// plus the decoded offset, optionally with Catmull-Rom resampling on a grid of the canvas
// size. Compacted names: dF s_src_texture, uB s_delta_map_texture, uA u_inv_expand_factor.
precision highp float;
precision highp sampler2D;
varying vec2 v_texcoord;
uniform sampler2D dF;
uniform sampler2D uB;
uniform float uA;
#include "CatmullRomSample_include.glsl"
void main() {
  vec4 d = texture2D(uB, v_texcoord);
  vec2 p = v_texcoord + vec2(d.r - d.g, d.b - d.a) * uA;
#ifdef DEF_CATMULL_ROM
  gl_FragColor = SampleCatmullRom(dF, p);
#else
  gl_FragColor = texture2D(dF, p);
#endif
}
