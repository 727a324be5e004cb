// Shared prologue of the moisturising programs: the current pixel, fetched from the target
// when the GPU offers it, else sampled from the source. Compacted names: j s_texture.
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
varying vec2 v_texcoord;
#ifndef FRAMEBUFFER_FETCH
uniform sampler2D j;
#endif
vec4 MoisturizingFrameColor() {
#ifdef FRAMEBUFFER_FETCH
  return LAST_FRAG_COLOR;
#else
  return texture2D(j, v_texcoord);
#endif
}
