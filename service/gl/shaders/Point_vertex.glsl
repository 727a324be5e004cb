// The point filter's vertex stage: positions in canvas pixels through the projection, points
// 5 pixels wide. Compacted names: P a_position, _ u_mvpMatrix.
attribute vec3 P;
uniform mat4 _;
void main() {
  gl_Position = _ * vec4(P, 1.0);
#ifdef GL_ES
  gl_PointSize = 5.0;
#endif
}
