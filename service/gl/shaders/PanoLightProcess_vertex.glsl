// Vertex stage of both relighting programs: the clip-space canvas quad, and the canvas
// coordinate of each corner. Compacted names: a a_position.
attribute vec2 a;
varying vec2 v_texcoord;
void main() {
  gl_Position = vec4(a, 0.0, 1.0);
  v_texcoord = (a + 1.0) * 0.5;
}
