#ifdef GL_FRAGMENT_PRECISION_HIGH
precision highp float;
#else
precision mediump float;
#endif

uniform sampler2D s_texture;
in vec2 v_texCoord;
out vec4 vFragColor;

void main() {
  vFragColor = texture(s_texture, v_texCoord);
}
