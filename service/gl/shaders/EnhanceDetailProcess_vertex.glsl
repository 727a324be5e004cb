// Detail enhancement, vertex stage: canvas-pixel positions through the projection; the
// texture coordinate follows from the clip position. Compacted names: P a_position,
// _ u_mvpMatrix.
attribute vec2 P;
uniform mat4 _;
varying vec2 v_texcoord;
void main() {
  gl_Position = _ * vec4(P.x, P.y, 0.0, 1.0);
  v_texcoord = (gl_Position.xy + 1.0) * 0.5;
}
