// The copy filter's vertex stage. Compacted names: P a_position, z a_texcoord, _ u_mvpMatrix.
attribute vec2 P;
attribute vec2 z;
uniform mat4 _;
varying vec2 v_texcoord;
void main() {
  gl_Position = _ * vec4(P, 0.0, 1.0);
  v_texcoord = z;
}
