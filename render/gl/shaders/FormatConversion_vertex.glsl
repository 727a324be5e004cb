in vec2 a_position;
in vec2 a_texCoord;
uniform mat4 u_mvpMatrix;
out vec2 v_texCoord;

void main() {
  v_texCoord = a_texCoord;
  gl_Position = u_mvpMatrix * vec4(a_position, 0.0, 1.0);
}
