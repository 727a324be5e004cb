// The start of a fragment stage that may read the target through framebuffer fetch: with
// FRAMEBUFFER_FETCH_ADRENO or FRAMEBUFFER_FETCH_MALI defined, FRAMEBUFFER_FETCH is defined and
// LAST_FRAG_COLOR is the target's colour; then high precision where the stage offers it.
// Include it before any declaration: it holds the #extension lines.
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
