// Luma to alpha: the colour kept, its BT.601 luma written into alpha (the input alpha is
// dropped). The colour is fetched from the target when the GPU offers it, else sampled.
// Compacted names: j s_texture.
#if defined(FRAMEBUFFER_FETCH_ADRENO)
#extension GL_EXT_shader_framebuffer_fetch : require
#define FRAMEBUFFER_FETCH
#define LAST_FRAG_COLOR gl_LastFragData[0]
#elif defined(FRAMEBUFFER_FETCH_MALI)
#extension GL_ARM_shader_framebuffer_fetch : enable
#define FRAMEBUFFER_FETCH
#define LAST_FRAG_COLOR gl_LastFragColorARM
#endif
#ifdef GL_FRAGMENT_PRECISION_HIGH
precision highp float;
precision highp sampler2D;
#else
precision mediump float;
precision mediump sampler2D;
#endif
#ifdef FRAMEBUFFER_FETCH
void main() {
  vec4 c = LAST_FRAG_COLOR;
  gl_FragColor = vec4(c.rgb, 0.2989 * c.r + 0.587 * c.g + 0.114 * c.b);
}
#else
varying vec2 v_texcoord;
uniform sampler2D j;
void main() {
  vec4 c = texture2D(j, v_texcoord);
  gl_FragColor = vec4(c.rgb, 0.2989 * c.r + 0.587 * c.g + 0.114 * c.b);
}
#endif
