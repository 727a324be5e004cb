// Vertex stage of the face sticker: the square's 3D positions through the sticker's MVP matrix,
// its texture coordinates passed on. Compacted names: P a_position, fkA v_materialtexcoord,
// _ u_mvpMatrix.
attribute vec3 P;
attribute vec2 fkA;
uniform mat4 _;
varying vec2 v_sticker_coord;
void main() {
  v_sticker_coord = fkA;
  gl_Position = _ * vec4(P, 1.0);
}
