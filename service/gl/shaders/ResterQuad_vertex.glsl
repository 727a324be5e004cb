// Vertex stage of the filters that draw the clip-space quad: the texture coordinate follows
// from the position. Compacted names: P a_position.
attribute vec2 P;
varying vec2 v_texcoord;
void main() {
  gl_Position = vec4(P, 0.0, 1.0);
  v_texcoord = (P + 1.0) * 0.5;
}
