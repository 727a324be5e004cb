in vec2 a_position;
in vec2 a_texCoord;
uniform mat4 u_mvpMatrix;
// One tap step in texture coordinates, along the blur's axis.
uniform vec2 u_coord_offset;
out vec2 v_texCoord;
// Taps -4, -3, -2, -1, then +1, +2, +3, +4 steps from the centre.
out vec2 v_neighborCoord[8];

void main() {
  v_texCoord = a_texCoord;
  for (int k = 0; k < 4; ++k) {
    v_neighborCoord[k] = a_texCoord + float(k - 4) * u_coord_offset;
    v_neighborCoord[k + 4] = a_texCoord + float(k + 1) * u_coord_offset;
  }
  gl_Position = u_mvpMatrix * vec4(a_position, 0.0, 1.0);
}
