#extension GL_EXT_YUV_target : require
#extension GL_OES_EGL_image_external_essl3 : require
precision mediump float;

uniform __samplerExternal2DY2YEXT s_texture;
in vec2 v_texCoord;
out vec4 vFragColor;

void main() {
  vec3 yuv = texture(s_texture, v_texCoord).xyz;
#ifdef SWAP_UV
  yuv = yuv.xzy;
#endif
  vFragColor = vec4(yuv_2_rgb(yuv, itu_601_full_range), 1.0);
}
