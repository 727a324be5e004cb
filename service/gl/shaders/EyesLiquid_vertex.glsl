// Eye liquify, vertex stage: the mesh through the projection, its source coordinate passed on.
// Compacted names: P a_position, z a_texcoord, _ u_mvpMatrix.
attribute vec3 P;
attribute vec2 z;
uniform mat4 _;
varying vec2 v_texcoord;
void main() {
  gl_Position = _ * vec4(P, 1.0);
  v_texcoord = z;
}
