// Vertex stage of the relighting face-normal pass: the face mesh's positions are already in
// clip space. Compacted names: a a_position, b a_texcoord, c a_point_normal.
attribute vec3 a;
attribute vec2 b;
attribute vec4 c;
varying vec2 v_texcoord;
varying vec4 v_weight;
void main() {
  gl_Position = vec4(a, 1.0);
  v_texcoord = b;
  v_weight = c;
}
