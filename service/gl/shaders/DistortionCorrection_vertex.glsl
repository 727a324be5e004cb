// Face distortion correction, vertex stage: the quad over the face's material rectangle in
// canvas pixels, with its frame coordinate and its coordinate inside the rectangle.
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
