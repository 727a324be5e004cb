#extension GL_EXT_YUV_target : require
#extension GL_OES_EGL_image_external_essl3 : require
#ifdef GL_FRAGMENT_PRECISION_HIGH
precision highp float;
#else
precision mediump float;
#endif

// The driver's own YUV-to-RGB conversion, then back to YUV.
uniform samplerExternalOES s_texture;
in vec2 v_texCoord;
layout(yuv) out vec4 vFragColor;

void main() {
  vec3 rgb = texture(s_texture, v_texCoord).rgb;
  vFragColor = vec4(rgb_2_yuv(rgb, itu_601_full_range), 1.0);
}
