// Vertex stage of the per-face retouch: positions in frame pixels through the projection,
// with the whole-frame and the region coordinates passed on.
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
