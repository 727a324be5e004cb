// Vertex stage of the relighting face-mask pass: clip-space positions, the target copy read
// at the fragment's own canvas point. Compacted names: a a_position, c a_point_normal.
attribute vec3 a;
attribute vec4 c;
varying vec2 v_texcoord;
varying float v_weight;
void main() {
  gl_Position = vec4(a, 1.0);
  v_texcoord = (a.xy + 1.0) * 0.5;
  v_weight = c.w;
}
