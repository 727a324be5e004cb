// Fragment stage of the face sticker: the frame under the fragment (framebuffer fetch, or the
// source texture at the window position) mixed towards the blend of frame and sticker by the
// sticker's alpha times the strength; the output is opaque. Compacted names: j s_texture,
// fkB s_stickertexture, fkC u_texelSize, dE u_alpha.
#include "FragmentFetch_include.glsl"
varying vec2 v_sticker_coord;
#ifndef FRAMEBUFFER_FETCH
uniform sampler2D j;
uniform vec2 fkC;
#endif
uniform sampler2D fkB;
uniform float dE;

#include "BlendModes_include.glsl"

void main() {
#ifdef FRAMEBUFFER_FETCH
  vec4 base = LAST_FRAG_COLOR;
#else
  vec4 base = texture2D(j, gl_FragCoord.xy * fkC);
#endif
  vec4 sticker = texture2D(fkB, v_sticker_coord);
  vec3 blended = BlendLayer(base.rgb, sticker.rgb);
  gl_FragColor = vec4(mix(base.rgb, blended, sticker.a * dE), 1.0);
}
