// The label filter's vertex stage: positions in canvas pixels through the projection.
// Compacted names: P a_position, _ u_mvpMatrix.
attribute vec3 P;
uniform mat4 _;
void main() {
  gl_Position = _ * vec4(P.xy, 0.0, 1.0);
}
