#extension GL_EXT_YUV_target : require
#extension GL_OES_EGL_image_external_essl3 : require
precision mediump float;

uniform sampler2D s_texture;
in vec2 v_texCoord;
layout(yuv) out vec4 color;

void main() {
  vec3 yuv = rgb_2_yuv(texture(s_texture, v_texCoord).rgb, itu_601_full_range);
#ifdef SWAP_UV
  yuv = yuv.xzy;
#endif
  color = vec4(yuv, 1.0);
}
