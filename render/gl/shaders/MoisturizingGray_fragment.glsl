#extension GL_EXT_YUV_target : require
#extension GL_OES_EGL_image_external_essl3 : require
#ifdef GL_FRAGMENT_PRECISION_HIGH
precision highp float;
#else
precision mediump float;
#endif

// Raw (Y, Cb, Cr) with no colour conversion; the luma lands in the red channel.
uniform __samplerExternal2DY2YEXT s_texture;
in vec2 v_texCoord;
out vec4 vFragColor;

void main() {
  vFragColor = texture(s_texture, v_texCoord);
}
