#ifdef GL_FRAGMENT_PRECISION_HIGH
precision highp float;
#else
precision mediump float;
#endif

uniform sampler2D s_texture;
uniform float u_cur_weight;
uniform float u_neighbor_weight[8];
in vec2 v_texCoord;
in vec2 v_neighborCoord[8];
out vec4 vFragColor;

void main() {
  vec4 sum = texture(s_texture, v_texCoord) * u_cur_weight;
  for (int k = 0; k < 8; ++k) {
    sum += texture(s_texture, v_neighborCoord[k]) * u_neighbor_weight[k];
  }
  vFragColor = sum;
}
