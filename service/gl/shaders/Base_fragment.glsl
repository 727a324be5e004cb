// The copy filter's fragment stage: the source as it is, or Catmull-Rom resampled on a texel
// grid of the canvas size. Compacted names: j s_texture.
#ifdef GL_FRAGMENT_PRECISION_HIGH
precision highp float;
// Float sources (UV maps, RGBA16F/32F work textures) are read whole, not at half precision.
precision highp sampler2D;
#else
precision mediump float;
#endif
varying vec2 v_texcoord;
uniform sampler2D j;
#include "CatmullRomSample_include.glsl"
void main() {
#ifdef DEF_CATMULL_ROM
  gl_FragColor = SampleCatmullRom(j, v_texcoord);
#else
  gl_FragColor = texture2D(j, v_texcoord);
#endif
}
