#extension GL_EXT_YUV_target : require
#extension GL_OES_EGL_image_external_essl3 : require
#ifdef GL_FRAGMENT_PRECISION_HIGH
precision highp float;
#else
precision mediump float;
#endif

// Raw (Y, Cb, Cr) in and out; only the luma changes.
uniform __samplerExternal2DY2YEXT s_texture;
// 256 x 1 tone curves, looked up at (level, 0.5).
uniform sampler2D s_hardlight_map_texture;
uniform sampler2D s_beauty_map_texture;
// The blurred luma in the red channel.
uniform sampler2D s_blur_texture;
#ifdef USE_DEHAZE
uniform sampler2D s_dehaze_texture;
#endif
uniform float u_degree;
in vec2 v_texCoord;
layout(yuv) out vec4 vFragColor;

void main() {
  vec3 yuv = texture(s_texture, v_texCoord).xyz;
  float y = yuv.x;
  float blur = texture(s_blur_texture, v_texCoord).r;
  // High where the pixel is brighter than its surroundings.
  float ref = clamp(y + 2.0 * (1.0 - blur) - 1.0, 0.0, 1.0);
  ref = (ref + y) / 2.0;
  float weight = 1.0 - texture(s_hardlight_map_texture, vec2(ref, 0.5)).r;
  float target = texture(s_beauty_map_texture, vec2(y, 0.5)).r;
  float lifted = mix(y, target, weight);
  vFragColor = vec4(mix(y, lifted, u_degree), yuv.y, yuv.z, 1.0);
}
