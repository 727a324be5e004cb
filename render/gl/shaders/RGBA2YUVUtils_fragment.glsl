#extension GL_EXT_YUV_target : require
#extension GL_OES_EGL_image_external_essl3 : require
#ifdef GL_FRAGMENT_PRECISION_HIGH
precision highp float;
#else
precision mediump float;
#endif

uniform sampler2D s_texture;
in vec2 v_texCoord;
layout(yuv) out vec4 vFragColor;

void main() {
  vec3 yuv = rgb_2_yuv(texture(s_texture, v_texCoord).rgb, itu_601_full_range);
#ifdef SWAP_UV
  yuv = yuv.xzy;
#endif
  vFragColor = vec4(yuv, 1.0);
}
