#version 320 es
// Vertex stage of the foggy mean with the squared difference beside it (OpenGL ES 3.2 for
// the unfused rounding of its fragment stage): the clip-space quad, its texture coordinate and
// the taps at -3, -1, +1 and +3 steps of the offset, which fall between two texels when the
// step is an odd number of half texels. Compacted names: P a_position, bf u_coord_offset.
in vec2 P;
uniform vec2 bf;
out vec2 v_texcoord;
out vec2 v_tap_m1;
out vec2 v_tap_m3;
out vec2 v_tap_p1;
out vec2 v_tap_p3;
void main() {
  gl_Position = vec4(P, 0.0, 1.0);
  v_texcoord = (P + 1.0) * 0.5;
  v_tap_m1 = v_texcoord - bf;
  v_tap_m3 = v_texcoord - 3.0 * bf;
  v_tap_p1 = v_texcoord + bf;
  v_tap_p3 = v_texcoord + 3.0 * bf;
}
