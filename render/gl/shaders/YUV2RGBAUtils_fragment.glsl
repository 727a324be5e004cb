#extension GL_EXT_YUV_target : require
#extension GL_OES_EGL_image_external_essl3 : require
#ifdef GL_FRAGMENT_PRECISION_HIGH
precision highp float;
#else
precision mediump float;
#endif

uniform __samplerExternal2DY2YEXT s_texture;
#ifdef USE_DEHAZE
// 256 x 1 curve: each channel is looked up at (value, 0.5).
uniform sampler2D s_dehaze_texture;
#endif
in vec2 v_texCoord;
out vec4 vFragColor;

void main() {
  vec3 yuv = texture(s_texture, v_texCoord).xyz;
#ifdef USE_GL_ADAPTER
  // About half an 8-bit step on both chroma values.
  float adapter = 0.00196;
#else
  float adapter = 0.0;
#endif
#ifdef SWAP_UV
  vec2 chroma = clamp(yuv.zy + adapter, 0.0, 1.0);
#else
  vec2 chroma = clamp(yuv.yz + adapter, 0.0, 1.0);
#endif
  vec3 rgb = yuv_2_rgb(vec3(yuv.x, chroma), itu_601_full_range);
#ifdef USE_DEHAZE
  rgb = vec3(texture(s_dehaze_texture, vec2(rgb.r, 0.5)).r,
             texture(s_dehaze_texture, vec2(rgb.g, 0.5)).r,
             texture(s_dehaze_texture, vec2(rgb.b, 0.5)).r);
#endif
  vFragColor = vec4(rgb, 1.0);
}
