// The fuse mesh's vertex stage: the vertex at its position (projection pixels), its canvas
// position in 0..1 and its source coordinate passed on. Compacted names: P a_position,
// z a_texcoord, _ u_mvpMatrix.
attribute vec2 P;
attribute vec2 z;
uniform mat4 _;
varying vec2 v_texcoord;
varying vec2 v_canvas_texcoord;
void main() {
  vec4 position = _ * vec4(P, 0.0, 1.0);
  gl_Position = position;
  v_texcoord = z;
  v_canvas_texcoord = position.xy * 0.5 + 0.5;
}
