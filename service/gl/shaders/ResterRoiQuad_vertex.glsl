// A quad over a rectangle of the frame: positions in canvas pixels through the projection,
// with the frame coordinate and the coordinate inside the rectangle passed on.
// Compacted names: P a_position, z a_texcoord, fsC a_roi_texcoord, _ u_mvpMatrix.
attribute vec2 P;
attribute vec2 z;
attribute vec2 fsC;
uniform mat4 _;
varying vec2 v_texcoord;
varying vec2 v_roi_texcoord;
void main() {
  gl_Position = _ * vec4(P, 0.0, 1.0);
  v_texcoord = z;
  v_roi_texcoord = fsC;
}
