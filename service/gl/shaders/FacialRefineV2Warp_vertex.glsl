// The face mesh's vertex stage: the vertex at its position (projection pixels); its frame
// coordinate, its offset-map coordinate and its face scales passed on. Compacted names:
// P a_position, z a_texcoord, J a_offset_texcoord, K a_face_scales, _ u_mvpMatrix.
attribute vec2 P;
attribute vec2 z;
attribute vec2 J;
attribute vec2 K;
uniform mat4 _;
varying vec2 v_texcoord;
varying vec2 v_offset_texcoord;
varying vec2 v_face_scales;
void main() {
  gl_Position = _ * vec4(P, 0.0, 1.0);
  v_texcoord = z;
  v_offset_texcoord = J;
  v_face_scales = K;
}
